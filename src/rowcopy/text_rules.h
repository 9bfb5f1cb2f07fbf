// The small text rules of the row copies (front page, sections and record imports).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rowcopy {

// "X" when the text, upper-cased, is "X"; otherwise "" (the field becomes blank).
std::string NormaliseFlag(std::string_view text);

// True when the text is a set flag ("X" or "x").
bool IsFlagSet(std::string_view text);

// The simulation marker as a declaration keeps it and as it is looked up: "X" for any
// marker that is not blank, whatever letter the export gives (a simulation never falls
// onto the real declaration, and the declaration created for it is found again);
// "" for a blank one (blanks and NUL bytes). The log still prints the letter exported.
std::string SimulationMarkerKey(std::string_view marker);

// "" when the text is blank; otherwise the trimmed text left-padded with "0" and cut to
// its rightmost `length` characters ("5" -> "005", "1234" -> "234").
std::string PadZeros(std::string_view text, int length);

// The text without its leading blanks (NUL bytes count as blanks).
std::string WithoutLeadingBlanks(std::string_view text);
// The text without its trailing blanks (NUL bytes count as blanks).
std::string WithoutTrailingBlanks(std::string_view text);

// The numeric value of a text: its leading number, 0 when it is blank or not numeric.
double NumericValue(std::string_view text);

// The numeric value as a 16-bit integer: the fraction dropped, values beyond the 16-bit
// range clamped to it (never reached by the one- and two-digit sources).
int16_t IntegerValue(std::string_view text);
// The same for a number: the fraction dropped, clamped to the 16-bit range, 0 for a value
// that is not a finite number.
int16_t TruncatedInteger(double value);

// The text without leading and trailing blanks (NUL bytes and tabs count as blanks).
std::string TrimBlanks(std::string_view text);
// The leading number of a text with "," read as "." (the export check's reading).
double ReadNumber(std::string_view text);

}  // namespace rowcopy
