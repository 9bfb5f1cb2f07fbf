#include "run/transfer_loop.h"

#include <chrono>
#include <thread>

#include "archive/encodings.h"
#include "archive/file_utilities.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "env/declaration_locks.h"
#include "frontpage/front_page.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "recman/codes.h"
#include "recman/unit_of_work.h"
#include "run/anti_avoidance.h"
#include "run/archive_faults.h"
#include "run/declaration_lookup.h"
#include "run/detail_records.h"
#include "run/export_files.h"
#include "run/outcome_log.h"
#include "run/run_memories.h"
#include "run/run_state.h"
#include "run/section_sequence.h"
#include "run/startup_hooks.h"
#include "run/status_record.h"
#include "run/windows.h"
#include "sections/record_imports.h"
#include "sections/register.h"

namespace run {
namespace {

constexpr int kFirstKey = 1;

namespace front_page = schema::front_page;
namespace status = schema::status;

// Table 001 offsets.
constexpr int32_t kRegimeOffset = front_page::REGIME.offset;  // list integer
constexpr int32_t kTypeOffset = front_page::DECL_TYPE.offset; // list integer
constexpr int32_t kCodeOffset = front_page::KEY_DECL_CODE.offset;
constexpr int32_t kCodeLength = front_page::KEY_DECL_CODE.length;  // tax code and key suffix

// Table 088 offsets of the detail files' marks.
constexpr int32_t kVbMark = status::MARK_VB.offset, kViMark = status::MARK_VI.offset;
constexpr int32_t kViStamp = status::STAMP_VI.offset, kVbStamp = status::STAMP_VB.offset;

// How long a record waits for the lock of a declaration that another workstation has
// just created: it holds it only until its unlock, which follows its commit at once.
constexpr int kLockAttemptsAfterCreation = 200;
constexpr std::chrono::milliseconds kLockRetryPause{10};

// Declaration numbers have four digits.
constexpr int kHighestDeclarationNumber = 9999;
const char kLastDeclarationNumber[] = "9999";

// ANAGRA offset of the regime code.
constexpr int16_t kAnagraRegimeOffset = schema::anagra::REGIME_CODE.offset;

// The export tables of the accounting files.
constexpr int16_t kAnagraTable = schema::anagra::kTable, kIvadatTable = schema::ivadat::kTable,
                  kVbTable = schema::iva_vb::kTable, kViTable = schema::iva_vi::kTable,
                  kAeTable = schema::iva_ae::kTable, kVlTable = schema::iva_vl::kTable,
                  kVpTable = schema::iva_vp::kTable;

void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

// Clears a table's buffer: image, position and changed flag.
void ClearTable(int16_t table) {
  archive::ClearRecordImage(table);
  archive::ClearRecordPosition(table);
  archive::ClearChanged(table);
}

// Reads the current declaration again by key 1 (its KeyPadre).
void ReadDeclarationAgain() {
  MakeCurrent(kDeclarationTable);
  ClearTable(kDeclarationTable);
  bool isNew = false;
  archive::ReadByRecordKey(1, isNew);
}

int16_t DeclarationField(int32_t offset) {
  archive::ClsRs* record_set = archive::RecordSetOf(archive::CurrentBuffer(), kDeclarationTable);
  return record_set ? record_set->CampoInteger(static_cast<int16_t>(offset)) : 0;
}

// A name that stays inside its folder: no separators, drive colons, wildcards or
// control characters, and not "." or "..".
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && platform::HasOnlyFileNameCharacters(name);
}

}  // namespace

const ExportTransfer::LogRows ExportTransfer::kImportRows{kRowBadTaxCode,   kRowTypeNotAllowed, kRowNotInArchive,
                                                          kRowTypeMismatch, kRowOtherUser,      kRowTransferred};
const ExportTransfer::LogRows ExportTransfer::kAntiRows{kRowAntiBadTaxCode,   kRowAntiTypeNotAllowed,
                                                        kRowAntiNotInArchive, kRowAntiTypeMismatch,
                                                        kRowAntiOtherUser,    kRowAntiTransferred};

ExportTransfer::ExportTransfer(RunState& state, RunMemories& memories)
    : state_(state), context_(state.context), logs_(state.logs), memories_(memories), unit_(logs_, memories_) {
  // The record manager tells how each commit of the records' units ended; the rows
  // that wait for it are written then (RecordUnit::Finish).
  recman::SetGroupListener([&logs = logs_](int status) { logs.GroupCommitted(status == 0); });
}

ExportTransfer::~ExportTransfer() { recman::SetGroupListener(nullptr); }

int64_t ExportTransfer::TransferFile(int16_t table) {
  const ExportFile* file = ExportFileOfTable(table);
  if (file == nullptr) return 0;
  const size_t index = static_cast<size_t>(table - kFirstExportTable);
  const std::string path = context_.ExportFilePath(file->name);
  const int record_length = context_.export_record_lengths[index];
  ExportRecordReader reader;
  // Only what the examination saw is read, and only while it stays so: an export
  // rewritten under the run ends it, saying which records were not transferred.
  const std::optional<platform::FileIdentity>& examined = context_.examined_files[index];
  if (!examined) {
    if (reader.Open(path, record_length)) ReportExportFileAppeared(file->name, reader.Total());
    return 0;
  }
  if (!reader.OpenExamined(path, record_length, *examined)) {
    ReportChangedExport(file->name, reader);
    return 0;
  }
  // Progress and the interruption count over the whole run when its total is known.
  const int64_t total = run_total_ > 0 ? run_total_ : reader.Total();
  const int64_t done_before = run_total_ > 0 ? records_done_ : 0;
  while (!StopRequested() && reader.Next()) {
    LoadExportRecord(table, reader);
    TransferRecord(table);
    state_.progress.ReportProgress(file->name, done_before + reader.Count(), total);
  }
  records_done_ += reader.Count();
  state_.summary.CountRecordsRead(file->name, reader.Count());
  ReportChangedExport(file->name, reader);
  return reader.Count();
}

bool ExportTransfer::StopRequested() {
  if (platform::InterruptRequested()) interrupted_ = true;
  return interrupted_;
}

void ExportTransfer::TransferRecord(int16_t table) {
  const ExportFile* file = ExportFileOfTable(table);
  if (file == nullptr) return;
  LeadingFields fields = ReadLeadingFields(table);
  Record record;
  record.table = table;
  record.rows = file->anti_avoidance ? &kAntiRows : &kImportRows;
  record.letter = file->letter;
  record.code = fields.DeclarationCode();
  record.type = fields.declaration_type;
  record.marker = fields.simulation_marker;
  logs_.SetRowDeclarationType(0);
  logs_.SetRowSimulationMarker(record.marker);
  if (table == kVbTable || table == kViTable || table == kVlTable || table == kVpTable)
    record.remembered_closed =
        memories_.RememberedClosedFlag(DeclarationStateKey(record.code, record.type, record.marker));

  if (archive::CSNull(record.code)) return;
  int16_t kind = 0;
  if (!IsValidTaxCode(record.code, kind)) {
    logs_.WriteLogRow(0, record.rows->bad_tax_code, record.letter, record.code, 0, "");
    return;
  }
  if (record.type >= 5) {
    logs_.WriteLogRow(0, record.rows->type_not_allowed, record.letter, record.code, 0, "");
    return;
  }
  // Whatever the record changes commits together, before its declaration is unlocked;
  // its rows wait for that commit.
  unit_.Begin();
  if (table == kAnagraTable) {
    TransferAnagra(record);
  } else {
    TransferFoundDeclaration(record);
  }
  // The unit of a record whose work took no lock, or that did none, ends here.
  unit_.Finish();
  MakeCurrent(kDeclarationTable);
}

void ExportTransfer::TransferAnagra(const Record& record) {
  switch (LookUpDeclaration(record.code, record.type, record.marker)) {
    case LookupResult::kNotFound:
    case LookupResult::kClosedOtherTypes:
      // A declaration another workstation created meanwhile is found by the second
      // lookup and updated; it is found for good, so one more turn is enough.
      if (!CreateDeclaration(record)) {
        created_elsewhere_ = true;
        TransferAnagra(record);
        created_elsewhere_ = false;
      }
      break;
    case LookupResult::kOpenOtherType:
      logs_.WriteLogRow(CurrentDeclarationNumber(), kRowTypeMismatch, record.letter, record.code, 0, "");
      break;
    case LookupResult::kFound:
      UpdateDeclaration(record);
      break;
  }
}

bool ExportTransfer::CreateDeclaration(const Record& record) {
  const int16_t type = record.type == 0 ? 1 : record.type;
  logs_.SetRowDeclarationType(type);

  MakeCurrent(kDeclarationTable);
  ClearTable(kDeclarationTable);
  std::string position;
  std::string key_back;
  int16_t status = archive::ReadLess(position, kFirstKey, kLastDeclarationNumber, key_back);
  StopOnArchiveFault(status, kDeclarationTable);
  int number = 1;
  if (status == recman::status::kSuccess) number = static_cast<int>(archive::LeadingNumber(key_back)) + 1;

  // The lock creates the record that reserves the number. Another run may have taken
  // the same number since the read: the lock then finds its record, and the next
  // number is tried, so that no number is used twice and no taxpayer is left out.
  int16_t lock = recman::status::kSuccess;
  for (;; ++number) {
    if (number > kHighestDeclarationNumber) {
      logs_.WriteLogRow(0, kRowNoNumberLeft, record.letter, record.code, 0, "");
      return true;
    }
    MakeCurrent(kDeclarationTable);
    ClearTable(kDeclarationTable);
    archive::SetKeyPadre(kDeclarationTable, FourDigits(number));
    lock = env::LockDeclaration();
    if (lock == recman::status::kKeyNotFound) break;
    if (lock != recman::status::kSuccess && lock != recman::status::kRecordInUse && lock != recman::status::kDuplicateKey)
      StopOnArchiveFault(lock, kDeclarationTable);
    MakeCurrent(kDeclarationTable);
    (void)env::UnlockDeclaration();
  }
  // The lock holds the reserving record from here on.
  DeclarationWork work(unit_, state_.sections.transfer_register, true);
  if (CreatedMeanwhile(record, number)) {
    // The reserving record goes with the unit; the record starts again in a new one.
    work.TakeBack();
    return false;
  }
  {
    work.RegisterOn();
    archive::FormContext().BufState(1);
    const int16_t stored = frontpage::CreateFrontPage(state_.sections.records, type, state_.front_page);
    const bool written = stored == recman::status::kSuccess;
    if (stored != frontpage::kFrontPageNotWritten) StopOnArchiveFault(stored, kDeclarationTable);
    logs_.WriteLogRow(static_cast<int16_t>(number), written ? record.rows->transferred : record.rows->other_user,
                      record.letter, record.code, 0, "");
    if (written) state_.summary.CountDeclarationCreated();
    work.RegisterOff();
    if (!written) {
      // The lock made an empty declaration record; a front page that was not written
      // must not leave it behind as a declaration without a taxpayer.
      MakeCurrent(kDeclarationTable);
      ClearTable(kDeclarationTable);
      std::string stored;
      if (archive::ReadEqual(stored, kFirstKey, FourDigits(number), key_back) == recman::status::kSuccess &&
          archive::CSNull(archive::GetSubstring(kDeclarationTable, kCodeOffset + 1, kCodeLength))) {
        (void)archive::DeleteRecord(stored, kFirstKey);  // a refusal was reported; the unit goes on
      }
      ClearTable(kDeclarationTable);
    }
  }
  work.Finish();
  return true;
}

bool ExportTransfer::CreatedMeanwhile(const Record& record, int number) {
  // The insert of the reserving record took the unit lock of the declarations' folder,
  // which a workstation holds from its first write of a record to its commit: a
  // declaration that another one created for this taxpayer since the first lookup is
  // committed by now and seen here. Lookup and creation are thus one step for all
  // workstations.
  const LookupResult again = LookUpDeclaration(record.code, record.type, record.marker);
  if (again == LookupResult::kFound || again == LookupResult::kOpenOtherType) return true;
  // Table 001's buffer holds the reserved record again, as the lock left it.
  MakeCurrent(kDeclarationTable);
  ClearTable(kDeclarationTable);
  archive::SetKeyPadre(kDeclarationTable, FourDigits(number));
  ReadDeclarationAgain();
  return false;
}

void ExportTransfer::UpdateDeclaration(const Record& record) {
  logs_.SetRowDeclarationType(DeclarationField(kTypeOffset));
  const int16_t number = CurrentDeclarationNumber();

  bool status_new = false;
  ReadStatusRecord(status_new);
  if (StatusRecordClosed()) {
    logs_.WriteLogRow(number, kRowClosed, record.letter, record.code, 0, "");
    return;
  }

  ReadDeclarationAgain();
  const int16_t regime = DeclarationField(kRegimeOffset);
  archive::ClsRs* anagra = archive::RecordSetOf(archive::CurrentBuffer(), kAnagraTable);
  const std::string regime_code =
      anagra ? anagra->CampoString(kAnagraRegimeOffset, schema::anagra::REGIME_CODE.length, false) : "";
  const bool fits =
      (regime == 1 && regime_code == "0") || (regime == 2 && regime_code == "1") || (regime == 3 && regime_code == "2");
  if (!fits) {
    logs_.WriteLogRow(number, kRowRegimeMismatch, record.letter, record.code, 0, "");
    return;
  }

  DeclarationWork work(unit_, state_.sections.transfer_register, UsesLocks());
  if (!LockWhenAsked(record, number, work)) return;
  work.RegisterOn();
  archive::FormContext().BufState(2);
  const int16_t stored = frontpage::UpdateFrontPage(state_.sections.records, context_.UserNumberMode(), state_.front_page);
  if (stored != frontpage::kFrontPageNotWritten) StopOnArchiveFault(stored, kDeclarationTable);
  logs_.WriteLogRow(number, stored == recman::status::kSuccess ? record.rows->transferred : record.rows->other_user,
                    record.letter, record.code, 0, "");
  work.Finish();
}

bool ExportTransfer::UsesLocks() const { return !context_.TakesNoLocks(); }

bool ExportTransfer::LockWhenAsked(const Record& record, int16_t number, DeclarationWork& work) {
  if (!UsesLocks()) return true;
  // A declaration that another workstation has just created is still locked by it for
  // the moment between its commit and its unlock: that is waited for, briefly.
  const int attempts = created_elsewhere_ ? kLockAttemptsAfterCreation : 1;
  for (int attempt = 1;; ++attempt) {
    MakeCurrent(kDeclarationTable);
    const int16_t lock = env::LockDeclaration();
    if (lock == recman::status::kSuccess) return true;
    if (attempt >= attempts || (lock != recman::status::kRecordInUse && lock != recman::status::kFileInUse)) break;
    std::this_thread::sleep_for(kLockRetryPause);
  }
  logs_.WriteLogRow(number, record.rows->other_user, record.letter, record.code, 0, "");
  work.Finish();
  return false;
}

void ExportTransfer::TransferFoundDeclaration(const Record& record) {
  switch (LookUpDeclaration(record.code, record.type, record.marker)) {
    case LookupResult::kNotFound:
      logs_.WriteLogRow(0, record.rows->not_in_archive, record.letter, record.code, 0, "");
      return;
    case LookupResult::kOpenOtherType:
    case LookupResult::kClosedOtherTypes:
      logs_.WriteLogRow(CurrentDeclarationNumber(), record.rows->type_mismatch, record.letter, record.code, 0, "");
      return;
    case LookupResult::kFound:
      break;
  }

  logs_.SetRowDeclarationType(DeclarationField(kTypeOffset));
  const int16_t number = CurrentDeclarationNumber();
  archive::SetCurrentModule(0);
  bool status_new = false;
  ReadStatusRecord(status_new);
  DeclarationWork work(unit_, state_.sections.transfer_register, UsesLocks());
  if (!LockWhenAsked(record, number, work)) return;
  ReadDeclarationAgain();
  const int16_t regime = DeclarationField(kRegimeOffset);
  const bool closed = StatusRecordClosed();

  bool main_row = false;
  switch (record.table) {
    case kIvadatTable: {
      IvadatRecord ivadat;
      ivadat.context = &context_;
      ivadat.logs = &logs_;
      ivadat.memories = &memories_;
      ivadat.sections = &state_.sections;
      ivadat.declaration_number = number;
      ivadat.declaration_code = record.code;
      ivadat.state_key = DeclarationStateKey(record.code, record.type, record.marker);
      ivadat.regime = regime;
      ivadat.status_is_new = status_new;
      main_row = TransferIvadatRecord(ivadat);
      break;
    }
    case kVbTable:
    case kViTable:
      TransferDetail(record, number, regime, status_new, closed);
      break;
    case kVlTable:
      TransferVl(record, number, regime, status_new, closed, work);
      break;
    case kAeTable:
    case kVpTable: {
      AntiAvoidanceRecord anti;
      anti.table = record.table;
      anti.memories = &memories_;
      anti.logs = &logs_;
      anti.sections = &state_.sections;
      anti.declaration_number = number;
      anti.declaration_code = record.code;
      anti.letter = record.letter;
      anti.regime = regime;
      anti.status_is_new = status_new;
      anti.closed = closed;
      anti.remembered_closed = record.remembered_closed;
      TransferAntiAvoidanceRecord(anti);
      break;
    }
    default:
      break;
  }
  work.Finish();
  if (main_row) CopyTaxpayerXml(record.code);
}

void ExportTransfer::TransferDetail(const Record& record, int16_t number, int16_t regime, bool statusIsNew,
                                    bool closed) {
  if (closed || record.remembered_closed == "X") {
    logs_.WriteLogRow(number, kRowClosed, record.letter, record.code, 0, "");
    return;
  }
  if (regime < 1 || regime > 3) return;
  const bool vb = record.table == kVbTable;
  const std::string number_text = FourDigits(number);
  if (memories_.NoteCleared(number_text + record.letter)) DeleteDetailRecords(number_text, record.table);
  if (!(vb ? sections::TransferVbRecord(state_.sections) : sections::TransferViRecord(state_.sections))) return;

  const int16_t detail = vb ? schema::vb_detail::kTable : schema::vi_detail::kTable;
  if (archive::IsChanged(detail)) {
    if (archive::ClsRs* record_set = archive::RecordSetOf(archive::CurrentBuffer(), detail))
      record_set->CampoInteger(vb ? schema::vb_detail::FROM_TRANSFER.offset : schema::vi_detail::FROM_TRANSFER.offset,
                               1);
    if (!StoreSucceeded(archive::StoreFormTables(), detail)) {
      logs_.WriteLogRow(number, record.rows->other_user, record.letter, record.code, 0, "");
      return;
    }
    SetStatusText(vb ? kVbMark : kViMark, "X");
    SetStatusStamp(vb ? kVbStamp : kViStamp);
  }
  StampAccountingTransfer(NowStamp(), true);
  MarkImportStatusIfBlank();
  if (!StoreSucceeded(StoreStatusRecord(statusIsNew), kStatusTable)) {
    logs_.WriteLogRow(number, record.rows->other_user, record.letter, record.code, 0, "");
    return;
  }
  logs_.WriteLogRow(number, kRowTransferred, record.letter, record.code, 0, "");
}

void ExportTransfer::TransferVl(const Record& record, int16_t number, int16_t regime, bool statusIsNew, bool closed,
                                DeclarationWork& work) {
  if (closed || record.remembered_closed == "X") {
    logs_.WriteLogRow(number, kRowClosed, record.letter, record.code, 0, "");
    return;
  }
  work.RegisterOn();
  const sections::ImportResult imported =
      regime >= 1 && regime <= 3 ? sections::TransferVlRecord(state_.sections) : sections::ImportResult{false, 0, 0};
  if (imported.handled) {
    bool stored = StoreSucceeded(imported.status, imported.table);
    if (stored) {
      StampAccountingTransfer(NowStamp(), false);
      MarkImportStatusIfBlank();
      stored = StoreSucceeded(StoreStatusRecord(statusIsNew), kStatusTable);
    }
    logs_.WriteLogRow(number, stored ? record.rows->transferred : record.rows->other_user, record.letter, record.code,
                      0, "");
  }
  work.RegisterOff();
}

void ExportTransfer::CopyTaxpayerXml(const std::string& declarationCode) const {
  std::string name = declarationCode;
  for (char& c : name)
    if (c == ' ') c = '_';
  name += ".XML";
  if (!IsPlainFileName(name)) return;
  // Only a regular file of the export folder itself: never a link, a pipe or a device.
  if (!platform::IsRegularFileInside(context_.ExportFilePath(""), name)) return;
  archive::CopyFile(context_.ExportFilePath(name), UserArchivePath(context_.company_code) + "\\" + name);
}

}  // namespace run
