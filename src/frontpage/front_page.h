// The front page of a declaration: the registry part of the return written from the
// taxpayer's ANAGRA record into tables 001, 088 and 019.
#pragma once

#include <cstdint>
#include <string>

namespace frontpage {

// Fills and stores the front page of a declaration the run has just created. The run
// has loaded the ANAGRA record (export table 801), set table 001's KeyPadre to the new
// number, BufState to 1, loaded the register and locked the declaration.
// `declarationType` (1..4) is stored in field 14. Returns true when the front page was
// stored; false when nothing could be written.
bool CreateFrontPage(int16_t declarationType);

// Refreshes the front page of an existing declaration (BufState 2, table 001's KeyPadre
// the declaration). `updateMode` is the run's user-number mode ("1" or "0"). Returns
// true when the front page was handled; false when nothing could be written.
bool UpdateFrontPage(const std::string& updateMode);

}  // namespace frontpage
