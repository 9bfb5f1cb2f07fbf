/*
 * Generates test export files for the seven export tables from a seed. MakeTaxpayers builds
 * taxpayers with unique tax codes, TaxpayerRecords turns each one into fixed-length lines ending
 * in CR LF for one table, and PlanFaults with FaultRecord places deliberately wrong records right
 * after their host taxpayer's lines. Every draw comes from a Random seeded by (seed, stream,
 * index, attempt), so a run can be repeated byte for byte. Generate feeds one LineSink table by
 * table: MemorySink keeps the text in a map, FolderSink writes one file per table. ExportLayout,
 * loaded from the DMV dictionary source, supplies record lengths and field positions and first
 * checks that every field written by position or by name is where the generator expects it.
 */
#include "export_generator.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <system_error>

namespace tools {
namespace fs = std::filesystem;

namespace {

// Indexed by table - kAnagraTable, so the order must follow the table numbers from kAnagraTable to
// kIvaVpTable.
const char* const kFileNames[] = {"ANAGRA", "IVADAT", "IVA_VB", "IVA_VI", "IVA_AE", "IVA_VL", "IVA_VP"};
// First byte of each record, indexed by table - 801 in RecordBuilder::Leading; one letter per
// file, in the same order as kFileNames.
const char kSourceLetters[] = "AQVIELP";

// ---- Random numbers ----

// Independent streams of one seed: a taxpayer's identity, each of its files and the
// fault plan draw from their own engine, so that choosing other files or faults never
// shifts the bytes of a record.
enum Stream : uint32_t {
  // Each stream number enters the seed sequence next to the seed, so two streams with the same
  // index still give unrelated draws.
  kIdentityStream = 1,
  kFileStream = 10,  // + table - 800
  kFaultPlanStream = 30,
  kFaultRecordStream = 31,
  kUnknownStream = 32,
};

// std::mt19937 is fully specified by the standard, seed_seq too; the distributions are
// written here because the library's are not.
class Random {
 public:
  // `attempt` gives a fresh but repeatable stream for the same index when a result must be drawn
  // again, as MakeTaxpayers does after a duplicate tax code.
  Random(uint32_t seed, uint32_t stream, uint32_t index, uint32_t attempt = 0) {
    std::seed_seq sequence{seed, stream, index, attempt};
    engine_.seed(sequence);
  }

  // Uniform in 0 .. n-1 (0 when n is 0 or 1), by rejection so that no value is favoured.
  uint32_t Below(uint32_t n) {
    // Draws are 32-bit; any draw at or above the largest multiple of n below 2^32 is thrown away.
    // For n = 10 the limit is 4294967290, so the top six values are redrawn and each digit keeps
    // exactly 429496729 accepted values.
    if (n <= 1) return 0;
    const uint64_t range = uint64_t{1} << 32;
    const uint64_t limit = range - range % n;
    for (;;) {
      uint64_t x = engine_();
      if (x < limit) return static_cast<uint32_t>(x % n);
    }
  }
  // Inclusive at both ends: Between(1, 12) calls Below(12) and adds 1, giving 1 to 12.
  int Between(int low, int high) { return low + static_cast<int>(Below(static_cast<uint32_t>(high - low + 1))); }
  // Chance(700) is true for draws 0 to 699, so 70%; Chance(0) is never true and Chance(1000)
  // always is.
  bool Chance(int per_mille) { return static_cast<int>(Below(1000)) < per_mille; }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

// ---- Made-up but plausible data (Windows-1252) ----

struct Municipality {
  const char* code;
  const char* name;
  const char* province;
  const char* postcode;
};

// Strings are Windows-1252 bytes. The first column is the four-character code that MakePerson puts
// after the date in the tax code and that the *_MUN_CODE fields receive.
const Municipality kMunicipalities[] = {
    {"H501", "ROMA", "RM", "00184"},    {"F205", "MILANO", "MI", "20121"},   {"F839", "NAPOLI", "NA", "80133"},
    {"L219", "TORINO", "TO", "10121"},  {"G273", "PALERMO", "PA", "90133"},  {"D969", "GENOVA", "GE", "16121"},
    {"A944", "BOLOGNA", "BO", "40121"}, {"D612", "FIRENZE", "FI", "50122"},  {"A662", "BARI", "BA", "70121"},
    {"C351", "CATANIA", "CT", "95121"}, {"L736", "VENEZIA", "VE", "30121"},  {"L781", "VERONA", "VR", "37121"},
    {"G224", "PADOVA", "PD", "35122"},  {"L424", "TRIESTE", "TS", "34121"},  {"B157", "BRESCIA", "BS", "25121"},
    {"G337", "PARMA", "PR", "43121"},   {"F257", "MODENA", "MO", "41121"},   {"H294", "RIMINI", "RN", "47921"},
    {"A271", "ANCONA", "AN", "60121"},  {"L049", "TARANTO", "TA", "74121"},  {"A345", "L'AQUILA", "AQ", "67100"},
    {"E506", "LECCE", "LE", "73100"},   {"B354", "CAGLIARI", "CA", "09124"}, {"C933", "COMO", "CO", "22100"},
    {"L840", "VICENZA", "VI", "36100"}, {"L378", "TRENTO", "TN", "38122"},   {"A952", "BOLZANO", "BZ", "39100"},
    {"G478", "PERUGIA", "PG", "06121"}, {"D704", "FORL\xCC", "FC", "47121"}, {"B639", "CANT\xD9", "CO", "22063"},
};

// Some surnames contain blanks, apostrophes or accented Windows-1252 bytes; NamePart and
// MailAddress keep only what PlainLetter folds to a capital.
const char* const kSurnames[] = {
    "ROSSI",      "RUSSO",     "FERRARI",   "ESPOSITO", "BIANCHI",  "ROMANO",     "COLOMBO", "RICCI",     "MARINO",
    "GRECO",      "BRUNO",     "GALLO",     "CONTI",    "DE LUCA",  "MANCINI",    "COSTA",   "GIORDANO",  "RIZZO",
    "LOMBARDI",   "MORETTI",   "BARBIERI",  "FONTANA",  "SANTORO",  "MARIANI",    "RINALDI", "CARUSO",    "FERRARA",
    "GALLI",      "MARTINI",   "LEONE",     "LONGO",    "GENTILE",  "VITALE",     "SERRA",   "COPPOLA",   "DE SANTIS",
    "D'ANGELO",   "MARCHETTI", "PARISI",    "VILLA",    "FABBRI",   "GRASSO",     "MESSINA", "SALA",      "GATTI",
    "PALUMBO",    "SANNA",     "FARINA",    "MONTI",    "CATTANEO", "MORELLI",    "AMATO",   "SILVESTRI", "TESTA",
    "DELL'ACQUA", "FO",        "NICOL\xD2", "CANT\xD9", "LUPO",     "PELLEGRINI",
};
const char* const kMaleNames[] = {"MARIO",      "GIUSEPPE", "LUCA",    "MARCO",   "ANDREA", "FRANCESCO",
                                  "ALESSANDRO", "GIOVANNI", "ROBERTO", "STEFANO", "PAOLO",  "NICOL\xD2",
                                  "DAVIDE",     "MATTEO",   "LORENZO", "UGO",     "EZIO",   "ANTONIO"};
const char* const kFemaleNames[] = {"MARIA",   "ANNA",     "GIULIA",  "FRANCESCA", "SARA",      "CHIARA",
                                    "LAURA",   "ELENA",    "SILVIA",  "MARTINA",   "VALENTINA", "PAOLA",
                                    "ALESSIA", "FEDERICA", "ROBERTA", "IDA",       "ILARIA",    "NOEMI"};
const char* const kActivities[] = {"COSTRUZIONI", "TRASPORTI",   "IMPIANTI",    "ALIMENTARI", "SERVIZI",
                                   "COMMERCIO",   "INFORMATICA", "AUTORICAMBI", "EDILIZIA",   "TESSILE",
                                   "ARREDAMENTI", "FERRAMENTA",  "CALZATURE",   "TIPOGRAFIA", "CONSULENZE"};
const char* const kCompanyForms[] = {"S.R.L.", "S.P.A.", "S.N.C.", "S.A.S.", "S.R.L.S.", "SOC. COOP."};
const char* const kStreets[] = {"VIA ROMA",         "VIA GARIBALDI", "CORSO ITALIA",  "VIA MAZZINI",  "PIAZZA DUOMO",
                                "VIA VERDI",        "VIALE EUROPA",  "VIA CAVOUR",    "VIA DANTE",    "VIA MARCONI",
                                "VIA XX SETTEMBRE", "LARGO AUGUSTO", "VIA DEI MILLE", "VIA NAZIONALE"};
const char* const kDomains[] = {"example.it", "posta.example.com", "pec.example.it", "studio.example.net"};
const char* const kWords[] = {"ACQUISTI",        "CESSIONI",     "BENI",       "SERVIZI",   "STRUMENTALI",
                              "INTRACOMUNITARI", "ESPORTAZIONI", "OPERAZIONI", "ESENTI",    "IMPONIBILI",
                              "RETTIFICA",       "ATTIVITA'",    "COMMERCIO",  "DETTAGLIO", "INGROSSO",
                              "PRESTAZIONI",     "IMPORTAZIONI", "ALTRE"};
// The three foreign lists are indexed by one draw in AnagraRecord, so they must keep the same
// length and order. The third item is two adjacent literals that the language joins; one literal
// would let the hex escape absorb the following A, which is also a hex digit.
const char* const kForeignStates[] = {"BAYERN", "ILE-DE-FRANCE",
                                      "CATALU\xD1"
                                      "A",
                                      "ZURICH", "TIROL"};
const char* const kForeignPlaces[] = {"M\xDCNCHEN", "PARIS", "BARCELONA", "Z\xDCRICH", "INNSBRUCK"};
const char* const kForeignCountries[] = {"094", "029", "067", "071", "008"};

// Folds a Windows-1252 letter to the plain capital the tax code uses; 0 for others.
char PlainLetter(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  // Only these accented capitals are folded; every other byte, including blanks, apostrophes and
  // lowercase accented letters, gives 0 and is dropped by the callers.
  switch (c) {
    case 0xC0:
    case 0xC1:
      return 'A';
    case 0xC8:
    case 0xC9:
      return 'E';
    case 0xCC:
    case 0xCD:
      return 'I';
    case 0xD2:
    case 0xD3:
      return 'O';
    case 0xD9:
    case 0xDA:
    case 0xDC:
      return 'U';
    case 0xD1:
      return 'N';
    default:
      return 0;
  }
}

bool IsVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

// The three letters that the tax code takes from a surname (name = false) or a first
// name (name = true): consonants, then vowels, then "X"; a first name with four or more
// consonants gives its first, third and fourth.
std::string NamePart(const std::string& text, bool name) {
  std::string consonants, vowels;
  for (unsigned char c : text) {
    char letter = PlainLetter(c);
    if (letter == 0) continue;
    (IsVowel(letter) ? vowels : consonants) += letter;
  }
  // Example: GIUSEPPE has consonants G, S, P, P, four of them, so it gives GPP; as a surname it
  // would give GSP.
  if (name && consonants.size() >= 4) return {consonants[0], consonants[2], consonants[3]};
  // The XXX pad covers short names: the surname FO gives F, then O, then X, so FOX.
  return (consonants + vowels + "XXX").substr(0, 3);
}

// The control character of the first 15 characters of a tax code.
char TaxCodeControl(const std::string& first15) {
  static const int kOdd[26] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                               20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
  int sum = 0;
  for (size_t i = 0; i < first15.size(); ++i) {
    char c = first15[i];
    // Digits and letters share one scale, '0'..'9' as 0..9 and 'A'..'Z' as 0..25; the input must
    // hold only capitals and digits, as MakePerson builds it, or the index into kOdd leaves the
    // table.
    int value = (c >= '0' && c <= '9') ? c - '0' : c - 'A';
    sum += (i % 2 == 0) ? kOdd[value] : value;  // positions counted from 1: odd ones first
  }
  // The sum modulo 26 picks the letter: a sum of 27 gives 'B'.
  return static_cast<char>('A' + sum % 26);
}

// The control digit of the first 10 digits of a VAT number.
char VatControl(const std::string& first10) {
  int sum = 0;
  for (size_t i = 0; i < first10.size(); ++i) {
    int digit = first10[i] - '0';
    // Digits at odd indexes are doubled and lose 9 when above 9, so 7 becomes 14, then 5; digits
    // at even indexes count as they are.
    if (i % 2 == 1) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  // The control digit brings the total to a multiple of 10: a sum of 37 gives 3, and a sum of 40
  // gives 0 thanks to the outer % 10.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Pads on the left to `width`; a longer number keeps only its last `width` digits. ZeroPadded(42,
// 4) is "0042", ZeroPadded(12345, 3) is "345".
std::string ZeroPadded(uint64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return digits.substr(digits.size() - static_cast<size_t>(width));
}

uint64_t PowerOfTen(int exponent) {
  uint64_t value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

std::string RandomDigits(Random& random, int length) {
  std::string digits;
  for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + random.Below(10));
  return digits;
}

// A VAT number: 7 digits of the company, 3 of the office, the control digit.
std::string VatNumber(Random& random) {
  // Company part 1 to 9999999 and office part 1 to 100, each padded to fit; neither ever exceeds
  // its width, so the ten digits are never cut.
  std::string first10 = ZeroPadded(random.Between(1, 9999999), 7) + ZeroPadded(random.Between(1, 100), 3);
  return first10 + VatControl(first10);
}

// Day, month, year without separators.
std::string DateText(int day, int month, int year) {
  return ZeroPadded(static_cast<uint64_t>(day), 2) + ZeroPadded(static_cast<uint64_t>(month), 2) +
         ZeroPadded(static_cast<uint64_t>(year), 4);
}

// A made-up individual whose tax_code MakePerson derives from the other fields, so the code and
// the written data always agree.
struct Person {
  std::string surname, first_name;
  char sex = 'M';
  int day = 1, month = 1, year = 1970;
  const Municipality* birthplace = nullptr;
  std::string tax_code;  // 16 characters

  std::string BirthDate() const { return DateText(day, month, year); }
};

// The draws come in a fixed order: surname, sex, name, year, month, day, birthplace. Reordering
// them would change every person of every existing seed.
Person MakePerson(Random& random) {
  Person person;
  person.surname = random.Pick(kSurnames);
  person.sex = random.Chance(500) ? 'F' : 'M';
  person.first_name = person.sex == 'F' ? random.Pick(kFemaleNames) : random.Pick(kMaleNames);
  person.year = random.Between(1935, 2000);
  person.month = random.Between(1, 12);
  // Days stop at 28 so every month has the day without a calendar check.
  person.day = random.Between(1, 28);
  person.birthplace = &kMunicipalities[random.Below(std::size(kMunicipalities))];
  static const char kMonths[] = "ABCDEHLMPRST";
  // The year keeps its last two digits (1985 gives 85), the month becomes one letter of kMonths
  // taken at month - 1, and a woman adds 40 to the day, so a woman born on the 7th gets 47.
  std::string first15 = NamePart(person.surname, false) + NamePart(person.first_name, true) +
                        ZeroPadded(static_cast<uint64_t>(person.year % 100), 2) + kMonths[person.month - 1] +
                        ZeroPadded(static_cast<uint64_t>(person.day + (person.sex == 'F' ? 40 : 0)), 2) +
                        person.birthplace->code;
  person.tax_code = first15 + TaxCodeControl(first15);
  return person;
}

struct Address {
  const Municipality* place = nullptr;
  std::string street;
};

Address MakeAddress(Random& random) {
  Address address;
  address.place = &kMunicipalities[random.Below(std::size(kMunicipalities))];
  // A street of the list plus a house number 1 to 250.
  address.street = std::string(random.Pick(kStreets)) + " " + std::to_string(random.Between(1, 250));
  return address;
}

// One taxpayer of the export: who it is and which declaration its records address.
struct Taxpayer {
  int index = 0;
  bool person = true;
  Person self;               // a person's own data (person only)
  std::string company_name;  // company only
  std::string tax_code;      // 16 characters (person) or 11 digits (company)
  std::string vat_number;    // 11 digits
  char key_suffix = ' ';
  int type = 1;          // the declaration's type, 1 to 4
  int written_type = 1;  // what the records carry: the type, or 0 (type 1 only)
  // The simulation marker: blank, or "X". The front page keeps it as a flag, so any
  // other letter would create a declaration that the later records cannot find.
  char simulation = ' ';
  int regime = 1;                                // 1 to 3
  std::vector<std::pair<int, int>> intercalari;  // (module number, module kind 3 or 4)

  // Regime 1 to 3 is written as the character '0' to '2'.
  char RegimeCode() const { return static_cast<char>('0' + regime - 1); }
  // The tax code blank-padded to 16 or cut to 16, then the key suffix: always 17 characters, so an
  // 11-digit company code gets five blanks before the suffix. A fault records this as the
  // declaration it targets.
  std::string DeclarationCode() const {
    std::string code = tax_code;
    code.resize(16, ' ');
    return code + key_suffix;
  }
};

// ---- Records ----

class RecordBuilder {
 public:
  // Starts as a blank record of the table's dictionary length, and every write replaces bytes in
  // place, so a record never changes length; a table unknown to the layout gives an empty record.
  RecordBuilder(const ExportLayout& layout, int table)
      : layout_(layout), table_(table), bytes_(static_cast<size_t>(layout.RecordLength(table)), ' ') {}

  // Left-aligned, blank-padded, cut to `length`.
  void Text(int offset, int length, const std::string& text) {
    // A write that would pass the record's end, or has a negative offset or no length, changes
    // nothing.
    if (offset < 0 || length <= 0 || static_cast<size_t>(offset + length) > bytes_.size()) return;
    std::string value = text.substr(0, static_cast<size_t>(length));
    value.resize(static_cast<size_t>(length), ' ');
    bytes_.replace(static_cast<size_t>(offset), static_cast<size_t>(length), value);
  }
  // A null field writes nothing, so Named with a name the dictionary lacks has no effect;
  // ExportLayout::Load checks first that the names used here exist.
  void Text(const SourceField* field, const std::string& text) {
    if (field != nullptr) Text(field->offset, field->length, text);
  }
  void Named(const std::string& name, const std::string& text) { Text(layout_.FieldNamed(table_, name), text); }
  // Right-aligned and zero-filled.
  void Number(int offset, int length, uint64_t value) { Text(offset, length, ZeroPadded(value, length)); }

  // Writes the head shared by every export record: the source letter at offset 0, the tax code at
  // 3 to 18, then key suffix, type and simulation marker at 19, 20 and 21. Offsets 1 and 2 stay
  // blank. Load checks these positions through kExpectedFields.
  void Leading(const Taxpayer& taxpayer, int type) {
    bytes_[0] = kSourceLetters[table_ - 801];
    Text(3, 16, taxpayer.tax_code);
    Text(19, 1, std::string(1, taxpayer.key_suffix));
    Text(20, 1, std::to_string(type));
    Text(21, 1, std::string(1, taxpayer.simulation));
  }

  // CR LF ends every line, and FolderSink writes it unchanged in binary mode.
  std::string Line() const { return bytes_ + "\r\n"; }

 private:
  const ExportLayout& layout_;
  int table_;
  std::string bytes_;
};

// An export amount: digits with "." and two decimals, zero-filled to the field's
// length; a negative one starts with "-". Zero when `filled` is false.
std::string AmountText(Random& random, int length, bool filled, bool may_be_negative) {
  // The layout is whole part, '.', two decimals, so length 12 leaves 9 whole digits. The whole
  // part is drawn below 10^k, with k from 1 to 6, so both small and large amounts occur and at
  // most six whole digits are non-zero.
  const int whole_width = length - 3;
  if (!filled) return ZeroPadded(0, whole_width) + ".00";
  uint64_t whole = random.Below(static_cast<uint32_t>(PowerOfTen(1 + static_cast<int>(random.Below(6)))));
  uint64_t cents = random.Below(100);
  std::string text = ZeroPadded(whole, whole_width) + "." + ZeroPadded(cents, 2);
  // 3% of allowed amounts turn negative. The sign replaces the first padding zero, which is free
  // because at most six of the nine or twelve whole digits are used.
  if (may_be_negative && random.Chance(30)) text[0] = '-';
  return text;
}

std::string Words(Random& random, int length) {
  // One to four words, adding no more once the text has reached `length`; the result is then cut
  // to `length`, so the last word may be cut short.
  std::string text = random.Pick(kWords);
  int count = random.Between(1, 4);
  for (int i = 1; i < count && static_cast<int>(text.size()) < length; ++i)
    text += std::string(" ") + random.Pick(kWords);
  return text.substr(0, static_cast<size_t>(length));
}

// Amounts are recognised by shape alone: numeric type 2 with a length of 12 or 15.
bool IsAmount(const SourceField& field) { return field.type == 2 && (field.length == 12 || field.length == 15); }

// A plausible value of a numeric field that is not an amount: a list digit, a two-digit
// code, a date, a VAT number or plain digits.
std::string NumericValue(Random& random, int length) {
  switch (length) {
    case 1:
      return std::to_string(random.Below(10));
    case 2:
      return ZeroPadded(random.Below(100), 2);
    case 8:
      return DateText(random.Between(1, 28), random.Between(1, 12), random.Between(2019, 2020));
    case 11:
      return VatNumber(random);
    default:
      // Other lengths get 1 to 10^length - 1, capped at 999999999 so the bound fits Between's int.
      // Length 3 gives 1 to 999, and length 12 gives at most 999999999, zero-padded to twelve
      // digits.
      return ZeroPadded(random.Between(1, static_cast<int>(std::min<uint64_t>(PowerOfTen(length) - 1, 999999999))),
                        length);
  }
}

// Fills the fields of a detail record from progressive `first` on, by their dictionary
// type: amounts, numbers, flags and texts; a field is filled with the given chance.
void FillByType(const ExportLayout& layout, int table, int first, int fill_per_mille, Random& random,
                RecordBuilder* record) {
  // Fields before `first` hold the head that the caller writes. Amounts are always written, as
  // zero when the draw fails, so they are never blank. Other numbers and texts stay blank when the
  // draw fails, and one-character text fields get "X" at a fixed 25% rate, whatever fill_per_mille
  // says.
  for (const SourceField& field : layout.Fields(table)) {
    if (field.progressive < first || field.name == "FILLER") continue;
    if (IsAmount(field)) {
      record->Text(&field, AmountText(random, field.length, random.Chance(fill_per_mille), false));
    } else if (field.type == 2) {
      if (random.Chance(fill_per_mille)) record->Text(&field, NumericValue(random, field.length));
    } else if (field.length == 1) {
      if (random.Chance(250)) record->Text(&field, "X");
    } else if (random.Chance(fill_per_mille)) {
      record->Text(&field, Words(random, field.length));
    }
  }
}

// The status letter of an IVADAT or IVA_AE record: mostly blank, sometimes "X", rarely
// "T" or "M" (they reopen a closed declaration).
std::string StatusLetter(Random& random) {
  // Draws 0 to 74 give blank, 75 to 92 "X", 93 to 96 "T" and 97 to 99 "M": 75%, 18%, 4% and 3%.
  uint32_t draw = random.Below(100);
  if (draw < 75) return " ";
  if (draw < 93) return "X";
  return draw < 97 ? "T" : "M";
}

// IVADAT progressives that steer section A (offsets 276 to 390).
constexpr int kBlockSelectorField = schema::ivadat::F35.number;  // offset 276: 1 selects the count-and-amounts block
constexpr int kBlockCountField = schema::ivadat::F36.number;     // offset 277, 3 digits
// The nine block amounts are the progressives after the count up to this one; Load checks that
// this last one sits at offset 376 with length 12.
constexpr int kBlockLastAmountField = schema::ivadat::F45.number;
constexpr int kSingleValueField = schema::ivadat::F46.number;     // offset 388
constexpr int kListAskedField = schema::ivadat::F47.number;       // offset 389: "X" asks for offset 390
constexpr int kListValueField = schema::ivadat::F48.number;       // offset 390, 2 digits
constexpr int kMainOnlyAmountField = schema::ivadat::F50.number;  // offset 393: allowed for the main modules only
constexpr int kFirstDataField = schema::ivadat::F11.number;       // offset 29: the first field a section copies

// One IVADAT record of `taxpayer` for module kind `kind` (0..4) and `module_number`.
// Every value respects the field's module-kind mask, so every section goes through.
std::string IvadatRecord(const ExportLayout& layout, const Taxpayer& taxpayer, int type, int kind, int module_number,
                         Random& random) {
  // After the common head come module kind at 22, module number at 23 to 26, a status letter at 27
  // and a flag at 28 that is "X" 40% of the time. Kinds 0 to 2 are the main modules of regimes 1
  // to 3, and kinds 3 and 4 are intercalari.
  RecordBuilder record(layout, kIvadatTable);
  record.Leading(taxpayer, type);
  record.Number(22, 1, static_cast<uint64_t>(kind));
  record.Number(23, 4, static_cast<uint64_t>(module_number));
  record.Text(27, 1, StatusLetter(random));
  record.Text(28, 1, random.Chance(400) ? "X" : " ");
  const int fill = 400;
  for (const SourceField& field : layout.Fields(kIvadatTable)) {
    if (field.progressive < kFirstDataField || field.name == "FILLER") continue;
    // Section A's steering fields are skipped here and set together below, so the selector, count,
    // amounts, single value and list pair always form one of the allowed shapes.
    if (field.progressive >= kBlockSelectorField && field.progressive <= kListValueField) continue;
    // Bit `kind` of the mask tells whether that module kind may carry the field: mask 31 allows
    // kinds 0 to 4, mask 7 only kinds 0 to 2; a kind outside 0..4 allows nothing.
    const bool allowed = kind >= 0 && kind <= 4 && (field.mask & (1 << kind)) != 0;
    // A refused amount is still written, as zero, so the field is never blank; unlike FillByType,
    // a negative sign is possible here.
    if (IsAmount(field)) {
      record.Text(&field, AmountText(random, field.length, allowed && random.Chance(fill), true));
    } else if (!allowed) {
      continue;
    } else if (field.type == 2) {
      if (random.Chance(fill)) record.Text(&field, NumericValue(random, field.length));
    } else if (field.length == 1) {
      if (random.Chance(250)) record.Text(&field, "X");
    } else if (random.Chance(fill)) {
      record.Text(&field, Words(random, field.length));
    }
  }
  // Section A's optional block, main modules only: nothing, the single value, or the
  // count with its nine amounts.
  const SourceField* selector = layout.Field(kIvadatTable, kBlockSelectorField);
  const SourceField* single = layout.Field(kIvadatTable, kSingleValueField);
  // All nine block amounts start as zero for every kind; only case 2 below fills them.
  for (int p = kBlockCountField + 1; p <= kBlockLastAmountField; ++p) {
    const SourceField* amount = layout.Field(kIvadatTable, p);
    if (amount != nullptr) record.Text(amount, AmountText(random, amount->length, false, false));
  }
  // Intercalari keep the block empty. A main module draws one of three shapes with equal odds:
  // nothing, a single digit 1 to 9 at offset 388, or selector "1" with a count of 1 to 9 and nine
  // amounts, each filled 70% of the time.
  if (kind <= 2) {
    switch (random.Below(3)) {
      case 1:
        record.Text(single, std::to_string(random.Between(1, 9)));
        break;
      case 2:
        record.Text(selector, "1");
        record.Text(layout.Field(kIvadatTable, kBlockCountField), ZeroPadded(random.Between(1, 9), 3));
        for (int p = kBlockCountField + 1; p <= kBlockLastAmountField; ++p) {
          const SourceField* amount = layout.Field(kIvadatTable, p);
          if (amount != nullptr) record.Text(amount, AmountText(random, amount->length, random.Chance(700), false));
        }
        break;
      default:
        break;
    }
  }
  // The list pair is not tied to the module kind: 30% of records get "X" at 389 and a two-digit
  // value at 390; the rest leave both blank.
  if (random.Chance(300)) {
    record.Text(layout.Field(kIvadatTable, kListAskedField), "X");
    record.Text(layout.Field(kIvadatTable, kListValueField), ZeroPadded(random.Below(100), 2));
  }
  return record.Line();
}

// Fills the fields named prefix + suffix; a suffix the dictionary lacks writes nothing.
// with_birth_code leaves the birth municipality code out when false; both calls here pass true.
void PutPerson(RecordBuilder* record, const std::string& prefix, const Person& person, bool with_birth_code) {
  record->Named(prefix + "TAX_CODE", person.tax_code);
  record->Named(prefix + "SURNAME", person.surname);
  record->Named(prefix + "FIRST_NAME", person.first_name);
  record->Named(prefix + "BIRTH_DATE", person.BirthDate());
  record->Named(prefix + "SEX", std::string(1, person.sex));
  if (with_birth_code) record->Named(prefix + "BIRTH_MUN_CODE", person.birthplace->code);
  record->Named(prefix + "BIRTH_MUN", person.birthplace->name);
  record->Named(prefix + "BIRTH_PROV", person.birthplace->province);
}

// Marks the group as changed and fills it from one municipality, so code, name, province and
// postcode always agree.
void PutAddressGroup(RecordBuilder* record, const std::string& prefix, const Address& address) {
  record->Named(prefix + "CHANGED", "X");
  record->Named(prefix + "MUN_CODE", address.place->code);
  record->Named(prefix + "MUN", address.place->name);
  record->Named(prefix + "PROV", address.place->province);
  record->Named(prefix + "ADDRESS", address.street);
  record->Named(prefix + "POSTCODE", address.place->postcode);
}

std::string PhonePrefix(Random& random) {
  static const char* const kPrefixes[] = {"06", "02", "081", "011", "091", "010", "051", "055", "0521", "0541"};
  return random.Pick(kPrefixes);
}

// Keeps only the letters PlainLetter folds, the first as a capital and the rest lowercase:
// ("GIULIA", "DE LUCA") gives Giulia.Deluca@ followed by one of the domains.
std::string MailAddress(Random& random, const std::string& a, const std::string& b) {
  auto word = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      char letter = PlainLetter(c);
      if (letter != 0) out += static_cast<char>(out.empty() ? letter : letter - 'A' + 'a');
    }
    return out;
  };
  return word(a) + "." + word(b) + "@" + random.Pick(kDomains);
}

// The ANAGRA record of `taxpayer` with regime code `regime_code` ("0".."2").
std::string AnagraRecord(const ExportLayout& layout, const Taxpayer& taxpayer, int type, char regime_code,
                         Random& random) {
  // The regime code is a parameter rather than taxpayer.RegimeCode() so that a fault record can
  // write another regime's code. The optional parts below draw from one stream in a fixed order,
  // so one taxpayer's ANAGRA line repeats exactly for a given seed.
  RecordBuilder record(layout, kAnagraTable);
  record.Leading(taxpayer, type);
  record.Named("SUBJECT_TYPE", taxpayer.person ? "0" : "1");
  record.Named("REGIME_CODE", std::string(1, regime_code));
  // FLAG_26 only for regime 3, half the time.
  if (taxpayer.regime == 3 && random.Chance(500)) record.Named("FLAG_26", "X");
  record.Named("VAT_NUMBER", taxpayer.vat_number);
  if (random.Chance(200)) record.Named("FLAG_31", "X");
  if (random.Chance(200)) record.Named("FLAG_32", "X");
  if (random.Chance(300)) {
    record.Named("CHANGED_60", "X");
    record.Named("NUMBER_60", RandomDigits(random, 8));
  }
  record.Named("PHONE_PREFIX", PhonePrefix(random));
  // Seven or eight digits, as are the fax and the other phone numbers below.
  record.Named("PHONE", std::to_string(random.Between(1000000, 99999999)));
  if (random.Chance(300)) {
    record.Named("FAX_PREFIX", PhonePrefix(random));
    record.Named("FAX", std::to_string(random.Between(1000000, 99999999)));
  }

  // A person writes personal data and a G1_ address. A company writes its name, a legal nature 01
  // to 59, a G2_ address and, 40% of the time, a G3_ address as well.
  if (taxpayer.person) {
    const Person& self = taxpayer.self;
    if (random.Chance(800)) record.Named("EMAIL", MailAddress(random, self.first_name, self.surname));
    record.Named("SURNAME", self.surname);
    record.Named("FIRST_NAME", self.first_name);
    record.Named("BIRTH_DATE", self.BirthDate());
    record.Named("SEX", std::string(1, self.sex));
    record.Named("BIRTH_MUN_CODE", self.birthplace->code);
    record.Named("BIRTH_MUN", self.birthplace->name);
    record.Named("BIRTH_PROV", self.birthplace->province);
    PutAddressGroup(&record, "G1_", MakeAddress(random));
  } else {
    if (random.Chance(800)) record.Named("EMAIL", MailAddress(random, "amministrazione", taxpayer.company_name));
    record.Named("SUBJECT_NAME", taxpayer.company_name);
    record.Named("LEGAL_NATURE", ZeroPadded(random.Between(1, 59), 2));
    PutAddressGroup(&record, "G2_", MakeAddress(random));
    if (random.Chance(400)) PutAddressGroup(&record, "G3_", MakeAddress(random));
  }

  // 2% of records; a single index picks country, state and place together so the three match.
  if (random.Chance(20)) {  // resident abroad
    record.Named("CHANGED_FOREIGN", "X");
    uint32_t country = random.Below(std::size(kForeignCountries));
    record.Named("FOREIGN_COUNTRY", kForeignCountries[country]);
    record.Named("FOREIGN_STATE", kForeignStates[country]);
    record.Named("FOREIGN_PLACE", kForeignPlaces[country]);
  }

  // The declarant: a company's legal representative, now and then a person's heir or
  // guardian.
  if (!taxpayer.person || random.Chance(50)) {
    // Companies always get a declarant, persons 5% of the time. A company's declarant has role 01,
    // a person's one of 02 to 15.
    Person declarant = MakePerson(random);
    record.Named("CHANGED_DCL", "X");
    record.Named("DCL_TAX_CODE", declarant.tax_code);
    record.Named("DCL_ROLE", ZeroPadded(taxpayer.person ? random.Between(2, 15) : 1, 2));
    PutPerson(&record, "DCL_", declarant, true);
    record.Named("DCL_PHONE_PREFIX", PhonePrefix(random));
    record.Named("DCL_PHONE", std::to_string(random.Between(1000000, 99999999)));
  }

  // Person blocks: a company's partners.
  int blocks = taxpayer.person ? 0 : static_cast<int>(random.Below(4));
  // Companies get 0 to 3 partner blocks, P1_ to P3_, and persons none. Load requires names up to
  // P5_, so P4_ and P5_ stay blank here.
  for (int k = 0; k < blocks; ++k) {
    std::string prefix = "P" + std::to_string(k + 1) + "_";
    Person partner = MakePerson(random);
    record.Named(prefix + "CHANGED", "X");
    PutPerson(&record, prefix, partner, true);
    record.Named(prefix + "KIND", std::to_string(random.Between(1, 9)));
    Address home = MakeAddress(random);
    record.Named(prefix + "MUN_CODE", home.place->code);
    record.Named(prefix + "MUN", home.place->name);
    record.Named(prefix + "PROV", home.place->province);
    record.Named(prefix + "POSTCODE", home.place->postcode);
    record.Named(prefix + "ADDRESS", home.street);
    record.Named(prefix + "NUM_14", PhonePrefix(random));
    record.Named(prefix + "NUM_15", std::to_string(random.Between(1000000, 99999999)));
  }

  // Each GIVEN flag marks its digit field as present; each pair appears in 20% of records, and
  // DIGIT_152 takes only the listed digits.
  if (random.Chance(200)) {
    record.Named("GIVEN_119", "X");
    record.Named("DIGIT_119", std::to_string(random.Below(10)));
  }
  if (random.Chance(200)) {
    static const char* const kDigits152[] = {"0", "1", "2", "4", "5"};
    record.Named("GIVEN_152", "X");
    record.Named("DIGIT_152", random.Pick(kDigits152));
  }
  return record.Line();
}

// ---- Taxpayers ----

// The taxpayers of a seed. Tax codes are unique; the first three taxpayers take the
// regimes 1, 2 and 3 so that even a small export shows all of them.
std::vector<Taxpayer> MakeTaxpayers(uint32_t seed, int count) {
  std::vector<Taxpayer> taxpayers;
  taxpayers.reserve(static_cast<size_t>(count));
  std::set<std::string> codes;
  for (int i = 0; i < count; ++i) {
    Taxpayer taxpayer;
    taxpayer.index = i;
    // A duplicate tax code redraws the whole taxpayer from the next attempt's stream, so every
    // field stays a function of (seed, index, attempt) and the other taxpayers are untouched.
    for (uint32_t attempt = 0;; ++attempt) {
      Random random(seed, kIdentityStream, static_cast<uint32_t>(i), attempt);
      // 70% persons. A company uses its VAT number as its tax code, so a VAT number shared with an
      // earlier company also forces a redraw.
      taxpayer.person = random.Chance(700);
      taxpayer.vat_number = VatNumber(random);
      if (taxpayer.person) {
        taxpayer.self = MakePerson(random);
        taxpayer.tax_code = taxpayer.self.tax_code;
      } else {
        std::string founder = random.Pick(kSurnames);
        taxpayer.company_name = founder + " " + random.Pick(kActivities) + " " + random.Pick(kCompanyForms);
        taxpayer.tax_code = taxpayer.vat_number;
      }
      uint32_t regime_draw = random.Below(100);
      // The regime draw is made even when i < 3 forces regimes 1, 2 and 3, so the draws that
      // follow stay in step. Otherwise 60% of taxpayers get regime 1, 20% regime 2 and 20% regime
      // 3.
      taxpayer.regime = i < 3 ? i + 1 : regime_draw < 60 ? 1 : regime_draw < 80 ? 2 : 3;
      uint32_t type_draw = random.Below(100);
      // Types are 88% 1, 5% 2, 4% 3 and 3% 4; then 8% of type-1 taxpayers write 0 in their records
      // instead.
      taxpayer.type = type_draw < 88 ? 1 : type_draw < 93 ? 2 : type_draw < 97 ? 3 : 4;
      taxpayer.written_type = (taxpayer.type == 1 && random.Chance(80)) ? 0 : taxpayer.type;
      // 2% carry the simulation marker "X".
      taxpayer.simulation = random.Chance(20) ? 'X' : ' ';
      if (taxpayer.regime == 3) {
        int intercalari = random.Between(1, 3);
        // Regime-3 taxpayers get 1 to 3 intercalari, numbered 1 upwards, each of kind 3 or 4;
        // other regimes get none.
        for (int m = 1; m <= intercalari; ++m) taxpayer.intercalari.emplace_back(m, random.Between(3, 4));
      }
      if (codes.insert(taxpayer.tax_code).second) break;
    }
    taxpayers.push_back(std::move(taxpayer));
  }
  return taxpayers;
}

// ---- The records of one taxpayer, file by file ----

std::vector<std::string> TaxpayerRecords(const ExportLayout& layout, uint32_t seed, const Taxpayer& taxpayer, int table,
                                         ExportSummary* summary) {
  // The stream depends only on the table and the taxpayer's index, so choosing other tables, more
  // taxpayers or other faults leaves this taxpayer's lines in this file unchanged.
  Random random(seed, kFileStream + static_cast<uint32_t>(table - 800), static_cast<uint32_t>(taxpayer.index));
  std::vector<std::string> lines;
  const int type = taxpayer.written_type;
  switch (table) {
    case kAnagraTable:
      // Every taxpayer gets exactly one ANAGRA line.
      lines.push_back(AnagraRecord(layout, taxpayer, type, taxpayer.RegimeCode(), random));
      break;
    case kIvadatTable:
      // The main module (number 0, kind regime - 1) comes first, then one line per intercalare;
      // the summary counts intercalari only when IVADAT is among the tables.
      lines.push_back(IvadatRecord(layout, taxpayer, type, taxpayer.regime - 1, 0, random));
      for (const auto& [number, kind] : taxpayer.intercalari) {
        lines.push_back(IvadatRecord(layout, taxpayer, type, kind, number, random));
        ++summary->intercalari;
      }
      break;
    case kIvaVbTable:
    case kIvaViTable:
    case kIvaVpTable: {
      // IVA_VB gets 0 to 3 records, IVA_VI and IVA_VP 0 to 2.
      int count = static_cast<int>(random.Below(table == kIvaVbTable ? 4 : 3));
      for (int i = 0; i < count; ++i) {
        RecordBuilder record(layout, table);
        record.Leading(taxpayer, type);
        FillByType(layout, table, 7, 800, random, &record);
        // Written after FillByType, so these fixed positions overwrite whatever the random fill
        // put there.
        if (table == kIvaVbTable) record.Text(22, 16, MakePerson(random).tax_code);
        if (table == kIvaVpTable) {
          record.Number(22, 2, static_cast<uint64_t>(random.Between(1, 12)));
          record.Number(24, 2, static_cast<uint64_t>(random.Between(1, 12)));
        }
        lines.push_back(record.Line());
      }
      break;
    }
    case kIvaAeTable:
    case kIvaVlTable:
      // At most one record: IVA_AE for 30% of taxpayers, IVA_VL for 50%. IVA_AE keeps a status
      // letter at 22 and fills from progressive 8.
      if (random.Chance(table == kIvaAeTable ? 300 : 500)) {
        RecordBuilder record(layout, table);
        record.Leading(taxpayer, type);
        if (table == kIvaAeTable) record.Text(22, 1, StatusLetter(random));
        FillByType(layout, table, table == kIvaAeTable ? 8 : 7, 600, random, &record);
        lines.push_back(record.Line());
      }
      break;
    default:
      break;
  }
  return lines;
}

// ---- Faults ----

struct PlannedFault {
  GeneratedFault fault;
  int host = -1;  // the taxpayer after whose records it stands; -1: at the end
  // Running number in planning order; it seeds the fault's own record stream and its unknown tax
  // code.
  int serial = 0;
};

// A kind is planned only for tables where its wrong value can appear: the mask and intercalare
// kinds act on IVADAT's module fields, and the regime code is written only in ANAGRA and IVADAT.
bool AppliesTo(ExportFault kind, int table) {
  switch (kind) {
    case ExportFault::kBlankCode:
    case ExportFault::kInvalidTaxCode:
    case ExportFault::kTypeFiveOrMore:
    case ExportFault::kOtherType:
      return true;
    case ExportFault::kUnknownTaxpayer:
      return table != kAnagraTable;  // ANAGRA would create the declaration
    case ExportFault::kRegimeMismatch:
      return table == kAnagraTable || table == kIvadatTable;
    case ExportFault::kMaskRefused:
    case ExportFault::kIntercalareZero:
    case ExportFault::kIntercalareOtherKind:
      return table == kIvadatTable;
  }
  return false;
}

// These kinds act on intercalari, which only regime-3 taxpayers have.
bool NeedsRegimeThree(ExportFault kind) {
  return kind == ExportFault::kMaskRefused || kind == ExportFault::kIntercalareZero ||
         kind == ExportFault::kIntercalareOtherKind;
}

// Maps a fault kind to its row kind. IVA_AE and IVA_VP add 100 to any non-zero row, so a blank
// code keeps row 0 in every table.
int RowKindOf(ExportFault kind, int table) {
  int row = 0;
  switch (kind) {
    case ExportFault::kBlankCode:
      row = 0;
      break;
    case ExportFault::kInvalidTaxCode:
      row = 10;
      break;
    case ExportFault::kTypeFiveOrMore:
      row = 12;
      break;
    case ExportFault::kUnknownTaxpayer:
      row = 5;
      break;
    case ExportFault::kOtherType:
      row = 13;
      break;
    case ExportFault::kRegimeMismatch:
      row = 3;
      break;
    case ExportFault::kMaskRefused:
      row = 2;
      break;
    case ExportFault::kIntercalareZero:
      row = 11;
      break;
    case ExportFault::kIntercalareOtherKind:
      row = 6;
      break;
  }
  const bool anti_avoidance = table == kIvaAeTable || table == kIvaVpTable;
  return row != 0 && anti_avoidance ? row + 100 : row;
}

// Planning walks the kinds in this order for each table, so reordering them changes serials and
// thereby the bytes of every fault record.
constexpr ExportFault kAllFaults[] = {
    ExportFault::kBlankCode,       ExportFault::kInvalidTaxCode,  ExportFault::kTypeFiveOrMore,
    ExportFault::kUnknownTaxpayer, ExportFault::kOtherType,       ExportFault::kRegimeMismatch,
    ExportFault::kMaskRefused,     ExportFault::kIntercalareZero, ExportFault::kIntercalareOtherKind,
};

// Chooses where each fault record stands. A fault about a taxpayer follows that
// taxpayer's own records of the file, so that its declaration exists by then.
std::vector<PlannedFault> PlanFaults(uint32_t seed, const std::vector<Taxpayer>& taxpayers,
                                     const std::vector<int>& tables, int per_kind) {
  std::vector<PlannedFault> plan;
  // Zero faults per kind plans nothing and makes no draws.
  if (per_kind <= 0) return plan;
  // One stream for the whole plan, so a fault's host depends on every table and kind planned
  // before it.
  Random random(seed, kFaultPlanStream, 0);
  std::vector<int> regime_three;
  for (const Taxpayer& t : taxpayers)
    if (t.regime == 3) regime_three.push_back(t.index);
  int serial = 0;
  for (int table : tables) {
    for (ExportFault kind : kAllFaults) {
      if (!AppliesTo(kind, table)) continue;
      for (int j = 0; j < per_kind; ++j) {
        PlannedFault planned;
        planned.fault.table = table;
        planned.fault.kind = kind;
        planned.fault.row_kind = RowKindOf(kind, table);
        // The serial advances before the checks below, so a fault dropped for lack of a host
        // leaves a gap in the serials.
        planned.serial = serial++;
        const bool needs_host =
            kind == ExportFault::kOtherType || kind == ExportFault::kRegimeMismatch || NeedsRegimeThree(kind);
        // Mask and intercalare kinds need a regime-3 host and are dropped when there is none.
        // Other kinds take any taxpayer. With no taxpayers at all, the kinds needing a host are
        // dropped and the rest keep host -1.
        if (NeedsRegimeThree(kind)) {
          if (regime_three.empty()) continue;
          planned.host = regime_three[random.Below(static_cast<uint32_t>(regime_three.size()))];
        } else if (!taxpayers.empty()) {
          planned.host = static_cast<int>(random.Below(static_cast<uint32_t>(taxpayers.size())));
        } else if (needs_host) {
          continue;
        }
        plan.push_back(planned);
      }
    }
  }
  // Grouping by host lets Generate emit each host's faults right after that host's lines; the
  // stable sort keeps planning order within one host.
  std::stable_sort(plan.begin(), plan.end(),
                   [](const PlannedFault& a, const PlannedFault& b) { return a.host < b.host; });
  // Host -1 (no taxpayers) goes last.
  std::stable_partition(plan.begin(), plan.end(), [](const PlannedFault& p) { return p.host >= 0; });
  return plan;
}

// A valid tax code that no generated taxpayer has.
std::string UnknownTaxCode(uint32_t seed, int serial, const std::set<std::string>& known) {
  // Half the time a person's tax code, otherwise an 11-digit VAT number; a code already known is
  // drawn again with the next attempt.
  for (uint32_t attempt = 0;; ++attempt) {
    Random random(seed, kUnknownStream, static_cast<uint32_t>(serial), attempt);
    std::string code = random.Chance(500) ? MakePerson(random).tax_code : VatNumber(random);
    if (!known.count(code)) return code;
  }
}

// The record of one planned fault. `next_module` numbers the new intercalari that
// mask faults open, per host.
std::string FaultRecord(const ExportLayout& layout, uint32_t seed, const std::vector<Taxpayer>& taxpayers,
                        const std::set<std::string>& known, std::map<int, int>* next_module, PlannedFault* planned) {
  // The fault is completed in place: declaration code and module number are written back into
  // planned->fault, which Generate then copies into the summary.
  GeneratedFault& fault = planned->fault;
  const int table = fault.table;
  // Seeded by the serial, so each planned fault gets the same record whenever the plan is the
  // same.
  Random random(seed, kFaultRecordStream, static_cast<uint32_t>(planned->serial));

  // The record starts as a regular record of a taxpayer: the host, or a made-up one.
  Taxpayer subject;
  if (planned->host >= 0) {
    // A copy, so the changes below never reach the host taxpayer.
    subject = taxpayers[static_cast<size_t>(planned->host)];
  } else {
    // Without a host, a made-up person with the Taxpayer defaults: regime 1, type 1 and no
    // intercalari.
    subject.index = -1;
    subject.self = MakePerson(random);
    subject.tax_code = subject.self.tax_code;
    subject.vat_number = VatNumber(random);
  }
  int type = subject.written_type;
  int kind = subject.regime - 1;
  int module_number = 0;
  char regime_code = subject.RegimeCode();

  switch (fault.kind) {
    case ExportFault::kBlankCode:
      // An empty tax code is written as 16 blanks by Leading.
      subject.tax_code.clear();
      subject.key_suffix = ' ';
      break;
    case ExportFault::kInvalidTaxCode:
      switch (random.Below(3)) {
        case 0:
          subject.tax_code = MakePerson(random).tax_code.substr(0, 15);
          break;  // a letter short
        case 1:
          subject.tax_code = VatNumber(random).substr(0, 10);
          break;  // a digit short
        default:
          subject.tax_code = "9" + MakePerson(random).tax_code.substr(1);
          break;  // 16, digit first
      }
      break;
    case ExportFault::kTypeFiveOrMore:
      // 5 to 9 still fits the single type character.
      type = random.Between(5, 9);
      break;
    case ExportFault::kUnknownTaxpayer:
      subject.tax_code = UnknownTaxCode(seed, planned->serial, known);
      subject.key_suffix = ' ';
      break;
    case ExportFault::kOtherType:
      // Moves to the next type, 4 wrapping to 1, so the record's type never matches the taxpayer's
      // declaration.
      type = subject.type % 4 + 1;
      break;
    case ExportFault::kRegimeMismatch:
      // Uses the next regime's code and main-module kind: regime 1 writes "1" and kind 1, regime 3
      // wraps to "0" and kind 0.
      regime_code = static_cast<char>('0' + subject.regime % 3);
      kind = subject.regime % 3;  // the main-module kind of another regime
      break;
    case ExportFault::kMaskRefused:
      // Numbers for new modules are kept per host, starting after its existing intercalari
      // (Generate presets the count plus 1), and grow with each mask fault for that host.
      module_number = (*next_module)[planned->host]++;
      kind = random.Between(3, 4);
      break;
    case ExportFault::kIntercalareZero:
      kind = random.Between(3, 4);
      module_number = 0;
      break;
    case ExportFault::kIntercalareOtherKind:
      // The host's first intercalare, written with the other intercalare kind: 3 becomes 4 and 4
      // becomes 3. A regime-3 host always has at least one intercalare.
      module_number = subject.intercalari.front().first;
      kind = 7 - subject.intercalari.front().second;
      break;
  }
  fault.declaration_code = subject.DeclarationCode();
  fault.module_number = module_number;

  // ANAGRA takes the possibly changed regime code; IVADAT takes the changed kind and module
  // number.
  if (table == kAnagraTable) return AnagraRecord(layout, subject, type, regime_code, random);
  if (table == kIvadatTable) {
    std::string line = IvadatRecord(layout, subject, type, kind, module_number, random);
    // Puts a non-zero amount into the main-only field, which Load ensured is refused for kinds 3
    // and 4. The first digit is forced to "1", so even a drawn zero becomes 100000000.00 on a
    // 12-byte field. Line offsets equal record offsets because the line is the record plus CR LF.
    if (fault.kind == ExportFault::kMaskRefused) {
      const SourceField* amount = layout.Field(kIvadatTable, kMainOnlyAmountField);
      line.replace(static_cast<size_t>(amount->offset), static_cast<size_t>(amount->length),
                   AmountText(random, amount->length, true, false).replace(0, 1, "1"));
    }
    return line;
  }
  RecordBuilder record(layout, table);
  record.Leading(subject, type);
  // In fault records IVA_AE's status letter stays blank.
  if (table == kIvaAeTable) record.Text(22, 1, " ");
  FillByType(layout, table, table == kIvaAeTable ? 8 : 7, 800, random, &record);
  return record.Line();
}

// ---- Output ----

// Receives the generated lines file by file.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Generate calls Begin once per table, then Add for each line, then End; any false return stops
  // generation with `error` set.
  virtual bool Begin(int table, std::string* error) = 0;
  virtual bool Add(const std::string& line, std::string* error) = 0;
  virtual bool End(std::string* error) = 0;
};

class MemorySink : public LineSink {
 public:
  explicit MemorySink(std::map<int, std::string>* files) : files_(files) {}
  bool Begin(int table, std::string*) override {
    // current_ points into the map; std::map keeps element addresses stable, so inserting other
    // tables later does not move it. Clearing means a table written twice keeps only its last
    // pass.
    current_ = &(*files_)[table];
    current_->clear();
    return true;
  }
  bool Add(const std::string& line, std::string*) override {
    current_->append(line);
    return true;
  }
  bool End(std::string*) override { return true; }

 private:
  std::map<int, std::string>* files_;
  std::string* current_ = nullptr;
};

class FolderSink : public LineSink {
 public:
  explicit FolderSink(fs::path folder) : folder_(std::move(folder)) {}
  bool Begin(int table, std::string* error) override {
    path_ = folder_ / ExportFileName(table);
    // Binary mode keeps the CR LF endings as they are; trunc replaces an earlier file of the same
    // name.
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_) {
      *error = path_.string() + ": cannot write the file";
      return false;
    }
    return true;
  }
  bool Add(const std::string& line, std::string* error) override {
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!out_) {
      *error = path_.string() + ": write failed";
      return false;
    }
    return true;
  }
  bool End(std::string* error) override {
    // close() flushes the buffered bytes, so a write failure may first show here.
    out_.close();
    if (out_.fail()) {
      *error = path_.string() + ": write failed";
      return false;
    }
    return true;
  }

 private:
  fs::path folder_;
  fs::path path_;
  std::ofstream out_;
};

// Checks counts against the header limits and each table against the export range; duplicate
// tables are allowed here and removed in Generate.
bool CheckOptions(const ExportGeneratorOptions& options, std::string* error) {
  if (options.taxpayers < 0 || options.taxpayers > kMaxGeneratedTaxpayers) {
    *error = "the number of taxpayers must be 0 to " + std::to_string(kMaxGeneratedTaxpayers);
    return false;
  }
  if (options.faults < 0 || options.faults > kMaxFaultsPerKind) {
    *error = "the number of faults must be 0 to " + std::to_string(kMaxFaultsPerKind);
    return false;
  }
  for (int table : options.tables) {
    if (table < kAnagraTable || table > kIvaVpTable) {
      *error = "no export file has the table number " + std::to_string(table);
      return false;
    }
  }
  return true;
}

// Writes the chosen tables in ascending order. For each table it emits every taxpayer's lines
// followed by the faults hosted by that taxpayer, then the faults without a host. It stops at the
// first sink error; the summary then holds the counts up to that point.
bool Generate(const ExportLayout& layout, const ExportGeneratorOptions& options, LineSink* sink, ExportSummary* summary,
              std::string* error) {
  if (!CheckOptions(options, error)) return false;
  *summary = ExportSummary();
  // A set sorts the tables and drops repeats, so the files always come in table order.
  std::set<int> chosen(options.tables.begin(), options.tables.end());
  std::vector<int> tables(chosen.begin(), chosen.end());

  // Taxpayers and the fault plan are made once and shared by every table's pass.
  const std::vector<Taxpayer> taxpayers = MakeTaxpayers(options.seed, options.taxpayers);
  std::set<std::string> known;
  for (const Taxpayer& t : taxpayers) {
    known.insert(t.tax_code);
    // Counted by regime index 0 to 2.
    ++summary->taxpayers_by_regime[t.regime - 1];
    ++(t.person ? summary->persons : summary->companies);
  }
  std::vector<PlannedFault> plan = PlanFaults(options.seed, taxpayers, tables, options.faults);

  for (int table : tables) {
    if (!sink->Begin(table, error)) return false;
    // A reference into the summary's map, created at 0 the first time a table is seen.
    int64_t& written = summary->records[table];
    std::map<int, std::vector<PlannedFault*>> by_host;
    for (PlannedFault& planned : plan)
      if (planned.fault.table == table) by_host[planned.host].push_back(&planned);
    // Reset for each table, so module numbers opened by mask faults count separately in each file,
    // starting at the first number after the taxpayer's intercalari.
    std::map<int, int> next_module;
    for (const Taxpayer& t : taxpayers) next_module[t.index] = static_cast<int>(t.intercalari.size()) + 1;
    // Writes the faults hosted by `host` in plan order. Each is counted and appended to the
    // summary after FaultRecord has filled in its declaration code and module number.
    auto emit_faults = [&](int host) -> bool {
      auto found = by_host.find(host);
      if (found == by_host.end()) return true;
      for (PlannedFault* planned : found->second) {
        if (!sink->Add(FaultRecord(layout, options.seed, taxpayers, known, &next_module, planned), error)) {
          return false;
        }
        ++written;
        summary->faults.push_back(planned->fault);
      }
      return true;
    };
    // A taxpayer's own lines come before its faults, so any declaration a fault refers to is
    // created earlier in the same file.
    for (const Taxpayer& taxpayer : taxpayers) {
      for (const std::string& line : TaxpayerRecords(layout, options.seed, taxpayer, table, summary)) {
        if (!sink->Add(line, error)) return false;
        ++written;
      }
      if (!emit_faults(taxpayer.index)) return false;
    }
    if (!emit_faults(-1)) return false;
    if (!sink->End(error)) return false;
  }
  return true;
}

}  // namespace

// ---- Names ----

std::string ExportFileName(int table) {
  // Any number outside the seven tables gives the empty string.
  if (table < kAnagraTable || table > kIvaVpTable) return "";
  return kFileNames[table - kAnagraTable];
}

// Upper-cases ASCII letters only, so "iva_vb" matches IVA_VB; any other name gives 0.
int ExportTableOf(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
  for (int table = kAnagraTable; table <= kIvaVpTable; ++table) {
    if (upper == kFileNames[table - kAnagraTable]) return table;
  }
  return 0;
}

bool ParseExportFileList(const std::string& text, std::vector<int>* tables, std::string* error) {
  std::set<int> chosen;
  size_t start = 0;
  // `start <= size` makes a trailing comma yield an empty last item, which is skipped like blank
  // items between commas.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) {
      int table = ExportTableOf(name);
      if (table == 0) {
        *error = "unknown export file '" + name + "' (ANAGRA, IVADAT, IVA_VB, IVA_VI, IVA_AE, IVA_VL, IVA_VP)";
        return false;
      }
      // Repeats collapse and the result comes out in table order: " ivadat,ANAGRA,ivadat" gives
      // ANAGRA, then IVADAT.
      chosen.insert(table);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // A text of only blanks and commas names no file and is refused.
  if (chosen.empty()) {
    *error = "no export file named";
    return false;
  }
  tables->assign(chosen.begin(), chosen.end());
  return true;
}

std::string ExportFaultName(ExportFault fault) {
  switch (fault) {
    case ExportFault::kBlankCode:
      return "blank-code";
    case ExportFault::kInvalidTaxCode:
      return "invalid-tax-code";
    case ExportFault::kTypeFiveOrMore:
      return "type-five-or-more";
    case ExportFault::kUnknownTaxpayer:
      return "unknown-taxpayer";
    case ExportFault::kOtherType:
      return "other-type";
    case ExportFault::kRegimeMismatch:
      return "regime-mismatch";
    case ExportFault::kMaskRefused:
      return "mask-refused";
    case ExportFault::kIntercalareZero:
      return "intercalare-zero";
    case ExportFault::kIntercalareOtherKind:
      return "intercalare-other-kind";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

// ---- Layout ----

namespace {

struct ExpectedField {
  int table;  // 0: every export table
  int offset;
  int length;
  const char* what;
};

// Fields whose place the transfer fixes; the generator writes them by position.
const ExpectedField kExpectedFields[] = {
    {0, 3, 16, "tax code"},
    {0, 19, 1, "key suffix"},
    {0, 20, 1, "declaration type"},
    {0, 21, 1, "simulation marker"},
    {kAnagraTable, 23, 1, "regime code"},
    {kIvadatTable, 22, 1, "module kind"},
    {kIvadatTable, 23, 4, "module number"},
    {kIvadatTable, 27, 1, "status letter"},
    {kIvadatTable, 28, 1, "block-1 flag"},
    {kIvaAeTable, 22, 1, "status letter"},
    {kIvaVbTable, 22, 16, "first text"},
    {kIvaVpTable, 22, 2, "first number"},
    {kIvaVpTable, 24, 2, "second number"},
};

// A field IvadatRecord finds by progressive number but whose offset and length must also match,
// since the generator ties its meaning to that position.
struct ExpectedProgressive {
  int progressive;
  int offset;
  int length;
};

// IVADAT fields of section A that the generator sets together.
const ExpectedProgressive kIvadatSteering[] = {
    {kBlockSelectorField, 276, 1},   {kBlockCountField, 277, 3}, {kBlockLastAmountField, 376, 12},
    {kSingleValueField, 388, 1},     {kListAskedField, 389, 1},  {kListValueField, 390, 2},
    {kMainOnlyAmountField, 393, 12},
};

// ANAGRA fields the generator fills by name.
const char* const kAnagraNames[] = {
    "SUBJECT_TYPE",
    "REGIME_CODE",
    "FLAG_26",
    "VAT_NUMBER",
    "FLAG_31",
    "FLAG_32",
    "CHANGED_60",
    "NUMBER_60",
    "EMAIL",
    "PHONE_PREFIX",
    "PHONE",
    "FAX_PREFIX",
    "FAX",
    "SURNAME",
    "FIRST_NAME",
    "BIRTH_DATE",
    "SEX",
    "BIRTH_MUN_CODE",
    "BIRTH_MUN",
    "BIRTH_PROV",
    "SUBJECT_NAME",
    "LEGAL_NATURE",
    "CHANGED_FOREIGN",
    "FOREIGN_COUNTRY",
    "FOREIGN_STATE",
    "FOREIGN_PLACE",
    "CHANGED_DCL",
    "DCL_TAX_CODE",
    "DCL_ROLE",
    "DCL_SURNAME",
    "DCL_FIRST_NAME",
    "DCL_BIRTH_DATE",
    "DCL_SEX",
    "DCL_BIRTH_MUN_CODE",
    "DCL_BIRTH_MUN",
    "DCL_BIRTH_PROV",
    "DCL_PHONE_PREFIX",
    "DCL_PHONE",
    "GIVEN_119",
    "DIGIT_119",
    "GIVEN_152",
    "DIGIT_152",
};
// Suffixes of each of the G1_, G2_ and G3_ address groups.
const char* const kGroupNames[] = {"CHANGED", "MUN_CODE", "MUN", "PROV", "ADDRESS", "POSTCODE"};
// Suffixes of the partner blocks; Load requires them for P1_ to P5_.
const char* const kBlockNames[] = {"CHANGED",        "TAX_CODE",  "SURNAME",    "FIRST_NAME", "SEX",      "BIRTH_DATE",
                                   "BIRTH_MUN_CODE", "BIRTH_MUN", "BIRTH_PROV", "KIND",       "MUN_CODE", "MUN",
                                   "PROV",           "POSTCODE",  "ADDRESS",    "NUM_14",     "NUM_15"};

}  // namespace

// Stops at the first problem with a message naming it; the layout may then hold only part of the
// tables.
bool ExportLayout::Load(const DictionarySource& dmv, std::string* error) {
  lengths_.clear();
  fields_.clear();
  for (int table = kAnagraTable; table <= kIvaVpTable; ++table) {
    const SourceTable* found = dmv.FindTable(table);
    // All seven tables must exist with a positive length, even when only some files will be
    // generated.
    if (found == nullptr || found->length <= 0) {
      *error = "the DMV dictionary has no table " + std::to_string(table) + " (" + ExportFileName(table) + ")";
      return false;
    }
    lengths_[table] = found->length;
    std::vector<SourceField>& fields = fields_[table];
    // Fields keep the dictionary's order, ascending by progressive within a table, which lets
    // Field try its direct index first.
    for (const SourceField& field : dmv.fields)
      if (field.table == table) fields.push_back(field);
  }
  // Matches by offset and length only; the name and type are not compared.
  auto field_at = [&](int table, int offset, int length) {
    for (const SourceField& field : fields_[table])
      if (field.offset == offset && field.length == length) return true;
    return false;
  };
  for (const ExpectedField& expected : kExpectedFields) {
    for (int table = kAnagraTable; table <= kIvaVpTable; ++table) {
      // Table 0 in the list applies the check to all seven tables.
      if (expected.table != 0 && expected.table != table) continue;
      if (!field_at(table, expected.offset, expected.length)) {
        *error = "DMV table " + std::to_string(table) + ": no " + expected.what + " field at offset " +
                 std::to_string(expected.offset) + " of length " + std::to_string(expected.length);
        return false;
      }
    }
  }
  for (const ExpectedProgressive& expected : kIvadatSteering) {
    const SourceField* field = Field(kIvadatTable, expected.progressive);
    if (field == nullptr || field->offset != expected.offset || field->length != expected.length) {
      *error = "DMV table 802: field " + std::to_string(expected.progressive) + " is not at offset " +
               std::to_string(expected.offset) + " with length " + std::to_string(expected.length);
      return false;
    }
  }
  // The mask-refused fault depends on this field being refused for kinds 3 and 4 (mask bits 8 and
  // 16). The steering check above has already proved the field exists, so the pointer is not null.
  if ((Field(kIvadatTable, kMainOnlyAmountField)->mask & (8 | 16)) != 0) {
    *error = "DMV table 802: field 50 is allowed for intercalari";
    return false;
  }
  // Required ANAGRA names: the fixed list, the three address groups and the five partner blocks,
  // for example G2_POSTCODE and P5_NUM_15.
  std::vector<std::string> names(std::begin(kAnagraNames), std::end(kAnagraNames));
  for (const char* group : {"G1_", "G2_", "G3_"})
    for (const char* name : kGroupNames) names.push_back(std::string(group) + name);
  for (int k = 1; k <= 5; ++k)
    for (const char* name : kBlockNames) names.push_back("P" + std::to_string(k) + "_" + name);
  for (const std::string& name : names) {
    if (FieldNamed(kAnagraTable, name) == nullptr) {
      *error = "DMV table 801: no field named " + name;
      return false;
    }
  }
  return true;
}

// 0 for a table that was not loaded.
int ExportLayout::RecordLength(int table) const {
  auto found = lengths_.find(table);
  return found == lengths_.end() ? 0 : found->second;
}

// An unknown table gets a shared empty vector, so callers can loop without checking.
const std::vector<SourceField>& ExportLayout::Fields(int table) const {
  static const std::vector<SourceField> kNone;
  auto found = fields_.find(table);
  return found == fields_.end() ? kNone : found->second;
}

const SourceField* ExportLayout::FieldNamed(int table, const std::string& name) const {
  for (const SourceField& field : Fields(table))
    if (field.name == name) return &field;
  return nullptr;
}

// Tries index progressive - 1 first, which hits when progressives run 1, 2, 3 without gaps; for
// example progressive 5 checks fields[4]. Otherwise it falls back to a linear search.
const SourceField* ExportLayout::Field(int table, int progressive) const {
  const std::vector<SourceField>& fields = Fields(table);
  if (progressive >= 1 && static_cast<size_t>(progressive) <= fields.size() &&
      fields[static_cast<size_t>(progressive) - 1].progressive == progressive) {
    return &fields[static_cast<size_t>(progressive) - 1];
  }
  for (const SourceField& field : fields)
    if (field.progressive == progressive) return &field;
  return nullptr;
}

bool LoadExportLayout(const std::string& data_folder, ExportLayout* layout, std::string* error) {
  DictionarySource dmv;
  std::vector<SourceError> errors =
      ReadDictionarySource((fs::path(data_folder) / "dictionary" / "dmv.dict").string(), "DMV", &dmv);
  if (!errors.empty()) {
    *error = errors.front().Message();
    return false;
  }
  return layout->Load(dmv, error);
}

// ---- Generation ----

bool GenerateExport(const ExportLayout& layout, const ExportGeneratorOptions& options,
                    std::map<int, std::string>* files, ExportSummary* summary, std::string* error) {
  // Cleared first, so the map holds only this run's files, keyed by table.
  files->clear();
  MemorySink sink(files);
  return Generate(layout, options, &sink, summary, error);
}

bool WriteExportFolder(const ExportLayout& layout, const ExportGeneratorOptions& options, const fs::path& folder,
                       ExportSummary* summary, std::string* error) {
  std::error_code ec;
  // The error from create_directories is ignored, and the directory test decides instead, so an
  // existing folder is accepted.
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    *error = folder.string() + ": cannot create the folder";
    return false;
  }
  FolderSink sink(folder);
  if (!Generate(layout, options, &sink, summary, error)) return false;
  // Other files the transfer would take for export files: a name of the seven, in any
  // letter case or with an extension, that this run did not write.
  std::set<std::string> written;
  // Holds the names this run wrote, upper case without extension, so the same name in another case
  // or with an extension counts as another file.
  for (int table : options.tables) written.insert(ExportFileName(table));
  // With an error code, a folder that cannot be listed yields no entries instead of throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    // The stem runs up to the first dot, so "IVADAT.txt" and "ivadat" both match the IVADAT table;
    // so do files of tables not chosen in this run.
    std::string stem = name.substr(0, name.find('.'));
    if (ExportTableOf(stem) != 0 && !written.count(name)) summary->other_files.push_back(name);
  }
  std::sort(summary->other_files.begin(), summary->other_files.end());
  return true;
}

}  // namespace tools
