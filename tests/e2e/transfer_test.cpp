// The transfer of the export files by the datmove binary, on a demo installation made
// by datmove-tool: the outcome logs compared whole, the archive read back afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "recman/store_choice.h"
#include "recman/store_copy.h"
#include "recman/store_space.h"
#include "support/dictionary_fixture.h"
#include "support/export_writer.h"
#include "support/installed_archive.h"
#include "support/installed_root.h"
#include "support/pg_server.h"
#include "support/previous_year.h"
#include "support/run_shell.h"
#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::ExportRecord;

namespace anagra = schema::anagra;
namespace ivadat = schema::ivadat;
namespace iva_vb = schema::iva_vb;
namespace iva_vi = schema::iva_vi;
namespace iva_ae = schema::iva_ae;
namespace iva_vl = schema::iva_vl;
namespace iva_vp = schema::iva_vp;
namespace front_page = schema::front_page;
namespace status = schema::status;

using testsupport::Outcome;
using testsupport::RunShell;

// The nine words for user 1: program drive C, archive drive D, export folder C:\EXPORT,
// company 1, option rows 0, accumulate 0, log output `log_output`, user 1, lock switch.
std::string Words(const std::string& log_output = "0", const std::string& lock_switch = "0") {
  return "C D 'C:\\EXPORT' 1 0 0 " + log_output + " 1 " + lock_switch;
}

Outcome RunDatmove(const std::string& words) { return RunShell(std::string("'") + DATMOVE_BINARY + "' " + words); }

// Columns of a log row.
std::string Row(const std::string& number, const std::string& code, char t, char s, char letter, bool taken_over,
                const std::string& message) {
  std::string field = message;
  field.resize(95, ' ');
  std::string fitted_code = code;
  fitted_code.resize(17, ' ');
  return "| " + number + " |" + fitted_code + "|" + t + "|" + s + "|" + letter + (taken_over ? " X" : "  ") + "|" +
         field + "|";
}

std::string Columns(size_t width, const std::vector<std::pair<size_t, std::string>>& texts) {
  std::string line(width, ' ');
  for (const auto& [column, text] : texts) line.replace(column - 1, text.size(), text);
  return line;
}

const std::string kFrame = "+------+-----------------+-+-+---+" + std::string(95, '-') + "+";
const std::string kTypes = Columns(
    130,
    {{2, "T = TIPO DICHIARAZIONE (O = ORDINARIA; C = CORRETTIVA NEI TERMINI; I = INTEGRATIVA; R = RETTIFICATIVA)"}});

enum class Legend { kShort, kLong, kAnti };

// The header the log should start with, dated as `title` says (its date and time are
// checked for their form and taken over).
std::vector<std::string> Header(Legend legend, const std::string& title) {
  std::string stamp = title.size() >= 129 ? title.substr(102, 27) : "";
  EXPECT_TRUE(stamp.size() == 27 && stamp.substr(0, 6) == "DATA: " && stamp[8] == '/' && stamp[11] == '/' &&
              stamp.substr(16, 6) == " ORA: " && stamp[24] == ':')
      << title;
  std::vector<std::string> lines;
  if (legend == Legend::kAnti) {
    lines.push_back(Columns(129, {{2, "IMPORT DATI ANTIELUSIONE"}, {103, stamp}}));
    lines.push_back(Columns(130, {{2, "* = DATI RECUPERATI (E = IVA_AE; P = IVA_VP)"}, {57, "S = SIMULAZIONE"}}));
  } else {
    lines.push_back(Columns(129, {{2, "IMPORT DA CONTABILITA'"}, {103, stamp}}));
    if (legend == Legend::kLong) {
      lines.push_back(
          Columns(130, {{2, "* = DATI RECUPERATI (A = ANAGRA; Q = IVADAT; V = IVA_VB; I = IVA_VI; L = IVA_VL)"},
                        {84, "X = RECUPERO ESEGUITO"},
                        {109, "S = SIMULAZIONE"}}));
    } else {
      lines.push_back(Columns(130, {{2, "* = DATI RECUPERATI (A = ANAGRA; Q = IVADAT; V = IVA_VB; I = IVA_VI)"},
                                    {75, "X = RECUPERO ESEGUITO"},
                                    {107, "S = SIMULAZIONE"}}));
    }
  }
  lines.push_back(kTypes);
  lines.push_back(kFrame);
  lines.push_back(legend == Legend::kAnti
                      ? Columns(130, {{1, "| IVA  | CODICE FISCALE  |T|S|* X|MANCATO RECUPERO"}, {130, "|"}})
                      : Columns(130, {{1,
                                       "| IVA  | CODICE FISCALE  |T|S|* X|MANCATO RECUPERO: QUADRI NON TRASFERITI/"
                                       "NON AGGIORNATI"},
                                      {130, "|"}}));
  lines.push_back(kFrame);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The expected log: the header dated as the log's own title line, then the rows.
std::string ExpectedLog(Legend legend, const std::string& actual, const std::vector<std::string>& rows) {
  std::string title = actual.substr(0, actual.find("\r\n"));
  std::vector<std::string> lines = Header(legend, title);
  lines.insert(lines.end(), rows.begin(), rows.end());
  return Joined(lines);
}

const std::string kRossi = "RSSMRA80A01H501U";    // type-1 declaration 0001, regime 1, open
const std::string kVerdi = "VRDGPP70B02F205X";    // type-3 declaration 0002, closed
const std::string kBianchi = "BNCLRA75C41L219K";  // type-1 declaration 0003, open, marker X
const std::string kUnknown = "NRIFNC60A01F839Z";  // not in the archive

class TransferTest : public testsupport::InstalledRootTest {
 protected:
  // Three declarations: 0001 Rossi type 1 regime 1 open, 0002 Verdi type 3 regime 2
  // closed, 0003 Bianchi type 1 regime 1 open with simulation marker X.
  void SeedDeclarations() {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    archive.Seed({.number = 1, .code = kRossi + " ", .type = 1, .regime = 1});
    archive.Seed({.number = 2, .code = kVerdi + " ", .type = 3, .regime = 2, .closed = true});
    archive.Seed({.number = 3, .code = kBianchi + " ", .type = 1, .regime = 1, .marker = "X"});
  }

  fs::path ExportFolder() const { return testsupport::DemoExportFolder(root_.path()); }
  void Write(int table, const std::vector<ExportRecord>& records) const {
    testsupport::WriteExportFile(ExportFolder(), table, records);
  }
  std::string ImportLog() const {
    return testsupport::TempRoot::ReadFile(testsupport::DemoLogFolder(root_.path()) / "IMPOR001.TXT");
  }
  std::string AntiLog() const {
    return testsupport::TempRoot::ReadFile(testsupport::DemoLogFolder(root_.path()) / "IMPANT001.TXT");
  }
  std::vector<std::string> Records(int16_t table) const {
    testsupport::OpenArchive archive;
    return archive.Records(table);
  }
};

ExportRecord Rec(int table, const std::string& tax_code, const std::string& type, const std::string& marker = " ",
                 const std::string& suffix = " ") {
  ExportRecord record(table);
  record.TaxCode(tax_code).KeySuffix(suffix).Type(type).Simulation(marker);
  return record;
}

TEST_F(TransferTest, FileWithExtensionStartsBothLogsAndPrintsThem) {
  testsupport::WriteExportFile(ExportFolder(), ivadat::kTable, {Rec(ivadat::kTable, kRossi, "1")});
  fs::rename(ExportFolder() / "IVADAT", ExportFolder() / "IVADAT.TXT");
  Write(iva_vp::kTable, {});
  Outcome run = RunDatmove(Words("1"));
  EXPECT_EQ(run.status, 4) << run.output;

  const std::string blank17(17, ' ');
  const std::string import_log = ImportLog();
  ASSERT_FALSE(import_log.empty());
  EXPECT_EQ(import_log,
            ExpectedLog(Legend::kShort, import_log,
                        {Row("----", blank17, ' ', ' ', ' ', false, "Nome file sequenziali con estensione")}));
  const std::string anti_log = AntiLog();
  ASSERT_FALSE(anti_log.empty());
  EXPECT_EQ(anti_log,
            ExpectedLog(Legend::kAnti, anti_log,
                        {Row("----", blank17, ' ', ' ', ' ', false, "Nome file sequenziali con estensione")}));

  // Word 7 "1": both logs printed to PDF in the temporary folder.
  std::vector<std::string> pdfs;
  for (const auto& entry : fs::directory_iterator(root_.Drive('c') / "TEMP"))
    pdfs.push_back(entry.path().filename().string());
  ASSERT_EQ(pdfs.size(), 2u);
  for (const std::string& name : pdfs) {
    EXPECT_EQ(name.rfind("MWTMP LOG ", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".PDF") << name;
  }
}

// The printed import log of a run, read back from its PDF: every page names the log,
// company, year, user, the run's date and time, "Pagina N di M" and the column heads;
// the refused rows carry the margin mark; the totals agree with the text log; standard
// error names the PDF's host path.
TEST_F(TransferTest, ThePrintedLogIsAReportOfTheRun) {
  SeedDeclarations();
  std::vector<ExportRecord> anagra;
  ExportRecord rossi = Rec(anagra::kTable, kRossi, "1");
  rossi.Field(anagra::REGIME_CODE.number, "0");  // regime 1, as the declaration's
  for (int i = 0; i < 40; ++i) anagra.push_back(rossi);                                   // transferred
  for (int i = 0; i < 25; ++i) anagra.push_back(Rec(anagra::kTable, "1234", "1"));       // bad tax code
  for (int i = 0; i < 15; ++i) anagra.push_back(Rec(anagra::kTable, kVerdi, "0"));       // closed
  Write(anagra::kTable, anagra);
  Outcome run = RunDatmove(Words("1"));
  ASSERT_EQ(run.status, 4) << run.output;  // refused rows
  const std::string log = ImportLog();
  size_t marked_in_log = 0, rows_in_log = 0;
  for (size_t at = log.find("\r\n| "); at != std::string::npos; at = log.find("\r\n| ", at + 2)) {
    if (log.compare(at + 2, 8, "| IVA  |") == 0) continue;
    ++rows_in_log;
    if (log[at + 2 + 32] != 'X') ++marked_in_log;
  }
  ASSERT_EQ(rows_in_log, 80u);
  EXPECT_EQ(marked_in_log, 40u);

  std::vector<fs::path> pdfs;
  for (const auto& entry : fs::directory_iterator(root_.Drive('c') / "TEMP")) pdfs.push_back(entry.path());
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_NE(run.output.find("PDF del log IMPOR001.TXT: " + pdfs[0].string() + "\n"), std::string::npos)
      << run.output;

  // The date and time of the log's title line.
  const std::string stamp = log.substr(102, 27);  // "DATA: dd/mm/yyyy ORA: hh:mm"
  const std::string when = "Esecuzione del " + stamp.substr(6, 10) + " ore " + stamp.substr(22, 5);
  std::vector<std::vector<std::string>> pages(1);
  std::istringstream text(testsupport::StandardOutputOf("pdftotext -layout -fixed 5.9 '" + pdfs[0].string() + "' -"));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line[0] == '\f') {
      pages.emplace_back();
      line.erase(0, 1);
    }
    if (line.find_first_not_of(' ') != std::string::npos) pages.back().push_back(line);
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  ASSERT_GE(pages.size(), 2u);
  auto holds = [](const std::vector<std::string>& page, const std::string& wanted) {
    for (const std::string& line : page)
      if (line.find(wanted) != std::string::npos) return true;
    return false;
  };
  size_t rows = 0, marked = 0;
  for (size_t n = 0; n < pages.size(); ++n) {
    for (const std::string& wanted :
         {std::string("IMPORT DA CONTABILITA'"), when, std::string("Ditta 001"), std::string("Anno 2020"),
          std::string("Utente 001 DEMO"), std::string("IMPOR001.TXT"),
          std::string("| IVA  | CODICE FISCALE  |T|S|* X|MANCATO RECUPERO"),
          "Pagina " + std::to_string(n + 1) + " di " + std::to_string(pages.size())}) {
      EXPECT_TRUE(holds(pages[n], wanted)) << "page " << n + 1 << ": " << wanted;
    }
    for (const std::string& line : pages[n]) {
      const size_t bar = line.find("| ");
      if (bar == std::string::npos || line.find("|A") == std::string::npos) continue;
      ++rows;
      marked += line.find("\xE2\x96\xBA") != std::string::npos;  // the margin mark
    }
  }
  EXPECT_EQ(rows, 80u);
  EXPECT_EQ(marked, 40u);
  const std::vector<std::string>& last = pages.back();
  auto total = [&](const std::string& label, int count) {
    std::string line = label;
    line.resize(68, ' ');
    const std::string number = std::to_string(count);
    return line + std::string(8 - number.size(), ' ') + number;
  };
  for (const std::string& wanted : {std::string("RIEPILOGO"), total("Record letti", 80),
                                    total("Record trasferiti", 40), total("Record non trasferiti", 40),
                                    total("Trasferito", 40), total("Codice fiscale errato", 25),
                                    total("Dichiarazione chiusa", 15)}) {
    EXPECT_TRUE(holds(last, wanted)) << wanted;
  }
}

TEST_F(TransferTest, ConversionNeededStopsTheTransfer) {
  // The 2019 edition is installed and its company 001 holds a table-181 record.
  ASSERT_NO_FATAL_FAILURE(testsupport::AddPreviousYearProgram());
  root_.WriteFile(root_.Drive('c') / "IVASUITE" / "2019" / "IVA-2019" / "IVA2019.EXE", "MZ");
  fs::create_directories(root_.Drive('d') / "IVASUITE" / "2019" / "IVA-2019" / "ARCHIVI" / "001");
  ASSERT_TRUE(testsupport::WriteRecordFile("D:\\IVASUITE\\2019\\IVA-2019\\ARCHIVI\\001\\IVA181.BTR", 100, false,
                                           {{{{13, 3, 256 | 1, 0}}}},
                                           {std::string(12, ' ') + "181" + std::string(85, 'a')}));

  SeedDeclarations();
  Write(anagra::kTable, {Rec(anagra::kTable, kRossi, "1")});
  Write(iva_ae::kTable, {Rec(iva_ae::kTable, kRossi, "1")});
  Outcome run = RunDatmove(Words("0"));
  EXPECT_EQ(run.status, 4) << run.output;
  EXPECT_NE(run.output.find("95213"), std::string::npos) << run.output;

  const std::string blank17(17, ' ');
  const std::string import_log = ImportLog();
  EXPECT_EQ(import_log,
            ExpectedLog(Legend::kShort, import_log,
                        {Row("----", blank17, ' ', ' ', ' ', false, "E' necessario eseguire la conversione")}));
  const std::string anti_log = AntiLog();
  EXPECT_EQ(anti_log,
            ExpectedLog(Legend::kAnti, anti_log,
                        {Row("----", blank17, ' ', ' ', ' ', false, "E' necessario eseguire la conversione")}));
}

TEST_F(TransferTest, LengthFaultTransfersNothingAndWritesNoRow) {
  SeedDeclarations();
  std::string bytes = testsupport::ExportFileBytes({Rec(iva_vb::kTable, kUnknown, "1")}) + "xy";
  root_.WriteFile(ExportFolder() / "IVA_VB", bytes);
  Write(iva_vi::kTable, {Rec(iva_vi::kTable, kUnknown, "1")});
  Outcome run = RunDatmove(Words());
  // The refused export is the run's outcome: a status of its own and the reason in the
  // message log, with a user number too.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(testsupport::TempRoot::ReadFile(root_.path() / "messages.log").find("95147 warning Il file IVA_VB"),
            std::string::npos);
  EXPECT_EQ(ImportLog(), "");
  EXPECT_FALSE(fs::exists(testsupport::DemoLogFolder(root_.path()) / "IMPOR001.TXT"));
}

TEST_F(TransferTest, FailureRowsOfEveryAccountingFile) {
  SeedDeclarations();
  const std::vector<std::pair<int, char>> files = {
      {ivadat::kTable, 'Q'}, {iva_vb::kTable, 'V'}, {iva_vi::kTable, 'I'}, {iva_vl::kTable, 'L'}};
  std::vector<std::string> expected;

  // ANAGRA: blank code (no row), bad tax code, type 5, regime mismatch, closed, another
  // open type.
  ExportRecord regime_two = Rec(anagra::kTable, kRossi, "1");
  regime_two.Field(anagra::REGIME_CODE.number, "1");  // regime code "1": regime 2, the declaration has regime 1
  Write(anagra::kTable,
        {Rec(anagra::kTable, "", "1"), Rec(anagra::kTable, "1234", "1", "S"), Rec(anagra::kTable, kRossi, "5"),
         regime_two, Rec(anagra::kTable, kVerdi, "0"), Rec(anagra::kTable, kRossi, "2")});
  expected.push_back(Row("----", "1234", ' ', 'S', 'A', false, "Codice fiscale errato"));
  expected.push_back(Row("0000", kRossi, ' ', ' ', 'A', false, "Tipo dichiarazione non ammesso"));
  expected.push_back(Row("0001", kRossi, 'O', ' ', 'A', false, "Regime diverso da quello da trasferire"));
  expected.push_back(Row("0002", kVerdi, 'I', ' ', 'A', false, "Dichiarazione chiusa"));
  expected.push_back(Row("0001", kRossi, ' ', ' ', 'A', false, "Tipo dichiarazione incongruente"));

  for (const auto& [table, letter] : files) {
    std::vector<ExportRecord> records = {
        Rec(table, "", "0"),              // no row
        Rec(table, "12345678901X", "1"),  // 12 characters starting with a digit
        Rec(table, kRossi, "9"),          // type not allowed
        Rec(table, kUnknown, "1"),        // not in the archive
        Rec(table, kRossi, "2"),          // only an open type-1 declaration
        Rec(table, kVerdi, "1"),          // only a closed type-3 declaration
        Rec(table, kBianchi, "1"),        // marker blank: Bianchi has X
    };
    if (table != ivadat::kTable) {
      records.push_back(Rec(table, kVerdi, "0"));  // type 0 finds the closed one
      records.push_back(Rec(table, kVerdi, "3"));  // the type asked for, closed
    }
    Write(table, records);
    expected.push_back(Row("----", "12345678901X", ' ', ' ', letter, false, "Codice fiscale errato"));
    expected.push_back(Row("0000", kRossi, ' ', ' ', letter, false, "Tipo dichiarazione non ammesso"));
    expected.push_back(Row("----", kUnknown, ' ', ' ', letter, false, "Codice fiscale inesistente in archivio IVA"));
    expected.push_back(Row("0001", kRossi, ' ', ' ', letter, false, "Tipo dichiarazione incongruente"));
    expected.push_back(Row("0002", kVerdi, ' ', ' ', letter, false, "Tipo dichiarazione incongruente"));
    expected.push_back(Row("----", kBianchi, ' ', ' ', letter, false, "Codice fiscale inesistente in archivio IVA"));
    if (table != ivadat::kTable) {
      expected.push_back(Row("0002", kVerdi, 'I', ' ', letter, false, "Dichiarazione chiusa"));
      expected.push_back(Row("0002", kVerdi, 'I', ' ', letter, false, "Dichiarazione chiusa"));
    }
  }

  const std::vector<std::string> status_before = Records(status::kTable);
  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 4) << run.output;
  const std::string log = ImportLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log, ExpectedLog(Legend::kLong, log, expected));  // IVA_VL present: the longer legend
  EXPECT_FALSE(fs::exists(testsupport::DemoLogFolder(root_.path()) / "IMPANT001.TXT"));

  // Nothing was written: the same declarations and status records.
  EXPECT_EQ(Records(front_page::kTable).size(), 3u);
  EXPECT_EQ(Records(status::kTable), status_before);
}

TEST_F(TransferTest, ShortLegendWithoutIvaVl) {
  SeedDeclarations();
  Write(iva_vb::kTable, {Rec(iva_vb::kTable, kUnknown, "1")});
  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 4) << run.output;
  const std::string log = ImportLog();
  EXPECT_EQ(log,
            ExpectedLog(Legend::kShort, log,
                        {Row("----", kUnknown, ' ', ' ', 'V', false, "Codice fiscale inesistente in archivio IVA")}));
}

TEST_F(TransferTest, TypeGivenAndTypeZeroSearches) {
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    // Rossi: a closed type 1 and an open type 4 at index 7; Verdi: closed types 2 and 3.
    archive.Seed({.number = 1, .code = kRossi + " ", .type = 1, .closed = true});
    archive.Seed({.number = 2, .code = kRossi + " ", .type = 4, .index = 7});
    archive.Seed({.number = 3, .code = kVerdi + " ", .type = 2, .closed = true});
    archive.Seed({.number = 4, .code = kVerdi + " ", .type = 3, .closed = true});
  }
  Write(iva_vi::kTable,
        {
            Rec(iva_vi::kTable, kRossi, "1"),  // the type asked for: found, closed
            Rec(iva_vi::kTable, kRossi, "2"),  // another type: the open type 4 is not at index 0: closed type 1 only
            Rec(iva_vi::kTable, kRossi, "0"),  // type 0: the open type 4 at index 7
            Rec(iva_vi::kTable, kVerdi, "0"),  // type 0, only closed ones: the last one (type 3)
            Rec(iva_vi::kTable, kVerdi, "1"),  // only closed other types
        });
  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 4) << run.output;
  const std::string log = ImportLog();
  EXPECT_EQ(log, ExpectedLog(Legend::kShort, log,
                             {
                                 Row("0001", kRossi, 'O', ' ', 'I', false, "Dichiarazione chiusa"),
                                 Row("0001", kRossi, ' ', ' ', 'I', false, "Tipo dichiarazione incongruente"),
                                 Row("0002", kRossi, 'R', ' ', 'I', true, ""),
                                 Row("0004", kVerdi, 'I', ' ', 'I', false, "Dichiarazione chiusa"),
                                 Row("0004", kVerdi, ' ', ' ', 'I', false, "Tipo dichiarazione incongruente"),
                             }));
}

TEST_F(TransferTest, AnotherUserHoldsTheDeclaration) {
  SeedDeclarations();
  ExportRecord detail = Rec(iva_vb::kTable, kRossi, "1");
  detail.At(iva_vb::F7.offset, "DETTAGLIO");
  Write(iva_vb::kTable, {detail});
  ExportRecord anagra = Rec(anagra::kTable, kRossi, "1");
  anagra.Field(anagra::REGIME_CODE.number, "0");  // regime code of regime 1
  Write(anagra::kTable, {anagra});
  {
    // This process holds declaration 0001 while the run works.
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    archive::RecordSetOf(archive::CurrentBuffer(), 1);
    std::string position, key_back;
    ASSERT_EQ(archive::ReadEqual(position, 1, "0001", key_back, archive::kMultipleNoWaitLock), 0);
    Outcome run = RunDatmove(Words());
    EXPECT_EQ(run.status, 4) << run.output;
  }
  const std::string log = ImportLog();
  EXPECT_EQ(log, ExpectedLog(Legend::kShort, log,
                             {
                                 Row("0001", kRossi, 'O', ' ', 'A', false, "Altro utente attivo"),
                                 Row("0001", kRossi, 'O', ' ', 'V', false, "Altro utente attivo"),
                             }));

  // The lock switch with a user number: no lock is taken. The detail record goes in;
  // the front page's store is refused while this process holds the record, and the
  // ANAGRA record says so instead of passing in silence.
  const std::vector<std::string> status_before = Records(status::kTable);
  fs::remove(testsupport::DemoLogFolder(root_.path()) / "IMPOR001.TXT");
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    archive::RecordSetOf(archive::CurrentBuffer(), 1);
    std::string position, key_back;
    ASSERT_EQ(archive::ReadEqual(position, 1, "0001", key_back, archive::kMultipleNoWaitLock), 0);
    Outcome run = RunDatmove(Words("0", "1"));
    EXPECT_EQ(run.status, 4) << run.output;
  }
  const std::string unlocked_log = ImportLog();
  EXPECT_EQ(unlocked_log, ExpectedLog(Legend::kShort, unlocked_log,
                                      {
                                          Row("0001", kRossi, 'O', ' ', 'A', false, "Altro utente attivo"),
                                          Row("0001", kRossi, 'O', ' ', 'V', true, ""),
                                      }));
  // The refused front page stamped nothing: the status record changed only by IVA_VB.
  const std::vector<std::string> status_after = Records(status::kTable);
  ASSERT_EQ(status_after.size(), status_before.size());
  EXPECT_EQ(status_after[0].substr(status::STAMP_VB.offset, 1), "X");
}

// Without declaration locks, a record whose last store is refused (another user holds
// the declaration's status record) gives the busy row, and nothing of it stays: not the
// section it had already stored, not its register entries.
TEST_F(TransferTest, ARecordRefusedAtItsLastStoreLeavesNothingBehind) {
  SeedDeclarations();
  ExportRecord vl = Rec(iva_vl::kTable, kRossi, "1");
  vl.At(iva_vl::F7.offset, "000000000321");
  Write(iva_vl::kTable, {vl});
  const std::vector<std::string> section_l_before = Records(schema::section_l::kTable);
  {
    // This process holds the status record of declaration 0001.
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    archive::RecordSetOf(archive::CurrentBuffer(), status::kTable);
    std::string position, key_back;
    ASSERT_EQ(archive::ReadGreaterOrEqual(position, 1, "0001", key_back, archive::kMultipleNoWaitLock), 0);
    ASSERT_EQ(key_back.substr(0, 4), "0001");
    Outcome run = RunDatmove(Words("0", "1"));
    EXPECT_EQ(run.status, 4) << run.output;  // its row is a refusal
  }
  const std::string log = ImportLog();
  EXPECT_EQ(log, ExpectedLog(Legend::kLong, log, {Row("0001", kRossi, 'O', ' ', 'L', false, "Altro utente attivo")}));
  EXPECT_EQ(Records(schema::section_l::kTable), section_l_before);
  EXPECT_FALSE(fs::exists(testsupport::DemoCompanyFolder(root_.path()) / "COLORDATA0001.XML"));
}

// Two workstations (machine roots) with the same drive layout share one archive on a
// server: a declaration one of them holds is another user's for the other, and once
// it is free the other's run stores it.
TEST_F(TransferTest, AHolderOnAnotherWorkstationIsAnotherUserActive) {
  if (!testsupport::TestsOnServerStore()) GTEST_SKIP() << "machine roots share an archive only on a server";
  SeedDeclarations();
  ExportRecord anagra = Rec(anagra::kTable, kRossi, "1");
  anagra.Field(anagra::REGIME_CODE.number, "0");  // regime code of regime 1
  Write(anagra::kTable, {anagra});
  // The run's workstation is this test's root; the other one names itself in
  // DATMOVE_ROOT (and unsets DATMOVE_CWD) while it lives.
  const std::string workstation = "DATMOVE_ROOT='" + root_.path().string() +
                                  "' DATMOVE_CWD='C:\\IVASUITE\\2020\\IVA-2020' '" + DATMOVE_BINARY + "' ";
  testsupport::TempRoot other;
  fs::copy(root_.path(), other.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  {
    testsupport::OpenArchive archive;  // this process is the other workstation
    ASSERT_TRUE(archive.ok());
    archive::RecordSetOf(archive::CurrentBuffer(), 1);
    std::string position, key_back;
    ASSERT_EQ(archive::ReadEqual(position, 1, "0001", key_back, archive::kMultipleNoWaitLock), 0);
    Outcome run = RunShell(workstation + Words());
    EXPECT_EQ(run.status, 4) << run.output;  // its row is a refusal
  }
  const std::string held = ImportLog();
  EXPECT_EQ(held,
            ExpectedLog(Legend::kShort, held, {Row("0001", kRossi, 'O', ' ', 'A', false, "Altro utente attivo")}));

  fs::remove(testsupport::DemoLogFolder(root_.path()) / "IMPOR001.TXT");
  Outcome free_run = RunShell(workstation + Words());
  EXPECT_EQ(free_run.status, 0) << free_run.output;
  const std::string stored = ImportLog();
  EXPECT_EQ(stored, ExpectedLog(Legend::kShort, stored, {Row("0001", kRossi, 'O', ' ', 'A', true, "")}));
}

TEST_F(TransferTest, BadBytesInExportFilesNeverStopTheRun) {
  SeedDeclarations();
  // Binary bytes everywhere (line ends and control bytes among them) in records that end
  // as records do, then a record with a NUL in the middle of its tax code (read as a
  // blank).
  std::string bytes;
  const int length = testsupport::ExportRecordLength(iva_vb::kTable);
  for (int i = 0; i < length * 3; ++i) {
    bytes.push_back(static_cast<char>((i * 37) % 256));
    if ((i + 1) % length == 0) bytes += "\r\n";
  }
  ExportRecord nul_code = Rec(iva_vb::kTable, kUnknown, "1");
  nul_code.At(iva_vb::TAX_CODE.offset + 7, std::string(1, '\0'));
  bytes += nul_code.Line();
  root_.WriteFile(ExportFolder() / "IVA_VB", bytes);
  Write(iva_vi::kTable, {});  // a 0-byte file

  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 4) << run.output;
  const std::string log = ImportLog();
  ASSERT_FALSE(log.empty()) << run.output;
  std::string code = kUnknown;
  code[7] = ' ';
  EXPECT_NE(log.find(Row("----", code, ' ', ' ', 'V', false, "Codice fiscale inesistente in archivio IVA")),
            std::string::npos)
      << log;
  // Every row is a whole row.
  const std::string header = ExpectedLog(Legend::kShort, log, {});
  ASSERT_EQ(log.substr(0, header.size()), header);
  ASSERT_EQ((log.size() - header.size()) % 132, 0u);
  for (size_t at = header.size(); at < log.size(); at += 132) {
    EXPECT_EQ(log[at], '|');
    EXPECT_EQ(log.substr(at + 129, 3), "|\r\n");
  }
  EXPECT_EQ(Records(front_page::kTable).size(), 3u);
}

ExportRecord Anagra(const std::string& tax_code, const std::string& type, const std::string& regime_code,
                    const std::string& marker = " ") {
  ExportRecord record = Rec(anagra::kTable, tax_code, type, marker);
  record.Field(anagra::REGIME_CODE.number, regime_code);
  return record;
}

TEST_F(TransferTest, AnagraCreatesDeclarationsNumberedFromOneAndUpdatesThemLater) {
  // The simulation marker is stored as a flag: "x" is read upper-cased and kept as "X".
  Write(anagra::kTable, {Anagra(kRossi, "0", "0"), Anagra(kVerdi, "2", "1"), Anagra(kBianchi, "1", "0", "x")});
  Outcome first = RunDatmove(Words());
  EXPECT_EQ(first.status, 0) << first.output;
  std::string log = ImportLog();
  EXPECT_EQ(log, ExpectedLog(Legend::kShort, log,
                             {
                                 Row("0001", kRossi, 'O', ' ', 'A', true, ""),
                                 Row("0002", kVerdi, 'C', ' ', 'A', true, ""),
                                 Row("0003", kBianchi, 'O', 'X', 'A', true, ""),
                             }));

  struct Expected {
    std::string number;
    std::string code;
    int16_t type;
    int16_t regime;
    std::string marker;
  };
  const std::vector<Expected> declarations = {
      {"0001", kRossi + " ", 1, 1, " "}, {"0002", kVerdi + " ", 2, 2, " "}, {"0003", kBianchi + " ", 1, 1, "X"}};
  std::vector<std::string> front = Records(front_page::kTable);
  ASSERT_EQ(front.size(), declarations.size());
  for (size_t i = 0; i < front.size(); ++i) {
    EXPECT_EQ(testsupport::At(front[i], front_page::DECL_NUM.offset, front_page::DECL_NUM.length),
              declarations[i].number);
    EXPECT_EQ(testsupport::At(front[i], front_page::KEY_DECL_CODE.offset, front_page::KEY_DECL_CODE.length),
              declarations[i].code);
    EXPECT_EQ(testsupport::IntegerAt(front[i], front_page::DECL_TYPE.offset), declarations[i].type);
    EXPECT_EQ(testsupport::IntegerAt(front[i], front_page::REGIME.offset), declarations[i].regime);
    EXPECT_EQ(testsupport::At(front[i], front_page::SIMULATION.offset, front_page::SIMULATION.length),
              declarations[i].marker);
  }
  std::vector<std::string> status = Records(status::kTable);
  ASSERT_EQ(status.size(), 3u);
  for (size_t i = 0; i < status.size(); ++i)
    EXPECT_EQ(testsupport::At(status[i], front_page::DECL_NUM.offset, front_page::DECL_NUM.length),
              declarations[i].number);

  // A second export: the known taxpayers are found and updated, a new one gets 0004.
  Write(anagra::kTable, {Anagra(kRossi, "1", "0"), Anagra(kVerdi, "0", "1"), Anagra(kUnknown, "3", "2")});
  Outcome second = RunDatmove(Words());
  EXPECT_EQ(second.status, 0) << second.output;
  log = ImportLog();
  EXPECT_EQ(log, ExpectedLog(Legend::kShort, log,
                             {
                                 Row("0001", kRossi, 'O', ' ', 'A', true, ""),
                                 Row("0002", kVerdi, 'C', ' ', 'A', true, ""),
                                 Row("0004", kUnknown, 'I', ' ', 'A', true, ""),
                             }));
  front = Records(front_page::kTable);
  ASSERT_EQ(front.size(), 4u);
  EXPECT_EQ(testsupport::At(front[3], front_page::KEY_DECL_CODE.offset, front_page::KEY_DECL_CODE.length),
            kUnknown + " ");
  EXPECT_EQ(testsupport::IntegerAt(front[3], front_page::DECL_TYPE.offset), 3);
  EXPECT_EQ(testsupport::IntegerAt(front[3], front_page::REGIME.offset), 3);
}

TEST_F(TransferTest, RecordCountsNameWhatTheRunStored) {
  // Three new taxpayers: each gets a declaration created by its lock (an insert into
  // tables 001 and 088) and a front page stored over it (an update of table 001 that
  // moves the key entries of the fields it filled). The counts are appended at exit,
  // one line per record file, by the process that counted them only.
  Write(anagra::kTable, {Anagra(kRossi, "0", "0"), Anagra(kVerdi, "2", "1"), Anagra(kUnknown, "1", "0")});
  const fs::path counts_file = root_.path() / "counts.txt";
  Outcome run = RunShell("DATMOVE_RECORD_STATS='" + counts_file.string() + "' '" + DATMOVE_BINARY + "' " + Words());
  ASSERT_EQ(run.status, 0) << run.output;

  struct Counts {
    int64_t reads = 0, inserts = 0, updates = 0, deletes = 0, key_moves = 0;
    int lines = 0;
  };
  std::map<std::string, Counts> by_file;
  std::istringstream in(testsupport::TempRoot::ReadFile(counts_file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Counts c;
    std::string path;
    ASSERT_TRUE(fields >> c.reads >> c.inserts >> c.updates >> c.deletes >> c.key_moves) << line;
    fields.get();
    std::getline(fields, path);
    c.lines = 1;
    // A file on disk is named by its host path, a file on a server by its Windows form.
    Counts& total = by_file[path.substr(path.find_last_of("/\\") + 1)];
    total.lines += c.lines;
    total.reads += c.reads, total.inserts += c.inserts, total.updates += c.updates;
    total.deletes += c.deletes, total.key_moves += c.key_moves;
  }
  ASSERT_TRUE(by_file.count("IVA001.BTR")) << testsupport::TempRoot::ReadFile(counts_file);
  const Counts& front = by_file["IVA001.BTR"];
  EXPECT_EQ(front.lines, 1);
  EXPECT_EQ(front.inserts, 3);
  EXPECT_EQ(front.updates, 3);
  EXPECT_EQ(front.deletes, 0);
  EXPECT_GT(front.key_moves, 0);
  EXPECT_GT(front.reads, 3);  // the lookups of three taxpayers at the least
  EXPECT_EQ(by_file["IVA088.BTR"].inserts, 3);

  // Without the setting nothing is counted or written.
  fs::remove(counts_file);
  ASSERT_EQ(RunDatmove(Words()).status, 0);
  EXPECT_FALSE(fs::exists(counts_file));
}

TEST_F(TransferTest, AnagraNextToClosedDeclarationsOfOtherTypes) {
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    archive.Seed({.number = 5, .code = kVerdi + " ", .type = 3, .closed = true});
    archive.Seed({.number = 7, .code = kRossi + " ", .type = 1});
  }
  // Verdi has only a closed type 3: a new type-1 declaration 0008. Rossi has an open
  // type 1: a type-2 record is refused.
  Write(anagra::kTable, {Anagra(kVerdi, "1", "0"), Anagra(kRossi, "2", "0")});
  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 4) << run.output;
  const std::string log = ImportLog();
  EXPECT_EQ(log, ExpectedLog(Legend::kShort, log,
                             {
                                 Row("0008", kVerdi, 'O', ' ', 'A', true, ""),
                                 Row("0007", kRossi, ' ', ' ', 'A', false, "Tipo dichiarazione incongruente"),
                             }));
  std::vector<std::string> front = Records(front_page::kTable);
  ASSERT_EQ(front.size(), 3u);
  EXPECT_EQ(testsupport::At(front[2], front_page::DECL_NUM.offset, front_page::DECL_NUM.length), "0008");
  EXPECT_EQ(testsupport::At(front[2], front_page::KEY_DECL_CODE.offset, front_page::KEY_DECL_CODE.length),
            kVerdi + " ");
}

ExportRecord Ivadat(const std::string& tax_code, const std::string& type, const std::string& module_kind,
                    const std::string& module_number = "0", const std::string& status_letter = " ") {
  ExportRecord record = Rec(ivadat::kTable, tax_code, type);
  record.Field(ivadat::MODULE_KIND.number, module_kind)
      .Field(ivadat::MODULE_NUMBER.number, module_number)
      .Field(ivadat::STATUS_LETTER.number, status_letter);
  return record;
}

TEST_F(TransferTest, IvadatRecordsGoToTheSectionSequence) {
  SeedDeclarations();
  // The taxpayer's XML file next to the export files.
  root_.WriteFile(ExportFolder() / (kRossi + "_.XML"), "<ROOT/>");
  Write(ivadat::kTable, {
                            Ivadat(kVerdi, "3", "1"),       // closed, no reopening letter
                            Ivadat(kRossi, "1", "1"),       // regime 1 with the module kind of regime 2
                            Ivadat(kRossi, "1", "0", "0"),  // the main module of regime 1
                        });
  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 4) << run.output;
  const std::string log = ImportLog();
  const std::string header = ExpectedLog(Legend::kShort, log, {});
  ASSERT_EQ(log.substr(0, header.size()), header);
  std::vector<std::string> rows;
  for (size_t at = header.size(); at + 132 <= log.size(); at += 132) rows.push_back(log.substr(at, 130));
  ASSERT_EQ(rows.size(), 3u) << log;
  EXPECT_EQ(rows[0], Row("0002", kVerdi, 'I', ' ', 'Q', false, "Dichiarazione chiusa"));
  EXPECT_EQ(rows[1], Row("0001", kRossi, 'O', ' ', 'Q', false, "Regime diverso da quello da trasferire"));
  // The main module's row (with or without untransferred sections), then the XML copy.
  EXPECT_EQ(rows[2].substr(0, 34), "| 0001 |" + kRossi + " |O| |Q X|") << rows[2];
  EXPECT_EQ(testsupport::TempRoot::ReadFile(testsupport::DemoCompanyFolder(root_.path()) / (kRossi + "_.XML")),
            "<ROOT/>");
}

// Starts datmove without a shell and waits for it; `max_rss_kb` gets its peak memory.
int RunMeasured(const std::vector<std::string>& words, long* max_rss_kb) {
  std::vector<std::string> args = {DATMOVE_BINARY};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, DATMOVE_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return -1;
  *max_rss_kb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TransferTest, AHugeExportFileIsReadInConstantMemory) {
  // 300 MB of never-written records (a sparse file but for the line ends): every record
  // reads as blanks and is skipped without a row.
  const int64_t length = testsupport::ExportRecordLength(anagra::kTable) + 2;
  const int64_t records = (300LL << 20) / length;
  fs::create_directories(ExportFolder());
  {
    std::FILE* file = std::fopen((ExportFolder() / "ANAGRA").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (int64_t n = 1; n <= records; ++n) {
      ASSERT_EQ(::fseeko(file, n * length - 2, SEEK_SET), 0);
      ASSERT_EQ(std::fwrite("\r\n", 1, 2, file), 2u);
    }
    std::fclose(file);
  }

  long max_rss_kb = 0;
  int status = RunMeasured({"C", "D", "C:\\EXPORT", "1", "0", "0", "0", "1", "0"}, &max_rss_kb);
  EXPECT_EQ(status, 0);
  EXPECT_LT(max_rss_kb, 64 * 1024) << "peak memory " << max_rss_kb << " kB for a 300 MB file";
  EXPECT_EQ(ImportLog(), "");
}

double AmountIn(const std::string& image, size_t offset) {
  return offset + 8 <= image.size() ? archive::CVD(image.substr(offset, 8)) : 0;
}

// The records of `table` that belong to declaration `number` (key at offset 7 or 12).
std::vector<std::string> OfDeclaration(const std::vector<std::string>& records, const std::string& number,
                                       size_t key_offset) {
  std::vector<std::string> found;
  for (const std::string& record : records)
    if (record.compare(key_offset, 4, number) == 0) found.push_back(record);
  return found;
}

TEST_F(TransferTest, AllSevenFilesReachTheArchiveAndBothLogs) {
  SeedDeclarations();
  ExportRecord ivadat = Rec(ivadat::kTable, kRossi, "1");
  ivadat.At(ivadat::MODULE_KIND.offset, "0").At(ivadat::MODULE_NUMBER.offset, "0000");
  Write(ivadat::kTable, {ivadat});
  ExportRecord vb_first = Rec(iva_vb::kTable, kRossi, "1");
  vb_first.At(iva_vb::F7.offset, "CODICEPRIMO").At(iva_vb::F10.offset, "7").At(iva_vb::F11.offset, "DESCRIZIONE UNO");
  ExportRecord vb_second = Rec(iva_vb::kTable, kRossi, "1");
  vb_second.At(iva_vb::F7.offset, "CODICESECONDO").At(iva_vb::F10.offset, "12");
  Write(iva_vb::kTable, {vb_first, vb_second, Rec(iva_vb::kTable, kVerdi, "3")});
  ExportRecord vi = Rec(iva_vi::kTable, kRossi, "1");
  vi.At(iva_vi::F7.offset, "12345678901").At(iva_vi::F9.offset, "42");
  Write(iva_vi::kTable, {vi});
  ExportRecord ae_rossi = Rec(iva_ae::kTable, kRossi, "1");
  ae_rossi.At(iva_ae::STATUS_LETTER.offset, " ")
      .At(iva_ae::F8.offset, "000000000100.50")
      .At(iva_ae::F61.offset, "000000000077")
      .At(iva_ae::F63.offset, "X");
  ExportRecord ae_verdi = Rec(iva_ae::kTable, kVerdi, "3");
  ae_verdi.At(iva_ae::STATUS_LETTER.offset, "t")
      .At(iva_ae::F8.offset, "000000000009.00");  // a lower-case t reopens the closed declaration
  Write(iva_ae::kTable, {ae_rossi, ae_verdi, Rec(iva_ae::kTable, kUnknown, "1")});
  ExportRecord vl = Rec(iva_vl::kTable, kRossi, "1");
  vl.At(iva_vl::F7.offset, "000000000321");
  Write(iva_vl::kTable, {vl});
  ExportRecord vp_first = Rec(iva_vp::kTable, kRossi, "1");
  vp_first.At(iva_vp::F7.offset, "05")
      .At(iva_vp::F8.offset, "11")
      .At(iva_vp::F9.offset, "x")
      .At(iva_vp::F11.offset, "000000000010.25")
      .At(iva_vp::F20.offset, "1");
  ExportRecord vp_second = Rec(iva_vp::kTable, kRossi, "1");
  vp_second.At(iva_vp::F7.offset, "06").At(iva_vp::F8.offset, "12");
  ExportRecord vp_verdi = Rec(iva_vp::kTable, kVerdi, "3");
  vp_verdi.At(iva_vp::F7.offset, "01").At(iva_vp::F8.offset, "02");
  Write(iva_vp::kTable, {vp_first, vp_second, vp_verdi});

  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 4) << run.output;
  const std::string import_log = ImportLog();
  EXPECT_EQ(import_log, ExpectedLog(Legend::kLong, import_log,
                                    {
                                        Row("0001", kRossi, 'O', ' ', 'Q', true, ""),
                                        Row("0001", kRossi, 'O', ' ', 'V', true, ""),
                                        Row("0001", kRossi, 'O', ' ', 'V', true, ""),
                                        Row("0002", kVerdi, 'I', ' ', 'V', false, "Dichiarazione chiusa"),
                                        Row("0001", kRossi, 'O', ' ', 'I', true, ""),
                                        Row("0001", kRossi, 'O', ' ', 'L', true, ""),
                                    }));
  const std::string anti_log = AntiLog();
  EXPECT_EQ(anti_log,
            ExpectedLog(Legend::kAnti, anti_log,
                        {
                            Row("0001", kRossi, 'O', ' ', 'E', true, ""),
                            Row("0002", kVerdi, 'I', ' ', 'E', true, ""),
                            Row("----", kUnknown, ' ', ' ', 'E', false, "Codice fiscale inesistente in archivio IVA"),
                            Row("0001", kRossi, 'O', ' ', 'P', true, ""),
                            Row("0001", kRossi, 'O', ' ', 'P', true, ""),
                            Row("0002", kVerdi, 'I', ' ', 'P', true, ""),
                        }));

  // Both IVA_VB records of the declaration stay; the numeric text is padded.
  const std::vector<std::string> vb =
      OfDeclaration(Records(schema::vb_detail::kTable), "0001", schema::vb_detail::DECL_NUM.offset);
  ASSERT_EQ(vb.size(), 2u);
  EXPECT_EQ(vb[0].substr(schema::vb_detail::F7.offset, 11), "CODICEPRIMO");
  EXPECT_EQ(vb[0].substr(schema::vb_detail::F10.offset, schema::vb_detail::F10.length), "07");
  EXPECT_EQ(vb[1].substr(schema::vb_detail::F10.offset, schema::vb_detail::F10.length), "12");
  for (const std::string& record : vb)
    EXPECT_EQ(testsupport::IntegerAt(record, schema::vb_detail::FROM_TRANSFER.offset), 1);
  const std::vector<std::string> vi_records =
      OfDeclaration(Records(schema::vi_detail::kTable), "0001", schema::vi_detail::DECL_NUM.offset);
  ASSERT_EQ(vi_records.size(), 1u);
  EXPECT_EQ(vi_records[0].substr(schema::vi_detail::F9.offset, schema::vi_detail::F9.length), "000042");
  EXPECT_EQ(testsupport::IntegerAt(vi_records[0], schema::vi_detail::FROM_TRANSFER.offset), 1);
  ASSERT_EQ(OfDeclaration(Records(schema::vp_detail::kTable), "0001", schema::vp_detail::DECL_NUM.offset).size(), 2u);
  EXPECT_EQ(OfDeclaration(Records(schema::vp_detail::kTable), "0001", schema::vp_detail::DECL_NUM.offset)[0].substr(
                schema::vp_detail::F8.offset, schema::vp_detail::F8.length),
            "5 ");
  ASSERT_EQ(OfDeclaration(Records(schema::vp_detail::kTable), "0002", schema::vp_detail::DECL_NUM.offset).size(), 1u);

  const std::vector<std::string> section_l =
      OfDeclaration(Records(schema::section_l::kTable), "0001", schema::section_l::DECL_NUM.offset);
  ASSERT_EQ(section_l.size(), 1u);
  EXPECT_EQ(AmountIn(section_l[0], schema::section_l::F37.offset), 321);
  EXPECT_EQ(AmountIn(section_l[0], schema::section_l::F25.offset), 77);
  const std::vector<std::string> section_h =
      OfDeclaration(Records(schema::section_h_anti::kTable), "0001", schema::section_h_anti::DECL_NUM.offset);
  ASSERT_EQ(section_h.size(), 1u);
  EXPECT_DOUBLE_EQ(AmountIn(section_h[0], schema::section_h_anti::F8.offset), 100.5);
  ASSERT_EQ(
      OfDeclaration(Records(schema::anti_indicator::kTable), "0001", schema::anti_indicator::DECL_NUM.offset).size(),
      1u);
  EXPECT_EQ(
      OfDeclaration(Records(schema::anti_indicator::kTable), "0001", schema::anti_indicator::DECL_NUM.offset)[0].substr(
          schema::anti_indicator::ANTI_FLAG.offset, 1),
      "X");

  const std::vector<std::string> rossi = OfDeclaration(Records(status::kTable), "0001", status::DECL_NUM.offset);
  ASSERT_EQ(rossi.size(), 1u);
  for (size_t offset :
       {status::MARK_VB.offset, status::MARK_H.offset, status::MARK_VI.offset, status::MARK_ACCOUNTING.offset})
    EXPECT_EQ(rossi[0].substr(offset, 1), "X") << offset;
  for (size_t offset :
       {status::STAMP_ACCOUNTING.offset, status::STAMP_ANTI.offset, status::STAMP_VI.offset, status::STAMP_VB.offset})
    EXPECT_EQ(rossi[0].substr(offset, 3), "X  ") << offset;
  EXPECT_EQ(rossi[0].substr(status::ANTI_DATE.offset, status::ANTI_DATE.length),
            rossi[0].substr(status::TRANSFER_DATE.offset, status::TRANSFER_DATE.length));
  const std::vector<std::string> verdi = OfDeclaration(Records(status::kTable), "0002", status::DECL_NUM.offset);
  ASSERT_EQ(verdi.size(), 1u);
  EXPECT_EQ(verdi[0].substr(status::CLOSED.offset, 1), " ") << "reopened by the status letter t";
  EXPECT_EQ(verdi[0].substr(status::IMPORT_STATUS.offset, 1), "P");
  EXPECT_EQ(verdi[0].substr(status::MARK_VB.offset, 1), " ") << "its IVA_VB record came while it was closed";

  // The anti-avoidance register lies beside the accounting one.
  const std::string register_file =
      testsupport::TempRoot::ReadFile(testsupport::DemoCompanyFolder(root_.path()) / "COLORDATA0001.XML");
  EXPECT_NE(register_file.find("from=\"ANTI\""), std::string::npos) << register_file;
  EXPECT_NE(register_file.find("<TAB019>"), std::string::npos);

  // The run's work files (one per export file, named after the user and the process)
  // are gone from the record store, whichever it is.
  std::vector<std::string> names;
  std::string error;
  ASSERT_EQ(recman::ListStoreFiles(recman::ActiveStoreChoice(), &names, &error), 0) << error;
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_NE(name.substr(name.size() - 4), ".TMP") << name;
}

TEST_F(TransferTest, NoDeclarationNumberLeftGivesItsOwnRow) {
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    // 9999 is taken, but the highest number below it is 9998: the next free number is
    // looked for from there.
    archive.Seed({.number = 9998, .code = kRossi + " ", .type = 1, .regime = 1});
    archive.Seed({.number = 9999, .code = kBianchi + " ", .type = 1, .regime = 1});
  }
  Write(anagra::kTable, {Anagra(kVerdi, "1", "0")});
  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 4) << run.output;
  const std::string log = ImportLog();
  EXPECT_EQ(log, ExpectedLog(Legend::kShort, log,
                             {Row("----", kVerdi, 'O', ' ', 'A', false,
                                  "Numerazione dichiarazioni esaurita: nessun numero libero fino a 9999")}));
  EXPECT_EQ(Records(front_page::kTable).size(), 2u);
}

// The server refuses every commit that holds a record of kVerdi (a deferred constraint
// of the office's database).
void RefuseVerdiOnCommit() {
  const char* conninfo = std::getenv(recman::kRecordStoreVariable);
  ASSERT_NE(conninfo, nullptr);
  PGconn* conn = PQconnectdb(conninfo);
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* r = PQexec(conn,
                       ("CREATE FUNCTION refuse_verdi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "IF position('" + kVerdi + "'::bytea in NEW.image) > 0 THEN RAISE EXCEPTION 'refused'; "
                        "END IF; RETURN NEW; END $$; "
                        "CREATE CONSTRAINT TRIGGER refuse_verdi AFTER INSERT OR UPDATE ON datmove_records "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_verdi();")
                           .c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
}

// Sets an environment variable for the length of a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Three taxpayers, the server refusing every commit that holds kVerdi's record: the run
// ends with the archive fault in the server's own words.
class ServerRefusalTest : public TransferTest {
 protected:
  void RunThreeTaxpayersWithVerdiRefusedOnCommit() {
    Write(anagra::kTable, {Anagra(kRossi, "1", "0"), Anagra(kVerdi, "1", "0"), Anagra(kBianchi, "1", "0")});
    RefuseVerdiOnCommit();
    Outcome run = RunDatmove(Words());
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("95163 error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("refused"), std::string::npos) << run.output;
  }
};

// A commit per record: the server refuses the commit of one record's unit; the run ends
// with the fatal message, nothing of that record stays, and its row says that it was
// not transferred.
TEST_F(ServerRefusalTest, ACommitTheServerRefusesLeavesTheRecordsRowWithoutItsMark) {
  if (!testsupport::TestsOnServerStore()) GTEST_SKIP() << "a deferred constraint of the server";
  const ScopedVariable per_record("DATMOVE_GROUP_COMMIT", "0");
  RunThreeTaxpayersWithVerdiRefusedOnCommit();
  const std::string log = ImportLog();
  EXPECT_EQ(log, ExpectedLog(Legend::kShort, log,
                             {Row("0001", kRossi, 'O', ' ', 'A', true, ""),
                              Row("0002", kVerdi, 'O', ' ', 'A', false,
                                  "Non trasferito: salvataggio in archivio non riuscito")}));
  const std::vector<std::string> declarations = Records(front_page::kTable);
  ASSERT_EQ(declarations.size(), 1u);
  EXPECT_EQ(declarations[0].substr(front_page::KEY_DECL_CODE.offset, 16), kRossi);
}

// Commits in groups: the refused commit takes back its whole group, here every record
// of the export; each of their rows says so, and the run ends with the server's words.
TEST_F(ServerRefusalTest, ACommitTheServerRefusesTakesBackItsWholeGroup) {
  if (!testsupport::TestsOnServerStore()) GTEST_SKIP() << "a deferred constraint of the server";
  RunThreeTaxpayersWithVerdiRefusedOnCommit();
  const std::string log = ImportLog();
  const std::string not_saved = "Non trasferito: salvataggio in archivio non riuscito";
  EXPECT_EQ(log, ExpectedLog(Legend::kShort, log,
                             {Row("0001", kRossi, 'O', ' ', 'A', false, not_saved),
                              Row("0002", kVerdi, 'O', ' ', 'A', false, not_saved),
                              Row("0003", kBianchi, 'O', ' ', 'A', false, not_saved)}));
  EXPECT_TRUE(Records(front_page::kTable).empty());
}

TEST_F(TransferTest, ADamagedDeclarationFileEndsTheRunWithoutARow) {
  if (testsupport::TestsOnServerStore()) GTEST_SKIP() << "damages the declaration file on disk";
  SeedDeclarations();
  Write(anagra::kTable, {Anagra(kUnknown, "1", "0")});
  Write(ivadat::kTable, {Rec(ivadat::kTable, kRossi, "1")});
  const fs::path file = testsupport::DemoCompanyFolder(root_.path()) / "IVA001.BTR";
  ASSERT_TRUE(fs::exists(file));
  root_.WriteFile(file, std::string(8192, '\x5a'));
  Outcome run = RunDatmove(Words());
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_FALSE(fs::exists(testsupport::DemoLogFolder(root_.path()) / "IMPOR001.TXT"));
  const std::string messages = testsupport::TempRoot::ReadFile(root_.path() / "messages.log");
  EXPECT_NE(messages.find(
                "95160 error Archivio non utilizzabile: file D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\001\\IVA001.BTR"),
            std::string::npos)
      << messages;
}

// A second workstation beside the test's root: a machine root of its own whose archive
// drive is the test root's, with user 2 (its own log in the shared log folder).
class TwoWorkstations {
 public:
  explicit TwoWorkstations(const testsupport::TempRoot& first) : first_(first) {
    Outcome install = testsupport::InstallWithTool(other_.path());
    EXPECT_EQ(install.status, 0) << install.output;
    const fs::path shared = other_.Drive('d');
    fs::remove_all(shared);
    fs::create_directory_symlink(first_.Drive('d'), shared);
    Outcome user = RunShell(
        "cd / && DATMOVE_CWD='C:\\IVASUITE\\2020\\IVA-2020' '" + std::string(DATMOVE_TOOL_BINARY) + "' users --root '" +
        other_.path().string() +
        "' add SECONDO --number 2 --password-stdin < /dev/null && DATMOVE_CWD='C:\\IVASUITE\\2020\\IVA-2020' '" +
        std::string(DATMOVE_TOOL_BINARY) + "' users --root '" + other_.path().string() + "' grant 2 IVA2020");
    EXPECT_EQ(user.status, 0) << user.output;
  }

  // The ANAGRA export of the first `taxpayers` taxpayers of `seed` (one seed gives the
  // same taxpayers in the same order whatever their number) for workstation 1 or 2.
  void Generate(int workstation, int seed, int taxpayers) const {
    Outcome out = RunShell(std::string("'") + DATMOVE_TOOL_BINARY + "' gen-export --root '" +
                           Root(workstation).string() + "' --out 'C:\\EXPORT' --files ANAGRA --taxpayers " +
                           std::to_string(taxpayers) + " --seed " + std::to_string(seed));
    EXPECT_EQ(out.status, 0) << out.output;
  }

  // Starts both transfers together and waits for both; each must end with 0 (or with 4,
  // when `busyRowsAllowed`: a declaration the other workstation was writing at that
  // moment gives its "Altro utente attivo" row).
  void RunBoth(bool busyRowsAllowed = false) const {
    auto command = [this](int workstation) {
      return "DATMOVE_ROOT='" + Root(workstation).string() + "' DATMOVE_CWD='C:\\IVASUITE\\2020\\IVA-2020' '" +
             std::string(DATMOVE_BINARY) + "' C D 'C:\\EXPORT' 1 0 0 0 " + std::to_string(workstation) + " 0";
    };
    Outcome run =
        RunShell("(" + command(1) + "; echo first $?) & (" + command(2) + "; echo second $?) & wait");
    for (const std::string workstation : {"first ", "second "}) {
      const bool clean = run.output.find(workstation + "0") != std::string::npos;
      const bool busy = busyRowsAllowed && run.output.find(workstation + "4") != std::string::npos;
      EXPECT_TRUE(clean || busy) << run.output;
    }
  }

  // The data rows of the two import logs.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const char* name : {"IMPOR001.TXT", "IMPOR002.TXT"}) {
      const std::string log = testsupport::TempRoot::ReadFile(testsupport::DemoLogFolder(first_.path()) / name);
      for (size_t at = log.find("\r\n| "); at != std::string::npos; at = log.find("\r\n| ", at + 2)) {
        const std::string row = log.substr(at + 2, 130);
        if (row.substr(2, 4) != "IVA ") rows.push_back(row);
      }
    }
    return rows;
  }

 private:
  fs::path Root(int workstation) const { return workstation == 1 ? first_.path() : other_.path(); }

  const testsupport::TempRoot& first_;
  testsupport::TempRoot other_;
};

// Two workstations (two machine roots whose archive drive is one folder) create
// declarations at the same time: every taxpayer gets its own number and its row.
TEST_F(TransferTest, TwoWorkstationsNumberingAtOnceLoseNoTaxpayer) {
  TwoWorkstations workstations(root_);
  constexpr int kTaxpayers = 120;
  workstations.Generate(1, 11, kTaxpayers);
  workstations.Generate(2, 12, kTaxpayers);
  workstations.RunBoth();

  std::set<std::string> numbers;
  const std::vector<std::string> rows = workstations.Rows();
  for (const std::string& row : rows) {
    EXPECT_EQ(row.substr(30, 3), "A X") << row;
    EXPECT_TRUE(numbers.insert(row.substr(2, 4)).second) << "number used twice: " << row;
  }
  EXPECT_EQ(rows.size(), static_cast<size_t>(2 * kTaxpayers));
  EXPECT_EQ(Records(front_page::kTable).size(), static_cast<size_t>(2 * kTaxpayers));
}

// Two workstations started together on exports that share taxpayers: finding a taxpayer
// and creating the declaration is one step across them, so each taxpayer gets one
// declaration, and both rows of a shared taxpayer name it and say it was transferred.
TEST_F(TransferTest, TwoWorkstationsSharingTaxpayersCreateOneDeclarationEach) {
  TwoWorkstations workstations(root_);
  constexpr int kFirst = 90, kSecond = 70;  // the second's taxpayers are the first's first 70
  workstations.Generate(1, 21, kFirst);
  workstations.Generate(2, 21, kSecond);
  workstations.RunBoth(true);

  std::map<std::string, std::string> code_of_number;  // as the archive holds them
  for (const std::string& image : Records(front_page::kTable)) {
    const std::string number = image.substr(front_page::DECL_NUM.offset, 4);
    EXPECT_TRUE(code_of_number.emplace(number, image.substr(front_page::KEY_DECL_CODE.offset, 17)).second)
        << "number twice in the archive: " << number;
  }
  std::map<std::string, std::string> number_of_code;  // as the rows name them
  const std::vector<std::string> rows = workstations.Rows();
  for (const std::string& row : rows) {
    const std::string number = row.substr(2, 4), code = row.substr(8, 17);
    // Transferred, or refused while the other workstation held the declaration.
    if (row.find("Altro utente attivo") == std::string::npos) {
      EXPECT_EQ(row.substr(30, 3), "A X") << row;
    } else {
      EXPECT_EQ(row.substr(30, 3), "A  ") << row;
    }
    EXPECT_EQ(code_of_number[number], code) << "the row's declaration is another taxpayer's: " << row;
    const auto named = number_of_code.emplace(code, number).first;
    EXPECT_EQ(named->second, number) << "one taxpayer under two numbers: " << row;
  }
  EXPECT_EQ(rows.size(), static_cast<size_t>(kFirst + kSecond));
  EXPECT_EQ(number_of_code.size(), static_cast<size_t>(kFirst));
  EXPECT_EQ(code_of_number.size(), static_cast<size_t>(kFirst)) << "one declaration per taxpayer";
}

}  // namespace
