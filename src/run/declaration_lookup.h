// The lookup of a taxpayer's declaration in the declaration list (table 001): the check
// of the record's declaration code, the packing of the lookup key (key 22) and the
// search over declaration types and indexes that finds the declaration a record is for.
#pragma once

#include <cstdint>
#include <string>

#include "archive/schema.h"

namespace run {

// The declaration list.
constexpr int16_t kDeclarationTable = schema::front_page::kTable;

// ---- Declaration code and lookup key ----

// True when the declaration code is 17 characters long and the tax code in its first
// 16, trimmed of blanks, is not empty and has 11 characters when it starts with a digit,
// 16 otherwise. `kind` := 0 when the trimmed tax code is empty, else 10.
bool IsValidTaxCode(const std::string& declarationCode, int16_t& kind);

// The "~"-separated key text of the table-001 lookup: twelve parts 0, type, 0, 0, 0,
// (empty), (empty), (empty), the simulation marker as a declaration keeps it ("X" for
// any marker that is not blank, rowcopy::SimulationMarkerKey), 0, 0, index.
std::string MakeDeclarationKeyText(int16_t type, int16_t index, const std::string& simulationMarker);

// Packs a key text part by part: parts 1 to 5 and 10 to 12 as 2-byte integers
// (Int16Value: the leading number, rounded), parts 6 and 9 as one character (blank when
// empty), parts 7 and 8 as 8-character day-month-year dates turned year first (8 blanks
// when empty). `first`, `type`, `third` and `fourth`, when not empty, replace parts 1 to
// 4. Missing parts count as empty. The result is the 34-byte prefix of key 22 of table
// 001.
std::string PackDeclarationKey(const std::string& keyText, const std::string& first, const std::string& type,
                               const std::string& third, const std::string& fourth);

// ---- The lookup ----

// ReadEqual on table 001, key 22, with the packed key followed by the 17-character
// declaration code; the record manager's status (0 = found, the record then stands in
// table 001's record set). `position` receives the record's position when found.
int16_t FindDeclaration(const std::string& keyText, const std::string& declarationCode, std::string& position);

// How a lookup ended.
enum class LookupResult {
  kFound,
  kNotFound,
  kOpenOtherType,     // only an open declaration of another type
  kClosedOtherTypes,  // only closed declarations of other types
};

// Looks the declaration of a record up (type 1..4 given, or 0) and leaves the chosen
// record in table 001's record set, read again by its position, with its number as
// table 001's KeyPadre (also for the two "other type" results, whose record is the
// open one or the last closed one). The closed test reads each hit's status record. A
// read that fails with an archive fault ends the run (StopOnArchiveFault).
LookupResult LookUpDeclaration(const std::string& declarationCode, int16_t declarationType,
                               const std::string& simulationMarker);

// The number of the declaration whose record stands in table 001 (offset 12, 4 digits,
// read as a number).
int16_t CurrentDeclarationNumber();

}  // namespace run
