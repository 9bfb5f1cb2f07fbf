// The store the record manager tests run on. With DATMOVE_TEST_RECORD_STORE=postgres
// (the "pg." run of the suite) each test starts on a fresh schema of the test server,
// named after the test, so that tests running at once never meet; otherwise on the
// files.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "recman/store_space.h"
#include "recman_harness.h"
#include "support/pg_server.h"

namespace recman_test {
namespace {

// A schema name of at most 63 bytes, lower-case letters, digits and '_'.
std::string SchemaFor(const ::testing::TestInfo& test) {
  std::string full = std::string(test.test_suite_name()) + "_" + test.name();
  std::string name = "t_";
  for (char c : full) {
    const unsigned char u = static_cast<unsigned char>(c);
    name.push_back(std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_');
  }
  if (name.size() > 63) name = name.substr(0, 50) + "_" + std::to_string(std::hash<std::string>()(full) % 1000000000);
  return name;
}

class FreshServerSchema : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    const std::string conninfo = testsupport::PgFreshSchema(SchemaFor(test));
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
