// schema-header <output> <source.dict> [<source.dict> ...]: writes the schema header
// ("archive/schema.h") of the dictionary sources. The build runs it whenever a source
// changes; a fault in a source is reported as "file:line: text" and fails the build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dictionary_source.h"
#include "schema_header.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: schema-header <output> <source.dict> [<source.dict> ...]\n";
    return 2;
  }
  std::vector<tools::DictionarySource> sets(static_cast<size_t>(argc - 2));
  bool failed = false;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      std::cerr << argv[i] << ": cannot read the file\n";
      failed = true;
      continue;
    }
    for (const tools::SourceError& e : tools::ParseDictionarySource(text.str(), argv[i], "", &sets[i - 2])) {
      std::cerr << e.Message() << "\n";
      failed = true;
    }
  }
  if (failed) return 1;
  std::string header;
  std::vector<tools::SourceError> errors = tools::MakeSchemaHeader(sets, &header);
  for (const tools::SourceError& e : errors) std::cerr << e.Message() << "\n";
  if (!errors.empty()) return 1;

  const std::filesystem::path output = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(output.parent_path(), ec);
  const std::filesystem::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << header;
    if (!out.flush()) {
      std::cerr << temporary.string() << ": cannot write the file\n";
      return 1;
    }
  }
  std::filesystem::rename(temporary, output, ec);
  if (ec) {
    std::cerr << output.string() << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
