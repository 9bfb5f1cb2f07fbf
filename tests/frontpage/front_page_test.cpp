// The front page: creation and update of a declaration's front page from the ANAGRA
// record, the derived key fields filled by the store routine, and the register entries,
// against the reference dictionary of the source tree and real record files.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "env/declaration_locks.h"
#include "frontpage/front_page.h"
#include "frontpage/front_page_map.h"
#include "frontpage/key_fields.h"
#include "frontpage/stamp_clock.h"
#include "frontpage/text_rules.h"
#include "support/export_writer.h"
#include "support/frontpage_fixture.h"

namespace testsupport {
namespace {

using Texts = std::vector<std::pair<int, std::string>>;

constexpr char kNumber[] = "0001";

// A value expected in a stored record: a text at (offset, length), or with length 0 the
// 2-byte integer at offset.
struct Expect {
  int offset;
  int length;
  std::string text;
  int16_t integer = 0;
};
Expect TextIs(int offset, int length, const std::string& text) { return {offset, length, text, 0}; }
Expect IntegerIs(int offset, int16_t value) { return {offset, 0, "", value}; }

std::string Padded(const std::string& text, size_t length) {
  std::string padded = text.substr(0, length);
  padded.resize(length, ' ');
  return padded;
}

// A natural person with every group of the record filled (the other subject's name and
// groups 2 and 3 too, which a natural person's creation must not copy).
ExportRecord NaturalPerson(const Texts& overrides = {}) {
  ExportRecord r(801);
  r.TaxCode("rssmra80a01h501u").KeySuffix("a").Type(1).Simulation("x");
  const Texts texts = {
      {22, "0"},
      {23, "0"},
      {24, "X"},
      {25, "01234567890"},
      {36, "X"},
      {37, " "},
      {38, " "},
      {39, "12345678"},
      {47, "Mario.Rossi@Example.IT"},
      {97, "0612"},
      {101, "1234567890"},
      {111, "0000"},
      {115, "          "},
      {125, "rossi"},
      {149, "mario"},
      {169, "01011980"},
      {177, "m"},
      {178, "h501"},
      {182, "roma"},
      {222, "rm"},
      // address group 1
      {224, " "},
      {225, "H501"},
      {229, "ROMA"},
      {257, "RM"},
      {259, "VIA ROMA 1"},
      {289, "00100"},
      {294, "NOT A SUBJECT NAME"},
      {354, "12"},
      // address groups 2 and 3
      {356, " "},
      {357, "F205"},
      {361, "MILANO"},
      {389, "MI"},
      {391, "VIA MILANO 2"},
      {421, "20100"},
      {426, " "},
      {427, "L219"},
      {431, "TORINO"},
      {459, "TO"},
      {461, "VIA TORINO 3"},
      {491, "10100"},
      // foreign residence
      {496, " "},
      {497, "5"},
      {500, "BAVARIA"},
      {524, "MUNCHEN"},
      // declarant
      {544, " "},
      {545, "VRDGPP70B02F205X"},
      {561, "01"},
      {563, "VERDI"},
      {587, "GIUSEPPE"},
      {607, "02021970"},
      {615, "M"},
      {616, "F205"},
      {620, "MILANO"},
      {660, "MI"},
      {662, "x"},
      {663, "03032003"},
      {671, "04042004"},
      {679, "05052005"},
      {687, "X"},
      {688, "98765432109"},
      {699, "DECLARING COMPANY SRL"},
      {759, "40"},
      {762, "LINE 83"},
      {786, "LINE 84"},
      {810, "LINE 85"},
      {834, "LINE 86"},
      {869, "0039"},
      {873, "5551234"},
      // person block 1 (883) and block 5 (1691)
      {883, " "},
      {884, "BNCLRA85C43L219Z"},
      {900, "BIANCHI"},
      {938, "LAURA"},
      {958, "F"},
      {959, "03031985"},
      {967, "L219"},
      {971, "TORINO"},
      {999, "TO"},
      {1001, "2"},
      {1002, "A001"},
      {1006, "ASTI"},
      {1034, "AT"},
      {1036, "14100"},
      {1041, "CORSO ASTI 4"},
      {1071, "0141"},
      {1075, "0123456789"},
      {1691, " "},
      {1692, "NREPLA90D04A001K"},
      {1708, "NERI"},
      {1746, "PAOLO"},
      {1766, "M"},
      {1767, "04041990"},
      {1775, "A002"},
      {1779, "BARI"},
      {1807, "BA"},
      {1809, "3"},
      {1810, "A003"},
      {1814, "LECCE"},
      {1842, "LE"},
      {1844, "73100"},
      {1849, "VIA LECCE 5"},
      {1879, "0832"},
      {1883, "9876543210"},
      // status options
      {1893, "X"},
      {1894, "4"},
      {1895, "x"},
      {1896, "5"},
  };
  for (const auto& [offset, text] : texts) r.At(offset, text);
  for (const auto& [offset, text] : overrides) r.At(offset, text);
  return r;
}

// An other subject of regime 3, groups 2 and 3 filled (and group 1, not to be copied).
ExportRecord OtherSubject(const Texts& overrides = {}) {
  Texts texts = {
      {22, "1"},  {23, "2"}, {24, "x"}, {125, Padded("NOT A SURNAME", 24)}, {294, Padded("ACME TRADING SPA", 60)},
      {354, "12"}};
  texts.insert(texts.end(), overrides.begin(), overrides.end());
  return NaturalPerson(texts);
}

void CheckRecord(const std::string& record, const std::vector<Expect>& expects) {
  ASSERT_FALSE(record.empty()) << "no stored record";
  for (const Expect& e : expects) {
    SCOPED_TRACE("offset " + std::to_string(e.offset));
    if (e.length == 0) {
      EXPECT_EQ(IntegerAt(record, e.offset), e.integer);
    } else {
      EXPECT_EQ(TextAt(record, e.offset, e.length), Padded(e.text, static_cast<size_t>(e.length)));
    }
  }
}

std::vector<int16_t> Range(int16_t first, int16_t last) {
  std::vector<int16_t> fields;
  for (int16_t f = first; f <= last; ++f) fields.push_back(f);
  return fields;
}

void Append(std::vector<int16_t>& to, const std::vector<int16_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The address part of person block k as it is registered.
std::vector<int16_t> BlockAddressEntries(int k) {
  const auto b = static_cast<int16_t>(105 + 21 * k);
  return {static_cast<int16_t>(b + 9),  static_cast<int16_t>(b + 10), static_cast<int16_t>(b + 11),
          static_cast<int16_t>(b + 13), static_cast<int16_t>(b + 12), static_cast<int16_t>(b + 14),
          static_cast<int16_t>(b + 15)};
}
std::vector<int16_t> BlockPersonalEntries(int k) {
  const auto b = static_cast<int16_t>(105 + 21 * k);
  return Range(b, static_cast<int16_t>(b + 8));
}

const std::vector<int16_t> kDeclarantEntries = {66, 68, 67, 206, 73, 74, 76, 75, 77, 78, 79, 82,
                                                83, 84, 85, 86,  80, 81, 69, 87, 70, 71, 72};
const std::vector<int16_t> kMainEntries = {29, 8, 14, 24, 28, 9, 30, 31, 32, 33, 56, 57, 58, 59};

class FrontPageCreateTest : public FrontPageTest {
 protected:
  // Creates declaration 0001 from `record` as the run does; true when the front page
  // was written.
  bool Create(const ExportRecord& record, int16_t type = 1) {
    LoadAnagra(record);
    EXPECT_EQ(LockNewDeclaration(kNumber), archive::kStatusKeyNotFound);
    const bool written = frontpage::CreateFrontPage(type, services_) == archive::kStatusOk;
    archive::RecordSetOf(1, 1);
    env::UnlockDeclaration();
    return written;
  }
};

// ---- The mapping against the dictionary ----

struct MappedField {
  int16_t table;
  int16_t field;
  int16_t offset;
  int16_t length;
  frontpage::Conversion conversion;
};

void CheckMapped(const MappedField& m) {
  SCOPED_TRACE("table " + std::to_string(m.table) + " field " + std::to_string(m.field));
  archive::FieldDescriptorInfo info;
  ASSERT_TRUE(archive::FieldDescriptorOf(m.table, m.field, info));
  EXPECT_EQ(info.offset, m.offset);
  EXPECT_EQ(info.length, m.length);
  using C = frontpage::Conversion;
  const bool list = m.conversion == C::kListInteger || m.conversion == C::kListCharacter ||
                    m.conversion == C::kSubjectType || m.conversion == C::kRegimeCode ||
                    m.conversion == C::kDeclarationType;
  EXPECT_EQ(info.IsCoded(), list);
}

TEST_F(FrontPageTest, EveryMappedFieldSitsWhereTheDictionaryHasIt) {
  using namespace frontpage;
  std::vector<MappedField> mapped;
  auto add = [&](const CopyRow& row, const RowBase& base = {}) {
    mapped.push_back({kFrontPageTable, static_cast<int16_t>(base.field + row.field),
                      static_cast<int16_t>(base.target + row.target_offset), row.target_length, row.conversion});
  };
  for (const CopyRow& row : kIdentityRows) add(row);
  add(kNumberRow);
  add(kEmailRow);
  for (const CopyRow& row : kPhoneRows) add(row);
  add(kRegime3FlagRow);
  for (const CopyRow& row : kNaturalPersonRows) add(row);
  for (const CopyRow& row : kOtherSubjectRows) add(row);
  for (const AddressGroup& group : kAddressGroups)
    for (int part = 0; part < 5; ++part) add(AddressRow(group, part));
  for (const CopyRow& row : kForeignResidenceRows) add(row);
  for (const CopyRow& row : kDeclarantRows) add(row);
  for (int block = 0; block < kPersonBlocks; ++block) {
    for (const CopyRow& row : kPersonalRows) add(row, PersonBlockBase(block));
    for (const CopyRow& row : kPersonAddressRows) add(row, PersonBlockBase(block));
  }
  mapped.push_back({kStatusTable, kOption119.field, kOption119.offset, 2, Conversion::kText});
  mapped.push_back({kStatusTable, kOption152.field, kOption152.offset, 2, Conversion::kText});
  mapped.push_back({kSectionLTable, kSectionLCreated.field, kSectionLCreated.offset, 2, Conversion::kText});
  for (const MappedField& m : mapped) CheckMapped(m);

  // Every ANAGRA source lies inside the record and on the field the export describes.
  archive::FieldDescriptorInfo last;
  ASSERT_TRUE(archive::FieldDescriptorOf(kAnagraTable, archive::FieldCount(kAnagraTable), last));
  EXPECT_EQ(last.offset + last.length, 1897);
  EXPECT_EQ(PersonBlockBase(4).source + 202, 1893);
  EXPECT_EQ(PersonBlockBase(4).target + 202, 2206);
}

// ---- Creation ----

TEST_F(FrontPageCreateTest, NaturalPersonCopiesIdentityResidenceDeclarantAndBlocks) {
  ASSERT_TRUE(Create(NaturalPerson(), 2));
  CheckRecord(StoredRecord(1, kNumber), {
                                            // main fields
                                            TextIs(140, 16, "RSSMRA80A01H501U"),
                                            TextIs(73, 1, "A"),
                                            IntegerIs(102, 2),
                                            TextIs(133, 1, "X"),
                                            IntegerIs(138, 0),
                                            IntegerIs(74, 1),
                                            TextIs(156, 11, "01234567890"),
                                            TextIs(167, 1, "X"),
                                            TextIs(168, 1, ""),
                                            TextIs(593, 8, "12345678"),
                                            TextIs(565, 4, "0612"),
                                            TextIs(569, 10, "1234567890"),
                                            TextIs(579, 4, ""),
                                            TextIs(583, 10, ""),
                                            TextIs(136, 1, ""),  // field 26: regime 1
                                            // natural person and address group 1
                                            TextIs(266, 24, "ROSSI"),
                                            TextIs(290, 20, "MARIO"),
                                            TextIs(310, 8, "01011980"),
                                            TextIs(318, 1, "M"),
                                            TextIs(319, 4, "H501"),
                                            TextIs(323, 40, "ROMA"),
                                            TextIs(363, 2, "RM"),
                                            TextIs(955, 4, "H501"),
                                            TextIs(959, 28, "ROMA"),
                                            TextIs(987, 2, "RM"),
                                            TextIs(920, 30, "VIA ROMA 1"),
                                            TextIs(950, 5, "00100"),
                                            // not an other subject: its fields and groups 2 and 3 stay blank
                                            TextIs(365, 60, ""),
                                            IntegerIs(425, 0),
                                            TextIs(496, 4, ""),
                                            TextIs(530, 30, ""),
                                            TextIs(427, 30, ""),
                                            TextIs(457, 5, ""),
                                            // foreign residence
                                            TextIs(219, 3, "005"),
                                            TextIs(222, 24, "BAVARIA"),
                                            TextIs(246, 20, "MUNCHEN"),
                                            // declarant
                                            TextIs(641, 16, "VRDGPP70B02F205X"),
                                            IntegerIs(668, 1),
                                            TextIs(688, 24, "VERDI"),
                                            TextIs(712, 20, "GIUSEPPE"),
                                            TextIs(733, 8, "02021970"),
                                            TextIs(732, 1, "M"),
                                            TextIs(741, 4, "F205"),
                                            TextIs(745, 40, "MILANO"),
                                            TextIs(785, 2, "MI"),
                                            TextIs(670, 1, "X"),
                                            TextIs(911, 8, "03032003"),
                                            TextIs(671, 8, "04042004"),
                                            TextIs(679, 8, "05052005"),
                                            TextIs(687, 1, "X"),
                                            TextIs(657, 11, "98765432109"),
                                            TextIs(2218, 60, "DECLARING COMPANY SRL"),
                                            TextIs(801, 3, "040"),
                                            TextIs(804, 24, "LINE 83"),
                                            TextIs(828, 24, "LINE 84"),
                                            TextIs(852, 24, "LINE 85"),
                                            TextIs(876, 35, "LINE 86"),
                                            TextIs(787, 4, "0039"),
                                            TextIs(791, 10, "5551234"),
                                            // person block 1
                                            TextIs(1036, 16, "BNCLRA85C43L219Z"),
                                            TextIs(1052, 38, "BIANCHI"),
                                            TextIs(1090, 20, "LAURA"),
                                            TextIs(1110, 1, "F"),
                                            TextIs(1111, 8, "03031985"),
                                            TextIs(1119, 4, "L219"),
                                            TextIs(1123, 28, "TORINO"),
                                            TextIs(1151, 2, "TO"),
                                            IntegerIs(1153, 2),
                                            TextIs(1155, 4, "A001"),
                                            TextIs(1159, 28, "ASTI"),
                                            TextIs(1187, 2, "AT"),
                                            TextIs(1189, 30, "CORSO ASTI 4"),
                                            TextIs(1219, 5, "14100"),
                                            TextIs(1224, 4, "0141"),
                                            TextIs(1228, 10, "0123456789"),
                                            // person block 5
                                            TextIs(2004, 16, "NREPLA90D04A001K"),
                                            TextIs(2020, 38, "NERI"),
                                            TextIs(2058, 20, "PAOLO"),
                                            TextIs(2078, 1, "M"),
                                            TextIs(2079, 8, "04041990"),
                                            TextIs(2087, 4, "A002"),
                                            TextIs(2091, 28, "BARI"),
                                            TextIs(2119, 2, "BA"),
                                            IntegerIs(2121, 3),
                                            TextIs(2123, 4, "A003"),
                                            TextIs(2127, 28, "LECCE"),
                                            TextIs(2155, 2, "LE"),
                                            TextIs(2157, 30, "VIA LECCE 5"),
                                            TextIs(2187, 5, "73100"),
                                            TextIs(2192, 4, "0832"),
                                            TextIs(2196, 10, "9876543210"),
                                            // derived key fields
                                            TextIs(56, 17, "RSSMRA80A01H501UA"),
                                            TextIs(16, 40, "ROSSI MARIO"),
                                        });
  CheckRecord(StoredRecord(88, kNumber), {
                                             IntegerIs(177, 4),
                                             IntegerIs(338, 5),
                                             TextIs(23, 8, kStampDate),
                                             TextIs(31, 6, kStampTime),
                                             TextIs(37, 10, kUserAlias),
                                             TextIs(1818, 1, "X"),
                                             TextIs(1817, 1, ""),
                                         });
  CheckRecord(StoredRecord(19, kNumber), {IntegerIs(535, 1)});
  EXPECT_TRUE(messages_.messages().empty()) << messages_.messages().front().number;
}

TEST_F(FrontPageCreateTest, OtherSubjectCopiesNameNatureAndGroupsTwoAndThree) {
  ASSERT_TRUE(Create(OtherSubject(), 1));
  CheckRecord(StoredRecord(1, kNumber), {
                                            IntegerIs(138, 1),
                                            IntegerIs(74, 3),
                                            TextIs(136, 1, "X"),
                                            TextIs(365, 60, "ACME TRADING SPA"),
                                            IntegerIs(425, 12),
                                            TextIs(496, 4, "F205"),
                                            TextIs(500, 28, "MILANO"),
                                            TextIs(528, 2, "MI"),
                                            TextIs(530, 30, "VIA MILANO 2"),
                                            TextIs(560, 5, "20100"),
                                            TextIs(462, 4, "L219"),
                                            TextIs(466, 28, "TORINO"),
                                            TextIs(494, 2, "TO"),
                                            TextIs(427, 30, "VIA TORINO 3"),
                                            TextIs(457, 5, "10100"),
                                            // no natural-person fields, no address group 1
                                            TextIs(266, 24, ""),
                                            TextIs(290, 20, ""),
                                            TextIs(318, 1, ""),
                                            TextIs(920, 30, ""),
                                            TextIs(955, 4, ""),
                                            // the rest as for anybody
                                            TextIs(219, 3, "005"),
                                            TextIs(688, 24, "VERDI"),
                                            TextIs(1052, 38, "BIANCHI"),
                                            TextIs(16, 40, "ACME TRADING SPA"),
                                        });
  CheckRecord(StoredRecord(88, kNumber),
              {TextIs(1817, 1, "X"), TextIs(1818, 1, ""), TextIs(455, 1, "X"), TextIs(457, 1, "")});
}

struct ConversionCase {
  const char* name;
  Texts anagra;
  int16_t type;
  std::vector<Expect> front;
};

TEST_F(FrontPageCreateTest, ConversionsFollowTheFieldRules) {
  const std::vector<ConversionCase> cases = {
      {"subject digit 5 is a natural person",
       {{22, "5"}},
       1,
       {IntegerIs(138, 0), TextIs(266, 24, "ROSSI"), TextIs(920, 30, "VIA ROMA 1"), TextIs(365, 60, "")}},
      {"subject digit blank", {{22, " "}}, 1, {IntegerIs(138, 0), TextIs(266, 24, "ROSSI")}},
      {"regime blank gives 1", {{23, " "}}, 1, {IntegerIs(74, 1), TextIs(136, 1, "")}},
      {"regime 7 gives 1", {{23, "7"}}, 1, {IntegerIs(74, 1), TextIs(136, 1, "")}},
      {"regime 1 gives 2", {{23, "1"}}, 1, {IntegerIs(74, 2), TextIs(136, 1, "")}},
      {"regime 2 gives 3 and field 26", {{23, "2"}, {24, "x"}}, 1, {IntegerIs(74, 3), TextIs(136, 1, "X")}},
      {"regime 3 with a blank flag", {{23, "2"}, {24, " "}}, 1, {IntegerIs(74, 3), TextIs(136, 1, "")}},
      {"type 0 stores 1", {}, 0, {IntegerIs(102, 1)}},
      {"type outside the list stores the list's first", {}, 7, {IntegerIs(102, 1)}},
      {"type 4", {}, 4, {IntegerIs(102, 4)}},
      {"tax code loses its leading blanks",
       {{3, "  RSSMRA80A01H50"}},
       1,
       {TextIs(140, 16, "RSSMRA80A01H50"), TextIs(56, 17, "RSSMRA80A01H50  A")}},
      {"lower-case flags count",
       {{36, "x"}, {37, "x"}, {21, "x"}},
       1,
       {TextIs(167, 1, "X"), TextIs(168, 1, "X"), TextIs(133, 1, "X")}},
      {"a flag other than X is blank", {{36, "Y"}}, 1, {TextIs(167, 1, "")}},
      // The simulation marker is kept as the lookup asks for it: any marker is "X".
      {"a simulation marker S is kept as X", {{21, "S"}}, 1, {TextIs(133, 1, "X")}},
      {"a simulation marker 1 is kept as X", {{21, "1"}}, 1, {TextIs(133, 1, "X")}},
      {"a blank simulation marker is no simulation", {{21, " "}}, 1, {TextIs(133, 1, "")}},
      {"zero telephone digits are blank",
       {{97, "0000"}, {101, "0000000000"}},
       1,
       {TextIs(565, 4, ""), TextIs(569, 10, "")}},
      {"non-numeric digits are blank",
       {{25, "ABCDEFGHIJK"}, {39, "--------"}},
       1,
       {TextIs(156, 11, ""), TextIs(593, 8, "")}},
      {"blank country stays blank", {{497, "   "}}, 1, {TextIs(219, 3, "")}},
      {"country 12 becomes 012", {{497, " 12"}}, 1, {TextIs(219, 3, "012")}},
      {"country 0 is a blank zero", {{497, "0  "}}, 1, {TextIs(219, 3, "")}},
      {"sex outside the list takes the list's first",
       {{177, "Q"}, {615, "Z"}},
       1,
       {TextIs(318, 1, ""), TextIs(732, 1, "")}},
      {"role outside the list takes the list's first", {{561, "99"}}, 1, {IntegerIs(668, 0)}},
      {"non-numeric role and block kind read 0",
       {{561, "AB"}, {1001, "Z"}},
       1,
       {IntegerIs(668, 0), IntegerIs(1153, 0)}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArchive();
    ASSERT_TRUE(Create(NaturalPerson(c.anagra), c.type));
    CheckRecord(StoredRecord(1, kNumber), c.front);
  }
}

TEST_F(FrontPageCreateTest, OtherSubjectLegalNatureOutsideItsListIsZero) {
  ASSERT_TRUE(Create(OtherSubject({{354, "AB"}})));
  CheckRecord(StoredRecord(1, kNumber), {IntegerIs(425, 0), IntegerIs(138, 1)});
}

TEST_F(FrontPageCreateTest, BlankAnagraRecordStoresNeutralValues) {
  ExportRecord blank(801);
  ASSERT_TRUE(Create(blank, 1));
  CheckRecord(StoredRecord(1, kNumber), {
                                            TextIs(140, 16, ""),
                                            IntegerIs(102, 1),
                                            IntegerIs(138, 0),
                                            IntegerIs(74, 1),
                                            TextIs(169, 50, ""),
                                            TextIs(266, 24, ""),
                                            TextIs(219, 3, ""),
                                            IntegerIs(668, 0),
                                            TextIs(16, 40, ""),
                                        });
  CheckRecord(StoredRecord(88, kNumber), {IntegerIs(177, 0), IntegerIs(338, 0), TextIs(1818, 1, "X")});
}

TEST_F(FrontPageCreateTest, EmailKeepsItsCaseAndUpperCasingComesBack) {
  ASSERT_TRUE(Create(NaturalPerson()));
  CheckRecord(StoredRecord(1, kNumber), {TextIs(169, 50, "Mario.Rossi@Example.IT"), TextIs(266, 24, "ROSSI")});
  EXPECT_EQ(RegisteredValue(1, 33), Padded("Mario.Rossi@Example.IT", 50));
  EXPECT_TRUE(archive::FindRecordSet(801)->UcaseString());
}

TEST_F(FrontPageCreateTest, SectionLFieldEightySixIsOne) {
  ASSERT_TRUE(Create(NaturalPerson()));
  const std::string record = StoredRecord(19, kNumber);
  CheckRecord(record, {IntegerIs(535, 1), TextIs(12, 11, "00010190000")});
}

TEST_F(FrontPageCreateTest, StatusOptionFlagsByGroupAndByOffset) {
  for (bool regime3 : {false, true}) {
    SCOPED_TRACE(regime3 ? "regime 3" : "regime 1");
    ResetArchive();
    ASSERT_TRUE(Create(regime3 ? OtherSubject() : NaturalPerson()));
    const std::string status = StoredRecord(88, kNumber);
    ASSERT_FALSE(status.empty());

    std::set<int> set;
    auto group = [&](int base, int size, int groups, std::set<int> skipped) {
      for (int i = 1; i <= groups; ++i) {
        if (skipped.count(i)) continue;
        archive::FieldDescriptorInfo info;
        ASSERT_TRUE(archive::FieldDescriptorOf(88, base + (i - 1) * size, info));
        set.insert(info.offset);
      }
    };
    group(169, 3, 31, {3, 7});
    group(316, 2, 10, {});
    group(339, 2, 13, {});
    for (int offset : {494, 497, 1703, 1815, 394, 478, 460}) set.insert(offset);
    for (int offset : {392, 393, 476, 477, 459, 456}) set.erase(offset);
    set.erase(455);
    set.erase(457);
    set.insert(regime3 ? 455 : 457);
    set.insert(regime3 ? 1817 : 1818);

    for (int offset = 380; offset < 600; ++offset) {
      SCOPED_TRACE("offset " + std::to_string(offset));
      EXPECT_EQ(TextAt(status, offset, 1), set.count(offset) ? "X" : " ");
    }
    for (int offset = 1690; offset < 1830; ++offset) {
      SCOPED_TRACE("offset " + std::to_string(offset));
      EXPECT_EQ(TextAt(status, offset, 1), set.count(offset) ? "X" : " ");
    }
  }
}

struct OptionCase {
  const char* flag119;
  const char* digit119;
  const char* flag152;
  const char* digit152;
  int16_t field119;
  bool registered119;
  int16_t field152;
};

TEST_F(FrontPageCreateTest, StatusFields119And152) {
  const std::vector<OptionCase> cases = {
      {"X", "4", "X", "5", 4, true, 5}, {"x", "9", "X", "4", 9, true, 4}, {" ", "4", " ", "5", 0, false, 0},
      {"X", " ", "X", "3", 0, true, 0}, {"X", "A", "X", "A", 0, true, 0}, {"Y", "2", "X", "0", 0, false, 0},
      {"X", "1", "x", "2", 1, true, 2},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(std::string(c.flag119) + c.digit119 + "/" + c.flag152 + c.digit152);
    ResetArchive();
    ASSERT_TRUE(Create(NaturalPerson({{1893, c.flag119}, {1894, c.digit119}, {1895, c.flag152}, {1896, c.digit152}})));
    CheckRecord(StoredRecord(88, kNumber), {IntegerIs(177, c.field119), IntegerIs(338, c.field152)});
    EXPECT_EQ(RegisteredFields(88), c.registered119 ? std::vector<int16_t>{119} : std::vector<int16_t>{});
  }
}

// ---- Register entries ----

TEST_F(FrontPageCreateTest, NaturalPersonRegistersInOrder) {
  ASSERT_TRUE(Create(NaturalPerson()));
  std::vector<int16_t> expected = {60};
  Append(expected, Range(37, 43));
  Append(expected, {91, 92, 93, 89, 90, 34, 35, 36});
  Append(expected, kDeclarantEntries);
  for (int k = 0; k < 5; ++k) Append(expected, BlockAddressEntries(k));
  Append(expected, kMainEntries);
  for (int k = 0; k < 5; ++k) Append(expected, BlockPersonalEntries(k));
  EXPECT_EQ(RegisteredFields(1), expected);
  EXPECT_EQ(RegisteredFields(88), std::vector<int16_t>{119});
  EXPECT_EQ(RegisteredFields(19), std::vector<int16_t>{});

  // The status entry comes between the address parts of the blocks and the main fields.
  size_t status_at = 0;
  for (size_t i = 0; i < registrations_.size(); ++i)
    if (registrations_[i].table == 88) status_at = i;
  ASSERT_GT(status_at, 0u);
  EXPECT_EQ(registrations_[status_at - 1].field, 120 + 21 * 4);
  EXPECT_EQ(registrations_[status_at + 1].field, 29);

  for (const Registration& r : registrations_) EXPECT_FALSE(r.onlyIfFilled) << r.field;
  // Entries carry the value the field holds when registered.
  EXPECT_EQ(RegisteredValue(1, 29), "RSSMRA80A01H501U");
  EXPECT_EQ(RegisteredValue(1, 14), "1");
  EXPECT_EQ(RegisteredValue(1, 28), "");
  EXPECT_EQ(RegisteredValue(1, 58), Padded("", 4));
  EXPECT_EQ(RegisteredValue(88, 119), "4");
}

TEST_F(FrontPageCreateTest, OtherSubjectOfRegime3RegistersInOrder) {
  ASSERT_TRUE(Create(OtherSubject()));
  std::vector<int16_t> expected = {60, 44, 45, 51, 52, 53, 54, 55, 48, 49, 50, 46, 47, 34, 35, 36};
  Append(expected, kDeclarantEntries);
  for (int k = 0; k < 5; ++k) Append(expected, BlockAddressEntries(k));
  expected.push_back(26);
  Append(expected, kMainEntries);
  for (int k = 0; k < 5; ++k) Append(expected, BlockPersonalEntries(k));
  EXPECT_EQ(RegisteredFields(1), expected);
  EXPECT_EQ(RegisteredValue(1, 45), "12");
  EXPECT_EQ(RegisteredValue(1, 26), "X");
}

// ---- Update ----

class FrontPageUpdateTest : public FrontPageCreateTest {
 protected:
  // Creates declaration 0001 from `created`, then updates it from `changed` as the run
  // does; the registrations of the creation are dropped.
  bool CreateThenUpdate(const ExportRecord& created, const ExportRecord& changed, const std::string& mode) {
    EXPECT_TRUE(Create(created));
    before_front_ = StoredRecord(1, kNumber);
    before_status_ = StoredRecord(88, kNumber);
    before_section_l_ = StoredRecord(19, kNumber);
    registrations_.clear();
    services_.stamp_clock = [] { return frontpage::StampTime{"01022021", "080910"}; };
    LoadAnagra(changed);
    ReadExistingDeclaration(kNumber);
    const bool written = frontpage::UpdateFrontPage(mode, services_) == archive::kStatusOk;
    after_front_ = StoredRecord(1, kNumber);
    after_status_ = StoredRecord(88, kNumber);
    after_section_l_ = StoredRecord(19, kNumber);
    return written;
  }

  // Offsets where the two records differ.
  static std::vector<int> Differences(const std::string& a, const std::string& b) {
    std::vector<int> offsets;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
      if (i >= a.size() || i >= b.size() || a[i] != b[i]) offsets.push_back(static_cast<int>(i));
    return offsets;
  }

  std::string before_front_, before_status_, before_section_l_;
  std::string after_front_, after_status_, after_section_l_;
};

// Every group of the record changed; only some flagged.
ExportRecord ChangedNaturalPerson(const Texts& more = {}) {
  Texts texts = {
      {38, "X"},
      {39, "87654321"},  // field 60 flagged
      {97, "0000"},
      {101, "9999999999"},
      {111, "0000"},  // 56, 58 zero: kept; 57 new
      {25, "11111111111"},
      {47, Padded("new@mail.it", 50)},
      {125, Padded("CHANGED", 24)},  // never by an update
      {224, "x"},
      {259, Padded("PIAZZA NUOVA 9", 30)},
      {289, "00199"},  // group 1 flagged
      {356, " "},
      {391, Padded("NOT COPIED 2", 30)},  // group 2 not flagged
      {426, "X"},
      {461, Padded("VIA TERZA 3", 30)},  // group 3 flagged
      {496, " "},
      {500, Padded("NOT COPIED", 24)},  // foreign not flagged
      {544, "X"},
      {563, Padded("VERDONE", 24)},  // declarant flagged
      {883, "X"},
      {900, Padded("BIANCHINI", 38)},
      {1041, Padded("CORSO NUOVO 1", 30)},  // block 1 flagged
      {1085, " "},
      {1102, Padded("NOT COPIED", 38)},  // block 2 not flagged
      {1893, "X"},
      {1894, "2"},
      {1895, "X"},
      {1896, "1"},
  };
  texts.insert(texts.end(), more.begin(), more.end());
  return NaturalPerson(texts);
}

TEST_F(FrontPageUpdateTest, ModeZeroCopiesOnlyFlaggedGroups) {
  ASSERT_TRUE(CreateThenUpdate(NaturalPerson(), ChangedNaturalPerson(), "0"));
  CheckRecord(after_front_, {
                                TextIs(593, 8, "87654321"),
                                TextIs(565, 4, "0612"),
                                TextIs(569, 10, "9999999999"),
                                TextIs(579, 4, ""),
                                TextIs(156, 11, "01234567890"),
                                TextIs(169, 50, "Mario.Rossi@Example.IT"),
                                TextIs(266, 24, "ROSSI"),
                                TextIs(920, 30, "PIAZZA NUOVA 9"),
                                TextIs(950, 5, "00199"),
                                TextIs(955, 4, "H501"),
                                TextIs(530, 30, ""),  // group 2
                                TextIs(427, 30, "VIA TERZA 3"),
                                TextIs(462, 4, "L219"),      // group 3, whatever field 28 holds
                                TextIs(222, 24, "BAVARIA"),  // foreign residence
                                TextIs(688, 24, "VERDONE"),
                                TextIs(712, 20, "GIUSEPPE"),
                                TextIs(1052, 38, "BIANCHINI"),
                                TextIs(1189, 30, "CORSO NUOVO 1"),
                                TextIs(1294, 38, ""),  // block 2
                                TextIs(16, 40, "ROSSI MARIO"),
                            });
  CheckRecord(after_status_, {IntegerIs(177, 2), IntegerIs(338, 5), TextIs(23, 8, "01022021"), TextIs(31, 6, "080910"),
                              TextIs(37, 10, kUserAlias)});
  EXPECT_EQ(before_status_.substr(380), after_status_.substr(380));  // option flags untouched
  EXPECT_EQ(after_section_l_, before_section_l_);

  std::vector<int16_t> expected = {60, 57, 91, 92, 93, 89, 90, 48, 49, 50, 46, 47};
  Append(expected, kDeclarantEntries);
  Append(expected, BlockPersonalEntries(0));
  Append(expected, BlockAddressEntries(0));
  EXPECT_EQ(RegisteredFields(1), expected);
  EXPECT_EQ(RegisteredFields(88), std::vector<int16_t>{119});
  EXPECT_TRUE(messages_.messages().empty()) << messages_.messages().front().number;
}

// A declaration stored without its status and section L records gets both: the load
// goes on after the table it had to create.
TEST_F(FrontPageUpdateTest, MissingStatusAndSectionLRecordsAreCreated) {
  LoadAnagra(ChangedNaturalPerson());
  ASSERT_EQ(LockNewDeclaration(kNumber), archive::kStatusKeyNotFound);
  archive::RecordSetOf(1, 1);
  env::UnlockDeclaration();
  ReadExistingDeclaration(kNumber);
  ASSERT_FALSE(archive::HasPosition(88));

  EXPECT_EQ(frontpage::UpdateFrontPage("0", services_), archive::kStatusOk);
  CheckRecord(StoredRecord(1, kNumber), {TextIs(593, 8, "87654321"), TextIs(920, 30, "PIAZZA NUOVA 9")});
  CheckRecord(StoredRecord(88, kNumber), {IntegerIs(177, 2), TextIs(23, 8, kStampDate), TextIs(12, 11, "00010880000")});
  CheckRecord(StoredRecord(19, kNumber), {TextIs(12, 11, "00010190000"), IntegerIs(535, 0)});
  EXPECT_FALSE(messages_.Has(90005));
}

TEST_F(FrontPageUpdateTest, ModeZeroWithoutFlagsChangesOnlyTheStamp) {
  ExportRecord unflagged = NaturalPerson({{25, "22222222222"},
                                          {259, Padded("ELSEWHERE", 30)},
                                          {563, Padded("OTHER", 24)},
                                          {900, Padded("OTHER", 38)},
                                          {39, "99999999"},
                                          {1893, " "}});
  ASSERT_TRUE(CreateThenUpdate(NaturalPerson(), unflagged, "0"));
  // Telephone 0612 and 1234567890 are not zero: written again with the same value.
  EXPECT_EQ(Differences(before_front_, after_front_), std::vector<int>{});
  for (int offset : Differences(before_status_, after_status_)) {
    EXPECT_GE(offset, 23);
    EXPECT_LT(offset, 37);  // date and time; the alias is the same
  }
  EXPECT_EQ(TextAt(after_status_, 23, 14), "01022021080910");
  EXPECT_EQ(IntegerAt(after_status_, 177), 4);
  EXPECT_EQ(RegisteredFields(1), (std::vector<int16_t>{56, 57}));
  EXPECT_EQ(RegisteredFields(88), std::vector<int16_t>{});
}

TEST_F(FrontPageUpdateTest, ModeOneChangesOnlyFieldTwentySixOption119AndStamp) {
  ExportRecord created = OtherSubject({{24, " "}});
  ExportRecord changed = ChangedNaturalPerson({{22, "1"}, {23, "2"}, {24, "X"}, {294, Padded("NEW NAME", 60)}});
  ASSERT_TRUE(CreateThenUpdate(created, changed, "1"));
  EXPECT_EQ(Differences(before_front_, after_front_), std::vector<int>{136});
  EXPECT_EQ(TextAt(after_front_, 136, 1), "X");
  EXPECT_EQ(IntegerAt(after_status_, 177), 2);
  EXPECT_EQ(IntegerAt(after_status_, 338), 5);
  EXPECT_EQ(TextAt(after_status_, 23, 8), "01022021");
  EXPECT_EQ(after_section_l_, before_section_l_);
  EXPECT_EQ(RegisteredFields(1), std::vector<int16_t>{26});
  EXPECT_EQ(RegisteredFields(88), std::vector<int16_t>{119});
}

TEST_F(FrontPageUpdateTest, OtherSubjectWithFlaggedGroupOneGetsItToo) {
  ExportRecord changed =
      OtherSubject({{224, "X"}, {259, Padded("VIA UNO 1", 30)}, {356, "X"}, {391, Padded("VIA DUE 2", 30)}});
  ASSERT_TRUE(CreateThenUpdate(OtherSubject(), changed, "0"));
  CheckRecord(after_front_, {TextIs(920, 30, "VIA UNO 1"), TextIs(955, 4, "H501"), TextIs(530, 30, "VIA DUE 2"),
                             TextIs(266, 24, ""), IntegerIs(138, 1), TextIs(16, 40, "ACME TRADING SPA")});
  EXPECT_EQ(RegisteredFields(1), (std::vector<int16_t>{56, 57, 91, 92, 93, 89, 90, 51, 52, 53, 54, 55, 26}));
}

TEST_F(FrontPageUpdateTest, UpdateModeIsReadAsANumber) {
  for (const char* mode : {"", " 0", "abc"}) {
    SCOPED_TRACE(std::string("mode '") + mode + "'");
    ResetArchive();
    ASSERT_TRUE(CreateThenUpdate(NaturalPerson(), ChangedNaturalPerson(), mode));
    EXPECT_EQ(TextAt(after_front_, 593, 8), "87654321");
  }
  ResetArchive();
  ASSERT_TRUE(CreateThenUpdate(NaturalPerson(), ChangedNaturalPerson(), " 1"));
  EXPECT_EQ(TextAt(after_front_, 593, 8), "12345678");
}

// ---- Derived key fields ----

struct NameKeyCase {
  const char* name;
  Texts anagra;
  const char* name_key;
};

TEST_F(FrontPageCreateTest, StoreFillsDeclarationCodeAndNameKey) {
  const std::vector<NameKeyCase> cases = {
      {"surname, blank, first name", {}, "ROSSI MARIO"},
      {"full-length names are cut after the 15th letter of the first name",
       {{125, "ABCDEFGHIJKLMNOPQRSTUVWX"}, {149, "abcdefghijklmnopqrst"}},
       "ABCDEFGHIJKLMNOPQRSTUVWX ABCDEFGHIJKLMNO"},
      {"inner blanks of the surname stay", {{125, Padded("DE LUCA", 24)}, {149, Padded("ANNA", 20)}}, "DE LUCA ANNA"},
      {"blank surname", {{125, Padded("", 24)}, {149, Padded("ANNA", 20)}}, " ANNA"},
      {"other subject: the first 40 letters of the name",
       {{22, "1"}, {294, "a very long company name that goes beyond forty letters"}},
       "A VERY LONG COMPANY NAME THAT GOES BEYON"},
  };
  for (const NameKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArchive();
    ASSERT_TRUE(Create(NaturalPerson(c.anagra)));
    CheckRecord(StoredRecord(1, kNumber), {TextIs(16, 40, c.name_key), TextIs(56, 17, "RSSMRA80A01H501UA")});
  }
}

// The declaration's name key lands where the copy tables keep it; table 001 is left as
// it was.
TEST_F(FrontPageCreateTest, CopyTablesTakeTheStoredNameKey) {
  ASSERT_TRUE(Create(NaturalPerson()));

  struct Case {
    int16_t table;
    const char* number;
    int offset;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {56, "0001", 16, Padded("ROSSI MARIO", 40)},
      {65, "0001", 23, Padded("ROSSI MARIO", 40)},
      {56, "0099", 16, std::string(40, '\0')},  // no such declaration: nothing written
      {88, "0001", 16, std::string(40, '\0')},  // not a key table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.table) + " " + c.number);
    // Table 001 holds something else meanwhile.
    archive::ClsRs* front = archive::RecordSetOf(1, 1);
    front->Value(std::string(2278, 'Z'));
    front->KeyPadre("0042");
    front->BtrRecIdx("ABCD");
    front->AreaUpd(true);

    std::string image(100, '\0');
    image.replace(12, 4, c.number);
    archive::ClsRs* record = archive::RecordSetOf(1, c.table);
    record->Value(image);
    frontpage::FillKeyFields();

    EXPECT_EQ(archive::CurrentTable(), c.table);
    EXPECT_EQ(record->Value().substr(static_cast<size_t>(c.offset), 40), c.expected);
    EXPECT_EQ(front->Value(), std::string(2278, 'Z'));
    EXPECT_EQ(front->KeyPadre(), "0042");
    EXPECT_EQ(front->BtrRecIdx(), "ABCD");
    EXPECT_TRUE(front->AreaUpd());
  }
}

TEST_F(FrontPageCreateTest, StoreHookFillsTheCopyTableOnInsert) {
  ASSERT_TRUE(Create(NaturalPerson()));
  archive::SetKeyPadre(56, kNumber);
  archive::InitNewRecord(56);
  archive::ClearRecordPosition(56);
  archive::FormContext().BufState(1);
  archive::RecordSetOf(1, 56);
  ASSERT_EQ(archive::InsertTableRecord(), archive::kStatusOk);

  archive::ClearRecordImage(56);
  archive::RecordSetOf(1, 56);
  std::string position, key_back;
  ASSERT_EQ(archive::ReadEqual(position, 1, kNumber, key_back), archive::kStatusOk);
  EXPECT_EQ(TextAt(archive::GetRecordImage(56), 16, 40), Padded("ROSSI MARIO", 40));
}

// ---- Failures ----

TEST_F(FrontPageCreateTest, StoreFailureIsReported) {
  // A status record of declaration 0001 is already stored: the new one cannot be
  // inserted.
  archive::SetKeyPadre(1, kNumber);
  archive::RecordSetOf(1, 88);
  archive::InitNewRecord(88);
  std::string position, key_back;
  ASSERT_EQ(archive::InsertRecord(position, 1, key_back), archive::kStatusOk);
  archive::ClearRecordImage(88);
  messages_.Clear();

  EXPECT_FALSE(Create(NaturalPerson()));
  EXPECT_FALSE(messages_.messages().empty());
  // The buffers are reset all the same.
  for (int16_t table : {1, 88, 19}) {
    EXPECT_FALSE(archive::HasPosition(table)) << table;
    EXPECT_EQ(archive::GetRecordImage(table), "") << table;
  }
}

TEST_F(FrontPageTest, MissingRecordSetWritesNothing) {
  archive::OpenRecordSets(std::vector<int16_t>{1, 19, 88});
  EXPECT_EQ(frontpage::CreateFrontPage(1, services_), frontpage::kFrontPageNotWritten);
  EXPECT_EQ(frontpage::UpdateFrontPage("0", services_), frontpage::kFrontPageNotWritten);
  EXPECT_TRUE(messages_.Has(90042));
  EXPECT_TRUE(registrations_.empty());
}

TEST_F(FrontPageCreateTest, BuffersAreResetAfterCreation) {
  ASSERT_TRUE(Create(NaturalPerson()));
  for (int16_t table : {1, 88, 19}) {
    SCOPED_TRACE(table);
    EXPECT_FALSE(archive::HasPosition(table));
    EXPECT_FALSE(archive::IsChanged(table));
    EXPECT_EQ(archive::GetRecordImage(table), "");
  }
  EXPECT_EQ(archive::FormContext().ColTabDb(), (std::vector<int16_t>{1, 88, 19}));
}

// ---- Text rules ----

TEST(FrontPageTextRules, FlagsZeroPaddingAndNumbers) {
  struct Case {
    const char* text;
    const char* flag;
    const char* padded;
    int16_t integer;
  };
  const std::vector<Case> cases = {
      {"X", "X", "00X", 0}, {"x", "X", "00x", 0},    {"", "", "", 0},           {" ", "", "", 0},
      {"5", "", "005", 5},  {" 12 ", "", "012", 12}, {"1234", "", "234", 1234}, {"AB", "", "0AB", 0},
      {"XX", "", "0XX", 0}, {"7Z", "", "07Z", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(frontpage::NormaliseFlag(c.text), c.flag);
    EXPECT_EQ(frontpage::PadZeros(c.text, 3), c.padded);
    EXPECT_EQ(frontpage::IntegerValue(c.text), c.integer);
  }
  EXPECT_EQ(frontpage::IntegerValue("99999999"), 32767);
  for (const auto& [marker, key] : std::vector<std::pair<std::string, std::string>>{{"X", "X"},
                                                                                    {"x", "X"},
                                                                                    {"S", "X"},
                                                                                    {"1", "X"},
                                                                                    {" S", "X"},
                                                                                    {"", ""},
                                                                                    {" ", ""},
                                                                                    {std::string(1, '\0'), ""}}) {
    EXPECT_EQ(frontpage::SimulationMarkerKey(marker), key) << "'" << marker << "'";
  }
  EXPECT_EQ(frontpage::WithoutLeadingBlanks(std::string("  A B ", 6)), "A B ");
  EXPECT_EQ(frontpage::WithoutTrailingBlanks(std::string("A B \0 ", 6)), "A B");
}

}  // namespace
}  // namespace testsupport
