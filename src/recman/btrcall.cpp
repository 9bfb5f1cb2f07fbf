// BTRCALL: the operation dispatcher. Position blocks name open files of this process;
// each open file (one per Open) has its own store (a SQLite connection, or a file on
// the process's server session), its own locks, currency and record locks, and keeps
// the store space it was opened in.

#include "recman/btrcall.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>

#include "recman/codes.h"
#include "recman/extended.h"
#include "recman/failure_reason.h"
#include "recman/file_spec.h"
#include "recman/record_store.h"
#include "recman/store_space.h"
#include "recman/unit_of_work.h"

namespace recman {
namespace {

namespace fs = std::filesystem;

constexpr size_t kPositionBlockSize = 128;
constexpr char kBlockMagic[8] = {'D', 'M', 'R', 'E', 'C', 'M', 'A', 'N'};
constexpr int kMaxLockRetries = 100;
// What Version answers: version, revision, platform letter.
constexpr uint16_t kVersion = 6;
constexpr uint16_t kRevision = 15;
constexpr char kPlatform = 'L';

// Where a position block stands in its file.
struct Currency {
  int key = -1;           // key number of the logical place; -1 none (never read, or after a step)
  bool on_key = false;    // (key_value, seq) is a place on that key
  std::string key_value;  // encoded
  int64_t seq = 0;
  bool physical = false;  // pos is a place for the step operations
  int64_t pos = 0;
  bool has_record = false;  // pos holds the current record (not deleted since)
  std::string image;        // the current record as last read or written here
};

struct OpenFile {
  ~OpenFile() {
    store.reset();  // the connection ends before the open-mode lock goes
    if (locks) locks->Close();
  }

  uint64_t id = 0;
  pid_t pid = 0;
  int mode = 0;
  std::shared_ptr<StoreSpace> space;
  std::unique_ptr<RecordStore> store;
  std::unique_ptr<FileLocks> locks;
  Currency cur;
  int64_t single_lock = 0;  // 0: none
  std::set<int64_t> multiple_locks;
  // Multiple locks released while the units that wrote under them wait for their
  // group's commit: they stay taken until the group ends (ReleaseGroupLocks), so that
  // no other workstation reads what is not yet committed.
  std::set<int64_t> group_locks;
  // Buffers of the entry being read; swapped with the currency's so that reading a
  // file allocates nothing once they have grown.
  RecordStore::Entry scratch;
};

struct Registry {
  // Recursive: the end of a group, reached inside a call, releases locks of open files.
  std::recursive_mutex mu;
  std::map<uint64_t, std::unique_ptr<OpenFile>> files;
  uint64_t next_id = 1;
};

Registry& Files() {
  static Registry* registry = new Registry();  // outlives every static destructor
  return *registry;
}

// The process id, asked of the system once and again in a forked child.
pid_t g_pid = 0;
void RememberPid() { g_pid = ::getpid(); }
pid_t ThisProcess() {
  static const bool registered = [] {
    RememberPid();
    ::pthread_atfork(nullptr, nullptr, RememberPid);
    return true;
  }();
  (void)registered;
  return g_pid;
}

// One call's arguments, with null pointers turned into empty buffers.
struct Call {
  int op = 0;  // base operation (get-key and bias removed)
  int bias = 0;
  bool get_key = false;
  uint8_t* block = nullptr;
  uint8_t* data = nullptr;
  uint32_t data_size = 0;
  uint32_t* data_length = nullptr;
  uint8_t* key = nullptr;
  size_t key_size = 0;
  int key_number = 0;

  void SetLength(uint32_t n) const {
    if (data_length) *data_length = n;
  }
};

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

OpenFile* FindFile(const Call& c) {
  if (!c.block || std::memcmp(c.block, kBlockMagic, sizeof(kBlockMagic)) != 0) return nullptr;
  uint64_t id;
  uint32_t pid;
  std::memcpy(&id, c.block + 8, sizeof(id));
  std::memcpy(&pid, c.block + 16, sizeof(pid));
  auto it = Files().files.find(id);
  if (it == Files().files.end()) return nullptr;
  OpenFile* f = it->second.get();
  // A forked child does not share its parent's connections.
  if (static_cast<uint32_t>(f->pid) != pid || f->pid != ThisProcess()) return nullptr;
  return f;
}

// The path of an Open or Create key buffer: the bytes up to the first NUL.
std::string PathArgument(const Call& c) {
  size_t n = 0;
  while (n < c.key_size && c.key[n] != 0) ++n;
  std::string path(reinterpret_cast<const char*>(c.key), n);
  while (!path.empty() && path.back() == ' ') path.pop_back();
  return path;
}

bool IsWriteOp(int op) { return op == op::kInsert || op == op::kUpdate || op == op::kDelete; }

// ---- record locks -----------------------------------------------------------------

bool IsSingle(int bias) { return bias == bias::kSingleWait || bias == bias::kSingleNoWait; }
bool IsWait(int bias) { return bias == bias::kSingleWait || bias == bias::kMultipleWait; }
bool IsLockBias(int bias) { return bias >= bias::kSingleWait && bias <= bias::kMultipleNoWait; }

bool HoldsLock(const OpenFile& f, int64_t pos) { return f.single_lock == pos || f.multiple_locks.count(pos) > 0; }

// Another open file of this process holds the record: waiting would never end.
bool HeldInThisProcess(const OpenFile& f, int64_t pos) {
  for (auto& [id, other] : Files().files) {
    if (other.get() == &f || other->pid != f.pid || !other->locks->is_open()) continue;
    if (f.locks->SameFile(*other->locks) && HoldsLock(*other, pos)) return true;
  }
  return false;
}

void ReleaseSingle(OpenFile& f) {
  if (f.single_lock != 0 && f.multiple_locks.count(f.single_lock) == 0) {
    f.locks->UnlockRecord(f.single_lock);
  }
  f.single_lock = 0;
}

void ReleaseMultiple(OpenFile& f, int64_t pos) {
  if (f.multiple_locks.erase(pos) > 0 && f.single_lock != pos) f.locks->UnlockRecord(pos);
}

void ReleaseAllMultiple(OpenFile& f) {
  for (int64_t pos : f.multiple_locks) {
    if (f.single_lock != pos) f.locks->UnlockRecord(pos);
  }
  f.multiple_locks.clear();
}

// Mixing single and multiple record locks on one position block is refused.
int CheckLockKind(const OpenFile& f, int bias) {
  if (!IsLockBias(bias)) return status::kSuccess;
  if (IsSingle(bias) && !f.multiple_locks.empty()) return status::kIncompatibleLockType;
  if (!IsSingle(bias) && f.single_lock != 0) return status::kIncompatibleLockType;
  return status::kSuccess;
}

// Takes the lock that `bias` asks for on the record at `pos`. *fresh tells whether the
// lock was not held before (the record must then be read again: it may have changed).
int TakeLock(OpenFile& f, int64_t pos, int bias, bool* fresh) {
  *fresh = false;
  if (!IsLockBias(bias)) return status::kSuccess;
  const bool single = IsSingle(bias);
  if (single ? f.single_lock == pos : f.multiple_locks.count(pos) > 0) return status::kSuccess;
  if (!f.locks->is_open()) return status::kSuccess;  // read-only folder: no locks to take
  if (!HoldsLock(f, pos)) {
    const bool wait = IsWait(bias);
    if (wait && HeldInThisProcess(f, pos)) return status::kDeadlock;
    switch (f.locks->LockRecord(pos, wait)) {
      case FileLocks::Result::kTaken:
        *fresh = true;
        break;
      case FileLocks::Result::kError:
        return status::kIoError;
      case FileLocks::Result::kDeadlock:
        return status::kDeadlock;
      default:
        return status::kRecordInUse;
    }
  }
  if (single) {
    if (f.single_lock != 0 && f.single_lock != pos) ReleaseSingle(f);
    f.single_lock = pos;
  } else {
    f.multiple_locks.insert(pos);
  }
  return status::kSuccess;
}

// Undoes a fresh TakeLock whose record moved away while it waited.
void DropFreshLock(OpenFile& f, int64_t pos, int bias) {
  if (IsSingle(bias)) {
    if (f.single_lock == pos) ReleaseSingle(f);
  } else {
    ReleaseMultiple(f, pos);
  }
}

// Holds the record's lock for the length of a write when this position block does not
// hold it already; a record another holder has locked cannot be written (84). Where the
// store can, its write takes and releases the lock itself (`store_locks()`), after
// this process's other position blocks have been asked here.
class WriteGuard {
 public:
  WriteGuard(OpenFile& f, int64_t pos) : f_(f), pos_(pos) {
    if (!f.locks->is_open() || HoldsLock(f, pos)) return;
    if (f.store->LocksInWrite()) {
      if (HeldInThisProcess(f, pos)) {
        status_ = status::kRecordInUse;
      } else {
        store_locks_ = true;
      }
      return;
    }
    switch (f.locks->LockRecord(pos, false)) {
      case FileLocks::Result::kTaken:
        taken_ = true;
        break;
      case FileLocks::Result::kError:
        status_ = status::kIoError;
        break;
      default:
        status_ = status::kRecordInUse;
    }
  }
  ~WriteGuard() {
    if (taken_ && !HoldsLock(f_, pos_)) f_.locks->UnlockRecord(pos_);
  }
  int status() const { return status_; }
  bool store_locks() const { return store_locks_; }

 private:
  OpenFile& f_;
  int64_t pos_;
  bool taken_ = false;
  bool store_locks_ = false;
  int status_ = status::kSuccess;
};

// ---- buffers ----------------------------------------------------------------------

// Copies a record into the data buffer; 22 when it does not fit (the part that fits is
// returned, its length in the data length).
int ReturnRecord(const Call& c, const std::string& image) {
  const size_t n = std::min<size_t>(c.data_size, image.size());
  if (n > 0) std::memcpy(c.data, image.data(), n);
  c.SetLength(static_cast<uint32_t>(n));
  return n < image.size() ? status::kDataBufferLength : status::kSuccess;
}

// Writes the key value (the segments as stored in the record) into the key buffer.
void ReturnKey(const Call& c, const Key& key, const std::string& image) {
  for (const Segment& seg : key.segments) {
    const size_t from = seg.position - 1;
    const size_t to = seg.offset_in_key;
    if (to >= c.key_size) continue;
    size_t n = std::min<size_t>(seg.length, c.key_size - to);
    const size_t available = from < image.size() ? image.size() - from : 0;
    const size_t copied = std::min(n, available);
    if (copied > 0) std::memcpy(c.key + to, image.data() + from, copied);
    if (copied < n) std::memset(c.key + to + copied, 0, n - copied);
  }
}

// The key a keyed operation names, or the status for a bad key number or key buffer.
int KeyFor(const OpenFile& f, const Call& c, const Key** key, int* key_index) {
  *key_index = c.key_number < 0 ? -1 : f.store->spec().KeyIndex(c.key_number);
  if (*key_index < 0) return status::kInvalidKeyNumber;
  *key = &f.store->spec().keys[*key_index];
  if (c.key_size < (*key)->length) return status::kKeyBufferTooShort;
  return status::kSuccess;
}

enum class Place {
  kInEntry,    // entry.key and entry.seq are the record's place on the key
  kUnchanged,  // the record kept its place on the currency's key
  kLookUp,     // ask the store
};

// Sets the currency on a record read or written through `key_index` (-1: no key).
// Takes the entry's buffers (the entry gets the old ones).
void SetCurrency(OpenFile& f, int key_index, RecordStore::Entry& entry, Place place) {
  Currency& cur = f.cur;
  const int number = key_index < 0 ? -1 : f.store->spec().keys[key_index].number;
  if (place == Place::kUnchanged && (cur.key != number || !cur.on_key)) place = Place::kLookUp;
  cur.pos = entry.pos;
  cur.physical = true;
  cur.has_record = true;
  cur.image.swap(entry.image);
  cur.key = number;
  if (key_index < 0) {
    cur.on_key = false;
    return;
  }
  switch (place) {
    case Place::kInEntry:
      cur.key_value.swap(entry.key);
      cur.seq = entry.seq;
      cur.on_key = true;
      break;
    case Place::kUnchanged:
      break;
    case Place::kLookUp:
      cur.on_key = f.store->IndexEntry(key_index, cur.pos, &cur.key_value, &cur.seq) == status::kSuccess;
      break;
  }
}

// The currency after an insert or update, from where the store put the record.
void SetCurrencyAfterWrite(OpenFile& f, int key_index, RecordStore::Entry& entry) {
  if (key_index < 0) {
    SetCurrency(f, key_index, entry, Place::kLookUp);
    return;
  }
  const RecordStore::KeyPlace& place = f.store->last_place(key_index);
  if (!place.known) {
    SetCurrency(f, key_index, entry, Place::kUnchanged);
  } else if (!place.indexed) {
    SetCurrency(f, key_index, entry, Place::kLookUp);
  } else {
    entry.key = place.key;
    entry.seq = place.seq;
    SetCurrency(f, key_index, entry, Place::kInEntry);
  }
}

// ---- operations -------------------------------------------------------------------

int DoOpen(const Call& c) {
  if (!c.block) return status::kFileNotOpen;
  const int mode = c.key_number;
  if (mode > mode::kNormal || mode < mode::kExclusive) return status::kInvalidKeyNumber;
  const std::string name = PathArgument(c);
  if (name.empty()) return status::kInvalidFileName;
  auto file = std::make_unique<OpenFile>();
  int st = ActiveSpace(&file->space);
  if (st != status::kSuccess) return st;
  st = file->space->Exists(name);
  if (st != status::kSuccess) return st;

  file->mode = mode;
  file->locks = file->space->Locks(name);
  const bool exclusive = mode == mode::kExclusive;
  switch (file->locks->Open(exclusive)) {
    case FileLocks::Result::kTaken:
      break;
    case FileLocks::Result::kHeldShared:
      return exclusive ? status::kIncompatibleMode : status::kFileInUse;
    case FileLocks::Result::kError:
      if (file->space->on_server()) return status::kIoError;
      // A folder where the lock file cannot be made: readable, but without locks.
      if (mode != mode::kReadOnly) return status::kAccessDenied;
      break;
    default:
      return status::kFileInUse;
  }
  st = file->space->Open(name, &file->store);
  if (st != status::kSuccess) return st;  // the OpenFile's end releases the locks

  Registry& reg = Files();
  file->id = reg.next_id++;
  file->pid = ThisProcess();
  const uint32_t pid = static_cast<uint32_t>(file->pid);
  std::memset(c.block, 0, kPositionBlockSize);
  std::memcpy(c.block, kBlockMagic, sizeof(kBlockMagic));
  std::memcpy(c.block + 8, &file->id, sizeof(file->id));
  std::memcpy(c.block + 16, &pid, sizeof(pid));
  reg.files.emplace(file->id, std::move(file));
  return status::kSuccess;
}

void CloseFile(uint64_t id) { Files().files.erase(id); }  // the lock file's close drops its locks

int DoClose(const Call& c) {
  OpenFile* f = FindFile(c);
  if (!f) return status::kFileNotOpen;
  CloseFile(f->id);
  std::memset(c.block, 0, kPositionBlockSize);
  return status::kSuccess;
}

void CloseAllOfThisProcess() {
  auto& files = Files().files;
  for (auto it = files.begin(); it != files.end();) {
    if (it->second->pid == ThisProcess()) {
      it = files.erase(it);
    } else {
      ++it;
    }
  }
}

int DoCreate(const Call& c) {
  const std::string name = PathArgument(c);
  if (name.empty()) return status::kInvalidFileName;
  std::shared_ptr<StoreSpace> space;
  int st = ActiveSpace(&space);
  if (st != status::kSuccess) return st;
  auto exists = [&]() {
    const int found = space->Exists(name);
    return found == status::kSuccess ? status::kFileExists : found == status::kFileNotFound ? 0 : found;
  };
  if (c.key_number == -1 && (st = exists()) != 0) return st;
  FileSpec spec;
  st = ParseFileSpec(c.data, c.data_size, &spec);
  if (st != status::kSuccess) return st;
  st = space->CanCreate(name);
  if (st != status::kSuccess) return st;
  std::unique_ptr<FileLocks> lock = space->Locks(name);
  switch (lock->Open(true)) {
    case FileLocks::Result::kTaken:
      break;
    case FileLocks::Result::kError:
      return status::kCreateIoError;
    default:
      return status::kFileInUse;
  }
  // Asked again under the lock: another process may have created the file since.
  if (c.key_number == -1 && (st = exists()) != 0) return st;  // the lock goes with `lock`
  st = space->Create(name, spec);
  lock->Close();
  return st;
}

int DoStat(const Call& c, OpenFile& f) {
  const FileSpec& spec = f.store->spec();
  std::string out = spec.bytes;
  int64_t count = 0;
  int st = f.store->RecordCount(&count);
  if (st != status::kSuccess) return st;
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
  PutU32(p + 6, static_cast<uint32_t>(count));
  PutU16(p + 12, 0);
  PutU16(p + 14, 0);  // unused pages
  size_t offset = kHeaderSize;
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    int64_t distinct = 0;
    st = f.store->DistinctKeyCount(static_cast<int>(k), &distinct);
    if (st != status::kSuccess) return st;
    for (size_t s = 0; s < spec.keys[k].segments.size(); ++s) {
      PutU32(p + offset + 6, static_cast<uint32_t>(distinct));
      offset += kKeySpecSize;
    }
  }
  if (c.data_size < out.size()) return status::kDataBufferLength;
  std::memcpy(c.data, out.data(), out.size());
  c.SetLength(static_cast<uint32_t>(out.size()));
  return status::kSuccess;
}

int DoInsert(const Call& c, OpenFile& f) {
  if (f.mode == mode::kReadOnly) return status::kAccessDenied;
  const FileSpec& spec = f.store->spec();
  if (c.data_size < spec.record_length) return status::kDataBufferLength;
  const Key* key = nullptr;
  int key_index = -1;
  if (c.key_number != -1 && !spec.keys.empty()) {
    int st = KeyFor(f, c, &key, &key_index);
    if (st != status::kSuccess) return st;
  }
  const size_t size = spec.variable_length() ? c.data_size : spec.record_length;
  RecordStore::Entry& entry = f.scratch;
  entry.image.assign(reinterpret_cast<const char*>(c.data), size);
  int st = f.store->Insert(entry.image, &entry.pos);
  if (st != status::kSuccess) return st;
  if (c.key_number != -1) {
    SetCurrencyAfterWrite(f, key_index, entry);
    if (key) ReturnKey(c, *key, f.cur.image);
  }
  return status::kSuccess;
}

int DoUpdate(const Call& c, OpenFile& f) {
  if (f.mode == mode::kReadOnly) return status::kAccessDenied;
  const FileSpec& spec = f.store->spec();
  if (!f.cur.has_record) return status::kInvalidPositioning;
  if (c.data_size < spec.record_length) return status::kDataBufferLength;
  const Key* key = nullptr;
  int key_index = -1;
  if (c.key_number != -1) {
    int st = KeyFor(f, c, &key, &key_index);
    if (st != status::kSuccess) return st;
  }
  const size_t size = spec.variable_length() ? c.data_size : spec.record_length;
  RecordStore::Entry& entry = f.scratch;
  entry.pos = f.cur.pos;
  entry.image.assign(reinterpret_cast<const char*>(c.data), size);
  {
    WriteGuard guard(f, entry.pos);
    if (guard.status() != status::kSuccess) return guard.status();
    int st = f.store->Update(entry.pos, f.cur.image, entry.image, guard.store_locks());
    if (st != status::kSuccess) return st;
  }
  if (f.single_lock == entry.pos) ReleaseSingle(f);
  if (c.key_number != -1) {
    SetCurrencyAfterWrite(f, key_index, entry);
    ReturnKey(c, *key, f.cur.image);
  } else {
    f.cur.image.swap(entry.image);
  }
  return status::kSuccess;
}

int DoDelete(const Call& c, OpenFile& f) {
  (void)c;
  if (f.mode == mode::kReadOnly) return status::kAccessDenied;
  if (!f.cur.has_record) return status::kInvalidPositioning;
  const int64_t pos = f.cur.pos;
  {
    WriteGuard guard(f, pos);
    if (guard.status() != status::kSuccess) return guard.status();
    int st = f.store->Delete(pos, f.cur.image, guard.store_locks());
    if (st != status::kSuccess) return st;
  }
  if (f.single_lock == pos) ReleaseSingle(f);
  ReleaseMultiple(f, pos);
  // The place on the key and in position order stays, so Next and Previous go on from
  // where the record was.
  f.cur.has_record = false;
  f.cur.image.clear();
  return status::kSuccess;
}

// Finds the record a keyed get names. Returns 0, 4, 7, 8, 9 or an error.
int Position(OpenFile& f, int op, int key_index, const Key& key, std::string_view key_value,
             RecordStore::Entry* entry) {
  using Seek = RecordStore::Seek;
  RecordStore& store = *f.store;
  if (op == op::kGetNext || op == op::kGetPrevious) {
    if (f.cur.key < 0) return status::kInvalidPositioning;
    if (f.cur.key != key.number) return status::kDifferentKeyNumber;
    if (!f.cur.on_key) return status::kInvalidPositioning;
    return store.SeekKey(key_index, op == op::kGetNext ? Seek::kAfter : Seek::kBefore, f.cur.key_value, f.cur.seq,
                         entry);
  }
  if (op == op::kGetFirst) return store.SeekKey(key_index, Seek::kFirst, {}, 0, entry);
  if (op == op::kGetLast) return store.SeekKey(key_index, Seek::kLast, {}, 0, entry);
  const std::string encoded = EncodeKeyValue(store.spec(), key, key_value);
  switch (op) {
    case op::kGetEqual: {
      int st = store.SeekKey(key_index, Seek::kEqualOrGreater, encoded, 0, entry);
      if (st == status::kEndOfFile || (st == status::kSuccess && entry->key != encoded)) return status::kKeyNotFound;
      return st;
    }
    case op::kGetGreater:
      return store.SeekKey(key_index, Seek::kGreater, encoded, 0, entry);
    case op::kGetGreaterOrEqual:
      return store.SeekKey(key_index, Seek::kEqualOrGreater, encoded, 0, entry);
    case op::kGetLess:
      return store.SeekKey(key_index, Seek::kLess, encoded, 0, entry);
    default:  // op::kGetLessOrEqual
      return store.SeekKey(key_index, Seek::kLessOrEqual, encoded, 0, entry);
  }
}

int DoGet(const Call& c, OpenFile& f) {
  const Key* key = nullptr;
  int key_index = -1;
  int st = KeyFor(f, c, &key, &key_index);
  if (st != status::kSuccess) return st;
  const int bias = c.get_key ? 0 : c.bias;
  st = CheckLockKind(f, bias);
  if (st != status::kSuccess) return st;
  // The key buffer is written only once the record is found.
  const std::string_view key_value(reinterpret_cast<const char*>(c.key), key->length);
  RecordStore::Entry& entry = f.scratch;
  for (int attempt = 0;; ++attempt) {
    st = Position(f, c.op, key_index, *key, key_value, &entry);
    if (st != status::kSuccess) return st;
    bool fresh = false;
    st = TakeLock(f, entry.pos, bias, &fresh);
    if (st != status::kSuccess) return st;
    if (!fresh) break;
    RecordStore::Entry again;
    st = Position(f, c.op, key_index, *key, key_value, &again);
    if (st == status::kSuccess && again.pos == entry.pos) {
      entry = std::move(again);
      break;
    }
    DropFreshLock(f, entry.pos, bias);
    if (st != status::kSuccess) return st;
    if (attempt >= kMaxLockRetries) return status::kRecordInUse;
  }
  SetCurrency(f, key_index, entry, Place::kInEntry);
  ReturnKey(c, *key, f.cur.image);
  if (c.get_key) return status::kSuccess;
  return ReturnRecord(c, f.cur.image);
}

int DoGetPosition(const Call& c, OpenFile& f) {
  if (!f.cur.has_record) return status::kInvalidPositioning;
  if (c.data_size < 4) return status::kDataBufferLength;
  PutU32(c.data, static_cast<uint32_t>(f.cur.pos));
  c.SetLength(4);
  return status::kSuccess;
}

int DoGetDirect(const Call& c, OpenFile& f) {
  if (c.data_size < 4) return status::kDataBufferLength;
  const Key* key = nullptr;
  int key_index = -1;
  int st = KeyFor(f, c, &key, &key_index);
  if (st != status::kSuccess) return st;
  st = CheckLockKind(f, c.bias);
  if (st != status::kSuccess) return st;
  RecordStore::Entry& entry = f.scratch;
  entry.pos = U32(c.data);
  if (entry.pos == 0) return status::kInvalidRecordAddress;
  bool fresh = false;
  st = TakeLock(f, entry.pos, c.bias, &fresh);
  if (st != status::kSuccess) return st;
  st = f.store->ReadRecord(entry.pos, &entry.image);
  if (st != status::kSuccess) {
    if (fresh) DropFreshLock(f, entry.pos, c.bias);
    return st;
  }
  SetCurrency(f, key_index, entry, Place::kLookUp);
  ReturnKey(c, *key, f.cur.image);
  return ReturnRecord(c, f.cur.image);
}

int DoStep(const Call& c, OpenFile& f) {
  using Step = RecordStore::Step;
  int st = CheckLockKind(f, c.bias);
  if (st != status::kSuccess) return st;
  Step how;
  switch (c.op) {
    case op::kStepFirst:
      how = Step::kFirst;
      break;
    case op::kStepLast:
      how = Step::kLast;
      break;
    case op::kStepNext:
      how = f.cur.physical ? Step::kAfter : Step::kFirst;
      break;
    default:
      how = f.cur.physical ? Step::kBefore : Step::kLast;
      break;
  }
  RecordStore::Entry& entry = f.scratch;
  for (int attempt = 0;; ++attempt) {
    st = f.store->StepRecord(how, f.cur.pos, &entry);
    if (st != status::kSuccess) return st;
    bool fresh = false;
    st = TakeLock(f, entry.pos, c.bias, &fresh);
    if (st != status::kSuccess) return st;
    if (!fresh) break;
    RecordStore::Entry again;
    st = f.store->StepRecord(how, f.cur.pos, &again);
    if (st == status::kSuccess && again.pos == entry.pos) {
      entry = std::move(again);
      break;
    }
    DropFreshLock(f, entry.pos, c.bias);
    if (st != status::kSuccess) return st;
    if (attempt >= kMaxLockRetries) return status::kRecordInUse;
  }
  SetCurrency(f, -1, entry, Place::kLookUp);
  return ReturnRecord(c, f.cur.image);
}

int DoExtended(const Call& c, OpenFile& f) {
  using Seek = RecordStore::Seek;
  const Key* key = nullptr;
  int key_index = c.key_number < 0 ? -1 : f.store->spec().KeyIndex(c.key_number);
  if (key_index < 0) return status::kInvalidKeyNumber;
  key = &f.store->spec().keys[key_index];
  if (c.bias != 0 && IsSingle(c.bias)) return status::kInvalidOperation;
  int st = CheckLockKind(f, c.bias);
  if (st != status::kSuccess) return st;
  ExtendedRequest request;
  st = ParseExtendedRequest(c.data, c.data_size, &request);
  if (st != status::kSuccess) return st;
  if (request.MaxReplyBytes() > c.data_size) return status::kDataBufferLength;
  if (f.cur.key < 0) return status::kInvalidPositioning;
  if (f.cur.key != key->number) return status::kDifferentKeyNumber;
  if (!f.cur.on_key) return status::kInvalidPositioning;

  const FileSpec& spec = f.store->spec();
  const CollatingTable* sequence = nullptr;
  for (const Segment& seg : key->segments) {
    if ((seg.flags & keyflag::kAlternateSequence) && seg.sequence < spec.sequences.size()) {
      sequence = &spec.sequences[seg.sequence];
      break;
    }
  }
  if (!sequence && !spec.sequences.empty()) sequence = &spec.sequences[0];

  const bool forward = c.op == op::kGetNextExtended;
  std::string batch(2, '\0');
  int found = 0, rejected = 0;
  RecordStore::Entry entry;
  bool have_entry = false;
  // "UC" examines the current record first, when it is still there.
  if (request.from_current && f.cur.has_record) {
    std::string place;
    int64_t seq = 0;
    if (f.store->IndexEntry(key_index, f.cur.pos, &place, &seq) == status::kSuccess && place == f.cur.key_value &&
        seq == f.cur.seq && f.store->ReadRecord(f.cur.pos, &entry.image) == status::kSuccess) {
      entry.key = place;
      entry.seq = seq;
      entry.pos = f.cur.pos;
      have_entry = true;
    }
  }
  std::string place = f.cur.key_value;
  int64_t place_seq = f.cur.seq;
  st = status::kSuccess;
  for (;;) {
    if (!have_entry) {
      st = f.store->SeekKey(key_index, forward ? Seek::kAfter : Seek::kBefore, place, place_seq, &entry);
      if (st != status::kSuccess) break;
    }
    have_entry = false;
    place = entry.key;
    place_seq = entry.seq;
    SetCurrency(f, key_index, entry, Place::kInEntry);
    if (PassesFilter(request, sequence, f.cur.image)) {
      bool fresh = false;
      st = TakeLock(f, f.cur.pos, c.bias, &fresh);
      if (st != status::kSuccess) break;
      if (fresh && f.store->ReadRecord(f.cur.pos, &f.cur.image) != status::kSuccess) {
        DropFreshLock(f, f.cur.pos, c.bias);
        f.cur.has_record = false;
        continue;
      }
      AppendExtracted(request, f.cur.pos, f.cur.image, &batch);
      if (++found == request.records_wanted) break;
    } else if (++rejected >= request.max_reject) {
      st = status::kRejectCountReached;
      break;
    }
  }
  PutU16(reinterpret_cast<uint8_t*>(batch.data()), static_cast<uint16_t>(found));
  std::memcpy(c.data, batch.data(), batch.size());
  c.SetLength(static_cast<uint32_t>(batch.size()));
  return st;
}

void ReleaseGroupLocks(uint64_t id) {
  std::lock_guard<std::recursive_mutex> lock(Files().mu);
  auto found = Files().files.find(id);
  if (found == Files().files.end()) return;  // closed meanwhile: its locks went with it
  OpenFile& f = *found->second;
  for (int64_t pos : f.group_locks) {
    if (!HoldsLock(f, pos)) f.locks->UnlockRecord(pos);
  }
  f.group_locks.clear();
}

// Keeps multiple locks past their release until the pending group ends.
void KeepForGroup(OpenFile& f, std::set<int64_t> positions) {
  const bool first = f.group_locks.empty();
  for (int64_t pos : positions) {
    if (f.multiple_locks.erase(pos) > 0) f.group_locks.insert(pos);
  }
  if (first && !f.group_locks.empty()) {
    const uint64_t id = f.id;
    AtGroupEnd([id] { ReleaseGroupLocks(id); });
  }
}

int DoUnlock(const Call& c, OpenFile& f) {
  if ((c.key_number == -1 || c.key_number == -2) && GroupPending()) {
    if (c.key_number == -1 && c.data_size < 4) return status::kDataBufferLength;
    KeepForGroup(f, c.key_number == -1 ? std::set<int64_t>{static_cast<int64_t>(U32(c.data))} : f.multiple_locks);
    return status::kSuccess;
  }
  if (c.key_number == -1) {
    if (c.data_size < 4) return status::kDataBufferLength;
    ReleaseMultiple(f, U32(c.data));
  } else if (c.key_number == -2) {
    ReleaseAllMultiple(f);
  } else if (c.key_number >= 0) {
    ReleaseSingle(f);
  } else {
    return status::kInvalidKeyNumber;
  }
  return status::kSuccess;
}

int DoVersion(const Call& c) {
  if (c.data_size < 5) return status::kDataBufferLength;
  PutU16(c.data, kVersion);
  PutU16(c.data + 2, kRevision);
  c.data[4] = static_cast<uint8_t>(kPlatform);
  c.SetLength(5);
  return status::kSuccess;
}

// Splits the operation into base code, get-key flag and bias; false when unknown.
bool Decode(uint16_t operation, Call* c) {
  int base = operation % 100;
  int bias = operation - base;
  if (bias > bias::kNoWaitWrite) return false;
  if (base >= op::kGetKeyBias) {
    base -= op::kGetKeyBias;
    if (base < op::kGetEqual || base > op::kGetLast) return false;
    c->get_key = true;
  }
  c->op = base;
  c->bias = bias;
  if (bias == 0) return true;
  if (bias == bias::kNoWaitWrite) return IsWriteOp(base);
  switch (base) {
    case op::kGetEqual:
    case op::kGetNext:
    case op::kGetPrevious:
    case op::kGetGreater:
    case op::kGetGreaterOrEqual:
    case op::kGetLess:
    case op::kGetLessOrEqual:
    case op::kGetFirst:
    case op::kGetLast:
    case op::kGetDirect:
    case op::kStepNext:
    case op::kStepFirst:
    case op::kStepLast:
    case op::kStepPrevious:
    case op::kGetNextExtended:
    case op::kGetPreviousExtended:
      return true;
    default:
      return false;
  }
}

int Dispatch(Call& c) {
  switch (c.op) {
    case op::kOpen:
      return DoOpen(c);
    case op::kCreate:
      return DoCreate(c);
    case op::kVersion:
      return DoVersion(c);
    case op::kReset:
    case op::kStop:
      // An open unit of work is given up, not committed piecemeal by the closes; the
      // units that ended before it are committed.
      AbortUnit();
      CommitGroup();
      CloseAllOfThisProcess();
      return status::kSuccess;
    case op::kBeginTransaction:
      return BeginUnit();
    case op::kEndTransaction:
      return EndUnit();
    case op::kAbortTransaction:
      return AbortUnit();
    case op::kClose:
      return DoClose(c);
    default:
      break;
  }
  const bool known = (c.op >= op::kInsert && c.op <= op::kGetLast) || c.op == op::kStat || c.op == op::kGetPosition ||
                     c.op == op::kGetDirect || c.op == op::kStepNext || c.op == op::kUnlock ||
                     (c.op >= op::kStepFirst && c.op <= op::kGetPreviousExtended);
  if (!known) return status::kInvalidOperation;
  OpenFile* f = FindFile(c);
  if (!f) return status::kFileNotOpen;
  switch (c.op) {
    case op::kInsert:
      return DoInsert(c, *f);
    case op::kUpdate:
      return DoUpdate(c, *f);
    case op::kDelete:
      return DoDelete(c, *f);
    case op::kStat:
      return DoStat(c, *f);
    case op::kGetPosition:
      return DoGetPosition(c, *f);
    case op::kGetDirect:
      return DoGetDirect(c, *f);
    case op::kStepNext:
    case op::kStepFirst:
    case op::kStepLast:
    case op::kStepPrevious:
      return DoStep(c, *f);
    case op::kUnlock:
      return DoUnlock(c, *f);
    case op::kGetNextExtended:
    case op::kGetPreviousExtended:
      return DoExtended(c, *f);
    default:
      return DoGet(c, *f);
  }
}

}  // namespace
}  // namespace recman

extern "C" int16_t BTRCALL(uint16_t operation, void* position_block, void* data_buffer, uint32_t* data_length,
                           void* key_buffer, uint8_t key_length, int8_t key_number) {
  using namespace recman;
  Call c;
  if (!Decode(operation, &c)) return status::kInvalidOperation;
  c.block = static_cast<uint8_t*>(position_block);
  c.data_length = data_length;
  c.data = static_cast<uint8_t*>(data_buffer);
  c.data_size = (c.data && data_length) ? *data_length : 0;
  c.key = static_cast<uint8_t*>(key_buffer);
  c.key_size = c.key ? key_length : 0;
  c.key_number = key_number;
  try {
    std::lock_guard<std::recursive_mutex> lock(Files().mu);
    BeginCallReason();
    const int st = Dispatch(c);
    EndCallReason(st);
    return static_cast<int16_t>(st);
  } catch (const std::bad_alloc&) {
    return status::kIoError;
  } catch (const std::exception&) {
    return status::kIoError;
  }
}

namespace recman {

int CommitGroupCall() {
  try {
    std::lock_guard<std::recursive_mutex> lock(Files().mu);
    BeginCallReason();
    const int st = CommitGroup();
    EndCallReason(st);
    return st;
  } catch (const std::bad_alloc&) {
    return status::kIoError;
  }
}

}  // namespace recman
