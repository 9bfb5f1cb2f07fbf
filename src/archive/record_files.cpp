/*
 * Wraps the record manager for the archive's record files. Each open file's position block lives
 * in the archive state at its file number, and an empty block means the file is closed. Every file
 * call copies the block out, goes through CallRecordManager and stores the block back. Table-level
 * reads and writes act on the current table's file, open it when needed, and move data between the
 * manager's buffer and the current record set's image. Failed statuses go through ReportStatus.
 * Writes are retried on lock statuses, and they end by fetching the record position. Creating,
 * opening and closing files are also handled here.
 */
#include "archive/record_files.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "archive/archive_state.h"
#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/file_utilities.h"
#include "archive/notify.h"
#include "archive/record_set_registry.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "recman/btrcall.h"
#include "recman/store_space.h"
#include "recman/unit_of_work.h"

namespace archive {
namespace {

// Number of tries for an insert, update or delete. Inserts retry only on file-in-use; updates and
// deletes also retry on conflict. There is no wait between tries.
constexpr int kAttempts = 4;
// The key length byte sent to the manager holds at most this. Create and open pass the path plus a
// NUL as the key, so a path must satisfy size + 1 <= 255.
constexpr size_t kMaxKeyLength = 255;

// The open files' position blocks, by file number; empty = closed.
std::vector<std::string>& Blocks() { return BoundArchiveState().position_blocks; }

// ---- Small helpers ----

int16_t CurrentTableFile() { return TableFile(CurrentTable()); }

// A file number outside the descriptor table gives a default descriptor instead of asking for one.
FileDescriptor DescriptorOf(int file_number) {
  FileDescriptor descriptor;
  if (file_number >= 0 && file_number < FileDescriptorCount()) GetFileDescriptor(file_number, descriptor);
  return descriptor;
}

// The cast to uint16_t takes the value modulo 65536 as an unsigned length, so -1 would read as
// 65535.
size_t MaxBufferLength(int file_number) { return static_cast<uint16_t>(DescriptorOf(file_number).MaxBufferLength()); }

// The table's record length, or the file's maximum buffer length for table 0 or less.
size_t TableRecordLength(int table, int file_number) {
  if (table <= 0) return MaxBufferLength(file_number);
  return static_cast<uint16_t>(TableLength(table));
}

// Data buffer of ReadEqual and ReadDirect.
size_t ExactReadLength(int table, int file_number) {
  // A table with a variable part reads into the file's full maximum buffer, because its records
  // may be longer than the fixed table length.
  if (table <= 0) return MaxBufferLength(file_number);
  return HasVariablePart(table) ? MaxBufferLength(file_number) : static_cast<uint16_t>(TableLength(table));
}

// Key numbers are 1-based here; every manager call receives key_number - 1.
bool ValidKeyNumber(int key_number) { return key_number >= 1 && key_number <= 128; }

// The caller's key value followed by NUL bytes, cut to the key's length.
std::string PaddedKey(int file_number, int key_number, const std::string& value) {
  // Example: key length 10 and value "AB" give "AB" followed by 8 NUL bytes; a 12-byte value is
  // cut to 10.
  std::string key = value;
  key.resize(static_cast<size_t>(KeyLength(file_number, key_number)), '\0');
  return key;
}

// The key buffer for calls that return a key rather than take one.
std::string BlankKey(int file_number, int key_number) {
  return std::string(static_cast<size_t>(KeyLength(file_number, key_number)), ' ');
}

// Upper-cases the segments of the returned key that use the alternate collating
// sequence (the sequence maps a-z to A-Z and nothing else).
std::string NormalisedKey(int file_number, int key_number, std::string key) {
  // Segments lie one after another in the key in their listed order. With segments of lengths 3
  // (collating) and 4 (plain), "abcdefg" becomes "ABCdefg".
  size_t at = 0;
  for (const KeyDescriptor& segment : KeySegments(file_number, key_number)) {
    const size_t length = static_cast<uint16_t>(segment.Length());
    if (segment.UsesCollatingSequence()) {
      for (size_t i = at; i < std::min(key.size(), at + length); ++i)
        if (key[i] >= 'a' && key[i] <= 'z') key[i] = static_cast<char>(key[i] - 'a' + 'A');
    }
    at += length;
  }
  return key;
}

std::string FittedPosition(const std::string& position) {
  // The position is cut or NUL-padded to exactly kRecordPositionLength bytes.
  std::string p = position.substr(0, std::min(position.size(), kRecordPositionLength));
  p.resize(kRecordPositionLength, '\0');
  return p;
}

// One call on a file's stored position block (stored back afterwards).
int16_t CallOnFile(int file_number, uint16_t operation, std::string& data, uint32_t& data_length, std::string& key,
                   int8_t key_number) {
  // For an unknown file number, PositionBlock raises 90042 and answers zeros, and SetPositionBlock
  // then reports again and stores nothing.
  std::string block = PositionBlock(file_number);
  int16_t status = CallRecordManager(operation, block, data, data_length, key, key_number);
  SetPositionBlock(file_number, block);
  return status;
}

// Opens the file of a table-level operation when it is closed; the open's status.
int16_t EnsureOpen(int file_number) {
  // An already open file is not opened again. A failed open has been reported by OpenFile itself.
  if (IsFileOpen(file_number)) return recman::status::kSuccess;
  return OpenFile(file_number, kOpenNormal);
}

int16_t FetchPosition(int file_number, std::string& position) {
  // `position` is changed only when the fetch succeeds.
  std::string data(kRecordPositionLength, '\0');
  uint32_t length = kRecordPositionLength;
  std::string key;
  int16_t status = CallOnFile(file_number, kOpGetPosition, data, length, key, 0);
  if (status == recman::status::kSuccess) position = data.substr(0, kRecordPositionLength);
  return status;
}

// Replaces NUL bytes by blanks in [position - 1, position - 1 + length) of `image`.
bool BlankNuls(std::string& image, size_t start, size_t length) {
  bool changed = false;
  for (size_t i = start; i < std::min(image.size(), start + length); ++i) {
    if (image[i] == '\0') {
      image[i] = ' ';
      changed = true;
    }
  }
  return changed;
}

// NUL bytes of the key segments without extended type are blanked in the record set.
void BlankKeySegments(int file_number, ClsRs* record_set) {
  // Without a record set nothing is blanked. The image is read, patched and written back only when
  // a byte changed.
  if (!record_set) return;
  std::string image = record_set->Value();
  bool changed = false;
  for (const KeyDescriptor& segment : FileSegments(file_number)) {
    // Positions are 1-based. Segments with an extended type, or with no position, keep their NUL
    // bytes.
    if (segment.ExtendedType() != 0 || segment.Position() < 1) continue;
    changed |= BlankNuls(image, static_cast<size_t>(segment.Position() - 1), static_cast<uint16_t>(segment.Length()));
  }
  if (changed) record_set->Value(image);
}

// NUL bytes of the text fields are blanked in the image written by an insert. Fields
// lie one after the other in progressive order.
void BlankTextFields(int table, std::string& image) {
  // Types 1, 2, 4, 10 and 11 are blanked, and the other listed types are left as they are. An
  // unknown type raises 90055 but still advances the offset by its length.
  if (table < 1) return;
  size_t at = 0;
  const int count = FieldCount(table);
  for (int p = 1; p <= count; ++p) {
    FieldDescriptorInfo field;
    FieldDescriptorOf(table, p, field);
    switch (field.type) {
      case 1:
      case 2:
      case 4:
      case 10:
      case 11:
        BlankNuls(image, at, field.length);
        break;
      case 6:
      case 7:
      case 8:
      case 9:
      case 12:
      case 28:
      case 49:
        break;
      default:
        RaiseMessage(90055);
        break;
    }
    at += field.length;
  }
}

// The image a write sends: the record set's value at the write length.
std::string WriteImage(int table, int file_number, const ClsRs* record_set) {
  // Uses the table's record length, or for a table with a variable part the record set's LenBuffer
  // (a negative value counts as 0). The image is NUL-padded or cut to that length.
  std::string image = record_set ? record_set->Value() : std::string();
  size_t length = TableRecordLength(table, file_number);
  if (table > 0 && HasVariablePart(table) && record_set)
    length = static_cast<size_t>(std::max(0, record_set->LenBuffer()));
  image.resize(length, '\0');
  return image;
}

// A full disk is no failure of one record: whatever the report switch says, the
// message that ends the program.
void ReportDiskFull(int file_number, int16_t status) {
  // Raised in addition to the ordinary ReportStatus message that follows it.
  if (status == recman::status::kDiskFull) RaiseMessage(kMsgDiskFull, {FilePath(file_number), std::to_string(CurrentTable())});
}

// Free bytes of `drive` as FreeDiskSpace tells them, asked again at most once a second
// while the drive has far more than the warnings' limits: a transfer inserts thousands
// of records, and a drive that then fills up still answers its writes with a full disk.
double RecentFreeSpace(const std::string& drive) {
  // The memo is kept only while the drive has at least 64 MiB free. Below that, every insert asks
  // again, so the warnings see the current figure.
  constexpr double kPlenty = 64.0 * 1024 * 1024;
  constexpr std::chrono::seconds kTrusted(1);
  FreeSpaceMemo& memo = BoundArchiveState().free_space_memo;
  const auto now = std::chrono::steady_clock::now();
  // A second call for the same drive within one second reuses the memo without asking.
  if (memo.drive == drive && now - memo.at < kTrusted) return memo.bytes;
  const double free_bytes = FreeDiskSpace(drive);
  if (free_bytes >= kPlenty) {
    memo = FreeSpaceMemo{drive, free_bytes, now};
  } else {
    memo = FreeSpaceMemo{};
  }
  return free_bytes;
}

void FreeSpaceCheck(const std::string& path) {
  if (Context().skip_disk_space_check) return;
  // The drive is the path's first two characters, for example "C:".
  const std::string drive = path.substr(0, std::min<size_t>(2, path.size()));
  const double free_bytes = RecentFreeSpace(drive);
  // Both thresholds are checked separately. At 40000 free bytes both 90029 and 90041 are raised,
  // the latter with 39 (kilobytes, truncated).
  if (free_bytes < 65536.0) RaiseMessage(90029, {drive});
  if (free_bytes < 2048000.0) RaiseMessage(90041, {drive, std::to_string(static_cast<int64_t>(free_bytes / 1024.0))});
}

// kEqual and kDirect read at the exact length; kOther reads into the file's maximum buffer.
enum class ReadKind { kEqual, kDirect, kOther };

// The common road of the reads.
int16_t Read(uint16_t operation, uint16_t bias, ReadKind kind, int key_number, const std::string* key_value,
             const std::string* direct_position, std::string* position, std::string& key_back) {
  // The record set receives the data buffer whether or not the read succeeds. A failed read leaves
  // it all NUL bytes.
  const int table = CurrentTable();
  const int file_number = CurrentTableFile();
  ClsRs* record_set = CurrentRecordSet();
  const size_t length = kind == ReadKind::kOther ? MaxBufferLength(file_number) : ExactReadLength(table, file_number);
  std::string data(length, '\0');
  // An invalid key number skips the open and the call. Such a status is reported below, while a
  // failed open is not reported twice.
  int16_t status = ValidKeyNumber(key_number) ? EnsureOpen(file_number) : recman::status::kInvalidKeyNumber;
  const bool open_failed = ValidKeyNumber(key_number) && status != recman::status::kSuccess;  // OpenFile reported it
  std::string key;
  if (status == recman::status::kSuccess) {
    key = key_value ? PaddedKey(file_number, key_number, *key_value) : BlankKey(file_number, key_number);
    // A direct read sends the record position in the first bytes of the data buffer.
    if (direct_position)
      data.replace(0, std::min(length, kRecordPositionLength), FittedPosition(*direct_position), 0,
                   std::min(length, kRecordPositionLength));
    uint32_t data_length = static_cast<uint32_t>(data.size());
    status = CallOnFile(file_number, operation + bias, data, data_length, key, static_cast<int8_t>(key_number - 1));
    if (status != recman::status::kSuccess) data.assign(length, '\0');
  }

  if (record_set) {
    std::string image = data;
    // An open-ended read is cut or NUL-padded from the maximum buffer to the table's record length
    // before it is stored.
    if (kind == ReadKind::kOther) image.resize(TableRecordLength(table, file_number), '\0');
    record_set->Value(image);
  }

  // End of file is an answer for every read except direct reads and GetFirst. It is returned
  // unreported, with key_back filled and no position fetched.
  const bool accept_end = kind != ReadKind::kDirect && operation != kOpGetFirst;
  if (status != recman::status::kSuccess && !(accept_end && status == recman::status::kEndOfFile)) {
    if (!open_failed) ReportStatus(file_number, operation + bias, status);
    key_back.clear();
    return status;
  }
  key_back = NormalisedKey(file_number, key_number, key);
  // A direct read already knows its position, so only the other reads fetch it, and only on
  // success.
  if (status == recman::status::kSuccess && kind != ReadKind::kDirect && position) {
    int16_t position_status = FetchPosition(file_number, *position);
    if (position_status != recman::status::kSuccess) {
      ReportStatus(file_number, operation + bias, position_status);
      return position_status;
    }
  }
  return status;
}

// Key-only operations send an empty data buffer, and end of file is accepted for each of them.
int16_t KeyOnly(uint16_t operation, int key_number, const std::string& key_value, std::string& key_back) {
  const int file_number = CurrentTableFile();
  int16_t status = ValidKeyNumber(key_number) ? EnsureOpen(file_number) : recman::status::kInvalidKeyNumber;
  const bool open_failed = ValidKeyNumber(key_number) && status != recman::status::kSuccess;  // OpenFile reported it
  std::string key;
  if (status == recman::status::kSuccess) {
    key = PaddedKey(file_number, key_number, key_value);
    std::string data;
    uint32_t data_length = 0;
    status = CallOnFile(file_number, operation, data, data_length, key, static_cast<int8_t>(key_number - 1));
  }
  if (status != recman::status::kSuccess && status != recman::status::kEndOfFile) {
    if (!open_failed) ReportStatus(file_number, operation, status);
    key_back.clear();
    return status;
  }
  key_back = NormalisedKey(file_number, key_number, key);
  return status;
}

// Get Direct at `position` into a buffer of the read length; restores the file's
// current record before a retried write.
int16_t GetDirect(int table, int file_number, int key_number, const std::string& position, std::string& data) {
  // On failure the buffer is all NUL bytes; the retrying writes ignore both the buffer and the
  // status.
  const size_t length = ExactReadLength(table, file_number);
  data.assign(length, '\0');
  data.replace(0, std::min(length, kRecordPositionLength), FittedPosition(position), 0,
               std::min(length, kRecordPositionLength));
  std::string key = BlankKey(file_number, key_number);
  uint32_t data_length = static_cast<uint32_t>(length);
  int16_t status = CallOnFile(file_number, kOpGetDirect, data, data_length, key, static_cast<int8_t>(key_number - 1));
  if (status != recman::status::kSuccess) data.assign(length, '\0');
  return status;
}

}  // namespace

// ---- Position blocks ----

void GrowPositionBlocks(int highest_file_number) {
  // Only grows; new entries are empty, meaning closed.
  std::vector<std::string>& blocks = Blocks();
  if (highest_file_number >= 0 && blocks.size() <= static_cast<size_t>(highest_file_number))
    blocks.resize(highest_file_number + 1);
}

void ClearPositionBlocks() { Blocks().clear(); }

int PositionBlockCount() { return static_cast<int>(Blocks().size()); }

// An unknown file number raises 90042 and answers a block of NUL bytes.
std::string PositionBlock(int file_number) {
  const std::vector<std::string>& blocks = Blocks();
  if (file_number < 0 || static_cast<size_t>(file_number) >= blocks.size()) {
    RaiseMessage(90042, {"POSBLK", std::to_string(file_number)});
    return std::string(kPositionBlockLength, '\0');
  }
  return blocks[file_number];
}

void SetPositionBlock(int file_number, const std::string& block) {
  std::vector<std::string>& blocks = Blocks();
  if (file_number < 0 || static_cast<size_t>(file_number) >= blocks.size()) {
    RaiseMessage(90042, {"POSBLK", std::to_string(file_number)});
    return;
  }
  blocks[file_number] = block;
}

bool IsFileOpen(int file_number) {
  const std::vector<std::string>& blocks = Blocks();
  return file_number >= 0 && static_cast<size_t>(file_number) < blocks.size() && !blocks[file_number].empty();
}

bool AnyFileOpen() {
  const std::vector<std::string>& blocks = Blocks();
  return std::any_of(blocks.begin(), blocks.end(), [](const std::string& b) { return !b.empty(); });
}

// ---- The record manager ----

void SetRecordManagerCall(RecordManagerCall call) { BoundArchiveState().services.record_manager = call; }

// Works on copies of data and key with at least one byte each, so the pointers passed always have
// storage. The results are copied back at the caller's original sizes, so data and key never
// change length. data_length is clamped to the data size both before and after the call.
int16_t CallRecordManager(uint16_t operation, std::string& position_block, std::string& data, uint32_t& data_length,
                          std::string& key, int8_t key_number) {
  position_block.resize(kPositionBlockLength, '\0');
  if (data_length > data.size()) data_length = static_cast<uint32_t>(data.size());
  const size_t key_size = key.size();
  // The manager may write up to the key length it is given; never less than one byte
  // of storage behind a non-null pointer.
  std::string key_storage = key;
  key_storage.resize(std::max<size_t>(key_size, 1), '\0');
  std::string data_storage = data;
  data_storage.resize(std::max<size_t>(data.size(), 1), '\0');
  const auto key_length = static_cast<uint8_t>(std::min(key_size, kMaxKeyLength));
  const RecordManagerCall installed = BoundArchiveState().services.record_manager;
  // A call installed with SetRecordManagerCall replaces BTRCALL.
  const RecordManagerCall call = installed ? installed : &BTRCALL;
  int16_t status = call(operation, position_block.data(), data_storage.data(), &data_length, key_storage.data(),
                        key_length, key_number);
  data.assign(data_storage.data(), data.size());
  key.assign(key_storage.data(), key_size);
  if (data_length > data.size()) data_length = static_cast<uint32_t>(data.size());
  return status;
}

namespace {

// An operation that names no file (the transactions).
int16_t CallWithoutFile(uint16_t operation) {
  // The call uses an empty block, empty data and key number 0; failures are reported with file
  // number 0.
  std::string block, data, key;
  uint32_t length = 0;
  const int16_t status = CallRecordManager(operation, block, data, length, key, 0);
  // Ending a unit that is not open is an answer, not a failure.
  if (status != recman::status::kNoTransaction) ReportStatus(0, operation, status);
  return status;
}

}  // namespace

int16_t BeginTransaction() { return CallWithoutFile(recman::op::kBeginTransaction); }
int16_t EndTransaction() { return CallWithoutFile(recman::op::kEndTransaction); }
int16_t AbortTransaction() { return CallWithoutFile(recman::op::kAbortTransaction); }

bool SaveFileInUnit(const std::string& path, const std::string& bytes) {
  if (recman::DeferFileWrite(path, bytes)) return true;
  return platform::WriteFileAtomic(path, bytes);
}

std::optional<std::string> ReadFileInUnit(const std::string& path) {
  std::optional<std::string> pending = recman::PendingFileWrite(path);
  if (pending) return pending;
  return platform::ReadWholeFile(path);
}

int RecoverInterruptedUnits() { return recman::RecoverInterruptedUnits(); }

// Position blocks are emptied only when the reset succeeds; on failure they keep claiming the
// files are open.
int16_t ResetRecordManager() {
  std::string block, data, key;
  uint32_t length = 0;
  int16_t status = CallRecordManager(kOpReset, block, data, length, key, 0);
  // The reset closed every file of this process.
  if (status == recman::status::kSuccess) std::fill(Blocks().begin(), Blocks().end(), std::string());
  ReportStatus(0, kOpReset, status);
  return status;
}

int16_t StopRecordManager() {
  std::string block, data, key;
  uint32_t length = 0;
  int16_t status = CallRecordManager(kOpStop, block, data, length, key, 0);
  if (status == recman::status::kSuccess) std::fill(Blocks().begin(), Blocks().end(), std::string());
  ReportStatus(0, kOpStop, status);
  return status;
}

// Statuses 0, 4, 9, 25 and 59 are never reported, and nothing is reported while suppress_reports
// is set. Manager-inactive gives 90015 for any file.
void ReportStatus(int file_number, int operation, int status) {
  if (Context().suppress_reports) return;
  switch (status) {
    case 0:
    case 4:
    case 9:
    case 25:
    case 59:
      return;
    case recman::status::kManagerInactive:
      RaiseMessage(90015);
      return;
    default:
      break;
  }
  if (file_number <= 0) {
    RaiseMessage(90017, {std::to_string(operation), std::to_string(status)});
    return;
  }
  // Lock statuses get 90040, and everything else gets 90016, both with the file's path and the
  // current table.
  const bool locked = status == recman::status::kRecordInUse || status == recman::status::kFileInUse || status == recman::status::kIncompatibleMode;
  RaiseMessage(locked ? 90040 : 90016, {FilePath(file_number), std::to_string(CurrentTable()),
                                        std::to_string(operation), std::to_string(status)});
}

// ---- Files ----

std::string CreationSpecification(int file_number) {
  // Layout: record length, page size and key count, four blanks, then flags, a NUL, the spec byte
  // and MKI(0). Flags start at 1024, with +8 for compressed and +1 for variable, so both give
  // 1033.
  const FileDescriptor file = DescriptorOf(file_number);
  std::string spec;
  spec += MKI(file.RecordLength());
  spec += MKI(file.PageSize());
  spec += MKI(file.KeyCount());
  spec += "    ";
  int16_t flags = 1024;
  if (file.Compressed()) flags += 8;
  if (file.VariableLength()) flags += 1;
  spec += MKI(flags);
  spec += '\0';
  spec += static_cast<char>(file.SpecByte());
  spec += MKI(0);
  bool collating = false;
  for (const KeyDescriptor& segment : FileSegments(file_number)) {
    spec += MKI(segment.Position());
    spec += MKI(segment.Length());
    spec += MKI(segment.Flags());
    spec += std::string(4, '\0');
    const int16_t type = segment.ExtendedType();
    // Extended type 99 is sent as 0. The key number is stored 0-based.
    spec += static_cast<char>(type == 99 ? 0 : type);
    spec += std::string(3, '\0');
    spec += static_cast<char>(segment.KeyNumber() - 1);
    spec += '\0';
    if (segment.UsesCollatingSequence()) collating = true;
  }
  // When any segment uses the collating sequence, a marker byte, the name "UPPER   " and a
  // 256-byte table mapping a-z to A-Z follow the segments.
  if (collating) {
    spec += static_cast<char>(172);
    spec += "UPPER   ";
    for (int c = 0; c < 256; ++c) spec += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return spec;
}

int16_t CreateFile(int file_number, bool only_if_missing) {
  // An open file counts as created. With only_if_missing, an existing file answers kFileExists
  // without a manager call.
  if (IsFileOpen(file_number)) return recman::status::kSuccess;
  const std::string path = FilePath(file_number);
  if (only_if_missing && RecordFileExists(path)) return recman::status::kFileExists;

  const ArchiveContext& context = Context();
  // Every archive folder is made first, whichever folder type the file has.
  MakeFolders(context.archive_drive + context.program_base);
  MakeFolders(context.archive_drive + context.ArchiveFolder());
  MakeFolders(context.archive_drive + context.TablesFolder());
  MakeFolders(context.UserArchivePath(context.company_code));
  if (!context.user_db_archive_path.empty()) MakeFolders(context.user_db_archive_path);
  if (context.extra_archive_folder) {
    const std::string extra = context.extra_archive_folder();
    if (!extra.empty()) MakeFolders(extra);
  }

  int16_t status = recman::status::kInvalidFileName;
  // A path too long for the key byte is reported as an invalid file name, without calling the
  // manager.
  if (path.size() + 1 <= kMaxKeyLength) {
    std::string data = CreationSpecification(file_number);
    uint32_t length = static_cast<uint32_t>(data.size());
    std::string key = path + '\0';
    std::string block;
    // A file another workstation created since the check above is never replaced.
    status = CallRecordManager(kOpCreate, block, data, length, key, only_if_missing ? -1 : 0);
  }
  ReportStatus(file_number, kOpCreate, status);
  return status;
}

int16_t CreateTableFile() { return CreateFile(CurrentTableFile(), true); }

namespace {

// The plain-file pre-check of an exclusive open: the file must be there and writable.
bool PlainExclusiveOpenPossible(const std::string& path) {
  // A missing file, a folder or a read-only file rules out an exclusive open.
  std::optional<uint32_t> attributes = platform::FileAttributes(path);
  return attributes && (*attributes & (platform::kAttrDirectory | platform::kAttrReadOnly)) == 0;
}

}  // namespace

namespace {
// Up to 10 s: a busy server, where every create commits, can take seconds to make the
// files another workstation is creating at the same moment.
constexpr int kCreateWaits = 500;
constexpr int kCreateWaitMs = 20;
}  // namespace

int16_t OpenFile(int file_number, int16_t open_mode) {
  if (IsFileOpen(file_number)) return recman::status::kSuccess;
  // A file number beyond the position blocks could not keep its block, so it is refused before any
  // create.
  if (file_number < 0 || file_number >= PositionBlockCount()) {
    // No entry to keep the file's block in: the open cannot be kept.
    RaiseMessage(90042, {"POSBLK", std::to_string(file_number)});
    return recman::status::kInvalidOperation;
  }
  const FileDescriptor descriptor = DescriptorOf(file_number);
  // The descriptor's own open mode, when non-zero, overrides the caller's.
  if (descriptor.OpenMode() != 0) open_mode = descriptor.OpenMode();
  const std::string path = FilePath(file_number);

  int16_t status;
  std::string block(kPositionBlockLength, '\0');
  // A missing file is created first. Another workstation may be creating the same file
  // at that moment (it holds the file while it writes it): an open that finds the file
  // missing or held, when this process did not create it, is tried again a little later.
  for (int attempt = 0;; ++attempt) {
    // Runs on each try. After this process creates the file, later tries answer kFileExists, so
    // only a missing or held file keeps the loop waiting.
    const int16_t created = CreateFile(file_number, true);
    if (open_mode == kOpenExclusive && !PlainExclusiveOpenPossible(path)) {
      status = recman::status::kIncompatibleMode;
    } else if (path.size() + 1 > kMaxKeyLength) {
      status = recman::status::kInvalidFileName;
    } else {
      std::string key = path + '\0';
      std::string data(key.size(), ' ');
      uint32_t length = static_cast<uint32_t>(data.size());
      status = CallRecordManager(kOpOpen, block, data, length, key, static_cast<int8_t>(open_mode));
    }
    // Two workstations that both found the file missing may both create it, the later
    // create replacing the earlier one: the process whose create finished first then
    // finds the file held by the other's create, and waits for it like any other.
    const bool being_created =
        (created != recman::status::kSuccess && (status == recman::status::kFileNotFound || status == recman::status::kFileInUse)) ||
        (created == recman::status::kSuccess && status == recman::status::kFileInUse);
    if (!being_created || attempt >= kCreateWaits) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kCreateWaitMs));
  }
  // The block is kept only on success; an empty block marks the file closed.
  SetPositionBlock(file_number, status == recman::status::kSuccess ? block : std::string());
  ReportStatus(file_number, kOpOpen, status);
  return status;
}

int16_t OpenTableFile() { return OpenFile(CurrentTableFile(), kOpenNormal); }

int16_t CloseFile(int file_number) {
  // The block is emptied even when the close fails.
  if (!IsFileOpen(file_number)) return recman::status::kSuccess;
  std::string data, key;
  uint32_t length = 0;
  int16_t status = CallOnFile(file_number, kOpClose, data, length, key, 0);
  SetPositionBlock(file_number, std::string());
  ReportStatus(file_number, kOpClose, status);
  return status;
}

int16_t CloseTableFile() { return CloseFile(CurrentTableFile()); }

void CloseAllFiles() {
  // A failed close is reported; every other file is closed all the same.
  for (int f = 1; f < PositionBlockCount(); ++f) (void)CloseFile(f);
  // Work files of folder type "TMP" are removed, except those whose name, after leading blanks,
  // starts with "MULTI_" in any case.
  for (int f = 1; f < FileDescriptorCount(); ++f) {
    const FileDescriptor descriptor = DescriptorOf(f);
    if (descriptor.FolderType() != "TMP") continue;
    std::string name = descriptor.Name();
    name.erase(0, name.find_first_not_of(' '));
    if (name.size() >= 6 && platform::SameNameIgnoringCase(name.substr(0, 6), "MULTI_")) continue;
    const std::string path = FilePath(f);
    if (recman::ActiveStoreChoice().postgres) {
      recman::RemoveRecordFile(path);  // a work file on a server is no file of this disk
    } else if (FileLength(path) > 0) {
      platform::RemoveFile(path);
    }
  }
}

// ---- Reads ----

int16_t ReadEqual(std::string& position, int key_number, const std::string& key_value, std::string& key_back,
                  uint16_t bias) {
  return Read(kOpGetEqual, bias, ReadKind::kEqual, key_number, &key_value, nullptr, &position, key_back);
}

int16_t ReadDirect(const std::string& position, int key_number, std::string& key_back, uint16_t bias) {
  // A direct read returns no position; the caller already gave it.
  return Read(kOpGetDirect, bias, ReadKind::kDirect, key_number, nullptr, &position, nullptr, key_back);
}

int16_t ReadFirst(std::string& position, int key_number, std::string& key_back) {
  return Read(kOpGetFirst, 0, ReadKind::kOther, key_number, nullptr, nullptr, &position, key_back);
}

int16_t ReadGreaterOrEqual(std::string& position, int key_number, const std::string& key_value, std::string& key_back,
                           uint16_t bias) {
  return Read(kOpGetGreaterOrEqual, bias, ReadKind::kOther, key_number, &key_value, nullptr, &position, key_back);
}

int16_t ReadLess(std::string& position, int key_number, const std::string& key_value, std::string& key_back,
                 uint16_t bias) {
  return Read(kOpGetLess, bias, ReadKind::kOther, key_number, &key_value, nullptr, &position, key_back);
}

int16_t ReadNext(std::string& position, int key_number, const std::string& key_value, std::string& key_back) {
  return Read(kOpGetNext, 0, ReadKind::kOther, key_number, &key_value, nullptr, &position, key_back);
}

int16_t KeyEqual(int key_number, const std::string& key_value, std::string& key_back) {
  return KeyOnly(kOpGetKeyEqual, key_number, key_value, key_back);
}
int16_t KeyGreaterOrEqual(int key_number, const std::string& key_value, std::string& key_back) {
  return KeyOnly(kOpGetKeyGreaterOrEqual, key_number, key_value, key_back);
}
int16_t KeyLess(int key_number, const std::string& key_value, std::string& key_back) {
  return KeyOnly(kOpGetKeyLess, key_number, key_value, key_back);
}
int16_t KeyLessOrEqual(int key_number, const std::string& key_value, std::string& key_back) {
  return KeyOnly(kOpGetKeyLessOrEqual, key_number, key_value, key_back);
}

// ---- Writes ----

int16_t InsertRecord(std::string& position, int /*key_number*/, std::string& key_back) {
  // The insert always returns key 1 (the manager receives key number 0).
  const int table = CurrentTable();
  const int file_number = CurrentTableFile();
  ClsRs* record_set = CurrentRecordSet();
  int16_t status = EnsureOpen(file_number);
  if (status != recman::status::kSuccess) {
    key_back.clear();
    return status;
  }
  // The free-space check runs before every insert and may raise warnings without stopping it.
  FreeSpaceCheck(FilePath(file_number));
  // Key-segment NUL bytes are blanked in the record set itself. Text-field NUL bytes are blanked
  // only in the copy that is sent.
  BlankKeySegments(file_number, record_set);

  std::string key;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // The image is rebuilt on each try, because the previous call may have written into the
    // buffer.
    std::string data = WriteImage(table, file_number, record_set);
    BlankTextFields(table, data);
    key = BlankKey(file_number, 1);
    uint32_t length = static_cast<uint32_t>(data.size());
    status = CallOnFile(file_number, kOpInsert, data, length, key, 0);
    if (status != recman::status::kFileInUse) break;
  }
  if (status != recman::status::kSuccess) {
    ReportDiskFull(file_number, status);
    ReportStatus(file_number, kOpInsert, status);
    key_back.clear();
    return status;
  }
  key_back = NormalisedKey(file_number, 1, key);
  // On success, the result is the status of the position fetch.
  int16_t position_status = FetchPosition(file_number, position);
  if (position_status != recman::status::kSuccess) ReportStatus(file_number, kOpInsert, position_status);
  return position_status;
}

int16_t UpdateRecord(const std::string& position, int key_number, std::string& key_back) {
  const int table = CurrentTable();
  const int file_number = CurrentTableFile();
  ClsRs* record_set = CurrentRecordSet();
  // An invalid key number is reported here; a failed open was reported by OpenFile.
  int16_t status = ValidKeyNumber(key_number) ? EnsureOpen(file_number) : recman::status::kInvalidKeyNumber;
  if (status != recman::status::kSuccess) {
    if (status == recman::status::kInvalidKeyNumber) ReportStatus(file_number, kOpUpdate, status);
    key_back.clear();
    return status;
  }
  BlankKeySegments(file_number, record_set);
  const std::string image = WriteImage(table, file_number, record_set);

  std::string key;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // A retry first re-reads the record at `position` so it is the file's current record again.
    // The record set and the image to write stay as they were.
    if (attempt > 1) {
      std::string scratch;
      GetDirect(table, file_number, key_number, position, scratch);
    }
    std::string data = image;
    key = BlankKey(file_number, key_number);
    uint32_t length = static_cast<uint32_t>(data.size());
    status = CallOnFile(file_number, kOpUpdate, data, length, key, static_cast<int8_t>(key_number - 1));
    if (status != recman::status::kConflict && status != recman::status::kFileInUse) break;
  }
  if (status != recman::status::kSuccess) {
    ReportDiskFull(file_number, status);
    ReportStatus(file_number, kOpUpdate, status);
    key_back.clear();
    return status;
  }
  key_back = NormalisedKey(file_number, key_number, key);
  std::string new_position;
  int16_t position_status = FetchPosition(file_number, new_position);
  if (position_status != recman::status::kSuccess) ReportStatus(file_number, kOpUpdate, position_status);
  return position_status;
}

int16_t DeleteRecord(const std::string& position, int key_number) {
  const int table = CurrentTable();
  const int file_number = CurrentTableFile();
  ClsRs* record_set = CurrentRecordSet();
  int16_t status = ValidKeyNumber(key_number) ? EnsureOpen(file_number) : recman::status::kInvalidKeyNumber;
  // An invalid key number skips the loop, and its status is then reported below.
  if (status != recman::status::kSuccess && status != recman::status::kInvalidKeyNumber) return status;  // OpenFile reported it
  for (int attempt = 1; status != recman::status::kInvalidKeyNumber && attempt <= kAttempts; ++attempt) {
    // On a retry, the re-read record also replaces the record set's image.
    if (attempt > 1) {
      std::string data;
      GetDirect(table, file_number, key_number, position, data);
      if (record_set) record_set->Value(data);
    }
    std::string data, key;
    uint32_t length = 0;
    // The delete acts on the file's current record, so it sends no key and key number 0.
    status = CallOnFile(file_number, kOpDelete, data, length, key, 0);
    if (status != recman::status::kConflict && status != recman::status::kFileInUse) break;
  }
  ReportStatus(file_number, kOpDelete, status);
  return status;
}

int16_t GetPosition(std::string& position) {
  const int file_number = CurrentTableFile();
  int16_t status = EnsureOpen(file_number);
  if (status != recman::status::kSuccess) return status;  // OpenFile reported it
  status = FetchPosition(file_number, position);
  ReportStatus(file_number, kOpGetPosition, status);
  return status;
}

int16_t UnlockAll() {
  const int file_number = CurrentTableFile();
  int16_t status = EnsureOpen(file_number);
  if (status != recman::status::kSuccess) return status;  // OpenFile reported it
  std::string data, key;
  uint32_t length = 0;
  // Key number -2 asks the manager to release every lock on the file.
  status = CallOnFile(file_number, kOpUnlock, data, length, key, -2);
  ReportStatus(file_number, kOpUnlock, status);
  return status;
}

int16_t UnlockRecord() {
  const ClsRs* record_set = CurrentRecordSet();
  // With no record set or no position, 90018 is raised and success is returned without a call.
  if (!record_set || record_set->BtrRecIdx() == NoRecordPosition()) {
    RaiseMessage(90018, {std::to_string(CurrentTable())});
    return recman::status::kSuccess;
  }
  const int file_number = CurrentTableFile();
  int16_t status = EnsureOpen(file_number);
  if (status != recman::status::kSuccess) return status;  // OpenFile reported it
  std::string data = FittedPosition(record_set->BtrRecIdx());
  std::string key;
  uint32_t length = kRecordPositionLength;
  // A single-record unlock passes the position in the data buffer with key number -1.
  status = CallOnFile(file_number, kOpUnlock, data, length, key, -1);
  ReportStatus(file_number, kOpUnlock, status);
  return status;
}

}  // namespace archive
