// Full transfers through the real programs: for 1,000 and 10,000 generated taxpayers
// (ANAGRA + IVADAT), a fresh `datmove-tool install` root each, `datmove-tool gen-export`
// into its export folder, then the timed `datmove` run with the installation's nine
// words. Side by side, in the same iteration, the storage floor: the same number of
// record reads, inserts and updates done directly through SQLite with the record
// manager's settings (doc/record-store.md: one database per record file, WAL,
// synchronous=FULL, every write one BEGIN IMMEDIATE ... COMMIT, a row per key).
//
// What the floor counts:
//  - inserts and the shape of each record file (image length, number of keys): measured,
//    the records each archive file gained in the run;
//  - updates: one per declaration the ANAGRA pass created (the front page stored over
//    the record the lock created) and one per transferred IVADAT record (the status
//    record's stamp);
//  - reads: for every ANAGRA row the declaration lookups (5 for a given type, 400 for
//    type 0, as the lookup of a taxpayer without declaration costs) plus the "9999"
//    search and the lock; for every IVADAT row the lookup, the status record and the
//    declaration read again, one read per section of its list (two for section H), and
//    the table-055 and table-019 reads of an intercalare.
//
// Reported per iteration: the run's wall time, the floor's, their ratio, the datmove child's
// peak resident memory (its VmHWM, read while it runs), the log rows; at the end, from each
// size's median iteration, the growth 1,000 -> 10,000 and the goals (run within 3x the
// floor, 10,000 at most 11x 1,000, peak memory under 64 MiB and flat).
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

#include "export_generator.h"
#include "installation.h"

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
  std::string output;    // standard output and error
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
    files[it->path().string()] = file;
  }
  return files;
}

// ---- The import log ----

struct LogCounts {
  int rows = 0;
  int transferred = 0;  // rows with "X" in the X column
  std::map<char, int> transferred_by_source;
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
      if (source.size() >= 3 && source[2] == 'X') {
        ++counts.transferred;
        ++counts.transferred_by_source[source[0]];
      }
      std::string text = cells[5];
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (!text.empty()) ++counts.refusals[text];
    }
  }
  return counts;
}

// ---- The export, for the read count ----

struct ExportFacts {
  int64_t anagra_typed = 0, anagra_untyped = 0;
  int64_t main_modules[3] = {0, 0, 0};
  int64_t intercalari[2] = {0, 0};
};

// `anagra_line` and `ivadat_line`: the record lengths on disk (with CR LF).
ExportFacts ReadExport(const fs::path& folder, int anagra_line, int ivadat_line) {
  ExportFacts facts;
  std::string anagra = ReadFile(folder / "ANAGRA");
  for (size_t at = 0; at + static_cast<size_t>(anagra_line) <= anagra.size(); at += anagra_line) {
    (anagra[at + 20] == '0' ? facts.anagra_untyped : facts.anagra_typed)++;
  }
  std::string ivadat = ReadFile(folder / "IVADAT");
  for (size_t at = 0; at + static_cast<size_t>(ivadat_line) <= ivadat.size(); at += ivadat_line) {
    int kind = ivadat[at + 22] - '0';
    if (kind >= 0 && kind <= 2) ++facts.main_modules[kind];
    if (kind == 3 || kind == 4) ++facts.intercalari[kind - 3];
  }
  return facts;
}

// ---- The storage floor ----

struct FloorWork {
  struct File {
    int64_t inserts = 0;
    int keys = 1;
    int image_bytes = 64;
  };
  std::vector<File> files;
  int64_t reads = 0;
  int64_t updates = 0;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Runs the floor's operations in fresh databases under `folder`; seconds, or -1.
double RunFloor(const FloorWork& work, const fs::path& folder) {
  fs::create_directories(folder);
  struct Db {
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> key_inserts;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt *begin = nullptr, *commit = nullptr;
    int64_t records = 0;
    int image_bytes = 0;
  };
  std::vector<Db> dbs;
  for (size_t i = 0; i < work.files.size(); ++i) {
    Db d;
    fs::path path = folder / ("FLOOR" + std::to_string(i) + ".BTR");
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return -1;
    sqlite3_busy_timeout(d.db, 30000);
    Exec(d.db, "PRAGMA journal_mode=WAL");
    Exec(d.db, "PRAGMA synchronous=FULL");
    Exec(d.db, "PRAGMA cache_size=-4096");
    Exec(d.db, "CREATE TABLE records (pos INTEGER PRIMARY KEY, image BLOB NOT NULL)");
    const int keys = std::max(1, work.files[i].keys);
    for (int k = 0; k < keys; ++k) {
      std::string n = std::to_string(k);
      Exec(d.db, ("CREATE TABLE key_" + n + " (k BLOB NOT NULL, seq INTEGER NOT NULL, pos INTEGER NOT NULL, "
                  "PRIMARY KEY (k, seq)) WITHOUT ROWID")
                     .c_str());
      Exec(d.db, ("CREATE INDEX key_" + n + "_pos ON key_" + n + " (pos)").c_str());
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v3(d.db, ("INSERT INTO key_" + n + " (k, seq, pos) VALUES (?, 0, ?)").c_str(), -1,
                         SQLITE_PREPARE_PERSISTENT, &s, nullptr);
      d.key_inserts.push_back(s);
    }
    sqlite3_prepare_v3(d.db, "INSERT INTO records (image) VALUES (?)", -1, SQLITE_PREPARE_PERSISTENT, &d.insert, nullptr);
    sqlite3_prepare_v3(d.db, "UPDATE records SET image = ? WHERE pos = ?", -1, SQLITE_PREPARE_PERSISTENT, &d.update,
                       nullptr);
    sqlite3_prepare_v3(d.db,
                       "SELECT r.pos, r.image FROM key_0 k JOIN records r ON r.pos = k.pos "
                       "WHERE k.k >= ? ORDER BY k.k, k.seq LIMIT 1",
                       -1, SQLITE_PREPARE_PERSISTENT, &d.read, nullptr);
    sqlite3_prepare_v3(d.db, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &d.begin, nullptr);
    sqlite3_prepare_v3(d.db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &d.commit, nullptr);
    if (d.insert == nullptr || d.update == nullptr || d.read == nullptr) return -1;
    d.image_bytes = std::max(1, work.files[i].image_bytes);
    dbs.push_back(d);
  }
  auto step = [](sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc;
  };
  auto key_of = [](int64_t n) {
    char key[24];
    std::snprintf(key, sizeof key, "%020lld", static_cast<long long>(n));
    return std::string(key);
  };

  int64_t total_inserts = 0;
  for (const FloorWork::File& f : work.files) total_inserts += f.inserts;
  Clock::time_point start = Clock::now();
  // Interleave the operations as a run does: the inserts in file order, the reads and
  // updates spread over them.
  int64_t reads_done = 0, updates_done = 0, inserts_done = 0;
  std::vector<int64_t> inserted(work.files.size(), 0);
  bool ok = true;
  for (size_t i = 0; i < work.files.size() && ok; ++i) {
    Db& d = dbs[i];
    std::string image(static_cast<size_t>(d.image_bytes), 'x');
    for (int64_t n = 0; n < work.files[i].inserts && ok; ++n) {
      std::string key = key_of(n);
      ok = step(d.begin) == SQLITE_DONE;
      sqlite3_bind_blob(d.insert, 1, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
      ok = ok && step(d.insert) == SQLITE_DONE;
      int64_t pos = sqlite3_last_insert_rowid(d.db);
      for (sqlite3_stmt* s : d.key_inserts) {
        sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, pos);
        ok = ok && step(s) == SQLITE_DONE;
      }
      ok = ok && step(d.commit) == SQLITE_DONE;
      ++inserted[i];
      ++inserts_done;
      // Reads and updates in proportion to the inserts done so far.
      const int64_t reads_due = total_inserts == 0 ? 0 : work.reads * inserts_done / total_inserts;
      for (; reads_done < reads_due && ok; ++reads_done) {
        std::string probe = key_of(static_cast<int64_t>(reads_done % inserted[i]));
        sqlite3_bind_blob(d.read, 1, probe.data(), static_cast<int>(probe.size()), SQLITE_TRANSIENT);
        int rc = step(d.read);
        ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
      }
      const int64_t updates_due = total_inserts == 0 ? 0 : work.updates * inserts_done / total_inserts;
      for (; updates_done < updates_due && ok; ++updates_done) {
        ok = step(d.begin) == SQLITE_DONE;
        sqlite3_bind_blob(d.update, 1, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
        sqlite3_bind_int64(d.update, 2, pos);
        ok = ok && step(d.update) == SQLITE_DONE && step(d.commit) == SQLITE_DONE;
      }
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (Db& d : dbs) {
    for (sqlite3_stmt* s : d.key_inserts) sqlite3_finalize(s);
    for (sqlite3_stmt* s : {d.insert, d.update, d.read, d.begin, d.commit}) sqlite3_finalize(s);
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
// Every iteration's figures, by number of taxpayers.
std::map<int, std::vector<Measured>>& Results() {
  static std::map<int, std::vector<Measured>> results;
  return results;
}

// The iteration with the median run time (the lower middle one of an even count).
Measured Median(std::vector<Measured> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measured& a, const Measured& b) { return a.run_seconds < b.run_seconds; });
  return runs[(runs.size() - 1) / 2];
}

// Sections per list (section H reads two tables).
constexpr int kMainListReads[3] = {16 + 1, 13 + 1, 8 + 1};
constexpr int kIntercalareListReads[2] = {10, 8};

void BM_FullTransfer(benchmark::State& state) {
  const int taxpayers = static_cast<int>(state.range(0));
  const Programs& programs = FindPrograms();
  if (!programs.found) {
    state.SkipWithError("datmove and datmove-tool not found next to or above the bench; build them first");
    return;
  }
  tools::ExportLayout layout;
  std::string error;
  if (!tools::LoadExportLayout(tools::FindDataFolder(), &layout, &error)) {
    state.SkipWithError(("the DMV dictionary source: " + error).c_str());
    return;
  }
  const int anagra_line = layout.RecordLength(tools::kAnagraTable) + 2;
  const int ivadat_line = layout.RecordLength(tools::kIvadatTable) + 2;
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
                             "--taxpayers", std::to_string(taxpayers), "--seed", "1", "--files", "ANAGRA,IVADAT"},
                            env, root / "gen-export.out");
    if (generate.exit_status != 0) {
      state.SkipWithError(("gen-export failed: " + generate.output).c_str());
      return;
    }
    const fs::path archive_drive = root / "drives" / "d";
    const std::map<std::string, RecordFile> before = RecordFiles(archive_drive);

    std::vector<std::string> argv = {programs.datmove.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    ChildRun run = Run(argv, {{"DATMOVE_ROOT", root.string()}, {"DATMOVE_CWD", "C:\\IVASUITE\\2020\\IVA-2020"}},
                       root / "datmove.out");
    if (run.exit_status != 0) {
      state.SkipWithError(("datmove ended with status " + std::to_string(run.exit_status) + ": " + run.output).c_str());
      return;
    }
    state.SetIterationTime(run.seconds);

    // What the run did: the log rows and the records the archive gained.
    LogCounts log = ReadImportLog(archive_drive / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "LOG");
    const std::map<std::string, RecordFile> after = RecordFiles(archive_drive);
    FloorWork work;
    for (const auto& [path, file] : after) {
      auto old = before.find(path);
      int64_t gained = file.records - (old == before.end() ? 0 : old->second.records);
      if (gained <= 0) continue;
      work.files.push_back({gained, file.keys, static_cast<int>(file.image_bytes + 0.5)});
    }
    const fs::path export_host = root / "drives" / "c" / "EXPORT";
    ExportFacts facts = ReadExport(export_host, anagra_line, ivadat_line);
    const int64_t anagra_done = log.transferred_by_source['A'];
    const int64_t ivadat_done = log.transferred_by_source['Q'];
    work.updates = anagra_done + ivadat_done;
    work.reads = facts.anagra_typed * (5 + 2) + facts.anagra_untyped * (400 + 2);
    for (int k = 0; k < 3; ++k) work.reads += facts.main_modules[k] * (3 + kMainListReads[k]);
    for (int k = 0; k < 2; ++k) work.reads += facts.intercalari[k] * (3 + kIntercalareListReads[k] + 2);
    int64_t inserts = 0;
    for (const FloorWork::File& f : work.files) inserts += f.inserts;

    // The floor runs twice, each time on fresh files, and the mean counts: the disk is
    // shared and its sync latency wanders, and two runs halve the weight of one slow
    // patch.
    const double floor_first = RunFloor(work, root / "floor-1");
    const double floor_second = RunFloor(work, root / "floor-2");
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
    state.counters["inserts"] = static_cast<double>(inserts);
    state.counters["updates"] = static_cast<double>(work.updates);
    state.counters["reads"] = static_cast<double>(work.reads);
    Results()[taxpayers].push_back({run.seconds, floor_seconds, run.max_rss_kib});
    if (!log.refusals.empty()) {
      std::string refusals;
      for (const auto& [text, count] : log.refusals) refusals += "  " + std::to_string(count) + " x " + text + "\n";
      std::fprintf(stderr, "full transfer of %d taxpayers: rows with a refusal or untransferred sections:\n%s",
                   taxpayers, refusals.c_str());
    }
    if (!keep) fs::remove_all(root, ec);
  }
}

// The disk's sync latency wanders over minutes: the small size runs three times and its
// median counts; the large one, three minutes a run, once.
BENCHMARK(BM_FullTransfer)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FullTransfer)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void ReportGoals() {
  if (Results().empty()) return;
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
  std::printf("  run within 3x the floor: %s (worst %.2fx)\n", worst_ratio <= 3 ? "met" : "NOT met", worst_ratio);
  auto small = results.find(1000), large = results.find(10000);
  if (small != results.end() && large != results.end() && small->second.run_seconds > 0) {
    double growth = large->second.run_seconds / small->second.run_seconds;
    double floor_growth = small->second.floor_seconds > 0 ? large->second.floor_seconds / small->second.floor_seconds : 0;
    std::printf("  growth 1,000 -> 10,000: %.2fx: %s (goal at most 11x; the floor's own growth %.2fx)\n", growth,
                growth <= 11 ? "met" : "NOT met", floor_growth);
  }
  std::printf("  peak memory under 64 MiB: %s (%.1f MiB); flat: %s (%.1f -> %.1f MiB)\n", peak < 64 ? "met" : "NOT met",
              peak, peak <= least_peak * 1.25 + 2 ? "yes" : "NO", least_peak, peak);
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
