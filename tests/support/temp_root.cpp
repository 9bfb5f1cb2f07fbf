/*
 * Gives each test a private machine root. The constructor saves DATMOVE_ROOT and DATMOVE_CWD,
 * makes a fresh folder under /tmp and points DATMOVE_ROOT at it. The destructor restores both
 * variables exactly, then removes the folder. Drive, WriteFile and ReadFile work on host paths
 * under that root or anywhere else.
 */
#include "support/temp_root.h"

#include <stdlib.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace testsupport {
namespace {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A variable that was absent before is unset rather than set to an empty string, so the
// environment returns to its earlier form.
void Restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

TempRoot::TempRoot() : saved_root_(GetEnv("DATMOVE_ROOT")), saved_cwd_(GetEnv("DATMOVE_CWD")) {
  std::string pattern = "/tmp/datmove-test-XXXXXX";
  // mkdtemp rewrites the six X characters in place, so on success `pattern` holds the created
  // folder's name. On failure path_ stays empty and the destructor skips the removal.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary machine root";
    return;
  }
  path_ = pattern;
  ::setenv("DATMOVE_ROOT", path_.c_str(), 1);
  ::unsetenv("DATMOVE_CWD");
}

TempRoot::~TempRoot() {
  Restore("DATMOVE_ROOT", saved_root_);
  Restore("DATMOVE_CWD", saved_cwd_);
  if (path_.empty()) return;
  // Read-only folders left by a test would stop the removal.
  std::error_code ec;
  // Owner permissions are added to every directory before remove_all. A folder without write or
  // search rights would keep its contents from being removed. Symlinked folders are left alone so
  // nothing outside the root is changed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code perm_ec;
    if (it->is_directory(perm_ec) && !it->is_symlink(perm_ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   perm_ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempRoot::Drive(char letter) const {
  // The folder name is the lower-case letter, so Drive('D') and Drive('d') both give
  // <root>/drives/d.
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  std::filesystem::path folder = path_ / "drives" / std::string(1, lower);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void TempRoot::WriteFile(const std::filesystem::path& file, const std::string& bytes) const {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  // close flushes the stream, so testing the stream after close also catches a failed final write.
  if (!out) ADD_FAILURE() << "cannot write " << file;
}

std::string TempRoot::ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace testsupport
