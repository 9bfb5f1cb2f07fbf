/*
 * Tests for the section A transfer. Each test writes bytes into the IVADAT export image at fixed
 * offsets and runs TransferSectionA, then RegisterSectionA only if the run succeeded. It then
 * reads the section record and its list of registered fields back through fixture helpers. The row
 * tables link each export offset to a record offset and a dictionary field, and ExpectRows checks
 * both the value and that link. Further tests cover the optional block's two branches, accumulate
 * versus replace, registration order and values refused by module kind.
 */
#include "sections/section_a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::AmountOf;
using testsupport::DictionaryOffset;
using testsupport::IntegerOf;
using testsupport::TextOf;

// Every record read, dictionary lookup and change check in this file targets this one table.
constexpr int16_t kTable = schema::section_a::kTable;

// Picks which fixture reader ExpectRows uses for a row, since texts need a length and numbers do
// not.
enum class Dest { kText, kAmount, kInteger };

// One mapping row: the IVADAT bytes written at `export_offset`, where they land and what
// the section record then holds there.
struct Row {
  int16_t export_offset;
  std::string value;
  int16_t dest_offset;
  // Width read back for text rows; zero for amounts and integers.
  int16_t dest_length;  // texts
  // Dictionary field whose offset must equal dest_offset, and the number expected in the
  // registered-field list.
  int16_t field;
  Dest kind;
  // Holds the expected bytes after the transfer. These can differ from value: "x" becomes "X", and
  // the 20-character description is padded with 30 spaces to its width of 50.
  std::string text;  // kText: expected bytes
  // Expected numeric result, e.g. the 12-digit "000000001500" reads back as 1500.
  double number;     // kAmount, kInteger: expected value
};

// Block 1, the rows copied every time and the list row (IVADAT offset 389 "X").
const std::vector<Row> kBlockOneRows = {
    {29, "12345678901", 26, 11, 9, Dest::kText, "12345678901", 0},
    {40, "20201231", 37, 8, 10, Dest::kText, "20201231", 0},
    {48, "x", 45, 1, 11, Dest::kText, "X", 0},
    {49, "X", 46, 1, 12, Dest::kText, "X", 0},
    {50, "000000001500", 58, 0, 14, Dest::kAmount, "", 1500},
    {62, "98765432109", 47, 11, 13, Dest::kText, "98765432109", 0},
    {73, "ab12cd", 66, 6, 15, Dest::kText, "AB12CD", 0},
    {79, "Descrizione attivita", 72, 50, 16, Dest::kText, "DESCRIZIONE ATTIVITA" + std::string(30, ' '), 0},
};
// The order of these rows matches the expected registration order, so 392 (field 40) comes before
// 390 (field 33). Row 390 is the list row, which is copied only when offset 389 holds "X".
const std::vector<Row> kAlwaysRows = {
    {129, "X", 122, 1, 17, Dest::kText, "X", 0},
    {130, "ALTRA DESCRIZIONE", 123, 24, 18, Dest::kText, "ALTRA DESCRIZIONE       ", 0},
    {154, "0012345", 147, 7, 19, Dest::kText, "0012345", 0},
    {161, "01234567890", 154, 11, 20, Dest::kText, "01234567890", 0},
    {172, "000000001001", 165, 0, 21, Dest::kAmount, "", 1001},
    {184, "000000001002", 173, 0, 22, Dest::kAmount, "", 1002},
    {196, "000000001003", 181, 0, 23, Dest::kAmount, "", 1003},
    {208, "000000001004", 189, 0, 24, Dest::kAmount, "", 1004},
    {220, "07", 197, 0, 25, Dest::kInteger, "", 7},
    {6615, "X", 199, 1, 26, Dest::kText, "X", 0},
    {247, "2020", 200, 4, 27, Dest::kText, "2020", 0},
    {251, "000000001005", 204, 0, 28, Dest::kAmount, "", 1005},
    {263, "000000001006", 212, 0, 29, Dest::kAmount, "", 1006},
    {275, "X", 220, 1, 30, Dest::kText, "X", 0},
    {392, "X", 268, 1, 40, Dest::kText, "X", 0},
    {390, "12", 225, 0, 33, Dest::kInteger, "", 12},
    {393, "000000001007", 235, 0, 35, Dest::kAmount, "", 1007},
    {465, "000000001008", 251, 0, 37, Dest::kAmount, "", 1008},
    {477, "X", 267, 1, 39, Dest::kText, "X", 0},
};

// Branch 2: count and nine amounts, paired as the export gives them.
const std::vector<testsupport::AmountRow> kBranchTwoAmounts = {
    {280, 442, 76}, {292, 466, 79}, {304, 450, 77}, {316, 458, 78}, {328, 474, 80},
    {340, 506, 84}, {352, 482, 81}, {364, 490, 82}, {376, 498, 83},
};

// Runs through every row, reading the value back by kind and then checking the dictionary offset
// of the row's field. SCOPED_TRACE names the export offset, so a failure points at the row that
// broke.
void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE("IVADAT offset " + std::to_string(row.export_offset));
    switch (row.kind) {
      case Dest::kText:
        EXPECT_EQ(TextOf(kTable, row.dest_offset, row.dest_length), row.text);
        break;
      case Dest::kAmount:
        EXPECT_EQ(AmountOf(kTable, row.dest_offset), row.number);
        break;
      case Dest::kInteger:
        EXPECT_EQ(IntegerOf(kTable, row.dest_offset), row.number);
        break;
    }
    EXPECT_EQ(DictionaryOffset(kTable, row.field), row.dest_offset) << "field " << row.field;
  }
}

class SectionATest : public testsupport::SectionRoutineTest {
 protected:
  // Only stores the bytes. Transfer calls LoadIvadat first, so every write must come before
  // Transfer.
  void Write(const std::vector<Row>& rows) {
    for (const Row& row : rows) Ivadat().At(row.export_offset, row.value);
  }
  // Runs the transfer and, when it succeeded, the registration, as the run does.
  void Transfer(bool isNew, int16_t moduleNumber = 0, const std::string& accumulate = "0", bool fullList = true) {
    LoadIvadat();
    // Both flags are cleared before each run, so a flag seen afterwards was set by this transfer
    // and not left over from an earlier call in the same test.
    value_flag_ = block_flag_ = false;
    sections::TransferSectionA(State(), accumulate, isNew, moduleNumber, value_flag_, block_flag_);
    // Registration is skipped on failure, which is why the refusal tests expect an empty
    // registered-field list.
    if (State().flags.success)
      sections::RegisterSectionA(State(), accumulate, isNew, fullList, value_flag_, block_flag_);
  }

  bool value_flag_ = false;
  bool block_flag_ = false;
};

// A new record (BufState 1) takes every row, including the list row asked for at 389. The table is
// marked changed, and all fields are registered in table order except field 32.
TEST_F(SectionATest, NewRecordTakesEveryRowFieldByField) {
  Write(kBlockOneRows);
  Write(kAlwaysRows);
  Ivadat().At(389, "X");
  NewSection(kTable);
  Transfer(true);

  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  ExpectRows(kBlockOneRows);
  ExpectRows(kAlwaysRows);
  EXPECT_TRUE(archive::IsChanged(kTable));
  // Field 32 (f) holds nothing: not registered.
  EXPECT_EQ(RegisteredFields(kTable), (std::vector<int>{9,  10, 11, 12, 14, 13, 15, 16, 17, 18, 19, 20, 21, 22,
                                                        23, 24, 25, 26, 27, 28, 29, 30, 40, 33, 35, 37, 39}));
  EXPECT_EQ(RegisteredValue(kTable, 16), "DESCRIZIONE ATTIVITA" + std::string(30, ' '));
  // Amounts are registered as plain numbers: the stored 1001 appears as "1001", not as its
  // 12-digit export form.
  EXPECT_EQ(RegisteredValue(kTable, 21), "1001");
}

TEST_F(SectionATest, ExistingRecordKeepsBlockOneUnlessAsked) {
  // The 46 'S' bytes cover block 1's text destinations from offset 26 through 71.
  const std::string stored_block(46, 'S');  // offsets 26 to 71
  Write(kBlockOneRows);
  StoredSection(kTable, {{26, stored_block}});
  Transfer(false);
  EXPECT_EQ(archive::FormContext().BufState(), 2);
  EXPECT_EQ(testsupport::SectionImage(kTable).substr(26, 46), stored_block);
  const std::vector<int> registered = RegisteredFields(kTable);
  for (int field : {9, 10, 11, 12, 13, 14, 15, 16})
    EXPECT_EQ(std::count(registered.begin(), registered.end(), field), 0) << field;

  // Offset 28 asks for it (upper-cased): block 1 is copied and registered.
  NewSectionState();
  // A lowercase "x" here still asks for block 1 to be copied.
  Ivadat().At(28, "x");
  StoredSection(kTable, {{26, stored_block}});
  Transfer(false);
  ExpectRows(kBlockOneRows);
  EXPECT_EQ(RegisteredFields(kTable).front(), 9);
}

TEST_F(SectionATest, ListRowOnlyWhenAsked) {
  Ivadat().At(390, "12");
  StoredSection(kTable, {});
  // Sets a stored list value of 5 and then clears the change mark, so the first transfer must
  // leave 225 alone without 389 set.
  archive::RecordSetOf(archive::CurrentBuffer(), kTable)->CampoInteger(225, 5);
  archive::ClearChanged(kTable);
  Transfer(false);
  EXPECT_EQ(IntegerOf(kTable, 225), 5);
  std::vector<int> registered = RegisteredFields(kTable);
  EXPECT_EQ(std::count(registered.begin(), registered.end(), 33), 0);

  NewSectionState();
  Ivadat().At(389, "X");
  Transfer(false);
  EXPECT_EQ(IntegerOf(kTable, 225), 12);
  registered = RegisteredFields(kTable);
  EXPECT_EQ(std::count(registered.begin(), registered.end(), 33), 1);
}

// ---- The optional block ----

struct OptionalCase {
  const char* name;
  // Written through SetFrontPage. Zero disables the optional block in every case below.
  int16_t subject_type;  // table 001 field 28
  std::vector<std::pair<int, std::string>> export_bytes;
  int16_t module_number;
  bool value_flag;
  bool block_flag;
  // Expected integer at record offset 440, which the branch-two test shows is field 75.
  int16_t count;  // table 011 offset 440 afterwards
};

// In these cases, branch one (value flag) needs 388 filled and no choice, count or amount. Branch
// two (block flag) needs choice "1" at 276, even when all amounts are zero. Module 3 can take
// branch one but never branch two.
const OptionalCase kOptionalCases[] = {
    {"DisabledByTheFrontPage", 0, {{388, "3"}}, 0, false, false, 0},
    {"DisabledWithAmounts", 0, {{276, "1"}, {277, "004"}, {280, "000000000010"}}, 0, false, false, 0},
    {"BranchOne", 1, {{388, "3"}}, 0, true, false, 0},
    {"BranchOneSkippedForAnAmount", 1, {{388, "3"}, {304, "000000000005"}}, 0, false, false, 0},
    {"BranchOneSkippedForTheCount", 1, {{388, "3"}, {277, "004"}}, 0, false, false, 0},
    {"BranchOneSkippedForTheChoice", 1, {{388, "3"}, {276, "1"}}, 0, false, false, 0},
    {"BranchTwo", 1, {{276, "1"}, {277, "004"}, {280, "000000000010"}}, 0, false, true, 4},
    {"BranchTwoWithZeroAmounts", 1, {{276, "1"}}, 0, false, true, 0},
    {"BranchTwoNeedsChoiceOne", 1, {{276, "2"}, {277, "004"}, {280, "000000000010"}}, 0, false, false, 0},
    {"IntercalareBranchOne", 1, {{388, "3"}}, 3, true, false, 0},
    {"IntercalareNeverBranchTwo", 1, {{276, "1"}, {277, "004"}, {280, "000000000010"}}, 3, false, false, 0},
};

class SectionAOptionalTest : public SectionATest, public ::testing::WithParamInterface<OptionalCase> {};

TEST_P(SectionAOptionalTest, WritesTheBranchTheExportSelects) {
  const OptionalCase& c = GetParam();
  SetFrontPage(c.subject_type);
  for (const auto& [offset, bytes] : c.export_bytes) Ivadat().At(offset, bytes);
  archive::SetCurrentModule(c.module_number);
  NewSection(kTable);
  Transfer(true, c.module_number);

  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(value_flag_, c.value_flag);
  EXPECT_EQ(block_flag_, c.block_flag);
  // Branch one writes 1 at 221. Every value-flag case puts "3" at 388, and that digit is expected
  // at 223.
  EXPECT_EQ(IntegerOf(kTable, 221), c.value_flag ? 1 : 0);
  EXPECT_EQ(IntegerOf(kTable, 223), c.value_flag ? 3 : 0);
  EXPECT_EQ(IntegerOf(kTable, 440), c.count);
  // When branch two is not taken, all nine branch-two amount slots must remain zero.
  if (!c.block_flag) {
    for (const auto& row : kBranchTwoAmounts) EXPECT_EQ(AmountOf(kTable, row.dest_offset), 0) << row.dest_offset;
  }
  const std::vector<int> registered = RegisteredFields(kTable);
  // Each flag has its own field at the end of the registered list: 32 for the value flag, 83 for
  // the block flag.
  EXPECT_EQ(registered.back() == 32, c.value_flag);
  EXPECT_EQ(registered.back() == 83, c.block_flag);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionAOptionalTest, ::testing::ValuesIn(kOptionalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectionATest, BranchTwoPairsCountAndAmounts) {
  SetFrontPage(1);
  Ivadat().At(276, "1").At(277, "012");
  // The amounts start from 501, checked by ExpectAmounts with the same base. The count "012" is
  // read back as 12 at offset 440.
  FillAmounts(kBranchTwoAmounts, 501);
  NewSection(kTable);
  Transfer(true);
  ASSERT_TRUE(block_flag_);
  EXPECT_EQ(IntegerOf(kTable, 440), 12);
  EXPECT_EQ(DictionaryOffset(kTable, 75), 440);
  ExpectAmounts(kTable, kBranchTwoAmounts, 501);
  const std::vector<int> registered = RegisteredFields(kTable);
  ASSERT_GE(registered.size(), 10u);
  // The count field is registered first, then the nine amount fields in the export's pairing order
  // rather than by record offset.
  EXPECT_EQ(std::vector<int>(registered.end() - 10, registered.end()),
            (std::vector<int>{75, 76, 79, 77, 78, 80, 84, 81, 82, 83}));
}

// ---- Replace and accumulate ----

TEST_F(SectionATest, AccumulateAddsTheExportToTheStoredAmounts) {
  SetFrontPage(1);
  Ivadat().At(276, "1").At(277, "002").At(263, Amount12(6)).At(172, Amount12(7));
  FillAmounts(kBranchTwoAmounts, 1);

  struct Case {
    const char* accumulate;
    bool adds;
  };
  // "1" and "1.0" both add, while "0", the empty string and "2" replace.
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"", false}, Case{"1.0", true}, Case{"2", false}}) {
    SCOPED_TRACE(std::string("accumulate \"") + c.accumulate + "\"");
    StoredSection(kTable, {});
    testsupport::PutAmount(kTable, 212, 100);
    testsupport::PutAmount(kTable, 165, 50);
    // The record is reset before each case: accumulate row 212 holds 100, 165 holds 50, every
    // branch-two amount holds 1000 and the count holds 9.
    for (const auto& row : kBranchTwoAmounts) testsupport::PutAmount(kTable, row.dest_offset, 1000);
    archive::RecordSetOf(archive::CurrentBuffer(), kTable)->CampoInteger(440, 9);
    archive::ClearChanged(kTable);
    Transfer(false, 0, c.accumulate);

    // Offset 212 (export 263) accumulates, so 100 + 6 = 106; when replacing it is just 6.
    EXPECT_EQ(AmountOf(kTable, 212), c.adds ? 106 : 6);
    EXPECT_EQ(AmountOf(kTable, 165), 7);   // not an accumulate row
    EXPECT_EQ(IntegerOf(kTable, 440), 2);  // the count is replaced
    for (size_t i = 0; i < kBranchTwoAmounts.size(); ++i)
      EXPECT_EQ(AmountOf(kTable, kBranchTwoAmounts[i].dest_offset), (c.adds ? 1000 : 0) + 1 + static_cast<double>(i));
  }
}

TEST_F(SectionATest, TransferringTwiceDoublesAccumulateRowsOnly) {
  SetFrontPage(1);
  Ivadat().At(276, "1").At(263, Amount12(6)).At(172, Amount12(7));
  FillAmounts(kBranchTwoAmounts, 1);
  NewSection(kTable);
  Transfer(true, 0, "1");
  archive::ClearChanged(kTable);
  Transfer(false, 0, "1");
  // With accumulation, the second transfer doubles the accumulate rows: 212 goes from 6 to 12, 442
  // from 1 to 2 and 498 from 9 to 18. The non-accumulate row 165 stays at 7.
  EXPECT_EQ(AmountOf(kTable, 212), 12);
  EXPECT_EQ(AmountOf(kTable, 165), 7);
  EXPECT_EQ(AmountOf(kTable, 442), 2);
  EXPECT_EQ(AmountOf(kTable, 498), 18);
  EXPECT_TRUE(archive::IsChanged(kTable));

  // Without accumulation the second transfer changes nothing.
  archive::ClearChanged(kTable);
  // The export is rewritten to hold exactly the stored totals, so replacing writes equal values
  // and the table must stay unchanged.
  Ivadat().At(263, Amount12(12));
  for (size_t i = 0; i < kBranchTwoAmounts.size(); ++i)
    Ivadat().At(kBranchTwoAmounts[i].export_offset, Amount12(2 * (1 + static_cast<long long>(i))));
  Transfer(false, 0, "0");
  EXPECT_FALSE(archive::IsChanged(kTable));
}

// ---- Registration ----

TEST_F(SectionATest, RegistrationOrderWithBothFlagsAndAShortList) {
  // An existing record: block 1 not asked; fields 25 and 28 (f) zero, 27 (f) filled,
  // field 32 (f) zero but registered again at the end for the value flag.
  StoredSection(kTable, {{200, "2020"}});
  LoadIvadat();
  // Calls RegisterSectionA directly with a short list and both flags true. List fields 33, 35 and
  // 37 are left out, but 39 stays, and block 1 is absent because it was not asked for.
  sections::RegisterSectionA(State(), "0", false, false, true, true);
  EXPECT_EQ(RegisteredFields(kTable), (std::vector<int>{17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 29, 30, 40,
                                                        39, 32, 75, 76, 79, 77, 78, 80, 84, 81, 82, 83}));
  // Field 32 is registered even though it is empty, and its registered value is the empty string.
  EXPECT_EQ(RegisteredValue(kTable, 32), "");
}

TEST_F(SectionATest, RegisteringAgainMovesTheEntryToTheEnd) {
  Ivadat().At(388, "4");
  SetFrontPage(1);
  StoredSection(kTable, {});
  // Here 388 is "4" on an existing record. Field 32 must appear exactly once, at the end, holding
  // "4".
  Transfer(false);
  ASSERT_TRUE(value_flag_);
  const std::vector<int> registered = RegisteredFields(kTable);
  EXPECT_EQ(std::count(registered.begin(), registered.end(), 32), 1);
  EXPECT_EQ(registered.back(), 32);
  EXPECT_EQ(RegisteredValue(kTable, 32), "4");
}

// ---- Refused values ----

TEST_F(SectionATest, AmountOfTheMainModuleRefusedForAnIntercalare) {
  // Module kind '3' together with current module 3 makes the amount at export 393 (record 235)
  // refused.
  SetModuleKind('3');
  Ivadat().At(393, Amount12(5)).At(172, Amount12(8));
  archive::SetCurrentModule(3);
  NewSection(kTable);
  Transfer(true, 3);
  EXPECT_FALSE(State().flags.success);
  EXPECT_EQ(AmountOf(kTable, 235), 0);
  // The refusal does not stop the transfer: the later row 165 is still copied, but registration is
  // skipped.
  EXPECT_EQ(AmountOf(kTable, 165), 8);  // the routine goes on after a refusal
  EXPECT_TRUE(RegisteredFields(kTable).empty());
}

TEST_F(SectionATest, ModuleKindFiveRefusesAnyFilledValue) {
  SetModuleKind('5');
  NewSection(kTable);
  Transfer(true);
  EXPECT_TRUE(State().flags.success) << "an empty export passes whatever the kind";

  Ivadat().At(130, "TESTO");
  NewSection(kTable);
  // Success is set again by hand so that a false result can only come from the second transfer.
  State().flags.success = true;
  Transfer(true);
  EXPECT_FALSE(State().flags.success);
  // The refused text leaves its 24-byte field blank.
  EXPECT_EQ(TextOf(kTable, 123, 24), std::string(24, ' '));
}

}  // namespace
