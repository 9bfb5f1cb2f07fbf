/*
 * Wraps record-manager calls for a file opened by path. Open keeps the position block the manager
 * fills in. Each read passes that block and the key buffer back, so the manager continues from its
 * last position. GetFirst fills the key buffer with blanks and GetGreaterOrEqual loads it before
 * the shared Read; GetNext reuses whatever the previous call left there. An empty position block
 * means the file is closed, and Close empties it.
 */
#include "archive/raw_record_file.h"

#include <algorithm>

#include "archive/record_files.h"

namespace archive {
namespace {

// The key buffer of a file read by path: as long as any key can be.
constexpr size_t kKeyBufferLength = 255;
// No record of a dictionary or message file comes near this; larger requests are cut.
constexpr size_t kMaxBufferLength = 1 << 20;

}  // namespace

RawRecordFile::~RawRecordFile() {
  if (IsOpen()) (void)Close();  // reported, when reports are on; a destructor has no one to tell
}

int16_t RawRecordFile::Open(const std::string& path, int16_t mode) {
  if (IsOpen()) (void)Close();  // the open that follows is what the caller learns about
  path_ = path;
  int16_t status = recman::status::kInvalidFileName;
  std::string block(kPositionBlockLength, '\0');
  // The path is passed to the manager NUL-terminated in the key buffer. A path of 255 bytes or
  // more is refused with the invalid-file-name status, and the manager is not called.
  if (path.size() + 1 <= kKeyBufferLength) {
    std::string key = path + '\0';
    std::string data(key.size(), ' ');
    uint32_t length = static_cast<uint32_t>(data.size());
    status = CallRecordManager(kOpOpen, block, data, length, key, static_cast<int8_t>(mode));
  }
  // The block is kept only on success, so a failed open leaves the object closed (IsOpen is
  // false).
  if (status == recman::status::kSuccess) position_block_ = block;
  key_buffer_.assign(kKeyBufferLength, '\0');
  Report(kOpOpen, status);
  return status;
}

int16_t RawRecordFile::Read(uint16_t operation, int key_number, size_t buffer_length, std::string& record) {
  if (!IsOpen()) {
    record.clear();
    return 3;  // file not open
  }
  // Key numbers outside 0..127 are refused before any call, because the number is passed to the
  // manager as a signed byte.
  if (key_number < 0 || key_number > 127) {
    record.clear();
    Report(operation, recman::status::kInvalidKeyNumber);
    return recman::status::kInvalidKeyNumber;
  }
  // For example, a request for 2 MiB is cut to 1 MiB (1 << 20 bytes).
  buffer_length = std::min(buffer_length, kMaxBufferLength);
  std::string data(buffer_length, '\0');
  uint32_t length = static_cast<uint32_t>(buffer_length);
  int16_t status =
      CallRecordManager(operation, position_block_, data, length, key_buffer_, static_cast<int8_t>(key_number));
  if (status == recman::status::kSuccess) {
    // The manager sets `length` to the number of bytes it wrote, and the record is cut to that
    // length.
    data.resize(length);
    record = std::move(data);
  } else {
    record.clear();
    Report(operation, status);
  }
  return status;
}

int16_t RawRecordFile::GetFirst(int key_number, size_t buffer_length, std::string& record) {
  key_buffer_.assign(kKeyBufferLength, ' ');
  return Read(kOpGetFirst, key_number, buffer_length, record);
}

int16_t RawRecordFile::GetNext(int key_number, size_t buffer_length, std::string& record) {
  return Read(kOpGetNext, key_number, buffer_length, record);
}

int16_t RawRecordFile::GetGreaterOrEqual(int key_number, const std::string& key_value, size_t buffer_length,
                                         std::string& record) {
  key_buffer_ = key_value.substr(0, std::min(key_value.size(), kKeyBufferLength));
  key_buffer_.resize(kKeyBufferLength, '\0');
  return Read(kOpGetGreaterOrEqual, key_number, buffer_length, record);
}

int16_t RawRecordFile::GetNextExtended(int key_number, std::string& buffer, uint32_t& returned_length) {
  returned_length = 0;
  if (!IsOpen()) return 3;
  if (key_number < 0 || key_number > 127) return recman::status::kInvalidKeyNumber;
  uint32_t length = static_cast<uint32_t>(buffer.size());
  int16_t status = CallRecordManager(kOpGetNextExtended, position_block_, buffer, length, key_buffer_,
                                     static_cast<int8_t>(key_number));
  returned_length = length;
  // End of file is the normal end of an extended scan, so it is not reported.
  if (status != recman::status::kSuccess && status != recman::status::kEndOfFile) Report(kOpGetNextExtended, status);
  return status;
}

int16_t RawRecordFile::Close() {
  if (!IsOpen()) return recman::status::kSuccess;
  std::string data, key;
  uint32_t length = 0;
  // Close sends empty data and key buffers. The position block is cleared whatever the status, so
  // even a failed close leaves the object closed.
  int16_t status = CallRecordManager(kOpClose, position_block_, data, length, key, 0);
  position_block_.clear();
  Report(kOpClose, status);
  return status;
}

void RawRecordFile::Report(int operation, int16_t status) const {
  if (report_) ReportStatus(0, operation, status);
}

}  // namespace archive
