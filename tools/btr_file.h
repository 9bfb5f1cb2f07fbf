// The tool's own access to record files: creating a file from a creation
// specification, writing its records, and reading them back for inspection. Every call
// goes through BTRCALL; paths are Windows-form or absolute host paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recman/codes.h"

namespace tools {

// Key flags and extended types used in the tool's own creation specifications.
constexpr int kKeySegmented = 16;
constexpr int kKeyAlternateCollating = 32;
constexpr int kKeyExtendedType = 256;
constexpr int kExtendedTypeNone = 99;  // as the key descriptors write "no extended type"
constexpr int kExtendedTypeInteger = 1;

struct KeySegmentSpec {
  int key_number = 0;  // 0-based, as the record manager numbers keys
  int position = 1;    // 1-based
  int length = 0;
  int flags = 0;  // including the segmented flag on all but a key's last segment
  int extended_type = kExtendedTypeNone;
};

struct FileLayout {
  int record_length = 0;  // fixed part
  int page_size = 4096;
  bool variable_length = false;
  bool compressed = false;
  uint8_t spec_byte = 0;                 // byte 13 of the specification
  std::vector<KeySegmentSpec> segments;  // in key order
};

// The record manager's Create buffer: a 16-byte header (record length, page size,
// number of keys, four blanks, file flags 1024 + 8 compressed + 1 variable, 0, the spec
// byte, 0 preallocation), one 16-byte specification per segment (position, length,
// flags, four NUL bytes, extended type with 99 written as 0, three NUL bytes, the key
// number, collating sequence 0), and, when a segment uses the alternate collating
// sequence, the 265-byte "UPPER" sequence.
std::string CreationSpecification(const FileLayout& layout);

// What Stat answers about an open file.
struct FileStatistics {
  int record_length = 0;
  int page_size = 0;
  int key_count = 0;
  int64_t record_count = 0;
  int file_flags = 0;
};

// One record file reached by path. The file is closed when the object ends.
class BtrFile {
 public:
  BtrFile() = default;
  ~BtrFile();
  BtrFile(const BtrFile&) = delete;
  BtrFile& operator=(const BtrFile&) = delete;

  // Creates (replacing) the file; it is not left open.
  int16_t Create(const std::string& path, const std::string& specification);
  int16_t Open(const std::string& path, int8_t mode);
  bool IsOpen() const { return open_; }
  int16_t Close();

  int16_t Insert(const std::string& record);
  int16_t Stat(FileStatistics* statistics);
  // Reads into `record` (cut to the length returned). `buffer_length` is the data
  // buffer offered.
  int16_t GetFirst(int key_number, size_t buffer_length, std::string* record);
  int16_t GetNext(int key_number, size_t buffer_length, std::string* record);
  // The first record whose key `key_number` is at least `key` (NUL-padded to the key).
  int16_t GetGreaterOrEqual(int key_number, const std::string& key, size_t buffer_length, std::string* record);
  int16_t StepFirst(size_t buffer_length, std::string* record);
  int16_t StepNext(size_t buffer_length, std::string* record);

 private:
  int16_t Read(uint16_t operation, int key_number, size_t buffer_length, std::string* record);
  int16_t Call(uint16_t operation, std::string* data, uint32_t* data_length, std::string* key, int8_t key_number);

  std::string position_block_ = std::string(128, '\0');
  std::string key_buffer_ = std::string(255, '\0');
  bool open_ = false;
};

// Creates the file at `path` and inserts `records` in order. False with `error` naming
// the path, the operation and the record manager's status on the first failure.
bool WriteRecordFile(const std::string& path, const FileLayout& layout, const std::vector<std::string>& records,
                     std::string* error);

// "status 12 (file not found)" and the like.
std::string StatusText(int16_t status);

}  // namespace tools
