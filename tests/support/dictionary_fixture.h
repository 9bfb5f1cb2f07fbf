// Writes dictionary sets as files, the way the suite's tools leave them: the record
// files "FIL_", "IND_", "TAB_", "CMB_" + set + ".BTR" through the record manager and
// the flat files "VET_" and "ILI_" + set + ".TAB".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "archive/dictionary_records.h"

namespace testsupport {

struct DictionarySet {
  struct Key {
    int file = 0;
    int key = 1;
    std::vector<archive::KeySegmentSpec> segments;
  };
  struct Fields {
    int table = 0;
    std::vector<archive::FieldSpec> fields;  // progressives 1..n
  };

  std::string code;  // "IVA"
  std::vector<archive::FileSpec> files;
  std::vector<Key> keys;
  std::vector<archive::TableSpec> tables;
  std::vector<Fields> fields;              // laid out in this order
  std::vector<archive::ComboSpec> combos;  // inserted in this order
  int leading_descriptors = 1;             // unused descriptors before the first table's

  // The bytes of "VET_" and "ILI_" for this set.
  std::string FieldDescriptorBytes() const;
  std::string FieldIndexBytes() const;
  // The start (in descriptors) of `table` in FieldDescriptorBytes, -1 when absent.
  int StartOf(int table) const;
};

// One key of a record file for WriteRecordFile: segments with 1-based positions.
struct RecordFileKey {
  std::vector<archive::KeySegmentSpec> segments;
};

// Creates a record file at `path` (Windows form) with the keys given and inserts the
// records in order. Fails the current test and returns false when the record manager
// refuses.
bool WriteRecordFile(const std::string& path, int record_length, bool variable_length,
                     const std::vector<RecordFileKey>& keys, const std::vector<std::string>& records);

// Writes the four descriptor record files of `set` into `tables_folder` and its VET/ILI
// files into `program_folder` (both Windows form, folders created). The combo file is
// skipped when the set has no combos and `combo_file` is false.
bool WriteDictionarySet(const DictionarySet& set, const std::string& tables_folder, const std::string& program_folder,
                        bool combo_file = true);

}  // namespace testsupport
