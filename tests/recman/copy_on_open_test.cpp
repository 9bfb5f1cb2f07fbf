// Copy-on-open: a placeholder in a stand-in machine root is filled from the live root's
// record file at its first Open, and the live file and its folder stay as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <map>

#include "people_file.h"
#include "platform/paths.h"
#include "recman/copy_on_open.h"
#include "recman/store_space.h"

namespace recman_test {
namespace {

std::map<std::string, std::string> FolderContent(const fs::path& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    content[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return content;
}

void CloseAll() {
  uint32_t length = 0;
  BTRCALL(recman::op::kReset, nullptr, nullptr, &length, nullptr, 0, 0);
}

class CopyOnOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (recman::ActiveStoreChoice().postgres) GTEST_SKIP() << "placeholders are files";
  }
  void TearDown() override {
    CloseAll();
    ::unsetenv(recman::kCopyOnOpenVariable);
    ::unsetenv("DATMOVE_ROOT");
  }

  // A record file of `names` at `path`, closed again.
  void MakePeople(const std::string& path, const std::vector<std::string>& names) {
    Block block;
    ASSERT_EQ(0, block.Create(path, PeopleSpec()));
    ASSERT_EQ(0, block.Open(path));
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(0, block.Insert(Person(names[i], static_cast<int>(i))).status);
    ASSERT_EQ(0, block.Close());
  }

  static int64_t Records(const fs::path& path) {
    std::unique_ptr<recman::RecordStore> store;
    EXPECT_EQ(0, recman::OpenStoreAt(path.string(), &store));
    int64_t count = -1;
    if (store) EXPECT_EQ(0, store->RecordCount(&count));
    return count;
  }

  ScratchFolder live_;
  ScratchFolder copy_;
};

// A snapshot of a file nobody has open leaves its folder byte for byte as it was; one
// of a file open in another position block sees every committed write and leaves the
// side files that were there.
TEST_F(CopyOnOpenTest, SnapshotsLeaveTheSourceFolderAsItWas) {
  const std::string path = live_.File("PEOPLE.BTR");
  MakePeople(path, {"ANNA", "BRUNO", "CARLA"});
  const auto before = FolderContent(live_.path());
  std::string error;
  ASSERT_TRUE(recman::SnapshotDatabase(path, copy_.path() / "ONE.BTR", &error)) << error;
  EXPECT_EQ(FolderContent(live_.path()), before);
  EXPECT_EQ(Records(copy_.path() / "ONE.BTR"), 3);
  EXPECT_TRUE(recman::HoldsRecordFile(copy_.path() / "ONE.BTR"));

  Block writer;
  ASSERT_EQ(0, writer.Open(path));
  ASSERT_EQ(0, writer.Insert(Person("DARIO", 9)).status);
  ASSERT_TRUE(fs::exists(path + "-wal"));
  ASSERT_TRUE(recman::SnapshotDatabase(path, copy_.path() / "TWO.BTR", &error)) << error;
  EXPECT_TRUE(fs::exists(path + "-wal"));
  EXPECT_EQ(Records(copy_.path() / "TWO.BTR"), 4);
  EXPECT_FALSE(fs::exists(copy_.path() / "TWO.BTR-wal"));
}

// Only a database holding the record-file format line is a record file.
TEST_F(CopyOnOpenTest, RecordFilesAreToldFromOtherDatabases) {
  MakePeople(live_.File("PEOPLE.BTR"), {"ANNA"});
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(live_.File("OTHER.DB").c_str(), &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE meta(name TEXT, value TEXT); INSERT INTO meta VALUES "
                                        "('format', 'something else')", nullptr, nullptr, nullptr));
  sqlite3_close(db);
  EXPECT_TRUE(recman::HoldsRecordFile(live_.File("PEOPLE.BTR")));
  EXPECT_FALSE(recman::HoldsRecordFile(live_.File("OTHER.DB")));
  EXPECT_FALSE(recman::HoldsRecordFile(live_.File("MISSING.BTR")));
}

// The first Open of a placeholder copies the live file; the run then works on its copy
// and the live file keeps its bytes. Without the setting a placeholder is not filled.
TEST_F(CopyOnOpenTest, APlaceholderIsFilledAtItsFirstOpen) {
  const fs::path live_file = live_.path() / "drives" / "d" / "ARCHIVI" / "PEOPLE.BTR";
  const fs::path placeholder = copy_.path() / "drives" / "d" / "ARCHIVI" / "PEOPLE.BTR";
  fs::create_directories(live_file.parent_path());
  fs::create_directories(placeholder.parent_path());
  MakePeople(live_file.string(), {"ANNA", "BRUNO"});
  std::ofstream(placeholder).close();
  const auto live_before = FolderContent(live_file.parent_path());

  ::setenv("DATMOVE_ROOT", copy_.path().c_str(), 1);
  Block unfilled;
  EXPECT_NE(0, unfilled.Open("D:\\ARCHIVI\\PEOPLE.BTR"));
  EXPECT_EQ(fs::file_size(placeholder), 0u);

  ::setenv(recman::kCopyOnOpenVariable, live_.path().c_str(), 1);
  Block block;
  ASSERT_EQ(0, block.Open("D:\\ARCHIVI\\PEOPLE.BTR"));
  EXPECT_EQ(0, block.Get(recman::op::kGetEqual, 0, Name("BRUNO")).status);
  ASSERT_EQ(0, block.Insert(Person("CARLA", 3)).status);
  ASSERT_EQ(0, block.Close());
  Block again;  // a second Open keeps the copy
  ASSERT_EQ(0, again.Open("D:\\ARCHIVI\\PEOPLE.BTR"));
  EXPECT_EQ(0, again.Get(recman::op::kGetEqual, 0, Name("CARLA")).status);
  ASSERT_EQ(0, again.Close());

  EXPECT_EQ(FolderContent(live_file.parent_path()), live_before);
  EXPECT_EQ(Records(placeholder), 3);
}

// A placeholder whose live file is gone answers "not found" and stays a placeholder.
TEST_F(CopyOnOpenTest, APlaceholderWithoutItsLiveFileIsNotFound) {
  const fs::path placeholder = copy_.path() / "drives" / "d" / "GONE.BTR";
  fs::create_directories(placeholder.parent_path());
  std::ofstream(placeholder).close();
  ::setenv("DATMOVE_ROOT", copy_.path().c_str(), 1);
  ::setenv(recman::kCopyOnOpenVariable, live_.path().c_str(), 1);
  EXPECT_EQ(recman::FillPlaceholder(placeholder), recman::status::kFileNotFound);
  EXPECT_EQ(fs::file_size(placeholder), 0u);
}

}  // namespace
}  // namespace recman_test
