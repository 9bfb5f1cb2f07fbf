/*
 * Tests the section K transfer, which writes 17 fields into table kTable: four texts, two amounts
 * and the eleven amounts from LastAmounts. Text fields are uppercased and padded, numeric text
 * made only of zeros is stored as blanks, and only "x" in either case counts as the flag. Only
 * filled fields are registered, except fields 13 and 14, which always are. An intercalare module
 * kind refuses the section.
 */
#include "sections/section_k.h"
#include "archive/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::AmountOf;
using testsupport::DictionaryOffset;
using testsupport::TextOf;
using AmountRow = testsupport::AmountRow;

constexpr int16_t kTable = schema::section_k::kTable;

// Row k maps IVADAT 3725 + 12k to table offset 118 + 8k. For example, field 24 (k = 4) comes from
// 3773 and is stored at 150.
std::vector<AmountRow> LastAmounts() {  // fields 20 to 30
  std::vector<AmountRow> rows;
  for (int k = 0; k < 11; ++k)
    rows.push_back(
        {static_cast<int16_t>(3725 + 12 * k), static_cast<int16_t>(118 + 8 * k), static_cast<int16_t>(20 + k)});
  return rows;
}

class SectionKTest : public testsupport::SectionRoutineTest {
 protected:
  void Transfer(bool isNew) {
    LoadIvadat();
    sections::TransferSectionK(State(), isNew);
    if (State().flags.success) sections::RegisterSectionK(State());
  }
};

TEST_F(SectionKTest, CopiesTheSeventeenRowsAndRegistersThemInOrder) {
  // The rows map 3653 to field 7 (11 characters), 3664 to field 10, 3666 to field 11 (34
  // characters), 3700 to flag field 12, and 3701 and 3713 to amount fields 13 and 14.
  Ivadat()
      .At(3653, "01234567890")
      .At(3664, "07")
      .At(3666, "descrizione")
      .At(3700, "x")
      .At(3701, Amount12(11))
      .At(3713, Amount12(12));
  FillAmounts(LastAmounts(), 100);
  NewSection(kTable);
  Transfer(true);

  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(TextOf(kTable, 23, 11), "01234567890");
  EXPECT_EQ(TextOf(kTable, 37, 2), "07");
  // The 11-character description is uppercased and padded with 23 blanks to fill the 34-byte
  // field.
  EXPECT_EQ(TextOf(kTable, 39, 34), "DESCRIZIONE" + std::string(23, ' '));
  EXPECT_EQ(TextOf(kTable, 73, 1), "X");
  EXPECT_EQ(AmountOf(kTable, 74), 11);
  EXPECT_EQ(AmountOf(kTable, 82), 12);
  ExpectAmounts(kTable, LastAmounts(), 100);
  const std::pair<int, int> places[] = {{7, 23}, {10, 37}, {11, 39}, {12, 73}, {13, 74}, {14, 82}};
  for (const auto& [field, offset] : places) EXPECT_EQ(DictionaryOffset(kTable, field), offset) << field;

  std::vector<int> expected = {7, 10, 11, 12, 13, 14};
  for (int field = 20; field <= 30; ++field) expected.push_back(field);
  EXPECT_EQ(RegisteredFields(kTable), expected);
}

TEST_F(SectionKTest, OnlyFilledFieldsAreRegisteredButTheTwoAmountsAlways) {
  // A numeric text of zeros is stored as blanks; a flag other than x is blank.
  Ivadat().At(3653, "00000000000").At(3664, "00").At(3700, "Y").At(3725 + 12 * 4, Amount12(9));
  NewSection(kTable);
  Transfer(true);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(TextOf(kTable, 23, 11), std::string(11, ' '));
  EXPECT_EQ(TextOf(kTable, 73, 1), " ");
  // Field 13 is registered though its amount is 0, with an empty value. Field 14 always registers
  // too. Of the other amounts, only field 24 is filled.
  EXPECT_EQ(RegisteredFields(kTable), (std::vector<int>{13, 14, 24}));
  EXPECT_EQ(RegisteredValue(kTable, 13), "");
}

TEST_F(SectionKTest, IntercalareRefusesTheSection) {
  SetModuleKind('3');
  // A description alone is enough for kind '3' to fail the section, even with every amount at
  // zero.
  Ivadat().At(3666, "DESCRIZIONE");
  NewSection(kTable);
  Transfer(true);
  EXPECT_FALSE(State().flags.success);
  EXPECT_TRUE(RegisteredFields(kTable).empty());
}

}  // namespace
