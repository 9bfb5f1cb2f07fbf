// The section sequence of IVADAT records run by the datmove binary on a demo installation
// made by datmove-tool: the import log's rows, the section records, the status and
// intercalare records and the register file read back afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_keys.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "support/export_writer.h"
#include "support/installed_archive.h"
#include "support/installed_root.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using testsupport::At;
using testsupport::ExportRecord;
using testsupport::IntegerAt;
namespace front_page = schema::front_page;
namespace intercalare = schema::intercalare;
namespace ivadat = schema::ivadat;
namespace prospect_a = schema::prospect_a;
namespace prospect_bc = schema::prospect_bc;
namespace prospect_d = schema::prospect_d;
namespace purchases = schema::purchases;
namespace section_a = schema::section_a;
namespace section_c = schema::section_c;
namespace section_e = schema::section_e;
namespace section_f = schema::section_f;
namespace section_h = schema::section_h;
namespace section_h_anti = schema::section_h_anti;
namespace section_j = schema::section_j;
namespace section_k = schema::section_k;
namespace section_l = schema::section_l;
namespace section_m = schema::section_m;
namespace section_o = schema::section_o;
namespace section_t = schema::section_t;
namespace status = schema::status;

using testsupport::Outcome;
using testsupport::RunShell;

// A data row of the import log (130 characters).
std::string Row(const std::string& number, const std::string& code, char t, char letter, bool taken_over,
                const std::string& message) {
  // The message is blank-padded or cut to 95 characters, and the code is padded or cut to 17 just
  // below, so every row has the same width whatever text the caller passes.
  std::string field = message;
  field.resize(95, ' ');
  std::string fitted_code = code;
  fitted_code.resize(17, ' ');
  // With a four-character number the row is 130 characters: "| " (2), number (4), " |" (2), code
  // (17), "|", t, "| |", letter, the two-character mark, "|", message (95), "|". Counted from 0,
  // the letter sits at 30 and the mark at 31 and 32, which is where Run looks for " X".
  return "| " + number + " |" + fitted_code + "|" + t + "| |" + letter + (taken_over ? " X" : "  ") + "|" + field + "|";
}

// Decodes the 8-byte amount at `offset` with archive::CVD. An image too short to hold all 8 bytes
// yields 0 instead of reading past its end, so a field missing from a record compares as a zero
// amount.
double AmountAt(const std::string& image, size_t offset) {
  return offset + 8 <= image.size() ? archive::CVD(image.substr(offset, 8)) : 0;
}

// The module number of a section record (where section A has it).
std::string ModuleOf(const std::string& image) { return At(image, section_a::MODULE_NUM.offset, 4); }

// Tax codes of 16 characters. A seeded declaration's code adds a trailing blank, while the IVADAT
// records and the expected log rows use the bare 16 characters.
const std::string kRossi = "RSSMRA80A01H501U";
const std::string kVerdi = "VRDGPP70B02F205X";
const std::string kBianchi = "BNCLRA75C41L219K";
const std::string kNeri = "NRIFNC60A01F839Z";
const std::string kGialli = "GLLMRC65D12H501A";
const std::string kBruni = "BRNLCU55E20F205B";

// The sections written by this build and their table-088 marks.
struct Mark {
  // Section letter, used only in failure messages.
  const char* section;
  // Offset of the section's one-character mark in the status record.
  size_t offset;
};
// The five main-module marks the tests check together. After a run, each section that received
// data shows "X" here and each section the run left alone shows a blank.
const Mark kMainMarks[] = {
    {"A", status::MARK_A.offset}, {"C", status::MARK_C.offset}, {"E", status::MARK_E.offset},
    {"F", status::MARK_F.offset}, {"J", status::MARK_J.offset},
};

// Each test seeds declarations, writes an IVADAT export file, runs the binary through Run and then
// reopens the archive for every read. Every check therefore sees what the binary stored on disk,
// not any state this process holds.
class SectionSequenceTest : public testsupport::InstalledRootTest {
 protected:
  // Runs datmove for user 1 with run arguments 5 and 6 as given; returns the data rows
  // of the import log.
  std::vector<std::string> Run(const std::string& option5 = "0", const std::string& accumulate = "0") {
    // Arguments 5 and 6 come from the caller and the rest are fixed. The exit status is checked
    // only after the log is read, because the expected code depends on the rows.
    Outcome run =
        RunShell(std::string("'") + DATMOVE_BINARY + "' C D 'C:\\EXPORT' 1 " + option5 + " " + accumulate + " 0 1 0");
    std::vector<std::string> rows;
    // The log is read only after the process has ended. A run whose log has no data lines yields
    // an empty vector.
    const std::string log = testsupport::TempRoot::ReadFile(testsupport::DemoLogFolder(root_.path()) / "IMPOR001.TXT");
    size_t at = 0;
    // Splits the log at CRLF pairs and keeps lines from the seventh on. A last line without CRLF
    // still counts because `end` falls back to the log size; `at` then passes the end and the loop
    // stops.
    for (int line = 0; at < log.size(); ++line) {
      size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      if (line >= 6) rows.push_back(log.substr(at, end - at));
      at = end + 2;
    }
    // 0 when every row carries the transferred mark, else 4.
    const bool every_row_marked =
        std::all_of(rows.begin(), rows.end(), [](const std::string& row) { return row.substr(31, 2) == " X"; });
    // For example, the intercalare test logs four rows without the mark, so that run must exit
    // with 4.
    EXPECT_EQ(run.status, every_row_marked ? 0 : 4) << run.output;
    return rows;
  }

  // All declarations are seeded through one open archive. If it cannot be opened, ASSERT_TRUE
  // returns from Seed and the test fails before any run.
  void Seed(const std::vector<testsupport::SeedDeclaration>& declarations) {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    for (const auto& declaration : declarations) archive.Seed(declaration);
  }

  // Changes the stored record of `table` of declaration `number` and module `module`.
  void Modify(int16_t table, int number, int16_t module, const std::function<void(archive::ClsRs&)>& change) {
    // Each call opens its own archive, so the change is stored before the next Run starts the
    // binary.
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    char key[8];
    // Declaration numbers are zero-padded to four digits, so 2 becomes "0002". This is the
    // front-page key under which the record of `table` is read.
    std::snprintf(key, sizeof key, "%04d", number);
    archive::SetCurrentModule(module);
    archive::SetKeyPadre(front_page::kTable, key);
    // Image, position and changed state of the table are cleared before the read, so leftover
    // state from an earlier call in this process cannot mix into the record.
    archive::ClearRecordImage(table);
    archive::ClearRecordPosition(table);
    archive::ClearChanged(table);
    archive::ClsRs* record_set = archive::RecordSetOf(archive::CurrentBuffer(), table);
    bool isNew = false;
    // isNew comes back true when no stored record matches the key. The ASSERT then stops the test
    // before `change` runs on an empty record.
    archive::ReadByRecordKey(1, isNew);
    ASSERT_FALSE(isNew) << "table " << table << " has no record for " << key;
    change(*record_set);
    archive::RecordSetOf(archive::CurrentBuffer(), table);
    // The changed record is written back through UpdateTableRecord, which must return 0; any other
    // result ends the test here.
    archive::FormContext().BufState(2);
    ASSERT_EQ(archive::UpdateTableRecord(), 0);
  }

  // Opens a new archive on each call, so records written by the last Run are visible. Callers
  // compare whole record images or fixed-offset slices of them.
  std::vector<std::string> Records(int16_t table) const {
    testsupport::OpenArchive archive;
    return archive.Records(table);
  }

  // The export folder of the demo installation below root_, where WriteIvadat and the taxpayer XML
  // files are placed.
  fs::path ExportFolder() const { return testsupport::DemoExportFolder(root_.path()); }
  // The demo company folder, which receives the register files and the copied taxpayer XML files.
  fs::path CompanyFolder() const { return testsupport::DemoCompanyFolder(root_.path()); }
  // The tests expect the log rows in the same order as the records passed here; the intercalare
  // test relies on this for its six rows.
  void WriteIvadat(const std::vector<ExportRecord>& records) const {
    testsupport::WriteExportFile(ExportFolder(), ivadat::kTable, records);
  }
  // The register file of a declaration, for example "0001" gives COLORDATA0001.XML in the company
  // folder.
  std::string RegisterFile(const std::string& number) const {
    return testsupport::TempRoot::ReadFile(CompanyFolder() / ("COLORDATA" + number + ".XML"));
  }
};

// Zero-padded to 12 digits, for example 1001 gives "000000001001", the form the export's amount
// fields carry here.
std::string Amount12(long long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%012lld", value);
  return text;
}

// An IVADAT record of a taxpayer: type 1, module kind and number, status letter.
ExportRecord Ivadat(const std::string& tax_code, char kind = '0', const std::string& module = "0000",
                    const std::string& letter = " ") {
  // Type 1 with a blank key suffix and a blank simulation mark. The defaults are module kind '0',
  // module number "0000" and a blank status letter, which the intercalare test treats as a
  // regime-1 main module.
  ExportRecord record(ivadat::kTable);
  record.TaxCode(tax_code).KeySuffix(" ").Type(1).Simulation(" ");
  record.At(ivadat::MODULE_KIND.offset, std::string(1, kind))
      .At(ivadat::MODULE_NUMBER.offset, module)
      .At(ivadat::STATUS_LETTER.offset, letter);
  return record;
}

// One value in each section of this build: A field 18 (text) and 21, C column 0 of row
// 0 and the total, E the first and the out-of-run amount, F the first amount and the
// flag of field 141, J field 22 and the list value of field 47.
ExportRecord& FillSections(ExportRecord& record, long long base = 0) {
  // With base 0 the values land as follows: F23 to A21 (1001), F58 to C9 (11), F106 to C13 (31,
  // only with run argument 5 = 1), F130 to C87 (99), F131 to C88, F133 to E9 (5), F670 to E13
  // (13), F171 to F9 (7), F239 to F141, F254 to J22 (3) and F258 to J47 (2).
  record.At(ivadat::F20.offset, "ATTIVITA")
      .At(ivadat::F23.offset, Amount12(base + 1001))
      .At(ivadat::F58.offset, Amount12(base + 11))
      .At(ivadat::F106.offset, Amount12(base + 31))  // an option row
      .At(ivadat::F130.offset, Amount12(base + 99))
      .At(ivadat::F131.offset, "X")
      .At(ivadat::F133.offset, Amount12(base + 5))
      .At(ivadat::F670.offset, Amount12(base + 13))
      .At(ivadat::F171.offset, Amount12(base + 7))
      .At(ivadat::F239.offset, "X")
      .At(ivadat::F254.offset, Amount12(base + 3))
      .At(ivadat::F258.offset, "2");
  // Returns the same record, so a test can change one field afterwards and export it again with
  // every other value kept.
  return record;
}

// Checks one regime-1 main module: the stored values of each section, its status marks and stamps,
// and the register entries.
TEST_F(SectionSequenceTest, FirstTransferWritesTheSectionsMarksAndRegister) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 1}});
  ExportRecord record = Ivadat(kRossi);
  WriteIvadat({FillSections(record)});
  // Exactly one row is expected: declaration 0001, taken over, empty message. Run also expects
  // exit code 0 because the row carries the mark.
  EXPECT_EQ(Run(), std::vector<std::string>{Row("0001", kRossi, 'O', 'Q', true, "")});

  const std::vector<std::string> a = Records(section_a::kTable);
  ASSERT_EQ(a.size(), 1u);
  // The 11-character key area starts with the declaration number 0001 and ends with module 0000.
  EXPECT_EQ(At(a[0], section_a::DECL_NUM.offset, 11), "0001011" + std::string("0000"));
  // The 8-character text is blank-padded to the 24 characters of field 18.
  EXPECT_EQ(At(a[0], section_a::F18.offset, 24), "ATTIVITA" + std::string(16, ' '));
  EXPECT_EQ(AmountAt(a[0], section_a::F21.offset), 1001);

  const std::vector<std::string> c = Records(section_c::kTable);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(AmountAt(c[0], section_c::F9.offset), 11);
  EXPECT_EQ(AmountAt(c[0], section_c::F13.offset), 0) << "option rows need run argument 5 = 1";
  EXPECT_EQ(AmountAt(c[0], section_c::F87.offset), 99);
  EXPECT_EQ(At(c[0], section_c::F88.offset, 1), "X");

  const std::vector<std::string> e = Records(section_e::kTable);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(AmountAt(e[0], section_e::F9.offset), 5);
  EXPECT_EQ(AmountAt(e[0], section_e::F13.offset), 13);

  const std::vector<std::string> f = Records(section_f::kTable);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(AmountAt(f[0], section_f::F9.offset), 7);
  EXPECT_EQ(At(f[0], section_f::F141.offset, 2), "X ");

  const std::vector<std::string> j = Records(section_j::kTable);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(AmountAt(j[0], section_j::F22.offset), 3);
  // Besides the two values, section J's indicator reads 1 after the transfer.
  EXPECT_EQ(IntegerAt(j[0], section_j::INDICATOR.offset), 1);
  EXPECT_EQ(IntegerAt(j[0], section_j::F47.offset), 2);

  // The sections of later parts wrote nothing; no intercalare.
  for (int16_t table : {section_o::kTable, section_m::kTable, section_t::kTable, section_l::kTable, prospect_a::kTable,
                        section_h::kTable, prospect_bc::kTable, section_k::kTable, prospect_d::kTable,
                        purchases::kTable, intercalare::kTable})
    EXPECT_TRUE(Records(table).empty()) << table;

  const std::vector<std::string> status = Records(status::kTable);
  ASSERT_EQ(status.size(), 1u);
  // All five main sections got data, so all five marks must be set.
  for (const Mark& mark : kMainMarks) EXPECT_EQ(At(status[0], mark.offset, 1), "X") << mark.section;
  for (size_t offset : {status::MARK_ACQ.offset, status::MARK_PA.offset, status::MARK_PBC.offset,
                        status::MARK_PD.offset, status::MARK_H.offset, status::MARK_K.offset, status::MARK_M.offset,
                        status::MARK_O.offset, status::MARK_T.offset})
    EXPECT_EQ(At(status[0], offset, 1), " ") << offset;
  EXPECT_EQ(At(status[0], status::MARK_ACCOUNTING.offset, 1), "X");
  EXPECT_EQ(At(status[0], status::IMPORT_STATUS.offset, 1), "X");
  EXPECT_EQ(At(status[0], status::STAMP_ACCOUNTING.offset, 3), "X  ");
  // find_first_not_of returns npos only when every character is a digit. The date and time vary
  // with the clock, so only their form is checked, plus the change date matching the transfer
  // date.
  EXPECT_EQ(At(status[0], status::TRANSFER_DATE.offset, 8).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(At(status[0], status::TRANSFER_TIME.offset, 6).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(At(status[0], status::CHANGE_DATE.offset, 8), At(status[0], status::TRANSFER_DATE.offset, 8));

  const std::string register_file = RegisterFile("0001");
  for (const char* table : {"<TAB011>", "<TAB013>", "<TAB016>", "<TAB017>", "<TAB032>"})
    EXPECT_NE(register_file.find(table), std::string::npos) << table;
  // The 1001 stored in section A field 21 appears as entry IP021 with from="CTB".
  EXPECT_NE(register_file.find("<IP021 from=\"CTB\">1001</IP021>"), std::string::npos) << register_file;
  // The slice from <TAB011> to </TAB011> limits the IP035 search to section A's entries. The
  // regime-3 test below expects IP035 to be absent there.
  const size_t a_start = register_file.find("<TAB011>");
  ASSERT_NE(a_start, std::string::npos);
  EXPECT_NE(register_file.substr(a_start, register_file.find("</TAB011>") - a_start).find("<IP035 from=\"CTB\""),
            std::string::npos)
      << "the full list registers 35";
}

// Shows that a repeated export stores and marks only the sections whose values differ from what is
// already stored.
TEST_F(SectionSequenceTest, UnchangedSectionsAreNeitherStoredNorMarked) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 1}});
  ExportRecord record = Ivadat(kRossi);
  WriteIvadat({FillSections(record)});
  // The first run stores all five sections and sets their marks.
  Run();
  const std::vector<std::string> a_before = Records(section_a::kTable);

  // The marks are cleared; a second export changes only section E.
  Modify(status::kTable, 1, 0, [](archive::ClsRs& status) {
    // Blanking 23 characters from MARK_A clears the first run's marks, so any mark seen after the
    // second run was set by that run.
    status.CampoString(status::MARK_A.offset, 23, false, std::string_view(std::string(23, ' ')));
  });
  // `record` still carries the FillSections values, so only E field 9 differs, going from 5 to 6.
  record.At(ivadat::F133.offset, Amount12(6));
  WriteIvadat({record});
  EXPECT_EQ(Run(), std::vector<std::string>{Row("0001", kRossi, 'O', 'Q', true, "")});

  const std::vector<std::string> status = Records(status::kTable);
  ASSERT_EQ(status.size(), 1u);
  for (const Mark& mark : kMainMarks)
    EXPECT_EQ(At(status[0], mark.offset, 1), std::string(mark.section) == "E" ? "X" : " ") << mark.section;
  // Section A's stored image is identical byte for byte, so the unchanged section was not
  // rewritten.
  EXPECT_EQ(Records(section_a::kTable), a_before);
  ASSERT_EQ(Records(section_e::kTable).size(), 1u);
  EXPECT_EQ(AmountAt(Records(section_e::kTable)[0], section_e::F9.offset), 6);
}

// One declaration's case: whether it was closed before the run, its status letter, whether the row
// is taken over, its closed mark afterwards, and its import status afterwards.
struct LetterCase {
  const char* name;
  bool closed;
  const char* letter;
  bool transferred;
  const char* closed_after;
  const char* import_status;  // table 088 offset 179 afterwards
};

// Six declarations in one run, each paired by index with one status-letter case, plus one
// declaration of regime 4.
TEST_F(SectionSequenceTest, StatusLettersReopenAndSetTheImportStatus) {
  const std::vector<std::string> codes = {kRossi, kVerdi, kBianchi, kNeri, kGialli, kBruni};
  // From the rows below: closed without a letter or with X, a declaration is refused and stays
  // closed. T and lower-case m reopen it and give P. An open one gives X with M and P with X.
  const LetterCase cases[] = {
      {"ClosedWithoutLetter", true, " ", false, "X", " "},
      {"ClosedReopenedByT", true, "T", true, " ", "P"},
      {"ClosedReopenedByLowerM", true, "m", true, " ", "P"},
      {"OpenWithM", false, "M", true, " ", "X"},
      {"OpenWithX", false, "X", true, " ", "P"},
      {"ClosedWithX", true, "X", false, "X", " "},
  };
  std::vector<testsupport::SeedDeclaration> seeds;
  std::vector<ExportRecord> records;
  std::vector<std::string> expected_rows;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    // Declaration i + 1 is seeded open or closed as its case says.
    seeds.push_back({.number = number, .code = codes[i] + " ", .type = 1, .regime = 1, .closed = cases[i].closed});
    ExportRecord record = Ivadat(codes[i], '0', "0000", cases[i].letter);
    record.At(ivadat::F20.offset, "TESTO");
    records.push_back(record);
    // "000" + number keeps four digits only for numbers 1 to 9. A refused row carries no mark and
    // the message "Dichiarazione chiusa".
    expected_rows.push_back(Row("000" + std::to_string(number), codes[i], 'O', 'Q', cases[i].transferred,
                                cases[i].transferred ? "" : "Dichiarazione chiusa"));
  }
  // A declaration of a regime outside 1 to 3: nothing written, no row.
  seeds.push_back({.number = 9, .code = "ZZZZZZ99Z99Z999Z ", .type = 1, .regime = 4});
  // Declaration 9 has regime 4. Its record is exported, but no row is expected for it.
  records.push_back(Ivadat("ZZZZZZ99Z99Z999Z").At(ivadat::F20.offset, "TESTO"));
  Seed(seeds);
  WriteIvadat(records);
  // Some rows lack the mark, so Run expects exit code 4 here.
  EXPECT_EQ(Run(), expected_rows);

  const std::vector<std::string> status = Records(status::kTable);
  const std::vector<std::string> a = Records(section_a::kTable);
  // Seven status records: the six cases and declaration 9, which has a status record although
  // nothing is transferred for it.
  ASSERT_EQ(status.size(), codes.size() + 1);
  size_t written = 0;
  // The loop relies on status records coming back in key order, so status[i] is declaration i + 1.
  // Section A records exist only for transferred cases, so `written` walks them in step.
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(At(status[i], status::CLOSED.offset, 1), cases[i].closed_after);
    EXPECT_EQ(At(status[i], status::IMPORT_STATUS.offset, 1), cases[i].import_status);
    EXPECT_EQ(At(status[i], status::MARK_ACCOUNTING.offset, 1), cases[i].transferred ? "X" : " ");
    if (cases[i].transferred) {
      ASSERT_LT(written, a.size());
      EXPECT_EQ(At(a[written], section_a::DECL_NUM.offset, 4), "000" + std::to_string(i + 1));
      EXPECT_EQ(At(status[i], status::MARK_A.offset, 1), "X");
      ++written;
    }
  }
  // No section A record exists beyond the transferred cases, neither for the refused declarations
  // nor for regime 4.
  EXPECT_EQ(written, a.size());
  EXPECT_EQ(At(status.back(), 70, 1), " ") << "regime 4";
}

// One regime-3 declaration with six records. Two new intercalari are accepted and four records are
// refused, each with its own message.
TEST_F(SectionSequenceTest, IntercalariOfRegimeThree) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 3}});
  // Kind '3' and module 0003 carry the activity text and E field 9 = 5.
  ExportRecord first = Ivadat(kRossi, '3', "0003");
  first.At(ivadat::F20.offset, "INTERCALARE").At(ivadat::F133.offset, Amount12(5));
  // The same module 0003 with kind '4' and E field 9 = 9. Its refusal must leave module 0003's E
  // value at 5.
  ExportRecord other_kind = Ivadat(kRossi, '4', "0003");
  other_kind.At(ivadat::F133.offset, Amount12(9));
  // Kind '4' and module 0012 with an F amount.
  ExportRecord second = Ivadat(kRossi, '4', "0012");
  second.At(ivadat::F171.offset, Amount12(8));
  WriteIvadat({
      first,                        // new intercalare 3 of kind 1
      other_kind,                   // module 3 is stored with kind 1: row 6
      Ivadat(kRossi, '3', "0000"),  // module number 0: row 11
      Ivadat(kRossi, '0', "0000"),  // a regime-1 module kind: row 3
      Ivadat(kRossi, '2', "0005"),  // the main module with a module number: row 3
      second,                       // new intercalare 12 of kind 2
  });
  // Rows follow the record order. Four lack the mark, so Run expects exit code 4.
  EXPECT_EQ(Run(),
            (std::vector<std::string>{
                Row("0001", kRossi, 'O', 'Q', true, ""),
                Row("0001", kRossi, 'O', 'Q', false, "Intercalare 0003 ha un regime diverso da quello da trasferire"),
                Row("0001", kRossi, 'O', 'Q', false, "Intercalare 0 non ammesso per intercalare quater"),
                Row("0001", kRossi, 'O', 'Q', false, "Regime diverso da quello da trasferire"),
                Row("0001", kRossi, 'O', 'Q', false, "Regime diverso da quello da trasferire"),
                Row("0001", kRossi, 'O', 'Q', true, ""),
            }));

  const std::vector<std::string> intercalari = Records(intercalare::kTable);
  // From these records, kind '3' is stored as intercalare kind 1 and kind '4' as kind 2.
  ASSERT_EQ(intercalari.size(), 2u);
  EXPECT_EQ(ModuleOf(intercalari[0]), "0003");
  EXPECT_EQ(IntegerAt(intercalari[0], intercalare::KIND.offset), 1);
  EXPECT_EQ(At(intercalari[0], intercalare::MARK_A.offset, 9), "X X     X") << "marks of A and E, transferred";
  EXPECT_EQ(ModuleOf(intercalari[1]), "0012");
  EXPECT_EQ(IntegerAt(intercalari[1], intercalare::KIND.offset), 2);
  EXPECT_EQ(At(intercalari[1], intercalare::MARK_A.offset, 9), "   X    X") << "mark of F, transferred";

  // Section records of the modules; the refused kind changed nothing in module 3.
  const std::vector<std::string> a = Records(section_a::kTable);
  ASSERT_EQ(a.size(), 1u);
  // Section A is stored only for module 0003, the only record with A's text.
  EXPECT_EQ(ModuleOf(a[0]), "0003");
  const std::vector<std::string> e = Records(section_e::kTable);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(ModuleOf(e[0]), "0003");
  // 5, not 9: the record of the other kind did not overwrite module 0003.
  EXPECT_EQ(AmountAt(e[0], section_e::F9.offset), 5);
  const std::vector<std::string> f = Records(section_f::kTable);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(ModuleOf(f[0]), "0012");
  // No record sets a section C field, so no module has a C record.
  EXPECT_TRUE(Records(section_c::kTable).empty());

  // Section L of each new intercalare exists, empty.
  const std::vector<std::string> l = Records(section_l::kTable);
  // Section L is created empty for each of the two new intercalari, in module order.
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(ModuleOf(l[0]), "0003");
  EXPECT_EQ(ModuleOf(l[1]), "0012");

  // The status record is stamped; the main-module marks stay blank.
  const std::vector<std::string> status = Records(status::kTable);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(At(status[0], status::MARK_ACCOUNTING.offset, 1), "X");
  EXPECT_EQ(At(status[0], status::IMPORT_STATUS.offset, 1), "X");
  // All data went to intercalari, so none of the main-module marks is set.
  for (const Mark& mark : kMainMarks) EXPECT_EQ(At(status[0], mark.offset, 1), " ") << mark.section;

  // The register keeps the module of each entry.
  const std::string register_file = RegisterFile("0001");
  // Register entries are grouped under a CSTM element named after each module; module 0000 has
  // none because nothing was stored for it.
  EXPECT_NE(register_file.find("<CSTM0003>"), std::string::npos);
  EXPECT_NE(register_file.find("<CSTM0012>"), std::string::npos);
  EXPECT_EQ(register_file.find("<CSTM0000>"), std::string::npos);
}

// A regime-3 main module (kind '2', module 0000) gets sections A and C but no E, F, J or L, even
// though the record sets E and F amounts.
TEST_F(SectionSequenceTest, RegimeThreeMainModuleWritesNeitherENorF) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 3}});
  ExportRecord record = Ivadat(kRossi, '2', "0000");
  record.At(ivadat::F20.offset, "ATTIVITA")
      .At(ivadat::F50.offset, Amount12(4))
      .At(ivadat::F58.offset, Amount12(11))
      .At(ivadat::F133.offset, Amount12(5))
      .At(ivadat::F171.offset, Amount12(7));
  WriteIvadat({record});
  // The row is taken over although E and F are not written.
  EXPECT_EQ(Run(), std::vector<std::string>{Row("0001", kRossi, 'O', 'Q', true, "")});

  EXPECT_EQ(Records(section_a::kTable).size(), 1u);
  EXPECT_EQ(Records(section_c::kTable).size(), 1u);
  for (int16_t table :
       {section_e::kTable, section_f::kTable, section_j::kTable, section_l::kTable, intercalare::kTable})
    EXPECT_TRUE(Records(table).empty()) << table;
  const std::vector<std::string> status = Records(status::kTable);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(At(status[0], status::MARK_A.offset, 1), "X");
  EXPECT_EQ(At(status[0], status::MARK_C.offset, 1), "X");
  // Two blank characters from MARK_E's offset; the test's name expects neither E nor F to be
  // marked.
  EXPECT_EQ(At(status[0], status::MARK_E.offset, 2), "  ");
  // The short list of this regime does not register fields 35 and 37.
  const std::string register_file = RegisterFile("0001");
  const size_t a_start = register_file.find("<TAB011>");
  ASSERT_NE(a_start, std::string::npos) << register_file;
  // Slice of section A's register entries, from its opening tag to its closing tag.
  const std::string a_entries = register_file.substr(a_start, register_file.find("</TAB011>") - a_start);
  EXPECT_NE(a_entries.find("<IP018"), std::string::npos);
  EXPECT_EQ(a_entries.find("<IP035"), std::string::npos) << a_entries;
  EXPECT_EQ(a_entries.find("<IP037"), std::string::npos) << a_entries;
}

// An intercalare record with a value its module kind refuses in section A. The row is still taken
// over and the other sections are still stored.
TEST_F(SectionSequenceTest, ValueTheModuleKindRefusesListsTheSection) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 3}});
  // An intercalare may not carry the amount of field 35 (offset 393) of section A.
  ExportRecord record = Ivadat(kRossi, '3', "0001");
  record.At(ivadat::F20.offset, "ATTIVITA").At(ivadat::F50.offset, Amount12(4)).At(ivadat::F133.offset, Amount12(5));
  WriteIvadat({record});
  // The row carries the mark, and its message column holds "A", the letter of the refused section.
  EXPECT_EQ(Run(), std::vector<std::string>{Row("0001", kRossi, 'O', 'Q', true, "A")});

  EXPECT_TRUE(Records(section_a::kTable).empty()) << "the refused section is not stored";
  ASSERT_EQ(Records(section_e::kTable).size(), 1u);
  const std::vector<std::string> intercalari = Records(intercalare::kTable);
  ASSERT_EQ(intercalari.size(), 1u);
  // Section A's intercalare mark stays blank, while E's mark and the transferred mark are set.
  EXPECT_EQ(At(intercalari[0], intercalare::MARK_A.offset, 1), " ");
  EXPECT_EQ(At(intercalari[0], intercalare::MARK_E.offset, 1), "X");
  EXPECT_EQ(At(intercalari[0], intercalare::TRANSFERRED.offset, 1), "X");
  // No section A register block is written for the refused section.
  EXPECT_EQ(RegisterFile("0001").find("<TAB011>"), std::string::npos);
}

// Shows which section A amounts add up under run argument 6 and which are replaced.
TEST_F(SectionSequenceTest, AccumulateDoublesOnTheSecondRun) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 1}});
  // SUBJECT_TYPE is set to 1 on the front page before the first run.
  Modify(front_page::kTable, 1, 0,
         [](archive::ClsRs& front) { front.CampoInteger(front_page::SUBJECT_TYPE.offset, 1); });  // the optional block
  ExportRecord record = Ivadat(kRossi);
  // F33 = 6, F37 = 10, F23 = 7, F35 = "1" and F36 = "002".
  record.At(ivadat::F23.offset, Amount12(7))
      .At(ivadat::F33.offset, Amount12(6))
      .At(ivadat::F35.offset, "1")
      .At(ivadat::F36.offset, "002")
      .At(ivadat::F37.offset, Amount12(10));
  WriteIvadat({record});

  Run("0", "1");
  // Two accumulating runs of the same export: A29 = 6 + 6 = 12 and A76 = 10 + 10 = 20, while A21
  // stays 7 because it is replaced. OPT_COUNT reads 2.
  Run("0", "1");
  std::vector<std::string> a = Records(section_a::kTable);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(AmountAt(a[0], section_a::F29.offset), 12);
  EXPECT_EQ(AmountAt(a[0], section_a::F76.offset), 20);
  EXPECT_EQ(AmountAt(a[0], section_a::F21.offset), 7);
  EXPECT_EQ(IntegerAt(a[0], section_a::OPT_COUNT.offset), 2);

  // A run without accumulation replaces the sums with the exported values, giving 6 and 10.
  Run("0", "0");
  a = Records(section_a::kTable);
  EXPECT_EQ(AmountAt(a[0], section_a::F29.offset), 6);
  EXPECT_EQ(AmountAt(a[0], section_a::F76.offset), 10);
}

// The option rows (C field 13 from F106) are written only with run argument 5 = 1, and not for a
// declaration whose status flag is set.
TEST_F(SectionSequenceTest, OptionRowsFollowRunArgumentFiveAndTheStatusFlag) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 1},
        {.number = 2, .code = kVerdi + " ", .type = 1, .regime = 1}});
  // Only declaration 2 gets the status flag before the run.
  Modify(status::kTable, 2, 0, [](archive::ClsRs& status) {
    status.CampoString(status::STATUS_FLAG.offset, 1, false, std::string_view("X"));
  });
  ExportRecord rossi = Ivadat(kRossi);
  ExportRecord verdi = Ivadat(kVerdi);
  WriteIvadat({FillSections(rossi), FillSections(verdi)});
  // Argument 5 = 1: declaration 1's C13 becomes 31 from F106, while declaration 2's stays 0.
  Run("1", "0");
  const std::vector<std::string> c = Records(section_c::kTable);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(AmountAt(c[0], section_c::F13.offset), 31);
  EXPECT_EQ(AmountAt(c[1], section_c::F13.offset), 0) << "the status flag holds the option rows back";
}

// Shows that a user's edit to section A survives a later run only where FORCE_DATA is set.
TEST_F(SectionSequenceTest, ForceDataKeepsTheUsersChange) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 1},
        {.number = 2, .code = kVerdi + " ", .type = 1, .regime = 1}});
  ExportRecord rossi = Ivadat(kRossi);
  ExportRecord verdi = Ivadat(kVerdi);
  rossi.At(ivadat::F20.offset, "PRIMA").At(ivadat::F23.offset, Amount12(100));
  verdi.At(ivadat::F20.offset, "PRIMA").At(ivadat::F23.offset, Amount12(100));
  WriteIvadat({rossi, verdi});
  // First run: both section A records get "PRIMA" in field 18 and 100 in field 21.
  Run();

  // The user changes field 18 of both; only Rossi's section has the force-data flag.
  Modify(section_a::kTable, 1, 0, [](archive::ClsRs& a) {
    // Both declarations get the same edit to field 18; only declaration 1 also gets FORCE_DATA
    // set, just below.
    a.CampoString(section_a::F18.offset, 24, false, std::string_view("UTENTE"));
    a.CampoString(section_a::FORCE_DATA.offset, 1, false, std::string_view("X"));
  });
  Modify(section_a::kTable, 2, 0,
         [](archive::ClsRs& a) { a.CampoString(section_a::F18.offset, 24, false, std::string_view("UTENTE")); });
  rossi.At(ivadat::F20.offset, "SECONDA").At(ivadat::F23.offset, Amount12(111));
  verdi.At(ivadat::F20.offset, "SECONDA").At(ivadat::F23.offset, Amount12(111));
  // The second export brings "SECONDA" and 111.
  WriteIvadat({rossi, verdi});
  Run();

  const std::vector<std::string> a = Records(section_a::kTable);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(At(a[0], section_a::F18.offset, 24), "UTENTE" + std::string(18, ' ')) << "the user's change stays";
  // FORCE_DATA keeps the user's field 18, but field 21, which the user did not edit, still takes
  // 111.
  EXPECT_EQ(AmountAt(a[0], section_a::F21.offset), 111) << "an unchanged registered field takes the new value";
  EXPECT_EQ(At(a[1], section_a::F18.offset, 24), "SECONDA" + std::string(17, ' ')) << "no force-data flag";
  EXPECT_EQ(AmountAt(a[1], section_a::F21.offset), 111);
}

// ---- The taxpayer's XML file ----

TEST_F(SectionSequenceTest, TaxpayersXmlFileIsCopiedIntoTheCompanyFolder) {
  // A regime-1 declaration with a main-module record and a regime-3 declaration whose only record
  // is an intercalare.
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 1},
        {.number = 2, .code = kVerdi + " ", .type = 1, .regime = 3}});
  // Taxpayer files sit in the export folder as tax code + "_.XML". A stale copy with "old" in the
  // company folder must be overwritten.
  root_.WriteFile(ExportFolder() / (kRossi + "_.XML"), "<rossi/>");
  root_.WriteFile(ExportFolder() / (kVerdi + "_.XML"), "<verdi/>");
  root_.WriteFile(CompanyFolder() / (kRossi + "_.XML"), "old");
  // Verdi's record is an intercalare: no main row, no copy.
  WriteIvadat({Ivadat(kRossi), Ivadat(kVerdi, '3', "0001")});
  Run();
  // The copy replaced "old" with the export folder's content.
  EXPECT_EQ(testsupport::TempRoot::ReadFile(CompanyFolder() / (kRossi + "_.XML")), "<rossi/>");
  EXPECT_FALSE(fs::exists(CompanyFolder() / (kVerdi + "_.XML")));
}

TEST_F(SectionSequenceTest, DeclarationCodesThatAreNoPlainNameCopyNothing) {
  // Tax codes of 16 characters that would lead a joined path out of its folder, or that
  // the file system refuses. Each declaration exists, so its record reaches the copy.
  struct Case {
    // A 16-character code used both as the declaration code and as the file-name stem.
    std::string tax_code;
    // Whether its "_.XML" file must end up in the company folder.
    bool copied;  // into the company folder itself
  };
  // Five codes hold path separators, a drive prefix, a control character or wildcard characters,
  // and none may be copied. The last has leading dots but no separator, stays a plain name and is
  // copied.
  const std::vector<Case> cases = {
      {"..\\SECRETS\\EVIL0", false}, {"../SECRETS/EVIL1", false},
      {"D:SECRETSEVIL2XX", false},   {std::string("\x01") + "SECRETSEVIL3XXX", false},
      {"EVIL4XX*SECRETS?", false},   {"..SECRETSEVIL5XX", true},  // dots without a separator stay inside the folder
  };
  std::vector<testsupport::SeedDeclaration> seeds;
  std::vector<ExportRecord> records;
  std::vector<std::string> expected_rows;
  for (size_t i = 0; i < cases.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    seeds.push_back({.number = number, .code = cases[i].tax_code + " ", .type = 1, .regime = 1});
    ExportRecord record = Ivadat(cases[i].tax_code);
    record.At(ivadat::F20.offset, "TESTO");
    records.push_back(record);
    // The log prints a control character as a blank, so the expected row is built from the blanked
    // code.
    std::string printed = cases[i].tax_code;  // a control character is printed as a blank
    for (char& c : printed)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    // Every row is taken over: refusing the copy does not refuse the transfer.
    expected_rows.push_back(Row("000" + std::to_string(number), printed, 'O', 'Q', true, ""));
  }
  Seed(seeds);
  WriteIvadat(records);
  // Bait where a joined path would look: above the export folder and inside it.
  root_.WriteFile(root_.Drive('c') / "SECRETS" / "EVIL0_.XML", "bait0");
  root_.WriteFile(root_.Drive('c') / "SECRETS" / "EVIL1_.XML", "bait1");
  // Files named after cases 3 and 5 inside the export folder: only case 5's "plain" file may be
  // copied.
  root_.WriteFile(ExportFolder() / (cases[3].tax_code + "_.XML"), "bait3");
  root_.WriteFile(ExportFolder() / (cases[5].tax_code + "_.XML"), "plain");

  EXPECT_EQ(Run(), expected_rows) << "the transfer itself goes through";

  // No SECRETS folder appears next to the company folder or on drive d.
  const fs::path archive_folder = CompanyFolder().parent_path();
  EXPECT_FALSE(fs::exists(archive_folder / "SECRETS"));
  EXPECT_FALSE(fs::exists(root_.Drive('d') / "SECRETS"));
  std::vector<std::string> xml_files;
  // Collects the company folder's XML files other than the COLORDATA register files.
  for (const auto& entry : fs::directory_iterator(CompanyFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".XML" && name.rfind("COLORDATA", 0) != 0)
      xml_files.push_back(name);
  }
  // Only case 5's file is copied, and its content matches the export folder's copy.
  EXPECT_EQ(xml_files, std::vector<std::string>{cases[5].tax_code + "_.XML"});
  EXPECT_EQ(testsupport::TempRoot::ReadFile(CompanyFolder() / (cases[5].tax_code + "_.XML")), "plain");
  // Section A was stored for all six declarations, whatever happened to their files.
  EXPECT_EQ(Records(section_a::kTable).size(), cases.size());
}

// One value or more in each of sections H, M, K, L, O and T.
ExportRecord& FillLaterSections(ExportRecord& record) {
  // Amounts given as 15-character decimal text (for example 1234.56) or as 12-digit integers. The
  // trailing notes name the field each one fills.
  record
      .At(ivadat::F279.offset, "000000000100.00")  // H pair 0, first amount
      .At(ivadat::F295.offset, "000000000030.00")  // H pair 0, second amount
      .At(ivadat::F312.offset, "000000001234.56")  // H field 43
      .At(ivadat::F313.offset, "3")                // H field 42
      .At(ivadat::F314.offset, Amount12(40))       // M field 8
      .At(ivadat::F326.offset, "01234567890")      // K field 7
      .At(ivadat::F330.offset, Amount12(50))       // K field 13
      .At(ivadat::F466.offset, Amount12(60))       // L field 17 (accumulates)
      .At(ivadat::F492.offset, Amount12(70))       // L field 127, sets the indicator
      .At(ivadat::F503.offset, "X")                // O: copy the flags
      .At(ivadat::F504.offset, "x")                // O field 7
      .At(ivadat::F621.offset, Amount12(80));      // T field 11
  return record;
}

// The entries of one table of a register file, in document order ("IP043", ...).
std::vector<std::string> RegisterEntries(const std::string& document, const std::string& table) {
  // Returns an empty list when the table's opening tag is absent.
  std::vector<std::string> entries;
  const size_t start = document.find("<" + table + ">");
  if (start == std::string::npos) return entries;
  const size_t end = document.find("</" + table + ">", start);
  // Each "<IP" between the table's tags adds the five characters after '<', for example "IP043".
  // If the closing tag is missing, `end` is npos and the scan runs to the end of the document.
  for (size_t at = document.find("<IP", start); at < end; at = document.find("<IP", at + 1))
    entries.push_back(document.substr(at + 1, 5));
  return entries;
}

std::vector<std::string> Entries(std::initializer_list<int> fields) {
  std::vector<std::string> names;
  char name[8];
  for (int field : fields) {
    // %03d pads to three digits, so 8 gives "IP008" and 127 gives "IP127". The 8-character buffer
    // leaves room for the terminator.
    std::snprintf(name, sizeof name, "IP%03d", field);
    names.push_back(name);
  }
  return names;
}

// One export fills sections H, M, K, L, O and T. It checks their stored values, marks and register
// entries, then repeats the export with accumulation.
TEST_F(SectionSequenceTest, SectionsHToTAreStoredMarkedRegisteredAndAccumulated) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 1}});
  ExportRecord record = Ivadat(kRossi);
  WriteIvadat({FillLaterSections(record)});
  EXPECT_EQ(Run(), std::vector<std::string>{Row("0001", kRossi, 'O', 'Q', true, "")});

  // Section H's table 023 record is stored alongside table 024 even though the export sets no
  // field of its own.
  ASSERT_EQ(Records(section_h_anti::kTable).size(), 1u) << "table 023 is stored with table 024";
  std::vector<std::string> h = Records(section_h::kTable);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(AmountAt(h[0], section_h::F10.offset), 100);
  EXPECT_EQ(AmountAt(h[0], section_h::F11.offset), 30);
  EXPECT_EQ(AmountAt(h[0], section_h::F43.offset), 1234.56);
  EXPECT_EQ(IntegerAt(h[0], section_h::F42.offset), 3);
  ASSERT_EQ(Records(section_m::kTable).size(), 1u);
  EXPECT_EQ(AmountAt(Records(section_m::kTable)[0], section_m::F8.offset), 40);
  ASSERT_EQ(Records(section_k::kTable).size(), 1u);
  EXPECT_EQ(At(Records(section_k::kTable)[0], section_k::F7.offset, 11), "01234567890");
  EXPECT_EQ(AmountAt(Records(section_k::kTable)[0], section_k::F13.offset), 50);
  std::vector<std::string> l = Records(section_l::kTable);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(AmountAt(l[0], section_l::F17.offset), 60);
  EXPECT_EQ(AmountAt(l[0], section_l::F127.offset), 70);
  EXPECT_EQ(IntegerAt(l[0], section_l::INDICATOR.offset), 1);
  ASSERT_EQ(Records(section_o::kTable).size(), 1u);
  EXPECT_EQ(At(Records(section_o::kTable)[0], section_o::F7.offset, 2), "X ");
  ASSERT_EQ(Records(section_t::kTable).size(), 1u);
  EXPECT_EQ(AmountAt(Records(section_t::kTable)[0], section_t::F11.offset), 80);

  const std::vector<std::string> status = Records(status::kTable);
  ASSERT_EQ(status.size(), 1u);
  for (size_t offset : {status::MARK_H.offset, status::MARK_K.offset, status::MARK_M.offset, status::MARK_O.offset,
                        status::MARK_T.offset})
    EXPECT_EQ(At(status[0], offset, 1), "X") << offset;

  const std::string document = RegisterFile("0001");
  // Expected order of H's register entries: 43 and 42 first, then the 16 even fields 10 to 40,
  // then the 16 odd fields 11 to 41, 34 entries in all.
  std::vector<std::string> h_entries = Entries({43, 42});
  for (int field = 10; field <= 40; field += 2) h_entries.push_back(Entries({field})[0]);
  for (int field = 11; field <= 41; field += 2) h_entries.push_back(Entries({field})[0]);
  EXPECT_EQ(RegisterEntries(document, "TAB024"), h_entries);
  EXPECT_EQ(RegisterEntries(document, "TAB014"), Entries({8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(RegisterEntries(document, "TAB026"), Entries({7, 13, 14}));
  EXPECT_EQ(RegisterEntries(document, "TAB019"), Entries({17, 24, 26, 27, 31, 32, 34, 47, 48, 126, 57, 127, 128}));
  // Section O is stored and marked, yet has no register entries.
  EXPECT_TRUE(RegisterEntries(document, "TAB010").empty()) << "section O never registers";
  EXPECT_EQ(RegisterEntries(document, "TAB015").size(), 44u);
  EXPECT_NE(document.find("<IP043 from=\"CTB\">1234.56</IP043>"), std::string::npos) << document;

  // The same export with the accumulate option: sums, and section H's pair netted.
  WriteIvadat({record});
  // The same record is exported again, now with run argument 6 = 1.
  EXPECT_EQ(Run("0", "1"), std::vector<std::string>{Row("0001", kRossi, 'O', 'Q', true, "")});
  h = Records(section_h::kTable);
  ASSERT_EQ(h.size(), 1u);
  // The pair is netted on the first side: (100 + 100) - (30 + 30) = 140, and the second side
  // becomes 0.
  EXPECT_EQ(AmountAt(h[0], section_h::F10.offset), 140) << "(100 + 100) - (30 + 30) stays on the first side";
  EXPECT_EQ(AmountAt(h[0], section_h::F11.offset), 0);
  // 1234.56 doubled gives 2469.12; M gives 40 + 40, L17 gives 60 + 60 and T11 gives 80 + 80.
  EXPECT_DOUBLE_EQ(AmountAt(h[0], section_h::F43.offset), 2469.12);
  EXPECT_EQ(AmountAt(Records(section_m::kTable)[0], section_m::F8.offset), 80);
  // Section K and L field 127 keep the exported value instead of summing.
  EXPECT_EQ(AmountAt(Records(section_k::kTable)[0], section_k::F13.offset), 50) << "section K always replaces";
  l = Records(section_l::kTable);
  EXPECT_EQ(AmountAt(l[0], section_l::F17.offset), 120);
  EXPECT_EQ(AmountAt(l[0], section_l::F127.offset), 70) << "field 127 is replaced";
  EXPECT_EQ(AmountAt(Records(section_t::kTable)[0], section_t::F11.offset), 160);
}

// One amount in each prospect, and the amount that sets prospect B's field 30.
ExportRecord& FillProspects(ExportRecord& record) {
  record
      .At(ivadat::F343.offset, "000000000111.11")   // A field 9
      .At(ivadat::F354.offset, "000000000222.22")   // B field 10
      .At(ivadat::F370.offset, "000000000001.00")   // B: sets field 30
      .At(ivadat::F390.offset, "000000000333.33")   // C field 63
      .At(ivadat::F400.offset, "000000000444.44")   // D field 11
      .At(ivadat::F442.offset, "000000000555.55");  // purchases field 8
  return record;
}

// One regime-1 main module and one regime-3 intercalare of kind '3' (intercalare kind 1) receive
// the same prospect values.
TEST_F(SectionSequenceTest, EveryProspectOfTheMainModuleAndOfAnIntercalareOfKindOne) {
  Seed({{.number = 1, .code = kRossi + " ", .type = 1, .regime = 1},
        {.number = 2, .code = kVerdi + " ", .type = 1, .regime = 3}});
  ExportRecord main_module = Ivadat(kRossi);
  ExportRecord intercalare = Ivadat(kVerdi, '3', "0001");
  WriteIvadat({FillProspects(main_module), FillProspects(intercalare)});
  EXPECT_EQ(Run(), (std::vector<std::string>{Row("0001", kRossi, 'O', 'Q', true, ""),
                                             Row("0002", kVerdi, 'O', 'Q', true, "")}));

  // A table, the offset of one amount in it, and the value expected there for both declarations.
  struct Stored {
    int16_t table;
    size_t offset;
    double amount;
  };
  // Prospect B's field 10 and C's field 63 share the prospect_bc table.
  const Stored stored[] = {{prospect_a::kTable, prospect_a::F9.offset, 111.11},
                           {prospect_bc::kTable, prospect_bc::F10.offset, 222.22},
                           {prospect_bc::kTable, prospect_bc::F63.offset, 333.33},
                           {prospect_d::kTable, prospect_d::F11.offset, 444.44},
                           {purchases::kTable, purchases::F8.offset, 555.55}};
  for (const Stored& s : stored) {
    const std::vector<std::string> records = Records(s.table);
    ASSERT_EQ(records.size(), 2u) << "table " << s.table;
    // Key order: declaration 0001 (main module), then 0002 (module 1).
    EXPECT_EQ(ModuleOf(records[0]), "0000");
    EXPECT_EQ(ModuleOf(records[1]), "0001");
    // Both declarations got identical amounts, so each record is checked against the same value.
    for (const std::string& record : records) EXPECT_DOUBLE_EQ(AmountAt(record, s.offset), s.amount) << s.table;
  }
  // F370's amount sets field 30 to 1 in both records.
  for (const std::string& record : Records(prospect_bc::kTable))
    EXPECT_EQ(IntegerAt(record, prospect_bc::F30.offset), 1) << "prospect B's field 30";

  // The marks: table 088 for the main module, the intercalare's table-055 record.
  const std::vector<std::string> status = Records(status::kTable);
  ASSERT_EQ(status.size(), 2u);
  // The main module's marks are in its status record (status[0], declaration 0001).
  for (size_t offset :
       {status::MARK_ACQ.offset, status::MARK_PA.offset, status::MARK_PBC.offset, status::MARK_PD.offset})
    EXPECT_EQ(At(status[0], offset, 1), "X") << offset;
  const std::vector<std::string> intercalari = Records(intercalare::kTable);
  ASSERT_EQ(intercalari.size(), 1u);
  // The intercalare's marks are in its own table-055 record rather than in declaration 0002's
  // status record.
  for (size_t offset : {intercalare::MARK_ACQ.offset, intercalare::MARK_PA.offset, intercalare::MARK_PBC.offset,
                        intercalare::MARK_PD.offset})
    EXPECT_EQ(At(intercalari[0], offset, 1), "X") << offset;

  // Both register files list the prospect entries, whichever module the data went to.
  for (const char* number : {"0001", "0002"}) {
    const std::string document = RegisterFile(number);
    // IP009 is the first entry of TAB022, the prospect A field filled with 111.11.
    EXPECT_EQ(RegisterEntries(document, "TAB022").front(), "IP009") << number;
    const std::vector<std::string> b_and_c = RegisterEntries(document, "TAB025");
    for (const char* field : {"IP010", "IP030", "IP063"})
      EXPECT_NE(std::find(b_and_c.begin(), b_and_c.end(), field), b_and_c.end()) << number << " " << field;
    EXPECT_NE(document.find("<IP011 from=\"CTB\">444.44</IP011>"), std::string::npos) << number;
    EXPECT_NE(document.find("<IP008 from=\"CTB\">555.55</IP008>"), std::string::npos) << number;
  }
}

}  // namespace
