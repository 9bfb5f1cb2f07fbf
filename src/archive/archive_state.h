// The archive layer's state for one run: the archive context, the form context, the
// field dictionary, the open record files' position blocks, the record sets with the
// current table, and the services other layers install (message raiser, fatal end,
// store hooks...). The run owns one (run::RunState); each tool, bench and test program
// owns its own, and a test may bind a fresh one for itself.
//
// The archive's calls keep the shape of the program they come from: `RecordSetOf`,
// `Context()`, the record-buffer calls take no state argument and are reached from
// every layer above, often several calls deep. So they use the state bound by an
// ArchiveStateBinding, which its owner holds for as long as the run (or test) lasts.
// Calling into the archive with no state bound is a programming error: the process
// ends at once with a message naming it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/dictionary_state.h"
#include "archive/file_utilities.h"
#include "archive/form_context.h"
#include "archive/notify.h"
#include "archive/record_files.h"
#include "archive/record_set_registry_state.h"
#include "archive/store_hooks.h"

namespace archive {

// What the layers above install into the archive at start-up; each empty entry means
// the archive's own default (see the setter of each).
struct ArchiveServices {
  MessageRaiser message_raiser = nullptr;        // SetMessageRaiser
  MessageLoader message_loader = nullptr;        // SetMessageLoader
  FatalEnd fatal_end = nullptr;                  // SetDictionaryFatalEnd
  RecordManagerCall record_manager = nullptr;    // SetRecordManagerCall
  FillKeyFieldsHook fill_key_fields;             // SetFillKeyFieldsHook
  MergeForcedFieldsHook merge_forced_fields;     // SetMergeForcedFieldsHook
  FreeSpaceQuery free_space;                     // SetFreeSpaceQuery
  int temporary_file_process_id = 0;             // SetTemporaryFileProcessId
};

// The last free-space answer of a drive that had plenty (FreeSpaceCheck): inserts
// within a second of it do not ask again.
struct FreeSpaceMemo {
  std::string drive;
  double bytes = 0;
  std::chrono::steady_clock::time_point at{};
};

struct ArchiveState {
  ArchiveContext context;                          // Context()
  ClsFrm form;                                     // FormContext()
  internal::DictionaryState dictionary;            // the loaded field dictionary
  std::vector<std::string> position_blocks;        // by file number; empty = closed
  internal::RecordSetRegistryState record_sets;    // record_set_registry.h
  ArchiveServices services;
  FreeSpaceMemo free_space_memo;
};

// Binds `state` as the archive's state while the binding lives; the state bound before
// it (or none) comes back when it goes. `state` must outlive the binding.
class ArchiveStateBinding {
 public:
  explicit ArchiveStateBinding(ArchiveState& state);
  ~ArchiveStateBinding();
  ArchiveStateBinding(const ArchiveStateBinding&) = delete;
  ArchiveStateBinding& operator=(const ArchiveStateBinding&) = delete;

 private:
  ArchiveState* previous_;
};

// The bound state. With none bound the process ends with a message (a programming
// error, never a consequence of input).
ArchiveState& BoundArchiveState();

}  // namespace archive
