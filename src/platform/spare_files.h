// Spare inodes for atomic rewrites.
//
// A file is replaced atomically by writing a new file beside it and renaming that over
// the old one, which frees the old inode. ext4 without a journal skips every recently
// freed inode when it allocates the next one, so a run that rewrites thousands of files
// makes each new file slower to create than the last. Instead, the replaced inode is
// exchanged into this process's spare file of the folder (one atomic rename either way)
// and rewritten at the next save: no inode is freed or allocated. A spare is a hidden
// file named ".datmove-<pid>.spare"; the process removes its spares when it exits.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// This process's spare in `folder`, opened for writing and emptied (created when
// missing), its path in `spare`; -1 when none can be used there: the caller then writes
// a fresh temporary file. A spare another process still has open (a reader of the file
// it once was) is never rewritten.
int OpenSpare(const std::filesystem::path& folder, std::filesystem::path* spare);

// Puts the finished spare in place of `target`: exchanged with an existing regular
// file (whose inode becomes the spare), else renamed onto the target's name. False,
// errno set, when neither works. The caller syncs the folder before the spare is
// rewritten: until the exchange is on disk, the old inode is still the target's there.
bool PublishSpare(const std::filesystem::path& spare, const std::filesystem::path& target);

// Whether a folder entry's name is a spare's (listings leave spares out).
bool IsSpareName(std::string_view name);

// Removes this process's spares; also runs at exit.
void RemoveSpares();

}  // namespace platform
