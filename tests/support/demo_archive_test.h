// Fixture of the tests that run pieces of the transfer in the test process, on the
// archive of a demo installation (installed_archive.h) under a private machine root;
// message boxes are shown nowhere.
#pragma once

#include <cstdint>
#include <string>

#include "platform/message_box.h"
#include "support/installed_archive.h"
#include "support/temp_root.h"

namespace testsupport {

class DemoArchiveTest : public TempRootTest {
 protected:
  void SetUp() override {
    platform::SetMessageBoxObserver(&IgnoreBox);
    std::string error;
    ASSERT_TRUE(InstallDemo(&error)) << error;
  }
  void TearDown() override { platform::SetMessageBoxObserver(nullptr); }
  static void IgnoreBox(int32_t, int32_t, const std::string&) {}
};

}  // namespace testsupport
