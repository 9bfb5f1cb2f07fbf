// Section A (table 011): the taxpayer's general VAT data of a declaration and module,
// filled from the IVADAT record: the first block (copied into a new record, or on
// request), the fields copied every time, and, for declarations whose front page
// enables it, an optional block with a single-value branch and a count-and-amounts
// branch (the latter for the main module only).
#pragma once

#include <cstdint>
#include <string_view>

namespace sections {

struct SectionState;

// Copies the IVADAT record into table 011's buffer. `accumulate` is run argument 6,
// `isNew` the record-new flag, `moduleNumber` 0 for the main module. `valueFlag` and
// `blockFlag` are set when branch 1 and branch 2 of the optional block are written (the
// caller clears them first) and are handed on to RegisterSectionA.
void TransferSectionA(SectionState& state, std::string_view accumulate, bool isNew, int16_t moduleNumber,
                      bool& valueFlag, bool& blockFlag);

// Registers the fields of table 011 the transfer copied. `fullList` is false only in the
// section list of a regime-3 main module.
void RegisterSectionA(SectionState& state, std::string_view accumulate, bool isNew, bool fullList, bool valueFlag,
                      bool blockFlag);

}  // namespace sections
