/*
 * Transfers one IVADAT record's return sections into the archive and writes the record's
 * import-log row. Sequence::Run reads the status letter and the closed and status flags, then
 * stops with the closed row if the declaration may not change. Otherwise it enables the transfer
 * register, reads the module kind and number, and picks a list of Section descriptors by regime.
 * RunSection reads each section's record, runs its transfer and registration routines through one
 * shared SectionCall, stores the record if it changed, and sets the section's mark in table 088 or
 * 055. A refused store sets busy_, which skips the remaining sections and the status stamp and
 * makes the record's row the busy row.
 */
#include "run/section_sequence.h"

#include <algorithm>
#include <span>
#include <vector>

#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_keys.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "run/archive_faults.h"
#include "run/outcome_log.h"
#include "run/run_memories.h"
#include "run/status_record.h"
#include "sections/conventions.h"
#include "sections/prospect_a.h"
#include "sections/prospect_b.h"
#include "sections/prospect_c.h"
#include "sections/prospect_d.h"
#include "sections/purchases_prospect.h"
#include "sections/register.h"
#include "sections/section_a.h"
#include "sections/section_c.h"
#include "sections/section_e.h"
#include "sections/section_f.h"
#include "sections/section_h.h"
#include "sections/section_j.h"
#include "sections/section_k.h"
#include "sections/section_l.h"
#include "sections/section_m.h"
#include "sections/section_o.h"
#include "sections/section_t.h"

namespace run {
namespace {

namespace ivadat = schema::ivadat;
namespace intercalare = schema::intercalare;
namespace status = schema::status;

constexpr int16_t kIntercalareTable = intercalare::kTable;
constexpr int16_t kSectionLTable = schema::section_l::kTable;

// IVADAT offsets.
constexpr int16_t kModuleKindOffset = ivadat::MODULE_KIND.offset;
constexpr int16_t kModuleNumberOffset = ivadat::MODULE_NUMBER.offset;
constexpr int16_t kStatusLetterOffset = ivadat::STATUS_LETTER.offset;

// Table 088 offsets.
constexpr int32_t kClosedFlag = status::CLOSED.offset;
// These offsets go through CharAt and SetCharAt, which add 1 to reach the substring position.
constexpr int32_t kImportStatus = status::IMPORT_STATUS.offset;
constexpr int32_t kStatusFlag = status::STATUS_FLAG.offset;

// Table 055 offsets.
constexpr int16_t kIntercalareKindOffset = intercalare::KIND.offset;
// The field number CampoComboInteger takes together with the kind's offset when RunIntercalare
// writes the kind.
constexpr int16_t kIntercalareKindField = intercalare::KIND.number;
// Set to "X" in the intercalare record just before that record is inserted or updated.
constexpr int32_t kIntercalareDone = intercalare::TRANSFERRED.offset;

// Marks a Section with no force-data field or no mark; RunSection compares against it before
// reading or writing those offsets.
constexpr int16_t kNone = -1;
// The source column of every row WriteRow writes.
const std::string kSourceLetter = "Q";

// ---- Sections ----

// The arguments of the section routines for one IVADAT record.
struct SectionCall {
  // Points at the record's SectionState, shared by every section of the run.
  sections::SectionState* state = nullptr;
  // True when ReadSectionRecord prepared a new record for the section's table.
  bool isNew = false;
  std::string_view option5;
  bool status = false;
  std::string_view accumulate;
  // The module number after Run has clamped it to -999..9999.
  int16_t moduleNumber = 0;
  bool valueFlag = false;  // section A's output flags, cleared before TransferSectionA
  bool blockFlag = false;
  // False only for the regime-3 main list; only RegisterSectionA reads it.
  bool fullList = true;
  int16_t regime = 0;
};

using SectionRoutine = void (*)(SectionCall&);

// One section of the return: the table it writes, where its marks go, its names in the
// untransferred list, and the two routines RunSection calls in order.
struct Section {
  int16_t table;         // read, snapshotted, checked for changes and marked
  int16_t before_table;  // read before `table` and stored with it (section H); 0 none
  int16_t force_offset;  // the force-data field; kNone: always off
  int16_t mark_088;      // offsets of the marks; kNone: no mark
  int16_t mark_055;
  std::string_view name;        // in the untransferred list
  // Left empty for non-prospects, so AppendUntransferred always appends the long name.
  std::string_view short_name;  // prospects: once "Prosp" is in the list
  SectionRoutine transfer;
  SectionRoutine registration;  // nullptr: the section registers nothing
};

// Both routines get the same SectionCall, so whatever the transfer leaves in valueFlag and
// blockFlag is what the registration reads.
const Section kSectionA{
    schema::section_a::kTable,
    0,
    schema::section_a::FORCE_DATA.offset,
    status::MARK_A.offset,
    intercalare::MARK_A.offset,
    "A ",
    {},
    [](SectionCall& c) {
      sections::TransferSectionA(*c.state, c.accumulate, c.isNew, c.moduleNumber, c.valueFlag, c.blockFlag);
    },
    [](SectionCall& c) {
      sections::RegisterSectionA(*c.state, c.accumulate, c.isNew, c.fullList, c.valueFlag, c.blockFlag);
    }};
// No table-055 mark; section C appears only in main-module lists.
const Section kSectionC{schema::section_c::kTable,
                        0,
                        schema::section_c::FORCE_DATA.offset,
                        status::MARK_C.offset,
                        kNone,
                        "C ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionC(*c.state, c.option5, c.status, c.isNew); },
                        [](SectionCall& c) { sections::RegisterSectionC(*c.state, c.option5, c.status, c.isNew); }};
const Section kSectionE{schema::section_e::kTable,
                        0,
                        schema::section_e::FORCE_DATA.offset,
                        status::MARK_E.offset,
                        intercalare::MARK_E.offset,
                        "E ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionE(*c.state, c.isNew); },
                        [](SectionCall& c) { sections::RegisterSectionE(*c.state); }};
const Section kSectionF{schema::section_f::kTable,
                        0,
                        schema::section_f::FORCE_DATA.offset,
                        status::MARK_F.offset,
                        intercalare::MARK_F.offset,
                        "F ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionF(*c.state, c.isNew); },
                        [](SectionCall& c) { sections::RegisterSectionF(*c.state); }};
const Section kSectionJ{schema::section_j::kTable,
                        0,
                        schema::section_j::FORCE_DATA.offset,
                        status::MARK_J.offset,
                        intercalare::MARK_J.offset,
                        "J ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionJ(*c.state, c.isNew); },
                        [](SectionCall& c) { sections::RegisterSectionJ(*c.state); }};
// The only section with a before_table: RunSection reads the anti table first and lists it ahead
// of the main table for the store.
const Section kSectionH{schema::section_h::kTable,
                        schema::section_h_anti::kTable,
                        schema::section_h::FORCE_DATA.offset,
                        status::MARK_H.offset,
                        kNone,
                        "H ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionH(*c.state, c.accumulate, c.isNew); },
                        [](SectionCall& c) { sections::RegisterSectionH(*c.state); }};
const Section kSectionM{schema::section_m::kTable,
                        0,
                        schema::section_m::FORCE_DATA.offset,
                        status::MARK_M.offset,
                        kNone,
                        "M ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionM(*c.state, c.accumulate, c.isNew); },
                        [](SectionCall& c) { sections::RegisterSectionM(*c.state); }};
const Section kSectionK{schema::section_k::kTable,
                        0,
                        schema::section_k::FORCE_DATA.offset,
                        status::MARK_K.offset,
                        kNone,
                        "K ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionK(*c.state, c.isNew); },
                        [](SectionCall& c) { sections::RegisterSectionK(*c.state); }};
// No mark in either table. Its record in a new intercalare is inserted by RunIntercalare even when
// the section wrote nothing.
const Section kSectionL{
    schema::section_l::kTable,
    0,
    schema::section_l::FORCE_DATA.offset,
    kNone,
    kNone,
    "L ",
    {},
    [](SectionCall& c) { sections::TransferSectionL(*c.state, c.option5, c.status, c.accumulate, c.regime, c.isNew); },
    [](SectionCall& c) { sections::RegisterSectionL(*c.state, c.option5, c.status, c.accumulate, c.regime); }};
// Its force data is always off and it has no registration, so it runs only TransferSectionO.
const Section kSectionO{schema::section_o::kTable,
                        0,
                        kNone,
                        status::MARK_O.offset,
                        kNone,
                        "O ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionO(*c.state, c.isNew); },
                        nullptr};
const Section kSectionT{schema::section_t::kTable,
                        0,
                        schema::section_t::FORCE_DATA.offset,
                        status::MARK_T.offset,
                        kNone,
                        "T ",
                        {},
                        [](SectionCall& c) { sections::TransferSectionT(*c.state, c.accumulate, c.regime, c.isNew); },
                        [](SectionCall& c) { sections::RegisterSectionT(*c.state, c.accumulate, c.regime); }};
// Once any "Prosp" name is in the list, a later failure of this section adds only "A ".
const Section kProspectA{schema::prospect_a::kTable,
                         0,
                         schema::prospect_a::FORCE_DATA.offset,
                         status::MARK_PA.offset,
                         intercalare::MARK_PA.offset,
                         "Prosp:A ",
                         "A ",
                         [](SectionCall& c) { sections::TransferProspectA(*c.state, c.option5, c.status, c.isNew); },
                         [](SectionCall& c) { sections::RegisterProspectA(*c.state, c.option5, c.status); }};
// Prospect A of the regime-1 list always appends its long name.
const Section kProspectALong{schema::prospect_a::kTable,
                             0,
                             schema::prospect_a::FORCE_DATA.offset,
                             status::MARK_PA.offset,
                             intercalare::MARK_PA.offset,
                             "Prosp:A ",
                             {},
                             kProspectA.transfer,
                             kProspectA.registration};
// Prospects B and C share one table and one pair of marks.
const Section kProspectB{schema::prospect_bc::kTable,
                         0,
                         schema::prospect_bc::FORCE_DATA.offset,
                         status::MARK_PBC.offset,
                         intercalare::MARK_PBC.offset,
                         "Prosp:B ",
                         "B ",
                         [](SectionCall& c) { sections::TransferProspectB(*c.state, c.option5, c.status, c.isNew); },
                         [](SectionCall& c) { sections::RegisterProspectB(*c.state, c.option5, c.status); }};
const Section kProspectC{schema::prospect_bc::kTable,
                         0,
                         schema::prospect_bc::FORCE_DATA.offset,
                         status::MARK_PBC.offset,
                         intercalare::MARK_PBC.offset,
                         "Prosp:C ",
                         "C ",
                         [](SectionCall& c) { sections::TransferProspectC(*c.state, c.isNew); },
                         [](SectionCall& c) { sections::RegisterProspectC(*c.state); }};
const Section kProspectD{schema::prospect_d::kTable,
                         0,
                         schema::prospect_d::FORCE_DATA.offset,
                         status::MARK_PD.offset,
                         intercalare::MARK_PD.offset,
                         "Prosp:D ",
                         "D ",
                         [](SectionCall& c) { sections::TransferProspectD(*c.state, c.option5, c.status, c.isNew); },
                         [](SectionCall& c) { sections::RegisterProspectD(*c.state, c.option5, c.status); }};
const Section kPurchases{schema::purchases::kTable,
                         0,
                         schema::purchases::FORCE_DATA.offset,
                         status::MARK_ACQ.offset,
                         intercalare::MARK_ACQ.offset,
                         "Prosp:Acq ",
                         "Acq ",
                         [](SectionCall& c) { sections::TransferPurchases(*c.state, c.isNew); },
                         [](SectionCall& c) { sections::RegisterPurchases(*c.state); }};

// Sections run in array order, and RunList stops at the first refused store. Which prospect failed
// earlier also decides whether later prospects get long or short names.
const Section* const kRegime1Main[] = {&kSectionA,  &kSectionC,  &kSectionE,  &kSectionF, &kSectionJ, &kSectionH,
                                       &kSectionM,  &kSectionK,  &kSectionL,  &kSectionO, &kSectionT, &kProspectALong,
                                       &kProspectB, &kProspectC, &kProspectD, &kPurchases};
const Section* const kRegime2Main[] = {&kSectionA,  &kSectionE,  &kSectionF, &kSectionJ, &kSectionH,
                                       &kSectionM,  &kSectionK,  &kSectionL, &kSectionO, &kSectionT,
                                       &kProspectB, &kProspectD, &kPurchases};
// The regime-3 main module has no prospects; they run in the intercalare lists.
const Section* const kRegime3Main[] = {&kSectionA, &kSectionC, &kSectionH, &kSectionM,
                                       &kSectionK, &kSectionL, &kSectionO, &kSectionT};
// Kind 1 uses kProspectA, whose short name applies once a prospect is already listed. Kind 2 omits
// prospects A and C.
const Section* const kIntercalareKind1[] = {&kSectionA,  &kSectionE,  &kSectionF,  &kSectionJ,  &kSectionL,
                                            &kProspectA, &kProspectB, &kProspectC, &kProspectD, &kPurchases};
const Section* const kIntercalareKind2[] = {&kSectionA, &kSectionE,  &kSectionF,  &kSectionJ,
                                            &kSectionL, &kProspectB, &kProspectD, &kPurchases};

// Returns a view of one of the static arrays, so the span stays valid for the whole run.
std::span<const Section* const> ListOf(SectionList list) {
  switch (list) {
    case SectionList::kRegime1Main:
      return kRegime1Main;
    case SectionList::kRegime2Main:
      return kRegime2Main;
    case SectionList::kRegime3Main:
      return kRegime3Main;
    case SectionList::kIntercalareKind1:
      return kIntercalareKind1;
    case SectionList::kIntercalareKind2:
      return kIntercalareKind2;
  }
  // Reached only for a value outside the named enumerators. The empty span makes RunList do
  // nothing and SectionListText return "".
  return {};
}

// ---- Record buffers ----

void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

// Clears the table and reads the current declaration's record of it for the current
// module by key 1, preparing a new one when there is none.
bool ReadSectionRecord(int16_t table) {
  bool isNew = false;
  // isNew starts false and stays so unless ReadDeclarationRecord reports a prepared new record.
  ReadDeclarationRecord(table, isNew);
  return isNew;
}

// One character of a table's buffer at a 0-based offset, NUL read as blank.
std::string CharAt(int16_t table, int32_t offset) {
  // offset + 1 turns the 0-based offset into GetSubstring's position, so offset 0 reads position
  // 1.
  return archive::NulToBlank(archive::GetSubstring(table, offset + 1, 1));
}
// Writes one character at the same 0-based offset convention as CharAt.
void SetCharAt(int16_t table, int32_t offset, std::string_view text) {
  archive::SetSubstring(table, offset + 1, 1, text);
}

// Upper-cases by code page 1252, so the checks on "M", "T", "X" and "PROSP" ignore case.
std::string UpperCased(std::string_view text) { return archive::UpperCase1252(text); }

// ---- The sequence of one record ----

class Sequence {
 public:
  // Keeps only a reference, so the record must outlive the Sequence, as it does in
  // TransferIvadatRecord.
  explicit Sequence(const IvadatRecord& record) : record_(record) {}

  // Returns main_row_, which is true only when a main module's transferred or sections-missing row
  // was written.
  bool Run();

 private:
  void RunRegimeOne();
  void RunRegimeTwo();
  void RunRegimeThree();
  // The intercalare of module kind 3 or 4 with a module number of 1 or more: its list,
  // its table-055 record and row, or row 6 when it is stored with the other kind.
  void RunIntercalare();

  // markTable selects which mark each section sets: mark_088 for kStatusTable, mark_055 otherwise.
  void RunList(SectionList list, int16_t markTable, bool fullList);
  void RunSection(const Section& section, int16_t markTable, bool fullList);
  void UpdateStatusRecord();
  void WriteRow(int16_t kind, int16_t moduleNumber = 0, const std::string& list = {});
  // The row of a transferred module (kind 1 or 2), or the busy row when a store was
  // refused; true for the former.
  bool WriteTransferRow(int16_t moduleNumber);

  const IvadatRecord& record_;
  std::string letter_;        // the status letter, upper-cased
  bool closed_ = false;       // the closed flag as read
  bool status_flag_ = false;  // table 088 offset 392 holds "X"
  // 0 for the regime-1 main module, 1 for regime 2, 2 for the regime-3 main module, 3 or 4 for an
  // intercalare.
  int module_kind_ = 0;
  int16_t module_number_ = 0;
  // Each failed section's name, appended in list order; empty means every section succeeded.
  std::string untransferred_;
  bool main_row_ = false;
  // A store refused because another user holds a record: the sections after it are
  // skipped, nothing is stamped and the record gets the busy row.
  bool busy_ = false;
};

bool Sequence::Run() {
  // The letter comes from the IVADAT record, trimmed of blanks, not from table 088.
  letter_ = UpperCased(sections::TrimBlanks(sections::IvadatText(record_.sections->records, kStatusLetterOffset, ivadat::STATUS_LETTER.length)));
  // Kept as text because the declaration-state memory stores it trimmed.
  const std::string closed_flag = CharAt(kStatusTable, kClosedFlag);
  closed_ = closed_flag == "X";
  status_flag_ = CharAt(kStatusTable, kStatusFlag) == "X";

  // A closed declaration whose letter is neither T nor M gets only the closed row; the register is
  // never enabled and false is returned.
  if (!DeclarationMayChange(closed_, letter_)) {
    WriteRow(kRowClosed);
    return false;
  }

  sections::Register& transfer_register = record_.sections->transfer_register;
  // The register is set up before any section runs and saved and disabled after the regime handler
  // returns.
  transfer_register.SetSource("CTB");
  transfer_register.Load(true);
  transfer_register.SetEnabled(true);

  if (record_.memories != nullptr) {
    // A reopening letter stores an empty state instead of the closed flag.
    const bool reopening = letter_ == "M" || letter_ == "T";
    record_.memories->RememberState(record_.state_key, reopening ? std::string() : sections::TrimBlanks(closed_flag));
  }

  module_kind_ = static_cast<int>(sections::IvadatNumber(record_.sections->records, kModuleKindOffset, ivadat::MODULE_KIND.length));
  const double number = sections::IvadatNumber(record_.sections->records, kModuleNumberOffset, ivadat::MODULE_NUMBER.length);
  // Clamping before narrowing keeps the int16_t conversion defined: 12345.0 becomes 9999 and 3.7
  // becomes 3.
  module_number_ = static_cast<int16_t>(std::clamp(number, -999.0, 9999.0));

  switch (record_.regime) {
    case 1:
      RunRegimeOne();
      break;
    case 2:
      RunRegimeTwo();
      break;
    case 3:
      RunRegimeThree();
      break;
    default:
      break;  // nothing is written and no row is made
  }

  // Runs for every regime, including an unknown one. It resets module 0 because RunIntercalare
  // switched modules.
  transfer_register.Save();
  transfer_register.SetEnabled(false);
  archive::SetCurrentModule(0);
  return main_row_;
}

void Sequence::RunRegimeOne() {
  // Only module kind 0 with number 0 belongs to regime 1. Any other pairing gets the mismatch row
  // and no status stamp.
  if (module_kind_ != 0 || module_number_ != 0) {
    WriteRow(kRowRegimeMismatch);
    return;
  }
  RunList(SectionList::kRegime1Main, kStatusTable, true);
  // The status record is stamped before the row, so a refused status store still turns the row
  // into the busy row.
  UpdateStatusRecord();
  main_row_ = WriteTransferRow(0);
}

void Sequence::RunRegimeTwo() {
  if (module_kind_ != 1 || module_number_ != 0) {
    WriteRow(kRowRegimeMismatch);
    return;
  }
  RunList(SectionList::kRegime2Main, kStatusTable, true);
  UpdateStatusRecord();
  main_row_ = WriteTransferRow(0);
}

// Kind 2 number 0 runs the main list, stamps the status record and writes the main row. Kind 3
// number 5 runs the intercalare and stamps, but leaves main_row_ false. Kind 3 number 0 writes
// only the zero row. Kind 1 writes the mismatch row.
void Sequence::RunRegimeThree() {
  bool mismatch = true;
  bool touched = false;
  const bool main_module = module_kind_ == 2 && module_number_ == 0;
  if (main_module) {
    mismatch = false;
    touched = true;
    RunList(SectionList::kRegime3Main, kStatusTable, false);
  }
  if (module_kind_ == 3 || module_kind_ == 4) {
    mismatch = false;
    if (module_number_ < 1) {
      WriteRow(kRowIntercalareZero, module_number_);
    } else {
      touched = true;
      RunIntercalare();
    }
  }
  // True only when neither the main-module branch nor the intercalare branch applied.
  if (mismatch) WriteRow(kRowRegimeMismatch);
  // Module 0 is current again before the status record is stamped and stored.
  archive::SetCurrentModule(0);
  if (!touched) return;
  UpdateStatusRecord();
  // An intercalare writes its own row inside RunIntercalare, so only the main module sets
  // main_row_ here.
  if (main_module) main_row_ = WriteTransferRow(0);
}

void Sequence::RunIntercalare() {
  // Every read and store that follows applies to the intercalare's module number.
  archive::SetCurrentModule(module_number_);
  const bool isNew = ReadSectionRecord(kIntercalareTable);
  archive::ClsRs* intercalare = archive::RecordSetOf(archive::CurrentBuffer(), kIntercalareTable);
  if (intercalare == nullptr) return;
  const int stored_kind = intercalare->CampoInteger(kIntercalareKindOffset);
  // The stored kind is 1 or 2 and the module kind is 3 or 4: stored 1 with module kind 4 gives 3
  // != 4, so the regime row is written and nothing is transferred. A new record skips the check.
  if (!isNew && stored_kind + 2 != module_kind_) {
    WriteRow(kRowIntercalareRegime, module_number_);
    return;
  }

  // Module kind 3 becomes 1 and 4 becomes 2; the result is written into the record and selects the
  // list.
  int16_t kind = static_cast<int16_t>(module_kind_ - 2);
  intercalare->CampoComboInteger(kIntercalareKindField, kIntercalareKindOffset, kind);
  RunList(kind == 1 ? SectionList::kIntercalareKind1 : SectionList::kIntercalareKind2, kIntercalareTable, true);

  // A section's store was refused: the done flag and the intercalare store are skipped, and the
  // row written is the busy row.
  if (busy_) {
    WriteTransferRow(module_number_);
    return;
  }
  SetCharAt(kIntercalareTable, kIntercalareDone, "X");
  MakeCurrent(kIntercalareTable);
  // The buffer state is 1 for an insert and 2 for an update, matching the call chosen on the next
  // line.
  archive::FormContext().BufState(isNew ? 1 : 2);
  busy_ = !StoreSucceeded(isNew ? archive::InsertTableRecord() : archive::UpdateTableRecord(), kIntercalareTable);
  // If the intercalare store itself was refused, busy_ is already set here and this writes the
  // busy row.
  WriteTransferRow(module_number_);

  // Section L of a new intercalare exists from now on, empty when nothing filled it.
  if (!busy_ && ReadSectionRecord(kSectionLTable)) {
    archive::FormContext().BufState(1);
    StoreSucceeded(archive::InsertTableRecord(), kSectionLTable);
  }
}

void Sequence::RunList(SectionList list, int16_t markTable, bool fullList) {
  for (const Section* section : ListOf(list)) {
    // Checked before each section, so nothing runs after a refused store.
    if (busy_) return;
    RunSection(*section, markTable, fullList);
  }
}

void Sequence::RunSection(const Section& section, int16_t markTable, bool fullList) {
  const int16_t table = section.table;
  // The form store writes the tables in this list: the before_table first, then the section's
  // table.
  std::vector<int16_t>& tables = archive::FormContext().ColTabDb();
  tables.clear();
  if (section.before_table != 0) tables.push_back(section.before_table);
  tables.push_back(table);
  sections::SectionState& state = *record_.sections;
  // Reset for each section; the routines clear it to report a failure.
  state.flags.success = true;

  if (section.before_table != 0) ReadSectionRecord(section.before_table);
  SectionCall call;
  call.state = &state;
  call.isNew = ReadSectionRecord(table);
  call.option5 = record_.context->option_rows;
  call.status = status_flag_;
  call.accumulate = record_.context->accumulate_option;
  call.moduleNumber = module_number_;
  call.fullList = fullList;
  call.regime = record_.regime;

  state.transfer_register.DropSnapshots();
  // The record's image before the routines run; the snapshot is dropped again once the section
  // ends.
  state.transfer_register.KeepSnapshot(table, archive::GetRecordImage(table));
  state.flags.force_data = section.force_offset != kNone && CharAt(table, section.force_offset) == "X";

  section.transfer(call);
  // Registration runs only if the transfer kept success true.
  if (state.flags.success && section.registration != nullptr) section.registration(call);

  const bool changed = archive::IsChanged(table);
  const bool success = state.flags.success;
  // A changed but failed section is not stored and gets no mark.
  if (changed && success) {
    MakeCurrent(table);
    if (StoreSucceeded(archive::StoreFormTables(), table)) {
      const int16_t mark = markTable == kStatusTable ? section.mark_088 : section.mark_055;
      if (mark != kNone) SetCharAt(markTable, mark, "X");
    } else {
      // Stops the list in RunList and later blocks the status stamp and intercalare store.
      busy_ = true;
    }
  }

  state.transfer_register.DropSnapshots();
  state.flags.force_data = false;
  // Uses success as it was after the routines, so a failed section is listed even if unchanged. A
  // section whose store was refused is not listed.
  if (!success) AppendUntransferred(untransferred_, section.name, section.short_name);
}

void Sequence::UpdateStatusRecord() {
  // With busy_ set nothing is stamped, and the record gets the busy row.
  if (busy_) return;
  const ImportStatus status = ImportStatusFor(letter_, closed_);
  MakeCurrent(kStatusTable);
  // Clears the closed flag for letter T, and for letter M on a closed declaration.
  if (status.reopen) SetCharAt(kStatusTable, kClosedFlag, " ");
  SetCharAt(kStatusTable, kImportStatus, status.value);
  StampAccountingTransfer(NowStamp(), true);
  // A refused status store sets busy_, so the WriteTransferRow that follows writes the busy row.
  busy_ = !StoreSucceeded(StoreStatusRecord(record_.status_is_new), kStatusTable);
}

void Sequence::WriteRow(int16_t kind, int16_t moduleNumber, const std::string& list) {
  record_.logs->WriteLogRow(record_.declaration_number, kind, kSourceLetter, record_.declaration_code, moduleNumber,
                            list);
}

bool Sequence::WriteTransferRow(int16_t moduleNumber) {
  if (busy_) {
    WriteRow(kRowOtherUser);
    return false;
  }
  // An empty list gives the transferred row. Otherwise the sections-missing row carries the list,
  // e.g. "C Prosp:B D ".
  if (untransferred_.empty()) {
    WriteRow(kRowTransferred, moduleNumber);
  } else {
    WriteRow(kRowSectionsMissing, moduleNumber, untransferred_);
  }
  // True for the sections-missing row too; only the busy row returns false.
  return true;
}

}  // namespace

bool TransferIvadatRecord(const IvadatRecord& record) {
  // With any of these pointers null, no row is written and false is returned.
  if (record.context == nullptr || record.logs == nullptr || record.sections == nullptr) return false;
  Sequence sequence(record);
  return sequence.Run();
}

bool DeclarationMayChange(bool closed, std::string_view statusLetter) {
  const std::string letter = UpperCased(statusLetter);
  // A closed declaration with letter "m" may change, because the letter is upper-cased first.
  return !closed || letter == "T" || letter == "M";
}

ImportStatus ImportStatusFor(std::string_view statusLetter, bool closed) {
  const std::string letter = UpperCased(statusLetter);
  // Checked in order: letter "M" on an open declaration falls through to {"X", false}.
  if (letter == "X") return {"P", false};
  if (letter == "T") return {"P", true};
  if (letter == "M" && closed) return {"P", true};
  return {"X", false};
}

// Trace: B fails on an empty list, giving "Prosp:B ". D fails next: "PROSP" is now found, so "D "
// is appended, giving "Prosp:B D ".
void AppendUntransferred(std::string& list, std::string_view name, std::string_view shortName) {
  if (shortName.empty()) {
    list += name;
    return;
  }
  // The search runs on an upper-cased copy, so any case of "Prosp" counts.
  const bool has_prospect = UpperCased(list).find("PROSP") != std::string::npos;
  list += has_prospect ? shortName : name;
}

// Uses only the long names: kRegime3Main gives "A C H M K L O T ".
std::string SectionListText(SectionList list) {
  std::string text;
  for (const Section* section : ListOf(list)) text += section->name;
  return text;
}

}  // namespace run
