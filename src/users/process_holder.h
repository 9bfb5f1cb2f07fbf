// The processes of this machine that hold rows of the users database: a process is
// named by host name, boot id (/proc/sys/kernel/random/boot_id), pid and the pid's
// start time (field 22 of /proc/<pid>/stat), so that a pid reused after the holder
// ended, or a holder of an earlier boot, is not taken for it.
#pragma once

#include <cstdint>

#include "users/sql_connection.h"

namespace users {

// The holder values of process `pid` of this machine (key: the pid's start time, -1
// when no such process runs).
HolderValues ProcessHolder(int64_t pid);

// Whether the process `holder` names still runs. A process of another host cannot be
// checked and counts as running.
bool ProcessRuns(const HolderValues& holder);

}  // namespace users
