// The schema header: the names of the archive's tables and fields, generated from the
// dictionary sources (data/dictionary/*.dict) so that the code names every table and
// field the dictionary describes instead of writing its number, offset and length by
// hand. doc/dictionary-source.md describes the names it gives.
#pragma once

#include <string>
#include <vector>

#include "dictionary_source.h"

namespace tools {

// The text of "archive/schema.h" for the parsed `sets`, in the order given. Every table
// needs a name; the errors (a missing or ill-formed name, a name given twice) name the
// source line, and no header is made while any remains.
std::vector<SourceError> MakeSchemaHeader(const std::vector<DictionarySource>& sets, std::string* header);

}  // namespace tools
