#include "schema_header.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <utility>

namespace tools {
namespace {

// The word that marks a filler: the code never names one, so none is generated.
constexpr const char* kFiller = "FILLER";

// Capital letters, digits and "_", starting with a letter: a C++ identifier that no
// keyword, standard name or generated member ("kTable") can be.
bool IsSchemaName(const std::string& name) {
  if (name.empty() || !std::isupper(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_') {
      return false;
    }
  }
  return true;
}

// "F" + digits: the name an unnamed field gets, so no field may be called that.
bool IsProgressiveName(const std::string& name) {
  if (name.size() < 2 || name[0] != 'F') return false;
  for (size_t i = 1; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::vector<SourceError> MakeSchemaHeader(const std::vector<DictionarySource>& sets, std::string* header) {
  std::vector<SourceError> errors;
  std::map<std::string, std::pair<std::string, int>> table_names;  // name -> file, line
  std::string sources;
  for (const DictionarySource& set : sets) sources += (sources.empty() ? "" : ", ") + BaseName(set.file_name);

  std::string text =
      "// The archive's tables and fields by name, generated from the dictionary sources (" + sources +
      ")\n"
      "// by schema-header (tools/schema/main.cpp). Do not edit: the build writes it again from the\n"
      "// sources. One namespace per table (the table's name= in lower case) holds its number and\n"
      "// length and one Field per field, named as the source names it; an unnamed field is F<progressive>,\n"
      "// a FILLER is left out.\n"
      "#pragma once\n"
      "\n"
      "#include <cstdint>\n"
      "\n"
      "namespace schema {\n"
      "\n"
      "// One field of the dictionary: its table, its progressive (the register and the value lists\n"
      "// name a field by it), and its 0-based byte offset and length in the record.\n"
      "struct Field {\n"
      "  int16_t table;\n"
      "  int16_t number;\n"
      "  int16_t offset;\n"
      "  int16_t length;\n"
      "};\n";

  for (const DictionarySource& set : sets) {
    text += "\n// ---- set " + set.set_code + " (" + BaseName(set.file_name) + ") ----\n";
    for (const SourceTable& table : set.tables) {
      const std::string where = "table " + std::to_string(table.number);
      if (table.name.empty()) {
        errors.push_back({set.file_name, table.line, where + " has no name= (the schema header names every table)"});
        continue;
      }
      if (!IsSchemaName(table.name)) {
        errors.push_back({set.file_name, table.line,
                          where + ": name '" + table.name + "' is not capital letters, digits and _ from a letter"});
        continue;
      }
      auto [earlier, fresh] = table_names.emplace(table.name, std::make_pair(set.file_name, table.line));
      if (!fresh) {
        errors.push_back({set.file_name, table.line,
                          where + ": name " + table.name + " is already the name of the table at " +
                              BaseName(earlier->second.first) + ":" + std::to_string(earlier->second.second)});
        continue;
      }
      const std::string number = std::to_string(table.number);
      text += "\n// Table " + number + " (file " + std::to_string(table.file) + ").\n";
      text += "namespace " + Lower(table.name) + " {\n";
      text += "inline constexpr int16_t kTable = " + number + ";\n";
      text += "inline constexpr int16_t kLength = " + std::to_string(table.length) + ";\n";
      std::map<std::string, int> field_names;  // name -> line
      for (const SourceField& field : set.fields) {
        if (field.table != table.number || field.name == kFiller) continue;
        const std::string field_where = "field " + number + "." + std::to_string(field.progressive);
        std::string name = field.name;
        if (name.empty()) {
          name = "F" + std::to_string(field.progressive);
        } else if (!IsSchemaName(name) || IsProgressiveName(name)) {
          errors.push_back({set.file_name, field.line,
                            field_where + ": name '" + name +
                                "' is not capital letters, digits and _ from a letter, or has the form F<digits>"});
          continue;
        }
        auto [other, unique] = field_names.emplace(name, field.line);
        if (!unique) {
          errors.push_back({set.file_name, field.line,
                            field_where + ": name " + name + " is already given to the field at line " +
                                std::to_string(other->second) + " of table " + number});
          continue;
        }
        text += "inline constexpr Field " + name + "{" + number + ", " + std::to_string(field.progressive) + ", " +
                std::to_string(field.offset) + ", " + std::to_string(field.length) + "};\n";
      }
      text += "}  // namespace " + Lower(table.name) + "\n";
    }
  }
  text += "\n}  // namespace schema\n";
  if (errors.empty()) *header = text;
  return errors;
}

}  // namespace tools
