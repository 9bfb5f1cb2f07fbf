/*
 * Tests the message-source tool. ParseMessageSource turns "<number> <style> <text>" lines into
 * MessageEntry values sorted by number, and reports errors that name the file and line.
 * EncodeMessageRecord gives the bytes of one entry's record. WriteMessageFile stores those records
 * in a record-manager file, which is read back both raw and through env's own message loader. The
 * reference data/messages.txt is checked three ways: every number the program raises must be
 * present, the fatal style must go only to the messages that end the run, and the placeholders
 * must match the texts each caller passes.
 */
#include "message_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/encodings.h"
#include "btr_file.h"
#include "env/env_state.h"
#include "env/fatal_messages.h"
#include "env/messages.h"
#include "env/user_management.h"
#include "support/temp_root.h"

namespace tools {
namespace {

constexpr const char* kSource =
    "# comment line\n"
    "\n"
    "90067 48 Il messaggio non consente la scelta dei pulsanti.\n"
    "95149   48   Cartella %1 non trovata in %2.   \n"
    "90001 -2 Più righe:\\nseconda riga \\\\ fine\n"
    "12 16 Fatale\n";

TEST(MessageSourceTest, ParsesEntriesInNumberOrder) {
  std::vector<MessageEntry> entries;
  std::vector<SourceError> errors = ParseMessageSource(kSource, "m.txt", &entries);
  ASSERT_TRUE(errors.empty()) << errors[0].Message();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].id, 12);
  EXPECT_EQ(entries[0].style, 16);
  EXPECT_EQ(entries[1].id, 90001);
  EXPECT_EQ(entries[1].style, -2);
  EXPECT_EQ(entries[1].text, "Pi\xF9 righe:\r\nseconda riga \\ fine");  // Windows-1252, CR LF
  EXPECT_EQ(entries[3].id, 95149);
  EXPECT_EQ(entries[3].text, "Cartella %1 non trovata in %2.");
  EXPECT_EQ(entries[3].line, 4);
}

// Only the first error of each case is compared.
TEST(MessageSourceTest, ErrorsNameFileAndLine) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // 99999999999 does not fit in an int32, so it is reported as not a number. A text one byte over
  // the 4086-byte limit names both its length and the limit.
  const std::vector<Case> cases = {
      {"9x001 48 Testo\n", "m.txt:1: message number '9x001' is not a number"},
      {"# c\n90001 4x8 Testo\n", "m.txt:2: style '4x8' of message 90001 is not a number"},
      {"90001 48\n", "m.txt:1: a message line is '<number> <style> <text>'"},
      {"90001\n", "m.txt:1: a message line is '<number> <style> <text>'"},
      {"90001 48 Uno\n90001 16 Due\n", "m.txt:2: message 90001 is already defined at line 1"},
      {"99999999999 48 Testo\n", "m.txt:1: message number '99999999999' is not a number"},
      {"1 48 " + std::string(4087, 'x') + "\n", "m.txt:1: the text of message 1 is 4087 bytes long; at most 4086"},
  };
  for (const Case& c : cases) {
    std::vector<MessageEntry> entries;
    std::vector<SourceError> errors = ParseMessageSource(c.text, "m.txt", &entries);
    ASSERT_FALSE(errors.empty()) << c.text;
    EXPECT_EQ(errors[0].Message(), c.expected);
  }
}

// A record is the number as MKL, the style as MKL, the text length as MKI, then the text bytes.
// Here the length is 3, for "abc".
TEST(MessageSourceTest, RecordLayout) {
  MessageEntry entry;
  entry.id = 90045;
  entry.style = -2;
  entry.text = "abc";
  EXPECT_EQ(EncodeMessageRecord(entry), archive::MKL(90045) + archive::MKL(-2) + archive::MKI(3) + "abc");
}

class MessageFileTest : public testsupport::TempRootTest {};

TEST_F(MessageFileTest, RoundTripThroughTheRecordManagerAndTheMessageTable) {
  std::vector<MessageEntry> entries;
  ASSERT_TRUE(ParseMessageSource(kSource, "m.txt", &entries).empty());
  // The TABELLE folder is created under the root's D drive before the message file is written into
  // it.
  std::filesystem::create_directories(root_.Drive('D') / "TABELLE");
  const std::string path = "D:\\TABELLE\\MSGTAB.BTR";
  std::string error;
  ASSERT_TRUE(WriteMessageFile(entries, path, &error)) << error;

  BtrFile file;
  ASSERT_EQ(file.Open(path, recman::mode::kReadOnly), 0);
  std::vector<std::string> records;
  std::string record;
  // Records are read in key-0 order until any non-zero status ends the loop. The comparison below
  // goes position by position, so the file's key order must match the sorted number order.
  for (int16_t s = file.GetFirst(0, 4096, &record); s == 0; s = file.GetNext(0, 4096, &record)) {
    records.push_back(record);
  }
  file.Close();
  ASSERT_EQ(records.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(records[i], EncodeMessageRecord(entries[i]));

  // The program's own loader reads the same entries back.
  env::EnvState env;
  // The binding ties LoadMessages and FindMessage to this local EnvState for the rest of the test.
  const env::EnvStateBinding binding(env);
  env::LoadMessages(path);
  const env::ClsMsg* entry = env::FindMessage(90001);
  ASSERT_NE(entry, nullptr);
  // Buttons carries the entry's style and Msg its converted text.
  EXPECT_EQ(entry->Buttons, -2);
  EXPECT_EQ(entry->Msg, "Pi\xF9 righe:\r\nseconda riga \\ fine");
  ASSERT_NE(env::FindMessage(12), nullptr);
  EXPECT_EQ(env::FindMessage(12)->Buttons, 16);
}

// Every number the program raises through the message file has an entry; the file
// holds no fatal style except where a message must end the program (an archive file
// or a log that cannot be used, a full disk under the archive, an export that changed
// under the run).
TEST(ReferenceMessagesTest, EveryRaisedNumberIsPresent) {
  std::vector<MessageEntry> entries;
  std::vector<SourceError> errors = ReadMessageSource(std::string(DATMOVE_SOURCE_DIR) + "/data/messages.txt", &entries);
  ASSERT_TRUE(errors.empty()) << errors[0].Message();
  std::set<int32_t> numbers;
  for (const MessageEntry& e : entries) {
    numbers.insert(e.id);
    // Style 16 is the fatal look. Exactly these numbers may have it, and every other entry must
    // not.
    const bool ends_the_program = e.id == 90030 || e.id == 95152 || e.id == 95160 || e.id == 95162 || e.id == 95163 ||
                                  e.id == 95171 || e.id == 95178 || e.id == 95179;
    EXPECT_EQ(e.style == 16, ends_the_program) << e.id;
    // Style -2 appears in the test source above, but the reference file must not use it.
    EXPECT_NE(e.style, -2) << e.id << ": no caller chooses its own buttons";
  }
  const int32_t raised[] = {90001, 90004, 90005, 90008, 90015, 90016, 90017, 90018, 90029, 90030, 90040, 90041,
                            90042, 90043, 90044, 90045, 90055, 90063, 90067, 90072, 90073, 95147, 95148, 95149,
                            95150, 95151, 95152, 95160, 95161, 95162, 95163, 95199, 95201, 95202, 95205, 95213};
  for (int32_t n : raised) EXPECT_TRUE(numbers.count(n)) << n;
  // User management keeps its own table.
  for (int32_t n : {90012, 95052, 95158, 95184, 95185, 95187}) EXPECT_FALSE(numbers.count(n)) << n;
}

// The messages the program ends the run with look fatal in the reference file (stop
// icon, OK alone), and no other does; each of them not in user management's own table
// is in the file.
TEST(ReferenceMessagesTest, TheFatalLookIsGivenToTheMessagesThatEndTheRun) {
  std::vector<MessageEntry> entries;
  ASSERT_TRUE(ReadMessageSource(std::string(DATMOVE_SOURCE_DIR) + "/data/messages.txt", &entries).empty());
  std::set<int32_t> numbers;
  for (const MessageEntry& e : entries) {
    numbers.insert(e.id);
    // env::EndsTheRun is the program's own list, so the file's fatal styles must agree with it
    // both ways.
    EXPECT_EQ(e.style == 16, env::EndsTheRun(e.id)) << e.id;
  }
  const std::set<int32_t> user_management = {env::kMsgCallFailed, env::kMsgProgramMissing, env::kMsgTooManyUsers};
  // A fatal message is in the file exactly when it is not one of the three user-management
  // numbers.
  for (int32_t n : env::FatalMessages()) EXPECT_EQ(numbers.count(n) == 1, user_management.count(n) == 0) << n;
}

TEST(ReferenceMessagesTest, PlaceholdersMatchTheTextsPassed) {
  std::vector<MessageEntry> entries;
  ASSERT_TRUE(ReadMessageSource(std::string(DATMOVE_SOURCE_DIR) + "/data/messages.txt", &entries).empty());
  // Number of texts each message is given.
  const std::pair<int32_t, int> passed[] = {
      {90001, 1}, {90004, 1}, {90005, 1}, {90008, 2}, {90015, 0}, {90016, 4}, {90017, 2}, {90018, 1}, {90029, 1},
      {90030, 2}, {90040, 4}, {90041, 2}, {90042, 2}, {90043, 1}, {90044, 1}, {90045, 3}, {90063, 1}, {90067, 0},
      {90072, 2}, {90073, 4}, {95147, 1}, {95148, 0}, {95149, 2}, {95150, 2}, {95151, 1}, {95152, 2}, {95160, 3},
      {95161, 4}, {95162, 3}, {95163, 4}, {95199, 2}, {95201, 0}, {95202, 3}, {95205, 2}, {95213, 0}};
  // For each message, %1 up to %count must appear in its text and no higher number up to %5. For
  // example, 90016 is given 4 texts, so %1 to %4 must be present and %5 absent.
  for (const auto& [number, count] : passed) {
    const MessageEntry* entry = nullptr;
    for (const MessageEntry& e : entries) {
      if (e.id == number) entry = &e;
    }
    ASSERT_NE(entry, nullptr) << number;
    for (int p = 1; p <= 5; ++p) {
      bool has = entry->text.find("%" + std::to_string(p)) != std::string::npos;
      EXPECT_EQ(has, p <= count) << number << " %" << p;
    }
  }
}

}  // namespace
}  // namespace tools
