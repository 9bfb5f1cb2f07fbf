/*
 * Finds the table-001 record a taxpayer's export record belongs to. It builds a "~"-separated key
 * text, packs it into the binary prefix of key 22 and reads equal with the declaration code
 * appended. LookUpDeclaration tries the given type first, then probes other types, or every index
 * when no type is given. It reads each hit's status record to learn whether it is closed. Those
 * reads move the current table, so each hit's position is noted and the chosen record is read
 * again by position at the end. Every hit also sets table 001's KeyPadre to the record's number,
 * which the status read uses.
 */
#include "run/declaration_lookup.h"

#include <vector>

#include "archive/encodings.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_keys.h"
#include "archive/record_set_registry.h"
#include "platform/text.h"
#include "recman/codes.h"
#include "rowcopy/text_rules.h"
#include "run/archive_faults.h"
#include "run/run_context.h"
#include "run/status_record.h"

namespace run {
namespace {

constexpr int kLookupKey = 22;
// Indexes 0..99 are probed, so 100 per type when no type is given.
constexpr int16_t kLastIndex = 99;

namespace front_page = schema::front_page;

// Table 001 offsets.
constexpr int32_t kNumberOffset = front_page::DECL_NUM.offset;
constexpr int32_t kNumberLength = front_page::DECL_NUM.length;     // 4 digits
constexpr int32_t kCodeLength = front_page::KEY_DECL_CODE.length;  // tax code and key suffix

void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

// Empty parts are kept: "a~~b" gives "a", "", "b"; a text without "~" gives one part.
std::vector<std::string> SplitParts(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('~', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Reads the status record of the declaration whose number is table 001's KeyPadre and
// tells whether it is closed. The current table becomes 001 again.
bool HitIsClosed() {
  bool isNew = false;
  ReadStatusRecord(isNew);
  bool closed = StatusRecordClosed();
  // ReadStatusRecord leaves the status table current, so table 001 is selected again for the next
  // lookup read.
  MakeCurrent(kDeclarationTable);
  return closed;
}

// Table 001's KeyPadre := the number of the record in its buffer.
void AdoptNumberOfRecord() {
  // The substring position is 1-based, hence the plus one on the offset.
  archive::SetKeyPadre(kDeclarationTable, archive::GetSubstring(kDeclarationTable, kNumberOffset + 1, kNumberLength));
}

// Reads a noted hit again by its position and makes it the current declaration.
void ReadAgainAt(const std::string& position) {
  MakeCurrent(kDeclarationTable);
  std::string key_back;
  // A failed read leaves KeyPadre as the last hit set it, which is the noted hit.
  if (archive::ReadDirect(position, kLookupKey, key_back) == recman::status::kSuccess) AdoptNumberOfRecord();
}

}  // namespace

// ---- Declaration code and lookup key ----

bool IsValidTaxCode(const std::string& declarationCode, int16_t& kind) {
  std::string tax_code = platform::Trim(declarationCode.substr(0, front_page::TAX_CODE.length));
  // `kind` is set before the length checks, so a wrong-length code with a non-blank tax part still
  // reports 10.
  kind = tax_code.empty() ? 0 : 10;
  if (declarationCode.size() != static_cast<size_t>(kCodeLength) || tax_code.empty()) return false;
  bool starts_with_digit = tax_code[0] >= '0' && tax_code[0] <= '9';
  // A tax code starting with a digit must have 11 characters, for example "01234567890"; any other
  // start needs 16.
  return tax_code.size() == (starts_with_digit ? 11u : 16u);
}

std::string MakeDeclarationKeyText(int16_t type, int16_t index, const std::string& simulationMarker) {
  // For type 2 and index 5 the text is "0~2~0~0~0~~~~" plus the marker key plus "~0~0~5".
  return "0~" + std::to_string(type) + "~0~0~0~~~~" + rowcopy::SimulationMarkerKey(simulationMarker) + "~0~0~" +
         std::to_string(index);
}

std::string PackDeclarationKey(const std::string& keyText, const std::string& first, const std::string& type,
                               const std::string& third, const std::string& fourth) {
  std::vector<std::string> parts = SplitParts(keyText);
  // Missing parts become empty and parts beyond the twelfth are dropped.
  parts.resize(12);
  const std::string* replacements[4] = {&first, &type, &third, &fourth};
  for (size_t i = 0; i < 4; ++i)
    if (!replacements[i]->empty()) parts[i] = *replacements[i];

  std::string key;
  for (size_t i = 0; i < 12; ++i) {
    const std::string& part = parts[i];
    switch (i + 1) {
      case 6:
      case 9:
        // Only the first character of a longer part is kept.
        key += part.empty() ? std::string(" ") : part.substr(0, 1);
        break;
      case 7:
      case 8:
        if (part.empty()) {
          key += std::string(8, ' ');
        } else {
          std::string date = part;
          date.resize(8, ' ');
          // DDMMYYYY becomes YYYYMMDD; a short part is padded with blanks first, so the substr
          // calls stay in range.
          key += date.substr(4, 4) + date.substr(2, 2) + date.substr(0, 2);
        }
        break;
      default:
        // The eight integer parts give 16 bytes, the two single characters 2 and the two dates 16,
        // which makes the 34-byte prefix.
        key += archive::MKI(Int16Value(part));
        break;
    }
  }
  return key;
}

// ---- The lookup ----

int16_t FindDeclaration(const std::string& keyText, const std::string& declarationCode, std::string& position) {
  MakeCurrent(kDeclarationTable);
  std::string code = declarationCode;
  // The code is padded or cut to exactly 17 characters so the full key has a fixed length.
  code.resize(kCodeLength, ' ');
  // Parts 1, 3 and 4 are forced to "0", while the type comes from the key text.
  std::string key = PackDeclarationKey(keyText, "0", "", "0", "0") + code;
  std::string key_back;
  return archive::ReadEqual(position, kLookupKey, key, key_back);
}

LookupResult LookUpDeclaration(const std::string& declarationCode, int16_t declarationType,
                               const std::string& simulationMarker) {
  std::string position;
  std::string noted;  // the position of the last declaration found
  bool open_hit = false;
  // Looks for the declaration of `type` and `index`; notes a hit and whether it is open.
  auto probe = [&](int16_t type, int16_t index) {
    const int16_t status =
        FindDeclaration(MakeDeclarationKeyText(type, index, simulationMarker), declarationCode, position);
    // Only an archive fault stops the run; a key that is not found simply makes no hit.
    StopOnArchiveFault(status, kDeclarationTable);
    if (status != recman::status::kSuccess) return;
    AdoptNumberOfRecord();
    noted = position;
    // Each hit overwrites `noted`, so the last hit wins, and an open hit ends both loops.
    open_hit = !HitIsClosed();
  };

  if (declarationType >= 1 && declarationType <= 4) {
    const int16_t status =
        FindDeclaration(MakeDeclarationKeyText(declarationType, 0, simulationMarker), declarationCode, position);
    StopOnArchiveFault(status, kDeclarationTable);
    // A match of the given type at index 0 is taken at once, without any closed test.
    if (status == recman::status::kSuccess) {
      AdoptNumberOfRecord();
      return LookupResult::kFound;
    }
    // The given type is probed again with index 0, which misses just as before; only the other
    // types can add hits.
    for (int16_t k = 1; k <= 4 && !open_hit; ++k) probe(k, 0);
    if (noted.empty()) return LookupResult::kNotFound;
    ReadAgainAt(noted);
    return open_hit ? LookupResult::kOpenOtherType : LookupResult::kClosedOtherTypes;
  }

  // With no type, up to 4 × 100 = 400 reads are made, stopping at the first open hit.
  for (int16_t k = 1; k <= 4 && !open_hit; ++k) {
    for (int16_t i = 0; i <= kLastIndex && !open_hit; ++i) probe(k, i);
  }
  if (noted.empty()) return LookupResult::kNotFound;
  ReadAgainAt(noted);
  // Returns kFound even when every hit was closed, since no type was asked for.
  return LookupResult::kFound;
}

int16_t CurrentDeclarationNumber() {
  return Int16Value(archive::GetSubstring(kDeclarationTable, kNumberOffset + 1, kNumberLength));
}

}  // namespace run
