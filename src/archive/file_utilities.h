// Small file-system helpers of the archive: work-file paths in the archive's service
// folders, existence and length tests, copying, free space and three text helpers.
// Paths are Windows-form (translated by the platform's drive map).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace archive {

// Folder kinds of WorkFilePath.
constexpr int kWorkFolderLog = 0;
constexpr int kWorkFolderWork = 1;
constexpr int kWorkFolderTemp = 2;
constexpr int kWorkFolderSettings = 3;

// Archive drive + the kind's folder + "\" + base + (unless `without_user`) the user
// number as 3 digits + extension (a "." is put in front when it has none). The folder is
// created first. Any other kind gives the bare archive drive as folder.
std::string WorkFilePath(int kind, const std::string& base, const std::string& extension, bool without_user);

// True when a file or folder matches (wildcards "*" and "?" allowed in the last part).
bool FileExists(const std::string& path);

// True when the record store in force holds a record file at `path` (a Windows-form
// path): asked of the store, since a server's record files are not on this disk.
bool RecordFileExists(const std::string& path);
// True when there is a record file at `path` that may hold records: on the files, a file
// longer than 0 bytes; on a server, a record file of that name.
bool RecordFileMayHoldData(const std::string& path);
// Whether the file at `path` on this machine's disk is a database of the files store
// (as every record file there is); only its first bytes are read.
bool IsRecordFileOnDisk(const std::string& path);
// Copies the record file at `source` on this machine's disk into the record store in
// force at `target`, replacing a file of that name there, through the store (a server's
// record files are not on the disk): the same specification, every record at its
// position. 0, or the failing status (85 when a program has the target open).
int CopyRecordFileIntoStore(const std::string& source, const std::string& target);
// As FileExists after dropping one trailing "\"; an empty path gives false.
bool FolderExists(const std::string& path);
// Length in bytes, -1 when the file does not exist.
int64_t FileLength(const std::string& path);
// Copies, overwriting the target; 0 on success, else the error number.
int CopyFile(const std::string& source, const std::string& target);
// Free bytes available to the caller on `drive` ("C:", "C" or empty for the current
// directory's drive), the full 64-bit amount; 0 when the query fails.
double FreeDiskSpace(const std::string& drive);
// Replaces the free-space query (tests); an empty function restores the platform's.
using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::string& drive)>;
void SetFreeSpaceQuery(FreeSpaceQuery query);

// The text without any space character.
std::string RemoveSpaces(std::string_view text);
// Empty or only blanks (CSNull).
bool IsBlank(std::string_view text);
// The Windows-1252 text fit for a line of the program's own text files: every control
// character (bytes 0 to 31 and 127) and every byte that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) becomes a blank; the length stays.
std::string PrintableText(std::string_view text);

}  // namespace archive
