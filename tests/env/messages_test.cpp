/*
 * Tests the message table and ShowMessage. The cases cover parsing one record into ClsMsg, lookup
 * by number, %1 to %5 substitution, choosing buttons and the answer, and ending the run on fatal
 * messages. Loading is tested through an in-memory record manager installed with
 * SetRecordManagerCall. Boxes are caught by BoxRecorder instead of being shown, so tests check
 * each box's number, style and text. MessagesTest binds its own EnvState, so shutdown hooks and
 * the table belong to each test alone.
 */
#include "env/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/notify.h"
#include "archive/record_files.h"
#include "env/box_recorder.h"
#include "env/cls_msg.h"
#include "env/env_state.h"
#include "env/fatal_messages.h"
#include "env/shutdown.h"
#include "env/user_management.h"
#include "platform/message_box.h"

namespace env {
namespace {

using envtest::Box;
using envtest::BoxRecorder;
using envtest::MessageRecord;

// A combined style, used to show that a style passes through unchanged and that kMbDefButton2
// makes No the answer.
constexpr int32_t kYesNoSecondDefault = platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2;

class MessagesTest : public ::testing::Test {
 protected:
  // The test's own env state, bound while it lives.
  EnvState env_;
  // Declared after env_, because members are built in declaration order and the binding refers to
  // env_.
  EnvStateBinding env_binding_{env_};
  // 95300 carries kCallerButtons, so it lets the caller choose buttons. 95303's text mixes
  // repeated, missing and out-of-range placeholders.
  void LoadStandardTable() {
    LoadMessageRecords({
        MessageRecord(90045, platform::kMbIconWarning, "Errore scrittura %1 chiave %2 valore %3"),
        MessageRecord(90067, platform::kMbIconInfo, "Pulsanti non ammessi"),
        MessageRecord(95148, platform::kMbIconWarning, "Parametri mancanti"),
        MessageRecord(95300, kCallerButtons, "Confermi %1?"),
        MessageRecord(95301, platform::kMbYesNo, "Procedo?"),
        MessageRecord(95302, kYesNoSecondDefault, "Sovrascrivo %1?"),
        MessageRecord(95303, platform::kMbIconWarning, "%1 e %1, %2 %3 %4 %5 %6 %10 %0 %"),
    });
  }
  // Its constructor empties the shared box list, so each test starts with no boxes.
  BoxRecorder recorder_;
};

TEST(ClsMsgTest, ReadsOneRecord) {
  struct Case {
    const char* label;
    std::string record;
    bool ok;
    int32_t id;
    int32_t buttons;
    std::string text;
  };
  // The case below keeps the first 8 bytes and replaces the length with 50 while only 5 text bytes
  // follow; exactly those 5 bytes are expected.
  const std::string head = MessageRecord(95148, 48, "");  // 10 bytes, length 0
  const Case cases[] = {
      {"whole record", MessageRecord(95148, 48, "Parametri"), true, 95148, 48, "Parametri"},
      {"negative style", MessageRecord(95300, -2, "Scegli"), true, 95300, -2, "Scegli"},
      {"buffer longer than the text", MessageRecord(7, 0, "abc") + std::string(4000, '\0'), true, 7, 0, "abc"},
      {"length beyond the record", head.substr(0, 8) + archive::MKI(50) + "short", true, 95148, 48, "short"},
      {"empty text", head, true, 95148, 48, ""},
      {"Windows-1252 bytes kept", MessageRecord(1, 0, "Perch\xE8"), true, 1, 0, "Perch\xE8"},
      {"shorter than the head", head.substr(0, 9), false, 111, 222, "unchanged"},
      {"empty record", "", false, 111, 222, "unchanged"},
  };
  for (const Case& c : cases) {
    // Every entry starts from 111, 222 and "unchanged", so the failing cases prove that nothing
    // was written.
    ClsMsg entry;
    entry.Id = 111;
    entry.Buttons = 222;
    entry.Msg = "unchanged";
    EXPECT_EQ(entry.ReadMessage(c.record), c.ok) << c.label;
    EXPECT_EQ(entry.Id, c.id) << c.label;
    EXPECT_EQ(entry.Buttons, c.buttons) << c.label;
    EXPECT_EQ(entry.Msg, c.text) << c.label;
  }
}

// With no table loaded, any number gives the same text with plain OK and answer 0, whatever
// buttons are passed.
TEST_F(MessagesTest, BeforeTheFileIsLoadedEveryNumberShowsTheNotOpenText) {
  EXPECT_FALSE(MessageTableLoaded());
  EXPECT_EQ(ShowMessage(95148), 0);
  EXPECT_EQ(ShowMessage(90045, {"a", "b", "c"}, platform::kMbYesNo), 0);
  ASSERT_EQ(recorder_.boxes().size(), 2u);
  for (const Box& box : recorder_.boxes()) {
    EXPECT_EQ(box.text, "File Messaggi non aperto");
    EXPECT_EQ(box.style, platform::kMbOk);
  }
}

TEST_F(MessagesTest, UnknownNumberShowsNotFound) {
  LoadStandardTable();
  EXPECT_EQ(ShowMessage(12345), 0);
  // A negative number is just another unknown number.
  EXPECT_EQ(ShowMessage(-7), 0);
  ASSERT_EQ(recorder_.boxes().size(), 2u);
  EXPECT_EQ(recorder_.boxes()[0].text, "Id 12345 del messaggio non trovato");
  EXPECT_EQ(recorder_.boxes()[0].style, platform::kMbOk);
  EXPECT_EQ(recorder_.boxes()[1].text, "Id -7 del messaggio non trovato");
}

TEST_F(MessagesTest, PlaceholdersOneToFiveAreReplacedEverywhere) {
  LoadStandardTable();
  // With A to E, "%1 e %1, %2 %3 %4 %5 %6 %10 %0 %" becomes "A e A, B C D E %6 A0 %0 %". %1 to %5
  // are replaced everywhere, %10 reads as %1 followed by 0, and %6, %0 and a lone % stay.
  ShowMessage(95303, {"A", "B", "C", "D", "E"});
  // Missing arguments become empty strings, which leaves the runs of spaces in the expected text.
  ShowMessage(95303, {"x"});
  // Placeholders inside the arguments stay as they are, because substitution does not scan
  // inserted text.
  ShowMessage(90045, {"%2", "%1", "C:\\WINDOWS\\%3.INI"});  // texts are not searched again
  ASSERT_EQ(recorder_.boxes().size(), 3u);
  EXPECT_EQ(recorder_.boxes()[0].text, "A e A, B C D E %6 A0 %0 %");
  EXPECT_EQ(recorder_.boxes()[0].number, 95303);
  EXPECT_EQ(recorder_.boxes()[0].style, platform::kMbIconWarning);
  EXPECT_EQ(recorder_.boxes()[1].text, "x e x,     %6 x0 %0 %");
  EXPECT_EQ(recorder_.boxes()[2].text, "Errore scrittura %2 chiave %1 valore C:\\WINDOWS\\%3.INI");
}

TEST_F(MessagesTest, ButtonsAndAnswers) {
  LoadStandardTable();
  struct Case {
    const char* label;
    int32_t number;
    int32_t buttons;
    int answer;
    Box shown;
  };
  // With buttons 0 the entry's style is used. A kCallerButtons entry takes the caller's buttons,
  // or plain OK for 0. An ordinary entry given buttons switches to 90067 with answer 0. Negative
  // buttons count as 0. Each expected answer is the style's default button.
  const Case cases[] = {
      {"entry style, OK", 95148, 0, platform::kIdOk, {95148, platform::kMbIconWarning, "Parametri mancanti"}},
      {"entry style Yes/No", 95301, 0, platform::kIdYes, {95301, platform::kMbYesNo, "Procedo?"}},
      {"No is returned", 95302, 0, platform::kIdNo, {95302, kYesNoSecondDefault, "Sovrascrivo ?"}},
      {"caller's buttons on an entry that allows them",
       95300,
       kYesNoSecondDefault,
       platform::kIdNo,
       {95300, kYesNoSecondDefault, "Confermi ?"}},
      {"caller's OK-Cancel",
       95300,
       platform::kMbOkCancel,
       platform::kIdOk,
       {95300, platform::kMbOkCancel, "Confermi ?"}},
      {"caller chose nothing on such an entry", 95300, 0, platform::kIdOk, {95300, platform::kMbOk, "Confermi ?"}},
      {"caller's buttons refused: 90067 instead",
       95301,
       platform::kMbYesNo,
       0,
       {90067, platform::kMbIconInfo, "Pulsanti non ammessi"}},
      {"negative buttons count as none", 95301, -5, platform::kIdYes, {95301, platform::kMbYesNo, "Procedo?"}},
  };
  for (const Case& c : cases) {
    // Emptied per case so each case can check exactly one box.
    recorder_.clear();
    EXPECT_EQ(ShowMessage(c.number, {}, c.buttons), c.answer) << c.label;
    ASSERT_EQ(recorder_.boxes().size(), 1u) << c.label;
    EXPECT_EQ(recorder_.boxes()[0].number, c.shown.number) << c.label;
    EXPECT_EQ(recorder_.boxes()[0].style, c.shown.style) << c.label;
    EXPECT_EQ(recorder_.boxes()[0].text, c.shown.text) << c.label;
  }
}

// With no 90067 in the table, a refusal falls back to the not-found text for the requested number.
TEST_F(MessagesTest, RefusedButtonsWithout90067ShowTheRequestedNumberNotFound) {
  LoadMessageRecords({MessageRecord(95301, platform::kMbYesNo, "Procedo?")});
  EXPECT_EQ(ShowMessage(95301, {}, platform::kMbOkCancel), 0);
  ASSERT_EQ(recorder_.boxes().size(), 1u);
  EXPECT_EQ(recorder_.boxes()[0].text, "Id 95301 del messaggio non trovato");
}

TEST_F(MessagesTest, LoadingReplacesTheTableFirstRecordOfANumberWins) {
  LoadStandardTable();
  // Loading replaces the old table, so 95148 is gone. The "short" record is skipped, and the
  // second record for 1 is ignored.
  LoadMessageRecords({MessageRecord(1, 0, "uno"), "short", MessageRecord(1, 0, "doppio"), MessageRecord(2, 0, "due")});
  ASSERT_NE(FindMessage(1), nullptr);
  EXPECT_EQ(FindMessage(1)->Msg, "uno");
  EXPECT_EQ(FindMessage(2)->Msg, "due");
  EXPECT_EQ(FindMessage(95148), nullptr);
  LoadMessageRecords({});
  EXPECT_FALSE(MessageTableLoaded());
}

// InstallMessageServices routes archive::RaiseMessage through ShowMessage; the raiser is reset so
// later tests do not reach this table.
TEST_F(MessagesTest, ArchiveMessagesGoThroughTheTable) {
  LoadMessageRecords({MessageRecord(90042, platform::kMbIconWarning, "Indice %1 fuori limite: %2")});
  InstallMessageServices();
  EXPECT_EQ(archive::RaiseMessage(90042, {"POSBLK", "7"}), platform::kIdOk);
  archive::SetMessageRaiser(nullptr);
  ASSERT_EQ(recorder_.boxes().size(), 1u);
  EXPECT_EQ(recorder_.boxes()[0].number, 90042);
  EXPECT_EQ(recorder_.boxes()[0].text, "Indice POSBLK fuori limite: 7");
}

TEST_F(MessagesTest, FatalStyleEndsTheProgramAfterTheBox) {
  LoadMessageRecords({MessageRecord(95158, platform::kMbIconError, "Errore chiamata %1"),
                      MessageRecord(95300, kCallerButtons, "Scegli")});
  int closed = 0;
  env_.shutdown.window_closer = [&closed] { ++closed; };
  // The stop icon alone from the table ends the run: the box is recorded, window_closer runs and
  // FatalMessageEnd is thrown.
  EXPECT_THROW(ShowMessage(95158, {"x"}), FatalMessageEnd);
  ASSERT_FALSE(recorder_.boxes().empty());  // the box comes first
  EXPECT_EQ(recorder_.boxes()[0].text, "Errore chiamata x");
  env_.shutdown.running = false;
  // The caller's kMbIconError on a kCallerButtons entry is fatal too, and the closer runs even
  // with running set false, so closed reaches 2.
  EXPECT_THROW(ShowMessage(95300, {}, platform::kMbIconError), FatalMessageEnd);
  EXPECT_EQ(closed, 2);
  env_.shutdown = ShutdownState{};
  // A stop icon with other buttons is not the fatal style.
  EXPECT_EQ(ShowMessage(95300, {}, platform::kMbIconError | platform::kMbOkCancel), platform::kIdOk);
}

// The program decides which messages end the run; the table gives only the box's look.
TEST_F(MessagesTest, TheFatalSetEndsTheRunWhateverStyleTheTableGives) {
  // These guard the premise: the first number is in the fatal set and the second is not.
  ASSERT_TRUE(EndsTheRun(kMsgLogWriteFailed));
  ASSERT_FALSE(EndsTheRun(95148));
  LoadMessageRecords({MessageRecord(kMsgLogWriteFailed, platform::kMbIconWarning, "Log %1 non scrivibile"),
                      MessageRecord(95148, platform::kMbOk | platform::kMbIconError, "Parametri mancanti")});
  int closed = 0;
  env_.shutdown.window_closer = [&closed] { ++closed; };
  // The table's style is only a warning, yet the number's place in the set ends the run.
  EXPECT_THROW(ShowMessage(kMsgLogWriteFailed, {"A"}), FatalMessageEnd);
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(recorder_.boxes().size(), 1u);
  EXPECT_EQ(recorder_.boxes()[0].number, kMsgLogWriteFailed);
  EXPECT_EQ(recorder_.boxes()[0].style, platform::kMbIconWarning);  // the table's look, kept
  env_.shutdown = ShutdownState{};
  // The stop icon with OK alone from the table ends nothing by itself.
  EXPECT_EQ(ShowMessage(95148), platform::kIdOk);
  ASSERT_EQ(recorder_.boxes().size(), 2u);
  EXPECT_EQ(recorder_.boxes()[1].style, platform::kMbOk | platform::kMbIconError);
  // A box that does not end the run leaves running false.
  EXPECT_FALSE(env_.shutdown.running);
}

// The fatal list holds no duplicates, and EndsTheRun agrees with every entry of it.
TEST(FatalMessagesTest, EachNumberOnceAndUserManagementsErrorsAmongThem) {
  const std::span<const int32_t> fatal = FatalMessages();
  const std::set<int32_t> numbers(fatal.begin(), fatal.end());
  EXPECT_EQ(numbers.size(), fatal.size());
  for (int32_t n : fatal) EXPECT_TRUE(EndsTheRun(n)) << n;
  // The errors of user management's own table end the run; its warnings do not.
  for (int32_t n : {kMsgCallFailed, kMsgProgramMissing, kMsgTooManyUsers}) {
    EXPECT_TRUE(EndsTheRun(n)) << n;
    EXPECT_EQ(UserManagementMessageStyle(n), platform::kMbOk | platform::kMbIconError) << n;
  }
  for (int32_t n : {kMsgOtherUsers, kMsgExclusiveOperation, kMsgNoAccess, kMsgGrantHint, kMsgSignInRefused}) {
    EXPECT_FALSE(EndsTheRun(n)) << n;
    // Masking 0xF0 keeps only the icon bits, so a warning is told apart from the stop icon.
    EXPECT_NE(UserManagementMessageStyle(n) & 0xF0, platform::kMbIconError) << n;
  }
  EXPECT_TRUE(EndsTheRun(archive::kMsgDiskFull));
}

// The environment services make a dictionary that cannot be loaded end the program as
// a fatal message does.
TEST_F(MessagesTest, ADictionaryThatCannotBeLoadedEndsTheProgram) {
  InstallMessageServices();
  int closed = 0;
  env_.shutdown.window_closer = [&closed] { ++closed; };
  // A dictionary named QQQ that cannot be loaded shows "File VET_QQQ.TAB non trovato" with the
  // stop icon and ends the program. The three hooks are reset afterwards.
  EXPECT_THROW((void)archive::LoadFieldDictionary("QQQ"), FatalMessageEnd);
  archive::SetMessageRaiser(nullptr);
  archive::SetMessageLoader(nullptr);
  archive::SetDictionaryFatalEnd(nullptr);
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(recorder_.boxes().size(), 1u);
  EXPECT_EQ(recorder_.boxes()[0].text, "File VET_QQQ.TAB non trovato");
  EXPECT_EQ(recorder_.boxes()[0].style, platform::kMbOk | platform::kMbIconError);
}

// A record manager holding one message file in memory.
struct FakeMessageFile {
  // Static storage shared by Call and the tests, so tests can set records before LoadMessages
  // runs.
  static std::vector<std::string>& Records() {
    static std::vector<std::string> records;
    return records;
  }
  // The status returned by the open; a test sets it to make opening fail.
  static int16_t& OpenStatus() {
    static int16_t status = 0;
    return status;
  }
  // The path from the last open, so a test can check what LoadMessages passed.
  static std::string& OpenedPath() {
    static std::string path;
    return path;
  }
  static int16_t Call(uint16_t operation, void* block, void* data, uint32_t* length, void* key, uint8_t key_length,
                      int8_t) {
    // The position block is reused as the index of the next record, which is what lets kOpGetNext
    // go on from where the last read stopped.
    auto* cursor = static_cast<uint32_t*>(block);  // the position block holds the next record's index
    auto serve = [&](uint32_t index) -> int16_t {
      if (index >= Records().size()) return recman::status::kEndOfFile;
      const std::string& r = Records()[index];
      // A buffer smaller than the record gives kDataBufferLength and copies nothing.
      if (r.size() > *length) return recman::status::kDataBufferLength;
      std::memcpy(data, r.data(), r.size());
      *length = static_cast<uint32_t>(r.size());
      *cursor = index + 1;
      return 0;
    };
    switch (operation) {
      case archive::kOpOpen:
        // The key is read up to key_length or to the first NUL byte, whichever comes first.
        OpenedPath().assign(static_cast<const char*>(key), strnlen(static_cast<const char*>(key), key_length));
        *cursor = 0;
        return OpenStatus();
      case archive::kOpGetFirst:
        return serve(0);
      case archive::kOpGetNext:
        return serve(*cursor);
      case archive::kOpClose:
        return 0;
      default:
        // Any other operation is refused, so an unexpected call shows up as kInvalidOperation.
        return recman::status::kInvalidOperation;
    }
  }
};

class LoadMessagesTest : public MessagesTest {
 protected:
  void SetUp() override {
    MessagesTest::SetUp();
    archive::SetRecordManagerCall(&FakeMessageFile::Call);
    FakeMessageFile::OpenStatus() = 0;
  }
  void TearDown() override {
    // Both hooks are reset so no later test reaches this record manager or a raiser installed
    // here.
    archive::SetRecordManagerCall(nullptr);
    archive::SetMessageRaiser(nullptr);
    MessagesTest::TearDown();
  }
};

TEST_F(LoadMessagesTest, ReadsEveryRecordOfTheFile) {
  FakeMessageFile::Records() = {MessageRecord(90045, 48, "Scrittura %1"), MessageRecord(95148, 48, "Parametri"),
                                MessageRecord(95149, 16, "Manca %1 in %2")};
  LoadMessages("D:\\IVASUITE\\2020\\IVA-2020\\TABELLE\\MSGTAB.BTR");
  EXPECT_EQ(FakeMessageFile::OpenedPath(), "D:\\IVASUITE\\2020\\IVA-2020\\TABELLE\\MSGTAB.BTR");
  ASSERT_NE(FindMessage(95149), nullptr);
  EXPECT_EQ(FindMessage(95149)->Buttons, 16);
  EXPECT_EQ(FindMessage(95149)->Msg, "Manca %1 in %2");
  EXPECT_NE(FindMessage(90045), nullptr);
  EXPECT_NE(FindMessage(95148), nullptr);
  EXPECT_TRUE(recorder_.boxes().empty());
}

TEST_F(LoadMessagesTest, AFileThatCannotBeOpenedIsReportedAndLeavesAnEmptyTable) {
  LoadMessageRecords({MessageRecord(90017, 48, "Operazione %1 stato %2")});
  InstallMessageServices();
  // A nonzero open status makes the record-file layer raise 90017, with 12 as the second argument,
  // and leaves the table empty.
  FakeMessageFile::OpenStatus() = 12;
  LoadMessages("D:\\NOWHERE\\MSGTAB.BTR");
  EXPECT_FALSE(MessageTableLoaded());
  ASSERT_EQ(recorder_.boxes().size(), 1u);  // reported by the record-file layer
  EXPECT_EQ(recorder_.boxes()[0].number, 90017);
  EXPECT_EQ(recorder_.boxes()[0].text, "Operazione 0 stato 12");
}

}  // namespace
}  // namespace env
