// What the server store learnt from its key seeks and reads while it holds a folder's
// unit lock.
//
// A seek "first entry at or after K" that found the entry E (key value V) also tells
// that no entry lies in [K, V): any later seek for a K2 in [K, V] finds E too, and one
// that found nothing tells the same of every K2 >= K. The run looks a declaration up
// under many neighbouring keys and reads the same records again and again within a
// group; while the unit lock keeps every other workstation from writing the folder's
// files, these answers hold until this process writes, and each write forgets the
// answers it may change:
//   - an entry X inserted takes the place of what the seeks up to X found; a key value
//     written without its entry known (an update that gives a key a new value, a write
//     that failed) forgets the answers of that key whose range holds it;
//   - a record deleted at position P forgets the answers that found P; one rewritten
//     keeps those found through the keys whose value it kept, with its new image.
// Records read by position, and a record's entry in a key, are known in the same way:
// from the seeks that found them, the reads, and this process's own writes; a change of
// the record forgets them. So is each file's next insert position, from this process's
// inserts. Everything is forgotten when the unit lock goes or a savepoint is rolled
// back.
//
// Key values compare byte by byte, a shorter value first when it is a prefix of the
// longer (the server's bytea order). Memory is bounded: once it has learnt kMaxAnswers
// answers or records, or kMaxBytes of keys and images, the cache starts empty again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recman {

class SeekCache {
 public:
  static constexpr size_t kMaxAnswers = 20000;
  static constexpr size_t kMaxBytes = size_t{8} << 20;

  struct Found {
    bool none = false;  // no entry at or after the sought value
    std::string key;    // the entry's key value, seq, position and record image
    int64_t seq = 0;
    int64_t pos = 0;
    std::string image;
  };

  // The answer to "first entry of key number `key` of file `file` at or after `value`"
  // when it is known; null otherwise.
  const Found* Lookup(int32_t file, int16_t key, std::string_view value) const;
  // The server's answer to that seek (the record found is learnt too).
  void Learn(int32_t file, int16_t key, std::string_view value, Found found);

  // The image of the record at `pos`, when known; null otherwise.
  const std::string* Image(int32_t file, int64_t pos) const;
  // The record's entry in key number `key` (its value and duplicate sequence), when
  // known.
  bool Place(int32_t file, int64_t pos, int16_t key, std::string* value, int64_t* seq) const;
  void LearnImage(int32_t file, int64_t pos, std::string_view image);
  void LearnPlace(int32_t file, int64_t pos, int16_t key, std::string_view value, int64_t seq);

  // This process inserted an entry (`value`, `seq`) for the record at `pos` whose image
  // is `image` in key number `key` of `file`: the seeks up to `value` that found a later
  // entry now find this one, those after it what they found before.
  void EntryAdded(int32_t file, int16_t key, std::string_view value, int64_t seq, int64_t pos, std::string_view image);
  // Key number `key` of `file` now holds the value `value` at some record (the entry
  // itself not known).
  void KeyWritten(int32_t file, int16_t key, std::string_view value);
  // The position the next insert into `file` gets (one past the server's counter), once
  // an insert of this process has told it; nothing otherwise.
  std::optional<int64_t> NextPosition(int32_t file) const;
  void LearnNextPosition(int32_t file, int64_t next);

  // The record at `pos` of `file` changed or went.
  void RecordChanged(int32_t file, int64_t pos);
  // This process rewrote the record at `pos` of `file` with `image`, changing the
  // values of the keys in `changed_keys` only: the answers that found it on another key
  // found the same entry, now with the new image; those on a changed key are forgotten,
  // as are its entries in those keys.
  void RecordRewritten(int32_t file, int64_t pos, std::string_view image, const std::vector<int16_t>& changed_keys);
  void ForgetFile(int32_t file);
  void Clear();

  size_t size() const { return answers_; }

 private:
  // The answers of one key of one file, by the sought value. Two answers whose ranges
  // overlap found the same entry, so the one with the greatest sought value at or
  // below a value is the only one that can hold it.
  using Answers = std::map<std::string, Found, std::less<>>;
  std::map<std::pair<int32_t, int16_t>, Answers> by_key_;
  struct Record {
    std::optional<std::string> image;
    std::map<int16_t, std::pair<std::string, int64_t>> places;  // key number: value, seq
  };
  std::map<std::pair<int32_t, int64_t>, Record> records_;
  std::map<int32_t, int64_t> next_positions_;
  Record& RecordAt(int32_t file, int64_t pos);
  // Walks the answers of `file` that found the record at `pos`; those that `keep(key
  // number, answer)` refuses are forgotten (it may change those it keeps).
  template <typename Keep>
  void KeepAnswersAt(int32_t file, int64_t pos, Keep keep);
  size_t answers_ = 0;  // seek answers and records
  size_t learnt_ = 0;   // bytes of keys and images learnt since the last Clear
  // Makes room for `bytes` more: starts empty again past either bound.
  void Room(size_t bytes);
};

}  // namespace recman
