// The layers of src/ use only the layers below them (run -> sections/frontpage -> rowcopy/env
// -> archive/users -> recman -> platform): a file that includes a header of a layer above its
// own, or beside it, fails here with the file and the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What each layer may include, itself included.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"platform", {"platform"}},
    {"recman", {"recman", "platform"}},
    {"archive", {"archive", "recman", "platform"}},
    {"users", {"users", "recman", "platform"}},
    {"env", {"env", "users", "archive", "recman", "platform"}},
    {"rowcopy", {"rowcopy", "archive", "recman", "platform"}},
    {"frontpage", {"frontpage", "rowcopy", "env", "users", "archive", "recman", "platform"}},
    {"sections", {"sections", "rowcopy", "env", "users", "archive", "recman", "platform"}},
    {"run", {"run", "sections", "frontpage", "rowcopy", "env", "users", "archive", "recman", "platform"}},
};

// "layer/file.h" includes of one file, with their line numbers.
std::vector<std::pair<int, std::string>> IncludedLayers(const fs::path& file) {
  static const std::regex include(R"re(^\s*#\s*include\s+"([a-z_]+)/[^"]+")re");
  std::vector<std::pair<int, std::string>> found;
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch match;
    if (std::regex_search(line, match, include)) found.emplace_back(number, match[1].str());
  }
  return found;
}

TEST(LayeringTest, NoFileIncludesALayerAboveItsOwn) {
  const fs::path src = fs::path(DATMOVE_SOURCE_DIR) / "src";
  int files = 0;
  for (const auto& [layer, allowed] : kAllowed) {
    ASSERT_TRUE(fs::is_directory(src / layer)) << layer;
    for (const auto& entry : fs::directory_iterator(src / layer)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      ++files;
      for (const auto& [line, included] : IncludedLayers(entry.path())) {
        EXPECT_TRUE(allowed.count(included)) << entry.path().string() << ":" << line << " includes " << included
                                             << "/, which the " << layer << " layer may not use";
      }
    }
  }
  EXPECT_GT(files, 0);
  // Every folder of src/ is a known layer.
  for (const auto& entry : fs::directory_iterator(src))
    if (entry.is_directory()) EXPECT_TRUE(kAllowed.count(entry.path().filename().string())) << entry.path();
}

}  // namespace
