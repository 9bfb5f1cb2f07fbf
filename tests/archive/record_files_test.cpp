/*
 * Exercises the record-file layer, which turns reads, writes, locks, opens and creates into
 * record-manager calls, mostly against a scripted fake that logs each call's operation, key, key
 * number, data and position block. The tests check how key and data buffers are sized from the
 * dictionary and how ReportStatus picks a message for a status. They also cover the retry loops of
 * update, delete and insert, free-space warnings before inserts, creation specifications and path
 * building by folder type. A second fixture runs the same calls against a real store on a
 * temporary drive, and RawRecordFile reads a file by path alone. Table 11 lives in file 41 under
 * the company folder kCompany.
 */
#include "archive/record_files.h"

#include <gtest/gtest.h>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/file_utilities.h"
#include "archive/record_file_paths.h"
#include "archive/record_set_registry.h"
#include "platform/files.h"
#include "support/archive_fixture.h"
#include "support/record_manager_fake.h"

namespace {

using testsupport::RecordManagerCall;

// The company archive folder that the fixture's context resolves "ARC" files to; expected paths
// and message texts are built from it.
constexpr const char* kCompany = "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\001";
// The four-byte position the fake returns for every Get Position, so tests can tell a position
// that came from the manager.
const std::string kPosition("\x11\x22\x33\x44", 4);

std::string Nuls(size_t n) { return std::string(n, '\0'); }

// ---------------------------------------------------------------------------------
// Against a scripted record manager.

class RecordFilesFakeTest : public testsupport::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // Drive D is prepared on the temporary root, so the paths under kCompany and the folders the
    // tests make exist only for this test.
    root_.Drive('d');
    // Opens succeed with a recognisable block; Get Position answers kPosition.
    fake_.OnCall([this](RecordManagerCall& call) { return Answer(call); });
  }
  // A test's script may hold references to the test's locals: the closing of the files
  // gets the default answers.
  void TearDown() override {
    script_ = nullptr;
    ArchiveTest::TearDown();
  }

  // The default answers; tests put a per-operation answer in `script_`.
  int16_t Answer(RecordManagerCall& call) {
    // A successful open hands back a block of 'B' bytes, which the layer keeps and sends with each
    // later call on that file, as the ReadEqual test checks.
    if (call.operation == archive::kOpOpen) {
      call.block = std::string(archive::kPositionBlockLength, 'B');
      return 0;
    }
    if (call.operation == archive::kOpGetPosition) {
      call.data = kPosition;
      return 0;
    }
    // Every other operation goes to the test's script, and with no script it succeeds with status
    // 0.
    return script_ ? script_(call) : 0;
  }

  archive::ClsRs* Table11() { return archive::RecordSetOf(1, 11); }

  testsupport::FakeRecordManager fake_;
  std::function<int16_t(RecordManagerCall&)> script_;
};

// Key 1 is 11 bytes, so "0001ABC" is sent with 4 NULs after it. The key number is sent 0-based,
// the data buffer is 80 NULs for table 11's record length, and the lock shows up as 400 added to
// the operation code. The position comes from a separate Get Position.
TEST_F(RecordFilesFakeTest, ReadEqualSendsThePaddedKeyAndFillsTheRecordSet) {
  archive::ClsRs* rs = Table11();
  const std::string image = "0001CODFISC" + std::string(69, 'x');
  script_ = [&](RecordManagerCall& call) -> int16_t {
    call.data = image;
    return 0;
  };
  std::string position, key_back;
  ASSERT_EQ(archive::ReadEqual(position, 1, "0001ABC", key_back, archive::kMultipleNoWaitLock), 0);

  const auto reads = fake_.CallsOf(archive::kOpGetEqual + 400);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].key, std::string("0001ABC") + Nuls(4));  // key 1 is 11 bytes
  EXPECT_EQ(reads[0].key_number, 0);
  EXPECT_EQ(reads[0].data, Nuls(80));  // the table's record length
  EXPECT_EQ(reads[0].block, std::string(archive::kPositionBlockLength, 'B'));
  EXPECT_EQ(rs->Value(), image);
  EXPECT_EQ(position, kPosition);
  EXPECT_EQ(key_back, std::string("0001ABC") + Nuls(4));
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RecordFilesFakeTest, KeyValuesAreCutOrFilledToTheKeyLength) {
  Table11();
  struct Case {
    int key;
    std::string value;
    std::string sent;
  };
  // A key value longer than key 1 is cut to 11 bytes, an empty one becomes 11 NULs, and key 2's
  // value is filled to its 6 bytes; the key number sent is always c.key - 1.
  const Case cases[] = {
      {1, "0001ABCDEFGHIJK", "0001ABCDEFG"},
      {1, "", Nuls(11)},
      {2, "XY", "XY" + Nuls(4)},
  };
  for (const Case& c : cases) {
    fake_.Clear();
    std::string position, key_back;
    (void)archive::ReadGreaterOrEqual(position, c.key, c.value, key_back);
    const auto reads = fake_.CallsOf(archive::kOpGetGreaterOrEqual);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].key, c.sent);
    EXPECT_EQ(reads[0].key_number, c.key - 1);
  }
}

TEST_F(RecordFilesFakeTest, ReturnedKeysUpperCaseOnlyCollatingSegments) {
  // File 5's key 1 has two 3-byte segments, the first flagged 16 | 32. Of the returned "abcdef"
  // only that segment is upper-cased, giving "ABCdef", for data reads and key-only reads alike.
  archive::DictionaryBuilder builder;
  archive::FileSpec file;
  file.number = 5;
  file.name = "NOMI.BTR";
  file.record_length = 10;
  builder.AddFile(file);
  builder.AddKey(5, 1, {{1, 3, 16 | 32, 0}, {4, 3, 0, 0}});
  builder.AddTable({.number = 5, .file = 5, .record_length = 10});
  archive::OpenRecordSets(std::vector<int16_t>{5});
  archive::RecordSetOf(1, 5);
  script_ = [](RecordManagerCall& call) -> int16_t {
    call.key = "abcdef";
    return 0;
  };
  std::string position, key_back;
  ASSERT_EQ(archive::ReadFirst(position, 1, key_back), 0);
  EXPECT_EQ(key_back, "ABCdef");
  ASSERT_EQ(archive::KeyEqual(1, "abc", key_back), 0);
  EXPECT_EQ(key_back, "ABCdef");
  // The blank key buffer of Get First.
  EXPECT_EQ(fake_.CallsOf(archive::kOpGetFirst)[0].key, "      ");
}

// Status 4 is silent, while 22 reports 90016 with the path, the table, operation 5 and the status.
// In both cases the record set is reset to 80 NULs whatever the manager left, key_back is emptied,
// and the position is left alone.
TEST_F(RecordFilesFakeTest, FailedReadLeavesNulBytesAndReportsWhatIsNotSilent) {
  archive::ClsRs* rs = Table11();
  rs->Value(std::string(80, 'z'));
  struct Case {
    int16_t status;
    bool message;
  };
  for (const Case& c : {Case{4, false}, Case{22, true}}) {
    messages_.Clear();
    script_ = [&](RecordManagerCall& call) -> int16_t {
      call.data = std::string(80, 'q');  // whatever the manager left there
      return c.status;
    };
    std::string position = "keep", key_back = "old";
    EXPECT_EQ(archive::ReadEqual(position, 1, "0001", key_back), c.status);
    EXPECT_EQ(rs->Value(), Nuls(80));
    EXPECT_EQ(key_back, "");
    EXPECT_EQ(position, "keep");
    EXPECT_EQ(messages_.Has(90016), c.message);
    if (c.message) {
      EXPECT_EQ(messages_.TextsOf(90016),
                (std::vector<std::string>{std::string(kCompany) + "\\IVA011.BTR", "11", "5", "22"}));
    }
  }
}

// Status 9 from Get Next keeps the key the manager returned, asks no position, leaves the record
// set as NULs and stays silent.
TEST_F(RecordFilesFakeTest, ReadNextAtTheEndKeepsTheKeyAndAsksNoPosition) {
  archive::ClsRs* rs = Table11();
  script_ = [](RecordManagerCall& call) -> int16_t {
    call.key = "0001CODFISC";
    return call.operation == archive::kOpGetNext ? 9 : 0;
  };
  std::string position, key_back;
  EXPECT_EQ(archive::ReadNext(position, 1, "0001CODFISC", key_back), 9);
  EXPECT_EQ(key_back, "0001CODFISC");
  EXPECT_TRUE(fake_.CallsOf(archive::kOpGetPosition).empty());
  EXPECT_EQ(rs->Value(), Nuls(80));
  EXPECT_TRUE(messages_.messages().empty());
}

// The given position travels in the first four bytes of the 80-byte data buffer, followed by NULs,
// with a blank 11-byte key. No Get Position follows, because the caller already has the position.
TEST_F(RecordFilesFakeTest, ReadDirectPutsThePositionInTheBufferAndNeverAsksForIt) {
  archive::ClsRs* rs = Table11();
  script_ = [](RecordManagerCall& call) -> int16_t {
    call.data = "0001" + std::string(76, 'd');
    return 0;
  };
  std::string key_back;
  ASSERT_EQ(archive::ReadDirect(kPosition, 1, key_back, archive::kMultipleNoWaitLock), 0);
  const auto reads = fake_.CallsOf(archive::kOpGetDirect + 400);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].data, kPosition + Nuls(76));
  EXPECT_EQ(reads[0].key, std::string(11, ' '));
  EXPECT_TRUE(fake_.CallsOf(archive::kOpGetPosition).empty());
  EXPECT_EQ(rs->Value(), "0001" + std::string(76, 'd'));
}

// Codes below 50 are the file's open and create; the four key-only reads follow, each with a zero
// data length and the key "A" filled with NULs to 11 bytes.
TEST_F(RecordFilesFakeTest, KeyOnlyReadsSendNoDataBuffer) {
  Table11();
  std::string key_back;
  (void)archive::KeyEqual(1, "A", key_back);
  (void)archive::KeyGreaterOrEqual(1, "A", key_back);
  (void)archive::KeyLess(1, "A", key_back);
  (void)archive::KeyLessOrEqual(1, "A", key_back);
  std::vector<uint16_t> key_ops;
  for (const RecordManagerCall& call : fake_.calls()) {
    if (call.operation < 50) continue;
    key_ops.push_back(call.operation);
    EXPECT_EQ(call.data_length, 0u);
    EXPECT_EQ(call.key, "A" + Nuls(10));
  }
  EXPECT_EQ(key_ops, (std::vector<uint16_t>{55, 59, 60, 61}));
}

// For key numbers 0, -1, 129 and 1000, each of the four calls returns kInvalidKeyNumber, and the
// only calls the fake logs are the file's open or create.
TEST_F(RecordFilesFakeTest, BadKeyNumbersGetAStatusWithoutACall) {
  Table11();
  for (int key : {0, -1, 129, 1000}) {
    fake_.Clear();
    std::string position, key_back;
    EXPECT_EQ(archive::ReadEqual(position, key, "0001", key_back), recman::status::kInvalidKeyNumber);
    EXPECT_EQ(archive::KeyEqual(key, "0001", key_back), recman::status::kInvalidKeyNumber);
    EXPECT_EQ(archive::UpdateRecord(kPosition, key, key_back), recman::status::kInvalidKeyNumber);
    EXPECT_EQ(archive::DeleteRecord(kPosition, key), recman::status::kInvalidKeyNumber);
    for (const RecordManagerCall& call : fake_.calls())
      EXPECT_TRUE(call.operation == archive::kOpOpen || call.operation == archive::kOpCreate) << call.operation;
  }
}

// Status 80 on every update triggers a re-read by position and then a retry: four updates with
// three re-reads between them, then 90016 with operation 3 and status 80. Every update sends the
// same image with a blank key, and the re-reads go to a scratch buffer, so the record set keeps
// the image.
TEST_F(RecordFilesFakeTest, UpdateMeetingConflictFourTimesGivesUp) {
  archive::ClsRs* rs = Table11();
  const std::string image = "0001CODFISC" + std::string(69, 'u');
  rs->Value(image);
  script_ = [](RecordManagerCall& call) -> int16_t {
    if (call.operation == archive::kOpGetDirect) {
      call.data = std::string(call.data.size(), 'r');
      return 0;
    }
    return call.operation == archive::kOpUpdate ? 80 : 0;
  };
  std::string key_back;
  EXPECT_EQ(archive::UpdateRecord(kPosition, 1, key_back), 80);

  std::vector<uint16_t> ops;
  for (uint16_t op : fake_.Operations())
    if (op == archive::kOpUpdate || op == archive::kOpGetDirect) ops.push_back(op);
  EXPECT_EQ(ops, (std::vector<uint16_t>{3, 23, 3, 23, 3, 23, 3}));
  for (const RecordManagerCall& call : fake_.CallsOf(archive::kOpUpdate)) {
    EXPECT_EQ(call.data, image);  // the same image every time
    EXPECT_EQ(call.key, std::string(11, ' '));
  }
  EXPECT_EQ(fake_.CallsOf(archive::kOpGetDirect)[0].data.substr(0, 4), kPosition);
  EXPECT_EQ(rs->Value(), image);  // the re-reads went into a scratch buffer
  EXPECT_EQ(messages_.TextsOf(90016),
            (std::vector<std::string>{std::string(kCompany) + "\\IVA011.BTR", "11", "3", "80"}));
}

// Status 85 twice and then 0 gives three updates and no message. The position is asked only once,
// after the update that succeeds.
TEST_F(RecordFilesFakeTest, UpdateRetriesUntilTheLockGoes) {
  Table11()->Value(std::string(80, 'u'));
  int updates = 0;
  script_ = [&](RecordManagerCall& call) -> int16_t {
    if (call.operation != archive::kOpUpdate) return 0;
    return ++updates < 3 ? 85 : 0;
  };
  std::string key_back;
  EXPECT_EQ(archive::UpdateRecord(kPosition, 1, key_back), 0);
  EXPECT_EQ(updates, 3);
  EXPECT_EQ(fake_.CallsOf(archive::kOpGetPosition).size(), 1u);
  EXPECT_TRUE(messages_.messages().empty());
}

// The first delete gets 80. The record is re-read by position into the record set itself, which is
// why it ends up as 'n', and the second delete succeeds; the delete sends key number 0.
TEST_F(RecordFilesFakeTest, DeleteRetriesAfterReReadingIntoTheRecordSet) {
  archive::ClsRs* rs = Table11();
  rs->Value(std::string(80, 'a'));
  int deletes = 0;
  script_ = [&](RecordManagerCall& call) -> int16_t {
    if (call.operation == archive::kOpGetDirect) {
      call.data = std::string(80, 'n');
      return 0;
    }
    if (call.operation == archive::kOpDelete) return ++deletes == 1 ? 80 : 0;
    return 0;
  };
  EXPECT_EQ(archive::DeleteRecord(kPosition, 1), 0);
  std::vector<uint16_t> ops;
  for (uint16_t op : fake_.Operations())
    if (op == archive::kOpDelete || op == archive::kOpGetDirect) ops.push_back(op);
  EXPECT_EQ(ops, (std::vector<uint16_t>{4, 23, 4}));
  EXPECT_EQ(fake_.CallsOf(archive::kOpDelete)[0].key_number, 0);
  EXPECT_EQ(rs->Value(), std::string(80, 'n'));
}

// Status 85 on insert is tried four times and then reported as 90040 with the path, table,
// operation 2 and status. Status 5 is returned after a single try.
TEST_F(RecordFilesFakeTest, InsertRetriesOnlyOnAFileLock) {
  Table11()->Value(std::string(80, 'i'));
  script_ = [](RecordManagerCall& call) -> int16_t { return call.operation == archive::kOpInsert ? 85 : 0; };
  std::string position, key_back;
  EXPECT_EQ(archive::InsertRecord(position, 1, key_back), 85);
  EXPECT_EQ(fake_.CallsOf(archive::kOpInsert).size(), 4u);
  EXPECT_EQ(messages_.TextsOf(90040),
            (std::vector<std::string>{std::string(kCompany) + "\\IVA011.BTR", "11", "2", "85"}));

  fake_.Clear();
  script_ = [](RecordManagerCall& call) -> int16_t { return call.operation == archive::kOpInsert ? 5 : 0; };
  EXPECT_EQ(archive::InsertRecord(position, 1, key_back), 5);
  EXPECT_EQ(fake_.CallsOf(archive::kOpInsert).size(), 1u);
}

TEST_F(RecordFilesFakeTest, AFullDiskOnInsertOrUpdateRaisesTheMessageThatEndsTheRun) {
  // Reports suppressed (a run with a user number before its first lock): a full disk is
  // reported all the same, with the message the message table makes fatal.
  archive::Context().suppress_reports = true;
  Table11()->Value(std::string(80, 'i'));
  script_ = [](RecordManagerCall& call) -> int16_t {
    return call.operation == archive::kOpInsert || call.operation == archive::kOpUpdate ? recman::status::kDiskFull : 0;
  };
  const std::vector<std::string> texts = {std::string(kCompany) + "\\IVA011.BTR", "11"};
  std::string position, key_back;
  EXPECT_EQ(archive::InsertRecord(position, 1, key_back), recman::status::kDiskFull);
  EXPECT_EQ(fake_.CallsOf(archive::kOpInsert).size(), 1u);
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].number, archive::kMsgDiskFull);
  EXPECT_EQ(messages_.messages()[0].texts, texts);

  messages_.Clear();
  EXPECT_EQ(archive::UpdateRecord(kPosition, 1, key_back), recman::status::kDiskFull);
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].number, archive::kMsgDiskFull);
  EXPECT_EQ(messages_.messages()[0].texts, texts);

  // Any other refusal stays a report of its own (here suppressed).
  messages_.Clear();
  script_ = [](RecordManagerCall& call) -> int16_t { return call.operation == archive::kOpInsert ? 5 : 0; };
  EXPECT_EQ(archive::InsertRecord(position, 1, key_back), 5);
  EXPECT_TRUE(messages_.messages().empty());
}

// The bytes of key 1 and key 2 (0 to 16) are blanked in the record set itself. The data sent also
// has blanks over the text, date, coded-text and number-as-text fields, while the other fields
// stay NUL; the key goes out as 11 blanks.
TEST_F(RecordFilesFakeTest, InsertBlanksKeySegmentsInTheRecordSetAndTextFieldsInTheImage) {
  archive::ClsRs* rs = Table11();
  rs->Value(Nuls(80));
  std::string position, key_back;
  ASSERT_EQ(archive::InsertRecord(position, 1, key_back), 0);
  EXPECT_EQ(position, kPosition);

  // Key 1 (bytes 0..10) and key 2 (bytes 11..16) are blanked in the record set itself.
  EXPECT_EQ(rs->Value(), std::string(17, ' ') + Nuls(63));

  const auto inserts = fake_.CallsOf(archive::kOpInsert);
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0].key, std::string(11, ' '));  // blank, key 1
  EXPECT_EQ(inserts[0].key_number, 0);
  std::string expected = Nuls(80);
  auto blank = [&](size_t at, size_t length) { expected.replace(at, length, std::string(length, ' ')); };
  blank(0, 17);  // fields 1-3 (text)
  blank(43, 8);  // field 9 (date)
  blank(57, 2);  // field 12 (coded text)
  blank(60, 5);  // field 15 (number as text)
  blank(69, 8);  // fields 17-20
  EXPECT_EQ(inserts[0].data, expected);
  EXPECT_FALSE(messages_.Has(90055));
}

// File 5's middle field has type 3, which the insert cannot blank. It stays NUL and 90055 is
// reported once, while the type 1 fields around it are blanked and the insert still succeeds.
TEST_F(RecordFilesFakeTest, InsertReportsAFieldTypeItCannotHandle) {
  archive::DictionaryBuilder builder;
  archive::FileSpec file;
  file.number = 5;
  file.name = "STRANO.BTR";
  file.record_length = 6;
  builder.AddFile(file).AddKey(5, 1, {{1, 2, 0, 0}});
  builder.AddTable({.number = 5, .file = 5, .record_length = 6});
  builder.AddFields(5, {{.type = 1, .length = 2, .offset = 0},
                        {.type = 3, .length = 2, .offset = 2},
                        {.type = 1, .length = 2, .offset = 4}});
  archive::OpenRecordSets(std::vector<int16_t>{5});
  archive::RecordSetOf(1, 5)->Value(Nuls(6));
  std::string position, key_back;
  EXPECT_EQ(archive::InsertRecord(position, 1, key_back), 0);
  EXPECT_EQ(messages_.Count(90055), 1);
  EXPECT_EQ(fake_.CallsOf(archive::kOpInsert)[0].data, std::string("  ") + Nuls(2) + "  ");
}

// A drive with plenty of room is asked once for a run of inserts; one near the warnings'
// limits is asked before every insert, so that no warning is missed.
TEST_F(RecordFilesFakeTest, FreeSpaceIsAskedAgainOnlyNearTheLimits) {
  // Three inserts with 1 GiB free ask the query once. With 3000000 bytes free, at or below the
  // 64000000 threshold the expectation uses, the query is asked before every insert.
  archive::Context().skip_disk_space_check = false;
  for (const uint64_t free : {uint64_t{1} << 30, uint64_t{3000000}}) {
    int asked = 0;
    archive::SetFreeSpaceQuery([&](const std::string&) -> std::optional<uint64_t> {
      ++asked;
      return free;
    });
    for (int insert = 0; insert < 3; ++insert) {
      Table11()->Value(std::string(80, static_cast<char>('a' + insert)));
      std::string position, key_back;
      EXPECT_EQ(archive::InsertRecord(position, 1, key_back), 0);
    }
    EXPECT_EQ(asked, free > 64000000 ? 1 : 3) << free << " bytes free";
  }
  archive::SetFreeSpaceQuery(nullptr);
}

TEST_F(RecordFilesFakeTest, FreeSpaceWarningsComeBeforeTheInsert) {
  archive::Context().skip_disk_space_check = false;
  struct Case {
    uint64_t free;
    bool low;
    bool below_two_megabytes;
  };
  // 60000 bytes free gives both 90029 and 90041, 1000000 gives only 90041, and 3000000 gives
  // neither. The query gets the drive "D:", and 90041 carries the free kilobytes from integer
  // division (60000 / 1024 = 58). The insert is made once in every case.
  for (const Case& c : {Case{60000, true, true}, Case{1000000, false, true}, Case{3000000, false, false}}) {
    messages_.Clear();
    fake_.Clear();
    std::string asked;
    archive::SetFreeSpaceQuery([&](const std::string& drive) -> std::optional<uint64_t> {
      asked = drive;
      return c.free;
    });
    Table11()->Value(std::string(80, 'i'));
    std::string position, key_back;
    EXPECT_EQ(archive::InsertRecord(position, 1, key_back), 0);
    EXPECT_EQ(asked, "D:");
    EXPECT_EQ(messages_.Has(90029), c.low);
    EXPECT_EQ(messages_.Has(90041), c.below_two_megabytes);
    if (c.low) {
      EXPECT_EQ(messages_.TextsOf(90029), (std::vector<std::string>{"D:"}));
    }
    if (c.below_two_megabytes) {
      EXPECT_EQ(messages_.TextsOf(90041), (std::vector<std::string>{"D:", std::to_string(c.free / 1024)}));
    }
    EXPECT_EQ(fake_.CallsOf(archive::kOpInsert).size(), 1u);
  }
  // A failing query counts as nothing free.
  messages_.Clear();
  // A query that answers nullopt counts as zero free bytes and so warns with 90029.
  archive::SetFreeSpaceQuery([](const std::string&) -> std::optional<uint64_t> { return std::nullopt; });
  std::string position, key_back;
  (void)archive::InsertRecord(position, 1, key_back);
  EXPECT_TRUE(messages_.Has(90029));
  // The switch skips the query.
  messages_.Clear();
  // With skip_disk_space_check on, the query is never called and no warning appears.
  archive::Context().skip_disk_space_check = true;
  bool asked = false;
  archive::SetFreeSpaceQuery([&](const std::string&) -> std::optional<uint64_t> {
    asked = true;
    return 0;
  });
  (void)archive::InsertRecord(position, 1, key_back);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(messages_.messages().empty());
  archive::SetFreeSpaceQuery(nullptr);
}

TEST_F(RecordFilesFakeTest, ReportStatusChoosesTheMessage) {
  archive::RecordSetOf(1, 20);
  struct Case {
    int file;
    int operation;
    int status;
    int32_t message;  // 0 = none
    std::vector<std::string> texts;
  };
  const std::string path = std::string(kCompany) + "\\IVA020.BTR";
  // Some operation and status pairs are silent. Status 20 gives 90015 with no texts, file 0 or -1
  // gives 90017 with the operation and status, and 84, 85 and 88 give 90040 for any operation,
  // including 405. Everything else gives 90016 with the current table's file path, the table, the
  // operation and the status.
  const Case cases[] = {
      {42, 5, 0, 0, {}},
      {42, 5, 4, 0, {}},
      {42, 6, 9, 0, {}},
      {42, 14, 25, 0, {}},
      {42, 14, 59, 0, {}},
      {42, 5, 20, 90015, {}},
      {0, 28, 3, 90017, {"28", "3"}},
      {-1, 25, 2, 90017, {"25", "2"}},
      {42, 405, 84, 90040, {path, "20", "405", "84"}},
      {42, 2, 85, 90040, {path, "20", "2", "85"}},
      {42, 0, 88, 90040, {path, "20", "0", "88"}},
      {42, 3, 80, 90016, {path, "20", "3", "80"}},
      {42, 2, 5, 90016, {path, "20", "2", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    messages_.Clear();
    archive::ReportStatus(c.file, c.operation, c.status);
    if (c.message == 0) {
      EXPECT_TRUE(messages_.messages().empty());
    } else {
      ASSERT_EQ(messages_.messages().size(), 1u);
      EXPECT_EQ(messages_.messages()[0].number, c.message);
      EXPECT_EQ(messages_.messages()[0].texts, c.texts);
    }
  }
  messages_.Clear();
  // suppress_reports silences all three kinds of report; only the full-disk message gets past it.
  archive::Context().suppress_reports = true;
  archive::ReportStatus(42, 3, 80);
  archive::ReportStatus(0, 28, 3);
  archive::ReportStatus(42, 5, 20);
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RecordFilesFakeTest, UnlockRecordNeedsAPosition) {
  // Without a position UnlockRecord reports 90018 with the table, returns 0, and makes no call.
  // With one, it sends key number -1 with the position as data, and UnlockAll sends -2 with no
  // data.
  archive::ClsRs* rs = Table11();
  EXPECT_EQ(archive::UnlockRecord(), 0);
  EXPECT_EQ(messages_.TextsOf(90018), (std::vector<std::string>{"11"}));
  EXPECT_TRUE(fake_.CallsOf(archive::kOpUnlock).empty());

  rs->BtrRecIdx(kPosition);
  EXPECT_EQ(archive::UnlockRecord(), 0);
  EXPECT_EQ(archive::UnlockAll(), 0);
  const auto unlocks = fake_.CallsOf(archive::kOpUnlock);
  ASSERT_EQ(unlocks.size(), 2u);
  EXPECT_EQ(unlocks[0].key_number, -1);
  EXPECT_EQ(unlocks[0].data, kPosition);
  EXPECT_EQ(unlocks[1].key_number, -2);
  EXPECT_EQ(unlocks[1].data_length, 0u);
}

TEST_F(RecordFilesFakeTest, ResetAndStopReportWithFileNumberZero) {
  // Reset and stop report as file 0, so a status of 1 on reset becomes 90017 with operation 28;
  // only the two operations are sent, in order.
  script_ = [](RecordManagerCall& call) -> int16_t { return call.operation == archive::kOpReset ? 1 : 0; };
  EXPECT_EQ(archive::ResetRecordManager(), 1);
  EXPECT_EQ(messages_.TextsOf(90017), (std::vector<std::string>{"28", "1"}));
  EXPECT_EQ(archive::StopRecordManager(), 0);
  EXPECT_EQ(fake_.Operations(), (std::vector<uint16_t>{28, 25}));
}

TEST_F(RecordFilesFakeTest, ResetForgetsTheOpenFiles) {
  archive::RecordSetOf(1, 11);
  ASSERT_EQ(archive::OpenTableFile(), 0);
  ASSERT_TRUE(archive::IsFileOpen(41));
  // After a reset no file counts as open, so the next access opens the file again.
  EXPECT_EQ(archive::ResetRecordManager(), 0);
  EXPECT_FALSE(archive::AnyFileOpen());
}

TEST_F(RecordFilesFakeTest, OpenSendsThePathAndTheDescriptorsMode) {
  // File 3's descriptor opens read-only, and that mode wins over the accelerated mode passed in;
  // file 4 has mode 0 and uses the argument. The key is the path with a trailing NUL, the data is
  // blanks of the same length, and the block starts as NULs before the returned 'B' block is
  // stored.
  archive::DictionaryBuilder builder;
  archive::FileSpec file;
  file.number = 3;
  file.name = "SOLA.BTR";
  file.record_length = 10;
  file.open_mode = archive::kOpenReadOnly;
  builder.AddFile(file);
  file.number = 4;
  file.name = "COMUNE.BTR";
  file.open_mode = 0;
  builder.AddFile(file);

  EXPECT_EQ(archive::OpenFile(3, archive::kOpenAccelerated), 0);
  EXPECT_EQ(archive::OpenFile(4, archive::kOpenAccelerated), 0);
  const auto opens = fake_.CallsOf(archive::kOpOpen);
  ASSERT_EQ(opens.size(), 2u);
  const std::string path = std::string(kCompany) + "\\SOLA.BTR";
  EXPECT_EQ(opens[0].key, path + '\0');
  EXPECT_EQ(opens[0].data, std::string(path.size() + 1, ' '));
  EXPECT_EQ(opens[0].key_number, archive::kOpenReadOnly);  // the descriptor's mode wins
  EXPECT_EQ(opens[1].key_number, archive::kOpenAccelerated);
  EXPECT_EQ(opens[0].block, Nuls(archive::kPositionBlockLength));
  EXPECT_EQ(archive::PositionBlock(3), std::string(archive::kPositionBlockLength, 'B'));

  // An open file is not opened again; a missing file was created first.
  EXPECT_EQ(archive::OpenFile(3, 0), 0);
  EXPECT_EQ(fake_.CallsOf(archive::kOpOpen).size(), 2u);
  EXPECT_EQ(fake_.CallsOf(archive::kOpCreate).size(), 2u);
}

TEST_F(RecordFilesFakeTest, ExclusiveOpenNeedsTheFileForItselfFirst) {
  // An exclusive open first checks that the plain file exists and is writable. When that check
  // fails the call returns kIncompatibleMode and reports 90040 with status "88", without any open
  // call.
  archive::DictionaryBuilder builder;
  archive::FileSpec file;
  file.number = 3;
  file.name = "SOLA.BTR";
  file.record_length = 10;
  builder.AddFile(file);
  // The fake creates nothing: the plain-file check finds no file to open.
  EXPECT_EQ(archive::OpenFile(3, archive::kOpenExclusive), recman::status::kIncompatibleMode);
  EXPECT_TRUE(fake_.CallsOf(archive::kOpOpen).empty());
  EXPECT_FALSE(archive::IsFileOpen(3));
  EXPECT_EQ(messages_.TextsOf(90040)[3], "88");

  // A writable file passes the check; a read-only one does not.
  const std::string path = std::string(kCompany) + "\\SOLA.BTR";
  archive::MakeFolders(kCompany);
  ASSERT_TRUE(platform::WriteFileAtomic(path, "x"));
  EXPECT_EQ(archive::OpenFile(3, archive::kOpenExclusive), 0);
  EXPECT_EQ(fake_.CallsOf(archive::kOpOpen)[0].key_number, archive::kOpenExclusive);
  (void)archive::CloseFile(3);
  ASSERT_TRUE(platform::SetFileAttributes(path, platform::kAttrReadOnly));
  EXPECT_EQ(archive::OpenFile(3, archive::kOpenExclusive), recman::status::kIncompatibleMode);
  platform::SetFileAttributes(path, platform::kAttrNormal);
}

TEST_F(RecordFilesFakeTest, AFailedOpenLeavesTheFileClosedAndIsTriedAgain) {
  // The first open fails with 12. ReadEqual returns that status, leaves file 41 closed, and
  // reports only the open, with operation "0"; the next read opens the file again and succeeds.
  Table11();
  int opens = 0;
  fake_.OnCall([&](RecordManagerCall& call) -> int16_t {
    if (call.operation != archive::kOpOpen) return 0;
    if (++opens == 1) return 12;
    call.block = std::string(archive::kPositionBlockLength, 'B');
    return 0;
  });
  std::string position, key_back;
  EXPECT_EQ(archive::ReadEqual(position, 1, "0001", key_back), 12);
  EXPECT_FALSE(archive::IsFileOpen(41));
  EXPECT_EQ(messages_.Count(90016), 1);  // the open's report only
  EXPECT_EQ(messages_.TextsOf(90016)[2], "0");
  EXPECT_EQ(archive::ReadEqual(position, 1, "0001", key_back), 0);
  EXPECT_TRUE(archive::IsFileOpen(41));
}

TEST_F(RecordFilesFakeTest, PositionBlocksBeyondTheTable) {
  // File 500 is past the last descriptor. Its block reads as NULs and reports 90042 with "POSBLK"
  // and "500"; setting it also reports, without growing the table.
  const int count = archive::PositionBlockCount();  // 0 .. the highest file number
  EXPECT_EQ(count, archive::FileDescriptorCount());
  EXPECT_EQ(archive::PositionBlock(500), Nuls(archive::kPositionBlockLength));
  EXPECT_EQ(messages_.TextsOf(90042), (std::vector<std::string>{"POSBLK", "500"}));
  messages_.Clear();
  archive::SetPositionBlock(500, "x");
  EXPECT_EQ(messages_.Count(90042), 1);
  EXPECT_EQ(archive::PositionBlockCount(), count);
  EXPECT_FALSE(archive::IsFileOpen(500));
}

TEST_F(RecordFilesFakeTest, CreationSpecificationBytes) {
  // The header is MKI record length, page size and key count, 4 blanks, MKI flags, a NUL, the spec
  // byte and MKI 0, 16 bytes in all. The flags are 1024 plain and 1033 with compression and
  // variable length. Each segment adds 16 bytes (position, length, flags, 4 NULs, a type byte, 3
  // NULs, the key index, a NUL). With segment flag 32 in use, a 265-byte collating table follows.
  archive::DictionaryBuilder builder;
  archive::FileSpec file;
  file.number = 7;
  file.name = "SPEC.BTR";
  file.compressed = true;
  file.variable_length = true;
  file.key_count = 2;
  file.page_size = 2048;
  file.record_length = 300;
  file.max_buffer_length = 4000;
  file.spec_byte = 0x41;
  builder.AddFile(file);
  builder.AddKey(7, 1, {{1, 4, 16 | 2, 99}, {5, 10, 32 | 1, 0}});
  builder.AddKey(7, 2, {{20, 2, 1, 1}});

  const std::string spec = archive::CreationSpecification(7);
  std::string expected;
  expected += archive::MKI(300) + archive::MKI(2048) + archive::MKI(2) + "    ";
  expected += archive::MKI(1024 + 8 + 1);
  expected += std::string("\0", 1) + "\x41" + archive::MKI(0);
  auto key = [](int16_t position, int16_t length, int16_t flags, char type, char key_number) {
    return archive::MKI(position) + archive::MKI(length) + archive::MKI(flags) + Nuls(4) + std::string(1, type) +
           Nuls(3) + std::string(1, key_number) + Nuls(1);
  };
  // The segment flags come out as 16 | 2 = 18 and 32 | 1 = 33; the key index byte is 0 for key 1
  // and 1 for key 2.
  expected += key(1, 4, 18, 0, 0);
  expected += key(5, 10, 33, 0, 0);
  expected += key(20, 2, 1, 1, 1);
  expected +=
      "\xAC"
      "UPPER   ";
  for (int c = 0; c < 256; ++c) expected += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  EXPECT_EQ(spec.size(), 16u + 3 * 16 + 265);
  EXPECT_EQ(spec, expected);

  // Without an alternate collating sequence nothing follows the keys.
  archive::DictionaryBuilder plain;
  file.compressed = false;
  file.variable_length = false;
  plain.AddFile(file).AddKey(7, 1, {{1, 4, 0, 0}});
  const std::string plain_spec = archive::CreationSpecification(7);
  EXPECT_EQ(plain_spec.size(), 32u);
  EXPECT_EQ(archive::CVI(plain_spec.substr(10, 2)), 1024);
}

TEST_F(RecordFilesFakeTest, CreateMakesTheFoldersAndSendsTheSpecification) {
  // CreateTableFile first makes the company folder, the programs' table folder, the user database
  // folder and the extra folder. It then sends the path with a NUL, key number -1 and
  // CreationSpecification(1), and leaves the file closed.
  archive::Context().user_db_archive_path = "D:\\UTENTI\\DB";
  archive::Context().extra_archive_folder = [] { return std::string("D:\\EXTRA\\UNO"); };
  archive::RecordSetOf(1, 1);
  EXPECT_EQ(archive::CreateTableFile(), 0);
  for (const char* folder : {"D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\001", "D:\\IVASUITE\\2020\\IVA-2020\\TABELLE",
                             "D:\\UTENTI\\DB", "D:\\EXTRA\\UNO"})
    EXPECT_TRUE(platform::IsFolder(folder)) << folder;
  const auto creates = fake_.CallsOf(archive::kOpCreate);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].key, std::string(kCompany) + "\\IVA001.BTR" + '\0');
  EXPECT_EQ(creates[0].key_number, -1) << "a create of a missing file never replaces one made meanwhile";
  EXPECT_EQ(creates[0].data, archive::CreationSpecification(1));
  EXPECT_FALSE(archive::IsFileOpen(1));

  // Only if missing: an existing path gives 59 without a call.
  ASSERT_TRUE(platform::WriteFileAtomic(std::string(kCompany) + "\\IVA001.BTR", "x"));
  // With the path already on disk, the only-if-missing create returns kFileExists without a call,
  // while the explicit create is sent with key number 0.
  EXPECT_EQ(archive::CreateFile(1, true), recman::status::kFileExists);
  EXPECT_EQ(fake_.CallsOf(archive::kOpCreate).size(), 1u);
  EXPECT_EQ(archive::CreateFile(1, false), 0);
  ASSERT_EQ(fake_.CallsOf(archive::kOpCreate).size(), 2u);
  EXPECT_EQ(fake_.CallsOf(archive::kOpCreate)[1].key_number, 0) << "an explicit create replaces";
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RecordFilesFakeTest, MakeFoldersReportsAFailingLevelAndGoesOn) {
  // A plain file stands where a folder must go, so each level below it fails and reports 95205
  // with a "<number> <description>" text and that level's path. MakeFolders still tries the deeper
  // level, which gives two messages.
  ASSERT_TRUE(platform::WriteFileAtomic("D:\\BLOCCO", "un file, non una cartella"));
  archive::MakeFolders("D:\\BLOCCO\\SOTTO\\ANCORA");
  ASSERT_EQ(messages_.Count(95205), 2);
  const auto texts = messages_.TextsOf(95205);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "D:\\BLOCCO\\SOTTO");
  EXPECT_NE(texts[0].find(' '), std::string::npos);  // "<number> <description>"
  EXPECT_GT(std::stoi(texts[0]), 0);
  EXPECT_EQ(messages_.messages()[1].texts[1], "D:\\BLOCCO\\SOTTO\\ANCORA");

  messages_.Clear();
  // A trailing backslash adds no empty level, and all three folders are made silently.
  archive::MakeFolders("D:\\NUOVA\\A\\B\\");
  EXPECT_TRUE(platform::IsFolder("D:\\NUOVA\\A\\B"));
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RecordFilesFakeTest, CloseAllFilesClosesOpenFilesAndDeletesTemporaryOnes) {
  // User 7 and process 1234 turn the "xx" names into TMP07_1234.BTR, MULTI_07.BTR and
  // VUOTO07_1234.BTR.
  archive::Context().user_number = 7;
  archive::SetTemporaryFileProcessId(1234);
  archive::DictionaryBuilder builder;
  auto add = [&](int number, const char* name, const char* folder) {
    archive::FileSpec file;
    file.number = number;
    file.name = name;
    file.folder_type = folder;
    file.record_length = 10;
    builder.AddFile(file);
  };
  add(1, "TMPxx.BTR", "TMP");
  add(2, "MULTI_xx.BTR", "TMP");
  add(3, "VUOTOxx.BTR", "TMP");
  add(4, "ARCH.BTR", "ARC");
  archive::MakeFolders(kCompany);
  const std::string folder = std::string(kCompany) + "\\";
  for (const char* name : {"TMP07_1234.BTR", "MULTI_07.BTR", "ARCH.BTR"})
    ASSERT_TRUE(platform::WriteFileAtomic(folder + name, "dati"));
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "VUOTO07_1234.BTR", ""));

  ASSERT_EQ(archive::OpenFile(1, 0), 0);
  ASSERT_EQ(archive::OpenFile(4, 0), 0);
  fake_.Clear();
  archive::CloseAllFiles();
  // Only files 1 and 4 were opened, so only two Close calls go out. Of the temporary files only
  // TMP07_1234.BTR is removed; MULTI_07.BTR, the empty VUOTO07_1234.BTR and ARCH.BTR stay.
  EXPECT_EQ(fake_.CallsOf(archive::kOpClose).size(), 2u);  // only the open ones
  EXPECT_FALSE(archive::AnyFileOpen());
  EXPECT_FALSE(platform::PathExists(folder + "TMP07_1234.BTR"));
  EXPECT_TRUE(platform::PathExists(folder + "MULTI_07.BTR"));
  EXPECT_TRUE(platform::PathExists(folder + "VUOTO07_1234.BTR"));
  EXPECT_TRUE(platform::PathExists(folder + "ARCH.BTR"));
  EXPECT_TRUE(messages_.messages().empty());
  archive::SetTemporaryFileProcessId(0);
}

// ---------------------------------------------------------------------------------
// Paths.

TEST(RecordFilePathTest, PathsByFolderType) {
  testsupport::TempRoot root;
  testsupport::MessageRecorder messages;
  testsupport::SetTestContext();
  archive::ArchiveContext& context = archive::Context();
  context.user_number = 7;
  context.company_code = "012";
  context.user_db_archive_path = "E:\\GESTUTE\\DATI";
  archive::SetTemporaryFileProcessId(1234);
  const std::string base = "D:\\IVASUITE\\2020\\IVA-2020";
  struct Case {
    const char* name;
    const char* type;
    int16_t kind;
    std::string expected;
  };
  // PRG resolves to the TABELLE folder, but lower-case "tabelle.btr" comes back as given, and a
  // trailing blank is trimmed. TAB goes to ARCHIVI, ARC and TMP to the company folder, DB_ to the
  // user database path. TMP turns "xx" into the user number and process id, except MULTI_ names,
  // which get no process id. OLD with kind 1 puts the company code in the file name, and other
  // types give the bare name.
  const Case cases[] = {
      {"CODCAMPI.BTR", "PRG", 0, base + "\\TABELLE\\CODCAMPI.BTR"},
      {"tabelle.btr", "PRG", 0, "tabelle.btr"},
      {"TABELLE.BTR ", "PRG", 0, "TABELLE.BTR"},
      {"ARCVER.BTR", "TAB", 0, base + "\\ARCHIVI\\ARCVER.BTR"},
      {"IVA001.BTR", "ARC", 0, base + "\\ARCHIVI\\012\\IVA001.BTR"},
      {"STAMxx.BTR", "TMP", 0, base + "\\ARCHIVI\\012\\STAM07_1234.BTR"},
      {"MULTI_xx.BTR", "TMP", 0, base + "\\ARCHIVI\\012\\MULTI_07.BTR"},
      {"multi_xx.btr", "TMP", 0, base + "\\ARCHIVI\\012\\multi_07.btr"},
      {"STAMPA.BTR", "TMP", 0, base + "\\ARCHIVI\\012\\STAMPA.BTR"},
      {"SENZAxx", "TMP", 0, base + "\\ARCHIVI\\012\\SENZA07_1234"},
      {"UTENTI.BTR", "DB_", 0, "E:\\GESTUTE\\DATI\\UTENTI.BTR"},
      {"Cxxx.BTR", "OLD", 1, base + "\\ARCHIVI\\xxx\\C012.BTR"},
      {"Cxxx.BTR", "OLD", 0, base + "\\ARCHIVI\\xxx\\Cxxx.BTR"},
      {"PREC.BTR", "IVA", 0, "PREC.BTR"},
      {"ALTRO.BTR", "ZZZ", 0, "ALTRO.BTR"},
  };
  for (const Case& c : cases) EXPECT_EQ(archive::RecordFilePath(c.name, c.type, c.kind), c.expected) << c.name;

  // The user number keeps its last two digits.
  context.user_number = 123;
  // A user number of 123 keeps its last two digits, "23".
  EXPECT_EQ(archive::RecordFilePath("Txx.BTR", "TMP", 0), base + "\\ARCHIVI\\012\\T23_1234.BTR");

  // Another program's archive answers for its location codes.
  std::vector<std::pair<std::string, std::string>> asked;
  // The callback is asked for each location code with the default path. A non-empty answer
  // replaces the path, and an empty one, as for "ARC", keeps the default.
  context.other_program_archive_path = [&](const std::string& location, const std::string& path) {
    asked.emplace_back(location, path);
    return location == "IVA" ? "F:\\IVA2019\\ARCHIVI\\005\\" + path : std::string();
  };
  EXPECT_EQ(archive::RecordFilePath("PREC.BTR", "IVA", 0), "F:\\IVA2019\\ARCHIVI\\005\\PREC.BTR");
  EXPECT_EQ(archive::RecordFilePath("IVA001.BTR", "ARC", 0), base + "\\ARCHIVI\\012\\IVA001.BTR");
  EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"ARC", base + "\\ARCHIVI\\012\\IVA001.BTR"}));
  archive::SetTemporaryFileProcessId(0);
  context = archive::ArchiveContext{};
}

TEST(RecordFilePathTest, ProcessIdGoesIntoTheFileNameNotAFolder) {
  testsupport::TempRoot root;
  testsupport::SetTestContext();
  // Even with a dot in the program base, the process id goes only into the file name,
  // "T07_1234.BTR", and the folder stays as built.
  archive::Context().program_base = "\\SUITE.2020\\IVA-2020";
  archive::Context().user_number = 7;
  archive::SetTemporaryFileProcessId(1234);
  EXPECT_EQ(archive::RecordFilePath("Txx.BTR", "TMP", 0), "D:\\SUITE.2020\\IVA-2020\\ARCHIVI\\001\\T07_1234.BTR");
  archive::SetTemporaryFileProcessId(0);
  archive::Context() = archive::ArchiveContext{};
}

TEST_F(RecordFilesFakeTest, FileNameAndFilePathOfADescriptor) {
  // FileName pads the name with blanks to 12 characters. A number below the table with no
  // descriptor gives 12 NULs silently, and 99, past the table, reports 90042.
  EXPECT_EQ(archive::FileName(41), "IVA011.BTR  ");
  EXPECT_EQ(archive::FilePath(41), std::string(kCompany) + "\\IVA011.BTR");
  EXPECT_EQ(archive::FileName(2), Nuls(12));  // a number without descriptor
  EXPECT_TRUE(messages_.messages().empty());
  archive::FileName(99);
  EXPECT_EQ(messages_.TextsOf(90042), (std::vector<std::string>{"g_aDesFile", "99"}));
}

// ---------------------------------------------------------------------------------
// Against the record manager.

class RecordFilesStoreTest : public testsupport::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    root_.Drive('d');
  }
};

// Against the real store the first read creates table 11's missing file without a message and
// returns kKeyNotFound. Table 20's new, empty file answers kEndOfFile on ReadFirst, also silently.
TEST_F(RecordFilesStoreTest, FirstReadOfAMissingFileCreatesItSilently) {
  const std::string path = std::string(kCompany) + "\\IVA011.BTR";
  ASSERT_FALSE(platform::PathExists(path));
  archive::RecordSetOf(1, 11);
  std::string position, key_back;
  EXPECT_EQ(archive::ReadEqual(position, 1, "0001", key_back), recman::status::kKeyNotFound);
  EXPECT_TRUE(platform::PathExists(path));
  EXPECT_TRUE(archive::IsFileOpen(41));
  archive::RecordSetOf(1, 20);
  EXPECT_EQ(archive::ReadFirst(position, 1, key_back), recman::status::kEndOfFile);
  EXPECT_TRUE(messages_.messages().empty());
}

// The insert returns a real position and key 1's 11 bytes. The NULs in key 2's segment came back
// as blanks, "0A01  ", because the insert blanks key segments. The update writes "HELLO" at byte
// 20, a direct read confirms it, and after the delete the same key is no longer found.
TEST_F(RecordFilesStoreTest, InsertReadUpdateDelete) {
  archive::ClsRs* rs = archive::RecordSetOf(1, 11);
  std::string image = "0001" + std::string("RSSMRA80A01") + std::string(65, '\0');
  rs->Value(image);
  std::string position, key_back;
  ASSERT_EQ(archive::InsertRecord(position, 1, key_back), 0);
  EXPECT_NE(position, archive::NoRecordPosition());
  EXPECT_EQ(key_back, "0001RSSMRA8");

  rs->Value("");
  std::string found_position;
  ASSERT_EQ(archive::ReadEqual(found_position, 1, "0001RSSMRA8", key_back), 0);
  EXPECT_EQ(found_position, position);
  EXPECT_EQ(rs->Value().substr(0, 11), "0001RSSMRA8");
  EXPECT_EQ(rs->Value().substr(11, 6), "0A01  ");  // key 2 segment blanked before insert

  rs->CampoString(20, 5, false, "HELLO");
  ASSERT_EQ(archive::UpdateRecord(found_position, 1, key_back), 0);
  rs->Value("");
  ASSERT_EQ(archive::ReadDirect(found_position, 1, key_back), 0);
  EXPECT_EQ(rs->Value().substr(20, 5), "HELLO");

  ASSERT_EQ(archive::KeyEqual(1, "0001RSSMRA8", key_back), 0);
  ASSERT_EQ(archive::ReadFirst(position, 1, key_back), 0);
  ASSERT_EQ(archive::DeleteRecord(position, 1), 0);
  EXPECT_EQ(archive::ReadEqual(position, 1, "0001RSSMRA8", key_back), recman::status::kKeyNotFound);
  EXPECT_TRUE(messages_.messages().empty());
}

// With 60000 bytes free both warnings appear, 90041 carrying "58" kilobytes, and the record is
// still inserted and readable.
TEST_F(RecordFilesStoreTest, LowDiskSpaceWarnsAndStillInserts) {
  archive::Context().skip_disk_space_check = false;
  archive::SetFreeSpaceQuery([](const std::string&) -> std::optional<uint64_t> { return 60000; });
  archive::ClsRs* rs = archive::RecordSetOf(1, 1);
  rs->Value("0007" + std::string(36, 'a'));
  std::string position, key_back;
  EXPECT_EQ(archive::InsertRecord(position, 1, key_back), 0);
  EXPECT_TRUE(messages_.Has(90029));
  EXPECT_EQ(messages_.TextsOf(90041), (std::vector<std::string>{"D:", "58"}));
  EXPECT_EQ(archive::ReadEqual(position, 1, "0007", key_back), 0);
  archive::SetFreeSpaceQuery(nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Files read by path.

#include "archive/raw_record_file.h"
#include "support/dictionary_fixture.h"

namespace {

// The file has variable-length records with a 10-byte fixed part and key 0 over the first 5 bytes.
// GetFirst and GetNext with a 4096-byte buffer return whole records in key order whatever order
// they were written in, and the loop ends on the first non-zero status.
TEST_F(RecordFilesStoreTest, RawRecordFileReadsEveryRecordInKeyOrder) {
  const std::string path = "D:\\TABELLE\\MSGTAB.BTR";
  archive::MakeFolders("D:\\TABELLE");
  // Variable-length records: a 10-byte fixed part, key 0 the first 5 bytes.
  ASSERT_TRUE(testsupport::WriteRecordFile(path, 10, true, {testsupport::RecordFileKey{{{1, 5, 0, 0}}}},
                                           {"90002abcde-lungo", "90001fghij", "90003klmno-x"}));
  archive::RawRecordFile file;
  ASSERT_EQ(file.Open(path, archive::kOpenReadOnly), 0);
  std::vector<std::string> records;
  std::string record;
  for (int16_t status = file.GetFirst(0, 4096, record); status == 0; status = file.GetNext(0, 4096, record))
    records.push_back(record);
  EXPECT_EQ(records, (std::vector<std::string>{"90001fghij", "90002abcde-lungo", "90003klmno-x"}));
  ASSERT_EQ(file.GetGreaterOrEqual(0, "90002", 4096, record), 0);
  EXPECT_EQ(record, "90002abcde-lungo");
  EXPECT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(messages_.messages().empty());  // the end of the file is silent

  // A file that is not there: reported with file number 0, or not at all.
  EXPECT_NE(file.Open("D:\\TABELLE\\MANCA.BTR", archive::kOpenReadOnly), 0);
  EXPECT_EQ(messages_.TextsOf(90017)[0], "0");
  messages_.Clear();
  archive::RawRecordFile quiet(/*report=*/false);
  EXPECT_NE(quiet.Open("D:\\TABELLE\\MANCA.BTR", archive::kOpenReadOnly), 0);
  EXPECT_NE(quiet.GetFirst(0, 100, record), 0);
  EXPECT_TRUE(messages_.messages().empty());
}

}  // namespace
