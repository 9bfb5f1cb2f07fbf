/*
 * Gives routines a view of one archive state's record-set registry. Find and Current select the
 * state's current buffer in the set they return, Select defers to SelectRecordSet so that the
 * current table changes, and Has only checks whether a set exists.
 */
#include "archive/record_sets.h"

#include "archive/archive_state.h"
#include "archive/schema.h"

namespace archive {

ClsRs* RecordSets::Find(int16_t table) const {
  const internal::RecordSetRegistryState& sets = state_->record_sets;
  auto found = sets.by_table.find(table);
  if (found == sets.by_table.end()) return nullptr;
  // The buffer is selected on every lookup, so the caller always reads the registry's current
  // buffer.
  found->second->NumBuffer(sets.current_buffer);
  return found->second;
}

bool RecordSets::Has(int16_t table) const { return state_->record_sets.by_table.count(table) != 0; }

ClsRs* RecordSets::Select(int16_t table) const {
  internal::RecordSetRegistryState& sets = state_->record_sets;
  return internal::SelectRecordSet(sets, sets.current_buffer, table);
}

const ClsRs* RecordSets::Ivadat() const { return Find(schema::ivadat::kTable); }

int16_t RecordSets::CurrentTable() const { return state_->record_sets.current_table; }

ClsRs* RecordSets::Current() const {
  const internal::RecordSetRegistryState& sets = state_->record_sets;
  if (sets.current != nullptr) sets.current->NumBuffer(sets.current_buffer);
  return sets.current;
}

}  // namespace archive
