/*
 * Checks the Windows-1252/UTF-8 conversions and Trim. Every single byte must round-trip, listed
 * bytes must map both ways to their code-page characters, and UTF-8 the code page cannot hold, or
 * that is malformed, must turn into question marks. Trim must strip only the listed characters,
 * and only from the two ends.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Text, EveryByteSurvivesTheRoundTrip) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string one(1, static_cast<char>(byte));
    std::string utf8 = Cp1252ToUtf8(one);
    EXPECT_EQ(Utf8ToCp1252(utf8), one) << "byte " << byte;
    // Bytes from 0x80 up are outside ASCII, so their UTF-8 form can never be a single byte.
    if (byte >= 0x80) {
      EXPECT_GE(utf8.size(), 2u) << "byte " << byte;
    }
  }
}

TEST(Text, ConvertsAsTheCodePageTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"Perch\xE9 pi\xF9", "Perch\xC3\xA9 pi\xC3\xB9"},
      {"\x80", "\xE2\x82\xAC"},                                              // euro sign
      {"\x85", "\xE2\x80\xA6"},                                              // ellipsis
      {"\x92", "\xE2\x80\x99"},                                              // right single quote
      {"\x9F", "\xC5\xB8"},                                                  // Y with diaeresis
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined: C1
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // Each pair is checked in both directions, so every row here must be a lossless mapping.
  for (const auto& [cp1252, utf8] : cases) {
    EXPECT_EQ(Cp1252ToUtf8(cp1252), utf8);
    EXPECT_EQ(Utf8ToCp1252(utf8), cp1252);
  }
}

TEST(Text, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xE6\x97\xA5", "?"},        // a CJK ideograph
      {"\xF0\x9F\x98\x80x", "?x"},  // outside the BMP
      {"a\xC3", "a?"},              // truncated sequence
      {"\xC0\xAF", "??"},           // overlong form
      {"\xED\xA0\x80", "???"},      // a surrogate
      {"\xC2\x80", "?"},            // U+0080 is not a Windows-1252 character
  };
  // These are checked one way only, because such input has no Windows-1252 form. The overlong and
  // surrogate rows show that malformed input may give one question mark per byte rather than one
  // per character.
  for (const auto& [utf8, cp1252] : cases) {
    EXPECT_EQ(Utf8ToCp1252(utf8), cp1252);
  }
}

TEST(Text, TrimTakesOnlyTheGivenBlanksFromBothEnds) {
  struct Case {
    const char* text;
    const char* blanks;
    const char* trimmed;
  };
  const Case cases[] = {
      {"  0001 ", " ", "0001"},
      {"\tA B\t", " ", "\tA B\t"},
      {" \tA B\t ", " \t", "A B"},
      {"   ", " ", ""},
      {"", " ", ""},
      {"\r\n x \r\n", " \t\r\n", "x"},
  };
  // The second row shows that a tab is kept unless it is listed. The final call uses Trim's
  // default blanks, which at least include the space.
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << '[' << c.text << ']';
  EXPECT_EQ(Trim("  X  "), "X");
}

}  // namespace
}  // namespace platform
