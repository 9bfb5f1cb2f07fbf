// A private machine root that stands in for a live one, so that a whole run can be
// made on it and change nothing of the live one: the live root's settings, registry,
// folders and small files are copied; each record file becomes an empty placeholder
// that the record manager fills from the live file at its first Open (copy-on-open,
// recman/copy_on_open.h). Nothing is ever written below the live root, and no lock of
// it is taken.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

// Copies the machine root `live` into the empty folder `scratch`:
//  - drives/<x>: each drive folder as a real folder (a drive that is a symbolic link is
//    copied from where it points), and every folder and file below it, symbolic links
//    followed, so that nothing in the copy leads back into the live root;
//  - a record file becomes an empty placeholder, or is left out when
//    `record_files_on_server` (the server's files become placeholders instead:
//    AddServerPlaceholders); another SQLite database is copied as a consistent snapshot;
//  - not copied: SQLite's side files and record-file lock files, unit lock files,
//    half-made files of a Create, spare files, the undo journals (journal/), the
//    single-instance locks (*.lock) and messages.log;
//  - every other file and folder of the root as it is.
// False with `error` on the first failure.
bool CopyMachineRoot(const std::filesystem::path& live, const std::filesystem::path& scratch,
                     bool record_files_on_server, std::string* error);

// Makes an empty placeholder, and the folders above it, for each record file name of a
// server (Windows-form names of the drives) in the machine root in force. Names that
// are no drive path are skipped. False with `error` on the first failure.
bool AddServerPlaceholders(const std::vector<std::string>& names, std::string* error);

// Removes the folder and everything in it, following no symbolic link.
void RemoveScratchRoot(const std::filesystem::path& scratch);

}  // namespace tools
