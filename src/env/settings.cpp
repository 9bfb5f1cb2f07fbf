/*
 * Reads the suite's installation data from the registry and from INI settings, both from files
 * through the platform profile calls and from text already in memory. It also derives the
 * debug-message and timing-profile switches from that data. ReadRegistryValue turns a raw registry
 * value into text, a number or nothing, and InstallationRoot uses it to find the suite's folder on
 * a drive, warning when none is recorded. DebugMessagesOn chains an INI read, the archive context,
 * InstallationRoot and a second INI read. ProfileSwitchOn checks the drive before the file and
 * logs an unavailable drive to a text file.
 */
#include "env/settings.h"

#include <ctime>
#include <optional>
#include <string_view>

#include "archive/context.h"
#include "env/messages.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace env {
namespace {

// Text values are cut to this many bytes first and only then lose a final NUL, so the 5 bytes
// "abcd\0" read as "abcd".
constexpr size_t kRegistryTextLimit = 1024;
// ReadIniValue returns at most size - 1 characters, so at most 99 with this size.
constexpr size_t kIniValueSize = 100;
constexpr int32_t kIniWriteFailedMessage = 90045;

// Only spaces and tabs are removed, so a CR stays; ReadIniText strips it before calling this. An
// all-blank line gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

bool SameText(std::string_view a, std::string_view b) { return platform::SameNameIgnoringCase(a, b); }

// The drive of an "X:..." path is looked at before the file: a drive that is not there
// is the error the profile lookup reports.
std::optional<std::string> DriveProblem(const std::string& path) {
  // Only paths that start with a letter and colon are checked; relative and "\\..." paths give no
  // problem and go on to the file test.
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  // The drive root, e.g. "D:\" for "D:\X\PROFILE.INI", must exist as a folder; otherwise the fixed
  // text becomes the logged description.
  if (platform::IsFolder(path.substr(0, 2) + "\\")) return std::nullopt;
  return std::string("Periferica non disponibile");
}

void AppendLine(const std::string& folder, const std::string& file, const std::string& line) {
  // The folder is created first so that the write below has a place to go.
  platform::CreateFolder(folder);
  std::string path = folder + "\\" + file;
  // The append reads the whole file and rewrites it atomically; a missing or unreadable file
  // starts from empty, so the first call creates it.
  std::string content = platform::ReadWholeFile(path).value_or("");
  content += line + "\r\n";
  platform::WriteFileAtomic(path, content);
}

}  // namespace

std::string RegistryValue::AsText() const {
  switch (kind) {
    case Kind::kText:
      return text;
    case Kind::kNumber:
      return std::to_string(number);
    case Kind::kNothing:
      break;
  }
  return "";
}

RegistryValue ReadRegistryValue(platform::RegHive hive, const std::string& subkey, const std::string& name) {
  RegistryValue result;
  std::optional<platform::RegValue> value = platform::RegistryRead(hive, subkey, name);
  // A missing key or value leaves the result as kNothing.
  if (!value) return result;
  switch (value->type) {
    case platform::RegType::String:
    case platform::RegType::ExpandString:
    case platform::RegType::Binary: {
      std::string bytes = value->bytes.substr(0, kRegistryTextLimit);
      // Only one trailing NUL is dropped: "ab\0\0" keeps one.
      if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
      result.kind = RegistryValue::Kind::kText;
      result.text = std::move(bytes);
      break;
    }
    case platform::RegType::Dword:
    case platform::RegType::DwordBigEndian: {
      uint32_t number = 0;
      // Up to four bytes are combined with the first byte lowest: bytes 01 02 give 513, and a
      // shorter value leaves the upper bytes zero.
      for (size_t i = 0; i < 4 && i < value->bytes.size(); ++i)
        number |= static_cast<uint32_t>(static_cast<unsigned char>(value->bytes[i])) << (8 * i);
      result.kind = RegistryValue::Kind::kNumber;
      // The cast keeps the bit pattern, so 0xFFFFFFFF reads as -1.
      result.number = static_cast<int32_t>(number);
      break;
    }
    default:
      break;
  }
  return result;
}

std::string InstallationRoot(const std::string& drive) {
  std::string root = ReadRegistryValue(platform::RegHive::LocalMachine, kInstalledRootKey, drive).AsText();
  // An absent value gives "" and the warning, but the empty root is still returned and the caller
  // goes on.
  if (root.empty()) {
    platform::MessageBox("Nel drive " + drive + " non \xE8 stata eseguita nessuna installazione del programma",
                         kProgramTitle, platform::kMbIconWarning);
  }
  return root;
}

std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& file, size_t size) {
  // The default is "", so a missing key and an empty value both read as "".
  return platform::GetProfileString(section, key, "", file, size);
}

bool WriteIniValue(const std::string& section, const std::string& key, const std::string& file,
                   const std::string& value) {
  if (platform::WriteProfileString(section, key, value, file)) return true;
  // The file, key and value are the message's three fill-ins.
  ShowMessage(kIniWriteFailedMessage, {file, key, value});
  return false;
}

bool ReadIniText(const std::string& text, const std::string& section, const std::string& key, std::string& value) {
  const std::string wanted = "[" + section + "]";
  bool in_section = false;
  size_t start = 0;
  // Using <= lets a text ending in "\n", or an empty text, visit one final empty line, which
  // matches nothing.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    bool last = end == std::string::npos;
    std::string_view line(text.data() + start, (last ? text.size() : end) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
    // Every bracketed line resets the section state, so a key is found only between its header and
    // the next header.
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      in_section = SameText(line, wanted);
    } else if (in_section) {
      size_t eq = line.find('=');
      // The split is at the first "=", so "Name = a=b" gives "a=b"; lines without "=" are skipped.
      if (eq != std::string_view::npos && SameText(TrimBlanks(line.substr(0, eq)), key)) {
        value = std::string(TrimBlanks(line.substr(eq + 1)));
        // The first match wins and later duplicates are ignored.
        return true;
      }
    }
    if (last) break;
    start = end + 1;
  }
  return false;
}

bool DebugMessagesOn() {
  // Any non-empty program name turns the messages on without looking at the installation at all.
  if (!ReadIniValue("Ambiente", "programma", "kpscapture.ini", kIniValueSize).empty()) return true;
  const std::string drive = archive::Context().archive_drive;
  const std::string options = drive + "\\" + InstallationRoot(drive) + "\\Options.ini";
  // A missing Options.ini means off, as do an empty value and "0"; any other value means on.
  if (!platform::PathExists(options)) return false;
  std::string value = ReadIniValue("OPTIONS", "AbilitaMessaggiDebug", options, kIniValueSize);
  return !value.empty() && value != "0";
}

std::string ProfileErrorLine(const std::string& description) {
  std::time_t now = std::time(nullptr);
  std::tm local = *std::localtime(&now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H.%M.%S", &local);
  return std::string(stamp) + " - [EsisteFileProfileINI] " + description;
}

bool ProfileSwitchOn() {
  const archive::ArchiveContext& context = archive::Context();
  // The settings folder is appended to the archive drive directly, with no separator added here.
  const std::string path = context.archive_drive + context.SettingsFolder() + "\\PROFILE.INI";
  // An unavailable drive is logged and answered as off before the file itself is looked at.
  if (std::optional<std::string> problem = DriveProblem(path)) {
    AppendLine(context.archive_drive + context.LogFolder() + "\\PROFILE", "LogProfileError.txt",
               ProfileErrorLine(*problem));
    return false;
  }
  // A folder named PROFILE.INI does not count as the switch.
  return platform::PathExists(path) && !platform::IsFolder(path);
}

}  // namespace env
