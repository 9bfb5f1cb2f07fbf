// Where every front-page value comes from and goes to: the ANAGRA record (export table
// 801), the front-page record (table 001, the declaration list), the declaration status
// record (table 088) and the one field of table 019. Offsets are 0-based byte offsets
// in the stored records, lengths in bytes, fields the progressives of the target table
// in the field dictionary (the register and the value lists name fields by them).
#pragma once

#include <array>
#include <cstdint>

#include "frontpage/row_copy.h"

namespace frontpage {

constexpr int16_t kFrontPageTable = 1;
constexpr int16_t kSectionLTable = 19;
constexpr int16_t kStatusTable = 88;
constexpr int16_t kAnagraTable = 801;

// The tables a front page writes, in the order they are stored.
constexpr std::array<int16_t, 3> kFrontPageTables = {kFrontPageTable, kStatusTable, kSectionLTable};

using C = Conversion;

// ---- ANAGRA change flags ("X": the group is copied again by an update) ----

constexpr int16_t kNumberChangeFlag = 38;            // field 60
constexpr int16_t kForeignResidenceChangeFlag = 496;
constexpr int16_t kDeclarantChangeFlag = 544;
// The address groups and the person blocks carry theirs at their first byte.

// ---- Front-page places read back by the rules ----

struct FieldPlace {
  int16_t offset = 0;
  int16_t field = 0;
};

constexpr FieldPlace kRegime = {74, 9};         // 2-byte integer 1..3
constexpr FieldPlace kSubjectType = {138, 28};  // 2-byte integer 0 or 1
constexpr FieldPlace kRegime3Flag = {136, 26};  // one character

// ---- Main fields, in the order they are written ----
// (ANAGRA offset, length -> front-page offset, length, field, conversion)

constexpr CopyRow kIdentityRows[] = {
    {3, 16, 140, 16, 29, C::kLeftTrimmedText},  // tax code
    {19, 1, 73, 1, 8, C::kText},                // key suffix
    {0, 0, 102, 2, 14, C::kDeclarationType},    // declaration type (from the run)
    {21, 1, 133, 1, 24, C::kSimulationMarker},  // simulation marker
    {22, 1, 138, 2, 28, C::kSubjectType},       // 0 natural person, 1 other subject
    {23, 1, 74, 2, 9, C::kRegimeCode},          // regime
    {25, 11, 156, 11, 30, C::kNumericText},     // VAT number
    {36, 1, 167, 1, 31, C::kFlag},
    {37, 1, 168, 1, 32, C::kFlag},
};
constexpr CopyRow kNumberRow = {39, 8, 593, 8, 60, C::kNumericText};
constexpr CopyRow kEmailRow = {47, 50, 169, 50, 33, C::kTextKeepCase};
constexpr CopyRow kPhoneRows[] = {
    {97, 4, 565, 4, 56, C::kNumericText},    // telephone prefix
    {101, 10, 569, 10, 57, C::kNumericText}, // telephone number
    {111, 4, 579, 4, 58, C::kNumericText},   // fax prefix
    {115, 10, 583, 10, 59, C::kNumericText}, // fax number
};
// Copied only for regime 3 (field 9 holds 3).
constexpr CopyRow kRegime3FlagRow = {24, 1, 136, 1, 26, C::kFlag};

// The main fields a creation registers at its end (field 60 is registered on its copy).
constexpr int16_t kMainRegisterOrder[] = {29, 8, 14, 24, 28, 9, 30, 31, 32, 33, 56, 57, 58, 59};

// ---- Natural person (field 28 is 0), registered in this order ----

constexpr CopyRow kNaturalPersonRows[] = {
    {125, 24, 266, 24, 37, C::kText},          // surname
    {149, 20, 290, 20, 38, C::kText},          // first name
    {169, 8, 310, 8, 39, C::kNumericText},     // date of birth
    {177, 1, 318, 1, 40, C::kListCharacter},   // sex
    {178, 4, 319, 4, 41, C::kText},            // municipality-of-birth code
    {182, 40, 323, 40, 42, C::kText},          // municipality of birth
    {222, 2, 363, 2, 43, C::kText},            // province of birth
};

// ---- Other subject (field 28 is 1), registered in this order ----

constexpr CopyRow kOtherSubjectRows[] = {
    {294, 60, 365, 60, 44, C::kText},        // name
    {354, 2, 425, 2, 45, C::kListInteger},   // legal-nature code
};

// ---- Address groups ----

// An ANAGRA address group, relative to its start (offset 0 is its change flag), in the
// order its fields are copied and registered: municipality code, municipality,
// province, address, postcode.
struct AddressPart {
  int16_t source_offset = 0;
  int16_t length = 0;
  Conversion conversion = C::kText;
};
constexpr AddressPart kAddressLayout[5] = {
    {1, 4, C::kText}, {5, 28, C::kText}, {33, 2, C::kText}, {35, 30, C::kText}, {65, 5, C::kNumericText},
};

struct AddressGroup {
  int16_t anagra_start = 0;
  FieldPlace targets[5];  // code, municipality, province, address, postcode
};
constexpr AddressGroup kAddressGroups[3] = {
    // group 1: residence of a natural person
    {224, {{955, 91}, {959, 92}, {987, 93}, {920, 89}, {950, 90}}},
    // groups 2 and 3: other subject
    {356, {{496, 51}, {500, 52}, {528, 53}, {530, 54}, {560, 55}}},
    {426, {{462, 48}, {466, 49}, {494, 50}, {427, 46}, {457, 47}}},
};
constexpr int kNaturalPersonAddress = 0;
constexpr int kOtherSubjectAddresses[] = {1, 2};

// The copy row of part `part` (0..4) of an address group.
constexpr CopyRow AddressRow(const AddressGroup& group, int part) {
  const AddressPart& layout = kAddressLayout[part];
  const FieldPlace& target = group.targets[part];
  return CopyRow{static_cast<int16_t>(group.anagra_start + layout.source_offset), layout.length, target.offset,
                 layout.length, target.field, layout.conversion};
}

// ---- Foreign residence, registered in this order ----

constexpr CopyRow kForeignResidenceRows[] = {
    {497, 3, 219, 3, 34, C::kZeroPadded},  // country code
    {500, 24, 222, 24, 35, C::kText},      // state, province or county
    {524, 20, 246, 20, 36, C::kText},      // locality
};

// ---- Declarant group, in ANAGRA order ----

constexpr CopyRow kDeclarantRows[] = {
    {545, 16, 641, 16, 66, C::kText},          // tax code
    {561, 2, 668, 2, 68, C::kListInteger},     // role code
    {563, 24, 688, 24, 73, C::kText},          // surname
    {587, 20, 712, 20, 74, C::kText},          // first name
    {607, 8, 733, 8, 76, C::kNumericText},     // date of birth
    {615, 1, 732, 1, 75, C::kListCharacter},   // sex
    {616, 4, 741, 4, 77, C::kText},            // municipality-of-birth code
    {620, 40, 745, 40, 78, C::kText},          // municipality of birth
    {660, 2, 785, 2, 79, C::kText},            // province of birth
    {662, 1, 670, 1, 69, C::kFlag},
    {663, 8, 911, 8, 87, C::kNumericText},     // date
    {671, 8, 671, 8, 70, C::kNumericText},     // date
    {679, 8, 679, 8, 71, C::kNumericText},     // date
    {687, 1, 687, 1, 72, C::kFlag},
    {688, 11, 657, 11, 67, C::kNumericText},   // tax code of a declaring company
    {699, 60, 2218, 60, 206, C::kText},        // name of a declaring company
    {759, 3, 801, 3, 82, C::kZeroPadded},      // foreign country code
    {762, 24, 804, 24, 83, C::kText},
    {786, 24, 828, 24, 84, C::kText},
    {810, 24, 852, 24, 85, C::kText},
    {834, 35, 876, 35, 86, C::kText},
    {869, 4, 787, 4, 80, C::kNumericText},     // telephone prefix
    {873, 10, 791, 10, 81, C::kNumericText},   // telephone number
};
constexpr int16_t kDeclarantRegisterOrder[] = {66, 68, 67, 206, 73, 74, 76, 75, 77, 78, 79, 82,
                                               83, 84, 85, 86, 80, 81, 69, 87, 70, 71, 72};

// ---- Person blocks ----

// Block k (0..4): ANAGRA from kPersonAnagraStart + k * kPersonAnagraStride (its change
// flag, then the fields), front page from kPersonFrontStart + k * kPersonFrontStride,
// first progressive kPersonFirstField + k * kPersonFieldStride.
constexpr int kPersonBlocks = 5;
constexpr int16_t kPersonAnagraStart = 883;
constexpr int16_t kPersonAnagraStride = 202;
constexpr int16_t kPersonFrontStart = 1036;
constexpr int16_t kPersonFrontStride = 242;
constexpr int16_t kPersonFirstField = 105;
constexpr int16_t kPersonFieldStride = 21;

constexpr RowBase PersonBlockBase(int block) {
  return RowBase{static_cast<int16_t>(kPersonAnagraStart + block * kPersonAnagraStride),
                 static_cast<int16_t>(kPersonFrontStart + block * kPersonFrontStride),
                 static_cast<int16_t>(kPersonFirstField + block * kPersonFieldStride)};
}

// Relative to the block's start in each record and to its first progressive. The
// address part's postcode and address sit in the opposite order in the two records.
constexpr CopyRow kPersonalRows[] = {
    {1, 16, 0, 16, 0, C::kText},            // tax code
    {17, 38, 16, 38, 1, C::kText},          // surname
    {55, 20, 54, 20, 2, C::kText},          // first name
    {75, 1, 74, 1, 3, C::kListCharacter},   // sex
    {76, 8, 75, 8, 4, C::kNumericText},     // date of birth
    {84, 4, 83, 4, 5, C::kText},            // municipality-of-birth code
    {88, 28, 87, 28, 6, C::kText},          // municipality of birth
    {116, 2, 115, 2, 7, C::kText},          // province of birth
    {118, 1, 117, 2, 8, C::kListInteger},
};
constexpr CopyRow kPersonAddressRows[] = {
    {119, 4, 119, 4, 9, C::kText},           // municipality code
    {123, 28, 123, 28, 10, C::kText},        // municipality
    {151, 2, 151, 2, 11, C::kText},          // province
    {158, 30, 153, 30, 12, C::kText},        // address
    {153, 5, 183, 5, 13, C::kNumericText},   // postcode
    {188, 4, 188, 4, 14, C::kNumericText},
    {192, 10, 192, 10, 15, C::kNumericText},
};
// Relative progressives of the address part, in the order they are registered.
constexpr int16_t kPersonAddressRegisterOrder[] = {9, 10, 11, 13, 12, 14, 15};

// ---- Declaration status record (table 088) ----

// Field 119: when ANAGRA offset 1893 is "X", the numeric value of offset 1894.
constexpr int16_t kOption119GivenFlag = 1893;
constexpr int16_t kOption119Digit = 1894;
constexpr FieldPlace kOption119 = {177, 119};
// Field 152 (creation only): when ANAGRA offset 1895 is "X", the digit at 1896 when it
// is one of kOption152Digits, otherwise 0.
constexpr int16_t kOption152GivenFlag = 1895;
constexpr int16_t kOption152Digit = 1896;
constexpr FieldPlace kOption152 = {338, 152};
constexpr char kOption152Digits[] = "01245";

// The change stamp (every call).
constexpr int16_t kStampDateOffset = 23;   // 8, "DDMMYYYY"
constexpr int16_t kStampTimeOffset = 31;   // 6, "HHMMSS"
constexpr int16_t kStampUserOffset = 37;   // 10, the current user's alias
constexpr int16_t kStampUserLength = 10;

// Option flags set to "X" by a creation: in each group, field base + (i - 1) * size for
// i = 1 .. groups, except the groups listed as skipped (0 = none).
struct OptionGroup {
  int16_t base_field = 0;
  int16_t group_size = 0;
  int16_t groups = 0;
  int16_t skipped[2] = {0, 0};
};
constexpr OptionGroup kOptionGroups[] = {
    {169, 3, 31, {3, 7}},  // fields 169, 172, 178, ..., 259
    {316, 2, 10, {0, 0}},  // fields 316, 318, ..., 334
    {339, 2, 13, {0, 0}},  // fields 339, 341, ..., 363
};
// Then, by offset, in this order.
constexpr int16_t kOptionOffsetsSet[] = {494, 497, 1703, 1815, 394, 478, 460};
constexpr int16_t kOptionOffsetsBlank[] = {392, 393, 476, 477, 459, 456};
// "X" / blank when front-page field 26 is "X", blank / "X" otherwise.
constexpr int16_t kRegime3OptionOffset = 455;
constexpr int16_t kOtherRegimeOptionOffset = 457;
// "X" at the first when front-page field 28 is not 0, else at the second.
constexpr int16_t kOtherSubjectOptionOffset = 1817;
constexpr int16_t kNaturalPersonOptionOffset = 1818;

// ---- Table 019 ----

// Field 86 := 1 on creation.
constexpr FieldPlace kSectionLCreated = {535, 86};

// ---- Derived key fields ----

// Table 001: the declaration code (field 29 followed by field 8) and the name key (the
// other subject's name, or the surname, a blank and the first name).
struct TextPlace {
  int16_t offset = 0;
  int16_t length = 0;
};
constexpr TextPlace kTaxCodeText = {140, 16};      // field 29
constexpr TextPlace kKeySuffixText = {73, 1};      // field 8
constexpr TextPlace kSubjectNameText = {365, 60};  // field 44
constexpr TextPlace kSurnameText = {266, 24};      // field 37
constexpr TextPlace kFirstNameText = {290, 20};    // field 38
constexpr int16_t kDeclarationCodeOffset = 56;
constexpr int16_t kDeclarationCodeLength = 17;
constexpr int16_t kNameKeyOffset = 16;
constexpr int16_t kNameKeyLength = 40;
// Tables 056 and 065: the declaration number and where the front page's name key goes.
constexpr int16_t kKeyCopyTable56 = 56;
constexpr int16_t kKeyCopyTable65 = 65;
constexpr int16_t kKeyCopyNumberOffset = 12;
constexpr int16_t kKeyCopyNumberLength = 4;
constexpr int16_t kKeyCopyNameOffset56 = 16;
constexpr int16_t kKeyCopyNameOffset65 = 23;
constexpr int16_t kFrontPageNameKey = 2;

}  // namespace frontpage
