// The field dictionary: which record file holds a table, the files' keys and segments,
// the tables' record lengths and flags, every field's position, length and type, and the
// value lists of coded fields. Loaded at start-up from the dictionary files of one or two
// sets (record layouts in dictionary_records.h) and read by the whole archive layer.
//
// Lookups with a bad index report message 90042 with the accessor's text and the index
// and return a neutral value (0, false, empty); none of them stops the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/dictionary_records.h"

namespace archive {

// ---- Loading ----

// Loads the file, key, table and combo descriptors of set `set_code` from the tables
// folder (archive drive + tables folder), then the message file "MSGTAB.BTR" of that
// folder through the installed message loader. The first call starts from an empty
// dictionary; a later call appends a second set. A table already loaded ends the
// program with a message box. Returns false when loading ended fatally (only reached
// when the fatal end returns, as in tests).
bool LoadDescriptors(const std::string& set_code);

// Loads "VET_" + set + ".TAB" and "ILI_" + set + ".TAB" from `drive` + program base
// (the bare names when `drive` is empty). A later call appends the set, shifting its
// field-index starts. A missing or empty file, or a table present in both sets, ends
// the program with a message box. Returns false when loading ended fatally.
bool LoadFieldDictionary(const std::string& set_code, const std::string& drive = "");

// Reads the message file at `path`; the environment services install it at start-up.
using MessageLoader = void (*)(const std::string& path);
void SetMessageLoader(MessageLoader loader);

// Called after a fatal dictionary message box: the environment services install the
// program's shutdown (env::InstallMessageServices), which does not return. With none
// installed, or one that returns (tests, the tool's show command), the load returns
// false.
using FatalEnd = void (*)();
void SetDictionaryFatalEnd(FatalEnd end);

// Forgets everything loaded (dictionary, position blocks): the next LoadDescriptors and
// LoadFieldDictionary behave as first calls.
void ResetDictionary();

// ---- Tables (by table number) ----

int16_t TableFile(int table);     // NRTABIDX; "g_aTree NRTABIDX"; also reports table <= 0
int16_t TableLength(int table);   // NRTABLEN; "g_aTree NRTABLEN"
int16_t ParentTable(int table);   // GETPADRE; "g_aTree GETPADRE"
int KeyFlags(int table);          // GETFLAGKEY; "g_aTree GETFLAGKEY"
bool IsMovementTable(int table);  // TABMOV: key flag 4 or 8; "g_aTree TABMOV"
bool HasVariablePart(int table);  // "g_aTree TABMOV"
bool SkipComboCheck(int table);   // SKIPCMBVALUE; "g_aTree SKIPCMBVALUE"; also table <= 0
int16_t TableKind(int table);     // kind number within the file; "g_aTree TIPOTAB"
int TableCount();                 // highest loaded table number + 1
// Copies the descriptor into `descriptor`; a bad number reports ("g_aTree") and leaves it.
bool GetTableDescriptor(int table, TableDescriptor& descriptor);

// ---- Files, keys and segments ----

// Entries 0 .. FileDescriptorCount() - 1, indexed by file number (empty entries are NUL).
int FileDescriptorCount();
// Copies entry `file_number`; a bad number reports "g_aDesFile" and leaves `descriptor`.
bool GetFileDescriptor(int file_number, FileDescriptor& descriptor);
// Key headers and segments in the order read, each list 0-based.
int KeyHeaderCount();
int KeySegmentCount();
bool GetKeyHeader(int index, KeyDescriptor& descriptor);   // "g_aDesKey"
bool GetKeySegment(int index, KeyDescriptor& descriptor);  // "g_aDesSeg"

// Total length of key `key` (1-based) of file `file`; 0 when there is no header.
int KeyLength(int file, int key);
// Segments of key `key` of file `file` in list order (empty when none).
std::vector<KeyDescriptor> KeySegments(int file, int key);
// Every segment of every key of `file`, in list order.
std::vector<KeyDescriptor> FileSegments(int file);

// ---- Fields ----

// Number of fields of table 1..999 (0 when the table has none or is out of range).
int FieldCount(int table);
// The descriptor of field `progressive` of `table`. Out of 1..FieldCount a descriptor
// with that progressive and nothing else (length 0) comes back and the result is false.
bool FieldDescriptorOf(int table, int progressive, FieldDescriptorInfo& field);
// Makes field `progressive` of the current table the current field descriptor (as
// FieldDescriptorOf, which decides what an out-of-range progressive leaves).
bool FieldDescriptor(int progressive);
const FieldDescriptorInfo& CurrentFieldDescriptor();
// Length in bytes of all loaded field descriptors, and the raw bytes.
const std::string& FieldDescriptorData();

// ---- Value lists ----

// The combo table: in the order of the file's key 1 after one set, sorted by key after
// a second set was appended.
const std::vector<ComboEntry>& ComboTable();
// Binary search by ComboKey(table, progressive); nullptr when not found.
const ComboEntry* FindCombo(int table, int progressive);

// ---- Building a dictionary in memory (tests, tools) ----

// Registers descriptors directly, leaving the same state the loaders leave. The
// constructor starts from an empty dictionary (ResetDictionary).
class DictionaryBuilder {
 public:
  DictionaryBuilder();

  // A file descriptor at its number; grows the file table and the position blocks.
  DictionaryBuilder& AddFile(const FileSpec& spec);
  // Key `key` of `file`: its header and segments (total length = sum of lengths).
  DictionaryBuilder& AddKey(int file, int key, const std::vector<KeySegmentSpec>& segments);
  // A table descriptor at its number (a duplicate replaces silently).
  DictionaryBuilder& AddTable(const TableSpec& spec);
  // The fields of `table`, progressives 1..n, appended to the field data with the
  // table's index entry pointing at them.
  DictionaryBuilder& AddFields(int table, const std::vector<FieldSpec>& fields);
  // A value list; the combo table is kept sorted by key.
  DictionaryBuilder& AddCombo(const ComboSpec& spec);
};

}  // namespace archive
