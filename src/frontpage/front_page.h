// The front page of a declaration: the taxpayer's registry part of the return, written
// from the ANAGRA record (export table 801) into the front-page record (table 001), the
// declaration status record (table 088) and one field of table 019, with the copied
// fields entered in the register of transferred fields (registration_sink.h).
//
// Both operations leave tables 001, 088 and 019 stored and their buffers reset (image
// emptied, position cleared, changed flag off), so the next taxpayer starts clean. They
// change the current table; the caller sets it again. They make no checks of their own:
// a value a field's value list rejects is replaced as the record set does it, blank or
// non-numeric ANAGRA text gives blank texts and 0 integers.
#pragma once

#include <cstdint>
#include <string>

#include "frontpage/registration_sink.h"
#include "frontpage/stamp_clock.h"

namespace archive {
class RecordSets;
}

namespace frontpage {

// What the front page takes from the run: where it enters the fields it copied, and the
// clock of its change stamp.
struct FrontPageServices {
  RegistrationSink registration_sink;  // empty: entries are dropped
  StampClock stamp_clock;              // empty: the local clock
};

// The answer of CreateFrontPage and UpdateFrontPage when a record set is missing.
constexpr int16_t kFrontPageNotWritten = -1;

// Fills and stores the front page of a declaration the run has just created.
// REQUIRES: the ANAGRA record set holds the taxpayer's record; table 001's KeyPadre is
// the new declaration number and its record exists (the declaration lock inserted it);
// the register is loaded; the declaration is locked.
// The form context is set to the three tables with BufState 1 (new). Every registry
// field is copied, the status record gets its default option flags, table 019 field 86
// is set to 1. `declarationType` is stored in field 14 (0 stores 1).
// Returns the record manager's status of the store: 0 when the front page was stored;
// the status of the first table whose store failed (the tables after it are not
// stored; the record-file layer has reported it); kFrontPageNotWritten when nothing
// could be written (a record set is missing). The record sets are those of `records`
// (ANAGRA, 088, 019 and 001).
int16_t CreateFrontPage(const archive::RecordSets& records, int16_t declarationType,
                        const FrontPageServices& services);

// Refreshes the front page of an existing declaration.
// REQUIRES: as CreateFrontPage, with table 001 holding the existing declaration.
// The form context is set to the three tables with BufState 2 (existing). `updateMode`
// is the run's user-number mode: with numeric value 0 ("0", blank) the groups the ANAGRA
// record flags as changed are copied again; with any other value ("1") only field 26
// (regime 3), status field 119 and the change stamp are written.
// Returns as CreateFrontPage.
int16_t UpdateFrontPage(const archive::RecordSets& records, const std::string& updateMode,
                        const FrontPageServices& services);

}  // namespace frontpage
