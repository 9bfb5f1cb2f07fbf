// The suite's installation data read from the registry and from small settings files
// (INI files on disk or INI text already in memory), and the two switches the program
// takes from them. Reads never fail: a missing key, value or file reads as empty.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace env {

// Registry key under which the suite records its installation root per drive.
inline constexpr const char* kInstalledRootKey = "SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath";

// A registry value as the program sees it: a text, a 32-bit number, or nothing.
struct RegistryValue {
  enum class Kind { kNothing, kText, kNumber };
  Kind kind = Kind::kNothing;
  std::string text;    // kText: the bytes without one final NUL, at most 1024 bytes
  int32_t number = 0;  // kNumber

  // The value as callers use it: the text, the number in decimal, or "" for nothing.
  std::string AsText() const;
};

// Strings, expandable strings and raw bytes read as text (one final NUL dropped, at
// most 1024 bytes); the two 32-bit number types read as their 4 bytes taken
// little-endian; anything else, or a missing key or value, is nothing.
RegistryValue ReadRegistryValue(platform::RegHive hive, const std::string& subkey, const std::string& name);

// The suite's installation root on `drive` ("D:"), from the local-machine registry.
// Empty when none is recorded, after the warning box
// "Nel drive " + drive + " non è stata eseguita nessuna installazione del programma".
std::string InstallationRoot(const std::string& drive);

// The value of `key` in `section` of the INI file (a name without folder is in the
// Windows directory), cut to size - 1 characters; "" when missing or empty.
std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& file,
                         size_t size = 100);

// Writes `value`; when the file cannot be written, message 90045 with the file, the key
// and the value, and the caller goes on. Returns whether the write succeeded.
bool WriteIniValue(const std::string& section, const std::string& key, const std::string& file,
                   const std::string& value);

// Looks `key` up in `section` of INI content held in memory. Lines end with CR LF (a last
// line without one counts) and are trimmed of blanks; a line "[name]" selects the section
// when name equals `section` in any case and deselects otherwise; inside it the first
// line whose part before the first "=" (trimmed) equals `key` in any case gives the part
// after it, trimmed. Returns false and leaves `value` unchanged when no line matches.
bool ReadIniText(const std::string& text, const std::string& section, const std::string& key, std::string& value);

// Whether the diagnostic messages of the value-list check are shown: "programma" of
// [Ambiente] in "kpscapture.ini" names any program, or else "AbilitaMessaggiDebug" of
// [OPTIONS] in archive drive + "\" + installation root + "\Options.ini" is neither
// empty nor "0". Reads the archive drive from the archive context.
bool DebugMessagesOn();

// Whether the timing-profile switch file "PROFILE.INI" lies in the settings folder
// (archive drive prefixed). A drive that cannot be looked at appends an error line to
// "PROFILE\LogProfileError.txt" under the log folder and answers false.
bool ProfileSwitchOn();

// The error line of ProfileSwitchOn: "dd/mm/yyyy hh.nn.ss - [EsisteFileProfileINI] " +
// description (no line end).
std::string ProfileErrorLine(const std::string& description);

}  // namespace env
