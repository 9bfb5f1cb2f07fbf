// Spare inodes for atomic rewrites.
//
// A file is replaced atomically by writing a new file beside it and renaming that over
// the old one, which frees the old inode. ext4 without a journal skips every recently
// freed inode when it allocates the next one, so a run that rewrites thousands of files
// makes each new file slower to create than the last. Instead, the replaced inode is
// exchanged into one of this process's spare files of the folder (one atomic rename
// either way) and rewritten at a later save: no inode is freed or allocated.
//
// A spare whose exchange may not be on disk yet must not be rewritten: until the folder
// is synced, the old inode may still be the target's there. Each folder therefore keeps
// a small pool of spares; a used one waits for the folder's next sync, made once per
// pool's worth of saves in the folder, which frees them all. Every replaced file is
// synced before its exchange, so after a power cut each target holds its old content or
// its new one, complete; at most a pool's worth of a folder's last saves (or none, once
// the process has exited) may be found not yet done. Spares are hidden files named ".datmove-<pid>-<n>.spare"; the process
// removes its spares when it exits.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace platform {

// Spares per folder: one folder sync per this many saves in it.
inline constexpr int kSparesPerFolder = 16;

// A spare of this process in `folder`, opened for writing at offset 0 (created when
// missing), its path in `spare`, its status (size, mode) in `st`; -1 when none can be
// used there: the caller then writes a fresh temporary file. The old content is left in
// place: overwriting the blocks it already has is cheaper than freeing them and
// allocating new ones, so the caller cuts the file to what it wrote. A spare another
// process still has open (a reader of the file it once was) is never rewritten.
int OpenSpare(const std::filesystem::path& folder, std::filesystem::path* spare, struct stat* st);

// Puts the finished (synced) spare in place of `target`: exchanged with an existing
// regular file (whose inode becomes the spare, rewritten only after the folder's next
// sync), else renamed onto the target's name. False, errno set, when neither works; the
// caller then drops the spare.
bool PublishSpare(const std::filesystem::path& spare, const std::filesystem::path& target);

// Removes a spare that could not be published; its name is made afresh when needed.
void DropSpare(const std::filesystem::path& spare);

// Flushes a folder's entries (the renames in it) to disk; false when that failed.
bool SyncFolder(const std::filesystem::path& folder);

// Whether a folder entry's name is a spare's (listings leave spares out).
bool IsSpareName(std::string_view name);

// Syncs the folders whose last renames may not be on disk and removes this process's
// spares; also runs at exit.
void RemoveSpares();

// Removes the spares in `folder` whose process no longer runs on this machine (a
// process killed before it could remove its own). Returns how many were removed.
int RemoveSparesOfDeadProcesses(const std::filesystem::path& folder);

}  // namespace platform
