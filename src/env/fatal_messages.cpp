/*
 * Holds the fixed set of message numbers that end the run and answers, by linear search, whether a
 * number is one of them.
 */
#include "env/fatal_messages.h"

#include <algorithm>
#include <array>

#include "archive/record_files.h"
#include "env/user_management.h"

namespace env {
namespace {

// Eleven entries; their order does not change what EndsTheRun answers.
constexpr std::array<int32_t, 11> kFatalMessages = {
    archive::kMsgDiskFull,      kMsgLogWriteFailed,       kMsgArchiveUnusable,     kMsgWorkstationWaitEnded,
    kMsgArchiveServerFault,     kMsgLogCreateFailed,      kMsgExportChanged,       kMsgExportChangedWhileRead,
    kMsgCallFailed,             kMsgProgramMissing,       kMsgTooManyUsers,
};

}  // namespace

std::span<const int32_t> FatalMessages() { return kFatalMessages; }

bool EndsTheRun(int32_t number) {
  return std::find(kFatalMessages.begin(), kFatalMessages.end(), number) != kFatalMessages.end();
}

}  // namespace env
