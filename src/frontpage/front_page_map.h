// Where every front-page value comes from and goes to: the ANAGRA record (export table
// 801), the front-page record (table 001, the declaration list), the declaration status
// record (table 088) and the one field of table 019. Offsets are 0-based byte offsets
// in the stored records, lengths in bytes, fields the progressives of the target table
// in the field dictionary (the register and the value lists name fields by them).
#pragma once

#include <array>
#include <cstdint>

#include "archive/schema.h"
#include "rowcopy/copy_rows.h"

namespace frontpage {

constexpr int16_t kFrontPageTable = schema::front_page::kTable;
constexpr int16_t kSectionLTable = schema::section_l::kTable;
constexpr int16_t kStatusTable = schema::status::kTable;
constexpr int16_t kAnagraTable = schema::anagra::kTable;

// The tables a front page writes, in the order they are stored.
constexpr std::array<int16_t, 3> kFrontPageTables = {kFrontPageTable, kStatusTable, kSectionLTable};

// The rows are the row copy engine's (rowcopy/copy_rows.h), copied under FrontPageContext.
using rowcopy::ApplyRow;
using rowcopy::ApplyRows;
using rowcopy::CopyContext;
using rowcopy::CopyRow;
using rowcopy::Row;
using rowcopy::RowBase;
using rowcopy::SourceText;
using rowcopy::TargetField;
using rowcopy::TargetRow;
using Conversion = rowcopy::CopyKind;
using C = Conversion;
namespace anagra = schema::anagra;
namespace front = schema::front_page;

// ---- ANAGRA change flags ("X": the group is copied again by an update) ----

constexpr int16_t kNumberChangeFlag = anagra::CHANGED_60.offset;
constexpr int16_t kForeignResidenceChangeFlag = anagra::CHANGED_FOREIGN.offset;
constexpr int16_t kDeclarantChangeFlag = anagra::CHANGED_DCL.offset;
// The address groups and the person blocks carry theirs at their first byte.

// ---- Front-page places read back by the rules ----

struct FieldPlace {
  int16_t offset = 0;
  int16_t field = 0;
};
constexpr FieldPlace Place(schema::Field field) { return {field.offset, field.number}; }

constexpr FieldPlace kRegime = Place(front::REGIME);             // 2-byte integer 1..3
constexpr FieldPlace kSubjectType = Place(front::SUBJECT_TYPE);  // 2-byte integer 0 or 1
constexpr FieldPlace kRegime3Flag = Place(front::FLAG_REGIME3);  // one character

// ---- Main fields, in the order they are written ----
// (ANAGRA offset, length -> front-page offset, length, field, conversion)

constexpr CopyRow kIdentityRows[] = {
    Row(anagra::TAX_CODE, front::TAX_CODE, C::kLeftTrimmedText),       // tax code
    Row(anagra::KEY_SUFFIX, front::KEY_SUFFIX, C::kText),              // key suffix
    TargetRow(front::DECL_TYPE, C::kDeclarationType),                  // declaration type (from the run)
    Row(anagra::SIMULATION, front::SIMULATION, C::kSimulationMarker),  // simulation marker
    Row(anagra::SUBJECT_TYPE, front::SUBJECT_TYPE, C::kSubjectType),   // 0 natural person, 1 other subject
    Row(anagra::REGIME_CODE, front::REGIME, C::kRegimeCode),           // regime
    Row(anagra::VAT_NUMBER, front::VAT_NUMBER, C::kNumericText),       // VAT number
    Row(anagra::FLAG_31, front::FLAG_31, C::kFlag),
    Row(anagra::FLAG_32, front::FLAG_32, C::kFlag),
};
constexpr CopyRow kNumberRow = Row(anagra::NUMBER_60, front::NUMBER_60, C::kNumericText);
constexpr CopyRow kEmailRow = Row(anagra::EMAIL, front::EMAIL, C::kTextKeepCase);
constexpr CopyRow kPhoneRows[] = {
    Row(anagra::PHONE_PREFIX, front::PHONE_PREFIX, C::kNumericText),  // telephone prefix
    Row(anagra::PHONE, front::PHONE, C::kNumericText),                // telephone number
    Row(anagra::FAX_PREFIX, front::FAX_PREFIX, C::kNumericText),      // fax prefix
    Row(anagra::FAX, front::FAX, C::kNumericText),                    // fax number
};
// Copied only for regime 3 (field 9 holds 3).
constexpr CopyRow kRegime3FlagRow = Row(anagra::FLAG_26, front::FLAG_REGIME3, C::kFlag);

// The main fields a creation registers at its end (field 60 is registered on its copy).
constexpr int16_t kMainRegisterOrder[] = {
    front::TAX_CODE.number,     front::KEY_SUFFIX.number, front::DECL_TYPE.number,    front::SIMULATION.number,
    front::SUBJECT_TYPE.number, front::REGIME.number,     front::VAT_NUMBER.number,   front::FLAG_31.number,
    front::FLAG_32.number,      front::EMAIL.number,      front::PHONE_PREFIX.number, front::PHONE.number,
    front::FAX_PREFIX.number,   front::FAX.number,
};

// ---- Natural person (field 28 is 0), registered in this order ----

constexpr CopyRow kNaturalPersonRows[] = {
    Row(anagra::SURNAME, front::SURNAME, C::kText),                // surname
    Row(anagra::FIRST_NAME, front::FIRST_NAME, C::kText),          // first name
    Row(anagra::BIRTH_DATE, front::BIRTH_DATE, C::kNumericText),   // date of birth
    Row(anagra::SEX, front::SEX, C::kListCharacter),               // sex
    Row(anagra::BIRTH_MUN_CODE, front::BIRTH_MUN_CODE, C::kText),  // municipality-of-birth code
    Row(anagra::BIRTH_MUN, front::BIRTH_MUN, C::kText),            // municipality of birth
    Row(anagra::BIRTH_PROV, front::BIRTH_PROV, C::kText),          // province of birth
};

// ---- Other subject (field 28 is 1), registered in this order ----

constexpr CopyRow kOtherSubjectRows[] = {
    Row(anagra::SUBJECT_NAME, front::SUBJECT_NAME, C::kText),         // name
    Row(anagra::LEGAL_NATURE, front::LEGAL_NATURE, C::kListInteger),  // legal-nature code
};

// ---- Address groups ----

// An ANAGRA address group, relative to its start (offset 0 is its change flag), in the
// order its fields are copied and registered: municipality code, municipality,
// province, address, postcode. Every group is laid out as group 1.
struct AddressPart {
  int16_t source_offset = 0;
  int16_t length = 0;
  Conversion conversion = C::kText;
};
constexpr AddressPart LayoutPart(schema::Field field, Conversion conversion) {
  return {static_cast<int16_t>(field.offset - anagra::G1_CHANGED.offset), field.length, conversion};
}
constexpr AddressPart kAddressLayout[5] = {
    LayoutPart(anagra::G1_MUN_CODE, C::kText),
    LayoutPart(anagra::G1_MUN, C::kText),
    LayoutPart(anagra::G1_PROV, C::kText),
    LayoutPart(anagra::G1_ADDRESS, C::kText),
    LayoutPart(anagra::G1_POSTCODE, C::kNumericText),
};

struct AddressGroup {
  int16_t anagra_start = 0;
  FieldPlace targets[5];  // code, municipality, province, address, postcode
};
constexpr AddressGroup kAddressGroups[3] = {
    // group 1: residence of a natural person
    {anagra::G1_CHANGED.offset,
     {Place(front::G1_MUN_CODE), Place(front::G1_MUN), Place(front::G1_PROV), Place(front::G1_ADDRESS),
      Place(front::G1_POSTCODE)}},
    // groups 2 and 3: other subject
    {anagra::G2_CHANGED.offset,
     {Place(front::G2_MUN_CODE), Place(front::G2_MUN), Place(front::G2_PROV), Place(front::G2_ADDRESS),
      Place(front::G2_POSTCODE)}},
    {anagra::G3_CHANGED.offset,
     {Place(front::G3_MUN_CODE), Place(front::G3_MUN), Place(front::G3_PROV), Place(front::G3_ADDRESS),
      Place(front::G3_POSTCODE)}},
};
constexpr int kNaturalPersonAddress = 0;
constexpr int kOtherSubjectAddresses[] = {1, 2};

// The copy row of part `part` (0..4) of an address group.
constexpr CopyRow AddressRow(const AddressGroup& group, int part) {
  const AddressPart& layout = kAddressLayout[part];
  const FieldPlace& target = group.targets[part];
  return rowcopy::ExportRow(layout.conversion, static_cast<int16_t>(group.anagra_start + layout.source_offset),
                            layout.length, 0, target.offset, target.field, layout.length);
}

// ---- Foreign residence, registered in this order ----

constexpr CopyRow kForeignResidenceRows[] = {
    Row(anagra::FOREIGN_COUNTRY, front::FOREIGN_COUNTRY, C::kPaddedNumericText),  // country code
    Row(anagra::FOREIGN_STATE, front::FOREIGN_STATE, C::kText),            // state, province or county
    Row(anagra::FOREIGN_PLACE, front::FOREIGN_PLACE, C::kText),            // locality
};

// ---- Declarant group, in ANAGRA order ----

constexpr CopyRow kDeclarantRows[] = {
    Row(anagra::DCL_TAX_CODE, front::DCL_TAX_CODE, C::kText),              // tax code
    Row(anagra::DCL_ROLE, front::DCL_ROLE, C::kListInteger),               // role code
    Row(anagra::DCL_SURNAME, front::DCL_SURNAME, C::kText),                // surname
    Row(anagra::DCL_FIRST_NAME, front::DCL_FIRST_NAME, C::kText),          // first name
    Row(anagra::DCL_BIRTH_DATE, front::DCL_BIRTH_DATE, C::kNumericText),   // date of birth
    Row(anagra::DCL_SEX, front::DCL_SEX, C::kListCharacter),               // sex
    Row(anagra::DCL_BIRTH_MUN_CODE, front::DCL_BIRTH_MUN_CODE, C::kText),  // municipality-of-birth code
    Row(anagra::DCL_BIRTH_MUN, front::DCL_BIRTH_MUN, C::kText),            // municipality of birth
    Row(anagra::DCL_BIRTH_PROV, front::DCL_BIRTH_PROV, C::kText),          // province of birth
    Row(anagra::DCL_FLAG_69, front::DCL_FLAG_69, C::kFlag),
    Row(anagra::DCL_DATE_87, front::DCL_DATE_87, C::kNumericText),  // date
    Row(anagra::DCL_DATE_70, front::DCL_DATE_70, C::kNumericText),  // date
    Row(anagra::DCL_DATE_71, front::DCL_DATE_71, C::kNumericText),  // date
    Row(anagra::DCL_FLAG_72, front::DCL_FLAG_72, C::kFlag),
    Row(anagra::DCL_COMPANY_CODE, front::DCL_COMPANY_CODE, C::kNumericText),  // tax code of a declaring company
    Row(anagra::DCL_COMPANY_NAME, front::DCL_COMPANY_NAME, C::kText),         // name of a declaring company
    Row(anagra::DCL_COUNTRY, front::DCL_COUNTRY, C::kPaddedNumericText),             // foreign country code
    Row(anagra::DCL_FOREIGN_83, front::DCL_FOREIGN_83, C::kText),
    Row(anagra::DCL_FOREIGN_84, front::DCL_FOREIGN_84, C::kText),
    Row(anagra::DCL_FOREIGN_85, front::DCL_FOREIGN_85, C::kText),
    Row(anagra::DCL_FOREIGN_86, front::DCL_FOREIGN_86, C::kText),
    Row(anagra::DCL_PHONE_PREFIX, front::DCL_PHONE_PREFIX, C::kNumericText),  // telephone prefix
    Row(anagra::DCL_PHONE, front::DCL_PHONE, C::kNumericText),                // telephone number
};
constexpr int16_t kDeclarantRegisterOrder[] = {
    front::DCL_TAX_CODE.number,     front::DCL_ROLE.number,         front::DCL_COMPANY_CODE.number,
    front::DCL_COMPANY_NAME.number, front::DCL_SURNAME.number,      front::DCL_FIRST_NAME.number,
    front::DCL_BIRTH_DATE.number,   front::DCL_SEX.number,          front::DCL_BIRTH_MUN_CODE.number,
    front::DCL_BIRTH_MUN.number,    front::DCL_BIRTH_PROV.number,   front::DCL_COUNTRY.number,
    front::DCL_FOREIGN_83.number,   front::DCL_FOREIGN_84.number,   front::DCL_FOREIGN_85.number,
    front::DCL_FOREIGN_86.number,   front::DCL_PHONE_PREFIX.number, front::DCL_PHONE.number,
    front::DCL_FLAG_69.number,      front::DCL_DATE_87.number,      front::DCL_DATE_70.number,
    front::DCL_DATE_71.number,      front::DCL_FLAG_72.number,
};

// ---- Person blocks ----

// Block k (0..4): ANAGRA from kPersonAnagraStart + k * kPersonAnagraStride (its change
// flag, then the fields), front page from kPersonFrontStart + k * kPersonFrontStride,
// first progressive kPersonFirstField + k * kPersonFieldStride.
constexpr int kPersonBlocks = 5;
constexpr int16_t kPersonAnagraStart = anagra::P1_CHANGED.offset;
constexpr int16_t kPersonAnagraStride = anagra::P2_CHANGED.offset - anagra::P1_CHANGED.offset;
constexpr int16_t kPersonFrontStart = front::P1_TAX_CODE.offset;
constexpr int16_t kPersonFrontStride = front::P2_TAX_CODE.offset - front::P1_TAX_CODE.offset;
constexpr int16_t kPersonFirstField = front::P1_TAX_CODE.number;
constexpr int16_t kPersonFieldStride = front::P2_TAX_CODE.number - front::P1_TAX_CODE.number;

constexpr RowBase PersonBlockBase(int block) {
  return RowBase{static_cast<int16_t>(kPersonAnagraStart + block * kPersonAnagraStride),
                 static_cast<int16_t>(kPersonFrontStart + block * kPersonFrontStride),
                 static_cast<int16_t>(kPersonFirstField + block * kPersonFieldStride)};
}

// Rows of block 1's fields, relative to the block's start in each record and to its
// first progressive. The address part's postcode and address sit in the opposite order
// in the two records.
constexpr CopyRow PersonRow(schema::Field from, schema::Field to, Conversion conversion) {
  return rowcopy::ExportRow(conversion, static_cast<int16_t>(from.offset - kPersonAnagraStart), from.length, 0,
                            static_cast<int16_t>(to.offset - kPersonFrontStart),
                            static_cast<int16_t>(to.number - kPersonFirstField), to.length);
}
constexpr CopyRow kPersonalRows[] = {
    PersonRow(anagra::P1_TAX_CODE, front::P1_TAX_CODE, C::kText),
    PersonRow(anagra::P1_SURNAME, front::P1_SURNAME, C::kText),
    PersonRow(anagra::P1_FIRST_NAME, front::P1_FIRST_NAME, C::kText),
    PersonRow(anagra::P1_SEX, front::P1_SEX, C::kListCharacter),
    PersonRow(anagra::P1_BIRTH_DATE, front::P1_BIRTH_DATE, C::kNumericText),
    PersonRow(anagra::P1_BIRTH_MUN_CODE, front::P1_BIRTH_MUN_CODE, C::kText),
    PersonRow(anagra::P1_BIRTH_MUN, front::P1_BIRTH_MUN, C::kText),
    PersonRow(anagra::P1_BIRTH_PROV, front::P1_BIRTH_PROV, C::kText),
    PersonRow(anagra::P1_KIND, front::P1_KIND, C::kListInteger),
};
constexpr CopyRow kPersonAddressRows[] = {
    PersonRow(anagra::P1_MUN_CODE, front::P1_MUN_CODE, C::kText),
    PersonRow(anagra::P1_MUN, front::P1_MUN, C::kText),
    PersonRow(anagra::P1_PROV, front::P1_PROV, C::kText),
    PersonRow(anagra::P1_ADDRESS, front::P1_ADDRESS, C::kText),
    PersonRow(anagra::P1_POSTCODE, front::P1_POSTCODE, C::kNumericText),
    PersonRow(anagra::P1_NUM_14, front::P1_NUM_14, C::kNumericText),
    PersonRow(anagra::P1_NUM_15, front::P1_NUM_15, C::kNumericText),
};
// Relative progressives of the address part, in the order they are registered.
constexpr int16_t PersonField(schema::Field field) { return static_cast<int16_t>(field.number - kPersonFirstField); }
constexpr int16_t kPersonAddressRegisterOrder[] = {
    PersonField(front::P1_MUN_CODE), PersonField(front::P1_MUN),     PersonField(front::P1_PROV),
    PersonField(front::P1_POSTCODE), PersonField(front::P1_ADDRESS), PersonField(front::P1_NUM_14),
    PersonField(front::P1_NUM_15),
};

// ---- Declaration status record (table 088) ----

// Field 119: when ANAGRA offset 1893 is "X", the numeric value of offset 1894.
constexpr int16_t kOption119GivenFlag = anagra::GIVEN_119.offset;
constexpr int16_t kOption119Digit = anagra::DIGIT_119.offset;
constexpr FieldPlace kOption119 = Place(schema::status::OPTION_119);
// Field 152 (creation only): when ANAGRA offset 1895 is "X", the digit at 1896 when it
// is one of kOption152Digits, otherwise 0.
constexpr int16_t kOption152GivenFlag = anagra::GIVEN_152.offset;
constexpr int16_t kOption152Digit = anagra::DIGIT_152.offset;
constexpr FieldPlace kOption152 = Place(schema::status::OPTION_152);
constexpr char kOption152Digits[] = "01245";

// The change stamp (every call).
constexpr int16_t kStampDateOffset = schema::status::CHANGE_DATE.offset;  // 8, "DDMMYYYY"
constexpr int16_t kStampTimeOffset = schema::status::CHANGE_TIME.offset;  // 6, "HHMMSS"
constexpr int16_t kStampUserOffset = schema::status::CHANGE_USER.offset;  // the current user's alias
constexpr int16_t kStampUserLength = schema::status::CHANGE_USER.length;

// Option flags set to "X" by a creation: in each group, field base + (i - 1) * size for
// i = 1 .. groups, except the groups listed as skipped (0 = none).
struct OptionGroup {
  int16_t base_field = 0;
  int16_t group_size = 0;
  int16_t groups = 0;
  int16_t skipped[2] = {0, 0};
};
// The fields from `first` to `last`, as far apart as `first` and `second`, but the
// skipped ones.
constexpr OptionGroup EveryOption(schema::Field first, schema::Field second, schema::Field last,
                                  schema::Field skip1 = {}, schema::Field skip2 = {}) {
  const int16_t size = static_cast<int16_t>(second.number - first.number);
  const auto group = [&](schema::Field field) {
    return field.number == 0 ? int16_t{0} : static_cast<int16_t>((field.number - first.number) / size + 1);
  };
  return {first.number, size, group(last), {group(skip1), group(skip2)}};
}
constexpr OptionGroup kOptionGroups[] = {
    EveryOption(schema::status::STATUS_FLAG, schema::status::OPTION_172, schema::status::OPTION_259,
                schema::status::OPTION_175, schema::status::OPTION_187),
    EveryOption(schema::status::OPTION_316, schema::status::OPTION_318, schema::status::OPTION_334),
    EveryOption(schema::status::OPTION_339, schema::status::OPTION_341, schema::status::OPTION_363),
};
// Then, by offset, in this order.
constexpr int16_t kOptionOffsetsSet[] = {
    schema::status::OPTION_271.offset, schema::status::OPTION_274.offset, schema::status::OPTION_382.offset,
    schema::status::OPTION_388.offset, schema::status::OPTION_171.offset, schema::status::OPTION_255.offset,
    schema::status::OPTION_237.offset,
};
constexpr int16_t kOptionOffsetsBlank[] = {
    schema::status::STATUS_FLAG.offset, schema::status::OPTION_170.offset, schema::status::STAMP_VI.offset,
    schema::status::OPTION_254.offset,  schema::status::OPTION_236.offset, schema::status::OPTION_233.offset,
};
// "X" / blank when front-page field 26 is "X", blank / "X" otherwise.
constexpr int16_t kRegime3OptionOffset = schema::status::OPTION_232.offset;
constexpr int16_t kOtherRegimeOptionOffset = schema::status::OPTION_234.offset;
// "X" at the first when front-page field 28 is not 0, else at the second.
constexpr int16_t kOtherSubjectOptionOffset = schema::status::OPTION_390.offset;
constexpr int16_t kNaturalPersonOptionOffset = schema::status::OPTION_391.offset;

// ---- Table 019 ----

// Field 86 := 1 on creation.
constexpr FieldPlace kSectionLCreated = Place(schema::section_l::CREATED);

// ---- Derived key fields ----

// Table 001: the declaration code (field 29 followed by field 8) and the name key (the
// other subject's name, or the surname, a blank and the first name).
struct TextPlace {
  int16_t offset = 0;
  int16_t length = 0;
};
constexpr TextPlace TextOf(schema::Field field) { return {field.offset, field.length}; }
constexpr TextPlace kTaxCodeText = TextOf(front::TAX_CODE);
constexpr TextPlace kKeySuffixText = TextOf(front::KEY_SUFFIX);
constexpr TextPlace kSubjectNameText = TextOf(front::SUBJECT_NAME);
constexpr TextPlace kSurnameText = TextOf(front::SURNAME);
constexpr TextPlace kFirstNameText = TextOf(front::FIRST_NAME);
constexpr int16_t kDeclarationCodeOffset = front::KEY_DECL_CODE.offset;
constexpr int16_t kDeclarationCodeLength = front::KEY_DECL_CODE.length;
constexpr int16_t kNameKeyOffset = front::KEY_NAME.offset;
constexpr int16_t kNameKeyLength = front::KEY_NAME.length;
// Tables 056 and 065: the declaration number and where the front page's name key goes.
constexpr int16_t kKeyCopyTable56 = schema::name_key_copy_16::kTable;
constexpr int16_t kKeyCopyTable65 = schema::name_key_copy_23::kTable;
constexpr int16_t kKeyCopyNumberOffset = schema::name_key_copy_16::DECL_NUM.offset;
constexpr int16_t kKeyCopyNumberLength = schema::name_key_copy_16::DECL_NUM.length;
static_assert(schema::name_key_copy_23::DECL_NUM.offset == kKeyCopyNumberOffset);
constexpr int16_t kKeyCopyNameOffset56 = schema::name_key_copy_16::KEY_NAME.offset;
constexpr int16_t kKeyCopyNameOffset65 = schema::name_key_copy_23::KEY_NAME.offset;
constexpr int16_t kFrontPageNameKey = 2;

}  // namespace frontpage
