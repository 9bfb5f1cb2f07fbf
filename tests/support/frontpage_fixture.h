// Shared fixture of the front-page tests: the reference field dictionary of the source
// tree (data/dictionary/iva.dict and dmv.dict) compiled into a private machine root and
// loaded the way the start-up loads it, the record sets of the tables the front page
// touches opened the way the run opens them (upper case and blank zeros on), the
// front page's store hook installed, a recording registration sink and a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/record_sets.h"
#include "env/env_state.h"
#include "frontpage/front_page.h"
#include "support/archive_fixture.h"
#include "support/export_writer.h"
#include "support/temp_root.h"

namespace testsupport {

// Puts the IVA and DMV sets of data/dictionary, as the tool compiled them for the demo
// installation (DemoTemplate), into the context's tables and program folders and loads them (LoadDescriptors, LoadFieldDictionary). Fails the
// current test and returns false when a step fails.
bool LoadReferenceDictionary();

// The tables the front-page tests open: 001, 019, 056, 065, 088, 801.
const std::vector<int16_t>& FrontPageTables();

// The 2-byte integer at `offset` of a record image (-1 beyond its end) and the text at
// (offset, length) with NUL bytes read as blanks.
int16_t IntegerAt(const std::string& record, int offset);
std::string TextAt(const std::string& record, int offset, int length);

class FrontPageTest : public ::testing::Test {
 protected:
  // One entry the front page handed to the registration sink, with the field's value
  // as the record buffers read it at that moment.
  struct Registration {
    int16_t table = 0;
    int16_t field = 0;
    bool onlyIfFilled = false;
    std::string value;
  };

  static constexpr char kStampDate[] = "31122020";
  static constexpr char kStampTime[] = "235959";
  static constexpr char kUserAlias[] = "OPERATORE1";

  // The test's own archive state, bound while the test lives: each test starts from an
  // empty one and leaves nothing behind.
  archive::ArchiveState archive_state_;
  archive::ArchiveStateBinding archive_binding_{archive_state_};

  // Drive D: is mapped to a folder in memory (/dev/shm) when the machine has one, so
  // that the record manager's durable writes cost nothing.
  FrontPageTest();
  ~FrontPageTest() override;
  void SetUp() override;
  void TearDown() override;

  // Starts over with an empty archive (for tables of cases within one test).
  void ResetArchive();

  // Puts the record into the ANAGRA record set.
  void LoadAnagra(const ExportRecord& record);
  // Creates declaration `number` ("0001") the way the run does: table 001's KeyPadre,
  // the declaration lock (which inserts the empty record), BufState 1. Returns the
  // lock's answer (4 = created).
  int16_t LockNewDeclaration(const std::string& number);
  // Reads declaration `number` and its status record the way the run does before an
  // update (tables cleared, read by key 1), BufState 2.
  void ReadExistingDeclaration(const std::string& number);

  // The stored record of `table` for declaration `number` (table 001 by its number,
  // 088 and 019 by number + table + "0000"); empty when there is none. The table's
  // buffer is cleared afterwards.
  std::string StoredRecord(int16_t table, const std::string& number);

  // The progressives registered for `table`, in order.
  std::vector<int16_t> RegisteredFields(int16_t table) const;
  // The value of the last registration of table/field; "<none>" when not registered.
  std::string RegisteredValue(int16_t table, int16_t field) const;

  TempRoot root_;
  std::filesystem::path memory_drive_;  // empty when D: is a plain folder of the root
  MessageRecorder messages_;
  std::vector<Registration> registrations_;
  // The fixed clock and the recording sink.
  frontpage::FrontPageServices services_;
  // The record sets of the test's archive state, as the front page receives them.
  archive::RecordSets Records() { return archive::RecordSets(archive_state_); }
  // The env state of the test (the signed-in user's alias is set on it), bound while the
  // test lives.
  env::EnvState env_;
  env::EnvStateBinding env_binding_{env_};
};

}  // namespace testsupport
