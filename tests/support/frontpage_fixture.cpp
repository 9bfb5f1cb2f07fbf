/*
 * Fixture for the front-page tests. Each SetUp copies the demo installation's compiled IVA and DMV
 * sets into the context's folders, loads them, and opens the front-page tables' record sets. It
 * also installs the front-page hooks, a fixed stamp clock and a sink that records each registered
 * field's value as the buffers hold it. TearDown closes the files and binds a fresh archive state.
 * ResetArchive additionally deletes the ARCHIVI folder between the two. The declaration helpers
 * use the archive calls the run uses, clearing a table's buffer before each key is set or read.
 */
#include "support/frontpage_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "archive/store_hooks.h"
#include "env/declaration_locks.h"
#include "env/user_management.h"
#include "frontpage/key_fields.h"
#include "frontpage/registration_sink.h"
#include "frontpage/stamp_clock.h"
#include "platform/paths.h"
#include "support/installed_root.h"

namespace testsupport {
namespace {

// Does nothing when called. Load failures are judged by the Load calls' return values in
// LoadReferenceDictionary.
void ReturningFatalEnd() {}

// The demo installation's compiled set (the tool compiles data/dictionary/<set>.dict):
// its record files into `tables_folder`, its flat files into `program_folder`.
bool CopySet(const std::filesystem::path& demo, const std::string& set, const std::string& tables_folder,
             const std::string& program_folder) {
  // In the demo, the flat files sit on drive c and the record files on drive d under TABELLE.
  const std::filesystem::path demo_program = demo / "drives" / "c" / "IVASUITE" / "2020" / "IVA-2020";
  const std::filesystem::path demo_tables = demo / "drives" / "d" / "IVASUITE" / "2020" / "IVA-2020" / "TABELLE";
  // Overwriting lets repeated SetUp calls replace the earlier copies. Each failed copy is reported
  // with its source path.
  auto copy = [](const std::filesystem::path& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy_file(from, platform::HostPath(to), std::filesystem::copy_options::overwrite_existing, error);
    if (error) ADD_FAILURE() << from << ": " << error.message();
    return !error;
  };
  bool ok = true;
  // The &= keeps copying after a failure, so every missing file is reported, not just the first.
  for (const char* kind : {"FIL_", "IND_", "TAB_", "CMB_"})
    ok &= copy(demo_tables / (kind + set + ".BTR"), tables_folder + "\\" + kind + set + ".BTR");
  for (const char* kind : {"VET_", "ILI_"})
    ok &= copy(demo_program / (kind + set + ".TAB"), program_folder + "\\" + kind + set + ".TAB");
  return ok;
}

// Image, position and changed flag are all reset, so the next key set or read starts from an empty
// buffer.
void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

}  // namespace

bool LoadReferenceDictionary() {
  const archive::ArchiveContext& context = archive::Context();
  const std::string tables_folder = context.archive_drive + context.TablesFolder();
  const std::string program_folder = context.ProgramFolder();
  archive::MakeFolders(tables_folder + "\\");
  archive::MakeFolders(program_folder + "\\");
  std::string error;
  const std::filesystem::path demo = DemoTemplate(&error);
  if (demo.empty()) {
    ADD_FAILURE() << "demo installation: " << error;
    return false;
  }
  // Either set failing to copy stops here, before anything is loaded.
  if (!CopySet(demo, "IVA", tables_folder, program_folder)) return false;
  if (!CopySet(demo, "DMV", tables_folder, program_folder)) return false;
  archive::SetDictionaryFatalEnd(&ReturningFatalEnd);
  // SetUp runs for every test, so the dictionary is reset before the sets are loaded again.
  archive::ResetDictionary();
  // The && stops at the first load that fails.
  bool loaded = archive::LoadDescriptors("IVA") && archive::LoadDescriptors("DMV") &&
                archive::LoadFieldDictionary("IVA", context.program_drive) &&
                archive::LoadFieldDictionary("DMV", context.program_drive);
  EXPECT_TRUE(loaded) << "the reference dictionary did not load";
  return loaded;
}

const std::vector<int16_t>& FrontPageTables() {
  static const std::vector<int16_t> tables = {schema::front_page::kTable,       schema::section_l::kTable,
                                              schema::name_key_copy_16::kTable, schema::name_key_copy_23::kTable,
                                              schema::status::kTable,           schema::anagra::kTable};
  return tables;
}

// When /dev/shm exists, mkdtemp creates a unique folder there and writes its name back into
// pattern. The root's drives/d becomes a symlink to it. If the symlink cannot be made, the folder
// is removed and memory_drive_ stays empty, leaving D: a plain folder.
FrontPageTest::FrontPageTest() {
  std::error_code error;
  if (!std::filesystem::is_directory("/dev/shm", error)) return;
  std::string pattern = "/dev/shm/datmove-frontpage-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;
  const std::filesystem::path drives = root_.path() / "drives";
  std::filesystem::create_directories(drives, error);
  std::filesystem::create_directory_symlink(pattern, drives / "d", error);
  if (error) {
    std::filesystem::remove_all(pattern, error);
    return;
  }
  memory_drive_ = pattern;
}

FrontPageTest::~FrontPageTest() {
  std::error_code ignored;
  // Only the in-memory folder is removed here.
  if (!memory_drive_.empty()) std::filesystem::remove_all(memory_drive_, ignored);
}

void FrontPageTest::SetUp() {
  root_.Drive('D');
  SetTestContext();
  // ASSERT_TRUE returns from SetUp on failure, so no record sets or hooks are set up after a
  // failed load.
  ASSERT_TRUE(LoadReferenceDictionary());
  archive::OpenRecordSets(FrontPageTables());
  archive::SetCurrentBuffer(1);
  archive::SetCurrentModule(0);
  archive::SetTextOptions(true, true);
  archive::FormContext().BufState(0);
  archive::FormContext().ClearColTabDb();
  frontpage::InstallFrontPageHooks(Records());
  // A constant date and time keep stamped records identical across runs.
  services_.stamp_clock = [] { return frontpage::StampTime{kStampDate, kStampTime}; };
  // Makes the registered table current, selects the field and reads its text (the number is
  // discarded). It then restores the table that was current before, when there was one (previous >
  // 0).
  services_.registration_sink = [this](int16_t table, int16_t field, bool onlyIfFilled) {
    const int16_t previous = archive::CurrentTable();
    archive::RecordSetOf(archive::CurrentBuffer(), table);
    archive::FieldDescriptor(field);
    double number = 0;
    std::string text;
    archive::ReadField(number, text);
    registrations_.push_back({table, field, onlyIfFilled, text});
    if (previous > 0) archive::RecordSetOf(archive::CurrentBuffer(), previous);
  };
  env_.user_management.record.Alias = kUserAlias;
  registrations_.clear();
  messages_.Clear();
}

void FrontPageTest::TearDown() {
  // Files are closed while the test's old state is still bound.
  archive::CloseAllFiles();
  // The message recorder stays installed in the fresh state.
  archive::ArchiveState fresh;
  fresh.services.message_raiser = archive_state_.services.message_raiser;
  archive_state_ = std::move(fresh);
}

// The dictionary is copied and loaded again by SetUp after the ARCHIVI folder is gone.
void FrontPageTest::ResetArchive() {
  TearDown();
  std::error_code ignored;
  std::filesystem::remove_all(root_.Drive('D') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI", ignored);
  SetUp();
}

void FrontPageTest::LoadAnagra(const ExportRecord& record) {
  archive::SetRecordImage(schema::anagra::kTable, record.Bytes());
}

int16_t FrontPageTest::LockNewDeclaration(const std::string& number) {
  // The lock is taken only after table 001 is cleared and its KeyPadre is set to the number.
  // BufState 1 follows the lock.
  ClearTable(schema::front_page::kTable);
  archive::SetKeyPadre(schema::front_page::kTable, number);
  int16_t status = env::LockDeclaration();
  archive::FormContext().BufState(1);
  return status;
}

// Table 001 is read by key 1 and must exist. The status table is then cleared, made current and
// read by key 1 without its result being checked.
void FrontPageTest::ReadExistingDeclaration(const std::string& number) {
  bool isNew = false;
  ClearTable(schema::front_page::kTable);
  archive::SetKeyPadre(schema::front_page::kTable, number);
  archive::ReadByRecordKey(1, isNew);
  EXPECT_FALSE(isNew) << "declaration " << number << " is not stored";
  ClearTable(schema::status::kTable);
  archive::RecordSetOf(archive::CurrentBuffer(), schema::status::kTable);
  archive::ReadByRecordKey(1, isNew);
  archive::FormContext().BufState(2);
}

std::string FrontPageTest::StoredRecord(int16_t table, const std::string& number) {
  ClearTable(table);
  archive::RecordSetOf(archive::CurrentBuffer(), table);
  // Only table 001 is keyed by the number alone. Other tables append their table number text and
  // "0000" to it.
  const std::string key =
      table == schema::front_page::kTable ? number : number + archive::TableNumberText(table) + "0000";
  std::string position;
  std::string key_back;
  std::string image;
  // The image is taken only on success. The clear below keeps the read record from leaking into
  // later steps.
  if (archive::ReadEqual(position, 1, key, key_back) == recman::status::kSuccess) image = archive::GetRecordImage(table);
  ClearTable(table);
  return image;
}

// Needs offset + 2 bytes: a 10-byte record gives a value at offset 8 but -1 at offset 9.
int16_t IntegerAt(const std::string& record, int offset) {
  if (record.size() < static_cast<size_t>(offset + 2)) return -1;
  return archive::CVI(record.substr(static_cast<size_t>(offset), 2));
}

std::string TextAt(const std::string& record, int offset, int length) {
  // An offset equal to the size yields "", and a length running past the end is clipped by substr.
  if (record.size() < static_cast<size_t>(offset)) return "";
  return archive::NulToBlank(record.substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
}

std::vector<int16_t> FrontPageTest::RegisteredFields(int16_t table) const {
  std::vector<int16_t> fields;
  // Kept in registration order, repeats included.
  for (const Registration& r : registrations_)
    if (r.table == table) fields.push_back(r.field);
  return fields;
}

std::string FrontPageTest::RegisteredValue(int16_t table, int16_t field) const {
  // The search runs from the back, so the latest registration of a field wins.
  auto it = std::find_if(registrations_.rbegin(), registrations_.rend(),
                         [&](const Registration& r) { return r.table == table && r.field == field; });
  return it == registrations_.rend() ? "<none>" : it->value;
}

}  // namespace testsupport
