// FilePath, FileName and MakeFolders: where a record file lies, by its descriptor's
// file name and folder type.
#include <cstdio>

#include "archive/archive_state.h"
#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/notify.h"
#include "archive/record_file_paths.h"
#include "archive/record_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace archive {
namespace {

// Strips blanks and NUL bytes from both ends. The set is built with an explicit length of 2 so
// that it contains the NUL. An empty or all-blank name gives "".
std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(std::string(" \0", 2));
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(std::string(" \0", 2));
  return text.substr(begin, end - begin + 1);
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && platform::SameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Prints the absolute value with at least two digits and keeps the last two: 7 gives "07", 123
// gives "23", -5 gives "05".
std::string TwoDigitUser(int16_t user) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", user < 0 ? -user : static_cast<int>(user));
  std::string text(buffer);
  return text.substr(text.size() - 2);
}

}  // namespace

// Read by RecordFilePath for "TMP" names. Zero makes it use the real process id.
void SetTemporaryFileProcessId(int process_id) {
  BoundArchiveState().services.temporary_file_process_id = process_id;
}

// The descriptor's name as stored, untrimmed.
std::string FileName(int file_number) {
  FileDescriptor descriptor;
  GetFileDescriptor(file_number, descriptor);
  return descriptor.Name();
}

std::string RecordFilePath(const std::string& raw_name, const std::string& folder_type, int16_t kind_number) {
  const ArchiveContext& context = Context();
  std::string name = Trimmed(raw_name);
  const std::string& drive = context.archive_drive;
  std::string path = name;

  // Folder types are compared exactly and case-sensitively. An unmatched type keeps the trimmed
  // bare name.
  if (folder_type == "PRG") {
    if (!platform::SameNameIgnoringCase(name, "TABELLE.BTR")) path = drive + context.TablesFolder() + "\\" + name;
  } else if (folder_type == "TAB") {
    path = drive + context.ArchiveFolder() + "\\" + name;
  } else if (folder_type == "ARC") {
    path = context.UserArchivePath(context.company_code) + "\\" + name;
  } else if (folder_type == "TMP") {
    path = context.UserArchivePath(context.company_code) + "\\" + name;
    // Only the first "xx" of the whole path is replaced. When there is none, no process id is
    // added either.
    size_t xx = path.find("xx");
    if (xx != std::string::npos) {
      path.replace(xx, 2, TwoDigitUser(context.user_number));
      if (!StartsWithIgnoringCase(name, "MULTI_")) {
        // Before the extension of the file name (a "." in a folder name is not it).
        size_t name_start = path.find_last_of("\\/");
        name_start = name_start == std::string::npos ? 0 : name_start + 1;
        // Example: "WORKxx.DAT" with user 7 and process 1234 becomes "...\WORK07_1234.DAT".
        size_t dot = path.find('.', name_start);
        const int pid = BoundArchiveState().services.temporary_file_process_id != 0 ? BoundArchiveState().services.temporary_file_process_id : platform::ProcessId();
        path.insert(dot == std::string::npos ? path.size() : dot, "_" + std::to_string(pid));
      }
    }
  } else if (folder_type == "DB_") {
    path = context.user_db_archive_path + "\\" + name;
  } else if (folder_type == "OLD") {
    if (kind_number != 0) {
      size_t xxx = name.find("xxx");
      // An empty company code writes "001". With kind number 0 the name keeps its "xxx".
      if (xxx != std::string::npos) name.replace(xxx, 3, context.company_code.empty() ? "001" : context.company_code);
    }
    path = drive + context.CompanyFolderPattern() + "\\" + name;
  }

  // The hook sees the path built above and may replace it.
  if (context.other_program_archive_path) {
    std::string other = context.other_program_archive_path(folder_type, path);
    if (!other.empty()) path = other;
  }
  return path;
}

std::string FilePath(int file_number) {
  FileDescriptor descriptor;
  GetFileDescriptor(file_number, descriptor);
  return RecordFilePath(descriptor.Name(), descriptor.FolderType(), descriptor.KindNumber());
}

// Creates each missing level in turn. Example: "C:\A\B" makes "C:\A", then "C:\A\B".
void MakeFolders(const std::string& path) {
  auto make = [](const std::string& folder) {
    // A level that exists as anything (even a file) is not created again.
    if (folder.empty() || platform::PathExists(folder)) return;
    int error = platform::CreateFolder(folder);
    // A create that fails but leaves a folder there, such as one made meanwhile, is not reported.
    if (error != 0 && !platform::IsFolder(folder)) {
      RaiseMessage(95205, {std::to_string(error) + " " + platform::ErrorDescription(error), folder});
    }
  };
  // Starting at index 3 skips a drive root such as "C:\", so the root itself is never created.
  for (size_t i = 3; i < path.size(); ++i) {
    if (path[i] == '\\' || path[i] == '/') make(path.substr(0, i));
  }
  // A path ending in a separator already had its last level made by the loop.
  if (path.size() > 3 && path.back() != '\\' && path.back() != '/') make(path);
}

}  // namespace archive
