#include "sections/register.h"

#include <pugixml.hpp>

#include <map>
#include <sstream>
#include <utility>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/record_buffers.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/store_hooks.h"
#include "env/messages.h"
#include "env/user_management.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "sections/conventions.h"

namespace sections {

const char kRegisterSaveWarning[] =
    "Rilevata una mancanza di autorizzazioni nella scrittura su disco delle informazioni utili per la gestione "
    "della barratura \"Forza dati\".\r\nVerificare le autorizzazioni e ripetere il passaggio dati.";

namespace {

constexpr char kRootName[] = "ROOT";
constexpr char kTablePrefix[] = "TAB";
constexpr char kModulePrefix[] = "CSTM";
constexpr char kFieldPrefix[] = "IP";
constexpr char kFromAttribute[] = "from";
constexpr char kFilePrefix[] = "COLORDATA";
constexpr char kFileExtension[] = ".XML";
constexpr char kSourceAccounting[] = "CTB";
// A register file larger than this is not a register: it is treated as missing.
constexpr size_t kMaxRegisterBytes = 64u << 20;

struct RegisterState {
  pugi::xml_document document;  // the register being built
  pugi::xml_document copy;      // the file as loaded, for the merge
  bool copy_loaded = false;
  std::string source;
  std::string path;  // the file of the last load ("" before the first)
  bool loaded = false;
  bool enabled = false;
  std::map<int16_t, std::string> snapshots;
  RegisterLocationProvider provider;
};

RegisterState& State() {
  static RegisterState state;
  return state;
}

// ---- Names and numbers ----

std::string Digits(int value, size_t width) {
  std::string text = std::to_string(value < 0 ? -value : value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

std::string TableElementName(int table) { return kTablePrefix + Digits(table, 3); }
std::string ModuleElementName(const std::string& module) { return kModulePrefix + module; }
std::string FieldElementName(int field) { return kFieldPrefix + Digits(field, 3); }

// The part of a name from its n-th character on (1-based), "" when it is shorter.
std::string From(std::string_view name, size_t n) {
  return n - 1 < name.size() ? std::string(name.substr(n - 1)) : std::string();
}

// A name read as a number the way the register's readers read it (leading number).
int NameNumber(std::string_view name, size_t from) {
  return static_cast<int>(archive::LeadingNumber(From(name, from)));
}

bool HasPrefixAndDigits(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

// ---- Shape of a register document ----

// Elements only of the register's kinds, one level each; comments, declarations and
// blank text are allowed anywhere, field elements hold text only.
bool HoldsOnly(const pugi::xml_node& parent, std::string_view prefix, bool leaf) {
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!HasPrefixAndDigits(child.name(), prefix)) return false;
    if (leaf) {
      for (const pugi::xml_node& inner : child.children())
        if (inner.type() == pugi::node_element) return false;
    }
  }
  return true;
}

bool IsRegisterShape(const pugi::xml_document& document) {
  int elements = 0;
  for (const pugi::xml_node& child : document.children()) {
    if (child.type() == pugi::node_doctype) return false;  // a register declares no entities
    if (child.type() == pugi::node_element) ++elements;
  }
  pugi::xml_node root = document.document_element();
  if (elements != 1 || std::string_view(root.name()) != kRootName) return false;
  if (!HoldsOnly(root, kTablePrefix, false)) return false;
  for (const pugi::xml_node& table : root.children()) {
    if (table.type() != pugi::node_element) continue;
    if (!HoldsOnly(table, kModulePrefix, false)) return false;
    for (const pugi::xml_node& module : table.children()) {
      if (module.type() != pugi::node_element) continue;
      if (!HoldsOnly(module, kFieldPrefix, true)) return false;
    }
  }
  return true;
}

// Loads a register file into `document`; false (and an empty document) when the file is
// missing, empty, too large, not XML or not of the register's shape.
bool LoadRegisterFile(const std::string& path, pugi::xml_document& document) {
  document.reset();
  if (path.empty()) return false;
  std::optional<std::string> bytes = platform::ReadWholeFile(path);
  if (!bytes || bytes->empty() || bytes->size() > kMaxRegisterBytes) return false;
  pugi::xml_parse_result result =
      document.load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
  if (!result || !IsRegisterShape(document)) {
    document.reset();
    return false;
  }
  return true;
}

std::string Serialise(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

// ---- Location ----

// A single folder or file-name part that cannot leave its folder.
bool IsSafeName(std::string_view name) {
  if (TrimBlanks(name).empty()) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

RegisterLocation DefaultLocation() {
  RegisterLocation location;
  const env::ProgramEntry& entry = env::CurrentProgramEntry();
  const archive::ArchiveContext& context = archive::Context();
  location.archive_drive = entry.ArchiveDrive.empty() ? context.archive_drive : entry.ArchiveDrive;
  location.complete_path = entry.CompletePath.empty() ? context.program_base : entry.CompletePath;
  location.company_code = context.company_code;
  return location;
}

// The declaration key: KeyPadre of table 001, the current table left as it was.
std::string DeclarationKey() {
  int16_t saved = archive::CurrentTable();
  std::string key;
  if (archive::FindRecordSet(1) != nullptr) key = archive::GetKeyPadre(1);
  archive::SetCurrentTable(saved);
  return key;
}

// ---- Field values ----

// The field's value as text through the record buffers; the current table becomes
// `table` (callers restore it). Nothing when the table has no record set (reported by
// the registry) or the field is not one of the table's (reported by the record buffers).
std::optional<std::string> ReadFieldText(int16_t table, int16_t field) {
  double number = 0;
  std::string text;
  archive::ClsRs* record_set = archive::RecordSetOf(archive::CurrentBuffer(), table);
  if (record_set == nullptr) return std::nullopt;
  archive::FieldDescriptor(field);
  archive::ReadField(number, text);
  if (field < 1 || field > record_set->Numcampi()) return std::nullopt;
  return text;
}

// Bytes a field occupies in the record, by its normalised type.
size_t StoredWidth(const archive::FieldDescriptorInfo& field) {
  switch (field.type) {
    case 6: return 2;
    case 7: case 9: return 4;
    case 8: case 28: return 8;
    default: return field.length;
  }
}

pugi::xml_node FirstChild(const pugi::xml_node& parent, const std::string& name) {
  return parent.child(name.c_str());
}

pugi::xml_node FindEntry(const pugi::xml_document& document, int table, int field, const std::string& module) {
  pugi::xml_node root = document.child(kRootName);
  if (!root) return {};
  for (pugi::xml_node t = root.child(TableElementName(table).c_str()); t; t = t.next_sibling(t.name())) {
    for (pugi::xml_node m = t.child(ModuleElementName(module).c_str()); m; m = m.next_sibling(m.name())) {
      pugi::xml_node f = FirstChild(m, FieldElementName(field));
      if (f) return f;
    }
  }
  return {};
}

}  // namespace

// ---- Source, location ----

void SetRegisterSource(std::string_view text) { State().source = archive::UpperCase1252(TrimBlanks(text)); }

const std::string& RegisterSource() { return State().source; }

void SetRegisterLocationProvider(RegisterLocationProvider provider) { State().provider = std::move(provider); }

std::string RegisterFilePath() {
  const RegisterState& state = State();
  RegisterLocation location = state.provider ? state.provider() : DefaultLocation();
  std::string company = location.company_code;
  if (state.source != kSourceAccounting && location.file_lav) {
    std::string file_lav = TrimBlanks(*location.file_lav);
    if (IsSafeName(file_lav)) company = file_lav;  // an unsafe attribute is ignored
  }
  std::string key = DeclarationKey();
  if (!IsSafeName(company) || !IsSafeName(key)) return "";
  return location.archive_drive + location.complete_path + "\\ARCHIVI\\" + company + "\\" + kFilePrefix + key +
         kFileExtension;
}

// ---- Load, entries, save ----

bool LoadRegister(bool keepCopy) {
  RegisterState& state = State();
  state.path = RegisterFilePath();
  state.loaded = true;
  bool loaded = LoadRegisterFile(state.path, state.document);
  state.copy.reset();
  state.copy_loaded = false;
  if (keepCopy && loaded) {
    state.copy.reset(state.document);
    state.copy_loaded = true;
  }
  return loaded;
}

void RegisterField(const archive::ClsRs& recordSet, int16_t field, bool onlyIfFilled) {
  RegisterField(recordSet.NumTabella(), field, onlyIfFilled);
}

void RegisterField(int16_t table, int16_t field, bool onlyIfFilled) {
  int16_t saved = archive::CurrentTable();
  std::optional<std::string> text = ReadFieldText(table, field);
  archive::SetCurrentTable(saved);
  if (text && (!onlyIfFilled || !archive::CSNull(*text))) AddRegisterEntry(table, field, *text);
}

void RegisterFields(int16_t table, std::span<const RegisterRow> rows) {
  for (const RegisterRow& row : rows) RegisterField(table, row.field, row.onlyIfFilled);
}

void RegisterFieldRange(int16_t table, int16_t first, int16_t last, int16_t step, bool onlyIfFilled) {
  if (step <= 0) return;
  for (int field = first; field <= last; field += step) RegisterField(table, static_cast<int16_t>(field), onlyIfFilled);
}

void AddRegisterEntry(int table, int field, std::string_view value) {
  pugi::xml_document& document = State().document;
  const std::string table_name = TableElementName(table);
  const std::string module_name = ModuleElementName(archive::ModuleNumberText());
  const std::string field_name = FieldElementName(field);

  // 1. An older entry of the field goes.
  if (pugi::xml_node old = FindEntry(document, table, field, archive::ModuleNumberText()))
    old.parent().remove_child(old);
  // 2. to 4. The root, table and module elements, appended when missing.
  pugi::xml_node root = document.child(kRootName);
  if (!root) root = document.append_child(kRootName);
  pugi::xml_node table_node = FirstChild(root, table_name);
  if (!table_node) table_node = root.append_child(table_name.c_str());
  pugi::xml_node module_node = FirstChild(table_node, module_name);
  if (!module_node) module_node = table_node.append_child(module_name.c_str());
  if (!module_node) return;
  // 5. The entry at the end of its module.
  pugi::xml_node entry = module_node.append_child(field_name.c_str());
  if (!entry) return;
  std::string utf8 = platform::Cp1252ToUtf8(value);
  if (!utf8.empty()) entry.append_child(pugi::node_pcdata).set_value(utf8.c_str());
  entry.append_attribute(kFromAttribute).set_value(platform::Cp1252ToUtf8(State().source).c_str());
}

bool SaveRegister() {
  RegisterState& state = State();
  if (!state.document.child(kRootName)) return true;  // nothing registered: nothing to write
  std::string path = state.loaded ? state.path : RegisterFilePath();
  if (path.empty() || !platform::WriteFileAtomic(path, Serialise(state.document))) {
    platform::MessageBox(kRegisterSaveWarning, env::kProgramTitle, platform::kMbOk | platform::kMbIconWarning);
    return false;
  }
  return true;
}

// ---- The merge of forced fields ----

void SetRegisterEnabled(bool on) {
  State().enabled = on;
  if (on) InstallRegisterHooks();  // the merge is wired whenever it can be needed
}
bool RegisterEnabled() { return State().enabled; }

void KeepSnapshot(int16_t table, std::string image) { State().snapshots[table] = std::move(image); }
void KeepSnapshotOf(int16_t table) { KeepSnapshot(table, archive::GetRecordImage(table)); }
void DropSnapshots() { State().snapshots.clear(); }

const std::string* SnapshotOf(int16_t table) {
  const auto& snapshots = State().snapshots;
  auto it = snapshots.find(table);
  return it == snapshots.end() ? nullptr : &it->second;
}

std::string MergeForcedFields(int16_t table) {
  RegisterState& state = State();
  std::string current = archive::GetRecordImage(table);
  const std::string* kept = SnapshotOf(table);
  if (kept == nullptr || !state.copy_loaded || kept->size() != current.size()) return current;
  const std::string old = *kept;

  archive::SetRecordImage(table, old);  // field values are read from the old record
  std::string result = current;
  const std::string module = archive::ModuleNumberText();
  const int field_count = archive::FieldCount(table);
  for (const pugi::xml_node& t : state.copy.document_element().children()) {
    if (t.type() != pugi::node_element || NameNumber(t.name(), 4) != table) continue;
    for (const pugi::xml_node& m : t.children()) {
      if (m.type() != pugi::node_element || TrimBlanks(From(m.name(), 5)) != module) continue;
      for (const pugi::xml_node& f : m.children()) {
        if (f.type() != pugi::node_element) continue;
        const int progressive = NameNumber(f.name(), 3);
        if (progressive < 1 || progressive > field_count) continue;  // not a field of this table
        const std::string old_text = ReadFieldText(table, static_cast<int16_t>(progressive)).value_or("");
        const std::string entry_text = platform::Utf8ToCp1252(f.text().get());
        if (TrimBlanks(entry_text) == TrimBlanks(old_text)) continue;  // unchanged by the user
        archive::FieldDescriptorInfo field;
        archive::FieldDescriptorOf(table, progressive, field);
        const size_t offset = static_cast<size_t>(field.offset);
        if (offset >= result.size()) continue;
        const size_t width = std::min(StoredWidth(field), result.size() - offset);
        result.replace(offset, width, old, offset, width);
      }
    }
  }

  archive::SetRecordImage(table, result);
  archive::ClearChanged(table);
  if (result != old) archive::MarkChanged(table);
  return result;
}

void InstallRegisterHooks() {
  archive::SetMergeForcedFieldsHook([](int16_t table) -> std::optional<std::string> {
    if (!RegisterEnabled() || !ForceDataFlag()) return std::nullopt;
    return MergeForcedFields(table);
  });
}

// ---- Inspection ----

std::string RegisterDocumentText() {
  const pugi::xml_document& document = State().document;
  return document.child(kRootName) ? Serialise(document) : std::string();
}

std::optional<std::string> RegisterEntryValue(int table, int field, int module) {
  pugi::xml_node entry = FindEntry(State().document, table, field, Digits(module, 4));
  if (!entry) return std::nullopt;
  return platform::Utf8ToCp1252(entry.text().get());
}

bool RegisterCopyLoaded() { return State().copy_loaded; }

void ResetRegister() {
  RegisterState& state = State();
  state.document.reset();
  state.copy.reset();
  state.copy_loaded = false;
  state.source.clear();
  state.path.clear();
  state.loaded = false;
  state.enabled = false;
  state.snapshots.clear();
  state.provider = nullptr;
  SetForceDataFlag(false);
}

}  // namespace sections
