// Text conversions at the edge of the program: records and files are Windows-1252,
// the terminal is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string Cp1252ToUtf8(std::string_view text);
// Characters outside Windows-1252 become "?".
std::string Utf8ToCp1252(std::string_view text);

// The text without the leading and trailing characters found in `blanks`.
std::string Trim(std::string_view text, std::string_view blanks = " ");
// The text with ASCII letters a-z upper-cased and every other byte kept: for names,
// keys and settings, which are ASCII (archive::UpperCase1252 upper-cases the accented
// letters of record texts too).
std::string AsciiUpper(std::string text);

}  // namespace platform
