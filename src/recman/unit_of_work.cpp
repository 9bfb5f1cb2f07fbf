#include "recman/unit_of_work.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "recman/codes.h"
#include "recman/failure_reason.h"
#include "recman/record_store.h"
#include "recman/store_space.h"
#include "recman/unit_lock_wait.h"

namespace recman {
namespace {

namespace fs = std::filesystem;

constexpr char kJournalHeader[] = "datmove undo 3\n";
// A journal an earlier version left: the same but for its hash (FNV-1a). Recovery still
// reads it.
constexpr char kJournalHeaderFnv[] = "datmove undo 2\n";
static_assert(sizeof kJournalHeader == sizeof kJournalHeaderFnv);
// After the header: the length of the entries (u64) and their hash (u64: XXH3, 64 bits).
constexpr size_t kPrologue = sizeof kJournalHeader - 1 + 16;
constexpr char kJournalExtension[] = ".undo";
constexpr char kUnitLockName[] = ".datmove-unit.lck";

// One undone-on-recovery change: a record write ('I' insert, 'U' update, 'D' delete) or
// a file save ('F').
struct UndoEntry {
  char kind = 0;
  std::string path;  // the record file's locator (RecordStore::locator); Windows-form path of a saved file
  int64_t pos = 0;
  bool had_old = true;  // 'F': whether the file existed before
  std::string old_bytes;
  std::string new_bytes;
};

struct DeferredFile {
  std::string path;
  std::string bytes;
};

using Clock = std::chrono::steady_clock;

// The open unit and the group it belongs to. Without group commit a group is the one
// unit: it commits when the unit ends.
struct Unit {
  bool open = false;
  uint64_t serial = 0;               // of the open (or last) unit; stores note it with their savepoint
  std::vector<RecordStore*> stores;  // in the group's transaction
  std::vector<UndoEntry> entries;    // every record write of the group, the open unit's last
  std::vector<DeferredFile> files;   // the saves of the group's ended units (without group commit: the unit's)
  // Group commit only:
  std::optional<GroupLimits> limits;
  int ended = 0;                          // units ended in the group
  Clock::time_point started;              // when the group's first unit began
  std::vector<RecordStore*> unit_stores;  // stores holding the open unit's savepoint
  size_t unit_entries_from = 0;           // entries from here on are the open unit's
  std::vector<DeferredFile> unit_files;   // the open unit's saves
  GroupListener listener;
  std::vector<std::function<void()>> at_group_end;
  std::map<std::string, int> folder_fds;                  // folder -> its unit lock file, kept open
  std::map<std::string, std::unique_ptr<HeldLock>> held;  // the unit locks this unit holds, by key
  std::optional<UnitLockWait> gave_up;                    // a unit lock wait of this unit that reached its limit
  int journal = -1;                                       // this process's journal, locked while it lives
  pid_t owner = 0;                                        // the process the descriptors above belong to
};

Unit& State() {
  static Unit* unit = new Unit();  // outlives static destructors, as the open files do
  // A forked child starts afresh: its parent's journal and unit locks are not its own
  // (an open file description and its locks are shared with the parent).
  if (unit->owner != platform::ProcessId()) {
    if (unit->journal >= 0) ::close(unit->journal);
    for (auto& [folder, fd] : unit->folder_fds) ::close(fd);
    for (auto& [key, lock] : unit->held) (void)lock.release();  // the parent's, never released here
    std::optional<GroupLimits> limits = unit->limits;
    *unit = Unit();
    unit->limits = limits;
    unit->owner = platform::ProcessId();
  }
  return *unit;
}

fs::path JournalFolder() { return platform::MachineRoot() / "journal"; }

// Takes an open-file-description lock on the whole file; the kernel drops it when the
// holder dies.
bool LockWhole(int fd, bool wait) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

bool WriteAt(int fd, std::string_view bytes, off_t offset = 0) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutI64(std::string* out, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void PutBytes(std::string* out, const std::string& bytes) {
  PutU32(out, static_cast<uint32_t>(bytes.size()));
  out->append(bytes);
}

// A group's journal holds every image it wrote twice over: megabytes, hashed at every
// group's end, so the hash is one made for speed.
uint64_t Hash(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

uint64_t HashFnv(std::string_view bytes) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

void PutU64(std::string* out, uint64_t v) { PutI64(out, static_cast<int64_t>(v)); }

uint64_t GetU64(const std::string& bytes, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// The journal: header, length and hash of the entries, the entries. It is rewritten in
// place and never shrinks, so that a sync has no size change to record; the length
// says where the entries end, the hash whether they were written whole.
// A group's journal holds every image it wrote twice over, so it is never made whole in
// memory (that would double the group's share of the run's memory): the entries go out
// a chunk at a time, hashed as they go, and the prologue that gives their length and
// hash last. A journal cut short before its prologue keeps the old one, of length 0 or
// whose hash does not match what now follows it: recovery ignores it, as it should,
// since nothing of the group has committed before the journal is synced.
bool WriteJournalFile(int fd, const std::vector<UndoEntry>& records, const std::vector<UndoEntry>& files) {
  constexpr size_t kChunk = size_t{1} << 20;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> hash(XXH3_createState(), &XXH3_freeState);
  if (!hash || XXH3_64bits_reset(hash.get()) != XXH_OK) return false;
  std::string chunk;
  chunk.reserve(kChunk + 4096);
  off_t at = static_cast<off_t>(kPrologue);
  uint64_t length = 0;
  auto flush = [&]() {
    if (chunk.empty()) return true;
    XXH3_64bits_update(hash.get(), chunk.data(), chunk.size());
    if (!WriteAt(fd, chunk, at)) return false;
    at += static_cast<off_t>(chunk.size());
    length += chunk.size();
    chunk.clear();
    return true;
  };
  for (const std::vector<UndoEntry>* entries : {&records, &files}) {
    for (const UndoEntry& e : *entries) {
      chunk.push_back(e.kind);
      PutBytes(&chunk, e.path);
      PutI64(&chunk, e.pos);
      chunk.push_back(e.had_old ? 1 : 0);
      PutBytes(&chunk, e.old_bytes);
      PutBytes(&chunk, e.new_bytes);
      if (chunk.size() >= kChunk && !flush()) return false;
    }
  }
  if (!flush()) return false;
  std::string prologue = kJournalHeader;
  PutU64(&prologue, length);
  PutU64(&prologue, XXH3_64bits_digest(hash.get()));
  return WriteAt(fd, prologue, 0);
}

// The entries of a journal; none when it is empty or was not written whole (its unit
// had not committed anything then).
std::vector<UndoEntry> Parse(const std::string& journal) {
  std::vector<UndoEntry> entries;
  const size_t header = sizeof kJournalHeader - 1;
  if (journal.size() < kPrologue) return entries;
  const bool fnv = journal.compare(0, header, kJournalHeaderFnv) == 0;
  if (!fnv && journal.compare(0, header, kJournalHeader) != 0) return entries;
  const uint64_t length = GetU64(journal, header);
  if (length == 0 || length > journal.size() - kPrologue) return entries;
  const std::string bytes = journal.substr(kPrologue, length);
  if ((fnv ? HashFnv(bytes) : Hash(bytes)) != GetU64(journal, header + 8)) return entries;
  size_t at = 0;
  auto u32 = [&](uint32_t* v) {
    if (at + 4 > bytes.size()) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += 4;
    return true;
  };
  auto text = [&](std::string* s) {
    uint32_t n = 0;
    if (!u32(&n) || at + n > bytes.size()) return false;
    s->assign(bytes, at, n);
    at += n;
    return true;
  };
  for (;;) {
    UndoEntry e;
    if (at + 1 > bytes.size()) break;
    e.kind = bytes[at++];
    if (!text(&e.path) || at + 9 > bytes.size()) break;
    uint64_t pos = 0;
    for (int i = 0; i < 8; ++i) pos |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += 8;
    e.pos = static_cast<int64_t>(pos);
    e.had_old = bytes[at++] != 0;
    if (!text(&e.old_bytes) || !text(&e.new_bytes)) break;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Whether an undo call is done with its record: put back, or no longer holding what the
// unit wrote (80), or its old key or position taken since (5), or a position no record
// can have (43). Anything else (a full disk) may go through later.
bool PutBack(int st) {
  return st == status::kSuccess || st == status::kConflict || st == status::kDuplicateKey ||
         st == status::kInvalidRecordAddress;
}

// Puts back, newest first, every record and file that still holds what its entry wrote.
// False when something could not be put back (a full disk, say) or a record file on a
// server could not be reached: the journal must then stay for a later recovery.
bool ApplyUndo(const std::vector<UndoEntry>& entries) {
  std::map<std::string, std::unique_ptr<RecordStore>> stores;
  bool reached = true;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const UndoEntry& e = *it;
    if (e.kind == 'F') {
      const std::optional<std::string> current = platform::ReadWholeFile(e.path);
      if (!current || *current != e.new_bytes) continue;
      if (e.had_old) {
        if (!platform::WriteFileAtomic(e.path, e.old_bytes)) reached = false;
      } else {
        platform::RemoveFile(e.path);
      }
      continue;
    }
    std::unique_ptr<RecordStore>& store = stores[e.path];
    if (!store) {
      const int st = OpenStoreAt(e.path, &store);
      if (st != status::kSuccess) {
        if (st == status::kIoError && e.path.rfind("server\t", 0) == 0) reached = false;
        continue;
      }
    }
    // Each call checks the record's present content itself (80 when it differs).
    int st = status::kSuccess;
    switch (e.kind) {
      case 'I':
        st = store->Delete(e.pos, e.new_bytes, false);
        break;
      case 'U':
        st = store->Update(e.pos, e.new_bytes, e.old_bytes, false);
        break;
      case 'D':
        st = store->Reinsert(e.pos, e.old_bytes);
        break;
      default:
        break;
    }
    if (!PutBack(st)) reached = false;
  }
  return reached;
}

// At exit the process's journal goes when it is empty (a unit still open at exit
// never committed anything).
void RemoveOwnJournal() {
  Unit& unit = State();
  if (unit.journal < 0) return;
  // A journal that still holds a unit stays for the next start's recovery.
  char prologue[kPrologue] = {};
  const bool empty = ::pread(unit.journal, prologue, kPrologue, 0) != static_cast<ssize_t>(kPrologue) ||
                     GetU64(std::string(prologue, kPrologue), sizeof kJournalHeader - 1) == 0;
  if (empty) {
    std::error_code ec;
    fs::remove(JournalFolder() / (std::to_string(::getpid()) + kJournalExtension), ec);
  }
  ::close(unit.journal);
  unit.journal = -1;
}

bool OpenJournal(Unit& unit) {
  if (unit.journal >= 0) return true;
  static const bool registered = [] { return std::atexit(RemoveOwnJournal) == 0; }();
  (void)registered;
  std::error_code ec;
  fs::create_directories(JournalFolder(), ec);
  const fs::path path = JournalFolder() / (std::to_string(::getpid()) + kJournalExtension);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (!LockWhole(fd, false)) {
    ::close(fd);
    return false;
  }
  unit.journal = fd;
  return true;
}

// The undo entries of the unit's deferred file saves: each file's content before.
std::vector<UndoEntry> FileEntries(const Unit& unit) {
  std::vector<UndoEntry> entries;
  for (const DeferredFile& file : unit.files) {
    UndoEntry e;
    e.kind = 'F';
    e.path = file.path;
    const std::optional<std::string> old = platform::ReadWholeFile(file.path);
    e.had_old = old.has_value();
    if (old) e.old_bytes = *old;
    e.new_bytes = file.bytes;
    entries.push_back(std::move(e));
  }
  return entries;
}

SyncObserver& Observer() {
  static SyncObserver* observer = new SyncObserver();
  return *observer;
}
void Observe(const char* what, bool after) {
  if (Observer()) Observer()(what, after);
}

// Writes the journal of everything the unit did so far and syncs it.
bool WriteJournal(Unit& unit, const std::vector<UndoEntry>& files) {
  if (!OpenJournal(unit)) return false;
  if (!WriteJournalFile(unit.journal, unit.entries, files)) return false;
  Observe("journal", false);
  const bool synced = ::fdatasync(unit.journal) == 0;
  Observe("journal", true);
  return synced;
}

bool SyncObserved(const char* what, const std::vector<std::string>& paths) {
  Observe(what, false);
  const bool synced = platform::SyncFileSystems(paths);
  Observe(what, true);
  return synced;
}
bool WriteJournal(Unit& unit) { return WriteJournal(unit, FileEntries(unit)); }

// Sets the journal's length to 0. Not synced: a journal found full after a crash only
// makes the next start undo a finished unit, which a rerun does again.
void EmptyJournal(Unit& unit) {
  if (unit.journal < 0) return;
  std::string empty = kJournalHeader;
  PutU64(&empty, 0);
  PutU64(&empty, Hash({}));
  WriteAt(unit.journal, empty);
}

// Releases what the group holds: first what waited for its end (AtGroupEnd: the record
// locks kept for the group), then the folders' unit locks. In that order because a
// reserving record taken back in the group frees its position, and the next holder of
// the unit lock may insert there and lock it at once.
void ReleaseGroupHolds(Unit& unit) {
  std::vector<std::function<void()>> waiting;
  waiting.swap(unit.at_group_end);
  for (const std::function<void()>& fn : waiting) fn();
  unit.held.clear();
}

// The unit lock of a folder of the files: the whole of its lock file, kept open between
// units. While it is held the file holds the holder's identity (unit_lock_wait.h).
class FolderFileLock final : public HeldLock {
 public:
  explicit FolderFileLock(int fd) : fd_(fd) {
    const std::string identity = UnitLockHolderText() + "\n";
    if (WriteAt(fd_, identity)) (void)!::ftruncate(fd_, static_cast<off_t>(identity.size()));
  }
  ~FolderFileLock() override {
    (void)!::ftruncate(fd_, 0);  // nobody holds it any more
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd_, F_OFD_SETLK, &lock);
  }

 private:
  int fd_;
};

// Tries for the whole-file lock for up to `slice`. The kernel's waiting lock cannot be
// bounded in time, so this polls, each pause longer than the last up to 10 ms.
LockAttempt TryLockWhole(int fd, std::chrono::milliseconds slice) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + slice;
  std::chrono::microseconds pause(250);
  for (;;) {
    if (LockWhole(fd, false)) return LockAttempt::kTaken;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return LockAttempt::kFailed;
    const Clock::time_point now = Clock::now();
    if (now >= end) return LockAttempt::kHeld;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, end - now));
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

// The identity the holder of a unit lock file wrote into it.
UnitLockHolder FileLockHolder(int fd) {
  char text[1024];
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  if (n <= 0) return UnitLockHolder();
  return ParseUnitLockHolder(std::string_view(text, static_cast<size_t>(n)));
}

// Ends the group (and the unit): what it held is forgotten and released.
void CloseUnit(Unit& unit) {
  unit.open = false;
  unit.gave_up.reset();
  for (RecordStore* store : unit.unit_stores) store->set_unit_serial(0);
  unit.stores.clear();
  unit.entries.clear();
  unit.files.clear();
  unit.unit_stores.clear();
  unit.unit_files.clear();
  unit.unit_entries_from = 0;
  unit.ended = 0;
  ReleaseGroupHolds(unit);
}

// Tells the listener how the group's commit ended.
int Told(Unit& unit, int result) {
  if (unit.listener) unit.listener(result);
  return result;
}

// Puts back what a unit that could not end had committed (its record writes and the
// file saves `files`), then closes it. The undo's writes are no part of the unit (it is
// closed first, its folder locks still held): they neither join it nor grow the entries
// being walked. What cannot be put back now (a full disk) keeps the journal, which the
// next start's recovery applies.
void UndoAndClose(Unit& unit, const std::vector<UndoEntry>& files) {
  std::vector<UndoEntry> entries;
  entries.swap(unit.entries);
  entries.insert(entries.end(), files.begin(), files.end());
  unit.open = false;
  unit.stores.clear();
  if (ApplyUndo(entries)) EmptyJournal(unit);
  CloseUnit(unit);
}

}  // namespace

std::unique_ptr<HeldLock> LockUnitFolder(const fs::path& folder) {
  Unit& unit = State();
  const std::string key = folder.string();
  auto found = unit.folder_fds.find(key);
  if (found == unit.folder_fds.end()) {
    const fs::path path = folder / kUnitLockName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    found = unit.folder_fds.emplace(key, fd).first;
  }
  const int fd = found->second;
  UnitLockWait wait;
  const fs::path path = folder / kUnitLockName;
  wait.lock_file = platform::WindowsPath(path);
  if (wait.lock_file.empty()) wait.lock_file = path.string();
  const LockAttempt taken = WaitForUnitLock(
      wait, [fd](std::chrono::milliseconds slice) { return TryLockWhole(fd, slice); },
      [fd]() { return FileLockHolder(fd); });
  if (taken != LockAttempt::kTaken) return nullptr;
  return std::make_unique<FolderFileLock>(fd);
}

int BeginUnit() {
  Unit& unit = State();
  if (unit.open) return status::kTransactionActive;
  unit.open = true;
  ++unit.serial;
  unit.gave_up.reset();
  unit.unit_entries_from = unit.entries.size();
  if (unit.limits && unit.ended == 0) unit.started = Clock::now();
  return status::kSuccess;
}

namespace {

// The commit of a unit without group commit: every step syncs what it wrote.
int CommitAlone(Unit& unit) {
  if (unit.stores.empty() && unit.files.empty()) {
    CloseUnit(unit);
    return status::kSuccess;
  }
  const std::vector<UndoEntry> files = FileEntries(unit);
  if (!unit.stores.empty() && !WriteJournal(unit, files)) {
    for (RecordStore* store : unit.stores) store->RollbackUnitTransaction();
    CloseUnit(unit);
    return status::kIoError;
  }
  CrashPoint();
  int result = status::kSuccess;
  for (RecordStore* store : unit.stores) {
    const int st = store->CommitUnitTransaction();
    if (st != status::kSuccess && result == status::kSuccess) result = st;
    CrashPoint();
  }
  if (result != status::kSuccess) {
    // Some file did not commit: what the others committed is put back, so the unit
    // stays whole.
    for (RecordStore* store : unit.stores) store->RollbackUnitTransaction();
    UndoAndClose(unit, {});
    return result;
  }
  for (const DeferredFile& file : unit.files) {
    if (!platform::WriteFileAtomic(file.path, file.bytes)) {
      // A register that cannot be saved takes its records back with it.
      result = status::kIoError;
      break;
    }
    CrashPoint();
  }
  if (result != status::kSuccess) {
    UndoAndClose(unit, files);  // the files saved before this one go back too
    return result;
  }
  EmptyJournal(unit);
  CloseUnit(unit);
  return result;
}

// The commit of a group: the disk is waited for once per step, not once per file.
//  1. the journal of the whole group is written and synced;
//  2. each record file commits, unsynced; the record locks kept for the group and the
//     unit locks are released (the rest only waits for the disk);
//  3. the registers' new contents are staged beside them, unsynced;
//  4. the file systems of the record files and registers are synced;
//  5. the staged registers are renamed into place;
//  6. the registers' file systems are synced again;
//  7. the journal is emptied.
// A process killed or a machine that stops anywhere before 7 leaves a journal that is
// whole on disk (1 came first) and that undoes, at the next start, exactly what reached
// the disk; doc/record-store.md has the argument.
int CommitTogether(Unit& unit) {
  const std::vector<UndoEntry> files = FileEntries(unit);
  if (!WriteJournal(unit, files)) {
    for (RecordStore* store : unit.stores) store->RollbackUnitTransaction();
    CloseUnit(unit);
    return status::kIoError;
  }
  CrashPoint();
  int result = status::kSuccess;
  std::vector<std::string> sync_paths;
  for (RecordStore* store : unit.stores) {
    const int st = store->CommitUnitTransaction();
    if (st != status::kSuccess && result == status::kSuccess) result = st;
    std::string path = store->sync_path();
    if (!path.empty()) sync_paths.push_back(std::move(path));
    CrashPoint();
  }
  if (result != status::kSuccess) {
    for (RecordStore* store : unit.stores) store->RollbackUnitTransaction();
    UndoAndClose(unit, {});
    return result;
  }
  ReleaseGroupHolds(unit);
  std::vector<platform::StagedFile> staged;
  for (const DeferredFile& file : unit.files) {
    platform::StagedFile one;
    if (!platform::StageFile(file.path, file.bytes, &one)) {
      result = status::kIoError;
      break;
    }
    sync_paths.push_back(one.temp);
    staged.push_back(std::move(one));
  }
  if (result == status::kSuccess && !SyncObserved("files", sync_paths)) result = status::kIoError;
  if (result != status::kSuccess) {
    for (const platform::StagedFile& one : staged) platform::DropStagedFile(one);
    UndoAndClose(unit, {});
    return result;
  }
  CrashPoint();
  if (!staged.empty()) {
    std::vector<std::string> published;
    for (size_t i = 0; i < staged.size(); ++i) {
      if (!platform::PublishStagedFile(staged[i])) {
        for (size_t j = i; j < staged.size(); ++j) platform::DropStagedFile(staged[j]);
        result = status::kIoError;
        break;
      }
      published.push_back(staged[i].target);
      CrashPoint();
    }
    if (result == status::kSuccess && !SyncObserved("registers", published)) result = status::kIoError;
    if (result != status::kSuccess) {
      UndoAndClose(unit, files);
      return result;
    }
  }
  EmptyJournal(unit);
  CloseUnit(unit);
  return result;
}

bool GroupDue(const Unit& unit) {
  return !unit.limits || unit.ended >= unit.limits->max_units || Clock::now() - unit.started >= unit.limits->max_age;
}

// The group cannot go on (a savepoint the store refused): nothing of it stays.
int TakeBackGroup(Unit& unit, int result) {
  for (RecordStore* store : unit.stores) store->RollbackUnitTransaction();
  CloseUnit(unit);
  return Told(unit, result);
}

void KeepSave(std::vector<DeferredFile>& files, const std::string& path, std::string bytes) {
  for (DeferredFile& file : files) {
    if (file.path == path) {
      file.bytes = std::move(bytes);
      return;
    }
  }
  files.push_back({path, std::move(bytes)});
}

}  // namespace

int EndUnit() {
  Unit& unit = State();
  if (!unit.open) return status::kNoTransaction;
  if (!unit.limits) return Told(unit, CommitAlone(unit));
  unit.open = false;
  int result = status::kSuccess;
  for (RecordStore* store : unit.unit_stores) {
    const int st = store->ReleaseUnitSavepoint();
    if (st != status::kSuccess && result == status::kSuccess) result = st;
    store->set_unit_serial(0);
  }
  unit.unit_stores.clear();
  for (DeferredFile& file : unit.unit_files) KeepSave(unit.files, file.path, std::move(file.bytes));
  unit.unit_files.clear();
  if (result != status::kSuccess) return TakeBackGroup(unit, result);
  ++unit.ended;
  if (!GroupDue(unit)) return status::kSuccess;
  return CommitGroup();
}

int CommitGroup() {
  Unit& unit = State();
  if (unit.open) return status::kTransactionActive;
  if (!unit.limits) return status::kSuccess;
  if (unit.stores.empty() && unit.files.empty() && unit.entries.empty()) {
    // Nothing to write; units that ended (having written nothing) are told all the same.
    const bool ended = unit.ended > 0;
    CloseUnit(unit);
    return ended ? Told(unit, status::kSuccess) : status::kSuccess;
  }
  return Told(unit, CommitTogether(unit));
}

int AbortUnit() {
  Unit& unit = State();
  if (!unit.open) return status::kNoTransaction;
  if (!unit.limits) {
    for (RecordStore* store : unit.stores) store->RollbackUnitTransaction();
    CloseUnit(unit);
    return status::kSuccess;
  }
  unit.open = false;
  for (RecordStore* store : unit.unit_stores) {
    store->RollbackUnitSavepoint();
    store->set_unit_serial(0);
  }
  unit.unit_stores.clear();
  unit.unit_files.clear();
  unit.entries.resize(unit.unit_entries_from);
  if (unit.ended == 0 && unit.entries.empty() && unit.files.empty()) {
    // Nothing of the group is left to commit: its files and locks are let go.
    for (RecordStore* store : unit.stores) store->RollbackUnitTransaction();
    CloseUnit(unit);
  }
  return status::kSuccess;
}

void SetGroupCommit(std::optional<GroupLimits> limits) { State().limits = limits; }

bool UnitCommitsUnsynced() { return State().limits.has_value(); }

void SetGroupListener(GroupListener listener) { State().listener = std::move(listener); }

bool GroupPending() {
  const Unit& unit = State();
  return unit.limits && (unit.ended > 0 || !unit.entries.empty() || !unit.files.empty());
}

void AtGroupEnd(std::function<void()> fn) {
  if (!GroupPending()) {
    fn();
    return;
  }
  State().at_group_end.push_back(std::move(fn));
}

bool UnitOpen() { return State().open; }

bool DeferFileWrite(const std::string& path, std::string bytes) {
  Unit& unit = State();
  if (!unit.open) return false;
  KeepSave(unit.limits ? unit.unit_files : unit.files, path, std::move(bytes));
  return true;
}

std::optional<std::string> PendingFileWrite(const std::string& path) {
  const Unit& unit = State();
  for (const std::vector<DeferredFile>* files : {&unit.unit_files, &unit.files}) {
    for (const DeferredFile& file : *files) {
      if (file.path == path) return file.bytes;
    }
  }
  return std::nullopt;
}

int RecoverInterruptedUnits() {
  std::error_code ec;
  int applied = 0;
  const std::string own = std::to_string(::getpid()) + kJournalExtension;
  for (fs::directory_iterator it(JournalFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (path.extension() != kJournalExtension || path.filename() == own) continue;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (!LockWhole(fd, false)) {  // its process still lives
      ::close(fd);
      continue;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    const std::vector<UndoEntry> entries = Parse(bytes);
    if (!entries.empty()) {
      if (!ApplyUndo(entries)) {
        // A server that cannot be reached now: the journal stays for the next start.
        ::close(fd);
        continue;
      }
      ++applied;
    }
    fs::remove(path, ec);
    ::close(fd);
  }
  return applied;
}

namespace {

void JoinUnitSavepoint(Unit& unit, RecordStore* store, int* st) {
  *st = store->BeginUnitSavepoint();
  if (*st != status::kSuccess) return;
  store->set_unit_serial(unit.serial);
  unit.unit_stores.push_back(store);
}

void ForgetUnitSavepoint(Unit& unit, RecordStore* store) {
  store->set_unit_serial(0);
  unit.unit_stores.erase(std::remove(unit.unit_stores.begin(), unit.unit_stores.end(), store), unit.unit_stores.end());
}

}  // namespace

bool JoinUnit(RecordStore* store, int* st) {
  Unit& unit = State();
  *st = status::kSuccess;
  // Between the units of a group a file of the group writes inside its transaction.
  if (!unit.open) return store->in_unit();
  if (store->in_unit()) {
    if (unit.limits && store->unit_serial() != unit.serial) JoinUnitSavepoint(unit, store, st);
    return true;
  }
  if (unit.gave_up) {
    // The unit cannot end well any more: its later writes fail at once instead of
    // waiting the limit again, and tell the same wait.
    NoteLockWaitRanOut(*unit.gave_up);
    *st = status::kIoError;
    return true;
  }
  const std::string key = store->unit_lock_key();
  if (unit.held.count(key) == 0) {
    std::unique_ptr<HeldLock> lock = store->TakeUnitLock();
    if (!lock) {
      if (CallReason().lock_wait) unit.gave_up = CallReason().lock_wait;
      *st = status::kIoError;
      return true;
    }
    unit.held.emplace(key, std::move(lock));
  }
  *st = store->BeginUnitTransaction();
  if (*st != status::kSuccess) return true;
  unit.stores.push_back(store);
  if (unit.limits) JoinUnitSavepoint(unit, store, st);
  return true;
}

void NoteUnitWrite(RecordStore* store, char kind, int64_t pos, std::string_view old_image, std::string_view new_image) {
  UndoEntry e;
  e.kind = kind;
  e.path = store->locator();
  e.pos = pos;
  e.old_bytes.assign(old_image);
  e.new_bytes.assign(new_image);
  State().entries.push_back(std::move(e));
}

void DropFromUnit(RecordStore* store) {
  Unit& unit = State();
  ForgetUnitSavepoint(unit, store);
  for (size_t i = 0; i < unit.stores.size(); ++i) {
    if (unit.stores[i] == store) {
      unit.stores.erase(unit.stores.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void LeaveUnit(RecordStore* store) {
  Unit& unit = State();
  ForgetUnitSavepoint(unit, store);
  for (size_t i = 0; i < unit.stores.size(); ++i) {
    if (unit.stores[i] != store) continue;
    // The journal first, so that a crash after this commit can still undo it.
    if (WriteJournal(unit)) {
      store->CommitUnitTransaction();
      // A group's commit is not synced by itself: this one must be now.
      const std::string path = store->sync_path();
      if (unit.limits && !path.empty()) platform::SyncFileSystems({path});
    } else {
      store->RollbackUnitTransaction();
    }
    unit.stores.erase(unit.stores.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

namespace {

struct CrashCount {
  long at = 0;
  long reached = 0;
};

CrashCount& Crash() {
  static CrashCount count = [] {
    const char* text = std::getenv("DATMOVE_CRASH_AT");
    return CrashCount{text != nullptr ? std::strtol(text, nullptr, 10) : 0L, 0};
  }();
  return count;
}

}  // namespace

void CrashPoint() {
  CrashCount& count = Crash();
  if (count.at <= 0) return;
  if (++count.reached == count.at) ::kill(::getpid(), SIGKILL);
}

void SetCrashPoint(long n) { Crash() = CrashCount{n, 0}; }

void SetSyncObserver(SyncObserver observer) { Observer() = std::move(observer); }

}  // namespace recman
