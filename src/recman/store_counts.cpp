/*
 * Counts storage operations per record file in one process-wide map and appends them at exit to
 * the file named by DATMOVE_RECORD_STATS. The first CountsFor call records the process id and
 * registers WriteCounts with atexit. Callers then update the returned counts directly.
 */
#include "recman/store_counts.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

namespace recman {

namespace {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

// Where the counts go, "" when nothing is counted.
const std::string& Destination() {
  // The environment is read once, at first use; later changes to it are not seen.
  static const std::string destination = [] {
    const char* value = std::getenv("DATMOVE_RECORD_STATS");
    return std::string(value != nullptr ? value : "");
  }();
  return destination;
}

// The process that counts (a forked child inherits the table but writes nothing).
pid_t& Owner() {
  static pid_t owner = 0;
  return owner;
}

std::map<std::string, StoreCounts>& Counts() {
  // The map is never freed, so WriteCounts can still read it when it runs at exit.
  static auto* counts = new std::map<std::string, StoreCounts>;  // outlives exit handlers
  return *counts;
}

void WriteCounts() {
  std::lock_guard<std::mutex> guard(Mutex());
  // Only the process that registered the handler writes the counts; a forked child skips it.
  if (Owner() != ::getpid()) return;
  // The file is opened in append mode, so each run's lines go after the earlier ones.
  std::FILE* out = std::fopen(Destination().c_str(), "a");
  if (out == nullptr) return;
  for (const auto& [path, c] : Counts()) {
    std::fprintf(out, "%lld\t%lld\t%lld\t%lld\t%lld\t%s\n", static_cast<long long>(c.reads),
                 static_cast<long long>(c.inserts), static_cast<long long>(c.updates),
                 static_cast<long long>(c.deletes), static_cast<long long>(c.key_rewrites), path.c_str());
  }
  std::fclose(out);
}

}  // namespace

StoreCounts* CountsFor(const std::filesystem::path& path) {
  if (Destination().empty()) return nullptr;
  static std::once_flag registered;
  std::call_once(registered, [] {
    Owner() = ::getpid();
    std::atexit(WriteCounts);
  });
  std::lock_guard<std::mutex> guard(Mutex());
  // The path is normalised lexically, so "d/./f" and "d/f" share one entry. The pointer stays
  // valid because std::map never moves its nodes.
  return &Counts()[path.lexically_normal().native()];  // map nodes never move
}

}  // namespace recman
