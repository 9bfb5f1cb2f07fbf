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
#include "archive/schema.h"
#include "env/declaration_locks.h"
#include "frontpage/front_page.h"
#include "frontpage/front_page_map.h"
#include "frontpage/key_fields.h"
#include "frontpage/stamp_clock.h"
#include "rowcopy/text_rules.h"
#include "support/export_writer.h"
#include "support/frontpage_fixture.h"

namespace testsupport {
namespace {

using Texts = std::vector<std::pair<int, std::string>>;

namespace anagra = schema::anagra;
namespace front = schema::front_page;
namespace status = schema::status;
namespace section_l = schema::section_l;

constexpr char kNumber[] = "0001";

// A value expected in a stored record: a text at (offset, length), or with length 0 the
// 2-byte integer at offset.
struct Expect {
  int offset;
  int length;
  std::string text;
  // Read only when length is 0; text is then ignored. Text expectations leave it at 0.
  int16_t integer = 0;
};
// Text expectation: CheckRecord compares the stored bytes at (offset, length) against this text
// padded with blanks to length.
Expect TextIs(int offset, int length, const std::string& text) { return {offset, length, text, 0}; }
// Integer expectation: length 0 is the marker CheckRecord uses to read a 2-byte integer instead of
// text.
Expect IntegerIs(int offset, int16_t value) { return {offset, 0, "", value}; }

// Cuts the text to `length` and then fills it out with blanks, so stored fixed-width fields can be
// compared directly. For example, Padded("ROSSI MARIO", 40) gives the 11 letters followed by 29
// blanks, and Padded("ABC", 2) gives "AB". An empty text yields `length` blanks, which is how a
// blank field is expected.
std::string Padded(const std::string& text, size_t length) {
  std::string padded = text.substr(0, length);
  padded.resize(length, ' ');
  return padded;
}

// A natural person with every group of the record filled (the other subject's name and
// groups 2 and 3 too, which a natural person's creation must not copy).
ExportRecord NaturalPerson(const Texts& overrides = {}) {
  // The key setters take lower-case values on purpose. The creation tests expect them stored
  // upper-cased, e.g. "rssmra80a01h501u" as "RSSMRA80A01H501U" and suffix "a" as "A". The
  // declaration type set here is 1.
  ExportRecord r(anagra::kTable);
  r.TaxCode("rssmra80a01h501u").KeySuffix("a").Type(1).Simulation("x");
  // Defaults cover every group the creation copies. Lower-case names and codes check upper-casing.
  // The "0000" fax prefix and the blank fax check that zero or blank numbers are stored blank. A
  // blank in each *_CHANGED byte means the group is not flagged for an update.
  const Texts texts = {
      {anagra::SUBJECT_TYPE.offset, "0"},
      {anagra::REGIME_CODE.offset, "0"},
      {anagra::FLAG_26.offset, "X"},
      {anagra::VAT_NUMBER.offset, "01234567890"},
      {anagra::FLAG_31.offset, "X"},
      {anagra::FLAG_32.offset, " "},
      {anagra::CHANGED_60.offset, " "},
      {anagra::NUMBER_60.offset, "12345678"},
      {anagra::EMAIL.offset, "Mario.Rossi@Example.IT"},
      {anagra::PHONE_PREFIX.offset, "0612"},
      {anagra::PHONE.offset, "1234567890"},
      {anagra::FAX_PREFIX.offset, "0000"},
      {anagra::FAX.offset, "          "},
      {anagra::SURNAME.offset, "rossi"},
      {anagra::FIRST_NAME.offset, "mario"},
      {anagra::BIRTH_DATE.offset, "01011980"},
      {anagra::SEX.offset, "m"},
      {anagra::BIRTH_MUN_CODE.offset, "h501"},
      {anagra::BIRTH_MUN.offset, "roma"},
      {anagra::BIRTH_PROV.offset, "rm"},
      // address group 1
      {anagra::G1_CHANGED.offset, " "},
      {anagra::G1_MUN_CODE.offset, "H501"},
      {anagra::G1_MUN.offset, "ROMA"},
      {anagra::G1_PROV.offset, "RM"},
      {anagra::G1_ADDRESS.offset, "VIA ROMA 1"},
      {anagra::G1_POSTCODE.offset, "00100"},
      {anagra::SUBJECT_NAME.offset, "NOT A SUBJECT NAME"},
      {anagra::LEGAL_NATURE.offset, "12"},
      // address groups 2 and 3
      {anagra::G2_CHANGED.offset, " "},
      {anagra::G2_MUN_CODE.offset, "F205"},
      {anagra::G2_MUN.offset, "MILANO"},
      {anagra::G2_PROV.offset, "MI"},
      {anagra::G2_ADDRESS.offset, "VIA MILANO 2"},
      {anagra::G2_POSTCODE.offset, "20100"},
      {anagra::G3_CHANGED.offset, " "},
      {anagra::G3_MUN_CODE.offset, "L219"},
      {anagra::G3_MUN.offset, "TORINO"},
      {anagra::G3_PROV.offset, "TO"},
      {anagra::G3_ADDRESS.offset, "VIA TORINO 3"},
      {anagra::G3_POSTCODE.offset, "10100"},
      // foreign residence
      {anagra::CHANGED_FOREIGN.offset, " "},
      {anagra::FOREIGN_COUNTRY.offset, "5"},
      {anagra::FOREIGN_STATE.offset, "BAVARIA"},
      {anagra::FOREIGN_PLACE.offset, "MUNCHEN"},
      // declarant
      {anagra::CHANGED_DCL.offset, " "},
      {anagra::DCL_TAX_CODE.offset, "VRDGPP70B02F205X"},
      {anagra::DCL_ROLE.offset, "01"},
      {anagra::DCL_SURNAME.offset, "VERDI"},
      {anagra::DCL_FIRST_NAME.offset, "GIUSEPPE"},
      {anagra::DCL_BIRTH_DATE.offset, "02021970"},
      {anagra::DCL_SEX.offset, "M"},
      {anagra::DCL_BIRTH_MUN_CODE.offset, "F205"},
      {anagra::DCL_BIRTH_MUN.offset, "MILANO"},
      {anagra::DCL_BIRTH_PROV.offset, "MI"},
      {anagra::DCL_FLAG_69.offset, "x"},
      {anagra::DCL_DATE_87.offset, "03032003"},
      {anagra::DCL_DATE_70.offset, "04042004"},
      {anagra::DCL_DATE_71.offset, "05052005"},
      {anagra::DCL_FLAG_72.offset, "X"},
      {anagra::DCL_COMPANY_CODE.offset, "98765432109"},
      {anagra::DCL_COMPANY_NAME.offset, "DECLARING COMPANY SRL"},
      {anagra::DCL_COUNTRY.offset, "40"},
      {anagra::DCL_FOREIGN_83.offset, "LINE 83"},
      {anagra::DCL_FOREIGN_84.offset, "LINE 84"},
      {anagra::DCL_FOREIGN_85.offset, "LINE 85"},
      {anagra::DCL_FOREIGN_86.offset, "LINE 86"},
      {anagra::DCL_PHONE_PREFIX.offset, "0039"},
      {anagra::DCL_PHONE.offset, "5551234"},
      // person block 1 (883) and block 5 (1691)
      {anagra::P1_CHANGED.offset, " "},
      {anagra::P1_TAX_CODE.offset, "BNCLRA85C43L219Z"},
      {anagra::P1_SURNAME.offset, "BIANCHI"},
      {anagra::P1_FIRST_NAME.offset, "LAURA"},
      {anagra::P1_SEX.offset, "F"},
      {anagra::P1_BIRTH_DATE.offset, "03031985"},
      {anagra::P1_BIRTH_MUN_CODE.offset, "L219"},
      {anagra::P1_BIRTH_MUN.offset, "TORINO"},
      {anagra::P1_BIRTH_PROV.offset, "TO"},
      {anagra::P1_KIND.offset, "2"},
      {anagra::P1_MUN_CODE.offset, "A001"},
      {anagra::P1_MUN.offset, "ASTI"},
      {anagra::P1_PROV.offset, "AT"},
      {anagra::P1_POSTCODE.offset, "14100"},
      {anagra::P1_ADDRESS.offset, "CORSO ASTI 4"},
      {anagra::P1_NUM_14.offset, "0141"},
      {anagra::P1_NUM_15.offset, "0123456789"},
      {anagra::P5_CHANGED.offset, " "},
      {anagra::P5_TAX_CODE.offset, "NREPLA90D04A001K"},
      {anagra::P5_SURNAME.offset, "NERI"},
      {anagra::P5_FIRST_NAME.offset, "PAOLO"},
      {anagra::P5_SEX.offset, "M"},
      {anagra::P5_BIRTH_DATE.offset, "04041990"},
      {anagra::P5_BIRTH_MUN_CODE.offset, "A002"},
      {anagra::P5_BIRTH_MUN.offset, "BARI"},
      {anagra::P5_BIRTH_PROV.offset, "BA"},
      {anagra::P5_KIND.offset, "3"},
      {anagra::P5_MUN_CODE.offset, "A003"},
      {anagra::P5_MUN.offset, "LECCE"},
      {anagra::P5_PROV.offset, "LE"},
      {anagra::P5_POSTCODE.offset, "73100"},
      {anagra::P5_ADDRESS.offset, "VIA LECCE 5"},
      {anagra::P5_NUM_14.offset, "0832"},
      {anagra::P5_NUM_15.offset, "9876543210"},
      // status options
      {anagra::GIVEN_119.offset, "X"},
      {anagra::DIGIT_119.offset, "4"},
      {anagra::GIVEN_152.offset, "x"},
      {anagra::DIGIT_152.offset, "5"},
  };
  // Defaults are written first and overrides after them. When both name the same offset, the
  // override's text is what the record holds.
  for (const auto& [offset, text] : texts) r.At(offset, text);
  // Overrides may also touch offsets the defaults leave alone, e.g. TAX_CODE in the conversion
  // cases.
  for (const auto& [offset, text] : overrides) r.At(offset, text);
  return r;
}

// An other subject of regime 3, groups 2 and 3 filled (and group 1, not to be copied).
ExportRecord OtherSubject(const Texts& overrides = {}) {
  // Subject type "1" selects the other-subject path, and regime code "2" is stored as regime 3
  // (see "regime 2 gives 3" among the conversion cases). The surname and subject name are padded
  // to full width, so no default text of NaturalPerson survives in those fields.
  Texts texts = {{anagra::SUBJECT_TYPE.offset, "1"},
                 {anagra::REGIME_CODE.offset, "2"},
                 {anagra::FLAG_26.offset, "x"},
                 {anagra::SURNAME.offset, Padded("NOT A SURNAME", 24)},
                 {anagra::SUBJECT_NAME.offset, Padded("ACME TRADING SPA", 60)},
                 {anagra::LEGAL_NATURE.offset, "12"}};
  // Caller overrides are appended after the other-subject texts and applied last by NaturalPerson.
  // They therefore win over both layers.
  texts.insert(texts.end(), overrides.begin(), overrides.end());
  return NaturalPerson(texts);
}

// Fails at the first step when the record is empty. The fatal assertion only returns from this
// helper, so the calling test goes on.
void CheckRecord(const std::string& record, const std::vector<Expect>& expects) {
  ASSERT_FALSE(record.empty()) << "no stored record";
  for (const Expect& e : expects) {
    // Each failing expectation reports the offset it was checking, since one record carries many
    // expectations.
    SCOPED_TRACE("offset " + std::to_string(e.offset));
    if (e.length == 0) {
      // Length 0 selects the integer comparison. For example, IntegerIs(front::REGIME.offset, 1)
      // reads the two bytes at that offset as an int16.
      EXPECT_EQ(IntegerAt(record, e.offset), e.integer);
    } else {
      // The expected text is blank-padded to the field length, so TextIs(x, 4, "") demands four
      // blanks rather than an empty or NUL field.
      EXPECT_EQ(TextAt(record, e.offset, e.length), Padded(e.text, static_cast<size_t>(e.length)));
    }
  }
}

// Inclusive on both ends: Range(37, 43) gives the seven fields 37 to 43. With first greater than
// last it yields an empty list.
std::vector<int16_t> Range(int16_t first, int16_t last) {
  std::vector<int16_t> fields;
  for (int16_t f = first; f <= last; ++f) fields.push_back(f);
  return fields;
}

// Adds `more` at the end of `to`, keeping both orders, because the register checks compare whole
// ordered vectors.
void Append(std::vector<int16_t>& to, const std::vector<int16_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The address part of person block k as it is registered.
std::vector<int16_t> BlockAddressEntries(int k) {
  // Block k starts at field 105 + 21k, and its address entries are registered with the 13th field
  // before the 12th. For k = 0 the order is 114, 115, 116, 118, 117, 119, 120. For k = 4 the base
  // is 189 and the last entry is 204, the field checked just before the status entry.
  const auto b = static_cast<int16_t>(105 + 21 * k);
  return {static_cast<int16_t>(b + 9),  static_cast<int16_t>(b + 10), static_cast<int16_t>(b + 11),
          static_cast<int16_t>(b + 13), static_cast<int16_t>(b + 12), static_cast<int16_t>(b + 14),
          static_cast<int16_t>(b + 15)};
}
std::vector<int16_t> BlockPersonalEntries(int k) {
  // Nine consecutive fields from the block base: for k = 0 this is 105 to 113, and for k = 4 it is
  // 189 to 197.
  const auto b = static_cast<int16_t>(105 + 21 * k);
  return Range(b, static_cast<int16_t>(b + 8));
}

// Declarant fields in the exact order the register receives them. Both creation and mode-0 update
// expect this whole sequence, so reordering it fails several tests.
const std::vector<int16_t> kDeclarantEntries = {66, 68, 67, 206, 73, 74, 76, 75, 77, 78, 79, 82,
                                                83, 84, 85, 86,  80, 81, 69, 87, 70, 71, 72};
// Fields registered after the blocks' address parts and the status entry, in this order; 29 is
// expected right after the status entry.
const std::vector<int16_t> kMainEntries = {29, 8, 14, 24, 28, 9, 30, 31, 32, 33, 56, 57, 58, 59};

// Adds the creation sequence of a run to the shared front-page fixture: load the record, lock a
// new declaration, create, release the lock.
class FrontPageCreateTest : public FrontPageTest {
 protected:
  // Creates declaration 0001 from `record` as the run does; true when the front page
  // was written.
  bool Create(const ExportRecord& record, int16_t type = 1) {
    // The ANAGRA record must be loaded before creation, which reads its source fields from it.
    LoadAnagra(record);
    // kKeyNotFound means declaration 0001 does not exist yet. This is why the looping tests reset
    // the archive before every Create.
    EXPECT_EQ(LockNewDeclaration(kNumber), recman::status::kKeyNotFound);
    // Only kSuccess counts as written. Any other status, including kFrontPageNotWritten, returns
    // false.
    const bool written = frontpage::CreateFrontPage(Records(), type, services_) == recman::status::kSuccess;
    // The front-page record set is requested again and the lock released whatever the creation
    // returned. The unlock status is discarded, so it cannot fail the test.
    archive::RecordSetOf(1, schema::front_page::kTable);
    (void)env::UnlockDeclaration();
    return written;
  }
};

// ---- The mapping against the dictionary ----

struct MappedField {
  // Where one mapping row lands: table and field number in the dictionary, the byte offset and
  // length, and the conversion the row applies.
  int16_t table;
  int16_t field;
  int16_t offset;
  int16_t length;
  frontpage::Conversion conversion;
};

// Compares one mapped destination against the dictionary. The offset and length must match, and
// the field must be coded exactly when the row uses a list-based conversion.
void CheckMapped(const MappedField& m) {
  SCOPED_TRACE("table " + std::to_string(m.table) + " field " + std::to_string(m.field));
  archive::FieldDescriptorInfo info;
  // A field number the dictionary does not know stops this check only; the remaining rows are
  // still checked.
  ASSERT_TRUE(archive::FieldDescriptorOf(m.table, m.field, info));
  EXPECT_EQ(info.offset, m.offset);
  EXPECT_EQ(info.length, m.length);
  using C = frontpage::Conversion;
  // The five list conversions are the ones expected on coded fields. Any other conversion on a
  // coded field, or a list conversion on a plain field, fails.
  const bool list = m.conversion == C::kListInteger || m.conversion == C::kListCharacter ||
                    m.conversion == C::kSubjectType || m.conversion == C::kRegimeCode ||
                    m.conversion == C::kDeclarationType;
  // Covers both directions, so a new list conversion must be added to the set above or its rows
  // fail here.
  EXPECT_EQ(info.IsCoded(), list);
}

// Collects every destination the front-page mapping can write and checks each against the
// dictionary. Then checks that the last ANAGRA field and the fifth person block end where the
// schema constants say.
TEST_F(FrontPageTest, EveryMappedFieldSitsWhereTheDictionaryHasIt) {
  using namespace frontpage;
  std::vector<MappedField> mapped;
  // Each row is placed relative to `base`. Person-block rows add the block's field and target
  // bases, while the other rows use a value-initialized base.
  auto add = [&](const CopyRow& row, const RowBase& base = {}) {
    mapped.push_back({kFrontPageTable, static_cast<int16_t>(base.field + row.destField),
                      static_cast<int16_t>(base.target + row.destOffset), row.destLength, row.kind});
  };
  for (const CopyRow& row : kIdentityRows) add(row);
  add(kNumberRow);
  add(kEmailRow);
  for (const CopyRow& row : kPhoneRows) add(row);
  add(kRegime3FlagRow);
  for (const CopyRow& row : kNaturalPersonRows) add(row);
  for (const CopyRow& row : kOtherSubjectRows) add(row);
  // Every address group expands into five parts through AddressRow, so each group contributes five
  // checked fields.
  for (const AddressGroup& group : kAddressGroups)
    for (int part = 0; part < 5; ++part) add(AddressRow(group, part));
  for (const CopyRow& row : kForeignResidenceRows) add(row);
  for (const CopyRow& row : kDeclarantRows) add(row);
  // The same personal and address rows are shifted by each block's base, so one wrong base or row
  // offset shows up once per block.
  for (int block = 0; block < kPersonBlocks; ++block) {
    for (const CopyRow& row : kPersonalRows) add(row, PersonBlockBase(block));
    for (const CopyRow& row : kPersonAddressRows) add(row, PersonBlockBase(block));
  }
  // These three destinations lie outside the front-page table: the status options 119 and 152 and
  // section L's creation field. All are checked as 2-byte plain values.
  mapped.push_back({kStatusTable, kOption119.field, kOption119.offset, 2, Conversion::kText});
  mapped.push_back({kStatusTable, kOption152.field, kOption152.offset, 2, Conversion::kText});
  mapped.push_back({kSectionLTable, kSectionLCreated.field, kSectionLCreated.offset, 2, Conversion::kText});
  for (const MappedField& m : mapped) CheckMapped(m);

  // Every ANAGRA source lies inside the record and on the field the export describes.
  archive::FieldDescriptorInfo last;
  // Field numbers run up to FieldCount, so the last descriptor must end exactly at the ANAGRA
  // record length, with no bytes past the final field.
  ASSERT_TRUE(archive::FieldDescriptorOf(kAnagraTable, archive::FieldCount(kAnagraTable), last));
  EXPECT_EQ(last.offset + last.length, anagra::kLength);
  // Block index 4 is the fifth block. From its source base, 202 bytes reach the end of P5_NUM_15,
  // so the block rows span exactly that far in the ANAGRA record.
  EXPECT_EQ(PersonBlockBase(4).source + 202, anagra::P5_NUM_15.offset + anagra::P5_NUM_15.length);
  // The same 202-byte span holds on the front-page side, so the target bases place the fifth
  // block's last field where the schema has it.
  EXPECT_EQ(PersonBlockBase(4).target + 202, front::P5_NUM_15.offset + front::P5_NUM_15.length);
}

// ---- Creation ----

TEST_F(FrontPageCreateTest, NaturalPersonCopiesIdentityResidenceDeclarantAndBlocks) {
  // Type 2 is passed so the stored declaration type can be told apart from the default of 1 that
  // other cases produce.
  ASSERT_TRUE(Create(NaturalPerson(), 2));
  // Traces the natural-person defaults through creation. Lower-case texts come back upper-cased,
  // regime code "0" is stored as 1, and the "0000" fax prefix is stored blank. Country "5" is
  // zero-padded to "005", and role "01" is stored as integer 1. The subject name, legal nature and
  // groups 2 and 3 stay empty even though the source fills them.
  CheckRecord(StoredRecord(schema::front_page::kTable, kNumber),
              {
                  // main fields
                  TextIs(front::TAX_CODE.offset, 16, "RSSMRA80A01H501U"),
                  TextIs(front::KEY_SUFFIX.offset, 1, "A"),
                  IntegerIs(front::DECL_TYPE.offset, 2),
                  TextIs(front::SIMULATION.offset, 1, "X"),
                  IntegerIs(front::SUBJECT_TYPE.offset, 0),
                  IntegerIs(front::REGIME.offset, 1),
                  TextIs(front::VAT_NUMBER.offset, 11, "01234567890"),
                  TextIs(front::FLAG_31.offset, 1, "X"),
                  TextIs(front::FLAG_32.offset, 1, ""),
                  TextIs(front::NUMBER_60.offset, 8, "12345678"),
                  TextIs(front::PHONE_PREFIX.offset, 4, "0612"),
                  TextIs(front::PHONE.offset, 10, "1234567890"),
                  TextIs(front::FAX_PREFIX.offset, 4, ""),
                  TextIs(front::FAX.offset, 10, ""),
                  TextIs(front::FLAG_REGIME3.offset, 1, ""),  // field 26: regime 1
                  // natural person and address group 1
                  TextIs(front::SURNAME.offset, 24, "ROSSI"),
                  TextIs(front::FIRST_NAME.offset, 20, "MARIO"),
                  TextIs(front::BIRTH_DATE.offset, 8, "01011980"),
                  TextIs(front::SEX.offset, 1, "M"),
                  TextIs(front::BIRTH_MUN_CODE.offset, 4, "H501"),
                  TextIs(front::BIRTH_MUN.offset, 40, "ROMA"),
                  TextIs(front::BIRTH_PROV.offset, 2, "RM"),
                  TextIs(front::G1_MUN_CODE.offset, 4, "H501"),
                  TextIs(front::G1_MUN.offset, 28, "ROMA"),
                  TextIs(front::G1_PROV.offset, 2, "RM"),
                  TextIs(front::G1_ADDRESS.offset, 30, "VIA ROMA 1"),
                  TextIs(front::G1_POSTCODE.offset, 5, "00100"),
                  // not an other subject: its fields and groups 2 and 3 stay blank
                  TextIs(front::SUBJECT_NAME.offset, 60, ""),
                  IntegerIs(front::LEGAL_NATURE.offset, 0),
                  TextIs(front::G2_MUN_CODE.offset, 4, ""),
                  TextIs(front::G2_ADDRESS.offset, 30, ""),
                  TextIs(front::G3_ADDRESS.offset, 30, ""),
                  TextIs(front::G3_POSTCODE.offset, 5, ""),
                  // foreign residence
                  TextIs(front::FOREIGN_COUNTRY.offset, 3, "005"),
                  TextIs(front::FOREIGN_STATE.offset, 24, "BAVARIA"),
                  TextIs(front::FOREIGN_PLACE.offset, 20, "MUNCHEN"),
                  // declarant
                  TextIs(front::DCL_TAX_CODE.offset, 16, "VRDGPP70B02F205X"),
                  IntegerIs(front::DCL_ROLE.offset, 1),
                  TextIs(front::DCL_SURNAME.offset, 24, "VERDI"),
                  TextIs(front::DCL_FIRST_NAME.offset, 20, "GIUSEPPE"),
                  TextIs(front::DCL_BIRTH_DATE.offset, 8, "02021970"),
                  TextIs(front::DCL_SEX.offset, 1, "M"),
                  TextIs(front::DCL_BIRTH_MUN_CODE.offset, 4, "F205"),
                  TextIs(front::DCL_BIRTH_MUN.offset, 40, "MILANO"),
                  TextIs(front::DCL_BIRTH_PROV.offset, 2, "MI"),
                  TextIs(front::DCL_FLAG_69.offset, 1, "X"),
                  TextIs(front::DCL_DATE_87.offset, 8, "03032003"),
                  TextIs(front::DCL_DATE_70.offset, 8, "04042004"),
                  TextIs(front::DCL_DATE_71.offset, 8, "05052005"),
                  TextIs(front::DCL_FLAG_72.offset, 1, "X"),
                  TextIs(front::DCL_COMPANY_CODE.offset, 11, "98765432109"),
                  TextIs(front::DCL_COMPANY_NAME.offset, 60, "DECLARING COMPANY SRL"),
                  TextIs(front::DCL_COUNTRY.offset, 3, "040"),
                  TextIs(front::DCL_FOREIGN_83.offset, 24, "LINE 83"),
                  TextIs(front::DCL_FOREIGN_84.offset, 24, "LINE 84"),
                  TextIs(front::DCL_FOREIGN_85.offset, 24, "LINE 85"),
                  TextIs(front::DCL_FOREIGN_86.offset, 35, "LINE 86"),
                  TextIs(front::DCL_PHONE_PREFIX.offset, 4, "0039"),
                  TextIs(front::DCL_PHONE.offset, 10, "5551234"),
                  // person block 1
                  TextIs(front::P1_TAX_CODE.offset, 16, "BNCLRA85C43L219Z"),
                  TextIs(front::P1_SURNAME.offset, 38, "BIANCHI"),
                  TextIs(front::P1_FIRST_NAME.offset, 20, "LAURA"),
                  TextIs(front::P1_SEX.offset, 1, "F"),
                  TextIs(front::P1_BIRTH_DATE.offset, 8, "03031985"),
                  TextIs(front::P1_BIRTH_MUN_CODE.offset, 4, "L219"),
                  TextIs(front::P1_BIRTH_MUN.offset, 28, "TORINO"),
                  TextIs(front::P1_BIRTH_PROV.offset, 2, "TO"),
                  IntegerIs(front::P1_KIND.offset, 2),
                  TextIs(front::P1_MUN_CODE.offset, 4, "A001"),
                  TextIs(front::P1_MUN.offset, 28, "ASTI"),
                  TextIs(front::P1_PROV.offset, 2, "AT"),
                  TextIs(front::P1_ADDRESS.offset, 30, "CORSO ASTI 4"),
                  TextIs(front::P1_POSTCODE.offset, 5, "14100"),
                  TextIs(front::P1_NUM_14.offset, 4, "0141"),
                  TextIs(front::P1_NUM_15.offset, 10, "0123456789"),
                  // person block 5
                  TextIs(front::P5_TAX_CODE.offset, 16, "NREPLA90D04A001K"),
                  TextIs(front::P5_SURNAME.offset, 38, "NERI"),
                  TextIs(front::P5_FIRST_NAME.offset, 20, "PAOLO"),
                  TextIs(front::P5_SEX.offset, 1, "M"),
                  TextIs(front::P5_BIRTH_DATE.offset, 8, "04041990"),
                  TextIs(front::P5_BIRTH_MUN_CODE.offset, 4, "A002"),
                  TextIs(front::P5_BIRTH_MUN.offset, 28, "BARI"),
                  TextIs(front::P5_BIRTH_PROV.offset, 2, "BA"),
                  IntegerIs(front::P5_KIND.offset, 3),
                  TextIs(front::P5_MUN_CODE.offset, 4, "A003"),
                  TextIs(front::P5_MUN.offset, 28, "LECCE"),
                  TextIs(front::P5_PROV.offset, 2, "LE"),
                  TextIs(front::P5_ADDRESS.offset, 30, "VIA LECCE 5"),
                  TextIs(front::P5_POSTCODE.offset, 5, "73100"),
                  TextIs(front::P5_NUM_14.offset, 4, "0832"),
                  TextIs(front::P5_NUM_15.offset, 10, "9876543210"),
                  // derived key fields
                  TextIs(front::KEY_DECL_CODE.offset, 17, "RSSMRA80A01H501UA"),
                  TextIs(front::KEY_NAME.offset, 40, "ROSSI MARIO"),
              });
  // Options 119 and 152 take the digits 4 and 5 because their given flags are "X" and "x". The
  // change stamp comes from the fixture's clock and user alias. Option 391 rather than 390 is set
  // because the regime is 1.
  CheckRecord(StoredRecord(schema::status::kTable, kNumber), {
                                                                 IntegerIs(status::OPTION_119.offset, 4),
                                                                 IntegerIs(status::OPTION_152.offset, 5),
                                                                 TextIs(status::CHANGE_DATE.offset, 8, kStampDate),
                                                                 TextIs(status::CHANGE_TIME.offset, 6, kStampTime),
                                                                 TextIs(status::CHANGE_USER.offset, 10, kUserAlias),
                                                                 TextIs(status::OPTION_391.offset, 1, "X"),
                                                                 TextIs(status::OPTION_390.offset, 1, ""),
                                                             });
  // Creation marks section L as created with the integer 1.
  CheckRecord(StoredRecord(schema::section_l::kTable, kNumber), {IntegerIs(section_l::CREATED.offset, 1)});
  // Creation of a complete natural person is expected to raise no message at all.
  EXPECT_TRUE(messages_.messages().empty()) << messages_.messages().front().number;
}

TEST_F(FrontPageCreateTest, OtherSubjectCopiesNameNatureAndGroupsTwoAndThree) {
  // Regime code "2" gives regime 3, and flag 26 "x" becomes "X". The subject name and legal
  // nature, and groups 2 and 3, are copied. Group 1 and the natural-person fields stay blank,
  // while the name key takes the subject name.
  ASSERT_TRUE(Create(OtherSubject(), 1));
  CheckRecord(StoredRecord(schema::front_page::kTable, kNumber),
              {
                  IntegerIs(front::SUBJECT_TYPE.offset, 1),
                  IntegerIs(front::REGIME.offset, 3),
                  TextIs(front::FLAG_REGIME3.offset, 1, "X"),
                  TextIs(front::SUBJECT_NAME.offset, 60, "ACME TRADING SPA"),
                  IntegerIs(front::LEGAL_NATURE.offset, 12),
                  TextIs(front::G2_MUN_CODE.offset, 4, "F205"),
                  TextIs(front::G2_MUN.offset, 28, "MILANO"),
                  TextIs(front::G2_PROV.offset, 2, "MI"),
                  TextIs(front::G2_ADDRESS.offset, 30, "VIA MILANO 2"),
                  TextIs(front::G2_POSTCODE.offset, 5, "20100"),
                  TextIs(front::G3_MUN_CODE.offset, 4, "L219"),
                  TextIs(front::G3_MUN.offset, 28, "TORINO"),
                  TextIs(front::G3_PROV.offset, 2, "TO"),
                  TextIs(front::G3_ADDRESS.offset, 30, "VIA TORINO 3"),
                  TextIs(front::G3_POSTCODE.offset, 5, "10100"),
                  // no natural-person fields, no address group 1
                  TextIs(front::SURNAME.offset, 24, ""),
                  TextIs(front::FIRST_NAME.offset, 20, ""),
                  TextIs(front::SEX.offset, 1, ""),
                  TextIs(front::G1_ADDRESS.offset, 30, ""),
                  TextIs(front::G1_MUN_CODE.offset, 4, ""),
                  // the rest as for anybody
                  TextIs(front::FOREIGN_COUNTRY.offset, 3, "005"),
                  TextIs(front::DCL_SURNAME.offset, 24, "VERDI"),
                  TextIs(front::P1_SURNAME.offset, 38, "BIANCHI"),
                  TextIs(front::KEY_NAME.offset, 40, "ACME TRADING SPA"),
              });
  // For regime 3 the status record flips both option pairs: 390 and 232 are set, while 391 and 234
  // stay blank.
  CheckRecord(StoredRecord(schema::status::kTable, kNumber),
              {TextIs(status::OPTION_390.offset, 1, "X"), TextIs(status::OPTION_391.offset, 1, ""),
               TextIs(status::OPTION_232.offset, 1, "X"), TextIs(status::OPTION_234.offset, 1, "")});
}

// One conversion case: its name for the trace, ANAGRA overrides on top of NaturalPerson, the
// declaration type to pass, and the front-page values expected.
struct ConversionCase {
  const char* name;
  Texts anagra;
  int16_t type;
  std::vector<Expect> front;
};

TEST_F(FrontPageCreateTest, ConversionsFollowTheFieldRules) {
  // Worked rules: subject digits other than "1" (here "5" or blank) take the natural-person path.
  // Regime codes blank and "7" give 1, "1" gives 2, and "2" gives 3. Flag 26 needs regime 3. Types
  // 0 and 7 store 1, and 4 stays 4. A tax code "  RSSMRA80A01H50" loses two blanks, so the 17-byte
  // key code becomes that text, two blanks, then "A".
  const std::vector<ConversionCase> cases = {
      {"subject digit 5 is a natural person",
       {{anagra::SUBJECT_TYPE.offset, "5"}},
       1,
       {IntegerIs(front::SUBJECT_TYPE.offset, 0), TextIs(front::SURNAME.offset, 24, "ROSSI"),
        TextIs(front::G1_ADDRESS.offset, 30, "VIA ROMA 1"), TextIs(front::SUBJECT_NAME.offset, 60, "")}},
      {"subject digit blank",
       {{anagra::SUBJECT_TYPE.offset, " "}},
       1,
       {IntegerIs(front::SUBJECT_TYPE.offset, 0), TextIs(front::SURNAME.offset, 24, "ROSSI")}},
      {"regime blank gives 1",
       {{anagra::REGIME_CODE.offset, " "}},
       1,
       {IntegerIs(front::REGIME.offset, 1), TextIs(front::FLAG_REGIME3.offset, 1, "")}},
      {"regime 7 gives 1",
       {{anagra::REGIME_CODE.offset, "7"}},
       1,
       {IntegerIs(front::REGIME.offset, 1), TextIs(front::FLAG_REGIME3.offset, 1, "")}},
      {"regime 1 gives 2",
       {{anagra::REGIME_CODE.offset, "1"}},
       1,
       {IntegerIs(front::REGIME.offset, 2), TextIs(front::FLAG_REGIME3.offset, 1, "")}},
      {"regime 2 gives 3 and field 26",
       {{anagra::REGIME_CODE.offset, "2"}, {anagra::FLAG_26.offset, "x"}},
       1,
       {IntegerIs(front::REGIME.offset, 3), TextIs(front::FLAG_REGIME3.offset, 1, "X")}},
      {"regime 3 with a blank flag",
       {{anagra::REGIME_CODE.offset, "2"}, {anagra::FLAG_26.offset, " "}},
       1,
       {IntegerIs(front::REGIME.offset, 3), TextIs(front::FLAG_REGIME3.offset, 1, "")}},
      {"type 0 stores 1", {}, 0, {IntegerIs(front::DECL_TYPE.offset, 1)}},
      {"type outside the list stores the list's first", {}, 7, {IntegerIs(front::DECL_TYPE.offset, 1)}},
      {"type 4", {}, 4, {IntegerIs(front::DECL_TYPE.offset, 4)}},
      {"tax code loses its leading blanks",
       {{anagra::TAX_CODE.offset, "  RSSMRA80A01H50"}},
       1,
       {TextIs(front::TAX_CODE.offset, 16, "RSSMRA80A01H50"),
        TextIs(front::KEY_DECL_CODE.offset, 17, "RSSMRA80A01H50  A")}},
      {"lower-case flags count",
       {{anagra::FLAG_31.offset, "x"}, {anagra::FLAG_32.offset, "x"}, {anagra::SIMULATION.offset, "x"}},
       1,
       {TextIs(front::FLAG_31.offset, 1, "X"), TextIs(front::FLAG_32.offset, 1, "X"),
        TextIs(front::SIMULATION.offset, 1, "X")}},
      {"a flag other than X is blank", {{anagra::FLAG_31.offset, "Y"}}, 1, {TextIs(front::FLAG_31.offset, 1, "")}},
      // The simulation marker is kept as the lookup asks for it: any marker is "X".
      {"a simulation marker S is kept as X",
       {{anagra::SIMULATION.offset, "S"}},
       1,
       {TextIs(front::SIMULATION.offset, 1, "X")}},
      {"a simulation marker 1 is kept as X",
       {{anagra::SIMULATION.offset, "1"}},
       1,
       {TextIs(front::SIMULATION.offset, 1, "X")}},
      {"a blank simulation marker is no simulation",
       {{anagra::SIMULATION.offset, " "}},
       1,
       {TextIs(front::SIMULATION.offset, 1, "")}},
      {"zero telephone digits are blank",
       {{anagra::PHONE_PREFIX.offset, "0000"}, {anagra::PHONE.offset, "0000000000"}},
       1,
       {TextIs(front::PHONE_PREFIX.offset, 4, ""), TextIs(front::PHONE.offset, 10, "")}},
      {"non-numeric digits are blank",
       {{anagra::VAT_NUMBER.offset, "ABCDEFGHIJK"}, {anagra::NUMBER_60.offset, "--------"}},
       1,
       {TextIs(front::VAT_NUMBER.offset, 11, ""), TextIs(front::NUMBER_60.offset, 8, "")}},
      {"blank country stays blank",
       {{anagra::FOREIGN_COUNTRY.offset, "   "}},
       1,
       {TextIs(front::FOREIGN_COUNTRY.offset, 3, "")}},
      {"country 12 becomes 012",
       {{anagra::FOREIGN_COUNTRY.offset, " 12"}},
       1,
       {TextIs(front::FOREIGN_COUNTRY.offset, 3, "012")}},
      {"country 0 is a blank zero",
       {{anagra::FOREIGN_COUNTRY.offset, "0  "}},
       1,
       {TextIs(front::FOREIGN_COUNTRY.offset, 3, "")}},
      {"sex outside the list takes the list's first",
       {{anagra::SEX.offset, "Q"}, {anagra::DCL_SEX.offset, "Z"}},
       1,
       {TextIs(front::SEX.offset, 1, ""), TextIs(front::DCL_SEX.offset, 1, "")}},
      {"role outside the list takes the list's first",
       {{anagra::DCL_ROLE.offset, "99"}},
       1,
       {IntegerIs(front::DCL_ROLE.offset, 0)}},
      {"non-numeric role and block kind read 0",
       {{anagra::DCL_ROLE.offset, "AB"}, {anagra::P1_KIND.offset, "Z"}},
       1,
       {IntegerIs(front::DCL_ROLE.offset, 0), IntegerIs(front::P1_KIND.offset, 0)}},
  };
  // Every case runs a full creation, so a failure in one case is traced by its name and the loop
  // continues with the next.
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the declaration stored by the previous case. Without this, Create's lock check would
    // find 0001 and fail.
    ResetArchive();
    // Each case starts from the full natural person, so only the overridden offsets differ from
    // the defaults.
    ASSERT_TRUE(Create(NaturalPerson(c.anagra), c.type));
    CheckRecord(StoredRecord(schema::front_page::kTable, kNumber), c.front);
  }
}

TEST_F(FrontPageCreateTest, OtherSubjectLegalNatureOutsideItsListIsZero) {
  // Legal nature "AB" is not in its list and is stored as 0. The subject type stays 1, so the
  // other-subject path is still taken.
  ASSERT_TRUE(Create(OtherSubject({{anagra::LEGAL_NATURE.offset, "AB"}})));
  CheckRecord(StoredRecord(schema::front_page::kTable, kNumber),
              {IntegerIs(front::LEGAL_NATURE.offset, 0), IntegerIs(front::SUBJECT_TYPE.offset, 1)});
}

TEST_F(FrontPageCreateTest, BlankAnagraRecordStoresNeutralValues) {
  // No setters are used: the tax code, suffix, type and simulation fields of the record are
  // whatever an empty ExportRecord holds.
  ExportRecord blank(anagra::kTable);
  ASSERT_TRUE(Create(blank, 1));
  // A blank record still creates a declaration. Type 1, subject type 0 and regime 1 fall back to
  // their neutral values, the role reads 0, and texts and the name key stay blank.
  CheckRecord(StoredRecord(schema::front_page::kTable, kNumber), {
                                                                     TextIs(front::TAX_CODE.offset, 16, ""),
                                                                     IntegerIs(front::DECL_TYPE.offset, 1),
                                                                     IntegerIs(front::SUBJECT_TYPE.offset, 0),
                                                                     IntegerIs(front::REGIME.offset, 1),
                                                                     TextIs(front::EMAIL.offset, 50, ""),
                                                                     TextIs(front::SURNAME.offset, 24, ""),
                                                                     TextIs(front::FOREIGN_COUNTRY.offset, 3, ""),
                                                                     IntegerIs(front::DCL_ROLE.offset, 0),
                                                                     TextIs(front::KEY_NAME.offset, 40, ""),
                                                                 });
  // Both options read 0 because their given flags are blank. Option 391 is still set, as for any
  // regime other than 3.
  CheckRecord(StoredRecord(schema::status::kTable, kNumber),
              {IntegerIs(status::OPTION_119.offset, 0), IntegerIs(status::OPTION_152.offset, 0),
               TextIs(status::OPTION_391.offset, 1, "X")});
}

TEST_F(FrontPageCreateTest, EmailKeepsItsCaseAndUpperCasingComesBack) {
  // Checks that e-mail is copied without upper-casing while the surname beside it is upper-cased.
  ASSERT_TRUE(Create(NaturalPerson()));
  CheckRecord(StoredRecord(schema::front_page::kTable, kNumber),
              {TextIs(front::EMAIL.offset, 50, "Mario.Rossi@Example.IT"), TextIs(front::SURNAME.offset, 24, "ROSSI")});
  // The register entry carries the e-mail at its full 50-byte width, blanks included.
  EXPECT_EQ(RegisteredValue(front::kTable, 33), Padded("Mario.Rossi@Example.IT", 50));
  // After creation the ANAGRA record set is expected to be back in upper-casing mode, so a later
  // read is not left in mixed case.
  EXPECT_TRUE(archive::FindRecordSet(anagra::kTable)->UcaseString());
}

TEST_F(FrontPageCreateTest, SectionLFieldEightySixIsOne) {
  ASSERT_TRUE(Create(NaturalPerson()));
  const std::string record = StoredRecord(schema::section_l::kTable, kNumber);
  // Besides the created marker, section L's declaration number field must hold exactly this
  // 11-character text.
  CheckRecord(record, {IntegerIs(section_l::CREATED.offset, 1), TextIs(section_l::DECL_NUM.offset, 11, "00010190000")});
}

// Builds the set of status offsets expected to hold "X" after creation, for both regimes, and
// checks every byte from 380 to 599 and from 1690 to 1829. Each byte in those ranges must be "X"
// if listed and a blank otherwise.
TEST_F(FrontPageCreateTest, StatusOptionFlagsByGroupAndByOffset) {
  for (bool regime3 : {false, true}) {
    SCOPED_TRACE(regime3 ? "regime 3" : "regime 1");
    ResetArchive();
    ASSERT_TRUE(Create(regime3 ? OtherSubject() : NaturalPerson()));
    const std::string status = StoredRecord(schema::status::kTable, kNumber);
    // The byte loops below read fixed offsets, so an empty record would only produce many
    // confusing failures.
    ASSERT_FALSE(status.empty());

    std::set<int> set;
    // Adds the offset of the first field of each group. With base b, size 3 and 31 groups the
    // fields are b, b+3, ..., b+90. Skipping groups 3 and 7 leaves out b+6 and b+18.
    auto group = [&](int base, int size, int groups, std::set<int> skipped) {
      for (int i = 1; i <= groups; ++i) {
        if (skipped.count(i)) continue;
        archive::FieldDescriptorInfo info;
        // Offsets come from the dictionary, so the check follows the field numbers rather than
        // hard-coded byte positions.
        ASSERT_TRUE(archive::FieldDescriptorOf(status::kTable, base + (i - 1) * size, info));
        set.insert(info.offset);
      }
    };
    // The status-flag groups have three fields each; groups 3 and 7 are expected to stay
    // unflagged.
    group(status::STATUS_FLAG.number, 3, 31, {3, 7});
    group(status::OPTION_316.number, 2, 10, {});
    group(status::OPTION_339.number, 2, 13, {});
    // Single options expected to be set on every creation, outside the grouped fields.
    for (int offset :
         {status::OPTION_271.offset, status::OPTION_274.offset, status::OPTION_382.offset, status::OPTION_388.offset,
          status::OPTION_171.offset, status::OPTION_255.offset, status::OPTION_237.offset})
      set.insert(offset);
    // These offsets must stay blank even where a group above added them. For example, the first
    // status flag is removed here after the group loop included it.
    for (int offset : {status::STATUS_FLAG.offset, status::OPTION_170.offset, status::STAMP_VI.offset,
                       status::OPTION_254.offset, status::OPTION_236.offset, status::OPTION_233.offset})
      set.erase(offset);
    // 232/234 and 390/391 are set by regime: 232 and 390 in regime 3, 234 and 391 otherwise, never
    // both of a pair.
    set.erase(status::OPTION_232.offset);
    set.erase(status::OPTION_234.offset);
    set.insert(regime3 ? status::OPTION_232.offset : status::OPTION_234.offset);
    set.insert(regime3 ? status::OPTION_390.offset : status::OPTION_391.offset);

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

// One option case: flag and digit texts for options 119 and 152, the integers expected in the
// status record, and whether 119 is registered.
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
  // Worked cases: lower-case "x" counts as given, so 9 and 4 are stored. Blank flags give 0 and no
  // entry. A given flag with digit blank or "A" stores 0 yet still registers 119. Flag "Y" counts
  // as not given. Option 152 is never registered.
  const std::vector<OptionCase> cases = {
      {"X", "4", "X", "5", 4, true, 5}, {"x", "9", "X", "4", 9, true, 4}, {" ", "4", " ", "5", 0, false, 0},
      {"X", " ", "X", "3", 0, true, 0}, {"X", "A", "X", "A", 0, true, 0}, {"Y", "2", "X", "0", 0, false, 0},
      {"X", "1", "x", "2", 1, true, 2},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(std::string(c.flag119) + c.digit119 + "/" + c.flag152 + c.digit152);
    // Each case needs a fresh archive so declaration 0001 can be created again.
    ResetArchive();
    ASSERT_TRUE(Create(NaturalPerson({{anagra::GIVEN_119.offset, c.flag119},
                                      {anagra::DIGIT_119.offset, c.digit119},
                                      {anagra::GIVEN_152.offset, c.flag152},
                                      {anagra::DIGIT_152.offset, c.digit152}})));
    CheckRecord(StoredRecord(schema::status::kTable, kNumber),
                {IntegerIs(status::OPTION_119.offset, c.field119), IntegerIs(status::OPTION_152.offset, c.field152)});
    // Registration of 119 follows the given flag alone, not whether the digit was readable.
    EXPECT_EQ(RegisteredFields(schema::status::kTable),
              c.registered119 ? std::vector<int16_t>{119} : std::vector<int16_t>{});
  }
}

// ---- Register entries ----

TEST_F(FrontPageCreateTest, NaturalPersonRegistersInOrder) {
  // The register order for a natural person is fixed: field 60, fields 37 to 43, group 1, then 34
  // to 36. After those come the declarant, every block's address part, the main fields, and last
  // every block's personal part. Status field 119 sits in the middle, and section L registers
  // nothing.
  ASSERT_TRUE(Create(NaturalPerson()));
  std::vector<int16_t> expected = {60};
  Append(expected, Range(37, 43));
  Append(expected, {91, 92, 93, 89, 90, 34, 35, 36});
  Append(expected, kDeclarantEntries);
  for (int k = 0; k < 5; ++k) Append(expected, BlockAddressEntries(k));
  Append(expected, kMainEntries);
  for (int k = 0; k < 5; ++k) Append(expected, BlockPersonalEntries(k));
  EXPECT_EQ(RegisteredFields(schema::front_page::kTable), expected);
  EXPECT_EQ(RegisteredFields(schema::status::kTable), std::vector<int16_t>{119});
  EXPECT_EQ(RegisteredFields(schema::section_l::kTable), std::vector<int16_t>{});

  // The status entry comes between the address parts of the blocks and the main fields.
  size_t status_at = 0;
  // Keeps the last status entry's index. Only one is expected, and index 0 would mean it is absent
  // or first, which the next assertion rejects.
  for (size_t i = 0; i < registrations_.size(); ++i)
    if (registrations_[i].table == status::kTable) status_at = i;
  ASSERT_GT(status_at, 0u);
  // 120 + 21 * 4 = 204, the last address entry of the fifth block, so the status entry follows the
  // whole address run.
  EXPECT_EQ(registrations_[status_at - 1].field, 120 + 21 * 4);
  // Field 29 opens kMainEntries, so the status entry sits right before the main fields.
  EXPECT_EQ(registrations_[status_at + 1].field, 29);

  // Creation registers every field unconditionally, blanks included.
  for (const Registration& r : registrations_) EXPECT_FALSE(r.onlyIfFilled) << r.field;
  // Entries carry the value the field holds when registered.
  EXPECT_EQ(RegisteredValue(front::kTable, 29), "RSSMRA80A01H501U");
  EXPECT_EQ(RegisteredValue(front::kTable, 14), "1");
  EXPECT_EQ(RegisteredValue(front::kTable, 28), "");
  EXPECT_EQ(RegisteredValue(front::kTable, 58), Padded("", 4));
  // The status entry holds option 119 as the text "4", not as the stored integer.
  EXPECT_EQ(RegisteredValue(status::kTable, 119), "4");
}

TEST_F(FrontPageCreateTest, OtherSubjectOfRegime3RegistersInOrder) {
  // For an other subject the record starts with field 60, then 44 to 55 in this order, then 34 to
  // 36. The regime-3 flag field 26 comes just before the main fields; the natural-person fields 37
  // to 43 are absent.
  ASSERT_TRUE(Create(OtherSubject()));
  std::vector<int16_t> expected = {60, 44, 45, 51, 52, 53, 54, 55, 48, 49, 50, 46, 47, 34, 35, 36};
  Append(expected, kDeclarantEntries);
  for (int k = 0; k < 5; ++k) Append(expected, BlockAddressEntries(k));
  expected.push_back(26);
  Append(expected, kMainEntries);
  for (int k = 0; k < 5; ++k) Append(expected, BlockPersonalEntries(k));
  EXPECT_EQ(RegisteredFields(schema::front_page::kTable), expected);
  // Legal nature is registered as the text "12", and field 26 as "X" because the regime is 3.
  EXPECT_EQ(RegisteredValue(front::kTable, 45), "12");
  EXPECT_EQ(RegisteredValue(front::kTable, 26), "X");
}

// ---- Update ----

class FrontPageUpdateTest : public FrontPageCreateTest {
 protected:
  // Creates declaration 0001 from `created`, then updates it from `changed` as the run
  // does; the registrations of the creation are dropped.
  bool CreateThenUpdate(const ExportRecord& created, const ExportRecord& changed, const std::string& mode) {
    // EXPECT rather than ASSERT: a failed creation is reported, and the update still runs on
    // whatever was stored.
    EXPECT_TRUE(Create(created));
    before_front_ = StoredRecord(schema::front_page::kTable, kNumber);
    before_status_ = StoredRecord(schema::status::kTable, kNumber);
    before_section_l_ = StoredRecord(schema::section_l::kTable, kNumber);
    // Without this, the register checks of update tests would also see every creation entry.
    registrations_.clear();
    // A fixed stamp different from the creation's lets tests see that the update rewrote the
    // change date and time.
    services_.stamp_clock = [] { return frontpage::StampTime{"01022021", "080910"}; };
    LoadAnagra(changed);
    // The update works on the declaration as stored, so it must be read back before
    // UpdateFrontPage.
    ReadExistingDeclaration(kNumber);
    const bool written = frontpage::UpdateFrontPage(Records(), mode, services_) == recman::status::kSuccess;
    after_front_ = StoredRecord(schema::front_page::kTable, kNumber);
    after_status_ = StoredRecord(schema::status::kTable, kNumber);
    after_section_l_ = StoredRecord(schema::section_l::kTable, kNumber);
    return written;
  }

  // Offsets where the two records differ.
  static std::vector<int> Differences(const std::string& a, const std::string& b) {
    std::vector<int> offsets;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
      if (i >= a.size() || i >= b.size() || a[i] != b[i]) offsets.push_back(static_cast<int>(i));
    return offsets;
  }

  // Stored records taken right after creation, used as the baseline the update is compared
  // against.
  std::string before_front_, before_status_, before_section_l_;
  // Stored records taken right after the update.
  std::string after_front_, after_status_, after_section_l_;
};

// Every group of the record changed; only some flagged.
ExportRecord ChangedNaturalPerson(const Texts& more = {}) {
  Texts texts = {
      {anagra::CHANGED_60.offset, "X"},
      {anagra::NUMBER_60.offset, "87654321"},  // field 60 flagged
      {anagra::PHONE_PREFIX.offset, "0000"},
      {anagra::PHONE.offset, "9999999999"},
      {anagra::FAX_PREFIX.offset, "0000"},  // 56, 58 zero: kept; 57 new
      {anagra::VAT_NUMBER.offset, "11111111111"},
      {anagra::EMAIL.offset, Padded("new@mail.it", 50)},
      {anagra::SURNAME.offset, Padded("CHANGED", 24)},  // never by an update
      {anagra::G1_CHANGED.offset, "x"},
      {anagra::G1_ADDRESS.offset, Padded("PIAZZA NUOVA 9", 30)},
      {anagra::G1_POSTCODE.offset, "00199"},  // group 1 flagged
      {anagra::G2_CHANGED.offset, " "},
      {anagra::G2_ADDRESS.offset, Padded("NOT COPIED 2", 30)},  // group 2 not flagged
      {anagra::G3_CHANGED.offset, "X"},
      {anagra::G3_ADDRESS.offset, Padded("VIA TERZA 3", 30)},  // group 3 flagged
      {anagra::CHANGED_FOREIGN.offset, " "},
      {anagra::FOREIGN_STATE.offset, Padded("NOT COPIED", 24)},  // foreign not flagged
      {anagra::CHANGED_DCL.offset, "X"},
      {anagra::DCL_SURNAME.offset, Padded("VERDONE", 24)},  // declarant flagged
      {anagra::P1_CHANGED.offset, "X"},
      {anagra::P1_SURNAME.offset, Padded("BIANCHINI", 38)},
      {anagra::P1_ADDRESS.offset, Padded("CORSO NUOVO 1", 30)},  // block 1 flagged
      {anagra::P2_CHANGED.offset, " "},
      {anagra::P2_SURNAME.offset, Padded("NOT COPIED", 38)},  // block 2 not flagged
      {anagra::GIVEN_119.offset, "X"},
      {anagra::DIGIT_119.offset, "2"},
      {anagra::GIVEN_152.offset, "X"},
      {anagra::DIGIT_152.offset, "1"},
  };
  // Extra texts go after the changes, so a test can override a change flag or add other-subject
  // fields.
  texts.insert(texts.end(), more.begin(), more.end());
  return NaturalPerson(texts);
}

TEST_F(FrontPageUpdateTest, ModeZeroCopiesOnlyFlaggedGroups) {
  ASSERT_TRUE(CreateThenUpdate(NaturalPerson(), ChangedNaturalPerson(), "0"));
  // Mode 0 copies flagged groups only. Field 60 gets "87654321". The zero phone prefix keeps
  // "0612" while the non-zero phone is copied. VAT, e-mail and surname keep their created values.
  // Group 1 and group 3 take the new address with the municipality code in the record, and the
  // declarant and block 1 are copied. The unflagged group 2, foreign residence and block 2 stay as
  // created.
  CheckRecord(after_front_, {
                                TextIs(front::NUMBER_60.offset, 8, "87654321"),
                                TextIs(front::PHONE_PREFIX.offset, 4, "0612"),
                                TextIs(front::PHONE.offset, 10, "9999999999"),
                                TextIs(front::FAX_PREFIX.offset, 4, ""),
                                TextIs(front::VAT_NUMBER.offset, 11, "01234567890"),
                                TextIs(front::EMAIL.offset, 50, "Mario.Rossi@Example.IT"),
                                TextIs(front::SURNAME.offset, 24, "ROSSI"),
                                TextIs(front::G1_ADDRESS.offset, 30, "PIAZZA NUOVA 9"),
                                TextIs(front::G1_POSTCODE.offset, 5, "00199"),
                                TextIs(front::G1_MUN_CODE.offset, 4, "H501"),
                                TextIs(front::G2_ADDRESS.offset, 30, ""),  // group 2
                                TextIs(front::G3_ADDRESS.offset, 30, "VIA TERZA 3"),
                                TextIs(front::G3_MUN_CODE.offset, 4, "L219"),        // group 3, whatever field 28 holds
                                TextIs(front::FOREIGN_STATE.offset, 24, "BAVARIA"),  // foreign residence
                                TextIs(front::DCL_SURNAME.offset, 24, "VERDONE"),
                                TextIs(front::DCL_FIRST_NAME.offset, 20, "GIUSEPPE"),
                                TextIs(front::P1_SURNAME.offset, 38, "BIANCHINI"),
                                TextIs(front::P1_ADDRESS.offset, 30, "CORSO NUOVO 1"),
                                TextIs(front::P2_SURNAME.offset, 38, ""),  // block 2
                                TextIs(front::KEY_NAME.offset, 40, "ROSSI MARIO"),
                            });
  // Option 119 takes the new digit 2 while 152 keeps the created 5. Date and time come from the
  // fixed clock, and the alias is the fixture's.
  CheckRecord(after_status_,
              {IntegerIs(status::OPTION_119.offset, 2), IntegerIs(status::OPTION_152.offset, 5),
               TextIs(status::CHANGE_DATE.offset, 8, "01022021"), TextIs(status::CHANGE_TIME.offset, 6, "080910"),
               TextIs(status::CHANGE_USER.offset, 10, kUserAlias)});
  // Every status byte from 380 on, including all option flags set at creation, must be identical
  // after the update.
  EXPECT_EQ(before_status_.substr(380), after_status_.substr(380));  // option flags untouched
  EXPECT_EQ(after_section_l_, before_section_l_);

  // Update registration order: 60, phone 57, group 1, group 3, the declarant, then block 1's
  // personal part before its address part. This is the reverse of the block order at creation. The
  // zero phone prefix 56 is not registered.
  std::vector<int16_t> expected = {60, 57, 91, 92, 93, 89, 90, 48, 49, 50, 46, 47};
  Append(expected, kDeclarantEntries);
  Append(expected, BlockPersonalEntries(0));
  Append(expected, BlockAddressEntries(0));
  EXPECT_EQ(RegisteredFields(schema::front_page::kTable), expected);
  EXPECT_EQ(RegisteredFields(schema::status::kTable), std::vector<int16_t>{119});
  EXPECT_TRUE(messages_.messages().empty()) << messages_.messages().front().number;
}

// A declaration stored without its status and section L records gets both: the load
// goes on after the table it had to create.
TEST_F(FrontPageUpdateTest, MissingStatusAndSectionLRecordsAreCreated) {
  // The declaration is locked as new and released without calling creation. Only the front-page
  // record set is touched, so no status record gets a position.
  LoadAnagra(ChangedNaturalPerson());
  ASSERT_EQ(LockNewDeclaration(kNumber), recman::status::kKeyNotFound);
  archive::RecordSetOf(1, schema::front_page::kTable);
  (void)env::UnlockDeclaration();
  ReadExistingDeclaration(kNumber);
  // Confirms the status record has no position before the update runs.
  ASSERT_FALSE(archive::HasPosition(status::kTable));

  // A mode-0 update still succeeds here, writing the flagged front-page fields.
  EXPECT_EQ(frontpage::UpdateFrontPage(Records(), "0", services_), recman::status::kSuccess);
  CheckRecord(StoredRecord(schema::front_page::kTable, kNumber),
              {TextIs(front::NUMBER_60.offset, 8, "87654321"), TextIs(front::G1_ADDRESS.offset, 30, "PIAZZA NUOVA 9")});
  // The update creates the status record with option 119, the stamp from the fixture's own clock
  // and this declaration number text.
  CheckRecord(StoredRecord(schema::status::kTable, kNumber),
              {IntegerIs(status::OPTION_119.offset, 2), TextIs(status::CHANGE_DATE.offset, 8, kStampDate),
               TextIs(status::DECL_NUM.offset, 11, "00010880000")});
  // Section L is created too, but its created marker is 0, unlike the 1 set at creation.
  CheckRecord(StoredRecord(schema::section_l::kTable, kNumber),
              {TextIs(section_l::DECL_NUM.offset, 11, "00010190000"), IntegerIs(section_l::CREATED.offset, 0)});
  // Message 90005 must not be raised on this path.
  EXPECT_FALSE(messages_.Has(90005));
}

TEST_F(FrontPageUpdateTest, ModeZeroWithoutFlagsChangesOnlyTheStamp) {
  // Changes values in groups whose flags stay blank, and removes the 119 given flag. A mode-0
  // update must then leave the front page and option 119 untouched.
  ExportRecord unflagged = NaturalPerson({{anagra::VAT_NUMBER.offset, "22222222222"},
                                          {anagra::G1_ADDRESS.offset, Padded("ELSEWHERE", 30)},
                                          {anagra::DCL_SURNAME.offset, Padded("OTHER", 24)},
                                          {anagra::P1_SURNAME.offset, Padded("OTHER", 38)},
                                          {anagra::NUMBER_60.offset, "99999999"},
                                          {anagra::GIVEN_119.offset, " "}});
  ASSERT_TRUE(CreateThenUpdate(NaturalPerson(), unflagged, "0"));
  // Telephone 0612 and 1234567890 are not zero: written again with the same value.
  EXPECT_EQ(Differences(before_front_, after_front_), std::vector<int>{});
  // Any differing status byte must lie in 23 to 36. That is 14 bytes, matching the 8-byte date and
  // 6-byte time read together below.
  for (int offset : Differences(before_status_, after_status_)) {
    EXPECT_GE(offset, 23);
    EXPECT_LT(offset, 37);  // date and time; the alias is the same
  }
  // Reads date and time as one 14-byte text, starting at the date's offset.
  EXPECT_EQ(TextAt(after_status_, status::CHANGE_DATE.offset, 14), "01022021080910");
  EXPECT_EQ(IntegerAt(after_status_, status::OPTION_119.offset), 4);
  // Only the phone prefix and phone are registered, even though their values did not change.
  // Option 119 is not, because its flag is blank.
  EXPECT_EQ(RegisteredFields(schema::front_page::kTable), (std::vector<int16_t>{56, 57}));
  EXPECT_EQ(RegisteredFields(schema::status::kTable), std::vector<int16_t>{});
}

TEST_F(FrontPageUpdateTest, ModeOneChangesOnlyFieldTwentySixOption119AndStamp) {
  // Created with regime 3 and a blank flag 26, so setting the flag is the only front-page change
  // mode 1 can make.
  ExportRecord created = OtherSubject({{anagra::FLAG_26.offset, " "}});
  ExportRecord changed = ChangedNaturalPerson({{anagra::SUBJECT_TYPE.offset, "1"},
                                               {anagra::REGIME_CODE.offset, "2"},
                                               {anagra::FLAG_26.offset, "X"},
                                               {anagra::SUBJECT_NAME.offset, Padded("NEW NAME", 60)}});
  ASSERT_TRUE(CreateThenUpdate(created, changed, "1"));
  // Mode 1 changes exactly one front-page byte, the regime-3 flag checked next. All other flagged
  // groups of the changed record are ignored.
  EXPECT_EQ(Differences(before_front_, after_front_), std::vector<int>{136});
  EXPECT_EQ(TextAt(after_front_, front::FLAG_REGIME3.offset, 1), "X");
  // Option 119 takes the new digit while 152 keeps its created value, as in mode 0.
  EXPECT_EQ(IntegerAt(after_status_, status::OPTION_119.offset), 2);
  EXPECT_EQ(IntegerAt(after_status_, status::OPTION_152.offset), 5);
  EXPECT_EQ(TextAt(after_status_, status::CHANGE_DATE.offset, 8), "01022021");
  EXPECT_EQ(after_section_l_, before_section_l_);
  // Mode 1 registers only field 26 and status field 119.
  EXPECT_EQ(RegisteredFields(schema::front_page::kTable), std::vector<int16_t>{26});
  EXPECT_EQ(RegisteredFields(schema::status::kTable), std::vector<int16_t>{119});
}

TEST_F(FrontPageUpdateTest, OtherSubjectWithFlaggedGroupOneGetsItToo) {
  // Other subject with group 1 flagged as well as group 2: on update, group 1 is copied even
  // though creation of an other subject leaves it blank.
  ExportRecord changed = OtherSubject({{anagra::G1_CHANGED.offset, "X"},
                                       {anagra::G1_ADDRESS.offset, Padded("VIA UNO 1", 30)},
                                       {anagra::G2_CHANGED.offset, "X"},
                                       {anagra::G2_ADDRESS.offset, Padded("VIA DUE 2", 30)}});
  ASSERT_TRUE(CreateThenUpdate(OtherSubject(), changed, "0"));
  // Group 1 gets the new address and its municipality code from the record. The surname stays
  // blank, and the subject type and name key are unchanged.
  CheckRecord(after_front_,
              {TextIs(front::G1_ADDRESS.offset, 30, "VIA UNO 1"), TextIs(front::G1_MUN_CODE.offset, 4, "H501"),
               TextIs(front::G2_ADDRESS.offset, 30, "VIA DUE 2"), TextIs(front::SURNAME.offset, 24, ""),
               IntegerIs(front::SUBJECT_TYPE.offset, 1), TextIs(front::KEY_NAME.offset, 40, "ACME TRADING SPA")});
  // Order: phone prefix and phone, group 1, group 2, then field 26 last.
  EXPECT_EQ(RegisteredFields(schema::front_page::kTable),
            (std::vector<int16_t>{56, 57, 91, 92, 93, 89, 90, 51, 52, 53, 54, 55, 26}));
}

TEST_F(FrontPageUpdateTest, UpdateModeIsReadAsANumber) {
  // An empty text, a leading blank and a non-number all behave as mode 0, so field 60 is copied.
  for (const char* mode : {"", " 0", "abc"}) {
    SCOPED_TRACE(std::string("mode '") + mode + "'");
    ResetArchive();
    ASSERT_TRUE(CreateThenUpdate(NaturalPerson(), ChangedNaturalPerson(), mode));
    EXPECT_EQ(TextAt(after_front_, front::NUMBER_60.offset, 8), "87654321");
  }
  ResetArchive();
  // " 1" reads as 1, so field 60 keeps its created value.
  ASSERT_TRUE(CreateThenUpdate(NaturalPerson(), ChangedNaturalPerson(), " 1"));
  EXPECT_EQ(TextAt(after_front_, front::NUMBER_60.offset, 8), "12345678");
}

// ---- Derived key fields ----

struct NameKeyCase {
  const char* name;
  Texts anagra;
  const char* name_key;
};

TEST_F(FrontPageCreateTest, StoreFillsDeclarationCodeAndNameKey) {
  // Worked name keys: surname, one blank, first name. For example, 24 letters + 1 blank + the
  // first 15 letters of the first name fill exactly 40. Inner blanks stay, and a blank surname
  // leaves a leading blank before the first name. Subject type "1" uses the first 40 letters of
  // the upper-cased subject name.
  const std::vector<NameKeyCase> cases = {
      {"surname, blank, first name", {}, "ROSSI MARIO"},
      {"full-length names are cut after the 15th letter of the first name",
       {{anagra::SURNAME.offset, "ABCDEFGHIJKLMNOPQRSTUVWX"}, {anagra::FIRST_NAME.offset, "abcdefghijklmnopqrst"}},
       "ABCDEFGHIJKLMNOPQRSTUVWX ABCDEFGHIJKLMNO"},
      {"inner blanks of the surname stay",
       {{anagra::SURNAME.offset, Padded("DE LUCA", 24)}, {anagra::FIRST_NAME.offset, Padded("ANNA", 20)}},
       "DE LUCA ANNA"},
      {"blank surname",
       {{anagra::SURNAME.offset, Padded("", 24)}, {anagra::FIRST_NAME.offset, Padded("ANNA", 20)}},
       " ANNA"},
      {"other subject: the first 40 letters of the name",
       {{anagra::SUBJECT_TYPE.offset, "1"},
        {anagra::SUBJECT_NAME.offset, "a very long company name that goes beyond forty letters"}},
       "A VERY LONG COMPANY NAME THAT GOES BEYON"},
  };
  for (const NameKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArchive();
    ASSERT_TRUE(Create(NaturalPerson(c.anagra)));
    // The declaration code is the same in every case because the cases change only name fields.
    CheckRecord(
        StoredRecord(schema::front_page::kTable, kNumber),
        {TextIs(front::KEY_NAME.offset, 40, c.name_key), TextIs(front::KEY_DECL_CODE.offset, 17, "RSSMRA80A01H501UA")});
  }
}

// The declaration's name key lands where the copy tables keep it; table 001 is left as
// it was.
TEST_F(FrontPageCreateTest, CopyTablesTakeTheStoredNameKey) {
  // The stored front page supplies the name key ("ROSSI MARIO") that the copy tables are expected
  // to take.
  ASSERT_TRUE(Create(NaturalPerson()));

  struct Case {
    int16_t table;
    const char* number;
    int offset;
    std::string expected;
  };
  // Copy tables 16 and 23 get the name key at their own offset. A number with no stored
  // declaration leaves the 40 bytes as NULs, and so does the status table, which is not a copy
  // table. The number is written at copy table 16's number offset for every case.
  const std::vector<Case> cases = {
      {schema::name_key_copy_16::kTable, "0001", schema::name_key_copy_16::KEY_NAME.offset, Padded("ROSSI MARIO", 40)},
      {schema::name_key_copy_23::kTable, "0001", schema::name_key_copy_23::KEY_NAME.offset, Padded("ROSSI MARIO", 40)},
      // no such declaration: nothing written
      {schema::name_key_copy_16::kTable, "0099", schema::name_key_copy_16::KEY_NAME.offset, std::string(40, '\0')},
      {status::kTable, "0001", 16, std::string(40, '\0')},  // not a key table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.table) + " " + c.number);
    // Table 001 holds something else meanwhile.
    archive::ClsRs* front = archive::RecordSetOf(1, schema::front_page::kTable);
    front->Value(std::string(front::kLength, 'Z'));
    front->KeyPadre("0042");
    front->BtrRecIdx("ABCD");
    front->AreaUpd(true);

    // 100 NUL bytes, so any byte the fill does not write stays NUL and shows up in the comparison.
    std::string image(100, '\0');
    image.replace(schema::name_key_copy_16::DECL_NUM.offset, 4, c.number);
    archive::ClsRs* record = archive::RecordSetOf(1, c.table);
    record->Value(image);
    // Works on the table selected by the last RecordSetOf call, which must remain the current
    // table afterwards.
    frontpage::FillKeyFields(Records());

    EXPECT_EQ(archive::CurrentTable(), c.table);
    EXPECT_EQ(record->Value().substr(static_cast<size_t>(c.offset), 40), c.expected);
    // Table 001's image, parent key, record index and update mark must all be as set before the
    // fill.
    EXPECT_EQ(front->Value(), std::string(front::kLength, 'Z'));
    EXPECT_EQ(front->KeyPadre(), "0042");
    EXPECT_EQ(front->BtrRecIdx(), "ABCD");
    EXPECT_TRUE(front->AreaUpd());
  }
}

TEST_F(FrontPageCreateTest, StoreHookFillsTheCopyTableOnInsert) {
  ASSERT_TRUE(Create(NaturalPerson()));
  // Prepares a new copy-table record for declaration 0001 as an insert would: parent key, new
  // image, no position, buffer state 1, then selection.
  archive::SetKeyPadre(schema::name_key_copy_16::kTable, kNumber);
  archive::InitNewRecord(schema::name_key_copy_16::kTable);
  archive::ClearRecordPosition(schema::name_key_copy_16::kTable);
  archive::FormContext().BufState(1);
  archive::RecordSetOf(1, schema::name_key_copy_16::kTable);
  // The insert goes through the store routine, which is expected to fill the name key on its own.
  ASSERT_EQ(archive::InsertTableRecord(), recman::status::kSuccess);

  // Clears the buffered image so the check below reads the record as stored, not the copy in
  // memory.
  archive::ClearRecordImage(schema::name_key_copy_16::kTable);
  archive::RecordSetOf(1, schema::name_key_copy_16::kTable);
  std::string position, key_back;
  // Reads the inserted record back by key 0001 on key 1.
  ASSERT_EQ(archive::ReadEqual(position, 1, kNumber, key_back), recman::status::kSuccess);
  EXPECT_EQ(
      TextAt(archive::GetRecordImage(schema::name_key_copy_16::kTable), schema::name_key_copy_16::KEY_NAME.offset, 40),
      Padded("ROSSI MARIO", 40));
}

// ---- Failures ----

TEST_F(FrontPageCreateTest, StoreFailureIsReported) {
  // A status record of declaration 0001 is already stored: the new one cannot be
  // inserted.
  archive::SetKeyPadre(schema::front_page::kTable, kNumber);
  // Stores a status record for 0001 first, so the creation's own status insert finds the key
  // taken.
  archive::RecordSetOf(1, schema::status::kTable);
  archive::InitNewRecord(schema::status::kTable);
  std::string position, key_back;
  ASSERT_EQ(archive::InsertRecord(position, 1, key_back), recman::status::kSuccess);
  archive::ClearRecordImage(schema::status::kTable);
  // Messages from the setup are cleared so the check below sees only those from the failed
  // creation.
  messages_.Clear();

  // Creation reports failure when a later insert fails, and must leave at least one message.
  EXPECT_FALSE(Create(NaturalPerson()));
  EXPECT_FALSE(messages_.messages().empty());
  // The buffers are reset all the same.
  for (int16_t table : {front::kTable, status::kTable, section_l::kTable}) {
    // Even after the failed store, no position and no image remain on any of the three tables.
    EXPECT_FALSE(archive::HasPosition(table)) << table;
    EXPECT_EQ(archive::GetRecordImage(table), "") << table;
  }
}

TEST_F(FrontPageTest, MissingRecordSetWritesNothing) {
  // Opens only the front-page, section L and status record sets; the ANAGRA set is not among them.
  archive::OpenRecordSets(std::vector<int16_t>{front::kTable, section_l::kTable, status::kTable});
  // Both creation and update then return kFrontPageNotWritten rather than a record-manager status.
  EXPECT_EQ(frontpage::CreateFrontPage(Records(), 1, services_), frontpage::kFrontPageNotWritten);
  EXPECT_EQ(frontpage::UpdateFrontPage(Records(), "0", services_), frontpage::kFrontPageNotWritten);
  // Message 90042 is raised, and no field is registered by either call.
  EXPECT_TRUE(messages_.Has(90042));
  EXPECT_TRUE(registrations_.empty());
}

TEST_F(FrontPageCreateTest, BuffersAreResetAfterCreation) {
  ASSERT_TRUE(Create(NaturalPerson()));
  // After a successful creation the three tables have no position, no pending change and no image
  // left in their buffers.
  for (int16_t table : {front::kTable, status::kTable, section_l::kTable}) {
    SCOPED_TRACE(table);
    EXPECT_FALSE(archive::HasPosition(table));
    EXPECT_FALSE(archive::IsChanged(table));
    EXPECT_EQ(archive::GetRecordImage(table), "");
  }
  // The form context lists the three tables in this order: front page, status, section L.
  EXPECT_EQ(archive::FormContext().ColTabDb(),
            (std::vector<int16_t>{front::kTable, status::kTable, section_l::kTable}));
}

// ---- Text rules ----

TEST(FrontPageTextRules, FlagsZeroPaddingAndNumbers) {
  struct Case {
    const char* text;
    const char* flag;
    const char* padded;
    int16_t integer;
  };
  // Worked text rules: NormaliseFlag turns "X" or "x" into "X" and anything else into blank.
  // PadZeros trims blanks and keeps the last three characters, zero-filled on the left, but blank
  // gives blank. IntegerValue reads leading digits, so "7Z" is 7 and "AB" is 0.
  const std::vector<Case> cases = {
      {"X", "X", "00X", 0}, {"x", "X", "00x", 0},    {"", "", "", 0},           {" ", "", "", 0},
      {"5", "", "005", 5},  {" 12 ", "", "012", 12}, {"1234", "", "234", 1234}, {"AB", "", "0AB", 0},
      {"XX", "", "0XX", 0}, {"7Z", "", "07Z", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(rowcopy::NormaliseFlag(c.text), c.flag);
    EXPECT_EQ(rowcopy::PadZeros(c.text, 3), c.padded);
    EXPECT_EQ(rowcopy::IntegerValue(c.text), c.integer);
  }
  // A value beyond the int16 range is capped at 32767 rather than wrapping.
  EXPECT_EQ(rowcopy::IntegerValue("99999999"), 32767);
  // Any marker with a non-blank character becomes "X", including " S" with a leading blank. Empty,
  // blank and NUL markers give no simulation.
  for (const auto& [marker, key] : std::vector<std::pair<std::string, std::string>>{{"X", "X"},
                                                                                    {"x", "X"},
                                                                                    {"S", "X"},
                                                                                    {"1", "X"},
                                                                                    {" S", "X"},
                                                                                    {"", ""},
                                                                                    {" ", ""},
                                                                                    {std::string(1, '\0'), ""}}) {
    EXPECT_EQ(rowcopy::SimulationMarkerKey(marker), key) << "'" << marker << "'";
  }
  // Only leading blanks go; the inner and trailing blanks stay.
  EXPECT_EQ(rowcopy::WithoutLeadingBlanks(std::string("  A B ", 6)), "A B ");
  // Trailing NULs count as blanks here: "A B \0 " loses the blank, the NUL and the final blank,
  // leaving "A B".
  EXPECT_EQ(rowcopy::WithoutTrailingBlanks(std::string("A B \0 ", 6)), "A B");
}

}  // namespace
}  // namespace testsupport
