// The file specification of a record file: the record length, the keys with their
// segments, and the alternate collating sequences, read from the record manager's
// creation specification (the Create data buffer, also the stored form and the body of
// the Stat answer). Also the encoding of key values into byte strings whose memcmp
// order is the record manager's key order (see doc/record-store.md).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recman {

// Key flags of a key specification.
namespace keyflag {
constexpr uint16_t kDuplicates = 0x0001;
constexpr uint16_t kModifiable = 0x0002;
constexpr uint16_t kBinary = 0x0004;
constexpr uint16_t kNullAll = 0x0008;    // not indexed when every segment holds the null value
constexpr uint16_t kSegmented = 0x0010;  // another segment of the same key follows
constexpr uint16_t kAlternateSequence = 0x0020;
constexpr uint16_t kDescending = 0x0040;
constexpr uint16_t kExtendedType = 0x0100;
constexpr uint16_t kNullAny = 0x0200;  // not indexed when any segment holds the null value
constexpr uint16_t kNoCase = 0x0400;
}  // namespace keyflag

// File flags of the creation specification.
namespace fileflag {
constexpr uint16_t kVariableLength = 0x0001;
constexpr uint16_t kKeyNumbers = 0x0400;  // key numbers come from the key specifications
}  // namespace fileflag

// Extended key types (also the data types of extended-read filter terms).
namespace keytype {
constexpr uint8_t kString = 0;
constexpr uint8_t kInteger = 1;
constexpr uint8_t kFloat = 2;
constexpr uint8_t kDate = 3;
constexpr uint8_t kTime = 4;
constexpr uint8_t kDecimal = 5;
constexpr uint8_t kMoney = 6;
constexpr uint8_t kLogical = 7;
constexpr uint8_t kNumeric = 8;
constexpr uint8_t kBfloat = 9;
constexpr uint8_t kLstring = 10;
constexpr uint8_t kZstring = 11;
constexpr uint8_t kUnsignedBinary = 14;
constexpr uint8_t kAutoIncrement = 15;
}  // namespace keytype

constexpr size_t kHeaderSize = 16;
constexpr size_t kKeySpecSize = 16;
constexpr size_t kCollatingSequenceSize = 265;
constexpr uint8_t kCollatingSequenceSignature = 0xAC;
constexpr size_t kMaxKeyLength = 255;

using CollatingTable = std::array<uint8_t, 256>;

struct Segment {
  uint16_t position = 0;  // 1-based offset in the record
  uint16_t length = 0;
  uint16_t flags = 0;
  uint8_t type = keytype::kString;  // resolved type (see ResolveType in file_spec.cpp)
  uint8_t null_value = 0;
  uint8_t sequence = 0;        // index of the collating sequence when kAlternateSequence is set
  uint16_t offset_in_key = 0;  // where the segment lies in the key value
};

struct Key {
  int number = 0;       // as callers name it (0-based)
  uint16_t flags = 0;   // flags of the first segment (duplicates, modifiable, null)
  uint16_t length = 0;  // total length of the key value
  std::vector<Segment> segments;

  bool duplicates() const { return flags & keyflag::kDuplicates; }
  bool modifiable() const { return flags & keyflag::kModifiable; }
};

struct FileSpec {
  uint16_t record_length = 0;
  uint16_t page_size = 0;
  uint16_t file_flags = 0;
  std::vector<Key> keys;  // in specification order
  std::vector<CollatingTable> sequences;
  std::string bytes;  // the specification as given, cut to its own length

  bool variable_length() const { return file_flags & fileflag::kVariableLength; }
  // The key callers number `number`; nullptr when there is none.
  const Key* FindKey(int number) const;
  // Index of that key in `keys`, -1 when there is none.
  int KeyIndex(int number) const;
};

// Reads a creation specification of `size` bytes. Returns 0, or the status the record
// manager answers for a bad specification (22 too short, 24, 26, 27, 28, 29, 45, 48).
int ParseFileSpec(const uint8_t* data, size_t size, FileSpec* spec);

// The key value of `key` in `record` (the segments' bytes back to back, as stored).
std::string KeyValue(const Key& key, std::string_view record);

// True when the key value (KeyValue form) is null for a key with null flags: such
// records are not in the key's index.
bool IsNullKeyValue(const Key& key, std::string_view value);

// The memcmp-ordered form of a key value (KeyValue form, key.length bytes).
std::string EncodeKeyValue(const FileSpec& spec, const Key& key, std::string_view value);

// Encodes one field of `length` bytes of the given type so that memcmp order of the
// results is the record manager's order. `sequence` maps bytes of string types first
// (nullptr: none); `no_case` folds a-z to A-Z; `descending` reverses the order.
void EncodeField(uint8_t type, const uint8_t* in, size_t length, const CollatingTable* sequence, bool no_case,
                 bool descending, uint8_t* out);

// Whether a type of that length is accepted in a key.
bool ValidTypeLength(uint8_t type, size_t length);

}  // namespace recman
