#include "run/transfer_loop.h"

#include "recman/unit_of_work.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "archive/current_table_guard.h"
#include "archive/dictionary.h"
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
#include "env/messages.h"
#include "env/shutdown.h"
#include "env/user_management.h"
#include "frontpage/front_page.h"
#include "rowcopy/text_rules.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/text.h"
#include "run/anti_avoidance.h"
#include "run/outcome_log.h"
#include "run/record_manager_faults.h"
#include "run/section_sequence.h"
#include "run/startup_hooks.h"
#include "run/windows.h"
#include "sections/record_imports.h"
#include "sections/register.h"

namespace run {
namespace {

constexpr int kLookupKey = 22;
constexpr int kFirstKey = 1;
constexpr int16_t kLastIndex = 99;

namespace front_page = schema::front_page;
namespace status = schema::status;

// Table 001 offsets.
constexpr int32_t kNumberOffset = front_page::DECL_NUM.offset;
constexpr int32_t kNumberLength = front_page::DECL_NUM.length;  // 4 digits
constexpr int32_t kRegimeOffset = front_page::REGIME.offset;    // list integer
constexpr int32_t kTypeOffset = front_page::DECL_TYPE.offset;   // list integer
constexpr int32_t kCodeOffset = front_page::KEY_DECL_CODE.offset;
constexpr int32_t kCodeLength = front_page::KEY_DECL_CODE.length;  // tax code and key suffix

// Table 088 offsets.
constexpr int32_t kChangeDate = status::CHANGE_DATE.offset, kChangeTime = status::CHANGE_TIME.offset,
                  kChangeUser = status::CHANGE_USER.offset;
constexpr int32_t kClosedFlag = status::CLOSED.offset;
constexpr int32_t kVbMark = status::MARK_VB.offset, kViMark = status::MARK_VI.offset,
                  kTransferMark = status::MARK_ACCOUNTING.offset;
constexpr int32_t kImportStatus = status::IMPORT_STATUS.offset;
constexpr int32_t kTransferDate = status::TRANSFER_DATE.offset, kTransferTime = status::TRANSFER_TIME.offset;
constexpr int32_t kTransferStamp = status::STAMP_ACCOUNTING.offset, kViStamp = status::STAMP_VI.offset,
                  kVbStamp = status::STAMP_VB.offset;
constexpr int32_t kAntiStamp = status::STAMP_ANTI.offset, kAntiDate = status::ANTI_DATE.offset,
                  kAntiTime = status::ANTI_TIME.offset;

// The archive tables the transfer reads and writes.
constexpr int16_t kWrittenTables[] = {
    front_page::kTable,
    schema::section_o::kTable,
    schema::section_a::kTable,
    schema::vb_detail::kTable,
    schema::section_c::kTable,
    schema::section_m::kTable,
    schema::section_t::kTable,
    schema::section_e::kTable,
    schema::section_f::kTable,
    schema::anti_indicator::kTable,
    schema::section_l::kTable,
    schema::vi_detail::kTable,
    schema::prospect_a::kTable,
    schema::section_h_anti::kTable,
    schema::section_h::kTable,
    schema::prospect_bc::kTable,
    schema::section_k::kTable,
    schema::prospect_d::kTable,
    schema::section_j::kTable,
    schema::purchases::kTable,
    schema::vp_detail::kTable,
    schema::intercalare::kTable,
    status::kTable,
};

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

std::vector<std::string> SplitParts(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('~', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Table 088 bytes by 0-based offset.
std::string StatusText(int32_t offset, int32_t length) {
  return archive::GetSubstring(kStatusTable, offset + 1, length);
}
// An "X" mark followed by its two blank companions.
void SetStamp(int32_t offset) { SetStatusText(offset, "X  "); }

// Reads the status record of the declaration whose number is table 001's KeyPadre and
// tells whether it is closed. The current table becomes 001 again.
bool HitIsClosed() {
  bool isNew = false;
  ReadStatusRecord(isNew);
  bool closed = StatusRecordClosed();
  MakeCurrent(kDeclarationTable);
  return closed;
}

// Table 001's KeyPadre := the number of the record in its buffer.
void AdoptNumberOfRecord() {
  archive::SetKeyPadre(kDeclarationTable, archive::GetSubstring(kDeclarationTable, kNumberOffset + 1, kNumberLength));
}

// Reads a noted hit again by its position and makes it the current declaration.
void ReadAgainAt(const std::string& position) {
  MakeCurrent(kDeclarationTable);
  std::string key_back;
  if (archive::ReadDirect(position, kLookupKey, key_back) == archive::kStatusOk) AdoptNumberOfRecord();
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

void RegisterOn(sections::Register& transfer_register) {
  transfer_register.SetSource("CTB");
  transfer_register.Load(true);
  transfer_register.SetEnabled(true);
}

void RegisterOff(sections::Register& transfer_register) {
  transfer_register.Save();
  transfer_register.SetEnabled(false);
}

// A name that stays inside its folder: no separators, drive colons, wildcards or
// control characters, and not "." or "..".
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && platform::HasOnlyFileNameCharacters(name);
}

}  // namespace

// ---- Archive faults ----

bool IsArchiveFault(int16_t status) {
  switch (status) {
    case archive::kStatusOk:
    case archive::kStatusKeyNotFound:
    case archive::kStatusDuplicateKey:
    case archive::kStatusEndOfFile:
    case archive::kStatusConflict:
    case archive::kStatusRecordLocked:
      return false;
    default:
      return true;
  }
}

void StopOnArchiveFault(int16_t status, int16_t table) {
  if (!IsArchiveFault(status)) return;
  ShowArchiveFault(archive::FilePath(archive::TableFile(table)), archive::TableNumberText(table), status);
  // An installation whose message table lacks the message still ends here.
  env::Shutdown();
}

bool StoreSucceeded(int16_t status, int16_t table) {
  StopOnArchiveFault(status, table);
  return status == archive::kStatusOk;
}

void CheckArchiveFiles() {
  for (int16_t table : kWrittenTables) {
    int16_t status = archive::kStatusOk;
    {
      archive::CurrentTableGuard keep(archive::CurrentTableGuard::Restore::kRecordSet);
      MakeCurrent(table);
      status = archive::OpenTableFile();
    }
    StopOnArchiveFault(status, table);
  }
}

// ---- Memories ----

std::string RunMemories::RememberedClosedFlag(const std::string& key) const {
  auto found = declaration_states.find(key);
  return found == declaration_states.end() ? "" : found->second;
}

void RunMemories::RememberState(const std::string& key, const std::string& closedFlag) {
  declaration_states.emplace(key, closedFlag);
}

bool RunMemories::NoteCleared(const std::string& entry) {
  if (!cleared_details.insert(entry).second) return false;
  cleared_in_unit_.push_back(entry);
  return true;
}

void RunMemories::ForgetClearedInUnit() {
  for (const std::string& entry : cleared_in_unit_) cleared_details.erase(entry);
  cleared_in_unit_.clear();
}

std::string DeclarationStateKey(const std::string& declarationCode, int16_t declarationType,
                                const std::string& simulationMarker) {
  // The marker as the declaration keeps it, so that records finding one declaration share
  // one entry whatever non-blank letter they carry.
  const std::string marker = rowcopy::SimulationMarkerKey(simulationMarker);
  return declarationCode + std::to_string(declarationType) + (marker.empty() ? " " : marker);
}

// ---- Declaration code and lookup key ----

bool IsValidTaxCode(const std::string& declarationCode, int16_t& kind) {
  std::string tax_code = platform::Trim(declarationCode.substr(0, front_page::TAX_CODE.length));
  kind = tax_code.empty() ? 0 : 10;
  if (declarationCode.size() != static_cast<size_t>(kCodeLength) || tax_code.empty()) return false;
  bool starts_with_digit = tax_code[0] >= '0' && tax_code[0] <= '9';
  return tax_code.size() == (starts_with_digit ? 11u : 16u);
}

std::string MakeDeclarationKeyText(int16_t type, int16_t index, const std::string& simulationMarker) {
  return "0~" + std::to_string(type) + "~0~0~0~~~~" + rowcopy::SimulationMarkerKey(simulationMarker) + "~0~0~" +
         std::to_string(index);
}

std::string PackDeclarationKey(const std::string& keyText, const std::string& first, const std::string& type,
                               const std::string& third, const std::string& fourth) {
  std::vector<std::string> parts = SplitParts(keyText);
  parts.resize(12);
  const std::string* replacements[4] = {&first, &type, &third, &fourth};
  for (size_t i = 0; i < 4; ++i)
    if (!replacements[i]->empty()) parts[i] = *replacements[i];

  std::string key;
  for (size_t i = 0; i < 12; ++i) {
    const std::string& part = parts[i];
    switch (i + 1) {
      case 6:
      case 9:
        key += part.empty() ? std::string(" ") : part.substr(0, 1);
        break;
      case 7:
      case 8:
        if (part.empty()) {
          key += std::string(8, ' ');
        } else {
          std::string date = part;
          date.resize(8, ' ');
          key += date.substr(4, 4) + date.substr(2, 2) + date.substr(0, 2);
        }
        break;
      default:
        key += archive::MKI(Int16Value(part));
        break;
    }
  }
  return key;
}

int16_t FindDeclaration(const std::string& keyText, const std::string& declarationCode, std::string& position) {
  MakeCurrent(kDeclarationTable);
  std::string code = declarationCode;
  code.resize(kCodeLength, ' ');
  std::string key = PackDeclarationKey(keyText, "0", "", "0", "0") + code;
  std::string key_back;
  return archive::ReadEqual(position, kLookupKey, key, key_back);
}

LookupResult LookUpDeclaration(const std::string& declarationCode, int16_t declarationType,
                               const std::string& simulationMarker) {
  std::string position;
  std::string noted;  // the position of the last declaration found
  bool open_hit = false;
  // Looks for the declaration of `type` and `index`; notes a hit and whether it is open.
  auto probe = [&](int16_t type, int16_t index) {
    const int16_t status =
        FindDeclaration(MakeDeclarationKeyText(type, index, simulationMarker), declarationCode, position);
    StopOnArchiveFault(status, kDeclarationTable);
    if (status != archive::kStatusOk) return;
    AdoptNumberOfRecord();
    noted = position;
    open_hit = !HitIsClosed();
  };

  if (declarationType >= 1 && declarationType <= 4) {
    const int16_t status =
        FindDeclaration(MakeDeclarationKeyText(declarationType, 0, simulationMarker), declarationCode, position);
    StopOnArchiveFault(status, kDeclarationTable);
    if (status == archive::kStatusOk) {
      AdoptNumberOfRecord();
      return LookupResult::kFound;
    }
    for (int16_t k = 1; k <= 4 && !open_hit; ++k) probe(k, 0);
    if (noted.empty()) return LookupResult::kNotFound;
    ReadAgainAt(noted);
    return open_hit ? LookupResult::kOpenOtherType : LookupResult::kClosedOtherTypes;
  }

  for (int16_t k = 1; k <= 4 && !open_hit; ++k) {
    for (int16_t i = 0; i <= kLastIndex && !open_hit; ++i) probe(k, i);
  }
  if (noted.empty()) return LookupResult::kNotFound;
  ReadAgainAt(noted);
  return LookupResult::kFound;
}

int16_t CurrentDeclarationNumber() {
  return Int16Value(archive::GetSubstring(kDeclarationTable, kNumberOffset + 1, kNumberLength));
}

// ---- Detail records ----

int DeleteDetailRecords(const std::string& declarationNumber, int16_t exportTable) {
  int16_t detail = 0;
  int16_t test_field = 0;  // 0: every record
  std::string prefix = declarationNumber;
  switch (exportTable) {
    case kVbTable:
      detail = schema::vb_detail::kTable;
      test_field = schema::vb_detail::FROM_TRANSFER.number;
      prefix += archive::TableNumberText(detail) + archive::ModuleNumberText();
      break;
    case kViTable:
      detail = schema::vi_detail::kTable;
      test_field = schema::vi_detail::FROM_TRANSFER.number;
      prefix += archive::TableNumberText(detail) + archive::ModuleNumberText();
      break;
    case kVpTable:
      detail = schema::vp_detail::kTable;
      // Under its parent, the anti-avoidance indicator.
      prefix += archive::TableNumberText(schema::anti_indicator::kTable) + archive::ModuleNumberText() +
                archive::TableNumberText(detail);
      break;
    default:
      return 0;
  }

  archive::CurrentTableGuard keep(archive::CurrentTableGuard::Restore::kRecordSet);
  archive::ClsRs* record_set = archive::RecordSetOf(archive::CurrentBuffer(), detail);
  if (record_set == nullptr) {
    keep.Dismiss();  // the current table did not change
    return 0;
  }
  const std::string saved_image = record_set->Value();
  const std::string saved_position = record_set->BtrRecIdx();
  const bool saved_changed = record_set->AreaUpd();
  const bool saved_insert = record_set->AreaIns();

  std::vector<std::string> positions;
  std::string position;
  std::string key_back;
  int16_t status = archive::ReadGreaterOrEqual(position, kFirstKey, prefix, key_back);
  while (status == archive::kStatusOk && key_back.compare(0, prefix.size(), prefix) == 0) {
    if (test_field == 0 || archive::ReadFieldNumber(detail, test_field) == 1) positions.push_back(position);
    MakeCurrent(detail);
    std::string last_key = key_back;
    status = archive::ReadNext(position, kFirstKey, last_key, key_back);
  }

  int deleted = 0;
  for (const std::string& stored : positions) {
    MakeCurrent(detail);
    std::string direct_key;
    if (archive::ReadDirect(stored, kFirstKey, direct_key) != archive::kStatusOk) continue;
    if (archive::DeleteRecord(stored, kFirstKey) == archive::kStatusOk) ++deleted;
  }

  record_set = archive::RecordSetOf(archive::CurrentBuffer(), detail);
  record_set->Value(saved_image);
  record_set->BtrRecIdx(saved_position);
  record_set->AreaUpd(saved_changed);
  record_set->AreaIns(saved_insert);
  return deleted;
}

// ---- Status record ----

StampTime NowStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[40];
  char time[40];
  std::snprintf(date, sizeof date, "%02d%02d%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return {date, time};
}

int16_t ReadDeclarationRecord(int16_t table, bool& isNew) {
  ClearTable(table);
  MakeCurrent(table);
  return archive::ReadByRecordKey(1, isNew);
}

void SetStatusText(int32_t offset, const std::string& text) {
  archive::SetSubstring(kStatusTable, offset + 1, static_cast<int32_t>(text.size()), text);
}

void ReadStatusRecord(bool& isNew) { StopOnArchiveFault(ReadDeclarationRecord(kStatusTable, isNew), kStatusTable); }

bool StatusRecordClosed() { return StatusText(kClosedFlag, status::CLOSED.length) == "X"; }

void StampChange(const StampTime& now) {
  std::string alias = env::CurrentUser().Alias;
  alias.resize(10, ' ');
  SetStatusText(kChangeDate, now.date);
  SetStatusText(kChangeTime, now.time);
  SetStatusText(kChangeUser, alias);
}

void StampAccountingTransfer(const StampTime& now, bool transferMark) {
  if (transferMark) SetStatusText(kTransferMark, "X");
  SetStamp(kTransferStamp);
  SetStatusText(kTransferDate, now.date);
  SetStatusText(kTransferTime, now.time);
  StampChange(now);
}

void StampAntiAvoidanceTransfer(const StampTime& now) {
  SetStamp(kAntiStamp);
  SetStatusText(kAntiDate, now.date);
  SetStatusText(kAntiTime, now.time);
  StampChange(now);
}

void MarkImportStatusIfBlank() {
  if (archive::CSNull(StatusText(kImportStatus, status::IMPORT_STATUS.length))) SetStatusText(kImportStatus, "X");
}

int16_t StoreStatusRecord(bool isNew) {
  MakeCurrent(kStatusTable);
  archive::FormContext().BufState(isNew ? 1 : 2);
  return isNew ? archive::InsertTableRecord() : archive::UpdateTableRecord();
}

// ---- The loop ----

const ExportTransfer::LogRows ExportTransfer::kImportRows{kRowBadTaxCode,   kRowTypeNotAllowed, kRowNotInArchive,
                                                          kRowTypeMismatch, kRowOtherUser,      kRowTransferred};
const ExportTransfer::LogRows ExportTransfer::kAntiRows{kRowAntiBadTaxCode,   kRowAntiTypeNotAllowed,
                                                        kRowAntiNotInArchive, kRowAntiTypeMismatch,
                                                        kRowAntiOtherUser,    kRowAntiTransferred};

ExportTransfer::ExportTransfer(RunState& state, RunMemories& memories)
    : state_(state), context_(state.context), logs_(state.logs), memories_(memories) {
  // The record manager tells how each commit of the records' units ended; the rows
  // that wait for it are written then (FinishUnit).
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
  archive::BeginTransaction();
  memories_.StartUnit();
  logs_.HoldRows();
  archive::SetCurrentModule(0);
  if (table == kAnagraTable) {
    TransferAnagra(record);
  } else {
    TransferFoundDeclaration(record);
  }
  FinishUnit();
  MakeCurrent(kDeclarationTable);
}

void ExportTransfer::FinishUnit() {
  if (logs_.HeldRowsRefused()) {
    // Another user holds a record that the record had to store: nothing of the record
    // stays (no stamp, no register entry, no deleted detail), as its row says.
    archive::AbortTransaction();
    memories_.ForgetClearedInUnit();
    logs_.CommitHeldRows();
    return;
  }
  if (!recman::UnitOpen()) {
    logs_.CommitHeldRows();
    return;
  }
  // The rows wait for the commit of the record's group; the record manager tells the
  // logs how it ended (InstallGroupCommit), before any message about it.
  logs_.WaitForGroup();
  const int16_t status = archive::EndTransaction();
  if (status == archive::kStatusOk) return;
  StopOnArchiveFault(status, kDeclarationTable);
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
  if (status == archive::kStatusOk) number = static_cast<int>(archive::LeadingNumber(key_back)) + 1;

  // The lock creates the record that reserves the number. Another run may have taken
  // the same number since the read: the lock then finds its record, and the next
  // number is tried, so that no number is used twice and no taxpayer is left out.
  int16_t lock = archive::kStatusOk;
  for (;; ++number) {
    if (number > kHighestDeclarationNumber) {
      logs_.WriteLogRow(0, kRowNoNumberLeft, record.letter, record.code, 0, "");
      return true;
    }
    MakeCurrent(kDeclarationTable);
    ClearTable(kDeclarationTable);
    archive::SetKeyPadre(kDeclarationTable, FourDigits(number));
    lock = env::LockDeclaration();
    if (lock == archive::kStatusKeyNotFound) break;
    if (lock != archive::kStatusOk && lock != archive::kStatusRecordLocked && lock != archive::kStatusDuplicateKey)
      StopOnArchiveFault(lock, kDeclarationTable);
    MakeCurrent(kDeclarationTable);
    env::UnlockDeclaration();
  }
  if (CreatedMeanwhile(record, number)) {
    // The reserving record goes with the unit; the record starts again in a new one.
    // Its lock goes first, while the unit lock keeps others from taking its position.
    MakeCurrent(kDeclarationTable);
    env::UnlockDeclaration();
    archive::AbortTransaction();
    archive::BeginTransaction();
    archive::SetCurrentModule(0);
    return false;
  }
  {
    RegisterOn(state_.sections.transfer_register);
    archive::FormContext().BufState(1);
    const int16_t stored = frontpage::CreateFrontPage(type, state_.front_page);
    const bool written = stored == archive::kStatusOk;
    if (stored != frontpage::kFrontPageNotWritten) StopOnArchiveFault(stored, kDeclarationTable);
    logs_.WriteLogRow(static_cast<int16_t>(number), written ? record.rows->transferred : record.rows->other_user,
                      record.letter, record.code, 0, "");
    if (written) state_.summary.CountDeclarationCreated();
    RegisterOff(state_.sections.transfer_register);
    if (!written) {
      // The lock made an empty declaration record; a front page that was not written
      // must not leave it behind as a declaration without a taxpayer.
      MakeCurrent(kDeclarationTable);
      ClearTable(kDeclarationTable);
      std::string stored;
      if (archive::ReadEqual(stored, kFirstKey, FourDigits(number), key_back) == archive::kStatusOk &&
          archive::CSNull(archive::GetSubstring(kDeclarationTable, kCodeOffset + 1, kCodeLength))) {
        archive::DeleteRecord(stored, kFirstKey);
      }
      ClearTable(kDeclarationTable);
    }
  }
  MakeCurrent(kDeclarationTable);
  FinishUnit();
  env::UnlockDeclaration();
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

  if (!LockWhenAsked(record, number)) return;
  RegisterOn(state_.sections.transfer_register);
  archive::FormContext().BufState(2);
  const int16_t stored = frontpage::UpdateFrontPage(context_.UserNumberMode(), state_.front_page);
  if (stored != frontpage::kFrontPageNotWritten) StopOnArchiveFault(stored, kDeclarationTable);
  logs_.WriteLogRow(number, stored == archive::kStatusOk ? record.rows->transferred : record.rows->other_user,
                    record.letter, record.code, 0, "");
  RegisterOff(state_.sections.transfer_register);
  if (UsesLocks()) {
    MakeCurrent(kDeclarationTable);
    FinishUnit();
    env::UnlockDeclaration();
  }
}

bool ExportTransfer::LockWhenAsked(const Record& record, int16_t number) {
  if (!UsesLocks()) return true;
  // A declaration that another workstation has just created is still locked by it for
  // the moment between its commit and its unlock: that is waited for, briefly.
  const int attempts = created_elsewhere_ ? kLockAttemptsAfterCreation : 1;
  for (int attempt = 1;; ++attempt) {
    MakeCurrent(kDeclarationTable);
    const int16_t lock = env::LockDeclaration();
    if (lock == archive::kStatusOk) return true;
    if (attempt >= attempts || (lock != archive::kStatusRecordLocked && lock != archive::kStatusFileLocked)) break;
    std::this_thread::sleep_for(kLockRetryPause);
  }
  logs_.WriteLogRow(number, record.rows->other_user, record.letter, record.code, 0, "");
  MakeCurrent(kDeclarationTable);
  FinishUnit();
  env::UnlockDeclaration();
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
  if (!LockWhenAsked(record, number)) return;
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
      TransferVl(record, number, regime, status_new, closed);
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
  if (UsesLocks()) {
    MakeCurrent(kDeclarationTable);
    FinishUnit();
    env::UnlockDeclaration();
  }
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
    SetStamp(vb ? kVbStamp : kViStamp);
  }
  StampAccountingTransfer(NowStamp(), true);
  MarkImportStatusIfBlank();
  if (!StoreSucceeded(StoreStatusRecord(statusIsNew), kStatusTable)) {
    logs_.WriteLogRow(number, record.rows->other_user, record.letter, record.code, 0, "");
    return;
  }
  logs_.WriteLogRow(number, kRowTransferred, record.letter, record.code, 0, "");
}

void ExportTransfer::TransferVl(const Record& record, int16_t number, int16_t regime, bool statusIsNew, bool closed) {
  if (closed || record.remembered_closed == "X") {
    logs_.WriteLogRow(number, kRowClosed, record.letter, record.code, 0, "");
    return;
  }
  RegisterOn(state_.sections.transfer_register);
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
  RegisterOff(state_.sections.transfer_register);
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
