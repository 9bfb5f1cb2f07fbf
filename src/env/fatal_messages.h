// The numbered messages that end the run: once such a box is closed the program shuts
// down (Shutdown, exit status 2). The program decides it by number; the message file
// gives each entry only its look (the style of its box).
#pragma once

#include <cstdint>
#include <span>

namespace env {

// An export file changed after the examination and records of it were not transferred
// (%1 the name, %2 and %3 the first and last record not transferred, from 1).
constexpr int32_t kMsgExportChanged = 95178;
// An export file changed while its records were read, all of those examined, or had
// none (%1 the name, %2 the records read).
constexpr int32_t kMsgExportChangedWhileRead = 95179;
// A log cannot be written to the end (%1 the log's path, %2 the system's description of
// the fault, a full disk for one).
constexpr int32_t kMsgLogWriteFailed = 95152;
// A log cannot be created (%1 the log's path, %2 its host path, %3 the system's
// description of the fault).
constexpr int32_t kMsgLogCreateFailed = 95171;
// A record file cannot be used (%1 record file, %2 table, %3 status).
constexpr int32_t kMsgArchiveUnusable = 95160;
// A unit lock wait reached its limit (%1 seconds waited, %2 the lock, %3 its holder).
constexpr int32_t kMsgWorkstationWaitEnded = 95162;
// The archive server refused a record file (%1 record file, %2 table, %3 status, %4 the
// server's text).
constexpr int32_t kMsgArchiveServerFault = 95163;

// Every message that ends the run: the ones above, the full disk under the archive
// (archive::kMsgDiskFull) and user management's errors (kMsgCallFailed,
// kMsgProgramMissing, kMsgTooManyUsers of user_management.h).
std::span<const int32_t> FatalMessages();
bool EndsTheRun(int32_t number);

}  // namespace env
