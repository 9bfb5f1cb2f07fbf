// Shared fixture of the section tests: a small dictionary held in memory with an
// IVADAT-like export table and a section table, their record sets opened the way the
// run opens them (upper case and blank zeros on), and the register reset.
//
// Tables (all folder type "ARC", company "001", archive under D:\IVASUITE\2020\IVA-2020):
//   table 001  file 1,  40 bytes.               key 1: 4 (declaration number)
//   table 011  file 41, 80 bytes, parent 1, flags 2. key 1: 4 + 7
//   table 802  file 44, 100 bytes (the export). key 1: 4
// Fields of table 011 (progressive: stored type, length, offset, decimals):
//   1: 1,4,0   2: 1,7,4   3: 1,12,11   4: 1,1,23 (force-data flag)   5: 1,6,24 (text)
//   6: 2,5,30 (numeric text)   7: 1,1,35 (flag)   8: 8,8,36 d0 (whole amount)
//   9: 8,8,44 d3 (amount, two decimals)   10: 6,2,52 (integer)
//   11: 106,2,54 (list integer, list 1, 2, 3)   12: 1,10,56 (text)   13: 1,3,66 (text)
// Fields of table 802 (progressive: type, length, offset, module-kind mask):
//   1: 1,22,0,31   2: 2,1,22,31 (module kind)   3: 2,4,23,31 (module number)
//   4: 1,6,27,31 (text)   5: 1,6,33,1 (text, kind 0 only)
//   6: 2,4,39,31 (numeric text)   7: 2,4,43,2 (numeric text, kind 1 only)
//   8: 1,1,47,31 (flag)   9: 2,12,48,31 (amount)   10: 2,12,60,4 (amount, kind 2 only)
//   11: 2,3,72,31 (integer)   12: 2,2,75,31 (list integer)
//   13: 4,6,77,8 (text type 4, kind 3 only)   14: 10,6,83,16 (text type 10, kind 4 only)
//   15: 6,2,89,1 (2-byte integer, kind 0 only)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sections/section_state.h"
#include "support/archive_fixture.h"
#include "support/temp_root.h"

namespace testsupport {

constexpr int16_t kSectionTable = 11;
constexpr int16_t kExportTable = 802;
constexpr int kExportLength = 100;
constexpr int kSectionLength = 80;

// Builds the dictionary described above (replacing any dictionary).
void BuildSectionsArchive();
const std::vector<int16_t>& SectionsArchiveTables();

class SectionsTest : public ::testing::Test {
 protected:
  // The test's own archive state, bound while the test lives: each test starts from an
  // empty one and leaves nothing behind.
  archive::ArchiveState archive_state_;
  archive::ArchiveStateBinding archive_binding_{archive_state_};
  void SetUp() override;
  void TearDown() override;

  // Loads an export record: blanks with `moduleKind` at offset 22 and each text at its
  // offset.
  void LoadExport(char moduleKind, const std::vector<std::pair<int, std::string>>& texts = {});
  // Puts a record image into table 011's buffer (NUL bytes with the texts at their
  // offsets) and clears its changed flag.
  void LoadSection(const std::vector<std::pair<int, std::string>>& texts = {});
  // Declaration number of the current declaration (KeyPadre of table 001).
  void SetDeclaration(const std::string& key);
  // Host folder of the company "001" of the test archive, created.
  std::filesystem::path CompanyFolder() const;
  // Host path of the register file of declaration `key` in CompanyFolder().
  std::filesystem::path RegisterFile(const std::string& key) const;

  // The section flags and register the code under test receives, fresh for each test.
  sections::SectionState& State() const { return *state_; }
  // Replaces them by fresh ones (an empty register with no source).
  void NewSectionState() { state_ = std::make_unique<sections::SectionState>(archive_state_); }

  TempRoot root_;
  MessageRecorder messages_;

 private:
  std::unique_ptr<sections::SectionState> state_ = std::make_unique<sections::SectionState>(archive_state_);
};

}  // namespace testsupport
