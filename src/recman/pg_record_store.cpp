/*
 * Implements a record file kept on a database server, on top of a PgSession shared by every file
 * of that server. PgRecordStore turns seeks, steps, reads, inserts, updates, deletes and counts
 * into prepared statements. While the folder's unit lock is held, it first consults the session's
 * SeekCache and then teaches it what each answer and write reveals. Server is the StoreSpace that
 * finds, lists, creates and removes catalogue rows and hands out ServerFileLocks, which map
 * open-mode and record locks onto the session's locks. Every write calls Join first, so that it
 * enters any open unit of work before the statement is sent.
 */
#include "recman/pg_record_store.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "recman/codes.h"
#include "recman/unit_of_work.h"

namespace recman {
namespace {

// The key entries of a record for the keys in `which` (indexes of spec.keys): the
// key numbers and duplicate flags as array texts, the encoded values (absent for a
// null value).
struct Entries {
  // Both texts start with "{" and Params closes them with "}", making array literals: a unique key
  // 1 and a duplicates key 3 give numbers "{1,3}" and dups "{f,t}".
  std::string numbers = "{";
  std::string dups = "{";
  std::vector<std::string> values;
  std::vector<bool> present;

  // The comma depends on values.size(), so the first key gets none. A null key still adds its
  // number and an empty value with `present` false, so values and present stay parallel and the
  // array holds a null there.
  void Add(const Key& key, bool indexed, std::string encoded) {
    if (values.size() > 0) {
      numbers += ',';
      dups += ',';
    }
    numbers += std::to_string(key.number);
    dups += key.duplicates() ? 't' : 'f';
    values.push_back(std::move(encoded));
    present.push_back(indexed);
  }
  // The order is key numbers, values, duplicate flags, as the insert and update statements take
  // them after their leading parameters.
  std::vector<PgParam> Params() { return {PgText(numbers + "}"), PgByteaArray(values, present), PgText(dups + "}")}; }
};

// Holds one count of the folder's unit lock. Destroying it releases that count, and the shared
// session stays alive as long as the lock does.
class FolderLock final : public HeldLock {
 public:
  FolderLock(std::shared_ptr<PgSession> session, std::string folder)
      : session_(std::move(session)), folder_(std::move(folder)) {}
  ~FolderLock() override { session_->ReleaseFolderLock(folder_); }

 private:
  std::shared_ptr<PgSession> session_;
  std::string folder_;
};

// The locks of one open file: advisory locks of the process's session, with the
// conflicts between this process's position blocks kept by the session.
class ServerFileLocks final : public FileLocks {
 public:
  ServerFileLocks(std::shared_ptr<PgSession> session, std::string name)
      : session_(std::move(session)), name_(std::move(name)) {}
  ~ServerFileLocks() override { Close(); }

  // Close comes first, so reopening drops any earlier locks. FileId makes a catalogue row if none
  // exists, which gives every name a tag. Only kTaken marks the file open and records the mode, so
  // Close later releases the same mode.
  Result Open(bool exclusive) override {
    Close();
    int32_t id = 0;
    if (session_->FileId(name_, &id) != status::kSuccess || session_->FileLockTag(id, &tag_) != status::kSuccess)
      return Result::kError;
    const Result result = Converted(session_->TakeOpenLock(tag_, exclusive));
    if (result == Result::kTaken) {
      open_ = true;
      exclusive_ = exclusive;
    }
    return result;
  }
  bool is_open() const override { return open_; }
  Result LockRecord(int64_t pos, bool wait) override {
    if (!open_) return Result::kError;
    // `this` tells the session which open file holds the lock, so two open files of one process
    // conflict. held_ remembers positions so that Close can release them all.
    const Result result = Converted(session_->TakeRecordLock(tag_, pos, this, wait));
    if (result == Result::kTaken) held_.insert(pos);
    return result;
  }
  void UnlockRecord(int64_t pos) override {
    // Only a position this object took is released; unlocking one it does not hold does nothing.
    if (held_.erase(pos) > 0) session_->ReleaseRecordLock(tag_, pos, this);
  }
  // Two lock sets name the same file only when both are open in the same session with the same
  // tag; a different FileLocks type never matches.
  bool SameFile(const FileLocks& other) const override {
    const auto* theirs = dynamic_cast<const ServerFileLocks*>(&other);
    return theirs != nullptr && open_ && theirs->open_ && theirs->session_ == session_ && theirs->tag_ == tag_;
  }
  // Record locks go before the open lock. The open_ check makes a second Close, including the
  // destructor's, do nothing.
  void Close() override {
    if (!open_) return;
    for (int64_t pos : held_) session_->ReleaseRecordLock(tag_, pos, this);
    held_.clear();
    session_->ReleaseOpenLock(tag_, exclusive_);
    open_ = false;
  }

 private:
  // Any LockResult not named here becomes kError.
  static Result Converted(PgSession::LockResult r) {
    switch (r) {
      case PgSession::LockResult::kTaken:
        return Result::kTaken;
      case PgSession::LockResult::kHeldShared:
        return Result::kHeldShared;
      case PgSession::LockResult::kHeldExclusive:
        return Result::kHeldExclusive;
      case PgSession::LockResult::kDeadlock:
        return Result::kDeadlock;
      default:
        return Result::kError;
    }
  }

  std::shared_ptr<PgSession> session_;
  std::string name_;
  int32_t tag_ = 0;
  bool open_ = false;
  bool exclusive_ = false;
  std::set<int64_t> held_;
};

class Server final : public StoreSpace {
 public:
  explicit Server(std::shared_ptr<PgSession> session) : session_(std::move(session)) {}

  bool on_server() const override { return true; }

  // The find row carries the id in column 0 and the format in column 1. A catalogue row whose
  // format is null, as FileId or Remove leaves it, counts as no file.
  int Exists(std::string_view name) override {
    PgRows rows;
    const int st = session_->Run(PgStatement::kFileFind, {PgText(ServerFileName(name))}, &rows);
    if (st != status::kSuccess) return st;
    return rows.size() == 1 && !rows.IsNull(0, 1) ? status::kSuccess : status::kFileNotFound;
  }
  int CanCreate(std::string_view) override { return status::kSuccess; }  // no folders on the server
  int List(std::vector<std::string>* names) override {
    PgRows rows;
    const int st = session_->Run(PgStatement::kFileList, {}, &rows);
    if (st != status::kSuccess) return st;
    // Names are appended to whatever `names` already holds.
    for (int r = 0; r < rows.size(); ++r) names->emplace_back(rows.Bytes(r, 0));
    return status::kSuccess;
  }
  // The name is canonicalised, so two spellings of one path share locks. The folder's key is
  // learnt now, while the session is likely outside a transaction.
  std::unique_ptr<FileLocks> Locks(std::string_view name) override {
    std::string canonical = ServerFileName(name);
    session_->LearnFolderKey(ServerFolderName(canonical));
    return std::make_unique<ServerFileLocks>(session_, std::move(canonical));
  }
  int Open(std::string_view name, std::unique_ptr<RecordStore>* out) override {
    return PgRecordStore::Open(session_, ServerFileName(name), out);
  }
  // The catalogue row is found or made, then reset with the format line and the specification
  // bytes. Any failure, of either step, is reported as kCreateIoError.
  int Create(std::string_view name, const FileSpec& spec) override {
    int32_t id = 0;
    if (session_->FileId(ServerFileName(name), &id) != status::kSuccess) return status::kCreateIoError;
    const int st = session_->Run(PgStatement::kFileReset, {PgInt4(id), PgText(kFormatLine), PgBytes(spec.bytes)});
    return st == status::kSuccess ? status::kSuccess : status::kCreateIoError;
  }
  int Remove(std::string_view name) override {
    PgRows rows;
    int st = session_->Run(PgStatement::kFileFind, {PgText(ServerFileName(name))}, &rows);
    if (st != status::kSuccess || rows.size() != 1) return st;
    // The catalogue row stays (its id keys the file's locks); without format and
    // specification it names no file.
    PgParam none;
    none.null = true;
    // The id goes first, then null format and null specification.
    return session_->Run(PgStatement::kFileReset, {PgInt4(static_cast<int32_t>(rows.Int(0, 0))), none, none});
  }

 private:
  std::shared_ptr<PgSession> session_;
};

// This is the largest unsigned 32-bit value: positions must fit in the second record-lock key
// (LockKeys) and in the server's counter range checked by ForeseeInsert.
constexpr int64_t kMaxPosition = 0xFFFFFFFFLL;

}  // namespace

// Tab-separated: "server", the connection string, then the canonical name.
std::string ServerLocator(const std::string& conninfo, const std::string& name) {
  return "server\t" + conninfo + "\t" + name;
}

// The split uses the last tab, so a connection string may hold tabs but a name may not.
// "server\tdb=x\tC:\A\F.DAT" gives "db=x" and "C:\A\F.DAT". With no second tab, rfind finds the
// prefix's own tab at 6, below 7, and the call fails.
bool SplitServerLocator(const std::string& locator, std::string* conninfo, std::string* name) {
  constexpr std::string_view kPrefix = "server\t";
  if (locator.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  const size_t last = locator.rfind('\t');
  if (last < kPrefix.size()) return false;
  *conninfo = locator.substr(kPrefix.size(), last - kPrefix.size());
  *name = locator.substr(last + 1);
  return true;
}

std::shared_ptr<StoreSpace> PgSpace(const std::string& conninfo, std::string* error) {
  // The session is the process's one per connection string, so spaces for the same server share
  // it.
  std::shared_ptr<PgSession> session = PgSession::For(conninfo, error);
  if (!session) return nullptr;
  return std::make_shared<Server>(std::move(session));
}

// ---- the store -------------------------------------------------------------------

PgRecordStore::~PgRecordStore() {
  // A store outside a unit transaction has nothing to hand back.
  if (!in_unit_) return;
  // The session's transaction holds the other files of the unit too: only the last of
  // them commits it early, as a file that closes in a unit does.
  if (session_->unit_members() > 1) {
    session_->LeaveUnitMember();
    in_unit_ = false;
    DropFromUnit(this);
  } else {
    LeaveUnit(this);
  }
}

// The file must have exactly one catalogue row, a non-null format equal to kFormatLine, and a
// specification that parses; otherwise nothing is written to `out`.
int PgRecordStore::Open(std::shared_ptr<PgSession> session, const std::string& name,
                        std::unique_ptr<RecordStore>* out) {
  PgRows rows;
  int st = session->Run(PgStatement::kFileFind, {PgText(name)}, &rows);
  if (st != status::kSuccess) return st;
  if (rows.size() != 1 || rows.IsNull(0, 1)) return status::kFileNotFound;
  if (rows.Bytes(0, 1) != kFormatLine || rows.IsNull(0, 2)) return status::kNotARecordFile;
  const std::string_view spec_bytes = rows.Bytes(0, 2);
  FileSpec spec;
  if (ParseFileSpec(reinterpret_cast<const uint8_t*>(spec_bytes.data()), spec_bytes.size(), &spec) !=
      status::kSuccess) {
    return status::kNotARecordFile;
  }
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<PgRecordStore> store(new PgRecordStore());
  store->id_ = static_cast<int32_t>(rows.Int(0, 0));
  store->name_ = name;
  store->folder_ = ServerFolderName(name);
  store->locator_ = ServerLocator(session->conninfo(), name);
  store->session_ = std::move(session);
  // A missing tag fails the open before `out` is touched.
  if (const int st = store->session_->FileLockTag(store->id_, &store->tag_); st != status::kSuccess) return st;
  store->counts_ = CountsFor(name);
  store->SetSpec(std::move(spec));
  *out = std::move(store);
  return status::kSuccess;
}

// JoinUnit reports its status through `st`.
int PgRecordStore::Join() {
  int st = status::kSuccess;
  JoinUnit(this, &st);
  return st;
}

int PgRecordStore::BeginUnitSavepoint() {
  session_->StartUnitSavepoint();
  return status::kSuccess;
}
int PgRecordStore::ReleaseUnitSavepoint() {
  session_->ReleaseUnitSavepoint();
  return status::kSuccess;
}
void PgRecordStore::RollbackUnitSavepoint() { session_->RollbackUnitSavepoint(); }

int PgRecordStore::BeginUnitTransaction() {
  // Beginning twice does nothing; the session counts one member per store that begins.
  if (in_unit_) return status::kSuccess;
  const int st = session_->BeginUnit();
  if (st == status::kSuccess) in_unit_ = true;
  return st;
}

int PgRecordStore::CommitUnitTransaction() {
  if (!in_unit_) return status::kSuccess;
  // The flag drops before the commit, so a failed commit does not leave the store marked as in the
  // unit.
  in_unit_ = false;
  return session_->CommitUnit();
}

void PgRecordStore::RollbackUnitTransaction() {
  if (!in_unit_) return;
  in_unit_ = false;
  session_->RollbackUnit();
}

std::string PgRecordStore::unit_lock_key() const {
  return ServerLocator(session_->conninfo(), ServerFolderName(name_));
}

std::unique_ptr<HeldLock> PgRecordStore::TakeUnitLock() {
  const std::string folder = ServerFolderName(name_);
  if (!session_->TakeFolderLock(folder)) return nullptr;
  return std::make_unique<FolderLock>(session_, folder);
}

// Only kEqualOrGreater uses the cache, and only while the folder's unit lock is held; other seek
// kinds always go to the server.
int PgRecordStore::SeekKey(int key_index, Seek how, std::string_view key, int64_t seq, Entry* out) {
  if (key_index < 0 || key_index >= static_cast<int>(spec_.keys.size())) return status::kInvalidKeyNumber;
  const int16_t key_number = static_cast<int16_t>(spec_.keys[key_index].number);
  SeekCache* answers = how == Seek::kEqualOrGreater ? session_->SeekAnswers(folder_) : nullptr;
  if (answers != nullptr) {
    if (const SeekCache::Found* found = answers->Lookup(id_, key_number, key)) {
      if (found->none) return status::kEndOfFile;
      out->key = found->key;
      out->seq = found->seq;
      out->pos = found->pos;
      out->image = found->image;
      return status::kSuccess;
    }
  }
  // The statement is picked by offset from kSeekFirst, which relies on Seek's enumerators
  // following the order kSeekFirst through kSeekBefore.
  const int index = static_cast<int>(how);
  std::vector<PgParam> params = {PgInt4(id_), PgInt2(key_number)};
  // First and last need only the file and key number; the others need the value, and after or
  // before also need the sequence to step past duplicates.
  if (how != Seek::kFirst && how != Seek::kLast) params.push_back(PgBytes(key));
  if (how == Seek::kAfter || how == Seek::kBefore) params.push_back(PgInt8(seq));
  Count(&StoreCounts::reads);
  PgRows rows;
  const int st =
      session_->Run(static_cast<PgStatement>(static_cast<int>(PgStatement::kSeekFirst) + index), params, &rows);
  if (st != status::kSuccess) return st;
  // A miss is cached as `none`, so the same seek again answers kEndOfFile without the server.
  if (rows.size() == 0) {
    if (answers != nullptr) {
      SeekCache::Found none;
      none.none = true;
      answers->Learn(id_, key_number, key, std::move(none));
    }
    return status::kEndOfFile;
  }
  // The result columns are key value, sequence, position, image.
  rows.Bytes(0, 0, &out->key);
  out->seq = rows.Int(0, 1);
  out->pos = rows.Int(0, 2);
  rows.Bytes(0, 3, &out->image);
  if (answers != nullptr) {
    answers->Learn(id_, key_number, key,
                   SeekCache::Found{.key = out->key, .seq = out->seq, .pos = out->pos, .image = out->image});
  }
  return status::kSuccess;
}

// This walks records by position, not by key, using the same enum-offset choice from kStepFirst;
// the entry has no key, so key is cleared and seq set to 0.
int PgRecordStore::StepRecord(Step how, int64_t pos, Entry* out) {
  std::vector<PgParam> params = {PgInt4(id_)};
  if (how == Step::kAfter || how == Step::kBefore) params.push_back(PgInt8(pos));
  Count(&StoreCounts::reads);
  PgRows rows;
  const int st = session_->Run(
      static_cast<PgStatement>(static_cast<int>(PgStatement::kStepFirst) + static_cast<int>(how)), params, &rows);
  if (st != status::kSuccess) return st;
  if (rows.size() == 0) return status::kEndOfFile;
  out->key.clear();
  out->seq = 0;
  out->pos = rows.Int(0, 0);
  rows.Bytes(0, 1, &out->image);
  return status::kSuccess;
}

// The image cache is used only under the folder's unit lock; a read served from it counts no
// server read.
int PgRecordStore::ReadRecord(int64_t pos, std::string* image) {
  SeekCache* known = session_->SeekAnswers(folder_);
  if (known != nullptr) {
    if (const std::string* found = known->Image(id_, pos)) {
      *image = *found;
      return status::kSuccess;
    }
  }
  Count(&StoreCounts::reads);
  const int st = ReadImage(pos, image);
  if (st == status::kSuccess && known != nullptr) known->LearnImage(id_, pos, *image);
  return st;
}

// Rows with a null key column made no entry. Sorting lets the result compare equal to
// ForeseeInsert's prediction.
PgRecordStore::NewEntries PgRecordStore::EntriesOf(const PgRows& rows, int key_column) {
  NewEntries made;
  for (int r = 0; r < rows.size(); ++r) {
    if (!rows.IsNull(r, key_column)) made.emplace_back(rows.Int(r, key_column), rows.Int(r, key_column + 1));
  }
  std::sort(made.begin(), made.end());
  return made;
}

// The image is learnt, each reported entry's sequence is stored in places_, and the entry is
// learnt in the cache. Key numbers not in the specification are skipped.
void PgRecordStore::NoteNewEntries(int64_t pos, std::string_view image, const NewEntries& made,
                                   const std::vector<bool>& written) {
  SeekCache* known = session_->SeekAnswers(folder_);
  if (known != nullptr) known->LearnImage(id_, pos, image);
  std::vector<bool> told(spec_.keys.size());
  for (const auto& [number, seq] : made) {
    const int16_t key_number = static_cast<int16_t>(number);
    const int index = spec_.KeyIndex(key_number);
    if (index < 0) continue;
    KeyPlace& place = places_[index];
    place.seq = seq;
    told[index] = true;
    if (known == nullptr) continue;
    known->EntryAdded(id_, key_number, place.key, place.seq, pos, image);
    known->LearnPlace(id_, pos, key_number, place.key, place.seq);
  }
  for (size_t i = 0; i < spec_.keys.size() && known != nullptr; ++i) {
    // An entry the server did not tell of: what it may have changed is forgotten.
    if (written[i] && !told[i]) known->KeyWritten(id_, static_cast<int16_t>(spec_.keys[i].number), places_[i].key);
  }
}

// An empty result means no record at that position: kInvalidRecordAddress.
int PgRecordStore::ReadImage(int64_t pos, std::string* image) {
  PgRows rows;
  const int st = session_->Run(PgStatement::kRead, {PgInt4(id_), PgInt8(pos)}, &rows);
  if (st != status::kSuccess) return st;
  if (rows.size() == 0) return status::kInvalidRecordAddress;
  rows.Bytes(0, 0, image);
  return status::kSuccess;
}

// A cached place for this record and key answers without the server. An empty result means the
// record has no entry in that key, as for a null key value.
int PgRecordStore::IndexEntry(int key_index, int64_t pos, std::string* key, int64_t* seq) {
  if (key_index < 0 || key_index >= static_cast<int>(spec_.keys.size())) return status::kInvalidKeyNumber;
  const int16_t key_number = static_cast<int16_t>(spec_.keys[key_index].number);
  SeekCache* known = session_->SeekAnswers(folder_);
  if (known != nullptr && known->Place(id_, pos, key_number, key, seq)) return status::kSuccess;
  Count(&StoreCounts::reads);
  PgRows rows;
  const int st = session_->Run(PgStatement::kIndexEntry, {PgInt4(id_), PgInt8(pos), PgInt2(key_number)}, &rows);
  if (st != status::kSuccess) return st;
  if (rows.size() == 0) return status::kEndOfFile;
  rows.Bytes(0, 0, key);
  *seq = rows.Int(0, 1);
  if (known != nullptr) known->LearnPlace(id_, pos, key_number, *key, *seq);
  return status::kSuccess;
}

// At position 0, the server chooses the position.
int PgRecordStore::Insert(std::string_view image, int64_t* pos) { return InsertAt(image, 0, pos); }

int PgRecordStore::Reinsert(int64_t pos, std::string_view image) {
  // Valid positions run from 1 to kMaxPosition.
  if (pos <= 0 || pos > kMaxPosition) return status::kInvalidRecordAddress;
  int64_t stored = 0;
  return InsertAt(image, pos, &stored);
}

// Join comes before the key places are computed. Every key's place is reset to this image's
// encoded value, or to not indexed for a null value, with sequence unknown (0).
int PgRecordStore::InsertAt(std::string_view image, int64_t at, int64_t* pos) {
  int st = Join();
  if (st != status::kSuccess) return st;
  Entries entries;
  for (size_t i = 0; i < spec_.keys.size(); ++i) {
    const Key& key = spec_.keys[i];
    const std::string value = KeyValue(key, image);
    KeyPlace& place = places_[i];
    place.known = true;
    place.indexed = !IsNullKeyValue(key, value);
    place.key = place.indexed ? EncodeKeyValue(spec_, key, value) : std::string();
    place.seq = 0;
    entries.Add(key, place.indexed, place.key);
  }
  // The parameters are id, image, the three entry arrays, then the wanted position (0 for any).
  std::vector<PgParam> params = {PgInt4(id_), PgBytes(image)};
  for (PgParam& p : entries.Params()) params.push_back(std::move(p));
  params.push_back(PgInt8(at));
  int64_t new_pos = 0;
  NewEntries made;
  // A prediction is attempted only inside the unit and for a fresh insert, never for a reinsert at
  // a given position.
  SeekCache* known = in_unit_ && at == 0 ? session_->SeekAnswers(folder_) : nullptr;
  // When predicted, the insert is sent without waiting. Its later answer must report the same
  // position and sorted entries, or the session breaks and the unit cannot commit.
  const bool foreseen = known != nullptr && ForeseeInsert(*known, &new_pos, &made) &&
                        session_->Defer(PgStatement::kInsert, params, true, [new_pos, made](const PgRows& rows) {
                          return rows.size() > 0 && rows.Int(0, 0) == new_pos && EntriesOf(rows, 1) == made;
                        });
  if (!foreseen) {
    PgRows rows;
    st = session_->Run(PgStatement::kInsert, params, &rows);
    // On failure, everything cached for the file and every key place is dropped, since what the
    // server did is unknown.
    if (st != status::kSuccess || rows.size() == 0) {
      session_->seek_cache().ForgetFile(id_);
      for (KeyPlace& place : places_) place.known = false;
      if (st != status::kSuccess) return st;
      // No row means, for a fresh insert, that positions ran out; for a reinsert, that the file is
      // gone.
      return at == 0 ? status::kDiskFull : status::kIoError;  // positions used up, or no such file
    }
    new_pos = rows.Int(0, 0);
    made = EntriesOf(rows, 1);
  }
  if (SeekCache* answers = session_->SeekAnswers(folder_)) {
    // The server's counter: the last position given, or a larger one put back.
    if (at == 0) {
      // If insert got position 41, the cache learns 42. If a reinsert at 100 happens while 42 is
      // known, the cache learns max(42, 101) = 101; a reinsert at 10 leaves 42.
      answers->LearnNextPosition(id_, new_pos + 1);
    } else if (const std::optional<int64_t> next = answers->NextPosition(id_)) {
      answers->LearnNextPosition(id_, std::max(*next, at + 1));
    }
  }
  session_->seek_cache().RecordChanged(id_, new_pos);  // a position given again (an undo)
  std::vector<bool> written(spec_.keys.size());
  // A key wrote an entry exactly when its value was not null.
  for (size_t i = 0; i < spec_.keys.size(); ++i) written[i] = places_[i].indexed;
  NoteNewEntries(new_pos, image, made, written);
  Count(&StoreCounts::inserts);
  *pos = new_pos;
  // The unit is told of the insert with no old image.
  if (in_unit_) NoteUnitWrite(this, 'I', new_pos, {}, image);
  CrashPoint();
  return status::kSuccess;
}

// A prediction needs a learnt next position within range. Each indexed key needs a cached seek for
// its exact value that found either nothing or a different value. Cached "C" for a seek of "B"
// means no "B" exists, so a unique key predicts sequence 0, a duplicates key 1.
bool PgRecordStore::ForeseeInsert(const SeekCache& known, int64_t* pos, NewEntries* made) const {
  const std::optional<int64_t> next = known.NextPosition(id_);
  if (!next || *next > kMaxPosition) return false;
  made->clear();
  for (size_t i = 0; i < spec_.keys.size(); ++i) {
    const KeyPlace& place = places_[i];
    if (!place.indexed) continue;
    const int16_t number = static_cast<int16_t>(spec_.keys[i].number);
    const SeekCache::Found* found = known.Lookup(id_, number, place.key);
    if (found == nullptr || (!found->none && found->key == place.key)) return false;
    // No entry holds the value: a unique key takes sequence 0, a key with duplicates
    // starts its value at 1.
    made->emplace_back(number, spec_.keys[i].duplicates() ? 1 : 0);
  }
  // Sorted to match EntriesOf's order for the later comparison.
  std::sort(made->begin(), made->end());
  *pos = *next;
  return true;
}

bool PgRecordStore::LocksInWrite() const {
  // A file not yet in the open unit asks for the lock before joining it, as the files
  // do: a refused write must not make it join (and take the folder's unit lock).
  return in_unit_ || !UnitOpen();
}

// The second key is the position's low 32 bits read as int4; up to kMaxPosition this is one to
// one, with 0xFFFFFFFF sent as -1.
std::vector<PgParam> PgRecordStore::LockKeys(int64_t pos) const {
  return {PgInt4(tag_), PgInt4(static_cast<int32_t>(static_cast<uint32_t>(pos)))};
}

std::vector<PgParam> PgRecordStore::WriteLock(int64_t pos, bool take_lock) const {
  // Mode 0 takes no lock, 1 a transaction lock outside a unit, and 2 a session lock inside one.
  std::vector<PgParam> lock = {PgInt2(!take_lock ? 0 : session_->in_unit() ? 2 : 1)};
  for (PgParam& key : LockKeys(pos)) lock.push_back(std::move(key));
  return lock;
}

void PgRecordStore::UnlockAfterFailure(int64_t pos, bool take_lock) {
  // A session lock (mode 2) outlives the failed statement that took it; a transaction
  // lock went with the failed transaction. Nobody else in this process holds the
  // record (the caller asked), so the unlock undoes only the statement's lock, or
  // finds nothing to undo.
  if (take_lock && session_->in_unit()) session_->Run(PgStatement::kUnlock, LockKeys(pos));
}

// The lock parameters go after the statement's own, in WriteLock's order.
int PgRecordStore::RunLockedWrite(PgStatement statement, std::vector<PgParam> params, int64_t pos, bool take_lock,
                                  PgRows* rows) {
  std::vector<PgParam> lock = WriteLock(pos, take_lock);
  params.insert(params.end(), std::make_move_iterator(lock.begin()), std::make_move_iterator(lock.end()));
  const int st = session_->Run(statement, params, rows);
  if (st != status::kSuccess) {
    UnlockAfterFailure(pos, take_lock);
    return st;
  }
  // The first row tells whether the lock was had, then the written position (null: none).
  if (rows->size() == 0) return status::kIoError;
  // Column 0 false means another holder has the record locked; a null column 1 means no row
  // matched the expected image.
  if (!rows->Bool(0, 0)) return status::kRecordInUse;
  if (rows->IsNull(0, 1)) return status::kConflict;
  return status::kSuccess;
}

// All key places are invalidated first; only keys whose value changes are rewritten, and `removed`
// lists their numbers for the server.
int PgRecordStore::Update(int64_t pos, std::string_view expected, std::string_view image, bool take_lock) {
  for (KeyPlace& place : places_) place.known = false;
  Entries entries;
  std::string removed = "{";
  std::vector<int> changed;
  bool unmodifiable = false;
  for (size_t i = 0; i < spec_.keys.size(); ++i) {
    const Key& key = spec_.keys[i];
    const std::string old_value = KeyValue(key, expected);
    const std::string new_value = KeyValue(key, image);
    const bool old_null = IsNullKeyValue(key, old_value);
    const bool now_null = IsNullKeyValue(key, new_value);
    std::string encoded = now_null ? std::string() : EncodeKeyValue(spec_, key, new_value);
    // A key differs when its null-ness changes or its encoding changes, so values that encode
    // alike count as unchanged.
    const bool differs = old_null != now_null || (!old_null && EncodeKeyValue(spec_, key, old_value) != encoded);
    if (!differs) continue;
    if (!key.modifiable()) unmodifiable = true;
    if (!changed.empty()) removed += ',';
    removed += std::to_string(key.number);
    changed.push_back(static_cast<int>(i));
    entries.Add(key, !now_null, std::move(encoded));
  }
  // A change to an unmodifiable key is never sent. The code only works out which status to give: a
  // record in use first, then a changed or missing record, else kModifiableKeyError.
  if (unmodifiable) {
    // A record another holder has locked answers that first, then one that changed
    // meanwhile.
    const std::vector<PgParam> lock = LockKeys(pos);
    if (take_lock) {
      PgRows got;
      if (session_->Run(PgStatement::kTryLock, lock, &got) != status::kSuccess || got.size() != 1) {
        return status::kIoError;
      }
      if (!got.Bool(0, 0)) return status::kRecordInUse;
    }
    std::string stored;
    const int st = ReadImage(pos, &stored);
    // The try-lock only probes; it is released as soon as the image is read.
    if (take_lock) session_->Run(PgStatement::kUnlock, lock);
    if (st == status::kInvalidRecordAddress || (st == status::kSuccess && stored != expected)) {
      return status::kConflict;
    }
    return st != status::kSuccess ? st : status::kModifiableKeyError;
  }
  int st = Join();
  if (st != status::kSuccess) return st;
  // The parameters are id, position, new image, expected image, removed key numbers, then the
  // changed keys' entry arrays.
  std::vector<PgParam> params = {PgInt4(id_), PgInt8(pos), PgBytes(image), PgBytes(expected), PgText(removed + "}")};
  for (PgParam& p : entries.Params()) params.push_back(std::move(p));
  PgRows rows;
  st = RunLockedWrite(PgStatement::kUpdate, std::move(params), pos, take_lock, &rows);
  if (st != status::kSuccess) {
    // A failed update drops everything cached for the file.
    session_->seek_cache().ForgetFile(id_);
    return st;
  }
  // What was learnt of the record through the keys it kept stays true, with its new image.
  std::vector<int16_t> changed_numbers;
  for (int c : changed) changed_numbers.push_back(static_cast<int16_t>(spec_.keys[c].number));
  session_->seek_cache().RecordRewritten(id_, pos, image, changed_numbers);
  std::vector<bool> written(spec_.keys.size());
  for (size_t c = 0; c < changed.size(); ++c) {
    KeyPlace& place = places_[changed[c]];
    place.known = true;
    // entries' arrays hold one element per changed key, so index c matches changed[c].
    place.indexed = entries.present[c];
    place.key = entries.values[c];
    place.seq = 0;
    written[changed[c]] = place.indexed;
  }
  // Its entries in the keys the update left alone stay as they were learnt.
  NoteNewEntries(pos, image, EntriesOf(rows, 2), written);
  Count(&StoreCounts::updates);
  // key_rewrites counts the keys whose value changed.
  Count(&StoreCounts::key_rewrites, static_cast<int64_t>(changed.size()));
  if (in_unit_) NoteUnitWrite(this, 'U', pos, expected, image);
  CrashPoint();
  return status::kSuccess;
}

int PgRecordStore::Delete(int64_t pos, std::string_view expected, bool take_lock) {
  // The cached record is forgotten before the statement runs, whether or not the delete succeeds.
  session_->seek_cache().RecordChanged(id_, pos);
  int st = Join();
  if (st != status::kSuccess) return st;
  PgRows rows;
  st = RunLockedWrite(PgStatement::kDelete, {PgInt4(id_), PgInt8(pos), PgBytes(expected)}, pos, take_lock, &rows);
  if (st != status::kSuccess) return st;
  Count(&StoreCounts::deletes);
  if (in_unit_) NoteUnitWrite(this, 'D', pos, expected, {});
  CrashPoint();
  return status::kSuccess;
}

// With no row, the count is 0.
int PgRecordStore::RecordCount(int64_t* count) {
  PgRows rows;
  const int st = session_->Run(PgStatement::kCount, {PgInt4(id_)}, &rows);
  if (st != status::kSuccess) return st;
  *count = rows.size() == 1 ? rows.Int(0, 0) : 0;
  return status::kSuccess;
}

// The key index is checked as in SeekKey; with no row, the count is 0.
int PgRecordStore::DistinctKeyCount(int key_index, int64_t* count) {
  if (key_index < 0 || key_index >= static_cast<int>(spec_.keys.size())) return status::kInvalidKeyNumber;
  PgRows rows;
  const int st = session_->Run(PgStatement::kDistinct,
                               {PgInt4(id_), PgInt2(static_cast<int16_t>(spec_.keys[key_index].number))}, &rows);
  if (st != status::kSuccess) return st;
  *count = rows.size() == 1 ? rows.Int(0, 0) : 0;
  return status::kSuccess;
}

}  // namespace recman
