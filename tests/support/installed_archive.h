// A demo installation made by the built `datmove-tool install`, and its archive
// opened in the test process the way the run opens it (dictionaries IVA and DMV, the
// record sets, upper case and blank zeros on), to seed declarations before a run and
// to read the records a run left.
//
// The installation: program drive C, archive drive D, root IVASUITE, company 001,
// export folder C:\EXPORT, demo user 1. Close the archive before another process (the
// datmove binary) works on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "env/env_state.h"

namespace testsupport {

// Installs into the current machine root ($DATMOVE_ROOT): a copy of the installation
// the tool made once (installed_root.h). False with `error`.
bool InstallDemo(std::string* error);

// Host folders of the demo installation under `root`.
std::filesystem::path DemoExportFolder(const std::filesystem::path& root);
std::filesystem::path DemoCompanyFolder(const std::filesystem::path& root);
std::filesystem::path DemoLogFolder(const std::filesystem::path& root);

// A declaration to seed: its table-001 record (number, code, type, regime, simulation
// marker, index of the lookup key) and, unless `status_record` is false, its table-088
// record with the closed flag.
struct SeedDeclaration {
  int number = 1;
  std::string code;  // 17 characters (padded)
  int type = 1;
  int regime = 1;
  std::string marker = " ";
  int index = 0;
  bool closed = false;
  bool status_record = true;
};

class OpenArchive {
 public:
  // Opens the demo installation's archive in this process. Fails the test when the
  // dictionaries cannot be loaded.
  OpenArchive();
  ~OpenArchive();  // closes every file; the archive state goes with it
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;

  bool ok() const { return ok_; }

  // Inserts the declaration's records (fails the test when the record manager refuses).
  void Seed(const SeedDeclaration& declaration);
  // Inserts a detail record of table 012 or 020 for a declaration: `from_transfer` is
  // the value of its field marking records of an earlier transfer (table 012 field 12,
  // table 020 field 10); `text` goes to offset 23.
  void SeedDetail(int16_t table, int number, int from_transfer, const std::string& text);

  // Every record of a table in key-1 order (empty when its file does not exist).
  std::vector<std::string> Records(int16_t table);

 private:
  // The archive state of the open archive, bound while it is open.
  archive::ArchiveState archive_state_;
  archive::ArchiveStateBinding archive_binding_{archive_state_};
  // The env state the archive's messages load into, bound while the archive is open.
  env::EnvState env_;
  env::EnvStateBinding env_binding_{env_};
  bool ok_ = false;
};

// The text at a 0-based offset of a record image.
std::string At(const std::string& image, size_t offset, size_t length);
// The 2-byte integer at a 0-based offset of a record image.
int16_t IntegerAt(const std::string& image, size_t offset);

}  // namespace testsupport
