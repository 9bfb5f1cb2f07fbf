/*
 * Installs Thunk as the record-file layer's record manager while a FakeRecordManager lives. Thunk
 * copies each call's buffers into a RecordManagerCall and appends it to a process-wide list. When
 * a handler is set, Thunk lets it rewrite the call and copies the results back, clipped to the
 * caller's lengths. The list and handler are function-local statics: two fakes alive together
 * share them, and the first one destroyed uninstalls Thunk.
 */
#include "support/record_manager_fake.h"

#include <algorithm>
#include <cstring>

#include "archive/record_files.h"

namespace testsupport {
namespace {

std::vector<RecordManagerCall>& Calls() {
  static std::vector<RecordManagerCall> calls;
  return calls;
}

FakeRecordManager::Handler& CurrentHandler() {
  static FakeRecordManager::Handler handler;
  return handler;
}

int16_t Thunk(uint16_t operation, void* position_block, void* data_buffer, uint32_t* data_length, void* key_buffer,
              uint8_t key_length, int8_t key_number) {
  RecordManagerCall call;
  call.operation = operation;
  // The position block is always read at kPositionBlockLength bytes, whatever the operation.
  call.block.assign(static_cast<const char*>(position_block), archive::kPositionBlockLength);
  call.data_length = *data_length;
  call.data.assign(static_cast<const char*>(data_buffer), *data_length);
  call.key.assign(static_cast<const char*>(key_buffer), key_length);
  call.key_number = key_number;
  // The call is recorded before the handler runs, so calls() keeps what was sent.
  Calls().push_back(call);
  // With no handler the caller's buffers stay untouched and the status is 0.
  if (!CurrentHandler()) return 0;
  // The capacity is taken before the handler can change data_length. If the caller gave 100 bytes
  // and the handler sets 150, 100 bytes are copied and *data_length becomes 100.
  const uint32_t data_capacity = *data_length;
  int16_t status = CurrentHandler()(call);
  // A shorter block, data or key from the handler overwrites only its own bytes, and the rest of
  // the caller's buffer stays.
  std::memcpy(position_block, call.block.data(), std::min(call.block.size(), archive::kPositionBlockLength));
  std::memcpy(data_buffer, call.data.data(), std::min<size_t>(call.data.size(), data_capacity));
  std::memcpy(key_buffer, call.key.data(), std::min<size_t>(call.key.size(), key_length));
  *data_length = std::min(call.data_length, data_capacity);
  return status;
}

}  // namespace

FakeRecordManager::FakeRecordManager() {
  Calls().clear();
  CurrentHandler() = nullptr;
  archive::SetRecordManagerCall(&Thunk);
}

FakeRecordManager::~FakeRecordManager() {
  archive::SetRecordManagerCall(nullptr);
  CurrentHandler() = nullptr;
  Calls().clear();
}

// An empty handler restores the default answer of 0.
void FakeRecordManager::OnCall(Handler handler) { CurrentHandler() = std::move(handler); }

const std::vector<RecordManagerCall>& FakeRecordManager::calls() const { return Calls(); }

std::vector<RecordManagerCall> FakeRecordManager::CallsOf(uint16_t operation) const {
  std::vector<RecordManagerCall> out;
  for (const RecordManagerCall& call : Calls())
    if (call.operation == operation) out.push_back(call);
  return out;
}

std::vector<uint16_t> FakeRecordManager::Operations() const {
  std::vector<uint16_t> out;
  for (const RecordManagerCall& call : Calls()) out.push_back(call.operation);
  return out;
}

void FakeRecordManager::Clear() { Calls().clear(); }

}  // namespace testsupport
