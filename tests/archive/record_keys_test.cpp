/*
 * Tests the key helpers that work on the current record set. KeyOneLayout reports the length of
 * key 1's last segment and its number of segments. ParentPart and MovementPart cut a key value by
 * that layout, and KeyValueOf reads key segments from the current record image. ReadByRecordKey
 * looks up the record whose key is composed from the parent's keys. Each check first selects a
 * record set with RecordSetOf(1, table). StoreRecord inserts the records the lookup tests then
 * search for.
 */
#include "archive/record_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/dictionary.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "support/archive_fixture.h"

namespace archive {
namespace {

class RecordKeysTest : public testsupport::ArchiveTest {
 protected:
  // Stores a new record of `table` for declaration `declaration` (movement `mov` for
  // movement tables) and leaves the buffer cleared.
  void StoreRecord(int16_t table, const std::string& declaration, int32_t mov = 0) {
    // The declaration goes to table 1, whose key table 11 takes as its parent part;
    // ExistingRecordIsRead expects a record stored for "0007" to begin with "00070110000". The
    // keys are set before InitNewRecord and the insert so that the stored record carries them.
    SetKeyPadre(1, declaration);
    if (mov != 0) SetKeyMovNumber(table, mov);
    ClearRecordPosition(table);
    InitNewRecord(table);
    FormContext().BufState(1);
    RecordSetOf(1, table);
    // An ASSERT inside a void helper only returns from the helper, so the calling test goes on;
    // the table number names the insert that failed.
    ASSERT_EQ(InsertTableRecord(), 0) << table;
    // Image, position and changed flag are cleared so that a later ReadByRecordKey starts from an
    // empty buffer and must find the record itself.
    ClearRecordImage(table);
    ClearRecordPosition(table);
    ClearChanged(table);
  }
};

TEST_F(RecordKeysTest, KeyOneLayoutReadsTheLastSegment) {
  struct Case {
    int16_t table;
    int16_t last;
    int16_t count;
  };
  // Each case is a table, the length of the last segment of key 1, and the number of segments.
  // Both outputs start at -1 so that a call which writes nothing fails.
  const Case cases[] = {{1, 4, 1}, {11, 7, 2}, {20, 5, 3}, {21, 5, 2}};
  for (const Case& c : cases) {
    int16_t last = -1;
    int16_t count = -1;
    KeyOneLayout(c.table, last, count);
    EXPECT_EQ(last, c.last) << c.table;
    EXPECT_EQ(count, c.count) << c.table;
  }
}

TEST(KeyLayoutTest, SeventeenTwoFiveGivesFiveAndThree) {
  testsupport::MessageRecorder messages;
  DictionaryBuilder builder;
  // The three segments lie end to end from position 1: 17, 2 and 5 bytes, 24 in all.
  KeySegmentSpec a{1, 17, 0x10, 0}, b{18, 2, 0x10, 0}, c{20, 5, 0, 0};
  builder.AddKey(60, 1, {a, b, c});
  TableSpec table;
  table.number = 60;
  table.file = 60;
  table.record_length = 40;
  table.key_flags = 6;
  builder.AddTable(table);
  TableSpec bare;
  bare.number = 61;
  bare.file = 61;  // no key descriptors
  builder.AddTable(bare);
  const int16_t tables[] = {60, 61};
  OpenRecordSets(tables);

  int16_t last = 0;
  int16_t count = 0;
  // Traced: the last segment is 5 bytes and there are 3 segments, so MovementPart keeps the last 5
  // of the 24 bytes and ParentPart the first 19.
  KeyOneLayout(60, last, count);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(count, 3);
  RecordSetOf(1, 60);
  const std::string value =
      "ABCDEFGHIJKLMNOPQ"
      "RS"
      "12345";
  ASSERT_EQ(value.size(), 24u);
  EXPECT_EQ(MovementPart(value), "12345");
  EXPECT_EQ(ParentPart(value, 1), "ABCDEFGHIJKLMNOPQRS");

  // Without descriptors both results stay as they were.
  last = 9;
  count = 8;
  KeyOneLayout(61, last, count);
  EXPECT_EQ(last, 9);
  EXPECT_EQ(count, 8);
  RecordSetOf(1, 61);
  EXPECT_EQ(ParentPart("XYZ", 1), "XYZ");
  // This test has no fixture, so it undoes its own tables 60 and 61 for the tests that follow.
  CloseRecordSets();
  ResetDictionary();
}

TEST_F(RecordKeysTest, ParentPartByKeyFlags) {
  struct Case {
    int16_t table;
    std::string value;
    std::string parent;
    std::string movement;
  };
  // Table 20's key is 16 bytes with a 5-byte last segment: the parent is the first 11 bytes and
  // the movement the last 5. Table 11 keeps the whole key as parent and its last 7 bytes as
  // movement. On "00" both cuts reach past the value and return it whole.
  const Case cases[] = {
      {1, "0007", "0007", "0007"},
      {11, "00070110000", "00070110000", "0110000"},
      {20, "0007020000000042", "00070200000", "00042"},
      {21, "000700042", "0007", "00042"},  // flags 12: no custom part
      {20, "00", "00", "00"},              // short values are cut, never overrun
  };
  for (const Case& c : cases) {
    RecordSetOf(1, c.table);
    EXPECT_EQ(ParentPart(c.value, 1), c.parent) << c.table;
    EXPECT_EQ(MovementPart(c.value), c.movement) << c.table;
  }
}

// For table 11, key 1 covers the first 11 bytes (4 + 7) and key 2 the next 6; key 3 does not exist
// and reads empty.
TEST_F(RecordKeysTest, KeyValueOfReadsTheSegmentsOfTheCurrentRecord) {
  RecordSetOf(1, 11);
  std::string image(80, '\0');
  image.replace(0, 17,
                "0007"
                "0110000"
                "ABCDEF");
  SetRecordImage(11, image);
  EXPECT_EQ(KeyValueOf(1), "00070110000");
  EXPECT_EQ(KeyValueOf(2), "ABCDEF");
  EXPECT_EQ(KeyValueOf(3), "");
  EXPECT_EQ(FirstSegmentValue(), "0007");
}

TEST_F(RecordKeysTest, ParentFullKey) {
  SetKeyPadre(1, "0007");
  RecordSetOf(1, 1);
  EXPECT_EQ(ParentFullKey(), "");  // no parent
  RecordSetOf(1, 802);
  EXPECT_EQ(ParentFullKey(), "");
  RecordSetOf(1, 11);
  EXPECT_EQ(ParentFullKey(), "0007");
}

TEST_F(RecordKeysTest, HeldPositionReadsNothing) {
  SetKeyPadre(1, "0007");
  SetRecordImage(11, std::string(80, 'x'));
  SetRecordPosition(11, std::string("\x05\0\0\0", 4));
  MarkChanged(11);
  bool is_new = true;
  RecordSetOf(1, 11);
  EXPECT_EQ(ReadByRecordKey(1, is_new), 0);
  EXPECT_FALSE(is_new);
  EXPECT_EQ(GetRecordImage(11), std::string(80, 'x'));
  EXPECT_TRUE(IsChanged(11));
  EXPECT_FALSE(IsFileOpen(41));  // nothing was read
}

TEST_F(RecordKeysTest, MissingRecordPreparesANewOne) {
  SetKeyPadre(1, "0007");
  MarkChanged(11);
  bool is_new = false;
  RecordSetOf(1, 11);
  // Not found gives a nonzero status and a fresh image holding only the composed key, "0007" +
  // "0110000", NUL-padded to the 80-byte record.
  EXPECT_NE(ReadByRecordKey(1, is_new), 0);
  EXPECT_TRUE(is_new);
  EXPECT_FALSE(IsChanged(11));
  EXPECT_FALSE(HasPosition(11));
  std::string expected = "00070110000";
  expected.resize(80, '\0');
  EXPECT_EQ(GetRecordImage(11), expected);
  EXPECT_FALSE(messages_.Has(90016));  // not found is no message
}

TEST_F(RecordKeysTest, ExistingRecordIsRead) {
  // Two declarations are stored so that the read must pick the matching record, not just the first
  // one.
  StoreRecord(11, "0007");
  StoreRecord(11, "0008");
  SetKeyPadre(1, "0007");
  MarkChanged(11);
  bool is_new = true;
  RecordSetOf(1, 11);
  EXPECT_EQ(ReadByRecordKey(1, is_new), 0);
  EXPECT_FALSE(is_new);
  EXPECT_TRUE(HasPosition(11));
  EXPECT_FALSE(IsChanged(11));
  EXPECT_EQ(GetSubstring(11, 1, 11), "00070110000");
}

TEST_F(RecordKeysTest, ModuleNumberSelectsTheRecord) {
  // The module number ends the custom key part. Stored under module 3, the key is "0110003", so a
  // read under module 0 looks for "0110000" and finds nothing.
  SetCurrentModule(3);
  StoreRecord(11, "0007");
  SetCurrentModule(0);
  bool is_new = false;
  RecordSetOf(1, 11);
  ReadByRecordKey(1, is_new);
  EXPECT_TRUE(is_new);
  ClearRecordPosition(11);
  SetCurrentModule(3);
  RecordSetOf(1, 11);
  ReadByRecordKey(1, is_new);
  EXPECT_FALSE(is_new);
  EXPECT_EQ(GetSubstring(11, 1, 11), "00070110003");
}

TEST_F(RecordKeysTest, KeyFoundButDifferentCountsAsNotFound) {
  // Table 802's key compares upper-cased: "abcd" finds the record "ABCD", whose key
  // differs from the wanted one.
  SetKeyPadre(802, "ABCD");
  StoreRecord(802, "");
  SetKeyPadre(802, "abcd");
  bool is_new = false;
  RecordSetOf(1, 802);
  ReadByRecordKey(1, is_new);
  EXPECT_TRUE(is_new);
  EXPECT_FALSE(HasPosition(802));
  // The prepared image carries the wanted key "abcd", not the key that was found.
  EXPECT_EQ(GetSubstring(802, 1, 4), "abcd");

  SetKeyPadre(802, "ABCD");
  RecordSetOf(1, 802);
  ReadByRecordKey(1, is_new);
  EXPECT_FALSE(is_new);
  EXPECT_TRUE(HasPosition(802));
}

TEST_F(RecordKeysTest, NulPaddedKeyDoesNotFindABlankPaddedRecord) {
  // A record stores blanks where its key had NUL bytes; the wanted key is padded with
  // NUL bytes, so it does not find that record.
  SetKeyPadre(802, "AB");
  StoreRecord(802, "");
  SetKeyPadre(802, "AB");
  bool is_new = false;
  RecordSetOf(1, 802);
  ReadByRecordKey(1, is_new);
  EXPECT_TRUE(is_new);
}

}  // namespace
}  // namespace archive
