// The record-file layer: the only caller of the record manager (BTRCALL).
//
// It keeps one 128-byte position block per file number, derives each file's path from
// its file descriptor, creates a missing file from the descriptors, opens and closes
// files, runs the record operations for the current table (record_set_registry.h) and
// moves the record image between the data buffer and the table's record set. Lock
// conflicts are retried; failures become numbered messages through ReportStatus.
//
// Positions are 4-byte strings (4 NUL bytes = not stored). Key numbers are counted from
// 1 by callers. Every operation returns the record manager's status and never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recman/codes.h"

namespace archive {

// Record-manager operation codes this layer issues.
enum BtrOperation : uint16_t {
  kOpOpen = recman::op::kOpen,
  kOpClose = recman::op::kClose,
  kOpInsert = recman::op::kInsert,
  kOpUpdate = recman::op::kUpdate,
  kOpDelete = recman::op::kDelete,
  kOpGetEqual = recman::op::kGetEqual,
  kOpGetNext = recman::op::kGetNext,
  kOpGetGreaterOrEqual = recman::op::kGetGreaterOrEqual,
  kOpGetLess = recman::op::kGetLess,
  kOpGetFirst = recman::op::kGetFirst,
  kOpCreate = recman::op::kCreate,
  kOpGetPosition = recman::op::kGetPosition,
  kOpGetDirect = recman::op::kGetDirect,
  kOpStop = recman::op::kStop,
  kOpUnlock = recman::op::kUnlock,
  kOpReset = recman::op::kReset,
  kOpGetNextExtended = recman::op::kGetNextExtended,
  kOpGetKeyEqual = recman::op::kGetEqual + recman::op::kGetKeyBias,
  kOpGetKeyGreaterOrEqual = recman::op::kGetGreaterOrEqual + recman::op::kGetKeyBias,
  kOpGetKeyLess = recman::op::kGetLess + recman::op::kGetKeyBias,
  kOpGetKeyLessOrEqual = recman::op::kGetLessOrEqual + recman::op::kGetKeyBias,
};

// Lock biases added to a read's operation code.
constexpr uint16_t kNoLock = 0;
constexpr uint16_t kMultipleNoWaitLock = recman::bias::kMultipleNoWait;

// Open modes.
constexpr int16_t kOpenNormal = recman::mode::kNormal;
constexpr int16_t kOpenAccelerated = recman::mode::kAccelerated;
constexpr int16_t kOpenReadOnly = recman::mode::kReadOnly;
constexpr int16_t kOpenVerify = recman::mode::kVerify;
constexpr int16_t kOpenExclusive = recman::mode::kExclusive;

// Statuses are recman::status's (recman/codes.h).

// Message that ends the program when an insert or update finds the disk full (%1 the
// file's path, %2 the table): a record that cannot be written must not pass as a
// refused one, and nothing after it may be written.
constexpr int32_t kMsgDiskFull = 90030;

constexpr size_t kPositionBlockLength = 128;
constexpr size_t kRecordPositionLength = 4;
// A record position of a buffer that holds no stored record.
inline std::string NoRecordPosition() { return std::string(kRecordPositionLength, '\0'); }

// ---- Position blocks ----

// Entries 0 .. highest file number; the dictionary load grows the table.
void GrowPositionBlocks(int highest_file_number);
void ClearPositionBlocks();
int PositionBlockCount();
// The stored block (empty = closed). Beyond the table: message 90042 ("POSBLK", file
// number) and 128 NUL bytes.
std::string PositionBlock(int file_number);
// Beyond the table: message 90042 and nothing is stored.
void SetPositionBlock(int file_number, const std::string& block);
bool IsFileOpen(int file_number);
// True when any record file is open.
bool AnyFileOpen();

// ---- Paths ----

// The path of file `file_number` by its descriptor's name and folder type.
std::string FilePath(int file_number);
// The descriptor's 12-character file name, untrimmed (NUL bytes when none).
std::string FileName(int file_number);
// Creates every missing level of `path` from its fourth character on; a failing level
// reports message 95205 and the walk goes on.
void MakeFolders(const std::string& path);

// ---- Files ----

[[nodiscard]] int16_t OpenFile(int file_number, int16_t open_mode);
[[nodiscard]] int16_t OpenTableFile();
// `only_if_missing`: an existing path gives status 59 without a call.
[[nodiscard]] int16_t CreateFile(int file_number, bool only_if_missing);
[[nodiscard]] int16_t CreateTableFile();
// Closes the file (nothing when it is not open) and stores an empty position block.
[[nodiscard]] int16_t CloseFile(int file_number);
[[nodiscard]] int16_t CloseTableFile();
// Closes every open file, then deletes the non-empty "TMP" files (never "MULTI_" ones).
void CloseAllFiles();

// The creation specification (Create data buffer) of a file from its descriptors.
std::string CreationSpecification(int file_number);

// ---- Reads (current table) ----
// Each leaves the data buffer in the current record set's Value; on success (status 0,
// and not for ReadDirect) `position` receives the new record position and `key_back`
// the returned key, segments with the alternate collating sequence upper-cased.

[[nodiscard]] int16_t ReadEqual(std::string& position, int key_number, const std::string& key_value,
                                std::string& key_back, uint16_t bias = kNoLock);
[[nodiscard]] int16_t ReadDirect(const std::string& position, int key_number, std::string& key_back,
                                 uint16_t bias = kNoLock);
[[nodiscard]] int16_t ReadFirst(std::string& position, int key_number, std::string& key_back);
[[nodiscard]] int16_t ReadGreaterOrEqual(std::string& position, int key_number, const std::string& key_value,
                                         std::string& key_back, uint16_t bias = kNoLock);
[[nodiscard]] int16_t ReadLess(std::string& position, int key_number, const std::string& key_value,
                               std::string& key_back, uint16_t bias = kNoLock);
[[nodiscard]] int16_t ReadNext(std::string& position, int key_number, const std::string& key_value,
                               std::string& key_back);

// Key-only reads: they move only the key (no record image).
[[nodiscard]] int16_t KeyEqual(int key_number, const std::string& key_value, std::string& key_back);
[[nodiscard]] int16_t KeyGreaterOrEqual(int key_number, const std::string& key_value, std::string& key_back);
[[nodiscard]] int16_t KeyLess(int key_number, const std::string& key_value, std::string& key_back);
[[nodiscard]] int16_t KeyLessOrEqual(int key_number, const std::string& key_value, std::string& key_back);

// ---- Writes (current table's record set) ----

// Inserts the record set's image (free-space check first, retries on 85).
[[nodiscard]] int16_t InsertRecord(std::string& position, int key_number, std::string& key_back);
// Updates the file's current record (retries on 80 and 85 after a Get Direct).
// Insert and update raise kMsgDiskFull when the record manager answers that the disk is
// full, even while reports are suppressed; the layers above make it a message that
// ends the program. Should the message return, the status goes back to the caller.
[[nodiscard]] int16_t UpdateRecord(const std::string& position, int key_number, std::string& key_back);
// Deletes the file's current record (retries on 80 and 85 after a Get Direct).
[[nodiscard]] int16_t DeleteRecord(const std::string& position, int key_number);

[[nodiscard]] int16_t GetPosition(std::string& position);
[[nodiscard]] int16_t UnlockAll();
// Unlocks the record at the current record set's position; without a position it
// reports message 90018 and sends nothing.
[[nodiscard]] int16_t UnlockRecord();

// ---- The record manager ----

[[nodiscard]] int16_t ResetRecordManager();
[[nodiscard]] int16_t StopRecordManager();

// ---- Units of work ----

// The record manager's transaction across record files (begin 19, end 20, abort 21):
// what is written between begin and end becomes durable together, or, after a crash,
// is put back by RecoverInterruptedUnits at the next start (recman/unit_of_work.h).
[[nodiscard]] int16_t BeginTransaction();
[[nodiscard]] int16_t EndTransaction();
[[nodiscard]] int16_t AbortTransaction();
// Saves a whole file (Windows-form path) with the open unit, or at once when none is
// open. False when the immediate save failed (errno kept).
[[nodiscard]] bool SaveFileInUnit(const std::string& path, const std::string& bytes);
// Reads a file as SaveFileInUnit's caller must: the content of a save of it that waits
// for its unit's (or group's) commit, else what the file holds; nothing when it cannot
// be read (errno set).
std::optional<std::string> ReadFileInUnit(const std::string& path);
// Puts back the unfinished units of processes that died; the number put back.
int RecoverInterruptedUnits();

// The single reporting routine: messages 90015, 90016, 90017 and 90040, nothing while
// the context's report suppression is on or for statuses 0, 4, 9, 25 and 59.
void ReportStatus(int file_number, int operation, int status);

// The entry point the layer calls; tests replace it (nullptr restores BTRCALL).
using RecordManagerCall = int16_t (*)(uint16_t operation, void* position_block, void* data_buffer,
                                      uint32_t* data_length, void* key_buffer, uint8_t key_length, int8_t key_number);
void SetRecordManagerCall(RecordManagerCall call);
// Issues one record-manager call with byte strings. The block is sized to 128 bytes,
// `data_length` goes in (never above data.size()) and comes back as the manager set it;
// `data` and `key` keep their sizes and receive what the manager wrote. A key longer
// than 255 bytes is passed with length 255.
[[nodiscard]] int16_t CallRecordManager(uint16_t operation, std::string& position_block, std::string& data,
                                        uint32_t& data_length, std::string& key, int8_t key_number);

}  // namespace archive
