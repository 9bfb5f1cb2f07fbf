#include "recman/store_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry.h"
#include "support/temp_root.h"

namespace {

class StoreChoiceTest : public testsupport::TempRootTest {
 protected:
  void TearDown() override {
    unsetenv(recman::kRecordStoreVariable);
    TempRootTest::TearDown();
  }
};

TEST_F(StoreChoiceTest, TheVariableWinsOverTheRegistryAndEmptyTextNamesTheFiles) {
  ASSERT_TRUE(platform::RegistryWriteString(platform::RegHive::LocalMachine, recman::kRecordStoreKey,
                                            recman::kRecordStoreValue, "host=/tmp/reg dbname=office"));
  recman::StoreChoice from_registry = recman::ChosenStore();
  EXPECT_TRUE(from_registry.postgres);
  EXPECT_EQ(from_registry.conninfo, "host=/tmp/reg dbname=office");
  EXPECT_EQ(from_registry.error, "");

  setenv(recman::kRecordStoreVariable, "postgresql:///other", 1);
  EXPECT_EQ(recman::ChosenStore().conninfo, "postgresql:///other");

  setenv(recman::kRecordStoreVariable, "", 1);
  recman::StoreChoice files = recman::ChosenStore();
  EXPECT_FALSE(files.postgres);
  EXPECT_EQ(files.error, "");
}

TEST_F(StoreChoiceTest, AnUnreadableSettingOrOneHoldingAPasswordIsRefused) {
  struct Case {
    const char* setting;
    bool refused;
  };
  const Case cases[] = {
      {"host=/tmp/s dbname=office", false},  {"postgresql://clerk@server/office", false},
      {"host=/tmp/s password=secret", true}, {"postgresql://clerk:secret@server/office", true},
      {"host='unterminated", true},          {"nonsense_keyword=1", true},
  };
  for (const Case& c : cases) {
    setenv(recman::kRecordStoreVariable, c.setting, 1);
    recman::StoreChoice choice = recman::ChosenStore();
    EXPECT_TRUE(choice.postgres) << c.setting;
    EXPECT_EQ(!choice.error.empty(), c.refused) << c.setting << ": " << choice.error;
    EXPECT_EQ(choice.error.find("secret"), std::string::npos) << c.setting;
  }
}

TEST(StoreChoiceDisplay, NeverShowsThePassword) {
  std::string shown = recman::ConnInfoForDisplay("host=/tmp/s dbname=office password=secret");
  EXPECT_EQ(shown.find("secret"), std::string::npos);
  EXPECT_NE(shown.find("dbname=office"), std::string::npos);
}

}  // namespace
