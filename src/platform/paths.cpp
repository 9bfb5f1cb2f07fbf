#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/folder_names.h"
#include "platform/registry.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Upper case of one Windows-1252 byte, as the file system folds names.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A:
      return 0x8A;  // š Š
    case 0x9C:
      return 0x8C;  // œ Œ
    case 0x9E:
      return 0x8E;  // ž Ž
    case 0xFF:
      return 0x9F;  // ÿ Ÿ
    default:
      return c;
  }
}

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Appends the components to `root`, matching each existing one without regard to case.
// ".." never goes above `root`.
fs::path Descend(const fs::path& root, const std::vector<std::string>& parts) {
  // Most paths are spelt as the host spells them: one look at the whole path answers
  // for every component (none is "." or "..", each exists as written).
  if (!parts.empty() && std::none_of(parts.begin(), parts.end(), [](const std::string& part) {
        return part == "." || part == "..";
      })) {
    fs::path exact = root;
    for (const std::string& part : parts) exact /= part;
    if (Exists(exact)) return exact;
  }
  fs::path base = root;
  size_t depth = 0;  // components below root
  bool exists = true;
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (depth > 0) {
        base = base.parent_path();
        --depth;
        exists = Exists(base);
      }
      continue;
    }
    ++depth;
    if (exists) {
      fs::path exact = base / part;
      if (Exists(exact)) {
        base = std::move(exact);
        continue;
      }
      if (std::optional<std::string> name = FindNameIgnoringCase(base, part)) {
        base /= *name;
        continue;
      }
      exists = false;
    }
    base /= part;
  }
  return base;
}

bool IsDriveSpec(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A drive path in the form of the current directory: "\" separators, an upper-case
// drive letter, a drive's root as "X:\".
std::string DriveFormOf(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  if (text.size() == 2) text += '\\';
  return text;
}

bool IsDriveLetterName(const std::string& name) {
  return name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// "D:" + "\"-joined components of `rel`, whose first component is the drive letter.
std::string DriveForm(const fs::path& rel) {
  auto it = rel.begin();
  if (it == rel.end() || !IsDriveLetterName(it->native())) return {};
  char letter = it->native()[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  std::string text{letter, ':'};
  for (++it; it != rel.end(); ++it) {
    if (it->empty() || *it == ".") continue;
    text += '\\';
    text += it->native();
  }
  if (text.size() == 2) text += '\\';
  return text;
}

bool Below(const fs::path& rel) { return !rel.empty() && rel.begin()->native() != ".." && rel.native() != "."; }

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string FoldNameCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
  return folded;
}

fs::path MachineRoot() {
  if (const char* root = std::getenv("DATMOVE_ROOT"); root && *root) return fs::path(root);
  // The user's data folder: a relative $XDG_DATA_HOME is invalid and ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fs::path(data) / "datmove";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "datmove";
}

fs::path DriveFolder(char letter) {
  char lower = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter + 32 : letter);
  return MachineRoot() / "drives" / std::string(1, lower);
}

fs::path HostPath(std::string_view path) {
  if (!path.empty() && path[0] == '/') {
    // An absolute host path: keep it, but resolve its components like any other.
    return Descend(fs::path("/"), SplitComponents(path));
  }
  if (IsDriveSpec(path)) {
    return Descend(DriveFolder(path[0]), SplitComponents(path.substr(2)));
  }
  std::string cwd = CurrentDirectory();
  if (!path.empty() && path[0] == '\\') {
    return Descend(DriveFolder(cwd[0]), SplitComponents(path));
  }
  std::string joined = cwd;
  joined += '\\';
  joined += path;
  return Descend(DriveFolder(joined[0]), SplitComponents(std::string_view(joined).substr(2)));
}

std::string WindowsPath(const fs::path& host) {
  fs::path drives = (MachineRoot() / "drives").lexically_normal();
  fs::path normal = host.lexically_normal();
  fs::path rel = normal.lexically_relative(drives);
  if (Below(rel)) return DriveForm(rel);

  // The path may reach a drive through links: compare resolved forms, first of the
  // drives folder itself, then of each drive folder (a drive mapped by a symlink).
  std::error_code ec;
  fs::path real = fs::weakly_canonical(host, ec);
  if (ec) return {};
  fs::path real_drives = fs::weakly_canonical(drives, ec);
  if (!ec) {
    rel = real.lexically_relative(real_drives);
    if (Below(rel)) return DriveForm(rel);
  }
  for (fs::directory_iterator it(drives, ec), end; !ec && it != end; it.increment(ec)) {
    std::string letter = it->path().filename().native();
    if (!IsDriveLetterName(letter)) continue;
    std::error_code link_ec;
    fs::path target = fs::canonical(it->path(), link_ec);
    if (link_ec) continue;
    rel = real.lexically_relative(target);
    if (rel.native() == ".") return DriveForm(fs::path(letter));
    if (Below(rel)) return DriveForm(fs::path(letter) / rel);
  }
  return {};
}

std::string CurrentDirectory() {
  if (const char* cwd = std::getenv("DATMOVE_CWD"); cwd && *cwd && IsDriveSpec(cwd)) return DriveFormOf(cwd);
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  if (!ec) {
    std::string windows = WindowsPath(here);
    if (!windows.empty()) return windows;
  }
  if (std::string recorded = RecordedProgramFolder(); !recorded.empty()) return recorded;
  return "C:\\";
}

std::string RecordedProgramFolder() {
  std::optional<RegValue> value = RegistryRead(RegHive::LocalMachine, kProgramFolderKey, kProgramFolderValue);
  if (!value || (value->type != RegType::String && value->type != RegType::ExpandString)) return {};
  std::string text = value->bytes;
  if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (text.empty() || !IsDriveSpec(text)) return {};
  return DriveFormOf(text);
}

std::string WindowsDirectory() { return "C:\\WINDOWS"; }
std::string TempFolder() { return "C:\\TEMP"; }

}  // namespace platform
