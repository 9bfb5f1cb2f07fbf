/*
 * Tests how values pass from an export record into a section record. CheckExportField decides,
 * from the field's type and the export's module kind, whether a value may be written and what to
 * write. Copy rows of several kinds use it through ApplyRow and ApplyRows. The sections fixture
 * loads an export record with a chosen module kind and field texts plus a section record to copy
 * into, and MakeCopyContext joins that state to a target table and the accumulate and option
 * switches. A refusal clears the shared success flag, nothing sets it back, and the remaining rows
 * are still written.
 */
#include "sections/conventions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "sections/copy_rows.h"
#include "sections/register.h"
#include "support/sections_fixture.h"

namespace {

using sections::CopyRow;
using sections::ExportValue;
using testsupport::kExportTable;
using testsupport::kSectionTable;

// Both dereference the FindRecordSet result directly, so the fixture must have registered the
// export and section tables.
archive::ClsRs& Export() { return *archive::FindRecordSet(kExportTable); }
archive::ClsRs& Section() { return *archive::FindRecordSet(kSectionTable); }

// Renders either variant alternative for failure messages; std::to_string gives numbers six
// decimals.
std::string Describe(const ExportValue& value) {
  if (const std::string* text = std::get_if<std::string>(&value)) return "text \"" + *text + "\"";
  return "number " + std::to_string(std::get<double>(value));
}

using ConventionsTest = testsupport::SectionsTest;

// ---- CheckExportField ----

struct CheckCase {
  const char* name;
  int16_t field;
  ExportValue value;
  char module_kind;
  ExportValue expected;
  bool allowed;
};

class CheckExportFieldTest : public testsupport::SectionsTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckExportFieldTest, ReturnsTheValueToWriteAndClearsTheFlagOnRefusal) {
  const CheckCase& c = GetParam();
  // The module kind is loaded before each case, and success is set true so a refusal shows as a
  // change.
  LoadExport(c.module_kind);
  State().flags.success = true;
  ExportValue result = sections::CheckExportField(State().flags, State().records, c.value, Export(), c.field);
  EXPECT_EQ(result, c.expected) << "got " << Describe(result);
  EXPECT_EQ(State().flags.success, c.allowed);
}

// Field numbers refer to the fixture dictionary: 4 and 5 are text, 6 and 7 numeric text, 10 an
// amount, 13 type 4, 14 type 10 and 15 an integer type. A refused text value comes back empty, and
// any other refusal comes back as 0.0. Traced: "0,5" on field 7 reads as 0.5, not zero, so the
// mask is consulted; kind 0 is not in it, and the result is refused.
const CheckCase kCheckCases[] = {
    // Text type 1, mask of every kind / of kind 0 only.
    {"TextAnyMask", 4, std::string("ABC"), '0', std::string("ABC"), true},
    {"TextKind0Allowed", 5, std::string("ABC"), '0', std::string("ABC"), true},
    {"TextKind1Refused", 5, std::string("ABC"), '1', std::string(""), false},
    {"BlankModuleKindReadsZero", 5, std::string("ABC"), ' ', std::string("ABC"), true},
    {"BlankTextPassesAnyMask", 5, std::string("      "), '1', std::string(""), true},
    {"BlankTextPassesKind7", 4, std::string("   "), '7', std::string(""), true},
    {"Kind5Refused", 4, std::string("ABC"), '5', std::string(""), false},
    {"Kind9Refused", 4, std::string("ABC"), '9', std::string(""), false},
    {"ZeroTextBecomesEmpty", 4, std::string("000"), '0', std::string(""), true},
    {"TextWithDigitsStays", 4, std::string("A0"), '0', std::string("A0"), true},
    // Numeric text (type 2): zeros stop the check whatever the kind.
    {"NumericFourZerosIsZero", 7, std::string("0000"), '0', 0.0, true},
    {"NumericCommaZeroIsZero", 7, std::string("0,00"), '3', 0.0, true},
    {"NumericBlankIsZero", 7, std::string("    "), '9', 0.0, true},
    {"NumericCommaReadAsDecimal", 7, std::string("0,5"), '0', 0.0, false},
    {"NumericAllowedKeepsText", 7, std::string("0012"), '1', std::string("0012"), true},
    {"NumericKind5Refused", 6, std::string("12"), '5', 0.0, false},
    {"AmountNumberAllowed", 10, 12.5, '2', 12.5, true},
    {"AmountNumberRefused", 10, 12.5, '0', 0.0, false},
    {"AmountZeroAnyKind", 10, 0.0, '8', 0.0, true},
    // Types 4 and 10: blank passes, masks of kinds 3 and 4.
    {"Type4Kind3Allowed", 13, std::string("AB"), '3', std::string("AB"), true},
    {"Type4Kind4Refused", 13, std::string("AB"), '4', std::string(""), false},
    {"Type4BlankPasses", 13, std::string("  "), '4', std::string(""), true},
    {"Type10Kind4Allowed", 14, std::string("AB"), '4', std::string("AB"), true},
    {"Type10Kind0Refused", 14, std::string("AB"), '0', std::string(""), false},
    // Other types go straight to the mask, zero or not.
    {"IntegerTypeZeroStillChecked", 15, 0.0, '1', 0.0, false},
    {"IntegerTypeAllowed", 15, 7.0, '0', 7.0, true},
    // A field the dictionary does not hold is refused.
    {"UnknownFieldRefused", 99, std::string("ABC"), '0', 0.0, false},
};

// The lambda names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, CheckExportFieldTest, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// Field 5 refuses kind 1 while field 4 allows it; the flag stays false because an allowed value
// never sets it back.
TEST_F(ConventionsTest, ARefusalIsNotUndoneByALaterAllowedValue) {
  LoadExport('1');
  sections::CheckExportField(State().flags, State().records, std::string("ABC"), Export(), 5);
  sections::CheckExportField(State().flags, State().records, std::string("ABC"), Export(), 4);
  EXPECT_FALSE(State().flags.success);
}

// A blank module kind reads as 0.
TEST_F(ConventionsTest, ModuleKindReadsOffset22) {
  LoadExport('3');
  EXPECT_EQ(sections::ModuleKind(State().records.Ivadat()), 3);
  LoadExport(' ');
  EXPECT_EQ(sections::ModuleKind(State().records.Ivadat()), 0);
}

// ---- Text helpers and conditions ----

TEST(NormaliseFlagTest, OnlyXInAnyCaseIsSet) {
  // Only a single X in either case gives "X"; blank, other letters, "XX" and empty all give empty.
  EXPECT_EQ(sections::NormaliseFlag("X"), "X");
  EXPECT_EQ(sections::NormaliseFlag("x"), "X");
  EXPECT_EQ(sections::NormaliseFlag(" "), "");
  EXPECT_EQ(sections::NormaliseFlag("Y"), "");
  EXPECT_EQ(sections::NormaliseFlag("XX"), "");
  EXPECT_EQ(sections::NormaliseFlag(""), "");
}

TEST(PadZerosTest, Cases) {
  struct Case {
    const char* text;
    int length;
    const char* expected;
  };
  // Traced: " 12 " is trimmed to "12" and padded to "0012", and "123456" keeps its last four
  // characters, "3456". Blank or empty text gives empty, not zeros.
  const Case cases[] = {
      {"", 4, ""},           {"    ", 4, ""},     {"12", 4, "0012"},   {" 12 ", 4, "0012"},
      {"123456", 4, "3456"}, {"ABC", 5, "00ABC"}, {"1234", 4, "1234"}, {"7", 1, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(sections::PadZeros(c.text, c.length), c.expected) << c.text;
}

// The text must be exactly "1", and a set status flag always gives false.
TEST(OptionConditionTest, OnlyExactlyOneWithoutStatusFlag) {
  EXPECT_TRUE(sections::OptionCondition("1", false));
  EXPECT_FALSE(sections::OptionCondition("1", true));
  EXPECT_FALSE(sections::OptionCondition("0", false));
  EXPECT_FALSE(sections::OptionCondition(" 1", false));
  EXPECT_FALSE(sections::OptionCondition("11", false));
  EXPECT_FALSE(sections::OptionCondition("", false));
}

TEST(AccumulateOnTest, ArgumentReadAsNumberIsOne) {
  // The argument is read as a number, so " 1", "01" and "1.0" all count as 1, while empty or
  // non-numeric text does not.
  EXPECT_TRUE(sections::AccumulateOn("1"));
  EXPECT_TRUE(sections::AccumulateOn(" 1"));
  EXPECT_TRUE(sections::AccumulateOn("01"));
  EXPECT_TRUE(sections::AccumulateOn("1.0"));
  EXPECT_FALSE(sections::AccumulateOn("2"));
  EXPECT_FALSE(sections::AccumulateOn("0"));
  EXPECT_FALSE(sections::AccumulateOn(""));
  EXPECT_FALSE(sections::AccumulateOn("X"));
}

TEST(BufStateTest, FollowsTheRecordNewFlag) {
  // A new record gives state 1 and an existing one 2; the final reset returns the shared context
  // to 0 for later tests.
  sections::SetBufStateFromNew(true);
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  sections::SetBufStateFromNew(false);
  EXPECT_EQ(archive::FormContext().BufState(), 2);
  archive::FormContext().BufState(0);
}

TEST(ToInteger16Test, NearestWithTiesToEven) {
  struct Case {
    double value;
    bool fits;
    int16_t expected;
  };
  // Rounding is to nearest with ties to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 32767.5
  // ties to 32768, which does not fit, so false is returned.
  const Case cases[] = {
      {2.5, true, 2},      {3.5, true, 4},      {-2.5, true, -2},       {0.5, true, 0},
      {1.4999, true, 1},   {1.5001, true, 2},   {32767.0, true, 32767}, {-32768.0, true, -32768},
      {32767.5, false, 0}, {40000.0, false, 0}, {-32769.0, false, 0},
  };
  for (const Case& c : cases) {
    int16_t result = 0;
    EXPECT_EQ(sections::ToInteger16(c.value, result), c.fits) << c.value;
    if (c.fits) {
      EXPECT_EQ(result, c.expected) << c.value;
    }
  }
}

// ---- Copy kinds ----

using CopyKindsTest = testsupport::SectionsTest;

TEST_F(CopyKindsTest, TextIsUpperCasedAndFittedToTheDestination) {
  LoadExport('0', {{27, "abc"}});
  LoadSection();
  // Both rows read export field 27. The first writes "ABC", upper-cased and space-padded to six
  // characters at 24; the second writes only "AB" into the three characters at 66. AreaUpd shows
  // the section record changed.
  constexpr CopyRow kRows[] = {sections::Text(27, 6, 4, 24, 5), sections::Text(27, 6, 4, 66, 13, 2)};
  sections::ApplyRows(kRows, sections::MakeCopyContext(State(), kSectionTable));
  EXPECT_EQ(Section().CampoString(24, 6, false), "ABC   ");
  EXPECT_EQ(Section().CampoString(66, 3, false), "AB ");
  EXPECT_TRUE(Section().AreaUpd());
  EXPECT_TRUE(State().flags.success);
}

TEST_F(CopyKindsTest, NumericTextZerosAreStoredAsBlanks) {
  struct Case {
    const char* exported;
    const char* stored;
  };
  // Zeros in any form and blanks overwrite "99999" with blanks, while a nonzero value keeps its
  // text and gets a padding blank.
  const Case cases[] = {{"0000", "     "}, {"0,00", "     "}, {"0012", "0012 "}, {"    ", "     "}};
  constexpr CopyRow kRow = sections::NumericText(39, 4, 6, 30, 6, 5);
  for (const Case& c : cases) {
    LoadExport('0', {{39, c.exported}});
    LoadSection({{30, "99999"}});
    sections::ApplyRow(kRow, sections::MakeCopyContext(State(), kSectionTable));
    EXPECT_EQ(archive::GetRecordImage(kSectionTable).substr(30, 5), c.stored) << c.exported;
  }
}

TEST_F(CopyKindsTest, FlagIsXOrBlank) {
  struct Case {
    const char* exported;
    const char* stored;
  };
  // Only x or X gives X; anything else overwrites the stored X with a blank.
  const Case cases[] = {{"x", "X"}, {"X", "X"}, {"Y", " "}, {" ", " "}, {"1", " "}};
  constexpr CopyRow kRow = sections::Flag(47, 8, 35, 7);
  for (const Case& c : cases) {
    LoadExport('0', {{47, c.exported}});
    LoadSection({{35, "X"}});
    sections::ApplyRow(kRow, sections::MakeCopyContext(State(), kSectionTable));
    EXPECT_EQ(Section().CampoString(35, 1, false), c.stored) << c.exported;
  }
}

TEST_F(CopyKindsTest, AmountReadsTheLeadingNumericPartUnrounded) {
  struct Case {
    const char* exported;
    double stored;
  };
  // Only the leading numeric part is read: "      12.5ab" gives 12.5, and "1,5" stops at the comma
  // and gives 1. "0000012.3456" is stored with all four decimals although the row is given two.
  const Case cases[] = {
      {"000000012345", 12345}, {"      12.5ab", 12.5}, {"            ", 0},
      {"1,5         ", 1},     {"-00000000042", -42},  {"0000012.3456", 12.3456},
  };
  constexpr CopyRow kRow = sections::Amount(48, 12, 9, 44, 9, sections::kTwoDecimals);
  for (const Case& c : cases) {
    LoadExport('0', {{48, c.exported}});
    LoadSection();
    sections::ApplyRow(kRow, sections::MakeCopyContext(State(), kSectionTable));
    EXPECT_DOUBLE_EQ(Section().CampoDouble(44, 0, true), c.stored) << c.exported;
  }
}

TEST_F(CopyKindsTest, IntegerRoundsToNearestWithTiesToEven) {
  struct Case {
    const char* exported;
    int16_t stored;
  };
  // "2.5" gives 2 and "3.5" gives 4 (ties to even), "-2." gives -2, and blank gives 0; none of
  // these is a refusal.
  const Case cases[] = {{"012", 12}, {"2.5", 2}, {"3.5", 4}, {"   ", 0}, {"-2.", -2}, {"1.6", 2}};
  constexpr CopyRow kRow = sections::Integer(72, 3, 11, 52, 10);
  for (const Case& c : cases) {
    LoadExport('0', {{72, c.exported}});
    LoadSection();
    sections::ApplyRow(kRow, sections::MakeCopyContext(State(), kSectionTable));
    EXPECT_EQ(Section().CampoInteger(52), c.stored) << c.exported;
    EXPECT_TRUE(State().flags.success);
  }
}

TEST_F(CopyKindsTest, IntegerThatDoesNotFitRefusesTheSectionAndWritesNothing) {
  // 99999 exceeds 32767, so nothing is written, AreaUpd stays false, and success is cleared.
  LoadExport('0', {{48, "000000099999"}});
  LoadSection();
  sections::ApplyRow(sections::Integer(48, 12, 9, 52, 10), sections::MakeCopyContext(State(), kSectionTable));
  EXPECT_EQ(Section().CampoInteger(52), 0);
  EXPECT_FALSE(Section().AreaUpd());
  EXPECT_FALSE(State().flags.success);
}

TEST_F(CopyKindsTest, ListIntegerGoesThroughTheValueList) {
  struct Case {
    const char* exported;
    int16_t stored;
  };
  // The stored number comes from the row's value list, so "07" becomes 1 rather than 7.
  const Case cases[] = {{"02", 2}, {"03", 3}, {"07", 1}};
  constexpr CopyRow kRow = sections::ListInteger(75, 2, 12, 54, 11);
  for (const Case& c : cases) {
    LoadExport('0', {{75, c.exported}});
    LoadSection();
    sections::ApplyRow(kRow, sections::MakeCopyContext(State(), kSectionTable));
    EXPECT_EQ(Section().CampoInteger(54), c.stored) << c.exported;
  }
}

TEST_F(CopyKindsTest, ConstantsAreWrittenWithoutACheck) {
  LoadExport('9');  // a module kind that refuses every exported value
  LoadSection();
  // Constants skip CheckExportField: 1 and "ab" are written as given, and "ab" is padded to three
  // characters with its case kept.
  constexpr CopyRow kRows[] = {sections::ConstantInteger(52, 1), sections::ConstantText(66, 3, "ab")};
  sections::ApplyRows(kRows, sections::MakeCopyContext(State(), kSectionTable));
  EXPECT_EQ(Section().CampoInteger(52), 1);
  EXPECT_EQ(archive::GetRecordImage(kSectionTable).substr(66, 3), "ab ");
  EXPECT_TRUE(State().flags.success);
}

TEST_F(CopyKindsTest, RefusedValuesAreWrittenAsZeroAndTheRoutineGoesOn) {
  LoadExport('1', {{33, "ABC"}, {60, "000000000100"}, {27, "DEF"}});
  LoadSection({{24, "OLD"}});
  constexpr CopyRow kRows[] = {
      sections::Text(33, 6, 5, 56, 12),                             // kind 0 only: refused
      sections::Amount(60, 12, 10, 36, 8, sections::kWholeAmount),  // kind 2 only: refused
      sections::Text(27, 6, 4, 24, 5),                              // allowed, still copied
  };
  // All three rows run. The two refused ones write blanks and zero, the third still copies "DEF"
  // over "OLD", and success ends false.
  sections::ApplyRows(kRows, sections::MakeCopyContext(State(), kSectionTable));
  EXPECT_FALSE(State().flags.success);
  EXPECT_EQ(Section().CampoString(56, 10, false), std::string(10, ' '));
  EXPECT_EQ(Section().CampoDouble(36, 0, false), 0);
  EXPECT_EQ(Section().CampoString(24, 6, false), "DEF   ");
}

TEST_F(CopyKindsTest, MissingRecordSetRefusesTheSection) {
  LoadExport('0', {{27, "ABC"}});
  // No record set is registered for table 555, so the row is refused.
  sections::ApplyRow(sections::Text(27, 6, 4, 24, 5), sections::MakeCopyContext(State(), 555));
  EXPECT_FALSE(State().flags.success);
}

// ---- Accumulate ----

struct AccumulateCase {
  const char* argument;
  // Expected values of field 36 after each pass, and whether the second pass marks the record
  // changed.
  double after_first;
  double after_second;
  bool changed_by_second;
};

class AccumulateTest : public testsupport::SectionsTest, public ::testing::WithParamInterface<AccumulateCase> {};

TEST_P(AccumulateTest, SecondTransferDoublesOnlyWhenAccumulating) {
  const AccumulateCase& c = GetParam();
  constexpr CopyRow kRows[] = {
      sections::Amount(48, 12, 9, 36, 8, sections::kWholeAmount).Accumulating(),
      sections::Amount(48, 12, 9, 44, 9, sections::kTwoDecimals),  // replace row
  };
  LoadExport('0', {{48, "000000000050"}});
  LoadSection();
  // AccumulateOn decides whether the accumulating row adds. For "1" or "01" the second pass gives
  // 50 + 50 = 100; otherwise it writes 50 again.
  const sections::CopyContext ctx =
      sections::MakeCopyContext(State(), kSectionTable, sections::AccumulateOn(c.argument));
  sections::ApplyRows(kRows, ctx);
  EXPECT_EQ(Section().CampoDouble(36, 0, false), c.after_first);
  // Clearing the change flag lets AreaUpd report only the second pass. The replace row writes the
  // same 50 again and does not count as a change.
  archive::ClearChanged(kSectionTable);
  sections::ApplyRows(kRows, ctx);
  EXPECT_EQ(Section().CampoDouble(36, 0, false), c.after_second);
  EXPECT_EQ(Section().CampoDouble(44, 3, false), 50);
  EXPECT_EQ(Section().AreaUpd(), c.changed_by_second);
}

const AccumulateCase kAccumulateCases[] = {
    {"1", 50, 100, true}, {"0", 50, 50, false}, {"", 50, 50, false}, {"2", 50, 50, false}, {"01", 50, 100, true},
};

INSTANTIATE_TEST_SUITE_P(Arguments, AccumulateTest, ::testing::ValuesIn(kAccumulateCases));

TEST_F(CopyKindsTest, AccumulateAddsTheStoredValueReadWithTheRowDecimals) {
  LoadExport('0', {{48, "000000001.25"}});
  LoadSection();
  Section().CampoDouble(44, 0, true, 10.456);  // reads back 10.45 with two decimals
  // Traced: the stored value reads as 10.45 with two decimals, plus 1.25 gives 11.7.
  sections::ApplyRow(sections::Amount(48, 12, 9, 44, 9, sections::kTwoDecimals).Accumulating(),
                     sections::MakeCopyContext(State(), kSectionTable, true));
  EXPECT_DOUBLE_EQ(Section().CampoDouble(44, 0, true), 11.7);
}

TEST_F(CopyKindsTest, AccumulatedSumPassesTheCheck) {
  // A zero export is still refused when the sum with a stored amount is not zero and the
  // module kind does not allow the field.
  LoadExport('0', {{60, "000000000000"}});
  LoadSection();
  // Traced: 0 exported plus 40 stored is 40, not zero, so the mask is checked. Field 60 allows
  // kind 2 only, so module kind 0 is refused and 0 is written.
  Section().CampoDouble(36, 0, false, 40);
  sections::ApplyRow(sections::Amount(60, 12, 10, 36, 8, sections::kWholeAmount).Accumulating(),
                     sections::MakeCopyContext(State(), kSectionTable, true));
  EXPECT_FALSE(State().flags.success);
  EXPECT_EQ(Section().CampoDouble(36, 0, false), 0);
}

// ---- Option rows ----

struct OptionCase {
  const char* option5;
  bool status;
  bool copied;
};

class OptionRowTest : public testsupport::SectionsTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionRowTest, CopiedOnlyWithArgumentOneAndStatusFlagOff) {
  const OptionCase& c = GetParam();
  LoadExport('0', {{27, "NEW"}, {33, "ALWAYS"}});
  LoadSection({{24, "OLD"}});
  // Only the option row depends on the condition; the plain row is copied in every case.
  constexpr CopyRow kRows[] = {sections::Text(27, 6, 4, 24, 5).OptionRow(), sections::Text(33, 6, 5, 56, 12)};
  sections::ApplyRows(
      kRows, sections::MakeCopyContext(State(), kSectionTable, false, sections::OptionCondition(c.option5, c.status)));
  EXPECT_EQ(Section().CampoString(24, 6, false), c.copied ? "NEW   " : "OLD   ");
  EXPECT_EQ(Section().CampoString(56, 6, false), "ALWAYS");
}

// Only "1" with the status flag off copies the option row.
const OptionCase kOptionCases[] = {
    {"1", false, true}, {"1", true, false}, {"0", false, false}, {"", false, false}, {" 1", false, false},
};

INSTANTIATE_TEST_SUITE_P(Conditions, OptionRowTest, ::testing::ValuesIn(kOptionCases));

}  // namespace
