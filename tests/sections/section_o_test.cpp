/*
 * Checks the section O transfer of 119 one-character flags from IVADAT into table kTable, gated by
 * the switch at IVADAT offset 5961. With the switch on, each flag is written as "X" or blank. With
 * it off, the section stays as stored and is not marked changed. The section never registers
 * fields, so Transfer calls only TransferSectionO.
 */
#include "sections/section_o.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/schema.h"
#include "sections/conventions.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::DictionaryOffset;
using testsupport::TextOf;

constexpr int16_t kTable = schema::section_o::kTable;

// IVADAT offset -> table 010 offset of every flag, in the order written.
std::vector<std::pair<int, int>> FlagPlaces() {
  // 113 consecutive flags map 5962..6074 to 23..135, two single flags go to 136 and 137, and
  // 6075..6078 go to 138..141: 119 places in all.
  std::vector<std::pair<int, int>> places;
  for (int k = 0; k <= 112; ++k) places.push_back({5962 + k, 23 + k});
  places.push_back({6628, 136});
  places.push_back({6679, 137});
  for (int k = 0; k <= 3; ++k) places.push_back({6075 + k, 138 + k});
  return places;
}

class SectionOTest : public testsupport::SectionRoutineTest {
 protected:
  void Transfer(bool isNew) {
    LoadIvadat();
    sections::TransferSectionO(State(), isNew);
  }
  // Every flag exported as `value`.
  void ExportFlags(const std::string& value) {
    for (const auto& [from, to] : FlagPlaces()) Ivadat().At(from, value);
  }
};

// Flags cycle through "x", "X" and "Y" over a stored row of all X. The first two become "X" and
// "Y" becomes blank, so a stored X is overwritten too. The form context's buffer state is expected
// at 2 afterwards.
TEST_F(SectionOTest, TheSwitchCopiesAllFlagsAsXOrBlank) {
  const std::vector<std::pair<int, int>> places = FlagPlaces();
  ASSERT_EQ(places.size(), 119u);
  Ivadat().At(5961, "x");  // read upper-cased
  for (size_t i = 0; i < places.size(); ++i) Ivadat().At(places[i].first, i % 3 == 0 ? "x" : i % 3 == 1 ? "X" : "Y");
  StoredSection(kTable, {{23, std::string(119, 'X')}});
  Transfer(false);

  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(archive::FormContext().BufState(), 2);
  for (size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(TextOf(kTable, static_cast<int16_t>(places[i].second), 1), i % 3 == 2 ? " " : "X")
        << "IVADAT offset " << places[i].first;
  }
  EXPECT_EQ(DictionaryOffset(kTable, 7), 23);
  EXPECT_EQ(DictionaryOffset(kTable, 125), 141);
  EXPECT_TRUE(RegisteredFields(kTable).empty());  // the section never registers
}

// A blank or "Y" switch turns the copy off. The stored X at index 5 among blanks makes any write
// visible, and the table must not be marked changed.
TEST_F(SectionOTest, WithoutTheSwitchNothingIsWritten) {
  for (const char* off_switch : {" ", "Y"}) {
    SCOPED_TRACE(std::string("switch '") + off_switch + "'");
    Ivadat().At(5961, off_switch);
    ExportFlags("X");
    std::string stored(119, ' ');
    stored[5] = 'X';
    StoredSection(kTable, {{23, stored}});
    const std::string before = testsupport::SectionImage(kTable);
    Transfer(false);
    EXPECT_EQ(testsupport::SectionImage(kTable), before);
    EXPECT_FALSE(archive::IsChanged(kTable));
  }
}

// With module kind '3', a set flag makes the whole transfer fail.
TEST_F(SectionOTest, ModuleKindOutsideTheMaskRefusesAFlag) {
  SetModuleKind('3');
  Ivadat().At(5961, "X").At(5962, "X");
  NewSection(kTable);
  Transfer(true);
  EXPECT_FALSE(State().flags.success);
}

}  // namespace
