/*
 * Checks the section T transfer of 44 IVADAT amounts into table kTable, replacing or accumulating,
 * with registration after a successful run.
 */
#include "sections/section_t.h"
#include "archive/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using AmountRow = testsupport::AmountRow;

constexpr int16_t kTable = schema::section_t::kTable;

std::vector<AmountRow> Rows() {
  // Two fixed rows come first. They are followed by 42 rows with export offset 6103 + 12j, table
  // offset 74 + 8j and field 15 + j.
  std::vector<AmountRow> rows = {{6079, 42, 11}, {6091, 50, 12}};
  for (int j = 0; j < 42; ++j)
    rows.push_back(
        {static_cast<int16_t>(6103 + 12 * j), static_cast<int16_t>(74 + 8 * j), static_cast<int16_t>(15 + j)});
  return rows;
}

class SectionTTest : public testsupport::SectionRoutineTest {
 protected:
  void Transfer(bool isNew, const std::string& accumulate) {
    LoadIvadat();
    sections::TransferSectionT(State(), accumulate, 1, isNew);
    if (State().flags.success) sections::RegisterSectionT(State(), accumulate, 1);
  }
};

TEST_F(SectionTTest, ReplaceModeCopiesTheAmountsAndRegistersThemInOrder) {
  FillAmounts(Rows(), 300);
  StoredSection(kTable, {});
  for (const AmountRow& row : Rows()) testsupport::PutAmount(kTable, row.dest_offset, 9);
  Transfer(false, "0");
  EXPECT_TRUE(State().flags.success);
  ExpectAmounts(kTable, Rows(), 300);
  EXPECT_EQ(RegisteredFields(kTable), FieldsOf(Rows()));
}

// Stored 1000.99 plus the export of 300 gives 1300, so the stored fraction is dropped before
// adding. After NewSectionState the same export runs again on that result, and row i is expected
// at 1600 + 2i.
TEST_F(SectionTTest, AccumulateModeAddsToTheStoredWholeAmounts) {
  FillAmounts(Rows(), 300);
  StoredSection(kTable, {});
  for (const AmountRow& row : Rows()) testsupport::PutAmount(kTable, row.dest_offset, 1000.99);
  Transfer(false, "1");
  ExpectAmounts(kTable, Rows(), 1300);

  // The same export again: added once more.
  NewSectionState();
  Transfer(false, "1");
  const std::vector<AmountRow> rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(testsupport::AmountOf(kTable, rows[i].dest_offset), 1600.0 + 2.0 * static_cast<double>(i))
        << rows[i].field;
}

// Module kind '3' fails the transfer.
TEST_F(SectionTTest, IntercalareRefusesTheSection) {
  SetModuleKind('3');
  Ivadat().At(6103, Amount12(5));
  NewSection(kTable);
  Transfer(true, "0");
  EXPECT_FALSE(State().flags.success);
}

}  // namespace
