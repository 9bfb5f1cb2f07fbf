/*
 * Checks how SplitCommandLine breaks a command text into a fixed number of words and how
 * ProcessCommandLine rebuilds that text from argv. Each single blank ends a word, so blanks are
 * never merged: two in a row leave an empty word between them. A test table covers the default
 * word limit, and separate tests cover a lower limit, a very long word, and the argv round trip.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_context.h"

namespace run {
namespace {

using Words = std::vector<std::string>;

// Wraps SplitCommandLine for the tests. The count starts at -1 so that a call which never sets it
// shows up as a mismatch, and it is only passed back when the caller asks for it.
Words Split(const std::string& text, int max_words = kCommandWords, int* count = nullptr) {
  int n = -1;
  Words words;
  SplitCommandLine(n, words, max_words, text);
  if (count) *count = n;
  return words;
}

TEST(SplitCommandLineTest, Cases) {
  struct Case {
    const char* label;
    std::string text;
    int count;
    Words words;
  };
  // By these cases the count is the number of words begun, capped at the limit, and the result is
  // always padded with empty words to nine. Text that is exactly -EMBEDDING, in any letter case,
  // yields nine empty words with count 1. With anything after it, the same text is an ordinary
  // word.
  const Case cases[] = {
      {"nine words",
       "C D C:\\EXPORT~DATI\\IVA 1 0 0 1 5 1",
       9,
       {"C", "D", "C:\\EXPORT~DATI\\IVA", "1", "0", "0", "1", "5", "1"}},
      {"two blanks leave an empty word and shift the rest",
       "C D C:\\X  1 0 0 1 5 1",
       9,
       {"C", "D", "C:\\X", "", "1", "0", "0", "1", "5"}},
      {"leading blank empties word 1", " C D", 3, {"", "C", "D", "", "", "", "", "", ""}},
      {"trailing blank starts an empty word", "C ", 2, {"C", "", "", "", "", "", "", "", ""}},
      {"fewer than nine", "C D", 2, {"C", "D", "", "", "", "", "", "", ""}},
      {"after word nine everything is ignored",
       "1 2 3 4 5 6 7 8 9 10 11",
       9,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"a run of blanks", "A     B", 6, {"A", "", "", "", "", "B", "", "", ""}},
      {"only blanks", "          ", 9, {"", "", "", "", "", "", "", "", ""}},
      {"-EMBEDDING", "-EMBEDDING", 1, {"", "", "", "", "", "", "", "", ""}},
      {"-embedding in lower case", "-embedding", 1, {"", "", "", "", "", "", "", "", ""}},
      {"-Embedding mixed", "-EmBeDdInG", 1, {"", "", "", "", "", "", "", "", ""}},
      {"-EMBEDDING with more is ordinary text", "-EMBEDDING X", 2, {"-EMBEDDING", "X", "", "", "", "", "", "", ""}},
      {"tabs are not blanks", "A\tB C", 2, {"A\tB", "C", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    int count = -1;
    Words words = Split(c.text, kCommandWords, &count);
    EXPECT_EQ(count, c.count) << c.label;
    EXPECT_EQ(words, c.words) << c.label;
  }
}

// A limit of 2 cuts both the words and the count to two. A limit of 0 gives no words and count 0.
// A 200000-character word comes back whole and does not shift the word after it.
TEST(SplitCommandLineTest, MaxWordsAndLongWords) {
  int count = 0;
  EXPECT_EQ(Split("A B C", 2, &count), (Words{"A", "B"}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Split("A B C", 0, &count), Words{});
  EXPECT_EQ(count, 0);
  const std::string huge(200000, 'x');
  Words words = Split("C " + huge + " E");
  EXPECT_EQ(words[1], huge);
  EXPECT_EQ(words[2], "E");
}

TEST(SplitCommandLineTest, TheProcessCommandLineJoinsTheArguments) {
  char program[] = "datmove", a[] = "C", empty[] = "", b[] = "D";
  char* argv[] = {program, a, empty, b};
  // The arguments after the program name are joined with one blank each, so the empty argument
  // turns into two blanks in a row.
  EXPECT_EQ(ProcessCommandLine(4, argv), "C  D");
  EXPECT_EQ(Split(ProcessCommandLine(4, argv)), (Words{"C", "", "D", "", "", "", "", "", ""}));
  char* only_program[] = {program};
  EXPECT_EQ(ProcessCommandLine(1, only_program), "");
  int count = -1;
  // An empty line still begins one word, so the count is 1 while all nine words stay empty.
  EXPECT_EQ(Split(ProcessCommandLine(1, only_program), kCommandWords, &count), Words(9));
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace run
