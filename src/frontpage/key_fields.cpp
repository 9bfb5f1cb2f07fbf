/*
 * Fills the derived key fields of a record just before it is stored, choosing by the current
 * table. A front-page record builds its declaration code and name key from its own fields. Tables
 * 056 and 065 instead look up the stored front page named by their declaration number and copy its
 * name key. That lookup borrows table 001's buffer for a read, and SavedBuffer puts it back.
 */
#include "frontpage/key_fields.h"

#include <string>

#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/record_sets.h"
#include "archive/store_hooks.h"
#include "frontpage/front_page_map.h"
#include "rowcopy/text_rules.h"

namespace frontpage {
namespace {

std::string Text(const archive::ClsRs& record, const TextPlace& place) {
  return record.CampoString(place.offset, place.length, false);
}

// The declaration code is field 29 followed by field 8. Any non-zero field 28 takes the other
// subject's name cut to the key length. Otherwise the key is the surname without trailing blanks,
// one blank and the first name, so "AB" padded with blanks and "CD" give "AB CD".
void FillFrontPageKeys(archive::ClsRs& front) {
  const std::string code = Text(front, kTaxCodeText) + Text(front, kKeySuffixText);
  front.CampoString(kDeclarationCodeOffset, kDeclarationCodeLength, false, std::string_view(code));

  std::string name;
  if (front.CampoInteger(kSubjectType.offset) != 0) {
    name = Text(front, kSubjectNameText).substr(0, kNameKeyLength);
  } else {
    name = rowcopy::WithoutTrailingBlanks(Text(front, kSurnameText)) + " " + Text(front, kFirstNameText);
  }
  front.CampoString(kNameKeyOffset, kNameKeyLength, false, std::string_view(name));
}

// Everything of a record set's current buffer that a read replaces.
class SavedBuffer {
 public:
  // Snapshots the five parts of the buffer a read overwrites. The destructor writes them all back,
  // so every return of StoredNameKey, failed reads included, leaves table 001's buffer as it was.
  explicit SavedBuffer(archive::ClsRs& record)
      : record_(record),
        image_(record.Value()),
        position_(record.BtrRecIdx()),
        key_padre_(record.KeyPadre()),
        changed_(record.AreaUpd()),
        inserted_(record.AreaIns()) {}
  ~SavedBuffer() {
    record_.Value(image_);
    record_.BtrRecIdx(position_);
    record_.KeyPadre(key_padre_);
    record_.AreaUpd(changed_);
    record_.AreaIns(inserted_);
  }
  SavedBuffer(const SavedBuffer&) = delete;
  SavedBuffer& operator=(const SavedBuffer&) = delete;

 private:
  archive::ClsRs& record_;
  std::string image_;
  std::string position_;
  std::string key_padre_;
  bool changed_;
  bool inserted_;
};

// The name key of the stored front page of declaration `number`; false when there is
// none. Table 001's buffer is restored; the current table is left at 001.
bool StoredNameKey(const archive::RecordSets& records, const std::string& number, std::string& name_key) {
  archive::ClsRs* front = records.Select(kFrontPageTable);
  if (front == nullptr) return false;
  SavedBuffer saved(*front);
  archive::SetKeyPadre(kFrontPageTable, number);
  std::string position;
  std::string key_back;
  // The front page is read by key 1, with the declaration number as key parent; any status other
  // than success counts as no stored front page.
  if (archive::ReadEqual(position, 1, archive::RecordKey(1), key_back) != recman::status::kSuccess) return false;
  // KeyValueOf reads the current table, so 001 is selected again. The name key is taken while the
  // read record is still in the buffer, before the destructor restores it.
  records.Select(kFrontPageTable);
  name_key = archive::KeyValueOf(kFrontPageNameKey);
  return true;
}

void FillKeyCopy(const archive::RecordSets& records, int16_t table, archive::ClsRs& record) {
  const std::string number = record.CampoString(kKeyCopyNumberOffset, kKeyCopyNumberLength, false);
  std::string name_key;
  const bool found = StoredNameKey(records, number, name_key);
  // StoredNameKey leaves 001 current, so the caller's table is selected again whether or not a
  // front page was found.
  records.Select(table);
  if (!found) return;
  const int16_t offset = table == kKeyCopyTable56 ? kKeyCopyNameOffset56 : kKeyCopyNameOffset65;
  record.CampoString(offset, kNameKeyLength, false, std::string_view(name_key));
}

}  // namespace

void FillKeyFields(const archive::RecordSets& records) {
  const int16_t table = records.CurrentTable();
  archive::ClsRs* record = records.Current();
  if (record == nullptr) return;
  if (table == kFrontPageTable) {
    FillFrontPageKeys(*record);
  } else if (table == kKeyCopyTable56 || table == kKeyCopyTable65) {
    FillKeyCopy(records, table, *record);
  }
}

void InstallFrontPageHooks(const archive::RecordSets& records) {
  archive::SetFillKeyFieldsHook([records] { FillKeyFields(records); });
}

}  // namespace frontpage
