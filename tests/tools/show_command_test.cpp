// datmove-tool show: a declaration transferred by the datmove binary, shown field by
// field and compared with what the archive holds (read here through the record
// manager), on the files and on the server store; a field a user changed afterwards;
// the printable page; unknown declarations and wrong usage.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/record_files.h"
#include "archive/schema.h"
#include "declaration_view.h"
#include "recman/btrcall.h"
#include "recman/codes.h"
#include "recman/store_choice.h"
#include "recman/store_space.h"
#include "support/export_writer.h"
#include "support/installed_archive.h"
#include "support/installed_root.h"
#include "support/pg_server.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;
namespace front_page = schema::front_page;
namespace status = schema::status;
namespace section_h_anti = schema::section_h_anti;
namespace anti_indicator = schema::anti_indicator;

using testsupport::ExportRecord;
using testsupport::Outcome;
using testsupport::RunShell;

const std::string kRossi = "RSSMRA80A01H501U";

// Wraps the text in single quotes and turns each inner quote into '\'' so the shell reads it
// literally. For example, A'B becomes 'A'\''B'.
std::string Quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The tool with this process's machine root and record-store setting.
Outcome Tool(const std::string& words) { return RunShell(Quoted(DATMOVE_TOOL_BINARY) + " " + words); }

// ---- The page, read back ----

struct PageField {
  // Taken from the fifth cell of the field's row.
  std::string value;
  // Taken from the sixth cell: the register entry.
  std::string entry;  // "value [SOURCE]" or ""
  // Set when the row's class is "changed".
  bool changed = false;
};

// "table 023 SECTION_H_ANTI, module 0" -> field number -> what its row shows.
using PageRecords = std::map<std::string, std::map<int, PageField>>;

std::string CellText(pugi::xml_node cell) { return cell.text().get(); }

// Walks the body's children in order. Each h2 sets the title for the tables after it, and only
// tables under a title starting "table " are read. Rows without exactly six td cells, such as
// header rows, are skipped. The second cell gives the field number used as the key.
PageRecords ReadPage(const pugi::xml_document& page) {
  PageRecords records;
  std::string title;
  for (pugi::xml_node node : page.child("html").child("body").children()) {
    if (std::string_view(node.name()) == "h2") title = node.text().get();
    if (std::string_view(node.name()) != "table" || title.rfind("table ", 0) != 0) continue;
    for (pugi::xml_node row : node.children("tr")) {
      std::vector<pugi::xml_node> cells;
      for (pugi::xml_node cell : row.children("td")) cells.push_back(cell);
      if (cells.size() != 6) continue;
      PageField field{CellText(cells[4]), CellText(cells[5]),
                      std::string_view(row.attribute("class").value()) == "changed"};
      records[title][std::stoi(CellText(cells[1]))] = field;
    }
  }
  return records;
}

// The table number is padded to three digits: 23 gives "table 023 SECTION_H_ANTI, module 0".
std::string RecordTitle(int table, const std::string& name) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", table);
  return std::string("table ") + number + " " + name + ", module 0";
}

// ---- The archive, read and changed through the record manager ----

// Declaration 0001's record of `table` (declaration number at offset 12).
std::string StoredRecord(testsupport::OpenArchive& archive, int16_t table) {
  // Records are scanned in stored order for "0001" at offset 12. When none matches, a failure is
  // added and the empty string is returned.
  for (const std::string& record : archive.Records(table))
    if (testsupport::At(record, 12, 4) == "0001") return record;
  ADD_FAILURE() << "declaration 0001 has no record in table " << table;
  return "";
}

// Rewrites bytes of declaration 0001's record of `table` the way another program of the
// suite would: read by key, changed, updated.
void ChangeStoredBytes(int16_t table, size_t offset, const std::string& bytes) {
  testsupport::OpenArchive archive;
  ASSERT_TRUE(archive.ok());
  // The open call gets the table file's NUL-terminated path as its key, a data buffer of the same
  // length filled with blanks, and a 128-byte position block that every later call on this file
  // reuses.
  std::string path = archive::FilePath(archive::TableFile(table));
  std::string block(128, '\0');
  std::string key = path + '\0';
  std::string data(key.size(), ' ');
  uint32_t length = static_cast<uint32_t>(data.size());
  ASSERT_EQ(
      BTRCALL(recman::op::kOpen, block.data(), data.data(), &length, key.data(), static_cast<uint8_t>(key.size()), 0),
      0);
  std::string key_buffer(255, '\0');
  std::string record(8192, '\0');
  length = static_cast<uint32_t>(record.size());
  // length is set to the buffer size before each read. The read writes the record's length into
  // it, which resize then uses.
  int16_t result = BTRCALL(recman::op::kGetFirst, block.data(), record.data(), &length, key_buffer.data(), 255, 0);
  while (result == 0 && testsupport::At(record.substr(0, length), 12, 4) != "0001") {
    length = static_cast<uint32_t>(record.size());
    result = BTRCALL(recman::op::kGetNext, block.data(), record.data(), &length, key_buffer.data(), 255, 0);
  }
  ASSERT_EQ(result, 0) << "declaration 0001 has no record in table " << table;
  record.resize(length);
  // Only the given bytes at the given offset change. The update uses the position and key buffer
  // from the last read.
  record.replace(offset, bytes.size(), bytes);
  length = static_cast<uint32_t>(record.size());
  EXPECT_EQ(BTRCALL(recman::op::kUpdate, block.data(), record.data(), &length, key_buffer.data(), 255, 0), 0);
  length = 0;
  BTRCALL(recman::op::kClose, block.data(), nullptr, &length, key_buffer.data(), 0, 0);
}

// ---- The fixture: both stores ----

enum class Store { kFiles, kServer };
// Gives the parameter a readable name in gtest messages.
void PrintTo(Store store, std::ostream* out) { *out << (store == Store::kFiles ? "files" : "server"); }

class ShowCommandTest : public testsupport::InstalledRootTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    // For the server store, each test gets a fresh schema named after the test. The record-store
    // variable is set and the store choice is reset so the record manager reads the variable
    // again. This must happen before InstalledRootTest::SetUp, so the installed archive is created
    // in that store.
    if (GetParam() == Store::kServer) {
      const std::string conninfo = testsupport::PgFreshSchema(
          testsupport::PgSchemaName("show_", ::testing::UnitTest::GetInstance()->current_test_info()->name()));
      ASSERT_FALSE(conninfo.empty());
      ::setenv(recman::kRecordStoreVariable, conninfo.c_str(), 1);
      recman::ResetStoreChoice();
    }
    InstalledRootTest::SetUp();
  }
  void TearDown() override {
    // The variable is removed and the choice reset, so the next test starts on the files store.
    InstalledRootTest::TearDown();
    ::unsetenv(recman::kRecordStoreVariable);
    recman::ResetStoreChoice();
  }

  // Rossi's declaration 0001 made by an ANAGRA record (type 1, regime 1), then its
  // anti-avoidance data: an amount with decimals into table 023 and the indicator flag
  // of table 018, both registered with source ANTI.
  void TransferRossi() {
    // Writes one ANAGRA record and one IVA_AE record for Rossi into the demo export folder, then
    // runs datmove over it. The IVA_AE amount "000000001234.50" at F8 is expected in table 023 as
    // 1234.5.
    const fs::path folder = testsupport::DemoExportFolder(root_.path());
    ExportRecord anagra(schema::anagra::kTable);
    anagra.TaxCode(kRossi).KeySuffix(" ").Type("1").Simulation(" ");
    anagra.Field(schema::anagra::REGIME_CODE.number, "0");
    testsupport::WriteExportFile(folder, schema::anagra::kTable, {anagra});
    ExportRecord ae(schema::iva_ae::kTable);
    ae.TaxCode(kRossi).KeySuffix(" ").Type("1").Simulation(" ");
    // The blank status letter and the values at F8, F61 and F63 are the anti-avoidance data that
    // the transfer moves.
    ae.At(schema::iva_ae::STATUS_LETTER.offset, " ")
        .At(schema::iva_ae::F8.offset, "000000001234.50")
        .At(schema::iva_ae::F61.offset, "000000000077")
        .At(schema::iva_ae::F63.offset, "X");
    testsupport::WriteExportFile(folder, schema::iva_ae::kTable, {ae});
    Outcome run = RunShell(Quoted(DATMOVE_BINARY) + " C D 'C:\\EXPORT' 1 0 0 0 1 0");
    ASSERT_EQ(run.status, 0) << run.output;
  }

  // `show` with --html into a file of the root; the page parsed (fails the test when it
  // is not well-formed XML).
  std::string PageText(const std::string& words) {
    // An old page is removed first, so a failed run cannot leave an earlier page to be read.
    const fs::path page = root_.path() / "page.html";
    fs::remove(page);
    Outcome shown = Tool("show " + words + " --html " + Quoted(page.string()));
    EXPECT_EQ(shown.status, 0) << shown.output;
    return testsupport::TempRoot::ReadFile(page);
  }
};

TEST_P(ShowCommandTest, TheValuesShownAreWhatTheArchiveHolds) {
  TransferRossi();
  std::string front, status_record, section_h, indicator;
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    front = StoredRecord(archive, front_page::kTable);
    status_record = StoredRecord(archive, status::kTable);
    section_h = StoredRecord(archive, section_h_anti::kTable);
    indicator = StoredRecord(archive, anti_indicator::kTable);
  }
  ASSERT_FALSE(section_h.empty());
  // The records lie in the store under test: on the server none is on the disk.
  EXPECT_EQ(fs::exists(testsupport::DemoCompanyFolder(root_.path()) / "IVA023.BTR"), GetParam() == Store::kFiles);
  // CVD decodes the 8-byte double stored at F8.
  ASSERT_DOUBLE_EQ(archive::CVD(section_h.substr(section_h_anti::F8.offset, 8)), 1234.5);
  const std::string change_date = testsupport::At(status_record, status::CHANGE_DATE.offset, 8);
  // The date is split into day, month and year below, for example "14122026" becomes "14/12/2026",
  // so it must be 8 characters long.
  ASSERT_EQ(change_date.size(), 8u);

  pugi::xml_document page;
  const std::string html = PageText("1");
  ASSERT_TRUE(page.load_string(html.c_str())) << html;
  const PageRecords records = ReadPage(page);

  struct Case {
    const char* kind;
    int table;
    std::string table_name;
    int field;
    std::string expected;
  };
  // Every expected value except the amount is taken from the stored bytes. The amount is written
  // with dots between thousands and a comma before two decimals.
  const Case cases[] = {
      {"text", front_page::kTable, "FRONT_PAGE", front_page::KEY_DECL_CODE.number,
       testsupport::At(front, front_page::KEY_DECL_CODE.offset, 16)},
      {"integer", front_page::kTable, "FRONT_PAGE", front_page::DECL_TYPE.number,
       std::to_string(testsupport::IntegerAt(front, front_page::DECL_TYPE.offset))},
      {"amount", section_h_anti::kTable, "SECTION_H_ANTI", section_h_anti::F8.number, "1.234,50"},
      {"flag", anti_indicator::kTable, "ANTI_INDICATOR", anti_indicator::ANTI_FLAG.number,
       testsupport::At(indicator, anti_indicator::ANTI_FLAG.offset, 1)},
      {"date", status::kTable, "STATUS", status::CHANGE_DATE.number,
       change_date.substr(0, 2) + "/" + change_date.substr(2, 2) + "/" + change_date.substr(4)},
  };
  for (const Case& c : cases) {
    const auto record = records.find(RecordTitle(c.table, c.table_name));
    ASSERT_NE(record, records.end()) << c.kind << ": " << html;
    const auto field = record->second.find(c.field);
    ASSERT_NE(field, record->second.end()) << c.kind;
    EXPECT_EQ(field->second.value, c.expected) << c.kind;
    EXPECT_FALSE(field->second.changed) << c.kind;
  }
  // These pin the stored values themselves, so an empty or wrong record cannot pass the comparison
  // just by matching on both sides.
  EXPECT_EQ(cases[0].expected, kRossi);
  EXPECT_EQ(cases[3].expected, "X");
  // The register entry beside the amount, with its source.
  EXPECT_EQ(records.at(RecordTitle(section_h_anti::kTable, "SECTION_H_ANTI")).at(section_h_anti::F8.number).entry,
            "1234.5 [ANTI]");

  // The text form shows the same, and the status record's marks by name.
  Outcome text = Tool("show 1");
  ASSERT_EQ(text.status, 0) << text.output;
  EXPECT_NE(text.output.find("declaration 0001  " + kRossi), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("1.234,50"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("1234.5 [ANTI]"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("STAMP_ANTI"), std::string::npos) << text.output;
  // In the text form a line starting with * marks a field changed by a user.
  EXPECT_EQ(text.output.find("\n*"), std::string::npos) << "nothing was changed by a user\n" << text.output;

  // The tax code names the same declaration; --table narrows to one table.
  Outcome by_code = Tool("show " + kRossi + " --table 23");
  ASSERT_EQ(by_code.status, 0) << by_code.output;
  // Looking up by tax code and by number must print the same output.
  EXPECT_EQ(by_code.output, Tool("show 0001 --table 23").output);
  EXPECT_NE(by_code.output.find("table 023 SECTION_H_ANTI, module 0"), std::string::npos) << by_code.output;
  EXPECT_EQ(by_code.output.find("table 001"), std::string::npos) << by_code.output;
}

TEST_P(ShowCommandTest, AFieldAUserChangedIsMarkedAndAnUntouchedOneIsNot) {
  TransferRossi();
  // The stored amount becomes 999.25 while the register still holds 1234.5 from the transfer.
  ChangeStoredBytes(section_h_anti::kTable, section_h_anti::F8.offset, archive::MKD(999.25));

  pugi::xml_document page;
  const std::string html = PageText("1 --table 23");
  ASSERT_TRUE(page.load_string(html.c_str())) << html;
  const std::map<int, PageField> fields = ReadPage(page).at(RecordTitle(section_h_anti::kTable, "SECTION_H_ANTI"));
  const PageField& changed = fields.at(section_h_anti::F8.number);
  EXPECT_TRUE(changed.changed);
  // The stored value is shown with a comma ("999,25"), and the register entry beside it keeps what
  // was registered.
  EXPECT_EQ(changed.value, "999,25");
  EXPECT_EQ(changed.entry, "1234.5 [ANTI]");
  // Field 11 was registered too (empty) and still holds what was registered.
  const PageField& untouched = fields.at(11);
  EXPECT_EQ(untouched.entry, "[ANTI]");
  EXPECT_FALSE(untouched.changed);

  Outcome text = Tool("show 1 --table 23 --module 0");
  ASSERT_EQ(text.status, 0) << text.output;
  // The changed field 8 gets a * in front of its line, and the untouched field 11 a blank.
  EXPECT_NE(text.output.find("\n*   8  "), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("\n   11  "), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("changed by a user"), std::string::npos) << text.output;
  // No record of that table in another module.
  Outcome other_module = Tool("show 1 --table 23 --module 1");
  ASSERT_EQ(other_module.status, 0) << other_module.output;
  EXPECT_NE(other_module.output.find("no records"), std::string::npos) << other_module.output;
}

INSTANTIATE_TEST_SUITE_P(Stores, ShowCommandTest, ::testing::Values(Store::kFiles, Store::kServer),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           return info.param == Store::kFiles ? "Files" : "Server";
                         });

// ---- On the files store only ----

class ShowCommandFilesTest : public testsupport::InstalledRootTest {};

TEST_F(ShowCommandFilesTest, ThePageIsSelfContainedAndTheArchiveIsNeitherWrittenNorWaitedFor) {
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    // Seeds declaration 7 directly, without running a transfer.
    archive.Seed({.number = 7, .code = kRossi + " ", .type = 1, .regime = 1});
  }
  // Every record file and register of the company folder, byte for byte.
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(testsupport::DemoCompanyFolder(root_.path()))) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".BTR") || name.ends_with(".XML")) files[name] = testsupport::TempRoot::ReadFile(entry.path());
    }
    return files;
  };
  const auto before = snapshot();
  // Another workstation holds the declaration's record locked, as a run does while it
  // changes the declaration: the reads neither wait for it nor are refused.
  testsupport::OpenArchive held;
  ASSERT_TRUE(held.ok());
  std::string block(128, '\0');
  std::string path = archive::FilePath(archive::TableFile(front_page::kTable));
  std::string key = path + '\0';
  std::string data(key.size(), ' ');
  uint32_t length = static_cast<uint32_t>(data.size());
  ASSERT_EQ(
      BTRCALL(recman::op::kOpen, block.data(), data.data(), &length, key.data(), static_cast<uint8_t>(key.size()), 0),
      0);
  std::string record(4096, '\0');
  std::string key_buffer(255, '\0');
  length = static_cast<uint32_t>(record.size());
  // Adding the single no-wait bias to the get makes this read take a lock on the record. The lock
  // is held until the close, after the tool has finished.
  ASSERT_EQ(BTRCALL(recman::op::kGetFirst + recman::bias::kSingleNoWait, block.data(), record.data(), &length,
                    key_buffer.data(), 255, 0),
            0);
  const fs::path page_path = root_.path() / "seven.html";
  Outcome shown = Tool("show 7 --html " + Quoted(page_path.string()));
  length = 0;
  BTRCALL(recman::op::kClose, block.data(), nullptr, &length, key_buffer.data(), 0, 0);
  ASSERT_EQ(shown.status, 0) << shown.output;
  // Equal snapshots mean the tool wrote nothing to the company folder.
  EXPECT_EQ(snapshot(), before);

  const std::string html = testsupport::TempRoot::ReadFile(page_path);
  pugi::xml_document page;
  ASSERT_TRUE(page.load_string(html.c_str())) << html;
  EXPECT_NE(html.find(kRossi), std::string::npos);
  // The page must carry no scripts and load nothing from outside: no url( or @import in its styles
  // and no linking attributes on any element.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
  // No element reaches outside the page.
  int elements = 0;
  // for_each runs for every node under the document. It counts the node, checks its name and
  // attributes, and returns true to keep walking.
  struct Walker : pugi::xml_tree_walker {
    int* count;
    bool for_each(pugi::xml_node& node) override {
      ++*count;
      EXPECT_NE(std::string_view(node.name()), "link");
      EXPECT_NE(std::string_view(node.name()), "script");
      for (const char* name : {"href", "src", "srcset", "data", "action"}) EXPECT_FALSE(node.attribute(name)) << name;
      return true;
    }
  } walker;
  walker.count = &elements;
  page.traverse(walker);
  // More than 20 elements shows the walk went over a real page.
  EXPECT_GT(elements, 20);
}

TEST_F(ShowCommandFilesTest, ARegisterThatIsNoXmlIsSaidAndTheRecordsAreStillShown) {
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    archive.Seed({.number = 3, .code = kRossi + " ", .type = 1, .regime = 1});
  }
  const fs::path register_file = testsupport::DemoCompanyFolder(root_.path()) / "COLORDATA0003.XML";
  // The register is cut off before its closing tags, so it is not well-formed XML.
  root_.WriteFile(register_file, "<ROOT><TAB001><CSTM0000><IP007 from=\"CTB\">X</IP007>");
  // The machine root given by option rather than by the environment.
  Outcome shown = RunShell("env -u DATMOVE_ROOT " + Quoted(DATMOVE_TOOL_BINARY) + " show 3 --root " +
                           Quoted(root_.path().string()));
  ASSERT_EQ(shown.status, 0) << shown.output;
  EXPECT_NE(shown.output.find("COLORDATA0003.XML (cannot be read: not well-formed XML"), std::string::npos)
      << shown.output;
  // The records are still shown, and the CTB entry in the broken register appears nowhere.
  EXPECT_NE(shown.output.find("table 001 FRONT_PAGE, module 0"), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find("[CTB]"), std::string::npos) << shown.output;
  // The broken register is left exactly as it was written.
  EXPECT_EQ(testsupport::TempRoot::ReadFile(register_file), "<ROOT><TAB001><CSTM0000><IP007 from=\"CTB\">X</IP007>");
}

TEST_F(ShowCommandFilesTest, UnknownDeclarationsAndWrongUseAreTold) {
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    archive.Seed({.number = 1, .code = kRossi + " ", .type = 1, .regime = 1});
    // Two declarations with the same code make the lookup by tax code ambiguous.
    archive.Seed({.number = 2, .code = kRossi + " ", .type = 2, .regime = 1});
  }
  struct Case {
    std::string words;
    int status;
    std::string said;
  };
  // Status 1 is for a declaration, table or company that cannot be found. Status 2 is for wrong
  // usage: missing, extra or malformed words, and bad or unknown options.
  const Case cases[] = {
      {"show 9999", 1, "declaration 9999 not found"},
      {"show NRIFNC60A01F839Z", 1, "declaration NRIFNC60A01F839Z not found"},
      {"show " + kRossi, 1, "has 2 declarations; give its number:\n  0001  type 1\n  0002  type 2\n"},
      {"show 1 --table 999", 1, "table 999 is not in the field dictionary"},
      {"show 1 --company 2", 1, "company 002 has no archive folder"},
      {"show", 2, "give one declaration"},
      {"show 1 2", 2, "give one declaration"},
      {"show 'A;B'", 2, "is no declaration number or tax code"},
      {"show 1 --table 0", 2, "--table takes a table number"},
      {"show 1 --module x", 2, "--module takes a module"},
      {"show 1 --company 1000", 2, "--company takes a company"},
      {"show 1 --html", 2, "option --html needs a value"},
      {"show 1 --bogus", 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    Outcome out = Tool(c.words);
    EXPECT_EQ(out.status, c.status) << c.words << "\n" << out.output;
    EXPECT_NE(out.output.find(c.said), std::string::npos) << c.words << "\n" << out.output;
    // A usage error prints the usage lines and a pointer to the command's help, without the help's
    // exit-status part.
    if (c.status == 2) {
      EXPECT_NE(out.output.find("usage: datmove-tool show DECL"), std::string::npos) << out.output;
      EXPECT_NE(out.output.find("Run 'datmove-tool help show' for its options."), std::string::npos) << out.output;
      EXPECT_EQ(out.output.find("Exit status"), std::string::npos) << "only the usage lines\n" << out.output;
    }
  }
  // The help, as every command gives it, and the command in the list.
  const std::string help = testsupport::StandardOutputOf(Quoted(DATMOVE_TOOL_BINARY) + " help show");
  EXPECT_EQ(help.rfind("usage: datmove-tool show DECL", 0), 0u) << help;
  // show --help and show -h must print the same text as help show.
  for (const char* words : {" show --help", " show -h"})
    EXPECT_EQ(testsupport::StandardOutputOf(Quoted(DATMOVE_TOOL_BINARY) + words), help) << words;
  EXPECT_NE(testsupport::StandardOutputOf(Quoted(DATMOVE_TOOL_BINARY) + " help").find("\n  show "), std::string::npos);
}

// ---- Value forms ----

TEST(ShowValueTest, FieldsReadAsTheProgramShowsThem) {
  struct Case {
    archive::FieldDescriptorInfo field;
    std::string bytes;
    bool date_named;
    std::string shown;
    std::string registered;
  };
  // stored_type defaults to type; only the list integer gives its own (106 over type 6).
  auto field = [](int type, int length, int decimals = 0, int stored = 0) {
    archive::FieldDescriptorInfo info;
    info.type = static_cast<int16_t>(type);
    info.stored_type = static_cast<uint8_t>(stored == 0 ? type : stored);
    info.length = static_cast<uint8_t>(length);
    info.decimals = static_cast<uint8_t>(decimals);
    return info;
  };
  // Amounts: 1234567.5 with 3 decimals shows "1.234.567,50" and registers "1234567.5", and zero
  // shows and registers as empty. A NUL date shows empty but registers as eight blanks. Type 2
  // reads as a date only when date_named is set. Registered text is padded with blanks to the
  // field length: "AB" in 4 bytes gives "AB  ".
  const Case cases[] = {
      {field(8, 8, 3), archive::MKD(1234567.5), false, "1.234.567,50", "1234567.5"},
      {field(8, 8, 3), archive::MKD(-0.5), false, "-0,50", "-0.5"},
      {field(8, 8, 3), archive::MKD(0), false, "", ""},
      {field(8, 8, 0), archive::MKD(1000), false, "1.000", "1000"},
      {field(8, 8, 0), archive::MKD(999), false, "999", "999"},
      // Decimals beyond the field's are cut, never rounded up, as the program reads them.
      {field(8, 8, 0), archive::MKD(569477.5), false, "569.477", "569477"},
      {field(8, 8, 3), archive::MKD(10.254), false, "10,25", "10.25"},
      {field(6, 2), archive::MKI(-42), false, "-42", "-42"},
      {field(6, 2, 0, 106), archive::MKI(3), false, "3", "3"},
      {field(9, 4), archive::MKL(123456), false, "123456", "123456"},
      {field(11, 8), "20261214", false, "14/12/2026", "14122026"},
      {field(11, 8), std::string(8, '\0'), false, "", "        "},
      {field(2, 8), "14122026", true, "14/12/2026", "14122026"},
      {field(2, 8), "14122026", false, "14122026", "14122026"},
      {field(1, 1), "X", false, "X", "X"},
      {field(1, 1), std::string(1, '\0'), false, "", " "},
      {field(1, 10), std::string("ROSSI\0\0  ", 9), false, "ROSSI", "ROSSI     "},
      {field(1, 4), "AB", false, "AB", "AB  "},  // a record cut short reads as NUL
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tools::ShownValue(c.field, c.bytes, c.date_named), c.shown) << c.shown;
    EXPECT_EQ(tools::RegisteredText(c.field, c.bytes), c.registered) << c.registered;
  }
  EXPECT_EQ(tools::FieldTypeName(field(1, 1)), "flag");
  EXPECT_EQ(tools::FieldTypeName(field(8, 8, 3)), "amount");
  EXPECT_EQ(tools::FieldTypeName(field(6, 2, 0, 106)), "integer (list)");
  // Trailing blanks are ignored when comparing with the entry, so "ROSSI     " equals "ROSSI" and
  // "" equals " ".
  EXPECT_FALSE(tools::DiffersFromEntry("ROSSI     ", "ROSSI"));
  EXPECT_TRUE(tools::DiffersFromEntry("999.25", "1234.5"));
  EXPECT_FALSE(tools::DiffersFromEntry("", " "));
}

}  // namespace
