// Copying record files between the two stores (the files of this machine and a
// PostgreSQL server), so that an office can move its archive to a server and back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "recman/store_choice.h"

namespace recman {

// The names of every record file of the store `choice` names (StoreSpace::List).
// 0 or an error status, with the reason in `error`.
int ListStoreFiles(const StoreChoice& choice, std::vector<std::string>* names, std::string* error);

// Copies the record file `name` from store `from` to store `to`: the same creation
// specification (byte for byte), every record at its own position. The source is held
// with the exclusive open lock while it is read, so no other program writes it
// meanwhile; the copy replaces a file of that name in `to` only when `replace` is set
// (else status 59, file exists). 0, or the failing status with the reason in `error`.
int CopyStoreFile(const std::string& name, const StoreChoice& from, const StoreChoice& to, bool replace,
                  int64_t* records, std::string* error);

// As CopyStoreFile, from the record file `source` of store `from` to the name `target`
// of store `to`. On the files, a source that is not a database answers 30 (not a record
// file) before anything is opened, so that no file is made into one.
int CopyRecordFile(const std::string& source, const StoreChoice& from, const std::string& target, const StoreChoice& to,
                   bool replace, int64_t* records, std::string* error);

// Whether the file at `path` (Windows form) on this machine's disk is a database of the
// files store, which a record file is; no file is opened as a database to find out.
bool IsDatabaseOnDisk(const std::string& path);

}  // namespace recman
