// Copy-on-open: a machine root that stands in for another one (a check run of an
// export works in a private copy of the machine root) holds an empty placeholder file
// where the other root holds a record file. The first Open of a placeholder fills it
// from the other root's file, read-only, and from then on the file is a private copy.
// The other root's files are never written and none of their locks is taken.
//
// $DATMOVE_COPY_ON_OPEN names where the originals are:
//   an absolute host path   the other machine root: the original of
//                           <machine root>/drives/x/A/B is <that path>/drives/x/A/B
//   "server\t<conninfo>"    a PostgreSQL record store: the original is the server's
//                           record file named by the placeholder's Windows-form path
// Unset or empty: nothing is copied and placeholders are what they are, empty files.
#pragma once

#include <filesystem>
#include <string>

namespace recman {

inline constexpr const char* kCopyOnOpenVariable = "DATMOVE_COPY_ON_OPEN";
inline constexpr const char* kCopyOnOpenServerPrefix = "server\t";

// Fills the placeholder at `host` (a host path under the machine root) from its
// original when copy-on-open is set and the file is an empty placeholder; does
// nothing otherwise. 0 when there was nothing to do or the copy is in place; 12 when
// the original is gone; another status, with the placeholder left as it was, when the
// copy failed.
int FillPlaceholder(const std::filesystem::path& host);

// Copies the SQLite database `source` into a new file `target` (replacing it) as one
// consistent snapshot: `source` is opened read-only and read in one read transaction
// (sqlite3_backup), which never blocks its writers. Side files that the read-only
// open had to make beside `source` are removed again when nobody else uses the
// database. False with the reason in `error`.
bool SnapshotDatabase(const std::filesystem::path& source, const std::filesystem::path& target, std::string* error);

// Whether the SQLite database at `path` is a record file (its meta data hold the
// record-file format line). Read without a lock and without making side files: the
// format line is written once, when the file is made, so the main file holds it.
bool HoldsRecordFile(const std::filesystem::path& path);

}  // namespace recman
