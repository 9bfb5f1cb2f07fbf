#include "support/installed_root.h"

#include <stdlib.h>

#include <string>

namespace testsupport {

Outcome InstallWithTool(const std::filesystem::path& root) {
  return RunShell(std::string("'") + DATMOVE_TOOL_BINARY + "' install --root '" + root.string() + "'");
}

void InstalledRootTest::SetUp() {
  Outcome install = InstallWithTool(root_.path());
  ASSERT_EQ(install.status, 0) << install.output;
  ::setenv("DATMOVE_CWD", "C:\\IVASUITE\\2020\\IVA-2020", 1);
  ::setenv("DATMOVE_OPEN", "", 1);
}

void InstalledRootTest::TearDown() { ::unsetenv("DATMOVE_OPEN"); }

}  // namespace testsupport
