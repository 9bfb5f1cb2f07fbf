/*
 * Checks the fixed-width binary codecs and the record text helpers that work on the same raw byte
 * strings. Each integer and real encoder is compared with exact little-endian bytes and paired
 * with its decoder in both directions, so a change on either side shows up as a mismatch. Further
 * tests cover short and over-long input, all 256 byte values, embedded NULs and bytes above 127.
 * The eight-decimal rounding is compared against printf text rounding over many random values.
 */
#include "archive/encodings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace archive {
namespace {

// Each int is truncated to a char, so 0xFF becomes the single byte 255. This lets cases spell raw
// bytes, NUL included, without escape sequences.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(EncodingsTest, IntegerBoundariesAreExactLittleEndian) {
  struct Case {
    int16_t value;
    std::string bytes;
  };
  // Each case is checked both ways. For example, -2 is 0xFFFE in two's complement, stored low byte
  // first as FE FF.
  const Case cases[] = {
      {0, Bytes({0, 0})},   {1, Bytes({1, 0})},           {-1, Bytes({0xFF, 0xFF})},  {255, Bytes({0xFF, 0})},
      {256, Bytes({0, 1})}, {32767, Bytes({0xFF, 0x7F})}, {-32768, Bytes({0, 0x80})}, {-2, Bytes({0xFE, 0xFF})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MKI(c.value), c.bytes) << c.value;
    EXPECT_EQ(CVI(c.bytes), c.value) << c.value;
  }
}

TEST(EncodingsTest, LongBoundariesAreExactLittleEndian) {
  struct Case {
    int32_t value;
    std::string bytes;
  };
  // 0x01020304 shows the order plainly: the lowest byte 04 comes first and 01 comes last.
  const Case cases[] = {
      {0, Bytes({0, 0, 0, 0})},
      {1, Bytes({1, 0, 0, 0})},
      {-1, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {0x01020304, Bytes({4, 3, 2, 1})},
      {std::numeric_limits<int32_t>::max(), Bytes({0xFF, 0xFF, 0xFF, 0x7F})},
      {std::numeric_limits<int32_t>::min(), Bytes({0, 0, 0, 0x80})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MKL(c.value), c.bytes) << c.value;
    EXPECT_EQ(CVL(c.bytes), c.value) << c.value;
  }
}

TEST(EncodingsTest, RealsAreIeeeLittleEndianAndRoundTrip) {
  EXPECT_EQ(MKS(1.0f), Bytes({0, 0, 0x80, 0x3F}));
  EXPECT_EQ(MKD(1.0), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(MKD(-2.5), Bytes({0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
  // The values are compared with memcmp instead of ==, so -0.0f stays distinct from 0.0f and
  // infinity and denormals are checked bit for bit.
  const float floats[] = {0.0f,
                          -0.0f,
                          0.5f,
                          -0.25f,
                          3.14159f,
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::lowest(),
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::infinity()};
  for (float f : floats) {
    float back = CVS(MKS(f));
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << f;
  }
  const double doubles[] = {0.0,
                            -0.0,
                            0.1,
                            10.004,
                            -1e300,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::infinity()};
  for (double d : doubles) {
    double back = CVD(MKD(d));
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << d;
  }
  // NaN never compares equal to itself, so only its NaN-ness is checked after the round trip.
  EXPECT_TRUE(std::isnan(CVD(MKD(std::numeric_limits<double>::quiet_NaN()))));
}

TEST(EncodingsTest, EveryByteValuePassesUnchanged) {
  for (int b = 0; b < 256; ++b) {
    // Pairing b with 255 - b puts every byte value in each position over the loop. Decode then
    // encode must neither alter nor sign-extend any of them.
    std::string two = Bytes({b, 255 - b});
    EXPECT_EQ(MKI(CVI(two)), two) << b;
    std::string four = Bytes({b, 0, 255 - b, b});
    EXPECT_EQ(MKL(CVL(four)), four) << b;
    // Reals: every byte pattern that is not a NaN survives the value round trip; the
    // bytes of any pattern survive as bytes.
    std::string eight = Bytes({b, b, b, b, b, b, 0x10, 0x40});
    EXPECT_EQ(MKD(CVD(eight)), eight) << b;
    std::string single = Bytes({b, b, b, 0x3F});
    EXPECT_EQ(MKS(CVS(single)), single) << b;
  }
}

TEST(EncodingsTest, ShortInputReadsMissingBytesAsNul) {
  EXPECT_EQ(CVI(""), 0);
  // The missing high byte reads as zero, so the single byte 7 decodes as 7. Likewise 01 01 pads to
  // 01 01 00 00, which gives 1 + 256 = 257.
  EXPECT_EQ(CVI(Bytes({7})), 7);
  EXPECT_EQ(CVL(Bytes({1, 1})), 257);
  EXPECT_EQ(CVD(""), 0.0);
  // Extra bytes are ignored.
  EXPECT_EQ(CVI(Bytes({1, 0, 9, 9})), 1);
}

TEST(EncodingsTest, ReplaceCharUsesFirstCharactersAndKeepsLength) {
  // The explicit length 4 keeps the embedded NULs that a plain literal would cut off.
  std::string text("A\0B\0", 4);
  ReplaceChar(text, std::string_view("\0", 1), " ");
  EXPECT_EQ(text, "A B ");
  std::string path = "C:\\MY~DOCS~X";
  // Only the first character of each argument counts: '~' becomes ' ', and "abc" and "xyz" after
  // it are ignored.
  ReplaceChar(path, "~abc", " xyz");
  EXPECT_EQ(path, "C:\\MY DOCS X");
  std::string untouched = "abc";
  // An empty search or replacement leaves the text unchanged.
  ReplaceChar(untouched, "", "x");
  ReplaceChar(untouched, "a", "");
  EXPECT_EQ(untouched, "abc");
  EXPECT_EQ(NulToBlank(std::string("\0x\0", 3)), " x ");
}

TEST(EncodingsTest, CsNullTreatsBlanksAndNulAsEmpty) {
  struct Case {
    std::string text;
    bool empty;
  };
  // Only spaces and NUL count as blank; a tab or "0" makes the text non-empty.
  const Case cases[] = {
      {"", true},   {" ", true},    {"   ", true}, {std::string("\0 \0", 3), true},
      {"X", false}, {" X ", false}, {"0", false},  {"\t", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CSNull(c.text), c.empty) << "[" << c.text << "]";
}

TEST(EncodingsTest, KeySortOrdersByCharacterCode) {
  // 10-byte records, 7-character key at 0; bytes above 127 sort after ASCII.
  std::string run;
  // By key the order is c, then f (same key as c, later input), then d, a, e. b comes last because
  // its leading byte 0xE0 compares as unsigned, above ASCII.
  const std::vector<std::string> keys = {"0011002",
                                         "\xE0"
                                         "000000",
                                         "0001001",
                                         "0011001",
                                         "A000000",
                                         "0001001"};
  const char tags[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  // Each record is the 7-character key, "::" and a one-character tag, 10 bytes in all, so the tag
  // is read back at offset 9.
  for (size_t i = 0; i < keys.size(); ++i) run += keys[i] + "::" + tags[i];
  KeySort(run, 10, keys.size(), 0, 7);
  std::string order;
  for (size_t i = 0; i < keys.size(); ++i) order += run[i * 10 + 9];
  EXPECT_EQ(order, "cfdaeb");  // stable: c before f

  // The vector overload sorts whole strings by a 7-character key at offset 0. "001" is shorter
  // than the key and sorts before "0010001yyyy", which it is a prefix of.
  std::vector<std::string> records = {"0020001xx", "0010001yyyy", "001"};
  KeySort(records, 0, 7);
  EXPECT_EQ(records, (std::vector<std::string>{"001", "0010001yyyy", "0020001xx"}));
}

TEST(EncodingsTest, KeySortIgnoresIncompleteRuns) {
  std::string run = "b1a2c";  // two 2-byte records and a stray byte
  // A count of 5 records of 2 bytes exceeds the 5-byte run. Only the two whole records are sorted,
  // and the trailing 'c' stays where it is.
  KeySort(run, 2, 5, 0, 1);
  EXPECT_EQ(run, "a2b1c");
  std::string empty;
  // With a record size of zero and a non-zero count, the empty run must stay as it is.
  KeySort(empty, 0, 3, 0, 1);
  EXPECT_EQ(empty, "");
}

TEST(EncodingsTest, RoundTo8) {
  struct Case {
    double in;
    double out;
  };
  // 1.123456789 rounds up at the ninth decimal to 1.12345679, and -1.123456784 drops to
  // -1.12345678.
  const Case cases[] = {
      {3.14159, 3.14159}, {0.1 + 0.2, 0.3}, {1.123456789, 1.12345679}, {-1.123456784, -1.12345678},
      {12.5, 12.5},       {0, 0},           {-0.000000001, 0},         {1e15, 1e15},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundTo8(c.in), c.out) << c.in;
  // A tiny negative rounds to positive zero, not negative zero.
  EXPECT_FALSE(std::signbit(RoundTo8(-0.000000001)));
}

// The rounding must equal the decimal text rounding for every value, whichever way it
// is computed: amounts with cents, near-ties and large magnitudes.
TEST(EncodingsTest, RoundTo8EqualsDecimalTextRounding) {
  // The fixed seed makes the random values the same on every run, so a failure can be reproduced.
  std::mt19937_64 random(20201213);
  std::uniform_real_distribution<double> amounts(-1e8, 1e8);
  std::uniform_int_distribution<int64_t> cents(-1'000'000'000'000LL, 1'000'000'000'000LL);
  // This is the reference rounding: print with eight decimals and parse back. A zero result is
  // folded to 0.0, so -0 matches RoundTo8's positive zero.
  auto text_rounding = [](double v) {
    char text[400];
    std::snprintf(text, sizeof text, "%.8f", v);
    double r = std::strtod(text, nullptr);
    return r == 0 ? 0.0 : r;
  };
  // The hand-picked values sit on a half at the ninth decimal or have large magnitude, where
  // binary representation makes ties hardest.
  std::vector<double> values = {0.123456785, 1.000000005, -2.500000005, 89999999.999999995, 1e15 / 3};
  for (int i = 0; i < 200000; ++i) {
    values.push_back(amounts(random));
    values.push_back(static_cast<double>(cents(random)) / 100.0);
    // Adding 0.000000005 moves random nine-decimal values onto near-ties at the eighth decimal.
    values.push_back(static_cast<double>(cents(random)) / 1e9 + 0.000000005);
  }
  // ASSERT stops at the first mismatch instead of flooding the output. hexfloat prints the exact
  // bits of the failing input.
  for (double v : values) ASSERT_EQ(RoundTo8(v), text_rounding(v)) << std::hexfloat << v;
}

TEST(EncodingsTest, NumberTextIsPlainDecimal) {
  struct Case {
    double in;
    const char* text;
  };
  // Output has no exponent and no trailing zeros. Beyond 15 significant digits the value is
  // rounded to 15 and padded with zeros, as 123456789012345678 shows, and 1/3 gives 15 decimals.
  const Case cases[] = {
      {0.5, "0.5"},
      {-0.5, "-0.5"},
      {-0.25, "-0.25"},
      {12.5, "12.5"},
      {0.1 + 0.2, "0.3"},
      {7, "7"},
      {-7, "-7"},
      {100, "100"},
      {1e15, "1000000000000000"},
      {999999999999999.0, "999999999999999"},
      {-999999999999999.0, "-999999999999999"},
      {-1e15, "-1000000000000000"},
      {123456789012345678.0, "123456789012346000"},
      {0.00001, "0.00001"},
      {1.0 / 3, "0.333333333333333"},
      {2.99, "2.99"},
      {0, "0"},
      {32767, "32767"},
      {-2147483648.0, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.in), c.text) << c.in;
  // NaN formats as "0".
  EXPECT_EQ(NumberText(std::numeric_limits<double>::quiet_NaN()), "0");
}

TEST(EncodingsTest, LeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  // Blanks are skipped anywhere, so "1 2" gives 12, and parsing stops at the first other
  // character, ',' included. E or D both mark an exponent, and a bare "E" or a lone "-" adds
  // nothing.
  const Case cases[] = {
      {"", 0},      {"   ", 0},   {"abc", 0},     {"0,00", 0}, {"000", 0},    {"12", 12},
      {" 12 ", 12}, {"1 2", 12},  {"-3.5", -3.5}, {"+4", 4},   {"12abc", 12}, {"1,5", 1},
      {".5", 0.5},  {"1E2", 100}, {"1D2", 100},   {"1E", 1},   {"-", 0},      {"0.001", 0.001},
      {"0042", 42}, {"999999999999999", 999999999999999.0}, {"1234567890123456789", 1234567890123456789.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace archive
