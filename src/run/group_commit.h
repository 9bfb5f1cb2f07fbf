// Group commit for a run: the record manager commits the units of the export records
// in groups (recman/unit_of_work.h), so that the disk is waited for a few times a
// second instead of once per file and record, and the run's rows follow the groups'
// commits: a row carries its transferred mark only once its group is on disk.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "recman/unit_of_work.h"

namespace run {

// The environment variable that sets the group limits: unset or empty, 300 records or
// 250 ms; "0", every record commits alone; "<records>,<milliseconds>" (both > 0).
inline constexpr const char* kGroupCommitVariable = "DATMOVE_GROUP_COMMIT";

// The limits that `text` (the variable's value, null when unset) gives; nothing for
// "0". Text that is not one of the forms above gives the default limits.
std::optional<recman::GroupLimits> GroupLimitsFrom(const char* text);

// While it lives, the record manager commits in groups of the limits above (the rows
// follow through the transfer's group listener, ExportTransfer), and a message that
// ends the run first gives up the current record's unit and commits the records before
// it. `before_end` is the env state's hook for that (ShutdownState).
class GroupCommitScope {
 public:
  explicit GroupCommitScope(std::function<void()>& before_end);
  // The fatal-message hook goes, and group commit with it unless units still wait
  // (they are committed by the record manager's stop).
  ~GroupCommitScope();
  GroupCommitScope(const GroupCommitScope&) = delete;
  GroupCommitScope& operator=(const GroupCommitScope&) = delete;

  // Commits the last group: the end of the transfer. A commit that fails ends the run
  // as an archive fault does (its rows are then written as not saved).
  void EndGroups();

 private:
  std::function<void()>& before_end_;
};

}  // namespace run
