// What the section layer works on and keeps for one run: the record sets (the loaded
// export record and the archive tables'), the flags of the section being transferred and
// the register of transferred fields. The run owns one (run::RunState) and hands it to
// the section sequence, the record imports and the front page's register sink; the
// section routines receive it from the sequence. Tests build their own.
#pragma once

#include "archive/record_sets.h"
#include "sections/conventions.h"
#include "sections/register.h"

namespace sections {

struct SectionState {
  // The section layer's record sets are those of `archive`, which must outlive it.
  explicit SectionState(archive::ArchiveState& archive) : records(archive) {}

  archive::RecordSets records;
  SectionFlags flags;
  // Reads `flags` (the force-data flag) when it merges and `records` for the fields it
  // enters: declared after them.
  Register transfer_register{flags, records};
};

}  // namespace sections
