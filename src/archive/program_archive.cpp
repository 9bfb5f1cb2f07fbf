/*
 * Opens the program archive in order: both dictionaries, then both descriptor sets, stopping at
 * the first failure; then record sets and text options.
 */
#include "archive/program_archive.h"

#include "archive/dictionary.h"
#include "archive/record_buffers.h"
#include "archive/record_set_registry.h"

namespace archive {

bool OpenProgramArchive(const std::string& program_drive) {
  if (!(LoadFieldDictionary("IVA", program_drive) && LoadFieldDictionary("DMV", program_drive) &&
        LoadDescriptors("IVA") && LoadDescriptors("DMV")))
    return false;
  OpenRecordSets();
  SetTextOptions(true, true);
  return true;
}

}  // namespace archive
