/*
 * Small helpers that normalise export text before it is copied: flag and marker keys, zero
 * padding, trimming, and reading numbers. "Blank" means a space or a NUL byte, and TrimBlanks also
 * counts a tab. The number readers rely on archive::LeadingNumber and turn non-finite results into
 * 0 or clamp them to the 16-bit range.
 */
#include "rowcopy/text_rules.h"

#include <cmath>
#include <limits>

#include "archive/encodings.h"

namespace rowcopy {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\0'; }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\0' || c == '\t'; }

}  // namespace

// Only an exact one-character match counts: " X" or "XX" gives "".
std::string NormaliseFlag(std::string_view text) { return (text == "X" || text == "x") ? "X" : ""; }

bool IsFlagSet(std::string_view text) { return NormaliseFlag(text) == "X"; }

std::string SimulationMarkerKey(std::string_view marker) {
  for (char c : marker)
    if (!IsBlank(c)) return "X";
  return "";
}

// Blanks are trimmed at both ends first, so "  42 " with length 4 gives "0042". A length of 0 or
// less gives "".
std::string PadZeros(std::string_view text, int length) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  if (first == last || length <= 0) return "";
  std::string trimmed(text.substr(first, last - first));
  const size_t wanted = static_cast<size_t>(length);
  if (trimmed.size() < wanted) trimmed.insert(0, wanted - trimmed.size(), '0');
  return trimmed.substr(trimmed.size() - wanted);
}

std::string WithoutLeadingBlanks(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  return std::string(text.substr(first));
}

std::string WithoutTrailingBlanks(std::string_view text) {
  size_t last = text.size();
  while (last > 0 && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(0, last));
}

double NumericValue(std::string_view text) {
  double value = archive::LeadingNumber(text);
  // A non-finite result of LeadingNumber is turned into 0 here, so callers never get infinity or
  // NaN.
  return std::isfinite(value) ? value : 0.0;
}

int16_t IntegerValue(std::string_view text) { return TruncatedInteger(archive::LeadingNumber(text)); }

int16_t TruncatedInteger(double number) {
  // Examples: -3.9 gives -3, 1e6 is clamped to 32767, and NaN gives 0.
  double value = std::trunc(std::isfinite(number) ? number : 0.0);
  if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(value);
}

// Unlike the one-sided trims, this one also strips tabs. The export check uses it to decide
// whether a value is blank.
std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlankOrTab(text[first])) ++first;
  while (last > first && IsBlankOrTab(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

double ReadNumber(std::string_view text) {
  // Every comma is replaced, not only the first, before the leading number is read. For example,
  // "1,5" reads as 1.5.
  std::string dotted(text);
  for (char& c : dotted)
    if (c == ',') c = '.';
  return archive::LeadingNumber(dotted);
}

}  // namespace rowcopy
