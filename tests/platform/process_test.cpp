/*
 * Tests the process helpers: the named single-instance guard, the process id and tick count,
 * ExitProcess, program lookup and detached launching. The guard and exit tests fork a child and
 * talk to it through pipes, so the parent can check state while the child is alive and again after
 * it ends. WaitForFile polls for the output of processes that nobody waits on.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/temp_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Polls 500 times at 10 ms, about five seconds, until the file exists and is not empty.
bool WaitForFile(const fs::path& file) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(file) && fs::file_size(file) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ProcessTest : public testsupport::TempRootTest {};

// A child takes the guard and keeps it until told to end (or is killed).
TEST_F(ProcessTest, SingleInstanceGuardHoldsAcrossProcesses) {
  // Runs once with an orderly child exit and once with SIGKILL, so the guard must be released in
  // both cases.
  for (bool kill_child : {false, true}) {
    std::string name = kill_child ? "datmove-killed" : "datmove";
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child reports through from_child whether it got the guard, then blocks reading
      // to_child so it keeps the guard while the parent tests.
      char acquired = AcquireSingleInstance(name) ? '1' : '0';
      (void)!::write(from_child[1], &acquired, 1);
      char go;
      (void)!::read(to_child[0], &go, 1);
      ::_exit(0);
    }
    char acquired = 0;
    // Reading the child's byte also makes sure the child has tried to acquire the guard before the
    // parent does.
    ASSERT_EQ(::read(from_child[0], &acquired, 1), 1);
    EXPECT_EQ(acquired, '1') << name;
    // While the child holds the name the parent cannot take it, but a different name is
    // independent.
    EXPECT_FALSE(AcquireSingleInstance(name)) << name;
    EXPECT_TRUE(AcquireSingleInstance(name + "-other")) << name;
    if (kill_child) {
      ::kill(child, SIGKILL);
    } else {
      (void)!::write(to_child[1], "x", 1);
    }
    int status;
    // Reaping the child makes sure it has ended before the parent tries again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(AcquireSingleInstance(name)) << name;
    // Acquiring again in the process that already holds the guard still succeeds.
    EXPECT_TRUE(AcquireSingleInstance(name)) << "a second call of the holder";
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
  }
  // The guard named "datmove" leaves datmove.lock in the root.
  EXPECT_TRUE(fs::exists(root_.path() / "datmove.lock"));
}

TEST_F(ProcessTest, GuardNamesStayInsideTheRoot) {
  // Path parts in the name do not escape: no lock appears above the root, and exactly one .lock
  // file is made inside it.
  EXPECT_TRUE(AcquireSingleInstance("../../escape"));
  EXPECT_FALSE(fs::exists(root_.path().parent_path() / "escape.lock"));
  int inside = 0;
  for (const auto& entry : fs::directory_iterator(root_.path())) {
    if (entry.path().extension() == ".lock") ++inside;
  }
  EXPECT_EQ(inside, 1);
}

TEST(Process, IdsAndTicks) {
  EXPECT_EQ(ProcessId(), static_cast<int>(::getpid()));
  uint32_t before = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  uint32_t after = TickCount();
  // The unsigned difference stays correct even if the counter wraps between the two calls.
  EXPECT_GE(static_cast<uint32_t>(after - before), 30u);
}

TEST(Process, ExitProcessFlushesAndEndsWithTheStatus) {
  const ExitStatus statuses[] = {ExitStatus::kRunDone,        ExitStatus::kStartCheckFailed,
                                 ExitStatus::kFatalMessage,   ExitStatus::kAlreadyRunning,
                                 ExitStatus::kSomeNotTransferred, ExitStatus::kInterrupted};
  for (ExitStatus wanted : statuses) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      // With full buffering, "pending" stays in the buffer until something flushes it, so seeing
      // it in the parent shows that ExitProcess flushed stdout.
      std::setvbuf(stdout, nullptr, _IOFBF, 4096);
      std::printf("pending");
      ExitProcess(wanted);
    }
    ::close(out[1]);
    char buffer[32] = {};
    ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The exit code equals the enum's numeric value.
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(wanted));
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "pending");
  }
}

TEST_F(ProcessTest, ProgramAvailable) {
  fs::path plain = root_.path() / "plain";
  root_.WriteFile(plain, "#!/bin/sh\n");
  // Read and write permission only: the file exists but cannot be executed.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  // A bare name is found, as well as a full path.
  EXPECT_TRUE(ProgramAvailable("sh"));
  EXPECT_TRUE(ProgramAvailable("/bin/sh"));
  EXPECT_FALSE(ProgramAvailable("datmove-no-such-program"));
  EXPECT_FALSE(ProgramAvailable(plain.string()));  // not executable
  EXPECT_FALSE(ProgramAvailable("/tmp"));          // a folder
  EXPECT_FALSE(ProgramAvailable(""));
}

TEST_F(ProcessTest, LaunchDetachedStartsWithoutShellAndLeavesNoChild) {
  // The marker name holds a space, a semicolon and $(...), which a shell would split or run.
  fs::path marker = root_.path() / "out file;$(x).txt";
  // Arguments reach the program as they are: no shell splits or expands them.
  ASSERT_TRUE(LaunchDetached("sh", {"-c", "printf '%s' \"$0\" > \"$1\"", "a b $HOME", marker.string()}));
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(testsupport::TempRoot::ReadFile(marker), "a b $HOME");
  // Nothing of ours is left to reap.
  errno = 0;
  // waitpid(-1, WNOHANG) failing with ECHILD means this process has no child at all, running or
  // finished.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // Failed launches must also leave no child behind.
  EXPECT_FALSE(LaunchDetached("datmove-no-such-program", {}));
  EXPECT_FALSE(LaunchDetached("", {}));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace platform
