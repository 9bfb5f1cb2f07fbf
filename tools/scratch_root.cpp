/*
 * Builds a scratch machine root from a live one. CopyMachineRoot walks the top level of the live
 * root and hands each entry to TreeCopy. TreeCopy recurses through folders, follows links, and
 * decides for each file whether to skip it, make an empty placeholder, take an SQLite snapshot or
 * copy it plainly. AddServerPlaceholders makes placeholders for a server's record files, and
 * RemoveScratchRoot deletes the copy.
 */
#include "scratch_root.h"

#include <fstream>
#include <regex>
#include <set>
#include <system_error>

#include "platform/paths.h"
#include "recman/copy_on_open.h"
#include "recman/file_space.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Files that belong to the processes using the live root, not to its content.
bool LeftOut(const std::string& name) {
  // Matches work files such as "a.new-12", "a.copy-3-wal" or ".datmove-x.spare"; the suffix loop
  // below catches SQLite side files and .lck files first.
  static const std::regex kWorkFile(R"(.*\.(new|copy)-[0-9]+(-wal|-shm|-journal)?$|^\.datmove-.*\.spare$)");
  for (const char* tail : {"-wal", "-shm", "-journal", ".lck"})
    if (EndsWith(name, tail)) return true;
  return std::regex_match(name, kWorkFile);
}

bool MakeEmptyFile(const fs::path& path, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = path.string() + ": cannot be created";
    return false;
  }
  return true;
}

class TreeCopy {
 public:
  TreeCopy(bool record_files_on_server, std::string* error)
      : record_files_on_server_(record_files_on_server), error_(error) {}

  // Copies the folder `from` (followed when a link) into the new folder `to`.
  bool Folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::path real = fs::canonical(from, ec);
    if (ec) return Fail(from.string() + ": cannot be read: " + ec.message());
    // on_way_ holds only the folders on the current path, so a link back to an ancestor is
    // skipped, while a folder reached through two separate links is copied at each place.
    if (!on_way_.insert(real).second) return true;  // a link back up: copied once already
    fs::create_directories(to, ec);
    if (ec) return Fail(to.string() + ": cannot be created: " + ec.message());
    bool ok = true;
    // The loop stops at the first entry that fails or the first iteration error; either way the
    // folder is taken off on_way_.
    for (auto it = fs::directory_iterator(from, ec); ok && !ec && it != fs::directory_iterator(); it.increment(ec)) {
      ok = Entry(it->path(), to / it->path().filename());
    }
    on_way_.erase(real);
    if (ec) return Fail(from.string() + ": cannot be read: " + ec.message());
    return ok;
  }

  bool Entry(const fs::path& from, const fs::path& to) {
    const std::string name = from.filename().string();
    if (LeftOut(name)) return true;
    std::error_code ec;
    // A failed status reads as neither a folder nor a regular file, so such an entry is skipped by
    // the check below.
    const fs::file_status st = fs::status(from, ec);  // follows links
    if (fs::is_directory(st)) return Folder(from, to);
    if (!fs::is_regular_file(st)) return true;  // a dangling link, a socket: nothing to copy
    if (recman::IsSqliteDatabase(from)) {
      // When the records are on a server, the file is left out here and AddServerPlaceholders
      // makes its placeholder; otherwise an empty file stands in for it.
      if (recman::HoldsRecordFile(from)) return record_files_on_server_ || MakeEmptyFile(to, error_);
      std::string why;
      return recman::SnapshotDatabase(from, to, &why) || Fail(why);
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec || Fail(from.string() + ": cannot be copied: " + ec.message());
  }

 private:
  bool Fail(const std::string& why) {
    *error_ = why;
    return false;
  }

  bool record_files_on_server_;
  std::string* error_;
  std::set<fs::path> on_way_;  // the folders being copied, to stop at a link that loops
};

}  // namespace

bool CopyMachineRoot(const fs::path& live, const fs::path& scratch, bool record_files_on_server, std::string* error) {
  TreeCopy copy(record_files_on_server, error);
  std::error_code ec;
  for (auto it = fs::directory_iterator(live, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // These exclusions apply only at the top of the root, and the log test matches a prefix, so
    // "messages.log.1" is dropped too; the LeftOut names are dropped at every depth through Entry.
    if (name == "journal" || EndsWith(name, ".lock") || name.rfind("messages.log", 0) == 0) continue;
    if (!copy.Entry(it->path(), scratch / name)) return false;
  }
  if (ec) {
    *error = live.string() + ": cannot be read: " + ec.message();
    return false;
  }
  return true;
}

bool AddServerPlaceholders(const std::vector<std::string>& names, std::string* error) {
  for (const std::string& name : names) {
    // Only names of the form X:\... count as drive paths: "D:\IVASUITE\x.BTR" gets a placeholder,
    // while a bare "x.BTR" is skipped.
    const bool drive_path = name.size() >= 3 && name[1] == ':' && name[2] == '\\';
    if (!drive_path) continue;
    const fs::path host = platform::HostPath(name);
    std::error_code ec;
    fs::create_directories(host.parent_path(), ec);
    if (ec) {
      *error = host.parent_path().string() + ": cannot be created: " + ec.message();
      return false;
    }
    // An existing file is kept as it is, so a second run truncates nothing.
    if (!fs::exists(host, ec) && !MakeEmptyFile(host, error)) return false;
  }
  return true;
}

void RemoveScratchRoot(const fs::path& scratch) {
  std::error_code ec;
  // Errors are ignored, so a folder that is partly or wholly left behind is not reported.
  fs::remove_all(scratch, ec);  // removes links, never what they point to
}

}  // namespace tools
