// The section sequence of an IVADAT record: from the declaration's regime and the
// record's module kind and number it decides which sections of the return are written,
// runs each section's transfer and registration routine in order, stores the changed
// section records, stamps the declaration status record and writes the record's row of
// the import log (kinds 1, 2, 3, 4, 6 and 11).
#pragma once

#include <cstdint>
#include <string>

#include "run/run_context.h"
#include "run/transfer_loop.h"

namespace run {

// What the transfer loop hands over for one IVADAT record. When it is called the
// declaration has been found and locked (when locks are in use) and read again into
// table 001 (its KeyPadre set), the record is loaded in export table 802, its status
// record is in table 088, the current module is 0 and the log's T and S columns are set.
struct IvadatRecord {
  const RunContext* context = nullptr;
  RunMemories* memories = nullptr;
  int16_t declaration_number = 0;
  std::string declaration_code;  // 17 characters
  std::string state_key;         // the declaration-state memory key of the record
  int16_t regime = 0;            // table 001 field at offset 74
  bool status_is_new = false;    // the status record was not stored yet
};

// Transfers the record's sections and writes its row. Returns true when the main row
// (kind 1 or 2 of a main module) was written: the taxpayer's XML file is copied after
// the declaration is unlocked.
bool TransferIvadatRecord(const IvadatRecord& record);

}  // namespace run
