/*
 * Tests MessageBox, which shows no window: it prints one line to standard error with the number,
 * an icon word and the text, appends the same line with a time stamp to messages.log under the
 * root, and returns the style's default button. Text given in Windows-1252 comes out as UTF-8,
 * with line breaks turned into spaces. The log is rotated to messages.log.1 at kMessagesLogLimit.
 * An observer set with SetMessageBoxObserver receives the box instead of the terminal and the log,
 * and Observe records each call in SeenBoxes.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// One box as the observer received it.
struct Seen {
  int32_t number;
  int32_t style;
  std::string text;
};
// A function-local static, so the list outlives each test and must be cleared before use.
std::vector<Seen>& SeenBoxes() {
  static std::vector<Seen> seen;
  return seen;
}
void Observe(int32_t number, int32_t style, const std::string& text) { SeenBoxes().push_back({number, style, text}); }

TEST(MessageBoxAnswer, IsTheDefaultButton) {
  struct Case {
    int32_t style;
    int answer;
  };
  // A default button that the set lacks, such as the third of Yes/No, falls back to the first
  // button; an unknown button set answers Ok.
  const Case cases[] = {
      {kMbOk, kIdOk},
      {kMbOk | kMbIconError, kIdOk},
      {kMbOk | kMbDefButton2, kIdOk},  // a default the box lacks falls back to the first
      {kMbOkCancel, kIdOk},
      {kMbOkCancel | kMbDefButton2 | kMbIconQuestion, kIdCancel},
      {kMbAbortRetryIgnore, kIdAbort},
      {kMbAbortRetryIgnore | kMbDefButton2, kIdRetry},
      {kMbAbortRetryIgnore | kMbDefButton3, kIdIgnore},
      {kMbYesNoCancel, kIdYes},
      {kMbYesNoCancel | kMbDefButton2, kIdNo},
      {kMbYesNoCancel | kMbDefButton3, kIdCancel},
      {kMbYesNo | kMbIconQuestion, kIdYes},
      {kMbYesNo | kMbDefButton2, kIdNo},
      {kMbYesNo | kMbDefButton3, kIdYes},
      {kMbRetryCancel, kIdRetry},
      {kMbRetryCancel | kMbDefButton2, kIdCancel},
      {0x0F, kIdOk},  // no such button set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultAnswer(c.style), c.answer) << "style " << c.style;
  }
}

class MessageBoxTest : public testsupport::TempRootTest {};

TEST_F(MessageBoxTest, WritesOneLineToStandardErrorAndTheLog) {
  struct Case {
    const char* text;
    int32_t style;
    int32_t number;
    const char* line;
  };
  // Each line holds the number, an icon word (none when the style has no icon) and the text. \xE8
  // and \x80 come out as their UTF-8 sequences, and CR LF or a lone LF becomes a single space.
  const Case cases[] = {
      {"Nel drive D: non \xE8 stata eseguita nessuna installazione del programma", kMbOk | kMbIconWarning, 0,
       "0 warning Nel drive D: non \xC3\xA8 stata eseguita nessuna installazione del programma"},
      {"File D:\\X non trovato", kMbOk | kMbIconError, 90045, "90045 error File D:\\X non trovato"},
      {"Continuare?", kMbYesNo | kMbIconQuestion, 95213, "95213 question Continuare?"},
      {"Fatto \x80 100", kMbIconInfo, 7, "7 info Fatto \xE2\x82\xAC 100"},
      {"Errore in creazione X\r\n429 nessun oggetto\nfine", kMbOk, 90063,
       "90063 none Errore in creazione X 429 nessun oggetto fine"},
  };
  std::string expected_log;
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int answer = MessageBox(c.text, "DATMOVE", c.style, c.number);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(c.line) + "\n");
    EXPECT_EQ(answer, DefaultAnswer(c.style));
    // expected_log joins the lines without newlines, matching how stripped is built from the log
    // below.
    expected_log += c.line;
  }
  std::string log = testsupport::TempRoot::ReadFile(root_.path() / "messages.log");
  std::string stripped;
  // The stamp is YYYY-MM-DD hh:mm:ss followed by a space, 20 characters in all, which substr(20)
  // drops.
  std::regex stamp("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ");
  size_t start = 0, lines = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = log.substr(start, end - start);
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    stripped += line.substr(20);
    start = end + 1;
    ++lines;
  }
  // One log line per box, in call order.
  EXPECT_EQ(lines, std::size(cases));
  EXPECT_EQ(stripped, expected_log);
}

TEST_F(MessageBoxTest, CreatesTheRootForTheLog) {
  // DATMOVE_ROOT points two levels below the temp root, and neither level exists yet, so
  // MessageBox must create both before writing the log.
  fs::path nested = root_.path() / "deep" / "er";
  ::setenv("DATMOVE_ROOT", nested.c_str(), 1);
  testing::internal::CaptureStderr();
  MessageBox("x", "", kMbOk);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(nested / "messages.log"));
}

// messages.log is moved to messages.log.1 once it has reached its limit; below the
// limit the line is appended and the older file is left alone.
TEST_F(MessageBoxTest, TheLogRotatesAtItsLimitKeepingOneOlderFile) {
  struct Case {
    size_t size;  // of the messages.log found
    bool rotated;
  };
  // One byte under the limit the line is appended; at the limit and above it the log rotates.
  const Case cases[] = {{kMessagesLogLimit - 1, false}, {kMessagesLogLimit, true}, {kMessagesLogLimit + 4096, true}};
  const fs::path log = root_.path() / "messages.log";
  const fs::path older = root_.path() / "messages.log.1";
  for (const Case& c : cases) {
    // A log of exactly c.size bytes that ends in a newline, so it holds only complete lines.
    const std::string found = std::string(c.size - 1, 'x') + "\n";
    root_.WriteFile(log, found);
    root_.WriteFile(older, "the oldest lines\n");
    testing::internal::CaptureStderr();
    MessageBox("dopo il limite", "", kMbOk, 42);
    testing::internal::GetCapturedStderr();
    const std::string now = testsupport::TempRoot::ReadFile(log);
    if (c.rotated) {
      EXPECT_EQ(testsupport::TempRoot::ReadFile(older), found) << c.size;
      // After rotation the log holds only the new line: the 20 stamp characters plus 23 for "42
      // none dopo il limite" and its newline.
      EXPECT_EQ(now.size(), 20 + std::string("42 none dopo il limite\n").size()) << c.size;
    } else {
      EXPECT_EQ(testsupport::TempRoot::ReadFile(older), "the oldest lines\n") << c.size;
      EXPECT_EQ(now.substr(0, found.size()), found) << c.size;
    }
    // Whether or not it rotated, the last 23 characters are the new line.
    EXPECT_EQ(now.substr(now.size() - 23), "42 none dopo il limite\n") << c.size;
  }
}

TEST_F(MessageBoxTest, ObserverReceivesBoxesInsteadOfTheTerminal) {
  SeenBoxes().clear();
  SetMessageBoxObserver(Observe);
  testing::internal::CaptureStderr();
  // With kMbDefButton2 the expected answer is No, so the observer path still returns the default
  // button.
  int answer = MessageBox("Sovrascrivere?", "T", kMbYesNo | kMbDefButton2, 90100);
  std::string err = testing::internal::GetCapturedStderr();
  SetMessageBoxObserver(nullptr);
  EXPECT_EQ(answer, kIdNo);
  EXPECT_EQ(err, "");
  ASSERT_EQ(SeenBoxes().size(), 1u);
  EXPECT_EQ(SeenBoxes()[0].number, 90100);
  EXPECT_EQ(SeenBoxes()[0].style, kMbYesNo | kMbDefButton2);
  EXPECT_EQ(SeenBoxes()[0].text, "Sovrascrivere?");
  EXPECT_FALSE(fs::exists(root_.path() / "messages.log"));

  // With the observer removed, boxes go back to standard error and SeenBoxes stays at one.
  testing::internal::CaptureStderr();
  MessageBox("again", "T", kMbOk, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "1 none again\n");
  EXPECT_EQ(SeenBoxes().size(), 1u);
}

}  // namespace
}  // namespace platform
