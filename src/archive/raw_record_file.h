// A record file reached by path rather than by file number: the dictionary's own files
// and the message file. It holds its own position block and the key buffer that the
// record manager keeps its currency in between calls.
#pragma once

#include <cstdint>
#include <string>

namespace archive {

class RawRecordFile {
 public:
  // `report`: failures go through ReportStatus (file number 0); the dictionary load
  // passes false (its failures show nothing).
  explicit RawRecordFile(bool report = true) : report_(report) {}
  ~RawRecordFile();  // closes the file when still open
  RawRecordFile(const RawRecordFile&) = delete;
  RawRecordFile& operator=(const RawRecordFile&) = delete;

  // Opens `path` in `mode` (kOpenReadOnly, ...). Status 0 or the manager's.
  [[nodiscard]] int16_t Open(const std::string& path, int16_t mode);
  bool IsOpen() const { return !position_block_.empty(); }
  const std::string& path() const { return path_; }

  // Reads into `record`, a NUL-filled buffer of `buffer_length` bytes; on success the
  // record is cut to the length the manager returned. `key_number` is 0-based here.
  [[nodiscard]] int16_t GetFirst(int key_number, size_t buffer_length, std::string& record);
  [[nodiscard]] int16_t GetNext(int key_number, size_t buffer_length, std::string& record);
  // Positions on the first key at or above `key_value` (its length is the key's).
  [[nodiscard]] int16_t GetGreaterOrEqual(int key_number, const std::string& key_value, size_t buffer_length,
                                          std::string& record);
  // `buffer` holds the extended descriptor in front and is the whole data buffer; on
  // return it holds what the manager wrote (size unchanged), `returned_length` its length.
  [[nodiscard]] int16_t GetNextExtended(int key_number, std::string& buffer, uint32_t& returned_length);

  [[nodiscard]] int16_t Close();

 private:
  int16_t Read(uint16_t operation, int key_number, size_t buffer_length, std::string& record);
  void Report(int operation, int16_t status) const;

  bool report_;
  std::string path_;
  std::string position_block_;  // empty = closed
  std::string key_buffer_;      // the key of the last read, handed back for Get Next
};

}  // namespace archive
