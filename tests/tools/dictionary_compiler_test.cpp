/*
 * Tests the dictionary compiler end to end. The small source kSource is parsed and compiled, and
 * each descriptor record, the field descriptor block and the field index are compared with byte
 * strings built by hand from the record layouts. Further tests write the compiled dictionary under
 * a TempRoot and read every file back through BtrFile, check that tables come back in integer key
 * order and that a missing folder is named in the error. A last test checks the creation
 * specification, its segments and its collating sequence.
 */
#include "dictionary_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/encodings.h"
#include "btr_file.h"
#include "dictionary_source.h"
#include "support/temp_root.h"

namespace tools {
namespace {

constexpr const char* kSource =
    "set TST\n"
    "file 1 TST001.BTR ARC reclen=20 page=1024 kind=3 openmode=-1 byte35=5 variable maxbuf=300\n"
    "file 12 TST012.BTR OLD reclen=8 compress\n"
    "key 1 1 1:4:0:99 5:2:16:1\n"
    "key 1 2 7:10:32:99\n"
    "key 12 1 1:8:3:14\n"
    "table 5 file=1 len=20 parent=3 flagkey=6 kind=7 variable skipcombo\n"
    "table 2 file=12 len=8\n"
    "field 5 1 0 1 1\n"
    "field 5 2 1 3 2 mask=5\n"
    "field 5 3 4 2 6 coded name=KIND\n"
    "field 5 4 6 8 8 dec=3\n"
    "field 5 5 14 6 1 coded\n"
    "field 2 1 0 8 1\n"
    "values 5 3 desc=\"Tipo record\" desc2=\"Quadro X\" 1 2 3\n"
    "values 5 5 code=LETTER \"A\" \"B C\"\n";

// Int and Long use the archive's own 2- and 4-byte encoders, so expected records carry the same
// binary form the compiler writes.
std::string Int(int value) { return archive::MKI(static_cast<int16_t>(value)); }
std::string Long(int value) { return archive::MKL(value); }
std::string Nul(size_t n) { return std::string(n, '\0'); }
// Expects `text` no longer than `n`. The expected texts pad to fixed widths such as 20 and 40.
std::string Padded(const std::string& text, size_t n) { return text + std::string(n - text.size(), ' '); }

CompiledDictionary Compile() {
  DictionarySource source;
  std::vector<SourceError> errors = ParseDictionarySource(kSource, "t.dict", "TST", &source);
  // A parse error is reported with its first message, but compiling still proceeds, so a broken
  // kSource shows both the parse error and the mismatching records.
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].Message());
  return CompileDictionary(source);
}

// The expected records, written out byte by byte from the record layouts.
std::vector<std::string> ExpectedFileRecords() {
  // Each file record is 38 bytes: a three-digit number, an integer kind, the name padded to 12,
  // two Y/N flags, the key count, page size, maximum buffer, record length, a zero, the folder
  // type, open mode, a single byte, two blanks and a NUL. TST012, marked compress, has Y first;
  // TST001, marked variable, has Y second. TST012 gets the default page 4096 and a buffer equal to
  // its length 8.
  return {
      std::string("001") + Int(3) + "TST001.BTR  " + "N" + "Y" + Int(2) + Int(1024) + Int(300) + Int(20) + Int(0) +
          "ARC" + Int(-1) + "\x05" + "  " + Nul(1),
      std::string("012") + Int(0) + "TST012.BTR  " + "Y" + "N" + Int(1) + Int(4096) + Int(8) + Int(8) + Int(0) + "OLD" +
          Int(0) + Nul(1) + "  " + Nul(1),
  };
}

std::vector<std::string> ExpectedKeyRecords() {
  // Each key starts with a header record whose segment number is 00. It holds the segment count
  // and total length, e.g. 2 and 4 + 2 = 6 for key 1 of file 1. One 15-byte record per segment
  // follows, with position, length, flags and extended type.
  return {
      std::string("0010100") + Int(2) + Int(6) + Nul(4),
      std::string("0010101") + Int(1) + Int(4) + Int(16) + Int(99),  // segmented flag added
      std::string("0010102") + Int(5) + Int(2) + Int(0) + Int(1),    // and dropped on the last
      std::string("0010200") + Int(1) + Int(10) + Nul(4),
      std::string("0010201") + Int(7) + Int(10) + Int(32) + Int(99),
      std::string("0120100") + Int(1) + Int(8) + Nul(4),
      std::string("0120101") + Int(1) + Int(8) + Int(3) + Int(14),
  };
}

std::vector<std::string> ExpectedTableRecords() {
  // Tables come out in number order, 2 before 5, though kSource declares 5 first. Table 5's
  // 54-byte record holds file 1, kind 7, parent 3, length 20, flagkey 6 as the text "06", and Y
  // for its two options (variable and skipcombo). Table 2 takes zeros and N.
  return {
      Int(2) + Int(12) + Int(0) + Nul(32) + Int(0) + Nul(4) + Int(8) + "00" + Nul(2) + "N" + Nul(2) + "N",
      Int(5) + Int(1) + Int(7) + Nul(32) + Int(3) + Nul(4) + Int(20) + "06" + Nul(2) + "Y" + Nul(2) + "Y",
  };
}

std::vector<std::string> ExpectedComboRecords() {
  // A combo record holds a nine-digit sequence number, then table and progressive as "0005003".
  // Next come the name padded to 20, two 40-character descriptions (blank when absent), the
  // field's stored type (6, then 1), a "0", and the byte size of the values. Three 2-byte integers
  // give 6, and two texts padded to the field length 6 give 12.
  return {
      std::string("000000001") + "0005003" + Padded("KIND", 20) + Padded("Tipo record", 40) + Padded("Quadro X", 40) +
          Int(6) + "0" + Long(6) + Int(1) + Int(2) + Int(3),
      std::string("000000002") + "0005005" + Padded("LETTER", 20) + Padded("", 40) + Padded("", 40) + Int(1) + "0" +
          Long(12) + "A     " + "B C   ",
  };
}

std::string Descriptor(int mask, int progressive, int type, int length, int decimals, int offset) {
  // A field descriptor is 8 bytes: module mask, progressive, type, length, decimals, then the
  // offset stored doubled, so offset 14 is written as 28.
  return std::string(1, static_cast<char>(mask)) + Int(progressive) + static_cast<char>(type) +
         static_cast<char>(length) + static_cast<char>(decimals) + Int(offset * 2);
}

TEST(DictionaryCompilerTest, DescriptorRecordsFollowTheLayouts) {
  CompiledDictionary d = Compile();
  EXPECT_EQ(d.set_code, "TST");
  EXPECT_EQ(d.file_records, ExpectedFileRecords());
  EXPECT_EQ(d.key_records, ExpectedKeyRecords());
  EXPECT_EQ(d.table_records, ExpectedTableRecords());
  EXPECT_EQ(d.combo_records, ExpectedComboRecords());
  // The fixed sizes hold for every record, whatever its table or key.
  for (const std::string& r : d.file_records) EXPECT_EQ(r.size(), 38u);
  for (const std::string& r : d.key_records) EXPECT_EQ(r.size(), 15u);
  for (const std::string& r : d.table_records) EXPECT_EQ(r.size(), 54u);
}

TEST(DictionaryCompilerTest, FieldDescriptorsAndIndex) {
  CompiledDictionary d = Compile();
  // Entry 0 unused; table 2 (one field) from entry 1, table 5 (five fields) from entry 2.
  std::string expected = Nul(8) + Descriptor(31, 1, 1, 8, 0, 0) + Descriptor(31, 1, 1, 1, 0, 0) +
                         Descriptor(5, 2, 2, 3, 0, 1) + Descriptor(31, 3, 106, 2, 0, 4) +
                         Descriptor(31, 4, 8, 8, 3, 6) + Descriptor(31, 5, 101, 6, 0, 14);
  // Descriptors follow table number order after the unused 8-byte entry 0, so table 2's single
  // field comes first. Coded fields carry their type plus 100: field 5.3 of type 6 gives 106, and
  // 5.5 of type 1 gives 101. mask=5 replaces the default 31.
  EXPECT_EQ(d.field_descriptors, expected);
  // The index is 999 entries of 8 bytes (7992). Table t uses entry t - 1, which holds its first
  // descriptor entry and its field count: table 5 starts at descriptor 2 and has 5 fields.
  std::string index(7992, '\0');
  index.replace(1 * 8, 8, Long(1) + Long(1));  // table 2
  index.replace(4 * 8, 8, Long(2) + Long(5));  // table 5
  EXPECT_EQ(d.field_index, index);
}

TEST(DictionaryCompilerTest, EmptySetGivesEmptyFilesAndAnEmptyIndex) {
  DictionarySource source;
  ASSERT_TRUE(ParseDictionarySource("set EMP\n", "e.dict", "", &source).empty());
  CompiledDictionary d = CompileDictionary(source);
  EXPECT_TRUE(d.file_records.empty());
  EXPECT_TRUE(d.combo_records.empty());
  // With no fields only the unused entry 0 is written, and the index keeps its full fixed size.
  EXPECT_EQ(d.field_descriptors, Nul(8));
  EXPECT_EQ(d.field_index, Nul(7992));
}

// Every record of the file in the order of `key`.
std::vector<std::string> ReadAll(const std::string& path, int key, FileStatistics* stat) {
  BtrFile file;
  std::vector<std::string> records;
  // A failed Open or Stat is recorded without stopping, so each failing file is reported by its
  // path. The read loop ends at the first nonzero status, which must be end of file, so any other
  // error fails too.
  EXPECT_EQ(file.Open(path, recman::mode::kReadOnly), 0) << path;
  EXPECT_EQ(file.Stat(stat), 0) << path;
  std::string record;
  int16_t status = file.GetFirst(key, 8000, &record);
  while (status == 0) {
    records.push_back(record);
    status = file.GetNext(key, 8000, &record);
  }
  EXPECT_EQ(status, recman::status::kEndOfFile) << path;
  EXPECT_EQ(file.Close(), 0);
  return records;
}

class DictionaryFilesTest : public testsupport::TempRootTest {};

TEST_F(DictionaryFilesTest, WrittenFilesReadBackThroughTheRecordManager) {
  CompiledDictionary d = Compile();
  std::string tables = "D:\\TAB";
  // The folders created below are the host forms of D:\TAB under the test's machine root and of
  // the program folder, which is given as a host path.
  std::string program = (root_.path() / "prg").string();  // a host folder works the same
  root_.Drive('D');
  std::filesystem::create_directories(root_.Drive('D') / "TAB");
  std::filesystem::create_directories(program);
  std::string error;
  ASSERT_TRUE(WriteDictionary(d, tables, program, &error)) << error;

  struct Expected {
    const char* name;
    int key;
    std::vector<std::string> records;
    int record_length;
    int keys;
  };
  // The combo file is read by key 1 and has two keys; the others are read by key 0 and have one.
  // Its 123 bytes are the fixed part of a combo record; the values follow it, yet ReadAll returns
  // the records whole.
  const Expected files[] = {
      {"FIL_TST.BTR", 0, ExpectedFileRecords(), 38, 1},
      {"IND_TST.BTR", 0, ExpectedKeyRecords(), 15, 1},
      {"TAB_TST.BTR", 0, ExpectedTableRecords(), 54, 1},
      {"CMB_TST.BTR", 1, ExpectedComboRecords(), 123, 2},
  };
  for (const Expected& f : files) {
    FileStatistics stat;
    std::vector<std::string> records = ReadAll(tables + "\\" + f.name, f.key, &stat);
    EXPECT_EQ(records, f.records) << f.name;
    EXPECT_EQ(stat.record_length, f.record_length) << f.name;
    EXPECT_EQ(stat.key_count, f.keys) << f.name;
    EXPECT_EQ(stat.record_count, static_cast<int64_t>(f.records.size())) << f.name;
  }
  EXPECT_EQ(testsupport::TempRoot::ReadFile(std::filesystem::path(program) / "VET_TST.TAB"), d.field_descriptors);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(std::filesystem::path(program) / "ILI_TST.TAB"), d.field_index);
}

TEST_F(DictionaryFilesTest, TablesComeBackInNumberOrderByTheIntegerKey) {
  // Tables 300 and 2 compare the other way round as bytes (0x2C 0x01 against 0x02 0x00).
  DictionarySource source;
  ASSERT_TRUE(
      ParseDictionarySource("set ORD\ntable 300 file=0 len=4\ntable 2 file=0 len=4\n", "o.dict", "", &source).empty());
  std::filesystem::create_directories(root_.Drive('D') / "T");
  std::string error;
  // One drive folder serves as both the tables folder and the program folder.
  ASSERT_TRUE(WriteDictionary(CompileDictionary(source), "D:\\T", "D:\\T", &error)) << error;
  FileStatistics stat;
  std::vector<std::string> records = ReadAll("D:\\T\\TAB_ORD.BTR", 0, &stat);
  ASSERT_EQ(records.size(), 2u);
  // CVI reads the leading 2-byte table number back as an integer.
  EXPECT_EQ(archive::CVI(records[0]), 2);
  EXPECT_EQ(archive::CVI(records[1]), 300);
}

TEST_F(DictionaryFilesTest, AMissingFolderIsReportedWithThePath) {
  std::string error;
  // Nothing has created D:\NOWHERE, so writing fails, and the error must name the full path of
  // FIL_TST.BTR inside it.
  EXPECT_FALSE(WriteDictionary(Compile(), "D:\\NOWHERE", "D:\\NOWHERE", &error));
  EXPECT_NE(error.find("D:\\NOWHERE\\FIL_TST.BTR"), std::string::npos) << error;
}

TEST(CreationSpecificationTest, HeaderKeysAndCollatingSequence) {
  FileLayout layout;
  layout.record_length = 123;
  layout.page_size = 4096;
  layout.variable_length = true;
  layout.spec_byte = 7;
  // Segments are given as key number, position, length, flags and extended type. Key 0 has two
  // segments and key 1 one, so the header counts 2 keys.
  layout.segments = {{0, 1, 9, 16, kExtendedTypeNone}, {0, 10, 2, 0, 1}, {1, 12, 5, 32, kExtendedTypeNone}};
  std::string spec = CreationSpecification(layout);
  std::string expected = Int(123) + Int(4096) + Int(2) + "    " + Int(1025) + Nul(1) + "\x07" + Int(0);
  expected += Int(1) + Int(9) + Int(16) + Nul(4) + Nul(1) + Nul(3) + Nul(1) + Nul(1);
  expected += Int(10) + Int(2) + Int(0) + Nul(4) + "\x01" + Nul(3) + Nul(1) + Nul(1);
  expected += Int(12) + Int(5) + Int(32) + Nul(4) + Nul(1) + Nul(3) + "\x01" + Nul(1);
  // The 16-byte header and one 16-byte block per segment are followed by a 265-byte collating
  // sequence: the first byte is 172, then the 8-character name "UPPER   ", then 256 mapping bytes.
  // In the mapping, lower-case ASCII letters become upper case, while '{' and 0xE8 map to
  // themselves.
  ASSERT_EQ(spec.size(), expected.size() + 265);
  EXPECT_EQ(spec.substr(0, expected.size()), expected);
  std::string sequence = spec.substr(expected.size());
  EXPECT_EQ(static_cast<unsigned char>(sequence[0]), 172);
  EXPECT_EQ(sequence.substr(1, 8), "UPPER   ");
  EXPECT_EQ(sequence[9 + 'a'], 'A');
  EXPECT_EQ(sequence[9 + 'z'], 'Z');
  EXPECT_EQ(sequence[9 + '{'], '{');
  EXPECT_EQ(static_cast<unsigned char>(sequence[9 + 0xE8]), 0xE8);
}

}  // namespace
}  // namespace tools
