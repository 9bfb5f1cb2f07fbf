// The record manager against SQLite alone: on a 100,000-record file, Get Equal at
// random, Get Next over the whole file, Insert and Update, each through BTRCALL and,
// side by side, the same statements run directly with SQLite on a copy of the file
// with the same connection settings (WAL, synchronous=FULL). The goal is BTRCALL at
// most 1.5 times the direct figure.
//
// RECMAN_BENCH_DIR names the folder for the files (default: the temporary folder).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "recman/btrcall.h"
#include "recman/codes.h"
#include "recman/file_spec.h"
#include "recman/sqlite_record_store.h"

namespace {

namespace fs = std::filesystem;
using namespace recman;

constexpr int kRecords = 100000;
constexpr uint16_t kLength = 64;

// 64-byte records: id (int32) at 0 is key 0 (unique); a 20-byte name at 4 is key 1
// (duplicates, modifiable); the rest is payload.
std::string SpecBytes() {
  std::string s;
  auto u16 = [&](uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  auto key = [&](uint16_t pos, uint16_t len, uint16_t flags, uint8_t type, uint8_t number) {
    u16(pos);
    u16(len);
    u16(flags);
    s += std::string(4, '\0');
    s.push_back(static_cast<char>(type));
    s += std::string(3, '\0');
    s.push_back(static_cast<char>(number));
    s.push_back('\0');
  };
  u16(kLength);
  u16(4096);
  u16(2);
  s += "    ";
  u16(1024);
  s += std::string(4, '\0');
  key(1, 4, 0x0100, keytype::kInteger, 0);
  key(5, 20, 0x0003, keytype::kString, 1);
  return s;
}

std::string Record(int32_t id, uint32_t salt = 0) {
  std::string r(kLength, ' ');
  std::memcpy(r.data(), &id, 4);
  char name[32];
  std::snprintf(name, sizeof name, "NAME%06d", id % 5000);
  std::memcpy(r.data() + 4, name, std::strlen(name));
  std::snprintf(name, sizeof name, "payload %u", salt);
  std::memcpy(r.data() + 30, name, std::strlen(name));
  return r;
}

struct Fixture {
  fs::path folder;
  std::string btrcall_path;
  std::string direct_path;
  FileSpec spec;
  uint8_t block[128] = {};
  sqlite3* db = nullptr;
  int32_t next_id = kRecords + 1;
};

Fixture* g = nullptr;

std::string EncodeId(int32_t id) {
  std::string raw(4, '\0');
  std::memcpy(raw.data(), &id, 4);
  return EncodeKeyValue(g->spec, g->spec.keys[0], raw);
}

// Fills the file in one transaction, with the record manager's own key encoding.
bool Fill(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *rec = nullptr, *k0 = nullptr, *k1 = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records (pos, image) VALUES (?1, ?2)", -1, &rec, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO key_0 (k, seq, pos) VALUES (?1, 0, ?2)", -1, &k0, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO key_1 (k, seq, pos) VALUES (?1, ?2, ?3)", -1, &k1, nullptr);
  for (int32_t id = 1; id <= kRecords; ++id) {
    std::string image = Record(id);
    std::string key0 = EncodeKeyValue(g->spec, g->spec.keys[0], KeyValue(g->spec.keys[0], image));
    std::string key1 = EncodeKeyValue(g->spec, g->spec.keys[1], KeyValue(g->spec.keys[1], image));
    sqlite3_bind_int64(rec, 1, id);
    sqlite3_bind_blob(rec, 2, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(k0, 1, key0.data(), static_cast<int>(key0.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(k0, 2, id);
    sqlite3_bind_blob(k1, 1, key1.data(), static_cast<int>(key1.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(k1, 2, (id - 1) / 5000 + 1);
    sqlite3_bind_int64(k1, 3, id);
    for (sqlite3_stmt* s : {rec, k0, k1}) {
      if (sqlite3_step(s) != SQLITE_DONE) return false;
      sqlite3_reset(s);
    }
  }
  sqlite3_finalize(rec);
  sqlite3_finalize(k0);
  sqlite3_finalize(k1);
  bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

bool SetUp() {
  g = new Fixture();
  const char* dir = std::getenv("RECMAN_BENCH_DIR");
  g->folder = fs::path(dir ? dir : fs::temp_directory_path().string()) / ("recman-bench-" + std::to_string(getpid()));
  fs::create_directories(g->folder);
  g->btrcall_path = (g->folder / "BENCH.BTR").string();
  g->direct_path = (g->folder / "DIRECT.BTR").string();
  std::string spec = SpecBytes();
  if (ParseFileSpec(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &g->spec) != 0) return false;
  std::string key = g->btrcall_path + '\0';
  uint32_t length = static_cast<uint32_t>(spec.size());
  if (BTRCALL(op::kCreate, g->block, spec.data(), &length, key.data(), static_cast<uint8_t>(key.size()), 0) != 0) {
    return false;
  }
  if (!Fill(g->btrcall_path)) return false;
  fs::copy_file(g->btrcall_path, g->direct_path);
  length = 0;
  if (BTRCALL(op::kOpen, g->block, nullptr, &length, key.data(), static_cast<uint8_t>(key.size()), 0) != 0) {
    return false;
  }
  if (sqlite3_open_v2(g->direct_path.c_str(), &g->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
  sqlite3_busy_timeout(g->db, 30000);
  return sqlite3_exec(g->db, kConnectionPragmas, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void TearDown() {
  uint32_t length = 0;
  BTRCALL(op::kReset, nullptr, nullptr, &length, nullptr, 0, 0);
  sqlite3_close(g->db);
  std::error_code ec;
  fs::remove_all(g->folder, ec);
}

// Statements of the direct side, as the record manager issues them.
struct Direct {
  sqlite3_stmt* seek_ge = nullptr;
  sqlite3_stmt* seek_first = nullptr;
  sqlite3_stmt* seek_after = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* insert_k0 = nullptr;
  sqlite3_stmt* max_seq = nullptr;
  sqlite3_stmt* insert_k1 = nullptr;

  Direct() {
    auto prep = [](const char* sql, sqlite3_stmt** s) {
      sqlite3_prepare_v3(g->db, sql, -1, SQLITE_PREPARE_PERSISTENT, s, nullptr);
    };
    const char* join = "SELECT e.k, e.seq, e.pos, r.image FROM key_0 AS e CROSS JOIN records AS r ON r.pos = e.pos ";
    prep((std::string(join) + "WHERE e.k >= ?1 ORDER BY e.k, e.seq LIMIT 1").c_str(), &seek_ge);
    prep((std::string(join) + "ORDER BY e.k, e.seq LIMIT 1").c_str(), &seek_first);
    prep((std::string(join) + "WHERE (e.k, e.seq) > (?1, ?2) ORDER BY e.k, e.seq LIMIT 1").c_str(), &seek_after);
    prep("BEGIN IMMEDIATE", &begin);
    prep("COMMIT", &commit);
    prep("SELECT image FROM records WHERE pos = ?1", &read);
    prep("UPDATE records SET image = ?2 WHERE pos = ?1", &update);
    prep("INSERT INTO records (image) VALUES (?1)", &insert);
    prep("INSERT INTO key_0 (k, seq, pos) VALUES (?1, ?2, ?3)", &insert_k0);
    prep("SELECT max(seq) FROM key_1 WHERE k = ?1", &max_seq);
    prep("INSERT INTO key_1 (k, seq, pos) VALUES (?1, ?2, ?3)", &insert_k1);
  }
  ~Direct() {
    for (sqlite3_stmt* s :
         {seek_ge, seek_first, seek_after, begin, commit, read, update, insert, insert_k0, max_seq, insert_k1}) {
      sqlite3_finalize(s);
    }
  }
  static int Run(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc;
  }
  // One seek: copies the record and the place out, as a read does.
  bool Seek(sqlite3_stmt* s, std::string* k, int64_t* seq, int64_t* pos, std::string* image) {
    bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
      k->assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
      *seq = sqlite3_column_int64(s, 1);
      *pos = sqlite3_column_int64(s, 2);
      image->assign(static_cast<const char*>(sqlite3_column_blob(s, 3)), sqlite3_column_bytes(s, 3));
    }
    sqlite3_reset(s);
    return found;
  }
};

void BM_GetEqual_Btrcall(benchmark::State& state) {
  std::mt19937 rng(1);
  char data[kLength];
  char key[4];
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    std::memcpy(key, &id, 4);
    uint32_t length = kLength;
    if (BTRCALL(op::kGetEqual, g->block, data, &length, key, 4, 0) != 0) state.SkipWithError("get equal");
  }
}

void BM_GetEqual_Sqlite(benchmark::State& state) {
  Direct d;
  std::mt19937 rng(1);
  std::string k, image;
  int64_t seq = 0, pos = 0;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    std::string wanted = EncodeId(id);
    sqlite3_bind_blob(d.seek_ge, 1, wanted.data(), 4, SQLITE_STATIC);
    if (!d.Seek(d.seek_ge, &k, &seq, &pos, &image) || k != wanted) state.SkipWithError("seek");
  }
}

void BM_GetNextWholeFile_Btrcall(benchmark::State& state) {
  char data[kLength];
  char key[4];
  int64_t rows = 0;
  for (auto _ : state) {
    uint32_t length = kLength;
    int16_t st = BTRCALL(op::kGetFirst, g->block, data, &length, key, 4, 0);
    while (st == 0) {
      ++rows;
      length = kLength;
      st = BTRCALL(op::kGetNext, g->block, data, &length, key, 4, 0);
    }
    if (st != status::kEndOfFile) state.SkipWithError("get next");
  }
  state.SetItemsProcessed(rows);
}

void BM_GetNextWholeFile_Sqlite(benchmark::State& state) {
  Direct d;
  std::string k, image;
  int64_t seq = 0, pos = 0, rows = 0;
  for (auto _ : state) {
    bool found = d.Seek(d.seek_first, &k, &seq, &pos, &image);
    while (found) {
      ++rows;
      std::string place = k;
      sqlite3_bind_blob(d.seek_after, 1, place.data(), static_cast<int>(place.size()), SQLITE_STATIC);
      sqlite3_bind_int64(d.seek_after, 2, seq);
      found = d.Seek(d.seek_after, &k, &seq, &pos, &image);
    }
  }
  state.SetItemsProcessed(rows);
}

void BM_Insert_Btrcall(benchmark::State& state) {
  char key[4];
  for (auto _ : state) {
    std::string r = Record(g->next_id++);
    uint32_t length = kLength;
    if (BTRCALL(op::kInsert, g->block, r.data(), &length, key, 4, 0) != 0) state.SkipWithError("insert");
  }
}

void BM_Insert_Sqlite(benchmark::State& state) {
  Direct d;
  int32_t next = kRecords + 1;
  for (auto _ : state) {
    std::string r = Record(next++);
    std::string k0 = EncodeKeyValue(g->spec, g->spec.keys[0], KeyValue(g->spec.keys[0], r));
    std::string k1 = EncodeKeyValue(g->spec, g->spec.keys[1], KeyValue(g->spec.keys[1], r));
    Direct::Run(d.begin);
    sqlite3_bind_blob(d.insert, 1, r.data(), kLength, SQLITE_STATIC);
    Direct::Run(d.insert);
    int64_t pos = sqlite3_last_insert_rowid(g->db);
    sqlite3_bind_blob(d.insert_k0, 1, k0.data(), 4, SQLITE_STATIC);
    sqlite3_bind_int64(d.insert_k0, 2, 0);
    sqlite3_bind_int64(d.insert_k0, 3, pos);
    Direct::Run(d.insert_k0);
    sqlite3_bind_blob(d.max_seq, 1, k1.data(), 20, SQLITE_STATIC);
    int64_t seq = sqlite3_step(d.max_seq) == SQLITE_ROW ? sqlite3_column_int64(d.max_seq, 0) + 1 : 1;
    sqlite3_reset(d.max_seq);
    sqlite3_bind_blob(d.insert_k1, 1, k1.data(), 20, SQLITE_STATIC);
    sqlite3_bind_int64(d.insert_k1, 2, seq);
    sqlite3_bind_int64(d.insert_k1, 3, pos);
    Direct::Run(d.insert_k1);
    if (Direct::Run(d.commit) != SQLITE_DONE) state.SkipWithError("commit");
  }
}

// Update = read a random record by key 0, then write it back with a new payload.
void BM_Update_Btrcall(benchmark::State& state) {
  std::mt19937 rng(2);
  char data[kLength];
  char key[4];
  uint32_t salt = 0;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    std::memcpy(key, &id, 4);
    uint32_t length = kLength;
    if (BTRCALL(op::kGetEqual, g->block, data, &length, key, 4, 0) != 0) state.SkipWithError("get equal");
    std::string r = Record(id, ++salt);
    length = kLength;
    if (BTRCALL(op::kUpdate, g->block, r.data(), &length, key, 4, 0) != 0) state.SkipWithError("update");
  }
}

void BM_Update_Sqlite(benchmark::State& state) {
  Direct d;
  std::mt19937 rng(2);
  std::string k, image, stored;
  int64_t seq = 0, pos = 0;
  uint32_t salt = 0;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    std::string wanted = EncodeId(id);
    sqlite3_bind_blob(d.seek_ge, 1, wanted.data(), 4, SQLITE_STATIC);
    if (!d.Seek(d.seek_ge, &k, &seq, &pos, &image)) state.SkipWithError("seek");
    std::string r = Record(id, ++salt);
    Direct::Run(d.begin);
    sqlite3_bind_int64(d.read, 1, pos);
    if (sqlite3_step(d.read) == SQLITE_ROW) {
      stored.assign(static_cast<const char*>(sqlite3_column_blob(d.read, 0)), sqlite3_column_bytes(d.read, 0));
    }
    sqlite3_reset(d.read);
    benchmark::DoNotOptimize(stored == image);
    sqlite3_bind_int64(d.update, 1, pos);
    sqlite3_bind_blob(d.update, 2, r.data(), kLength, SQLITE_STATIC);
    Direct::Run(d.update);
    if (Direct::Run(d.commit) != SQLITE_DONE) state.SkipWithError("commit");
  }
}

BENCHMARK(BM_GetEqual_Btrcall);
BENCHMARK(BM_GetEqual_Sqlite);
BENCHMARK(BM_GetNextWholeFile_Btrcall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNextWholeFile_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Btrcall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Btrcall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Sqlite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!SetUp()) {
    std::fprintf(stderr, "recman_bench: cannot build the 100,000-record file\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TearDown();
  return 0;
}
