/*
 * Converts between numbers and the little-endian byte strings stored in records, and supplies text
 * and sorting helpers for fixed-layout data. The MK functions write a value's bytes and the CV
 * functions read them back, going through unsigned integers of the same width so signed and
 * floating values keep their exact bit patterns. KeySort orders fixed-size records by a byte
 * range, RoundTo8, NumberText and LeadingNumber round, print and parse decimal numbers, and
 * FixedFieldWidth maps a field type to a byte width.
 */
#include "archive/encodings.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace archive {
namespace {

template <typename U>
std::string PutLittleEndian(U value) {
  std::string out(sizeof(U), '\0');
  // Lowest byte first: 0x1234 as 16 bits gives the bytes 34 12.
  for (size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

template <typename U>
U GetLittleEndian(std::string_view bytes) {
  U value = 0;
  // Reads at most sizeof(U) bytes; fewer leave the high-order bytes zero, so a single byte 05
  // reads as 5, and extra bytes are ignored.
  size_t n = std::min(bytes.size(), sizeof(U));
  for (size_t i = 0; i < n; ++i) value |= static_cast<U>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\0'; }

}  // namespace

// The unsigned cast keeps the two's-complement bits, so -1 round-trips as FF FF.
std::string MKI(int16_t value) { return PutLittleEndian(static_cast<uint16_t>(value)); }
int16_t CVI(std::string_view bytes) { return static_cast<int16_t>(GetLittleEndian<uint16_t>(bytes)); }

std::string MKL(int32_t value) { return PutLittleEndian(static_cast<uint32_t>(value)); }
int32_t CVL(std::string_view bytes) { return static_cast<int32_t>(GetLittleEndian<uint32_t>(bytes)); }

// bit_cast moves the IEEE bit pattern unchanged into the integer, so the bytes hold the float
// exactly.
std::string MKS(float value) { return PutLittleEndian(std::bit_cast<uint32_t>(value)); }
float CVS(std::string_view bytes) { return std::bit_cast<float>(GetLittleEndian<uint32_t>(bytes)); }

std::string MKD(double value) { return PutLittleEndian(std::bit_cast<uint64_t>(value)); }
double CVD(std::string_view bytes) { return std::bit_cast<double>(GetLittleEndian<uint64_t>(bytes)); }

void ReplaceChar(std::string& text, std::string_view find, std::string_view replacement) {
  // Only the first character of find and of replacement counts; if either is empty, text is left
  // as it is.
  if (find.empty() || replacement.empty()) return;
  std::replace(text.begin(), text.end(), find[0], replacement[0]);
}

std::string NulToBlank(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}

// Blanks and NULs both count as empty, and empty text counts as null too.
bool CSNull(std::string_view text) { return std::all_of(text.begin(), text.end(), IsBlankByte); }

void KeySort(std::string& run, size_t record_size, size_t count, size_t key_start, size_t key_length) {
  if (record_size == 0 || count == 0) return;
  // Only whole records inside run are sorted: a count larger than run holds is cut down, and
  // trailing partial bytes stay in place.
  count = std::min(count, run.size() / record_size);
  std::vector<std::string> records;
  records.reserve(count);
  for (size_t i = 0; i < count; ++i) records.push_back(run.substr(i * record_size, record_size));
  KeySort(records, key_start, key_length);
  for (size_t i = 0; i < count; ++i) run.replace(i * record_size, record_size, records[i]);
}

void KeySort(std::vector<std::string>& records, size_t key_start, size_t key_length) {
  auto key_of = [&](const std::string& record) {
    // Keys are padded with NUL, so a record ending inside the key sorts before a longer one with
    // the same bytes; the sort is stable, so equal keys keep their input order.
    std::string key(key_length, '\0');
    if (key_start < record.size()) {
      size_t n = std::min(key_length, record.size() - key_start);
      record.copy(key.data(), n, key_start);
    }
    return key;
  };
  // std::string compares as unsigned char (char_traits<char>::lt), which is
  // character-code order.
  std::stable_sort(records.begin(), records.end(),
                   [&](const std::string& a, const std::string& b) { return key_of(a) < key_of(b); });
}

double RoundTo8(double value) {
  if (!std::isfinite(value)) return value;
  // Fast path, same result as the decimal text below: while value x 10^8 stays an exact
  // integer range and lies clearly away from a tie, the nearest integer is the decimal
  // rounding, and one correctly rounded division gives the double nearest to it.
  if (std::fabs(value) < 9.0e7) {
    double scaled = value * 1e8;
    double nearest = std::nearbyint(scaled);
    if (std::fabs(scaled - nearest) < 0.49) {
      double rounded = nearest / 1e8;
      return rounded == 0 ? 0.0 : rounded;
    }
  }
  char text[400];
  // %.8f rounds to eight decimals as text and strtod reads back the nearest double; 400 bytes hold
  // the widest double printed this way.
  std::snprintf(text, sizeof text, "%.8f", value);
  double rounded = std::strtod(text, nullptr);
  return rounded == 0 ? 0.0 : rounded;  // no negative zero
}

std::string NumberText(double value) {
  // NaN, infinities and zero all print as "0".
  if (!std::isfinite(value) || value == 0) return "0";
  // A whole number of at most 15 digits reads the same through the digits below, and
  // most values a transfer writes are such.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return std::to_string(static_cast<int64_t>(value));
  // 15 significant digits in scientific form: d.dddddddddddddde[+-]xx
  char sci[64];
  // E.g. 1234.5 prints as 1.23450000000000e+03: its digits become 12345 once trailing zeros go,
  // the exponent is 3, and four integer places give "1234.5".
  std::snprintf(sci, sizeof sci, "%.14e", value);
  std::string s = sci;
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t e_at = s.find('e');
  int exponent = std::atoi(s.c_str() + e_at + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e_at - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (exponent >= 0) {
    size_t int_len = static_cast<size_t>(exponent) + 1;
    // Large whole values are padded with zeros: 1e20 has digits "1" and 21 integer places, giving
    // 1 followed by 20 zeros.
    if (digits.size() <= int_len) {
      out = digits + std::string(int_len - digits.size(), '0');
    } else {
      out = digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    // A negative exponent puts -exponent - 1 zeros after the point: 0.00125 has exponent -3 and
    // digits 125, giving "0.00125".
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return negative ? "-" + out : out;
}

double LeadingNumber(std::string_view text) {
  // Keys and counters are mostly plain digits, which need none of the rules below (up
  // to 15 digits a double holds them exactly, as strtod would give them).
  if (!text.empty() && text.size() <= 15 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return static_cast<double>(value);
  }
  // Blanks, tabs and line feeds are skipped wherever they stand.
  std::string compact;
  // Inner blanks go too, so " 1 2" reads as 12.
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
  size_t i = 0;
  std::string number;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) number += compact[i++];
  bool any_digit = false;
  while (i < compact.size() && std::isdigit(static_cast<unsigned char>(compact[i]))) {
    number += compact[i++];
    any_digit = true;
  }
  if (i < compact.size() && compact[i] == '.') {
    number += compact[i++];
    while (i < compact.size() && std::isdigit(static_cast<unsigned char>(compact[i]))) {
      number += compact[i++];
      any_digit = true;
    }
  }
  // Text with no digit in its mantissa, such as "abc" or "-.", reads as 0.
  if (!any_digit) return 0;
  if (i < compact.size() && (compact[i] == 'E' || compact[i] == 'e' || compact[i] == 'D' || compact[i] == 'd')) {
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < compact.size() && (compact[j] == '+' || compact[j] == '-')) exponent += compact[j++];
    bool exp_digit = false;
    while (j < compact.size() && std::isdigit(static_cast<unsigned char>(compact[j]))) {
      exponent += compact[j++];
      exp_digit = true;
    }
    // An exponent marker without digits is dropped, so "3E" reads as 3; D works as E, so "1D2"
    // gives 100.
    if (exp_digit) number += exponent;
  }
  double value = std::strtod(number.c_str(), nullptr);
  // An overflowing result such as "1e999" reads as 0, not infinity.
  return std::isfinite(value) ? value : 0;
}

int FixedFieldWidth(int type) {
  // Types 6, 7, 9, 8 and 28 have fixed widths of 2, 4 or 8 bytes; every other type gives 0.
  switch (type) {
    case 6:
      return 2;
    case 7:
    case 9:
      return 4;
    case 8:
    case 28:
      return 8;
    default:
      return 0;
  }
}

}  // namespace archive
