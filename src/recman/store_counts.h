// Counts of the storage operations done on each record file, for measuring: when the
// environment names a file in DATMOVE_RECORD_STATS, the process appends to it at exit
// one line per record file it used: reads, inserts, updates, deletes, the key entries
// that updates rewrote, and the file's path, separated by tabs. The benchmark's storage
// floor repeats exactly these operations directly through SQLite.
#pragma once

#include <cstdint>
#include <filesystem>

namespace recman {

struct StoreCounts {
  int64_t reads = 0;  // positionings and direct reads that reached the database
  int64_t inserts = 0;
  int64_t updates = 0;
  int64_t deletes = 0;
  int64_t key_rewrites = 0;  // index entries an update moved (a key value changed)
};

// The counts of the record file at `path`, kept for the whole process; null when
// nothing is being counted.
StoreCounts* CountsFor(const std::filesystem::path& path);

}  // namespace recman
