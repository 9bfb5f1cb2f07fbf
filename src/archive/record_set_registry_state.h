// What the record-set registry keeps: the record sets and the current table, buffer and
// module. Internal to the archive layer: other code uses record_set_registry.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "archive/record_set.h"

namespace archive::internal {

struct RecordSetRegistryState {
  std::vector<std::unique_ptr<ClsRs>> owned;
  std::vector<ClsRs*> index;
  std::map<int16_t, ClsRs*> by_table;
  ClsRs* current = nullptr;
  int16_t current_table = 0;
  int16_t current_buffer = 1;
  int16_t current_module = 0;
  // Record sets released by CloseRecordSets, freed only with the state: a fatal end
  // releases them and then returns through frames that may still refer to one.
  std::vector<std::unique_ptr<ClsRs>> retired;
};

// RecordSetOf for a table > 0 on `registry`: made current with `bufferNumber`; a table
// without record set reports message 90042 and yields nullptr.
ClsRs* SelectRecordSet(RecordSetRegistryState& registry, int16_t bufferNumber, int16_t table);

}  // namespace archive::internal
