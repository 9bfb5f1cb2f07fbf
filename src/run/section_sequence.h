// The section sequence of an IVADAT record: from the declaration's regime and the
// record's module kind and number it decides which sections of the return are written,
// runs each section's transfer and registration routine in order, stores the changed
// section records, stamps the declaration status record and writes the record's row of
// the import log (kinds 1, 2, 3, 4, 6 and 11).
//
// Section lists, in order (marks of a main module go to table 088, of an intercalare to
// its table-055 record):
//   regime 1, main module      A C E F J H M K L O T Prosp:A Prosp:B Prosp:C Prosp:D Prosp:Acq
//   regime 2, main module      A E F J H M K L O T Prosp:B Prosp:D Prosp:Acq
//   regime 3, main module      A C H M K L O T
//   regime 3, intercalare 1    A E F J L Prosp:A Prosp:B Prosp:C Prosp:D Prosp:Acq
//   regime 3, intercalare 2    A E F J L Prosp:B Prosp:D Prosp:Acq
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/run_context.h"
#include "sections/section_state.h"

namespace run {

struct RunMemories;
class OutcomeLogs;

// What the transfer loop hands over for one IVADAT record. When it is called the
// declaration has been found and locked (when locks are in use) and read again into
// table 001 (its KeyPadre set), the record is loaded in export table 802, its status
// record is in table 088, the current module is 0 and the log's T and S columns are set.
struct IvadatRecord {
  const RunContext* context = nullptr;
  RunMemories* memories = nullptr;
  OutcomeLogs* logs = nullptr;
  sections::SectionState* sections = nullptr;  // the run's section flags and register
  int16_t declaration_number = 0;
  std::string declaration_code;  // 17 characters
  std::string state_key;         // the declaration-state memory key of the record
  int16_t regime = 0;            // table 001 field at offset 74
  bool status_is_new = false;    // the status record was not stored yet
};

// Transfers the record's sections and writes its row. Returns true when the main row
// (kind 1 or 2 of a main module) was written: the taxpayer's XML file is then copied
// after the declaration is unlocked (the transfer loop does it).
bool TransferIvadatRecord(const IvadatRecord& record);

// ---- The rules, on their own ----

// The declaration may be changed: it is not closed, or the status letter (upper-cased)
// is "T" or "M".
bool DeclarationMayChange(bool closed, std::string_view statusLetter);

// The import status a transfer leaves in table 088 offset 179 and whether it reopens the
// declaration (clears its closed flag): "X" -> "P"; "T" -> "P", reopened; "M" on a
// closed declaration -> "P", reopened; anything else -> "X".
struct ImportStatus {
  std::string value;
  bool reopen = false;
};
ImportStatus ImportStatusFor(std::string_view statusLetter, bool closed);

// Appends a section's name to the untransferred list. With a `shortName` (the prospects)
// the long name is appended only while "Prosp" does not occur in the list (in any case),
// the short one otherwise; without one, `name` is appended.
void AppendUntransferred(std::string& list, std::string_view name, std::string_view shortName = {});

// The section lists, as their long list names joined ("A C E F J ... Prosp:Acq ").
enum class SectionList { kRegime1Main, kRegime2Main, kRegime3Main, kIntercalareKind1, kIntercalareKind2 };
std::string SectionListText(SectionList list);

}  // namespace run
