/*
 * Exercises the record-buffer layer, where RecordSetOf(buffer, table) gives each table one record
 * set per buffer, holding an image, a position, changed and insert flags and key parts. On top of
 * that layer sit the field reads and writes with their type conversions, the combo checks, and the
 * form routines that load and store the form context's table list as its buffer state directs. The
 * fixture's helpers read back what reached the store through buffer 2, put raw bytes into table 11
 * without marking it changed, store a fresh record, and set the form's state and tables. Hooks for
 * merging forced fields and filling key fields are installed per test, and captures record when
 * they run. Messages are checked by number and texts through the fixture's recorder.
 */
#include "archive/record_buffers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set_registry.h"
#include "archive/store_hooks.h"
#include "support/archive_fixture.h"

namespace archive {
namespace {

// Resizes with NUL bytes, so a shorter text is filled up to the record length and a longer one is
// cut; the images these tests compare are NUL-filled to the table's record length.
std::string Padded(std::string text, size_t length) {
  text.resize(length, '\0');
  return text;
}

// In the fixture's dictionary table 11 is 80 bytes long, table 88 is 20, table 21 is 30 and table
// 1 is 40, as the expected images in the tests show.
class RecordBuffersTest : public testsupport::ArchiveTest {
 protected:
  // The stored record of `table` with key 1 `key`, read through buffer 2 (empty when
  // there is none). Buffer 1 stays current.
  std::string StoredImage(int16_t table, const std::string& key) {
    // Selecting buffer 2 first makes ReadEqual land in buffer 2's record set, so buffer 1's image,
    // position and flags are left alone; buffer 1 is then reselected so the caller finds it
    // current again.
    RecordSetOf(2, table);
    std::string position;
    std::string key_back;
    int16_t status = ReadEqual(position, 1, key, key_back);
    // The image is taken only on status 0, so a record that is not stored yields an empty string
    // rather than a stale or NUL image.
    std::string image = status == 0 ? RecordSetOf(2, table)->Value() : "";
    RecordSetOf(1, table);
    return image;
  }

  // Puts `bytes` at `offset` of table 011's buffer without marking it changed.
  void Put(int offset, const std::string& bytes) {
    // An empty buffer first gets an 80-byte NUL image so that the write has room; SetSubstring is
    // 1-based, hence offset + 1 for the 0-based offsets the tests use.
    if (GetBufferLength(11) == 0) SetRecordImage(11, std::string(80, '\0'));
    SetSubstring(11, offset + 1, static_cast<int32_t>(bytes.size()), bytes);
  }

  // A new record of `table` stored for declaration `declaration`, buffer cleared.
  void StoreNew(int16_t table, const std::string& declaration, int32_t mov = 0) {
    // Table 1's padre key holds the declaration, and InitNewRecord copies it to the front of the
    // new record's key 1.
    SetKeyPadre(1, declaration);
    if (mov != 0) SetKeyMovNumber(table, mov);
    // InitNewRecord keeps a held position, so it is cleared first to make the record a new one for
    // the insert.
    ClearRecordPosition(table);
    InitNewRecord(table);
    // The changed mark and buffer state 1 are both needed, because InsertTableRecord writes
    // nothing in states 4 and 999, as BufState4And999StoreNothing shows.
    MarkChanged(table);
    FormContext().BufState(1);
    RecordSetOf(1, table);
    ASSERT_EQ(InsertTableRecord(), 0);
    // Image, position and flags are cleared afterwards, so the test starts with the record in the
    // store but nothing loaded in buffer 1.
    ClearRecordImage(table);
    ClearRecordPosition(table);
    ClearChanged(table);
  }

  // A 0 in `tables` ends the list: the form routines leave every table after it alone.
  void Form(int16_t state, std::vector<int16_t> tables) {
    FormContext().BufState(state);
    FormContext().ColTabDb() = std::move(tables);
  }
};

// ---- Registry access ----

TEST_F(RecordBuffersTest, SetRecordImageReportsAWrongLengthAndSetsItAnyway) {
  // A 5-byte image for an 80-byte table is reported as 90004 with the table number, yet it is
  // still stored NUL-filled to 80 while the buffer length reads 5.
  SetRecordImage(11, "short");
  EXPECT_EQ(messages_.TextsOf(90004), std::vector<std::string>{"11"});
  EXPECT_EQ(GetRecordImage(11), Padded("short", 80));
  EXPECT_EQ(GetBufferLength(11), 5);
  messages_.Clear();
  SetRecordImage(11, std::string(80, 'x'));
  // An empty image goes through silently and clears the buffer, and setting an image also makes
  // table 11 the current table.
  SetRecordImage(11, "");
  EXPECT_TRUE(messages_.messages().empty());
  EXPECT_EQ(GetRecordImage(11), "");
  EXPECT_EQ(CurrentTable(), 11);
}

TEST_F(RecordBuffersTest, FittedImageAndClearing) {
  // The fitted form records the given length 5 but pads the image to the full 80 bytes, and a
  // 100-byte text is cut to 80 without any message.
  SetRecordImageFitted(11, "abc", 5);
  EXPECT_EQ(GetBufferLength(11), 5);
  EXPECT_EQ(GetRecordImage(11), Padded("abc", 80));
  SetRecordImageFitted(11, std::string(100, 'y'), 80);
  EXPECT_EQ(GetRecordImage(11), std::string(80, 'y'));
  EXPECT_TRUE(messages_.messages().empty());
  ClearRecordImage(11);
  EXPECT_EQ(GetRecordImage(11), "");
  EXPECT_EQ(GetBufferLength(11), 0);
}

TEST_F(RecordBuffersTest, FlagsPositionAndKeyParts) {
  EXPECT_FALSE(IsChanged(11));
  MarkChanged(11);
  // The insert flag is read from the record set itself through AreaIns, which is the same flag
  // ClearInsert turns off.
  MarkInsert(11);
  EXPECT_TRUE(IsChanged(11));
  EXPECT_TRUE(RecordSetOf(1, 11)->AreaIns());
  ClearChanged(11);
  ClearInsert(11);
  EXPECT_FALSE(IsChanged(11));
  EXPECT_FALSE(RecordSetOf(1, 11)->AreaIns());

  EXPECT_FALSE(HasPosition(11));
  // Positions are 4-byte strings; after ClearRecordPosition the position equals NoRecordPosition()
  // and HasPosition is false.
  SetRecordPosition(11, std::string("\x07\0\0\0", 4));
  EXPECT_TRUE(HasPosition(11));
  EXPECT_EQ(GetRecordPosition(11), std::string("\x07\0\0\0", 4));
  ClearRecordPosition(11);
  EXPECT_FALSE(HasPosition(11));
  EXPECT_EQ(GetRecordPosition(11), NoRecordPosition());

  SetKeyPadre(11, "0001");
  SetKeyCustom(11, "0110000");
  SetKeyMovNumber(11, 42);
  EXPECT_EQ(GetKeyPadre(11), "0001");
  EXPECT_EQ(GetKeyCustom(11), "0110000");
  EXPECT_EQ(GetKeyMov(11), "0000042");  // last segment of key 1 is 7 long
  // ClearKeyParts empties all three parts, so together they join to an empty string.
  ClearKeyParts(11);
  EXPECT_EQ(GetKeyPadre(11) + GetKeyCustom(11) + GetKeyMov(11), "");
}

TEST_F(RecordBuffersTest, KeyMovNumberIsZeroFilledToTheLastSegment) {
  // Table 20's last key segment is 5 bytes long: 5 becomes "00005" and 0 becomes "00000", while
  // 123456, longer than the segment, is kept whole.
  const std::pair<int32_t, const char*> cases[] = {{5, "00005"}, {0, "00000"}, {12345, "12345"}, {123456, "123456"}};
  for (const auto& [number, text] : cases) {
    SetKeyMovNumber(20, number);
    EXPECT_EQ(GetKeyMov(20), text);
  }
}

TEST_F(RecordBuffersTest, UnknownTablesAreReportedAndAnswerNeutrally) {
  // Table 500 has no record set. Each of the five calls reports 90042 and answers neutrally (empty
  // image, false flags, empty substring), and CurrentTable is 1 afterwards.
  EXPECT_EQ(GetRecordImage(500), "");
  SetRecordImage(500, "abc");
  EXPECT_FALSE(IsChanged(500));
  EXPECT_FALSE(HasPosition(500));
  EXPECT_EQ(GetSubstring(500, 1, 3), "");
  InitNewRecord(500);
  EXPECT_GE(messages_.Count(90042), 5);
  EXPECT_EQ(CurrentTable(), 1);
}

TEST_F(RecordBuffersTest, IsChangedMergesForcedFieldsFirst) {
  std::vector<int16_t> asked;
  std::optional<std::string> answer;
  // IsChanged calls the hook with the table before it answers. A nullopt answer merges nothing,
  // while a string replaces the buffer's image.
  SetMergeForcedFieldsHook([&](int16_t table) {
    asked.push_back(table);
    return answer;
  });
  SetRecordImage(11, std::string(80, 'a'));
  // The hook is asked even when the buffer is unchanged, which is why `asked` ends with two
  // entries, one for each IsChanged call before the hook is removed.
  EXPECT_FALSE(IsChanged(11));
  EXPECT_EQ(GetRecordImage(11), std::string(80, 'a'));  // nothing merged
  answer = std::string(80, 'm');
  MarkChanged(11);
  EXPECT_TRUE(IsChanged(11));
  EXPECT_EQ(GetRecordImage(11), std::string(80, 'm'));
  EXPECT_EQ(asked, (std::vector<int16_t>{11, 11}));
  // With the hook removed, IsChanged still answers from the flag and no further call is recorded.
  SetMergeForcedFieldsHook(nullptr);
  EXPECT_TRUE(IsChanged(11));
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(RecordBuffersTest, SubstringsAreOneBased) {
  // The image is 20 bytes. Start 3, length 4 gives "CDEF"; start 19, length 5 gives the last two
  // bytes "ST"; start 30 or start 0 gives an empty string.
  SetRecordImage(88, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(GetSubstring(88, 3, 4), "CDEF");
  EXPECT_EQ(GetSubstring(88, 19, 5), "ST");
  EXPECT_EQ(GetSubstring(88, 30, 2), "");
  EXPECT_EQ(GetSubstring(88, 0, 2), "");
  SetSubstring(88, 2, 3, "xyz");
  // The writes change bytes but never set the changed flag; on a cleared image SetSubstring builds
  // a NUL image of the record length (20) around the written bytes.
  SetSubstring(88, 19, 5, "12345");  // cut at the record's end
  SetSubstring(88, 10, 4, "Q");      // only the text's bytes
  EXPECT_EQ(GetRecordImage(88), "AxyzEFGHIQKLMNOPQR12");
  EXPECT_FALSE(IsChanged(88));
  ClearRecordImage(88);
  SetSubstring(88, 5, 2, "ZZ");
  EXPECT_EQ(GetRecordImage(88), Padded(std::string(4, '\0') + "ZZ", 20));
}

TEST_F(RecordBuffersTest, InitNewRecordWritesKeyOneAndKeepsTheBookkeeping) {
  // With padre "0007" and module 12, the key written to the front of a NUL image is "0007"
  // followed by the custom part "0110012", which is the table in three digits and the module in
  // four. The held position and the changed flag survive.
  SetKeyPadre(1, "0007");
  SetCurrentModule(12);
  SetRecordPosition(11, std::string("\x09\0\0\0", 4));
  MarkChanged(11);
  SetRecordImage(11, std::string(80, 'x'));
  InitNewRecord(11);
  EXPECT_EQ(GetRecordImage(11), Padded("00070110012", 80));
  EXPECT_TRUE(HasPosition(11));
  EXPECT_TRUE(IsChanged(11));
  EXPECT_EQ(GetKeyPadre(11), "0007");
  EXPECT_EQ(GetKeyCustom(11), "0110012");

  SetKeyMovNumber(21, 42);
  // Table 21's key 1 is the padre followed by the 5-digit movement number: "0007" + "00042".
  InitNewRecord(21);
  EXPECT_EQ(GetRecordImage(21), Padded("000700042", 30));
}

// Builds its own dictionary: table 70 has a key 1 segment at position 3, 4 long, and key_flags 0.
// The expected image has 'I' in byte 0, a NUL in byte 1, and "AB" NUL-filled over bytes 2 to 5.
TEST(InitNewRecordTest, ImageStartsWithIWhenTheKeyLiesElsewhere) {
  testsupport::MessageRecorder messages;
  DictionaryBuilder builder;
  builder.AddKey(70, 1, {KeySegmentSpec{3, 4, 0, 0}});
  TableSpec table;
  table.number = 70;
  table.file = 70;
  table.record_length = 10;
  table.key_flags = 0;
  builder.AddTable(table);
  const int16_t tables[] = {70};
  OpenRecordSets(tables);
  SetKeyPadre(70, "AB");
  InitNewRecord(70);
  EXPECT_EQ(GetRecordImage(70), std::string("I\0AB\0\0\0\0\0\0", 10));
  EXPECT_TRUE(messages.messages().empty());
  // Closing the record sets and resetting the dictionary keep this test's table 70 from reaching
  // later tests.
  CloseRecordSets();
  ResetDictionary();
}

TEST_F(RecordBuffersTest, SetKeyValueWritesAtTheKeysFirstSegment) {
  // Key 2's first segment starts at byte 12 and is 6 bytes long. "AB" is NUL-filled to the full
  // six, while key 1 ignores the given text and writes the table's own padre and custom part,
  // "00070110000"; byte 12 still holds the 'A' of the last key 2 write.
  SetKeyPadre(1, "0007");
  SetRecordImage(11, std::string(80, '.'));
  SetKeyValue(11, 2, "ABCDEF");
  EXPECT_EQ(GetSubstring(11, 12, 6), "ABCDEF");
  SetKeyValue(11, 2, "AB");
  EXPECT_EQ(GetSubstring(11, 11, 8), std::string(".AB\0\0\0\0.", 8));
  SetKeyValue(11, 1, "ignored");
  EXPECT_EQ(GetSubstring(11, 1, 12), "00070110000A");
}

TEST_F(RecordBuffersTest, TextOptionsOnlySwitchOn) {
  // Passing false never switches an option off: after the third call both options are still on for
  // every record set.
  SetTextOptions(true, false);
  for (ClsRs* rs : RecordSetIndex()) {
    EXPECT_TRUE(rs->UcaseString());
    EXPECT_FALSE(rs->NoWriteZero());
  }
  SetTextOptions(false, true);
  for (ClsRs* rs : RecordSetIndex()) {
    EXPECT_TRUE(rs->UcaseString());
    EXPECT_TRUE(rs->NoWriteZero());
  }
  SetTextOptions(false, false);
  for (ClsRs* rs : RecordSetIndex()) EXPECT_TRUE(rs->UcaseString() && rs->NoWriteZero());
}

TEST_F(RecordBuffersTest, SelectBufferSelectsEverywhere) {
  SetRecordImage(11, std::string(80, '1'));
  // SelectBuffer switches every record set to buffer 2, and buffer 2 keeps its own images, so
  // table 11 reads empty there until buffer 1 is selected again.
  SelectBuffer(2);
  EXPECT_EQ(CurrentBuffer(), 2);
  for (ClsRs* rs : RecordSetIndex()) EXPECT_EQ(rs->NumBuffer(), 2);
  EXPECT_EQ(GetRecordImage(11), "");
  SelectBuffer(1);
  EXPECT_EQ(GetRecordImage(11), std::string(80, '1'));
}

// ---- Field operations ----

TEST_F(RecordBuffersTest, ReadFieldGivesNumberAndText) {
  // `progressive` is the field's number in table 11 and `offset` is the 0-based byte where its
  // stored bytes sit.
  struct Case {
    int16_t progressive;
    std::string stored;
    int offset;
    double number;
    std::string text;
  };
  // In the expected values, numeric zero reads as an empty text; fields 5 and 6 give 2.99 for
  // 2.996, while field 8 keeps 2.996; field 16 gives 2 for 2.5. Text fields leave the number at
  // its previous 42 and return the bytes as stored, except field 9, whose "20201231" reads as
  // "31122020".
  const Case cases[] = {
      {5, MKS(0.5f), 19, 0.5, "0.5"},
      {5, MKS(-0.25f), 19, -0.25, "-0.25"},
      {5, MKS(0.0f), 19, 0, ""},
      {5, MKS(2.996f), 19, 2.99, "2.99"},
      {16, MKS(2.5f), 65, 2, "2"},
      {6, MKD(2.996), 23, 2.99, "2.99"},
      {6, MKD(12.5), 23, 12.5, "12.5"},
      {6, MKD(0.1 + 0.2), 23, 0.3, "0.3"},
      {6, MKD(-1234567.891), 23, -1234567.89, "-1234567.89"},
      {8, MKD(2.996), 35, 2.996, "2.996"},
      {4, MKI(-3), 17, -3, "-3"},
      {7, MKL(123456), 31, 123456, "123456"},
      {11, MKI(0), 55, 0, ""},
      {3, "ABC   ", 11, 42, "ABC   "},
      {9, "20201231", 43, 42, "31122020"},
      {10, std::string("\0\x01\x02\x03", 4), 51, 42, std::string("\0\x01\x02\x03", 4)},
  };
  for (const Case& c : cases) {
    // Clearing each time makes Put start from a fresh 80-byte NUL image, so no case sees the bytes
    // of an earlier one.
    ClearRecordImage(11);
    Put(c.offset, c.stored);
    RecordSetOf(1, 11);
    // FieldDescriptor selects the field on the current record set, which must be table 11 in
    // buffer 1, and ReadField then reads that selection.
    FieldDescriptor(c.progressive);
    double number = 42;
    std::string text = "previous";
    ReadField(number, text);
    EXPECT_DOUBLE_EQ(number, c.number) << c.progressive;
    EXPECT_EQ(text, c.text) << c.progressive;
  }
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RecordBuffersTest, ReadFieldReportsBadFields) {
  Put(59, "Q");
  struct Case {
    int16_t progressive;
    int32_t message;
    double number;
    std::string text;
  };
  const Case cases[] = {
      {13, 90055, 42, "Q"},  // type 49: raw text, number left alone
      {14, 0, 0, ""},        // length 0
      {21, 90004, 0, ""},    // beyond Numcampi
  };
  for (const Case& c : cases) {
    messages_.Clear();
    RecordSetOf(1, 11);
    FieldDescriptor(c.progressive);
    double number = 42;
    std::string text = "previous";
    ReadField(number, text);
    EXPECT_DOUBLE_EQ(number, c.number) << c.progressive;
    EXPECT_EQ(text, c.text) << c.progressive;
    if (c.message != 0) {
      EXPECT_TRUE(messages_.Has(c.message)) << c.progressive;
    } else {
      EXPECT_TRUE(messages_.messages().empty()) << c.progressive;
    }
  }
  // Across the three cases only the field beyond the table's count reports 90004, and it carries
  // the table number.
  EXPECT_EQ(messages_.TextsOf(90004), std::vector<std::string>{"11"});
}

TEST_F(RecordBuffersTest, ReadFieldNumberRestoresTheCurrentTable) {
  Put(23, MKD(7.25));
  RecordSetOf(1, 88);
  // ReadFieldNumber switches to table 11 to read field 6 and then puts table 88 back as both the
  // current table and the current record set.
  EXPECT_DOUBLE_EQ(ReadFieldNumber(11, 6), 7.25);
  EXPECT_EQ(CurrentTable(), 88);
  EXPECT_EQ(CurrentRecordSet()->NumTabella(), 88);
}

TEST_F(RecordBuffersTest, WriteFieldTextIsFittedAndChangeTracked) {
  SetRecordImage(11, std::string(80, '\0'));
  WriteFieldText(11, 3, "12");
  // Field 3 is 6 bytes at byte 12, so "12" is padded with blanks to "12    ".
  EXPECT_EQ(GetSubstring(11, 12, 6), "12    ");
  EXPECT_TRUE(IsChanged(11));
  ClearChanged(11);
  ClearInsert(11);
  // Writing the value the field already holds sets neither the changed flag nor the insert flag.
  WriteFieldText(11, 3, "12");
  EXPECT_FALSE(IsChanged(11));
  EXPECT_FALSE(RecordSetOf(1, 11)->AreaIns());
  // Blanks over never-written bytes change nothing.
  WriteFieldText(11, 17, "  ");
  EXPECT_FALSE(IsChanged(11));
  EXPECT_EQ(GetSubstring(11, 70, 2), std::string(2, '\0'));
}

// Each case starts from an 80-byte NUL image with the changed flag cleared, so IsChanged proves
// the write itself marked the record.
TEST_F(RecordBuffersTest, WriteFieldConvertsByType) {
  struct Case {
    int16_t progressive;
    double number;
    std::string text;
    int offset;
    std::string stored;
  };
  // Field 6 is stored rounded to 8 decimals (1.123456789 becomes 1.12345679), while field 8 keeps
  // every digit. The integer field 4 stores 2 for 2.5 and -3 for -3.4. Combo field 11 turns 7,
  // which is not in its list, into 1, and field 12 turns "ZZ" into "AA". Field 9 stores day-first
  // text year-first, and field 15 pads the number's text to 5.
  const Case cases[] = {
      {6, 3.14159, "", 23, MKD(3.14159)},
      {6, 0.1 + 0.2, "", 23, MKD(0.3)},
      {6, 1.123456789, "", 23, MKD(1.12345679)},
      {8, 1.123456789, "", 35, MKD(1.123456789)},
      {4, 2.5, "", 17, MKI(2)},
      {4, -3.4, "", 17, MKI(-3)},
      {4, 32767, "", 17, MKI(32767)},
      {7, -2147483648.0, "", 31, MKL(-2147483647 - 1)},
      {5, 0.5, "", 19, MKS(0.5f)},
      {11, 7, "", 55, MKI(1)},  // not in the list 1, 2, 3
      {11, 2, "", 55, MKI(2)},
      {12, 0, "ZZ", 57, "AA"},
      {12, 0, "BB", 57, "BB"},
      {9, 0, "31122020", 43, "20201231"},
      {15, 0, "12", 60, "12   "},
      {10, 0, "AB", 51, std::string("AB  ", 4)},
      {3, 99, "text", 11, "text  "},  // text types ignore the number
  };
  for (const Case& c : cases) {
    ClearRecordImage(11);
    SetRecordImage(11, std::string(80, '\0'));
    ClearChanged(11);
    WriteField(11, c.progressive, c.number, c.text);
    EXPECT_EQ(GetSubstring(11, c.offset + 1, static_cast<int32_t>(c.stored.size())), c.stored) << c.progressive;
    EXPECT_TRUE(IsChanged(11)) << c.progressive;
    EXPECT_EQ(CurrentTable(), 11);
  }
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RecordBuffersTest, WriteFieldOverAnEqualRoundedValueChangesNothing) {
  // Put does not mark the record. 10.004 differs from the stored 10.00, so it is written as
  // passed; 2.996 over an equal 2.996 leaves the flag off.
  Put(35, MKD(10.00));
  WriteField(11, 8, 10.004, "");
  EXPECT_EQ(GetSubstring(11, 36, 8), MKD(10.004));  // written unrounded
  Put(35, MKD(2.996));
  ClearChanged(11);
  WriteField(11, 8, 2.996, "");
  EXPECT_FALSE(IsChanged(11));
}

TEST_F(RecordBuffersTest, WriteFieldRefusesBadValues) {
  SetRecordImage(11, std::string(80, '\0'));
  struct Case {
    int16_t progressive;
    double number;
    std::string text;
    int32_t message;
    std::vector<std::string> texts;
  };
  // Values outside a type's range report 90008 with the table and field: 40000 and -32769 for
  // field 4, 3e9 for field 7, 1e39 for field 5. Type 49 reports 90055 with the type, a field
  // beyond the count reports 90004, and the zero-length field 14 is skipped silently; exactly one
  // message at most, and the image stays untouched.
  const Case cases[] = {
      {4, 40000, "", 90008, {"11", "4"}},
      {4, -32769, "", 90008, {"11", "4"}},
      {7, 3e9, "", 90008, {"11", "7"}},
      {5, 1e39, "", 90008, {"11", "5"}},
      {13, 0, "Z", 90055, {"49"}},
      {21, 0, "X", 90004, {"11"}},
      {14, 0, "X", 0, {}},
  };
  for (const Case& c : cases) {
    messages_.Clear();
    ClearChanged(11);
    ClearInsert(11);
    WriteField(11, c.progressive, c.number, c.text);
    EXPECT_EQ(GetRecordImage(11), std::string(80, '\0')) << c.progressive;
    EXPECT_FALSE(IsChanged(11)) << c.progressive;
    if (c.message != 0) {
      EXPECT_EQ(messages_.TextsOf(c.message), c.texts) << c.progressive;
      EXPECT_EQ(messages_.messages().size(), 1u) << c.progressive;
    } else {
      EXPECT_TRUE(messages_.messages().empty());
    }
  }
}

TEST_F(RecordBuffersTest, WriteGroupFieldTextPicksTheGroupsField) {
  SetRecordImage(11, std::string(80, '\0'));
  // The group index moves the field number by (group - 1) × group size. Field 17, group 1 writes
  // at byte 70; field 17, group 2 lands on field 19 at byte 74; field 18, group 2 lands on field
  // 20 at byte 76. Bytes 72 and 73 are left NUL.
  WriteGroupFieldText(11, 17, 1, 2, "A1");
  WriteGroupFieldText(11, 17, 2, 2, "B1");
  WriteGroupFieldText(11, 18, 2, 2, "B2");
  EXPECT_EQ(GetSubstring(11, 70, 8), std::string("A1\0\0B1B2", 8));
}

TEST_F(RecordBuffersTest, ValidateComboValue) {
  struct Case {
    int16_t progressive;
    int16_t length;
    std::string value;
    std::string result;
  };
  // Field 11 accepts 2 but turns 7 into its first entry 1, and field 12 turns "B " into "AA". A
  // field with no entry, an entry with no list, or a list with no entries keeps the value as
  // given.
  const Case cases[] = {
      {11, 2, MKI(2), MKI(2)}, {11, 2, MKI(7), MKI(1)},    {12, 2, "BB", "BB"},
      {12, 2, "B ", "AA"},     {3, 6, "ANY   ", "ANY   "},  // no entry
      {18, 2, "XX", "XX"},                                  // entry without a list
      {19, 2, "XX", "XX"},                                  // a list without entries keeps the value
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateComboValue(11, c.progressive, c.length, c.value), c.result);
  EXPECT_TRUE(messages_.messages().empty());  // debug messages off
}

TEST_F(RecordBuffersTest, ValidateComboValueTalksOnlyWithDebugMessages) {
  // With debug messages on, a rejected value reports 90073 with four texts, the last being the
  // rejected value, and a field with no entry reports 90072 with the field and table. An accepted
  // value such as 3 stays silent.
  Context().debug_messages = true;
  EXPECT_EQ(ValidateComboValue(11, 11, 2, MKI(7)), MKI(1));
  EXPECT_EQ(messages_.TextsOf(90073), (std::vector<std::string>{"Quadro A", "0011.CODINT", "Codice numerico", "7"}));
  EXPECT_EQ(ValidateComboValue(11, 12, 2, "ZZ"), "AA");
  EXPECT_EQ(messages_.Count(90073), 2);
  EXPECT_EQ(ValidateComboValue(11, 3, 6, "ANY   "), "ANY   ");
  EXPECT_EQ(messages_.TextsOf(90072), (std::vector<std::string>{"3", "11"}));
  EXPECT_EQ(ValidateComboValue(11, 11, 2, MKI(3)), MKI(3));
  EXPECT_EQ(messages_.Count(90073), 2);
}

TEST(ValidateComboSkipTest, SkipFlagSilencesTheMissingEntry) {
  // Table 30 is flagged skip_combo and has no combo of its own, because the combo belongs to table
  // 31. The value is kept and no 90072 appears even with debug messages on; the debug flag and
  // dictionary are reset for later tests.
  testsupport::MessageRecorder messages;
  DictionaryBuilder builder;
  TableSpec table;
  table.number = 30;
  table.file = 30;
  table.skip_combo = true;
  builder.AddTable(table);
  ComboSpec combo;
  combo.table = 31;
  combo.progressive = 1;
  combo.values = {"A"};
  builder.AddCombo(combo);
  Context().debug_messages = true;
  EXPECT_EQ(ValidateComboValue(30, 1, 1, "Z"), "Z");
  EXPECT_FALSE(messages.Has(90072));
  Context().debug_messages = false;
  ResetDictionary();
}

// ---- A form's tables ----

TEST_F(RecordBuffersTest, LoadingNewRecordsPreparesEveryTableUpToZero) {
  // State 1 gives each table before the 0 a new keyed image, while table 20 after the 0 stays
  // empty. File 41, which holds table 11, is not opened by this.
  SetKeyPadre(1, "0007");
  Form(1, {11, 88, 0, 20});
  EXPECT_EQ(LoadFormTables(), 0);
  EXPECT_EQ(GetRecordImage(11), Padded("00070110000", 80));
  EXPECT_EQ(GetRecordImage(88), Padded("00070880000", 20));
  EXPECT_EQ(GetRecordImage(20), "");
  EXPECT_FALSE(IsFileOpen(41));
}

TEST_F(RecordBuffersTest, ASectionLoadedTwiceIsInsertedThenFound) {
  // In state 2 a record that is not found is created and inserted, and the call returns non-zero.
  // Loading again after clearing the buffer finds that record at the same position, returns 0, and
  // reports no 90016.
  SetKeyPadre(1, "0007");
  Form(2, {11});
  EXPECT_NE(LoadFormTables(), 0);  // not found: created and inserted
  EXPECT_TRUE(HasPosition(11));
  EXPECT_EQ(StoredImage(11, "00070110000").substr(0, 11), "00070110000");
  std::string first_position = GetRecordPosition(11);

  ClearRecordImage(11);
  ClearRecordPosition(11);
  EXPECT_EQ(LoadFormTables(), 0);
  EXPECT_EQ(GetRecordPosition(11), first_position);
  EXPECT_EQ(GetSubstring(11, 1, 11), "00070110000");
  EXPECT_FALSE(messages_.Has(90016));
}

TEST_F(RecordBuffersTest, LoadingStopsAfterTheFirstMissingTable) {
  // The first call creates and inserts 11 and stops before 88. The second passes over 11, whose
  // position is held, and creates 88.
  SetKeyPadre(1, "0007");
  Form(2, {11, 88});
  EXPECT_NE(LoadFormTables(), 0);
  EXPECT_TRUE(HasPosition(11));
  EXPECT_FALSE(HasPosition(88));
  EXPECT_EQ(StoredImage(88, "00070880000"), "");
  EXPECT_NE(LoadFormTables(), 0);  // 011 holds its position; 088 is created now
  EXPECT_TRUE(HasPosition(88));
  EXPECT_EQ(StoredImage(88, "00070880000").substr(0, 11), "00070880000");
}

TEST_F(RecordBuffersTest, LoadingWithBufState4InsertsNothing) {
  // State 4 prepares the keyed image but neither inserts it nor takes a position, and it still
  // returns non-zero.
  SetKeyPadre(1, "0007");
  Form(4, {11});
  EXPECT_NE(LoadFormTables(), 0);
  EXPECT_FALSE(HasPosition(11));
  EXPECT_EQ(StoredImage(11, "00070110000"), "");
  EXPECT_EQ(GetSubstring(11, 1, 11), "00070110000");
}

TEST_F(RecordBuffersTest, LoadingAnUnknownStateIsReported) {
  // Unknown states 3 and 999 each report 90043 with the state; state 3 returns 0.
  Form(3, {11});
  EXPECT_EQ(LoadFormTables(), 0);
  EXPECT_EQ(messages_.TextsOf(90043), std::vector<std::string>{"3"});
  Form(999, {11});
  (void)LoadFormTables();
  EXPECT_EQ(messages_.Count(90043), 2);
}

TEST_F(RecordBuffersTest, MovementTablesCompareOnlyTheParentPart) {
  // Table 20's key is padre, custom part and movement, 4 + 7 + 5 = 16 bytes. Loading with movement
  // 3 matches on the parent part alone and gets the stored movement 5: "0007020000000005".
  StoreNew(20, "0007", 5);
  Form(2, {20});
  // Same declaration, another movement: the declaration's first movement is read.
  SetKeyPadre(1, "0007");
  SetKeyMovNumber(20, 3);
  EXPECT_EQ(LoadFormTables(), 0);
  EXPECT_TRUE(HasPosition(20));
  EXPECT_EQ(GetSubstring(20, 1, 16), "0007020000000005");

  // An earlier declaration finds the next declaration's record: a new record is
  // inserted and the loop goes on.
  ClearRecordPosition(20);
  SetKeyPadre(1, "0006");
  SetKeyMovNumber(20, 1);
  EXPECT_EQ(LoadFormTables(), 0);
  EXPECT_TRUE(HasPosition(20));
  EXPECT_EQ(StoredImage(20, "0006020000000001").substr(0, 16), "0006020000000001");
}

TEST_F(RecordBuffersTest, DirectMovementTableReadsByPositionOrKey) {
  // Table 21's key is padre plus a 5-digit movement, "000700042"; this key is found and its
  // position taken.
  SetKeyMovNumber(21, 42);
  StoreNew(21, "0007");
  Form(2, {21});
  SetKeyPadre(1, "0007");
  SetKeyMovNumber(21, 42);
  EXPECT_EQ(LoadFormTables(), 0);
  ASSERT_TRUE(HasPosition(21));
  EXPECT_EQ(GetSubstring(21, 1, 9), "000700042");

  // Held position: read again by it.
  SetRecordImage(21, std::string(30, 'z'));
  EXPECT_EQ(LoadFormTables(), 0);
  EXPECT_EQ(GetSubstring(21, 1, 9), "000700042");

  // Missing record: the image is put back, nothing inserted, the loop ends.
  ClearRecordPosition(21);
  SetKeyMovNumber(21, 43);
  SetRecordImage(21, std::string(30, 'k'));
  EXPECT_NE(LoadFormTables(), 0);
  EXPECT_EQ(GetRecordImage(21), std::string(30, 'k'));
  EXPECT_FALSE(HasPosition(21));
}

TEST_F(RecordBuffersTest, LoadTableRecordReadsOrPrepares) {
  // StoreNew followed by CloseAllFiles leaves file 43, which holds table 88, closed.
  // LoadTableRecord opens it, reads, and closes it again, and a second call with the position held
  // does nothing.
  StoreNew(88, "0007");
  CloseAllFiles();
  SetKeyPadre(1, "0007");
  EXPECT_EQ(LoadTableRecord(88), 0);
  EXPECT_TRUE(HasPosition(88));
  EXPECT_FALSE(IsFileOpen(43));       // closed before, closed again
  EXPECT_EQ(LoadTableRecord(88), 0);  // holds a position: nothing

  // For declaration 0009 nothing is stored. The buffer gets a fresh keyed image in place of the
  // 'q' bytes, nothing is inserted, and the call returns non-zero.
  SetKeyPadre(1, "0009");
  ClearRecordPosition(88);
  SetRecordImage(88, std::string(20, 'q'));
  EXPECT_NE(LoadTableRecord(88), 0);
  EXPECT_EQ(GetRecordImage(88), Padded("00090880000", 20));
  EXPECT_FALSE(HasPosition(88));

  // A file opened before the call stays open after it.
  RecordSetOf(1, 88);
  (void)OpenTableFile();
  (void)LoadTableRecord(88);
  EXPECT_TRUE(IsFileOpen(43));  // open before, left open
}

TEST_F(RecordBuffersTest, StoreExistingUpdatesOnlyWhenChanged) {
  SetKeyPadre(1, "0007");
  Form(2, {11});
  (void)LoadFormTables();
  ClearChanged(11);
  // SetSubstring does not mark the record, so StoreFormTables skips it, and the store still holds
  // the blanks the insert wrote into the text field.
  SetSubstring(11, 12, 3, "UNM");  // not marked: no store
  EXPECT_EQ(StoreFormTables(), 0);
  EXPECT_EQ(StoredImage(11, "00070110000").substr(11, 3), "   ");  // blanks of the insert

  // WriteFieldText marks the record, so the store updates it and clears the changed flag.
  WriteFieldText(11, 3, "NEW");
  EXPECT_EQ(StoreFormTables(), 0);
  EXPECT_FALSE(IsChanged(11));
  EXPECT_EQ(StoredImage(11, "00070110000").substr(11, 6), "NEW   ");
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RecordBuffersTest, StoreNewInsertsWhenChangedOrForTheDeclaration) {
  // State 1 inserts nothing while the record is unchanged. Once field 3 is written, the record is
  // inserted, takes a position and loses its changed mark.
  SetKeyPadre(1, "0007");
  Form(1, {11});
  (void)LoadFormTables();
  EXPECT_EQ(StoreFormTables(), 0);  // nothing changed
  EXPECT_EQ(StoredImage(11, "00070110000"), "");
  WriteFieldText(11, 3, "ABC");
  EXPECT_EQ(StoreFormTables(), 0);
  EXPECT_TRUE(HasPosition(11));
  EXPECT_FALSE(IsChanged(11));
  EXPECT_EQ(StoredImage(11, "00070110000").substr(0, 17), "00070110000ABC   ");

  // With the declaration as the main table everything is stored, table 001 by update
  // (here it was never stored: 90005).
  Form(1, {1});
  SetRecordImage(1, Padded("0007", 40));
  ClearChanged(1);
  EXPECT_EQ(StoreFormTables(), 0);
  EXPECT_EQ(messages_.TextsOf(90005), std::vector<std::string>{"1"});
}

TEST_F(RecordBuffersTest, AFailedStoreLeavesTheLaterTablesUnstored) {
  // Table 11's key for declaration 0007 is already stored, so its insert is refused with
  // kDuplicateKey and StoreFormTables stops there. Table 88, listed after it, is never stored.
  StoreNew(11, "0007");  // table 011 holds the declaration's record already
  SetKeyPadre(1, "0007");
  Form(1, {11, 88});
  for (int16_t table : {11, 88}) {
    ClearRecordPosition(table);
    InitNewRecord(table);
    MarkChanged(table);
  }
  messages_.Clear();
  EXPECT_EQ(StoreFormTables(), recman::status::kDuplicateKey);
  EXPECT_EQ(StoredImage(88, "00070880000"), "") << "the table after the refused one is not stored";

  // In the other order the first table is stored before the refusal.
  Form(1, {88, 11});
  for (int16_t table : {11, 88}) {
    ClearRecordPosition(table);
    InitNewRecord(table);
    MarkChanged(table);
  }
  EXPECT_EQ(StoreFormTables(), recman::status::kDuplicateKey);
  EXPECT_NE(StoredImage(88, "00070880000"), "");
}

TEST_F(RecordBuffersTest, StoresAskEveryTableForItsMerge) {
  // Even with nothing changed, StoreFormTables asks the merge hook for each table before the 0,
  // here 11 and 88, and not for 20.
  std::vector<int16_t> asked;
  SetMergeForcedFieldsHook([&](int16_t table) -> std::optional<std::string> {
    asked.push_back(table);
    return std::nullopt;
  });
  SetKeyPadre(1, "0007");
  Form(2, {11, 88, 0, 20});
  (void)StoreFormTables();
  EXPECT_EQ(asked, (std::vector<int16_t>{11, 88}));
}

TEST_F(RecordBuffersTest, BufState4And999StoreNothing) {
  // In states 4 and 999, StoreFormTables, InsertTableRecord and UpdateTableRecord all return 0
  // without writing and without calling the fill hook.
  int fills = 0;
  SetFillKeyFieldsHook([&] { ++fills; });
  SetKeyPadre(1, "0007");
  InitNewRecord(11);
  MarkChanged(11);
  for (int16_t state : {4, 999}) {
    Form(state, {11});
    EXPECT_EQ(StoreFormTables(), 0);
    RecordSetOf(1, 11);
    EXPECT_EQ(InsertTableRecord(), 0);
  }
  EXPECT_EQ(fills, 0);
  EXPECT_EQ(StoredImage(11, "00070110000"), "");
  Form(4, {11});
  RecordSetOf(1, 11);
  EXPECT_EQ(UpdateTableRecord(), 0);
  EXPECT_EQ(fills, 0);
}

TEST_F(RecordBuffersTest, FillKeyFieldsRunsBeforeInsertAndUpdate) {
  std::vector<int16_t> tables;
  // The hook writes "FK" at byte 18 of the current table and then moves the current table to 88;
  // both stores still go to table 11, and the hook saw 11 both times.
  SetFillKeyFieldsHook([&] {
    tables.push_back(CurrentTable());
    SetSubstring(CurrentTable(), 18, 2, "FK");
    RecordSetOf(1, 88);  // a hook may move the current table
  });
  SetKeyPadre(1, "0007");
  InitNewRecord(11);
  Form(1, {11});
  RecordSetOf(1, 11);
  EXPECT_EQ(InsertTableRecord(), 0);
  EXPECT_EQ(StoredImage(11, "00070110000").substr(17, 2), "FK");
  SetSubstring(11, 18, 2, "..");
  Form(2, {11});
  RecordSetOf(1, 11);
  EXPECT_EQ(UpdateTableRecord(), 0);
  EXPECT_EQ(StoredImage(11, "00070110000").substr(17, 2), "FK");
  EXPECT_EQ(tables, (std::vector<int16_t>{11, 11}));
}

TEST_F(RecordBuffersTest, UpdateReportsAForeignParentAndGoesOn) {
  StoreNew(11, "0007");
  SetKeyPadre(1, "0007");
  Form(2, {11});
  (void)LoadFormTables();
  WriteFieldText(11, 3, "XYZ");
  // The padre now names 0008 while the buffer holds 0007's record. The update reports 90001 with
  // the table and still writes to the stored 0007 record.
  SetKeyPadre(1, "0008");  // the declaration changed under the buffer
  RecordSetOf(1, 11);
  EXPECT_EQ(UpdateTableRecord(), 0);
  EXPECT_EQ(messages_.TextsOf(90001), std::vector<std::string>{"11"});
  EXPECT_EQ(StoredImage(11, "00070110000").substr(11, 3), "XYZ");
}

TEST_F(RecordBuffersTest, UpdateWithoutAStoredRecordWritesNothing) {
  // The new record has no position. An unchanged update returns 0 but reports 90005; a changed one
  // returns non-zero and reports it again; nothing reaches the store.
  SetKeyPadre(1, "0007");
  InitNewRecord(11);
  Form(2, {11});
  RecordSetOf(1, 11);
  EXPECT_EQ(UpdateTableRecord(), 0);  // unchanged
  EXPECT_EQ(messages_.TextsOf(90005), std::vector<std::string>{"11"});
  MarkChanged(11);
  RecordSetOf(1, 11);
  EXPECT_NE(UpdateTableRecord(), 0);  // a changed record that cannot be written
  EXPECT_EQ(messages_.Count(90005), 2);
  EXPECT_EQ(StoredImage(11, "00070110000"), "");
}

TEST_F(RecordBuffersTest, FailedReReadLeavesRecordAndImage) {
  StoreNew(11, "0007");
  SetKeyPadre(1, "0007");
  Form(2, {11});
  (void)LoadFormTables();
  WriteFieldText(11, 3, "LOST");
  std::string image = GetRecordImage(11);
  std::string position = GetRecordPosition(11);
  RecordSetOf(1, 11);
  // The stored record is deleted behind the buffer, so the update's re-read fails. The call
  // returns non-zero, and the image and changed flag stay as they were, ready for another try.
  ASSERT_EQ(DeleteRecord(position, 1), 0);
  SetRecordImage(11, image);
  messages_.Clear();
  RecordSetOf(1, 11);
  EXPECT_NE(UpdateTableRecord(), 0);
  EXPECT_EQ(GetRecordImage(11), image);
  EXPECT_TRUE(IsChanged(11));
  EXPECT_EQ(StoredImage(11, "00070110000"), "");
}

}  // namespace
}  // namespace archive
