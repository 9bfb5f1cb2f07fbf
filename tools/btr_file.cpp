/*
 * Builds record-manager creation buffers from a FileLayout and drives one record file through
 * BTRCALL for creating, opening, inserting, reading and Stat. CreationSpecification packs
 * little-endian 16-bit fields with PutInt16, and Stat unpacks its answer with GetUint16. A BtrFile
 * keeps a 128-byte position block and a 255-byte key buffer across calls, so GetNext continues
 * from where GetFirst or GetGreaterOrEqual left the record manager; Open resets the position block
 * and the destructor closes an open file. WriteRecordFile chains Create, Open, Insert and Close,
 * and StatusText turns statuses into its error messages.
 */
#include "btr_file.h"

#include <algorithm>

#include "recman/btrcall.h"
#include "recman/codes.h"

namespace tools {
namespace {

// Writes the low byte first: 4096 becomes 0x00, 0x10. The caller must leave room for both bytes.
void PutInt16(std::string& out, size_t offset, int value) {
  out[offset] = static_cast<char>(value & 0xFF);
  out[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Reads the low byte first; an offset past the end gives 0, so fields missing from a short Stat
// answer come out as zero.
int GetUint16(const std::string& in, size_t offset) {
  if (offset + 2 > in.size()) return 0;
  return static_cast<unsigned char>(in[offset]) | (static_cast<unsigned char>(in[offset + 1]) << 8);
}

}  // namespace

std::string CreationSpecification(const FileLayout& layout) {
  std::string spec(16, '\0');
  // Keys are counted by changes of key_number between consecutive segments, so segments must be
  // grouped by key: key numbers 0, 0, 1 give two keys.
  int key_count = 0;
  int last_key = -1;
  bool collating = false;
  for (const KeySegmentSpec& s : layout.segments) {
    if (s.key_number != last_key) ++key_count;
    last_key = s.key_number;
    collating |= (s.flags & kKeyAlternateCollating) != 0;
  }
  PutInt16(spec, 0, layout.record_length);
  PutInt16(spec, 2, layout.page_size);
  PutInt16(spec, 4, key_count);
  spec.replace(6, 4, "    ");
  // Example: a compressed, variable-length layout gives 1024 + 8 + 1 = 1033.
  PutInt16(spec, 10, 1024 + (layout.compressed ? 8 : 0) + (layout.variable_length ? 1 : 0));
  spec[13] = static_cast<char>(layout.spec_byte);
  for (const KeySegmentSpec& s : layout.segments) {
    std::string key(16, '\0');
    PutInt16(key, 0, s.position);
    PutInt16(key, 2, s.length);
    PutInt16(key, 4, s.flags);
    // 99, meaning no extended type, is written as 0.
    key[10] = static_cast<char>(s.extended_type == kExtendedTypeNone ? 0 : s.extended_type);
    key[14] = static_cast<char>(s.key_number);
    spec += key;
  }
  // The sequence is appended once, however many segments ask for it.
  if (collating) {
    // 265 bytes: one leading byte, the 8-byte name "UPPER" padded with blanks, and 256 table
    // entries.
    std::string sequence(265, '\0');
    sequence[0] = static_cast<char>(172);
    sequence.replace(1, 8, "UPPER   ");
    // Entry c maps a to z onto upper case and every other byte onto itself: 'a' (97) becomes 65,
    // '1' stays as it is.
    for (int c = 0; c < 256; ++c) {
      sequence[9 + c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    spec += sequence;
  }
  return spec;
}

BtrFile::~BtrFile() {
  if (open_) Close();
}

// The key buffer's length is passed as a uint8_t, so key buffers handed here stay within 255
// bytes.
int16_t BtrFile::Call(uint16_t operation, std::string* data, uint32_t* data_length, std::string* key,
                      int8_t key_number) {
  return BTRCALL(operation, position_block_.data(), data->data(), data_length, key->data(),
                 static_cast<uint8_t>(key->size()), key_number);
}

int16_t BtrFile::Create(const std::string& path, const std::string& specification) {
  // The path plus its NUL goes in the key buffer, whose length is passed as one byte: 254 + 1 =
  // 255 is the longest that fits.
  if (path.size() > 254) return recman::status::kInvalidFileName;
  std::string key = path + '\0';
  std::string data = specification;
  uint32_t length = static_cast<uint32_t>(data.size());
  // A local position block, so creating does not disturb a file this object has open; open_ is not
  // set.
  std::string block(128, '\0');
  return BTRCALL(recman::op::kCreate, block.data(), data.data(), &length, key.data(), static_cast<uint8_t>(key.size()),
                 0);
}

int16_t BtrFile::Open(const std::string& path, int8_t mode) {
  if (open_) Close();
  if (path.size() > 254) return recman::status::kInvalidFileName;
  // Each open starts from a zeroed position block.
  position_block_.assign(128, '\0');
  std::string key = path + '\0';
  // The mode travels in the key-number slot, with a data buffer of blanks as long as the key.
  std::string data(key.size(), ' ');
  uint32_t length = static_cast<uint32_t>(data.size());
  int16_t status = Call(recman::op::kOpen, &data, &length, &key, mode);
  open_ = status == 0;
  return status;
}

int16_t BtrFile::Close() {
  if (!open_) return 0;
  std::string data, key;
  uint32_t length = 0;
  int16_t status = Call(recman::op::kClose, &data, &length, &key, 0);
  // The object counts as closed even when the close call reports an error.
  open_ = false;
  return status;
}

int16_t BtrFile::Insert(const std::string& record) {
  std::string data = record;
  uint32_t length = static_cast<uint32_t>(data.size());
  std::string key(255, '\0');
  return Call(recman::op::kInsert, &data, &length, &key, 0);
}

int16_t BtrFile::Stat(FileStatistics* statistics) {
  // The answer is the file's specification: header, key specifications, sequences.
  std::string data(16 + 16 * 255 + 265 * 8, '\0');
  uint32_t length = static_cast<uint32_t>(data.size());
  std::string key(255, '\0');
  int16_t status = Call(recman::op::kStat, &data, &length, &key, 0);
  if (status != 0) return status;
  data.resize(std::min<size_t>(length, data.size()));
  statistics->record_length = GetUint16(data, 0);
  statistics->page_size = GetUint16(data, 2);
  statistics->key_count = GetUint16(data, 4);
  // The record count is two 16-bit words, low first: words 2 and 1 give 65538.
  statistics->record_count =
      static_cast<int64_t>(GetUint16(data, 6)) | (static_cast<int64_t>(GetUint16(data, 8)) << 16);
  statistics->file_flags = GetUint16(data, 10);
  return 0;
}

int16_t BtrFile::Read(uint16_t operation, int key_number, size_t buffer_length, std::string* record) {
  std::string data(buffer_length, '\0');
  uint32_t length = static_cast<uint32_t>(data.size());
  // The member key buffer carries the record manager's key position from one read to the next.
  int16_t status = Call(operation, &data, &length, &key_buffer_, static_cast<int8_t>(key_number));
  if (status == 0) {
    // Cut to the length the record manager reports, never beyond the buffer offered; on a failure
    // the record is emptied.
    data.resize(std::min<size_t>(length, data.size()));
    *record = std::move(data);
  } else {
    record->clear();
  }
  return status;
}

int16_t BtrFile::GetFirst(int key_number, size_t buffer_length, std::string* record) {
  // A zeroed key buffer, so no earlier key affects the positioning.
  key_buffer_.assign(255, '\0');
  return Read(recman::op::kGetFirst, key_number, buffer_length, record);
}

int16_t BtrFile::GetNext(int key_number, size_t buffer_length, std::string* record) {
  return Read(recman::op::kGetNext, key_number, buffer_length, record);
}

int16_t BtrFile::GetGreaterOrEqual(int key_number, const std::string& key, size_t buffer_length, std::string* record) {
  key_buffer_.assign(255, '\0');
  // At most 255 bytes of the key are copied in; the rest stays NUL.
  key_buffer_.replace(0, std::min(key.size(), key_buffer_.size()), key, 0, key_buffer_.size());
  return Read(recman::op::kGetGreaterOrEqual, key_number, buffer_length, record);
}

int16_t BtrFile::StepFirst(size_t buffer_length, std::string* record) {
  // Step operations go by physical order and pass key number 0.
  return Read(recman::op::kStepFirst, 0, buffer_length, record);
}

int16_t BtrFile::StepNext(size_t buffer_length, std::string* record) {
  return Read(recman::op::kStepNext, 0, buffer_length, record);
}

bool WriteRecordFile(const std::string& path, const FileLayout& layout, const std::vector<std::string>& records,
                     std::string* error) {
  // If a later step fails, the destructor closes the file.
  BtrFile file;
  int16_t status = file.Create(path, CreationSpecification(layout));
  if (status != 0) {
    *error = path + ": cannot create the record file, " + StatusText(status);
    return false;
  }
  status = file.Open(path, recman::mode::kNormal);
  if (status != 0) {
    *error = path + ": cannot open the record file, " + StatusText(status);
    return false;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    status = file.Insert(records[i]);
    if (status != 0) {
      *error = path + ": cannot insert record " + std::to_string(i + 1) + ", " + StatusText(status);
      return false;
    }
  }
  status = file.Close();
  if (status != 0) {
    *error = path + ": cannot close the record file, " + StatusText(status);
    return false;
  }
  return true;
}

// Statuses outside the switch get only their number: 99 gives "status 99".
std::string StatusText(int16_t status) {
  const char* meaning = nullptr;
  switch (status) {
    case 2:
      meaning = "I/O error";
      break;
    case 3:
      meaning = "file not open";
      break;
    case 4:
      meaning = "key not found";
      break;
    case 5:
      meaning = "duplicate key";
      break;
    case 6:
      meaning = "invalid key number";
      break;
    case 9:
      meaning = "end of file";
      break;
    case 11:
      meaning = "invalid file name";
      break;
    case 12:
      meaning = "file not found";
      break;
    case 18:
      meaning = "disk full";
      break;
    case 20:
      meaning = "record manager inactive";
      break;
    case 22:
      meaning = "data buffer too short";
      break;
    case 24:
      meaning = "page size error";
      break;
    case 25:
      meaning = "cannot create the file";
      break;
    case 26:
      meaning = "number of keys";
      break;
    case 27:
      meaning = "invalid key position";
      break;
    case 28:
      meaning = "invalid record length";
      break;
    case 29:
      meaning = "invalid key length";
      break;
    case 30:
      meaning = "not a record file";
      break;
    case 46:
      meaning = "access denied";
      break;
    case 84:
      meaning = "record in use";
      break;
    case 85:
      meaning = "file in use";
      break;
    case 88:
      meaning = "incompatible mode";
      break;
    default:
      break;
  }
  std::string text = "status " + std::to_string(status);
  if (meaning) text += std::string(" (") + meaning + ")";
  return text;
}

}  // namespace tools
