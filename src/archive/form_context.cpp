/*
 * Gives access to the form context held in the bound archive state.
 */
#include "archive/form_context.h"

#include "archive/archive_state.h"

namespace archive {

ClsFrm& FormContext() { return BoundArchiveState().form; }

}  // namespace archive
