// The in-memory dictionary shared by the loader, the accessors and the builder.
// Internal to the archive layer: other code uses dictionary.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/dictionary_records.h"

namespace archive::internal {

struct FieldIndexEntry {
  int32_t start = 0;  // in 8-byte units of the field data; 0 = no table
  int32_t count = 0;
};

struct DictionaryState {
  bool descriptors_loaded = false;         // LoadDescriptors ran at least once
  bool fields_loaded = false;              // LoadFieldDictionary ran at least once
  std::vector<FileDescriptor> files;       // by file number
  std::vector<KeyDescriptor> key_headers;  // in the order read
  std::vector<KeyDescriptor> key_segments;
  // Where each file's and each key's descriptors stand in the lists above, in the
  // order read (StoreKeyDescriptor keeps them): a record operation asks for its key's
  // segments, and the lists hold every file's.
  std::map<std::pair<int, int>, size_t> header_of_key;                 // (file, key) -> first header
  std::map<std::pair<int, int>, std::vector<size_t>> segments_of_key;  // (file, key) -> segments
  std::map<int, std::vector<size_t>> segments_of_file;
  std::vector<TableDescriptor> tables;  // by table number
  std::vector<ComboEntry> combos;
  std::string field_data;
  std::array<FieldIndexEntry, kFieldIndexTables + 1> field_index{};  // [1..999]
  FieldDescriptorInfo current_field;
};

DictionaryState& Dictionary();

// Message 90042 with `text` and the index.
void ReportBadIndex(const char* text, int index);

// Stores a file descriptor at its number, growing the table and the position blocks.
void StoreFileDescriptor(const FileDescriptor& descriptor, int number);
void StoreKeyDescriptor(const KeyDescriptor& descriptor);
// Empties the key headers and segments.
void ForgetKeyDescriptors();

}  // namespace archive::internal
