// The message source (data/messages.txt: "<number> <style> <text>" a line) and the
// message file it compiles into, "MSGTAB.BTR": one record per message, 4-byte number,
// 4-byte style, 2-byte text length, the text in Windows-1252 (all little-endian);
// key 0 on the number as an integer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "btr_file.h"
#include "dictionary_source.h"

namespace tools {

struct MessageEntry {
  int line = 0;
  int32_t id = 0;
  int32_t style = 0;
  std::string text;  // Windows-1252, escapes resolved
};

// The longest text a record may carry: the program reads the file through a 4,096-byte
// buffer, 10 bytes of which are the head.
constexpr size_t kMaxMessageText = 4096 - 10;

// Parses the source; entries come out in number order. Errors name file and line
// (syntax, a number that is not one, a number given twice, a missing or too long text).
std::vector<SourceError> ParseMessageSource(const std::string& utf8_text, const std::string& file_name,
                                            std::vector<MessageEntry>* entries);
std::vector<SourceError> ReadMessageSource(const std::string& host_path, std::vector<MessageEntry>* entries);

std::string EncodeMessageRecord(const MessageEntry& entry);
FileLayout MessageFileLayout();

// Creates (replacing) the message file at `path` with every entry.
bool WriteMessageFile(const std::vector<MessageEntry>& entries, const std::string& path, std::string* error);

}  // namespace tools
