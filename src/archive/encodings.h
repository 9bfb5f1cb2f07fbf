// Fixed-width value encodings inside byte strings, and the small text helpers that go
// with them. Records, key buffers and dictionary files hold numbers as 2-, 4- and 8-byte
// little-endian values; these conversions are exact in both directions and pass every
// byte value 0..255 unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// 16-bit signed integer <-> 2 bytes, little-endian two's complement.
std::string MKI(int16_t value);
// Reads the first 2 bytes; bytes missing from a shorter string count as NUL.
int16_t CVI(std::string_view bytes);

// 32-bit signed integer <-> 4 bytes, little-endian.
std::string MKL(int32_t value);
int32_t CVL(std::string_view bytes);

// IEEE 754 single <-> 4 bytes, little-endian.
std::string MKS(float value);
float CVS(std::string_view bytes);

// IEEE 754 double <-> 8 bytes, little-endian.
std::string MKD(double value);
double CVD(std::string_view bytes);

// Every occurrence of find[0] in `text` becomes replacement[0]; the length never
// changes. An empty `find` or `replacement` leaves the text alone.
void ReplaceChar(std::string& text, std::string_view find, std::string_view replacement);
// Copying form of ReplaceChar for NUL -> blank, the common case.
std::string NulToBlank(std::string_view text);

// True when the text is empty or holds only blanks. NUL bytes count as blanks: a
// never-written byte is an empty flag.
bool CSNull(std::string_view text);

// Sorts `count` records of `record_size` bytes held back to back in `run` by the key
// bytes [key_start, key_start + key_length), ascending in character-code order
// (unsigned bytes). Stable. Records beyond the run's length are left alone.
void KeySort(std::string& run, size_t record_size, size_t count, size_t key_start, size_t key_length);
// The same order for records held one per string (a shorter record's missing key bytes
// sort as NUL).
void KeySort(std::vector<std::string>& records, size_t key_start, size_t key_length);

// The number rounded to 8 decimal places, as the text pattern
// "###############0.0#######" read back as a number would give it.
double RoundTo8(double value);

// The classic number-to-text form: plain decimal notation (never an exponent), "." as
// separator, at most 15 significant digits, no trailing zeros, "0" before a leading
// "." ("0.5", "-0.25"), "0" for zero. Non-finite values give "0".
std::string NumberText(double value);

// The leading number of a text, as a numeric conversion of the text would read it:
// blanks are skipped, an optional sign, digits with an optional "." fraction and an
// optional exponent; reading stops at the first other character. 0 for blank or
// non-numeric text.
double LeadingNumber(std::string_view text);

// Bytes a field of a binary number type occupies whatever its declared length: 2 for an
// integer (6), 4 for a single or long (7, 9), 8 for a double (8, 28); 0 for every other
// normalised type, whose width is the field's length.
int FixedFieldWidth(int type);

}  // namespace archive
