// A scripted stand-in for the record manager: records every call the record-file layer
// issues and answers through a handler the test gives. Installed while it lives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct RecordManagerCall {
  uint16_t operation = 0;
  std::string block;  // 128 bytes
  std::string data;   // the data buffer, data_length bytes
  uint32_t data_length = 0;
  std::string key;  // key_length bytes
  int8_t key_number = 0;
};

class FakeRecordManager {
 public:
  // The handler may change data, data_length, key and block of the call it gets; they
  // go back to the caller (never beyond the lengths the caller gave). The default
  // answers 0 and changes nothing.
  using Handler = std::function<int16_t(RecordManagerCall& call)>;

  FakeRecordManager();
  ~FakeRecordManager();
  FakeRecordManager(const FakeRecordManager&) = delete;
  FakeRecordManager& operator=(const FakeRecordManager&) = delete;

  void OnCall(Handler handler);
  // The calls as they were sent, before the handler answered.
  const std::vector<RecordManagerCall>& calls() const;
  std::vector<RecordManagerCall> CallsOf(uint16_t operation) const;
  // The operations in order.
  std::vector<uint16_t> Operations() const;
  void Clear();
};

}  // namespace testsupport
