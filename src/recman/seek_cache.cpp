/*
 * Keeps seek answers for each file and key in maps ordered by sought value, plus record images and
 * key places for each file and position, and each file's next insert position. Lookup takes the
 * answer with the greatest sought value at or below the value, and uses it only when that answer's
 * range reaches the value. Every learning call goes through Room, which clears everything once
 * answers_ reaches kMaxAnswers or learnt_ would pass kMaxBytes. Writes reach the cache through
 * EntryAdded, KeyWritten, RecordChanged and RecordRewritten, which drop or patch the answers the
 * write may make false.
 */
#include "recman/seek_cache.h"

#include <algorithm>

namespace recman {

namespace {

// Whether the answer learnt for `sought` holds for `value` (sought <= value).
bool Covers(const SeekCache::Found& found, std::string_view value) {
  // An answer sought at S that found V covers S through V inclusive; a none answer covers
  // everything from S up. For example, sought "b" found "d" covers "c" and "d" but not "e".
  return found.none || value <= std::string_view(found.key);
}

}  // namespace

const SeekCache::Found* SeekCache::Lookup(int32_t file, int16_t key, std::string_view value) const {
  const auto answers = by_key_.find({file, key});
  if (answers == by_key_.end()) return nullptr;
  // upper_bound and one step back give the greatest sought value at or below `value`: with answers
  // at "a" and "m", the value "f" picks "a".
  auto it = answers->second.upper_bound(value);
  if (it == answers->second.begin()) return nullptr;
  --it;
  return Covers(it->second, value) ? &it->second : nullptr;
}

void SeekCache::Room(size_t bytes) {
  // After a clear, learnt_ holds only the new bytes, so one item larger than kMaxBytes is counted
  // alone and clears the cache on the next call.
  if (answers_ >= kMaxAnswers || learnt_ + bytes > kMaxBytes) Clear();
  learnt_ += bytes;
}

void SeekCache::Learn(int32_t file, int16_t key, std::string_view value, Found found) {
  // LearnImage and LearnPlace call Room too and may clear the cache, so the answer map is fetched
  // only after them.
  Room(value.size() + found.key.size() + found.image.size());
  if (!found.none) {
    LearnImage(file, found.pos, found.image);
    LearnPlace(file, found.pos, key, found.key, found.seq);
  }
  Answers& answers = by_key_[{file, key}];
  // An answer already held for this exact sought value is replaced and not counted again.
  const auto [it, added] = answers.insert_or_assign(std::string(value), std::move(found));
  (void)it;
  if (added) ++answers_;
}

const std::string* SeekCache::Image(int32_t file, int64_t pos) const {
  const auto found = records_.find({file, pos});
  // A record can have places learnt but no image yet, so the image must be present as well.
  return found != records_.end() && found->second.image ? &*found->second.image : nullptr;
}

bool SeekCache::Place(int32_t file, int64_t pos, int16_t key, std::string* value, int64_t* seq) const {
  const auto found = records_.find({file, pos});
  if (found == records_.end()) return false;
  const auto place = found->second.places.find(key);
  if (place == found->second.places.end()) return false;
  *value = place->second.first;
  *seq = place->second.second;
  return true;
}

SeekCache::Record& SeekCache::RecordAt(int32_t file, int64_t pos) {
  // A new record counts toward kMaxAnswers like a seek answer.
  const auto [it, added] = records_.try_emplace({file, pos});
  if (added) ++answers_;
  return it->second;
}

void SeekCache::LearnImage(int32_t file, int64_t pos, std::string_view image) {
  Room(image.size());
  RecordAt(file, pos).image = std::string(image);
}

void SeekCache::LearnPlace(int32_t file, int64_t pos, int16_t key, std::string_view value, int64_t seq) {
  Room(value.size());
  RecordAt(file, pos).places[key] = {std::string(value), seq};
}

void SeekCache::EntryAdded(int32_t file, int16_t key, std::string_view value, int64_t seq, int64_t pos,
                           std::string_view image) {
  // Room runs before the find, so a clear it starts cannot leave an iterator dangling.
  Room(value.size() + image.size());
  const auto answers = by_key_.find({file, key});
  if (answers == by_key_.end()) return;
  Answers& map = answers->second;
  Found added;
  added.key = std::string(value);
  added.seq = seq;
  added.pos = pos;
  added.image = std::string(image);
  std::optional<Found> after;  // what the seeks just after `value` still find
  // Walks down from the greatest sought value at or below `value` while answers still cover it;
  // each of these found an entry at or after `value`.
  auto it = map.upper_bound(value);
  while (it != map.begin()) {
    --it;
    Found& found = it->second;
    if (!Covers(found, value)) break;
    const bool same_value = !found.none && value == std::string_view(found.key);
    if (same_value && seq > found.seq) continue;  // a later duplicate: the first stays first
    if (same_value) {
      // Not the order duplicates are given in: nothing is assumed.
      it = map.erase(it);
      --answers_;
      continue;
    }
    // The first answer overwritten has the greatest sought value; its old result is kept for the
    // seeks just above `value`.
    if (!after) after = found;
    found = added;
  }
  // For example, an answer at "c" that found "k", when "f" is added, finds "f", and a new answer
  // at "f\0" still finds "k".
  if (after) {
    std::string just_after(value);
    just_after.push_back('\0');  // the least value greater than `value`
    if (map.try_emplace(std::move(just_after), std::move(*after)).second) ++answers_;
  }
}

void SeekCache::KeyWritten(int32_t file, int16_t key, std::string_view value) {
  const auto answers = by_key_.find({file, key});
  if (answers == by_key_.end()) return;
  Answers& map = answers->second;
  // The answers that hold `value` lie next to each other, just below it.
  auto it = map.upper_bound(value);
  while (it != map.begin()) {
    --it;
    if (!Covers(it->second, value)) break;
    // erase returns the element above, and the next --it moves below the erased one.
    it = map.erase(it);
    --answers_;
  }
}

template <typename Keep>
void SeekCache::KeepAnswersAt(int32_t file, int64_t pos, Keep keep) {
  // Keys order by file first, so starting at INT16_MIN reaches every key of this file.
  for (auto answers = by_key_.lower_bound({file, INT16_MIN}); answers != by_key_.end() && answers->first.first == file;
       ++answers) {
    Answers& map = answers->second;
    for (auto it = map.begin(); it != map.end();) {
      // A none answer refers to no position and is always kept.
      if (it->second.none || it->second.pos != pos || keep(answers->first.second, it->second)) {
        ++it;
      } else {
        it = map.erase(it);
        --answers_;
      }
    }
  }
}

void SeekCache::RecordChanged(int32_t file, int64_t pos) {
  if (records_.erase({file, pos}) > 0) --answers_;
  KeepAnswersAt(file, pos, [](int16_t, Found&) { return false; });
}

void SeekCache::RecordRewritten(int32_t file, int64_t pos, std::string_view image,
                                const std::vector<int16_t>& changed_keys) {
  auto changed = [&](int16_t key) {
    return std::find(changed_keys.begin(), changed_keys.end(), key) != changed_keys.end();
  };
  Room(image.size());  // before any iterator: it may start the cache empty
  // An answer's image that grows is counted as learnt; the next Room keeps the bound.
  auto replace = [&](std::string& old) {
    if (image.size() > old.size()) learnt_ += image.size() - old.size();
    old = std::string(image);
  };
  const auto record = records_.find({file, pos});
  if (record != records_.end()) {
    // Only the places on changed keys go; the others still hold.
    record->second.image = std::string(image);
    std::erase_if(record->second.places, [&](const auto& place) { return changed(place.first); });
  }
  KeepAnswersAt(file, pos, [&](int16_t key, Found& found) {
    if (changed(key)) return false;
    replace(found.image);
    return true;
  });
}

std::optional<int64_t> SeekCache::NextPosition(int32_t file) const {
  const auto found = next_positions_.find(file);
  if (found == next_positions_.end()) return std::nullopt;
  return found->second;
}

void SeekCache::LearnNextPosition(int32_t file, int64_t next) { next_positions_[file] = next; }

void SeekCache::ForgetFile(int32_t file) {
  next_positions_.erase(file);
  // Starting at the least position reaches this file's records as one contiguous run.
  for (auto it = records_.lower_bound({file, INT64_MIN}); it != records_.end() && it->first.first == file;) {
    it = records_.erase(it);
    --answers_;
  }
  for (auto answers = by_key_.lower_bound({file, INT16_MIN});
       answers != by_key_.end() && answers->first.first == file;) {
    // Each answer in the map is counted in answers_.
    answers_ -= answers->second.size();
    answers = by_key_.erase(answers);
  }
}

void SeekCache::Clear() {
  by_key_.clear();
  records_.clear();
  next_positions_.clear();
  answers_ = 0;
  learnt_ = 0;
}

}  // namespace recman
