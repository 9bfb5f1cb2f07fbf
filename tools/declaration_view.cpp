/*
 * Reads one declaration from the record files into a DeclarationView for the report writers.
 * ReadDeclarationView first finds the front-page record by number or tax code through
 * FindDeclaration. It then loads the declaration's register XML and the optional dictionary-source
 * names, and walks every table under the front-page table, reading the records whose key starts
 * with the four-digit number. Each record becomes a ShownRecord whose fields are decoded by
 * ShownValue and compared with their register entries through RegisteredText. The first record of
 * the status table also fills the status marks. File paths, numbers and layouts come from
 * archive::Context() and the archive schema functions.
 */
#include "declaration_view.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/file_utilities.h"
#include "archive/record_files.h"
#include "archive/record_set.h"
#include "archive/schema.h"
#include "btr_file.h"
#include "dictionary_source.h"
#include "platform/files.h"
#include "platform/text.h"
#include "recman/codes.h"

namespace tools {
namespace {

namespace front_page = schema::front_page;
namespace status = schema::status;

constexpr size_t kReadBuffer = 65535;
constexpr size_t kNumberLength = 4;  // the declaration number that starts every key 1
// A key 1 long enough to hold declaration number, table number and module number.
constexpr size_t kModuleKeyEnd = 11;
// A register larger than this is no register (as the run judges it).
constexpr size_t kMaxRegisterBytes = 64u << 20;

// Drops trailing blanks and NULs, so "AB \0\0" gives "AB".
std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return std::string(text.substr(0, end));
}

// Only blanks are stripped at the start; leading NULs are kept.
std::string Trim(std::string_view text) {
  std::string right = TrimRight(text);
  size_t start = 0;
  while (start < right.size() && right[start] == ' ') ++start;
  return right.substr(start);
}

// Left-pads with zeros: Digits(7, 4) gives "0007". A value already wider than width is returned
// whole.
std::string Digits(int value, size_t width) {
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

// Empty text is not all digits, so a blank field never passes as a number.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// ---- Value forms ----

// "1.234.567,89": thousands by ".", decimals by ",", `places` decimal places.
std::string ItalianNumber(double value, int places) {
  // The absolute value is formatted, its integer part grouped, and the sign restored afterwards.
  // For example, -1234567.891 with 2 places prints "1234567.89" and ends as "-1.234.567,89".
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", places, std::fabs(value));
  std::string plain = buffer;
  const size_t point = plain.find('.');
  std::string whole = plain.substr(0, point);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A dot goes before each position whose count of remaining digits is a multiple of three. For
    // "1234567" that is before index 1 and index 4.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  if (point != std::string::npos) grouped += "," + plain.substr(point + 1);
  // The minus sign is dropped when every printed digit is zero, so -0.001 with 2 places shows
  // "0,00" rather than "-0,00".
  const bool negative = value < 0 && grouped.find_first_not_of("0.,") != std::string::npos;
  return negative ? "-" + grouped : grouped;
}

// "DDMMYYYY" (the day-first form of any date field) as "DD/MM/YYYY"; blank as "".
std::string ShownDate(const std::string& day_first) {
  if (archive::CSNull(day_first)) return "";
  // Exactly eight digits become "DD/MM/YYYY". Any other non-blank text is shown right-trimmed, as
  // stored.
  if (day_first.size() == 8 && AllDigits(day_first))
    return day_first.substr(0, 2) + "/" + day_first.substr(2, 2) + "/" + day_first.substr(4);
  return TrimRight(day_first);
}

// A type-11 date is stored year first.
std::string DayFirstOfStored(const std::string& stored) {
  // Reorders YYYYMMDD into DDMMYYYY. Any other length passes through unchanged and is later shown
  // as stored.
  if (stored.size() == 8) return stored.substr(6, 2) + stored.substr(4, 2) + stored.substr(0, 4);
  return stored;
}

std::string FieldBytes(const archive::FieldDescriptorInfo& field, std::string_view bytes) {
  // Fixed-width types use the type's width and the others use the descriptor length. Short input
  // is padded with NULs to that width, so the number decoders always see a full-width value.
  const int fixed = archive::FixedFieldWidth(field.type);
  const size_t width = fixed > 0 ? static_cast<size_t>(fixed) : field.length;
  std::string value(bytes.substr(0, width));
  value.resize(width, '\0');
  return value;
}

double FieldNumber(const archive::FieldDescriptorInfo& field, const std::string& raw) {
  // Types 6, 7 and 9 are decoded by CVI, CVS and CVL. Every other type, including 8 and 28, is
  // decoded by CVD.
  switch (field.type) {
    case 6:
      return archive::CVI(raw);
    case 7:
      return archive::CVS(raw);
    case 9:
      return archive::CVL(raw);
    default:
      return archive::CVD(raw);
  }
}

bool IsFlag(const archive::FieldDescriptorInfo& field) {
  // A one-character, uncoded type-1 field counts as a flag, which FieldTypeName shows as "flag".
  return field.type == 1 && field.length == 1 && !field.IsCoded();
}

// ---- Dictionary names ----

struct Names {
  std::map<int, std::string> tables;
  std::map<std::pair<int, int>, std::string> fields;
};

Names ReadNames(const std::string& source_path) {
  Names names;
  // An empty path gives empty maps, so descriptions fall back to combo texts or to "F<n>".
  if (source_path.empty()) return names;
  DictionarySource source;
  ReadDictionarySource(source_path, "IVA", &source);  // what parses is used even with faults
  // A repeated table or field number overwrites the name read earlier.
  for (const SourceTable& table : source.tables) names.tables[table.number] = table.name;
  for (const SourceField& field : source.fields) names.fields[{field.table, field.progressive}] = field.name;
  return names;
}

std::string FieldDescription(const Names& names, int table, int progressive) {
  // A non-blank combo description wins over the source name. The "F<n>" fallback covers fields
  // named in neither place.
  if (const archive::ComboEntry* combo = archive::FindCombo(table, progressive)) {
    std::string description = Trim(combo->description);
    if (!description.empty()) return description;
  }
  // A field the source leaves unnamed is called as the schema header calls it.
  auto it = names.fields.find({table, progressive});
  return it == names.fields.end() || it->second.empty() ? "F" + std::to_string(progressive) : it->second;
}

bool IsFiller(const Names& names, int table, int progressive) {
  // Only a source name of exactly "FILLER" hides a field. Fields the source does not know are not
  // hidden by this test.
  auto it = names.fields.find({table, progressive});
  return it != names.fields.end() && it->second == "FILLER";
}

// ---- The archive ----

// Whether the table's records belong to one declaration: table 001 and the tables below it.
bool IsDeclarationTable(int table) {
  // Climbs parent links for at most eight steps, counting the table itself. A table qualifies only
  // if the front-page table is reached within those steps. A non-positive parent ends the climb
  // with false.
  for (int depth = 0; depth < 8 && table > 0; ++depth) {
    if (table == front_page::kTable) return true;
    table = archive::ParentTable(table);
  }
  return false;
}

struct KeyLayout {
  size_t position = 0;  // 0-based start of key 1 in the record
  size_t length = 0;
};

KeyLayout FirstKeyOf(int file) {
  KeyLayout layout;
  const std::vector<archive::KeyDescriptor> segments = archive::KeySegments(file, 1);
  if (segments.empty()) return layout;
  // Key segment positions are 1-based, so the first segment's position becomes a 0-based offset,
  // clamped at 0. The key is then read as one span whose length is the sum of all the segment
  // lengths.
  layout.position = static_cast<size_t>(std::max<int>(segments.front().Position() - 1, 0));
  for (const archive::KeyDescriptor& segment : segments) layout.length += static_cast<size_t>(segment.Length());
  return layout;
}

// Reads every record of `table` whose key 1 starts with `number`, in key order, and
// hands each to `take`. 0, or the record manager's status when the file cannot be read
// (a missing file holds no records: 0).
int16_t ReadDeclarationRecords(int table, const std::string& number,
                               const std::function<void(const std::string& record, const std::string& key)>& take) {
  const int file_number = archive::TableFile(table);
  if (file_number <= 0) return 0;
  const std::string path = archive::FilePath(file_number);
  const KeyLayout key = FirstKeyOf(file_number);
  // A key shorter than the four-character number can never match, so such a table reads as empty.
  if (key.length < kNumberLength) return 0;
  BtrFile file;
  int16_t status = file.Open(path, recman::mode::kReadOnly);
  // A missing file is treated as a table with no records, not as an error.
  if (status == recman::status::kFileNotFound) return 0;
  if (status != 0) return status;
  std::string record;
  // Seeks the first key greater than or equal to the number on index 0. The loop ends at the first
  // record whose leading four key characters differ, so only this declaration's records reach
  // take.
  status = file.GetGreaterOrEqual(0, number, kReadBuffer, &record);
  while (status == 0) {
    // A record too short to hold the key gives an empty key, which fails the prefix compare and
    // ends the read.
    std::string record_key = record.size() >= key.position + key.length ? record.substr(key.position, key.length) : "";
    if (record_key.compare(0, kNumberLength, number) != 0) break;
    take(record, record_key);
    status = file.GetNext(0, kReadBuffer, &record);
  }
  file.Close();
  // End of file and key-not-found mean the scan simply ran out, so they are returned as 0; any
  // other status reaches the caller. Close runs before the status is judged.
  return status == 0 || status == recman::status::kEndOfFile || status == recman::status::kKeyNotFound ? 0 : status;
}

int ModuleOfKey(const std::string& key) {
  if (key.size() < kModuleKeyEnd) return 0;
  // The module is the four characters just before kModuleKeyEnd, which are key positions 7 to 10.
  // Non-digits there give module 0.
  const std::string module = key.substr(kModuleKeyEnd - 4, 4);
  return AllDigits(module) ? std::stoi(module) : 0;
}

std::string Text(const std::string& record, schema::Field field) {
  // An offset at or past the record end reads as empty text.
  if (static_cast<size_t>(field.offset) >= record.size()) return "";
  return archive::NulToBlank(record.substr(field.offset, field.length));
}

int IntegerAt(const std::string& record, schema::Field field) {
  // Past the record end, the integer reads as 0.
  if (static_cast<size_t>(field.offset) >= record.size()) return 0;
  return archive::CVI(std::string_view(record).substr(field.offset));
}

// ---- Finding the declaration ----

struct Candidate {
  std::string number;
  std::string record;
};

// All-digit text of up to four digits is taken as a declaration number, zero-padded and found with
// one seek. Any other text is treated as a tax code: it is converted to the code page, upper-cased
// and compared with every front-page record. One match gives kRead, none gives kUnknown, and
// several give kAmbiguous with the candidates listed in the message.
ViewOutcome FindDeclaration(const std::string& wanted, Candidate* found, std::string* message) {
  const int file_number = archive::TableFile(front_page::kTable);
  if (file_number <= 0) {
    *message = "the dictionary has no declaration table";
    return ViewOutcome::kFailure;
  }
  BtrFile file;
  int16_t status = file.Open(archive::FilePath(file_number), recman::mode::kReadOnly);
  // A missing front-page file means an empty archive, so the declaration is unknown rather than a
  // failure.
  if (status == recman::status::kFileNotFound) {
    *message = "declaration " + wanted + " not found: the archive holds no declarations";
    return ViewOutcome::kUnknown;
  }
  if (status != 0) {
    *message = archive::FilePath(file_number) + ": cannot open, " + StatusText(status);
    return ViewOutcome::kFailure;
  }
  std::vector<Candidate> matches;
  std::string record;
  if (AllDigits(wanted) && wanted.size() <= 4) {
    // With at most four digits, stoi stays in range; "12" becomes "0012".
    const std::string number = Digits(std::stoi(wanted), kNumberLength);
    status = file.GetGreaterOrEqual(0, number, kReadBuffer, &record);
    // When the number is absent, the seek lands on the next greater key, so the DECL_NUM check is
    // what confirms an exact hit.
    if (status == 0 && Text(record, front_page::DECL_NUM) == number) matches.push_back({number, record});
  } else {
    const std::string code = archive::UpperCase1252(platform::Utf8ToCp1252(wanted));
    status = file.GetFirst(0, kReadBuffer, &record);
    while (status == 0) {
      // The first 16 characters of the code field, right-trimmed, are compared with the
      // upper-cased request.
      if (TrimRight(Text(record, front_page::KEY_DECL_CODE).substr(0, 16)) == code)
        matches.push_back({Text(record, front_page::DECL_NUM), record});
      status = file.GetNext(0, kReadBuffer, &record);
    }
  }
  // A full scan ends with end of file and a failed seek ends with key-not-found; both are normal
  // endings here.
  if (status != 0 && status != recman::status::kEndOfFile && status != recman::status::kKeyNotFound) {
    *message = archive::FilePath(file_number) + ": reading stopped, " + StatusText(status);
    return ViewOutcome::kFailure;
  }
  if (matches.empty()) {
    *message = "declaration " + wanted + " not found in the archive of company " + archive::Context().company_code;
    return ViewOutcome::kUnknown;
  }
  if (matches.size() > 1) {
    *message = "tax code " + wanted + " has " + std::to_string(matches.size()) + " declarations; give its number:";
    // Each candidate is listed with its number, type and any simulation marker, so the user can
    // repeat the call with a number.
    for (const Candidate& match : matches) {
      const std::string marker = Trim(Text(match.record, front_page::SIMULATION));
      *message += "\n  " + match.number + "  type " + std::to_string(IntegerAt(match.record, front_page::DECL_TYPE)) +
                  (marker.empty() ? "" : "  simulation " + marker);
    }
    return ViewOutcome::kAmbiguous;
  }
  *found = matches.front();
  return ViewOutcome::kRead;
}

// ---- The status record ----

enum class MarkKind { kFlag, kText, kStamp };

// One line of the status listing, saying how its field is read. For kStamp it also names the time
// field and the user field beside the date. A zero-length user field means that stamp has no user.
struct MarkRow {
  const char* name;
  const char* meaning;
  MarkKind kind;
  schema::Field field;
  schema::Field time{};  // kStamp: the time beside the date
  schema::Field user{};  // kStamp: the user beside them, when there is one
};

// Marks are listed in this order, with the three kStamp rows last.
const MarkRow kMarkRows[] = {
    {"CLOSED", "declaration closed", MarkKind::kFlag, status::CLOSED},
    {"IMPORT_STATUS", "import status", MarkKind::kText, status::IMPORT_STATUS},
    {"STATUS_FLAG", "status flag", MarkKind::kFlag, status::STATUS_FLAG},
    {"MARK_ACCOUNTING", "accounting transfer", MarkKind::kFlag, status::MARK_ACCOUNTING},
    {"MARK_A", "section A transferred", MarkKind::kFlag, status::MARK_A},
    {"MARK_C", "section C transferred", MarkKind::kFlag, status::MARK_C},
    {"MARK_E", "section E transferred", MarkKind::kFlag, status::MARK_E},
    {"MARK_F", "section F transferred", MarkKind::kFlag, status::MARK_F},
    {"MARK_H", "section H transferred", MarkKind::kFlag, status::MARK_H},
    {"MARK_J", "section J transferred", MarkKind::kFlag, status::MARK_J},
    {"MARK_K", "section K transferred", MarkKind::kFlag, status::MARK_K},
    {"MARK_M", "section M transferred", MarkKind::kFlag, status::MARK_M},
    {"MARK_O", "section O transferred", MarkKind::kFlag, status::MARK_O},
    {"MARK_T", "section T transferred", MarkKind::kFlag, status::MARK_T},
    {"MARK_PA", "prospect A transferred", MarkKind::kFlag, status::MARK_PA},
    {"MARK_PBC", "prospects B and C transferred", MarkKind::kFlag, status::MARK_PBC},
    {"MARK_PD", "prospect D transferred", MarkKind::kFlag, status::MARK_PD},
    {"MARK_ACQ", "purchases prospect transferred", MarkKind::kFlag, status::MARK_ACQ},
    {"MARK_VB", "IVA_VB details (table 012) changed", MarkKind::kFlag, status::MARK_VB},
    {"MARK_VI", "IVA_VI details (table 020) changed", MarkKind::kFlag, status::MARK_VI},
    {"STAMP_ACCOUNTING", "accounting transfer stamp", MarkKind::kFlag, status::STAMP_ACCOUNTING},
    {"STAMP_ANTI", "anti-avoidance transfer stamp", MarkKind::kFlag, status::STAMP_ANTI},
    {"STAMP_VB", "IVA_VB stamp", MarkKind::kFlag, status::STAMP_VB},
    {"STAMP_VI", "IVA_VI stamp", MarkKind::kFlag, status::STAMP_VI},
    {"CHANGE", "last change", MarkKind::kStamp, status::CHANGE_DATE, status::CHANGE_TIME, status::CHANGE_USER},
    {"TRANSFER", "last accounting transfer", MarkKind::kStamp, status::TRANSFER_DATE, status::TRANSFER_TIME},
    {"ANTI_TRANSFER", "last anti-avoidance transfer", MarkKind::kStamp, status::ANTI_DATE, status::ANTI_TIME},
};

// "HHMMSS" as "HH:MM:SS".
std::string ShownTime(const std::string& time) {
  // Six digits become "HH:MM:SS"; any other text is shown trimmed.
  if (time.size() == 6 && AllDigits(time)) return time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4);
  return Trim(time);
}

// Builds one mark per kMarkRows entry, so the number of marks does not depend on the record. A
// blank field gives an empty value.
std::vector<StatusMark> StatusMarks(const std::string& record) {
  std::vector<StatusMark> marks;
  for (const MarkRow& row : kMarkRows) {
    StatusMark mark{row.name, row.meaning, ""};
    switch (row.kind) {
      case MarkKind::kFlag:
      case MarkKind::kText:
        mark.value = Trim(Text(record, row.field));
        break;
      case MarkKind::kStamp: {
        const std::string date = ShownDate(Text(record, row.field));
        // A stamp whose date is blank shows as empty, even when its time or user is set.
        if (date.empty()) break;
        mark.value = date + " " + ShownTime(Text(record, row.time));
        if (row.user.length > 0) {
          const std::string user = Trim(Text(record, row.user));
          if (!user.empty()) mark.value += " " + user;
        }
        break;
      }
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

// ---- The register ----

int NameNumber(const char* name, size_t prefix) {
  std::string_view text(name);
  // Reads the number after a fixed prefix: "TAB012" with prefix 3 gives 12. A name with nothing,
  // or anything but digits, after the prefix gives -1. The prefix letters themselves are checked
  // by the caller.
  if (text.size() <= prefix || !AllDigits(text.substr(prefix))) return -1;
  return std::stoi(std::string(text.substr(prefix)));
}

void ReadRegister(const std::string& number, DeclarationView* view, RegisterEntries* entries) {
  // register_path is set even when the file is absent, so the report can name the place it looked.
  view->register_path = RegisterFilePath(number);
  std::optional<std::string> bytes = platform::ReadWholeFile(view->register_path);
  // A missing or empty file counts as no register.
  if (!bytes || bytes->empty()) return;
  view->register_found = true;
  // 64u << 20 is 64 MiB. A larger file is reported as found but is not parsed.
  if (bytes->size() > kMaxRegisterBytes) {
    view->register_problem = "too large for a register";
    return;
  }
  // A parse problem is recorded in register_problem but is not fatal: the view is still read, only
  // without register entries.
  ParseRegisterEntries(*bytes, entries, &view->register_problem);
}

}  // namespace

// ---- Value forms ----

std::string FieldTypeName(const archive::FieldDescriptorInfo& field) {
  std::string name;
  // Coded fields gain " (list)"; unknown type numbers show as "type N".
  switch (field.type) {
    case 1:
      name = IsFlag(field) ? "flag" : "text";
      break;
    case 4:
    case 10:
      name = "text";
      break;
    case 2:
      name = "digits";
      break;
    case 6:
      name = "integer";
      break;
    case 7:
    case 8:
    case 28:
      name = "amount";
      break;
    case 9:
      name = "long";
      break;
    case 11:
      name = "date";
      break;
    case 12:
      name = "memo";
      break;
    default:
      name = "type " + std::to_string(field.type);
  }
  return field.IsCoded() ? name + " (list)" : name;
}

std::string ShownValue(const archive::FieldDescriptorInfo& field, std::string_view bytes, bool date_named) {
  // Produces the display text. Zero numbers show as empty. Type-2 fields whose name ends in
  // "_DATE", and type-11 fields, show as dates.
  const std::string raw = FieldBytes(field, bytes);
  switch (field.type) {
    case 1:
    case 2:
    case 4:
    case 10: {
      const std::string text = archive::NulToBlank(raw);
      if (field.type == 2 && date_named) return ShownDate(text);
      return TrimRight(text);
    }
    case 6:
    case 9: {
      const double number = FieldNumber(field, raw);
      return number == 0 ? "" : archive::NumberText(number);
    }
    case 7:
    case 8:
    case 28: {
      double number = FieldNumber(field, raw);
      // Amounts that are non-finite or zero show as empty.
      if (!std::isfinite(number) || number == 0) return "";
      // Cut to the field's decimals the way the program reads it (never rounded up).
      if (field.type != 28) number = archive::DecimalRound(number, field.decimals);
      // Type 28 is not cut first; it is only formatted with the field's decimal places.
      return ItalianNumber(number, archive::DecimalPlaces(field.decimals));
    }
    case 11:
      return ShownDate(DayFirstOfStored(archive::NulToBlank(raw)));
    default:
      return TrimRight(archive::PrintableText(raw));
  }
}

std::string RegisteredText(const archive::FieldDescriptorInfo& field, std::string_view bytes) {
  // Produces the text compared with the register entry, which is not the display form. Dates stay
  // DDMMYYYY, strings keep their trailing blanks, memos stay raw, and zero numbers give empty
  // text.
  if (field.length == 0) return "";
  const std::string raw = FieldBytes(field, bytes);
  switch (field.type) {
    case 1:
    case 2:
    case 4:
    case 10:
      return archive::NulToBlank(raw);
    case 11:
      return DayFirstOfStored(archive::NulToBlank(raw));
    case 12:
      return raw;
    case 6:
    case 7:
    case 8:
    case 9:
    case 28: {
      double number = FieldNumber(field, raw);
      // The record buffers round a single or double with a fraction to its decimals.
      if ((field.type == 7 || field.type == 8) && std::isfinite(number) && number != std::trunc(number))
        number = archive::RoundTo8(archive::DecimalRound(number, field.decimals));
      return number != 0 ? archive::NumberText(number) : "";
    }
    default:
      return raw;
  }
}

// Blanks at both ends and trailing NULs are ignored, so "12 " matches " 12". A NUL before the text
// still counts.
bool DiffersFromEntry(std::string_view stored, std::string_view entry) { return Trim(stored) != Trim(entry); }

// ---- The register ----

std::string RegisterFilePath(const std::string& number) {
  // The path is the drive, the archive folder, the company folder, then a file name carrying the
  // declaration number, all joined with backslashes.
  const archive::ArchiveContext& context = archive::Context();
  return context.archive_drive + context.ArchiveFolder() + "\\" + context.company_code + "\\COLORDATA" + number +
         ".XML";
}

bool ParseRegisterEntries(std::string_view document, RegisterEntries* entries, std::string* problem) {
  pugi::xml_document xml;
  // Entities are never resolved: a register's DOCTYPE cannot reach outside the file.
  const pugi::xml_parse_result result =
      xml.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) {
    *problem = std::string("not well-formed XML: ") + result.description();
    return false;
  }
  // The expected shape is ROOT > TAB<n> > CSTM<n> > IP<n>, each number read after its prefix.
  // Nodes of any other kind or name are skipped.
  const pugi::xml_node root = xml.document_element();
  if (std::string_view(root.name()) != "ROOT") {
    *problem = "its top element is not ROOT";
    return false;
  }
  for (const pugi::xml_node& table : root.children()) {
    // NameNumber runs before the type check; for non-element nodes the name is empty, so it gives
    // -1.
    const int table_number = NameNumber(table.name(), 3);
    if (table.type() != pugi::node_element || std::string_view(table.name()).substr(0, 3) != "TAB" || table_number < 0)
      continue;
    for (const pugi::xml_node& module : table.children()) {
      const int module_number = NameNumber(module.name(), 4);
      if (module.type() != pugi::node_element || std::string_view(module.name()).substr(0, 4) != "CSTM" ||
          module_number < 0)
        continue;
      for (const pugi::xml_node& field : module.children()) {
        const int field_number = NameNumber(field.name(), 2);
        if (field.type() != pugi::node_element || std::string_view(field.name()).substr(0, 2) != "IP" ||
            field_number < 0)
          continue;
        (*entries)[{table_number, module_number, field_number}] = {
            platform::Utf8ToCp1252(field.text().get()), platform::Utf8ToCp1252(field.attribute("from").value())};
      }
    }
  }
  return true;
}

// ---- Reading ----

ViewOutcome ReadDeclarationView(const ViewRequest& request, DeclarationView* view, std::string* message) {
  *view = DeclarationView();
  // *view is reset on entry, so on any outcome other than kRead it holds only what was read before
  // the stop.
  Candidate declaration;
  // The request is trimmed first, so " 12 " finds declaration 0012.
  ViewOutcome outcome = FindDeclaration(Trim(request.declaration), &declaration, message);
  if (outcome != ViewOutcome::kRead) return outcome;
  const std::string& number = declaration.number;
  view->number = number;
  view->code = Trim(Text(declaration.record, front_page::KEY_DECL_CODE));
  view->type = IntegerAt(declaration.record, front_page::DECL_TYPE);
  view->simulation = Trim(Text(declaration.record, front_page::SIMULATION));

  RegisterEntries entries;
  ReadRegister(number, view, &entries);
  // The names are read once per call and shared by every table.
  const Names names = ReadNames(request.names_source);

  // Table 0 is never visited; the loop runs from 1 to TableCount() - 1.
  for (int table = 1; table < archive::TableCount(); ++table) {
    const int field_count = archive::FieldCount(table);
    // Tables without fields, and tables outside the front-page tree, are skipped.
    if (field_count == 0 || !IsDeclarationTable(table)) continue;
    const bool wanted = !request.table || *request.table == table;
    // The status table is read even when the request names another table, because the status marks
    // come from it.
    if (!wanted && table != status::kTable) continue;
    std::vector<ShownRecord> records;
    const int16_t read_status =
        ReadDeclarationRecords(table, number, [&](const std::string& record, const std::string& key) {
          // Only the first status record fills the marks. That record's own fields are listed only
          // when the status table is wanted.
          if (table == status::kTable && view->status.empty()) view->status = StatusMarks(record);
          const int module = ModuleOfKey(key);
          if (!wanted || (request.module && *request.module != module)) return;
          ShownRecord shown;
          shown.table = table;
          shown.module = module;
          if (auto it = names.tables.find(table); it != names.tables.end()) shown.table_name = it->second;
          for (int progressive = 1; progressive <= field_count; ++progressive) {
            archive::FieldDescriptorInfo descriptor;
            // Fields without a descriptor, zero-length fields and FILLER fields are left out of
            // the record.
            if (!archive::FieldDescriptorOf(table, progressive, descriptor) || descriptor.length == 0) continue;
            if (IsFiller(names, table, progressive)) continue;
            const size_t offset = static_cast<size_t>(descriptor.offset);
            // A field that starts past the record end gets an empty view, which FieldBytes pads
            // with NULs.
            const std::string_view bytes =
                offset < record.size() ? std::string_view(record).substr(offset) : std::string_view();
            ShownField field;
            field.number = progressive;
            field.description = FieldDescription(names, table, progressive);
            field.type = FieldTypeName(descriptor);
            const std::string& name = field.description;
            // Date naming is judged from the description, which may be the combo text rather than
            // the source name.
            const bool date_named = name.size() > 5 && name.compare(name.size() - 5, 5, "_DATE") == 0;
            field.value = ShownValue(descriptor, bytes, date_named);
            if (auto it = entries.find({table, module, progressive}); it != entries.end()) {
              field.entry = it->second;
              // changed compares RegisteredText, not the displayed value, with the entry's value.
              field.changed = DiffersFromEntry(RegisteredText(descriptor, bytes), it->second.value);
            }
            shown.fields.push_back(std::move(field));
          }
          records.push_back(std::move(shown));
        });
    // A read error on any table stops the whole view with kFailure.
    if (read_status != 0) {
      *message = archive::FilePath(archive::TableFile(table)) + ": cannot be read, " + StatusText(read_status);
      return ViewOutcome::kFailure;
    }
    // Records are appended table by table, and only after a successful read. The view therefore
    // lists tables in number order and each table's records in key order.
    for (ShownRecord& record : records) view->records.push_back(std::move(record));
  }
  return ViewOutcome::kRead;
}

}  // namespace tools
