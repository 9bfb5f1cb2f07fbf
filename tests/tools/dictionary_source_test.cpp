/*
 * Tests the dictionary-source parser against kBase, a small valid source holding one each of the
 * set and file statements plus key, table, field and values statements. The base is parsed and the
 * resulting DictionarySource members are checked. Faulty lines are then appended after it, and
 * each case checks the exact first error, which names the source, the line and the fault. Parsing
 * goes on past a bad line, so every faulty line yields its own error. Random and truncated inputs
 * only need to return. The expected set given to the parser stands in for a missing set line and
 * is checked against a present one.
 */
#include "dictionary_source.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/encodings.h"

namespace tools {
namespace {

// A small valid set: 11 lines.
constexpr const char* kBase =
    "set TST\n"                                                      // 1
    "file 1 TST001.BTR ARC reclen=20 page=1024   # the only file\n"  // 2
    "key 1 1 1:4:0:99 5:2:0:1\n"                                     // 3
    "key 1 2 7:10:32:99\n"                                           // 4
    "table 5 file=1 len=20 parent=3 flagkey=2 kind=7\n"              // 5
    "field 5 1 0 1 1\n"                                              // 6
    "field 5 2 1 3 2\n"                                              // 7
    "field 5 3 4 2 6 coded name=KIND\n"                              // 8
    "field 5 4 6 8 8 dec=3 mask=3\n"                                 // 9
    "field 5 5 14 6 1 coded\n"                                       // 10
    "values 5 3 desc=\"Tipo record\" desc2=\"Quadro X\" 1 2 3\n"     // 11
    "values 5 5 code=LETTER \"A\" \"B C\"\n";                        // 12

// Always names the source "t.dict", so every expected message starts with it. With the default
// empty set, whatever set line the text holds is accepted, as kBase's TST is.
std::vector<SourceError> Parse(const std::string& text, DictionarySource* source, const std::string& set = "") {
  return ParseDictionarySource(text, "t.dict", set, source);
}

TEST(DictionarySourceTest, ParsesTheBaseSet) {
  DictionarySource s;
  std::vector<SourceError> errors = Parse(kBase, &s);
  // The streamed message is built only when the assertion fails, that is when errors is non-empty,
  // so errors[0] is never read from an empty vector.
  ASSERT_TRUE(errors.empty()) << errors[0].Message();
  EXPECT_EQ(s.set_code, "TST");
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0].name, "TST001.BTR");
  EXPECT_EQ(s.files[0].page_size, 1024);
  EXPECT_EQ(s.files[0].max_buffer, 20);  // defaults to the record length
  // The count of 2 comes from the two key lines for file 1; the file line sets no key count.
  EXPECT_EQ(s.files[0].key_count, 2);
  ASSERT_EQ(s.keys.size(), 2u);
  ASSERT_EQ(s.keys[0].segments.size(), 2u);
  // The last number of the segment "5:2:0:1" is its extended type.
  EXPECT_EQ(s.keys[0].segments[1].extended_type, 1);
  ASSERT_EQ(s.tables.size(), 1u);
  EXPECT_EQ(s.tables[0].parent, 3);
  EXPECT_EQ(s.tables[0].key_flags, 2);
  EXPECT_EQ(s.tables[0].kind, 7);
  ASSERT_EQ(s.fields.size(), 5u);
  // Field 5.3 is declared type 6 with the word coded, and its stored type comes out as 106.
  EXPECT_EQ(s.fields[2].StoredType(), 106);
  EXPECT_EQ(s.fields[3].decimals, 3);
  EXPECT_EQ(s.fields[3].mask, 3);
  // Field 5.1 gives no mask=, so 31 is the default; field 5.4's mask=3 replaces it.
  EXPECT_EQ(s.fields[0].mask, 31);
  ASSERT_EQ(s.value_lists.size(), 2u);
  const SourceValueList& kind = s.value_lists[0];
  EXPECT_EQ(kind.code, "KIND");  // the field's name when no code is given
  EXPECT_EQ(kind.description, "Tipo record");
  EXPECT_EQ(kind.second_description, "Quadro X");
  // The list keeps the declared type 6, not the stored 106.
  EXPECT_EQ(kind.field_type, 6);
  // The values of a whole-number field are stored in binary through archive::MKI, not as the typed
  // text.
  EXPECT_EQ(kind.values, (std::vector<std::string>{archive::MKI(1), archive::MKI(2), archive::MKI(3)}));
  const SourceValueList& letter = s.value_lists[1];
  EXPECT_EQ(letter.code, "LETTER");
  // Field 5.5 is 6 bytes long, so each value is padded with spaces to 6. The quotes keep "B C" as
  // one value.
  EXPECT_EQ(letter.values, (std::vector<std::string>{"A     ", "B C   "}));
}

TEST(DictionarySourceTest, ValuesLinesOfOneFieldJoinAndTextsBecomeWindows1252) {
  DictionarySource s;
  // A second values line for field 5.5 must extend its existing list and set that list's
  // description.
  std::string text = std::string(kBase) + "values 5 5 desc=\"Perché\" D\n";
  std::vector<SourceError> errors = Parse(text, &s);
  ASSERT_TRUE(errors.empty()) << errors[0].Message();
  ASSERT_EQ(s.value_lists.size(), 2u);
  // The list still holds two entries, and "D" is appended padded to the field length.
  EXPECT_EQ(s.value_lists[1].values, (std::vector<std::string>{"A     ", "B C   ", "D     "}));
  EXPECT_EQ(s.value_lists[1].description, "Perch\xE9");
}

TEST(DictionarySourceTest, RealValuesAreStoredInFixedWidth) {
  DictionarySource s;
  // Field 5.4 is type 8, so these values go through MKD; "1e3" shows that exponent notation is
  // accepted.
  std::string text = std::string(kBase) + "values 5 4 -1.25 1e3\n";
  ASSERT_TRUE(Parse(text, &s).empty());
  ASSERT_EQ(s.value_lists.size(), 3u);
  // The new list sits at index 1, between the lists of fields 5.3 and 5.5, so lists follow field
  // order rather than the order of the values lines.
  EXPECT_EQ(s.value_lists[1].progressive, 4);
  EXPECT_EQ(s.value_lists[1].values, (std::vector<std::string>{archive::MKD(-1.25), archive::MKD(1000)}));
}

TEST(DictionarySourceTest, ExpectedSetStandsForAMissingSetLine) {
  DictionarySource s;
  // Drops everything up to the first line end, that is the set line, which shifts every later line
  // up by one.
  std::string text = std::string(kBase).substr(std::string(kBase).find('\n') + 1);
  // With no set line, the expected set "IVA" is taken as the set code instead of raising "no set
  // line".
  ASSERT_TRUE(Parse(text, &s, "IVA").empty());
  EXPECT_EQ(s.set_code, "IVA");
}

// One faulty source, the exact message its first error must give, and the expected set passed to
// Parse.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string expected;  // the first error's message
  std::string set = "";
};

std::string Plus(const std::string& lines) { return std::string(kBase) + lines; }

TEST(DictionarySourceTest, ErrorsNameFileLineAndFault) {
  const std::vector<ErrorCase> cases = {
      {"unterminated quote", Plus("values 5 5 \"A\n"), "t.dict:13: unterminated quote"},
      {"unknown statement", Plus("tabel 6 file=1 len=5\n"),
       "t.dict:13: unknown statement 'tabel' (set, file, key, table, field, values)"},
      {"unknown option", Plus("table 6 file=1 len=5 size=3\n"), "t.dict:13: unknown option 'size' on a table line"},
      {"unknown flag word", Plus("table 6 file=1 len=5 big\n"), "t.dict:13: unknown word 'big' on a table line"},
      {"option twice", Plus("table 6 file=1 len=4 len=5\n"), "t.dict:13: option 'len' given twice"},
      {"not a number", Plus("table x file=1 len=5\n"), "t.dict:13: table number x is not a number"},
      {"out of range", Plus("table 1000 file=1 len=5\n"), "t.dict:13: table number 1000 is out of range (1 to 999)"},
      {"missing option", Plus("table 6 file=1\n"), "t.dict:13: a table line needs len=<n>"},
      {"missing words", Plus("field 5 6 0\n"),
       "t.dict:13: a field line needs table, progressive, offset, length and type"},
      {"duplicate table", Plus("table 5 file=1 len=4\n"), "t.dict:13: table 5 is already defined at line 5"},
      {"duplicate file", Plus("file 1 X.BTR ARC reclen=4\n"), "t.dict:13: file 1 is already defined at line 2"},
      {"unknown folder type", Plus("file 2 X.BTR XYZ reclen=4\n"),
       "t.dict:13: unknown folder type 'XYZ' (PRG, TAB, ARC, TMP, DB_, OLD or a location code: IVA, FCA, 403, 503, "
       "603, 404, 504, 604, ISA)"},
      {"long file name", Plus("file 2 ABCDEFGHIJKLM ARC reclen=4\n"),
       "t.dict:13: file name 'ABCDEFGHIJKLM' is longer than 12 characters"},
      {"short maximum buffer", Plus("file 2 X.BTR ARC reclen=10 maxbuf=5\n"),
       "t.dict:13: maxbuf=5 is shorter than the record length 10"},
      {"odd page size", Plus("file 2 X.BTR ARC reclen=10 page=1000\n"),
       "t.dict:13: page=1000 is not a multiple of 512"},
      {"key of unknown file", Plus("key 9 1 1:2:0:99\n"), "t.dict:13: key of file 9, which has no file line"},
      {"key gap", Plus("key 1 4 1:2:0:99\n"),
       "t.dict:13: key 4 of file 1 does not follow key 2; keys are numbered from 1 without gaps"},
      {"duplicate key", Plus("key 1 2 1:2:0:99\n"),
       "t.dict:13: key 2 of file 1 is already defined; keys are numbered from 1 without gaps"},
      {"bad segment", Plus("key 1 3 1:2:0\n"),
       "t.dict:13: segment '1:2:0' is not <position>:<length>:<flags>:<extended-type>"},
      {"segment beyond record", Plus("key 1 3 18:4:0:99\n"),
       "t.dict:13: key 3 of file 1: segment 18:4 ends beyond the record length 20"},
      {"progressive gap", Plus("field 5 7 0 0 1\n"),
       "t.dict:13: field 5.7 does not follow field 5.5 (expected progressive 6)"},
      {"duplicate field", Plus("field 5 2 0 0 1\n"), "t.dict:13: field 5.2 is already defined at line 7"},
      {"field of unknown table", Plus("field 6 1 0 1 1\n"),
       "t.dict:13: field 6.1 belongs to table 6, which has no table line"},
      {"field beyond record", Plus("table 6 file=1 len=4\nfield 6 1 2 3 1\n"),
       "t.dict:14: field 6.1 (offset 2, length 3) ends beyond the record length 4 of table 6"},
      {"overlapping fields", Plus("table 6 file=1 len=10\nfield 6 1 0 4 1\nfield 6 2 3 2 1\n"),
       "t.dict:15: field 6.2 (offset 3, length 2) overlaps field 6.1 (offset 0, length 4)"},
      {"unknown field type", Plus("field 5 6 0 0 5\n"),
       "t.dict:13: unknown field type 5 (1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 28, 49)"},
      {"type of another length", Plus("table 6 file=1 len=10\nfield 6 1 0 4 6\n"),
       "t.dict:14: field 6.1: type 6 is 2 bytes long, not 4"},
      {"values of unknown field", Plus("values 5 9 A\n"), "t.dict:13: values for field 5.9, which has no field line"},
      {"value too long", Plus("values 5 5 ABCDEFG\n"), "t.dict:13: value 'ABCDEFG' is 7 bytes long; field 5.5 holds 6"},
      {"value not a whole number", Plus("values 5 3 x\n"),
       "t.dict:13: value 'x' is not a whole number for field 5.3 (type 6)"},
      {"value does not fit", Plus("values 5 3 40000\n"), "t.dict:13: value '40000' does not fit field 5.3 (type 6)"},
      {"value not a number", Plus("values 5 4 1,5\n"), "t.dict:13: value '1,5' is not a number for field 5.4 (type 8)"},
      {"long code", Plus("values 5 5 code=ABCDEFGHIJKLMNOPQRSTU A\n"), "t.dict:13: code is longer than 20 characters"},
      {"second set line", Plus("set TST\n"), "t.dict:13: the set is already given at line 1"},
      {"bad set code", "set IV\n", "t.dict:1: set code 'IV' is not 3 capital letters or digits"},
      {"other set", kBase, "t.dict:1: the source is for set TST, not IVA", "IVA"},
      {"no set at all", "table 6 file=1 len=5\n", "t.dict: the source has no set line"},
  };
  // A fresh DictionarySource per case keeps one case's tables, fields and set line from leaking
  // into the next.
  for (const ErrorCase& c : cases) {
    DictionarySource s;
    std::vector<SourceError> errors = Parse(c.text, &s, c.set);
    // ASSERT stops the whole loop at the first case that parses cleanly; the name identifies it.
    ASSERT_FALSE(errors.empty()) << c.name;
    EXPECT_EQ(errors[0].Message(), c.expected) << c.name;
  }
}

TEST(DictionarySourceTest, EveryFaultIsReportedInOnePass) {
  DictionarySource s;
  // Three bad lines: an unknown statement, a field whose progressive 9 leaves a gap after 5.5, and
  // a non-whole value for type-6 field 5.3. Exactly three errors show that each line gives one and
  // that parsing continues after each.
  std::vector<SourceError> errors = Parse(Plus("tabel 1\nfield 5 9 0 0 1\nvalues 5 3 x\n"), &s);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 13);
  EXPECT_EQ(errors[1].line, 14);
  EXPECT_EQ(errors[2].line, 15);
}

TEST(DictionarySourceTest, QuotesGroupWordsAndStopOptions) {
  std::vector<std::string> words;
  std::vector<bool> quoted;
  std::string error;
  // desc="a b" is one word with its quotes removed; it is not marked quoted because only its value
  // was. Wholly quoted words are marked quoted, so "C=D" is not taken as an option and "#" is not
  // a comment. The unquoted # ends the line.
  ASSERT_TRUE(SplitSourceLine("values 5 5 desc=\"a b\" \"C=D\" \"#\" # comment", &words, &quoted, &error));
  EXPECT_EQ(words, (std::vector<std::string>{"values", "5", "5", "desc=a b", "C=D", "#"}));
  EXPECT_EQ(quoted, (std::vector<bool>{false, false, false, false, true, true}));
}

TEST(DictionarySourceTest, ArbitraryBytesNeverCrashTheParser) {
  // The fixed seed makes the 300 random inputs the same on every run.
  std::mt19937 random(20200);
  // The alphabet mixes statement words, digits, separators, quotes, line ends and bytes above
  // 0x7F, so random text often reaches deeper parsing paths.
  const std::string alphabet = "set file key table field values 0123456789:=\"# \n\r\t-ABCXYZ\xE8\x80";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 200);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    DictionarySource s;
    // The result is ignored; the test fails only if the parser crashes or never returns.
    Parse(text, &s);  // must return, whatever it says
  }
  // Every cut of the valid source parses without crashing, too.
  std::string base = kBase;
  // Prefixes every 7 bytes, starting with the empty text, cut through words, options and quoted
  // strings of the valid source.
  for (size_t cut = 0; cut < base.size(); cut += 7) {
    DictionarySource s;
    Parse(base.substr(0, cut), &s);
  }
}

}  // namespace
}  // namespace tools
