// The one way to change the current table for a while: a guard that makes the table
// current at its construction current again when it goes out of scope.
#pragma once

#include <cstdint>

#include "archive/record_set_registry.h"

namespace archive {

class CurrentTableGuard {
 public:
  // How the table comes back.
  enum class Restore {
    kTableOnly,  // SetCurrentTable: the current buffer and the buffer selections stay
    kRecordSet,  // when there was a current table: RecordSetOf(CurrentBuffer(), table),
                 // which also selects the current buffer in its record set
    kRecordSetWhenOpen,  // as kRecordSet when the table has a record set, else as
                         // kTableOnly (no message for a table without one)
  };

  explicit CurrentTableGuard(Restore restore = Restore::kTableOnly) : saved_(CurrentTable()), restore_(restore) {}
  ~CurrentTableGuard() {
    if (!active_) return;
    const bool open = saved_ > 0 && (restore_ == Restore::kRecordSet || FindRecordSet(saved_) != nullptr);
    if (restore_ == Restore::kTableOnly || (restore_ == Restore::kRecordSetWhenOpen && !open)) {
      SetCurrentTable(saved_);
    } else if (open) {
      RecordSetOf(CurrentBuffer(), saved_);
    }
  }
  CurrentTableGuard(const CurrentTableGuard&) = delete;
  CurrentTableGuard& operator=(const CurrentTableGuard&) = delete;

  // The table current at construction.
  int16_t Saved() const { return saved_; }
  // Leaves the current table as it is when the guard goes.
  void Dismiss() { active_ = false; }

 private:
  int16_t saved_;
  Restore restore_;
  bool active_ = true;
};

}  // namespace archive
