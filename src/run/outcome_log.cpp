/*
 * Builds and writes the two fixed-width outcome logs, one for import and one for anti-avoidance,
 * and prints them at the end. WriteLogRow turns each call into a PendingRows::Row carrying the
 * current T and S columns. That row is held while a unit of work is open, queued behind rows
 * waiting for a group commit, or handed to WriteRow at once. WriteRow opens the matching log on
 * its first row, writing its header first, and writes one flushed CR LF line. Any failure to
 * create, write or close a log shows a message and calls env::Shutdown.
 */
#include "run/outcome_log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "archive/context.h"
#include "archive/file_utilities.h"
#include "env/messages.h"
#include "env/report_printing.h"
#include "env/shutdown.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace run {
namespace {

constexpr size_t kRowWidth = 130;
constexpr size_t kTitleWidth = 129;
constexpr size_t kMessageWidth = 95;
constexpr size_t kCodeWidth = 17;
constexpr const char* kLineEnd = "\r\n";

// The frame is 34 characters of fixed columns plus 95 dashes plus the closing "+", which gives
// 130, the same width as a data row.
const std::string kFrame = "+------+-----------------+-+-+---+" + std::string(kMessageWidth, '-') + "+";

// localtime_r fills a local copy, so no static buffer shared between calls is involved.
std::tm SystemNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Places `text` at 1-based column `column` of `line`, growing it with blanks as needed.
void PlaceAt(std::string& line, size_t column, const std::string& text) {
  // The column is 1-based, so column must be at least 1. For example, placing "AB" at column 2 of
  // an empty line resizes it to 3 and gives " AB".
  size_t start = column - 1;
  if (line.size() < start + text.size()) line.resize(start + text.size(), ' ');
  line.replace(start, text.size(), text);
}

// Pads with blanks or cuts to exactly `width`: "AB" at width 4 becomes "AB  ", and "ABCDEF"
// becomes "ABCD".
std::string Fitted(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The fixed message of a kind; "" for the kinds with a blank message field.
bool KnownKind(int16_t kind) {
  // Lists every kind that produces a data row, including 14 and 15, which are not in the
  // anti-avoidance range. The header kinds 0, 100 and 200 are absent, so LogRowText and
  // WriteLogRow treat them as writing no row.
  switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 101:
    case 104:
    case 105:
    case 107:
    case 108:
    case 109:
    case 110:
    case 112:
    case 113:
    case 115:
      return true;
    default:
      return false;
  }
}

// Paired kinds such as 4 and 104 share a text. Kind 2 shows the caller's section list trimmed
// instead of a fixed text, and kind 6 inserts the module number, e.g. module 3 gives "Intercalare
// 0003 ...".
std::string MessageOf(int16_t kind, int16_t moduleNumber, const std::string& sectionList) {
  switch (kind) {
    case 2:
      return platform::Trim(sectionList);
    case 3:
      return "Regime diverso da quello da trasferire";
    case 4:
    case 104:
      return "Dichiarazione chiusa";
    case 5:
    case 105:
      return "Codice fiscale inesistente in archivio IVA";
    case 6:
      return "Intercalare " + FourDigits(moduleNumber) + " ha un regime diverso da quello da trasferire";
    case 7:
    case 107:
      return "Altro utente attivo";
    case 8:
    case 108:
      return "Nome file sequenziali con estensione";
    case 9:
    case 109:
      return "E' necessario eseguire la conversione";
    case 10:
    case 110:
      return "Codice fiscale errato";
    case 11:
      return "Intercalare 0 non ammesso per intercalare quater";
    case 12:
    case 112:
      return "Tipo dichiarazione non ammesso";
    case 13:
    case 113:
      return "Tipo dichiarazione incongruente";
    case 14:
      return "Numerazione dichiarazioni esaurita: nessun numero libero fino a 9999";
    case 15:
    case 115:
      return "Non trasferito: salvataggio in archivio non riuscito";
    default:
      return "";
  }
}

// These kinds concern a record that names no declaration, so their number column shows "----"
// instead of four digits.
bool NamesNoDeclaration(int16_t kind) {
  switch (kind) {
    case 5:
    case 8:
    case 9:
    case 10:
    case 14:
    case 105:
    case 108:
    case 109:
    case 110:
      return true;
    default:
      return false;
  }
}

// Maps declaration type 1..4 to its letter. Any other value, including the 0 used while the type
// is unknown, gives a blank T column.
std::string TypeLetter(int16_t type) {
  switch (type) {
    case 1:
      return "O";
    case 2:
      return "C";
    case 3:
      return "I";
    case 4:
      return "R";
    default:
      return " ";
  }
}

}  // namespace

// Swapping with an empty vector hands over the rows in order and leaves rows_ empty, so a second
// Take returns nothing.
std::vector<PendingRows::Row> PendingRows::Take() {
  holding_ = false;
  std::vector<Row> rows;
  rows.swap(rows_);
  return rows;
}

// Scans every held row, not just the last one: a refusal anywhere makes the whole unit refused.
bool PendingRows::Refused() const {
  for (const Row& row : rows_)
    if (row.kind == kRowOtherUser || row.kind == kRowAntiOtherUser) return true;
  return false;
}

// For example, kind 2 (sections missing) becomes 15, which drops the " X" mark because 15 is not a
// marked kind. Kind 7 stays 7.
int16_t KindWhenNotSaved(int16_t kind) {
  switch (kind) {
    case kRowTransferred:
    case kRowSectionsMissing:
      return kRowNotSaved;
    case kRowAntiTransferred:
      return kRowAntiNotSaved;
    default:
      return kind;
  }
}

// Pads and then keeps the last four characters: 7 becomes "0007" and 12345 becomes "2345".
std::string FourDigits(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text.substr(text.size() - 4);
}

std::string RowKindText(int16_t kind) {
  // Transferred kinds (1, 2, 101) return "". Their field is blank or a section list, not a reason.
  if (!KnownKind(kind) || RowCarriesTransferredMark(kind)) return "";
  // The rows of kind 6 name their module; the kind's text leaves the number out.
  if (kind == kRowIntercalareRegime) return "Intercalare ha un regime diverso da quello da trasferire";
  return MessageOf(kind, 0, "");
}

bool RowCarriesTransferredMark(int16_t kind) { return kind == 1 || kind == 2 || kind == 101; }

std::string LogRowText(int16_t declarationNumber, int16_t kind, const std::string& sourceLetter,
                       const std::string& declarationCode, int16_t moduleNumber, const std::string& sectionList,
                       int16_t declarationType, const std::string& simulationMarker) {
  // Unknown kinds and header kinds produce "", and WriteLogRow never reaches here with them.
  if (!KnownKind(kind)) return "";
  std::string number = NamesNoDeclaration(kind) ? "----" : FourDigits(declarationNumber);
  // Only the first non-blank character is used: "  S1" gives "S". An empty or all-blank marker
  // falls back to a single blank so that the column stays one character wide.
  std::string simulation = platform::Trim(simulationMarker).substr(0, 1);
  if (simulation.empty()) simulation = " ";
  bool taken_over = RowCarriesTransferredMark(kind);
  // Export data may hold line ends, other control bytes and bytes without a character:
  // they become blanks, so that a row is always one line of its width.
  std::string row = "| " + number + " |" + archive::PrintableText(Fitted(declarationCode, kCodeWidth)) + "|" +
                    TypeLetter(declarationType) + "|" + archive::PrintableText(simulation) + "|" +
                    archive::PrintableText(Fitted(sourceLetter, 1)) + (taken_over ? " X" : "  ") + "|" +
                    archive::PrintableText(Fitted(MessageOf(kind, moduleNumber, sectionList), kMessageWidth)) + "|";
  // The widths add up to 130: 8 (number) + 17 + 1 + T + 1 + S + 1 + letter + 2 (mark) + 1 + 95 +
  // 1.
  return row;
}

std::vector<std::string> LogHeaderLines(int16_t headerKind, const std::tm& now) {
  // Only the three header kinds have a header; any other kind returns no lines, so WriteHeader
  // writes nothing.
  if (headerKind != kRowImportHeader && headerKind != kRowImportHeaderLong && headerKind != kRowAntiHeader) return {};
  const bool anti = headerKind == kRowAntiHeader;
  std::vector<std::string> lines;

  std::string title;
  PlaceAt(title, 2, anti ? "IMPORT DATI ANTIELUSIONE" : "IMPORT DA CONTABILITA'");
  // The date and time start at column 103, right-aligned within the 129-character title. tm_mon is
  // 0-based and tm_year counts from 1900, hence the +1 and +1900.
  PlaceAt(title, 103,
          "DATA: " + TwoDigits(now.tm_mday) + "/" + TwoDigits(now.tm_mon + 1) + "/" +
              std::to_string(now.tm_year + 1900) + " ORA: " + TwoDigits(now.tm_hour) + ":" + TwoDigits(now.tm_min));
  lines.push_back(Fitted(title, kTitleWidth));

  std::string legend;
  if (anti) {
    PlaceAt(legend, 2, "* = DATI RECUPERATI (E = IVA_AE; P = IVA_VP)");
    PlaceAt(legend, 57, "S = SIMULAZIONE");
  } else if (headerKind == kRowImportHeaderLong) {
    PlaceAt(legend, 2, "* = DATI RECUPERATI (A = ANAGRA; Q = IVADAT; V = IVA_VB; I = IVA_VI; L = IVA_VL)");
    PlaceAt(legend, 84, "X = RECUPERO ESEGUITO");
    PlaceAt(legend, 109, "S = SIMULAZIONE");
  } else {
    PlaceAt(legend, 2, "* = DATI RECUPERATI (A = ANAGRA; Q = IVADAT; V = IVA_VB; I = IVA_VI)");
    PlaceAt(legend, 75, "X = RECUPERO ESEGUITO");
    PlaceAt(legend, 107, "S = SIMULAZIONE");
  }
  lines.push_back(Fitted(legend, kRowWidth));

  std::string types;
  PlaceAt(types, 2,
          "T = TIPO DICHIARAZIONE (O = ORDINARIA; C = CORRETTIVA NEI TERMINI; I = INTEGRATIVA; R = RETTIFICATIVA)");
  lines.push_back(Fitted(types, kRowWidth));

  lines.push_back(kFrame);
  std::string heads = anti ? "| IVA  | CODICE FISCALE  |T|S|* X|MANCATO RECUPERO"
                           : "| IVA  | CODICE FISCALE  |T|S|* X|MANCATO RECUPERO: QUADRI NON TRASFERITI/NON AGGIORNATI";
  // The headings are fitted to 129 characters and closed with "|" in column 130, matching the
  // frame and the data rows.
  lines.push_back(Fitted(heads, kRowWidth - 1) + "|");
  lines.push_back(kFrame);
  return lines;
}

// A log that cannot be written to the end (a full disk) would report a run it does not
// show: the run ends here with the fatal message, never with a cut row.
void OutcomeLogs::WriteFailed(LogFile& log, int error) {
  // The handle is detached before fclose so that neither the destructor nor CloseLogs closes it a
  // second time. Setting `failed` keeps PrintLogs away from this log.
  std::FILE* file = log.file;
  log.file = nullptr;
  log.failed = true;
  if (file != nullptr) std::fclose(file);
  env::ShowMessage(kMsgLogWriteFailed, {log.path, platform::ErrorDescription(error)});
  env::Shutdown();  // when the message table lacks the entry, its box did not end the run
}

OutcomeLogs::~OutcomeLogs() {
  for (LogFile* log : {&import_log_, &anti_log_})
    if (log->file != nullptr) std::fclose(log->file);
}

// An installed clock (tests) takes precedence; an empty std::function means the system local time.
std::tm OutcomeLogs::Now() const { return clock_ ? clock_() : SystemNow(); }

void OutcomeLogs::WriteLine(LogFile& log, const std::string& line) {
  // A log that was never opened or has already failed silently drops its lines.
  if (log.file == nullptr) return;
  // errno is cleared so that a failing call that leaves it unset is reported as EIO rather than as
  // a stale error.
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), log.file) == line.size() &&
                       std::fputs(kLineEnd, log.file) >= 0 &&
                       // Each row reaches the disk as it is written: the log tells how
                       // far a run that was stopped got.
                       std::fflush(log.file) == 0;
  if (!written) WriteFailed(log, errno != 0 ? errno : EIO);
}

void OutcomeLogs::WriteHeader(LogFile& log, int16_t headerKind) {
  for (const std::string& line : LogHeaderLines(headerKind, Now())) WriteLine(log, line);
}

// A run whose log cannot be created would leave no record of what it did: it ends here.
void OutcomeLogs::CreateFailed(const std::string& path, int error) {
  env::ShowMessage(kMsgLogCreateFailed, {path, platform::HostPath(path).string(), platform::ErrorDescription(error)});
  env::Shutdown();  // when the message table lacks the entry, its box did not end the run
}

// The log's path (Windows form); its folder is created when missing.
std::string OutcomeLogs::PathOf(const LogFile& log) {
  // The final false argument is passed as the shown code has it; the base is "IMPOR" or "IMPANT".
  return archive::WorkFilePath(archive::kWorkFolderLog, log.base, ".TXT", false);
}

// Creates the log file in place of what is at its path (an older log, a link) and
// writes its header.
void OutcomeLogs::Open(LogFile& log, int16_t headerKind) {
  // `opened` is set before creating the file, so a failed creation is not retried on the next row
  // and the log still counts as opened.
  if (log.opened) return;
  log.opened = true;
  log.path = PathOf(log);
  int error = 0;
  log.file = platform::CreateInPlace(log.path, &error);
  if (log.file == nullptr) {
    // Marking the log failed keeps PrintLogs from printing a log that does not exist.
    log.failed = true;
    CreateFailed(log.path, error);
    return;
  }
  WriteHeader(log, headerKind);
}

bool OutcomeLogs::CheckLogsCanBeCreated(bool importLog, bool antiLog) {
  for (LogFile* log : {&import_log_, &anti_log_}) {
    // Logs already opened in this run, and logs the caller did not ask about, are skipped. The
    // first failing log ends the check.
    if (log->opened || !(log == &import_log_ ? importLog : antiLog)) continue;
    const std::string path = PathOf(*log);
    if (const int error = platform::CheckReplaceable(path); error != 0) {
      CreateFailed(path, error);
      return false;
    }
  }
  return true;
}

void OutcomeLogs::WriteLogRow(int16_t declarationNumber, int16_t kind, const std::string& sourceLetter,
                              const std::string& declarationCode, int16_t moduleNumber,
                              const std::string& sectionList) {
  // Header kinds write a header only into a log that is already open; they never open one. Kind
  // 200 goes to the import log because LogOfKind sends only 100..199 to the anti-avoidance log.
  if (kind == kRowImportHeader || kind == kRowImportHeaderLong || kind == kRowAntiHeader) {
    LogFile& log = LogOfKind(kind);
    if (log.opened) WriteHeader(log, kind);
    return;
  }
  if (!KnownKind(kind)) return;
  // The T and S columns are captured now, so later changes to the current record do not alter a
  // held row.
  PendingRows::Row row{declarationNumber, kind,           sourceLetter, declarationCode, moduleNumber,
                       sectionList,       row_type_,      row_simulation_};
  if (pending_.Holding()) {
    pending_.Add(std::move(row));
    return;
  }
  Emit(std::move(row));
}

void OutcomeLogs::Emit(PendingRows::Row row) {
  // Once any row waits for a group commit, every later row queues behind it, even when not held,
  // so the log keeps the record order.
  if (waiting_.empty()) {
    WriteRow(row);
  } else {
    waiting_.push_back({std::move(row), false});
  }
}

void OutcomeLogs::WriteRow(const PendingRows::Row& row) {
  // Header kinds never reach this point, so kind 100 and above means 101..115, the anti-avoidance
  // log.
  if (row.kind >= 100) {
    OpenAntiLog();
  } else {
    OpenImportLog();
  }
  LogFile& log = LogOfKind(row.kind);
  WriteLine(log,
            LogRowText(row.number, row.kind, row.letter, row.code, row.module, row.sections, row.type, row.marker));
  // The observer runs after the line is written, and only if WriteLine did not end the run.
  if (row_observer_) row_observer_(row.kind, row.letter);
}

void OutcomeLogs::CommitHeldRows() {
  // Rows keep their kinds. Emit may still queue them behind rows waiting for a group.
  for (PendingRows::Row& row : pending_.Take()) Emit(std::move(row));
}

void OutcomeLogs::DiscardHeldRows() {
  for (PendingRows::Row& row : pending_.Take()) {
    // Each held row is rewritten before emitting: transferred kinds turn into not-saved kinds, and
    // the rest stay as they are.
    row.kind = KindWhenNotSaved(row.kind);
    Emit(std::move(row));
  }
}

void OutcomeLogs::WaitForGroup() {
  // The rows are marked unit_row so that a failed group commit rewrites only them and not the rows
  // queued after them.
  for (PendingRows::Row& row : pending_.Take()) waiting_.push_back({std::move(row), true});
}

void OutcomeLogs::GroupCommitted(bool saved) {
  std::vector<WaitingRow> rows;
  // The queue is swapped out first, so WriteRow, which calls Emit through nothing here, writes
  // straight to the file instead of re-queueing.
  rows.swap(waiting_);
  for (WaitingRow& waiting : rows) {
    // For a failed group only the rows of its units become not-saved kinds; rows written outside
    // the units stay as they are.
    if (!saved && waiting.unit_row) waiting.row.kind = KindWhenNotSaved(waiting.row.kind);
    WriteRow(waiting.row);
  }
}

// vl_legend_ counts only until the import log opens; setting it later does not change a header
// already written.
void OutcomeLogs::OpenImportLog() { Open(import_log_, vl_legend_ ? kRowImportHeaderLong : kRowImportHeader); }
void OutcomeLogs::OpenAntiLog() { Open(anti_log_, kRowAntiHeader); }

void OutcomeLogs::CloseLogs() {
  for (LogFile* log : {&import_log_, &anti_log_}) {
    if (log->file == nullptr) continue;
    // The handle is cleared before fclose, so WriteFailed does not close it again after a failed
    // close.
    std::FILE* file = log->file;
    log->file = nullptr;
    errno = 0;
    if (std::fclose(file) != 0) WriteFailed(*log, errno != 0 ? errno : EIO);
  }
}

std::vector<std::string> OutcomeLogs::PrintLogs(const std::string& logOutputSwitch) {
  std::vector<std::string> printed;
  // Any value other than exactly "1" prints nothing.
  if (logOutputSwitch != "1") return printed;
  const std::string& layout_drive = archive::Context().program_drive;
  for (LogFile* log : {&import_log_, &anti_log_}) {
    if (!log->opened || log->failed) continue;
    bool show = true;
    // `show` is a local variable because PrintTextFile takes it as a modifiable argument. An empty
    // result means no PDF was produced, and nothing is added for that log.
    std::string pdf = env::PrintTextFile(log->path, show, layout_drive);
    if (!pdf.empty()) printed.push_back(std::move(pdf));
  }
  return printed;
}

void OutcomeLogs::Reset() {
  // Logs are closed first, so a failed close can still end the run before the state is cleared.
  CloseLogs();
  import_log_ = LogFile{"IMPOR", false, false, nullptr, ""};
  anti_log_ = LogFile{"IMPANT", false, false, nullptr, ""};
  vl_legend_ = false;
  row_type_ = 0;
  row_simulation_.clear();
  // Held and waiting rows are dropped unwritten. The clock and the row observer are left as they
  // are.
  pending_ = PendingRows();
  waiting_.clear();
}

}  // namespace run
