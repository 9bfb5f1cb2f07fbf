/*
 * Builds work-file paths from the archive context's drive and service folders, and answers
 * existence, length, copy and free-space questions. Plain files go to the platform layer; record
 * files go to the record store in force. The free-space query and its memo live in the bound
 * archive state, so installing a new query also resets the memo. The text helpers remove spaces,
 * test for blanks through CSNull, and blank out bytes that cannot be printed.
 */
#include "archive/file_utilities.h"

#include <cstdio>

#include "archive/archive_state.h"
#include "archive/context.h"
#include "archive/encodings.h"
#include "archive/record_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "recman/store_copy.h"
#include "recman/store_space.h"

namespace archive {
namespace {

FreeSpaceQuery& Query() { return BoundArchiveState().services.free_space; }

// A negative user number is written by its magnitude, so -7 gives "007" and 42 gives "042". A
// number above 999 keeps all its digits, so 1234 gives "1234".
std::string ThreeDigitUser(int16_t user) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%03d", user < 0 ? -user : static_cast<int>(user));
  return buffer;
}

}  // namespace

std::string WorkFilePath(int kind, const std::string& base, const std::string& extension, bool without_user) {
  const ArchiveContext& context = Context();
  std::string folder = context.archive_drive;
  switch (kind) {
    case kWorkFolderLog:
      folder += context.LogFolder();
      break;
    case kWorkFolderWork:
      folder += context.WorkFolder();
      break;
    case kWorkFolderTemp:
      folder += context.TempFolder();
      break;
    case kWorkFolderSettings:
      folder += context.SettingsFolder();
      break;
    default:
      break;
  }
  // The folder is created before the path is returned, so a caller can write to the path at once.
  MakeFolders(folder);
  std::string name = base;
  if (!without_user) name += ThreeDigitUser(context.user_number);
  // For example, base "LOG", user 5 and extension "txt" give "LOG005.txt", while ".txt" is used as
  // given.
  if (!extension.empty()) name += extension[0] == '.' ? extension : "." + extension;
  return folder + "\\" + name;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  // A wildcard path exists when FindFiles returns at least one match.
  if (path.find_first_of("*?") != std::string::npos) return !platform::FindFiles(path).empty();
  return platform::PathExists(path);
}

bool RecordFileExists(const std::string& path) { return !path.empty() && recman::RecordFileExists(path) == 0; }

bool IsRecordFileOnDisk(const std::string& path) { return !path.empty() && recman::IsDatabaseOnDisk(path); }

int CopyRecordFileIntoStore(const std::string& source, const std::string& target) {
  int64_t records = 0;
  std::string error;
  return recman::CopyRecordFile(source, recman::StoreChoice{}, target, recman::ActiveStoreChoice(), true, &records,
                                &error);
}

bool RecordFileMayHoldData(const std::string& path) {
  // On the files store, a missing file (-1) or an empty one (0 bytes) cannot hold records. A
  // server store is asked by name instead.
  if (!recman::ActiveStoreChoice().postgres) return FileLength(path) > 0;
  return RecordFileExists(path);
}

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  std::string p = path;
  if (p.back() == '\\') p.pop_back();
  return FileExists(p);
}

int64_t FileLength(const std::string& path) {
  if (path.empty()) return -1;
  return platform::FileSize(path);
}

int CopyFile(const std::string& source, const std::string& target) {
  return platform::CopyFileTo(source, target, true);
}

void SetFreeSpaceQuery(FreeSpaceQuery query) {
  Query() = std::move(query);
  BoundArchiveState().free_space_memo = FreeSpaceMemo{};  // no answer of the old query stays
}

double FreeDiskSpace(const std::string& drive) {
  std::string root;
  if (drive.empty()) {
    // The drive is the first two characters of the current directory, for example "C:" from
    // "C:\Work".
    root = platform::CurrentDirectory().substr(0, 2) + "\\";
  } else {
    root = std::string(1, drive[0]) + ":\\";
  }
  // An installed query gets only the two-character drive ("C:"), while the platform call gets the
  // full root ("C:\"). An empty optional from either one gives 0.
  std::optional<uint64_t> bytes = Query() ? Query()(root.substr(0, 2)) : platform::FreeDiskBytes(root);
  return bytes ? static_cast<double>(*bytes) : 0.0;
}

std::string RemoveSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

bool IsBlank(std::string_view text) { return CSNull(text); }

std::string PrintableText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (static_cast<unsigned char>(c)) {
      case 0x7F:
      case 0x81:
      case 0x8D:
      case 0x8F:
      case 0x90:
      case 0x9D:
        c = ' ';
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        break;
    }
  }
  return out;
}

}  // namespace archive
