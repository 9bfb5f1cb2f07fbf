/*
 * Keeps the field dictionary inside the bound archive state and answers lookups on it. Tables and
 * file descriptors are vectors indexed by number. Keys are two flat lists, headers and segments,
 * reached through maps from (file, key) or file to list indices. Fields live in one byte string of
 * fixed-length descriptors, with a per-table start and count in descriptor units. Value lists are
 * a key-sorted vector searched by binary search. The loaders and DictionaryBuilder fill it through
 * the two Store helpers and direct writes, and ResetDictionary empties it together with the
 * position blocks.
 */
#include "archive/dictionary.h"

#include <algorithm>

#include "archive/archive_state.h"
#include "archive/dictionary_state.h"
#include "archive/encodings.h"
#include "archive/notify.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"

namespace archive {
namespace internal {

// Every dictionary call goes through here, so with no archive state bound the process ends at the
// first lookup.
DictionaryState& Dictionary() { return BoundArchiveState().dictionary; }

void ReportBadIndex(const char* text, int index) { RaiseMessage(90042, {text, std::to_string(index)}); }

void StoreFileDescriptor(const FileDescriptor& descriptor, int number) {
  // Negative file numbers are dropped without a message.
  if (number < 0) return;
  auto& files = Dictionary().files;
  // Gaps stay as empty descriptors: storing file 5 into a 3-entry table resizes it to 6, leaving
  // entries 3 and 4 empty.
  if (files.size() <= static_cast<size_t>(number)) files.resize(number + 1);
  files[number] = descriptor;
  // Grows the position blocks whenever they do not yet reach this file number.
  if (PositionBlockCount() <= number) GrowPositionBlocks(number);
}

void StoreKeyDescriptor(const KeyDescriptor& descriptor) {
  auto& d = Dictionary();
  const int file = descriptor.FileNumber();
  const std::pair<int, int> key(file, descriptor.KeyNumber());
  if (descriptor.IsHeader()) {
    // The index is taken before push_back, so it is the new element's. emplace keeps the first
    // header when a (file, key) repeats.
    d.header_of_key.emplace(key, d.key_headers.size());
    d.key_headers.push_back(descriptor);
  } else {
    // Each segment's list index is recorded under its key and under its file, so KeySegments and
    // FileSegments return list order.
    d.segments_of_key[key].push_back(d.key_segments.size());
    d.segments_of_file[file].push_back(d.key_segments.size());
    d.key_segments.push_back(descriptor);
  }
}

// Lists and maps are cleared together so that no map keeps an index into an emptied list.
void ForgetKeyDescriptors() {
  auto& d = Dictionary();
  d.key_headers.clear();
  d.key_segments.clear();
  d.header_of_key.clear();
  d.segments_of_key.clear();
  d.segments_of_file.clear();
}

}  // namespace internal

using internal::Dictionary;
using internal::ReportBadIndex;

void ResetDictionary() {
  // Replacing the whole state also clears descriptors_loaded and fields_loaded, which is what
  // makes the next loads behave as first calls.
  Dictionary() = internal::DictionaryState{};
  ClearPositionBlocks();
}

// ---- Tables ----

namespace {

// The table's descriptor, or nullptr after reporting `text`. Table numbers below 0 are
// always reported; 0 only when `report_zero`.
const TableDescriptor* TableEntry(int table, const char* text, bool report_zero) {
  const auto& tables = Dictionary().tables;
  if (table < 0 || (table == 0 && report_zero) || static_cast<size_t>(table) >= tables.size()) {
    // With tables loaded, table 0 without report_zero returns entry 0, which LoadDescriptors never
    // fills since it skips numbers at or below 0.
    if (table == 0 && !report_zero && tables.empty()) return nullptr;  // nothing loaded: neutral
    ReportBadIndex(text, table);
    return nullptr;
  }
  return &tables[table];
}

}  // namespace

int16_t TableFile(int table) {
  const TableDescriptor* t = TableEntry(table, "g_aTree NRTABIDX", true);
  return t ? t->FileNumber() : 0;
}

int16_t TableLength(int table) {
  const TableDescriptor* t = TableEntry(table, "g_aTree NRTABLEN", false);
  return t ? t->RecordLength() : 0;
}

int16_t ParentTable(int table) {
  const TableDescriptor* t = TableEntry(table, "g_aTree GETPADRE", false);
  return t ? t->ParentTable() : 0;
}

int KeyFlags(int table) {
  const TableDescriptor* t = TableEntry(table, "g_aTree GETFLAGKEY", false);
  return t ? t->KeyFlags() : 0;
}

bool IsMovementTable(int table) {
  const TableDescriptor* t = TableEntry(table, "g_aTree TABMOV", false);
  // For example, key flags 12 or 4 give true, and 2 gives false.
  return t && (t->KeyFlags() & (4 | 8)) != 0;
}

bool HasVariablePart(int table) {
  const TableDescriptor* t = TableEntry(table, "g_aTree TABMOV", false);
  return t && t->HasVariablePart();
}

bool SkipComboCheck(int table) {
  const TableDescriptor* t = TableEntry(table, "g_aTree SKIPCMBVALUE", true);
  return t && t->SkipComboCheck();
}

int16_t TableKind(int table) {
  const TableDescriptor* t = TableEntry(table, "g_aTree TIPOTAB", false);
  return t ? t->KindNumber() : 0;
}

// The count includes unfilled gaps, so loading only tables 1 and 7 gives 8.
int TableCount() { return static_cast<int>(Dictionary().tables.size()); }

bool GetTableDescriptor(int table, TableDescriptor& descriptor) {
  const TableDescriptor* t = TableEntry(table, "g_aTree", false);
  if (!t) return false;
  descriptor = *t;
  return true;
}

// ---- Files, keys and segments ----

int FileDescriptorCount() { return static_cast<int>(Dictionary().files.size()); }

bool GetFileDescriptor(int file_number, FileDescriptor& descriptor) {
  const auto& files = Dictionary().files;
  if (file_number < 0 || static_cast<size_t>(file_number) >= files.size()) {
    ReportBadIndex("g_aDesFile", file_number);
    return false;
  }
  descriptor = files[file_number];
  return true;
}

int KeyHeaderCount() { return static_cast<int>(Dictionary().key_headers.size()); }
int KeySegmentCount() { return static_cast<int>(Dictionary().key_segments.size()); }

bool GetKeyHeader(int index, KeyDescriptor& descriptor) {
  const auto& list = Dictionary().key_headers;
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    ReportBadIndex("g_aDesKey", index);
    return false;
  }
  descriptor = list[index];
  return true;
}

bool GetKeySegment(int index, KeyDescriptor& descriptor) {
  const auto& list = Dictionary().key_segments;
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    ReportBadIndex("g_aDesSeg", index);
    return false;
  }
  descriptor = list[index];
  return true;
}

int KeyLength(int file, int key) {
  const auto& d = Dictionary();
  const auto found = d.header_of_key.find({file, key});
  // A missing header gives 0, and a negative stored total is clamped to 0.
  return found == d.header_of_key.end() ? 0 : std::max<int>(0, d.key_headers[found->second].TotalLength());
}

namespace {
std::vector<KeyDescriptor> SegmentsAt(const std::vector<size_t>* at) {
  std::vector<KeyDescriptor> out;
  // A null index list, meaning no map entry, yields an empty vector.
  if (at == nullptr) return out;
  out.reserve(at->size());
  for (size_t index : *at) out.push_back(Dictionary().key_segments[index]);
  return out;
}
}  // namespace

std::vector<KeyDescriptor> KeySegments(int file, int key) {
  const auto& d = Dictionary();
  const auto found = d.segments_of_key.find({file, key});
  return SegmentsAt(found == d.segments_of_key.end() ? nullptr : &found->second);
}

std::vector<KeyDescriptor> FileSegments(int file) {
  const auto& d = Dictionary();
  const auto found = d.segments_of_file.find(file);
  return SegmentsAt(found == d.segments_of_file.end() ? nullptr : &found->second);
}

// ---- Fields ----

int FieldCount(int table) {
  // Only tables 1..kFieldIndexTables have an index entry, and a negative stored count reads as 0.
  if (table < 1 || table > kFieldIndexTables) {
    ReportBadIndex("g_aIli NUMCAMPI", table);
    return 0;
  }
  return std::max(0, Dictionary().field_index[table].count);
}

bool FieldDescriptorOf(int table, int progressive, FieldDescriptorInfo& field) {
  FieldDescriptorInfo empty;
  empty.progressive = static_cast<int16_t>(progressive);
  if (table < 1 || table > kFieldIndexTables) {
    field = empty;
    return false;
  }
  const auto& d = Dictionary();
  const internal::FieldIndexEntry& entry = d.field_index[table];
  if (progressive < 1 || progressive > entry.count) {
    field = empty;
    return false;
  }
  // The offset is computed in 64 bits: for start 3 and progressive 2 it is descriptor 4, that is 4
  // * kFieldDescriptorLength bytes.
  int64_t at = (static_cast<int64_t>(entry.start) + progressive - 1) * static_cast<int64_t>(kFieldDescriptorLength);
  if (at < 0 || at + static_cast<int64_t>(kFieldDescriptorLength) > static_cast<int64_t>(d.field_data.size())) {
    // The index points past the descriptor data (reported when it was loaded).
    ReportBadIndex("g_aVet", static_cast<int>(at / kFieldDescriptorLength));
    field = empty;
    return false;
  }
  // The descriptor is parsed from a slice of the shared data.
  field = FieldDescriptorInfo::Parse(std::string_view(d.field_data).substr(at, kFieldDescriptorLength));
  return true;
}

bool FieldDescriptor(int progressive) {
  // Writes into the dictionary's current field even on failure, leaving the empty descriptor with
  // only the progressive set.
  return FieldDescriptorOf(CurrentTable(), progressive, Dictionary().current_field);
}

const FieldDescriptorInfo& CurrentFieldDescriptor() { return Dictionary().current_field; }

const std::string& FieldDescriptorData() { return Dictionary().field_data; }

// ---- Value lists ----

const std::vector<ComboEntry>& ComboTable() { return Dictionary().combos; }

const ComboEntry* FindCombo(int table, int progressive) {
  const auto& combos = Dictionary().combos;
  const std::string key = ComboKey(table, progressive);
  auto less = [](const ComboEntry& e, const std::string& k) {
    return std::string_view(e.key) < std::string_view(k);  // unsigned byte order
  };
  // lower_bound needs combos sorted by the same comparison. AddCombo and a second LoadDescriptors
  // sort them with std::string's operator<, which orders the same way.
  auto it = std::lower_bound(combos.begin(), combos.end(), key, less);
  // Among equal keys the stable sorts keep insertion order, so the first one added is found.
  return (it != combos.end() && it->key == key) ? &*it : nullptr;
}

// ---- Builder ----

DictionaryBuilder::DictionaryBuilder() { ResetDictionary(); }

DictionaryBuilder& DictionaryBuilder::AddFile(const FileSpec& spec) {
  internal::StoreFileDescriptor(FileDescriptor(EncodeFileDescriptor(spec)), spec.number);
  // Setting descriptors_loaded makes a later LoadDescriptors append to these entries instead of
  // clearing them.
  Dictionary().descriptors_loaded = true;
  return *this;
}

DictionaryBuilder& DictionaryBuilder::AddKey(int file, int key, const std::vector<KeySegmentSpec>& segments) {
  int total = 0;
  // For segments of lengths 4 and 6, the header carries 2 segments and a total of 10. The segments
  // are numbered 1 and 2.
  for (const KeySegmentSpec& s : segments) total += s.length;
  internal::StoreKeyDescriptor(
      KeyDescriptor(EncodeKeyHeader(file, key, static_cast<int16_t>(segments.size()), static_cast<int16_t>(total))));
  for (size_t i = 0; i < segments.size(); ++i)
    internal::StoreKeyDescriptor(KeyDescriptor(EncodeKeySegment(file, key, static_cast<int>(i + 1), segments[i])));
  return *this;
}

DictionaryBuilder& DictionaryBuilder::AddTable(const TableSpec& spec) {
  auto& tables = Dictionary().tables;
  // Negative table numbers are ignored, and AddTable sets no loaded flag.
  if (spec.number < 0) return *this;
  if (tables.size() <= static_cast<size_t>(spec.number)) tables.resize(spec.number + 1);
  tables[spec.number] = TableDescriptor(EncodeTableDescriptor(spec));
  return *this;
}

DictionaryBuilder& DictionaryBuilder::AddFields(int table, const std::vector<FieldSpec>& fields) {
  if (table < 1 || table > kFieldIndexTables) return *this;
  auto& d = Dictionary();
  // Start 0 means "no table": the data begins with one unused descriptor.
  if (d.field_data.empty()) d.field_data.assign(kFieldDescriptorLength, '\0');
  // The start counts in descriptors: the first table added gets start 1. If it has 3 fields, the
  // next table gets start 4.
  d.field_index[table].start = static_cast<int32_t>(d.field_data.size() / kFieldDescriptorLength);
  d.field_index[table].count = static_cast<int32_t>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i)
    d.field_data += EncodeFieldDescriptor(static_cast<int16_t>(i + 1), fields[i]);
  // Setting fields_loaded makes a later LoadFieldDictionary append its set and shift its starts
  // after this data.
  d.fields_loaded = true;
  return *this;
}

DictionaryBuilder& DictionaryBuilder::AddCombo(const ComboSpec& spec) {
  auto& combos = Dictionary().combos;
  combos.push_back(ComboEntry::Parse(EncodeComboRecord(spec)));
  // Re-sorting after every push keeps FindCombo's binary search valid, and stability keeps earlier
  // combos first among equal keys.
  std::stable_sort(combos.begin(), combos.end(),
                   [](const ComboEntry& a, const ComboEntry& b) { return a.key < b.key; });
  return *this;
}

}  // namespace archive
