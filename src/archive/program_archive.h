// The archive of the VAT-return program opened the way a run works on it: the start-up,
// the tests that seed or read an installed archive, and the benchmarks all open it here.
#pragma once

#include <string>

namespace archive {

// Loads the field dictionaries of the sets "IVA" and "DMV" from `program_drive` + the
// program base, then their file, key, table and combo descriptors from the tables folder
// (LoadFieldDictionary, LoadDescriptors), opens the record sets of the program's tables
// (OpenRecordSets) and switches upper case and blank zeros on (SetTextOptions). Returns
// false, with no record set opened, when a load ended fatally (reached only when the
// fatal end returns, as in tests).
// REQUIRES: the archive context names the installation; a dictionary loaded before is
// appended to unless ResetDictionary was called.
bool OpenProgramArchive(const std::string& program_drive);

}  // namespace archive
