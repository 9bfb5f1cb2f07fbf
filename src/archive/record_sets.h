// The record sets of one archive state, as the routines that work on them receive them:
// the front page, the section routines and the record imports take a RecordSets (or a
// state holding one) instead of reaching for the bound archive state, so that what a
// routine reads and writes shows in its signature. The record operations themselves
// (reads and stores of the current table, record_files.h) stay the archive's own calls.
#pragma once

#include <cstdint>

#include "archive/record_set.h"

namespace archive {

struct ArchiveState;

class RecordSets {
 public:
  // The record sets of `state`, which must outlive this object.
  explicit RecordSets(ArchiveState& state) : state_(&state) {}

  // The record set of `table` with the current buffer selected; the current table is
  // left as it is. nullptr when the table has no record set (no message).
  ClsRs* Find(int16_t table) const;
  // Whether `table` has a record set.
  bool Has(int16_t table) const;
  // The record set of `table` made the current table at the current buffer
  // (RecordSetOf); nullptr, message 90042 and the current table unchanged when the
  // table has no record set.
  ClsRs* Select(int16_t table) const;
  // The loaded export record of the IVADAT file: its record set with the current buffer
  // selected, nullptr when it is not open.
  const ClsRs* Ivadat() const;
  // The current table, and its record set with the current buffer selected (nullptr when
  // no table is current).
  int16_t CurrentTable() const;
  ClsRs* Current() const;

  // The archive state these record sets belong to.
  ArchiveState& state() const { return *state_; }

 private:
  ArchiveState* state_;
};

}  // namespace archive
