/*
 * Exercises the examination of the export files found in the export folder. Each export table's
 * file is checked for a whole number of 100-byte records ending in CR LF, for being a regular
 * file, and for extensions or folders in its place, and its presence flags are set. The export
 * folder word is parsed and checked. Records are read into the record buffers and their leading
 * fields parsed, and a file changed after the examination ends the run. The fixture loads the
 * message texts these checks show and sends every message box to Boxes, so each test asserts on
 * the number and the filled-in text.
 */
#include "run/export_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/record_buffers.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "env/shutdown.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "run/outcome_log.h"
#include "support/archive_fixture.h"
#include "support/message_records.h"
#include "support/temp_root.h"

namespace run {
namespace {

namespace fs = std::filesystem;

// One message box as shown: its message number and its text after the placeholders were filled.
// RecordBox drops the style argument.
struct Box {
  int32_t number;
  std::string text;
};
// A function-local static, so that RecordBox, a plain function pointer with no captures, can reach
// it. It outlives every fixture, which is why SetUp and the loops clear it before each check.
std::vector<Box>& Boxes() {
  static std::vector<Box> boxes;
  return boxes;
}
// Installed as the message box observer in SetUp. Every box the code under test shows is appended
// in order, so Boxes()[0] is the first one shown.
void RecordBox(int32_t number, int32_t, const std::string& text) { Boxes().push_back({number, text}); }

// A fixed clock for the logs, so the dates in their headers do not depend on the run. tm_year
// counts from 1900, so 121 is 2021, and the time of day stays zero.
std::tm FixedTime() {
  std::tm time{};
  time.tm_mday = 1;
  time.tm_year = 121;
  return time;
}

// The export tables ANAGRA .. IVA_VP.
std::vector<int16_t> ExportTables() {
  // Relies on the table numbers from ANAGRA to IVA_VP being consecutive: every number in between
  // is taken as an export table.
  std::vector<int16_t> tables;
  for (int16_t table = schema::anagra::kTable; table <= schema::iva_vp::kTable; ++table) tables.push_back(table);
  return tables;
}

// The export tables, each 98 bytes long (100 on disk with the line end).
void BuildExportDictionary() {
  // Each table gets a single field covering its whole 98-byte record. A record image is therefore
  // exactly the record's data bytes, which the reader test compares against.
  archive::DictionaryBuilder builder;
  for (int16_t table : ExportTables()) {
    archive::TableSpec spec;
    spec.number = table;
    spec.record_length = 98;
    builder.AddTable(spec);
    archive::FieldSpec tax_code;
    tax_code.type = 1;
    tax_code.length = 98;
    builder.AddFields(table, {tax_code});
  }
}

// Keeps the export folder on drive C and the archive on drive D, both inside a temporary root.
// TearDown undoes each global that SetUp sets (the observer, the log state, the record sets and
// the dictionary), so one test's state does not reach the next.
class ExportFilesTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    root_.Drive('d');  // the archive drive is there; its folders are made on demand
    testsupport::SetTestContext();
    // With user number 2, the logs are IMPOR002.TXT and IMPANT002.TXT, the files that ImportLog
    // and AntiLog read.
    archive::Context().user_number = 2;
    Boxes().clear();
    platform::SetMessageBoxObserver(&RecordBox);
    // Message texts keyed by number. The code under test fills %1, %2 and %3, so the tests compare
    // against the expanded texts, for example "Il file IVADAT non ha ...".
    std::vector<std::string> records;
    for (auto [id, text] :
         std::vector<std::pair<int32_t, std::string>>{{95147, "Il file %1 non ha una lunghezza valida"},
                                                      {95150, "Il file %1 ha il record %2 senza fine riga"},
                                                      {95151, "Il file %1 non e' un file regolare"},
                                                      {95172, "Il parametro %1 non indica una cartella"},
                                                      {95173, "Nel parametro %1 manca la barra dopo %2 (%2\\%3)"},
                                                      {95174, "Cartella %1 non trovata (%2)"},
                                                      {95175, "Nella cartella %1 nessun file"},
                                                      {95176, "Nella cartella %1 il file %2 ha un'estensione (%3)"},
                                                      {95177, "Nella cartella %1, %2 e' una cartella"},
                                                      {95178, "Il file %1 e' cambiato: record da %2 a %3"},
                                                      {95179, "Il file %1 e' cambiato: %2 record letti"},
                                                      {95213, "Conversione necessaria"}}) {
      // The two change messages are stored with a different style from all the others; the style
      // is only recorded with the text.
      const int32_t style = id == kMsgExportChanged || id == kMsgExportChangedWhileRead ? 16 : 48;
      records.push_back(testsupport::MessageRecord(id, style, text));
    }
    env::LoadMessageRecords(records);
    // A fixed clock, so that the header lines written into the logs are repeatable.
    logs_.SetLogClock(&FixedTime);
    BuildExportDictionary();
    // The record sets are opened only once the dictionary is built, and TearDown closes them
    // before it resets the dictionary, in the reverse order.
    archive::OpenRecordSets(ExportTables());
    archive::SetTextOptions(true, true);

    // The folder is given as a drive letter plus a path with leading and trailing backslashes, the
    // same shape that ExportFolderOf returns. Every export table expects 100 bytes per record on
    // disk.
    context_.export_folder = {"C", "\\EXPORT\\"};
    context_.export_record_lengths.fill(100);
  }
  void TearDown() override {
    // Drops any open log and any held rows, so the next test starts with no log state.
    logs_.Reset();
    platform::SetMessageBoxObserver(nullptr);
    archive::CloseRecordSets();
    archive::ResetDictionary();
  }

  fs::path ExportFolder() const { return root_.Drive('c') / "EXPORT"; }
  void Write(const std::string& name, const std::string& bytes) const { root_.WriteFile(ExportFolder() / name, bytes); }
  // Reads user 2's import log from the archive drive. An empty text means no log was written.
  std::string ImportLog() const {
    return testsupport::TempRoot::ReadFile(root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG" /
                                           "IMPOR002.TXT");
  }
  std::string AntiLog() const {
    return testsupport::TempRoot::ReadFile(root_.Drive('d') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG" /
                                           "IMPANT002.TXT");
  }

  // Examines one file name against a 100-byte record length, as ExamineExportFiles does for each
  // table, and returns the examination it filled.
  ExportExamination Check(const std::string& name) {
    ExportExamination examination;
    CheckExportFile("C", "\\EXPORT\\", name, 100, examination);
    return examination;
  }

  RunContext context_;
  OutcomeLogs logs_;
  // The test's own env state, bound while it lives.
  env::EnvState env_;
  // Declared after env_, so the binding is built once the state exists and is destroyed before it,
  // because members are destroyed in reverse order.
  env::EnvStateBinding env_binding_{env_};
};

// `count` sound records of 100 bytes: 98 bytes of data and the line end.
std::string Records(int count) {
  std::string bytes;
  // Each record is 98 'a' bytes plus CR LF, so count records make exactly 100 * count bytes:
  // Records(3) is 300 bytes.
  for (int i = 0; i < count; ++i) bytes += std::string(98, 'a') + "\r\n";
  return bytes;
}

// A file is usable when its size is a multiple of 100, optionally followed by one 0x1A end byte.
// Worked cases: 301 bytes ending in 0x1A is usable, while 301 ending in 'a' or 0x1B is not; 302
// bytes are bad even when both extra bytes are 0x1A; a lone 0x1A is a zero-record file and usable.
TEST_F(ExportFilesTest, LengthRule) {
  struct Case {
    std::string bytes;
    int16_t state;
  };
  const std::vector<Case> cases = {
      {"", kExportUsable},
      {Records(3), kExportUsable},
      {Records(3) + "\x1a", kExportUsable},
      {Records(3) + "a", kExportBadLength},
      {Records(3) + "\x1b", kExportBadLength},
      {Records(3) + "aa", kExportBadLength},
      {Records(3) + "\x1a\x1a", kExportBadLength},
      {std::string(99, 'a'), kExportBadLength},
      {std::string(301, 'a'), kExportBadLength},  // the length is told before any line end
      {"\x1a", kExportUsable},
  };
  for (const Case& c : cases) {
    Boxes().clear();
    Write("IVADAT", c.bytes);
    ExportExamination examination = Check("IVADAT");
    // The size is streamed rather than the bytes, because the bytes may not print and the size
    // alone tells the cases apart.
    EXPECT_EQ(examination.state, c.state) << c.bytes.size();
    // Any file present under an accounting table's name sets accounting_present, whether it is
    // sound or not.
    EXPECT_TRUE(examination.accounting_present);
    // ASSERT rather than EXPECT, so that the indexing below never runs on a list of the wrong
    // size.
    ASSERT_EQ(Boxes().size(), c.state == kExportBadLength ? 1u : 0u) << c.bytes.size();
    if (c.state == kExportBadLength) {
      EXPECT_EQ(Boxes()[0].number, kMsgBadExportLength);
      EXPECT_NE(Boxes()[0].text.find("Il file IVADAT non ha"), std::string::npos) << Boxes()[0].text;
    }
  }
}

// Beyond the total length, each 100-byte slot must have CR LF at offsets 98 and 99, and the
// message names the first slot, counting from 1, that does not. In the first case the second slot
// covers bytes 100 to 199: its CR LF sits at 197 and 198, and byte 199 is a 'c', so record 2 is
// named even though the file's length is sound.
TEST_F(ExportFilesTest, EveryRecordMustEndWithItsLineEnd) {
  const std::string good = std::string(98, 'a') + "\r\n";
  struct Case {
    const char* label;
    std::string bytes;
    int64_t record;  // the record named; 0: the file is sound
  };
  const std::vector<Case> cases = {
      {"one byte short, then one byte long",
       good + std::string(97, 'b') + "\r\n" + std::string(99, 'c') + "\r\n" + good, 2},
      {"line end turned round", good + good + std::string(98, 'a') + "\n\r", 3},
      {"no line ends at all", std::string(300, 'a'), 1},
      {"a bare line feed", std::string(99, 'a') + "\n", 1},
      {"the last record only", good + good + std::string(100, 'a') + "\x1a", 3},
      {"line ends inside the data are the data's", std::string(50, 'a') + "\r\n" + std::string(46, 'a') + "\r\n" + good,
       0},
  };
  // A line end elsewhere in a slot is just data: the last case's 50 bytes, CR LF, 46 bytes and CR
  // LF fill one slot that ends correctly.
  for (const Case& c : cases) {
    Boxes().clear();
    Write("IVA_VB", c.bytes);
    ExportExamination examination = Check("IVA_VB");
    EXPECT_TRUE(examination.accounting_present) << c.label;
    if (c.record == 0) {
      EXPECT_EQ(examination.state, kExportUsable) << c.label;
      EXPECT_TRUE(Boxes().empty()) << c.label;
      continue;
    }
    EXPECT_EQ(examination.state, kExportBadLength) << c.label;
    ASSERT_EQ(Boxes().size(), 1u) << c.label;
    EXPECT_EQ(Boxes()[0].number, kMsgMisplacedLineEnd) << c.label;
    EXPECT_EQ(Boxes()[0].text, "Il file IVA_VB ha il record " + std::to_string(c.record) + " senza fine riga")
        << c.label;
  }
}

// A FIFO, a link to a character device and a dangling link all count as present. Each is refused
// with the not-regular message rather than being read, and ExportRecordReader::Open fails on them
// too.
TEST_F(ExportFilesTest, OnlyRegularFilesAreExportFiles) {
  // Neither may be read: a pipe waits for a writer forever, a device never ends.
  fs::create_directories(ExportFolder());
  ASSERT_EQ(::mkfifo((ExportFolder() / "IVADAT").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", ExportFolder() / "IVA_VB");
  // The dangling link is still reported as present and not regular, rather than as an absent file.
  fs::create_symlink(ExportFolder() / "nothing", ExportFolder() / "IVA_VI");
  for (const char* name : {"IVADAT", "IVA_VB", "IVA_VI"}) {
    Boxes().clear();
    ExportExamination examination = Check(name);
    EXPECT_EQ(examination.state, kExportBadLength) << name;
    EXPECT_TRUE(examination.accounting_present) << name;
    ASSERT_EQ(Boxes().size(), 1u) << name;
    EXPECT_EQ(Boxes()[0].number, kMsgNotARegularFile) << name;
    EXPECT_EQ(Boxes()[0].text, std::string("Il file ") + name + " non e' un file regolare");

    ExportRecordReader reader;
    EXPECT_FALSE(reader.Open(context_.ExportFilePath(name), 100)) << name;
  }
  // A link to a regular file is read as the file.
  Write("data", Records(2));
  // A link whose target is a regular file passes, so links are followed rather than refused
  // outright.
  fs::create_symlink(ExportFolder() / "data", ExportFolder() / "ANAGRA");
  Boxes().clear();
  EXPECT_EQ(Check("ANAGRA").state, kExportUsable);
  EXPECT_TRUE(Boxes().empty());
}

// In both user-number modes, a misplaced line end refuses the export, shows one box and opens no
// log. The callback given to ExamineExportFiles answers false, so no conversion replaces the
// state.
TEST_F(ExportFilesTest, ARefusedExportIsReportedInEitherModeAndWritesNoRow) {
  for (const char* mode : {"0", "1"}) {
    logs_.Reset();
    Boxes().clear();
    Write("ANAGRA", Records(2));
    // IVADAT is 200 bytes, a valid length, but its second slot ends in "a\n", so record 2 is the
    // one named.
    Write("IVADAT", Records(1) + std::string(99, 'a') + "\n");
    context_.user_number_mode = mode;
    ExportExamination examination = ExamineExportFiles(context_, logs_, [] { return false; });
    logs_.CloseLogs();
    EXPECT_EQ(examination.state, kExportBadLength) << mode;
    EXPECT_TRUE(examination.Refused()) << mode;
    ASSERT_EQ(Boxes().size(), 1u) << mode;
    EXPECT_EQ(Boxes()[0].text, "Il file IVADAT ha il record 2 senza fine riga") << mode;
    // A refused export writes no row, so the import log is never opened.
    EXPECT_FALSE(logs_.ImportLogOpened()) << mode;
  }
  // A file with an extension refuses the export too (with its message and rows); a
  // conversion still to be made has its own message and rows; an export without any
  // file is refused whatever its state.
  for (auto [state, refused] : std::vector<std::pair<int16_t, bool>>{
           {kExportUsable, false}, {kExportWithExtension, true}, {kExportConversion, false}}) {
    // Refused() is tested on a hand-built examination. With no file present, every state refuses.
    // With the anti-avoidance file present, only the extension state refuses. Once a file of the
    // right name was found as well, none refuses.
    ExportExamination examination;
    examination.state = state;
    EXPECT_TRUE(examination.Refused()) << state;
    examination.anti_present = true;
    EXPECT_EQ(examination.Refused(), refused) << state;
    // Beside a file of its right name, an extension refuses through its log rows alone.
    examination.named_file_found = true;
    EXPECT_FALSE(examination.Refused()) << state;
  }
}

TEST_F(ExportFilesTest, AFileWithAnExtension) {
  Write("IVADAT.TXT", std::string(301, 'a'));  // its length is never looked at
  ExportExamination examination = Check("IVADAT");
  // The extension message names the folder, the file as it was listed and the table name that was
  // searched for.
  EXPECT_EQ(examination.state, kExportWithExtension);
  EXPECT_TRUE(examination.accounting_present);
  EXPECT_TRUE(examination.Refused());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].number, kMsgExportFileExtension);
  EXPECT_EQ(Boxes()[0].text, "Nella cartella C:\\EXPORT\\ il file IVADAT.TXT ha un'estensione (IVADAT)");
}

// With both IVADAT and ivadat.txt present, the pattern matches both names regardless of case, and
// the result follows whichever the listing yields first. The test reads that order from FindFiles
// instead of assuming one.
TEST_F(ExportFilesTest, WithAndWithoutExtensionTheFirstOneListedDecides) {
  Write("IVADAT", Records(3));
  Write("ivadat.txt", Records(3));
  std::vector<platform::FoundFile> listed = platform::FindFiles("C:\\EXPORT\\IVADAT.*");
  ASSERT_EQ(listed.size(), 2u);
  const bool bare_first = listed[0].name == "IVADAT";
  EXPECT_EQ(Check("IVADAT").state, bare_first ? kExportUsable : kExportWithExtension);
}

// A folder named IVA_VL.OLD and a file named IVADATX are neither a bare export name nor a file
// with an extension, so no flag is set and no box is shown.
TEST_F(ExportFilesTest, AbsentFilesAndFoldersWithAnExtensionSetNothing) {
  fs::create_directories(ExportFolder() / "IVA_VL.OLD");
  Write("IVADATX", "x");
  // An absent file leaves the state usable; its absence shows only in the presence flags.
  EXPECT_EQ(Check("IVA_VL").state, kExportUsable);
  EXPECT_FALSE(Check("IVA_VL").accounting_present);
  EXPECT_FALSE(Check("IVA_VL").vl_present);
  EXPECT_FALSE(Check("IVADAT").accounting_present);
  EXPECT_TRUE(Boxes().empty());
}

// A folder under the table's name, found here regardless of case as iva_vl, or a link to a folder,
// is reported as a folder and leaves the state at bad length. It is not treated as an absent file.
TEST_F(ExportFilesTest, AFolderOrALinkToOneInPlaceOfAFileRefusesTheExport) {
  fs::create_directories(ExportFolder() / "iva_vl");
  fs::create_directories(root_.path() / "elsewhere");
  fs::create_symlink(root_.path() / "elsewhere", ExportFolder() / "IVADAT");
  for (const char* name : {"IVA_VL", "IVADAT"}) {
    Boxes().clear();
    const ExportExamination examination = Check(name);
    EXPECT_EQ(examination.state, kExportBadLength) << name;
    EXPECT_TRUE(examination.Refused()) << name;
    EXPECT_TRUE(examination.accounting_present) << name;
    ASSERT_EQ(Boxes().size(), 1u) << name;
    EXPECT_EQ(Boxes()[0].number, kMsgExportFileIsFolder) << name;
    EXPECT_EQ(Boxes()[0].text, std::string("Nella cartella C:\\EXPORT\\, ") + name + " e' una cartella");
  }
}

// ExportFolderOf parses the word and CheckExportFolder validates it. Either slash and any letter
// case are accepted, and a bare drive letter means that drive's root. A word with no drive gets
// the no-folder message, a drive followed directly by a name gets the missing-separator one, and a
// folder that is not there gets the not-found one.
TEST_F(ExportFilesTest, TheExportFolderMustBeNamedAndExist) {
  fs::create_directories(ExportFolder() / "SUB");
  struct Case {
    const char* word;
    int32_t message;  // 0: the folder is there
    const char* text;
  };
  // The host path of the missing folder, which the not-found message shows after the drive-letter
  // form.
  const std::string missing_host = (root_.Drive('c') / "NOPE").string();
  const Case cases[] = {
      {"C:\\EXPORT", 0, ""},
      {"C:/EXPORT", 0, ""},
      {"c:/export/sub/", 0, ""},
      {"C:\\EXPORT/SUB", 0, ""},
      {"C", 0, ""},   // the root of drive C
      {"C:", 0, ""},  // the same
      {"", kMsgExportWordNoFolder, "Il parametro  non indica una cartella"},
      {"1", kMsgExportWordNoFolder, "Il parametro 1 non indica una cartella"},
      {"~X\\A", kMsgExportWordNoFolder, "Il parametro ~X\\A non indica una cartella"},
      {"C:EXPORT", kMsgExportWordNoSeparator, "Nel parametro C:EXPORT manca la barra dopo C: (C:\\EXPORT)"},
      {"C:NOPE", kMsgExportWordNoSeparator, "Nel parametro C:NOPE manca la barra dopo C: (C:\\NOPE)"},
      {"C:\\NOPE", kMsgExportFolderMissing, ""},
  };
  for (const Case& c : cases) {
    Boxes().clear();
    // The raw word is also stored in words[2]. The messages quote it exactly as given, so the
    // empty word leaves two spaces in the no-folder text.
    context_.words[2] = c.word;
    context_.export_folder = ExportFolderOf(c.word);
    EXPECT_EQ(CheckExportFolder(context_), c.message == 0) << c.word;
    if (c.message == 0) {
      EXPECT_TRUE(Boxes().empty()) << c.word;
      continue;
    }
    ASSERT_EQ(Boxes().size(), 1u) << c.word;
    EXPECT_EQ(Boxes()[0].number, c.message) << c.word;
    if (c.message == kMsgExportFolderMissing) {
      EXPECT_EQ(Boxes()[0].text, "Cartella C:\\NOPE\\ non trovata (" + missing_host + ")");
    } else {
      EXPECT_EQ(Boxes()[0].text, c.text) << c.word;
    }
  }
}

// IVA_VL counts as an accounting file and also sets vl_present, while IVA_VP sets only
// anti_present. Empty files count as present.
TEST_F(ExportFilesTest, PresenceFlags) {
  Write("IVA_VL", "");
  ExportExamination vl = Check("IVA_VL");
  EXPECT_TRUE(vl.accounting_present);
  EXPECT_TRUE(vl.vl_present);
  EXPECT_FALSE(vl.anti_present);
  Write("IVA_VP", "");
  ExportExamination vp = Check("IVA_VP");
  EXPECT_TRUE(vp.anti_present);
  EXPECT_FALSE(vp.accounting_present);
}

// Files are examined in table order and each fault overwrites the state, so the last faulty table
// decides.
TEST_F(ExportFilesTest, LaterFilesOverwriteTheState) {
  // A length fault then an extension leaves 2; the reverse leaves 1.
  Write("ANAGRA", std::string(5, 'a'));
  Write("IVA_VB.OLD", "");
  ExamineExportFiles(context_, logs_, nullptr);
  EXPECT_EQ(ExamineExportFiles(context_, logs_, nullptr).state, kExportWithExtension);
  // ANAGRA comes before IVA_VB in table order, so swapping which of the two has the fault swaps
  // the final state.
  fs::remove(ExportFolder() / "ANAGRA");
  fs::remove(ExportFolder() / "IVA_VB.OLD");
  Write("ANAGRA.OLD", "");
  Write("IVA_VB", std::string(5, 'a'));
  EXPECT_EQ(ExamineExportFiles(context_, logs_, nullptr).state, kExportBadLength);
}

// The extension writes a kind-8 row into the import log. Because the anti-avoidance file IVA_AE is
// present, a kind-108 row also goes into the anti log, and each log ends with its row.
TEST_F(ExportFilesTest, ExtensionRowsGoToEachLogWhoseFilesArePresent) {
  Write("IVADAT.TXT", "");
  Write("IVA_AE", "");
  context_.user_number_mode = "1";
  ExportExamination examination = ExamineExportFiles(context_, logs_, [] { return false; });
  logs_.CloseLogs();
  EXPECT_EQ(examination.state, kExportWithExtension);
  const std::string import_log = ImportLog();
  const std::string anti_log = AntiLog();
  ASSERT_FALSE(import_log.empty());
  ASSERT_FALSE(anti_log.empty());
  // The expected rows are built with LogRowText, so only the kind and the placement of each row,
  // ended by CR LF, are asserted here.
  const std::string row8 = LogRowText(0, kRowFileExtension, " ", std::string(17, ' '), 0, "", 0, "") + "\r\n";
  const std::string row108 = LogRowText(0, kRowAntiFileExtension, " ", std::string(17, ' '), 0, "", 0, "") + "\r\n";
  EXPECT_EQ(import_log.substr(import_log.size() - row8.size()), row8);
  EXPECT_EQ(anti_log.substr(anti_log.size() - row108.size()), row108);
}

// When the callback reports that a conversion is needed, the state becomes kExportConversion over
// the earlier length fault. Its box is shown only when log_output is "0", and its row goes into
// the import log.
TEST_F(ExportFilesTest, ConversionOverridesAndShowsItsMessageUnlessTheLogsArePrinted) {
  Write("IVA_VB", std::string(5, 'a'));  // a length fault, overridden
  context_.user_number_mode = "1";
  context_.log_output = "0";
  ExportExamination examination = ExamineExportFiles(context_, logs_, [] { return true; });
  logs_.CloseLogs();
  EXPECT_EQ(examination.state, kExportConversion);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].number, kMsgBadExportLength);
  EXPECT_EQ(Boxes()[1].number, kMsgConversionNeeded);
  EXPECT_NE(ImportLog().find("E' necessario eseguire la conversione"), std::string::npos);
  EXPECT_EQ(AntiLog(), "");  // no anti-avoidance file: no anti-avoidance log

  // With log_output "1" the conversion box is not shown, and only the length fault's box remains.
  logs_.Reset();
  Boxes().clear();
  context_.log_output = "1";
  EXPECT_EQ(ExamineExportFiles(context_, logs_, [] { return true; }).state, kExportConversion);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].number, kMsgBadExportLength);
}

// Only the seven export names, bare or with an extension, count as export files. With none of them
// present, NothingFound holds and the export is refused even in the conversion state, no log is
// opened, and the first box is the no-files message.
TEST_F(ExportFilesTest, NoFilesNoLogsAndTheExportIsRefused) {
  // Names that are not the export's own: ANAGRA.TXT alone would be a file with an
  // extension; these are none of the seven.
  Write("ANAGRAFE", Records(1));
  Write("IVA.TXT", Records(1));
  ExportExamination examination = ExamineExportFiles(context_, logs_, [] { return true; });
  logs_.CloseLogs();
  EXPECT_EQ(examination.state, kExportConversion);
  EXPECT_TRUE(examination.NothingFound());
  EXPECT_TRUE(examination.Refused());
  EXPECT_FALSE(logs_.ImportLogOpened());
  EXPECT_FALSE(logs_.AntiLogOpened());
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes()[0].number, kMsgNoExportFiles);
  EXPECT_EQ(Boxes()[0].text, "Nella cartella C:\\EXPORT\\ nessun file");
}

// Only a leading digit is read. Any other first byte, including a blank, NUL or 0xFF, and the
// empty text all give 0.
TEST_F(ExportFilesTest, DeclarationTypeReadsLeadingDigits) {
  struct Case {
    std::string text;
    int16_t type;
  };
  for (const Case& c : std::vector<Case>{{"0", 0},
                                         {"1", 1},
                                         {"4", 4},
                                         {"5", 5},
                                         {"9", 9},
                                         {" ", 0},
                                         {"A", 0},
                                         {"-", 0},
                                         {"", 0},
                                         {std::string(1, '\0'), 0},
                                         {"\xff", 0}}) {
    EXPECT_EQ(DeclarationTypeOf(c.text), c.type) << c.text;
  }
}

// Builds one 100-byte ANAGRA record with the fields placed at their schema offsets and every other
// byte blank.
std::string Record(const std::string& tax_code, char suffix, char type, char marker) {
  namespace anagra = schema::anagra;
  std::string record(98, ' ');
  record.replace(anagra::TAX_CODE.offset, tax_code.size(), tax_code);
  record[anagra::KEY_SUFFIX.offset] = suffix;
  record[anagra::DECL_TYPE.offset] = type;
  record[anagra::SIMULATION.offset] = marker;
  return record + "\r\n";
}

TEST_F(ExportFilesTest, RecordsAreReadOneByOneWithTheirLeadingFields) {
  std::string second = Record("  12345678901", 'B', '0', ' ');
  second[7] = '\0';  // a NUL in the middle of the tax code becomes a blank
  // A second NUL, outside the leading fields, must come out as a blank in the record image as
  // well.
  second[60] = '\0';
  // The third record has a non-digit type and a NUL simulation marker. The trailing 0x1A is the
  // end byte, which yields no record.
  Write("ANAGRA", Record("rssmra80a01h501u", 'A', '3', 'S') + second + Record("X", ' ', 'Z', '\0') + "\x1a");

  ExportRecordReader reader;
  ASSERT_TRUE(reader.Open(context_.ExportFilePath("ANAGRA"), 100));
  std::vector<LeadingFields> read;
  while (reader.Next()) {
    EXPECT_EQ(reader.Record().size(), 98u);
    EXPECT_EQ(reader.Record().find('\0'), std::string_view::npos);
    // LoadExportRecord copies the current record into the ANAGRA buffer, so the buffer image must
    // equal the record with its NULs already blanked.
    LoadExportRecord(schema::anagra::kTable, reader);
    EXPECT_EQ(archive::GetRecordImage(schema::anagra::kTable), std::string(reader.Record()));
    read.push_back(ReadLeadingFields(schema::anagra::kTable));
  }
  EXPECT_EQ(reader.Count(), 3);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].DeclarationCode(), "RSSMRA80A01H501UA");  // read upper-cased
  EXPECT_EQ(read[0].declaration_type, 3);
  EXPECT_EQ(read[0].simulation_marker, "S");
  // Leading blanks are dropped, the NUL written over one digit shows as a blank, and the code is
  // padded back to 16 characters.
  EXPECT_EQ(read[1].tax_code, "12 45678901     ");
  EXPECT_EQ(read[1].DeclarationCode(), "12 45678901     B");
  EXPECT_EQ(read[1].declaration_type, 0);
  EXPECT_EQ(read[1].simulation_marker, " ");
  // A blank suffix stays blank, so the declaration code is always 17 characters: the padded tax
  // code plus one suffix character.
  EXPECT_EQ(read[2].DeclarationCode(), "X                ");
  EXPECT_EQ(read[2].declaration_type, 0);
  EXPECT_EQ(read[2].simulation_marker, " ");
}

// 250 bytes hold two whole 100-byte slots and a 50-byte tail. Next yields both slots whatever
// their bytes, drops the tail, and keeps returning false after that.
TEST_F(ExportFilesTest, BadBytesNeverStopTheReader) {
  // Binary bytes, missing line ends and a short last record: whole records are read as
  // they come, the cut one is dropped.
  std::string bytes;
  for (int i = 0; i < 250; ++i) bytes.push_back(static_cast<char>(i));
  Write("IVA_VB", bytes);
  ExportRecordReader reader;
  ASSERT_TRUE(reader.Open(context_.ExportFilePath("IVA_VB"), 100));
  int count = 0;
  while (reader.Next()) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(reader.Next());

  // An empty file opens and yields nothing. A missing file does not open, and a record length of 2
  // is refused.
  Write("EMPTY", "");
  ASSERT_TRUE(reader.Open(context_.ExportFilePath("EMPTY"), 100));
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.Open(context_.ExportFilePath("MISSING"), 100));
  EXPECT_FALSE(reader.Open(context_.ExportFilePath("EMPTY"), 2));
}

// The examination notes each sound file; the transfer reads it only as it was seen.
TEST_F(ExportFilesTest, AnExportFileChangedAfterTheExaminationIsToldAndEndsTheRun) {
  const fs::path file = ExportFolder() / "IVADAT";
  const std::string path = context_.ExportFilePath("IVADAT");
  // Times for utimensat: the access time is left as it is (UTIME_OMIT), and the modification time
  // is set to a fixed second different from the one the examination noted.
  const timespec long_ago[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  struct Case {
    const char* label;
    // Changes the file after the examination; `reader` has read `read` records.
    std::function<void()> change;
    int read;  // records read before the change (-1: changed before the file is opened)
    ExportChange found;
    int64_t count;  // records read in all
    std::string message;
  };
  // The examination noted 5 records (500 bytes). A change before opening makes OpenExamined fail
  // with kBeforeReading, naming records 1 to 5. Cutting the file to 250 bytes after 2 reads stops
  // at 2 with records 3 to 5 named. A changed time after all 5 reads is caught once reading ends.
  const std::vector<Case> cases = {
      {"unchanged", [] {}, 0, ExportChange::kNone, 5, ""},
      {"cut before it is reached", [&] { fs::resize_file(file, 200); }, -1, ExportChange::kBeforeReading, 0,
       "Il file IVADAT e' cambiato: record da 1 a 5"},
      {"grown before it is reached", [&] { Write("IVADAT", Records(6)); }, -1, ExportChange::kBeforeReading, 0,
       "Il file IVADAT e' cambiato: record da 1 a 5"},
      {"replaced by another file",
       [&] {
         Write("other", Records(5));
         fs::rename(ExportFolder() / "other", file);
       },
       -1, ExportChange::kBeforeReading, 0, "Il file IVADAT e' cambiato: record da 1 a 5"},
      {"removed", [&] { fs::remove(file); }, -1, ExportChange::kBeforeReading, 0,
       "Il file IVADAT e' cambiato: record da 1 a 5"},
      {"cut while read", [&] { fs::resize_file(file, 250); }, 2, ExportChange::kCutShort, 2,
       "Il file IVADAT e' cambiato: record da 3 a 5"},
      {"rewritten while read", [&] { ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0); }, 5,
       ExportChange::kChangedWhileRead, 5, "Il file IVADAT e' cambiato: 5 record letti"},
  };
  for (const Case& c : cases) {
    Write("IVADAT", Records(5));
    logs_.Reset();
    const ExportExamination examination = ExamineExportFiles(context_, logs_, nullptr);
    // files holds one optional entry per export table, indexed from kFirstExportTable, and only
    // the written IVADAT has one.
    const size_t index = schema::ivadat::kTable - kFirstExportTable;
    ASSERT_TRUE(examination.files[index]) << c.label;
    EXPECT_EQ(examination.files[index]->size, 500) << c.label;
    for (size_t i = 0; i < examination.files.size(); ++i)
      if (i != index) EXPECT_FALSE(examination.files[i]) << c.label << " " << i;

    ExportRecordReader reader;
    // A negative read count means the change happens before OpenExamined, which must then fail.
    if (c.read < 0) c.change();
    bool opened = reader.OpenExamined(path, 100, *examination.files[index]);
    EXPECT_EQ(opened, c.read >= 0) << c.label;
    while (opened && reader.Next()) {
      // The change happens right after the c.read-th record, so the reader meets it on its next
      // step. The unchanged case's change does nothing.
      if (reader.Count() == c.read) c.change();
    }
    EXPECT_EQ(reader.Change(), c.found) << c.label;
    EXPECT_EQ(reader.Count(), c.count) << c.label;
    // Total stays at the examined count of 5, however many records were actually read.
    EXPECT_EQ(reader.Total(), 5) << c.label;

    Boxes().clear();
    if (c.found == ExportChange::kNone) {
      ReportChangedExport("IVADAT", reader);
      EXPECT_TRUE(Boxes().empty()) << c.label;
    } else {
      // A reported change shows its box and ends the run by throwing FatalMessageEnd.
      EXPECT_THROW(ReportChangedExport("IVADAT", reader), env::FatalMessageEnd) << c.label;
      env_.shutdown.running = false;  // the fatal end runs once per process
      ASSERT_FALSE(Boxes().empty()) << c.label;
      EXPECT_EQ(Boxes()[0].text, c.message) << c.label;
    }
  }
  // A file the examination did not see, there now.
  Boxes().clear();
  // A file the examination did not see but that is found later is reported as records 1 to its
  // count, 3 here, and also ends the run.
  EXPECT_THROW(ReportExportFileAppeared("IVA_VB", 3), env::FatalMessageEnd);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes()[0].text, "Il file IVA_VB e' cambiato: record da 1 a 3");
}

}  // namespace
}  // namespace run
