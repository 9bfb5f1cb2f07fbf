// Facts about the reference field dictionary (data/dictionary/iva.dict and dmv.dict):
// every table, field position, key and value list that the transfer relies on, checked
// against the parsed source. The facts are written down from the routines' own layouts
// (section mappings, front page, status record, record imports, export records), not
// from the dictionary, so a source edit that moves a field the program uses fails here.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary_source.h"

namespace tools {
namespace {

// CheckFact skips the comparison of any offset, length or type that is kAny.
constexpr int kAny = -1;
constexpr int kText = 1;     // texts and one-character flags
constexpr int kDigits = 2;   // numbers written as text (numeric texts, export amounts)
constexpr int kInteger = 6;  // 2-byte integers
constexpr int kDouble = 8;   // amounts
constexpr int kDate = 11;

// One field: progressive 0 means "the field that starts at this offset"; length or type
// kAny means "not fixed by the transfer".
struct Fact {
  // "IVA" selects iva.dict, which holds the archive tables; any other set reads dmv.dict, where
  // the export tables 801 to 807 are.
  const char* set;
  int table;
  int progressive;
  int offset;
  int length;
  int type;
  // Unlike offset, length and type, the coded mark is always compared.
  bool coded;
};

// Each set is parsed at most once per test program and kept in function statics with its errors.
// The errors are reported again on every call, so every test using a broken source fails, not only
// the first.
const DictionarySource& Source(const std::string& set) {
  static std::map<std::string, DictionarySource> sources;
  static std::map<std::string, std::vector<SourceError>> errors;
  auto it = sources.find(set);
  if (it == sources.end()) {
    std::string lower = set == "IVA" ? "iva" : "dmv";
    DictionarySource source;
    errors[set] =
        ReadDictionarySource(std::string(DATMOVE_SOURCE_DIR) + "/data/dictionary/" + lower + ".dict", set, &source);
    // emplace returns the iterator to the stored source, which later calls find directly.
    it = sources.emplace(set, std::move(source)).first;
  }
  for (const SourceError& e : errors[set]) ADD_FAILURE() << e.Message();
  return it->second;
}

// Returns the first field of `table` that starts exactly at `offset`. Only fields with a positive
// length count. A null result makes CheckFact fail the fact.
const SourceField* FieldAt(const DictionarySource& source, int table, int offset) {
  for (const SourceField& f : source.fields) {
    if (f.table == table && f.offset == offset && f.length > 0) return &f;
  }
  return nullptr;
}

// Keys belong to files, not tables, so callers pass table->file. A null result means the file has
// no key with that number.
const SourceKey* FindKey(const DictionarySource& source, int file, int number) {
  for (const SourceKey& k : source.keys) {
    if (k.file == file && k.number == number) return &k;
  }
  return nullptr;
}

// Adds the segment lengths only; gaps between segments are not counted.
int KeyLength(const SourceKey& key) {
  int total = 0;
  for (const SourceSegment& s : key.segments) total += s.length;
  return total;
}

// A positive progressive looks the field up by number, then checks that it lies at the expected
// offset. Progressive 0 finds the field by its offset, which makes the offset check hold
// trivially. ASSERT_NE inside this void helper only abandons the current fact, so the callers'
// loops still check the rest.
void CheckFact(const Fact& fact) {
  SCOPED_TRACE(std::string(fact.set) + " table " + std::to_string(fact.table) + " field " +
               std::to_string(fact.progressive) + " offset " + std::to_string(fact.offset));
  const DictionarySource& source = Source(fact.set);
  // Lookup by progressive needs the exact number; lookup by offset needs a field starting right at
  // that byte, not merely covering it.
  const SourceField* field =
      fact.progressive > 0 ? source.FindField(fact.table, fact.progressive) : FieldAt(source, fact.table, fact.offset);
  ASSERT_NE(field, nullptr);
  if (fact.offset != kAny) {
    EXPECT_EQ(field->offset, fact.offset);
  }
  if (fact.length != kAny) {
    EXPECT_EQ(field->length, fact.length);
  }
  if (fact.type != kAny) {
    EXPECT_EQ(field->type, fact.type);
  }
  EXPECT_EQ(field->coded, fact.coded);
}

// ---- Facts written out one by one -------------------------------------------------------

const Fact kFacts[] = {
    // Declaration list, table 001: key fields and front page.
    {"IVA", 1, 0, 12, 4, kAny, false},    // declaration number (key 1)
    {"IVA", 1, 0, 16, 40, kText, false},  // name (key 2, filled by FillKeyFields)
    {"IVA", 1, 0, 56, 17, kText, false},  // declaration code (filled by FillKeyFields)
    {"IVA", 1, 14, 102, 2, kInteger, true},
    {"IVA", 1, 9, 74, 2, kInteger, true},
    {"IVA", 1, 29, 140, 16, kText, false},
    {"IVA", 1, 8, 73, 1, kText, false},
    {"IVA", 1, 24, 133, 1, kText, false},
    {"IVA", 1, 28, 138, 2, kInteger, true},
    {"IVA", 1, 30, 156, 11, kDigits, false},
    {"IVA", 1, 31, 167, 1, kText, false},
    {"IVA", 1, 32, 168, 1, kText, false},
    {"IVA", 1, 60, 593, 8, kDigits, false},
    {"IVA", 1, 33, 169, 50, kText, false},
    {"IVA", 1, 56, 565, 4, kDigits, false},
    {"IVA", 1, 57, 569, 10, kDigits, false},
    {"IVA", 1, 58, 579, 4, kDigits, false},
    {"IVA", 1, 59, 583, 10, kDigits, false},
    {"IVA", 1, 26, 136, 1, kText, false},
    {"IVA", 1, 37, 266, 24, kText, false},
    {"IVA", 1, 38, 290, 20, kText, false},
    {"IVA", 1, 39, 310, 8, kDigits, false},
    {"IVA", 1, 40, 318, 1, kText, true},
    {"IVA", 1, 41, 319, 4, kText, false},
    {"IVA", 1, 42, 323, 40, kText, false},
    {"IVA", 1, 43, 363, 2, kText, false},
    {"IVA", 1, 44, 365, 60, kText, false},
    {"IVA", 1, 45, 425, 2, kInteger, true},
    {"IVA", 1, 91, 955, 4, kText, false},  // address group 1
    {"IVA", 1, 92, 959, 28, kText, false},
    {"IVA", 1, 93, 987, 2, kText, false},
    {"IVA", 1, 89, 920, 30, kText, false},
    {"IVA", 1, 90, 950, 5, kDigits, false},
    {"IVA", 1, 51, 496, 4, kText, false},  // address group 2
    {"IVA", 1, 52, 500, 28, kText, false},
    {"IVA", 1, 53, 528, 2, kText, false},
    {"IVA", 1, 54, 530, 30, kText, false},
    {"IVA", 1, 55, 560, 5, kDigits, false},
    {"IVA", 1, 48, 462, 4, kText, false},  // address group 3
    {"IVA", 1, 49, 466, 28, kText, false},
    {"IVA", 1, 50, 494, 2, kText, false},
    {"IVA", 1, 46, 427, 30, kText, false},
    {"IVA", 1, 47, 457, 5, kDigits, false},
    {"IVA", 1, 34, 219, 3, kDigits, false},  // foreign residence
    {"IVA", 1, 35, 222, 24, kText, false},
    {"IVA", 1, 36, 246, 20, kText, false},
    {"IVA", 1, 66, 641, 16, kText, false},  // declarant group
    {"IVA", 1, 68, 668, 2, kInteger, true},
    {"IVA", 1, 73, 688, 24, kText, false},
    {"IVA", 1, 74, 712, 20, kText, false},
    {"IVA", 1, 76, 733, 8, kDigits, false},
    {"IVA", 1, 75, 732, 1, kText, true},
    {"IVA", 1, 77, 741, 4, kText, false},
    {"IVA", 1, 78, 745, 40, kText, false},
    {"IVA", 1, 79, 785, 2, kText, false},
    {"IVA", 1, 69, 670, 1, kText, false},
    {"IVA", 1, 87, 911, 8, kDigits, false},
    {"IVA", 1, 70, 671, 8, kDigits, false},
    {"IVA", 1, 71, 679, 8, kDigits, false},
    {"IVA", 1, 72, 687, 1, kText, false},
    {"IVA", 1, 67, 657, 11, kDigits, false},
    {"IVA", 1, 206, 2218, 60, kText, false},
    {"IVA", 1, 82, 801, 3, kDigits, false},
    {"IVA", 1, 83, 804, 24, kText, false},
    {"IVA", 1, 84, 828, 24, kText, false},
    {"IVA", 1, 85, 852, 24, kText, false},
    {"IVA", 1, 86, 876, 35, kText, false},
    {"IVA", 1, 80, 787, 4, kDigits, false},
    {"IVA", 1, 81, 791, 10, kDigits, false},

    // Declaration status record, table 088.
    {"IVA", 88, 0, 23, 8, kDigits, false},  // change date
    {"IVA", 88, 0, 31, 6, kDigits, false},  // change time
    {"IVA", 88, 0, 37, 10, kText, false},   // change user
    {"IVA", 88, 0, 49, 1, kText, false},    // closed flag
    {"IVA", 88, 0, 54, 1, kText, false},    // marks of sections and imports
    {"IVA", 88, 0, 55, 1, kText, false},
    {"IVA", 88, 0, 56, 1, kText, false},
    {"IVA", 88, 0, 57, 1, kText, false},
    {"IVA", 88, 0, 59, 1, kText, false},
    {"IVA", 88, 0, 60, 1, kText, false},
    {"IVA", 88, 0, 61, 1, kText, false},
    {"IVA", 88, 0, 62, 1, kText, false},
    {"IVA", 88, 0, 63, 1, kText, false},
    {"IVA", 88, 0, 64, 1, kText, false},
    {"IVA", 88, 0, 65, 1, kText, false},
    {"IVA", 88, 0, 66, 1, kText, false},
    {"IVA", 88, 0, 67, 1, kText, false},
    {"IVA", 88, 0, 69, 1, kText, false},
    {"IVA", 88, 0, 70, 1, kText, false},
    {"IVA", 88, 0, 71, 1, kText, false},
    {"IVA", 88, 0, 76, 1, kText, false},
    {"IVA", 88, 119, 177, 2, kInteger, false},
    {"IVA", 88, 0, 179, 1, kText, false},  // import status
    {"IVA", 88, 152, 338, 2, kInteger, false},
    {"IVA", 88, 0, 367, 8, kDigits, false},
    {"IVA", 88, 0, 375, 6, kDigits, false},
    {"IVA", 88, 0, 392, 1, kText, false},
    {"IVA", 88, 0, 393, 1, kText, false},
    {"IVA", 88, 0, 394, 1, kText, false},
    {"IVA", 88, 0, 404, 1, kText, false},
    {"IVA", 88, 0, 405, 1, kText, false},
    {"IVA", 88, 0, 406, 1, kText, false},
    {"IVA", 88, 0, 407, 1, kText, false},
    {"IVA", 88, 0, 408, 1, kText, false},
    {"IVA", 88, 0, 409, 1, kText, false},
    {"IVA", 88, 0, 455, 1, kText, false},
    {"IVA", 88, 0, 456, 1, kText, false},
    {"IVA", 88, 0, 457, 1, kText, false},
    {"IVA", 88, 0, 459, 1, kText, false},
    {"IVA", 88, 0, 460, 1, kText, false},
    {"IVA", 88, 0, 476, 1, kText, false},
    {"IVA", 88, 0, 477, 1, kText, false},
    {"IVA", 88, 0, 478, 1, kText, false},
    {"IVA", 88, 0, 494, 1, kText, false},
    {"IVA", 88, 0, 497, 1, kText, false},
    {"IVA", 88, 0, 1701, 1, kText, false},
    {"IVA", 88, 0, 1702, 1, kText, false},
    {"IVA", 88, 0, 1703, 1, kText, false},
    {"IVA", 88, 0, 1815, 1, kText, false},
    {"IVA", 88, 0, 1817, 1, kText, false},
    {"IVA", 88, 0, 1818, 1, kText, false},
    {"IVA", 88, 0, 1949, 8, kDigits, false},
    {"IVA", 88, 0, 1957, 6, kDigits, false},

    // Intercalare modules (055), installation options (070), tables 056 and 065.
    {"IVA", 55, 7, 23, 2, kInteger, true},
    {"IVA", 55, 0, 27, 1, kText, false},
    {"IVA", 55, 0, 28, 1, kText, false},
    {"IVA", 55, 0, 29, 1, kText, false},
    {"IVA", 55, 0, 30, 1, kText, false},
    {"IVA", 55, 0, 31, 1, kText, false},
    {"IVA", 55, 0, 32, 1, kText, false},
    {"IVA", 55, 0, 33, 1, kText, false},
    {"IVA", 55, 0, 34, 1, kText, false},
    {"IVA", 55, 0, 35, 1, kText, false},
    {"IVA", 70, 23, 89, 2, kInteger, true},
    {"IVA", 56, 0, 12, 4, kAny, false},
    {"IVA", 56, 0, 16, 40, kText, false},
    {"IVA", 65, 0, 12, 4, kAny, false},
    {"IVA", 65, 0, 23, 40, kText, false},

    // Section A, table 011 (force-data flag at 23).
    {"IVA", 11, 0, 23, 1, kText, false},
    {"IVA", 11, 9, 26, 11, kDigits, false},
    {"IVA", 11, 10, 37, 8, kDigits, false},
    {"IVA", 11, 11, 45, 1, kText, false},
    {"IVA", 11, 12, 46, 1, kText, false},
    {"IVA", 11, 14, 58, 8, kDouble, false},
    {"IVA", 11, 13, 47, 11, kDigits, false},
    {"IVA", 11, 15, 66, 6, kText, false},
    {"IVA", 11, 16, 72, 50, kText, false},
    {"IVA", 11, 17, 122, 1, kText, false},
    {"IVA", 11, 18, 123, 24, kText, false},
    {"IVA", 11, 19, 147, 7, kDigits, false},
    {"IVA", 11, 20, 154, 11, kDigits, false},
    {"IVA", 11, 21, 165, 8, kDouble, false},
    {"IVA", 11, 22, 173, 8, kDouble, false},
    {"IVA", 11, 23, 181, 8, kDouble, false},
    {"IVA", 11, 24, 189, 8, kDouble, false},
    {"IVA", 11, 25, 197, 2, kInteger, true},
    {"IVA", 11, 26, 199, 1, kText, false},
    {"IVA", 11, 27, 200, 4, kDigits, false},
    {"IVA", 11, 28, 204, 8, kDouble, false},
    {"IVA", 11, 29, 212, 8, kDouble, false},
    {"IVA", 11, 30, 220, 1, kText, false},
    {"IVA", 11, 40, 268, 1, kText, false},
    {"IVA", 11, 33, 225, 2, kInteger, true},
    {"IVA", 11, 35, 235, 8, kDouble, false},
    {"IVA", 11, 37, 251, 8, kDouble, false},
    {"IVA", 11, 39, 267, 1, kText, false},
    {"IVA", 11, 0, 221, 2, kInteger, false},
    {"IVA", 11, 32, 223, 2, kInteger, true},
    {"IVA", 11, 75, 440, 2, kInteger, false},
    {"IVA", 11, 76, 442, 8, kDouble, false},
    {"IVA", 11, 79, 466, 8, kDouble, false},
    {"IVA", 11, 77, 450, 8, kDouble, false},
    {"IVA", 11, 78, 458, 8, kDouble, false},
    {"IVA", 11, 80, 474, 8, kDouble, false},
    {"IVA", 11, 84, 506, 8, kDouble, false},
    {"IVA", 11, 81, 482, 8, kDouble, false},
    {"IVA", 11, 82, 490, 8, kDouble, false},
    {"IVA", 11, 83, 498, 8, kDouble, false},

    // Section C, table 013: the three values after the grid.
    {"IVA", 13, 0, 23, 1, kText, false},
    {"IVA", 13, 87, 650, 8, kDouble, false},
    {"IVA", 13, 88, 658, 1, kText, false},
    {"IVA", 13, 89, 659, 1, kText, false},

    // Section F, table 017: list integers and flags (amounts: FAmounts below).
    {"IVA", 17, 0, 23, 1, kText, false},
    {"IVA", 17, 75, 527, 2, kInteger, true},
    {"IVA", 17, 77, 530, 2, kInteger, true},
    {"IVA", 17, 79, 533, 2, kInteger, true},
    {"IVA", 17, 81, 536, 2, kInteger, true},
    {"IVA", 17, 85, 542, 2, kInteger, true},
    {"IVA", 17, 89, 561, 1, kText, false},
    {"IVA", 17, 90, 562, 1, kText, false},
    {"IVA", 17, 107, 679, 2, kInteger, true},
    {"IVA", 17, 141, 945, 1, kText, false},
    {"IVA", 17, 142, 946, 1, kText, false},

    // Section J, table 032.
    {"IVA", 32, 0, 23, 1, kText, false},
    {"IVA", 32, 9, 26, 2, kInteger, false},
    {"IVA", 32, 24, 140, 8, kDouble, false},
    {"IVA", 32, 25, 148, 8, kDouble, false},
    {"IVA", 32, 47, 324, 2, kInteger, true},

    // Section H, table 024.
    {"IVA", 24, 0, 23, 1, kText, false},
    {"IVA", 24, 43, 286, 8, kDouble, false},
    {"IVA", 24, 42, 284, 2, kInteger, true},

    // Section M, table 014 (force-data flag at 121).
    {"IVA", 14, 0, 121, 1, kText, false},

    // Section K, table 026 (force-data flag at 34).
    {"IVA", 26, 7, 23, 11, kDigits, false},
    {"IVA", 26, 0, 34, 1, kText, false},
    {"IVA", 26, 10, 37, 2, kDigits, false},
    {"IVA", 26, 11, 39, 34, kText, false},
    {"IVA", 26, 12, 73, 1, kText, false},
    {"IVA", 26, 13, 74, 8, kDouble, false},
    {"IVA", 26, 14, 82, 8, kDouble, false},

    // Section L, table 019 (fields named by the registration order of the routine).
    {"IVA", 19, 0, 23, 1, kText, false},
    {"IVA", 19, 15, 74, 8, kDouble, false},
    {"IVA", 19, 17, 90, 8, kDouble, false},
    {"IVA", 19, 24, 134, 8, kDouble, false},
    {"IVA", 19, 26, 150, 8, kDouble, false},
    {"IVA", 19, 27, 158, 8, kDouble, false},
    {"IVA", 19, 28, 166, 8, kDouble, false},
    {"IVA", 19, 30, 182, 8, kDouble, false},
    {"IVA", 19, 31, 190, 8, kDouble, false},
    {"IVA", 19, 32, 198, 8, kDouble, false},
    {"IVA", 19, 33, 206, 8, kDouble, false},
    {"IVA", 19, 34, 214, 8, kDouble, false},
    {"IVA", 19, 47, 312, 8, kDouble, false},
    {"IVA", 19, 48, 320, 8, kDouble, false},
    {"IVA", 19, 54, 362, 8, kDouble, false},
    {"IVA", 19, 57, 386, 8, kDouble, false},
    {"IVA", 19, 65, 438, 2, kInteger, true},
    {"IVA", 19, 66, 440, 8, kDouble, false},
    {"IVA", 19, 0, 448, 1, kText, false},
    {"IVA", 19, 68, 449, 2, kInteger, true},
    {"IVA", 19, 0, 451, 1, kText, false},
    {"IVA", 19, 0, 452, 1, kText, false},
    {"IVA", 19, 0, 453, 1, kText, false},
    {"IVA", 19, 0, 454, 1, kText, false},
    {"IVA", 19, 0, 455, 1, kText, false},
    {"IVA", 19, 0, 456, 1, kText, false},
    {"IVA", 19, 0, 473, 1, kText, false},
    {"IVA", 19, 62, 420, 8, kDouble, false},
    {"IVA", 19, 63, 428, 8, kDouble, false},
    {"IVA", 19, 64, 436, 2, kInteger, true},
    {"IVA", 19, 127, 818, 8, kDouble, false},
    {"IVA", 19, 126, 816, 2, kInteger, false},
    {"IVA", 19, 128, 826, 8, kDouble, false},
    {"IVA", 19, 134, 874, 8, kDouble, false},
    {"IVA", 19, 135, 882, 8, kDouble, false},
    {"IVA", 19, 145, 956, 8, kDouble, false},
    {"IVA", 19, 146, 964, 8, kDouble, false},
    {"IVA", 19, 147, 972, 8, kDouble, false},
    {"IVA", 19, 148, 980, 8, kDouble, false},
    {"IVA", 19, 151, 998, 8, kDouble, false},
    {"IVA", 19, 152, 1006, 8, kDouble, false},
    {"IVA", 19, 153, 1014, 8, kDouble, false},
    {"IVA", 19, 37, 232, 8, kDouble, false},   // IVA_VL
    {"IVA", 19, 25, 142, 8, kDouble, false},   // IVA_AE
    {"IVA", 19, 41, 264, 8, kDouble, false},   // IVA_AE
    {"IVA", 19, 86, 535, 2, kInteger, false},  // front page creation

    // Section T, table 015; prospects (force-data flags at 23, purchases at 387).
    {"IVA", 15, 0, 23, 1, kText, false},
    {"IVA", 15, 11, 42, 8, kDouble, false},
    {"IVA", 15, 12, 50, 8, kDouble, false},
    {"IVA", 22, 0, 23, 1, kText, false},
    {"IVA", 25, 0, 23, 1, kText, false},
    {"IVA", 25, 9, 26, 1, kText, false},
    {"IVA", 25, 30, 187, 2, kInteger, true},
    {"IVA", 28, 0, 23, 1, kText, false},
    {"IVA", 28, 36, 236, 2, kInteger, false},
    {"IVA", 28, 46, 304, 2, kInteger, false},
    {"IVA", 28, 56, 372, 2, kInteger, false},
    {"IVA", 28, 66, 440, 2, kInteger, false},
    {"IVA", 43, 0, 387, 1, kText, false},
    {"IVA", 16, 0, 23, 1, kText, false},

    // Record imports: tables 012, 020, 053, 023, 018 (fields named by the import rows).
    {"IVA", 12, 7, 23, 16, kText, false},
    {"IVA", 12, 8, 39, 20, kText, false},
    {"IVA", 12, 9, 59, 60, kText, false},
    {"IVA", 12, 10, 119, 2, kDigits, false},
    {"IVA", 12, 11, 121, 60, kText, false},
    {"IVA", 12, 12, 181, 2, kInteger, false},
    {"IVA", 20, 7, 23, 11, kDigits, false},
    {"IVA", 20, 8, 34, 17, kDigits, false},
    {"IVA", 20, 9, 51, 6, kDigits, false},
    {"IVA", 20, 10, 57, 2, kInteger, false},
    {"IVA", 53, 8, 26, 2, kDigits, false},
    {"IVA", 53, 9, 28, 2, kDigits, false},
    {"IVA", 53, 10, 30, 1, kText, false},
    {"IVA", 53, 11, 31, 1, kText, false},
    {"IVA", 53, 22, 120, 2, kInteger, true},
    {"IVA", 53, 23, 122, 8, kDouble, false},
    {"IVA", 23, 7, 23, 1, kText, false},  // force-data flag
    {"IVA", 23, 60, 300, 8, kDouble, false},
    {"IVA", 18, 14, 360, 1, kText, false},
    {"IVA", 19, 7, 23, 1, kText, false},  // force-data flag

    // Export records: leading fields shared by all seven layouts.
    {"DMV", 801, 0, 3, 16, kText, false},
    {"DMV", 801, 0, 19, 1, kText, false},
    {"DMV", 801, 0, 20, 1, kAny, false},
    {"DMV", 801, 0, 21, 1, kText, false},
    {"DMV", 802, 0, 3, 16, kText, false},
    {"DMV", 802, 0, 19, 1, kText, false},
    {"DMV", 802, 0, 20, 1, kAny, false},
    {"DMV", 802, 0, 21, 1, kText, false},
    {"DMV", 803, 0, 3, 16, kText, false},
    {"DMV", 803, 0, 19, 1, kText, false},
    {"DMV", 803, 0, 20, 1, kAny, false},
    {"DMV", 803, 0, 21, 1, kText, false},
    {"DMV", 804, 0, 3, 16, kText, false},
    {"DMV", 804, 0, 19, 1, kText, false},
    {"DMV", 804, 0, 20, 1, kAny, false},
    {"DMV", 804, 0, 21, 1, kText, false},
    {"DMV", 805, 0, 3, 16, kText, false},
    {"DMV", 805, 0, 19, 1, kText, false},
    {"DMV", 805, 0, 20, 1, kAny, false},
    {"DMV", 805, 0, 21, 1, kText, false},
    {"DMV", 806, 0, 3, 16, kText, false},
    {"DMV", 806, 0, 19, 1, kText, false},
    {"DMV", 806, 0, 20, 1, kAny, false},
    {"DMV", 806, 0, 21, 1, kText, false},
    {"DMV", 807, 0, 3, 16, kText, false},
    {"DMV", 807, 0, 19, 1, kText, false},
    {"DMV", 807, 0, 20, 1, kAny, false},
    {"DMV", 807, 0, 21, 1, kText, false},
    {"DMV", 805, 0, 22, 1, kText, false},  // IVA_AE status letter

    // ANAGRA: what the run and the front page read.
    {"DMV", 801, 0, 22, 1, kAny, false},
    {"DMV", 801, 0, 23, 1, kAny, false},
    {"DMV", 801, 0, 24, 1, kText, false},
    {"DMV", 801, 0, 25, 11, kDigits, false},
    {"DMV", 801, 0, 36, 1, kText, false},
    {"DMV", 801, 0, 37, 1, kText, false},
    {"DMV", 801, 0, 38, 1, kText, false},
    {"DMV", 801, 0, 39, 8, kDigits, false},
    {"DMV", 801, 0, 47, 50, kText, false},
    {"DMV", 801, 0, 97, 4, kDigits, false},
    {"DMV", 801, 0, 101, 10, kDigits, false},
    {"DMV", 801, 0, 111, 4, kDigits, false},
    {"DMV", 801, 0, 115, 10, kDigits, false},
    {"DMV", 801, 0, 125, 24, kText, false},
    {"DMV", 801, 0, 149, 20, kText, false},
    {"DMV", 801, 0, 169, 8, kDigits, false},
    {"DMV", 801, 0, 177, 1, kText, false},
    {"DMV", 801, 0, 178, 4, kText, false},
    {"DMV", 801, 0, 182, 40, kText, false},
    {"DMV", 801, 0, 222, 2, kText, false},
    {"DMV", 801, 0, 294, 60, kText, false},
    {"DMV", 801, 0, 354, 2, kDigits, false},
    {"DMV", 801, 0, 496, 1, kText, false},
    {"DMV", 801, 0, 497, 3, kDigits, false},
    {"DMV", 801, 0, 500, 24, kText, false},
    {"DMV", 801, 0, 524, 20, kText, false},
    {"DMV", 801, 0, 544, 1, kText, false},
    {"DMV", 801, 0, 545, 16, kText, false},
    {"DMV", 801, 0, 561, 2, kDigits, false},
    {"DMV", 801, 0, 563, 24, kText, false},
    {"DMV", 801, 0, 587, 20, kText, false},
    {"DMV", 801, 0, 607, 8, kDigits, false},
    {"DMV", 801, 0, 615, 1, kText, false},
    {"DMV", 801, 0, 616, 4, kText, false},
    {"DMV", 801, 0, 620, 40, kText, false},
    {"DMV", 801, 0, 660, 2, kText, false},
    {"DMV", 801, 0, 662, 1, kText, false},
    {"DMV", 801, 0, 663, 8, kDigits, false},
    {"DMV", 801, 0, 671, 8, kDigits, false},
    {"DMV", 801, 0, 679, 8, kDigits, false},
    {"DMV", 801, 0, 687, 1, kText, false},
    {"DMV", 801, 0, 688, 11, kDigits, false},
    {"DMV", 801, 0, 699, 60, kText, false},
    {"DMV", 801, 0, 759, 3, kDigits, false},
    {"DMV", 801, 0, 762, 24, kText, false},
    {"DMV", 801, 0, 786, 24, kText, false},
    {"DMV", 801, 0, 810, 24, kText, false},
    {"DMV", 801, 0, 834, 35, kText, false},
    {"DMV", 801, 0, 869, 4, kDigits, false},
    {"DMV", 801, 0, 873, 10, kDigits, false},
    {"DMV", 801, 0, 1893, 1, kText, false},
    {"DMV", 801, 0, 1894, 1, kAny, false},
    {"DMV", 801, 0, 1895, 1, kText, false},
    {"DMV", 801, 0, 1896, 1, kAny, false},

    // IVADAT: the fields that steer the run and section A, and section A's mapping.
    {"DMV", 802, 0, 22, 1, kAny, false},   // module kind
    {"DMV", 802, 0, 23, 4, kAny, false},   // module number
    {"DMV", 802, 0, 27, 1, kText, false},  // status letter
    {"DMV", 802, 0, 28, 1, kText, false},
    {"DMV", 802, 0, 276, 1, kAny, false},
    {"DMV", 802, 0, 389, 1, kText, false},
    {"DMV", 802, 11, 29, 11, kDigits, false},
    {"DMV", 802, 12, 40, 8, kDigits, false},
    {"DMV", 802, 13, 48, 1, kText, false},
    {"DMV", 802, 14, 49, 1, kText, false},
    {"DMV", 802, 15, 50, 12, kDigits, false},
    {"DMV", 802, 16, 62, 11, kDigits, false},
    {"DMV", 802, 17, 73, 6, kText, false},
    {"DMV", 802, 18, 79, 50, kText, false},
    {"DMV", 802, 19, 129, 1, kText, false},
    {"DMV", 802, 20, 130, 24, kText, false},
    {"DMV", 802, 21, 154, 7, kDigits, false},
    {"DMV", 802, 22, 161, 11, kDigits, false},
    {"DMV", 802, 23, 172, 12, kDigits, false},
    {"DMV", 802, 24, 184, 12, kDigits, false},
    {"DMV", 802, 25, 196, 12, kDigits, false},
    {"DMV", 802, 26, 208, 12, kDigits, false},
    {"DMV", 802, 27, 220, 2, kDigits, false},
    {"DMV", 802, 666, 6615, 1, kText, false},
    {"DMV", 802, 31, 247, 4, kDigits, false},
    {"DMV", 802, 32, 251, 12, kDigits, false},
    {"DMV", 802, 33, 263, 12, kDigits, false},
    {"DMV", 802, 34, 275, 1, kText, false},
    {"DMV", 802, 49, 392, 1, kText, false},
    {"DMV", 802, 48, 390, 2, kDigits, false},
    {"DMV", 802, 50, 393, 12, kDigits, false},
    {"DMV", 802, 56, 465, 12, kDigits, false},
    {"DMV", 802, 57, 477, 1, kText, false},
    {"DMV", 802, 46, 388, 1, kDigits, false},
    {"DMV", 802, 36, 277, 3, kDigits, false},
    // Sections C, F, H, K, L, O: the single rows outside the runs.
    {"DMV", 802, 130, 1342, 12, kDigits, false},
    {"DMV", 802, 131, 1354, 1, kText, false},
    {"DMV", 802, 132, 1355, 1, kText, false},
    {"DMV", 802, 670, 6641, 12, kDigits, false},
    {"DMV", 802, 671, 6653, 12, kDigits, false},
    {"DMV", 802, 673, 6666, 1, kDigits, false},
    {"DMV", 802, 674, 6667, 12, kDigits, false},
    {"DMV", 802, 202, 2184, 1, kDigits, false},
    {"DMV", 802, 203, 2185, 1, kDigits, false},
    {"DMV", 802, 204, 2186, 1, kDigits, false},
    {"DMV", 802, 205, 2187, 1, kDigits, false},
    {"DMV", 802, 208, 2212, 1, kText, false},
    {"DMV", 802, 209, 2213, 1, kText, false},
    {"DMV", 802, 221, 2346, 1, kDigits, false},
    {"DMV", 802, 238, 2539, 1, kText, false},
    {"DMV", 802, 239, 2540, 1, kText, false},
    {"DMV", 802, 258, 2757, 1, kDigits, false},
    {"DMV", 802, 312, 3493, 15, kDigits, false},
    {"DMV", 802, 313, 3508, 1, kDigits, false},
    {"DMV", 802, 326, 3653, 11, kDigits, false},
    {"DMV", 802, 327, 3664, 2, kDigits, false},
    {"DMV", 802, 328, 3666, 34, kText, false},
    {"DMV", 802, 329, 3700, 1, kText, false},
    {"DMV", 802, 330, 3701, 12, kDigits, false},
    {"DMV", 802, 331, 3713, 12, kDigits, false},
    {"DMV", 802, 465, 5625, 12, kDigits, false},
    {"DMV", 802, 466, 5637, 12, kDigits, false},
    {"DMV", 802, 669, 6629, 12, kDigits, false},
    {"DMV", 802, 475, 5745, 12, kDigits, false},
    {"DMV", 802, 476, 5757, 12, kDigits, false},
    {"DMV", 802, 477, 5769, 12, kDigits, false},
    {"DMV", 802, 667, 6616, 12, kDigits, false},
    {"DMV", 802, 481, 5807, 1, kDigits, false},
    {"DMV", 802, 482, 5808, 12, kDigits, false},
    {"DMV", 802, 483, 5820, 1, kText, false},
    {"DMV", 802, 484, 5821, 1, kDigits, false},
    {"DMV", 802, 491, 5828, 1, kText, false},
    {"DMV", 802, 478, 5781, 12, kDigits, false},
    {"DMV", 802, 479, 5793, 12, kDigits, false},
    {"DMV", 802, 480, 5805, 2, kDigits, false},
    {"DMV", 802, 492, 5829, 12, kDigits, false},
    {"DMV", 802, 493, 5841, 12, kDigits, false},
    {"DMV", 802, 494, 5853, 12, kDigits, false},
    {"DMV", 802, 495, 5865, 12, kDigits, false},
    {"DMV", 802, 0, 5961, 1, kText, false},  // section O switch
    {"DMV", 802, 668, 6628, 1, kText, false},
    {"DMV", 802, 675, 6679, 1, kText, false},
    {"DMV", 802, 621, 6079, 12, kDigits, false},
    {"DMV", 802, 622, 6091, 12, kDigits, false},

    // IVA_VB, IVA_VI, IVA_VL, IVA_VP, IVA_AE.
    {"DMV", 803, 0, 22, 16, kText, false},
    {"DMV", 803, 0, 38, 20, kText, false},
    {"DMV", 803, 0, 58, 60, kText, false},
    {"DMV", 803, 0, 118, 2, kDigits, false},
    {"DMV", 803, 0, 120, 60, kText, false},
    {"DMV", 804, 0, 22, 11, kDigits, false},
    {"DMV", 804, 0, 33, 17, kDigits, false},
    {"DMV", 804, 0, 50, 6, kDigits, false},
    {"DMV", 806, 0, 22, 12, kDigits, false},
    {"DMV", 807, 0, 22, 2, kDigits, false},
    {"DMV", 807, 0, 24, 2, kDigits, false},
    {"DMV", 807, 0, 26, 1, kText, false},
    {"DMV", 807, 0, 27, 1, kText, false},
    {"DMV", 807, 0, 163, 1, kAny, false},
    {"DMV", 807, 0, 164, 15, kDigits, false},
    {"DMV", 805, 0, 523, 15, kDigits, false},
    {"DMV", 805, 0, 538, 12, kDigits, false},
    {"DMV", 805, 0, 550, 12, kDigits, false},
    {"DMV", 805, 0, 562, 1, kText, false},
};

// ---- Facts written as the layouts' formulas ---------------------------------------------

// (destination field, destination offset, export field, export offset) of amount rows.
struct AmountRow {
  // Each row pairs an 8-byte stored amount of the archive table (progressive, offset) with the
  // export field of table 802 it corresponds to. AddAmounts turns one row into two facts.
  int field;
  int offset;
  int export_field;
  int export_offset;
};

// Section E, table 016 (12-character export amounts).
const AmountRow kSectionE[] = {
    {9, 26, 133, 1356},   {11, 42, 134, 1368},  {13, 58, 670, 6641},  {15, 74, 135, 1380},  {17, 90, 136, 1392},
    {19, 106, 137, 1404}, {21, 122, 138, 1416}, {23, 138, 139, 1428}, {25, 154, 140, 1440}, {27, 170, 141, 1452},
    {29, 186, 142, 1464}, {31, 202, 143, 1476}, {33, 218, 144, 1488}, {37, 250, 145, 1500}, {39, 266, 146, 1512},
    {43, 298, 147, 1524}, {50, 354, 148, 1536}, {55, 388, 149, 1548}, {56, 396, 150, 1560}, {57, 404, 151, 1572},
    {59, 420, 152, 1584}, {60, 428, 153, 1596}, {61, 436, 154, 1608}, {64, 460, 155, 1620}, {65, 468, 156, 1632},
    {67, 484, 157, 1644}, {68, 492, 158, 1656}, {69, 500, 159, 1668}, {70, 508, 160, 1680}, {71, 516, 161, 1692},
    {72, 524, 162, 1704}, {73, 532, 163, 1716}, {74, 540, 164, 1728}, {75, 548, 165, 1740}, {76, 556, 166, 1752},
    {77, 564, 167, 1764}, {79, 580, 168, 1776}, {80, 588, 169, 1788}, {81, 596, 170, 1800},
};

// Section F, table 017: its amount rows (12-character export amounts).
const AmountRow kSectionF[] = {
    {9, 26, 171, 1812},    {11, 42, 172, 1824},   {13, 58, 173, 1836},   {15, 74, 671, 6653},   {17, 90, 174, 1848},
    {19, 106, 175, 1860},  {21, 122, 176, 1872},  {23, 138, 177, 1884},  {25, 154, 178, 1896},  {27, 170, 179, 1908},
    {29, 186, 180, 1920},  {31, 202, 181, 1932},  {33, 218, 182, 1944},  {35, 234, 183, 1956},  {37, 250, 184, 1968},
    {38, 258, 185, 1980},  {41, 282, 186, 1992},  {42, 290, 187, 2004},  {44, 306, 188, 2016},  {48, 338, 189, 2028},
    {49, 346, 190, 2040},  {50, 354, 191, 2052},  {52, 370, 192, 2064},  {51, 362, 193, 2076},  {54, 386, 194, 2088},
    {58, 418, 195, 2100},  {64, 466, 196, 2112},  {65, 474, 197, 2124},  {67, 490, 198, 2136},  {68, 498, 199, 2148},
    {69, 506, 200, 2160},  {70, 514, 201, 2172},  {87, 545, 206, 2188},  {88, 553, 207, 2200},  {92, 571, 210, 2214},
    {93, 579, 211, 2226},  {94, 587, 212, 2238},  {95, 595, 213, 2250},  {96, 603, 214, 2262},  {97, 611, 215, 2274},
    {98, 619, 216, 2286},  {99, 627, 217, 2298},  {100, 635, 218, 2310}, {104, 655, 219, 2322}, {105, 663, 220, 2334},
    {108, 681, 222, 2347}, {109, 689, 223, 2359}, {110, 697, 224, 2371}, {112, 713, 225, 2383}, {114, 729, 674, 6667},
    {116, 745, 226, 2395}, {118, 761, 227, 2407}, {120, 777, 228, 2419}, {122, 793, 229, 2431}, {124, 809, 230, 2443},
    {126, 825, 231, 2455}, {128, 841, 232, 2467}, {130, 857, 233, 2479}, {132, 873, 234, 2491}, {134, 889, 235, 2503},
    {138, 921, 236, 2515}, {139, 929, 237, 2527}, {144, 948, 240, 2541}, {145, 956, 241, 2553},
};

// Prospects (15-character export amounts).
const AmountRow kProspectA[] = {
    {9, 26, 343, 3857},  {10, 34, 344, 3872}, {11, 42, 345, 3887}, {12, 50, 346, 3902},  {13, 58, 347, 3917},
    {14, 66, 348, 3932}, {15, 74, 349, 3947}, {16, 82, 350, 3962}, {20, 114, 351, 3977}, {26, 156, 352, 3992},
};
// Rows follow the routine's order rather than the field order: field 19 precedes 17, and 27 comes
// last. Export fields 354 to 389 still rise by one with offsets 15 apart, from 4008 to 4533, right
// after the one-character flag 353 at 4007.
const AmountRow kProspectB[] = {
    {10, 27, 354, 4008},  {11, 35, 355, 4023},  {12, 43, 356, 4038},  {13, 51, 357, 4053},  {15, 67, 358, 4068},
    {19, 99, 359, 4083},  {17, 83, 360, 4098},  {18, 91, 361, 4113},  {20, 107, 362, 4128}, {21, 115, 363, 4143},
    {22, 123, 364, 4158}, {23, 131, 365, 4173}, {26, 155, 366, 4188}, {24, 139, 367, 4203}, {25, 147, 368, 4218},
    {31, 189, 370, 4248}, {32, 197, 371, 4263}, {33, 205, 372, 4278}, {34, 213, 373, 4293}, {36, 229, 374, 4308},
    {37, 237, 375, 4323}, {38, 245, 376, 4338}, {39, 253, 377, 4353}, {47, 305, 378, 4368}, {48, 313, 379, 4383},
    {49, 321, 380, 4398}, {50, 329, 381, 4413}, {51, 337, 382, 4428}, {52, 345, 383, 4443}, {53, 353, 384, 4458},
    {54, 361, 385, 4473}, {55, 369, 386, 4488}, {56, 377, 387, 4503}, {57, 385, 388, 4518}, {58, 393, 389, 4533},
    {27, 163, 369, 4233},
};
// Continues prospect B's export run in the same table 025: 389 ends at 4533 + 15 = 4548, where 390
// begins.
const AmountRow kProspectC[] = {
    {63, 433, 390, 4548}, {66, 457, 391, 4563}, {64, 441, 392, 4578}, {65, 449, 393, 4593},
    {68, 473, 394, 4608}, {69, 481, 395, 4623}, {70, 489, 396, 4638}, {72, 505, 397, 4653},
};
// Export fields 417, 423, 429 and 435 are left out of this list because they hold 3-character
// option integers, checked in FormulaFacts. Each skipped field moves the next offset by 3 more:
// 416 at 4938, then 418 at 4938 + 15 + 3 = 4956.
const AmountRow kProspectD[] = {
    {9, 26, 398, 4668},   {10, 34, 399, 4683},  {11, 42, 400, 4698},  {15, 68, 401, 4713},  {17, 84, 402, 4728},
    {18, 92, 403, 4743},  {19, 100, 404, 4758}, {21, 116, 405, 4773}, {22, 124, 406, 4788}, {23, 132, 407, 4803},
    {25, 148, 408, 4818}, {26, 156, 409, 4833}, {27, 164, 410, 4848}, {29, 180, 411, 4863}, {30, 188, 412, 4878},
    {31, 196, 413, 4893}, {33, 212, 414, 4908}, {34, 220, 415, 4923}, {35, 228, 416, 4938}, {38, 246, 418, 4956},
    {39, 254, 419, 4971}, {43, 280, 420, 4986}, {44, 288, 421, 5001}, {45, 296, 422, 5016}, {48, 314, 424, 5034},
    {49, 322, 425, 5049}, {53, 348, 426, 5064}, {54, 356, 427, 5079}, {55, 364, 428, 5094}, {58, 382, 430, 5112},
    {59, 390, 431, 5127}, {63, 416, 432, 5142}, {64, 424, 433, 5157}, {65, 432, 434, 5172}, {67, 442, 436, 5190},
    {68, 450, 437, 5205}, {71, 468, 438, 5220}, {72, 476, 439, 5235}, {73, 484, 440, 5250}, {76, 496, 441, 5265},
};
// Purchases land in table 043 with destination steps of 8 or 16 (25, then 41). Export fields 442
// to 464 run 15 apart from 5280, right after prospect D's last amount at 5265.
const AmountRow kPurchases[] = {
    {8, 25, 442, 5280},   {10, 41, 443, 5295},  {12, 57, 444, 5310},  {14, 73, 445, 5325},  {18, 105, 446, 5340},
    {19, 113, 447, 5355}, {20, 121, 448, 5370}, {21, 129, 449, 5385}, {22, 137, 450, 5400}, {23, 145, 451, 5415},
    {24, 153, 452, 5430}, {27, 177, 453, 5445}, {29, 193, 454, 5460}, {31, 209, 455, 5475}, {33, 225, 456, 5490},
    {35, 241, 457, 5505}, {39, 273, 458, 5520}, {40, 281, 459, 5535}, {41, 289, 460, 5550}, {42, 297, 461, 5565},
    {43, 305, 462, 5580}, {44, 313, 463, 5595}, {47, 337, 464, 5610},
};

// Each row yields one IVA fact, an 8-byte double at the row's progressive and offset in `table`,
// and one DMV fact in table 802, digits of `export_length` at the export progressive and offset.
// Both are uncoded.
void AddAmounts(std::vector<Fact>* facts, int table, const AmountRow* rows, size_t count, int export_length) {
  for (size_t i = 0; i < count; ++i) {
    facts->push_back({"IVA", table, rows[i].field, rows[i].offset, 8, kDouble, false});
    facts->push_back({"DMV", 802, rows[i].export_field, rows[i].export_offset, export_length, kDigits, false});
  }
}

// Takes the row count from the array's type, so a row added to a table is covered without a count
// to update.
template <size_t N>
void AddAmounts(std::vector<Fact>* facts, int table, const AmountRow (&rows)[N], int export_length) {
  AddAmounts(facts, table, rows, N, export_length);
}

// Builds the facts whose positions follow a stride, as loops and arithmetic. Each loop restates a
// layout formula, so a dictionary field off the stride fails with its table, progressive and
// offset in the trace. Export runs are checked to abut: each run starts where the previous one, or
// a single field of kFacts, ends.
std::vector<Fact> FormulaFacts() {
  std::vector<Fact> f;
  // Sections E and F use 12-character export amounts; the prospects and purchases use 15.
  AddAmounts(&f, 16, kSectionE, 12);
  AddAmounts(&f, 17, kSectionF, 12);
  AddAmounts(&f, 22, kProspectA, 15);
  AddAmounts(&f, 25, kProspectB, 15);
  AddAmounts(&f, 25, kProspectC, 15);
  AddAmounts(&f, 28, kProspectD, 15);
  AddAmounts(&f, 43, kPurchases, 15);
  // Prospect D's option integers: 3-character export values.
  for (auto [field, export_field, export_offset] :
       std::vector<std::tuple<int, int, int>>{{36, 417, 4953}, {46, 423, 5031}, {56, 429, 5109}, {66, 435, 5187}}) {
    (void)field;
    // Only the export side of these four is checked; the destination progressive is bound and
    // dropped.
    f.push_back({"DMV", 802, export_field, export_offset, 3, kDigits, false});
  }
  // Lies at 4007, between prospect A's last amount (352 at 3992, ending 4007) and prospect B's
  // first at 4008.
  f.push_back({"DMV", 802, 353, 4007, 1, kText, false});  // prospect B flag
  // Section A's optional block.
  for (int k = 0; k < 9; ++k) f.push_back({"DMV", 802, 37 + k, 280 + 12 * k, 12, kDigits, false});
  // Section C grid: row g, column c.
  for (int g = 0; g < 12; ++g) {
    // Twelve rows of six amounts: field 9 + 6g + c at 26 + 48g + 8c. Row 2, column 3 is field 24
    // at offset 146. The grid ends at 26 + 12 × 48 = 602.
    for (int c = 0; c < 6; ++c) f.push_back({"IVA", 13, 9 + 6 * g + c, 26 + 48 * g + 8 * c, 8, kDouble, false});
  }
  // The export side of the grid is three runs of 24 twelve-character amounts: 58 to 81 from 478,
  // 82 to 105 from 766, and 106 to 129 from 1054. Each run spans 288 bytes, so they abut, and the
  // third ends at 1342, where field 130 of kFacts begins.
  for (int k = 0; k < 24; ++k) {
    f.push_back({"DMV", 802, 58 + k, 478 + 12 * k, 12, kDigits, false});
    f.push_back({"DMV", 802, 82 + k, 766 + 12 * k, 12, kDigits, false});
    f.push_back({"DMV", 802, 106 + k, 1054 + 12 * k, 12, kDigits, false});
  }
  // Section J.
  for (int k = 0; k < 14; ++k) {
    // Fields 10 to 23 at 28 + 8k pair with export 242 to 255 from 2565. The last amount ends at 28
    // + 14 × 8 = 140, where field 24 of kFacts lies.
    f.push_back({"IVA", 32, 10 + k, 28 + 8 * k, 8, kDouble, false});
    f.push_back({"DMV", 802, 242 + k, 2565 + 12 * k, 12, kDigits, false});
  }
  // Fields 256 and 257 continue the export run at 2565 + 14 × 12 = 2733 with no archive
  // counterpart here. The next 12 bytes end at 2757, the one-digit field 258 of kFacts, so the
  // following run starts at 2758.
  f.push_back({"DMV", 802, 256, 2733, 12, kDigits, false});
  f.push_back({"DMV", 802, 257, 2745, 12, kDigits, false});
  for (int k = 0; k < 20; ++k) {
    // Archive 26 to 45 from 156 end at 316. Export 259 to 278 from 2758 end at 2998, where section
    // H begins.
    f.push_back({"IVA", 32, 26 + k, 156 + 8 * k, 8, kDouble, false});
    f.push_back({"DMV", 802, 259 + k, 2758 + 12 * k, 12, kDigits, false});
  }
  // Section H: sixteen pairs.
  for (int i = 0; i < 16; ++i) {
    // Each pair takes 16 bytes: field 10 + 2i at 28 + 16i and 11 + 2i eight bytes later. The last
    // pair ends at 284, field 42 of kFacts. The export side keeps the two members in separate runs
    // of 15-character amounts, 279 onward from 2998 and 295 onward from 2998 + 16 × 15 = 3238.
    f.push_back({"IVA", 24, 10 + 2 * i, 28 + 16 * i, 8, kDouble, false});
    f.push_back({"IVA", 24, 11 + 2 * i, 36 + 16 * i, 8, kDouble, false});
    f.push_back({"DMV", 802, 279 + i, 2998 + 15 * i, 15, kDigits, false});
    f.push_back({"DMV", 802, 295 + i, 3238 + 15 * i, 15, kDigits, false});
  }
  // Section M.
  for (int k = 0; k < 12; ++k) {
    // Archive fields 8 to 19 at 25 + 8k end at 121, the force-data flag of table 014. Export 314
    // to 325 start right after the one-digit field 313 at 3508 and end at 3653, where field 326
    // begins.
    f.push_back({"IVA", 14, 8 + k, 25 + 8 * k, 8, kDouble, false});
    f.push_back({"DMV", 802, 314 + k, 3509 + 12 * k, 12, kDigits, false});
  }
  // Section K.
  for (int k = 0; k < 11; ++k) {
    // Export 332 to 342 start at 3713 + 12 = 3725, after field 331, and end at 3857, where
    // prospect A's first export amount (343) lies.
    f.push_back({"IVA", 26, 20 + k, 118 + 8 * k, 8, kDouble, false});
    f.push_back({"DMV", 802, 332 + k, 3725 + 12 * k, 12, kDigits, false});
  }
  // Section L: the run of eight amounts, the flags, the tails.
  const int kLDestinations[] = {134, 150, 158, 166, 182, 190, 198, 206};
  for (int k = 0; k < 8; ++k) {
    f.push_back({"IVA", 19, 0, kLDestinations[k], 8, kDouble, false});
    f.push_back({"DMV", 802, 467 + k, 5649 + 12 * k, 12, kDigits, false});
  }
  // Six one-character flags 485 to 490 at 5822 to 5827, between field 484 at 5821 and field 491 at
  // 5828.
  for (int k = 0; k < 6; ++k) f.push_back({"DMV", 802, 485 + k, 5822 + k, 1, kText, false});
  for (int k = 0; k < 4; ++k) {
    // The first tail matches fields 145 to 148 of kFacts at 956 to 980. Export 496 to 499 start at
    // 5865 + 12 = 5877, after field 495.
    f.push_back({"IVA", 19, 0, 956 + 8 * k, 8, kDouble, false});
    f.push_back({"DMV", 802, 496 + k, 5877 + 12 * k, 12, kDigits, false});
  }
  for (int k = 0; k < 3; ++k) {
    f.push_back({"IVA", 19, 0, 998 + 8 * k, 8, kDouble, false});
    // The second tail matches fields 151 to 153 at 998 to 1014. Export 500 to 502 start at 5877 +
    // 48 = 5925 and end at 5961, the section O switch.
    f.push_back({"DMV", 802, 500 + k, 5925 + 12 * k, 12, kDigits, false});
  }
  // Section O: 119 flags.
  for (int k = 0; k < 113; ++k) {
    // The first 113 flags map one to one: table 010 offset 23 + k with export 504 + k at 5962 + k.
    // k = 112 gives offset 135 and field 616 at 6074. Together with the next two and the four
    // after them, this makes the 119 flags.
    f.push_back({"IVA", 10, 0, 23 + k, 1, kText, false});
    f.push_back({"DMV", 802, 504 + k, 5962 + k, 1, kText, false});
  }
  // Offsets 136 and 137 are checked on the archive side only. The export run resumes with field
  // 617 at 6075, right after 616.
  f.push_back({"IVA", 10, 0, 136, 1, kText, false});
  f.push_back({"IVA", 10, 0, 137, 1, kText, false});
  for (int k = 0; k < 4; ++k) {
    // Offsets 138 to 141 pair with export 617 to 620 at 6075 to 6078, just before field 621 at
    // 6079. The archive side ends at 142, the minimum length given for table 010.
    f.push_back({"IVA", 10, 0, 138 + k, 1, kText, false});
    f.push_back({"DMV", 802, 617 + k, 6075 + k, 1, kText, false});
  }
  // Section T.
  for (int j = 0; j < 42; ++j) {
    // Fields 15 to 56 run 8 bytes apart from 74 to 74 + 42 × 8 = 410, the minimum length given for
    // table 015. Export 623 to 664 start at 6091 + 12 = 6103, after field 622.
    f.push_back({"IVA", 15, 15 + j, 74 + 8 * j, 8, kDouble, false});
    f.push_back({"DMV", 802, 623 + j, 6103 + 12 * j, 12, kDigits, false});
  }
  // Front-page person blocks k = 0 to 4.
  struct BlockField {
    // Offset of the field from the start of the person block in table 001.
    int rel;
    int length;
    int type;
    bool coded;
  };
  // Sixteen fields of each front-page person block, in block order, ending at 192 + 10 = 202
  // within a block that starts every 242 bytes. The one-character coded field (i = 3) is the one
  // checked for "M", "F" and blank in ListFieldsCarryTheirValueLists.
  const BlockField kBlock[] = {
      {0, 16, kText, false},    {16, 38, kText, false},   {54, 20, kText, false},   {74, 1, kText, true},
      {75, 8, kDigits, false},  {83, 4, kText, false},    {87, 28, kText, false},   {115, 2, kText, false},
      {117, 2, kInteger, true}, {119, 4, kText, false},   {123, 28, kText, false},  {151, 2, kText, false},
      {153, 30, kText, false},  {183, 5, kDigits, false}, {188, 4, kDigits, false}, {192, 10, kDigits, false}};
  // The same fields in the ANAGRA block: offset relative to the block, length.
  const int kAnagraRel[] = {1, 17, 55, 75, 76, 84, 88, 116, 118, 119, 123, 151, 158, 153, 188, 192};
  // Parallel to kBlock. Most ANAGRA fields sit one byte later than in the archive block because
  // the block's change flag takes byte 0. The order differs in places: the 2-byte list integer at
  // 117 pairs with one character at 118, the 30-character text and the 5-digit field trade places
  // (158 and 153), and the last two keep 188 and 192.
  const int kAnagraLength[] = {16, 38, 20, 1, 8, 4, 28, 2, 1, 4, 28, 2, 30, 5, 4, 10};
  for (int k = 0; k < 5; ++k) {
    for (int i = 0; i < 16; ++i) {
      const BlockField& b = kBlock[i];
      // Each person block spans 21 progressives, of which 16 are checked. k = 1, i = 3 is
      // progressive 129 at 1036 + 242 + 74 = 1352, one of the sex fields listed later. The ANAGRA
      // blocks start at 883, where field 873 of length 10 ends, and the fifth ends at 883 + 5 ×
      // 202 = 1893.
      f.push_back({"IVA", 1, 105 + 21 * k + i, 1036 + 242 * k + b.rel, b.length, b.type, b.coded});
      f.push_back({"DMV", 801, 0, 883 + 202 * k + kAnagraRel[i], kAnagraLength[i], kAny, false});
    }
    // Checked apart from the 16 fields because the flag has no counterpart in the archive block.
    f.push_back({"DMV", 801, 0, 883 + 202 * k, 1, kText, false});  // the block's change flag
  }
  // ANAGRA address groups: change flag, code, municipality, province, address, postcode.
  for (int start : {224, 356, 426}) {
    // Each group spans 70 bytes. The groups at 356 and 426 abut, the one at 224 ends at 294, and
    // the last ends at 496, where further fields of kFacts begin. Only the postcode (i = 5) is
    // digits.
    const int rel[] = {0, 1, 5, 33, 35, 65};
    const int len[] = {1, 4, 28, 2, 30, 5};
    for (int i = 0; i < 6; ++i) f.push_back({"DMV", 801, 0, start + rel[i], len[i], i == 5 ? kDigits : kText, false});
  }
  // Status record option groups written by group number.
  for (int i = 1; i <= 31; ++i) {
    // Groups 1 to 31 sit three progressives apart from 169, so group 5 is progressive 181. Groups
    // 3 and 7 are left out. Offset and length stay open (kAny), while the text type and the
    // uncoded mark are fixed.
    if (i != 3 && i != 7) f.push_back({"IVA", 88, 169 + 3 * (i - 1), kAny, kAny, kText, false});
  }
  // Two runs of every second progressive: 316 to 334 and 339 to 363, checked for type only.
  for (int p = 316; p <= 334; p += 2) f.push_back({"IVA", 88, p, kAny, kAny, kText, false});
  for (int p = 339; p <= 363; p += 2) f.push_back({"IVA", 88, p, kAny, kAny, kText, false});
  // Anti-avoidance blocks: table 023 and IVA_AE.
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 4; ++i) {
      // Each of the four blocks spans 69 archive and 125 export bytes. It holds four triples, two
      // amounts and a flag, at 17 archive and 31 export bytes (15 + 15 + 1) and three progressives
      // apart. b = 1, i = 2 gives progressives 27, 28 and 29 at 127, 135 and 143, and export 210,
      // 225 and 240.
      f.push_back({"IVA", 23, 8 + 13 * b + 3 * i, 24 + 69 * b + 17 * i, 8, kDouble, false});
      f.push_back({"IVA", 23, 9 + 13 * b + 3 * i, 32 + 69 * b + 17 * i, 8, kDouble, false});
      f.push_back({"IVA", 23, 10 + 13 * b + 3 * i, 40 + 69 * b + 17 * i, 1, kText, false});
      f.push_back({"DMV", 805, 0, 23 + 125 * b + 31 * i, 15, kDigits, false});
      f.push_back({"DMV", 805, 0, 38 + 125 * b + 31 * i, 15, kDigits, false});
      f.push_back({"DMV", 805, 0, 53 + 125 * b + 31 * i, 1, kText, false});
    }
    // The block's closing flag follows the fourth triple: 24 + 4 × 17 = 92 in the archive and 23 +
    // 4 × 31 = 147 in the export. Each block thus spans 13 progressives.
    f.push_back({"IVA", 23, 20 + 13 * b, 92 + 69 * b, 1, kText, false});
    f.push_back({"DMV", 805, 0, 147 + 125 * b, 1, kText, false});
  }
  // IVA_VP into table 053.
  for (int k = 0; k < 4; ++k) {
    // Fields 12 to 15 at 32 to 56 pair with 15-character export amounts at 28 to 73 of table 807.
    f.push_back({"IVA", 53, 12 + k, 32 + 8 * k, 8, kDouble, false});
    f.push_back({"DMV", 807, 0, 28 + 15 * k, 15, kDigits, false});
  }
  for (int k = 0; k < 5; ++k) {
    // The export run continues without a gap at 28 + 4 × 15 = 88. The archive side jumps to 80,
    // and fields 17 to 21 end at 120, field 22 of kFacts. The export run ends at 163, also listed
    // in kFacts.
    f.push_back({"IVA", 53, 17 + k, 80 + 8 * k, 8, kDouble, false});
    f.push_back({"DMV", 807, 0, 88 + 15 * k, 15, kDigits, false});
  }
  return f;
}

// Parses both sources afresh rather than through Source's cache, and requires the set code to
// match the set requested.
TEST(DictionaryFactsTest, BothSourcesParseWithoutErrors) {
  for (const char* set : {"IVA", "DMV"}) {
    SCOPED_TRACE(set);
    DictionarySource source;
    std::string lower = std::string(set) == "IVA" ? "iva" : "dmv";
    std::vector<SourceError> errors =
        ReadDictionarySource(std::string(DATMOVE_SOURCE_DIR) + "/data/dictionary/" + lower + ".dict", set, &source);
    for (const SourceError& e : errors) ADD_FAILURE() << e.Message();
    EXPECT_EQ(source.set_code, set);
  }
}

TEST(DictionaryFactsTest, NamedFieldsLieWhereTheRoutinesExpectThem) {
  for (const Fact& fact : kFacts) CheckFact(fact);
}

TEST(DictionaryFactsTest, RepeatedLayoutsLieWhereTheRoutinesExpectThem) {
  // Runs every formula-built fact through the same CheckFact as the named facts.
  for (const Fact& fact : FormulaFacts()) CheckFact(fact);
}

// The 35 tables of the record-set registry, in its order.
const int kRegistryTables[] = {1,  10, 11, 12, 13, 14, 15, 16, 17, 18,  19,  20,  21,  22,  23,  24,  25, 26,
                               28, 32, 43, 53, 55, 56, 65, 70, 88, 181, 801, 802, 803, 804, 805, 806, 807};

// Each minimum is the end of the farthest field the facts place in that table. Table 011: field 84
// at 506 plus 8 gives 514. Table 802: the flag at 6679 plus 1 gives 6680. Table 001: the
// 60-character field at 2218 gives 2278. Tables 21 and 181 have no minimum, so only their file,
// sizes and folder type are checked.
TEST(DictionaryFactsTest, EveryRegistryTableHasItsFileAndLength) {
  // Lowest record lengths the layouts of the transfer reach.
  const std::map<int, int> kMinimumLength = {
      {1, 2278},   {10, 142},  {11, 514}, {12, 183},  {13, 660}, {14, 122}, {15, 410}, {16, 604},  {17, 964},
      {18, 361},   {19, 1022}, {20, 59},  {22, 164},  {23, 308}, {24, 294}, {25, 513}, {26, 206},  {28, 504},
      {32, 326},   {43, 388},  {53, 130}, {55, 36},   {56, 56},  {65, 63},  {70, 91},  {88, 1963}, {801, 1897},
      {802, 6680}, {803, 180}, {804, 56}, {805, 563}, {806, 34}, {807, 179}};
  EXPECT_EQ(std::size(kRegistryTables), 35u);
  for (int number : kRegistryTables) {
    SCOPED_TRACE("table " + std::to_string(number));
    // Numbers above 800 are export tables, found in the DMV set; all others come from IVA.
    const DictionarySource& source = Source(number > 800 ? "DMV" : "IVA");
    const SourceTable* table = source.FindTable(number);
    ASSERT_NE(table, nullptr);
    auto minimum = kMinimumLength.find(number);
    if (minimum != kMinimumLength.end()) {
      EXPECT_GE(table->length, minimum->second);
    }
    const SourceFile* file = source.FindFile(table->file);
    ASSERT_NE(file, nullptr) << "file " << table->file;
    // The file must hold the whole table record. Its buffer must hold the whole file record, and
    // it must have at least one key.
    EXPECT_GE(file->record_length, table->length);
    EXPECT_GE(file->max_buffer, file->record_length);
    EXPECT_GE(file->key_count, 1);
    // Export files use folder type "TMP"; archive files use "ARC", except table 181's file.
    if (number > 800) {
      EXPECT_EQ(file->folder_type, "TMP");
    } else if (number == 181) {
      EXPECT_EQ(file->folder_type, "IVA");  // resolved into the previous year's archive
    } else {
      EXPECT_EQ(file->folder_type, "ARC");
    }
  }
  // Nothing else: the sets hold exactly the registry's tables.
  EXPECT_EQ(Source("IVA").tables.size() + Source("DMV").tables.size(), 35u);
}

// Each table's fields must follow one another from offset 0, without gap or overlap, numbered 1,
// 2, 3 in source order, and end exactly at the table length. Fields at 0 of length 4 and at 4 of
// length 7 bring `reached` to 11. As a result, a field found by offset in FieldAt is the only one
// starting there.
TEST(DictionaryFactsTest, TablesAreCoveredFromOffsetZeroInProgressiveOrder) {
  for (const char* set : {"IVA", "DMV"}) {
    const DictionarySource& source = Source(set);
    for (const SourceTable& table : source.tables) {
      SCOPED_TRACE(std::string(set) + " table " + std::to_string(table.number));
      int reached = 0;
      int progressive = 0;
      for (const SourceField& f : source.fields) {
        if (f.table != table.number) continue;
        EXPECT_EQ(f.progressive, ++progressive);
        EXPECT_EQ(f.offset, reached) << "field " << f.progressive;
        EXPECT_GT(f.length, 0) << "field " << f.progressive;
        reached = f.offset + f.length;
      }
      EXPECT_EQ(reached, table.length);
    }
  }
}

TEST(DictionaryFactsTest, ExportFilesKeepClearOfArchiveFileNumbers) {
  // Both sets load into one file table: a shared number would replace an archive file.
  std::set<int> archive_files;
  for (const SourceFile& f : Source("IVA").files) archive_files.insert(f.number);
  for (const SourceFile& f : Source("DMV").files) EXPECT_EQ(archive_files.count(f.number), 0u) << f.number;
}

// ---- Keys ---------------------------------------------------------------------------------

TEST(DictionaryFactsTest, DeclarationListKeys) {
  const DictionarySource& source = Source("IVA");
  const SourceTable* table = source.FindTable(1);
  ASSERT_NE(table, nullptr);
  // Table 001 is both on file 1 and without a parent.
  EXPECT_EQ(table->file, 1);  // its key is the declaration's parent key
  EXPECT_EQ(table->parent, 0);
  const SourceKey* key1 = FindKey(source, 1, 1);
  ASSERT_NE(key1, nullptr);
  ASSERT_EQ(key1->segments.size(), 1u);
  // Segment positions count from 1, so position 13 is offset 12, where the 4-byte declaration
  // number lies.
  EXPECT_EQ(key1->segments[0].position, 13);
  EXPECT_EQ(key1->segments[0].length, 4);
  EXPECT_EQ(key1->segments[0].flags & 1, 0);  // one record per declaration number
  const SourceKey* key2 = FindKey(source, 1, 2);
  ASSERT_NE(key2, nullptr);
  EXPECT_EQ(KeyLength(*key2), 40);
  // Position 17 is offset 16, the 40-character name.
  EXPECT_EQ(key2->segments[0].position, 17);

  // Key 22: the packed lookup key (five integers, a character, two dates, the simulation
  // marker, three integers) followed by the 17-character declaration code.
  const SourceKey* key22 = FindKey(source, 1, 22);
  ASSERT_NE(key22, nullptr);
  // The lengths add to 2 × 5 + 1 + 8 + 8 + 1 + 2 × 3 + 17 = 51, the total checked at the end.
  const int kLengths[] = {2, 2, 2, 2, 2, 1, 8, 8, 1, 2, 2, 2, 17};
  ASSERT_EQ(key22->segments.size(), std::size(kLengths));
  for (size_t i = 0; i < std::size(kLengths); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i + 1));
    const SourceSegment& s = key22->segments[i];
    EXPECT_EQ(s.length, kLengths[i]);
    EXPECT_EQ(s.extended_type, s.length == 2 ? 1 : 0);  // integers compare as integers
    // Each segment must start exactly on a field of the same length, so a key segment never
    // straddles two fields.
    const SourceField* field = FieldAt(source, 1, s.position - 1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->length, s.length);
    if (s.length == 2) {
      EXPECT_EQ(field->type, kInteger);
    }
  }
  EXPECT_EQ(key22->segments[1].position - 1, 102);  // the declaration type, field 14
  EXPECT_EQ(key22->segments[8].position - 1, 133);  // the simulation marker, field 24
  EXPECT_EQ(key22->segments[12].position - 1, 56);  // the declaration code
  EXPECT_EQ(KeyLength(*key22), 51);
}

// Length of the key that the record-set registry composes for key 1 of `table`: the
// parent part, the custom suffix and the movement number, or the special forms of files
// 1, 7, 12, 14, 18, 21 and 31.
struct ComposedLayout {
  int parent = 0;    // bytes of the parent's full key
  int custom = 0;    // bytes of the table number (and module number)
  int movement = 0;  // bytes of the movement number
  int Total() const { return parent + custom + movement; }
};

// Declared ahead because OwnPadreLength and ParentFullKeyLength call each other.
int ParentFullKeyLength(const DictionarySource& source, int table_number);

// The mutual recursion stops at table 001, fixed at 4 bytes, or at a table whose parent is 0 or
// absent.
int OwnPadreLength(const DictionarySource& source, const SourceTable& table) {
  // The table's KeyPadre is its parent's full key (the declaration number for table 001).
  return table.number == 1 ? 4 : ParentFullKeyLength(source, table.number);
}

// Bit 2 of key_flags adds a custom part. Files in kNoModule get 3 bytes (the table number alone)
// and files 71 and 77 get 4; any other file gets 3 + 4 with the module number. With parent table
// 001's 4 bytes, a section table on an ordinary file composes 4 + 7 = 11, the length
// SectionKeysStartAtOffsetTwelve expects.
int CustomLength(const SourceTable& table) {
  if ((table.key_flags & 2) == 0) return 0;
  static const std::set<int> kNoModule = {30, 61, 62, 24, 25, 26, 33, 36};
  static const std::set<int> kPrefixD = {71, 77};
  if (kNoModule.count(table.file)) return 3;
  if (kPrefixD.count(table.file)) return 4;
  return 3 + 4;
}

// Bit 4 adds the movement number, whose length is that of the last segment of key 1 of the table's
// own file. A file without key 1 gives 0.
int MovementLength(const DictionarySource& source, const SourceTable& table) {
  if ((table.key_flags & 4) == 0) return 0;
  const SourceKey* key = FindKey(source, table.file, 1);
  return key ? key->segments.back().length : 0;
}

// Returns the full key of the table's parent: the parent's own KeyPadre plus its custom and
// movement parts. A table that is not found, a parent 0 or a parent missing from the source gives
// 0.
int ParentFullKeyLength(const DictionarySource& source, int table_number) {
  const SourceTable* table = source.FindTable(table_number);
  if (!table || table->parent == 0) return 0;
  const SourceTable* parent = source.FindTable(table->parent);
  if (!parent) return 0;
  return OwnPadreLength(source, *parent) + CustomLength(*parent) + MovementLength(source, *parent);
}

TEST(DictionaryFactsTest, KeyOneOfEveryArchiveTableFitsTheComposedKey) {
  const DictionarySource& source = Source("IVA");
  std::set<int> special_files_used;
  for (const SourceTable& table : source.tables) {
    SCOPED_TRACE("table " + std::to_string(table.number));
    const SourceKey* key = FindKey(source, table.file, 1);
    ASSERT_NE(key, nullptr);
    // The key is written into a new record as one run of bytes from its first segment.
    for (size_t i = 1; i < key->segments.size(); ++i) {
      EXPECT_EQ(key->segments[i].position, key->segments[i - 1].position + key->segments[i - 1].length);
    }
    int expected = 0;
    // Files 1, 7, 12, 18, 21 and 31 compose their keys in special forms. All other files, 14
    // included, take the general parent + custom + movement layout.
    switch (table.file) {
      case 1:
        expected = 4;  // the declaration number
        break;
      case 7:
      case 12:
        // Files 7 and 12 carry only the parent part.
        expected = OwnPadreLength(source, table);
        break;
      case 18:
      case 21:
      case 31:
        expected = 3;  // the table number
        break;
      default: {
        ComposedLayout layout;
        layout.parent = OwnPadreLength(source, table);
        layout.custom = CustomLength(table);
        // File 14 leaves out the movement part even when bit 4 of the table's flags is set.
        layout.movement = table.file == 14 ? 0 : MovementLength(source, table);
        expected = layout.Total();
        // The key's parts: first segment = the parent's key, segment 2 = the suffix.
        EXPECT_EQ(key->segments[0].length, layout.parent);
        // A second segment is required only when there is a custom part, and its length must equal
        // that part.
        if (layout.custom) {
          ASSERT_GE(key->segments.size(), 2u);
          EXPECT_EQ(key->segments[1].length, layout.custom);
        }
      }
    }
    // Records which special forms occur, so that the final check proves each branch of the switch
    // is reached by some table.
    if (table.file == 1 || table.file == 7 || table.file == 12 || table.file == 14 || table.file == 18 ||
        table.file == 21 || table.file == 31) {
      special_files_used.insert(table.file);
    }
    EXPECT_EQ(KeyLength(*key), expected);
  }
  // Every form of key composition is used by some table.
  EXPECT_EQ(special_files_used, (std::set<int>{1, 7, 12, 14, 18, 21, 31}));
}

TEST(DictionaryFactsTest, SectionKeysStartAtOffsetTwelve) {
  const DictionarySource& source = Source("IVA");
  // Sections, the status record, the intercalare table and table 018: declaration number,
  // table number and module number right before the first data field at offset 23.
  for (int number : {10, 11, 13, 14, 15, 16, 17, 18, 19, 22, 23, 24, 25, 26, 28, 32, 43, 55, 88}) {
    SCOPED_TRACE("table " + std::to_string(number));
    const SourceTable* table = source.FindTable(number);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->parent, 1);
    EXPECT_EQ(table->key_flags, 2);
    const SourceKey* key = FindKey(source, table->file, 1);
    ASSERT_NE(key, nullptr);
    // Position 13 plus 11 bytes covers offsets 12 to 22, ending just before offset 23, where the
    // first data field of these tables starts.
    EXPECT_EQ(key->segments[0].position, 13);
    EXPECT_EQ(KeyLength(*key), 11);
    EXPECT_EQ(key->segments[0].flags & 1, 0);  // one record per declaration and module
  }
}

TEST(DictionaryFactsTest, DetailTablesAreMovementTablesThatAccumulate) {
  const DictionarySource& source = Source("IVA");
  struct Detail {
    int table;
    int parent;
    int prefix;  // bytes of the key prefix that DeleteDetailRecords builds
  };
  // 012, 020: declaration + table + module; 053: declaration + "018" + module + "053".
  for (const Detail& d : {Detail{12, 1, 11}, Detail{20, 1, 11}, Detail{53, 18, 14}}) {
    SCOPED_TRACE("table " + std::to_string(d.table));
    const SourceTable* table = source.FindTable(d.table);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->parent, d.parent);
    // Both bits must be set: 2 for the custom part and 4 for the movement part.
    EXPECT_EQ(table->key_flags & 6, 6);  // custom part and movement part
    const SourceKey* key = FindKey(source, table->file, 1);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->segments.size(), 3u);
    // The first two segments make up the prefix: 11 for tables 012 and 020, and 14 for 053.
    EXPECT_EQ(key->segments[0].length + key->segments[1].length, d.prefix);
    for (const SourceSegment& s : key->segments) EXPECT_EQ(s.flags & 1, 1);  // duplicates allowed
    // The key ends before the first data field the import writes.
    const SourceSegment& last = key->segments.back();
    // `last.position - 1 + last.length` is the first offset after the key. It must not pass 26 for
    // table 053, whose field 8 starts at 26, or 23 for tables 012 and 020, whose field 7 starts
    // there.
    EXPECT_LE(last.position - 1 + last.length, d.table == 53 ? 26 : 23);
  }
}

// The key of tables 056 and 065 is the 4-byte declaration number alone at offset 12, matching
// their facts at 12 of length 4.
TEST(DictionaryFactsTest, FrontPageCompanionsCarryTheDeclarationNumber) {
  const DictionarySource& source = Source("IVA");
  for (int number : {56, 65}) {
    const SourceTable* table = source.FindTable(number);
    ASSERT_NE(table, nullptr);
    const SourceKey* key = FindKey(source, table->file, 1);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->segments[0].position, 13) << number;
    EXPECT_EQ(KeyLength(*key), 4) << number;
  }
}

// ---- Module-kind masks ----------------------------------------------------------------------

// Module kinds 0 to 4 and the sections their lists hold.
const std::vector<std::string> kSectionLists[5] = {
    {"A", "C", "E", "F", "J", "H", "M", "K", "L", "O", "T", "PA", "PB", "PC", "PD", "ACQ"},
    {"A", "E", "F", "J", "H", "M", "K", "L", "O", "T", "PB", "PD", "ACQ"},
    {"A", "C", "H", "M", "K", "L", "O", "T"},
    {"A", "E", "F", "J", "L", "PA", "PB", "PC", "PD", "ACQ"},
    {"A", "E", "F", "J", "L", "PB", "PD", "ACQ"},
};

// Bit k is set when module kind k lists the section. Section C is listed by kinds 0 and 2 only,
// giving 1 + 4 = 5; section A is in every list and gives 31.
int SectionMask(const std::string& section) {
  int mask = 0;
  for (int kind = 0; kind < 5; ++kind) {
    const auto& list = kSectionLists[kind];
    if (std::find(list.begin(), list.end(), section) != list.end()) mask |= 1 << kind;
  }
  return mask;
}

TEST(DictionaryFactsTest, ExportFieldMasksFollowTheSectionLists) {
  struct Range {
    int first;
    int last;
    const char* section;
    bool main_only;  // narrowed to the main modules
  };
  const Range kRanges[] = {
      {11, 27, "A", false},    {31, 34, "A", false},    {36, 46, "A", true},     {48, 49, "A", false},
      {50, 50, "A", true},     {56, 56, "A", true},     {57, 57, "A", false},    {666, 666, "A", false},
      {58, 132, "C", false},   {133, 170, "E", false},  {670, 670, "E", false},  {171, 241, "F", false},
      {671, 671, "F", false},  {673, 674, "F", false},  {242, 278, "J", false},  {279, 310, "H", false},
      {312, 313, "H", false},  {314, 325, "M", false},  {326, 342, "K", false},  {343, 352, "PA", false},
      {353, 389, "PB", false}, {390, 397, "PC", false}, {398, 441, "PD", false}, {442, 464, "ACQ", false},
      {465, 502, "L", false},  {667, 667, "L", false},  {669, 669, "L", false},  {504, 620, "O", false},
      {668, 668, "O", false},  {675, 675, "O", false},  {621, 664, "T", false},
  };
  const DictionarySource& source = Source("DMV");
  for (const Range& r : kRanges) {
    // main_only keeps kinds 0 to 2 (mask 7), so section A's optional block expects 31 & 7 = 7.
    int expected = SectionMask(r.section) & (r.main_only ? 7 : 31);
    // Every progressive of a range must exist in table 802, and ASSERT stops the test at the first
    // one that does not.
    for (int p = r.first; p <= r.last; ++p) {
      const SourceField* field = source.FindField(802, p);
      ASSERT_NE(field, nullptr) << p;
      EXPECT_EQ(field->mask, expected) << "IVADAT field " << p << " of section " << r.section;
    }
  }
  // An intercalare record carrying section A's optional block or its amounts at 393 and
  // 465 fails section A.
  for (int p : {36, 41, 46, 50, 56}) {
    EXPECT_EQ(source.FindField(802, p)->mask & (8 | 16), 0) << p;
  }
}

// ---- Value lists --------------------------------------------------------------------------

std::vector<std::string> Values(const DictionarySource& source, int table, int progressive) {
  // Returns the first list for the field, or an empty one when there is none.
  for (const SourceValueList& v : source.value_lists) {
    if (v.table == table && v.progressive == progressive) return v.values;
  }
  return {};
}

// Two bytes, low byte first: 258 gives 0x02 then 0x01, and -1 gives 0xFF 0xFF.
std::string Int16(int value) {
  uint16_t v = static_cast<uint16_t>(value);
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::vector<std::string> Ints(std::initializer_list<int> values) {
  std::vector<std::string> out;
  for (int v : values) out.push_back(Int16(v));
  return out;
}

TEST(DictionaryFactsTest, ListFieldsCarryTheirValueLists) {
  const DictionarySource& source = Source("IVA");
  struct Exact {
    int table;
    int progressive;
    std::vector<std::string> values;
  };
  // These lists must match exactly, values and order alike.
  const Exact kExact[] = {
      {1, 14, Ints({1, 2, 3, 4})},                     // declaration type
      {1, 9, Ints({1, 2, 3})},                         // regime
      {1, 28, Ints({0, 1})},                           // subject type
      {55, 7, Ints({1, 2})},                           // intercalare kind
      {25, 30, Ints({0, 1})},                          // prospect B indicator
      {53, 22, Ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},  // IVA_VP: the digit of one export character
  };
  for (const Exact& e : kExact) {
    EXPECT_EQ(Values(source, e.table, e.progressive), e.values) << e.table << "." << e.progressive;
  }
  // Sex: "M" and "F", and a blank that keeps an empty value empty.
  for (int p : {40, 75, 108, 129, 150, 171, 192}) {
    // Membership only: the sex lists may hold other values as long as "M", "F" and a single blank
    // are among them.
    std::vector<std::string> values = Values(source, 1, p);
    for (const char* v : {"M", "F", " "}) {
      EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << "field " << p << " value '" << v << "'";
    }
  }
  // Integer lists that take blank export text hold 0 (what blank reads as).
  for (auto [table, progressive] : std::vector<std::pair<int, int>>{{1, 45},
                                                                    {1, 68},
                                                                    {11, 25},
                                                                    {11, 32},
                                                                    {11, 33},
                                                                    {17, 75},
                                                                    {19, 64},
                                                                    {24, 42},
                                                                    {32, 47},
                                                                    {53, 22},
                                                                    {70, 23}}) {
    // Int16(0) is the two-byte zero.
    std::vector<std::string> values = Values(source, table, progressive);
    EXPECT_NE(std::find(values.begin(), values.end(), Int16(0)), values.end()) << table << "." << progressive;
  }
  // Every coded field has a list.
  for (const SourceField& f : source.fields) {
    // Covers every coded field of the IVA source, including those no other check names.
    if (f.coded) {
      EXPECT_FALSE(Values(source, f.table, f.progressive).empty()) << f.table << "." << f.progressive;
    }
  }
}

TEST(DictionaryFactsTest, AmountDecimalsFollowTheReadBack) {
  const DictionarySource& source = Source("IVA");
  // Amounts read back with two decimals keep them (decimals byte 3); whole amounts 0.
  const std::pair<int, int> kTwoDecimals[] = {{24, 10}, {24, 43}, {22, 9}, {25, 10}, {25, 63},
                                              {28, 9},  {43, 8},  {23, 8}, {23, 60}, {53, 23}};
  // Decimals byte 0 marks a whole amount, and 3 marks two decimals.
  const std::pair<int, int> kWhole[] = {{11, 14}, {13, 9},  {14, 8},  {15, 15}, {16, 9},
                                        {17, 9},  {19, 37}, {26, 13}, {32, 10}};
  for (auto [table, progressive] : kTwoDecimals) {
    const SourceField* f = source.FindField(table, progressive);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->decimals, 3) << table << "." << progressive;
  }
  for (auto [table, progressive] : kWhole) {
    const SourceField* f = source.FindField(table, progressive);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->decimals, 0) << table << "." << progressive;
  }
  // Every amount of the prospects reads back with two decimals.
  const std::pair<int, std::vector<AmountRow>> kProspects[] = {{22, {std::begin(kProspectA), std::end(kProspectA)}},
                                                               {25, {std::begin(kProspectB), std::end(kProspectB)}},
                                                               {25, {std::begin(kProspectC), std::end(kProspectC)}},
                                                               {28, {std::begin(kProspectD), std::end(kProspectD)}},
                                                               {43, {std::begin(kPurchases), std::end(kPurchases)}}};
  // Reuses the prospect and purchase rows, so any amount added to them is also checked for two
  // decimals. Tables 025's rows come from both prospect B and prospect C.
  for (const auto& [table, rows] : kProspects) {
    for (const AmountRow& row : rows) {
      const SourceField* f = source.FindField(table, row.field);
      ASSERT_NE(f, nullptr) << table << "." << row.field;
      EXPECT_EQ(f->decimals, 3) << table << "." << row.field;
    }
  }
}

TEST(DictionaryFactsTest, RecordImportAmountsFollowTheirReadBack) {
  const DictionarySource& source = Source("IVA");
  // Two decimals: every IVA_VP amount of table 053 and the anti-avoidance amounts of
  // table 023; whole: the IVA_VL and IVA_AE amounts of table 019.
  std::vector<std::pair<int, int>> two_decimals;
  // The same IVA_VP progressives as the table 053 facts in FormulaFacts: 12 to 15 and 17 to 21,
  // then 23.
  for (int k = 0; k < 4; ++k) two_decimals.push_back({53, 12 + k});
  for (int k = 0; k < 5; ++k) two_decimals.push_back({53, 17 + k});
  two_decimals.push_back({53, 23});
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 4; ++i) {
      // The two amounts of each anti-avoidance triple, with the same progressives as in
      // FormulaFacts. The flags (10 + 13b + 3i) are not amounts and are left out.
      two_decimals.push_back({23, 8 + 13 * b + 3 * i});
      two_decimals.push_back({23, 9 + 13 * b + 3 * i});
    }
  }
  two_decimals.push_back({23, 60});
  for (auto [table, progressive] : two_decimals) {
    const SourceField* f = source.FindField(table, progressive);
    ASSERT_NE(f, nullptr) << table << "." << progressive;
    EXPECT_EQ(f->type, kDouble) << table << "." << progressive;
    EXPECT_EQ(f->decimals, 3) << table << "." << progressive;
  }
  // The IVA_AE and IVA_VL amounts of table 019 (25, 41 and 37) must be whole doubles.
  for (int progressive : {25, 37, 41}) {
    const SourceField* f = source.FindField(19, progressive);
    ASSERT_NE(f, nullptr) << "19." << progressive;
    EXPECT_EQ(f->type, kDouble) << "19." << progressive;
    EXPECT_EQ(f->decimals, 0) << "19." << progressive;
  }
}

}  // namespace
}  // namespace tools
