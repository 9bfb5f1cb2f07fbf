#include "platform/paths.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Upper case of one Windows-1252 byte, as the file system folds names.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  return c;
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

// Appends the components to base, matching each existing one without regard to case.
fs::path Descend(fs::path base, const std::vector<std::string>& parts, size_t first) {
  bool exists = true;
  for (size_t i = first; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      base = base.parent_path();
      continue;
    }
    if (exists) {
      std::error_code ec;
      fs::path exact = base / part;
      if (fs::exists(fs::symlink_status(exact, ec))) {
        base = exact;
        continue;
      }
      bool found = false;
      for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameNameIgnoringCase(it->path().filename().string(), part)) {
          base = it->path();
          found = true;
          break;
        }
      }
      if (found) continue;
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

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

fs::path MachineRoot() {
  if (const char* root = std::getenv("DATMOVE_ROOT"); root && *root) return fs::path(root);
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
    return Descend(fs::path("/"), SplitComponents(path), 0);
  }
  if (IsDriveSpec(path)) {
    return Descend(DriveFolder(path[0]), SplitComponents(path.substr(2)), 0);
  }
  std::string cwd = CurrentDirectory();
  if (!path.empty() && path[0] == '\\') {
    return Descend(DriveFolder(cwd[0]), SplitComponents(path), 0);
  }
  std::string joined = cwd;
  if (!joined.empty() && joined.back() != '\\') joined += '\\';
  joined += path;
  return Descend(DriveFolder(joined[0]), SplitComponents(std::string_view(joined).substr(2)), 0);
}

std::string WindowsPath(const fs::path& host) {
  fs::path drives = (MachineRoot() / "drives").lexically_normal();
  fs::path normal = host.lexically_normal();
  fs::path rel = normal.lexically_relative(drives);
  if (rel.empty() || rel.begin()->string() == ".." || rel.begin()->string().size() != 1) return {};
  std::string text;
  auto it = rel.begin();
  char letter = it->string()[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  text += letter;
  text += ':';
  for (++it; it != rel.end(); ++it) {
    if (it->empty() || *it == ".") continue;
    text += '\\';
    text += it->string();
  }
  if (text.size() == 2) text += '\\';
  return text;
}

std::string CurrentDirectory() {
  if (const char* cwd = std::getenv("DATMOVE_CWD"); cwd && *cwd && IsDriveSpec(cwd)) return cwd;
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  if (!ec) {
    std::string windows = WindowsPath(here);
    if (!windows.empty()) return windows;
  }
  return "C:\\";
}

std::string WindowsDirectory() { return "C:\\WINDOWS"; }
std::string TempFolder() { return "C:\\TEMP"; }

}  // namespace platform
