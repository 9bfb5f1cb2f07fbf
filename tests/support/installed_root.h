// The machine root of the end-to-end runs: the demo installation made by the built
// `datmove-tool install`, as the programs under test see it.
#pragma once

#include <filesystem>
#include <string>

#include "support/run_shell.h"
#include "support/temp_root.h"

namespace testsupport {

// Installs the demo into `root` with the built datmove-tool.
Outcome InstallWithTool(const std::filesystem::path& root);

// The demo installation as the built datmove-tool makes it (record files on disk),
// made once and kept in the build's test cache: a machine root to copy from, never to
// change. Made again when the tool or the data folder changed. Empty with `error` when
// the install fails.
std::filesystem::path DemoTemplate(std::string* error);

// Puts the demo installation into the machine root `root`: a copy of DemoTemplate, or,
// when the record store is a server (DATMOVE_RECORD_STORE), an install made there.
// False with `error`.
bool InstallDemoInto(const std::filesystem::path& root, std::string* error);

// Fixture: a private root holding the demo installation, runs started from its program
// folder (DATMOVE_CWD) and no viewer for printed logs (DATMOVE_OPEN empty).
class InstalledRootTest : public TempRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace testsupport
