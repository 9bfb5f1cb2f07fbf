#include "recman/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace recman {
namespace {

struct flock Range(short type, uint64_t offset) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  fl.l_pid = 0;  // required for open-file description locks
  return fl;
}

}  // namespace

LockFile::~LockFile() { Close(); }

LockFile::Result LockFile::Open(const std::string& path, bool exclusive) {
  Close();
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Result::kError;
    fd_ = fd;
    Result taken = Lock(kOpenLockOffset, exclusive, false);
    if (taken != Result::kTaken) {
      Close();
      return taken;
    }
    struct stat mine {
    }, named{};
    if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      device_ = static_cast<uint64_t>(mine.st_dev);
      inode_ = static_cast<uint64_t>(mine.st_ino);
      path_ = path;
      return Result::kTaken;
    }
    Close();  // removed by its last user after we opened it: open the new one
  }
  errno = EAGAIN;
  return Result::kError;
}

void LockFile::Close() {
  if (fd_ >= 0) ::close(fd_);  // drops every lock of this open file description
  fd_ = -1;
  path_.clear();
}

void LockFile::CloseAndRemoveIfLast() {
  if (fd_ < 0) return;
  // Everybody who has the file open holds byte 0: taking it exclusive means we are last.
  // Whoever opens the file after the unlink finds it gone by Open's check.
  if (Lock(kOpenLockOffset, true, false) == Result::kTaken) ::unlink(path_.c_str());
  Close();
}

LockFile::Result LockFile::Lock(uint64_t offset, bool exclusive, bool wait) {
  if (fd_ < 0) return Result::kError;
  struct flock fl = Range(exclusive ? F_WRLCK : F_RDLCK, offset);
  for (;;) {
    if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return Result::kTaken;
    if (errno == EINTR) continue;
    if (errno == EDEADLK) return Result::kDeadlock;
    if (errno != EAGAIN && errno != EACCES) return Result::kError;
    struct flock probe = Range(exclusive ? F_WRLCK : F_RDLCK, offset);
    if (::fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_RDLCK) return Result::kHeldShared;
    return Result::kHeldExclusive;
  }
}

void LockFile::Unlock(uint64_t offset) {
  if (fd_ < 0) return;
  struct flock fl = Range(F_UNLCK, offset);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

bool LockFile::HeldByOther(uint64_t offset) const {
  if (fd_ < 0) return false;
  struct flock fl = Range(F_WRLCK, offset);
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace recman
