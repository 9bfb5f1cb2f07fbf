// The store the record manager tests run on. With DATMOVE_TEST_RECORD_STORE=postgres
// (the "pg." run of the suite) each test starts on a fresh schema of the test server,
// named after the test, so that tests running at once never meet; otherwise on the
// files.
#include <gtest/gtest.h>

#include <string>

#include "recman/store_space.h"
#include "recman_harness.h"
#include "support/pg_server.h"

namespace recman_test {
namespace {

class FreshServerSchema : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    const std::string conninfo = testsupport::PgFreshSchema(
        testsupport::PgSchemaName("t_", std::string(test.test_suite_name()) + "_" + test.name()));
    recman::StoreChoice choice;
    choice.postgres = true;
    choice.conninfo = conninfo;
    if (conninfo.empty()) choice.error = "no test server";
    recman::UseStore(choice);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { recman::ResetStoreChoice(); }
};

const bool kRegistered = [] {
  if (OnServer()) ::testing::UnitTest::GetInstance()->listeners().Append(new FreshServerSchema());
  return true;
}();

}  // namespace
}  // namespace recman_test
