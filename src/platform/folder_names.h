// Case-insensitive lookup of a name in a host folder.
//
// Windows names compare without regard to case; the host file system does not. A name
// that does not exist as spelled has to be looked for among the folder's entries, and
// an archive folder holds thousands of them (a register file per declaration), so the
// folder's names are kept in memory, folded, and kept current by the kernel's change
// notifications (inotify): a file another process creates, removes or renames is seen
// at the next lookup. Folders on network or user-space file systems, whose changes
// may come from other machines, are read afresh every time, as is any folder when
// notifications are not available.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The name of the entry of `folder` equal to `name` without regard to case (the
// Windows-1252 folding of SameNameIgnoringCase); nullopt when there is none or the
// folder cannot be read. When several entries differ only in case, one of them.
std::optional<std::string> FindNameIgnoringCase(const std::filesystem::path& folder, std::string_view name);

// Forgets every remembered folder (tests; after a notification queue overflow).
void ForgetFolderNames();

}  // namespace platform
