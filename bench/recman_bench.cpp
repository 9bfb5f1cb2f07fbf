// The record manager against its stores alone: on a 100,000-record file, Get Equal at
// random, Get Next over the whole file, Insert and Update, each through BTRCALL and,
// side by side, the same statements run directly on a copy of the file:
//   *_Btrcall / *_Sqlite: the files, with the same connection settings (WAL,
//     synchronous=FULL);
//   *_ServerBtrcall / *_Libpq: the server store on a PostgreSQL server, the direct side
//     through libpq prepared statements on its own connection (synchronous commit).
// The goal is BTRCALL at most 1.5 times the direct figure.
//
// RECMAN_BENCH_DIR names the folder for the files (default: the temporary folder).
// RECMAN_BENCH_PG gives the server's connection string; without it the bench starts a
// throw-away server (scripts/pg-test-server.sh) in a temporary folder and stops it at
// the end. When no server can be had, the server figures are skipped.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recman/btrcall.h"
#include "recman/codes.h"
#include "recman/file_spec.h"
#include "recman/sqlite_record_store.h"
#include "recman/store_space.h"

namespace {

namespace fs = std::filesystem;
using namespace recman;

// The file holds ids 1 to kRecords, and these ids are its record positions too. Every insert
// benchmark starts numbering at kRecords + 1, so key 0 stays unique.
constexpr int kRecords = 100000;
// Every record is this long. The same figure sizes each data buffer and the length bound for each
// image.
constexpr uint16_t kLength = 64;

// 64-byte records: id (int32) at 0 is key 0 (unique); a 20-byte name at 4 is key 1
// (duplicates, modifiable); the rest is payload.
std::string SpecBytes() {
  // The spec is written as little-endian 16-bit fields: a 16-byte header, then one 16-byte
  // descriptor per key. With two keys that makes 48 bytes.
  std::string s;
  // Low byte first, then high byte.
  auto u16 = [&](uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  // Each descriptor holds position, length and flags, then four zero bytes, the type byte, three
  // zero bytes, the key number and a final zero, 16 bytes in all.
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
  // Positions count from 1. Key 0 at 1 covers offsets 0..3 (the id) and key 1 at 5 covers offsets
  // 4..23 (the name), as Record lays them out.
  key(1, 4, 0x0100, keytype::kInteger, 0);
  key(5, 20, 0x0003, keytype::kString, 1);
  return s;
}

std::string Record(int32_t id, uint32_t salt = 0) {
  // Starts as all spaces, so the unwritten name and payload bytes are blanks.
  std::string r(kLength, ' ');
  // The id is stored in native byte order. The Btrcall benchmarks pass the same four raw bytes as
  // their key.
  std::memcpy(r.data(), &id, 4);
  char name[32];
  // id % 5000 gives 5,000 distinct names, each carried by 20 of the 100,000 records. For example,
  // ids 1, 5001 and 95001 all get "NAME000001" at the start of the 20-byte field.
  std::snprintf(name, sizeof name, "NAME%06d", id % 5000);
  std::memcpy(r.data() + 4, name, std::strlen(name));
  // The salt changes only the payload at offset 30, so an update keeps both keys. At most "payload
  // 4294967295" is written, which ends at offset 48, inside 64.
  std::snprintf(name, sizeof name, "payload %u", salt);
  std::memcpy(r.data() + 30, name, std::strlen(name));
  return r;
}

// All benchmarks share this state through g: the two SQLite files, the spec parsed once, the
// position blocks and the server side.
struct Fixture {
  fs::path folder;
  std::string btrcall_path;
  std::string direct_path;
  FileSpec spec;
  // Position block for every BTRCALL on BENCH.BTR. It must stay the block the open was made with.
  uint8_t block[128] = {};
  sqlite3* db = nullptr;
  // Kept in the fixture rather than the benchmark, so repeated calls of the benchmark function
  // keep counting and never reinsert an id into the unique key 0.
  int32_t next_id = kRecords + 1;
  // The server side.
  std::string pg_state;  // the throw-away server's folder; empty when not ours
  std::string pg_conninfo;
  uint8_t pg_block[128] = {};
  PGconn* pg = nullptr;  // the direct side's connection
  // The datmove_files id of the server's DIRECT.BTR, set by FillServer and sent as $1 by every
  // Libpq statement.
  int32_t pg_direct_file = 0;
  // The server's BTRCALL file and its direct file each take their own inserts, so each has its own
  // counter.
  int32_t pg_next_id = kRecords + 1;
  int32_t pg_direct_next_id = kRecords + 1;
};

// Created by SetUp and read by every helper and benchmark, so SetUp must succeed before anything
// else runs.
Fixture* g = nullptr;

// Lays out the id's raw bytes as Record does, then passes them through the record manager's key
// encoding. Direct seeks then compare exactly the bytes that Fill and the store put in key_0.
std::string EncodeId(int32_t id) {
  std::string raw(4, '\0');
  std::memcpy(raw.data(), &id, 4);
  return EncodeKeyValue(g->spec, g->spec.keys[0], raw);
}

// Fills the file in one transaction, with the record manager's own key encoding.
bool Fill(const std::string& path) {
  // Writes straight into the tables the Create made, on a connection of its own that is closed
  // before the file is copied or opened through BTRCALL.
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *rec = nullptr, *k0 = nullptr, *k1 = nullptr;
  // pos is set explicitly to the id, so the key entries written below can point at the id.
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
    // Duplicates of key 1 are numbered per name. Records sharing a name are 5,000 ids apart, so
    // (id-1)/5000+1 gives them seq 1..20: id 1 gets 1, id 5001 gets 2, id 95001 gets 20. (k, seq)
    // therefore stays unique.
    sqlite3_bind_int64(k1, 2, (id - 1) / 5000 + 1);
    sqlite3_bind_int64(k1, 3, id);
    for (sqlite3_stmt* s : {rec, k0, k1}) {
      // The first failing statement returns false without reaching COMMIT.
      if (sqlite3_step(s) != SQLITE_DONE) return false;
      sqlite3_reset(s);
    }
  }
  sqlite3_finalize(rec);
  sqlite3_finalize(k0);
  sqlite3_finalize(k1);
  // Only the COMMIT decides success. The earlier BEGIN result is not checked.
  bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

bool SetUp() {
  g = new Fixture();
  const char* dir = std::getenv("RECMAN_BENCH_DIR");
  // The folder name carries the process id, so concurrent runs never share files.
  g->folder = fs::path(dir ? dir : fs::temp_directory_path().string()) / ("recman-bench-" + std::to_string(getpid()));
  fs::create_directories(g->folder);
  g->btrcall_path = (g->folder / "BENCH.BTR").string();
  g->direct_path = (g->folder / "DIRECT.BTR").string();
  std::string spec = SpecBytes();
  // The parsed spec feeds KeyValue and EncodeKeyValue for every key built on the direct side.
  if (ParseFileSpec(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &g->spec) != 0) return false;
  // The file name travels in the key buffer, NUL-terminated, and the length passed includes the
  // NUL.
  std::string key = g->btrcall_path + '\0';
  uint32_t length = static_cast<uint32_t>(spec.size());
  if (BTRCALL(op::kCreate, g->block, spec.data(), &length, key.data(), static_cast<uint8_t>(key.size()), 0) != 0) {
    return false;
  }
  // Filled directly and closed before any BTRCALL open, so the open sees the finished file.
  if (!Fill(g->btrcall_path)) return false;
  // The copy is taken after Fill has committed and closed and before the BTRCALL open, so both
  // files start with identical contents.
  fs::copy_file(g->btrcall_path, g->direct_path);
  length = 0;
  // Opening positions g->block on BENCH.BTR. There is no data buffer, so the length is 0.
  if (BTRCALL(op::kOpen, g->block, nullptr, &length, key.data(), static_cast<uint8_t>(key.size()), 0) != 0) {
    return false;
  }
  // READWRITE without CREATE, so the copied file must already exist.
  if (sqlite3_open_v2(g->direct_path.c_str(), &g->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
  sqlite3_busy_timeout(g->db, 30000);
  return sqlite3_exec(g->db, kConnectionPragmas, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void TearDown() {
  uint32_t length = 0;
  // The record manager's reset and the close of the direct connection both come before the folder
  // holding both files is removed.
  BTRCALL(op::kReset, nullptr, nullptr, &length, nullptr, 0, 0);
  sqlite3_close(g->db);
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing at exit.
  fs::remove_all(g->folder, ec);
}

// Statements of the direct side, as the record manager issues them.
struct Direct {
  // seek_ge serves Get Equal as the first entry at or after a key. seek_first and seek_after walk
  // key 0 in order for Get Next.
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

  // Each benchmark builds its own Direct. Statements are prepared on g->db and finalized by the
  // destructor.
  Direct() {
    auto prep = [](const char* sql, sqlite3_stmt** s) {
      sqlite3_prepare_v3(g->db, sql, -1, SQLITE_PREPARE_PERSISTENT, s, nullptr);
    };
    // In SQLite a CROSS JOIN keeps key_0 as the outer loop, so the seek walks the key in order and
    // fetches each record by pos.
    const char* join = "SELECT e.k, e.seq, e.pos, r.image FROM key_0 AS e CROSS JOIN records AS r ON r.pos = e.pos ";
    prep((std::string(join) + "WHERE e.k >= ?1 ORDER BY e.k, e.seq LIMIT 1").c_str(), &seek_ge);
    prep((std::string(join) + "ORDER BY e.k, e.seq LIMIT 1").c_str(), &seek_first);
    // The row-value comparison resumes strictly after the last (k, seq), so entries sharing one k
    // are still visited one by one.
    prep((std::string(join) + "WHERE (e.k, e.seq) > (?1, ?2) ORDER BY e.k, e.seq LIMIT 1").c_str(), &seek_after);
    prep("BEGIN IMMEDIATE", &begin);
    prep("COMMIT", &commit);
    prep("SELECT image FROM records WHERE pos = ?1", &read);
    prep("UPDATE records SET image = ?2 WHERE pos = ?1", &update);
    prep("INSERT INTO records (image) VALUES (?1)", &insert);
    prep("INSERT INTO key_0 (k, seq, pos) VALUES (?1, ?2, ?3)", &insert_k0);
    // With no matching rows max(seq) still yields one row holding NULL, read as 0, so the first
    // entry of a new name gets seq 1.
    prep("SELECT max(seq) FROM key_1 WHERE k = ?1", &max_seq);
    prep("INSERT INTO key_1 (k, seq, pos) VALUES (?1, ?2, ?3)", &insert_k1);
  }
  ~Direct() {
    for (sqlite3_stmt* s :
         {seek_ge, seek_first, seek_after, begin, commit, read, update, insert, insert_k0, max_seq, insert_k1}) {
      sqlite3_finalize(s);
    }
  }
  // Steps and then resets, so the statement can be reused at once. The caller checks the returned
  // step code.
  static int Run(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc;
  }
  // One seek: copies the record and the place out, as a read does.
  bool Seek(sqlite3_stmt* s, std::string* k, int64_t* seq, int64_t* pos, std::string* image) {
    bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
      // Copied before the reset, which invalidates the column pointers.
      k->assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
      *seq = sqlite3_column_int64(s, 1);
      *pos = sqlite3_column_int64(s, 2);
      image->assign(static_cast<const char*>(sqlite3_column_blob(s, 3)), sqlite3_column_bytes(s, 3));
    }
    sqlite3_reset(s);
    return found;
  }
};

// Seed 1 is shared with the Sqlite and Libpq versions, so all three look up the same sequence of
// ids, each between 1 and kRecords.
void BM_GetEqual_Btrcall(benchmark::State& state) {
  std::mt19937 rng(1);
  char data[kLength];
  char key[4];
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    std::memcpy(key, &id, 4);
    uint32_t length = kLength;
    // The key buffer holds the raw id and the key number is 0. Any nonzero status marks the
    // benchmark failed.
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
    // SQLITE_STATIC requires wanted to outlive the step, which Seek performs and resets before
    // wanted goes out of scope.
    sqlite3_bind_blob(d.seek_ge, 1, wanted.data(), 4, SQLITE_STATIC);
    // seek_ge returns the first entry at or after the key. The equality check turns that into Get
    // Equal.
    if (!d.Seek(d.seek_ge, &k, &seq, &pos, &image) || k != wanted) state.SkipWithError("seek");
  }
}

// rows adds up over every pass, so SetItemsProcessed reports rows per second across all
// iterations.
void BM_GetNextWholeFile_Btrcall(benchmark::State& state) {
  char data[kLength];
  char key[4];
  int64_t rows = 0;
  for (auto _ : state) {
    uint32_t length = kLength;
    // Get First starts at the lowest key 0 value. The loop runs until a nonzero status, and only
    // end of file counts as success.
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
      // place keeps the bound starting point apart from k, which Seek rewrites with the next
      // entry.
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
    // The name repeats with id % 5000, so every insert also adds a duplicate entry to key 1.
    std::string r = Record(g->next_id++);
    uint32_t length = kLength;
    if (BTRCALL(op::kInsert, g->block, r.data(), &length, key, 4, 0) != 0) state.SkipWithError("insert");
  }
}

void BM_Insert_Sqlite(benchmark::State& state) {
  Direct d;
  // The counter starts afresh on each call of this function.
  int32_t next = kRecords + 1;
  for (auto _ : state) {
    std::string r = Record(next++);
    std::string k0 = EncodeKeyValue(g->spec, g->spec.keys[0], KeyValue(g->spec.keys[0], r));
    std::string k1 = EncodeKeyValue(g->spec, g->spec.keys[1], KeyValue(g->spec.keys[1], r));
    // Each insert is its own BEGIN IMMEDIATE ... COMMIT, like a single write of the record
    // manager. Only the commit's result is checked.
    Direct::Run(d.begin);
    sqlite3_bind_blob(d.insert, 1, r.data(), kLength, SQLITE_STATIC);
    Direct::Run(d.insert);
    // The rowid of the record just inserted; both key entries point at it.
    int64_t pos = sqlite3_last_insert_rowid(g->db);
    // The bound lengths 4 and 20 are the lengths of key 0 and key 1 in the spec.
    sqlite3_bind_blob(d.insert_k0, 1, k0.data(), 4, SQLITE_STATIC);
    sqlite3_bind_int64(d.insert_k0, 2, 0);
    sqlite3_bind_int64(d.insert_k0, 3, pos);
    Direct::Run(d.insert_k0);
    sqlite3_bind_blob(d.max_seq, 1, k1.data(), 20, SQLITE_STATIC);
    // Example: the first insert, id 100001, is named NAME000001, which 20 records already hold
    // with seq 1..20. max is 20, so the new entry gets 21.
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
  // Seed 2 gives a sequence different from Get Equal's, but the same for all four Update
  // benchmarks.
  std::mt19937 rng(2);
  char data[kLength];
  char key[4];
  uint32_t salt = 0;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    std::memcpy(key, &id, 4);
    uint32_t length = kLength;
    // Get Equal positions the block on the record that the Update below rewrites.
    if (BTRCALL(op::kGetEqual, g->block, data, &length, key, 4, 0) != 0) state.SkipWithError("get equal");
    // The salt grows each iteration, so every update writes a new payload while both keys stay the
    // same.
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
    // The seek runs outside the transaction, as the read that precedes the write.
    if (!d.Seek(d.seek_ge, &k, &seq, &pos, &image)) state.SkipWithError("seek");
    std::string r = Record(id, ++salt);
    // Inside the write transaction the stored image is read again by pos and compared with the one
    // the seek returned. DoNotOptimize keeps that comparison from being dropped.
    Direct::Run(d.begin);
    sqlite3_bind_int64(d.read, 1, pos);
    if (sqlite3_step(d.read) == SQLITE_ROW) {
      stored.assign(static_cast<const char*>(sqlite3_column_blob(d.read, 0)), sqlite3_column_bytes(d.read, 0));
    }
    sqlite3_reset(d.read);
    benchmark::DoNotOptimize(stored == image);
    // Parameters follow the statement text: ?1 is pos and ?2 the new image.
    sqlite3_bind_int64(d.update, 1, pos);
    sqlite3_bind_blob(d.update, 2, r.data(), kLength, SQLITE_STATIC);
    Direct::Run(d.update);
    if (Direct::Run(d.commit) != SQLITE_DONE) state.SkipWithError("commit");
  }
}

// ---- the server store ------------------------------------------------------------

constexpr const char* kServerFile = "D:\\BENCH\\BENCH.BTR";
// Both server files are created through BTRCALL under these names, and FillServer then finds them
// in datmove_files by name.
constexpr const char* kServerDirectFile = "D:\\BENCH\\DIRECT.BTR";

// Trailing newlines and spaces go, so the last line of the script's output can be isolated.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A tuples result also counts as success, so SELECTs pass. Failures print the statement with the
// server's message.
bool PgExec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "recman_bench: %s: %s\n", sql.c_str(), PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

// Gives the first column of the first row, or an empty string on error or when no row comes back.
std::string PgValue(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  std::string value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  return value;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  // The C++ literal is two backslashes and an x. COPY's text format turns the doubled backslash
  // into one, so the column gets PostgreSQL's hex bytea input. Bytes 0x01 0xAB become \\x01ab in
  // the stream.
  std::string out = "\\\\x";
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The server's connection string: RECMAN_BENCH_PG, or a throw-away server.
std::string ServerConnInfo() {
  // A given connection string leaves pg_state empty, so TearDownServer never stops a server the
  // bench did not start.
  if (const char* given = std::getenv("RECMAN_BENCH_PG")) return given;
  // pg_state is set before the script runs, so TearDownServer still sends stop if ensure fails.
  g->pg_state = "/tmp/datmove-pg-bench-" + std::to_string(getpid());
  const std::string command =
      std::string("bash '") + DATMOVE_SOURCE_DIR + "/scripts/pg-test-server.sh' ensure '" + g->pg_state + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // A nonzero exit gives an empty string, SetUpServer returns false and the server figures are
  // skipped.
  if (pclose(pipe) != 0) {
    std::fprintf(stderr, "recman_bench: no server: %s\n", out.c_str());
    return {};
  }
  out = Trim(out);
  // The connection string is the script's last output line.
  const size_t nl = out.rfind('\n');
  return nl == std::string::npos ? out : out.substr(nl + 1);
}

// Fills a file of the server store like Fill, with COPY into its tables.
bool FillServer(PGconn* conn, const std::string& name, int32_t* id) {
  *id = std::atoi(PgValue(conn, "SELECT id FROM datmove_files WHERE name = '" + name + "'").c_str());
  // A missing row yields an empty string and atoi gives 0, so 0 means the file was never created.
  if (*id == 0) return false;
  const std::string file = std::to_string(*id);
  // One COPY FROM STDIN per table, with row(n) for n from 1 to kRecords. Data is sent once the
  // buffer passes 1 MiB and again at the last row.
  auto copy = [&](const std::string& sql, const std::function<std::string(int32_t)>& row) {
    PGresult* r = PQexec(conn, sql.c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started) return false;
    std::string chunk;
    for (int32_t n = 1; n <= kRecords; ++n) {
      chunk += row(n);
      if (chunk.size() > (1 << 20) || n == kRecords) {
        // PQputCopyData returns 1 when the data is queued. Any other value abandons this fill.
        if (PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) != 1) return false;
        chunk.clear();
      }
    }
    if (PQputCopyEnd(conn, nullptr) != 1) return false;
    // The first result after the copy ends carries COPY's outcome. The remaining results are
    // drained so the connection can take the next command.
    r = PQgetResult(conn);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    while ((r = PQgetResult(conn)) != nullptr) PQclear(r);
    return ok;
  };
  // Each record gets two key rows, with seq as in Fill. next_pos is then set to kRecords, and
  // since an insert bumps it before use, the first new record lands at pos 100,001.
  const Key& k0 = g->spec.keys[0];
  const Key& k1 = g->spec.keys[1];
  return copy("COPY datmove_records (file, pos, image) FROM STDIN",
              [&](int32_t n) { return file + "\t" + std::to_string(n) + "\t" + Hex(Record(n)) + "\n"; }) &&
         copy("COPY datmove_keys (file, key, k, seq, pos) FROM STDIN",
              [&](int32_t n) {
                const std::string image = Record(n);
                return file + "\t0\t" + Hex(EncodeKeyValue(g->spec, k0, KeyValue(k0, image))) + "\t0\t" +
                       std::to_string(n) + "\n" + file + "\t1\t" +
                       Hex(EncodeKeyValue(g->spec, k1, KeyValue(k1, image))) + "\t" +
                       std::to_string((n - 1) / 5000 + 1) + "\t" + std::to_string(n) + "\n";
              }) &&
         PgExec(conn, "UPDATE datmove_files SET next_pos = " + std::to_string(kRecords) + " WHERE id = " + file);
}

bool SetUpServer() {
  const std::string base = ServerConnInfo();
  if (base.empty()) return false;
  PGconn* admin = PQconnectdb(base.c_str());
  // Dropping and recreating the schema starts each run empty. Raising client_min_messages to
  // warning keeps the notice of DROP IF EXISTS quiet.
  const bool reached = PQstatus(admin) == CONNECTION_OK && PgExec(admin, "SET client_min_messages TO warning") &&
                       PgExec(admin, "DROP SCHEMA IF EXISTS recman_bench CASCADE") &&
                       PgExec(admin, "CREATE SCHEMA recman_bench");
  PQfinish(admin);
  if (!reached) return false;
  // The search_path option puts every table of the store and of the direct connection into the
  // recman_bench schema.
  g->pg_conninfo = base + " options='-c search_path=recman_bench'";
  StoreChoice server;
  server.postgres = true;
  server.conninfo = g->pg_conninfo;
  // The server store is chosen for the creates and the open that follow.
  UseStore(server);
  std::string spec = SpecBytes();
  for (const char* name : {kServerFile, kServerDirectFile}) {
    std::string key = std::string(name) + '\0';
    uint32_t length = static_cast<uint32_t>(spec.size());
    // A throwaway block: the files are created here but not held open.
    uint8_t block[128] = {};
    if (BTRCALL(op::kCreate, block, spec.data(), &length, key.data(), static_cast<uint8_t>(key.size()), 0) != 0) {
      return false;
    }
  }
  g->pg = PQconnectdb(g->pg_conninfo.c_str());
  if (PQstatus(g->pg) != CONNECTION_OK) return false;
  int32_t bench_file = 0;
  // Synchronous commit is on for the direct connection. Both files are filled identically, and
  // ANALYZE then gives the planner statistics on the bulk-loaded tables.
  if (!PgExec(g->pg, "SET synchronous_commit TO on") || !FillServer(g->pg, kServerFile, &bench_file) ||
      !FillServer(g->pg, kServerDirectFile, &g->pg_direct_file) || !PgExec(g->pg, "ANALYZE")) {
    return false;
  }
  std::string key = std::string(kServerFile) + '\0';
  uint32_t length = 0;
  // The open on pg_block happens while the server store is chosen, and the server BTRCALL
  // benchmarks use that block afterwards.
  const bool opened =
      BTRCALL(op::kOpen, g->pg_block, nullptr, &length, key.data(), static_cast<uint8_t>(key.size()), 0) == 0;
  ResetStoreChoice();
  return opened;
}

// The direct connection is closed, and then only the server this bench started is stopped.
void TearDownServer() {
  if (g->pg != nullptr) PQfinish(g->pg);
  if (!g->pg_state.empty()) {
    const std::string command =
        std::string("bash '") + DATMOVE_SOURCE_DIR + "/scripts/pg-test-server.sh' stop '" + g->pg_state + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "recman_bench: the server did not stop\n");
  }
}

// The direct side: the statements the server store issues, prepared on its own
// connection, parameters and results in binary.
class Libpq {
 public:
  // The prepared statements live on g->pg, the single direct connection. The static flag prepares
  // them at the first Libpq and lets later instances reuse the names.
  Libpq() {
    static bool prepared = false;  // once per connection
    if (prepared) return;
    prepared = true;
    // Restricted to one file and one key number. Every parameter carries a cast, because Prepare
    // passes no types and leaves the server to infer them.
    const char* join =
        "SELECT e.k, e.seq, e.pos, r.image FROM datmove_keys e JOIN datmove_records r ON r.file = e.file AND "
        "r.pos = e.pos WHERE e.file = $1::integer AND e.key = $2::smallint ";
    Prepare("seek_ge", std::string(join) + "AND e.k >= $3::bytea ORDER BY e.k, e.seq LIMIT 1");
    Prepare("seek_first", std::string(join) + "ORDER BY e.k, e.seq LIMIT 1");
    Prepare("seek_after", std::string(join) + "AND (e.k, e.seq) > ($3::bytea, $4::bigint) ORDER BY e.k, e.seq LIMIT 1");
    // A record with its counter and both key entries in one statement, as the store does.
    Prepare("insert",
            "WITH p AS (UPDATE datmove_files SET next_pos = next_pos + 1 WHERE id = $1::integer RETURNING next_pos), "
            "r AS (INSERT INTO datmove_records (file, pos, image) SELECT $1::integer, next_pos, $2::bytea FROM p "
            "RETURNING pos), "
            "a AS (INSERT INTO datmove_keys (file, key, k, seq, pos) SELECT $1::integer, 0, $3::bytea, 0, pos FROM r), "
            "b AS (INSERT INTO datmove_keys (file, key, k, seq, pos) SELECT $1::integer, 1, $4::bytea, "
            "coalesce((SELECT max(x.seq) FROM datmove_keys x WHERE x.file = $1::integer AND x.key = 1 "
            "AND x.k = $4::bytea), 0) + 1, pos FROM r) SELECT pos FROM r");
    // Writes only if the stored image still equals $4, the image the seek returned. Otherwise it
    // returns 0 rows, which Update_Libpq counts as a failure.
    Prepare("update",
            "UPDATE datmove_records SET image = $3::bytea WHERE file = $1::integer AND pos = $2::bigint "
            "AND image = $4::bytea RETURNING pos");
  }

  void Prepare(const char* name, const std::string& sql) {
    PGresult* r = PQprepare(g->pg, name, sql.c_str(), 0, nullptr);
    // Errors are printed, not returned. A statement that failed to prepare shows up later when Run
    // fails.
    if (PQresultStatus(r) != PGRES_COMMAND_OK) std::fprintf(stderr, "%s: %s", name, PQresultErrorMessage(r));
    PQclear(r);
  }

  // Runs a prepared statement; the number of rows, -1 on failure. Copies the first row
  // out as a read does.
  int Run(const char* name, const std::vector<std::string>& params) {
    // Room for 8 parameters; every statement here takes at most 4.
    const char* values[8];
    int lengths[8], formats[8];
    for (size_t i = 0; i < params.size(); ++i) {
      values[i] = params[i].data();
      lengths[i] = static_cast<int>(params[i].size());
      // Binary format: integers arrive big-endian from Int2, Int4 and Int8, and bytea arrives as
      // raw bytes.
      formats[i] = 1;
    }
    // Results come back binary too, so k, seq, pos and image are raw bytes, and seq and pos can be
    // passed straight back as bigint parameters.
    PGresult* r = PQexecPrepared(g->pg, name, static_cast<int>(params.size()), values, lengths, formats, 1);
    int rows = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
    if (rows < 0) std::fprintf(stderr, "%s: %s", name, PQresultErrorMessage(r));
    if (rows > 0) {
      // row_ holds four columns, the most any statement here returns.
      for (int c = 0; c < PQnfields(r); ++c) row_[c].assign(PQgetvalue(r, 0, c), PQgetlength(r, 0, c));
    }
    PQclear(r);
    return rows;
  }
  const std::string& column(int c) const { return row_[c]; }

  // PostgreSQL's binary wire form for smallint, integer and bigint.
  static std::string Int2(int16_t v) { return BigEndian(static_cast<uint16_t>(v), 2); }
  static std::string Int4(int32_t v) { return BigEndian(static_cast<uint32_t>(v), 4); }
  static std::string Int8(int64_t v) { return BigEndian(static_cast<uint64_t>(v), 8); }

 private:
  static std::string BigEndian(uint64_t v, int n) {
    std::string out(static_cast<size_t>(n), '\0');
    // Fills from the last byte backwards, shifting 8 bits each step; for example, Int4(7) gives 00
    // 00 00 07.
    for (int i = n - 1; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return out;
  }
  std::string row_[4];
};

void BM_GetEqual_ServerBtrcall(benchmark::State& state) {
  // Without a server the benchmark is skipped before its loop.
  if (g->pg == nullptr) return state.SkipWithError("no server");
  std::mt19937 rng(1);
  char data[kLength];
  char key[4];
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    std::memcpy(key, &id, 4);
    uint32_t length = kLength;
    if (BTRCALL(op::kGetEqual, g->pg_block, data, &length, key, 4, 0) != 0) state.SkipWithError("get equal");
  }
}

void BM_GetEqual_Libpq(benchmark::State& state) {
  if (g->pg == nullptr) return state.SkipWithError("no server");
  Libpq d;
  std::mt19937 rng(1);
  // The file id and the key number are encoded once, outside the loop.
  const std::string file = Libpq::Int4(g->pg_direct_file), key0 = Libpq::Int2(0);
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    const std::string wanted = EncodeId(id);
    // Requires exactly one row whose key equals the wanted one.
    if (d.Run("seek_ge", {file, key0, wanted}) != 1 || d.column(0) != wanted) state.SkipWithError("seek");
  }
}

void BM_GetNextWholeFile_ServerBtrcall(benchmark::State& state) {
  if (g->pg == nullptr) return state.SkipWithError("no server");
  char data[kLength];
  char key[4];
  int64_t rows = 0;
  for (auto _ : state) {
    uint32_t length = kLength;
    int16_t st = BTRCALL(op::kGetFirst, g->pg_block, data, &length, key, 4, 0);
    while (st == 0) {
      ++rows;
      length = kLength;
      st = BTRCALL(op::kGetNext, g->pg_block, data, &length, key, 4, 0);
    }
    if (st != status::kEndOfFile) state.SkipWithError("get next");
  }
  state.SetItemsProcessed(rows);
}

void BM_GetNextWholeFile_Libpq(benchmark::State& state) {
  if (g->pg == nullptr) return state.SkipWithError("no server");
  Libpq d;
  const std::string file = Libpq::Int4(g->pg_direct_file), key0 = Libpq::Int2(0);
  int64_t rows = 0;
  for (auto _ : state) {
    int found = d.Run("seek_first", {file, key0});
    while (found == 1) {
      ++rows;
      // Resumes after the binary k and seq of the last row. found is 0 at the end and -1 on error.
      found = d.Run("seek_after", {file, key0, d.column(0), d.column(1)});
    }
    if (found != 0) state.SkipWithError("seek after");
  }
  state.SetItemsProcessed(rows);
}

void BM_Insert_ServerBtrcall(benchmark::State& state) {
  if (g->pg == nullptr) return state.SkipWithError("no server");
  char key[4];
  for (auto _ : state) {
    // A counter apart from the direct file's, since the two files take inserts independently.
    std::string r = Record(g->pg_next_id++);
    uint32_t length = kLength;
    if (BTRCALL(op::kInsert, g->pg_block, r.data(), &length, key, 4, 0) != 0) state.SkipWithError("insert");
  }
}

void BM_Insert_Libpq(benchmark::State& state) {
  if (g->pg == nullptr) return state.SkipWithError("no server");
  Libpq d;
  const std::string file = Libpq::Int4(g->pg_direct_file);
  for (auto _ : state) {
    std::string r = Record(g->pg_direct_next_id++);
    std::string k0 = EncodeKeyValue(g->spec, g->spec.keys[0], KeyValue(g->spec.keys[0], r));
    std::string k1 = EncodeKeyValue(g->spec, g->spec.keys[1], KeyValue(g->spec.keys[1], r));
    // The single statement returns the new pos, so success is exactly one row.
    if (d.Run("insert", {file, r, k0, k1}) != 1) state.SkipWithError("insert");
  }
}

// Update = read a random record by key 0, then write it back with a new payload.
void BM_Update_ServerBtrcall(benchmark::State& state) {
  if (g->pg == nullptr) return state.SkipWithError("no server");
  std::mt19937 rng(2);
  char data[kLength];
  char key[4];
  uint32_t salt = 0;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    std::memcpy(key, &id, 4);
    uint32_t length = kLength;
    if (BTRCALL(op::kGetEqual, g->pg_block, data, &length, key, 4, 0) != 0) state.SkipWithError("get equal");
    std::string r = Record(id, ++salt);
    length = kLength;
    if (BTRCALL(op::kUpdate, g->pg_block, r.data(), &length, key, 4, 0) != 0) state.SkipWithError("update");
  }
}

void BM_Update_Libpq(benchmark::State& state) {
  if (g->pg == nullptr) return state.SkipWithError("no server");
  Libpq d;
  std::mt19937 rng(2);
  const std::string file = Libpq::Int4(g->pg_direct_file), key0 = Libpq::Int2(0);
  uint32_t salt = 0;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(rng() % kRecords) + 1;
    // The seek leaves pos in column 2 and the stored image in column 3 for the conditional update.
    if (d.Run("seek_ge", {file, key0, EncodeId(id)}) != 1) state.SkipWithError("seek");
    const std::string pos = d.column(2), image = d.column(3);
    // Parameters follow the prepared text: $1 file, $2 pos, $3 new image, $4 the image just read.
    if (d.Run("update", {file, pos, Record(id, ++salt), image}) != 1) state.SkipWithError("update");
  }
}

// Unless a filter is given, they run in this order, so each whole-file scan comes before its
// side's inserts.
BENCHMARK(BM_GetEqual_Btrcall);
BENCHMARK(BM_GetEqual_Sqlite);
BENCHMARK(BM_GetNextWholeFile_Btrcall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNextWholeFile_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Btrcall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Btrcall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetEqual_ServerBtrcall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetEqual_Libpq)->Unit(benchmark::kMicrosecond);
// A fixed three passes over the whole server file.
BENCHMARK(BM_GetNextWholeFile_ServerBtrcall)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetNextWholeFile_Libpq)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Insert_ServerBtrcall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_Libpq)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_ServerBtrcall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Libpq)->Unit(benchmark::kMicrosecond);

}  // namespace

// Flags are parsed first. If SetUp fails the program exits with 1 before any benchmark runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!SetUp()) {
    std::fprintf(stderr, "recman_bench: cannot build the 100,000-record file\n");
    return 1;
  }
  // After a failed server setup the connection is closed and g->pg left null, so every server
  // benchmark skips itself with "no server".
  if (!SetUpServer()) {
    std::fprintf(stderr, "recman_bench: no server store; its figures are skipped\n");
    if (g->pg != nullptr) PQfinish(g->pg);
    g->pg = nullptr;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Cleanup comes only after Shutdown, once every benchmark has finished with the files and the
  // connection.
  TearDown();
  TearDownServer();
  return 0;
}
