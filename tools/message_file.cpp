/*
 * Compiles the message source into the message file. ParseMessageSource turns UTF-8 text into
 * checked MessageEntry values sorted by number, and ReadMessageSource feeds it the text of a file.
 * WriteMessageFile encodes each entry through env::ClsMsg and writes the records under
 * MessageFileLayout. Parsing goes on after an error, so one run reports every faulty line, and the
 * caller decides whether to write.
 */
#include "message_file.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "command_options.h"
#include "env/cls_msg.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tools {
namespace {

// Accepts an optional sign and then digits only, with no blanks: "-12" gives -12, while
// "4294967296" fails the range check and "12a", "" and "-" fail at once.
bool ParseInt32(const std::string& text, int32_t* value) {
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // Allowing at most 10 digits keeps the value well inside long long, so strtoll cannot overflow
  // and the range test below decides.
  if (i == text.size() || text.size() - i > 10) return false;
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return false;
  }
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Takes the next blank-separated word from `line` at `*at`.
std::string NextWord(const std::string& line, size_t* at) {
  while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t')) ++*at;
  size_t start = *at;
  while (*at < line.size() && line[*at] != ' ' && line[*at] != '\t') ++*at;
  return line.substr(start, *at - start);
}

std::string ResolveEscapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<SourceError> ParseMessageSource(const std::string& utf8_text, const std::string& file_name,
                                            std::vector<MessageEntry>* entries) {
  std::vector<SourceError> errors;
  entries->clear();
  std::map<int32_t, int> lines_by_id;
  // The text is converted before it is split, so every length checked below counts the
  // Windows-1252 bytes the record will hold.
  std::string text = platform::Utf8ToCp1252(utf8_text);
  int line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // Drops the CR of a CRLF line end, so sources saved with either line end parse alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = 0;
    std::string number = NextWord(line, &at);
    // A blank line, or one whose first word starts with '#', is a comment and skips every check.
    if (number.empty() || number[0] == '#') continue;
    auto error = [&](const std::string& what) { errors.push_back(SourceError{file_name, line_number, what}); };
    std::string style = NextWord(line, &at);
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string message = line.substr(at);
    while (!message.empty() && (message.back() == ' ' || message.back() == '\t')) message.pop_back();
    MessageEntry entry;
    entry.line = line_number;
    if (!ParseInt32(number, &entry.id)) {
      error("message number '" + number + "' is not a number");
      continue;
    }
    if (style.empty() || message.empty()) {
      error("a message line is '<number> <style> <text>'");
      continue;
    }
    if (!ParseInt32(style, &entry.style)) {
      error("style '" + style + "' of message " + number + " is not a number");
      continue;
    }
    entry.text = ResolveEscapes(message);
    if (entry.text.size() > kMaxMessageText) {
      error("the text of message " + number + " is " + std::to_string(entry.text.size()) + " bytes long; at most " +
            std::to_string(kMaxMessageText));
      continue;
    }
    // The duplicate test comes last, so only a line that passed every other check claims its
    // number; a later duplicate is reported with the line of the first.
    auto [it, inserted] = lines_by_id.emplace(entry.id, line_number);
    if (!inserted) {
      error("message " + number + " is already defined at line " + std::to_string(it->second));
      continue;
    }
    entries->push_back(std::move(entry));
  }
  // The numbers are unique by now, so the sort only puts the entries in number order, the order of
  // key 0.
  std::stable_sort(entries->begin(), entries->end(),
                   [](const MessageEntry& a, const MessageEntry& b) { return a.id < b.id; });
  return errors;
}

std::vector<SourceError> ReadMessageSource(const std::string& host_path, std::vector<MessageEntry>* entries) {
  std::optional<std::string> text = platform::ReadWholeFile(PlatformPath(host_path));
  if (!text) {
    entries->clear();
    // Line number 0 marks an error about the whole file; the entries are emptied so that no
    // earlier content survives.
    return {SourceError{host_path, 0, "cannot read the file"}};
  }
  return ParseMessageSource(*text, host_path, entries);
}

std::string EncodeMessageRecord(const MessageEntry& entry) {
  env::ClsMsg record;
  record.Id = entry.id;
  record.Buttons = entry.style;
  record.Msg = entry.text;
  return record.WriteMessage();
}

FileLayout MessageFileLayout() {
  FileLayout layout;
  // The 10 bytes are the fixed head of each record (4 + 4 + 2); the text follows it as the
  // variable part.
  layout.record_length = 10;
  layout.variable_length = true;
  layout.segments = {{0, 1, 4, kKeyExtendedType, kExtendedTypeInteger}};
  return layout;
}

bool WriteMessageFile(const std::vector<MessageEntry>& entries, const std::string& path, std::string* error) {
  std::vector<std::string> records;
  records.reserve(entries.size());
  // Every record is encoded before the file is written, in the order given, which
  // ParseMessageSource leaves sorted by number.
  for (const MessageEntry& e : entries) records.push_back(EncodeMessageRecord(e));
  return WriteRecordFile(path, MessageFileLayout(), records, error);
}

}  // namespace tools
