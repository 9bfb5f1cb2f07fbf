// The section routines' side of the row copy engine (rowcopy/copy_rows.h): the contexts
// a section table and a record import copy under, and the registration of what a
// section copied. A section routine lists its mapping as an array of CopyRow and applies
// it with the engine's ApplyRows:
//
//   ApplyRows(kAlways, MakeCopyContext(state, 11, AccumulateOn(accumulate), OptionCondition(option5, status)));
#pragma once

#include <cstdint>
#include <span>

#include "rowcopy/copy_rows.h"
#include "sections/conventions.h"
#include "sections/section_state.h"

namespace sections {

using rowcopy::Amount;
using rowcopy::ApplyRow;
using rowcopy::ApplyRows;
using rowcopy::ConstantInteger;
using rowcopy::ConstantText;
using rowcopy::CopyKind;
using rowcopy::CopyRow;
using rowcopy::ExportRow;
using rowcopy::FieldStep;
using rowcopy::Flag;
using rowcopy::Integer;
using rowcopy::kTwoDecimals;
using rowcopy::kWholeAmount;
using rowcopy::ListInteger;
using rowcopy::NumberAsText;
using rowcopy::NumericText;
using rowcopy::PaddedNumericText;
using rowcopy::RowGroup;
using rowcopy::RowRun;
using rowcopy::RowValue;
using rowcopy::StepBetween;
using rowcopy::Text;
using rowcopy::ToInteger16;

// The engine's context with the section state whose success flag it clears and whose
// register RegisterCopiedFields enters.
struct CopyContext : rowcopy::CopyContext {
  SectionState* state = nullptr;
};

// The context for a section table: source the IVADAT record set, dest the record set of
// `destTable` (both taken from state.records without changing the current table), every
// exported value checked.
CopyContext MakeCopyContext(SectionState& state, int16_t destTable, bool accumulate = false, bool optionRows = false);

// The context of a record import: source the record set of export table `sourceTable`
// (803 to 807), dest that of `destTable`, and values written as exported: no value
// passes CheckExportField, so neither the module kind nor a field's mask refuses one
// and the section success flag is left alone. Taken from state.records without changing
// the current table; a table without record set gives nullptr.
CopyContext MakeImportContext(SectionState& state, int16_t sourceTable, int16_t destTable);

// Registers the destination field of every row that has one, in row order, skipping
// option rows when !ctx.optionRows (for sections that register what they copy, in the
// order they copy it), in the register of ctx.state. The table is ctx.dest's.
void RegisterCopiedFields(std::span<const CopyRow> rows, const CopyContext& ctx, bool onlyIfFilled = false);

}  // namespace sections
