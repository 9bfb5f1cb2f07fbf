// The derived key fields of the front-page record and of the two tables that copy its
// name key, filled just before such a record is stored. The record buffers' store
// routines call FillKeyFields through their store hook (archive/store_hooks.h) for every
// table they insert or update.
#pragma once

namespace archive {
class RecordSets;
}

namespace frontpage {

// Acts on the current table of `records`:
//  - table 001: offset 56 (17) := field 29 followed by field 8; offset 16 (40) := the
//    first 40 characters of field 44 when field 28 is not 0, otherwise field 37 without
//    its trailing blanks, one blank and field 38, cut to 40. The values are read through
//    the record set (so upper-cased while its upper-casing is on).
//  - tables 056 and 065: the declaration number at offset 12 (4) names a front page;
//    when it is stored, its name key (key 2 of the front-page file) is written as 40
//    characters at offset 16 (056) or 23 (065); otherwise nothing is written. Table
//    001's buffer and key parts are left as they were and the current table is restored.
//  - any other table: nothing.
void FillKeyFields(const archive::RecordSets& records);

// Installs FillKeyFields on `records` as the record buffers' store hook. Called once at
// start-up.
void InstallFrontPageHooks(const archive::RecordSets& records);

}  // namespace frontpage
