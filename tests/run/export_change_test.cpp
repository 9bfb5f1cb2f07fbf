// An export file cut while the run transfers it: the transfer reads the file only as
// the examination saw it, and ends the run naming the records not transferred.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/program_archive.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "env/shutdown.h"
#include "platform/message_box.h"
#include "run/export_files.h"
#include "run/run_memories.h"
#include "run/run_state.h"
#include "run/transfer.h"
#include "run/transfer_loop.h"
#include "support/export_writer.h"
#include "support/installed_archive.h"
#include "support/installed_root.h"

namespace run {
namespace {

namespace fs = std::filesystem;

// Holds every message box the observer saw during a test; SetUp empties it.
std::vector<std::string>& Boxes() {
  static std::vector<std::string> boxes;
  return boxes;
}
// Keeps the box number and text and ignores the middle argument, so the test can check the last
// message.
void RecordBox(int32_t number, int32_t, const std::string& text) {
  Boxes().push_back(std::to_string(number) + " " + text);
}
// Given to the dictionary as its fatal-end hook, so that the hook simply returns.
void FatalEndReturns() {}

class ExportChangeTest : public testsupport::InstalledRootTest {
 protected:
  // Sets the archive context and the run context to the same drives, base and user before the
  // program archive is opened and the transfer hooks are installed. Each export record length is
  // two bytes more than its table's record length, and the test later relies on this to size the
  // file.
  void SetUp() override {
    InstalledRootTest::SetUp();
    archive::ArchiveContext& context = archive::Context();
    context.archive_drive = "D:";
    context.program_drive = "C:";
    context.program_base = "\\IVASUITE\\2020\\IVA-2020";
    context.company_code = "001";
    context.user_number = 1;
    env::InstallMessageServices();
    archive::SetDictionaryFatalEnd(&FatalEndReturns);
    ASSERT_TRUE(archive::OpenProgramArchive("C:"));
    InstallTransferHooks(state_);
    RunContext& run = state_.context;
    run.program_drive = "C:";
    run.archive_drive = "D:";
    run.words[2] = "C:\\EXPORT";
    run.export_folder = {"C", "\\EXPORT\\"};
    run.user_number = 1;
    run.user_number_mode = "1";
    run.lock_switch = true;
    run.program_base = "\\IVASUITE\\2020\\IVA-2020";
    for (int i = 0; i < kExportTableCount; ++i)
      run.export_record_lengths[static_cast<size_t>(i)] = archive::TableLength(kFirstExportTable + i) + 2;
    Boxes().clear();
    platform::SetMessageBoxObserver(&RecordBox);
  }
  void TearDown() override {
    platform::SetMessageBoxObserver(nullptr);
    state_.logs.Reset();
    archive::CloseAllFiles();
    archive::CloseRecordSets();
    archive::ResetDictionary();
    InstalledRootTest::TearDown();
  }

  RunState state_;
  // Declared after state_, so it binds to state_.env only once state_ exists.
  env::EnvStateBinding env_binding_{state_.env};
};

TEST_F(ExportChangeTest, AnExportCutWhileItIsTransferredEndsTheRunNamingTheRecordsNotTransferred) {
  const fs::path export_folder = testsupport::DemoExportFolder(root_.path());
  std::vector<testsupport::ExportRecord> records;
  for (const char* code :
       {"RSSMRA80A01H501U", "VRDGPP70B02F205X", "BNCLRA75C41L219K", "PLLLNZ38S06L378E", "MRARSS80A41H501Y"}) {
    testsupport::ExportRecord record(schema::anagra::kTable);
    record.TaxCode(code).KeySuffix(" ").Type("1").Simulation(" ").Field(schema::anagra::REGIME_CODE.number, "0");
    records.push_back(record);
  }
  testsupport::WriteExportFile(export_folder, schema::anagra::kTable, records);
  const ExportExamination examination = ExamineExportFiles(state_.context, state_.logs, {});
  ASSERT_EQ(examination.state, kExportUsable);
  // The transfer must compare against this copy of what the examination saw.
  state_.context.examined_files = examination.files;

  // While the first record is transferred, the export is cut after its second record.
  const fs::path anagra = export_folder / "ANAGRA";
  const auto record_length = static_cast<uintmax_t>(state_.context.export_record_lengths[0]);
  // Five records of record_length bytes each, so the cut below leaves exactly the first two.
  ASSERT_EQ(fs::file_size(anagra), 5 * record_length);
  const auto sink = state_.front_page.registration_sink;
  bool cut = false;
  // On the first registration only, cuts the file back to two records, then passes the call on to
  // the real sink. Records 3 to 5 thus vanish while record 1 is being transferred.
  state_.front_page.registration_sink = [&](int16_t table, int16_t field, bool only_if_filled) {
    if (!cut) fs::resize_file(anagra, 2 * record_length);
    cut = true;
    sink(table, field, only_if_filled);
  };

  RunMemories memories;
  ExportTransfer transfer(state_, memories);
  EXPECT_THROW(transfer.TransferFile(schema::anagra::kTable), env::FatalMessageEnd);
  ASSERT_TRUE(cut);
  ASSERT_FALSE(Boxes().empty());
  // Calling rfind at position 0 and comparing with 0 tests that the last box begins with this
  // numbered message.
  EXPECT_EQ(Boxes().back().rfind("95178 Il file di esportazione ANAGRA \xE8 cambiato dopo il controllo iniziale: "
                                 "i record da 3 a 5 non sono stati trasferiti.",
                                 0),
            0u)
      << Boxes().back();
  // The two records read have their rows; nothing else was written.
  state_.logs.CloseLogs();
  const std::string log = testsupport::TempRoot::ReadFile(testsupport::DemoLogFolder(root_.path()) / "IMPOR001.TXT");
  // Eight lines of 132 bytes less one byte: six lines plus the rows of the two records read.
  EXPECT_EQ(log.size(), (6 + 2) * 132u - 1) << log;
}

}  // namespace
}  // namespace run
