// Compiles a checked dictionary source (dictionary_source.h) into the dictionary files
// of its set: the record files "FIL_", "IND_", "TAB_", "CMB_" + set + ".BTR" (tables
// folder) and the flat files "VET_", "ILI_" + set + ".TAB" (program folder). Record
// layouts: archive/dictionary_records.h; source format: doc/dictionary-source.md.
#pragma once

#include <string>
#include <vector>

#include "btr_file.h"
#include "dictionary_source.h"

namespace tools {

struct CompiledDictionary {
  std::string set_code;
  std::vector<std::string> file_records;   // 38 bytes each, by file number
  std::vector<std::string> key_records;    // 15 bytes each, by identifier
  std::vector<std::string> table_records;  // 54 bytes each, by table number
  std::vector<std::string> combo_records;  // 123-byte head + value list, by combo key
  // Field descriptors, 8 bytes each: one unused descriptor first (a field-index start
  // of 0 means "no table"), then every table's fields in table and progressive order.
  std::string field_descriptors;
  std::string field_index;  // 999 entries of two longs: start, count
};

CompiledDictionary CompileDictionary(const DictionarySource& source);

// The record-file layouts of the four descriptor files: FIL (38 bytes, key 0 on the
// 3-digit file number), IND (15 bytes, key 0 on the 7-character identifier), TAB (54
// bytes, key 0 on the integer table number), CMB (123-byte fixed part, variable length;
// key 0 on the 9-digit entry number at offset 0, key 1 on the 7-character
// table-and-progressive key at offset 9).
FileLayout FileDescriptorLayout();
FileLayout KeyDescriptorLayout();
FileLayout TableDescriptorLayout();
FileLayout ComboLayout();

// "FIL_IVA.BTR" and the like.
std::string DictionaryFileName(const std::string& prefix, const std::string& set_code);

// Writes the four record files into `tables_folder` and the two flat files into
// `program_folder` (Windows-form or absolute host folders, both existing). Existing
// files are replaced. False with `error` on the first failure.
bool WriteDictionary(const CompiledDictionary& dictionary, const std::string& tables_folder,
                     const std::string& program_folder, std::string* error);

// Joins a folder and a file name with the separator the folder already uses.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace tools
