// The side lock file of a record file ("<file>.lck"): open-file description locks on
// byte ranges, which the kernel drops when the holder closes the file or dies, even
// when it is killed. Byte 0 holds the open-mode lock (shared for every open,
// exclusive for an exclusive open); byte kRecordLockBase + position is the lock of the
// record at that position. Each LockFile is its own open file description, so two
// LockFiles conflict even inside one process (the record manager's locks belong to the
// position block, not to the process).
#pragma once

#include <cstdint>
#include <string>

namespace recman {

constexpr uint64_t kOpenLockOffset = 0;
constexpr uint64_t kRecordLockBase = 16;

class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  enum class Result { kTaken, kHeldShared, kHeldExclusive, kDeadlock, kError };

  // Opens (creating) the lock file and takes the open-mode lock (byte 0), shared or
  // exclusive, without waiting. Makes sure the lock is on the file that the path
  // names (a last closer may have removed it meanwhile). kError leaves errno.
  Result Open(const std::string& path, bool exclusive);
  bool is_open() const { return fd_ >= 0; }
  // Closes, dropping every lock of this open file description.
  void Close();
  // Closes, and removes the lock file when nobody else has it open: the file holds
  // nothing but locks, so no lock file is left behind by the last user.
  void CloseAndRemoveIfLast();

  // Takes a lock on one byte. With `wait` the call blocks until the byte is free.
  Result Lock(uint64_t offset, bool exclusive, bool wait);
  void Unlock(uint64_t offset);
  // Whether another holder has a lock on the byte that conflicts with an exclusive one.
  bool HeldByOther(uint64_t offset) const;

  // Identity of the lock file (device and inode), to recognise two opens of one file.
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

}  // namespace recman
