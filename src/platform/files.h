// File services on Windows-form paths (translated through the drive map).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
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

// Opens a regular file for reading bytes without ever waiting: a pipe, a device, a
// socket or a folder (also through a symbolic link) is refused at once, never read.
// nullptr when refused (errno EINVAL for a file that is not regular) or when it cannot
// be opened (errno kept). The caller closes the stream.
std::FILE* OpenRegularFileForReading(const std::string& path);

// Which file an open file is and how it stands: two equal identities taken at two
// times mean the same file, its length and last change of content the same.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t changed_ns = 0;  // last change of content, nanoseconds since the epoch

  bool operator==(const FileIdentity&) const = default;
};
// The identity of an open file; nothing when it cannot be read.
std::optional<FileIdentity> IdentityOf(std::FILE* file);

// True when `name` is a regular file that really lies in `folder`: `name` is a relative
// path of one or more names ("\" or "/" between them, none empty, "." or ".."), no
// part of it below the folder is a symbolic link, and the file resolves to a place under
// the folder's own resolved path. The folder itself may be reached through links (a
// mapped drive). Names match without regard to letter case, as every path does.
bool IsRegularFileInside(const std::string& folder, const std::string& name);

// Whether `name` holds no character a Windows file name may not hold: no separator,
// drive colon, wildcard, quote, redirection or control character. The callers add
// their own rules for empty names and dot parts.
bool HasOnlyFileNameCharacters(std::string_view name);

// Reads the whole file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes through a temporary file in the same folder, synced, and a rename: readers see
// the old content or the new one, never half, and so does the disk after a power cut
// (the rename itself may reach the disk at a later save in the folder or when the
// process exits, spare_files.h). An existing file keeps its permission bits; a symbolic
// link at the path is replaced by the new file (with the default permission bits),
// never written through. The folder must exist. False on failure (errno kept).
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

// A whole-file save in two steps, for many saves that are made durable together (the
// group commit of the record manager's unit of work): StageFile writes the new content
// to a temporary file beside the target, unsynced, with the target's permission bits;
// PublishStagedFile renames it over the target (a symbolic link there is replaced,
// never written through). The caller syncs the file systems (SyncFileSystems) after
// staging and again after publishing. DropStagedFile removes a staged file that is not
// to be published. False on failure (errno kept).
struct StagedFile {
  std::string target;  // host paths
  std::string temp;
};
bool StageFile(const std::string& path, const std::string& bytes, StagedFile* staged);
bool PublishStagedFile(const StagedFile& staged);
void DropStagedFile(const StagedFile& staged);
// Syncs, once each, the file systems that hold the given host paths (syncfs): every
// write made on them before the call is on disk when it returns true.
bool SyncFileSystems(const std::vector<std::string>& host_paths);

// Copies (overwriting when allowed) through a temporary name in the target's folder and
// a rename; the copy keeps the source's permission bits. A symbolic link at the target
// is replaced by the copy, never followed. Returns 0 or the errno of the failure: EEXIST
// when the target exists and overwriting is not allowed, EACCES when the target is
// read-only, EISDIR for a folder, EINVAL for a file copied onto itself or a source that
// is not a regular file (a pipe or a device is never read).
int CopyFileTo(const std::string& source, const std::string& target, bool overwrite = true);
// Outputs that are written as they grow (the outcome logs) are put in place of what is
// at their path: a symbolic link there is replaced, never written through.
//
// Whether CreateInPlace(path) can succeed, tried without leaving anything behind: 0 when
// it can, else the errno that stops it: ENOENT or ENOTDIR when the folder is missing,
// what the folder answers when it takes no new file (EACCES, EROFS, ENOSPC, EDQUOT...),
// EISDIR when a folder is in the file's place, EACCES for a regular file without write
// permission, EPERM for an immutable or append-only one.
[[nodiscard]] int CheckReplaceable(const std::string& path);

// Whether `folder` takes a new file now, tried without leaving anything behind: 0, or
// the errno that refuses it (EROFS for a read-only file system, EACCES, ENOENT...).
[[nodiscard]] int CheckFolderTakesNewFile(const std::string& folder);

// Creates an empty file in place of `path`, open for writing: a new file beside it,
// renamed onto the path, so that whatever was there (an older file, a symbolic link)
// goes at once and a link is never followed. The refusals of CheckReplaceable hold. The
// new file keeps the permission bits of the regular file it replaces, else gets the
// default ones. nullptr with *error set on failure.
std::FILE* CreateInPlace(const std::string& path, int* error);

bool RemoveFile(const std::string& path);
// Gives a file a new name (any folder of the same volume) but never replaces a file:
// 0 or the errno, EEXIST when `to` exists.
int RenameWithoutReplacing(const std::string& from, const std::string& to);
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
