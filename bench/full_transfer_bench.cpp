// Full transfers through the real programs: for 1,000 and 10,000 generated taxpayers
// (all seven export files), a fresh `datmove-tool install` root each, `datmove-tool gen-export`
// into its export folder, then the timed `datmove` run with the installation's nine
// words. Side by side, in the same iteration, the storage floor: the same number of
// record reads, inserts and updates done directly through SQLite with the record
// manager's settings (doc/record-store.md: one database per record file, WAL,
// synchronous=FULL, every write one BEGIN IMMEDIATE ... COMMIT, a row per key).
//
// What the floor does: the datmove child counts, per record file, the reads, inserts,
// updates (with the key entries each moved) and deletes that reached its database
// (DATMOVE_RECORD_STATS, recman/store_counts.h); the floor repeats exactly those on
// databases of the same shape (keys, image length, the records held before the run),
// the reads, updates and deletes spread over the inserts as a run interleaves them.
//
// Last, the same run with every sync made a no-op (eatmydata) against the floor done in
// one transaction per database with syncs off: how far the program's own work stands
// from a raw replay of its reads and writes.
//
// Reported per iteration: the run's wall time, the floor's, their ratio, the datmove child's
// peak resident memory (its VmHWM, read while it runs), the log rows; at the end, from each
// size's median iteration, the growth 1,000 -> 10,000 and the goals (run within 2.5x the
// floor, 10,000 at most 11x 1,000, peak memory under 64 MiB and flat; syncs disabled,
// within 3x the one-transaction floor).
//
// The programs are looked up next to this executable and above it (the build folder):
// build `datmove` and `datmove-tool` first. FULL_TRANSFER_BENCH_DIR names the folder of
// the temporary roots (default /tmp); FULL_TRANSFER_BENCH_KEEP=1 keeps them.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recman/sqlite_record_store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- Finding and running the programs ----

struct Programs {
  fs::path datmove;
  fs::path tool;
  bool found = false;
};

const Programs& FindPrograms() {
  static Programs programs = [] {
    Programs p;
    std::error_code ec;
    fs::path here = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (fs::path folder = here; !folder.empty(); folder = folder.parent_path()) {
      if (fs::is_regular_file(folder / "datmove", ec) && fs::is_regular_file(folder / "datmove-tool", ec)) {
        p.datmove = folder / "datmove";
        p.tool = folder / "datmove-tool";
        p.found = true;
        break;
      }
      if (folder == folder.root_path()) break;
    }
    return p;
  }();
  return programs;
}

// VmHWM of a running process, in KiB; 0 when it cannot be read.
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

struct ChildRun {
  int exit_status = -1;  // -1: did not exit normally
  double seconds = 0;
  double cpu_seconds = 0;  // user + system
  long max_rss_kib = 0;
  std::string output;  // standard output and error
};

// Runs `argv` with `extra_env` added to the environment, output into `log_file`.
ChildRun Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra_env,
             const fs::path& log_file) {
  ChildRun result;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!extra_env.count(name)) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : extra_env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (std::string& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  Clock::time_point start = Clock::now();
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  int status = 0;
  struct rusage usage {};
  // The child's peak memory is read from its own VmHWM while it runs: the rusage figure
  // of a spawned child also counts the memory of this process at the moment of the
  // spawn (the exec keeps the high-water mark of the address space it leaves).
  long peak_kib = 0;
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    peak_kib = std::max(peak_kib, PeakResidentKib(pid));
    usleep(20000);
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.max_rss_kib = peak_kib > 0 ? peak_kib : usage.ru_maxrss;
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  std::ifstream in(log_file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  result.output = text.str();
  return result;
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  size_t newline = trimmed.rfind('\n');
  return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- The archive before and after ----

struct RecordFile {
  int64_t records = 0;
  int keys = 0;
  double image_bytes = 0;  // average image length of the records
};

bool IsSqliteFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  in.read(header, 16);
  return in.gcount() == 16 && std::memcmp(header, "SQLite format 3", 16) == 0;
}

// Every record file under `folder` (the archive drive): path -> what it holds.
std::map<std::string, RecordFile> RecordFiles(const fs::path& folder) {
  std::map<std::string, RecordFile> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    if (name.size() < 5) continue;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext != ".BTR" || !IsSqliteFile(it->path())) continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(it->path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      continue;
    }
    RecordFile file;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*), avg(length(image)) FROM records", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      file.records = sqlite3_column_int64(stmt, 0);
      file.image_bytes = sqlite3_column_double(stmt, 1);
    }
    sqlite3_finalize(stmt);
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name GLOB 'key_[0-9]*'", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      file.keys = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::error_code canonical_ec;
    fs::path canonical = fs::weakly_canonical(it->path(), canonical_ec);  // as the record counts name it
    files[canonical_ec ? it->path().string() : canonical.string()] = file;
  }
  return files;
}

// ---- The import log ----

struct LogCounts {
  int rows = 0;
  int transferred = 0;                  // rows with "X" in the X column
  std::map<std::string, int> refusals;  // text of rows that carry one
};

LogCounts ReadImportLog(const fs::path& log_folder) {
  LogCounts counts;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(log_folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("IMPOR", 0) != 0) continue;
    std::istringstream in(ReadFile(entry.path()));
    for (std::string line; std::getline(in, line);) {
      if (line.size() < 40 || line[0] != '|' || line[1] != ' ') continue;
      std::vector<std::string> cells;
      size_t start = 1;
      for (size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
        cells.push_back(line.substr(start, bar - start));
        start = bar + 1;
      }
      if (cells.size() < 6 || cells[0].find("IVA") != std::string::npos) continue;
      ++counts.rows;
      const std::string& source = cells[4];  // "A X"
      if (source.size() >= 3 && source[2] == 'X') ++counts.transferred;
      std::string text = cells[5];
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (!text.empty()) ++counts.refusals[text];
    }
  }
  return counts;
}

// ---- What the run did to each record file ----

// The record manager's counts (DATMOVE_RECORD_STATS): path -> operations.
struct FileCounts {
  int64_t reads = 0, inserts = 0, updates = 0, deletes = 0, key_rewrites = 0;
};

std::map<std::string, FileCounts> ReadRecordCounts(const fs::path& file) {
  std::map<std::string, FileCounts> counts;
  std::istringstream in(ReadFile(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    FileCounts c;
    std::string path;
    if (!(fields >> c.reads >> c.inserts >> c.updates >> c.deletes >> c.key_rewrites)) continue;
    fields.get();  // the tab before the path
    std::getline(fields, path);
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    FileCounts& total = counts[ec ? path : canonical.string()];
    total.reads += c.reads;
    total.inserts += c.inserts;
    total.updates += c.updates;
    total.deletes += c.deletes;
    total.key_rewrites += c.key_rewrites;
  }
  return counts;
}

// ---- The storage floor ----

// One record file's share of the floor: its shape and what the run did to it.
struct FloorFile {
  int64_t records_before = 0;
  int keys = 1;
  int image_bytes = 64;
  FileCounts ops;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// How the floor commits: every write in its own synced transaction (the record
// manager's rule for a write outside a group), or everything of each database in one
// transaction with syncs off (the raw replay a run with syncs disabled is held against).
enum class FloorCommits { kPerWrite, kOneTransaction };

// Runs the floor's operations in fresh databases under `folder`; seconds, or -1. Each
// database starts (untimed) with the records its file held before the run; then the
// inserts go in file order, and every file's reads, updates (with the key entries they
// moved) and deletes are spread over them in proportion, as a run interleaves them.
double RunFloor(const std::vector<FloorFile>& files, const fs::path& folder, FloorCommits commits) {
  fs::create_directories(folder);
  struct Db {
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> key_inserts, key_removes;
    sqlite3_stmt *insert = nullptr, *update = nullptr, *remove = nullptr, *read = nullptr;
    sqlite3_stmt *begin = nullptr, *commit = nullptr;
    int64_t records = 0;                                        // positions 1..records were used
    int64_t reads = 0, updates = 0, rewrites = 0, deletes = 0;  // done so far
  };
  std::vector<Db> dbs(files.size());
  auto step = [](sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc;
  };
  bool per_write = true;  // the records held before the run go in as a run stored them
  // The begin and commit of one write: nothing while everything is one transaction.
  auto begin = [&](Db& d) { return !per_write || step(d.begin) == SQLITE_DONE; };
  auto commit = [&](Db& d) { return !per_write || step(d.commit) == SQLITE_DONE; };
  auto key_of = [](const char* kind, int64_t n) {
    char key[24];
    std::snprintf(key, sizeof key, "%s%019lld", kind, static_cast<long long>(n));
    return std::string(key);
  };
  std::vector<std::string> images;
  for (const FloorFile& f : files) images.emplace_back(static_cast<size_t>(std::max(1, f.image_bytes)), 'x');

  // Stores a record with one entry per key, in its own transaction.
  auto insert = [&](Db& d, const std::string& image) {
    bool ok = begin(d);
    sqlite3_bind_blob(d.insert, 1, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
    ok = ok && step(d.insert) == SQLITE_DONE;
    const int64_t pos = sqlite3_last_insert_rowid(d.db);
    const std::string key = key_of("r", pos);
    for (sqlite3_stmt* s : d.key_inserts) {
      sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 2, pos);
      ok = ok && step(s) == SQLITE_DONE;
    }
    d.records = pos;
    return ok && commit(d);
  };

  for (size_t i = 0; i < files.size(); ++i) {
    Db& d = dbs[i];
    fs::path path = folder / ("FLOOR" + std::to_string(i) + ".BTR");
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      return -1;
    sqlite3_busy_timeout(d.db, 30000);
    Exec(d.db, "PRAGMA journal_mode=WAL");
    Exec(d.db, recman::kConnectionPragmas);  // the record manager's own settings
    Exec(d.db, "CREATE TABLE records (pos INTEGER PRIMARY KEY, image BLOB NOT NULL)");
    const int keys = std::max(1, files[i].keys);
    for (int k = 0; k < keys; ++k) {
      std::string n = std::to_string(k);
      Exec(d.db, ("CREATE TABLE key_" + n +
                  " (k BLOB NOT NULL, seq INTEGER NOT NULL, pos INTEGER NOT NULL, "
                  "PRIMARY KEY (k, seq)) WITHOUT ROWID")
                     .c_str());
      Exec(d.db, ("CREATE INDEX key_" + n + "_pos ON key_" + n + " (pos)").c_str());
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v3(d.db, ("INSERT INTO key_" + n + " (k, seq, pos) VALUES (?, 0, ?)").c_str(), -1,
                         SQLITE_PREPARE_PERSISTENT, &s, nullptr);
      d.key_inserts.push_back(s);
      s = nullptr;
      sqlite3_prepare_v3(d.db, ("DELETE FROM key_" + n + " WHERE pos = ?").c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s,
                         nullptr);
      d.key_removes.push_back(s);
    }
    sqlite3_prepare_v3(d.db, "INSERT INTO records (image) VALUES (?)", -1, SQLITE_PREPARE_PERSISTENT, &d.insert,
                       nullptr);
    sqlite3_prepare_v3(d.db, "UPDATE records SET image = ? WHERE pos = ?", -1, SQLITE_PREPARE_PERSISTENT, &d.update,
                       nullptr);
    sqlite3_prepare_v3(d.db, "DELETE FROM records WHERE pos = ?", -1, SQLITE_PREPARE_PERSISTENT, &d.remove, nullptr);
    sqlite3_prepare_v3(d.db,
                       "SELECT r.pos, r.image FROM key_0 k JOIN records r ON r.pos = k.pos "
                       "WHERE k.k >= ? ORDER BY k.k, k.seq LIMIT 1",
                       -1, SQLITE_PREPARE_PERSISTENT, &d.read, nullptr);
    sqlite3_prepare_v3(d.db, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &d.begin, nullptr);
    sqlite3_prepare_v3(d.db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &d.commit, nullptr);
    if (d.insert == nullptr || d.update == nullptr || d.remove == nullptr || d.read == nullptr) return -1;
    for (sqlite3_stmt* s : d.key_removes)
      if (s == nullptr) return -1;
    for (int64_t n = 0; n < files[i].records_before; ++n) {
      if (!insert(d, images[i])) return -1;
    }
  }

  int64_t total_inserts = 0;
  for (const FloorFile& f : files) total_inserts += f.ops.inserts;
  // Brings every file's reads, updates and deletes up to the share due after `done`
  // inserts of `total_inserts`.
  auto catch_up = [&](int64_t done) {
    bool ok = true;
    for (size_t i = 0; i < files.size() && ok; ++i) {
      Db& d = dbs[i];
      const FileCounts& ops = files[i].ops;
      auto due = [&](int64_t count) { return total_inserts == 0 ? count : count * done / total_inserts; };
      for (; d.reads < due(ops.reads) && ok; ++d.reads) {
        std::string probe = key_of("r", d.records == 0 ? 0 : 1 + d.reads % d.records);
        sqlite3_bind_blob(d.read, 1, probe.data(), static_cast<int>(probe.size()), SQLITE_TRANSIENT);
        int rc = step(d.read);
        ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
      }
      for (; d.updates < due(ops.updates) && ok; ++d.updates) {
        const int64_t pos = std::max<int64_t>(1, d.records);  // the latest record, as a run stamps its new ones
        ok = begin(d);
        sqlite3_bind_blob(d.update, 1, images[i].data(), static_cast<int>(images[i].size()), SQLITE_STATIC);
        sqlite3_bind_int64(d.update, 2, pos);
        ok = ok && step(d.update) == SQLITE_DONE;
        // The key entries this update moves: the file's rewrites spread over its updates.
        const int64_t rewrites_due = ops.updates == 0 ? 0 : ops.key_rewrites * (d.updates + 1) / ops.updates;
        for (int k = 0; d.rewrites < rewrites_due && ok; ++d.rewrites, ++k) {
          const size_t key = static_cast<size_t>(k) % d.key_removes.size();
          sqlite3_bind_int64(d.key_removes[key], 1, pos);
          ok = step(d.key_removes[key]) == SQLITE_DONE;
          const std::string moved = key_of("u", d.rewrites);
          sqlite3_bind_blob(d.key_inserts[key], 1, moved.data(), static_cast<int>(moved.size()), SQLITE_TRANSIENT);
          sqlite3_bind_int64(d.key_inserts[key], 2, pos);
          ok = ok && step(d.key_inserts[key]) == SQLITE_DONE;
        }
        ok = ok && commit(d);
      }
      for (; d.deletes < due(ops.deletes) && ok; ++d.deletes) {
        const int64_t pos = 1 + d.deletes;  // the oldest records go first
        ok = begin(d);
        sqlite3_bind_int64(d.remove, 1, pos);
        ok = ok && step(d.remove) == SQLITE_DONE;
        for (sqlite3_stmt* s : d.key_removes) {
          sqlite3_bind_int64(s, 1, pos);
          ok = ok && step(s) == SQLITE_DONE;
        }
        ok = ok && commit(d);
      }
    }
    return ok;
  };

  Clock::time_point start = Clock::now();
  bool ok = true;
  if (commits == FloorCommits::kOneTransaction) {
    per_write = false;
    for (Db& d : dbs) ok = ok && Exec(d.db, "PRAGMA synchronous=OFF") && step(d.begin) == SQLITE_DONE;
  }
  int64_t inserts_done = 0;
  for (size_t i = 0; i < files.size() && ok; ++i) {
    for (int64_t n = 0; n < files[i].ops.inserts && ok; ++n) {
      ok = insert(dbs[i], images[i]) && catch_up(++inserts_done);
    }
  }
  ok = ok && catch_up(total_inserts);
  if (!per_write) {
    for (Db& d : dbs) ok = ok && step(d.commit) == SQLITE_DONE;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (Db& d : dbs) {
    for (sqlite3_stmt* s : d.key_inserts) sqlite3_finalize(s);
    for (sqlite3_stmt* s : d.key_removes) sqlite3_finalize(s);
    for (sqlite3_stmt* s : {d.insert, d.update, d.remove, d.read, d.begin, d.commit}) sqlite3_finalize(s);
    sqlite3_close(d.db);
  }
  return ok ? seconds : -1;
}

// ---- One measured transfer ----

struct Measured {
  double run_seconds = 0;
  double floor_seconds = 0;
  long max_rss_kib = 0;
};
// Every iteration's figures, by number of taxpayers: of the full runs, or (`unsynced`)
// of the runs with every sync made a no-op.
std::map<int, std::vector<Measured>>& Results(bool unsynced = false) {
  static std::map<int, std::vector<Measured>> results[2];
  return results[unsynced ? 1 : 0];
}

// The iteration with the median run time (the lower middle one of an even count).
Measured Median(std::vector<Measured> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measured& a, const Measured& b) { return a.run_seconds < b.run_seconds; });
  return runs[(runs.size() - 1) / 2];
}

void BM_FullTransfer(benchmark::State& state) {
  const int taxpayers = static_cast<int>(state.range(0));
  // 1: the run with every sync a no-op (eatmydata, a Debian package), held against the
  // floor in one transaction without syncs.
  const bool unsynced = state.range(1) == 1;
  const fs::path eatmydata = "/usr/bin/eatmydata";
  if (unsynced && !fs::exists(eatmydata)) {
    state.SkipWithError("eatmydata is missing (apt-get install eatmydata)");
    return;
  }
  const Programs& programs = FindPrograms();
  if (!programs.found) {
    state.SkipWithError("datmove and datmove-tool not found next to or above the bench; build them first");
    return;
  }
  const char* base_env = std::getenv("FULL_TRANSFER_BENCH_DIR");
  const fs::path base = base_env != nullptr && *base_env != '\0' ? fs::path(base_env) : fs::path("/tmp");
  const bool keep = std::getenv("FULL_TRANSFER_BENCH_KEEP") != nullptr;
  int iteration = 0;

  for (auto _ : state) {
    const fs::path root = base / ("datmove-fullbench-" + std::to_string(getpid()) + "-" + std::to_string(taxpayers) +
                                  "-" + std::to_string(iteration++));
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    const std::map<std::string, std::string> env = {{"DATMOVE_ROOT", root.string()}};

    ChildRun install = Run({programs.tool.string(), "install", "--root", root.string()}, env, root / "install.out");
    std::vector<std::string> words = SplitWords(LastLine(install.output));
    if (install.exit_status != 0 || words.size() != 9) {
      state.SkipWithError(("install failed: " + install.output).c_str());
      return;
    }
    const std::string export_folder = words[2];
    ChildRun generate = Run({programs.tool.string(), "gen-export", "--root", root.string(), "--out", export_folder,
                             "--taxpayers", std::to_string(taxpayers), "--seed", "1"},
                            env, root / "gen-export.out");
    if (generate.exit_status != 0) {
      state.SkipWithError(("gen-export failed: " + generate.output).c_str());
      return;
    }
    const fs::path archive_drive = root / "drives" / "d";
    const std::map<std::string, RecordFile> before = RecordFiles(archive_drive);

    std::vector<std::string> argv;
    if (unsynced) argv.push_back(eatmydata.string());
    argv.push_back(programs.datmove.string());
    argv.insert(argv.end(), words.begin(), words.end());
    const fs::path counts_file = root / "record-counts.txt";
    ChildRun run = Run(argv,
                       {{"DATMOVE_ROOT", root.string()},
                        {"DATMOVE_CWD", "C:\\IVASUITE\\2020\\IVA-2020"},
                        {"DATMOVE_RECORD_STATS", counts_file.string()}},
                       root / "datmove.out");
    if (run.exit_status != 0) {
      state.SkipWithError(("datmove ended with status " + std::to_string(run.exit_status) + ": " + run.output).c_str());
      return;
    }
    state.SetIterationTime(run.seconds);

    // What the run did: the log rows, and per record file the operations the record
    // manager counted, with the file's shape.
    LogCounts log = ReadImportLog(archive_drive / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG");
    const std::map<std::string, RecordFile> after = RecordFiles(archive_drive);
    const std::map<std::string, FileCounts> counts = ReadRecordCounts(counts_file);
    if (counts.empty()) {
      state.SkipWithError("datmove wrote no record counts");
      return;
    }
    std::vector<FloorFile> floor_files;
    FileCounts total;
    for (const auto& [path, ops] : counts) {
      FloorFile f;
      f.ops = ops;
      auto shape = after.find(path);
      if (shape != after.end()) {
        f.keys = std::max(1, shape->second.keys);
        f.image_bytes = std::max(1, static_cast<int>(shape->second.image_bytes + 0.5));
      }
      auto old = before.find(path);
      if (old != before.end()) f.records_before = old->second.records;
      floor_files.push_back(f);
      total.reads += ops.reads;
      total.inserts += ops.inserts;
      total.updates += ops.updates;
      total.deletes += ops.deletes;
      total.key_rewrites += ops.key_rewrites;
    }

    // The floor runs twice, each time on fresh files, and the mean counts: the disk is
    // shared and its sync latency wanders, and two runs halve the weight of one slow
    // patch.
    const FloorCommits commits = unsynced ? FloorCommits::kOneTransaction : FloorCommits::kPerWrite;
    const double floor_first = RunFloor(floor_files, root / "floor-1", commits);
    const double floor_second = RunFloor(floor_files, root / "floor-2", commits);
    if (floor_first < 0 || floor_second < 0) {
      state.SkipWithError("the storage floor failed");
      return;
    }
    const double floor_seconds = (floor_first + floor_second) / 2;

    state.counters["run_s"] = run.seconds;
    state.counters["run_cpu_s"] = run.cpu_seconds;
    state.counters["floor_s"] = floor_seconds;
    state.counters["x_floor"] = floor_seconds > 0 ? run.seconds / floor_seconds : 0;
    state.counters["peak_MiB"] = static_cast<double>(run.max_rss_kib) / 1024.0;
    state.counters["rows"] = log.rows;
    state.counters["rows_X"] = log.transferred;
    state.counters["refused"] = log.rows - log.transferred;
    state.counters["inserts"] = static_cast<double>(total.inserts);
    state.counters["updates"] = static_cast<double>(total.updates);
    state.counters["key_moves"] = static_cast<double>(total.key_rewrites);
    state.counters["deletes"] = static_cast<double>(total.deletes);
    state.counters["reads"] = static_cast<double>(total.reads);
    Results(unsynced)[taxpayers].push_back({run.seconds, floor_seconds, run.max_rss_kib});
    if (!log.refusals.empty()) {
      std::string refusals;
      for (const auto& [text, count] : log.refusals) refusals += "  " + std::to_string(count) + " x " + text + "\n";
      std::fprintf(stderr, "full transfer of %d taxpayers: rows with a refusal or untransferred sections:\n%s",
                   taxpayers, refusals.c_str());
    }
    if (!keep) fs::remove_all(root, ec);
  }
}

// The disk's sync latency wanders over minutes: the small size runs three times, two
// before the large one (three minutes a run, once) and one after it, so that a drift of
// the disk weighs on both sizes alike; the median of the small runs counts.
// Last, the run with syncs disabled against the one-transaction floor (three runs, the
// median counts).
BENCHMARK(BM_FullTransfer)->Args({1000, 0})->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FullTransfer)->Args({10000, 0})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FullTransfer)->Args({1000, 0})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FullTransfer)->Args({1000, 1})->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// The run with syncs disabled against a raw replay of its reads and writes in one
// transaction.
void ReportUnsyncedGoal() {
  for (const auto& [taxpayers, runs] : Results(true)) {
    const Measured m = Median(runs);
    const double ratio = m.floor_seconds > 0 ? m.run_seconds / m.floor_seconds : 0;
    std::printf("  %6d taxpayers, syncs disabled (%zu runs): run %.2f s, one-transaction floor %.2f s: %.2fx: %s "
                "(goal at most 3x)\n",
                taxpayers, runs.size(), m.run_seconds, m.floor_seconds, ratio, ratio <= 3 ? "met" : "NOT met");
  }
}

void ReportGoals() {
  if (Results().empty()) {
    if (!Results(true).empty()) std::printf("\nfull transfer goals\n");
    ReportUnsyncedGoal();
    return;
  }
  std::printf("\nfull transfer goals (median iteration of each size)\n");
  std::map<int, Measured> results;
  for (const auto& [taxpayers, runs] : Results()) results[taxpayers] = Median(runs);
  double worst_ratio = 0, peak = 0, least_peak = 1e18;
  for (const auto& [taxpayers, m] : results) {
    double ratio = m.floor_seconds > 0 ? m.run_seconds / m.floor_seconds : 0;
    worst_ratio = std::max(worst_ratio, ratio);
    long most_rss = 0;  // memory counts at its worst, not its median
    for (const Measured& run : Results()[taxpayers]) most_rss = std::max(most_rss, run.max_rss_kib);
    peak = std::max(peak, most_rss / 1024.0);
    least_peak = std::min(least_peak, most_rss / 1024.0);
    std::printf("  %6d taxpayers (%zu runs): run %.2f s, floor %.2f s, %.2fx the floor, peak %.1f MiB\n", taxpayers,
                Results()[taxpayers].size(), m.run_seconds, m.floor_seconds, ratio, most_rss / 1024.0);
  }
  std::printf("  run within 2.5x the floor: %s (worst %.2fx)\n", worst_ratio <= 2.5 ? "met" : "NOT met", worst_ratio);
  auto small = results.find(1000), large = results.find(10000);
  if (small != results.end() && large != results.end() && small->second.run_seconds > 0) {
    double growth = large->second.run_seconds / small->second.run_seconds;
    double floor_growth =
        small->second.floor_seconds > 0 ? large->second.floor_seconds / small->second.floor_seconds : 0;
    std::printf("  growth 1,000 -> 10,000: %.2fx: %s (goal at most 11x; the floor's own growth %.2fx)\n", growth,
                growth <= 11 ? "met" : "NOT met", floor_growth);
  }
  std::printf("  peak memory under 64 MiB: %s (%.1f MiB); flat: %s (%.1f -> %.1f MiB)\n", peak < 64 ? "met" : "NOT met",
              peak, peak <= least_peak * 1.25 + 2 ? "yes" : "NO", least_peak, peak);
  ReportUnsyncedGoal();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ReportGoals();
  return 0;
}
