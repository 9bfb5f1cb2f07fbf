#include "sections/register.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <utility>

#include "archive/current_table_guard.h"
#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/file_utilities.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set.h"
#include "archive/record_sets.h"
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
// A register file larger than this is not a register: it cannot be used.
constexpr size_t kMaxRegisterBytes = 64u << 20;
// What a register file that cannot be used gets after its name when it is kept aside.
constexpr char kKeptAsideExtension[] = ".bad";
// Further names tried when one is taken (two kept aside in the same second).
constexpr int kKeptAsideAttempts = 100;
// Everything a register holds is kept through load and save: declarations, comments,
// processing instructions, a document type declaration (whose entities are never
// resolved) and blank texts, of entries and between elements alike.
constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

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

// ---- Files ----

// XML 1.0 allows no control character but tab, line feed and carriage return, not even
// as a character reference: a register that held one becomes sound again, a blank in
// its place.
void BlankForbiddenCharacters(std::string& text) {
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
  }
}

bool HasForbiddenCharacter(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u < 0x20 && *c != '\t' && *c != '\n' && *c != '\r') return true;
  }
  return false;
}

void MakeWellFormed(pugi::xml_node node) {
  if (HasForbiddenCharacter(node.value())) {
    std::string value = node.value();
    BlankForbiddenCharacters(value);
    node.set_value(value.c_str());
  }
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (!HasForbiddenCharacter(attribute.value())) continue;
    std::string value = attribute.value();
    BlankForbiddenCharacters(value);
    attribute.set_value(value.c_str());
  }
  for (pugi::xml_node child : node.children()) MakeWellFormed(child);
}

// One element at the top, named ROOT, and no text beside it: a register. (The parser
// takes two top elements, which XML does not.)
bool IsRegisterDocument(const pugi::xml_document& document) {
  int elements = 0;
  for (const pugi::xml_node& child : document.children()) {
    if (child.type() == pugi::node_element) ++elements;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return false;
  }
  return elements == 1 && std::string_view(document.document_element().name()) == kRootName;
}

enum class LoadOutcome {
  kLoaded,
  kMissing,   // no file, or an empty one: nothing to lose
  kUnusable,  // a file that cannot be read, is not XML or is no register
};

// Loads a register file into `document`, which stays empty unless it loaded. Every
// element that is there is kept; only the entries (TAB/CSTM/IP elements under ROOT) are
// ever looked at.
LoadOutcome LoadRegisterFile(const std::string& path, pugi::xml_document& document) {
  document.reset();
  if (path.empty()) return LoadOutcome::kMissing;
  errno = 0;
  std::optional<std::string> bytes = archive::ReadFileInUnit(path);
  if (!bytes) return errno == ENOENT || errno == ENOTDIR ? LoadOutcome::kMissing : LoadOutcome::kUnusable;
  if (bytes->empty()) return LoadOutcome::kMissing;
  if (bytes->size() > kMaxRegisterBytes) return LoadOutcome::kUnusable;
  pugi::xml_parse_result result =
      document.load_buffer(bytes->data(), bytes->size(), kParseOptions, pugi::encoding_auto);
  if (!result || !IsRegisterDocument(document)) {
    document.reset();
    return LoadOutcome::kUnusable;
  }
  // A forbidden character comes in as a raw control byte or a character reference:
  // a file with neither (nearly every one) has none to blank.
  const bool raw_control = std::any_of(bytes->begin(), bytes->end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\n' && c != '\r';
  });
  if (raw_control || bytes->find("&#") != std::string::npos) MakeWellFormed(document);
  // The file is written back as UTF-8, whatever it was read as: a declaration must
  // not name another encoding.
  for (pugi::xml_node child : document.children()) {
    if (child.type() != pugi::node_declaration) continue;
    if (pugi::xml_attribute encoding = child.attribute("encoding")) encoding.set_value("UTF-8");
  }
  return LoadOutcome::kLoaded;
}

// Collects what pugixml writes straight into one string.
struct StringWriter final : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string Serialise(const pugi::xml_document& document) {
  StringWriter out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(out.text);
}

// A free name beside `path` for the file that could not be used: path + "." + the time
// + ".bad" (then "-2", "-3"... when taken).
std::string KeptAsidePath(const std::string& path, int attempt) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  std::string name = path + "." + stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + kKeptAsideExtension;
}

// Moves the unusable file out of the way under a new name in its folder: it is never
// overwritten. False when it could not be moved (nothing may be written then).
bool KeepAside(const std::string& path) {
  for (int attempt = 1; attempt <= kKeptAsideAttempts; ++attempt) {
    const int error = platform::RenameWithoutReplacing(path, KeptAsidePath(path, attempt));
    if (error == 0 || error == ENOENT) return true;  // gone meanwhile: nothing to keep
    if (error != EEXIST) return false;
  }
  return false;
}

// ---- Location ----

// A single folder or file-name part that cannot leave its folder.
bool IsSafeName(std::string_view name) {
  if (TrimBlanks(name).empty()) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return platform::HasOnlyFileNameCharacters(name);
}

RegisterLocation DefaultLocation() {
  RegisterLocation location;
  const env::ProgramEntry& entry = env::CurrentProgramEntry();
  const archive::ArchiveContext& context = archive::Context();
  location.archive_drive = entry.ArchiveDrive.empty() ? context.archive_drive : entry.ArchiveDrive;
  location.complete_path = entry.CompletePath.empty() ? context.program_base : entry.CompletePath;
  location.company_code = context.company_code;
  location.file_lav = entry.FileLav;
  return location;
}

// The declaration key: KeyPadre of table 001, the current table left as it was.
std::string DeclarationKey(const archive::RecordSets& records) {
  archive::CurrentTableGuard keep;
  std::string key;
  if (records.Has(1)) key = archive::GetKeyPadre(1);
  return key;
}

// ---- Field values ----

// The field's value as text through the record buffers; the current table becomes
// `table` (callers restore it). Nothing when the table has no record set (reported by
// the registry) or the field is not one of the table's (reported by the record buffers).
std::optional<std::string> ReadFieldText(const archive::RecordSets& records, int16_t table, int16_t field) {
  double number = 0;
  std::string text;
  archive::ClsRs* record_set = records.Select(table);
  if (record_set == nullptr) return std::nullopt;
  archive::FieldDescriptor(field);
  archive::ReadField(number, text);
  if (field < 1 || field > record_set->Numcampi()) return std::nullopt;
  return text;
}

// Bytes a field occupies in the record, by its normalised type.
size_t StoredWidth(const archive::FieldDescriptorInfo& field) {
  const int fixed = archive::FixedFieldWidth(field.type);
  return fixed != 0 ? static_cast<size_t>(fixed) : field.length;
}

// The first element named `name` from `node` on (a processing instruction has a name
// too, but holds no entries).
pugi::xml_node ElementFrom(pugi::xml_node node, const char* name) {
  while (node && node.type() != pugi::node_element) node = node.next_sibling(name);
  return node;
}
pugi::xml_node FirstChild(const pugi::xml_node& parent, const std::string& name) {
  return ElementFrom(parent.child(name.c_str()), name.c_str());
}
pugi::xml_node NextElement(const pugi::xml_node& node) {
  return ElementFrom(node.next_sibling(node.name()), node.name());
}

pugi::xml_node FindEntry(const pugi::xml_document& document, int table, int field, const std::string& module) {
  pugi::xml_node root = FirstChild(document, kRootName);
  if (!root) return {};
  for (pugi::xml_node t = FirstChild(root, TableElementName(table)); t; t = NextElement(t)) {
    for (pugi::xml_node m = FirstChild(t, ModuleElementName(module)); m; m = NextElement(m)) {
      pugi::xml_node f = FirstChild(m, FieldElementName(field));
      if (f) return f;
    }
  }
  return {};
}

}  // namespace

// ---- Source, location ----

Register::Register(const SectionFlags& flags, const archive::RecordSets& records)
    : flags_(flags), records_(records) {}

Register::~Register() {
  if (hooks_installed_) archive::SetMergeForcedFieldsHook(nullptr);
}

void Register::SetSource(std::string_view text) { source_ = archive::UpperCase1252(TrimBlanks(text)); }

const std::string& Register::Source() const { return source_; }

void Register::SetLocationProvider(RegisterLocationProvider provider) { provider_ = std::move(provider); }

std::string Register::FilePath() const {
  RegisterLocation location = provider_ ? provider_() : DefaultLocation();
  std::string company = location.company_code;
  if (source_ != kSourceAccounting && location.file_lav) {
    std::string file_lav = TrimBlanks(*location.file_lav);
    if (IsSafeName(file_lav)) company = file_lav;  // an unsafe attribute is ignored
  }
  std::string key = DeclarationKey(records_);
  if (!IsSafeName(company) || !IsSafeName(key)) return "";
  return location.archive_drive + location.complete_path + "\\ARCHIVI\\" + company + "\\" + kFilePrefix + key +
         kFileExtension;
}

// ---- Load, entries, save ----

bool Register::Load(bool keepCopy) {
  path_ = FilePath();
  loaded_ = true;
  const LoadOutcome outcome = LoadRegisterFile(path_, document_);
  keep_aside_ = outcome == LoadOutcome::kUnusable;
  const bool loaded = outcome == LoadOutcome::kLoaded;
  copy_.reset();
  copy_loaded_ = false;
  if (keepCopy && loaded) {
    copy_.reset(document_);
    copy_loaded_ = true;
  }
  return loaded;
}

void Register::RegisterField(const archive::ClsRs& recordSet, int16_t field, bool onlyIfFilled) {
  RegisterField(recordSet.NumTabella(), field, onlyIfFilled);
}

void Register::RegisterField(int16_t table, int16_t field, bool onlyIfFilled) {
  std::optional<std::string> text;
  {
    archive::CurrentTableGuard keep;
    text = ReadFieldText(records_, table, field);
  }
  if (text && (!onlyIfFilled || !archive::CSNull(*text))) AddEntry(table, field, *text);
}

void Register::RegisterFields(int16_t table, std::span<const RegisterRow> rows) {
  for (const RegisterRow& row : rows) RegisterField(table, row.field, row.onlyIfFilled);
}

void Register::RegisterFieldRange(int16_t table, int16_t first, int16_t last, int16_t step, bool onlyIfFilled) {
  if (step <= 0) return;
  for (int field = first; field <= last; field += step) RegisterField(table, static_cast<int16_t>(field), onlyIfFilled);
}

void Register::AddEntry(int table, int field, std::string_view value) {
  pugi::xml_document& document = document_;
  const std::string table_name = TableElementName(table);
  const std::string module_name = ModuleElementName(archive::ModuleNumberText());
  const std::string field_name = FieldElementName(field);

  // 1. An older entry of the field goes.
  if (pugi::xml_node old = FindEntry(document, table, field, archive::ModuleNumberText()))
    old.parent().remove_child(old);
  // 2. to 4. The root, table and module elements, appended when missing.
  pugi::xml_node root = FirstChild(document, kRootName);
  if (!root) root = document.append_child(kRootName);
  pugi::xml_node table_node = FirstChild(root, table_name);
  if (!table_node) table_node = root.append_child(table_name.c_str());
  pugi::xml_node module_node = FirstChild(table_node, module_name);
  if (!module_node) module_node = table_node.append_child(module_name.c_str());
  if (!module_node) return;
  // 5. The entry at the end of its module.
  pugi::xml_node entry = module_node.append_child(field_name.c_str());
  if (!entry) return;
  // Control characters and bytes without a character have no place in the register's
  // XML (nor would another reader take them): blanks, as in the logs.
  std::string utf8 = platform::Cp1252ToUtf8(archive::PrintableText(value));
  if (!utf8.empty()) entry.append_child(pugi::node_pcdata).set_value(utf8.c_str());
  entry.append_attribute(kFromAttribute).set_value(platform::Cp1252ToUtf8(source_).c_str());
}

bool Register::Save() {
  if (!FirstChild(document_, kRootName)) return true;  // nothing registered: nothing to write
  std::string path = loaded_ ? path_ : FilePath();
  // A file that could not be used is kept under another name, never overwritten.
  const bool kept = path.empty() || !loaded_ || !keep_aside_ || KeepAside(path);
  if (kept && loaded_) keep_aside_ = false;
  // Within a unit of work the save happens when the unit's records commit.
  if (path.empty() || !kept || !archive::SaveFileInUnit(path, Serialise(document_))) {
    platform::MessageBox(kRegisterSaveWarning, env::kProgramTitle, platform::kMbOk | platform::kMbIconWarning);
    return false;
  }
  return true;
}

// ---- The merge of forced fields ----

void Register::SetEnabled(bool on) {
  enabled_ = on;
  if (on) InstallHooks();  // the merge is wired whenever it can be needed
}
bool Register::Enabled() const { return enabled_; }

void Register::KeepSnapshot(int16_t table, std::string image) { snapshots_[table] = std::move(image); }
void Register::KeepSnapshotOf(int16_t table) { KeepSnapshot(table, archive::GetRecordImage(table)); }
void Register::DropSnapshots() { snapshots_.clear(); }

const std::string* Register::SnapshotOf(int16_t table) const {
  auto it = snapshots_.find(table);
  return it == snapshots_.end() ? nullptr : &it->second;
}

std::string Register::MergeForcedFields(int16_t table) {
  std::string current = archive::GetRecordImage(table);
  const std::string* kept = SnapshotOf(table);
  if (kept == nullptr || !copy_loaded_ || kept->size() != current.size()) return current;
  const std::string old = *kept;

  archive::SetRecordImage(table, old);  // field values are read from the old record
  std::string result = current;
  const std::string module = archive::ModuleNumberText();
  const int field_count = archive::FieldCount(table);
  for (const pugi::xml_node& t : copy_.document_element().children()) {
    if (t.type() != pugi::node_element || NameNumber(t.name(), 4) != table) continue;
    for (const pugi::xml_node& m : t.children()) {
      if (m.type() != pugi::node_element || TrimBlanks(From(m.name(), 5)) != module) continue;
      for (const pugi::xml_node& f : m.children()) {
        if (f.type() != pugi::node_element) continue;
        const int progressive = NameNumber(f.name(), 3);
        if (progressive < 1 || progressive > field_count) continue;  // not a field of this table
        const std::string old_text = ReadFieldText(records_, table, static_cast<int16_t>(progressive)).value_or("");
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

void Register::InstallHooks() {
  archive::SetMergeForcedFieldsHook([this](int16_t table) -> std::optional<std::string> {
    if (!enabled_ || !flags_.force_data) return std::nullopt;
    return MergeForcedFields(table);
  });
  hooks_installed_ = true;
}

// ---- Inspection ----

std::string Register::DocumentText() const {
  return FirstChild(document_, kRootName) ? Serialise(document_) : std::string();
}

std::optional<std::string> Register::EntryValue(int table, int field, int module) const {
  pugi::xml_node entry = FindEntry(document_, table, field, Digits(module, 4));
  if (!entry) return std::nullopt;
  return platform::Utf8ToCp1252(entry.text().get());
}

bool Register::CopyLoaded() const { return copy_loaded_; }

}  // namespace sections
