// Get Next Extended and Get Previous Extended: filters, extractor, reject count, the
// "UC"/"EG" start rule and the batch format. The file holds N01 to N10 with values
// 1 to 10, inserted in that order.

#include <cstdio>

#include "people_file.h"

namespace recman_test {
namespace {

using namespace recman;

// One filter term as Descriptor encodes it. The cases below use type 1 for 4-byte integers and
// type 0 for strings. Comparisons 1 to 6 are equal, greater, less, not equal, greater or equal,
// and less or equal; adding 128 makes a string compare case-insensitive, 32 goes through the key's
// collating sequence, and 64 compares against another field.
struct Term {
  uint8_t type;
  uint16_t length;
  uint16_t offset;
  uint8_t comparison;
  std::string value;  // or a 2-byte offset with comparison +64
};

// One extractor field. Each returned record is its fields' bytes joined in the order given.
struct Field {
  uint16_t length;
  uint16_t offset;
};

// connectors: one per term but the last (1 AND, 2 OR).
std::string Descriptor(const std::string& start, uint16_t max_reject, const std::vector<Term>& terms,
                       const std::vector<uint8_t>& connectors, uint16_t wanted, const std::vector<Field>& fields) {
  // The layout is the start rule, max reject, term count, the terms, records wanted, field count
  // and fields. For Descriptor("EG", 0, {}, kNone, 1, {kValue}) that is 14 bytes, plus the 2-byte
  // length prefix, 16.
  std::string d = start + U16(max_reject) + U16(static_cast<uint16_t>(terms.size()));
  for (size_t i = 0; i < terms.size(); ++i) {
    const Term& t = terms[i];
    d.push_back(static_cast<char>(t.type));
    d += U16(t.length) + U16(t.offset);
    d.push_back(static_cast<char>(t.comparison));
    // The last term always gets connector 0, so connectors needs one entry fewer than terms; it is
    // read only below that index.
    d.push_back(static_cast<char>(i + 1 < terms.size() ? connectors[i] : 0));
    d += t.value;
  }
  d += U16(wanted) + U16(static_cast<uint16_t>(fields.size()));
  for (const Field& f : fields) d += U16(f.length) + U16(f.offset);
  // The prefix counts itself, hence size + 2.
  return U16(static_cast<uint16_t>(d.size() + 2)) + d;
}

struct Batch {
  int16_t status = 0;
  std::vector<uint32_t> positions;
  std::vector<std::string> records;  // extracted bytes
  bool well_formed = true;
};

// The reply is a U16 record count, then for each record a U16 length, a U32 position and that many
// bytes. One 4-byte record takes 2 + 6 + 4 = 12 bytes. Data shorter than the count or its lengths
// announce marks the batch ill-formed.
Batch Decode(const Reply& r) {
  Batch b;
  b.status = r.status;
  if (r.data.size() < 2) {
    b.well_formed = false;
    return b;
  }
  const uint16_t count = ReadU16(r.data, 0);
  size_t at = 2;
  for (int i = 0; i < count; ++i) {
    if (at + 6 > r.data.size()) {
      b.well_formed = false;
      return b;
    }
    uint16_t length = ReadU16(r.data, at);
    b.positions.push_back(ReadU32(r.data, at + 2));
    at += 6;
    if (at + length > r.data.size()) {
      b.well_formed = false;
      return b;
    }
    b.records.push_back(r.data.substr(at, length));
    at += length;
  }
  // Bytes left over after the counted records also make the batch ill-formed.
  b.well_formed = at == r.data.size();
  return b;
}

// Zero-padding (N01 to N10) keeps the names in the same order as their values.
std::string Label(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "N%02d", i);
  return buf;
}

// The values (4-byte integers at offset 10) of a batch whose extractor takes them first.
std::vector<int> Values(const Batch& b) {
  // Requires the value to be the first extracted field. ReadU32 is cast to int32_t so that
  // negative values survive.
  std::vector<int> v;
  for (const std::string& r : b.records) v.push_back(static_cast<int32_t>(ReadU32(r, 0)));
  return v;
}

// The value field: 4 bytes at offset 10, right after the 10-byte name field.
const Field kValue{4, 10};
const std::vector<uint8_t> kNone;

// positions_[i] holds the position of N(i+1), with value i+1.
class Extended : public PeopleTest {
 protected:
  void SetUp() override {
    PeopleTest::SetUp();
    for (int i = 1; i <= 10; ++i) positions_.push_back(Add(Label(i), i));
  }
  // The reply's data is decoded as a batch; 2000 bytes hold far more than the ten records.
  Batch Run(uint16_t op, int8_t key, const std::string& descriptor, uint32_t buffer = 2000) {
    return Decode(block_.Call(op, descriptor, buffer, "", key, 64));
  }
  Term ValueIs(uint8_t comparison, int32_t v) { return {1, 4, 10, comparison, I32(v)}; }
  std::vector<uint32_t> positions_;
};

// Each extracted record is the value followed by the name's first 3 bytes: the first is I32(1) +
// "N01". The positions follow insertion order, because key 1 ascends with it.
TEST_F(Extended, BatchFormatCarriesLengthPositionAndExtractedFields) {
  ASSERT_EQ(0, block_.Get(op::kGetFirst, 1).status);
  Batch b = Run(op::kGetNextExtended, 1, Descriptor("UC", 0, {}, kNone, 3, {kValue, {3, 0}}));
  ASSERT_EQ(0, b.status);
  ASSERT_TRUE(b.well_formed);
  ASSERT_EQ(3u, b.records.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(I32(i + 1) + Label(i + 1), b.records[i]);
    EXPECT_EQ(positions_[i], b.positions[i]);
  }
}

// After Get Equal on 4, "UC" includes the current record (4, 5), and "EG" starts after it: from 5
// it gives 6, 7.
TEST_F(Extended, UcStartsWithTheCurrentRecordEgAfterIt) {
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 1, I32(4)).status);
  EXPECT_EQ((std::vector<int>{4, 5}),
            Values(Run(op::kGetNextExtended, 1, Descriptor("UC", 0, {}, kNone, 2, {kValue}))));
  // The currency is now on 5, the last record examined.
  EXPECT_EQ((std::vector<int>{6, 7}),
            Values(Run(op::kGetNextExtended, 1, Descriptor("EG", 0, {}, kNone, 2, {kValue}))));
  // The "EG" batch left the currency on 7, so Get Next gives 8.
  EXPECT_EQ(8, ValueOf(block_.Get(op::kGetNext, 1).data));
  // Going backwards, "EG" from 8 gives 7, 6, then "UC" from 6 starts with 6 itself.
  EXPECT_EQ((std::vector<int>{7, 6}),
            Values(Run(op::kGetPreviousExtended, 1, Descriptor("EG", 0, {}, kNone, 2, {kValue}))));
  EXPECT_EQ((std::vector<int>{6, 5}),
            Values(Run(op::kGetPreviousExtended, 1, Descriptor("UC", 0, {}, kNone, 2, {kValue}))));
}

// Only 8, 9 and 10 remain of the 100 wanted, so the status is kEndOfFile, yet the batch is well
// formed and holds them. The buffer fits 100 records of 6 header bytes plus 4 extracted bytes.
TEST_F(Extended, EndOfFileReturnsTheRecordsFoundSoFar) {
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 1, I32(8)).status);
  Batch b = Run(op::kGetNextExtended, 1, Descriptor("UC", 0, {}, kNone, 100, {kValue}), 2 + 100 * 10);
  EXPECT_EQ(status::kEndOfFile, b.status);
  EXPECT_TRUE(b.well_formed);
  EXPECT_EQ((std::vector<int>{8, 9, 10}), Values(b));
}

struct FilterCase {
  const char* name;
  std::vector<Term> terms;
  std::vector<uint8_t> connectors;
  std::vector<int> values;
};

// v compares the 4-byte value at offset 10 with x.
std::vector<FilterCase> FilterCases() {
  auto v = [](uint8_t c, int32_t x) { return Term{1, 4, 10, c, I32(x)}; };
  return {
      {"greater than", {v(2, 7)}, {}, {8, 9, 10}},
      {"less or equal", {v(6, 2)}, {}, {1, 2}},
      {"not equal", {v(4, 5)}, {}, {1, 2, 3, 4, 6, 7, 8, 9, 10}},
      {"greater or equal and less", {v(5, 4), v(3, 7)}, {1}, {4, 5, 6}},
      {"equal or equal", {v(1, 1), v(1, 10)}, {2}, {1, 10}},
      // Left to right: (v = 1 OR v = 2) AND v > 1, not v = 1 OR (v = 2 AND v > 1).
      {"or then and, strictly left to right", {v(1, 1), v(1, 2), v(2, 1)}, {2, 1}, {2}},
      {"and then or", {v(2, 8), v(3, 10), v(1, 2)}, {1, 2}, {2, 9}},
      {"string equal", {{0, 3, 0, 1, "N05"}}, {}, {5}},
      {"string equal is case-sensitive", {{0, 3, 0, 1, "n05"}}, {}, {}},
      {"string equal, case-insensitive", {{0, 3, 0, 1 + 128, "n05"}}, {}, {5}},
      {"string equal through the collating sequence", {{0, 3, 0, 1 + 32, "n07"}}, {}, {7}},
      {"field against field", {{1, 4, 10, 1 + 64, U16(10)}}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"field beyond the record never matches", {{0, 4, 40, 4, "xxxx"}}, {}, {}},
      {"negative integers compare by value", {v(2, -1)}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
}

// Combines the ten-record fixture with a FilterCase per instance.
class ExtendedFilter : public Extended, public ::testing::WithParamInterface<FilterCase> {};

// The buffer fits all ten records and wanted is 20, so every case scans to the end and must end
// with kEndOfFile. Results come in key 2 order. In "and then or", (v > 8 AND v < 10) OR v = 2
// gives 2, 9.
TEST_P(ExtendedFilter, SelectsTheRecords) {
  const FilterCase& c = GetParam();
  ASSERT_EQ(0, block_.Get(op::kGetFirst, 2).status);  // key 2 has the collating sequence
  Batch b = Run(op::kGetNextExtended, 2, Descriptor("UC", 0, c.terms, c.connectors, 20, {kValue}), 2 + 20 * 10);
  EXPECT_EQ(status::kEndOfFile, b.status) << c.name;
  EXPECT_EQ(c.values, Values(b)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Filters, ExtendedFilter, ::testing::ValuesIn(FilterCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(Extended, RejectCountStopsWithStatus60) {
  ASSERT_EQ(0, block_.Get(op::kGetFirst, 1).status);
  // Accept only 2 and 6: rejects 1, 3 and 4 reach the count of 3.
  std::vector<Term> terms = {ValueIs(1, 2), ValueIs(1, 6)};
  // The two terms are joined by OR (connector 2), and the scan stops at the third reject.
  Batch b = Run(op::kGetNextExtended, 1, Descriptor("UC", 3, terms, {2}, 10, {kValue}));
  EXPECT_EQ(status::kRejectCountReached, b.status);
  EXPECT_EQ((std::vector<int>{2}), Values(b));
  // Going on with "EG" starts after the last record rejected (4): 5 7 8 rejected.
  b = Run(op::kGetNextExtended, 1, Descriptor("EG", 3, terms, {2}, 10, {kValue}));
  EXPECT_EQ(status::kRejectCountReached, b.status);
  EXPECT_EQ((std::vector<int>{6}), Values(b));
}

// The dictionary loader: Get Greater or Equal on key 0 with NUL bytes, then Get Next
// Extended "UC" once and "EG" after, while the status is 0 or 60, taking every record
// of every batch (also of the batch that ends the loop).
TEST_F(Extended, LoaderLoopReadsEveryRecordOnce) {
  Block loader;
  ASSERT_EQ(0, loader.Open(path_, mode::kReadOnly));
  // Ten NUL bytes sort before every name, so this lands on the first record.
  ASSERT_EQ(0, loader.Get(op::kGetGreaterOrEqual, 0, std::string(10, '\0')).status);
  const uint16_t record_length = kPeopleLength;
  const uint16_t wanted = 3;  // as the loader computes from a small buffer
  std::vector<std::string> names;
  int16_t st = 0;
  // The first pass uses "UC" so the starting record is included. Later passes use "EG" so that the
  // last record examined is not read twice.
  for (bool first = true; st == 0 || st == status::kRejectCountReached; first = false) {
    std::string d =
        Descriptor(first ? "UC" : "EG", 0, {{0, 3, 0, 2, std::string(3, '\0')}}, kNone, wanted, {{record_length, 0}});
    // Exactly room for three whole records with their 6-byte headers and the 2-byte count.
    Reply r = loader.Call(op::kGetNextExtended, d, wanted * (record_length + 6) + 2, "", 0, 10);
    Batch b = Decode(r);
    ASSERT_TRUE(b.well_formed);
    // The batch whose status ends the loop is collected too, or the last records would be lost.
    for (const std::string& rec : b.records) names.push_back(rec.substr(0, 3));
    st = r.status;
  }
  EXPECT_EQ(status::kEndOfFile, st);
  ASSERT_EQ(10u, names.size());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Label(i + 1), names[i]);
  loader.Close();
}

// With record 3 deleted, "UC" starts from the record after it, 4.
TEST_F(Extended, DeletedCurrentRecordIsNotReturnedByUc) {
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 1, I32(3)).status);
  ASSERT_EQ(0, block_.Delete());
  EXPECT_EQ((std::vector<int>{4, 5}),
            Values(Run(op::kGetNextExtended, 1, Descriptor("UC", 0, {}, kNone, 2, {kValue}))));
}

TEST_F(Extended, BadDescriptors) {
  ASSERT_EQ(0, block_.Get(op::kGetFirst, 1).status);
  struct Bad {
    const char* name;
    std::string descriptor;
  };
  // Byte 14 is the first term's connector: 2 prefix, 2 start, 2 reject, 2 count, then type,
  // length, offset and comparison fill bytes 8 to 13. Cutting to 12 bytes stops inside the term's
  // offset.
  const Bad bads[] = {
      {"no records wanted", Descriptor("EG", 0, {}, kNone, 0, {kValue})},
      {"no fields", Descriptor("EG", 0, {}, kNone, 1, {})},
      {"comparison 7", Descriptor("EG", 0, {ValueIs(7, 1)}, kNone, 1, {kValue})},
      {"connector on the last term", Descriptor("EG", 0, {ValueIs(1, 1)}, kNone, 1, {kValue}).replace(14, 1, "\1")},
      {"term cut short", Descriptor("EG", 0, {ValueIs(1, 1)}, kNone, 1, {kValue}).substr(0, 12)},
  };
  for (const Bad& bad : bads) {
    std::string d = bad.descriptor;
    // Rewrites the prefix to the cut length, so the only fault left is the truncated term, not a
    // wrong length.
    if (d.size() >= 2 && bad.name == std::string("term cut short"))
      d.replace(0, 2, U16(static_cast<uint16_t>(d.size())));
    EXPECT_EQ(status::kIncorrectDescriptor, block_.Call(op::kGetNextExtended, d, 500, "", 1).status) << bad.name;
  }
}

}  // namespace
}  // namespace recman_test
