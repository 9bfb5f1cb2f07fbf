// Private-profile (INI) files as the Windows profile functions handle them: section and
// key compare without regard to case, a missing file, section or key reads as the
// default, and writing a key into an existing file keeps every other line as it was.
// A file name without folder is in the Windows directory.
#pragma once

#include <string>

namespace platform {

// The value, trimmed of blanks (and of one pair of enclosing quotes), cut to size-1
// characters; `def` (also cut) when the file, section or key is missing. Lines starting
// with ";" are comments. The first matching key wins.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& file, size_t size = 1024);

// Writes through an atomic replace: an existing key's line becomes "key=value" (the key
// spelt as in the file), a new key goes after the last non-blank line of the first
// matching section, a new section is appended at the end after a blank line. New lines
// use the file's line end; a new file uses CR LF. Line breaks in the value become blanks.
// False when the file cannot be written (missing folder, read-only file).
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& file);

}  // namespace platform
