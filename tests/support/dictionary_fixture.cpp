/*
 * Writes a dictionary set to disk for tests as four record-manager files and two flat files. The
 * record files hold the file, key and table descriptors, plus an optional combo file. The flat
 * files hold the field descriptors and the field index. WriteRecordFile drives the record manager
 * through create, open, one insert per record and close, using the creation buffer that
 * CreationSpec builds. Field descriptors lie one table after another behind a run of empty leading
 * slots. The field index gives each table's first slot and field count, so FieldDescriptorBytes
 * and FieldIndexBytes must walk the tables in the same order.
 */
#include "support/dictionary_fixture.h"

#include <gtest/gtest.h>

#include "archive/encodings.h"
#include "archive/record_files.h"
#include "platform/files.h"

namespace testsupport {
namespace {

// The creation buffer starts with record length, 4096, key count, four blanks, 1024 plus 1 for
// variable-length records, two zero bytes and a zero value. One fixed-layout entry per key segment
// follows, key after key.
std::string CreationSpec(int record_length, bool variable_length, const std::vector<RecordFileKey>& keys) {
  std::string spec;
  spec += archive::MKI(static_cast<int16_t>(record_length));
  spec += archive::MKI(4096);
  spec += archive::MKI(static_cast<int16_t>(keys.size()));
  spec += "    ";
  spec += archive::MKI(static_cast<int16_t>(1024 + (variable_length ? 1 : 0)));
  spec += '\0';
  spec += '\0';
  spec += archive::MKI(0);
  for (size_t k = 0; k < keys.size(); ++k) {
    for (size_t s = 0; s < keys[k].segments.size(); ++s) {
      const archive::KeySegmentSpec& segment = keys[k].segments[s];
      int16_t flags = segment.flags;
      // Flag 16 goes on every segment of a key but the last, so a two-segment key carries it on
      // its first segment only.
      if (s + 1 < keys[k].segments.size()) flags |= 16;
      spec += archive::MKI(segment.position);
      spec += archive::MKI(segment.length);
      spec += archive::MKI(flags);
      spec += std::string(4, '\0');
      // Extended type 99 is written as 0; any other type is written as a single byte.
      spec += static_cast<char>(segment.extended_type == 99 ? 0 : segment.extended_type);
      spec += std::string(3, '\0');
      // The key's index in the list, counting from 0.
      spec += static_cast<char>(k);
      spec += '\0';
    }
  }
  return spec;
}

void MakeFolder(const std::string& folder) { archive::MakeFolders(folder); }

// Builds a segment with flags and extended type defaulting to 0.
archive::KeySegmentSpec Segment(int16_t position, int16_t length, int16_t flags = 0, int16_t type = 0) {
  archive::KeySegmentSpec s;
  s.position = position;
  s.length = length;
  s.flags = flags;
  s.extended_type = type;
  return s;
}

}  // namespace

// Starts with leading_descriptors zero-filled descriptors; each table's fields are then numbered
// 1, 2, … afresh within that table.
std::string DictionarySet::FieldDescriptorBytes() const {
  std::string bytes(static_cast<size_t>(leading_descriptors) * archive::kFieldDescriptorLength, '\0');
  for (const Fields& table : fields)
    for (size_t i = 0; i < table.fields.size(); ++i)
      bytes += archive::EncodeFieldDescriptor(static_cast<int16_t>(i + 1), table.fields[i]);
  return bytes;
}

// Gives the slot index of a table's first descriptor: the leading slots plus the fields of every
// earlier table. With 3 leading slots and a first table of 20 fields, the second table starts at
// 23. Returns -1 when the table is absent, and the first entry wins for a repeated number.
int DictionarySet::StartOf(int table) const {
  int start = leading_descriptors;
  for (const Fields& t : fields) {
    if (t.table == table) return start;
    start += static_cast<int>(t.fields.size());
  }
  return -1;
}

// A fixed-size zeroed index with an 8-byte entry per table number from 1 to kFieldIndexTables,
// placed at (table − 1) × 8: start slot, then field count. Table 11's entry starts at byte 80.
// Tables outside that range get no entry, and unused entries stay zero.
std::string DictionarySet::FieldIndexBytes() const {
  std::string bytes(archive::kFieldIndexLength, '\0');
  for (const Fields& t : fields) {
    if (t.table < 1 || t.table > archive::kFieldIndexTables) continue;
    const size_t at = static_cast<size_t>(t.table - 1) * 8;
    bytes.replace(at, 4, archive::MKL(StartOf(t.table)));
    bytes.replace(at + 4, 4, archive::MKL(static_cast<int32_t>(t.fields.size())));
  }
  return bytes;
}

// A failed create or open returns false at once. A failed insert is reported, but the remaining
// records are still inserted and the file is still closed.
bool WriteRecordFile(const std::string& path, int record_length, bool variable_length,
                     const std::vector<RecordFileKey>& keys, const std::vector<std::string>& records) {
  // The path goes to the record manager null-terminated, in the key buffer.
  std::string block, key = path + '\0';
  std::string spec = CreationSpec(record_length, variable_length, keys);
  uint32_t length = static_cast<uint32_t>(spec.size());
  int16_t status = archive::CallRecordManager(archive::kOpCreate, block, spec, length, key, 0);
  EXPECT_EQ(status, 0) << "create " << path;
  if (status != 0) return false;

  // Open takes a position block of kPositionBlockLength bytes, which the inserts and the close
  // then reuse.
  block.assign(archive::kPositionBlockLength, '\0');
  key = path + '\0';
  // The owner buffer is blanks, as long as the null-terminated path.
  std::string owner(key.size(), ' ');
  length = static_cast<uint32_t>(owner.size());
  status = archive::CallRecordManager(archive::kOpOpen, block, owner, length, key, 0);
  EXPECT_EQ(status, 0) << "open " << path;
  if (status != 0) return false;
  bool ok = true;
  for (const std::string& record : records) {
    // Each insert gets its own copy of the record and a 255-byte key buffer.
    std::string data = record, key_buffer(255, ' ');
    length = static_cast<uint32_t>(data.size());
    status = archive::CallRecordManager(archive::kOpInsert, block, data, length, key_buffer, 0);
    EXPECT_EQ(status, 0) << "insert into " << path;
    ok = ok && status == 0;
  }
  // The close status is ignored, so the result reflects only create, open and the inserts.
  std::string none, none_key;
  length = 0;
  (void)archive::CallRecordManager(archive::kOpClose, block, none, length, none_key, 0);
  return ok;
}

// Every file is attempted even after one fails, because ok is combined with &=; the result is
// false if any write failed.
bool WriteDictionarySet(const DictionarySet& set, const std::string& tables_folder, const std::string& program_folder,
                        bool combo_file) {
  MakeFolder(tables_folder);
  MakeFolder(program_folder);
  const std::string tables = tables_folder + "\\";
  bool ok = true;

  std::vector<std::string> records;
  for (const archive::FileSpec& f : set.files) records.push_back(archive::EncodeFileDescriptor(f));
  ok &= WriteRecordFile(tables + "FIL_" + set.code + ".BTR", archive::kFileDescriptorLength, false,
                        {RecordFileKey{{Segment(1, 3)}}}, records);

  records.clear();
  for (const DictionarySet::Key& k : set.keys) {
    // Each key becomes a header record holding its segment count and total length, followed by one
    // record per segment numbered from 1. Segments of 4 and 7 give a header total of 11.
    int16_t total = 0;
    for (const archive::KeySegmentSpec& s : k.segments) total += s.length;
    records.push_back(archive::EncodeKeyHeader(k.file, k.key, static_cast<int16_t>(k.segments.size()), total));
    for (size_t i = 0; i < k.segments.size(); ++i)
      records.push_back(archive::EncodeKeySegment(k.file, k.key, static_cast<int>(i + 1), k.segments[i]));
  }
  ok &= WriteRecordFile(tables + "IND_" + set.code + ".BTR", archive::kKeyDescriptorLength, false,
                        {RecordFileKey{{Segment(1, 7)}}}, records);

  records.clear();
  for (const archive::TableSpec& t : set.tables) records.push_back(archive::EncodeTableDescriptor(t));
  // Duplicate table numbers are allowed in the file so that loading can refuse them.
  ok &= WriteRecordFile(tables + "TAB_" + set.code + ".BTR", archive::kTableDescriptorLength, false,
                        {RecordFileKey{{Segment(1, 2, 1, 1)}}}, records);

  // The combo file is written when asked for or whenever combos exist, so combo_file forces an
  // empty one.
  if (combo_file || !set.combos.empty()) {
    records.clear();
    for (const archive::ComboSpec& c : set.combos) records.push_back(archive::EncodeComboRecord(c));
    // Key 0: the 7-character key; key 1: the code (so that key 1 order is not key order).
    ok &= WriteRecordFile(tables + "CMB_" + set.code + ".BTR", 123, true,
                          {RecordFileKey{{Segment(10, 7, 1)}}, RecordFileKey{{Segment(17, 20, 1)}}}, records);
  }

  const std::string program = program_folder + "\\";
  // Field descriptors and the field index go to the program folder as flat files, not record
  // files.
  ok &= platform::WriteFileAtomic(program + "VET_" + set.code + ".TAB", set.FieldDescriptorBytes());
  ok &= platform::WriteFileAtomic(program + "ILI_" + set.code + ".TAB", set.FieldIndexBytes());
  EXPECT_TRUE(ok) << "dictionary set " << set.code;
  return ok;
}

}  // namespace testsupport
