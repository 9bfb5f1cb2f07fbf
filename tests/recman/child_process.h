// A forked child of a record manager test that reports 16-bit statuses through a
// pipe, and waiting for what a dead holder leaves behind.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "recman_harness.h"

namespace recman_test {

// A child process that reports 16-bit statuses through a pipe.
class Child {
 public:
  explicit Child(const std::function<void(Child&)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      fd_ = fds[1];
      body(*this);
      ::_exit(0);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // In the child.
  void Report(int16_t status) { (void)!::write(fd_, &status, sizeof status); }

  // In the parent: the next status, or -1 when none comes within the time.
  int Next(int timeout_ms = 20000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return -1;
    int16_t status;
    return ::read(fd_, &status, sizeof status) == sizeof status ? status : -1;
  }
  // Every status up to the child's end; the child has ended (and its locks are gone)
  // when this returns.
  std::vector<int> All() {
    std::vector<int> out;
    for (int s; (s = Next()) != -1;) out.push_back(s);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return out;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// The status of `call` once the locks of a process that just died are gone. On the
// files the kernel drops them at once; a server drops them when it notices the ended
// connection, a few milliseconds later, so the call is tried again for a while.
inline int16_t AfterHoldersEnd(const std::function<int16_t()>& call) {
  int16_t status = call();
  for (int attempt = 0; attempt < 500 && OnServer() && status != 0; ++attempt) {
    ::usleep(10000);
    status = call();
  }
  return status;
}

}  // namespace recman_test
