// A private machine root for one test: a fresh folder under /tmp that DATMOVE_ROOT
// names while the object lives (DATMOVE_CWD unset). The previous values of both
// variables come back and the folder is removed when it ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  // The machine root (host path).
  const std::filesystem::path& path() const { return path_; }
  // Host folder of drive `letter`, created when missing.
  std::filesystem::path Drive(char letter) const;
  // Writes a file (host path, folders created); fails the test when it cannot.
  void WriteFile(const std::filesystem::path& file, const std::string& bytes) const;
  // The whole content of a host file; empty when missing.
  static std::string ReadFile(const std::filesystem::path& file);

 private:
  std::filesystem::path path_;
  std::optional<std::string> saved_root_;
  std::optional<std::string> saved_cwd_;
};

// Fixture form: every test of the suite runs with its own TempRoot.
class TempRootTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

}  // namespace testsupport
