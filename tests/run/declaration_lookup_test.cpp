#include "run/declaration_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/encodings.h"
#include "archive/record_buffers.h"
#include "archive/schema.h"
#include "support/demo_archive_test.h"
#include "support/installed_archive.h"

namespace run {
namespace {

using archive::MKI;

TEST(DeclarationKeyTest, KeyText) {
  // A declaration keeps any simulation marker as "X" (its front page stores it so):
  // the lookup asks for "X" whatever the letter, and for a blank marker for no marker.
  struct Case {
    int16_t type;
    int16_t index;
    std::string marker;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1, 0, " ", "0~1~0~0~0~~~~~0~0~0"},
      {4, 99, " S ", "0~4~0~0~0~~~~X~0~0~99"},
      {0, 7, "", "0~0~0~0~0~~~~~0~0~7"},
      {2, 0, "X", "0~2~0~0~0~~~~X~0~0~0"},
      {2, 0, "s", "0~2~0~0~0~~~~X~0~0~0"},
      {2, 0, "1", "0~2~0~0~0~~~~X~0~0~0"},
      {2, 0, std::string(1, '\0'), "0~2~0~0~0~~~~~0~0~0"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeDeclarationKeyText(c.type, c.index, c.marker), c.text) << c.marker;
}

TEST(DeclarationKeyTest, PackedKeyBytes) {
  const std::string blank8(8, ' ');
  struct Case {
    std::string text;
    std::string type;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {MakeDeclarationKeyText(2, 0, " "), "",
       MKI(0) + MKI(2) + MKI(0) + MKI(0) + MKI(0) + " " + blank8 + blank8 + " " + MKI(0) + MKI(0) + MKI(0)},
      {MakeDeclarationKeyText(3, 42, "S"), "",
       MKI(0) + MKI(3) + MKI(0) + MKI(0) + MKI(0) + " " + blank8 + blank8 + "X" + MKI(0) + MKI(0) + MKI(42)},
      // The given parts replace the text's; dates are turned year first.
      {"9~1~9~9~5~K~31122020~01022019~SX~7~8~300", "4",
       MKI(0) + MKI(4) + MKI(0) + MKI(0) + MKI(5) + "K" + "20201231" + "20190201" + "S" + MKI(7) + MKI(8) + MKI(300)},
      // Missing parts count as empty; a part that is no number reads 0.
      {"x~2", "", MKI(0) + MKI(2) + MKI(0) + MKI(0) + MKI(0) + " " + blank8 + blank8 + " " + MKI(0) + MKI(0) + MKI(0)},
  };
  for (const Case& c : cases) {
    std::string packed = PackDeclarationKey(c.text, "0", c.type, "0", "0");
    EXPECT_EQ(packed.size(), 34u) << c.text;
    EXPECT_EQ(packed, c.expected) << c.text;
  }
}

TEST(DeclarationKeyTest, TaxCodeValidity) {
  struct Case {
    std::string code;
    bool valid;
    int16_t kind;
  };
  const std::vector<Case> cases = {
      {"RSSMRA80A01H501U ", true, 10},
      {"RSSMRA80A01H501UA", true, 10},
      {"12345678901      ", true, 10},
      {"12345678901     B", true, 10},
      {"1234567890       ", false, 10},  // a number of 10 digits
      {"123456789012     ", false, 10},  // 12 digits
      {"RSSMRA80A01H501  ", false, 10},  // 15 characters
      {"1 345678901      ", true, 10},   // a blank inside counts as a character
      {"                 ", false, 0},
      {"                A", false, 0},    // only a key suffix
      {"RSSMRA80A01H501U", false, 10},    // 16 characters: no key suffix
      {"RSSMRA80A01H501U  ", false, 10},  // 18 characters
      {"", false, 0},
  };
  for (const Case& c : cases) {
    int16_t kind = -1;
    EXPECT_EQ(IsValidTaxCode(c.code, kind), c.valid) << "'" << c.code << "'";
    EXPECT_EQ(kind, c.kind) << "'" << c.code << "'";
  }
}

// The lookup, the detail deletion and the status stamps share one fixture: the demo
// installation's archive.
using ArchiveLoopTest = testsupport::DemoArchiveTest;

const std::string kCode = "RSSMRA80A01H501U ";
const std::string kOther = "VRDGPP70B02F205X ";

TEST_F(ArchiveLoopTest, LookupWithAGivenType) {
  testsupport::OpenArchive archive;
  ASSERT_TRUE(archive.ok());
  archive.Seed({.number = 1, .code = kCode, .type = 1});
  archive.Seed({.number = 2, .code = kOther, .type = 1, .closed = true});
  archive.Seed({.number = 3, .code = kOther, .type = 3, .closed = true});
  archive.Seed({.number = 4, .code = kCode, .type = 2, .marker = "X"});  // a simulation, as its front page keeps it

  struct Case {
    std::string code;
    int16_t type;
    std::string marker;
    LookupResult result;
    int16_t number;
  };
  const std::vector<Case> cases = {
      {kCode, 1, " ", LookupResult::kFound, 1},
      {kCode, 2, "S", LookupResult::kFound, 4},  // any letter finds the simulation
      {kCode, 2, "X", LookupResult::kFound, 4},
      {kCode, 2, " ", LookupResult::kOpenOtherType, 1},  // never the simulation for the real one
      {kCode, 4, "S", LookupResult::kOpenOtherType, 4},
      {kCode, 1, "S", LookupResult::kOpenOtherType, 4},      // nor the real one for a simulation
      {kOther, 1, " ", LookupResult::kFound, 2},             // closed, but of the type asked for
      {kOther, 2, " ", LookupResult::kClosedOtherTypes, 3},  // the last closed one wins
      {kOther, 2, "S", LookupResult::kNotFound, 0},
      {"XXXXXXXXXXXXXXXXX", 1, " ", LookupResult::kNotFound, 0},
  };
  for (const Case& c : cases) {
    LookupResult result = LookUpDeclaration(c.code, c.type, c.marker);
    EXPECT_EQ(result, c.result) << c.code << " type " << c.type << " '" << c.marker << "'";
    if (result != LookupResult::kNotFound) {
      EXPECT_EQ(CurrentDeclarationNumber(), c.number) << c.code << " type " << c.type;
      EXPECT_EQ(archive::GetKeyPadre(schema::front_page::kTable), std::string("000") + std::to_string(c.number));
    }
  }
}

TEST_F(ArchiveLoopTest, LookupWithoutType) {
  testsupport::OpenArchive archive;
  ASSERT_TRUE(archive.ok());
  // Closed ones of types 1 and 3, an open one of type 4 at index 5: the open one wins.
  archive.Seed({.number = 1, .code = kCode, .type = 1, .closed = true});
  archive.Seed({.number = 2, .code = kCode, .type = 3, .closed = true});
  archive.Seed({.number = 3, .code = kCode, .type = 4, .index = 5});
  // Only closed ones: the last one found wins.
  archive.Seed({.number = 4, .code = kOther, .type = 2, .closed = true});
  archive.Seed({.number = 5, .code = kOther, .type = 2, .index = 99, .closed = true});
  archive.Seed({.number = 6, .code = kOther, .type = 1, .index = 3, .closed = true});

  EXPECT_EQ(LookUpDeclaration(kCode, 0, " "), LookupResult::kFound);
  EXPECT_EQ(CurrentDeclarationNumber(), 3);
  EXPECT_EQ(LookUpDeclaration(kOther, 0, " "), LookupResult::kFound);
  EXPECT_EQ(CurrentDeclarationNumber(), 5);
  EXPECT_EQ(LookUpDeclaration(kOther, 0, "S"), LookupResult::kNotFound);
  // A declaration without status record counts as open.
  archive.Seed({.number = 7, .code = "BNCLRA75C41L219K ", .type = 2, .status_record = false});
  EXPECT_EQ(LookUpDeclaration("BNCLRA75C41L219K ", 0, " "), LookupResult::kFound);
  EXPECT_EQ(CurrentDeclarationNumber(), 7);
}

}  // namespace
}  // namespace run
