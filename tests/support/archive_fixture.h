// Shared fixture of the archive tests: a recorder of numbered messages and a small
// archive dictionary held in memory, with its record files under a private machine
// root.
//
// The small archive (all folder type "ARC", company "001", record manager files under
// D:\IVASUITE\2020\IVA-2020\ARCHIVI\001):
//   table 001  file 1,  40 bytes, no parent.        key 1: 4 (declaration number)
//   table 011  file 41, 80 bytes, parent 1, flags 2.  key 1: 4 + 7; key 2: field 3 (dups)
//   table 020  file 42, 30 bytes, parent 1, flags 6.  key 1: 4 + 7 + 5 (movement)
//   table 021  file 45, 30 bytes, parent 1, flags 12. key 1: 4 + 5 (movement, read direct)
//   table 088  file 43, 20 bytes, parent 1, flags 2.  key 1: 4 + 7
//   table 802  file 44, 20 bytes, no parent.         key 1: 4, upper-case collating
// Tables 001, 020, 021, 088 and 802 have text fields over their keys and the rest.
// Fields of table 011 (progressive: type, length, offset, decimals):
//   1: 1,4,0   2: 1,7,4   3: 1,6,11   4: 6,2,17   5: 7,4,19 d3   6: 8,8,23 d3
//   7: 9,4,31  8: 28,8,35 d3   9: 11,8,43   10: 12,4,51   11: 106,2,55 (list 1,2,3)
//   12: 101,2,57 (list "AA","BB")   13: 49,1,59   14: 1,0,60   15: 2,5,60
//   16: 7,4,65 d1   17..20: 1,2 at 69, 71, 73, 75 (two groups of two)
// Value lists of table 011 also hold field 18 (no list) and field 19 (empty list).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "support/temp_root.h"

namespace testsupport {

// Records every numbered message the archive layer raises while it lives (and shows
// none). One recorder at a time.
class MessageRecorder {
 public:
  struct Message {
    int32_t number = 0;
    std::vector<std::string> texts;  // the five texts, trailing empty ones dropped
  };

  MessageRecorder();
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  const std::vector<Message>& messages() const;
  int Count(int32_t number) const;
  bool Has(int32_t number) const { return Count(number) > 0; }
  // The texts of the first message with that number (empty when none).
  std::vector<std::string> TextsOf(int32_t number) const;
  void Clear();
};

// Fills archive::Context() for a run under the current machine root: archive and
// program drive "D:", base "\IVASUITE\2020\IVA-2020", company "001", switches off.
void SetTestContext();

// Builds the small archive dictionary described above (replacing any dictionary).
void BuildSmallArchive();

// Table numbers of the small archive, in registry order.
const std::vector<int16_t>& SmallArchiveTables();

// Closes every file, releases the record sets, forgets the dictionary, uninstalls the
// store hooks and puts the context, form context, module and buffer back to their start.
void ResetArchiveState();

// The fixture: private machine root, message recorder, test context, the small
// archive's dictionary and record sets (buffer 1, table 001 current), in an archive
// state of the test's own. TearDown closes every file.
class ArchiveTest : public ::testing::Test {
 protected:
  // The test's own archive state, bound while the test lives: each test starts from an
  // empty one and leaves nothing behind.
  archive::ArchiveState archive_state_;
  archive::ArchiveStateBinding archive_binding_{archive_state_};
  void SetUp() override;
  void TearDown() override;

  TempRoot root_;
  MessageRecorder messages_;
};

}  // namespace testsupport
