// File services on Windows-form paths (translated through the drive map).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FoundFile {
  std::string name;  // the name as stored on disk
  bool is_folder = false;
  int64_t size = 0;
};

// Files and folders of the pattern's folder whose names match the pattern's last
// component ("*" and "?" wildcards, case-insensitive; "NAME.*" also matches "NAME"
// without extension), in the order the folder lists them. "." and ".." never match.
std::vector<FoundFile> FindFiles(const std::string& pattern);

bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
// Size in bytes, -1 when missing.
int64_t FileSize(const std::string& path);

// Reads the whole file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes through a temporary file in the same folder, synced, and a rename: readers see
// the old content or the new one, never half, and so does the disk after a power cut
// (the rename itself may reach the disk at a later save in the folder or when the
// process exits, spare_files.h). An existing file keeps its permission bits. The folder
// must exist. False on failure (errno kept).
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

// Copies (overwriting when allowed) through a temporary name in the target's folder and
// a rename; the copy keeps the source's permission bits. Returns 0 or the errno of the
// failure: EEXIST when the target exists and overwriting is not allowed, EACCES when the
// target is read-only, EISDIR for a folder, EINVAL for a file copied onto itself.
int CopyFileTo(const std::string& source, const std::string& target, bool overwrite = true);
bool RemoveFile(const std::string& path);
// Creates one folder level; 0 or the errno.
int CreateFolder(const std::string& path);

// Windows attributes as far as they have a meaning here.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrNormal = 0x80;
// Attribute bits, or nothing when the path does not exist: kAttrDirectory for a folder,
// kAttrReadOnly when nobody may write it, kAttrNormal when neither applies.
std::optional<uint32_t> FileAttributes(const std::string& path);
// kAttrReadOnly removes every write permission; without it the owner may write again.
// Other bits are ignored. False when the path does not exist or cannot be changed.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

// Free bytes available to the caller on the volume that holds the drive ("D:", "D:\",
// "d"; empty: the current directory's drive) or the path; nothing when the query fails
// (also for a drive whose folder does not exist).
std::optional<uint64_t> FreeDiskBytes(const std::string& drive_or_path);

// Text of an errno as a description.
std::string ErrorDescription(int error);

}  // namespace platform
