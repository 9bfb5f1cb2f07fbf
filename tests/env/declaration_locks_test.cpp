/*
 * Tests LockDeclaration and UnlockDeclaration on table 001 keyed by a declaration number. A
 * missing declaration is inserted and locked while the lock returns kKeyNotFound; an existing one
 * is read; the report-suppression flag ends up false. A second process asking for the same number
 * gets kRecordInUse with no position and no message. The two-process test forks, and each side
 * waits on the other through two pipes carrying 16-bit statuses, so the lock attempts happen in a
 * fixed order.
 */
#include "env/declaration_locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "archive/context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "support/archive_fixture.h"

namespace env {
namespace {

class DeclarationLockTest : public testsupport::ArchiveTest {
 protected:
  // Makes table 001 current with the declaration number as its key.
  static void SelectDeclaration(const std::string& number) {
    // The table is made current before its key is set, so the number lands on table 001.
    archive::RecordSetOf(1, 1);
    archive::SetKeyPadre(1, number);
  }
};

TEST_F(DeclarationLockTest, AMissingDeclarationIsInsertedAndLocked) {
  SelectDeclaration("0001");
  // kKeyNotFound here still means success: the record now has a position and its image starts with
  // the number.
  EXPECT_EQ(LockDeclaration(), recman::status::kKeyNotFound);
  EXPECT_TRUE(archive::HasPosition(1));
  EXPECT_EQ(archive::GetRecordImage(1).substr(0, 4), "0001");
  EXPECT_FALSE(archive::Context().suppress_reports);
  EXPECT_TRUE(messages_.messages().empty());
  EXPECT_EQ(UnlockDeclaration(), recman::status::kSuccess);

  // Now it exists: the lock reads it.
  archive::ClearRecordImage(1);
  // Clearing both the image and the position makes this second lock read the stored record afresh.
  archive::ClearRecordPosition(1);
  EXPECT_EQ(LockDeclaration(), recman::status::kSuccess);
  EXPECT_TRUE(archive::HasPosition(1));
  EXPECT_EQ(archive::GetRecordImage(1).substr(0, 4), "0001");
  EXPECT_EQ(UnlockDeclaration(), recman::status::kSuccess);
}

TEST_F(DeclarationLockTest, TheLockSwitchesReportsOffOnlyForItsDuration) {
  // Set to true first, so the check below shows the lock leaves it false.
  archive::Context().suppress_reports = true;  // as a start with a user number leaves it
  SelectDeclaration("0002");
  EXPECT_EQ(LockDeclaration(), recman::status::kKeyNotFound);
  EXPECT_FALSE(archive::Context().suppress_reports);
  (void)UnlockDeclaration();
}

// Writes a 16-bit status to the pipe.
void Send(int fd, int16_t status) {
  // A short write ends the calling process at once with code 9, which sets it apart from the 8
  // used for a missing go-ahead.
  if (::write(fd, &status, sizeof status) != sizeof status) ::_exit(9);
}
int16_t Receive(int fd) {
  int16_t status = -1;
  // A short read or a closed pipe gives -1, which matches neither 0 nor any status the checks
  // expect.
  if (::read(fd, &status, sizeof status) != sizeof status) return -1;
  return status;
}

TEST_F(DeclarationLockTest, TwoProcessesContendForOneDeclaration) {
  int to_child[2], to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  // The child starts before any record file is open, so it opens its own.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(to_child[1]);
    ::close(to_parent[0]);
    // The child waits for the parent's 0 before trying, so the parent already holds the lock.
    if (Receive(to_child[0]) != 0) ::_exit(8);  // the parent holds the lock
    SelectDeclaration("0007");
    int16_t held = LockDeclaration();
    // Both conditions go back as a single 1 or 0, because the child's own EXPECTs would never
    // reach the parent's report.
    bool cleared = !archive::HasPosition(1);
    bool quiet = messages_.messages().empty();
    Send(to_parent[1], held);
    Send(to_parent[1], cleared && quiet ? 1 : 0);
    if (Receive(to_child[0]) != 0) ::_exit(8);  // the parent released it
    SelectDeclaration("0007");
    Send(to_parent[1], LockDeclaration());
    (void)UnlockDeclaration();
    archive::CloseAllFiles();
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(to_parent[1]);

  SelectDeclaration("0007");
  EXPECT_EQ(LockDeclaration(), recman::status::kKeyNotFound);
  Send(to_child[1], 0);
  // Receives come in the child's send order: the lock status first, then the combined flag.
  EXPECT_EQ(Receive(to_parent[0]), recman::status::kRecordInUse);
  EXPECT_EQ(Receive(to_parent[0]), 1) << "position kept or a message shown";
  EXPECT_EQ(UnlockDeclaration(), recman::status::kSuccess);
  Send(to_child[1], 0);
  EXPECT_EQ(Receive(to_parent[0]), recman::status::kSuccess);

  int status = 0;
  ::waitpid(pid, &status, 0);
  // Code 0 shows the child passed both go-aheads; 8 or 9 tells which pipe step failed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(to_child[1]);
  ::close(to_parent[0]);
}

}  // namespace
}  // namespace env
