/*
 * Checks the routines that move amounts, integers and flags from the IVADAT export into five
 * prospect sections and then register the transferred fields. Each Row ties an IVADAT offset to
 * the section offset and field it lands on. ProspectCase bundles a prospect's table, its rows, the
 * expected registration order, the module kinds it allows, and its transfer and registration
 * functions. ProspectTest::Transfer loads IVADAT, runs the transfer, and runs registration only
 * when the transfer left the success flag set. Parameterized suites then vary the stored values,
 * the option-row condition, prospect B's list value in field 30 and the module kind, and compare
 * the stored values and the sequence of registered fields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "sections/conventions.h"
#include "sections/prospect_a.h"
#include "sections/prospect_b.h"
#include "sections/prospect_c.h"
#include "sections/prospect_d.h"
#include "sections/purchases_prospect.h"
#include "sections/register.h"
#include "support/section_fixture.h"

namespace {

using testsupport::AmountOf;
using testsupport::DictionaryOffset;
using testsupport::IntegerOf;
using testsupport::TextOf;

// Decides how FillAll writes a row's export text and how the test reads the stored value back: an
// 8-byte amount, an integer, or a one-character flag.
enum class Kind { kAmount, kInteger, kFlag };

// One row of a prospect mapping: IVADAT offset and length -> section offset, field.
struct Row {
  int16_t export_offset;
  // Width of the export text as the builders below set it: 15 for amounts, 3 for option integers,
  // 1 for flags.
  int16_t export_length;
  int16_t dest_offset;
  int16_t field;
  Kind kind;
  bool if_filled;  // registered only when filled
  bool option;     // written and registered only under the option-row condition
};

// A plain amount: always written, and registered whatever its value, so a zero export still yields
// an entry.
Row Amt(int16_t export_offset, int16_t dest_offset, int16_t field) {
  return {export_offset, 15, dest_offset, field, Kind::kAmount, false, false};
}
// Same as Amt, but the field is registered only when the exported amount is filled; a zero export
// stores 0 and adds no entry.
Row AmtF(int16_t export_offset, int16_t dest_offset, int16_t field) {
  return {export_offset, 15, dest_offset, field, Kind::kAmount, true, false};
}
// Takes a copy of the row and keeps all of the wrapped builder's settings, adding only the
// condition that the row is written and registered when the option holds.
Row Opt(Row row) {
  row.option = true;
  return row;
}
// Prospect D's integers: three characters such as "005" or "-02", written only under the option
// condition and registered only when filled.
Row OptionInteger(int16_t export_offset, int16_t dest_offset, int16_t field) {
  return {export_offset, 3, dest_offset, field, Kind::kInteger, true, true};
}
// A one-character flag; ProspectBFlagTakesOnlyX shows that only a lowercase "x" stores "X".
Row FlagRow(int16_t export_offset, int16_t dest_offset, int16_t field) {
  return {export_offset, 1, dest_offset, field, Kind::kFlag, false, false};
}

// The rows in the order written.
const std::vector<Row> kProspectARows = {
    Amt(3857, 26, 9),  Amt(3872, 34, 10), Amt(3887, 42, 11), Amt(3902, 50, 12),  Amt(3917, 58, 13),
    Amt(3932, 66, 14), Amt(3947, 74, 15), Amt(3962, 82, 16), Amt(3977, 114, 20), Opt(Amt(3992, 156, 26)),
};

// B's rows are not in field order: field 19 (offset 99) comes before 17 and 18, and the option row
// for 27 follows 25. p.registered keeps that order and adds field 30 after 33.
const std::vector<Row> kProspectBRows = {
    FlagRow(4007, 26, 9), Amt(4008, 27, 10),       Amt(4023, 35, 11),  Amt(4038, 43, 12),  Amt(4053, 51, 13),
    Amt(4068, 67, 15),    Amt(4083, 99, 19),       AmtF(4098, 83, 17), AmtF(4113, 91, 18), Amt(4128, 107, 20),
    Amt(4143, 115, 21),   Amt(4158, 123, 22),      Amt(4173, 131, 23), Amt(4188, 155, 26), AmtF(4203, 139, 24),
    AmtF(4218, 147, 25),  Opt(Amt(4233, 163, 27)), Amt(4248, 189, 31), Amt(4263, 197, 32), Amt(4278, 205, 33),
    Amt(4293, 213, 34),   Amt(4308, 229, 36),      Amt(4323, 237, 37), Amt(4338, 245, 38), Amt(4353, 253, 39),
    Amt(4368, 305, 47),   Amt(4383, 313, 48),      Amt(4398, 321, 49), Amt(4413, 329, 50), Amt(4428, 337, 51),
    Amt(4443, 345, 52),   Amt(4458, 353, 53),      Amt(4473, 361, 54), Amt(4488, 369, 55), Amt(4503, 377, 56),
    Amt(4518, 385, 57),   Amt(4533, 393, 58),
};

// Every C row is AmtF, so when all exports are zero none of C's fields is registered.
const std::vector<Row> kProspectCRows = {
    AmtF(4548, 433, 63), AmtF(4563, 457, 66), AmtF(4578, 441, 64), AmtF(4593, 449, 65),
    AmtF(4608, 473, 68), AmtF(4623, 481, 69), AmtF(4638, 489, 70), AmtF(4653, 505, 72),
};

// D's four option integers sit between fields 19 and 21 in this list, yet they come first in the
// registration order, so for D the registration order is not the row order.
const std::vector<Row> kProspectDRows = {
    AmtF(4668, 26, 9),
    AmtF(4683, 34, 10),
    Amt(4698, 42, 11),
    Amt(4713, 68, 15),
    AmtF(4728, 84, 17),
    AmtF(4743, 92, 18),
    AmtF(4758, 100, 19),
    OptionInteger(4953, 236, 36),
    OptionInteger(5031, 304, 46),
    OptionInteger(5109, 372, 56),
    OptionInteger(5187, 440, 66),
    AmtF(4773, 116, 21),
    AmtF(4788, 124, 22),
    AmtF(4803, 132, 23),
    AmtF(4818, 148, 25),
    AmtF(4833, 156, 26),
    AmtF(4848, 164, 27),
    AmtF(4863, 180, 29),
    AmtF(4878, 188, 30),
    AmtF(4893, 196, 31),
    AmtF(4908, 212, 33),
    AmtF(4923, 220, 34),
    AmtF(4938, 228, 35),
    AmtF(4956, 246, 38),
    AmtF(4971, 254, 39),
    AmtF(4986, 280, 43),
    AmtF(5001, 288, 44),
    AmtF(5016, 296, 45),
    AmtF(5034, 314, 48),
    AmtF(5049, 322, 49),
    AmtF(5064, 348, 53),
    AmtF(5079, 356, 54),
    AmtF(5094, 364, 55),
    AmtF(5112, 382, 58),
    AmtF(5127, 390, 59),
    AmtF(5142, 416, 63),
    AmtF(5157, 424, 64),
    AmtF(5172, 432, 65),
    AmtF(5190, 442, 67),
    AmtF(5205, 450, 68),
    AmtF(5220, 468, 71),
    AmtF(5235, 476, 72),
    AmtF(5250, 484, 73),
    AmtF(5265, 496, 76),
};

// Purchases has only plain amounts, with no flag or option row; its export offsets start at 5280
// and rise in steps of 15.
const std::vector<Row> kPurchasesRows = {
    Amt(5280, 25, 8),   Amt(5295, 41, 10),  Amt(5310, 57, 12),  Amt(5325, 73, 14),  Amt(5340, 105, 18),
    Amt(5355, 113, 19), Amt(5370, 121, 20), Amt(5385, 129, 21), Amt(5400, 137, 22), Amt(5415, 145, 23),
    Amt(5430, 153, 24), Amt(5445, 177, 27), Amt(5460, 193, 29), Amt(5475, 209, 31), Amt(5490, 225, 33),
    Amt(5505, 241, 35), Amt(5520, 273, 39), Amt(5535, 281, 40), Amt(5550, 289, 41), Amt(5565, 297, 42),
    Amt(5580, 305, 43), Amt(5595, 313, 44), Amt(5610, 337, 47),
};

// Prospect B's list value: field 30 at offset 187, set from IVADAT offsets 4248, 4263, 4278.
constexpr int16_t kIndicatorField = 30;
// Set to 1 when any of the three exported amounts is nonzero; zeros or blanks keep the stored
// value (see kIndicatorCases).
constexpr int16_t kIndicatorOffset = 187;

using TransferFn = void (*)(sections::SectionState& state, std::string_view option5, bool status, bool isNew);
using RegisterFn = void (*)(sections::SectionState& state, std::string_view option5, bool status);

struct ProspectCase {
  const char* name;
  // The section table the rows are written to; B and C share table 25.
  int16_t table;
  // Points at one of the row tables above; IsProspectB recognizes B by this pointer alone.
  const std::vector<Row>* rows;
  // The registration order when every value is filled and the option condition holds.
  std::vector<int> registered;
  const char* allowed_kinds;  // the module kinds whose section lists hold the prospect
  // These are common signatures. C and Purchases are wrapped below in lambdas that drop the
  // arguments their routines do not take.
  TransferFn transfer;
  RegisterFn registration;
};

// Built once on the first call and returned by reference. ValuesIn then copies stable entries, and
// the fixed tests can rely on the indexes Prospects()[1] for B, [2] for C and [3] for D.
const std::vector<ProspectCase>& Prospects() {
  static const std::vector<ProspectCase> cases = {
      {"ProspectA",
       22,
       &kProspectARows,
       {9, 10, 11, 12, 13, 14, 15, 16, 20, 26},
       "03",
       sections::TransferProspectA,
       sections::RegisterProspectA},
      {"ProspectB",
       25,
       &kProspectBRows,
       {9,  10, 11, 12, 13, 15, 19, 17, 18, 20, 21, 22, 23, 26, 24, 25, 27, 31, 32,
        33, 30, 34, 36, 37, 38, 39, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58},
       "0134",
       sections::TransferProspectB,
       sections::RegisterProspectB},
      {"ProspectC",
       25,
       &kProspectCRows,
       {63, 66, 64, 65, 68, 69, 70, 72},
       "03",
       [](sections::SectionState& state, std::string_view, bool, bool isNew) {
         // C's transfer takes only isNew and ignores option5 and status; none of C's rows is an
         // option row.
         sections::TransferProspectC(state, isNew);
       },
       [](sections::SectionState& state, std::string_view, bool) { sections::RegisterProspectC(state); }},
      {"ProspectD",
       28,
       &kProspectDRows,
       {36, 46, 56, 66, 9,  10, 11, 15, 17, 18, 19, 21, 22, 23, 25, 26, 27, 29, 30, 31, 33, 34,
        35, 38, 39, 43, 44, 45, 48, 49, 53, 54, 55, 58, 59, 63, 64, 65, 67, 68, 71, 72, 73, 76},
       "0134",
       sections::TransferProspectD,
       sections::RegisterProspectD},
      {"Purchases",
       43,
       &kPurchasesRows,
       {8, 10, 12, 14, 18, 19, 20, 21, 22, 23, 24, 27, 29, 31, 33, 35, 39, 40, 41, 42, 43, 44, 47},
       "0134",
       [](sections::SectionState& state, std::string_view, bool, bool isNew) {
         // Purchases likewise ignores option5 and status, and has no option rows.
         sections::TransferPurchases(state, isNew);
       },
       [](sections::SectionState& state, std::string_view, bool) { sections::RegisterPurchases(state); }},
  };
  return cases;
}

// Lets gtest print a parameter by its name in failure messages rather than as raw bytes.
void PrintTo(const ProspectCase& c, std::ostream* os) { *os << c.name; }

// Compares addresses, so only kProspectBRows itself qualifies; an equal copy would not.
bool IsProspectB(const ProspectCase& c) { return c.rows == &kProspectBRows; }

// Keeps only the prospects that have at least one option row: from the tables above, A, B and D. C
// and Purchases have nothing to vary.
std::vector<ProspectCase> ProspectsWithOptionRows() {
  std::vector<ProspectCase> out;
  for (const ProspectCase& c : Prospects()) {
    if (std::any_of(c.rows->begin(), c.rows->end(), [](const Row& r) { return r.option; })) out.push_back(c);
  }
  return out;
}

// An amount with two decimals as the export writes it: 15 characters, zero-filled.
std::string Amount15(long long cents) {
  char text[40];
  // Works on the magnitude so the sign can go in front of the zero fill. For -4200 cents: whole
  // 42, fraction 0, giving "-00000000042.00", still 15 characters.
  const long long whole = (cents < 0 ? -cents : cents) / 100;
  const long long fraction = (cents < 0 ? -cents : cents) % 100;
  if (cents < 0) {
    std::snprintf(text, sizeof text, "-%011lld.%02lld", whole, fraction);
  } else {
    // For 123456 cents: whole 1234, fraction 56, giving "000000001234.56".
    std::snprintf(text, sizeof text, "%012lld.%02lld", whole, fraction);
  }
  return text;
}

// The value of row i when every row is filled: the first amount 1234.56, then others
// with varying decimals; integers 1, 2, ...; flags "x".
long long CentsOf(size_t i) { return i == 0 ? 123456 : 100000 + 3701 * static_cast<long long>(i); }
// Row i's integer is 10 + i, so D's first option integer, row 7, gets 17, written "017". By the
// same index, CentsOf(1) is 100000 + 3701 = 103701 cents, that is 1037.01.
int16_t IntegerValueOf(size_t i) { return static_cast<int16_t>(10 + i); }

// Looks the record set up in the current buffer on every call rather than caching it.
archive::ClsRs* RecordSet(int16_t table) { return archive::RecordSetOf(archive::CurrentBuffer(), table); }

void PutInteger(int16_t table, int16_t offset, int16_t value) {
  // Clearing the changed flag after the write keeps this setup value from leaving the table marked
  // changed, which AmountsEqualToTwoDecimalsLeaveTheRecordUnchanged relies on.
  RecordSet(table)->CampoInteger(offset, value);
  archive::ClearChanged(table);
}

// Keeps the order of fields and drops the members of drop, so a partial registration sequence can
// be derived from the full one.
std::vector<int> Without(const std::vector<int>& fields, const std::set<int>& drop) {
  std::vector<int> out;
  for (int f : fields)
    if (!drop.count(f)) out.push_back(f);
  return out;
}

// Collects the fields of the rows that pass test, e.g. the if_filled or the option fields.
std::set<int> FieldsWhere(const std::vector<Row>& rows, bool (*test)(const Row&)) {
  std::set<int> out;
  for (const Row& r : rows)
    if (test(r)) out.insert(r.field);
  return out;
}

class ProspectTest : public testsupport::SectionRoutineTest {
 protected:
  void Transfer(const ProspectCase& p, std::string_view option5, bool status, bool isNew) {
    LoadIvadat();
    // Registration follows only a successful transfer, so a refused module kind leaves no entries
    // at all.
    p.transfer(State(), option5, status, isNew);
    if (State().flags.success) p.registration(State(), option5, status);
  }
  // Every row of the prospect filled with its value of CentsOf / IntegerValueOf.
  void FillAll(const std::vector<Row>& rows) {
    // Values depend on the row's index i, not on its field, so each test recomputes the expected
    // value of row i with the same function.
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      switch (row.kind) {
        case Kind::kAmount:
          Ivadat().At(row.export_offset, Amount15(CentsOf(i)));
          break;
        case Kind::kInteger: {
          char text[8];
          std::snprintf(text, sizeof text, "%03d", IntegerValueOf(i));
          Ivadat().At(row.export_offset, text);
          break;
        }
        case Kind::kFlag:
          // Lowercase on purpose: the stored flag is expected in uppercase.
          Ivadat().At(row.export_offset, "x");
          break;
      }
    }
  }
};

// ---- Every row, in order -------------------------------------------------------------------

class ProspectRowsTest : public ProspectTest, public ::testing::WithParamInterface<ProspectCase> {};

// Every mapped slot is first given a stored 7.25 or 3, so a value equal to the export can only
// come from a replacement.
TEST_P(ProspectRowsTest, ReplacesEveryStoredValueAndRegistersInOrder) {
  const ProspectCase& p = GetParam();
  const std::vector<Row>& rows = *p.rows;
  FillAll(rows);
  // Starts from an existing record, which the BufState of 2 below reflects; the zero test starts
  // from NewSection and expects 1.
  StoredSection(p.table, {});
  for (const Row& row : rows) {
    if (row.kind == Kind::kAmount) testsupport::PutAmount(p.table, row.dest_offset, 7.25);
    if (row.kind == Kind::kInteger) PutInteger(p.table, row.dest_offset, 3);
  }
  // Option "1" with status false is the condition for option rows, so every row applies and
  // p.registered is the full order.
  Transfer(p, "1", false, false);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(archive::FormContext().BufState(), 2);

  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("IVADAT offset " + std::to_string(row.export_offset) + " -> field " + std::to_string(row.field));
    // The field's dictionary entry must point at the very offset the row writes.
    EXPECT_EQ(DictionaryOffset(p.table, row.field), row.dest_offset);
    switch (row.kind) {
      case Kind::kAmount:  // replaced, never added to the stored 7.25
        EXPECT_DOUBLE_EQ(AmountOf(p.table, row.dest_offset), static_cast<double>(CentsOf(i)) / 100);
        break;
      case Kind::kInteger:
        EXPECT_EQ(IntegerOf(p.table, row.dest_offset), IntegerValueOf(i));
        break;
      case Kind::kFlag:
        EXPECT_EQ(TextOf(p.table, row.dest_offset, 1), "X");
        break;
    }
  }
  // B's amounts at 4248, 4263 and 4278 are filled with nonzero values, so the list value is set.
  if (IsProspectB(p)) {
    EXPECT_EQ(IntegerOf(p.table, kIndicatorOffset), 1);
  }
  EXPECT_EQ(RegisteredFields(p.table), p.registered);

  // "000000001234.56" stores 1234.56 and registers it with its decimals.
  const auto first_amount =
      std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.kind == Kind::kAmount; });
  ASSERT_NE(first_amount, rows.end());
  // Runs only when row 0 is itself an amount, so B, whose first row is the flag, skips it. For A,
  // C, D and Purchases, row 0 holds 123456 cents.
  if (first_amount == rows.begin()) {
    EXPECT_EQ(AmountOf(p.table, first_amount->dest_offset), 1234.56);
    EXPECT_EQ(RegisteredValue(p.table, first_amount->field), "1234.56");
  }
}

TEST_P(ProspectRowsTest, ZerosRegisterOnlyTheFieldsWithoutTheFilledMark) {
  const ProspectCase& p = GetParam();
  // A new, empty record and no IVADAT values: every transferred amount is zero.
  NewSection(p.table);
  Transfer(p, "1", false, true);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(archive::FormContext().BufState(), 1);
  for (const Row& row : *p.rows) {
    if (row.kind == Kind::kAmount) {
      EXPECT_EQ(AmountOf(p.table, row.dest_offset), 0) << "field " << row.field;
    }
  }
  // Prospect B's field 30 is entered only when the transfer sets it.
  std::set<int> not_registered = FieldsWhere(*p.rows, [](const Row& r) { return r.if_filled; });
  if (IsProspectB(p)) not_registered.insert(kIndicatorField);
  // The plain rows still register in their order; only the if_filled fields (and B's field 30)
  // drop out.
  EXPECT_EQ(RegisteredFields(p.table), Without(p.registered, not_registered));
}

// A stored amount that reads back with two decimals as the exported one is kept as it is,
// and the record is not changed.
TEST_P(ProspectRowsTest, AmountsEqualToTwoDecimalsLeaveTheRecordUnchanged) {
  const ProspectCase& p = GetParam();
  const std::vector<Row>& rows = *p.rows;
  FillAll(rows);
  StoredSection(p.table, {});
  // The flag and list value are stored as the export would set them, so they do not count as
  // changes either.
  if (IsProspectB(p)) {  // prospect B's flag and list value as the export sets them
    StoredSection(p.table, {{26, "X"}});
    PutInteger(p.table, kIndicatorOffset, 1);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind == Kind::kAmount)
      testsupport::PutAmount(p.table, rows[i].dest_offset, static_cast<double>(CentsOf(i)) / 100 + 0.004);
  }
  Transfer(p, "0", false, false);  // option rows (and prospect D's integers) untouched
  EXPECT_TRUE(State().flags.success);
  // No row differed at two decimals, so the transfer wrote nothing that marks the table changed.
  EXPECT_FALSE(archive::IsChanged(p.table));
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind == Kind::kAmount) {
      EXPECT_DOUBLE_EQ(AmountOf(p.table, rows[i].dest_offset), static_cast<double>(CentsOf(i)) / 100 + 0.004)
          << "field " << rows[i].field;
    }
  }
}

// One instance per prospect, each named after ProspectCase::name.
INSTANTIATE_TEST_SUITE_P(Prospects, ProspectRowsTest, ::testing::ValuesIn(Prospects()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Option rows ---------------------------------------------------------------------------

struct OptionCase {
  const char* name;
  const char* option5;
  bool status;
  // Whether the option rows are expected to be written and registered in this case.
  bool on;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

// Only option5 exactly "1" with status false turns the rows on. A set status, "0", a longer text,
// a padded text and an empty one all keep the stored values.
const OptionCase kOptionCases[] = {
    {"On", "1", false, true},
    {"StatusFlagSet", "1", true, false},
    {"OptionZero", "0", false, false},
    {"OptionMustBeExactlyOne", "01", false, false},
    {"OptionWithBlank", "1 ", false, false},
    {"OptionEmpty", "", false, false},
};

class ProspectOptionTest : public ProspectTest,
                           public ::testing::WithParamInterface<std::tuple<ProspectCase, OptionCase>> {};

TEST_P(ProspectOptionTest, OptionRowsOnlyUnderTheCondition) {
  const ProspectCase& p = std::get<0>(GetParam());
  const OptionCase& c = std::get<1>(GetParam());
  const std::vector<Row>& rows = *p.rows;
  FillAll(rows);
  StoredSection(p.table, {});
  // Only the option rows get stored values, so the check below can tell replaced values (on) from
  // the 7.25 and 3 that were kept (off).
  for (const Row& row : rows) {
    if (!row.option) continue;
    if (row.kind == Kind::kAmount) testsupport::PutAmount(p.table, row.dest_offset, 7.25);
    if (row.kind == Kind::kInteger) PutInteger(p.table, row.dest_offset, 3);
  }
  Transfer(p, c.option5, c.status, false);
  EXPECT_TRUE(State().flags.success);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (!row.option) continue;
    SCOPED_TRACE("field " + std::to_string(row.field));
    if (row.kind == Kind::kAmount) {
      EXPECT_DOUBLE_EQ(AmountOf(p.table, row.dest_offset), c.on ? static_cast<double>(CentsOf(i)) / 100 : 7.25);
    } else {
      EXPECT_EQ(IntegerOf(p.table, row.dest_offset), c.on ? IntegerValueOf(i) : 3);
    }
  }
  // A's field 26 last, B's field 27 after 25, D's four integers first: or not at all.
  const std::set<int> option_fields = FieldsWhere(rows, [](const Row& r) { return r.option; });
  // When off, the expected sequence is the full one minus the option fields, with the rest in
  // their original order.
  EXPECT_EQ(RegisteredFields(p.table), c.on ? p.registered : Without(p.registered, option_fields));
}

// Three prospects with option rows times six option cases, named e.g. ProspectAOn.
INSTANTIATE_TEST_SUITE_P(Cases, ProspectOptionTest,
                         ::testing::Combine(::testing::ValuesIn(ProspectsWithOptionRows()),
                                            ::testing::ValuesIn(kOptionCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

TEST_F(ProspectTest, ProspectDFilledOptionIntegersRegisterFirstAndZeroOnesNot) {
  const ProspectCase& d = Prospects()[3];
  ASSERT_EQ(d.table, 28);
  // Four option integers: "005", "000", blanks and "-02". Offset 304 holds 9 beforehand, to show
  // that a zero export still replaces the stored value.
  Ivadat().At(4953, "005").At(5031, "000").At(5109, "   ").At(5187, "-02");
  Ivadat().At(4698, Amount15(150));  // field 11, registered in any case
  StoredSection(d.table, {});
  PutInteger(d.table, 304, 9);
  Transfer(d, "1", false, false);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(IntegerOf(d.table, 236), 5);
  EXPECT_EQ(IntegerOf(d.table, 304), 0);  // an exported zero replaces the stored value
  EXPECT_EQ(IntegerOf(d.table, 372), 0);
  EXPECT_EQ(IntegerOf(d.table, 440), -2);
  EXPECT_EQ(AmountOf(d.table, 42), 1.5);
  // Fields 36 and 66 are filled (5 and -2) and register. Fields 46 and 56, zero and blank, are
  // if_filled and skipped. Fields 11 and 15 are plain Amt rows and register anyway, 15 with an
  // empty text for its zero.
  EXPECT_EQ(RegisteredFields(d.table), (std::vector<int>{36, 66, 11, 15}));
  EXPECT_EQ(RegisteredValue(d.table, 36), "5");
  EXPECT_EQ(RegisteredValue(d.table, 11), "1.5");
  EXPECT_EQ(RegisteredValue(d.table, 15), "");
}

TEST_F(ProspectTest, ProspectCRegistersOnlyItsFilledAmounts) {
  const ProspectCase& c = Prospects()[2];
  ASSERT_EQ(c.table, 25);
  // Amount15(-4200) is "-00000000042.00" for field 66; Amount15(1) is "000000000000.01" for field
  // 72.
  Ivadat().At(4563, Amount15(-4200)).At(4653, Amount15(1));
  StoredSection(c.table, {});
  testsupport::PutAmount(c.table, 433, 8);  // field 63: replaced by the exported zero
  Transfer(c, "1", false, false);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(AmountOf(c.table, 433), 0);
  EXPECT_EQ(AmountOf(c.table, 457), -42);
  EXPECT_EQ(AmountOf(c.table, 505), 0.01);
  // Field 63 is written (its 8 becomes 0), but because it is if_filled and zero it is not
  // registered.
  EXPECT_EQ(RegisteredFields(c.table), (std::vector<int>{66, 72}));
  EXPECT_EQ(RegisteredValue(c.table, 66), "-42");
}

TEST_F(ProspectTest, ProspectBFlagTakesOnlyX) {
  const ProspectCase& b = Prospects()[1];
  // Each pass restores the stored "X" and gets a fresh state, so only the exported text decides
  // the result: only "x" gives "X", while "Y" and a blank both clear the flag.
  for (const auto& [exported, stored] : {std::pair{"x", "X"}, std::pair{"Y", " "}, std::pair{" ", " "}}) {
    Ivadat().At(4007, exported);
    StoredSection(b.table, {{26, "X"}});
    NewSectionState();
    State().transfer_register.SetSource("CTB");
    Transfer(b, "1", false, false);
    EXPECT_TRUE(State().flags.success);
    EXPECT_EQ(TextOf(b.table, 26, 1), stored) << "exported '" << exported << "'";
  }
}

// ---- Prospect B's list value (field 30) ----------------------------------------------------

struct IndicatorCase {
  const char* name;
  int16_t stored;
  // Offsets not listed stay as LoadIvadat leaves them.
  std::vector<std::pair<int16_t, long long>> exported;  // IVADAT offset, cents
  int16_t expected;
  // Whether field 30 is registered: only when the transfer finds a nonzero amount, not when a
  // stored 1 is merely kept.
  bool registered;
};

void PrintTo(const IndicatorCase& c, std::ostream* os) { *os << c.name; }

// Any nonzero amount among 4248, 4263 and 4278 sets 1, even when two cancel out (300 and -300).
// Zeros and blanks keep the stored value. Nonzero amounts at the neighbouring offsets 4218, 4233
// and 4293 do not count.
const IndicatorCase kIndicatorCases[] = {
    {"ZerosLeaveZero", 0, {{4248, 0}, {4263, 0}, {4278, 0}}, 0, false},
    {"ZerosKeepAnEarlierOne", 1, {{4248, 0}, {4263, 0}, {4278, 0}}, 1, false},
    {"BlanksKeepAnEarlierOne", 1, {}, 1, false},
    {"OneCentAtTheFirstSetsIt", 0, {{4248, 1}}, 1, true},
    {"NegativeSecondSetsIt", 0, {{4263, -500}}, 1, true},
    {"ThirdSetsIt", 0, {{4278, 99900}}, 1, true},
    {"AmountsThatCancelStillSetIt", 0, {{4248, 300}, {4263, -300}}, 1, true},
    {"AlreadySetStaysSetAndIsRegistered", 1, {{4263, 7}}, 1, true},
    {"NeighbouringAmountsDoNotCount", 0, {{4233, 100}, {4293, 100}, {4218, 100}}, 0, false},
};

class ProspectBIndicatorTest : public ProspectTest, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(ProspectBIndicatorTest, Field30FollowsIvadatOffsets4248To4278) {
  const IndicatorCase& c = GetParam();
  const ProspectCase& b = Prospects()[1];
  for (const auto& [offset, cents] : c.exported) Ivadat().At(offset, Amount15(cents));
  StoredSection(b.table, {});
  // PutInteger clears the changed flag, so the stored value reads as part of the record the
  // transfer starts from.
  PutInteger(b.table, kIndicatorOffset, c.stored);
  Transfer(b, "1", false, false);
  EXPECT_TRUE(State().flags.success);
  EXPECT_EQ(IntegerOf(b.table, kIndicatorOffset), c.expected);
  EXPECT_EQ(DictionaryOffset(b.table, kIndicatorField), kIndicatorOffset);
  const std::vector<int> registered = RegisteredFields(b.table);
  const auto at = std::find(registered.begin(), registered.end(), kIndicatorField);
  ASSERT_EQ(at != registered.end(), c.registered);
  if (c.registered) {
    EXPECT_EQ(std::count(registered.begin(), registered.end(), kIndicatorField), 1);
    // Field 30 must come directly after field 33, as in B's registered list.
    ASSERT_NE(at, registered.begin());
    EXPECT_EQ(*(at - 1), 33) << "field 30 follows field 33";
    EXPECT_EQ(RegisteredValue(b.table, kIndicatorField), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProspectBIndicatorTest, ::testing::ValuesIn(kIndicatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Module kinds --------------------------------------------------------------------------

class ProspectModuleKindTest : public ProspectTest,
                               public ::testing::WithParamInterface<std::tuple<ProspectCase, char>> {};

TEST_P(ProspectModuleKindTest, RefusedKindFailsTheSection) {
  const ProspectCase& p = std::get<0>(GetParam());
  const char kind = std::get<1>(GetParam());
  // A kind is allowed when it appears in allowed_kinds. For example, '1' is refused for A ("03")
  // but allowed for B ("0134").
  const bool allowed = std::string_view(p.allowed_kinds).find(kind) != std::string_view::npos;
  const std::vector<Row>& rows = *p.rows;
  SetModuleKind(kind);
  FillAll(rows);
  NewSection(p.table);
  Transfer(p, "1", false, true);
  EXPECT_EQ(State().flags.success, allowed);
  if (allowed) {
    EXPECT_EQ(RegisteredFields(p.table), p.registered);
    return;
  }
  // Every refused value is written as zero (the routine still finishes) and nothing is
  // registered.
  for (const Row& row : rows) {
    if (row.kind == Kind::kAmount) {
      EXPECT_EQ(AmountOf(p.table, row.dest_offset), 0) << "field " << row.field;
    }
  }
  // Registration never ran, because Transfer skips it when success is false.
  EXPECT_TRUE(RegisteredFields(p.table).empty());
}

// All five prospects against kinds '0' to '5', named e.g. ProspectAKind1; kinds '2' and '5' appear
// in no allowed_kinds, so they are refused everywhere.
INSTANTIATE_TEST_SUITE_P(Kinds, ProspectModuleKindTest,
                         ::testing::Combine(::testing::ValuesIn(Prospects()),
                                            ::testing::Values('0', '1', '2', '3', '4', '5')),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "Kind" + std::get<1>(info.param);
                         });

}  // namespace
