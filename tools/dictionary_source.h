// The readable source of one field-dictionary set (doc/dictionary-source.md) and its
// parser. The parser never fails by crashing: every fault becomes an error naming the
// source file and line ("iva.dict:12: ..."), and parsing goes on so that one pass
// reports every fault it can.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SourceError {
  std::string file;
  int line = 0;  // 1-based; 0 when the fault belongs to no line
  std::string text;

  // "file:line: text" (or "file: text" without a line).
  std::string Message() const;
};

struct SourceFile {
  int line = 0;
  int number = 0;           // 1..999
  std::string name;         // up to 12 characters
  std::string folder_type;  // 3 characters
  int record_length = 0;    // fixed part
  int page_size = 4096;
  int max_buffer = 0;  // 0 in the source: the record length
  int kind = 0;
  int open_mode = 0;
  bool compressed = false;
  bool variable = false;
  int spec_byte = 0;  // FIL byte 35, copied into the creation specification
  int key_count = 0;  // counted from the key lines
};

struct SourceSegment {
  int position = 1;  // 1-based
  int length = 0;
  int flags = 0;  // as written; the compiler adds the segmented flag
  int extended_type = 99;
};

struct SourceKey {
  int line = 0;
  int file = 0;
  int number = 0;  // 1-based
  std::vector<SourceSegment> segments;
};

struct SourceTable {
  int line = 0;
  int number = 0;  // 1..999
  int file = 0;    // 0: the table has no record file
  int length = 0;
  int kind = 0;
  int parent = 0;
  int key_flags = 0;  // 0..99
  bool variable_part = false;
  bool skip_combo = false;
  std::string name;  // the table's name in the generated schema header; not compiled
};

struct SourceField {
  int line = 0;
  int table = 0;
  int progressive = 0;
  int offset = 0;  // 0-based
  int length = 0;
  int type = 1;  // normalised type
  int decimals = 0;
  int mask = 31;
  bool coded = false;
  std::string name;

  // The type byte of the field descriptor: the type, plus 100 for a coded field.
  int StoredType() const { return coded ? type + 100 : type; }
};

struct SourceValueList {
  int line = 0;  // the first values line of the field
  int table = 0;
  int progressive = 0;
  std::string code;  // Windows-1252; defaults to the field's name
  std::string description;
  std::string second_description;
  int field_type = 1;               // the field's normalised type
  std::vector<std::string> words;   // as written, Windows-1252
  std::vector<std::string> values;  // encoded: each exactly as long as the field
};

// One set, as parsed and checked. Tables, fields and value lists are in ascending
// order (table, then progressive); files and keys in ascending file, key order.
struct DictionarySource {
  std::string file_name;
  std::string set_code;
  std::vector<SourceFile> files;
  std::vector<SourceKey> keys;
  std::vector<SourceTable> tables;
  std::vector<SourceField> fields;
  std::vector<SourceValueList> value_lists;

  const SourceFile* FindFile(int number) const;
  const SourceTable* FindTable(int number) const;
  const SourceField* FindField(int table, int progressive) const;
};

// Parses and checks `text`, the content of the source `file_name` (used in errors).
// `expected_set`, when not empty, must match the source's "set" line (and stands for
// it when the source has none). Returns the errors; the source is complete only when
// none is returned.
std::vector<SourceError> ParseDictionarySource(const std::string& text, const std::string& file_name,
                                               const std::string& expected_set, DictionarySource* source);

// Reads the file at `host_path` and parses it; a file that cannot be read gives one
// error.
std::vector<SourceError> ReadDictionarySource(const std::string& host_path, const std::string& expected_set,
                                              DictionarySource* source);

// Splits one line into words: blanks separate, "#" starts a comment, double quotes
// group a text with blanks (`desc="Tipo di dichiarazione"`). `quoted` tells for each
// word whether a quote was met before its first "=" (such a word is never an option).
// False with `error` set for an unterminated quote.
bool SplitSourceLine(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted,
                     std::string* error);

}  // namespace tools
