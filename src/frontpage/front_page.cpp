/*
 * Builds and refreshes a declaration's front page from its ANAGRA record. CreateFrontPage and
 * UpdateFrontPage both select the four record sets, prepare the form's tables, copy CopyRow tables
 * from ANAGRA into the front-page record through one CopyContext, write option values and a change
 * stamp into the status record, report each written field to the registration sink, then store the
 * form's tables and empty their buffers. The create path copies every group, writes the default
 * option flags and marks section L created. The update path copies only the groups whose ANAGRA
 * change flag is set, and only for update mode 0. Both return the store status, or
 * kFrontPageNotWritten when a set is missing.
 */
#include "frontpage/front_page.h"

#include <cstring>
#include <span>
#include <string>

#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set.h"
#include "archive/record_sets.h"
#include "archive/record_set_registry.h"
#include "env/user_management.h"
#include "frontpage/front_page_map.h"
#include "frontpage/registration_sink.h"
#include "frontpage/stamp_clock.h"
#include "rowcopy/text_rules.h"

namespace frontpage {
namespace {

using rowcopy::IntegerValue;
using rowcopy::IsFlagSet;
using rowcopy::NumericValue;

// Buffer states handed to the form: 1 for the empty records of a new declaration, 2 for records
// already stored.
constexpr int16_t kNewRecords = 1;
constexpr int16_t kExistingRecords = 2;

// The record sets a front page works on.
struct FrontPageSets {
  // Null until OpenSets selects them; the callers use them only after OpenSets returned true.
  archive::ClsRs* anagra = nullptr;
  archive::ClsRs* front = nullptr;
  archive::ClsRs* status = nullptr;
  archive::ClsRs* section_l = nullptr;
};

// The copy from ANAGRA into the front page: values written as exported, integers with
// the fraction dropped.
CopyContext FrontPageContext(const FrontPageSets& sets, int16_t declarationType) {
  CopyContext ctx;
  ctx.source = sets.anagra;
  ctx.dest = sets.front;
  ctx.integers = rowcopy::IntegerRule::kTruncatedAndClamped;
  // UpdateFrontPage passes 0 here.
  ctx.declarationType = declarationType;
  return ctx;
}

// Every record set, or false (a missing one is reported by the registry).
bool OpenSets(const archive::RecordSets& records, FrontPageSets& sets) {
  // All four selections run before the test, so every missing set gets reported, not just the
  // first one.
  sets.anagra = records.Select(kAnagraTable);
  sets.status = records.Select(kStatusTable);
  sets.section_l = records.Select(kSectionLTable);
  sets.front = records.Select(kFrontPageTable);
  return sets.anagra && sets.front && sets.status && sets.section_l;
}

// Clears the table's record image, its position and its changed mark, so the buffer keeps nothing
// from an earlier declaration.
void ResetTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

// Sets the form context to the front page's tables and prepares their buffers: empty
// records for a new declaration, the stored records (created when missing) for an
// existing one. Table 001 becomes current.
void PrepareTables(const archive::RecordSets& records, bool isNew) {
  archive::ClsFrm& form = archive::FormContext();
  form.BufState(isNew ? kNewRecords : kExistingRecords);
  form.ClearColTabDb();
  // The form's table list is replaced by the front page's tables, which are then loaded and stored
  // together.
  form.ColTabDb().assign(kFrontPageTables.begin(), kFrontPageTables.end());

  // Table 001 holds the declaration the run read or locked. The others are read here
  // for this declaration, whatever an earlier caller left in their buffers; a new
  // declaration has no status record yet.
  if (isNew) ResetTable(kStatusTable);
  ResetTable(kSectionLTable);

  int16_t status = archive::LoadFormTables();
  // Loading stops after a table it had to create; the tables after it still need
  // their records, and the tables already loaded are skipped on the next pass.
  for (size_t pass = 1; !isNew && status == recman::status::kKeyNotFound && pass < kFrontPageTables.size(); ++pass)
    status = archive::LoadFormTables();
  records.Select(kFrontPageTable);
}

// Stores the form's tables, then empties the three buffers. True when the store
// succeeded.
int16_t StoreAndReset() {
  const int16_t status = archive::StoreFormTables();
  // The buffers are emptied whatever the store returned, so a failed store also leaves them empty.
  for (int16_t table : kFrontPageTables) ResetTable(table);
  return status;
}

void RegisterFrontPageField(const RegistrationSink& sink, int16_t field) {
  RegisterField(sink, kFrontPageTable, field, false);
}

void RegisterFrontPageFields(const RegistrationSink& sink, std::span<const int16_t> fields, int16_t base = 0) {
  // `base` is added to each listed field: 0 for the main fields, a person block's first field for
  // that block's address fields.
  for (int16_t field : fields) RegisterFrontPageField(sink, static_cast<int16_t>(base + field));
}

// Copies the rows and registers their fields, in row order.
void CopyAndRegister(const RegistrationSink& sink, std::span<const CopyRow> rows, const CopyContext& ctx) {
  ApplyRows(rows, ctx);
  // All rows are copied before any field is registered; TargetField gives the field each row wrote
  // under `ctx`.
  for (const CopyRow& row : rows) RegisterFrontPageField(sink, TargetField(row, ctx));
}

// A one-character mark at `offset` of the ANAGRA record, judged by IsFlagSet.
bool FlagSet(const archive::ClsRs& anagra, int16_t offset) { return IsFlagSet(anagra.CampoString(offset, 1, false)); }

int16_t SubjectType(const archive::ClsRs& front) { return front.CampoInteger(kSubjectType.offset); }
int16_t Regime(const archive::ClsRs& front) { return front.CampoInteger(kRegime.offset); }

void CopyAddressGroup(const RegistrationSink& sink, const AddressGroup& group, const CopyContext& ctx) {
  for (int part = 0; part < 5; ++part) ApplyRow(AddressRow(group, part), ctx);
  // The five parts are all copied first, then their five target fields are registered in part
  // order.
  for (int part = 0; part < 5; ++part) RegisterFrontPageField(sink, group.targets[part].field);
}

void CopyDeclarantGroup(const RegistrationSink& sink, const CopyContext& ctx) {
  ApplyRows(kDeclarantRows, ctx);
  RegisterFrontPageFields(sink, kDeclarantRegisterOrder);
}

CopyContext PersonBlockContext(const CopyContext& main, int block) {
  CopyContext ctx = main;
  ctx.base = PersonBlockBase(block);
  return ctx;
}

// Copies without registering; Create registers these fields after the main list, and Update
// registers them right after the copy.
void CopyPersonalPart(const CopyContext& main, int block) { ApplyRows(kPersonalRows, PersonBlockContext(main, block)); }

void RegisterPersonalPart(const RegistrationSink& sink, int block) {
  const int16_t first = PersonBlockBase(block).field;
  // Each field is the block's first field plus the row's destination field.
  for (const CopyRow& row : kPersonalRows) RegisterFrontPageField(sink, static_cast<int16_t>(first + row.destField));
}

void CopyPersonAddressPart(const RegistrationSink& sink, const CopyContext& main, int block) {
  ApplyRows(kPersonAddressRows, PersonBlockContext(main, block));
  RegisterFrontPageFields(sink, kPersonAddressRegisterOrder, PersonBlockBase(block).field);
}

// Field 26, for a regime-3 declaration only.
void CopyRegime3Flag(const RegistrationSink& sink, const CopyContext& ctx) {
  // The regime is read from the front-page record, not from ANAGRA.
  if (Regime(*ctx.dest) != 3) return;
  ApplyRow(kRegime3FlagRow, ctx);
  RegisterFrontPageField(sink, kRegime3FlagRow.destField);
}

void WriteOption119(const RegistrationSink& sink, const FrontPageSets& sets) {
  if (!FlagSet(*sets.anagra, kOption119GivenFlag)) return;
  // Only when ANAGRA marks option 119 as given. Its digit text becomes the status record's integer
  // value, and the field is registered against the status table.
  sets.status->CampoInteger(kOption119.offset, IntegerValue(sets.anagra->CampoString(kOption119Digit, schema::anagra::DIGIT_119.length, false)));
  RegisterField(sink, kStatusTable, kOption119.field, false);
}

void WriteOption152(const FrontPageSets& sets) {
  if (!FlagSet(*sets.anagra, kOption152GivenFlag)) return;
  const std::string digit = sets.anagra->CampoString(kOption152Digit, schema::anagra::DIGIT_152.length, false);
  // A value is accepted only as exactly one non-NUL character listed in kOption152Digits: "4" with
  // '4' listed gives 4, while an empty or two-character value gives 0. Unlike option 119, this
  // field is not registered.
  const bool allowed = digit.size() == 1 && digit[0] != '\0' && std::strchr(kOption152Digits, digit[0]) != nullptr;
  sets.status->CampoInteger(kOption152.offset, allowed ? static_cast<int16_t>(digit[0] - '0') : int16_t{0});
}

// The change stamp. Date and time are written as plain text so that a stamp taken at
// midnight ("000000") is kept instead of reading as a blank zero.
void WriteChangeStamp(const StampClock& clock, archive::ClsRs& status) {
  const StampTime now = CurrentStamp(clock);
  status.CampoString(kStampDateOffset, schema::status::CHANGE_DATE.length, false, std::string_view(now.date));
  status.CampoString(kStampTimeOffset, schema::status::CHANGE_TIME.length, false, std::string_view(now.time));
  // The user written is the sign-in Alias, which is empty after a temporary-user start.
  status.CampoString(kStampUserOffset, kStampUserLength, false, std::string_view(env::CurrentUser().Alias));
}

void SetStatusOffset(archive::ClsRs& status, int16_t offset, bool on) {
  // An option is "X" when on and empty text when off.
  status.CampoString(offset, 1, false, std::string_view(on ? "X" : ""));
}

// The default option flags of a new declaration.
void WriteOptionFlags(const FrontPageSets& sets) {
  for (const OptionGroup& group : kOptionGroups) {
    for (int16_t i = 1; i <= group.groups; ++i) {
      // Groups are numbered from 1, and the group's two skipped numbers get no "X".
      if (i == group.skipped[0] || i == group.skipped[1]) continue;
      archive::WriteGroupFieldText(kStatusTable, group.base_field, i, group.group_size, "X");
    }
  }
  archive::ClsRs& status = *sets.status;
  for (int16_t offset : kOptionOffsetsSet) SetStatusOffset(status, offset, true);
  for (int16_t offset : kOptionOffsetsBlank) SetStatusOffset(status, offset, false);
  // This reads the regime-3 mark that CopyRegime3Flag wrote, so CreateFrontPage must call that
  // first. Exactly one of the two regime options ends up set, and likewise one of the two subject
  // options.
  const bool regime3 = sets.front->CampoString(kRegime3Flag.offset, 1, false) == "X";
  SetStatusOffset(status, kRegime3OptionOffset, regime3);
  SetStatusOffset(status, kOtherRegimeOptionOffset, !regime3);
  SetStatusOffset(status, SubjectType(*sets.front) != 0 ? kOtherSubjectOptionOffset : kNaturalPersonOptionOffset, true);
}

}  // namespace

int16_t CreateFrontPage(const archive::RecordSets& records, int16_t declarationType,
                        const FrontPageServices& services) {
  const RegistrationSink& sink = services.registration_sink;
  FrontPageSets sets;
  // Returns before touching any buffer.
  if (!OpenSets(records, sets)) return kFrontPageNotWritten;
  PrepareTables(records, true);
  const CopyContext main = FrontPageContext(sets, declarationType);

  // Identity, e-mail and phone rows are not registered here; of this first group only the number
  // field is.
  ApplyRows(kIdentityRows, main);
  ApplyRow(kNumberRow, main);
  RegisterFrontPageField(sink, kNumberRow.destField);
  ApplyRow(kEmailRow, main);
  ApplyRows(kPhoneRows, main);

  // The subject type is read from the front-page record after the identity rows were copied into
  // it.
  if (SubjectType(*sets.front) != 0) {
    CopyAndRegister(sink, kOtherSubjectRows, main);
    for (int group : kOtherSubjectAddresses) CopyAddressGroup(sink, kAddressGroups[group], main);
  } else {
    CopyAndRegister(sink, kNaturalPersonRows, main);
    CopyAddressGroup(sink, kAddressGroups[kNaturalPersonAddress], main);
  }

  CopyAndRegister(sink, kForeignResidenceRows, main);
  CopyDeclarantGroup(sink, main);

  for (int block = 0; block < kPersonBlocks; ++block) CopyPersonalPart(main, block);
  for (int block = 0; block < kPersonBlocks; ++block) CopyPersonAddressPart(sink, main, block);

  CopyRegime3Flag(sink, main);

  WriteOption119(sink, sets);
  WriteOption152(sets);
  WriteChangeStamp(services.stamp_clock, *sets.status);
  WriteOptionFlags(sets);

  // Marks section L as created for the new declaration.
  sets.section_l->CampoInteger(kSectionLCreated.offset, 1);

  RegisterFrontPageFields(sink, kMainRegisterOrder);
  for (int block = 0; block < kPersonBlocks; ++block) RegisterPersonalPart(sink, block);

  // The front-page set is made current again before the tables are stored.
  records.Select(kFrontPageTable);
  return StoreAndReset();
}

int16_t UpdateFrontPage(const archive::RecordSets& records, const std::string& updateMode,
                        const FrontPageServices& services) {
  const RegistrationSink& sink = services.registration_sink;
  FrontPageSets sets;
  if (!OpenSets(records, sets)) return kFrontPageNotWritten;
  PrepareTables(records, false);
  const CopyContext main = FrontPageContext(sets, 0);
  const archive::ClsRs& anagra = *sets.anagra;

  // Only mode 0 copies changed ANAGRA groups; any other mode writes just the regime-3 mark, option
  // 119 and the stamp.
  if (NumericValue(updateMode) == 0) {
    if (FlagSet(anagra, kNumberChangeFlag)) {
      ApplyRow(kNumberRow, main);
      RegisterFrontPageField(sink, kNumberRow.destField);
    }
    for (const CopyRow& row : kPhoneRows) {
      // A phone whose source reads as numeric zero is skipped, so it never overwrites the stored
      // number.
      if (NumericValue(SourceText(row, main)) == 0) continue;
      ApplyRow(row, main);
      RegisterFrontPageField(sink, row.destField);
    }
    for (const AddressGroup& group : kAddressGroups) {
      // The group's first ANAGRA position doubles as its change mark.
      if (FlagSet(anagra, group.anagra_start)) CopyAddressGroup(sink, group, main);
    }
    if (FlagSet(anagra, kForeignResidenceChangeFlag)) CopyAndRegister(sink, kForeignResidenceRows, main);
    if (FlagSet(anagra, kDeclarantChangeFlag)) CopyDeclarantGroup(sink, main);
    for (int block = 0; block < kPersonBlocks; ++block) {
      // Each block's ANAGRA source position serves as its change mark.
      if (!FlagSet(anagra, PersonBlockBase(block).source)) continue;
      CopyPersonalPart(main, block);
      RegisterPersonalPart(sink, block);
      CopyPersonAddressPart(sink, main, block);
    }
  }

  // Unlike creation, an update leaves option 152, the default option flags and section L as
  // stored.
  CopyRegime3Flag(sink, main);

  WriteOption119(sink, sets);
  WriteChangeStamp(services.stamp_clock, *sets.status);

  records.Select(kFrontPageTable);
  return StoreAndReset();
}

}  // namespace frontpage
