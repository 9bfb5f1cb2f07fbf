/*
 * Builds the run's command-line text from the process arguments and cuts it into a fixed number of
 * words, with the single blank as the only separator.
 */
#include "run/command_line.h"

namespace run {
namespace {

bool IsEmbedding(const std::string& text) {
  static constexpr char kEmbedding[] = "-EMBEDDING";
  // The sizeof count includes the terminating null, hence the minus one.
  if (text.size() != sizeof kEmbedding - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only ASCII lowercase letters are upper-cased; every other byte is compared as it is.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != kEmbedding[i]) return false;
  }
  return true;
}

}  // namespace

std::string ProcessCommandLine(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

void SplitCommandLine(int& count, std::vector<std::string>& words, int maxWords, const std::string& text) {
  words.assign(maxWords > 0 ? static_cast<size_t>(maxWords) : 0, std::string());
  if (maxWords < 1) {
    count = 0;
    return;
  }
  count = 1;
  if (IsEmbedding(text)) return;
  for (char c : text) {
    if (c != ' ') {
      words[static_cast<size_t>(count - 1)] += c;
    } else {
      // With maxWords 2 and text "A B C", the words are "A" and "B" and count is 2: the second
      // blank breaks the walk.
      if (count == maxWords) break;
      ++count;
    }
  }
}

}  // namespace run
