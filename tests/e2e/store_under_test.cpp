// The store the end-to-end runs use. In the suite's server run (DATMOVE_TEST_RECORD_STORE
// =postgres) every test names a fresh schema of the test server in the record-store
// setting, so that the tool's installation, the transfer and the test's own reads all
// reach the same archive on the server and tests running at once never meet.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "recman/store_choice.h"
#include "recman/store_space.h"
#include "support/pg_server.h"

namespace {

class FreshServerSchema : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    std::string full = std::string(test.test_suite_name()) + "_" + test.name();
    std::string conninfo = testsupport::PgFreshSchema(testsupport::PgSchemaName("e_", full));
    // An empty setting would mean the files: a test without its server must fail, not
    // pass on the files.
    ::setenv(recman::kRecordStoreVariable, conninfo.empty() ? "host=/nonexistent" : conninfo.c_str(), 1);
    recman::ResetStoreChoice();  // the test's own reads follow the setting
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    ::unsetenv(recman::kRecordStoreVariable);
    recman::ResetStoreChoice();
  }
};

const bool kRegistered = [] {
  if (testsupport::TestsOnServerStore())
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshServerSchema());
  return true;
}();

}  // namespace
