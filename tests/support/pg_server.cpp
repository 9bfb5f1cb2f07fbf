/*
 * Starts or finds the shared test PostgreSQL server once per process by running the project's
 * script, and keeps the last line of its output as the connection string. PgFreshSchema connects
 * with that string, drops and recreates one schema, and returns the string with that schema as
 * search_path. TestsOnServerStore reads an environment variable, and PgSchemaName turns a test
 * name into a usable identifier. Failures fail the calling test through ADD_FAILURE and return an
 * empty string instead of aborting.
 */
#include "support/pg_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace testsupport {

std::string PgConnInfo() {
  static std::once_flag once;
  static std::string conninfo;
  static std::string failure;
  // call_once runs the script at most once per process, and later calls reuse the cached conninfo
  // or failure text.
  std::call_once(once, [] {
    // 2>&1 merges the script's error output into `out`, so a failed start reports its messages.
    std::string command = std::string("bash '") + DATMOVE_SOURCE_DIR + "/scripts/pg-test-server.sh' ensure '" +
                          DATMOVE_TEST_PG_STATE + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      failure = "cannot run pg-test-server.sh";
      return;
    }
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    int rc = pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (rc != 0) {
      failure = "pg-test-server.sh failed: " + out;
      return;
    }
    // The last line is the connection string; earlier lines are the tools' chatter.
    size_t nl = out.rfind('\n');
    // Output "starting\nhost=/s dbname=datmove" yields "host=/s dbname=datmove"; output without a
    // newline is taken whole.
    conninfo = nl == std::string::npos ? out : out.substr(nl + 1);
  });
  // Every call after a failed start fails its own calling test again, not just the first.
  if (conninfo.empty()) ADD_FAILURE() << failure;
  return conninfo;
}

std::string PgFreshSchema(const std::string& schema) {
  std::string base = PgConnInfo();
  if (base.empty()) return {};
  PGconn* conn = PQconnectdb(base.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    ADD_FAILURE() << "cannot connect to the test server: " << PQerrorMessage(conn);
    PQfinish(conn);
    return {};
  }
  // The identifier is quoted for splicing into the DDL; if escaping returns null, `ident` is empty
  // and the statement fails below.
  char* quoted = PQescapeIdentifier(conn, schema.c_str(), schema.size());
  std::string ident = quoted != nullptr ? quoted : "";
  PQfreemem(quoted);
  PQclear(PQexec(conn, "SET client_min_messages TO warning"));  // no notice of each dropped table
  // Both statements go in one PQexec, whose result is that of the last command run.
  PGresult* r = PQexec(conn, ("DROP SCHEMA IF EXISTS " + ident + " CASCADE; CREATE SCHEMA " + ident).c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) ADD_FAILURE() << "cannot make schema " << schema << ": " << PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  if (!ok) return {};
  // The name goes unquoted into search_path; names from PgSchemaName hold only lower-case letters,
  // digits and '_'.
  return base + " options='-c search_path=" + schema + "'";
}

bool TestsOnServerStore() {
  const char* store = std::getenv(kTestRecordStoreVariable);
  return store != nullptr && std::string(store) == "postgres";
}

std::string PgSchemaName(const std::string& prefix, const std::string& test_name) {
  std::string name = prefix;
  for (char c : test_name) {
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_');
  }
  // 63 bytes is PostgreSQL's identifier limit: longer names keep 50 bytes, '_' and at most 9 hash
  // digits, so at most 60 bytes.
  if (name.size() > 63)
    name = name.substr(0, 50) + "_" + std::to_string(std::hash<std::string>()(test_name) % 1000000000);
  return name;
}

}  // namespace testsupport
