/*
 * Tests ClsRs, which reads and writes typed fields of a fixed-length record image addressed by
 * byte offset and length. Writes compare the new value with the stored bytes and set AreaUpd and
 * AreaIns only on a change. Value loads or returns the whole image, and NumBuffer switches between
 * buffers that each keep their own image, position (BtrRecIdx), keys and flags. Expected number
 * bytes are built with MKD, MKS and MKL, the same encodings the fields store.
 */
#include "archive/record_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/context.h"
#include "archive/encodings.h"
#include "support/archive_fixture.h"

namespace archive {
namespace {

// Four NUL bytes are the position of a buffer that holds no record.
const std::string kNul4("\0\0\0\0", 4);

// A record set of 40 bytes with two buffers; `doc` is the document-length position.
class RecordSetTest : public ::testing::Test {
 protected:
  // Init takes the shared storage of two 40-byte buffers, the record length, table 11, 20 fields
  // and the document-length offset. Binding again gives fresh empty buffers, which the case loops
  // use to start each case clean.
  void Bind(int16_t doc = 0) { rs_.Init(std::make_shared<BufferStorage>(2, 40), 40, 11, 20, doc); }
  void SetUp() override { Bind(); }

  ClsRs rs_;
};

// A new buffer reports no data (Value empty, LenBuffer 0), an all-NUL position and both flags off.
TEST_F(RecordSetTest, FreshBufferIsEmpty) {
  EXPECT_EQ(rs_.NumBuffer(), 1);
  EXPECT_EQ(rs_.NumTabella(), 11);
  EXPECT_EQ(rs_.Numcampi(), 20);
  EXPECT_EQ(rs_.BufferCount(), 2);
  EXPECT_EQ(rs_.Value(), "");
  EXPECT_EQ(rs_.LenBuffer(), 0);
  EXPECT_EQ(rs_.BtrRecIdx(), kNul4);
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_FALSE(rs_.AreaIns());
}

// Blanks written over NUL bytes count as no change, because reads turn NUL into blanks; the bytes
// stay NUL.
TEST_F(RecordSetTest, BlanksOverNulWriteNothing) {
  rs_.CampoString(0, 6, false, "   ");
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoMemo(0, 6), std::string(6, '\0'));
  rs_.CampoDate(10, 8, "        ");
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoMemo(10, 8), std::string(8, '\0'));
}

// Text is padded with blanks to the field length, so "12" is stored as "12    ". Longer text is
// cut: "ABCDEFGH" fills 6 bytes and byte 6 stays NUL. Rewriting the same text, or the same text
// with a trailing NUL, sets no flag.
TEST_F(RecordSetTest, TextIsFittedAndChangeTracked) {
  rs_.CampoString(0, 6, false, "12");
  EXPECT_EQ(rs_.CampoMemo(0, 6), "12    ");
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_TRUE(rs_.AreaIns());
  rs_.AreaUpd(false);
  rs_.AreaIns(false);
  rs_.CampoString(0, 6, false, "12");
  rs_.CampoString(0, 6, false, std::string("12\0", 3));  // NUL reads as blank
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_FALSE(rs_.AreaIns());
  rs_.CampoString(0, 6, false, "ABCDEFGH");
  EXPECT_EQ(rs_.CampoMemo(0, 7), std::string("ABCDEF\0", 7));
  EXPECT_TRUE(rs_.AreaUpd());
}

TEST_F(RecordSetTest, ReferenceFormBlanksTheCallersNulBytes) {
  std::string value("A\0B", 3);
  // The overload that receives an lvalue string changes the caller's NUL bytes into blanks before
  // storing them.
  rs_.CampoString(0, 4, false, value);
  EXPECT_EQ(value, "A B");
  EXPECT_EQ(rs_.CampoString(0, 4, false), "A B ");
}

TEST_F(RecordSetTest, TextReadsAreBlankNormalisedAndUpperCasedOnRequest) {
  rs_.CampoMemo(0, 6, std::string("ab\0\xE0\xF7z", 6));
  // Reads turn NUL into a blank. Once UcaseString(true) is set, letters come back upper-cased in
  // code page 1252 (0xE0 to 0xC0, z to Z), while 0xF7, which is not a letter, stays.
  EXPECT_EQ(rs_.CampoString(0, 6, false), std::string("ab \xE0\xF7z", 6));
  rs_.UcaseString(true);
  EXPECT_EQ(rs_.CampoString(0, 6, true), std::string("AB \xC0\xF7Z", 6));
  // The comparison of a write is on the stored bytes, not the upper-cased reading.
  rs_.AreaUpd(false);
  rs_.CampoString(0, 6, false, std::string("ab \xE0\xF7z", 6));
  EXPECT_FALSE(rs_.AreaUpd());
}

TEST_F(RecordSetTest, NoWriteZeroBlanksZeroNumericTexts) {
  struct Case {
    bool no_write_zero;
    bool num_ascii;
    std::string value;
    std::string stored;
  };
  // Each case first writes "XXXXX", so blanks in the result show that a write took place. With
  // NoWriteZero and numeric text, a value whose leading number is zero stores blanks: "0,50" stops
  // at the comma, while "0.5" is a nonzero number. With either flag off, the text is stored as
  // given.
  const Case cases[] = {
      {true, true, "0,00", "     "}, {true, true, "000", "     "},  {true, true, "", "     "},
      {true, true, "12", "12   "},   {true, true, "0,50", "     "},  // leading number 0
      {true, true, "0.5", "0.5  "},  {true, false, "000", "000  "}, {false, true, "0,00", "0,00 "},
      {false, true, "000", "000  "},
  };
  for (const Case& c : cases) {
    Bind();
    rs_.NoWriteZero(c.no_write_zero);
    rs_.CampoString(0, 5, false, "XXXXX");
    rs_.CampoString(0, 5, c.num_ascii, c.value);
    EXPECT_EQ(rs_.CampoMemo(0, 5), c.stored) << c.value << " nwz=" << c.no_write_zero << " num=" << c.num_ascii;
  }
}

TEST_F(RecordSetTest, CampoDoubleReadsWithDecimalRounding) {
  struct Case {
    double stored;
    int16_t dec;
    bool all;
    double read;
  };
  // With all false, dec 3 reads 2.996 as 2.99 and 1.2299999 as 1.23. Dec 1 gives 3, dec 0 or below
  // drops the fraction toward zero, and dec 10 gives 8 places. With all true, the stored value
  // comes back unrounded.
  const Case cases[] = {
      {2.996, 3, false, 2.99},
      {1.2299999, 3, false, 1.23},
      {7, 3, false, 7},
      {-2.996, 3, false, -2.99},
      {2.996, 0, false, 2},
      {-2.996, -1, false, -2},
      {2.996, 1, false, 3},
      {2.996, 3, true, 2.996},
      {0.123456789, 10, false, 0.12345679},
      {12.345, 2, false, 12.3},
      {0, 3, false, 0},
  };
  for (const Case& c : cases) {
    rs_.CampoMemo(0, 8, MKD(c.stored));
    EXPECT_DOUBLE_EQ(rs_.CampoDouble(0, c.dec, c.all), c.read) << c.stored << " d=" << c.dec;
  }
}

TEST_F(RecordSetTest, CampoDoubleWritesOnlyWhenTheRoundedValueDiffers) {
  // A write compares the rounded reading of the stored value with the rounded new value, and
  // stores the new value unrounded when they differ.
  rs_.CampoMemo(0, 8, MKD(10.00));
  rs_.AreaUpd(false);
  rs_.CampoDouble(0, 3, false, 10.004);
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoMemo(0, 8), MKD(10.004));  // unrounded

  // A stored 2.996 reads 2.99 with 3 decimals: writing 2.99 changes nothing.
  rs_.CampoMemo(0, 8, MKD(2.996));
  rs_.AreaUpd(false);
  rs_.CampoDouble(0, 3, false, 2.99);
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoMemo(0, 8), MKD(2.996));
  // With all decimals the same write differs.
  rs_.CampoDouble(0, 3, true, 2.99);
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoMemo(0, 8), MKD(2.99));
  // Differences beyond 8 places are no change.
  rs_.AreaUpd(false);
  rs_.CampoDouble(0, 3, true, 2.990000001);
  EXPECT_FALSE(rs_.AreaUpd());
}

TEST_F(RecordSetTest, CampoSingleRoundsReadsAndWritesUnrounded) {
  // Singles follow the same rounding: 2.996f reads as 2.99f with dec 3, so writing 2.99f is no
  // change.
  rs_.CampoMemo(0, 4, MKS(2.996f));
  EXPECT_FLOAT_EQ(rs_.CampoSingle(0, 3), 2.99f);
  rs_.AreaUpd(false);
  rs_.CampoSingle(0, 3, 2.99f);
  EXPECT_FALSE(rs_.AreaUpd());
  rs_.CampoSingle(0, 3, 0.5f);
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoMemo(0, 4), MKS(0.5f));
}

TEST_F(RecordSetTest, IntegersCompareNumerically) {
  // A 2-byte integer of NUL bytes reads as 0, so writing 0 sets no flag; CampoLong stores 4 bytes
  // in MKL form.
  rs_.CampoInteger(0, 0);
  EXPECT_FALSE(rs_.AreaUpd());  // NUL bytes are 0
  rs_.CampoInteger(0, -2);
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoInteger(0), -2);
  rs_.AreaUpd(false);
  rs_.CampoInteger(0, -2);
  EXPECT_FALSE(rs_.AreaUpd());
  rs_.CampoLong(4, 123456789);
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoLong(4), 123456789);
  EXPECT_EQ(rs_.CampoMemo(4, 4), MKL(123456789));
}

TEST_F(RecordSetTest, DatesTurnBetweenDayFirstAndYearFirst) {
  struct Case {
    int16_t length;
    std::string day_first;
    std::string stored;
  };
  // Length 8 stores DDMMYYYY as YYYYMMDD, 6 stores DDMMYY as YYMMDD, and 4 stores MMYY as YYMM;
  // length 5 is stored as given. Text is fitted first, so "3112" becomes "3112    ", whose blank
  // year leads to "    1231". Reads turn the bytes back to day-first, and rewriting the same date
  // sets no flag.
  const Case cases[] = {
      {8, "31122020", "20201231"}, {6, "311220", "201231"}, {4, "1220", "2012"},
      {5, "31122", "31122"},       {8, "3112", "    1231"},  // fitted first: "3112    "
  };
  for (const Case& c : cases) {
    Bind();
    rs_.CampoDate(0, c.length, c.day_first);
    EXPECT_EQ(rs_.CampoMemo(0, c.length), c.stored) << c.day_first;
    EXPECT_TRUE(rs_.AreaUpd());
    std::string fitted = c.day_first;
    fitted.resize(static_cast<size_t>(c.length), ' ');
    EXPECT_EQ(rs_.CampoDate(0, c.length), fitted);
    rs_.AreaUpd(false);
    rs_.CampoDate(0, c.length, c.day_first);
    EXPECT_FALSE(rs_.AreaUpd()) << c.day_first;
  }
}

TEST_F(RecordSetTest, MemoIsRawAndFittedWithNul) {
  std::string raw("\0\x01\xFF ", 4);
  // Memo bytes pass raw, including NUL and 0xFF; shorter input is filled with NUL, not blanks.
  rs_.CampoMemo(0, 4, raw);
  EXPECT_EQ(rs_.CampoMemo(0, 4), raw);
  rs_.CampoMemo(0, 4, "AB");
  EXPECT_EQ(rs_.CampoMemo(0, 4), std::string("AB\0\0", 4));
  rs_.AreaUpd(false);
  rs_.CampoMemo(0, 4, std::string("AB\0\0", 4));
  EXPECT_FALSE(rs_.AreaUpd());
}

TEST_F(RecordSetTest, GetDatoByType) {
  rs_.CampoMemo(0, 8, std::string("a\0cdefgh", 8));
  struct Case {
    int16_t type;
    int16_t length;
    std::string expected;
  };
  // The types follow LetDato below: 6 is the 2-byte integer, 7 the single, 8 the double, 9 the
  // long, 11 the date and 12 raw bytes. Number types read their fixed width whatever the length.
  // Types 1, 2, 4 and 10 read text with NUL as a blank. Type 11 turns the stored "a\0cd" (YYMM)
  // into "cda ". Type 49 reads nothing.
  const Case cases[] = {
      {1, 3, "a c"},
      {2, 3, "a c"},
      {4, 3, "a c"},
      {10, 3, "a c"},
      {6, 9, std::string("a\0", 2)},
      {7, 9, std::string("a\0cd", 4)},
      {9, 1, std::string("a\0cd", 4)},
      {8, 1, std::string("a\0cdefgh", 8)},
      {28, 1, std::string("a\0cdefgh", 8)},
      {12, 3, std::string("a\0c", 3)},
      {11, 4, "cda "},
      {49, 3, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rs_.GetDato(0, c.type, c.length), c.expected) << c.type;
}

TEST_F(RecordSetTest, LetDatoWritesByType) {
  // LetDato's arguments are offset, value, type, length and decimals.
  rs_.LetDato(0, std::string("AB"), 1, 4, 0);
  EXPECT_EQ(rs_.CampoMemo(0, 4), "AB  ");
  rs_.LetDato(4, 300.0, 6, 2, 0);
  EXPECT_EQ(rs_.CampoInteger(4), 300);
  // Doubles written into integers round half to even, so 2.5 becomes 2.
  rs_.LetDato(4, 2.5, 6, 2, 0);  // half to even
  EXPECT_EQ(rs_.CampoInteger(4), 2);
  rs_.LetDato(6, 0.5, 7, 4, 3);
  EXPECT_EQ(rs_.CampoMemo(6, 4), MKS(0.5f));
  rs_.LetDato(10, 2.996, 8, 8, 3);  // all decimals
  EXPECT_EQ(rs_.CampoMemo(10, 8), MKD(2.996));
  rs_.LetDato(18, 70000.0, 9, 4, 0);
  EXPECT_EQ(rs_.CampoLong(18), 70000);
  rs_.LetDato(22, std::string("31122020"), 11, 8, 0);
  EXPECT_EQ(rs_.CampoMemo(22, 8), "20201231");
  rs_.LetDato(30, std::string("\x01\x02", 2), 12, 2, 0);
  EXPECT_EQ(rs_.CampoMemo(30, 2), "\x01\x02");
  // Text given for a long is read as a number.
  rs_.LetDato(32, std::string("12"), 9, 4, 0);  // text to number
  EXPECT_EQ(rs_.CampoLong(32), 12);

  // Unknown types and integers that do not fit write nothing.
  std::string before = rs_.CampoMemo(0, 40);
  rs_.AreaUpd(false);
  rs_.LetDato(0, std::string("ZZ"), 49, 2, 0);
  // 40000 is past the 2-byte maximum of 32767, and 3e9 is past the 4-byte maximum of about 2.1e9,
  // so neither writes.
  rs_.LetDato(4, 40000.0, 6, 2, 0);
  rs_.LetDato(18, 3e9, 9, 4, 0);
  EXPECT_EQ(rs_.CampoMemo(0, 40), before);
  EXPECT_FALSE(rs_.AreaUpd());
}

TEST_F(RecordSetTest, ValueSetLoadsAnImageWithoutTouchingBookkeeping) {
  rs_.AreaUpd(true);
  rs_.BtrRecIdx("\x01\x02\x03\x04");
  rs_.KeyPadre("0001");
  // Value changes only the image and its data length; flags, position and keys set above must
  // survive each call.
  rs_.Value("");  // empty on empty: nothing
  EXPECT_EQ(rs_.LenBuffer(), 0);
  EXPECT_EQ(rs_.Value(), "");

  // Once data is loaded, Value returns the whole 40-byte record: "ABC" comes back NUL-padded, and
  // 50 bytes are cut to 40 while LenBuffer keeps 50.
  rs_.Value("ABC");
  EXPECT_EQ(rs_.LenBuffer(), 3);
  EXPECT_EQ(rs_.Value(), "ABC" + std::string(37, '\0'));
  rs_.Value(std::string(50, 'x'));
  EXPECT_EQ(rs_.LenBuffer(), 50);
  EXPECT_EQ(rs_.Value(), std::string(40, 'x'));

  // Clearing a loaded buffer zeroes every byte, and with data length 0 Value reads empty again.
  rs_.Value("");  // on a loaded buffer: NUL bytes, data length 0
  EXPECT_EQ(rs_.LenBuffer(), 0);
  EXPECT_EQ(rs_.Value(), "");
  EXPECT_EQ(rs_.CampoMemo(0, 40), std::string(40, '\0'));

  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.BtrRecIdx(), "\x01\x02\x03\x04");
  EXPECT_EQ(rs_.KeyPadre(), "0001");
}

TEST_F(RecordSetTest, DocumentPartFollowsTheFixedRecord) {
  Bind(36);  // document length at offset 36
  std::string fixed(40, 'f');
  // The long at offset 36 gives the document length, 5. VarField is the 5 bytes after the 40-byte
  // fixed part, anything past them is dropped, and LenBuffer is 40 + 5.
  fixed.replace(36, 4, MKL(5));
  rs_.Value(fixed + "HELLO+extra");
  EXPECT_EQ(rs_.VarField(), "HELLO");
  EXPECT_EQ(rs_.LenDoc(), 5);
  EXPECT_EQ(rs_.LenBuffer(), 45);
  EXPECT_EQ(rs_.Value(), fixed + "HELLO");

  rs_.Value("");
  EXPECT_EQ(rs_.VarField(), "");
  EXPECT_EQ(rs_.LenBuffer(), 0);
  EXPECT_EQ(rs_.Value(), "");

  rs_.AreaUpd(false);
  // Writing the document length stores the long at offset 36 and counts as a change.
  rs_.LenDoc(9);
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoLong(36), 9);
}

TEST_F(RecordSetTest, TableWithoutDocumentHasNoLenDoc) {
  // With document offset 0 there is no document part: LenDoc reads 0, and writing it leaves the
  // long at offset 0 untouched.
  rs_.CampoLong(0, 77);
  EXPECT_EQ(rs_.LenDoc(), 0);
  rs_.AreaUpd(false);
  rs_.LenDoc(5);
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoLong(0), 77);
}

TEST_F(RecordSetTest, BuffersAreIndependent) {
  rs_.CampoString(0, 4, false, "ONE");
  rs_.BtrRecIdx("\x01\0\0\0");
  rs_.KeyMov("00001");
  // Switching to buffer 2 shows its own blank image, flags, position and keys. A buffer number
  // past the two buffers is ignored.
  rs_.NumBuffer(2);
  EXPECT_EQ(rs_.CampoString(0, 4, false), "    ");
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_EQ(rs_.BtrRecIdx(), kNul4);
  EXPECT_EQ(rs_.KeyMov(), "");
  rs_.CampoString(0, 4, false, "TWO");
  rs_.NumBuffer(3);  // out of range: ignored
  EXPECT_EQ(rs_.NumBuffer(), 2);
  rs_.NumBuffer(1);
  EXPECT_EQ(rs_.CampoString(0, 4, false), "ONE ");
  EXPECT_EQ(rs_.KeyMov(), "00001");
}

TEST_F(RecordSetTest, BtrRecIdxIsFourBytes) {
  // The position is fitted to 4 bytes: short input is filled with blanks, long input is cut.
  rs_.BtrRecIdx("AB");
  EXPECT_EQ(rs_.BtrRecIdx(), "AB  ");
  rs_.BtrRecIdx("ABCDEF");
  EXPECT_EQ(rs_.BtrRecIdx(), "ABCD");
  rs_.BtrRecIdx(kNul4);
  EXPECT_EQ(rs_.BtrRecIdx(), kNul4);
}

TEST_F(RecordSetTest, PositionsOutsideTheRecordNeverCrash) {
  // Access is clipped to the record. A 4-byte write at offset 38 keeps only "WX" in bytes 38 and
  // 39. Negative offsets, offsets past the end and negative lengths write nothing and read zero or
  // empty. A ClsRs without Init reads blanks and an empty Value.
  EXPECT_EQ(rs_.CampoMemo(38, 4), std::string(4, '\0'));
  rs_.CampoString(38, 4, false, "WXYZ");
  EXPECT_EQ(rs_.CampoMemo(36, 4), std::string("\0\0WX", 4));
  rs_.CampoString(-5, 4, false, "A");
  rs_.CampoLong(1000, 5);
  EXPECT_EQ(rs_.CampoLong(1000), 0);
  EXPECT_EQ(rs_.CampoString(0, -1, false), "");
  ClsRs unbound;
  unbound.CampoString(0, 4, false, "A");
  EXPECT_EQ(unbound.CampoString(0, 4, false), "    ");
  EXPECT_EQ(unbound.Value(), "");
}

TEST(RecordSetBytesTest, EveryByteValuePassesUnchanged) {
  std::string all;
  // Every byte value from 0 to 255 is used, so any byte changed on the way through would show.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ClsRs rs;
  rs.Init(std::make_shared<BufferStorage>(2, 256), 256, 1, 1, 0);
  rs.Value(all);
  EXPECT_EQ(rs.Value(), all);
  EXPECT_EQ(rs.CampoMemo(0, 256), all);
  rs.NumBuffer(2);
  // A field write on buffer 2 leaves its data length at 0, so Value stays empty until Value itself
  // loads the image.
  rs.CampoMemo(0, 256, all);
  EXPECT_EQ(rs.Value(), "");  // a field write does not load the buffer
  rs.Value(rs.CampoMemo(0, 256));
  EXPECT_EQ(rs.Value(), all);
}

TEST(UpperCase1252Test, LettersOnly) {
  // Only letters change; digits, blanks, ß (which has no single upper-case byte in the code page)
  // and 0xF7 stay.
  EXPECT_EQ(UpperCase1252("abz AZ 09 \xE0\xE8\xF9\xFF\x9A\xDF\xF7"), "ABZ AZ 09 \xC0\xC8\xD9\x9F\x8A\xDF\xF7");
}

// Coded fields check their value against the dictionary's value lists.
class CodedFieldTest : public testsupport::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // These buffers are 80 bytes, so the combo fields at offsets 55 and 57 lie inside the record.
    rs_.Init(std::make_shared<BufferStorage>(2, 80), 80, 11, 20, 0);
  }
  ClsRs rs_;
};

TEST_F(CodedFieldTest, ComboIntegerOutsideTheListTakesTheFirstValue) {
  struct Case {
    int16_t given;
    int16_t stored;
  };
  // The value is checked against the dictionary's list for 11. 2 and 3 are kept, while 7, 0 and -1
  // become the list's first value, 1. The corrected value is written back into the caller's
  // variable and into the record.
  const Case cases[] = {{2, 2}, {3, 3}, {7, 1}, {0, 1}, {-1, 1}};
  for (const Case& c : cases) {
    int16_t value = c.given;
    rs_.CampoComboInteger(11, 55, value);
    EXPECT_EQ(value, c.stored) << c.given;
    EXPECT_EQ(rs_.CampoComboInteger(11, 55), c.stored) << c.given;
  }
  EXPECT_FALSE(messages_.Has(90073));  // debug messages off
}

TEST_F(CodedFieldTest, ComboStringIsFittedThenChecked) {
  rs_.CampoComboString(12, 57, 2, false, "BB");
  EXPECT_EQ(rs_.CampoComboString(12, 57, 2, false), "BB");
  // "B" is fitted to "B " before the check; "B " is not in the list, so the first value "AA" is
  // stored.
  rs_.CampoComboString(12, 57, 2, false, "B");  // "B " is not in the list
  EXPECT_EQ(rs_.CampoMemo(57, 2), "AA");
  Context().debug_messages = true;
  // With debug messages on, an out-of-list value also raises message 90073.
  rs_.CampoComboString(12, 57, 2, false, "ZZ");
  EXPECT_EQ(rs_.CampoMemo(57, 2), "AA");
  EXPECT_TRUE(messages_.Has(90073));
}

}  // namespace
}  // namespace archive
