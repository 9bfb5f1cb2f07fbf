// What the server store learnt from its key seeks while it holds a folder's unit lock.
//
// A seek "first entry at or after K" that found the entry E (key value V) also tells
// that no entry lies in [K, V): any later seek for a K2 in [K, V] finds E too, and one
// that found nothing tells the same of every K2 >= K. The run looks a declaration up
// under many neighbouring keys and reads the same records again and again within a
// group; while the unit lock keeps every other workstation from writing the folder's
// files, these answers hold until this process writes, and each write forgets the
// answers it may change:
//   - a key value X written (an insert, or an update that gives a key a new value)
//     forgets the answers of that key whose range holds X;
//   - a record updated or deleted at position P forgets the answers that found P.
// Everything is forgotten when the unit lock goes or a savepoint is rolled back.
//
// Key values compare byte by byte, a shorter value first when it is a prefix of the
// longer (the server's bytea order). Memory is bounded: past kMaxAnswers the cache
// starts empty again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace recman {

class SeekCache {
 public:
  static constexpr size_t kMaxAnswers = 20000;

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
  // The server's answer to that seek.
  void Learn(int32_t file, int16_t key, std::string_view value, Found found);

  // Key number `key` of `file` now holds the value `value` at some record.
  void KeyWritten(int32_t file, int16_t key, std::string_view value);
  // The record at `pos` of `file` changed or went.
  void RecordChanged(int32_t file, int64_t pos);
  void ForgetFile(int32_t file);
  void Clear();

  size_t size() const { return answers_; }

 private:
  // The answers of one key of one file, by the sought value. Two answers whose ranges
  // overlap found the same entry, so the one with the greatest sought value at or
  // below a value is the only one that can hold it.
  using Answers = std::map<std::string, Found, std::less<>>;
  std::map<std::pair<int32_t, int16_t>, Answers> by_key_;
  size_t answers_ = 0;
};

}  // namespace recman
