// Key order: the encoded form of every key type sorts as the record manager compares
// values, and reading a file along a key delivers that order, duplicates in the order
// they took their value, forward and backward.

#include <map>

#include "recman/file_spec.h"
#include "recman_harness.h"

namespace recman_test {
namespace {

using namespace recman;

struct FieldPair {
  const char* name;
  uint8_t type;
  std::string smaller;
  std::string larger;
  uint16_t flags = 0;  // keyflag::kNoCase / kDescending
};

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

std::string F32(float v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

std::string F64(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

std::string I64(int64_t v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

const FieldPair kPairs[] = {
    {"int8 negative below positive", keytype::kInteger, Bytes({0xFF}), Bytes({0x01})},
    {"int16 -300 below -3", keytype::kInteger, I16(-300), I16(-3)},
    {"int16 255 below 256", keytype::kInteger, I16(255), I16(256)},
    {"int32 -1 below 0", keytype::kInteger, I32(-1), I32(0)},
    {"int32 65535 below 65536", keytype::kInteger, I32(65535), I32(65536)},
    {"int64 min below max", keytype::kInteger, I64(INT64_MIN), I64(INT64_MAX)},
    {"autoincrement 2 below 300", keytype::kAutoIncrement, I32(2), I32(300)},
    {"unsigned 255 below 256", keytype::kUnsignedBinary, U16(255), U16(256)},
    {"unsigned 0x7fffffff below 0x80000000", keytype::kUnsignedBinary, U32(0x7FFFFFFF), U32(0x80000000u)},
    {"float -2 below -1", keytype::kFloat, F32(-2.0f), F32(-1.0f)},
    {"float -1 below 0.5", keytype::kFloat, F32(-1.0f), F32(0.5f)},
    {"double 1.5 below 256", keytype::kFloat, F64(1.5), F64(256.0)},
    {"date 31.12.2019 below 01.01.2020", keytype::kDate, Bytes({31, 12, 0xE3, 0x07}), Bytes({1, 1, 0xE4, 0x07})},
    {"time 09:59 below 10:00", keytype::kTime, Bytes({0, 0, 59, 9}), Bytes({0, 0, 0, 10})},
    {"decimal -12 below -3", keytype::kDecimal, Bytes({0x01, 0x2D}), Bytes({0x00, 0x3D})},
    {"decimal -3 below 2", keytype::kDecimal, Bytes({0x00, 0x3D}), Bytes({0x00, 0x2F})},
    {"decimal 2 below 10", keytype::kDecimal, Bytes({0x00, 0x2C}), Bytes({0x01, 0x0F})},
    {"string by byte value", keytype::kString, "ABC", "abc"},
    {"string high bytes above ASCII", keytype::kString, "zzz", Bytes({0xE0, 'a', 'a'})},
    {"no-case string: abd above ABC", keytype::kString, "ABC", "abd", keyflag::kNoCase},
    {"lstring: shorter prefix first", keytype::kLstring, Bytes({2, 'a', 'b', 'z', 'z'}), Bytes({3, 'a', 'b', 0, 0})},
    {"lstring: content decides", keytype::kLstring, Bytes({3, 'a', 'b', 'c', 0}), Bytes({1, 'b', 0, 0, 0})},
    {"zstring ignores bytes after the NUL", keytype::kZstring, Bytes({'a', 0, 'z', 'z'}), Bytes({'a', 'a', 0, 0})},
    {"descending integer: 5 before -5", keytype::kInteger, I16(5), I16(-5), keyflag::kDescending},
    {"descending string: b before a", keytype::kString, "b", "a", keyflag::kDescending},
};

class EncodedOrder : public ::testing::TestWithParam<FieldPair> {};

std::string Encode(const FieldPair& p, const std::string& in) {
  std::string out(in.size(), '\0');
  EncodeField(p.type, reinterpret_cast<const uint8_t*>(in.data()), in.size(), nullptr, p.flags & keyflag::kNoCase,
              p.flags & keyflag::kDescending, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

TEST_P(EncodedOrder, SmallerValueSortsFirst) {
  const FieldPair& p = GetParam();
  ASSERT_EQ(p.smaller.size(), p.larger.size()) << p.name;
  EXPECT_LT(Encode(p, p.smaller), Encode(p, p.larger)) << p.name;
  EXPECT_EQ(Encode(p, p.smaller), Encode(p, p.smaller)) << p.name;
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, EncodedOrder, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(EncodedOrder, EqualValuesEncodeEqual) {
  FieldPair z{"z", keytype::kZstring, "", ""};
  EXPECT_EQ(Encode(z, Bytes({'a', 0, 'x'})), Encode(z, Bytes({'a', 0, 'y'})));
  FieldPair nocase{"n", keytype::kString, "", "", keyflag::kNoCase};
  EXPECT_EQ(Encode(nocase, "MiXeD"), Encode(nocase, "mixed"));
  FieldPair l{"l", keytype::kLstring, "", ""};
  EXPECT_EQ(Encode(l, Bytes({1, 'q', 'x'})), Encode(l, Bytes({1, 'q', 'y'})));
}

// ---- reading a file along its keys ------------------------------------------------

// 25-byte records: int16 at 0, string 8 at 2, int16 at 10, unsigned 4 at 12, zstring 8
// at 16, the record's own letter at 24.
struct Row {
  char id;
  int16_t number;
  std::string text;
  int16_t second;
  uint32_t unsigned_value;
  std::string zstring;  // may hold bytes after its NUL
};

std::string Image(const Row& r) {
  std::string s = I16(r.number);
  std::string text = r.text;
  text.resize(8, ' ');
  s += text + I16(r.second) + U32(r.unsigned_value);
  std::string z = r.zstring;
  z.resize(8, '\0');
  s += z;
  s.push_back(r.id);
  return s;
}

const Row kRows[] = {
    {'A', 5, "apple", 1, 1, std::string("b\0AA", 4)},
    {'B', -3, "Banana", 2, 256, "ab"},
    {'C', 300, "APPLE", 3, 0x80000000u, "a"},
    {'D', -300, "cherry", 1, 2, std::string("b\0QQ", 4)},
    {'E', 5, "apple", 5, 255, ""},
    {'F', 0, "Cherry", 0, 65536, "abc"},
};

std::string TypesSpec() {
  return MakeSpec(25, {
                          {{1, 2, 0x0003, keytype::kInteger}},                   // 0: integer, duplicates
                          {{3, 8, 0x0023}},                                      // 1: "UPPER" sequence, duplicates
                          {{3, 8, 0x0001}, {11, 2, 0x0041, keytype::kInteger}},  // 2: string + descending int
                          {{13, 4, 0x0000, keytype::kUnsignedBinary}},           // 3: unsigned, unique
                          {{17, 8, 0x0001, keytype::kZstring}},                  // 4: zstring, duplicates
                          {{1, 2, 0x0043, keytype::kInteger}},                   // 5: descending integer, duplicates
                      });
}

struct OrderCase {
  int8_t key;
  const char* order;  // letters of the records, first to last
};

class FileOrder : public ::testing::TestWithParam<OrderCase> {
 protected:
  void SetUp() override {
    path_ = folder_.File("TYPES.BTR");
    ASSERT_EQ(0, block_.Create(path_, TypesSpec()));
    ASSERT_EQ(0, block_.Open(path_));
    for (const Row& r : kRows) ASSERT_EQ(0, block_.Insert(Image(r)).status) << r.id;
  }
  void TearDown() override { block_.Close(); }

  std::string Walk(int8_t key, uint16_t first, uint16_t next) {
    std::string letters;
    Reply r = block_.Get(first, key);
    while (r.status == 0) {
      letters.push_back(r.data.back());
      r = block_.Get(next, key);
    }
    EXPECT_EQ(status::kEndOfFile, r.status);
    return letters;
  }

  ScratchFolder folder_;
  std::string path_;
  Block block_;
};

const OrderCase kOrders[] = {
    {0, "DBFAEC"},  // -300 -3 0 5 5 300: by value, A before E (inserted first)
    {1, "ACEBDF"},  // APPLE x3, BANANA, CHERRY x2 through the collating sequence
    {2, "CBFEAD"},  // APPLE Banana Cherry apple(5) apple(1) cherry: second segment descending
    {3, "ADEBFC"},  // 1 2 255 256 65536 2^31 as unsigned values
    {4, "ECBFAD"},  // "" a ab abc b b: bytes after the NUL do not count
    {5, "CAEFBD"},  // descending: 300 5 5 0 -3 -300, duplicates still in insertion order
};

TEST_P(FileOrder, ForwardAndBackward) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(c.order, Walk(c.key, op::kGetFirst, op::kGetNext)) << "key " << int(c.key);
  std::string backward(c.order);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, Walk(c.key, op::kGetLast, op::kGetPrevious)) << "key " << int(c.key);
}

INSTANTIATE_TEST_SUITE_P(Keys, FileOrder, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return "key" + std::to_string(info.param.key); });

// Positioning reads on the integer key with duplicates of 5.
struct SeekCase {
  uint16_t op;
  int16_t value;
  int16_t status;
  char record;
};

const SeekCase kSeeks[] = {
    {op::kGetEqual, 5, 0, 'A'},
    {op::kGetEqual, 4, status::kKeyNotFound, 0},
    {op::kGetEqual, -300, 0, 'D'},
    {op::kGetGreaterOrEqual, 5, 0, 'A'},
    {op::kGetGreaterOrEqual, 1, 0, 'A'},
    {op::kGetGreater, 5, 0, 'C'},
    {op::kGetGreater, -4, 0, 'B'},
    {op::kGetLess, 5, 0, 'F'},
    {op::kGetLess, -300, status::kEndOfFile, 0},
    {op::kGetLessOrEqual, 5, 0, 'E'},
    {op::kGetLessOrEqual, 299, 0, 'E'},
    {op::kGetLessOrEqual, 300, 0, 'C'},
    {op::kGetGreater, 300, status::kEndOfFile, 0},
};

TEST_F(FileOrder, PositioningReadsOnAnIntegerKey) {
  for (const SeekCase& s : kSeeks) {
    Reply r = block_.Get(s.op, 0, I16(s.value));
    EXPECT_EQ(s.status, r.status) << "op " << s.op << " value " << s.value;
    if (s.status == 0 && r.status == 0) {
      EXPECT_EQ(s.record, r.data.back()) << "op " << s.op << " value " << s.value;
      // The key buffer holds the key as stored in the record.
      EXPECT_EQ(r.data.substr(0, 2), r.key.substr(0, 2));
    }
  }
}

TEST_F(FileOrder, KeyBufferHoldsTheStoredBytesOfEverySegment) {
  Reply r = block_.Get(op::kGetEqual, 1, "APPLE   ");  // finds "apple" through the sequence
  ASSERT_EQ(0, r.status);
  EXPECT_EQ('A', r.data.back());
  EXPECT_EQ("apple   ", r.key.substr(0, 8));
  r = block_.Get(op::kGetEqual, 2, "apple   " + I16(1));
  ASSERT_EQ(0, r.status);
  EXPECT_EQ('A', r.data.back());
  EXPECT_EQ("apple   " + I16(1), r.key.substr(0, 10));
}

TEST_F(FileOrder, UpdateMovesARecordToTheEndOfItsNewDuplicates) {
  // F takes the value 5: it follows A and E, which had it before.
  Reply r = block_.Get(op::kGetEqual, 0, I16(0));
  ASSERT_EQ('F', r.data.back());
  std::string image = r.data;
  image.replace(0, 2, I16(5));
  ASSERT_EQ(0, block_.Update(image, 0).status);
  EXPECT_EQ("DBAEFC", Walk(0, op::kGetFirst, op::kGetNext));
  // An update that leaves the value alone keeps the record's place.
  r = block_.Get(op::kGetEqual, 0, I16(5));
  ASSERT_EQ('A', r.data.back());
  image = r.data;
  image[19] = 'X';  // past the NUL of the zstring key: same value for that key
  ASSERT_EQ(0, block_.Update(image, 0).status);
  EXPECT_EQ("DBAEFC", Walk(0, op::kGetFirst, op::kGetNext));
}

TEST(NullKeys, RecordsWithANullValueStayOutOfTheKey) {
  ScratchFolder folder;
  Block b;
  // Key 0 unique on the whole record; key 1 null-all (value blank), duplicates.
  SegmentDef null_key{5, 4, 0x0009};
  null_key.null_value = ' ';
  ASSERT_EQ(0, b.Create(folder.File("N.BTR"), MakeSpec(8, {{{1, 4, 0x0000}}, {null_key}})));
  ASSERT_EQ(0, b.Open(folder.File("N.BTR")));
  ASSERT_EQ(0, b.Insert("0001abcd").status);
  ASSERT_EQ(0, b.Insert("0002    ").status);
  ASSERT_EQ(0, b.Insert("0003abcd").status);
  std::string seen;
  for (Reply r = b.Get(op::kGetFirst, 1); r.status == 0; r = b.Get(op::kGetNext, 1)) seen += r.data.substr(3, 1);
  EXPECT_EQ("13", seen);
  EXPECT_EQ(0, b.Get(op::kGetEqual, 0, "0002").status);
  b.Close();
}

}  // namespace
}  // namespace recman_test
