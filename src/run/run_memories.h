// The two memories that live for a whole run: what a declaration's IVADAT record left
// (its closed flag), read by the later files' records of the declaration, and which
// declarations' old detail records this run has deleted already.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace run {

struct RunMemories {
  // Declaration-state memory. Key: declaration code + declaration type (decimal) +
  // simulation marker. Value: the closed flag the declaration had when its IVADAT record
  // was transferred ("" when the status letter was "T" or "M"). The first entry of a key
  // stays.
  std::map<std::string, std::string> declaration_states;
  // Cleared-detail memory: declaration number (4 digits) + source letter ("V", "I",
  // "P") once the declaration's old detail records were deleted in this run.
  std::set<std::string> cleared_details;

  // The remembered closed flag of a key ("" when absent).
  std::string RememberedClosedFlag(const std::string& key) const;
  // Adds the entry unless the key is present.
  void RememberState(const std::string& key, const std::string& closedFlag);

  // Adds a cleared-detail entry; true when it is new (the old records are to be deleted
  // now, in the current record's unit of work).
  bool NoteCleared(const std::string& entry);
  // The current record's unit was taken back, and the deletions with it: the entries it
  // added go too. Then, and at the start of every record, the record has added none.
  void ForgetClearedInUnit();
  void StartUnit() { cleared_in_unit_.clear(); }

 private:
  std::vector<std::string> cleared_in_unit_;
};

// The memory key of a record: declaration code + type as decimal text + the marker as
// a declaration keeps it ("X" for any marker that is not blank, else one blank).
std::string DeclarationStateKey(const std::string& declarationCode, int16_t declarationType,
                                const std::string& simulationMarker);

}  // namespace run
