/*
 * Opens the demo installation's archive inside the test process, to seed or read records through
 * the same archive calls the run uses. The OpenArchive constructor sets the context to the demo
 * layout, installs message services and a returning fatal end, then opens the program archive; the
 * destructor closes every file. Seed and SeedDetail set table 001's KeyPadre to the four-digit
 * declaration number, fill a new record and insert it by key 1. Records walks a table in key-1
 * order, and At and IntegerAt read fields from the images it returns.
 */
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
#include "archive/schema.h"
#include "env/messages.h"
#include "platform/paths.h"
#include "support/installed_root.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Does nothing, so a dictionary fatal end returns and the outcome is read from
// OpenProgramArchive's result.
void FatalEndReturns() {}

void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

// Makes the table's record set current in the current buffer and returns it.
archive::ClsRs* Current(int16_t table) { return archive::RecordSetOf(archive::CurrentBuffer(), table); }

void Insert(int16_t table) {
  Current(table);
  std::string position, key_back;
  int16_t status = archive::InsertRecord(position, 1, key_back);
  // A refused insert fails the test but does not stop it.
  EXPECT_EQ(status, 0) << "insert into table " << table;
}

// Left-pads to four digits: 7 becomes "0007". Longer numbers are kept whole, so 12345 stays
// "12345".
std::string FourDigits(int number) {
  std::string text = std::to_string(number);
  return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

}  // namespace

bool InstallDemo(std::string* error) { return InstallDemoInto(platform::MachineRoot(), error); }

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
  // Every context value is set before OpenProgramArchive, which opens the archive under them.
  context.skip_disk_space_check = true;
  env::InstallMessageServices();
  archive::SetDictionaryFatalEnd(&FatalEndReturns);
  ok_ = archive::OpenProgramArchive("C:");
  EXPECT_TRUE(ok_) << "the demo dictionaries do not load";
  // Module and BufState are set even when opening failed.
  archive::SetCurrentModule(0);
  archive::FormContext().BufState(1);
}

OpenArchive::~OpenArchive() { archive::CloseAllFiles(); }

void OpenArchive::Seed(const SeedDeclaration& declaration) {
  namespace front_page = schema::front_page;
  archive::SetCurrentModule(0);
  ClearTable(front_page::kTable);
  archive::SetKeyPadre(front_page::kTable, FourDigits(declaration.number));
  archive::InitNewRecord(front_page::kTable);
  archive::ClsRs* front = Current(front_page::kTable);
  // The code is cut or blank-padded to the key field's length before it is written.
  std::string code = declaration.code;
  code.resize(front_page::KEY_DECL_CODE.length, ' ');
  front->CampoString(front_page::KEY_DECL_CODE.offset, front_page::KEY_DECL_CODE.length, false, std::string_view(code));
  front->CampoInteger(front_page::REGIME.offset, static_cast<int16_t>(declaration.regime));
  front->CampoInteger(front_page::DECL_TYPE.offset, static_cast<int16_t>(declaration.type));
  front->CampoInteger(front_page::DECL_INDEX.offset, static_cast<int16_t>(declaration.index));
  front->CampoString(front_page::SIMULATION.offset, front_page::SIMULATION.length, false,
                     std::string_view(declaration.marker));
  Insert(front_page::kTable);

  // Only the status record is skipped; the table-001 record is already inserted.
  if (!declaration.status_record) return;
  namespace status = schema::status;
  ClearTable(status::kTable);
  Current(status::kTable);
  archive::InitNewRecord(status::kTable);
  // SetSubstring is given offset + 1, a 1-based position. An open declaration keeps the closed
  // field as InitNewRecord left it.
  if (declaration.closed) archive::SetSubstring(status::kTable, status::CLOSED.offset + 1, status::CLOSED.length, "X");
  Insert(status::kTable);
}

void OpenArchive::SeedDetail(int16_t table, int number, int from_transfer, const std::string& text) {
  archive::SetCurrentModule(0);
  ClearTable(schema::front_page::kTable);
  // The detail is tied to its declaration through table 001's KeyPadre, which is set before the
  // detail record is initialised.
  archive::SetKeyPadre(schema::front_page::kTable, FourDigits(number));
  ClearTable(table);
  archive::ClsRs* detail = Current(table);
  archive::InitNewRecord(table);
  // The VB and VI details share their first text field's offset.
  static_assert(schema::vb_detail::F7.offset == schema::vi_detail::F7.offset);
  // Written with the text's own length, so nothing is padded.
  detail->CampoString(schema::vb_detail::F7.offset, static_cast<int16_t>(text.size()), false, std::string_view(text));
  // Tables other than the VB table take the VI table's from-transfer offset.
  detail->CampoInteger(table == schema::vb_detail::kTable ? schema::vb_detail::FROM_TRANSFER.offset
                                                          : schema::vi_detail::FROM_TRANSFER.offset,
                       static_cast<int16_t>(from_transfer));
  Insert(table);
}

std::vector<std::string> OpenArchive::Records(int16_t table) {
  std::vector<std::string> images;
  Current(table);
  // A file that cannot hold data yields an empty list without any read.
  if (!archive::RecordFileMayHoldData(archive::FilePath(archive::TableFile(table)))) return images;
  std::string position, key_back;
  int16_t status = archive::ReadFirst(position, 1, key_back);
  // Reads continue until the record manager returns a nonzero status. The previous key is copied
  // because key_back is also the output, and the set is made current again before each step.
  while (status == 0) {
    images.push_back(archive::GetRecordImage(table));
    Current(table);
    std::string last = key_back;
    status = archive::ReadNext(position, 1, last, key_back);
  }
  return images;
}

std::string At(const std::string& image, size_t offset, size_t length) {
  // Beyond the image's end the result is "", and a length past the end is clipped.
  if (offset >= image.size()) return "";
  return archive::NulToBlank(image.substr(offset, length));
}

int16_t IntegerAt(const std::string& image, size_t offset) {
  // Returns 0, not -1, when fewer than two bytes remain, so a short image reads like a zero field.
  return offset + 2 <= image.size() ? archive::CVI(image.substr(offset, 2)) : 0;
}

}  // namespace testsupport
