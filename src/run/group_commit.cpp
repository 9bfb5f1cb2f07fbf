#include "run/group_commit.h"

#include <cstdlib>
#include <string>

#include "archive/record_files.h"
#include "run/archive_faults.h"
#include "run/declaration_lookup.h"

namespace run {

std::optional<recman::GroupLimits> GroupLimitsFrom(const char* text) {
  const recman::GroupLimits defaults;
  if (text == nullptr || *text == '\0') return defaults;
  const std::string value = text;
  if (value == "0") return std::nullopt;
  const size_t comma = value.find(',');
  if (comma == std::string::npos) return defaults;
  char* end = nullptr;
  const long units = std::strtol(value.c_str(), &end, 10);
  if (end != value.c_str() + comma || units <= 0) return defaults;
  const long ms = std::strtol(value.c_str() + comma + 1, &end, 10);
  if (*end != '\0' || ms <= 0 || end == value.c_str() + comma + 1) return defaults;
  recman::GroupLimits limits;
  limits.max_units = static_cast<int>(units);
  limits.max_age = std::chrono::milliseconds(ms);
  return limits;
}

GroupCommitScope::GroupCommitScope(std::function<void()>& before_end) : before_end_(before_end) {
  recman::SetGroupCommit(GroupLimitsFrom(std::getenv(kGroupCommitVariable)));
  before_end_ = [] {
    // The record being transferred is given up; the records before it are kept.
    (void)archive::AbortTransaction();  // none open: nothing to give up
    recman::CommitGroupCall();
  };
}

// What is still pending here (an exception on the way out) is committed by the record
// manager's stop; group commit stays on for it.
GroupCommitScope::~GroupCommitScope() {
  before_end_ = nullptr;
  if (!recman::GroupPending()) recman::SetGroupCommit(std::nullopt);
}

void GroupCommitScope::EndGroups() {
  StopOnArchiveFault(static_cast<int16_t>(recman::CommitGroupCall()), kDeclarationTable);
}

}  // namespace run
