// Which record store holds the archive: the embedded SQLite files (the default, needs
// nothing) or a PostgreSQL database named by a libpq connection string or URI.
//
// The setting: $DATMOVE_RECORD_STORE when it is set (even to empty text, which names the
// files), otherwise the text value "RecordStore" under
// HKEY_LOCAL_MACHINE\SOFTWARE\ZizuDovazOvav_Ezaz\datmove in the machine root's registry.
// The setting never holds a password: libpq takes it from the password file
// (~/.pgpass or $PGPASSFILE) or the service file, as every PostgreSQL client does.
#pragma once

#include <string>

namespace recman {

inline constexpr const char* kRecordStoreVariable = "DATMOVE_RECORD_STORE";
inline constexpr const char* kRecordStoreKey = "SOFTWARE\\ZizuDovazOvav_Ezaz\\datmove";
inline constexpr const char* kRecordStoreValue = "RecordStore";

struct StoreChoice {
  bool postgres = false;
  std::string conninfo;  // the connection string or URI; empty for the files
  std::string error;     // why the setting cannot be used; empty when it can
};

// Reads the setting. A setting that is not a valid connection string, or that holds a
// password, comes back with `error` set (the caller ends the run before writing).
StoreChoice ChosenStore();

// A connection string with every keyword that holds a password removed, fit for
// messages and logs.
std::string ConnInfoForDisplay(const std::string& conninfo);

}  // namespace recman
