// Private-profile (INI) files as the Windows profile functions handle them: section and
// key compare without regard to case, a missing file, section or key reads as the
// default, and writing a key into an existing file keeps every other line as it was.
// A file name without folder is in the Windows directory.
#pragma once

#include <string>

namespace platform {

// The value, trimmed of blanks, cut to size-1 characters; `def` when missing.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& file, size_t size = 1024);

// Writes (creating file and section when needed); false when the file cannot be written.
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& file);

}  // namespace platform
