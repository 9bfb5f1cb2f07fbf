/*
 * Builds a small dictionary for the sections tests: table 1, kSectionTable and kExportTable, each
 * on its own record file with a key 1, plus a value list on a section field. It then opens record
 * sets for those three tables. SetUp has to follow this order: the D drive root and test context
 * first, then the dictionary, then OpenRecordSets, then buffer, module, text options, form context
 * and declaration "0001". LoadExport and LoadSection write images straight into the buffers and
 * clear the changed flag.
 */
#include "support/sections_fixture.h"

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/store_hooks.h"
#include "sections/conventions.h"
#include "sections/register.h"
#include "support/spec_builders.h"

namespace testsupport {
namespace {

// Texts are applied in order, so a later one overwrites an earlier one. A text running past
// `length` lengthens the image, and an offset past the end throws std::out_of_range.
std::string Image(size_t length, char fill, const std::vector<std::pair<int, std::string>>& texts) {
  std::string image(length, fill);
  for (const auto& [offset, text] : texts) image.replace(static_cast<size_t>(offset), text.size(), text);
  return image;
}

}  // namespace

const std::vector<int16_t>& SectionsArchiveTables() {
  // The list OpenRecordSets opens in SetUp: the front page, the section table and the export
  // table.
  static const std::vector<int16_t> tables = {1, kSectionTable, kExportTable};
  return tables;
}

void BuildSectionsArchive() {
  archive::DictionaryBuilder builder;
  // File, key and table are tied by number: file 1 holds table 1, file 41 holds kSectionTable and
  // file 44 holds kExportTable.
  builder.AddFile(File(1, "IVA001.BTR", 40))
      .AddKey(1, 1, {Segment(1, 4, false)})
      .AddTable(Table(1, 1, 0, 40, 0))
      .AddFields(1, {Field(1, 4, 0), Field(1, 16, 4)});

  builder.AddFile(File(41, "IVA011.BTR", kSectionLength))
      .AddKey(41, 1, {Segment(1, 4, true), Segment(5, 7, false)})
      .AddTable(Table(kSectionTable, 41, 1, kSectionLength, 2))
      .AddFields(kSectionTable, {Field(1, 4, 0), Field(1, 7, 4), Field(1, 12, 11), Field(1, 1, 23), Field(1, 6, 24),
                                 Field(2, 5, 30), Field(1, 1, 35), Field(8, 8, 36, 0), Field(8, 8, 44, 3),
                                 Field(6, 2, 52), Field(106, 2, 54), Field(1, 10, 56), Field(1, 3, 66)});

  builder.AddFile(File(44, "EXP802.BTR", kExportLength))
      .AddKey(44, 1, {Segment(1, 4, false)})
      .AddTable(Table(kExportTable, 44, 0, kExportLength, 0))
      .AddFields(kExportTable, {Field(1, 22, 0), Field(2, 1, 22), Field(2, 4, 23), Field(1, 6, 27),
                                Field(1, 6, 33, 0, 1), Field(2, 4, 39), Field(2, 4, 43, 0, 2), Field(1, 1, 47),
                                Field(2, 12, 48), Field(2, 12, 60, 0, 4), Field(2, 3, 72), Field(2, 2, 75),
                                Field(4, 6, 77, 0, 8), Field(10, 6, 83, 0, 16), Field(6, 2, 89, 0, 1)});

  archive::ComboSpec list;
  list.table = kSectionTable;
  list.progressive = 11;
  list.code = "CODINT";
  list.description = "Codice numerico";
  list.second_description = "Quadro A";
  list.field_type = 6;
  // The three allowed values are stored as archive::MKI encodings of 1, 2 and 3.
  list.values = {archive::MKI(1), archive::MKI(2), archive::MKI(3)};
  builder.AddCombo(list);
}

void SectionsTest::SetUp() {
  root_.Drive('D');
  SetTestContext();
  BuildSectionsArchive();
  archive::OpenRecordSets(SectionsArchiveTables());
  archive::SetCurrentBuffer(1);
  archive::SetCurrentModule(0);
  archive::SetTextOptions(true, true);
  archive::FormContext().BufState(0);
  archive::FormContext().ClearColTabDb();
  SetDeclaration("0001");
  messages_.Clear();
}

// Closes whatever files the test opened, since every test builds and opens them again.
void SectionsTest::TearDown() { archive::CloseAllFiles(); }

void SectionsTest::LoadExport(char moduleKind, const std::vector<std::pair<int, std::string>>& texts) {
  // The module kind goes first at offset 22, so a text of the caller's at offset 22 replaces it.
  std::vector<std::pair<int, std::string>> all = {{22, std::string(1, moduleKind)}};
  all.insert(all.end(), texts.begin(), texts.end());
  archive::SetRecordImage(kExportTable, Image(kExportLength, ' ', all));
  archive::ClearChanged(kExportTable);
}

void SectionsTest::LoadSection(const std::vector<std::pair<int, std::string>>& texts) {
  // Section images start filled with '\0', while export images start filled with blanks.
  archive::SetRecordImage(kSectionTable, Image(kSectionLength, '\0', texts));
  archive::ClearChanged(kSectionTable);
}

void SectionsTest::SetDeclaration(const std::string& key) { archive::SetKeyPadre(1, key); }

std::filesystem::path SectionsTest::CompanyFolder() const {
  // Each call creates the folder if it is missing, so the parent of RegisterFile's path exists.
  std::filesystem::path folder = root_.Drive('D') / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "001";
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path SectionsTest::RegisterFile(const std::string& key) const {
  return CompanyFolder() / ("COLORDATA" + key + ".XML");
}

}  // namespace testsupport
