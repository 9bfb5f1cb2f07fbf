// One declaration of the VAT-return archive read for display: its records decoded
// through the field dictionary, its status record's marks by name, and beside each field
// its entry in the declaration's register of transferred fields. Reading never writes:
// record files are opened read-only and read without record locks, so a run working on
// the archive at the same time is never kept waiting.
//
// REQUIRES for ReadDeclarationView: the archive context names the installation
// (drives, program base, company code) and the field dictionary "IVA" is loaded
// (LoadFieldDictionary and LoadDescriptors).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "archive/dictionary_records.h"

namespace tools {

// A field's entry in the register of transferred fields. Texts are Windows-1252.
struct RegisterEntry {
  std::string value;
  std::string source;  // the entry's "from": "CTB" accounting, "ANTI" anti-avoidance
};

// The register's entries by table, module and field.
using RegisterEntries = std::map<std::tuple<int, int, int>, RegisterEntry>;

struct ShownField {
  int number = 0;           // the dictionary progressive
  std::string description;  // the value list's description, else the field's name, else "F<number>"
  std::string type;         // "text", "flag", "amount", "date", ... (see FieldTypeName)
  std::string value;        // as the VAT-return program shows it (Windows-1252)
  std::optional<RegisterEntry> entry;
  bool changed = false;  // the stored value differs from the register entry
};

struct ShownRecord {
  int table = 0;
  std::string table_name;  // the dictionary source's name of the table ("" when unknown)
  int module = 0;
  std::vector<ShownField> fields;
};

// One mark or stamp of the status record, by name.
struct StatusMark {
  std::string name;     // "CLOSED", "MARK_A", "TRANSFER", ...
  std::string meaning;  // what it stands for
  std::string value;    // "X", blank, a date and time, a text
};

struct DeclarationView {
  std::string number;         // the four digits of the declaration number (KeyPadre)
  std::string code;           // the declaration code: tax code and key suffix, trimmed
  int type = 0;               // 1 ordinary, 2 corrective, 3 supplementary, 4 amending
  std::string simulation;     // the simulation marker ("X") or ""
  std::string register_path;  // Windows form
  bool register_found = false;
  std::string register_problem;      // why an existing register could not be read
  std::vector<StatusMark> status;    // empty when the declaration has no status record
  std::vector<ShownRecord> records;  // by table, then in key order (module, movement)
};

// What to read: DECL is a declaration number (1 to 9999, leading zeros allowed) or a tax
// code (11 or 16 characters, any letter case).
struct ViewRequest {
  std::string declaration;
  std::optional<int> table;   // only this table
  std::optional<int> module;  // only this module
  // The dictionary source of the set "IVA" (host path) for field and table names; ""
  // or a source that cannot be read leaves them out.
  std::string names_source;
};

enum class ViewOutcome {
  kRead,
  kUnknown,    // no such declaration
  kAmbiguous,  // a tax code with more than one declaration
  kFailure,    // the archive cannot be read
};

// Reads the declaration. `message` tells what went wrong for every outcome but kRead
// (for kAmbiguous it lists the declarations, their types and markers).
ViewOutcome ReadDeclarationView(const ViewRequest& request, DeclarationView* view, std::string* message);

// The register file of the declaration numbered `number` in the context's company folder.
std::string RegisterFilePath(const std::string& number);
// Reads the entries of a register document; false with `problem` when it is no register.
bool ParseRegisterEntries(std::string_view document, RegisterEntries* entries, std::string* problem);

// ---- Value forms ----

// "text", "digits", "flag", "integer", "amount", "long", "date", "memo", "type N"; a
// coded field adds " (list)".
std::string FieldTypeName(const archive::FieldDescriptorInfo& field);
// The value of `bytes` (the field's bytes as stored) as the program shows it: text
// without trailing blanks; a one-character flag as "X" or ""; amounts with their decimal
// places (further decimals cut as the program cuts them), thousands separated by "." and
// decimals by ","; integers in decimal; dates
// (type 11, and digit fields named *_DATE) as DD/MM/YYYY; zero numbers as "".
std::string ShownValue(const archive::FieldDescriptorInfo& field, std::string_view bytes, bool date_named = false);
// The value as the register records it (the record buffers' text of the field).
std::string RegisteredText(const archive::FieldDescriptorInfo& field, std::string_view bytes);
// Whether a stored value (RegisteredText) differs from its register entry, both trimmed.
bool DiffersFromEntry(std::string_view stored, std::string_view entry);

}  // namespace tools
