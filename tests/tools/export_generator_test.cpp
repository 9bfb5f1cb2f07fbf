/*
 * Tests GenerateExport, which writes fixed-length record files for tables 801 to 807 from an
 * ExportLayout loaded once from the source tree's data folder. It also tests the export file-list
 * parser, the layout's check on a dictionary, and the gen-export command. Records are cut at the
 * layout's record length plus a two-byte CR LF. Fixed offsets hold the declaration code (3 to 19),
 * the type digit (20) and, in table 802, the module kind (22) and module number (23 to 26). Tax
 * codes and VAT numbers are rechecked with local check-digit arithmetic. Runs with faults are
 * compared with clean runs of the same seed, in which the faults appear only as extra records.
 * Command tests run under a temporary root whose drive letters map to folders.
 */
#include "export_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "support/temp_root.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// Loads the layout on first use and shares it across tests. If loading fails, loaded stays false,
// so each later call tries again and reports the failure inside the calling test.
const ExportLayout& Layout() {
  static ExportLayout layout;
  static bool loaded = false;
  if (!loaded) {
    std::string error;
    loaded = LoadExportLayout(std::string(DATMOVE_SOURCE_DIR) + "/data", &layout, &error);
    EXPECT_TRUE(loaded) << error;
  }
  return layout;
}

struct Generated {
  // Generated bytes of each file, keyed by table number.
  std::map<int, std::string> files;
  ExportSummary summary;
};

// The seed makes output reproducible. faults is the number planted per fault kind, as the fault
// test counts it, and tables defaults to all seven files.
Generated Generate(int taxpayers, uint32_t seed, int faults = 0,
                   std::vector<int> tables = {801, 802, 803, 804, 805, 806, 807}) {
  ExportGeneratorOptions options;
  options.taxpayers = taxpayers;
  options.seed = seed;
  options.faults = faults;
  options.tables = std::move(tables);
  Generated generated;
  std::string error;
  EXPECT_TRUE(GenerateExport(Layout(), options, &generated.files, &generated.summary, &error)) << error;
  return generated;
}

// The records of a file, each without its line end.
std::vector<std::string> Records(int table, const std::string& bytes) {
  // Each record is followed by two line-end bytes, and only whole records are taken, so trailing
  // partial bytes are dropped. With length 20, records start at 0, 22 and 44 of a 66-byte file.
  const size_t length = static_cast<size_t>(Layout().RecordLength(table));
  std::vector<std::string> records;
  for (size_t at = 0; at + length + 2 <= bytes.size(); at += length + 2) records.push_back(bytes.substr(at, length));
  return records;
}

// Strips spaces only, at both ends; an all-space or empty text gives "".
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Code is the 17-byte declaration code at offset 3. Type reads the digit at 20, and ModuleKind
// reads the digit at 22 of a 802 record. ModuleNumber reads the 4 characters at 23 with atoi, so
// blanks there give 0.
std::string Code(const std::string& record) { return record.substr(3, 17); }
int Type(const std::string& record) { return record[20] - '0'; }
int ModuleKind(const std::string& ivadat) { return ivadat[22] - '0'; }
int ModuleNumber(const std::string& ivadat) { return std::atoi(ivadat.substr(23, 4).c_str()); }

// An empty text does not count as all digits.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The check character of a 16-character tax code, computed independently of the
// generator from the published odd/even tables.
bool TaxCodeChecks(const std::string& code) {
  // First checks the letter/digit shape, then the month letter at position 8 and the day at 9 to
  // 10 (1 to 31, or 41 to 71). The check letter is 'A' plus the 15-character sum modulo 26. A sum
  // of 27, for example, needs 'B'.
  static const std::string kPattern = "LLLLLLDDLDDLDDDL";
  if (code.size() != 16) return false;
  for (size_t i = 0; i < 16; ++i) {
    bool letter = code[i] >= 'A' && code[i] <= 'Z';
    bool digit = code[i] >= '0' && code[i] <= '9';
    if (kPattern[i] == 'L' ? !letter : !digit) return false;
  }
  if (std::string("ABCDEHLMPRST").find(code[8]) == std::string::npos) return false;
  int day = std::atoi(code.substr(9, 2).c_str());
  if (!((day >= 1 && day <= 31) || (day >= 41 && day <= 71))) return false;
  static const int kOdd[36] = {1,  0,  5,  7,  9,  13, 15, 17, 19, 21,                                     // 0-9
                               1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14,  // A-T
                               16, 10, 22, 25, 24, 23};                                                    // U-Z
  int sum = 0;
  for (size_t i = 0; i < 15; ++i) {
    char c = code[i];
    // kOdd is indexed by digits 0 to 9, then letters A to Z at 10 to 35. Even 0-based positions
    // add the kOdd entry; odd positions add the digit value, or the letter's offset from 'A'.
    int index = (c >= '0' && c <= '9') ? c - '0' : 10 + c - 'A';
    int even_value = (c >= '0' && c <= '9') ? c - '0' : c - 'A';
    sum += (i % 2 == 0) ? kOdd[index] : even_value;
  }
  return code[15] == 'A' + sum % 26;
}

// Over the first 10 digits, digits at odd 0-based positions are doubled, with 9 subtracted when
// the result exceeds 9: a 7 gives 14 and then 5. The check digit makes the total a multiple of 10,
// so a sum of 30 needs 0 and a sum of 34 needs 6.
bool VatNumberChecks(const std::string& number) {
  if (number.size() != 11 || !AllDigits(number)) return false;
  int sum = 0;
  for (size_t i = 0; i < 10; ++i) {
    int digit = number[i] - '0';
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return number[10] - '0' == (10 - sum % 10) % 10;
}

// An export amount: optional "-", digits, "." and two decimals, filling the field.
bool IsAmountText(const std::string& text) {
  // The shape is at least 4 characters with a dot third from the end. Everything before the dot,
  // after an optional minus, must be digits, so a space-padded amount such as " 12.50" is refused
  // while "-000012.50" passes.
  if (text.size() < 4 || text[text.size() - 3] != '.') return false;
  std::string whole = text.substr(0, text.size() - 3);
  if (whole[0] == '-') whole = whole.substr(1);
  return AllDigits(whole) && AllDigits(text.substr(text.size() - 2));
}

// Spaces, zeros and dots cover both blank fields and zero amounts such as "0000.00"; an empty text
// also passes.
bool IsZeroOrBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '0' || c == '.'; });
}

TEST(ExportGeneratorTest, EveryFileIsAWholeNumberOfFixedLengthLines) {
  Generated g = Generate(40, 7, 2);
  ASSERT_EQ(g.files.size(), 7u);
  for (const auto& [table, bytes] : g.files) {
    SCOPED_TRACE(ExportFileName(table));
    const size_t line = static_cast<size_t>(Layout().RecordLength(table)) + 2;
    // A record length of at least 1 keeps the modulus and division below meaningful.
    ASSERT_GT(line, 2u);
    EXPECT_EQ(bytes.size() % line, 0u);
    // The summary's record count includes the planted faulty lines.
    EXPECT_EQ(static_cast<int64_t>(bytes.size() / line), g.summary.records[table]);
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    for (size_t at = 0; at < bytes.size(); at += line) {
      std::string record = bytes.substr(at, line);
      ASSERT_EQ(record.substr(line - 2), "\r\n") << "record at " << at;
      // Besides ending in CR LF, no CR or LF may appear earlier in the record.
      ASSERT_EQ(record.find_first_of("\r\n"), line - 2) << "line end inside the record at " << at;
    }
  }
  // A realistic export: persons and companies, every regime, detail records.
  EXPECT_GT(g.summary.persons, 0);
  EXPECT_GT(g.summary.companies, 0);
  for (int regime = 0; regime < 3; ++regime) EXPECT_GT(g.summary.taxpayers_by_regime[regime], 0);
  EXPECT_GT(g.summary.intercalari, 0);
  for (int table = 803; table <= 807; ++table) EXPECT_GT(g.summary.records[table], 0) << table;
}

TEST(ExportGeneratorTest, LeadingFieldsOfRegularRecordsAreValid) {
  // In ANAGRA, offset 22 is '0' for persons, who carry a 16-character tax code. Companies carry
  // '1' and an 11-digit VAT number padded with 5 spaces. The 11 digits at offset 25 must pass the
  // VAT check for everyone.
  Generated g = Generate(60, 3);
  std::set<std::string> codes;
  int persons = 0, companies = 0;
  for (const std::string& anagra : Records(801, g.files[801])) {
    std::string tax_code = Trim(anagra.substr(3, 16));
    if (anagra[22] == '0') {
      ++persons;
      EXPECT_TRUE(TaxCodeChecks(tax_code)) << tax_code;
    } else {
      ++companies;
      EXPECT_EQ(anagra[22], '1');
      EXPECT_TRUE(VatNumberChecks(tax_code)) << tax_code;
      EXPECT_EQ(anagra.substr(3, 16), tax_code + "     ");
    }
    // Every taxpayer's 17-byte declaration code must be unique.
    EXPECT_TRUE(codes.insert(Code(anagra)).second) << "tax code twice: " << tax_code;
    EXPECT_TRUE(VatNumberChecks(anagra.substr(25, 11))) << anagra.substr(25, 11);
  }
  EXPECT_EQ(persons, g.summary.persons);
  EXPECT_EQ(companies, g.summary.companies);

  // Every record of every file must name an ANAGRA taxpayer, carry a type from 0 to 4, and have a
  // blank or capital letter at offset 21.
  for (const auto& [table, bytes] : g.files) {
    SCOPED_TRACE(ExportFileName(table));
    for (const std::string& record : Records(table, bytes)) {
      EXPECT_TRUE(codes.count(Code(record))) << Code(record);
      EXPECT_GE(Type(record), 0);
      EXPECT_LE(Type(record), 4);
      EXPECT_TRUE(record[21] == ' ' || (record[21] >= 'A' && record[21] <= 'Z'));
      if (table == 802) {
        EXPECT_TRUE(std::string(" XTM").find(record[27]) != std::string::npos);
        EXPECT_TRUE(AllDigits(record.substr(22, 5)));
      }
      if (table == 805) {
        EXPECT_TRUE(std::string(" XTM").find(record[22]) != std::string::npos);
      }
    }
  }
}

TEST(ExportGeneratorTest, RegimesAndModuleKindsAgreeBetweenAnagraAndIvadat) {
  // Offset 23 of ANAGRA holds the regime as '0' to '2'. It is kept per code, together with the
  // type, to check against IVADAT.
  Generated g = Generate(80, 11);
  std::map<std::string, char> regime_code;  // declaration code -> ANAGRA offset 23
  std::map<std::string, int> anagra_type;
  for (const std::string& anagra : Records(801, g.files[801])) {
    regime_code[Code(anagra)] = anagra[23];
    anagra_type[Code(anagra)] = Type(anagra);
    EXPECT_TRUE(anagra[23] >= '0' && anagra[23] <= '2');
  }
  std::map<std::string, int> main_modules;
  std::map<std::pair<std::string, int>, int> intercalare_kind;
  for (const std::string& ivadat : Records(802, g.files[802])) {
    const std::string code = Code(ivadat);
    ASSERT_TRUE(regime_code.count(code)) << code;
    EXPECT_EQ(Type(ivadat), anagra_type[code]);
    const int kind = ModuleKind(ivadat);
    const int number = ModuleNumber(ivadat);
    // Kinds 0 to 2 are the main module and must equal the regime digit with number 0. Kinds 3 and
    // 4 are intercalari, allowed only for regime '2', numbered from 1, and unique per code and
    // number.
    if (kind <= 2) {
      EXPECT_EQ(kind, regime_code[code] - '0') << code;
      EXPECT_EQ(number, 0);
      ++main_modules[code];
    } else {
      EXPECT_EQ(regime_code[code], '2') << "intercalare of a taxpayer not of regime 3: " << code;
      EXPECT_TRUE(kind == 3 || kind == 4);
      EXPECT_GE(number, 1);
      auto [it, inserted] = intercalare_kind.emplace(std::make_pair(code, number), kind);
      EXPECT_TRUE(inserted) << "module " << number << " of " << code << " twice";
    }
    // No value that the module kind's mask refuses: such fields hold zero or blanks.
    for (const SourceField& field : Layout().Fields(802)) {
      // Fields from progressive 11 on must be blank or zero when their mask lacks the bit of the
      // record's kind. For example, mask 3 has bits 0 and 1, so a kind-3 record (bit 8) must leave
      // that field empty.
      if (field.progressive < 11 || (field.mask & (1 << kind)) != 0) continue;
      EXPECT_TRUE(IsZeroOrBlank(ivadat.substr(static_cast<size_t>(field.offset), static_cast<size_t>(field.length))))
          << "field " << field.progressive << " of a kind-" << kind << " record of " << code;
    }
  }
  for (const auto& [code, count] : main_modules) EXPECT_EQ(count, 1) << code;
  // Each ANAGRA taxpayer has exactly one main module, and no IVADAT code is missing from ANAGRA.
  EXPECT_EQ(main_modules.size(), regime_code.size());
  std::set<int> kinds;
  for (const auto& [key, kind] : intercalare_kind) kinds.insert(kind);
  // Both intercalare kinds must occur somewhere in the export.
  EXPECT_EQ(kinds, (std::set<int>{3, 4}));
}

TEST(ExportGeneratorTest, AmountsAreDigitStringsWithTwoDecimals) {
  Generated g = Generate(30, 5);
  int nonzero = 0, negative = 0;
  for (const auto& [table, bytes] : g.files) {
    for (const std::string& record : Records(table, bytes)) {
      for (const SourceField& field : Layout().Fields(table)) {
        // Only type-2 fields of length 12 or 15 past progressive 6 are treated as amounts.
        if (field.type != 2 || (field.length != 12 && field.length != 15) || field.progressive <= 6) continue;
        std::string text = record.substr(static_cast<size_t>(field.offset), static_cast<size_t>(field.length));
        ASSERT_TRUE(IsAmountText(text)) << ExportFileName(table) << " field " << field.progressive << " '" << text
                                        << "'";
        if (!IsZeroOrBlank(text)) ++nonzero;
        if (text[0] == '-') ++negative;
      }
    }
  }
  // The thresholds make sure amounts are mostly filled in and include negative ones.
  EXPECT_GT(nonzero, 1000);
  EXPECT_GT(negative, 0);
}

TEST(ExportGeneratorTest, SameSeedSameBytesAndFilesDoNotDependOnEachOther) {
  Generated first = Generate(50, 42, 1);
  Generated again = Generate(50, 42, 1);
  EXPECT_EQ(first.files, again.files);
  Generated other = Generate(50, 43, 1);
  EXPECT_NE(first.files[801], other.files[801]);
  EXPECT_NE(first.files[802], other.files[802]);

  // Choosing fewer files leaves the bytes of the chosen ones alone.
  Generated two = Generate(50, 42, 1, {802, 801});
  ASSERT_EQ(two.files.size(), 2u);
  EXPECT_EQ(two.files[801], first.files[801]);
  EXPECT_EQ(two.files[802], first.files[802]);

  // Faults are extra lines: the clean export is what remains without them.
  Generated clean = Generate(50, 42, 0);
  for (int table = 801; table <= 807; ++table) {
    std::vector<std::string> with = Records(table, first.files[table]);
    std::vector<std::string> without = Records(table, clean.files[table]);
    // Greedy subsequence match: the clean records must appear in the same order within the faulty
    // file. With [a, x, b] against [a, b], next reaches 2.
    size_t next = 0;
    for (const std::string& record : with)
      if (next < without.size() && record == without[next]) ++next;
    EXPECT_EQ(next, without.size()) << ExportFileName(table);
  }
}

TEST(ExportGeneratorTest, EachFaultKindIsPlantedAndRecognisable) {
  const int kPerKind = 2;
  // Same seed and taxpayers, with and without faults; the clean run is the reference for what
  // counts as an extra record.
  Generated g = Generate(40, 9, kPerKind);
  Generated clean = Generate(40, 9, 0);

  std::map<std::string, char> regime_code;
  std::map<std::string, int> anagra_type;
  for (const std::string& anagra : Records(801, clean.files[801])) {
    regime_code[Code(anagra)] = anagra[23];
    // A taxpayer of type 0 is recorded as type 1, so a type-1 record of theirs is not recognised
    // as another type.
    anagra_type[Code(anagra)] = Type(anagra) == 0 ? 1 : Type(anagra);
  }
  // A multiset, because identical records may repeat within a file and each must be removed only
  // once.
  std::map<int, std::multiset<std::string>> clean_records;
  for (const auto& [table, bytes] : clean.files)
    for (const std::string& record : Records(table, bytes)) clean_records[table].insert(record);
  std::map<std::pair<std::string, int>, int> stored_kind;
  for (const std::string& ivadat : Records(802, clean.files[802]))
    if (ModuleKind(ivadat) >= 3) stored_kind[{Code(ivadat), ModuleNumber(ivadat)}] = ModuleKind(ivadat);
  // A non-blank value in field 802.50 of an intercalare record is what the mask-refused recogniser
  // looks for.
  const SourceField* main_only = Layout().Field(802, 50);
  ASSERT_NE(main_only, nullptr);

  using Test = std::function<bool(int table, const std::string& record)>;
  // Checks only the length of the trimmed first 16 characters: 11 when the code starts with a
  // digit, otherwise 16. Check digits are not verified.
  auto valid_code = [](const std::string& code) {
    std::string tax = Trim(code.substr(0, 16));
    return !tax.empty() && tax.size() == ((tax[0] >= '0' && tax[0] <= '9') ? 11u : 16u);
  };
  // Each recogniser tells whether an extra record looks like one fault kind. The recognisers can
  // overlap, so the count below only needs to reach the planted number.
  const std::map<ExportFault, Test> recognise = {
      {ExportFault::kBlankCode, [](int, const std::string& r) { return Code(r) == std::string(17, ' '); }},
      {ExportFault::kInvalidTaxCode,
       [&](int, const std::string& r) { return Code(r) != std::string(17, ' ') && !valid_code(Code(r)); }},
      {ExportFault::kTypeFiveOrMore, [&](int, const std::string& r) { return valid_code(Code(r)) && Type(r) >= 5; }},
      {ExportFault::kUnknownTaxpayer,
       [&](int, const std::string& r) { return valid_code(Code(r)) && !regime_code.count(Code(r)); }},
      {ExportFault::kOtherType,
       [&](int, const std::string& r) {
         return regime_code.count(Code(r)) && Type(r) >= 1 && Type(r) <= 4 && Type(r) != anagra_type[Code(r)];
       }},
      {ExportFault::kRegimeMismatch,
       [&](int table, const std::string& r) {
         // In ANAGRA, the regime byte differs from the clean one; in IVADAT, a main module's kind
         // differs from the regime digit.
         if (!regime_code.count(Code(r)) || Type(r) >= 5) return false;
         if (table == 801) return r[23] != regime_code[Code(r)];
         return table == 802 && ModuleKind(r) <= 2 && ModuleKind(r) != regime_code[Code(r)] - '0';
       }},
      {ExportFault::kMaskRefused,
       [&](int table, const std::string& r) {
         return table == 802 && ModuleKind(r) >= 3 &&
                !IsZeroOrBlank(
                    r.substr(static_cast<size_t>(main_only->offset), static_cast<size_t>(main_only->length)));
       }},
      {ExportFault::kIntercalareZero,
       [&](int table, const std::string& r) { return table == 802 && ModuleKind(r) >= 3 && ModuleNumber(r) == 0; }},
      {ExportFault::kIntercalareOtherKind,
       [&](int table, const std::string& r) {
         if (table != 802) return false;
         auto found = stored_kind.find({Code(r), ModuleNumber(r)});
         return ModuleKind(r) >= 3 && found != stored_kind.end() && found->second != ModuleKind(r);
       }},
  };
  // The files where a fault kind is planted, and the row kind that the summary must give for it.
  struct Expected {
    ExportFault kind;
    std::set<int> tables;
    int row_kind;  // in the import log; the anti-avoidance files add 100
  };
  const Expected kExpected[] = {
      {ExportFault::kBlankCode, {801, 802, 803, 804, 805, 806, 807}, 0},
      {ExportFault::kInvalidTaxCode, {801, 802, 803, 804, 805, 806, 807}, 10},
      {ExportFault::kTypeFiveOrMore, {801, 802, 803, 804, 805, 806, 807}, 12},
      {ExportFault::kUnknownTaxpayer, {802, 803, 804, 805, 806, 807}, 5},
      {ExportFault::kOtherType, {801, 802, 803, 804, 805, 806, 807}, 13},
      {ExportFault::kRegimeMismatch, {801, 802}, 3},
      {ExportFault::kMaskRefused, {802}, 2},
      {ExportFault::kIntercalareZero, {802}, 11},
      {ExportFault::kIntercalareOtherKind, {802}, 6},
  };
  for (const Expected& expected : kExpected) {
    for (int table = 801; table <= 807; ++table) {
      SCOPED_TRACE(ExportFaultName(expected.kind) + " in " + ExportFileName(table));
      int listed = 0;
      for (const GeneratedFault& fault : g.summary.faults) {
        if (fault.kind != expected.kind || fault.table != table) continue;
        ++listed;
        // A row kind of 0 stays 0; otherwise files 805 and 807 add 100, so kOtherType in 805
        // expects 113.
        int row = expected.row_kind == 0 ? 0 : expected.row_kind + ((table == 805 || table == 807) ? 100 : 0);
        EXPECT_EQ(fault.row_kind, row);
        EXPECT_EQ(fault.declaration_code.size(), 17u);
      }
      // The extra records of the file are the faults; count those of this kind.
      std::multiset<std::string> regular = clean_records[table];
      int recognised = 0;
      for (const std::string& record : Records(table, g.files[table])) {
        auto found = regular.find(record);
        if (found != regular.end()) {
          regular.erase(found);
          continue;
        }
        if (recognise.at(expected.kind)(table, record)) ++recognised;
      }
      // The summary must list exactly kPerKind faults of this kind in each file where the kind is
      // planted, and none elsewhere. Recognised records may exceed that because other kinds'
      // extras can match too.
      const int wanted = expected.tables.count(table) ? kPerKind : 0;
      EXPECT_EQ(listed, wanted);
      if (wanted > 0) {
        EXPECT_GE(recognised, wanted);
      }
    }
  }
}

TEST(ExportGeneratorTest, TextsAreWindows1252AndUpperCaseExceptTheMailAddress) {
  // 200 taxpayers make accented bytes and lower-case mail addresses very likely to appear.
  Generated g = Generate(200, 2);
  bool accented = false, lower_case_mail = false;
  const SourceField* mail = Layout().FieldNamed(801, "EMAIL");
  ASSERT_NE(mail, nullptr);
  for (const std::string& anagra : Records(801, g.files[801])) {
    for (size_t i = 0; i < anagra.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(anagra[i]);
      // Control bytes, 0x7F and 0x80 to 0xBF are refused anywhere in ANAGRA; bytes from 0xC0 count
      // as accented.
      ASSERT_TRUE(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xC0)) << "byte " << int(c) << " at " << i;
      if (c >= 0xC0) accented = true;
      // The mail field spans its offset up to offset plus length, exclusive.
      bool in_mail = i >= static_cast<size_t>(mail->offset) && i < static_cast<size_t>(mail->offset + mail->length);
      if (c >= 'a' && c <= 'z') {
        ASSERT_TRUE(in_mail) << "lower case outside the mail address at " << i;
        lower_case_mail = true;
      }
    }
  }
  EXPECT_TRUE(accented);
  EXPECT_TRUE(lower_case_mail);
}

TEST(ExportGeneratorTest, OptionsOutOfRangeAreRefused) {
  struct Case {
    int taxpayers;
    int faults;
    std::vector<int> tables;
    bool ok;
  };
  // The limits are 0 to kMaxGeneratedTaxpayers taxpayers, 0 to kMaxFaultsPerKind faults and tables
  // 801 to 807. Zero taxpayers is accepted.
  const Case kCases[] = {
      {0, 0, {801}, true},   {kMaxGeneratedTaxpayers + 1, 0, {801}, false}, {-1, 0, {801}, false},
      {5, -1, {801}, false}, {5, kMaxFaultsPerKind + 1, {801}, false},      {5, 0, {800}, false},
      {5, 0, {808}, false},
  };
  for (const Case& c : kCases) {
    ExportGeneratorOptions options;
    options.taxpayers = c.taxpayers;
    options.faults = c.faults;
    options.tables = c.tables;
    std::map<int, std::string> files;
    ExportSummary summary;
    std::string error;
    EXPECT_EQ(GenerateExport(Layout(), options, &files, &summary, &error), c.ok)
        << c.taxpayers << " " << c.faults << " " << c.tables.front();
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  // No taxpayers: the chosen files exist and are empty, even with faults about taxpayers.
  Generated none = Generate(0, 1, 1, {801, 802});
  EXPECT_EQ(none.files.size(), 2u);
  for (const GeneratedFault& fault : none.summary.faults) {
    EXPECT_TRUE(fault.kind == ExportFault::kBlankCode || fault.kind == ExportFault::kInvalidTaxCode ||
                fault.kind == ExportFault::kTypeFiveOrMore || fault.kind == ExportFault::kUnknownTaxpayer)
        << ExportFaultName(fault.kind);
  }
}

TEST(ExportGeneratorTest, FileListsAreParsed) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<int> tables;
  };
  // Names ignore case and surrounding spaces, and duplicates collapse, with the result sorted.
  // Empty lists, empty entries, extensions and unknown names are refused.
  const Case kCases[] = {
      {"ANAGRA,IVADAT", true, {801, 802}},
      {"ivadat, anagra ,IVADAT", true, {801, 802}},
      {"IVA_VP,IVA_AE,IVA_VL,IVA_VI,IVA_VB", true, {803, 804, 805, 806, 807}},
      {"", false, {}},
      {",", false, {}},
      {"ANAGRA,IVADAT.TXT", false, {}},
      {"IVA_XX", false, {}},
  };
  for (const Case& c : kCases) {
    std::vector<int> tables;
    std::string error;
    EXPECT_EQ(ParseExportFileList(c.text, &tables, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(tables, c.tables) << c.text;
    }
  }
}

TEST(ExportGeneratorTest, LayoutRefusesADictionaryThatMovesALeadingField) {
  DictionarySource dmv;
  // TAX_CODE starts at offset 4 here, while export records carry the code at offset 3, so Load
  // must refuse this dictionary.
  std::string text =
      "set DMV\n"
      "table 801 file=0 len=30\n"
      "field 801 1 0 4 1\n"
      "field 801 2 4 16 1 name=TAX_CODE\n"
      "field 801 3 20 10 1\n";
  ASSERT_TRUE(ParseDictionarySource(text, "dmv.dict", "DMV", &dmv).empty());
  ExportLayout layout;
  std::string error;
  EXPECT_FALSE(layout.Load(dmv, &error));
  EXPECT_FALSE(error.empty());
}

class GenExportCommandTest : public testsupport::TempRootTest {};

TEST_F(GenExportCommandTest, WritesTheFolderThroughTheDriveMap) {
  // The Windows-style output path resolves through the temporary root's mapping for drive C.
  // IVA_VB was not chosen, so it must not be written.
  EXPECT_EQ(GenExportCommand({"--out", "C:\\EXPORT", "--taxpayers", "12", "--seed", "4", "--files", "ANAGRA,IVADAT",
                              "--faults", "1"}),
            0);
  const fs::path folder = root_.Drive('c') / "EXPORT";
  std::string anagra = testsupport::TempRoot::ReadFile(folder / "ANAGRA");
  std::string ivadat = testsupport::TempRoot::ReadFile(folder / "IVADAT");
  EXPECT_FALSE(fs::exists(folder / "IVA_VB"));

  // Regenerating with the same options must reproduce the written files byte for byte.
  ExportGeneratorOptions options;
  options.taxpayers = 12;
  options.seed = 4;
  options.faults = 1;
  options.tables = {801, 802};
  std::map<int, std::string> files;
  ExportSummary summary;
  std::string error;
  ASSERT_TRUE(GenerateExport(Layout(), options, &files, &summary, &error)) << error;
  EXPECT_EQ(anagra, files[801]);
  EXPECT_EQ(ivadat, files[802]);
}

TEST_F(GenExportCommandTest, WrongUsageIsStatusTwo) {
  const std::string out = (root_.path() / "out").string();
  // Refused usages: no --out, a non-numeric or negative count, a seed of 2^32 that overflows 32
  // bits, an unknown file, a fault count of 1001, a stray word and an unknown option.
  const std::vector<Args> kWrong = {
      {},
      {"--taxpayers", "3"},
      {"--out", out, "--taxpayers", "many"},
      {"--out", out, "--taxpayers", "-1"},
      {"--out", out, "--seed", "4294967296"},
      {"--out", out, "--files", "ANAGRA,NOPE"},
      {"--out", out, "--faults", "1001"},
      {"--out", out, "extra"},
      {"--out", out, "--colour", "red"},
  };
  for (const Args& args : kWrong) {
    std::string line;
    for (const std::string& word : args) line += word + " ";
    EXPECT_EQ(GenExportCommand(args), 2) << line;
  }
  // No refused call may have created the output folder.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace tools
