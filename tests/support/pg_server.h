// The throw-away PostgreSQL server of the tests (scripts/pg-test-server.sh): started on
// first use by whichever test process needs it first, stopped by the test run's
// cleanup step. It listens on a Unix socket in its state folder only.
#pragma once

#include <string>

inline constexpr const char* kTestRecordStoreVariable = "DATMOVE_TEST_RECORD_STORE";

namespace testsupport {

// The connection string of the test server's "datmove" database, starting the server
// when it does not run. Fails the calling test (and returns empty) when the server
// cannot be started.
std::string PgConnInfo();

// A connection string like PgConnInfo() whose search_path is `schema`, created empty
// (dropped first when it exists): each test gets an archive of its own on the server.
std::string PgFreshSchema(const std::string& schema);

// Whether this run of a test program is its server-store run: DATMOVE_TEST_RECORD_STORE
// is "postgres" (ctest runs those suites a second time with the prefix "pg.").
bool TestsOnServerStore();

// A schema name for one test: lower-case letters, digits and '_', at most 63 bytes,
// different for every test name.
std::string PgSchemaName(const std::string& prefix, const std::string& test_name);

}  // namespace testsupport
