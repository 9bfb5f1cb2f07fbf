// Statuses of BTRCALL: one row per situation, each run on a fresh file holding
// "Anna" 5, "Bruno" 7 and "Carla" 7.

#include <fstream>
#include <functional>

#include "people_file.h"

namespace recman_test {
namespace {

using namespace recman;

// Marker value for on_server. A row that leaves this value expects the same status from both
// stores.
constexpr int16_t kSameOnServer = -1;

// One table row: a label that also becomes the test name, a callback that sets up the situation
// and returns the status it produced, and the expected status. The callback receives the fixture's
// open block, the people file's path and the scratch folder. It may ignore any of them and work on
// blocks of its own.
struct StatusCase {
  const char* name;
  std::function<int16_t(Block& b, const std::string& path, const ScratchFolder& folder)> run;
  int16_t expected;
  // What the server store answers where it differs: it has no folders and never sees
  // the machine's files.
  int16_t on_server = kSameOnServer;
};

// Every row runs on three freshly added records. Key 0 holds the unique names Anna, Bruno and
// Carla. Key 1 holds the values 5, 7 and 7, where duplicates are allowed.
class StatusTable : public PeopleTest, public ::testing::WithParamInterface<StatusCase> {
 protected:
  void SetUp() override {
    PeopleTest::SetUp();
    Add("Anna", 5);
    Add("Bruno", 7);
    Add("Carla", 7);
    // A fresh position block on the same file: no currency yet.
    ASSERT_EQ(0, fresh_.Open(path_));
  }
  // No row uses this block. It only keeps one more open handle on the file for the whole case.
  Block fresh_;
};

// Codes such as 102 and 605 add a bias in hundreds to a base operation, the same op % 100 split
// that HostileArgumentsGiveStatuses relies on. A row with a second status expects that status
// instead when the server store runs.
const StatusCase kCases[] = {
    {"unknown operation", [](Block& b, auto&, auto&) { return b.Get(99, 0).status; }, status::kInvalidOperation},
    {"operation 16 is not offered", [](Block& b, auto&, auto&) { return b.Get(16, 0).status; },
     status::kInvalidOperation},
    {"get-key offset on a non-get", [](Block& b, auto&, auto&) { return b.Get(50, 0).status; },
     status::kInvalidOperation},
    {"bias above 500", [](Block& b, auto&, auto&) { return b.Get(605, 0, Name("Anna")).status; },
     status::kInvalidOperation},
    {"lock bias on insert",
     [](Block& b, auto&, auto&) { return b.Call(102, Person("Dora", 1), kPeopleLength, "", 0, 64).status; },
     status::kInvalidOperation},
    {"largest operation code", [](Block& b, auto&, auto&) { return b.Get(65535, 0).status; },
     status::kInvalidOperation},
    {"get on a block never opened",
     [](Block&, auto&, auto&) {
       // A default-constructed block was never opened, so it has no file to read from.
       Block never;
       return never.Get(op::kGetFirst, 0).status;
     },
     status::kFileNotOpen},
    {"get after close",
     [](Block& b, auto&, auto&) {
       b.Close();
       return b.Get(op::kGetFirst, 0).status;
     },
     status::kFileNotOpen},
    {"close twice",
     [](Block& b, auto&, auto&) {
       b.Close();
       // Close returns a bare status rather than a Reply, so the second close's answer is returned
       // directly.
       return b.Close();
     },
     status::kFileNotOpen},
    {"null position block",
     [](Block&, auto&, auto&) {
       uint32_t length = 0;
       // Calls the entry point directly with no position block, no buffers and a zero length. The
       // Block wrappers never pass such arguments.
       return BTRCALL(op::kGetFirst, nullptr, nullptr, &length, nullptr, 0, 0);
     },
     status::kFileNotOpen},
    {"key number beyond the keys", [](Block& b, auto&, auto&) { return b.Get(op::kGetFirst, 3).status; },
     status::kInvalidKeyNumber},
    {"negative key number on a get", [](Block& b, auto&, auto&) { return b.Get(op::kGetFirst, -1).status; },
     status::kInvalidKeyNumber},
    {"key number -128", [](Block& b, auto&, auto&) { return b.Get(op::kGetEqual, -128).status; },
     status::kInvalidKeyNumber},
    {"get equal of a missing value",
     [](Block& b, auto&, auto&) { return b.Get(op::kGetEqual, 0, Name("Zeno")).status; }, status::kKeyNotFound},
    {"insert of an existing unique value", [](Block& b, auto&, auto&) { return b.Insert(Person("Anna", 9)).status; },
     status::kDuplicateKey},
    {"insert of an existing duplicate-allowed value",
     [](Block& b, auto&, auto&) { return b.Insert(Person("Dora", 7)).status; }, status::kSuccess},
    {"next on a fresh block",
     [](Block&, auto& path, auto&) {
       // This block has opened the file but read nothing, so next has no position to move from.
       Block other;
       other.Open(path);
       return other.Get(op::kGetNext, 0).status;
     },
     status::kInvalidPositioning},
    {"previous on a fresh block",
     [](Block&, auto& path, auto&) {
       Block other;
       other.Open(path);
       return other.Get(op::kGetPrevious, 1).status;
     },
     status::kInvalidPositioning},
    {"next on another key than the last read",
     [](Block& b, auto&, auto&) {
       // The position was set on key 0. Asking for the next record on key 1 is refused rather than
       // switched over.
       b.Get(op::kGetFirst, 0);
       return b.Get(op::kGetNext, 1).status;
     },
     status::kDifferentKeyNumber},
    {"next past the last",
     [](Block& b, auto&, auto&) {
       b.Get(op::kGetLast, 0);
       return b.Get(op::kGetNext, 0).status;
     },
     status::kEndOfFile},
    {"previous before the first",
     [](Block& b, auto&, auto&) {
       // On key 1 the first record is Anna with 5, so nothing comes before it.
       b.Get(op::kGetFirst, 1);
       return b.Get(op::kGetPrevious, 1).status;
     },
     status::kEndOfFile},
    {"greater than the largest", [](Block& b, auto&, auto&) { return b.Get(op::kGetGreater, 0, Name("Carla")).status; },
     status::kEndOfFile},
    {"greater or equal beyond the largest",
     [](Block& b, auto&, auto&) { return b.Get(op::kGetGreaterOrEqual, 1, I32(8)).status; }, status::kEndOfFile},
    {"less than the smallest", [](Block& b, auto&, auto&) { return b.Get(op::kGetLess, 1, I32(5)).status; },
     status::kEndOfFile},
    {"less or equal below the smallest",
     [](Block& b, auto&, auto&) { return b.Get(op::kGetLessOrEqual, 1, I32(-1)).status; }, status::kEndOfFile},
    {"step next past the last",
     [](Block& b, auto&, auto&) {
       // Only the second step's status is checked, the one that moves past the end. The first
       // call's status is ignored.
       b.Call(op::kStepLast, "", 64, "", 0);
       return b.Call(op::kStepNext, "", 64, "", 0).status;
     },
     status::kEndOfFile},
    {"step previous before the first",
     [](Block& b, auto&, auto&) {
       b.Call(op::kStepFirst, "", 64, "", 0);
       return b.Call(op::kStepPrevious, "", 64, "", 0).status;
     },
     status::kEndOfFile},
    {"get direct at an empty position", [](Block& b, auto&, auto&) { return b.Direct(999).status; },
     status::kInvalidRecordAddress},
    {"get direct at position 0", [](Block& b, auto&, auto&) { return b.Direct(0).status; },
     status::kInvalidRecordAddress},
    {"get direct with a short buffer",
     [](Block& b, auto&, auto&) { return b.Call(op::kGetDirect, "\1", 1, "", 0, 64).status; },
     status::kDataBufferLength},
    {"get position without currency",
     [](Block&, auto& path, auto&) {
       Block other;
       other.Open(path);
       return other.Position().status;
     },
     status::kInvalidPositioning},
    {"get position after a delete",
     [](Block& b, auto&, auto&) {
       b.Get(op::kGetFirst, 0);
       b.Delete();
       return b.Position().status;
     },
     status::kInvalidPositioning},
    {"data buffer shorter than the record",
     [](Block& b, auto&, auto&) { return b.Get(op::kGetFirst, 0, "", 10).status; }, status::kDataBufferLength},
    {"key buffer shorter than the key",
     [](Block& b, auto&, auto&) { return b.Get(op::kGetFirst, 0, "", 512, 9).status; }, status::kKeyBufferTooShort},
    {"insert shorter than the record",
     [](Block& b, auto&, auto&) { return b.Insert(Person("Dora", 1).substr(0, 20)).status; },
     status::kDataBufferLength},
    {"update without currency",
     [](Block&, auto& path, auto&) {
       Block other;
       other.Open(path);
       return other.Update(Person("Anna", 1)).status;
     },
     status::kInvalidPositioning},
    {"update changing a non-modifiable key",
     [](Block& b, auto&, auto&) {
       b.Get(op::kGetEqual, 0, Name("Anna"));
       return b.Update(Person("Anita", 5)).status;
     },
     status::kModifiableKeyError},
    {"update changing a modifiable key",
     [](Block& b, auto&, auto&) {
       b.Get(op::kGetEqual, 0, Name("Anna"));
       return b.Update(Person("Anna", 50)).status;
     },
     status::kSuccess},
    {"delete twice",
     [](Block& b, auto&, auto&) {
       b.Get(op::kGetFirst, 0);
       b.Delete();
       return b.Delete();
     },
     status::kInvalidPositioning},
    {"open of a missing file", [](Block&, auto&, auto& folder) { return Block().Open(folder.File("NONE.BTR")); },
     status::kFileNotFound},
    {"open of a missing folder",
     [](Block&, auto&, auto& folder) { return Block().Open(folder.File("NOWHERE/NONE.BTR")); }, status::kFileNotFound},
    {"open with an empty path", [](Block&, auto&, auto&) { return Block().Open(""); }, status::kInvalidFileName},
    {"open of a text file",
     [](Block&, auto&, auto& folder) {
       std::ofstream(folder.File("TEXT.BTR")) << "not a record file at all, just some text\n";
       return Block().Open(folder.File("TEXT.BTR"));
     },
     status::kNotARecordFile, status::kFileNotFound},
    {"open of an empty file",
     [](Block&, auto&, auto& folder) {
       std::ofstream(folder.File("EMPTY.BTR")).flush();
       return Block().Open(folder.File("EMPTY.BTR"));
     },
     status::kNotARecordFile, status::kFileNotFound},
    {"open with mode -5", [](Block&, auto& path, auto&) { return Block().Open(path, -5); }, status::kInvalidKeyNumber},
    {"create over an existing file with -1",
     [](Block&, auto& path, auto&) { return Block().Create(path, PeopleSpec(), -1); }, status::kFileExists},
    {"create over a file open elsewhere",
     [](Block&, auto& path, auto&) { return Block().Create(path, PeopleSpec(), 0); }, status::kFileInUse},
    {"create with record length 0",
     [](Block&, auto&, auto& folder) { return Block().Create(folder.File("A.BTR"), MakeSpec(0, {})); },
     status::kInvalidRecordLength},
    {"create with page size 100",
     [](Block&, auto&, auto& folder) { return Block().Create(folder.File("A.BTR"), MakeSpec(10, {}, 0, 100)); },
     status::kPageSizeError},
    {"create with a key beyond the record",
     [](Block&, auto&, auto& folder) {
       return Block().Create(folder.File("A.BTR"), MakeSpec(10, {{{8, 4}}}));
     },
     status::kInvalidKeyPosition},
    {"create with a 3-byte integer key",
     [](Block&, auto&, auto& folder) {
       return Block().Create(folder.File("A.BTR"), MakeSpec(10, {{{1, 3, 0, 1}}}));
     },
     status::kInvalidKeyLength},
    {"create with a truncated specification",
     [](Block&, auto&, auto& folder) {
       return Block().Create(folder.File("A.BTR"), MakeSpec(10, {{{1, 4}}}).substr(0, 20));
     },
     status::kDataBufferLength},
    {"create with a bad collating sequence",
     [](Block&, auto&, auto& folder) {
       std::string spec = MakeSpec(10, {{{1, 4, 0x20}}});
       // Overwrites one byte a fixed distance from the end of the specification built with 0x20 on
       // its key. The row expects Create to reject the result as an invalid collating sequence.
       spec[spec.size() - 265] = 'X';
       return Block().Create(folder.File("A.BTR"), spec);
     },
     status::kInvalidCollatingSequence},
    {"create in a missing folder",
     [](Block&, auto&, auto& folder) { return Block().Create(folder.File("NOWHERE/A.BTR"), PeopleSpec()); },
     status::kCreateIoError, status::kSuccess},
    {"insert on a read-only open",
     [](Block&, auto& path, auto&) {
       // The open mode alone stops the insert; the record would otherwise be accepted, since Dora
       // is a new name.
       Block ro;
       ro.Open(path, mode::kReadOnly);
       return ro.Insert(Person("Dora", 1)).status;
     },
     status::kAccessDenied},
    {"delete on a read-only open",
     [](Block&, auto& path, auto&) {
       Block ro;
       ro.Open(path, mode::kReadOnly);
       ro.Get(op::kGetFirst, 0);
       return ro.Delete();
     },
     status::kAccessDenied},
    {"exclusive open while open elsewhere",
     [](Block&, auto& path, auto&) { return Block().Open(path, mode::kExclusive); }, status::kIncompatibleMode},
    {"unlock one record with a short buffer",
     [](Block& b, auto&, auto&) { return b.Call(op::kUnlock, "", 2, "", -1).status; }, status::kDataBufferLength},
    {"version with a short buffer", [](Block& b, auto&, auto&) { return b.Call(op::kVersion, "", 4, "", 0).status; },
     status::kDataBufferLength},
    {"extended read without currency",
     [](Block&, auto& path, auto&) {
       Block other;
       other.Open(path);
       // Nothing has been read on this fresh block, so the extended read has no position to
       // continue from.
       std::string d = U16(20) + "EG" + U16(0) + U16(0) + U16(1) + U16(1) + U16(10) + U16(0);
       return other.Call(op::kGetNextExtended, d, 200, "", 0).status;
     },
     status::kInvalidPositioning},
    {"extended read with a bad signature",
     [](Block& b, auto&, auto&) {
       b.Get(op::kGetFirst, 0);
       std::string d = U16(16) + "XX" + U16(0) + U16(0) + U16(1) + U16(1) + U16(10) + U16(0);
       return b.Call(op::kGetNextExtended, d, 200, "", 0).status;
     },
     status::kIncorrectDescriptor},
    {"extended read with a descriptor longer than the buffer",
     [](Block& b, auto&, auto&) {
       b.Get(op::kGetFirst, 0);
       // The first 16-bit field claims a 300-byte descriptor, but the call passes only 200 as the
       // data length.
       std::string d = U16(300) + "EG" + U16(0) + U16(0) + U16(1) + U16(1) + U16(10) + U16(0);
       return b.Call(op::kGetNextExtended, d, 200, "", 0).status;
     },
     status::kDataBufferLength},
    {"extended read whose batch cannot fit",
     [](Block& b, auto&, auto&) {
       b.Get(op::kGetFirst, 0);
       // This descriptor matches the bad-signature row except that the signature is intact and the
       // third field after it is raised from 1 to 50. With 200 bytes of buffer, the row expects
       // the requested batch not to fit.
       std::string d = U16(16) + "EG" + U16(0) + U16(0) + U16(50) + U16(1) + U16(10) + U16(0);
       return b.Call(op::kGetNextExtended, d, 200, "", 0).status;
     },
     status::kDataBufferLength},
};

TEST_P(StatusTable, AnswersTheStatus) {
  const StatusCase& c = GetParam();
  // The server status replaces expected only when the server store runs and the row set one. For
  // example, the text-file row expects kNotARecordFile locally but kFileNotFound on the server.
  const int16_t expected = OnServer() && c.on_server != kSameOnServer ? c.on_server : c.expected;
  EXPECT_EQ(expected, c.run(block_, path_, folder_)) << c.name;
}

// gtest parameter names must be alphanumeric, so each label passes through CaseName rather than
// being used with its spaces and hyphens.
INSTANTIATE_TEST_SUITE_P(Btrcall, StatusTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// The transactions take no file: begin opens the process's unit once, end and abort
// close it once.
TEST_F(PeopleTest, TransactionsOpenAndCloseOnce) {
  // Transaction operations go straight to BTRCALL with a zero data length and no key buffer. They
  // carry no file data, although the block is still passed.
  auto call = [&](int operation) {
    uint32_t zero = 0;
    return BTRCALL(static_cast<uint16_t>(operation), block_.raw(), nullptr, &zero, nullptr, 0, 0);
  };
  // With no transaction begun, both end and abort fail. A second begin fails while one is active.
  // After end or abort, a new begin succeeds again.
  EXPECT_EQ(call(op::kEndTransaction), status::kNoTransaction);
  EXPECT_EQ(call(op::kAbortTransaction), status::kNoTransaction);
  EXPECT_EQ(call(op::kBeginTransaction), 0);
  EXPECT_EQ(call(op::kBeginTransaction), status::kTransactionActive);
  EXPECT_EQ(call(op::kEndTransaction), 0);
  EXPECT_EQ(call(op::kBeginTransaction), 0);
  EXPECT_EQ(call(op::kAbortTransaction), 0);
  EXPECT_EQ(call(op::kEndTransaction), status::kNoTransaction);
}

// Arguments that must never crash: null buffers, zero lengths, every key number.
TEST_F(PeopleTest, HostileArgumentsGiveStatuses) {
  Add("Anna", 5);
  // Walks base codes 0–99 under every bias up to 600. Because op % 100 recovers the base, each
  // skipped operation is also skipped in all its biased forms.
  for (int op = 0; op < 700; op += 1) {
    // Operations that succeed without any buffer are left out: they would change the file.
    const int base = op % 100;
    if (base == op::kStop || base == op::kReset || base == op::kClose || base == op::kCreate || base == op::kOpen ||
        base == op::kDelete || base == op::kUnlock || base == op::kBeginTransaction || base == op::kEndTransaction ||
        base == op::kAbortTransaction) {
      continue;
    }
    // Key numbers at both ends of the int8_t range, plus the small values around the two real
    // keys.
    for (int key : {-128, -2, -1, 0, 1, 2, 127}) {
      uint32_t zero = 0;
      // With null data and key buffers and a zero length, every remaining operation must answer
      // with a non-zero status.
      int16_t st =
          BTRCALL(static_cast<uint16_t>(op), block_.raw(), nullptr, &zero, nullptr, 0, static_cast<int8_t>(key));
      EXPECT_NE(0, st) << "op " << op << " key " << key;
      char tiny[3] = {1, 2, 3};
      uint32_t three = 3;
      // The second and third calls only have to return at all, whatever status they give.
      st = BTRCALL(static_cast<uint16_t>(op), block_.raw(), tiny, &three, tiny, 3, static_cast<int8_t>(key));
      (void)st;
      // A null length pointer and a null key buffer, while the call claims a 200-byte key length.
      st = BTRCALL(static_cast<uint16_t>(op), block_.raw(), tiny, nullptr, nullptr, 200, static_cast<int8_t>(key));
      (void)st;
    }
  }
  // The file is still whole and usable.
  EXPECT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Anna")).status);
}

TEST_F(PeopleTest, VersionAnswersFiveBytes) {
  // The reply must be exactly five bytes. Only its first 16-bit field is checked, and it must read
  // 6.
  Reply r = block_.Call(op::kVersion, "", 5, "", 0);
  ASSERT_EQ(0, r.status);
  ASSERT_EQ(5u, r.data.size());
  EXPECT_EQ(6, ReadU16(r.data, 0));
}

// A reset through one block also closes the second block's open of the same file.
TEST_F(PeopleTest, ResetClosesEveryFile) {
  Block second;
  ASSERT_EQ(0, second.Open(path_));
  EXPECT_EQ(0, block_.Call(op::kReset, "", 0, "", 0).status);
  EXPECT_EQ(status::kFileNotOpen, block_.Get(op::kGetFirst, 0).status);
  EXPECT_EQ(status::kFileNotOpen, second.Get(op::kGetFirst, 0).status);
  // Nobody holds the file any more: an exclusive open goes through.
  Block exclusive;
  EXPECT_EQ(0, exclusive.Open(path_, mode::kExclusive));
}

}  // namespace
}  // namespace recman_test

namespace recman_test {
namespace {

// Open and Create take Windows-form paths through the drive map; an existing path
// matches without regard to case.
TEST(WindowsPaths, DriveLetterPathsLandInTheDriveFolder) {
  ScratchFolder root;
  // The variable's previous value is saved first, so it can be restored, or unset if it was
  // absent, once the checks are done.
  const char* saved = std::getenv("DATMOVE_ROOT");
  const std::string saved_value = saved ? saved : "";
  ::setenv("DATMOVE_ROOT", root.path().c_str(), 1);
  // The folder is named Archivi while Create names ARCHIVI, so even the create depends on the
  // match ignoring case.
  fs::create_directories(root.path() / "drives" / "d" / "Archivi");
  Block b;
  EXPECT_EQ(0, b.Create("D:\\ARCHIVI\\IVA001.BTR", PeopleSpec()));
  // Only a local store writes the file into the drive folder. On the server the same create
  // succeeds with no local file.
  EXPECT_EQ(!OnServer(), fs::exists(root.path() / "drives" / "d" / "Archivi" / "IVA001.BTR"));
  // Lower case and forward slashes must still find the file created above.
  EXPECT_EQ(0, b.Open("d:/archivi/iva001.btr"));
  EXPECT_EQ(0, b.Insert(Person("Anna", 1)).status);
  EXPECT_EQ(0, b.Close());
  if (saved) {
    ::setenv("DATMOVE_ROOT", saved_value.c_str(), 1);
  } else {
    ::unsetenv("DATMOVE_ROOT");
  }
}

}  // namespace
}  // namespace recman_test

namespace recman_test {
namespace {

// The lock file lives while the file is open somewhere and goes with its last user.
TEST_F(PeopleTest, LockFileGoesWithTheLastUser) {
  if (OnServer()) GTEST_SKIP() << "the server store keeps its locks in the server session";
  // The lock file sits beside the record file, named as its path plus .lck. The fixture's open of
  // block_ has already made it.
  const fs::path lock = path_ + ".lck";
  EXPECT_TRUE(fs::exists(lock));
  Block other;
  ASSERT_EQ(0, other.Open(path_));
  // With other still open, closing block_ must leave the lock file in place.
  ASSERT_EQ(0, block_.Close());
  EXPECT_TRUE(fs::exists(lock));
  ASSERT_EQ(0, other.Close());
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_FALSE(fs::exists(path_ + "-wal"));
  // A file that is not a record file leaves nothing behind either.
  std::ofstream(folder_.File("TEXT.BTR")) << "plain text";
  // A failed open must not leave a .lck beside the text file.
  EXPECT_EQ(status::kNotARecordFile, Block().Open(folder_.File("TEXT.BTR")));
  EXPECT_FALSE(fs::exists(folder_.File("TEXT.BTR.lck")));
  // Reopening makes it again.
  ASSERT_EQ(0, block_.Open(path_));
  EXPECT_TRUE(fs::exists(lock));
}

}  // namespace
}  // namespace recman_test
