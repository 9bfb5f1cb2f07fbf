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

int LockFile::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  fd_ = fd;
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  return 0;
}

void LockFile::Close() {
  if (fd_ >= 0) ::close(fd_);  // drops every lock of this open file description
  fd_ = -1;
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
