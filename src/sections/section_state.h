// What the section layer keeps for one run: the flags of the section being transferred
// and the register of transferred fields. The run owns one (run::RunState) and hands it
// to the section sequence, the record imports and the front page's register sink; the
// section routines receive it from the sequence. Tests build their own.
#pragma once

#include "sections/conventions.h"
#include "sections/register.h"

namespace sections {

struct SectionState {
  SectionFlags flags;
  // Reads `flags` (the force-data flag) when it merges: declared after them.
  Register transfer_register{flags};
};

}  // namespace sections
