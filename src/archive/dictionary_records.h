// Byte layouts of the dictionary's stored records, read and written.
//
// The dictionary of one set (a 3-letter set code) is five record files in the tables
// folder, "FIL_", "IND_", "TAB_", "CMB_" + set code + ".BTR" and "MSGTAB.BTR", and two
// flat files in the program's own folder, "VET_" and "ILI_" + set code + ".TAB".
// Integers are little-endian, 16-bit ("int") or 32-bit ("long"). The views below read a
// stored record without ever reading past its end: a missing byte reads as NUL.
// The encoders build records in the same layouts (test fixtures, the dictionary tool).
// The files and the extended-read protocol are written up in doc/dictionary-files.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

constexpr size_t kFileDescriptorLength = 38;
constexpr size_t kKeyDescriptorLength = 15;
constexpr size_t kTableDescriptorLength = 54;
constexpr size_t kFieldDescriptorLength = 8;
constexpr int kFieldIndexTables = 999;                       // tables 1..999
constexpr size_t kFieldIndexLength = kFieldIndexTables * 8;  // 7,992 bytes
constexpr size_t kComboBufferLength = 5500;

// Record of "FIL_" + set + ".BTR" (38 bytes), one per file number.
class FileDescriptor {
 public:
  FileDescriptor() : raw_(kFileDescriptorLength, '\0') {}
  explicit FileDescriptor(std::string raw);

  const std::string& raw() const { return raw_; }
  bool IsEmpty() const;             // never loaded: all NUL
  int FileNumber() const;           // 3 digits at 1; -1 when not digits
  int16_t KindNumber() const;       // int at 4
  std::string Name() const;         // 12 chars at 6, untrimmed
  bool Compressed() const;          // "Y" at 18
  bool VariableLength() const;      // "Y" at 19
  int16_t KeyCount() const;         // int at 20
  int16_t PageSize() const;         // int at 22
  int16_t MaxBufferLength() const;  // int at 24
  int16_t RecordLength() const;     // int at 26
  std::string FolderType() const;   // 3 chars at 30
  int16_t OpenMode() const;         // int at 33
  uint8_t SpecByte() const;         // raw byte at 35

 private:
  std::string raw_;
};

// Record of "IND_" + set + ".BTR" (15 bytes): a key header (segment "00") or a segment.
class KeyDescriptor {
 public:
  KeyDescriptor() : raw_(kKeyDescriptorLength, '\0') {}
  explicit KeyDescriptor(std::string raw);

  const std::string& raw() const { return raw_; }
  std::string Identifier() const;  // 7 chars: file (3) key (2) segment (2)
  int FileNumber() const;          // -1 when not digits
  int KeyNumber() const;           // 1-based; -1 when not digits
  int SegmentNumber() const;       // 0 for the header; -1 when not digits
  bool IsHeader() const { return Identifier().compare(5, 2, "00") == 0; }
  // Key header.
  int16_t SegmentCount() const { return Int(7); }
  int16_t TotalLength() const { return Int(9); }
  // Segment.
  int16_t Position() const { return Int(7); }  // 1-based position in the record
  int16_t Length() const { return Int(9); }
  int16_t Flags() const { return Int(11); }
  int16_t ExtendedType() const { return Int(13); }  // 99 = none
  bool UsesCollatingSequence() const { return (Flags() & kFlagAlternateCollating) != 0; }

  static constexpr int16_t kFlagAlternateCollating = 32;

 private:
  int16_t Int(size_t offset) const;
  std::string raw_;
};

// Record of "TAB_" + set + ".BTR" (54 bytes), one per table number.
class TableDescriptor {
 public:
  TableDescriptor() : raw_(kTableDescriptorLength, '\0') {}
  explicit TableDescriptor(std::string raw);

  const std::string& raw() const { return raw_; }
  int16_t TableNumber() const;   // int at 1
  int16_t FileNumber() const;    // int at 3 (NRTABIDX)
  int16_t KindNumber() const;    // int at 5
  int16_t ParentTable() const;   // int at 39 (GETPADRE)
  int16_t RecordLength() const;  // int at 45 (NRTABLEN)
  int KeyFlags() const;          // 2 decimal chars at 47 (GETFLAGKEY); 0 when not a number
  bool HasVariablePart() const;  // "Y" at 51
  int16_t MemoNumber() const;    // int at 52 (NRTABMEMO)
  bool SkipComboCheck() const;   // "Y" at 54 (SKIPCMBVALUE)

 private:
  std::string raw_;
};

// Record of "CMB_" + set + ".BTR": the value list of one coded field.
struct ComboEntry {
  std::string key;                 // 7 chars at 10: table (4 digits) & progressive (3 digits)
  std::string code;                // 20 chars at 17
  std::string description;         // 40 chars at 37
  std::string second_description;  // 40 chars at 77
  int16_t field_type = 0;          // int at 117
  bool has_value_list = false;     // "0" at 119
  std::string value_list;          // the long at 120 gives its length; the list from 124

  // Parses a stored record. A record too short for its declared list keeps the bytes
  // that are there and sets `truncated`.
  static ComboEntry Parse(std::string_view record, bool* truncated = nullptr);
};

// Field descriptor (8 bytes of "VET_" + set + ".TAB").
struct FieldDescriptorInfo {
  uint8_t module_mask = 0;  // 1, 2, 4, 8, 16 for module kinds 0 to 4
  int16_t progressive = 0;  // the field's own progressive
  uint8_t stored_type = 0;  // as stored (51-99, 101-199, above 200 coded forms)
  int16_t type = 0;         // normalised type
  uint8_t length = 0;       // bytes
  uint8_t decimals = 0;     // d keeps d - 1 decimal places; 0 = integer
  int32_t offset = 0;       // 0-based byte offset in the record (stored doubled)

  // Stored type 101 to 199: the value must come from the field's value list.
  bool IsCoded() const { return stored_type >= 101 && stored_type <= 199; }
  static FieldDescriptorInfo Parse(std::string_view bytes);
};

// 51-99 -> minus 50, 101-199 -> minus 100, above 200 -> minus 200; 50, 100, 200 -> 0.
int16_t NormalisedFieldType(int stored_type);
// Decimal places kept by a decimals byte: d - 1, 0 for 0.
int DecimalPlaces(int decimals);

// ---- Encoders (test fixtures and the dictionary tool) ----

struct FileSpec {
  int number = 0;
  int16_t kind = 0;
  std::string name;
  bool compressed = false;
  bool variable_length = false;
  int16_t key_count = 0;
  int16_t page_size = 4096;
  int16_t max_buffer_length = 0;  // 0: the record length
  int16_t record_length = 0;
  std::string folder_type = "ARC";
  int16_t open_mode = 0;
  uint8_t spec_byte = 0;
};
std::string EncodeFileDescriptor(const FileSpec& spec);

struct KeySegmentSpec {
  int16_t position = 1;  // 1-based
  int16_t length = 0;
  int16_t flags = 0;
  int16_t extended_type = 0;  // 99 = none
};
std::string EncodeKeyHeader(int file, int key, int16_t segment_count, int16_t total_length);
std::string EncodeKeySegment(int file, int key, int segment, const KeySegmentSpec& spec);

struct TableSpec {
  int16_t number = 0;
  int16_t file = 0;
  int16_t kind = 0;
  int16_t parent = 0;
  int16_t record_length = 0;
  int key_flags = 0;  // 0..99
  bool variable_part = false;
  bool skip_combo = false;
};
std::string EncodeTableDescriptor(const TableSpec& spec);

struct FieldSpec {
  uint8_t type = 1;  // stored type
  uint8_t length = 0;
  uint8_t decimals = 0;
  int32_t offset = 0;  // 0-based
  uint8_t module_mask = 31;
};
std::string EncodeFieldDescriptor(int16_t progressive, const FieldSpec& spec);

struct ComboSpec {
  int table = 0;
  int progressive = 0;
  std::string code;
  std::string description;
  std::string second_description;
  int16_t field_type = 1;
  bool has_value_list = true;
  std::vector<std::string> values;  // each as long as the field
};
// A combo record: 123 bytes of header, then the value list.
std::string EncodeComboRecord(const ComboSpec& spec);
// The 7-character combo key of a table and progressive.
std::string ComboKey(int table, int progressive);

}  // namespace archive
