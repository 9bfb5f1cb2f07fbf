#include "recman/seek_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace recman {
namespace {

using namespace std::string_literals;

SeekCache::Found At(const std::string& key, int64_t pos) {
  SeekCache::Found found;
  found.key = key;
  found.seq = 1;
  found.pos = pos;
  found.image = "image of " + key;
  return found;
}

SeekCache::Found None() {
  SeekCache::Found found;
  found.none = true;
  return found;
}

// What a seek for `value` on file 1, key 0 is answered from the cache: the found key,
// "none" for a known end, "?" when the server must be asked.
std::string Answer(const SeekCache& cache, const std::string& value) {
  const SeekCache::Found* found = cache.Lookup(1, 0, value);
  if (found == nullptr) return "?";
  return found->none ? "none" : found->key;
}

// The entry a seek for `value` on file 1, key 0 is answered with.
void ExpectFound(const SeekCache& cache, const std::string& value, int64_t pos, int64_t seq, const std::string& image) {
  const SeekCache::Found* found = cache.Lookup(1, 0, value);
  ASSERT_NE(found, nullptr) << "seek " << value;
  EXPECT_EQ(found->pos, pos);
  EXPECT_EQ(found->seq, seq);
  EXPECT_EQ(found->image, image);
}

TEST(SeekCacheTest, ASeekAnswersEverySeekBetweenItsValueAndWhatItFound) {
  SeekCache cache;
  cache.Learn(1, 0, "c", At("f", 7));
  cache.Learn(1, 0, "p", None());
  struct Case {
    std::string value;
    const char* answer;
  };
  const Case cases[] = {
      {"b", "?"},        // before the first sought value
      {"bz", "?"},       // just before it
      {"c", "f"},        // the sought value itself
      {"c\x01", "f"},    // between it and what it found
      {"e\xff", "f"},    // just before what it found
      {"f", "f"},        // what it found
      {"f\0"s, "?"},     // longer than the found value, so after it
      {"g", "?"},        // between two answers
      {"o", "?"},        // just before the next answer
      {"p", "none"},     // the sought value of a seek that found nothing
      {"zzz", "none"},   // after it
      {"\x80", "none"},  // bytes compare unsigned: 0x80 sorts after every letter
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(cache, c.value), c.answer) << "seek " << c.value;
  EXPECT_EQ(cache.Lookup(1, 1, "d"), nullptr) << "another key";
  EXPECT_EQ(cache.Lookup(2, 0, "d"), nullptr) << "another file";
  ExpectFound(cache, "d", 7, 1, "image of f");
}

// A key value written inside an answer's range forgets it; one outside keeps it.
TEST(SeekCacheTest, AWrittenKeyValueForgetsTheAnswersWhoseRangeHoldsIt) {
  struct Case {
    const char* written;
    const char* c;  // then, the answers for "c", "d" and "q"
    const char* d;
    const char* q;
  };
  const Case cases[] = {
      {"a", "f", "f", "none"}, {"c", "?", "f", "none"}, {"e", "?", "?", "none"}, {"f", "?", "?", "none"},
      {"g", "f", "f", "none"}, {"p", "f", "f", "?"},    {"z", "f", "f", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("written ") + c.written);
    SeekCache cache;
    cache.Learn(1, 0, "c", At("f", 7));
    cache.Learn(1, 0, "d", At("f", 7));
    cache.Learn(1, 0, "p", None());
    cache.KeyWritten(1, 1, c.written);  // another key of the file: nothing forgotten
    cache.KeyWritten(2, 0, c.written);  // another file
    EXPECT_EQ(cache.size(), 4u) << "three answers, the record two of them found";
    cache.KeyWritten(1, 0, c.written);
    EXPECT_EQ(Answer(cache, "c"), c.c);
    EXPECT_EQ(Answer(cache, "d"), c.d);
    EXPECT_EQ(Answer(cache, "q"), c.q);
  }
}

// An entry this process inserted is found by the seeks up to its value that found a
// later one; the seeks after it still find what they found.
TEST(SeekCacheTest, AnInsertedEntryTakesThePlaceOfWhatTheSeeksUpToItFound) {
  struct Case {
    std::string value;
    int64_t seq;
    const char* c;  // then, the answers for "c", "d", "e", "e\0", "q"
    const char* d;
    const char* e;
    const char* e0;
    const char* q;
  };
  const Case cases[] = {
      {"a", 0, "f", "f", "f", "f", "none"},  // before every answer
      {"c", 0, "c", "f", "f", "f", "none"},  // at the first sought value
      {"e", 0, "e", "e", "e", "f", "none"},  // inside: split at its value
      {"f", 5, "f", "f", "f", "f", "none"},  // a later duplicate of what was found
      {"f", 0, "?", "?", "?", "?", "none"},  // an earlier one: nothing assumed
      {"g", 0, "f", "f", "f", "f", "none"},  // between two answers
      {"r", 0, "f", "f", "f", "f", "r"},     // after the end seen from "p"
      {"p", 0, "f", "f", "f", "f", "none"},  // at the end's sought value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("inserted " + c.value);
    SeekCache cache;
    cache.Learn(1, 0, "c", At("f", 7));
    cache.Learn(1, 0, "d", At("f", 7));
    cache.Learn(1, 0, "p", None());
    cache.EntryAdded(1, 1, c.value, c.seq, 9, "new");  // another key: nothing changes
    cache.EntryAdded(1, 0, c.value, c.seq, 9, "new");
    EXPECT_EQ(Answer(cache, "c"), c.c);
    EXPECT_EQ(Answer(cache, "d"), c.d);
    EXPECT_EQ(Answer(cache, "e"), c.e);
    EXPECT_EQ(Answer(cache, "e\0"s), c.e0);
    EXPECT_EQ(Answer(cache, "q"), c.q);
    if (c.value == "p") {
      EXPECT_EQ(Answer(cache, "p"), "p");
    }
  }
  SeekCache cache;
  cache.Learn(1, 0, "c", At("f", 7));
  cache.EntryAdded(1, 0, "e", 0, 9, "new");
  ExpectFound(cache, "d", 9, 0, "new");
}

TEST(SeekCacheTest, AChangedRecordForgetsTheAnswersThatFoundIt) {
  SeekCache cache;
  cache.Learn(1, 0, "c", At("f", 7));
  cache.Learn(1, 1, "x", At("y", 7));  // the same record through another key
  cache.Learn(1, 0, "g", At("h", 8));
  cache.Learn(2, 0, "c", At("f", 7));  // position 7 of another file
  cache.Learn(1, 0, "p", None());
  cache.RecordChanged(1, 7);
  EXPECT_EQ(Answer(cache, "d"), "?");
  EXPECT_EQ(cache.Lookup(1, 1, "x"), nullptr);
  EXPECT_EQ(Answer(cache, "g"), "h");
  EXPECT_NE(cache.Lookup(2, 0, "c"), nullptr);
  EXPECT_EQ(Answer(cache, "q"), "none");
  EXPECT_EQ(cache.Image(1, 7), nullptr);
  std::string value;
  int64_t seq = 0;
  EXPECT_FALSE(cache.Place(1, 7, 0, &value, &seq));
  ASSERT_NE(cache.Image(1, 8), nullptr);
  ASSERT_NE(cache.Image(2, 7), nullptr);
  EXPECT_EQ(cache.size(), 5u) << "three answers, two records";

  cache.ForgetFile(1);
  EXPECT_EQ(Answer(cache, "g"), "?");
  EXPECT_EQ(cache.Image(1, 8), nullptr);
  EXPECT_NE(cache.Lookup(2, 0, "c"), nullptr);
  EXPECT_NE(cache.Image(2, 7), nullptr);
  EXPECT_EQ(cache.size(), 2u);
  cache.Clear();
  EXPECT_EQ(cache.Lookup(2, 0, "c"), nullptr);
  EXPECT_EQ(cache.size(), 0u);
}

// A record this process rewrote keeps its entries in the keys whose value stayed: the
// answers that found it there find it with its new image; those on a changed key go.
TEST(SeekCacheTest, ARewrittenRecordIsStillFoundThroughTheKeysItKept) {
  SeekCache cache;
  cache.Learn(1, 0, "c", At("f", 7));
  cache.Learn(1, 1, "x", At("y", 7));  // the same record through a key whose value changes
  cache.Learn(1, 0, "g", At("h", 8));
  cache.RecordRewritten(1, 7, "rewritten", {1});
  ExpectFound(cache, "d", 7, 1, "rewritten");
  EXPECT_EQ(cache.Lookup(1, 1, "x"), nullptr);
  ExpectFound(cache, "g", 8, 1, "image of h");
  ASSERT_NE(cache.Image(1, 7), nullptr);
  EXPECT_EQ(*cache.Image(1, 7), "rewritten");
  std::string value;
  int64_t seq = 0;
  EXPECT_TRUE(cache.Place(1, 7, 0, &value, &seq));
  EXPECT_FALSE(cache.Place(1, 7, 1, &value, &seq)) << "its entry in the changed key";
  EXPECT_EQ(cache.size(), 4u) << "two answers, two records";
}

// A record is known by position from the seeks that found it and from what the store
// read or wrote itself, each key's entry on its own.
TEST(SeekCacheTest, RecordsAreKnownByPositionWithTheirEntries) {
  SeekCache cache;
  cache.Learn(1, 0, "c", At("f", 7));
  ASSERT_NE(cache.Image(1, 7), nullptr);
  EXPECT_EQ(*cache.Image(1, 7), "image of f");
  std::string value;
  int64_t seq = 0;
  ASSERT_TRUE(cache.Place(1, 7, 0, &value, &seq));
  EXPECT_EQ(value, "f");
  EXPECT_EQ(seq, 1);
  EXPECT_FALSE(cache.Place(1, 7, 1, &value, &seq)) << "an entry no seek found";
  EXPECT_EQ(cache.Image(1, 8), nullptr);
  EXPECT_EQ(cache.Image(2, 7), nullptr);

  cache.LearnImage(1, 9, "written");
  cache.LearnPlace(1, 9, 1, "k", 4);
  ASSERT_NE(cache.Image(1, 9), nullptr);
  EXPECT_EQ(*cache.Image(1, 9), "written");
  ASSERT_TRUE(cache.Place(1, 9, 1, &value, &seq));
  EXPECT_EQ(value, "k");
  EXPECT_EQ(seq, 4);
  cache.LearnPlace(1, 10, 0, "p", 0);
  EXPECT_EQ(cache.Image(1, 10), nullptr) << "an entry without its image";
  cache.RecordChanged(1, 9);
  EXPECT_EQ(cache.Image(1, 9), nullptr);
  EXPECT_FALSE(cache.Place(1, 9, 1, &value, &seq));
}

TEST(SeekCacheTest, StartsEmptyAgainPastItsBound) {
  SeekCache cache;
  for (size_t i = 0; i < SeekCache::kMaxAnswers; ++i) cache.Learn(1, 0, "k" + std::to_string(i), None());
  EXPECT_EQ(cache.size(), SeekCache::kMaxAnswers);
  cache.Learn(1, 0, "x", At("y", 1));
  EXPECT_EQ(cache.size(), 2u) << "the new answer and the record it found";
  EXPECT_EQ(Answer(cache, "k1"), "?");
  EXPECT_EQ(Answer(cache, "x"), "y");

  // Big images: the bound on bytes comes first.
  cache.Clear();
  const std::string big(64 << 10, 'i');
  size_t most = 0;
  for (int i = 0; i < 200; ++i) {
    SeekCache::Found found = At("v" + std::to_string(i), i);
    found.image = big;
    cache.Learn(1, 0, "k" + std::to_string(i), std::move(found));
    most = std::max(most, cache.size());
  }
  EXPECT_LT(most * big.size(), 2 * SeekCache::kMaxBytes) << "answers and records at most";
  EXPECT_LT(cache.size(), most) << "started empty again";
}

}  // namespace
}  // namespace recman
