// Section H (table 024): sixteen pairs of opposite amounts, one further amount and one
// list value from the IVADAT record. In accumulate mode each pair is netted: after the
// exported amounts are added to the stored ones only the difference remains, on the
// side where it is positive. Table 023 belongs to the section only through the run,
// which prepares, stores and marks it together with table 024.
#pragma once

#include <string_view>

namespace sections {

struct SectionState;

// `accumulate` is run argument 6, `isNew` the record-new flag of table 024.
void TransferSectionH(SectionState& state, std::string_view accumulate, bool isNew);
// Registers fields 43, 42, the first amounts (10, 12, ..., 40), then the second amounts
// (11, 13, ..., 41) of table 024.
void RegisterSectionH(SectionState& state);

}  // namespace sections
