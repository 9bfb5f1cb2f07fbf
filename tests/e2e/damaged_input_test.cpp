// Damaged and hostile input to the datmove binary, on a demo installation made by
// datmove-tool: export files with misplaced line ends, pipes and devices in the export
// folder, a full disk under the log, links out of the export folder, control characters
// in export data, simulation markers and register files that are not what the run
// writes. The exit status and the message log tell the outcome.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/schema.h"
#include "support/export_writer.h"
#include "support/installed_archive.h"
#include "support/installed_root.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ExportRecord;
using testsupport::Outcome;
using testsupport::RunShell;

const std::string kRossi = "RSSMRA80A01H501U";
const std::string kVerdi = "VRDGPP70B02F205X";

// User 1 (word 8: message boxes of the start are not shown to anybody), no locks asked.
// A run that would wait forever is stopped after a minute (status 124).
const std::string kDatmoveLine = std::string("timeout 60 '") + DATMOVE_BINARY + "' C D 'C:\\EXPORT' 1 0 0 0 1 0";
Outcome RunDatmove() { return RunShell(kDatmoveLine); }

ExportRecord Rec(int table, const std::string& tax_code, const std::string& type, const std::string& marker = " ") {
  ExportRecord record(table);
  record.TaxCode(tax_code).KeySuffix(" ").Type(type).Simulation(marker);
  return record;
}

ExportRecord Anagra(const std::string& tax_code, const std::string& marker = " ") {
  ExportRecord record = Rec(schema::anagra::kTable, tax_code, "1", marker);
  record.Field(schema::anagra::REGIME_CODE.number, "0");  // regime 1
  return record;
}

class DamagedInputTest : public testsupport::InstalledRootTest {
 protected:
  fs::path ExportFolder() const { return testsupport::DemoExportFolder(root_.path()); }
  fs::path CompanyFolder() const { return testsupport::DemoCompanyFolder(root_.path()); }
  fs::path LogFolder() const { return testsupport::DemoLogFolder(root_.path()); }
  void Write(int table, const std::vector<ExportRecord>& records) const {
    testsupport::WriteExportFile(ExportFolder(), table, records);
  }
  std::string ImportLog() const { return testsupport::TempRoot::ReadFile(LogFolder() / "IMPOR001.TXT"); }
  std::string MessageLog() const { return testsupport::TempRoot::ReadFile(root_.path() / "messages.log"); }
  std::vector<std::string> Records(int16_t table) const {
    testsupport::OpenArchive archive;
    return archive.Records(table);
  }
  void Seed(const std::vector<testsupport::SeedDeclaration>& declarations) const {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    for (const testsupport::SeedDeclaration& declaration : declarations) archive.Seed(declaration);
  }
  // The data rows of the import log (after its six header lines), each checked to be
  // one whole line of 130 columns.
  std::vector<std::string> LogRows() const {
    const std::string log = ImportLog();
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(log.substr(at, end - at));
    EXPECT_EQ(at, log.size()) << "the log does not end with a whole line";
    if (lines.size() < 6) return {};
    std::vector<std::string> rows(lines.begin() + 6, lines.end());
    for (const std::string& row : rows) {
      EXPECT_EQ(row.size(), 130u) << row;
      EXPECT_TRUE(row.front() == '|' && row.back() == '|') << row;
    }
    return rows;
  }
};

TEST_F(DamagedInputTest, AMisplacedLineEndRefusesTheWholeExport) {
  Seed({{.number = 1, .code = kRossi + " "}});
  // One byte short, then one byte long: the length is a whole number of records, the
  // second would be read shifted by a byte.
  const ExportRecord vb = Rec(schema::iva_vb::kTable, kRossi, "1");
  std::string bytes = vb.Bytes().substr(1) + "\r\n" + "X" + vb.Bytes() + "\r\n";
  root_.WriteFile(ExportFolder() / "IVA_VB", bytes);
  Write(schema::anagra::kTable, {Anagra(kVerdi)});

  Outcome run = RunDatmove();
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(MessageLog().find("95150 warning Il file IVA_VB \xC3\xA8 danneggiato: il record 1 non termina"),
            std::string::npos)
      << MessageLog();
  // Nothing of the export was transferred, not even the sound ANAGRA.
  EXPECT_EQ(Records(schema::front_page::kTable).size(), 1u);
  EXPECT_TRUE(Records(schema::vb_detail::kTable).empty());
  EXPECT_FALSE(fs::exists(LogFolder() / "IMPOR001.TXT"));
}

TEST_F(DamagedInputTest, PipesAndDevicesAreNoExportFilesAndNeverHoldTheRun) {
  fs::create_directories(ExportFolder());
  ASSERT_EQ(::mkfifo((ExportFolder() / "IVA_VB").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", ExportFolder() / "IVA_VI");
  Write(schema::anagra::kTable, {Anagra(kVerdi)});

  Outcome run = RunDatmove();
  EXPECT_EQ(run.status, 1) << run.output;
  const std::string messages = MessageLog();
  EXPECT_NE(messages.find("95151 warning Il file IVA_VB non \xC3\xA8 un file regolare"), std::string::npos) << messages;
  EXPECT_NE(messages.find("95151 warning Il file IVA_VI non \xC3\xA8 un file regolare"), std::string::npos) << messages;
  EXPECT_TRUE(Records(schema::front_page::kTable).empty());
}

TEST_F(DamagedInputTest, AFullDiskUnderTheLogEndsTheRunWithAFatalMessage) {
  fs::create_directories(LogFolder());
  Write(schema::anagra::kTable, {Anagra(kVerdi)});
  // The log folder on a small file system, full before the run starts.
  const std::string log = LogFolder().string();
  const std::optional<Outcome> run =
      testsupport::RunWithPrivateMounts("mount -t tmpfs -o size=64k tmpfs '" + log + "' || exit 99\ncat /dev/zero > '" +
                                        log + "/fill' 2>/dev/null\n" + kDatmoveLine + "\n");
  if (!run) GTEST_SKIP() << "no mount namespace of its own for the test";
  EXPECT_EQ(run->status, 2) << run->output;
  EXPECT_NE(MessageLog().find("95152 error Impossibile scrivere il file di log D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\"
                              "LOG\\IMPOR001.TXT (No space left on device)"),
            std::string::npos)
      << MessageLog();
}

TEST_F(DamagedInputTest, AReadOnlyArchiveDriveIsToldOnceAndNothingRuns) {
  Write(schema::anagra::kTable, {Anagra(kVerdi)});
  const std::string drive = root_.Drive('d').string();
  const std::optional<Outcome> run =
      testsupport::RunWithPrivateMounts("mount --bind '" + drive + "' '" + drive + "' && mount -o remount,bind,ro '" +
                                        drive + "' || exit 99\n" + kDatmoveLine + "\n");
  if (!run) GTEST_SKIP() << "no mount namespace of its own for the test";
  EXPECT_EQ(run->status, 2) << run->output;
  const std::string said = "0 error La cartella dell'archivio D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI (" + drive +
                           "/IVASUITE/2020/IVA-2020/ARCHIVI) \xC3\xA8 in sola lettura";
  EXPECT_EQ(run->output.rfind(said, 0), 0u) << run->output;
  EXPECT_EQ(std::count(run->output.begin(), run->output.end(), '\n'), 1) << run->output;
  EXPECT_NE(MessageLog().find(said), std::string::npos) << MessageLog();
}

// A log that cannot be created ends the run before its first record: nothing is
// transferred that no log would tell.
TEST_F(DamagedInputTest, ALogThatCannotBeCreatedEndsTheRunBeforeTheFirstRecord) {
  fs::create_directories(LogFolder() / "IMPOR001.TXT");
  Write(schema::anagra::kTable, {Anagra(kVerdi)});
  Outcome run = RunDatmove();
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(MessageLog().find("95171 error Impossibile creare il file di log "
                              "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\LOG\\IMPOR001.TXT (" +
                              (LogFolder() / "IMPOR001.TXT").string() + "): Is a directory."),
            std::string::npos)
      << MessageLog();
  EXPECT_TRUE(Records(schema::front_page::kTable).empty());
  EXPECT_TRUE(fs::is_empty(LogFolder() / "IMPOR001.TXT"));
}

TEST_F(DamagedInputTest, ALinkAtTheLogsPathIsReplacedNotWrittenThrough) {
  root_.WriteFile(root_.path() / "elsewhere.txt", "not a log");
  fs::create_directories(LogFolder());
  fs::create_symlink(root_.path() / "elsewhere.txt", LogFolder() / "IMPOR001.TXT");
  Write(schema::anagra::kTable, {Anagra(kVerdi)});
  Outcome run = RunDatmove();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fs::is_symlink(LogFolder() / "IMPOR001.TXT"));
  ASSERT_EQ(LogRows().size(), 1u) << ImportLog();
  EXPECT_EQ(testsupport::TempRoot::ReadFile(root_.path() / "elsewhere.txt"), "not a log");
}

// What is wrong with the export folder is said, and nothing is transferred.
TEST_F(DamagedInputTest, ExportFolderProblemsAreToldAndTransferNothing) {
  struct Case {
    const char* label;
    std::function<void()> make;
    const char* word;  // word 3, as the shell receives it
    const char* said;  // in messages.log
  };
  const fs::path exports = ExportFolder();
  const std::vector<Case> cases = {
      {"a missing folder", [] {}, "'C:\\NOPE'", "95174 warning Cartella di esportazione C:\\NOPE\\ non trovata"},
      {"an empty folder", [&] { fs::create_directories(exports); }, "'C:\\EXPORT'",
       "95175 warning Nella cartella di esportazione C:\\EXPORT\\ non c'\xC3\xA8 nessuno dei file ANAGRA, IVADAT"},
      {"a word 3 naming no folder", [] {}, "1", "95172 warning Il parametro \"1\" non indica una cartella"},
      {"C:EXPORT, as an unquoted C:\\EXPORT becomes", [&] { Write(schema::anagra::kTable, {Anagra(kVerdi)}); },
       "C:\\EXPORT", "95173 warning Nel parametro \"C:EXPORT\" manca la barra dopo \"C:\""},
      {"files with an extension only",
       [&] { root_.WriteFile(exports / "ANAGRA.TXT", Anagra(kVerdi).Bytes() + "\r\n"); }, "'C:\\EXPORT'",
       "95176 warning Nella cartella di esportazione C:\\EXPORT\\ il file ANAGRA.TXT ha un'estensione"},
      {"a folder in place of an export file", [&] { fs::create_directories(exports / "ANAGRA"); }, "'C:\\EXPORT'",
       "95177 warning Nella cartella di esportazione C:\\EXPORT\\, ANAGRA \xC3\xA8 una cartella"},
      {"a link to a folder in place of an export file",
       [&] {
         Write(schema::anagra::kTable, {Anagra(kVerdi)});
         fs::create_directories(root_.path() / "folder");
         fs::create_symlink(root_.path() / "folder", exports / "IVADAT");
       },
       "'C:\\EXPORT'", "95177 warning Nella cartella di esportazione C:\\EXPORT\\, IVADAT \xC3\xA8 una cartella"},
  };
  for (const Case& c : cases) {
    fs::remove_all(exports);
    fs::remove(root_.path() / "messages.log");
    c.make();
    Outcome run = RunShell(std::string("timeout 60 '") + DATMOVE_BINARY + "' C D " + c.word + " 1 0 0 0 1 0");
    EXPECT_EQ(run.status, 1) << c.label << "\n" << run.output;
    EXPECT_NE(MessageLog().find(c.said), std::string::npos) << c.label << "\n" << MessageLog();
    EXPECT_TRUE(Records(schema::front_page::kTable).empty()) << c.label;
  }
  // "/" separates like "\".
  fs::remove_all(exports);
  Write(schema::anagra::kTable, {Anagra(kVerdi)});
  Outcome run = RunShell(std::string("timeout 60 '") + DATMOVE_BINARY + "' C D C:/EXPORT 1 0 0 0 1 0");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Records(schema::front_page::kTable).size(), 1u);
}

TEST_F(DamagedInputTest, OnlyTaxpayerXmlFilesOfTheExportFolderItselfAreCopied) {
  const std::string kBianchi = "BNCLRA75C41L219K";
  Seed({{.number = 1, .code = kRossi + " "},
        {.number = 2, .code = kVerdi + " "},
        {.number = 3, .code = kBianchi + " "}});
  root_.WriteFile(root_.path() / "elsewhere" / "secret.xml", "<SECRET/>");
  root_.WriteFile(ExportFolder() / (kRossi + "_.XML"), "<ROOT/>");
  fs::create_symlink(root_.path() / "elsewhere" / "secret.xml", ExportFolder() / (kVerdi + "_.XML"));
  fs::create_symlink(ExportFolder() / (kRossi + "_.XML"), ExportFolder() / (kBianchi + "_.XML"));
  std::vector<ExportRecord> ivadat;
  for (const std::string& code : {kRossi, kVerdi, kBianchi}) {
    ExportRecord record = Rec(schema::ivadat::kTable, code, "1");
    // The main module of regime 1.
    record.Field(schema::ivadat::MODULE_KIND.number, "0")
        .Field(schema::ivadat::MODULE_NUMBER.number, "0")
        .Field(schema::ivadat::STATUS_LETTER.number, "0");
    ivadat.push_back(record);
  }
  Write(schema::ivadat::kTable, ivadat);

  Outcome run = RunDatmove();
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> rows = LogRows();
  ASSERT_EQ(rows.size(), 3u) << ImportLog();
  for (const std::string& row : rows) EXPECT_EQ(row.substr(30, 3), "Q X") << row;
  EXPECT_EQ(testsupport::TempRoot::ReadFile(CompanyFolder() / (kRossi + "_.XML")), "<ROOT/>");
  EXPECT_FALSE(fs::exists(CompanyFolder() / (kVerdi + "_.XML")));    // a link out of the folder
  EXPECT_FALSE(fs::exists(CompanyFolder() / (kBianchi + "_.XML")));  // a link, even inside it
}

TEST_F(DamagedInputTest, ControlCharactersNeitherForgeLogRowsNorBreakTheRegister) {
  // A tax code holding a line end and the beginning of a row of its own, and a surname
  // holding a control character and a byte Windows-1252 does not define.
  const std::string forged = "AB\r\n| 9999 |FAKE";
  ExportRecord surname = Anagra(kRossi);
  surname.At(schema::anagra::SURNAME.offset, "ROS\x14SI\x81");
  Write(schema::anagra::kTable, {Anagra(forged), surname});

  Outcome run = RunDatmove();
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> rows = LogRows();
  ASSERT_EQ(rows.size(), 2u) << ImportLog();
  EXPECT_EQ(rows[0].substr(0, 34), "| 0001 |AB  | 9999 |FAKE |O| |A X|");
  EXPECT_EQ(rows[1].substr(0, 34), "| 0002 |" + kRossi + " |O| |A X|");

  for (const char* name : {"COLORDATA0001.XML", "COLORDATA0002.XML"}) {
    const std::string text = testsupport::TempRoot::ReadFile(CompanyFolder() / name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(text.find("&#"), std::string::npos) << text;
    for (unsigned char byte : text) EXPECT_GE(byte, 0x20) << name;
  }
  EXPECT_NE(testsupport::TempRoot::ReadFile(CompanyFolder() / "COLORDATA0002.XML").find(">ROS SI "), std::string::npos);
}

TEST_F(DamagedInputTest, AnySimulationMarkerFindsItsOwnDeclarationAndNeverTheRealOne) {
  Write(schema::anagra::kTable, {Anagra(kRossi, "S")});
  Outcome first = RunDatmove();
  EXPECT_EQ(first.status, 0) << first.output;
  std::vector<std::string> rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 34), "| 0001 |" + kRossi + " |O|S|A X|");  // the letter as exported

  // Again, with the same marker and with none: the simulation is found and updated, the
  // real declaration is a new one; an IVA_VB record with the marker reaches the
  // simulation too.
  Write(schema::anagra::kTable, {Anagra(kRossi, "S"), Anagra(kRossi)});
  Write(schema::iva_vb::kTable, {Rec(schema::iva_vb::kTable, kRossi, "1", "S")});
  Outcome second = RunDatmove();
  EXPECT_EQ(second.status, 0) << second.output;
  rows = LogRows();
  ASSERT_EQ(rows.size(), 3u) << ImportLog();
  EXPECT_EQ(rows[0].substr(0, 34), "| 0001 |" + kRossi + " |O|S|A X|");
  EXPECT_EQ(rows[1].substr(0, 34), "| 0002 |" + kRossi + " |O| |A X|");
  EXPECT_EQ(rows[2].substr(0, 31), "| 0001 |" + kRossi + " |O|S|V");

  std::vector<std::string> front = Records(schema::front_page::kTable);
  ASSERT_EQ(front.size(), 2u);
  EXPECT_EQ(testsupport::At(front[0], schema::front_page::SIMULATION.offset, 1), "X");
  EXPECT_EQ(testsupport::At(front[1], schema::front_page::SIMULATION.offset, 1), " ");
}

TEST_F(DamagedInputTest, RegisterFilesAreKeptWhateverTheyHold) {
  // Registers left for the numbers the run will give: one with a note of its own, one
  // that is no XML at all.
  const std::string noted =
      "<ROOT><NOTE>checked by hand</NOTE><TAB099><CSTM0000><IP001 from=\"CTB\">OLD</IP001></CSTM0000></TAB099></ROOT>";
  root_.WriteFile(CompanyFolder() / "COLORDATA0001.XML", noted);
  root_.WriteFile(CompanyFolder() / "COLORDATA0002.XML", "<ROOT><TAB001>");
  Write(schema::anagra::kTable, {Anagra(kRossi), Anagra(kVerdi)});

  Outcome run = RunDatmove();
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string first = testsupport::TempRoot::ReadFile(CompanyFolder() / "COLORDATA0001.XML");
  EXPECT_EQ(first.rfind("<ROOT><NOTE>checked by hand</NOTE><TAB099><CSTM0000><IP001 from=\"CTB\">OLD</IP001>", 0), 0u)
      << first;
  EXPECT_NE(first.find("<IP029 from=\"CTB\">" + kRossi + "</IP029>"), std::string::npos) << first;

  const std::string second = testsupport::TempRoot::ReadFile(CompanyFolder() / "COLORDATA0002.XML");
  EXPECT_EQ(second.rfind("<ROOT><TAB", 0), 0u) << second;
  EXPECT_NE(second.find("<IP029 from=\"CTB\">" + kVerdi + "</IP029>"), std::string::npos) << second;
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(CompanyFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("COLORDATA0002.XML.", 0) == 0) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].substr(kept[0].size() - 4), ".bad");
  EXPECT_EQ(testsupport::TempRoot::ReadFile(CompanyFolder() / kept[0]), "<ROOT><TAB001>");
}

}  // namespace
