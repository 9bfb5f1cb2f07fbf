/*
 * Keeps one ClsRs per table in the state BoundArchiveState returns, and selects the current record
 * set, table and buffer. OpenRecordSets builds record sets in list order into three containers:
 * index for positions, by_table for lookup, and owned for lifetime. SelectRecordSet moves the
 * selection, while RecordSetAt and FindRecordSet look sets up without changing it. RecordKey and
 * ComposedKey build the current table's key from its file number and key flags. As a side effect
 * they write KeyPadre and KeyCustom into the current record set, where ParentFullKey later reads a
 * child's parent key.
 */
#include "archive/record_set_registry.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "archive/archive_state.h"
#include "archive/dictionary.h"
#include "archive/notify.h"
#include "archive/record_keys.h"
#include "archive/record_sets.h"
#include "archive/schema.h"

namespace archive {
namespace {

// List order fixes the 1-based positions used by RecordSetAt, and the first table becomes current
// after opening.
constexpr std::array kStandardTables = {
    schema::front_page::kTable,       schema::section_o::kTable,   schema::section_a::kTable,
    schema::vb_detail::kTable,        schema::section_c::kTable,   schema::section_m::kTable,
    schema::section_t::kTable,        schema::section_e::kTable,   schema::section_f::kTable,
    schema::anti_indicator::kTable,   schema::section_l::kTable,   schema::vi_detail::kTable,
    schema::opened_only::kTable,      schema::prospect_a::kTable,  schema::section_h_anti::kTable,
    schema::section_h::kTable,        schema::prospect_bc::kTable, schema::section_k::kTable,
    schema::prospect_d::kTable,       schema::section_j::kTable,   schema::purchases::kTable,
    schema::vp_detail::kTable,        schema::intercalare::kTable, schema::name_key_copy_16::kTable,
    schema::name_key_copy_23::kTable, schema::options::kTable,     schema::status::kTable,
    schema::previous_year::kTable,    schema::anagra::kTable,      schema::ivadat::kTable,
    schema::iva_vb::kTable,           schema::iva_vi::kTable,      schema::iva_ae::kTable,
    schema::iva_vl::kTable,           schema::iva_vp::kTable,
};

constexpr int16_t kBuffersPerTable = 2;

using Registry = internal::RecordSetRegistryState;

Registry& State() { return BoundArchiveState().record_sets; }

// Zero-pads the magnitude and puts the sign in front. Digits(7, 3) is "007" and Digits(-7, 3) is
// "-007"; a wider value such as 1234 is not cut.
std::string Digits(int value, size_t width) {
  std::string text = std::to_string(value < 0 ? -value : value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

// These tables take the status table's number as their custom key suffix instead of their own.
bool UsesStatusSuffix(int16_t table) {
  switch (table) {
    case 182:
    case 191:
    case 193:
    case 195:
    case 197:
    case 199:
    case 201:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::span<const int16_t> StandardTables() { return kStandardTables; }

std::string TableNumberText(int table) { return Digits(table, 3); }

void OpenRecordSets() { OpenRecordSets(kStandardTables); }

void OpenRecordSets(std::span<const int16_t> tables) {
  CloseRecordSets();
  Registry& registry = State();
  for (int16_t table : tables) {
    // A table listed twice gets one record set, made at its first occurrence.
    if (registry.by_table.count(table) != 0) continue;
    int16_t length = TableLength(table);
    auto storage = std::make_shared<BufferStorage>(kBuffersPerTable, length);
    auto record_set = std::make_unique<ClsRs>();
    // A document-length position of 0 gives record sets without a document part.
    record_set->Init(storage, length, table, static_cast<int16_t>(FieldCount(table)), 0);
    record_set->NumBuffer(1);
    // index and by_table hold raw pointers that stay valid as long as owned, or later retired,
    // keeps the objects.
    registry.index.push_back(record_set.get());
    registry.by_table[table] = record_set.get();
    registry.owned.push_back(std::move(record_set));
  }
  // The buffer is reset to 1 even for an empty list; the current set is only set when one exists.
  registry.current_buffer = 1;
  if (!registry.index.empty()) {
    registry.current = registry.index.front();
    registry.current_table = registry.current->NumTabella();
  }
}

void CloseRecordSets() {
  Registry& registry = State();
  registry.current = nullptr;
  registry.current_table = 0;
  registry.by_table.clear();
  registry.index.clear();
  // Record sets are moved aside rather than destroyed here, so pointers handed out earlier still
  // point at live objects.
  for (std::unique_ptr<ClsRs>& record_set : registry.owned) registry.retired.push_back(std::move(record_set));
  registry.owned.clear();
}

namespace internal {

ClsRs* SelectRecordSet(RecordSetRegistryState& registry, int16_t bufferNumber, int16_t table) {
  auto found = registry.by_table.find(table);
  if (found == registry.by_table.end()) {
    // For an unknown table, message 90042 is raised and the previous selection stays in place.
    RaiseMessage(90042, {"RecordSetOf", std::to_string(table)});
    return nullptr;
  }
  registry.current = found->second;
  registry.current_table = table;
  registry.current_buffer = bufferNumber;
  found->second->NumBuffer(bufferNumber);
  return found->second;
}

}  // namespace internal

ClsRs* RecordSetOf(int16_t bufferNumber, int16_t table, int16_t position) {
  // A table of 0 or less selects by position, and RecordSetAt does not change the registry's
  // current set or table.
  if (table <= 0) return RecordSetAt(bufferNumber, position);
  return internal::SelectRecordSet(State(), bufferNumber, table);
}

ClsRs* RecordSetAt(int16_t bufferNumber, int16_t position) {
  Registry& registry = State();
  if (position <= 0 || static_cast<size_t>(position) > registry.index.size()) return nullptr;
  ClsRs* record_set = registry.index[static_cast<size_t>(position - 1)];
  record_set->NumBuffer(bufferNumber);
  return record_set;
}

const std::vector<ClsRs*>& RecordSetIndex() { return State().index; }

int16_t RecordSetCount() { return static_cast<int16_t>(State().index.size()); }

ClsRs* FindRecordSet(int16_t table) {
  auto found = State().by_table.find(table);
  return found == State().by_table.end() ? nullptr : found->second;
}

ClsRs* CurrentRecordSet() { return RecordSets(BoundArchiveState()).Current(); }

int16_t CurrentTable() { return State().current_table; }

void SetCurrentTable(int16_t table) {
  Registry& registry = State();
  registry.current_table = table;
  // Setting a table without a record set leaves current null while current_table still holds the
  // table.
  registry.current = FindRecordSet(table);
}

int16_t CurrentBuffer() { return State().current_buffer; }
void SetCurrentBuffer(int16_t bufferNumber) { State().current_buffer = bufferNumber; }

int16_t CurrentModule() { return State().current_module; }
void SetCurrentModule(int16_t module) { State().current_module = module; }
std::string ModuleNumberText() { return Digits(CurrentModule(), 4); }

std::string RecordKey(int16_t keyNumber) {
  ClsRs* record_set = CurrentRecordSet();
  if (record_set == nullptr) return "";
  int16_t table = CurrentTable();
  // The key is chosen by the table's file. For files 18, 21 and 31 it is the table number, so
  // table 42 gives "042".
  switch (TableFile(table)) {
    case 1: {
      ClsRs* declaration = FindRecordSet(schema::front_page::kTable);
      if (declaration == nullptr) return "";
      declaration->NumBuffer(CurrentBuffer());
      return declaration->KeyPadre();
    }
    case 7:
    case 12:
      return record_set->KeyPadre();
    case 14:
      return ComposedKey();
    case 18:
    case 21:
    case 31:
      return TableNumberText(table);
    default:
      // The remaining files compose only key 1; any other key number gives an empty key.
      if (keyNumber != 1) return "";
      std::string key = ComposedKey();
      if ((KeyFlags(table) & 4) != 0) key += record_set->KeyMov();
      return key;
  }
}

std::string ComposedKey() {
  ClsRs* record_set = CurrentRecordSet();
  if (record_set == nullptr) return "";
  int16_t table = CurrentTable();
  // A non-empty parent key overwrites the stored KeyPadre. Without one, the KeyPadre stored
  // earlier is used.
  std::string parent = ParentFullKey();
  if (!parent.empty()) record_set->KeyPadre(parent);
  std::string key = record_set->KeyPadre();
  if ((KeyFlags(table) & 2) != 0) {
    // For table 42 in module 3, the default case gives "0420003", files 71 and 77 give "D042", and
    // the listed files give "042".
    std::string suffix = TableNumberText(UsesStatusSuffix(table) ? schema::status::kTable : table);
    switch (TableFile(table)) {
      case 30:
      case 61:
      case 62:
      case 24:
      case 25:
      case 26:
      case 33:
      case 36:
        break;
      case 71:
      case 77:
        suffix = "D" + suffix;
        break;
      default:
        suffix += ModuleNumberText();
        break;
    }
    // The suffix is stored on each call, so a child table's ParentFullKey can append it as this
    // table's KeyCustom.
    record_set->KeyCustom(suffix);
    key += suffix;
  }
  return key;
}

}  // namespace archive
