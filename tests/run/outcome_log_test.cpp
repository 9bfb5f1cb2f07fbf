/*
 * Tests the outcome logs. LogHeaderLines and LogRowText are compared byte for byte with lines
 * built column by column, including how control and undefined bytes are blanked and how unknown
 * kinds give nothing. OutcomeLogs is then driven on disk: the first row of a kind opens its log
 * with a header, and held rows wait for their unit or group commit, turning into not-saved rows
 * when it fails. The observer is told of each data row, and a log that cannot be created or
 * written ends the run with a fatal message. The file fixture fixes user number 5 and the clock.
 */
#include "run/outcome_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/context.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "env/shutdown.h"
#include "platform/message_box.h"
#include "support/archive_fixture.h"
#include "support/message_records.h"
#include "support/temp_root.h"

namespace run {
namespace {

namespace fs = std::filesystem;

// A line of `width` blanks with texts placed at 1-based columns.
std::string Columns(size_t width, const std::vector<std::pair<size_t, std::string>>& texts) {
  // Columns are 1-based, so a text placed at column 103 starts at index 102. Columns(5, {{2,
  // "ab"}}) gives " ab  ".
  std::string line(width, ' ');
  for (const auto& [column, text] : texts) line.replace(column - 1, text.size(), text);
  return line;
}

// A fixed time of 5 March 2021, 09:07:42. The header shows only hours and minutes, "09:07", which
// proves the seconds are dropped.
std::tm FixedTime() {
  std::tm time{};
  time.tm_mday = 5;
  time.tm_mon = 2;  // March
  time.tm_year = 2021 - 1900;
  time.tm_hour = 9;
  time.tm_min = 7;
  time.tm_sec = 42;
  return time;
}

// Divides a row into the number, code, type, simulation, letter-and-mark and message columns. Its
// 34 leading characters, 95 dashes and a closing plus make 130.
const std::string kFrame = "+------+-----------------+-+-+---+" + std::string(95, '-') + "+";
const std::string kTypesLegend = Columns(
    130,
    {{2, "T = TIPO DICHIARAZIONE (O = ORDINARIA; C = CORRETTIVA NEI TERMINI; I = INTEGRATIVA; R = RETTIFICATIVA)"}});

// The legend depends on whether IVA_VL was found. With it, L is listed and the two notes after it
// move right, to columns 84 and 109.
std::vector<std::string> ImportHeader(bool with_vl) {
  std::string legend =
      with_vl ? Columns(130, {{2, "* = DATI RECUPERATI (A = ANAGRA; Q = IVADAT; V = IVA_VB; I = IVA_VI; L = IVA_VL)"},
                              {84, "X = RECUPERO ESEGUITO"},
                              {109, "S = SIMULAZIONE"}})
              : Columns(130, {{2, "* = DATI RECUPERATI (A = ANAGRA; Q = IVADAT; V = IVA_VB; I = IVA_VI)"},
                              {75, "X = RECUPERO ESEGUITO"},
                              {107, "S = SIMULAZIONE"}});
  return {
      Columns(129, {{2, "IMPORT DA CONTABILITA'"}, {103, "DATA: 05/03/2021 ORA: 09:07"}}),
      legend,
      kTypesLegend,
      kFrame,
      Columns(130, {{1, "| IVA  | CODICE FISCALE  |T|S|* X|MANCATO RECUPERO: QUADRI NON TRASFERITI/NON AGGIORNATI"},
                    {130, "|"}}),
      kFrame,
  };
}

std::vector<std::string> AntiHeader() {
  return {
      Columns(129, {{2, "IMPORT DATI ANTIELUSIONE"}, {103, "DATA: 05/03/2021 ORA: 09:07"}}),
      Columns(130, {{2, "* = DATI RECUPERATI (E = IVA_AE; P = IVA_VP)"}, {57, "S = SIMULAZIONE"}}),
      kTypesLegend,
      kFrame,
      Columns(130, {{1, "| IVA  | CODICE FISCALE  |T|S|* X|MANCATO RECUPERO"}, {130, "|"}}),
      kFrame,
  };
}

// Joins lines the way the logs write them, each ended by CR LF.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Header kinds give their six lines, and a data kind such as kRowTransferred gives none.
TEST(LogHeaderTest, HeadersAreByteExact) {
  EXPECT_EQ(LogHeaderLines(kRowImportHeader, FixedTime()), ImportHeader(false));
  EXPECT_EQ(LogHeaderLines(kRowImportHeaderLong, FixedTime()), ImportHeader(true));
  EXPECT_EQ(LogHeaderLines(kRowAntiHeader, FixedTime()), AntiHeader());
  EXPECT_TRUE(LogHeaderLines(kRowTransferred, FixedTime()).empty());
}

// Indexes here are 0-based: "DATA:" at column 103 is index 102, and the date, " ORA: " and the
// time follow it up to index 128.
TEST(LogHeaderTest, TitleWidthsAndDateColumns) {
  std::vector<std::string> lines = LogHeaderLines(kRowImportHeader, FixedTime());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].size(), 129u);
  EXPECT_EQ(lines[0].substr(102, 5), "DATA:");
  EXPECT_EQ(lines[0].substr(108, 10), "05/03/2021");
  EXPECT_EQ(lines[0].substr(118, 6), " ORA: ");
  EXPECT_EQ(lines[0].substr(124, 5), "09:07");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 130u) << i;
}

// The expected row of every kind, built from its columns.
struct RowCase {
  int16_t kind;
  int16_t number;
  int16_t module;
  std::string section_list;
  std::string number_columns;  // columns 3 to 6
  std::string mark;            // columns 32 and 33
  std::string message;         // columns 35 to 129, trimmed
};

// Every row is 130 characters. Number 12345 shows as its last four digits, 2345. Kinds 5, 8, 9 and
// 10 and their anti counterparts show ---- whatever the number, while kind 12 prints 0000. A
// module of 25152 shows as 5152. A section list is trimmed and cut to 95 characters. Each anti
// kind is the import kind plus 100 and gives the same message.
TEST(LogRowTest, EveryKindOfRow) {
  const std::string list = "  C Prosp:B   ";
  const std::string long_list(120, 'Z');
  const std::vector<RowCase> cases = {
      {1, 12, 0, "", "0012", " X", ""},
      {2, 12, 0, list, "0012", " X", "C Prosp:B"},
      {2, 7, 0, long_list, "0007", " X", std::string(95, 'Z')},
      {3, 12, 0, "", "0012", "  ", "Regime diverso da quello da trasferire"},
      {4, 12, 0, "", "0012", "  ", "Dichiarazione chiusa"},
      {5, 12, 0, "", "----", "  ", "Codice fiscale inesistente in archivio IVA"},
      {6, 12, 12, "", "0012", "  ", "Intercalare 0012 ha un regime diverso da quello da trasferire"},
      {6, 12, 25152, "", "0012", "  ", "Intercalare 5152 ha un regime diverso da quello da trasferire"},
      {7, 12, 0, "", "0012", "  ", "Altro utente attivo"},
      {8, 0, 0, "", "----", "  ", "Nome file sequenziali con estensione"},
      {9, 0, 0, "", "----", "  ", "E' necessario eseguire la conversione"},
      {10, 0, 0, "", "----", "  ", "Codice fiscale errato"},
      {11, 12, 0, "", "0012", "  ", "Intercalare 0 non ammesso per intercalare quater"},
      {12, 0, 0, "", "0000", "  ", "Tipo dichiarazione non ammesso"},
      {13, 12, 0, "", "0012", "  ", "Tipo dichiarazione incongruente"},
      {101, 12345, 0, "", "2345", " X", ""},
      {104, 12, 0, "", "0012", "  ", "Dichiarazione chiusa"},
      {105, 12, 0, "", "----", "  ", "Codice fiscale inesistente in archivio IVA"},
      {107, 12, 0, "", "0012", "  ", "Altro utente attivo"},
      {108, 0, 0, "", "----", "  ", "Nome file sequenziali con estensione"},
      {109, 0, 0, "", "----", "  ", "E' necessario eseguire la conversione"},
      {110, 0, 0, "", "----", "  ", "Codice fiscale errato"},
      {112, 0, 0, "", "0000", "  ", "Tipo dichiarazione non ammesso"},
      {113, 12, 0, "", "0012", "  ", "Tipo dichiarazione incongruente"},
      {15, 12, 0, "", "0012", "  ", "Non trasferito: salvataggio in archivio non riuscito"},
      {115, 12, 0, "", "0012", "  ", "Non trasferito: salvataggio in archivio non riuscito"},
  };
  // The code is already 17 characters, so it fills its column exactly.
  const std::string code = "RSSMRA80A01H501U ";
  for (const RowCase& c : cases) {
    // Type 3 fills the T column with I, and the marker " S " gives S, its first non-blank
    // character.
    std::string row = LogRowText(c.number, c.kind, "Q", code, c.module, c.section_list, 3, " S ");
    std::string message = c.message;
    message.resize(95, ' ');
    std::string expected = "| " + c.number_columns + " |" + code + "|I|S|Q" + c.mark + "|" + message + "|";
    EXPECT_EQ(row, expected) << "kind " << c.kind;
    EXPECT_EQ(row.size(), 130u) << "kind " << c.kind;
  }
}

TEST(LogRowTest, ColumnsOfTypesMarkersAndShortFields) {
  struct Case {
    int16_t type;
    std::string marker;
    char t_column;
    char s_column;
  };
  for (const Case& c : std::vector<Case>{{0, "", ' ', ' '},
                                         {1, "S", 'O', 'S'},
                                         {2, "  x", 'C', 'x'},
                                         {3, " ", 'I', ' '},
                                         {4, "AB", 'R', 'A'},
                                         {5, "Z", ' ', 'Z'}}) {
    std::string row = LogRowText(1, 1, "A", "X", 0, "", c.type, c.marker);
    ASSERT_EQ(row.size(), 130u);
    EXPECT_EQ(row[26], c.t_column) << c.type;
    EXPECT_EQ(row[28], c.s_column) << c.marker;
    EXPECT_EQ(row.substr(8, 17), "X" + std::string(16, ' '));  // the code padded to 17
  }
  // A code longer than 17 characters and a longer letter are cut.
  std::string row = LogRowText(1, 1, "AB", std::string(20, 'K'), 0, "", 1, "");
  // A 20-character code is cut to 17, and a two-character letter keeps only its first character.
  EXPECT_EQ(row.substr(8, 18), std::string(17, 'K') + "|");
  EXPECT_EQ(row.substr(30, 4), "A X|");
}

TEST(LogRowTest, ControlCharactersAndUndefinedBytesNeverLeaveTheirColumns) {
  // A tax code with a line end would forge a row of its own; control bytes and the bytes
  // Windows-1252 leaves undefined have no place in a text line. They become blanks.
  struct Case {
    const char* label;
    std::string code;
    std::string marker;
    std::string letter;
    std::string list;
    std::string code_columns;  // columns 9 to 25
    char s_column;
    char letter_column;
    std::string message;  // columns 35 to 129, trimmed
  };
  const std::vector<Case> cases = {
      {"forged row", "AB\r\n| 9999 |FAKE", "\x01", "Q", "", "AB  | 9999 |FAKE ", ' ', 'Q', ""},
      {"tab, delete, NUL",
       std::string("A\tB\x7f"
                   "C\0D",
                   7),
       "\x1f", "\n", "", "A B C D          ", ' ', ' ', ""},
      {"undefined bytes", "\x81\x8d\x8f\x90\x9d\xe0\x80", "\x9d", "A", "", "     \xe0\x80          ", ' ', 'A', ""},
      {"section list", "RSSMRA80A01H501U ", "S", "Q",
       "C\r\nD\x8f"
       "E",
       "RSSMRA80A01H501U ", 'S', 'Q', "C  D E"},
  };
  for (const Case& c : cases) {
    // A list is passed only to section-missing rows, and only those show it. The other cases write
    // transferred rows.
    const int16_t kind = c.list.empty() ? kRowTransferred : kRowSectionsMissing;
    const std::string row = LogRowText(12, kind, c.letter, c.code, 0, c.list, 1, c.marker);
    ASSERT_EQ(row.size(), 130u) << c.label;
    // No byte below 0x20, no DEL and none of the five bytes Windows-1252 leaves undefined may
    // appear anywhere in the row.
    for (unsigned char byte : row) {
      EXPECT_FALSE(byte < 0x20 || byte == 0x7f || byte == 0x81 || byte == 0x8d || byte == 0x8f || byte == 0x90 ||
                   byte == 0x9d)
          << c.label << ": byte " << static_cast<int>(byte);
    }
    // Each forbidden byte becomes a blank in place, so the code keeps its width: AB, CR, LF turns
    // into AB and two blanks. Defined high bytes such as 0xE0 are kept.
    EXPECT_EQ(row.substr(8, 17), c.code_columns) << c.label;
    EXPECT_EQ(row[28], c.s_column) << c.label;
    EXPECT_EQ(row[30], c.letter_column) << c.label;
    std::string message = c.message;
    message.resize(95, ' ');
    EXPECT_EQ(row.substr(34, 95), message) << c.label;
    // The fixed columns never move: number 12 as 0012, type 1 as O, and the closing bar.
    EXPECT_EQ(row.substr(0, 8) + row.substr(25, 2) + row.substr(129), "| 0012 ||O|") << c.label;
  }
}

// kRowNoNumberLeft shows ---- for any number, here 10000, and its 68-character message is padded
// to 95.
TEST(LogRowTest, NoNumberLeftNamesNoDeclaration) {
  EXPECT_EQ(LogRowText(10000, kRowNoNumberLeft, "A", "RSSMRA80A01H501U", 0, "", 1, ""),
            "| ---- |RSSMRA80A01H501U |O| |A  |" +
                std::string("Numerazione dichiarazioni esaurita: nessun numero libero fino a 9999") +
                std::string(95 - 68, ' ') + "|");
}

// Kinds outside the row table, including the gaps between known kinds and negative kinds, give an
// empty row.
TEST(LogRowTest, KindsOutsideTheTableWriteNothing) {
  for (int16_t kind : {0, 16, 99, 100, 102, 103, 106, 111, 114, 116, 200, -1})
    EXPECT_EQ(LogRowText(1, kind, "A", "X", 0, "", 1, ""), "") << kind;
}

class OutcomeLogFileTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    root_.Drive('d');  // the archive drive is there; its folders are made on demand
    testsupport::SetTestContext();
    // User number 5 names the logs IMPOR005.TXT and IMPANT005.TXT.
    archive::Context().user_number = 5;
    logs_.SetLogClock(&FixedTime);
    // Boxes are dropped unless a test installs RecordBox.
    platform::SetMessageBoxObserver(&IgnoreBox);
  }
  void TearDown() override {
    logs_.Reset();
    platform::SetMessageBoxObserver(nullptr);
  }
  static void IgnoreBox(int32_t, int32_t, const std::string&) {}

  fs::path LogFolder() const { return root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG"; }
  std::string Read(const std::string& name) const { return testsupport::TempRoot::ReadFile(LogFolder() / name); }

  OutcomeLogs logs_;
  // The test's own env state, bound while it lives.
  env::EnvState env_;
  // Declared after env_, so the binding is built once the state exists and is destroyed before it.
  env::EnvStateBinding env_binding_{env_};
};

// The first data row opens the import log with its header and truncates an older, longer log of
// the same name instead of appending to it. With no anti-avoidance row, no anti log file is
// created.
TEST_F(OutcomeLogFileTest, FirstRowOpensTheLogWithItsHeaderAndReplacesTheOldFile) {
  root_.WriteFile(LogFolder() / "IMPOR005.TXT", "an older run that is much longer than this one will be ....");
  // The declaration type and the simulation marker are set on the logs and apply to the rows
  // written after them. The second row, with type 0, has a blank T column.
  logs_.SetRowDeclarationType(1);
  logs_.SetRowSimulationMarker(" ");
  logs_.WriteLogRow(12, kRowTransferred, "A", "RSSMRA80A01H501U ", 0, "");
  logs_.SetRowDeclarationType(0);
  logs_.WriteLogRow(0, kRowBadTaxCode, "Q", "12345            ", 0, "");
  logs_.CloseLogs();

  EXPECT_TRUE(logs_.ImportLogOpened());
  EXPECT_FALSE(logs_.AntiLogOpened());
  EXPECT_EQ(logs_.ImportLogPath(), "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\LOG\\IMPOR005.TXT");
  std::vector<std::string> lines = ImportHeader(false);
  lines.push_back("| 0012 |RSSMRA80A01H501U |O| |A X|" + std::string(95, ' ') + "|");
  lines.push_back("| ---- |12345            | | |Q  |" + std::string("Codice fiscale errato") + std::string(74, ' ') +
                  "|");
  EXPECT_EQ(Read("IMPOR005.TXT"), Joined(lines));
  EXPECT_FALSE(fs::exists(LogFolder() / "IMPANT005.TXT"));
}

// A record's rows wait for its unit of work: written as they are once it committed, as
// not saved (no transferred mark) when it did not; rows of no unit go out at once.
TEST_F(OutcomeLogFileTest, HeldRowsWaitForTheirUnitAndSayWhetherItCommitted) {
  const std::string rossi = "RSSMRA80A01H501U ";
  const std::string verdi = "VRDGPP70B02F205X ";
  logs_.SetRowDeclarationType(1);
  logs_.HoldRows();
  EXPECT_TRUE(logs_.HoldingRows());
  logs_.WriteLogRow(12, kRowTransferred, "A", rossi, 0, "");
  logs_.WriteLogRow(12, kRowAntiTransferred, "E", rossi, 0, "");
  EXPECT_FALSE(logs_.ImportLogOpened()) << "nothing written before the unit ends";
  EXPECT_FALSE(logs_.AntiLogOpened());
  logs_.CommitHeldRows();
  EXPECT_FALSE(logs_.HoldingRows());

  logs_.SetRowDeclarationType(3);  // the T column is the one of the row's own time
  logs_.HoldRows();
  logs_.WriteLogRow(13, kRowSectionsMissing, "Q", verdi, 0, "C E");
  logs_.WriteLogRow(13, kRowClosed, "V", verdi, 0, "");
  logs_.WriteLogRow(13, kRowAntiTransferred, "P", verdi, 0, "");
  logs_.SetRowDeclarationType(0);
  // Discarding turns the section-missing row into a not-saved row without its list, and the anti
  // transferred row into an anti not-saved row. The closed row is kept as written, and all three
  // keep type 3 from when they were written.
  logs_.DiscardHeldRows();
  // No hold is open, so this row is written at once, after the discarded unit's rows.
  logs_.WriteLogRow(0, kRowBadTaxCode, "A", "12345            ", 0, "");
  logs_.DiscardHeldRows();  // nothing held: nothing happens
  logs_.CommitHeldRows();
  logs_.CloseLogs();

  std::vector<std::string> import = ImportHeader(false);
  import.push_back(LogRowText(12, kRowTransferred, "A", rossi, 0, "", 1, ""));
  import.push_back(LogRowText(13, kRowNotSaved, "Q", verdi, 0, "", 3, ""));
  import.push_back(LogRowText(13, kRowClosed, "V", verdi, 0, "", 3, ""));
  import.push_back(LogRowText(0, kRowBadTaxCode, "A", "12345            ", 0, "", 0, ""));
  EXPECT_EQ(Read("IMPOR005.TXT"), Joined(import));
  // import[7] is the not-saved row: six header lines come first, then the rossi row, then this
  // one.
  EXPECT_EQ(import[7].substr(30, 4), "Q  |") << "no transferred mark";
  const std::string anti = Read("IMPANT005.TXT");
  EXPECT_NE(anti.find(LogRowText(12, kRowAntiTransferred, "E", rossi, 0, "", 1, "") + "\r\n"), std::string::npos);
  EXPECT_NE(anti.find(LogRowText(13, kRowAntiNotSaved, "P", verdi, 0, "", 3, "") + "\r\n"), std::string::npos);
}

// Rows of units that ended wait for their group's commit, and every row written after
// them waits behind them, so the log keeps the records' order; a group that did not
// commit turns only its units' transferred rows into not-saved ones.
TEST_F(OutcomeLogFileTest, RowsOfAGroupWaitForItsCommitInTheirOrder) {
  const std::string rossi = "RSSMRA80A01H501U ";
  const std::string verdi = "VRDGPP70B02F205X ";
  const std::string bad = "12345            ";
  logs_.SetRowDeclarationType(1);
  for (bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "committed" : "not committed");
    logs_.HoldRows();
    logs_.WriteLogRow(12, kRowTransferred, "A", rossi, 0, "");
    // WaitForGroup ends the unit but keeps its rows until GroupCommitted settles them.
    logs_.WaitForGroup();
    logs_.WriteLogRow(0, kRowBadTaxCode, "A", bad, 0, "");  // no unit: behind the waiting rows
    logs_.HoldRows();
    logs_.WriteLogRow(13, kRowTransferred, "A", verdi, 0, "");
    logs_.WaitForGroup();
    if (saved) EXPECT_FALSE(logs_.ImportLogOpened()) << "nothing before the first group's commit";
    // One answer settles both units of the group. With false, both transferred rows become
    // not-saved, while the bad-tax-code row between them is written unchanged.
    logs_.GroupCommitted(saved);
  }
  logs_.CloseLogs();

  std::vector<std::string> import = ImportHeader(false);
  for (bool saved : {true, false}) {
    const int16_t kind = saved ? kRowTransferred : kRowNotSaved;
    import.push_back(LogRowText(12, kind, "A", rossi, 0, "", 1, ""));
    import.push_back(LogRowText(0, kRowBadTaxCode, "A", bad, 0, "", 1, ""));
    import.push_back(LogRowText(13, kind, "A", verdi, 0, "", 1, ""));
  }
  EXPECT_EQ(Read("IMPOR005.TXT"), Joined(import));
}

// SetVlLegend selects the long import header, the one that lists IVA_VL.
TEST_F(OutcomeLogFileTest, LongerLegendWhenIvaVlWasFound) {
  logs_.SetVlLegend(true);
  logs_.WriteLogRow(3, kRowClosed, "L", "RSSMRA80A01H501U ", 0, "");
  logs_.CloseLogs();
  std::vector<std::string> lines = ImportHeader(true);
  lines.push_back(LogRowText(3, kRowClosed, "L", "RSSMRA80A01H501U ", 0, "", 0, ""));
  EXPECT_EQ(Read("IMPOR005.TXT"), Joined(lines));
}

// An extension row, with no number and a blank code, still opens the import log. The row is 130
// characters plus CR LF.
TEST_F(OutcomeLogFileTest, FirstRowOfKindEightStartsTheImportLog) {
  logs_.WriteLogRow(0, kRowFileExtension, " ", std::string(17, ' '), 0, "");
  logs_.CloseLogs();
  std::string text = Read("IMPOR005.TXT");
  std::string row = text.substr(Joined(ImportHeader(false)).size());
  ASSERT_EQ(row.size(), 132u);
  EXPECT_EQ(row.substr(2, 4), "----");
  EXPECT_EQ(row.substr(8, 17), std::string(17, ' '));
  EXPECT_EQ(row[26], ' ');
  EXPECT_EQ(row[28], ' ');
  EXPECT_EQ(row.substr(30, 3), "   ");
  EXPECT_EQ(row.substr(34, 36), "Nome file sequenziali con estensione");
  EXPECT_EQ(row.substr(130), "\r\n");
}

// Anti-avoidance kinds open only the anti log, and the import log file is never created. With no
// type set, the T column is blank.
TEST_F(OutcomeLogFileTest, AntiAvoidanceRowsOpenOnlyTheirLog) {
  logs_.WriteLogRow(7, kRowAntiTransferred, "P", "RSSMRA80A01H501U ", 0, "");
  logs_.WriteLogRow(0, kRowAntiNotInArchive, "E", "RSSMRA80A01H501U ", 0, "");
  logs_.CloseLogs();
  EXPECT_FALSE(logs_.ImportLogOpened());
  EXPECT_FALSE(fs::exists(LogFolder() / "IMPOR005.TXT"));
  std::vector<std::string> lines = AntiHeader();
  lines.push_back("| 0007 |RSSMRA80A01H501U | | |P X|" + std::string(95, ' ') + "|");
  lines.push_back(LogRowText(0, kRowAntiNotInArchive, "E", "RSSMRA80A01H501U ", 0, "", 0, ""));
  EXPECT_EQ(Read("IMPANT005.TXT"), Joined(lines));
}

// Only data rows reach the observer, with their kind and letter. Header kinds and the unknown kind
// 55 are skipped.
TEST_F(OutcomeLogFileTest, TheObserverIsToldOfEveryDataRowWritten) {
  std::vector<std::pair<int16_t, std::string>> seen;
  logs_.SetRowObserver([&seen](int16_t kind, const std::string& letter) { seen.emplace_back(kind, letter); });
  logs_.WriteLogRow(0, kRowImportHeader, "", "", 0, "");  // headers and unknown kinds are no rows
  logs_.WriteLogRow(1, 55, "A", "RSSMRA80A01H501U ", 0, "");
  logs_.WriteLogRow(0, kRowConversionNeeded, " ", std::string(17, ' '), 0, "");
  logs_.WriteLogRow(12, kRowTransferred, "A", "RSSMRA80A01H501U ", 0, "");
  logs_.WriteLogRow(7, kRowAntiOtherUser, "P", "RSSMRA80A01H501U ", 0, "");
  logs_.Reset();  // the observer stays for the next run
  logs_.WriteLogRow(3, kRowClosed, "Q", "RSSMRA80A01H501U ", 0, "");
  const std::vector<std::pair<int16_t, std::string>> expected = {
      {kRowConversionNeeded, " "}, {kRowTransferred, "A"}, {kRowAntiOtherUser, "P"}, {kRowClosed, "Q"}};
  EXPECT_EQ(seen, expected);
  logs_.SetRowObserver(nullptr);
}

// Header kinds write nothing while their log is closed, and they neither open it nor create the
// log folder. Once the import log is open, a header kind appends its lines, here the long header
// after the one written on opening.
TEST_F(OutcomeLogFileTest, HeaderKindsWriteOnlyIntoAnOpenLogAndUnknownKindsNothing) {
  logs_.WriteLogRow(0, kRowImportHeader, "", "", 0, "");
  logs_.WriteLogRow(0, kRowAntiHeader, "", "", 0, "");
  logs_.WriteLogRow(1, 55, "A", "RSSMRA80A01H501U ", 0, "");
  EXPECT_FALSE(logs_.ImportLogOpened());
  EXPECT_FALSE(logs_.AntiLogOpened());
  EXPECT_FALSE(fs::exists(LogFolder()));

  logs_.OpenImportLog();
  logs_.OpenImportLog();  // once only
  logs_.WriteLogRow(0, kRowImportHeaderLong, "", "", 0, "");
  logs_.CloseLogs();
  std::vector<std::string> lines = ImportHeader(false);
  for (const std::string& line : ImportHeader(true)) lines.push_back(line);
  EXPECT_EQ(Read("IMPOR005.TXT"), Joined(lines));
}

// A function-local static, so that the capture-less observer function can store into it.
std::vector<std::string>& RecordedBoxes() {
  static std::vector<std::string> boxes;
  return boxes;
}

// Stores the number and the text together, so one comparison checks both.
void RecordBox(int32_t number, int32_t, const std::string& text) {
  RecordedBoxes().push_back(std::to_string(number) + " " + text);
}

// Loads the two messages of a log that cannot be created or written.
void LoadLogMessages() {
  std::vector<std::string> records;
  for (const auto& [id, text] : std::vector<std::pair<int32_t, std::string>>{
           {kMsgLogWriteFailed, "Impossibile scrivere il file di log %1 (%2)"},
           {kMsgLogCreateFailed, "Impossibile creare il file di log %1 (%2): %3"}}) {
    records.push_back(testsupport::MessageRecord(id, platform::kMbIconError, text));
  }
  env::LoadMessageRecords(records);
}

// Capping RLIMIT_FSIZE at the header's size makes the next write fail with EFBIG, and ignoring
// SIGXFSZ keeps the process alive to see that error. WriteLogRow must then end the run with the
// write-failed message.
TEST_F(OutcomeLogFileTest, AFullDiskEndsTheRunInsteadOfCuttingTheLog) {
  LoadLogMessages();
  logs_.OpenImportLog();
  // From here the log may not grow, as on a disk that has just filled up.
  const auto header = static_cast<rlim_t>(fs::file_size(LogFolder() / "IMPOR005.TXT"));
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit limited = saved;
  limited.rlim_cur = header;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  RecordedBoxes().clear();
  platform::SetMessageBoxObserver(&RecordBox);
  // The observer is installed only around the throwing call, so that no other box is recorded.
  EXPECT_THROW(logs_.WriteLogRow(1, kRowTransferred, "A", "RSSMRA80A01H501U ", 0, ""), env::FatalMessageEnd);
  platform::SetMessageBoxObserver(nullptr);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  // The limit and the signal action are restored before any assertion can return early.
  ASSERT_FALSE(RecordedBoxes().empty());
  EXPECT_EQ(RecordedBoxes()[0],
            "95152 Impossibile scrivere il file di log "
            "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\LOG\\IMPOR005.TXT (" +
                std::string(std::strerror(EFBIG)) + ")");
  // No row was cut: the log holds its header alone.
  EXPECT_EQ(fs::file_size(LogFolder() / "IMPOR005.TXT"), header);
}

// A log that cannot be created ends the run, at the start check (nothing created) or at
// its first row alike, naming its host path and the reason.
TEST_F(OutcomeLogFileTest, ALogThatCannotBeCreatedEndsTheRunNamingItsHostPathAndTheReason) {
  LoadLogMessages();
  // The log's name in drive-letter form, as the message shows it beside the host path.
  const std::string log = "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\LOG\\IMPOR005.TXT";
  struct Case {
    const char* label;
    std::function<void()> make;
    int error;
  };
  // Each case blocks the log in a way that gives a known errno: a file in place of the log folder
  // gives ENOTDIR, a folder in place of the log gives EISDIR, and a read-only log from an earlier
  // run gives EACCES.
  const std::vector<Case> cases = {
      {"a file where the log folder should be", [&] { root_.WriteFile(LogFolder(), "not a folder"); }, ENOTDIR},
      {"a folder where the log should be", [&] { fs::create_directories(LogFolder() / "IMPOR005.TXT"); }, EISDIR},
      {"a read-only log of an earlier run",
       [&] {
         root_.WriteFile(LogFolder() / "IMPOR005.TXT", "kept");
         ::chmod((LogFolder() / "IMPOR005.TXT").c_str(), 0444);
       },
       EACCES},
  };
  for (const Case& c : cases) {
    // Cleared first, so that each case starts with no log folder.
    fs::remove_all(LogFolder());
    c.make();
    const std::string host = (LogFolder() / "IMPOR005.TXT").string();
    const std::string said =
        "95171 Impossibile creare il file di log " + log + " (" + host + "): " + std::strerror(c.error);
    for (bool at_start : {true, false}) {
      // Each pass resets the logs, so both the start check and the first row try creating the log
      // from scratch.
      logs_.Reset();
      env_.shutdown.running = false;  // the fatal end runs once per process
      RecordedBoxes().clear();
      platform::SetMessageBoxObserver(&RecordBox);
      if (at_start) {
        // (void) because the result is unused when the call throws. The arguments true, false ask
        // for the import log only.
        EXPECT_THROW((void)logs_.CheckLogsCanBeCreated(true, false), env::FatalMessageEnd) << c.label;
      } else {
        EXPECT_THROW(logs_.WriteLogRow(1, kRowTransferred, "A", "RSSMRA80A01H501U ", 0, ""), env::FatalMessageEnd)
            << c.label;
      }
      platform::SetMessageBoxObserver(nullptr);
      ASSERT_EQ(RecordedBoxes().size(), 1u) << c.label;
      EXPECT_EQ(RecordedBoxes()[0], said) << c.label;
    }
  }
  // Only the logs asked for are checked.
  logs_.Reset();
  env_.shutdown.running = false;
  // After the last case the import log is still read-only. Asking only for the anti log skips it,
  // so the check passes.
  EXPECT_TRUE(logs_.CheckLogsCanBeCreated(false, true));
}

// The check makes the log folder but leaves it empty and opens neither log.
TEST_F(OutcomeLogFileTest, TheStartCheckCreatesNoLog) {
  EXPECT_TRUE(logs_.CheckLogsCanBeCreated(true, true));
  EXPECT_TRUE(fs::is_directory(LogFolder()));  // the folder is made, as the first row would
  EXPECT_TRUE(fs::is_empty(LogFolder()));
  EXPECT_FALSE(logs_.ImportLogOpened());
  EXPECT_FALSE(logs_.AntiLogOpened());
}

// Links at the log paths, one to a file and one to nowhere, pass the start check unchanged. The
// first row then replaces each link with a regular file, so the file the first link points to
// keeps its text and the missing target is never created.
TEST_F(OutcomeLogFileTest, ALinkAtTheLogsPathIsReplacedAndNeverWrittenThrough) {
  const fs::path elsewhere = root_.path() / "elsewhere.txt";
  root_.WriteFile(elsewhere, "not a log");
  fs::create_directories(LogFolder());
  fs::create_symlink(elsewhere, LogFolder() / "IMPOR005.TXT");
  fs::create_symlink(root_.path() / "nowhere", LogFolder() / "IMPANT005.TXT");
  EXPECT_TRUE(logs_.CheckLogsCanBeCreated(true, true));
  EXPECT_TRUE(fs::is_symlink(LogFolder() / "IMPOR005.TXT"));  // the check changes nothing

  logs_.WriteLogRow(12, kRowTransferred, "A", "RSSMRA80A01H501U ", 0, "");
  logs_.WriteLogRow(7, kRowAntiTransferred, "P", "RSSMRA80A01H501U ", 0, "");
  logs_.CloseLogs();
  for (const char* name : {"IMPOR005.TXT", "IMPANT005.TXT"}) {
    EXPECT_FALSE(fs::is_symlink(LogFolder() / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(LogFolder() / name)) << name;
  }
  EXPECT_EQ(Read("IMPOR005.TXT").substr(Joined(ImportHeader(false)).size(), 6), "| 0012");
  EXPECT_EQ(testsupport::TempRoot::ReadFile(elsewhere), "not a log");
  EXPECT_FALSE(fs::exists(root_.path() / "nowhere"));
}

}  // namespace
}  // namespace run
