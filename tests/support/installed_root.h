// The machine root of the end-to-end runs: the demo installation made by the built
// `datmove-tool install`, as the programs under test see it.
#pragma once

#include <filesystem>

#include "support/run_shell.h"
#include "support/temp_root.h"

namespace testsupport {

// Installs the demo into `root` with the built datmove-tool.
Outcome InstallWithTool(const std::filesystem::path& root);

// Fixture: a private root holding the demo installation, runs started from its program
// folder (DATMOVE_CWD) and no viewer for printed logs (DATMOVE_OPEN empty).
class InstalledRootTest : public TempRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace testsupport
