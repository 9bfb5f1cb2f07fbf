/*
 * Tests MakeSchemaHeader, which turns parsed dictionary sets into header text. Each named table
 * gets a namespace holding kTable, kLength and a Field constant for each field that is not a
 * filler. Bad or clashing names are errors that carry the dictionary file and line, and on error
 * the output string is left as it was.
 */
#include "schema_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary_source.h"

namespace tools {
namespace {

// Each field line gives its table, field number, offset and length, in the order they appear in
// the emitted Field constant, then one more number that the constant does not include. Fields 2
// and 5 are fillers and field 4 has no name.
constexpr const char* kSource =
    "set TST\n"                            // 1
    "file 1 TST001.BTR ARC reclen=20\n"    // 2
    "table 5 file=1 len=20 name=STATUS\n"  // 3
    "field 5 1 0 1 1 name=REC_FLAG\n"      // 4
    "field 5 2 1 3 1 name=FILLER\n"        // 5
    "field 5 3 4 2 6 name=KIND\n"          // 6
    "field 5 4 6 8 8\n"                    // 7
    "field 5 5 14 6 1 name=FILLER\n";      // 8

// Parsing errors are recorded as test failures, but the source is returned all the same.
DictionarySource Parsed(const std::string& text) {
  DictionarySource source;
  std::vector<SourceError> errors = ParseDictionarySource(text, "t.dict", "", &source);
  EXPECT_TRUE(errors.empty()) << errors[0].Message();
  return source;
}

TEST(SchemaHeaderTest, NamesTablesAndFields) {
  DictionarySource source = Parsed(kSource);
  ASSERT_EQ(source.tables.size(), 1u);
  EXPECT_EQ(source.tables[0].name, "STATUS");
  std::string header;
  std::vector<SourceError> errors = MakeSchemaHeader({source}, &header);
  ASSERT_TRUE(errors.empty()) << errors[0].Message();
  // The namespace is the table name in lower case. The unnamed field 4 becomes F4, from its field
  // number.
  EXPECT_NE(header.find("namespace status {\n"
                        "inline constexpr int16_t kTable = 5;\n"
                        "inline constexpr int16_t kLength = 20;\n"
                        "inline constexpr Field REC_FLAG{5, 1, 0, 1};\n"
                        "inline constexpr Field KIND{5, 3, 4, 2};\n"
                        "inline constexpr Field F4{5, 4, 6, 8};\n"  // unnamed: its progressive
                        "}  // namespace status\n"),
            std::string::npos)
      << header;
  EXPECT_EQ(header.find("Field FILLER"), std::string::npos);  // fillers are left out
}

TEST(SchemaHeaderTest, ABadNameIsAnErrorWithItsLine) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"table without name", " name=STATUS", "",
       "t.dict:3: table 5 has no name= (the schema header names every table)"},
      {"table name not an identifier", "name=STATUS", "name=Status-1",
       "t.dict:3: table 5: name 'Status-1' is not capital letters, digits and _ from a letter"},
      {"field name twice", "name=KIND", "name=REC_FLAG",
       "t.dict:6: field 5.3: name REC_FLAG is already given to the field at line 4 of table 5"},
      {"field name of the unnamed form", "name=KIND", "name=F4",
       "t.dict:6: field 5.3: name 'F4' is not capital letters, digits and _ from a letter, or has the form "
       "F<digits>"},
      {"lower-case field name", "name=KIND", "name=kind",
       "t.dict:6: field 5.3: name 'kind' is not capital letters, digits and _ from a letter, or has the form "
       "F<digits>"},
  };
  for (const Case& c : cases) {
    std::string text = kSource;
    text.replace(text.find(c.from), c.from.size(), c.to);
    std::string header = "untouched";
    std::vector<SourceError> errors = MakeSchemaHeader({Parsed(text)}, &header);
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].Message(), c.expected) << c.name;
    EXPECT_EQ(header, "untouched") << c.name;
  }
}

// Both sets name a table STATUS. The error is reported at the second one (o.dict:3) and points
// back to the first (t.dict:3).
TEST(SchemaHeaderTest, ATableNameIsUniqueOverTheSets) {
  DictionarySource first = Parsed(kSource);
  DictionarySource second;
  std::string only_table = "set OTH\nfile 1 OTH001.BTR ARC reclen=20\ntable 6 file=1 len=20 name=STATUS\n";
  ASSERT_TRUE(ParseDictionarySource(only_table, "o.dict", "", &second).empty());
  std::string header;
  std::vector<SourceError> errors = MakeSchemaHeader({first, second}, &header);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Message(), "o.dict:3: table 6: name STATUS is already the name of the table at t.dict:3");
}

}  // namespace
}  // namespace tools
