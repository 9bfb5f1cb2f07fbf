#include "support/installed_root.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "recman/store_choice.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What the template depends on: the tool and every file of the data folder, by size
// and time of change.
std::string TemplateStamp() {
  std::vector<std::string> parts;
  auto add = [&parts](const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto time = fs::last_write_time(file, ec).time_since_epoch().count();
    parts.push_back(file.string() + " " + std::to_string(size) + " " + std::to_string(time));
  };
  add(DATMOVE_TOOL_BINARY);
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(DATMOVE_SOURCE_DIR) / "data", ec))
    if (entry.is_regular_file()) add(entry.path());
  std::sort(parts.begin(), parts.end());
  std::string stamp;
  for (const std::string& part : parts) stamp += part + "\n";
  return stamp;
}

// Holds an exclusive lock on a file while it lives: test programs running side by side
// make the template once.
class FileLock {
 public:
  explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

Outcome InstallWithTool(const std::filesystem::path& root) {
  return RunShell(std::string("'") + DATMOVE_TOOL_BINARY + "' install --root '" + root.string() + "'");
}

fs::path DemoTemplate(std::string* error) {
  const fs::path cache = DATMOVE_TEST_CACHE;
  std::error_code ec;
  fs::create_directories(cache, ec);
  char name[32];
  std::snprintf(name, sizeof name, "demo-%016zx", std::hash<std::string>{}(TemplateStamp()));
  const fs::path made = cache / name;
  const FileLock lock(cache / "demo.lock");
  if (fs::is_directory(made, ec)) return made;
  // Templates of an earlier tool or data folder go; the new one is made aside and
  // renamed, so that a template is never seen half made.
  for (const auto& entry : fs::directory_iterator(cache, ec))
    if (entry.is_directory() && entry.path().filename().string().rfind("demo-", 0) == 0) fs::remove_all(entry, ec);
  const fs::path making = cache / ("making-" + std::to_string(::getpid()));
  fs::remove_all(making, ec);
  fs::create_directories(making, ec);
  // Record files on disk whatever store the calling test is set to use.
  const Outcome install = RunShell(std::string("env -u ") + recman::kRecordStoreVariable + " " +
                                   Quoted(DATMOVE_TOOL_BINARY) + " install --root " + Quoted(making) + " --data " +
                                   Quoted(fs::path(DATMOVE_SOURCE_DIR) / "data"));
  if (install.status != 0) {
    *error = "datmove-tool install: " + install.output;
    fs::remove_all(making, ec);
    return {};
  }
  fs::rename(making, made, ec);
  if (ec) {
    *error = "the demo template cannot be kept: " + ec.message();
    return {};
  }
  return made;
}

bool InstallDemoInto(const fs::path& root, std::string* error) {
  const char* store = std::getenv(recman::kRecordStoreVariable);
  if (store != nullptr && *store != '\0') {
    const Outcome install = RunShell(Quoted(DATMOVE_TOOL_BINARY) + " install --root " + Quoted(root) + " --data " +
                                     Quoted(fs::path(DATMOVE_SOURCE_DIR) / "data"));
    if (install.status != 0) *error = "datmove-tool install: " + install.output;
    return install.status == 0;
  }
  const fs::path from = DemoTemplate(error);
  if (from.empty()) return false;
  std::error_code ec;
  fs::copy(from, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) *error = "the demo installation cannot be copied to " + root.string() + ": " + ec.message();
  return !ec;
}

void InstalledRootTest::SetUp() {
  Outcome install = InstallWithTool(root_.path());
  ASSERT_EQ(install.status, 0) << install.output;
  ::setenv("DATMOVE_CWD", "C:\\IVASUITE\\2020\\IVA-2020", 1);
  ::setenv("DATMOVE_OPEN", "", 1);
}

void InstalledRootTest::TearDown() { ::unsetenv("DATMOVE_OPEN"); }

}  // namespace testsupport
