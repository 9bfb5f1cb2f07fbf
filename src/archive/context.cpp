/*
 * Builds a company archive path from the context's folders, and reaches the context through the
 * bound archive state, so that call ends the process when none is bound.
 */
#include "archive/context.h"

#include "archive/archive_state.h"

namespace archive {

std::string ArchiveContext::UserArchivePath(const std::string& code) const {
  std::string pattern = archive_drive + CompanyFolderPattern();
  size_t at = pattern.rfind("xxx");
  if (at != std::string::npos) pattern.replace(at, 3, code.empty() ? "001" : code);
  return pattern;
}

ArchiveContext& Context() { return BoundArchiveState().context; }

}  // namespace archive
