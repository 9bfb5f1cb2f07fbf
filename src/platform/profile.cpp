#include "platform/profile.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

// One line of the file: its text without the line end, and the line end as found.
struct Line {
  std::string text;
  std::string end;  // "\r\n", "\n" or "" (last line without end)
};

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back({content.substr(start), ""});
      break;
    }
    size_t text_end = nl > start && content[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back({content.substr(start, text_end - start), content.substr(text_end, nl + 1 - text_end)});
    start = nl + 1;
  }
  return lines;
}

std::string_view Trim(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

// The section named by a line "[name]", or nothing for other lines.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view text = Trim(line);
  if (text.empty() || text[0] != '[') return std::nullopt;
  size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(text.substr(1, close - 1));
}

// The key of a line "key=value", or nothing.
std::optional<std::string_view> KeyOf(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view text = Trim(line);
  if (!text.empty() && text[0] == ';') return std::nullopt;  // a comment
  return Trim(line.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  // A value in matching quotes reads without them.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// A file name without folder lies in the Windows directory.
std::string ProfilePath(const std::string& file) {
  if (file.find_first_of("\\/:") != std::string::npos) return file;
  return WindowsDirectory() + "\\" + file;
}

// File content without a UTF-8 byte-order mark (kept apart for rewriting).
std::string_view Body(const std::string& content) {
  std::string_view view(content);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return view;
}

// A text that fits on one line of the file.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& file, size_t size) {
  std::string result = def;
  std::optional<std::string> content = ReadWholeFile(ProfilePath(file));
  if (content) {
    bool in_section = false;
    std::string body(Body(*content));
    for (const Line& line : SplitLines(body)) {
      if (std::optional<std::string_view> name = SectionOf(line.text)) {
        in_section = SameNameIgnoringCase(*name, Trim(section));
        continue;
      }
      if (!in_section) continue;
      std::optional<std::string_view> name = KeyOf(line.text);
      if (name && SameNameIgnoringCase(*name, Trim(key))) {
        result = ValueOf(line.text);
        break;
      }
    }
  }
  if (size == 0) return {};
  if (result.size() > size - 1) result.resize(size - 1);
  return result;
}

bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& file) {
  std::string path = ProfilePath(file);
  std::optional<std::string> existing = ReadWholeFile(path);
  if (!existing && PathExists(path)) return false;  // there but unreadable
  if (existing) {
    std::optional<uint32_t> attributes = FileAttributes(path);
    if (attributes && (*attributes & kAttrReadOnly)) return false;
  }
  std::string content = existing.value_or("");
  std::string bom = content.size() - Body(content).size() > 0 ? content.substr(0, 3) : "";
  std::vector<Line> lines = SplitLines(std::string(Body(content)));

  // New lines use the file's own line end; a new file gets CR LF.
  std::string eol = "\r\n";
  for (const Line& line : lines) {
    if (!line.end.empty()) {
      eol = line.end;
      break;
    }
  }
  std::string wanted_section(Trim(section));
  std::string wanted_key(Trim(key));
  std::string new_line = OneLine(wanted_key) + "=" + OneLine(value);

  // Find the section, its key, and the last non-blank line of the section.
  std::optional<size_t> section_at, key_at, last_filled;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<std::string_view> name = SectionOf(lines[i].text)) {
      if (section_at) break;
      if (SameNameIgnoringCase(*name, wanted_section)) {
        section_at = i;
        last_filled = i;
      }
      continue;
    }
    if (!section_at) continue;
    if (!Trim(lines[i].text).empty()) last_filled = i;
    std::optional<std::string_view> name = KeyOf(lines[i].text);
    if (name && SameNameIgnoringCase(*name, wanted_key)) {
      key_at = i;
      break;
    }
  }

  if (key_at) {
    // The key keeps its spelling in the file.
    std::string& text = lines[*key_at].text;
    text = std::string(Trim(std::string_view(text).substr(0, text.find('=')))) + "=" + OneLine(value);
  } else if (section_at) {
    size_t at = *last_filled;
    if (lines[at].end.empty()) lines[at].end = eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, Line{new_line, eol});
  } else {
    if (!lines.empty()) {
      if (lines.back().end.empty()) lines.back().end = eol;
      if (!Trim(lines.back().text).empty()) lines.push_back({"", eol});
    }
    lines.push_back({"[" + OneLine(wanted_section) + "]", eol});
    lines.push_back({new_line, eol});
  }

  std::string out = bom;
  for (const Line& line : lines) out += line.text + line.end;
  return WriteFileAtomic(path, out);
}

}  // namespace platform
