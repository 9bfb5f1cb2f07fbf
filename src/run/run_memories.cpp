#include "run/run_memories.h"

#include "rowcopy/text_rules.h"

namespace run {

std::string RunMemories::RememberedClosedFlag(const std::string& key) const {
  auto found = declaration_states.find(key);
  return found == declaration_states.end() ? "" : found->second;
}

void RunMemories::RememberState(const std::string& key, const std::string& closedFlag) {
  declaration_states.emplace(key, closedFlag);
}

bool RunMemories::NoteCleared(const std::string& entry) {
  if (!cleared_details.insert(entry).second) return false;
  cleared_in_unit_.push_back(entry);
  return true;
}

void RunMemories::ForgetClearedInUnit() {
  for (const std::string& entry : cleared_in_unit_) cleared_details.erase(entry);
  cleared_in_unit_.clear();
}

std::string DeclarationStateKey(const std::string& declarationCode, int16_t declarationType,
                                const std::string& simulationMarker) {
  // The marker as the declaration keeps it, so that records finding one declaration share
  // one entry whatever non-blank letter they carry.
  const std::string marker = rowcopy::SimulationMarkerKey(simulationMarker);
  return declarationCode + std::to_string(declarationType) + (marker.empty() ? " " : marker);
}

}  // namespace run
