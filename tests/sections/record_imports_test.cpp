/*
 * Tests the import routines that turn one record of the IVA_VB, IVA_VI, IVA_VP, IVA_VL and IVA_AE
 * exports into detail or section records. The tests cover how texts, numbers, flags and amounts
 * are converted, which key a new record gets, and when records are stored, marked in the status
 * record and registered. Before each test, RecordImportsTest empties the target tables, removes
 * the register file and prepares the status and table 018 records; RegisterOn then writes an
 * optional register file and enables the register under a source. The VB, VI and VP routines only
 * prepare a record and leave storing to StoreFormTables, while the VL and AE routines store, mark
 * and report an ImportResult themselves. A replacement record-manager call and partly opened
 * record sets cover refused stores and missing tables.
 */
#include "sections/record_imports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/context.h"
#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "recman/btrcall.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"
#include "support/installed_archive.h"
#include "support/section_fixture.h"

namespace {

using testsupport::DictionaryOffset;
using testsupport::IntegerOf;
using testsupport::SectionImage;
using testsupport::TextOf;

// Export tables read by the routines; each test fills one with Export(...).At and loads it with
// LoadExport before the call.
constexpr int16_t kVbExport = schema::iva_vb::kTable, kViExport = schema::iva_vi::kTable,
                  kAeExport = schema::iva_ae::kTable, kVlExport = schema::iva_vl::kTable,
                  kVpExport = schema::iva_vp::kTable;
// Detail tables that the VB, VI and VP routines prepare a record in; the keys checked below carry
// "012", "020" and "053".
constexpr int16_t kVbTable = schema::vb_detail::kTable, kViTable = schema::vi_detail::kTable,
                  kVpTable = schema::vp_detail::kTable;
// Tables written by the IVA_AE routine; IVA_VL writes only kSectionL. A new section H record also
// brings a record in kSectionHCompanion.
constexpr int16_t kIndicatorTable = schema::anti_indicator::kTable, kSectionL = schema::section_l::kTable,
                  kSectionH = schema::section_h_anti::kTable, kSectionHCompanion = schema::section_h::kTable;
// Holds the one-character marks read through Mark; the imports set offsets 64 and 70.
constexpr int16_t kStatusTable = schema::status::kTable;

archive::ClsRs* RecordSet(int16_t table) { return archive::RecordSetOf(archive::CurrentBuffer(), table); }

// An amount with two decimals as the export writes it: 15 characters, zero-filled.
std::string Amount15(double value) {
  char text[32];
  // For 1234.5 this gives "000000001234.50"; the width of 15 includes the point and the two
  // decimals.
  std::snprintf(text, sizeof text, "%015.2f", value);
  return text;
}

// An amount of the buffer read back the way the mapping reads it.
double TwoDecimals(int16_t table, int16_t offset) { return RecordSet(table)->CampoDouble(offset, 3, false); }

// The 8 bytes of an amount in a record image.
double AmountIn(const std::string& image, size_t offset) { return archive::CVD(image.substr(offset, 8)); }

// Builds a register file with a single entry from source "CTB". OneEntry(19, 37, "100") gives
// <ROOT><TAB019><CSTM0000><IP037 from="CTB">100</IP037></CSTM0000></TAB019></ROOT>.
std::string OneEntry(int table, int field, const std::string& text) {
  char names[64];
  std::snprintf(names, sizeof names, "<TAB%03d><CSTM0000><IP%03d from=\"CTB\">", table, field);
  char ends[64];
  std::snprintf(ends, sizeof ends, "</IP%03d></CSTM0000></TAB%03d>", field, table);
  return "<ROOT>" + std::string(names) + text + ends + "</ROOT>";
}

class RecordImportsTest : public testsupport::SectionRoutineTest {
 protected:
  void SetUp() override {
    SectionRoutineTest::SetUp();
    // Empties every table the imports store into, so StoredRecords sees only what the test itself
    // caused.
    EmptyTables({kVbTable, kViTable, kVpTable, kIndicatorTable, kSectionL, kSectionH, kSectionHCompanion});
    // Without this, a file left by an earlier test would feed the register; only RegisterOn writes
    // a new one.
    std::filesystem::remove(RegisterFile());
    // The status record as the run has read it, and table 018 as the run prepares it
    // before an IVA_VP record (its key is the parent of table 053's).
    NewSection(kStatusTable);
    NewSection(kIndicatorTable);
  }

  // The register as the run sets it up around the imports: `xml` is the register file
  // of the declaration as the run finds it (none when empty).
  void RegisterOn(const std::string& xml = {}, const char* source = "ANTI") {
    // The file is written before Load so that Load finds its entries; with empty xml the register
    // is loaded without a file.
    if (!xml.empty()) {
      std::filesystem::create_directories(RegisterFile().parent_path());
      std::ofstream(RegisterFile(), std::ios::binary) << xml;
    }
    sections::Register& transfer_register = State().transfer_register;
    transfer_register.SetSource(source);
    transfer_register.Load(true);
    transfer_register.SetEnabled(true);
  }

  // One character of the status record; the tests expect "X" when a mark is set and a blank
  // otherwise.
  static std::string Mark(int32_t offset) { return TextOf(kStatusTable, static_cast<int16_t>(offset), 1); }
  // The form's table list; each routine is expected to leave it holding only the table it worked
  // on last.
  static std::vector<int16_t> TableList() { return archive::FormContext().ColTabDb(); }
};

// ---- New detail records ----

TEST_F(RecordImportsTest, VbRecordStartsANewTable012RecordAndFillsIt) {
  // What an earlier record left in the buffer: image, position and changed flag.
  StoredSection(kVbTable, {{23, "EARLIER"}, {181, archive::MKI(1)}});
  // An earlier position, which the routine must drop, since it starts a new record.
  archive::SetRecordPosition(kVbTable, "POS1");
  archive::MarkChanged(kVbTable);
  // The earlier table list, which the routine replaces with kVbTable alone.
  archive::FormContext().ColTabDb() = {11, 24};
  // Texts are given in lowercase to show they are stored in uppercase and space-padded to the
  // field width.
  Export(kVbExport)
      .At(22, "ab12cd")
      .At(38, "breve descrizione")
      .At(58, "una descrizione lunga")
      .At(118, " 7")
      .At(120, "ultimo testo");
  LoadExport(kVbExport);
  // Table 1's record set is looked up before the call; afterwards CurrentTable must be 1 again,
  // not kVbTable.
  RecordSet(1);

  ASSERT_TRUE(sections::TransferVbRecord(State()));
  EXPECT_EQ(archive::CurrentTable(), 1);
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  EXPECT_EQ(TableList(), std::vector<int16_t>{kVbTable});
  // A new record: no position remains, and the changed flag is set for a later store.
  EXPECT_FALSE(archive::HasPosition(kVbTable));
  EXPECT_TRUE(archive::IsChanged(kVbTable));

  const std::string image = SectionImage(kVbTable);
  EXPECT_EQ(image.substr(0, 1), "I");
  EXPECT_EQ(image.substr(7, 11),
            "0001"
            "012"
            "0000");  // declaration, table, module
  // "ab12cd" is upper-cased and padded to 16. Each VB export offset is one below its table offset:
  // 22 to 23, 38 to 39, 58 to 59, 118 to 119 and 120 to 121.
  EXPECT_EQ(TextOf(kVbTable, 23, 16), "AB12CD          ");
  EXPECT_EQ(TextOf(kVbTable, 39, 20), "BREVE DESCRIZIONE   ");
  EXPECT_EQ(TextOf(kVbTable, 59, 60), "UNA DESCRIZIONE LUNGA" + std::string(39, ' '));
  // " 7" becomes "07"; VbNumberTest covers the other widths.
  EXPECT_EQ(TextOf(kVbTable, 119, 2), "07");
  EXPECT_EQ(TextOf(kVbTable, 121, 60), "ULTIMO TESTO" + std::string(48, ' '));
  EXPECT_EQ(IntegerOf(kVbTable, 181), 0);  // the run marks it before the store
  // The detail routines register nothing, and their fields still have dictionary entries at the
  // offsets written.
  EXPECT_TRUE(RegisteredFields(kVbTable).empty());
  for (auto [field, offset] : {std::pair{7, 23}, {8, 39}, {9, 59}, {10, 119}, {11, 121}})
    EXPECT_EQ(DictionaryOffset(kVbTable, field), offset) << "field " << field;
}

// A numeric text and the width PadZeros gives it.
struct PaddedCase {
  const char* name;
  const char* exported;
  const char* stored;
};

class VbNumberTest : public RecordImportsTest, public ::testing::WithParamInterface<PaddedCase> {};

TEST_P(VbNumberTest, Offset118IsPaddedToTwoDigits) {
  Export(kVbExport).At(22, "CODE").At(118, GetParam().exported);
  LoadExport(kVbExport);
  ASSERT_TRUE(sections::TransferVbRecord(State()));
  EXPECT_EQ(TextOf(kVbTable, 119, 2), GetParam().stored);
}

// Two digits: blanks are ignored and the digit is right-aligned with a zero fill, so " 7" and "7 "
// both give "07". An all-zero value is stored as blanks.
const PaddedCase kVbNumbers[] = {
    {"BlankStaysBlank", "  ", "  "}, {"SevenRightAligned", " 7", "07"}, {"SevenLeftAligned", "7 ", "07"},
    {"TwoDigitsStay", "12", "12"},   {"ZeroIsBlank", "00", "  "},
};
INSTANTIATE_TEST_SUITE_P(Cases, VbNumberTest, ::testing::ValuesIn(kVbNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

class ViNumberTest : public RecordImportsTest, public ::testing::WithParamInterface<PaddedCase> {};

TEST_P(ViNumberTest, Offset50IsPaddedToSixDigits) {
  // Only offset 50 varies; the texts at 22 and 33 are fixed and nonzero, so they are kept exactly
  // as exported.
  Export(kViExport).At(22, "00000012345").At(33, "00000000000000042").At(50, GetParam().exported);
  LoadExport(kViExport);
  ASSERT_TRUE(sections::TransferViRecord(State()));
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  EXPECT_EQ(TableList(), std::vector<int16_t>{kViTable});
  EXPECT_EQ(SectionImage(kViTable).substr(7, 11),
            "0001"
            "020"
            "0000");
  EXPECT_EQ(TextOf(kViTable, 23, 11), "00000012345");
  EXPECT_EQ(TextOf(kViTable, 34, 17), "00000000000000042");
  EXPECT_EQ(TextOf(kViTable, 51, 6), GetParam().stored);
  // The integer at 57 of the new record is 0.
  EXPECT_EQ(IntegerOf(kViTable, 57), 0);
}

// Six digits: "123   " and "  42  " lose their blanks and gain leading zeros; "000000" becomes
// blanks.
const PaddedCase kViNumbers[] = {
    {"BlankStaysBlank", "      ", "      "}, {"LeftAligned", "123   ", "000123"},
    {"Inside", "  42  ", "000042"},          {"Full", "987654", "987654"},
    {"ZeroIsBlank", "000000", "      "},
};
INSTANTIATE_TEST_SUITE_P(Cases, ViNumberTest, ::testing::ValuesIn(kViNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts that are all zeros become blanks, while "000007", which is not zero, keeps its leading
// zeros.
TEST_F(RecordImportsTest, ViZeroNumericTextsAreStoredAsBlanks) {
  Export(kViExport).At(22, "00000000000").At(33, "00000000000000000").At(50, "000007");
  LoadExport(kViExport);
  ASSERT_TRUE(sections::TransferViRecord(State()));
  EXPECT_EQ(TextOf(kViTable, 23, 11), std::string(11, ' '));
  EXPECT_EQ(TextOf(kViTable, 34, 17), std::string(17, ' '));
  EXPECT_EQ(TextOf(kViTable, 51, 6), "000007");
}

// IVA_VP: the two numbers written back as plain digits.
class VpNumberTest : public RecordImportsTest, public ::testing::WithParamInterface<PaddedCase> {};

TEST_P(VpNumberTest, TwoDigitNumbersAreWrittenAsTheirPlainDigits) {
  Export(kVpExport).At(22, GetParam().exported).At(24, GetParam().exported);
  LoadExport(kVpExport);
  ASSERT_TRUE(sections::TransferVpRecord(State()));
  EXPECT_EQ(TextOf(kVpTable, 26, 2), GetParam().stored);
  EXPECT_EQ(TextOf(kVpTable, 28, 2), GetParam().stored);
}

// Unlike VB, leading zeros and blanks are dropped and the digits left-aligned: "05" gives "5 " and
// " 9" gives "9 ". "00" becomes blanks.
const PaddedCase kVpNumbers[] = {
    {"LeadingZeroDropped", "05", "5 "}, {"Seven", "07", "7 "},        {"TwoDigits", "12", "12"},
    {"ZeroIsBlank", "00", "  "},        {"BlankIsBlank", "  ", "  "}, {"RightAligned", " 9", "9 "},
};
INSTANTIATE_TEST_SUITE_P(Cases, VpNumberTest, ::testing::ValuesIn(kVpNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

// IVA_VP amounts: export offset -> table 053 offset and field.
struct VpAmount {
  int16_t export_offset;
  int16_t dest_offset;
  int16_t field;
};
// The export amounts are 15 apart up to 148; the last one, at 164, follows the list digit at 163.
// The table offsets are 8 apart, with gaps after 56 and 112.
const VpAmount kVpAmounts[] = {
    {28, 32, 12},  {43, 40, 13},  {58, 48, 14},   {73, 56, 15},   {88, 80, 17},
    {103, 88, 18}, {118, 96, 19}, {133, 104, 20}, {148, 112, 21}, {164, 122, 23},
};

TEST_F(RecordImportsTest, VpRecordFillsFlagsAmountsAndTheListDigit) {
  // Only a lowercase "x" at 26 or 27 gives "X", so the "Y" at 27 stores a blank. The "3" at 163 is
  // the list digit.
  Export(kVpExport).At(22, "05").At(24, "11").At(26, "x").At(27, "Y").At(163, "3");
  double value = 100.25;
  // Each amount is 1.5 above the previous one: 101.75, 103.25, and so on up to 115.25 for the
  // tenth.
  for (const VpAmount& row : kVpAmounts) Export(kVpExport).At(row.export_offset, Amount15(value += 1.5));
  LoadExport(kVpExport);

  ASSERT_TRUE(sections::TransferVpRecord(State()));
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  EXPECT_EQ(TableList(), std::vector<int16_t>{kVpTable});
  // Under the table 018 record: declaration, "018", module, "053".
  EXPECT_EQ(SectionImage(kVpTable).substr(7, 14),
            "0001"
            "018"
            "0000"
            "053");
  EXPECT_EQ(TextOf(kVpTable, 26, 2), "5 ");
  EXPECT_EQ(TextOf(kVpTable, 28, 2), "11");
  EXPECT_EQ(TextOf(kVpTable, 30, 1), "X");
  EXPECT_EQ(TextOf(kVpTable, 31, 1), " ");
  EXPECT_EQ(IntegerOf(kVpTable, 120), 3);
  value = 100.25;
  for (const VpAmount& row : kVpAmounts) {
    value += 1.5;
    EXPECT_EQ(TwoDecimals(kVpTable, row.dest_offset), value) << "export offset " << row.export_offset;
    EXPECT_EQ(DictionaryOffset(kVpTable, row.field), row.dest_offset) << "field " << row.field;
  }
  // Field 22 is the list digit's integer at offset 120.
  EXPECT_EQ(DictionaryOffset(kVpTable, 22), 120);
}

TEST_F(RecordImportsTest, VpListDigitGoesThroughTheValueListOfField22) {
  struct Case {
    const char* exported;
    int16_t stored;
  };
  // A digit is stored as its value; a blank or a letter gives 0. Each pass reloads the export into
  // the same state.
  for (const Case& c : {Case{"0", 0}, Case{"7", 7}, Case{"9", 9}, Case{" ", 0}, Case{"A", 0}}) {
    Export(kVpExport).At(163, c.exported);
    LoadExport(kVpExport);
    ASSERT_TRUE(sections::TransferVpRecord(State()));
    EXPECT_EQ(IntegerOf(kVpTable, 120), c.stored) << "'" << c.exported << "'";
  }
}

// The run stores the prepared record: it lands under the declaration's key.
struct StoredDetailCase {
  const char* name;
  int16_t export_table;
  int16_t table;
  bool (*transfer)(sections::SectionState&);
  int16_t export_offset;
  const char* exported;
  int16_t dest_offset;
  const char* stored;
  const char* key;  // at offset 7
};

class StoredDetailTest : public RecordImportsTest, public ::testing::WithParamInterface<StoredDetailCase> {};

TEST_P(StoredDetailTest, PreparedRecordIsInsertedByTheStoreOfTheTableList) {
  const StoredDetailCase& c = GetParam();
  Export(c.export_table).At(c.export_offset, c.exported);
  LoadExport(c.export_table);
  ASSERT_TRUE(c.transfer(State()));
  // The routine only prepares and marks the record; the store of the form's table list inserts it,
  // and StoreFormTables is expected to return 0.
  ASSERT_TRUE(archive::IsChanged(c.table));
  EXPECT_EQ(archive::StoreFormTables(), 0);

  const std::vector<std::string> records = StoredRecords(c.table);
  ASSERT_EQ(records.size(), 1u);
  // The key at offset 7 must place the record under the declaration.
  EXPECT_EQ(testsupport::At(records[0], 7, std::string(c.key).size()), c.key);
  EXPECT_EQ(testsupport::At(records[0], static_cast<size_t>(c.dest_offset), std::string(c.stored).size()), c.stored);
}

// VP's key is three characters longer: it carries the table 018 parent key before "053".
const StoredDetailCase kStoredDetails[] = {
    {"Vb", kVbExport, kVbTable, &sections::TransferVbRecord, 118, "3 ", 119, "03", "00010120000"},
    {"Vi", kViExport, kViTable, &sections::TransferViRecord, 50, "12    ", 51, "000012", "00010200000"},
    {"Vp", kVpExport, kVpTable, &sections::TransferVpRecord, 22, "08", 26, "8 ", "00010180000053"},
};
INSTANTIATE_TEST_SUITE_P(Cases, StoredDetailTest, ::testing::ValuesIn(kStoredDetails),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordImportsTest, BlankDetailRecordLeavesTheNewRecordUnchanged) {
  struct Case {
    int16_t export_table;
    int16_t table;
    bool (*transfer)(sections::SectionState&);
  };
  for (const Case& c :
       {Case{kVbExport, kVbTable, &sections::TransferVbRecord}, Case{kViExport, kViTable, &sections::TransferViRecord},
        Case{kVpExport, kVpTable, &sections::TransferVpRecord}}) {
    // Nothing is set in the export, so every mapped value matches the new record.
    LoadExport(c.export_table);
    const int16_t table = c.table;
    ASSERT_TRUE(c.transfer(State()));
    EXPECT_FALSE(archive::IsChanged(table)) << "table " << table;
  }
}

// ---- No export field check ----

TEST_F(RecordImportsTest, ModuleKindThatRefusesSectionValuesDoesNotRefuseTheImports) {
  SetModuleKind('9');  // no mask allows it: every checked value is refused
  LoadIvadat();
  Export(kAeExport).At(23, Amount15(1234.5)).At(538, Amount12(4321)).At(562, "X");
  LoadExport(kAeExport);

  // The same value through a checked copy is refused.
  sections::CopyContext checked = sections::MakeImportContext(State(), kAeExport, kSectionH);
  checked.checked = true;
  sections::ApplyRow(sections::Amount(23, 15, 8, 24, 8, sections::kTwoDecimals), checked);
  EXPECT_FALSE(State().flags.success);
  EXPECT_EQ(TwoDecimals(kSectionH, 24), 0);
  // Success is set again so the checks that follow see only what the imports do to it.
  State().flags.success = true;

  RegisterOn();
  // IVA_AE still stores section H and section L records under the refusing kind.
  ASSERT_EQ(sections::TransferAntiAvoidance(State()).status, 0);
  EXPECT_TRUE(State().flags.success);
  const std::vector<std::string> section_h = StoredRecords(kSectionH);
  ASSERT_EQ(section_h.size(), 1u);
  EXPECT_EQ(AmountIn(section_h[0], 24), 1234.5);
  ASSERT_EQ(StoredRecords(kSectionL).size(), 1u);
  EXPECT_EQ(AmountIn(StoredRecords(kSectionL)[0], 142), 4321);

  // The IVA_VL amount lands in the same section L record, at offset 232.
  Export(kVlExport).At(22, Amount12(77));
  LoadExport(kVlExport);
  ASSERT_EQ(sections::TransferVlRecord(State()).status, 0);
  EXPECT_EQ(AmountIn(StoredRecords(kSectionL)[0], 232), 77);

  Export(kVbExport).At(22, "TEXT").At(118, "4 ");
  LoadExport(kVbExport);
  ASSERT_TRUE(sections::TransferVbRecord(State()));
  EXPECT_EQ(TextOf(kVbTable, 23, 4), "TEXT");
  EXPECT_EQ(TextOf(kVbTable, 119, 2), "04");

  Export(kViExport).At(22, "00000000001");
  LoadExport(kViExport);
  ASSERT_TRUE(sections::TransferViRecord(State()));
  EXPECT_EQ(TextOf(kViTable, 23, 11), "00000000001");

  Export(kVpExport).At(22, "06").At(26, "X").At(28, Amount15(9.75)).At(163, "2");
  LoadExport(kVpExport);
  ASSERT_TRUE(sections::TransferVpRecord(State()));
  EXPECT_EQ(TextOf(kVpTable, 26, 2), "6 ");
  EXPECT_EQ(TextOf(kVpTable, 30, 1), "X");
  EXPECT_EQ(TwoDecimals(kVpTable, 32), 9.75);
  EXPECT_EQ(IntegerOf(kVpTable, 120), 2);
  EXPECT_TRUE(State().flags.success);
}

// ---- IVA_VL ----

struct VlCase {
  const char* name;
  bool stored;        // the declaration has its table 019 record (amount 500 at 232)
  const char* force;  // its force-data flag (offset 23)
  std::string register_xml;
  std::string exported;    // IVA_VL offset 22
  double expected;         // offset 232 of the stored record
  bool changed;            // stored and marked
  const char* registered;  // the register entry of field 37
};

class VlTest : public RecordImportsTest, public ::testing::WithParamInterface<VlCase> {};

TEST_P(VlTest, AmountIsRegisteredAndStoredAndMarkedWhenChanged) {
  const VlCase& c = GetParam();
  if (c.stored) StoreRecord(kSectionL, {{23, c.force}, {142, archive::MKD(77)}, {232, archive::MKD(500)}});
  Export(kVlExport).At(22, c.exported);
  LoadExport(kVlExport);
  // The register file, when given, holds the value last registered for field 37; that value is
  // what a forced user change is measured against.
  RegisterOn(c.register_xml, "CTB");
  // The status table is looked up before the call, and it must be the current table again
  // afterwards.
  RecordSet(kStatusTable);

  ASSERT_EQ(sections::TransferVlRecord(State()).status, 0);
  EXPECT_EQ(archive::CurrentTable(), kStatusTable);
  // 2 when a record already existed, 1 for a new one, as with the detail routines.
  EXPECT_EQ(archive::FormContext().BufState(), c.stored ? 2 : 1);
  EXPECT_EQ(TableList(), std::vector<int16_t>{kSectionL});
  EXPECT_EQ(Mark(70), c.changed ? "X" : " ");
  EXPECT_EQ(Mark(64), " ");
  // The force flag read from the record does not stay set in the state after the call.
  EXPECT_FALSE(State().flags.force_data);
  EXPECT_EQ(State().transfer_register.SnapshotOf(kSectionL), nullptr);
  // The entry holds the transferred value, whatever the merge kept.
  EXPECT_EQ(RegisteredFields(kSectionL), std::vector<int>{37});
  EXPECT_EQ(RegisteredValue(kSectionL, 37), c.registered);

  const std::vector<std::string> records = StoredRecords(kSectionL);
  // A new record is stored only when the amount changed it, so a blank export stores nothing.
  ASSERT_EQ(records.size(), c.stored || c.changed ? 1u : 0u);
  if (records.empty()) return;
  EXPECT_EQ(AmountIn(records[0], 232), c.expected);
  if (c.stored) {
    EXPECT_EQ(AmountIn(records[0], 142), 77);  // fields not mapped stay
  }
  EXPECT_EQ(DictionaryOffset(kSectionL, 37), 232);
}

// With force "X", a stored 500 that differs from the registered 100 counts as the user's change
// and is kept, though the register still gets 1234. If the stored value equals the registered 500,
// the new 1234 replaces it. Without the flag, the export replaces the stored value.
const VlCase kVlCases[] = {
    {"NewRecord", false, " ", "", "000000001234", 1234, true, "1234"},
    {"NewRecordWithoutAmountIsNotStored", false, " ", "", "            ", 0, false, ""},
    {"OtherAmountReplacesTheStoredOne", true, " ", "", "000000001234", 1234, true, "1234"},
    {"SameAmountChangesNothing", true, " ", "", "000000000500", 500, false, "500"},
    {"ForcedUserChangeIsKept", true, "X", OneEntry(19, 37, "100"), "000000001234", 500, false, "1234"},
    {"ForcedFieldUntouchedByTheUserTakesTheNewAmount", true, "X", OneEntry(19, 37, "500"), "000000001234", 1234, true,
     "1234"},
    {"UserChangeWithoutForceDataIsReplaced", true, " ", OneEntry(19, 37, "100"), "000000001234", 1234, true, "1234"},
};
INSTANTIATE_TEST_SUITE_P(Cases, VlTest, ::testing::ValuesIn(kVlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- IVA_AE ----

// Table 023: block b, row i.
int16_t FirstAmountOffset(int b, int i) { return static_cast<int16_t>(24 + 69 * b + 17 * i); }
// Export blocks are 125 characters and rows 31 (two 15-character amounts and a flag); table blocks
// are 69 bytes and rows 17 (two 8-byte amounts and a flag). Block 2, row 1: export offset 23 + 250
// + 31 = 304, table offset 24 + 138 + 17 = 179.
int16_t ExportFirstAmount(int b, int i) { return static_cast<int16_t>(23 + 125 * b + 31 * i); }

TEST_F(RecordImportsTest, AntiAvoidanceWritesRegistersAndStoresTheThreeTables) {
  testsupport::ExportRecord& ae = Export(kAeExport);
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 4; ++i) {
      // n runs from 0 to 15, so every row's amounts are distinct: 1000.25 + n and 2000.5 + n.
      const int n = 4 * b + i;
      ae.At(ExportFirstAmount(b, i), Amount15(1000 + n + 0.25));
      ae.At(ExportFirstAmount(b, i) + 15, Amount15(2000 + n + 0.5));
      // The row flag is set when b + i is even.
      ae.At(ExportFirstAmount(b, i) + 30, (b + i) % 2 == 0 ? "X" : " ");
    }
    // Block flags are a lowercase "x" for odd blocks, stored as "X" at offset 92 + 69b.
    ae.At(147 + 125 * b, b % 2 == 1 ? "x" : " ");
  }
  // Offset 523 is section H's field 60 at 300. Offsets 538 and 550 go to section L at 142 and 264.
  // Offset 562 is the indicator at 360 of table 018.
  ae.At(523, Amount15(3000.75)).At(538, Amount12(4321)).At(550, Amount12(8765)).At(562, "X");
  LoadExport(kAeExport);
  RegisterOn();
  RecordSet(1);

  ASSERT_EQ(sections::TransferAntiAvoidance(State()).status, 0);
  EXPECT_EQ(archive::CurrentTable(), 1);
  // Mark 64 answers to tables 023 and 018, mark 70 to table 019 (see kAeMarkCases).
  EXPECT_EQ(Mark(64), "X");
  EXPECT_EQ(Mark(70), "X");
  EXPECT_FALSE(State().flags.force_data);
  for (int16_t table : {kSectionH, kSectionL, kIndicatorTable})
    EXPECT_EQ(State().transfer_register.SnapshotOf(table), nullptr);

  // Table 023, from the stored record.
  const std::vector<std::string> section_h = StoredRecords(kSectionH);
  ASSERT_EQ(section_h.size(), 1u);
  const std::string& h = section_h[0];
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("block " + std::to_string(b) + " row " + std::to_string(i));
      const int n = 4 * b + i;
      const int16_t at = FirstAmountOffset(b, i);
      EXPECT_EQ(AmountIn(h, static_cast<size_t>(at)), 1000 + n + 0.25);
      EXPECT_EQ(AmountIn(h, static_cast<size_t>(at) + 8), 2000 + n + 0.5);
      EXPECT_EQ(testsupport::At(h, static_cast<size_t>(at) + 16, 1), (b + i) % 2 == 0 ? "X" : " ");
      // Field numbers are 3 apart within a block and 13 apart between blocks, and the block flag
      // takes the field after row 3.
      EXPECT_EQ(DictionaryOffset(kSectionH, 8 + 13 * b + 3 * i), at);
    }
    EXPECT_EQ(testsupport::At(h, static_cast<size_t>(92 + 69 * b), 1), b % 2 == 1 ? "X" : " ");
    EXPECT_EQ(DictionaryOffset(kSectionH, 20 + 13 * b), 92 + 69 * b);
  }
  EXPECT_EQ(AmountIn(h, 300), 3000.75);
  // Section H's key is checked at offset 12, not at 7 as in the detail tables.
  EXPECT_EQ(testsupport::At(h, 12, 11),
            "0001"
            "023"
            "0000");
  // Two decimals read back.
  RecordSet(kSectionH)->Value(h);
  EXPECT_EQ(TwoDecimals(kSectionH, FirstAmountOffset(2, 1)), 1009.25);
  // Table 024 is in the table list: a new section H gets its record too.
  EXPECT_EQ(StoredRecords(kSectionHCompanion).size(), 1u);

  const std::vector<std::string> section_l = StoredRecords(kSectionL);
  ASSERT_EQ(section_l.size(), 1u);
  EXPECT_EQ(AmountIn(section_l[0], 142), 4321);
  EXPECT_EQ(AmountIn(section_l[0], 264), 8765);
  const std::vector<std::string> indicator = StoredRecords(kIndicatorTable);
  ASSERT_EQ(indicator.size(), 1u);
  EXPECT_EQ(testsupport::At(indicator[0], 360, 1), "X");

  // Registered: first amounts, second amounts, row flags, block flags, then field 60.
  std::vector<int> expected = {8, 11, 14, 17, 21, 24, 27, 30, 34, 37, 40, 43, 47, 50, 53, 56};
  for (int offset : {1, 2}) {
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < 4; ++i) expected.push_back(8 + offset + 13 * b + 3 * i);
  }
  for (int field : {20, 33, 46, 59, 60}) expected.push_back(field);
  EXPECT_EQ(RegisteredFields(kSectionH), expected);
  EXPECT_EQ(RegisteredValue(kSectionH, 8), "1000.25");
  EXPECT_EQ(RegisteredValue(kSectionH, 60), "3000.75");
  EXPECT_EQ(RegisteredFields(kSectionL), (std::vector<int>{25, 41}));
  EXPECT_EQ(RegisteredValue(kSectionL, 41), "8765");
  // Table 018 is written and stored, but it registers nothing.
  EXPECT_TRUE(RegisteredFields(kIndicatorTable).empty());
  EXPECT_EQ(DictionaryOffset(kSectionL, 25), 142);
  EXPECT_EQ(DictionaryOffset(kSectionL, 41), 264);
  EXPECT_EQ(DictionaryOffset(kIndicatorTable, 14), 360);
}

TEST_F(RecordImportsTest, AntiAvoidanceLeavesTheTableListAndBufStateOfItsLastTable) {
  // Only the indicator is exported, over a stored record; the routine ends on table 018, and since
  // it had a record, BufState is 2.
  StoreRecord(kIndicatorTable, {{360, " "}});
  Export(kAeExport).At(562, "X");
  LoadExport(kAeExport);
  RegisterOn();
  ASSERT_EQ(sections::TransferAntiAvoidance(State()).status, 0);
  EXPECT_EQ(TableList(), std::vector<int16_t>{kIndicatorTable});
  EXPECT_EQ(archive::FormContext().BufState(), 2);
  // The new, unchanged records of 023 and 019 were not stored.
  EXPECT_TRUE(StoredRecords(kSectionH).empty());
  EXPECT_TRUE(StoredRecords(kSectionL).empty());
}

// Which tables change decides the marks.
struct AeMarkCase {
  const char* name;
  std::vector<std::pair<int16_t, std::vector<std::pair<int, std::string>>>> stored;
  std::vector<std::pair<int, std::string>> exported;
  const char* mark64;
  const char* mark70;
  const char* indicator;  // offset 360 of the stored table 018 record ("" none stored)
};

class AeMarkTest : public RecordImportsTest, public ::testing::WithParamInterface<AeMarkCase> {};

TEST_P(AeMarkTest, MarksOnlyWhenATableChanged) {
  const AeMarkCase& c = GetParam();
  for (const auto& [table, bytes] : c.stored) StoreRecord(table, bytes);
  // Kept to show that, when mark 64 stays blank, the table 018 record was not rewritten.
  const std::vector<std::string> indicator_before = StoredRecords(kIndicatorTable);
  for (const auto& [offset, text] : c.exported) Export(kAeExport).At(offset, text);
  LoadExport(kAeExport);
  RegisterOn();

  ASSERT_EQ(sections::TransferAntiAvoidance(State()).status, 0);
  EXPECT_EQ(Mark(64), c.mark64);
  EXPECT_EQ(Mark(70), c.mark70);
  const std::vector<std::string> indicator = StoredRecords(kIndicatorTable);
  if (std::string(c.indicator).empty()) {
    EXPECT_TRUE(indicator.empty());
  } else {
    ASSERT_EQ(indicator.size(), 1u);
    EXPECT_EQ(testsupport::At(indicator[0], 360, 1), c.indicator);
    if (std::string(c.mark64) == " ") {
      EXPECT_EQ(indicator, indicator_before);
    }
  }
}

using Bytes = std::vector<std::pair<int, std::string>>;

// A value equal to the stored one marks nothing, and a blank export clears a stored indicator. The
// section H case stores an empty companion record along with its own.
const AeMarkCase kAeMarkCases[] = {
    {"NothingToWrite", {}, {}, " ", " ", ""},
    {"OnlySectionH", {}, {{23, Amount15(1.5)}}, "X", " ", ""},
    {"OnlySectionHBlockFlag", {}, {{522, "X"}}, "X", " ", ""},
    {"OnlySectionL", {}, {{550, "000000000001"}}, " ", "X", ""},
    {"OnlyIndicator", {}, {{562, "X"}}, "X", " ", "X"},
    {"IndicatorEqualToTheStoredOne", {{kIndicatorTable, Bytes{{360, "X"}}}}, {{562, "X"}}, " ", " ", "X"},
    {"IndicatorClearedByABlankExport", {{kIndicatorTable, Bytes{{360, "X"}}}}, {}, "X", " ", " "},
    {"SectionHEqualToTheStoredOne",
     {{kSectionH, Bytes{{24, archive::MKD(1.5)}}}, {kSectionHCompanion, Bytes{}}},
     {{23, Amount15(1.5)}},
     " ",
     " ",
     ""},
    {"SectionLEqualToTheStoredOne",
     {{kSectionL, Bytes{{142, archive::MKD(9)}}}},
     {{538, "000000000009"}},
     " ",
     " ",
     ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, AeMarkTest, ::testing::ValuesIn(kAeMarkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The force-data flag of each table: offset 23 of tables 023 and 019, never for 018.
struct AeForceCase {
  const char* name;
  int16_t table;
  int16_t offset;  // of the mapped field
  int field;
  std::string stored;  // its stored bytes
  const char* force;   // offset 23 of the stored record
  std::string entry;   // the register file's text for the field
  int export_offset;
  std::string exported;
  std::string expected;  // the bytes stored afterwards
  // The status mark this case checks: 64 for tables 023 and 018, 70 for table 019.
  int mark;
  bool marked;
};

class AeForceTest : public RecordImportsTest, public ::testing::WithParamInterface<AeForceCase> {};

TEST_P(AeForceTest, ForceDataFlagKeepsTheUsersChanges) {
  const AeForceCase& c = GetParam();
  StoreRecord(c.table, {{23, c.force}, {c.offset, c.stored}});
  // Section H cases also store an empty companion record.
  if (c.table == kSectionH) StoreRecord(kSectionHCompanion, {});
  Export(kAeExport).At(c.export_offset, c.exported);
  LoadExport(kAeExport);
  // The register entry is the value last registered for the field. With the force flag set, a
  // stored value that differs from it is kept.
  RegisterOn(OneEntry(c.table, c.field, c.entry));

  ASSERT_EQ(sections::TransferAntiAvoidance(State()).status, 0);
  const std::vector<std::string> records = StoredRecords(c.table);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(static_cast<size_t>(c.offset), c.expected.size()), c.expected);
  EXPECT_EQ(Mark(c.mark), c.marked ? "X" : " ");
  EXPECT_FALSE(State().flags.force_data);
}

// A stored 500 against an entry of "100" with "X" is kept and no mark is set. Against "500", or
// without the flag, 1234 replaces it and sets the mark. For table 018, the "X" at offset 23 has no
// such effect.
const AeForceCase kAeForceCases[] = {
    {"SectionHUserChangeKept", kSectionH, 24, 8, archive::MKD(500), "X", "100", 23, Amount15(1234), archive::MKD(500),
     64, false},
    {"SectionHUntouchedFieldTakesTheNewAmount", kSectionH, 24, 8, archive::MKD(500), "X", "500", 23, Amount15(1234),
     archive::MKD(1234), 64, true},
    {"SectionHWithoutForceData", kSectionH, 24, 8, archive::MKD(500), " ", "100", 23, Amount15(1234),
     archive::MKD(1234), 64, true},
    {"SectionLUserChangeKept", kSectionL, 142, 25, archive::MKD(500), "X", "100", 538, "000000001234",
     archive::MKD(500), 70, false},
    {"SectionLWithoutForceData", kSectionL, 264, 41, archive::MKD(500), " ", "100", 550, "000000001234",
     archive::MKD(1234), 70, true},
    // Table 018 has no force-data flag: an "X" at its offset 23 merges nothing back.
    {"IndicatorIsNeverForced", kIndicatorTable, 360, 14, " ", "X", "Y", 562, "X", "X", 64, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, AeForceTest, ::testing::ValuesIn(kAeForceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Refused stores ----

// The record manager, refusing every insert of a table-019 record (its table number at
// offset 16) as a duplicate.
int16_t RefuseSectionLInserts(uint16_t operation, void* position_block, void* data_buffer, uint32_t* data_length,
                              void* key_buffer, uint8_t key_length, int8_t key_number) {
  constexpr uint16_t kInsert = 2;
  constexpr int16_t kDuplicateKey = 5;
  const char* data = static_cast<const char*>(data_buffer);
  // The length is checked first so that the three bytes at offset 16 exist; the table number is
  // compared as text.
  if (operation == kInsert && *data_length > 19 && std::string(data + 16, 3) == "019") return kDuplicateKey;
  // Every other operation goes to the normal call with its arguments unchanged.
  return BTRCALL(operation, position_block, data_buffer, data_length, key_buffer, key_length, key_number);
}

class RefusedStoreTest : public RecordImportsTest {
 protected:
  void SetUp() override {
    RecordImportsTest::SetUp();
    // The refused store is expected to be reported; reports are turned off for the duration of the
    // test.
    archive::Context().suppress_reports = true;
    archive::SetRecordManagerCall(&RefuseSectionLInserts);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, before the base TearDown, so the base cleanup and
    // later tests use the normal record-manager call.
    archive::SetRecordManagerCall(nullptr);
    archive::Context().suppress_reports = false;
    RecordImportsTest::TearDown();
  }
};

TEST_F(RefusedStoreTest, RefusedStoreLeavesItsMarkUnsetAndEndsTheImport) {
  Export(kAeExport).At(538, Amount12(12)).At(562, "X");
  LoadExport(kAeExport);
  RegisterOn();
  // Section L's refused insert ends the import, and its status and table are returned in the
  // result; table 018 is never reached.
  const sections::ImportResult ae = sections::TransferAntiAvoidance(State());
  EXPECT_TRUE(ae.handled);
  EXPECT_EQ(ae.status, 5);
  EXPECT_EQ(ae.table, kSectionL);
  EXPECT_TRUE(StoredRecords(kSectionL).empty());
  EXPECT_EQ(Mark(70), " ");
  EXPECT_TRUE(StoredRecords(kIndicatorTable).empty()) << "table 018 comes after the refused one";
  EXPECT_EQ(Mark(64), " ") << "table 023 had nothing to change, table 018 was not reached";

  // Resets the status record so the VL check sees only its own mark.
  NewSection(kStatusTable);
  Export(kVlExport).At(22, Amount12(34));
  LoadExport(kVlExport);
  const sections::ImportResult vl = sections::TransferVlRecord(State());
  EXPECT_EQ(vl.status, 5);
  EXPECT_EQ(vl.table, kSectionL);
  EXPECT_TRUE(StoredRecords(kSectionL).empty());
  EXPECT_EQ(Mark(70), " ");
}

// ---- Missing record sets ----

struct MissingCase {
  const char* name;
  bool (*transfer)(sections::SectionState&);
  int16_t missing;
};

class MissingRecordSetTest : public RecordImportsTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingRecordSetTest, NothingIsPreparedOrWritten) {
  const MissingCase& c = GetParam();
  std::vector<int16_t> tables;
  // Every standard table except the one under test gets a record set.
  for (int16_t table : archive::StandardTables())
    if (table != c.missing) tables.push_back(table);
  archive::OpenRecordSets(tables);
  archive::SetTextOptions(true, true);
  archive::SetKeyPadre(1, "0001");
  // Values that would be stored if the routine went ahead.
  Export(kAeExport).At(23, Amount15(5)).At(538, Amount12(5)).At(562, "X");
  Export(kVlExport).At(22, Amount12(5));
  // An export is loaded only when its record set was opened.
  for (int16_t table : {kAeExport, kVlExport})
    if (archive::FindRecordSet(table) != nullptr) LoadExport(table);
  // Sentinel values: a routine that went ahead would replace both.
  archive::FormContext().BufState(7);
  archive::FormContext().ColTabDb() = {11};

  EXPECT_FALSE(c.transfer(State()));
  EXPECT_EQ(archive::FormContext().BufState(), 7);
  EXPECT_EQ(TableList(), std::vector<int16_t>{11});
  EXPECT_TRUE(StoredRecords(kSectionH).empty());
  EXPECT_TRUE(StoredRecords(kSectionL).empty());
}

// Adapt the ImportResult routines to the bool signature MissingCase takes, by returning handled.
bool VlHandled(sections::SectionState& state) { return sections::TransferVlRecord(state).handled; }
bool AeHandled(sections::SectionState& state) { return sections::TransferAntiAvoidance(state).handled; }

// Each case removes one table the routine needs: an export, a detail table, the status record, the
// companion table or table 018.
const MissingCase kMissingCases[] = {
    {"VbWithoutExportTable", &sections::TransferVbRecord, kVbExport},
    {"VbWithoutDetailTable", &sections::TransferVbRecord, kVbTable},
    {"ViWithoutExportTable", &sections::TransferViRecord, kViExport},
    {"VpWithoutDetailTable", &sections::TransferVpRecord, kVpTable},
    {"VlWithoutExportTable", &VlHandled, kVlExport},
    {"VlWithoutStatusRecord", &VlHandled, kStatusTable},
    {"AeWithoutCompanionTable", &AeHandled, kSectionHCompanion},
    {"AeWithoutIndicatorTable", &AeHandled, kIndicatorTable},
};
INSTANTIATE_TEST_SUITE_P(Cases, MissingRecordSetTest, ::testing::ValuesIn(kMissingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
