#include "support/installed_archive.h"

#include <gtest/gtest.h>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/file_utilities.h"
#include "archive/form_context.h"
#include "archive/program_archive.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "env/messages.h"
#include "installation.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

void FatalEndReturns() {}

void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

archive::ClsRs* Current(int16_t table) { return archive::RecordSetOf(archive::CurrentBuffer(), table); }

void Insert(int16_t table) {
  Current(table);
  std::string position, key_back;
  int16_t status = archive::InsertRecord(position, 1, key_back);
  EXPECT_EQ(status, 0) << "insert into table " << table;
}

std::string FourDigits(int number) {
  std::string text = std::to_string(number);
  return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

}  // namespace

bool InstallDemo(std::string* error) {
  tools::InstallOptions options;
  options.data_folder = std::string(DATMOVE_SOURCE_DIR) + "/data";
  std::vector<std::string> progress;
  return tools::Install(options, &progress, error);
}

fs::path DemoExportFolder(const fs::path& root) { return root / "drives" / "c" / "EXPORT"; }
fs::path DemoCompanyFolder(const fs::path& root) {
  return root / "drives" / "d" / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "001";
}
fs::path DemoLogFolder(const fs::path& root) {
  return root / "drives" / "d" / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG";
}

OpenArchive::OpenArchive() {
  archive::ArchiveContext& context = archive::Context();
  context.archive_drive = "D:";
  context.program_drive = "C:";
  context.program_base = "\\IVASUITE\\2020\\IVA-2020";
  context.company_code = "001";
  context.user_number = 1;
  context.skip_disk_space_check = true;
  env::InstallMessageServices();
  archive::SetDictionaryFatalEnd(&FatalEndReturns);
  ok_ = archive::OpenProgramArchive("C:");
  EXPECT_TRUE(ok_) << "the demo dictionaries do not load";
  archive::SetCurrentModule(0);
  archive::FormContext().BufState(1);
}

OpenArchive::~OpenArchive() { archive::CloseAllFiles(); }

void OpenArchive::Seed(const SeedDeclaration& declaration) {
  archive::SetCurrentModule(0);
  ClearTable(1);
  archive::SetKeyPadre(1, FourDigits(declaration.number));
  archive::InitNewRecord(1);
  archive::ClsRs* front = Current(1);
  std::string code = declaration.code;
  code.resize(17, ' ');
  front->CampoString(56, 17, false, std::string_view(code));
  front->CampoInteger(74, static_cast<int16_t>(declaration.regime));
  front->CampoInteger(102, static_cast<int16_t>(declaration.type));
  front->CampoInteger(131, static_cast<int16_t>(declaration.index));
  front->CampoString(133, 1, false, std::string_view(declaration.marker));
  Insert(1);

  if (!declaration.status_record) return;
  ClearTable(88);
  Current(88);
  archive::InitNewRecord(88);
  if (declaration.closed) archive::SetSubstring(88, 50, 1, "X");
  Insert(88);
}

void OpenArchive::SeedDetail(int16_t table, int number, int from_transfer, const std::string& text) {
  archive::SetCurrentModule(0);
  ClearTable(1);
  archive::SetKeyPadre(1, FourDigits(number));
  ClearTable(table);
  archive::ClsRs* detail = Current(table);
  archive::InitNewRecord(table);
  detail->CampoString(23, static_cast<int16_t>(text.size()), false, std::string_view(text));
  detail->CampoInteger(table == 12 ? 181 : 57, static_cast<int16_t>(from_transfer));
  Insert(table);
}

std::vector<std::string> OpenArchive::Records(int16_t table) {
  std::vector<std::string> images;
  Current(table);
  if (!archive::RecordFileMayHoldData(archive::FilePath(archive::TableFile(table)))) return images;
  std::string position, key_back;
  int16_t status = archive::ReadFirst(position, 1, key_back);
  while (status == 0) {
    images.push_back(archive::GetRecordImage(table));
    Current(table);
    std::string last = key_back;
    status = archive::ReadNext(position, 1, last, key_back);
  }
  return images;
}

std::string At(const std::string& image, size_t offset, size_t length) {
  if (offset >= image.size()) return "";
  return archive::NulToBlank(image.substr(offset, length));
}

int16_t IntegerAt(const std::string& image, size_t offset) {
  return offset + 2 <= image.size() ? archive::CVI(image.substr(offset, 2)) : 0;
}

}  // namespace testsupport
