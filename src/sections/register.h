// The register of transferred fields: one XML file per declaration that lists, by
// table, module and field, the values filled from another procedure. The run loads it
// when it starts on a declaration, the registration routines and the front page add
// entries, and the run saves it when the declaration is done. While it is enabled and
// the force-data flag is set, the check whether a section record changed first merges
// back the fields the user changed since they were registered (MergeForcedFields).
//
// The file: <ArchiveDrive><CompletePath>\ARCHIVI\<company folder>\COLORDATA<key>.XML,
// where the entry is the VAT-return program's user-management entry, the company folder
// the run's company code (or, for a source other than "CTB", the entry's "FileLav"
// attribute when it has one) and <key> the KeyPadre of table 001. The document:
//   <ROOT><TAB011><CSTM0000><IP009 from="CTB">value</IP009>...</CSTM0000></TAB011></ROOT>
// Values are Windows-1252 in the program and UTF-8 in the file (no XML declaration is
// added). Whatever else a register file holds (comments, processing instructions, a
// DOCTYPE, other elements, children inside an entry, blank texts) is kept as it is
// through load and save; only the entries (elements) are read. A file that is missing
// or empty counts as missing; one that cannot be read, is not well-formed XML or whose
// one top element is not ROOT cannot be used: it counts as missing too, and is kept
// aside under another name before a new register is saved in its place. The file is
// always well-formed XML 1.0: a control character (other than tab and line ends)
// becomes a blank.
//
// The documents and switches are held by one Register object, which the run's section
// state owns (section_state.h); they live for one declaration.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "archive/schema.h"
#include "sections/conventions.h"

namespace archive {
class ClsRs;
class RecordSets;
}

namespace sections {

// The warning shown when the register cannot be saved (exclamation icon, OK).
extern const char kRegisterSaveWarning[];

// Where the register files lie, as the program entry and the run tell it.
struct RegisterLocation {
  std::string archive_drive;            // the entry's ArchiveDrive ("D:")
  std::string complete_path;            // the entry's CompletePath ("\IVASUITE\2020\IVA-2020")
  std::string company_code;             // the run's company code ("001")
  std::optional<std::string> file_lav;  // the entry's "FileLav" attribute, when not null
};
// Where the location comes from (tests; the run when the entry carries the attribute).
// An empty function stands for the default: the current program entry of user
// management (its "FileLav" included), the archive context's company code.
using RegisterLocationProvider = std::function<RegisterLocation()>;

// One field of a registration list.
struct RegisterRow {
  int16_t field = 0;
  bool onlyIfFilled = false;

  constexpr RegisterRow() = default;
  constexpr RegisterRow(int16_t field_number, bool if_filled = false) : field(field_number), onlyIfFilled(if_filled) {}
  constexpr RegisterRow(schema::Field dictionary_field, bool if_filled = false)
      : field(dictionary_field.number), onlyIfFilled(if_filled) {}
};
constexpr bool kIfFilled = true;

// The register of transferred fields of the declaration being processed. `flags` is the
// section state's flags, read by the merge (the force-data flag), and `records` the
// record sets whose fields it enters (table 001's key names its file); both must
// outlive the register.
class Register {
 public:
  Register(const SectionFlags& flags, const archive::RecordSets& records);
  // Uninstalls the merge hook when this register installed it.
  ~Register();
  Register(const Register&) = delete;
  Register& operator=(const Register&) = delete;

  // ---- Source, location ----

  // The source of the next entries and loads: the text trimmed and upper-cased ("CTB"
  // for the accounting export, "ANTI" for the anti-avoidance import).
  void SetSource(std::string_view text);
  const std::string& Source() const;

  // Replaces where the location comes from; an empty function restores the default.
  void SetLocationProvider(RegisterLocationProvider provider);

  // The register file of the current declaration (Windows form), or "" when no safe
  // path can be made: the declaration key and the company folder must be non-empty
  // single names (no "\", "/", ":", control characters, no ".."). An unsafe "FileLav" is
  // ignored in favour of the company code.
  std::string FilePath() const;

  // ---- Load, entries, save ----

  // Starts a new document and loads the register file of the current declaration into
  // it; with keepCopy the same file is loaded into the second copy that the merge reads
  // (without it the second copy is dropped). A file that is missing or cannot be used
  // leaves the document empty. Returns whether the first load succeeded. External
  // references are never resolved (entity references other than XML's own are kept as
  // text).
  bool Load(bool keepCopy);

  // Enters field `field` of the current record of `recordSet`'s table (the table number
  // comes from NumTabella), its value read as text through the record buffers, unless
  // `onlyIfFilled` is set and the text is blank (a numeric zero reads as blank). The
  // current table is restored afterwards.
  void RegisterField(const archive::ClsRs& recordSet, int16_t field, bool onlyIfFilled);
  // The same by table number.
  void RegisterField(int16_t table, int16_t field, bool onlyIfFilled);
  // Registers the rows of `table` in order.
  void RegisterFields(int16_t table, std::span<const RegisterRow> rows);
  // Registers fields first, first + step, ..., up to last (inclusive), in that order.
  void RegisterFieldRange(int16_t table, int16_t first, int16_t last, int16_t step = 1, bool onlyIfFilled = false);

  // Adds or replaces the entry of field `field` of table `table` for the current module
  // (names TAB + 3 digits, CSTM + 4 digits, IP + 3 digits): the old entry is removed,
  // the new one appended at the end of its module with the attribute "from" = the
  // source. `value` is Windows-1252; its control characters and bytes without a
  // Windows-1252 character become blanks (archive::PrintableText).
  void AddEntry(int table, int field, std::string_view value);

  // Writes the document to the register file of the declaration loaded last
  // (atomically: a temporary file then a rename). A file there that the load could not
  // use is first renamed to <file>.<yyyymmddhhmmss>[-n].bad in the same folder. A
  // document without entries writes nothing (and moves nothing). On any failure, the
  // renaming included, shows kRegisterSaveWarning and returns false, the old file
  // untouched; the run goes on.
  bool Save();

  // ---- The merge of forced fields ----

  // The enabled switch: on while the run processes a declaration. Switching it on also
  // installs the merge as the record buffers' store hook (InstallHooks).
  void SetEnabled(bool on);
  bool Enabled() const;

  // The record image of a section table as read before its transfer, kept by the run
  // for the section being transferred (keyed by the table number).
  void KeepSnapshot(int16_t table, std::string image);
  // Takes GetRecordImage(table) as the snapshot (the current table becomes `table`).
  void KeepSnapshotOf(int16_t table);
  void DropSnapshots();
  const std::string* SnapshotOf(int16_t table) const;

  // Merges the current (transferred) image of `table` with its snapshot: every field
  // that the second copy of the register holds for this table and the current module,
  // and whose snapshot value (trimmed) differs from the entry's text (trimmed), gets its
  // snapshot bytes back. The table's changed flag is set exactly when the result differs
  // from the snapshot. Returns the resulting image (also left in the buffer); the
  // current image unchanged when there is no snapshot or the second copy did not load.
  std::string MergeForcedFields(int16_t table);

  // Installs this register's merge as the record buffers' store hook: IsChanged merges
  // while the register is enabled and the force-data flag is set. Safe to call again.
  void InstallHooks();

  // ---- Inspection (tests, tools) ----

  // The document being built, serialised as it would be saved ("" when it has no root).
  std::string DocumentText() const;
  // The text of the entry of table/field for `module` in the document being built;
  // nothing when there is none.
  std::optional<std::string> EntryValue(int table, int field, int module = 0) const;
  // Whether the second copy loaded without errors.
  bool CopyLoaded() const;

 private:
  const SectionFlags& flags_;
  const archive::RecordSets& records_;
  pugi::xml_document document_;  // the register being built
  pugi::xml_document copy_;      // the file as loaded, for the merge
  bool copy_loaded_ = false;
  std::string source_;
  std::string path_;  // the file of the last load ("" before the first)
  bool loaded_ = false;
  bool keep_aside_ = false;  // the file of the last load exists but could not be used
  bool enabled_ = false;
  bool hooks_installed_ = false;
  std::map<int16_t, std::string> snapshots_;
  RegisterLocationProvider provider_;
};

}  // namespace sections
