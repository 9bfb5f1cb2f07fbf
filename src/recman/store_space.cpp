/*
 * Keeps the process's store choice and turns it into a StoreSpace. The choice is either one set by
 * UseStore, or the setting, read lazily and cached. The free functions below all go through
 * ActiveSpace and so follow the choice in force. Each change to the choice also calls
 * PgSession::ForgetIdle.
 */
#include "recman/store_space.h"

#include <optional>

#include "recman/codes.h"
#include "recman/file_space.h"
#include "recman/pg_record_store.h"
#include "recman/sqlite_record_store.h"

namespace recman {
namespace {

struct Choice {
  std::optional<StoreChoice> chosen;   // UseStore's
  std::optional<StoreChoice> setting;  // read once
};

Choice& Current() {
  // The choice is heap-allocated and never destroyed.
  static Choice* choice = new Choice();
  return *choice;
}

}  // namespace

void UseStore(const StoreChoice& choice) {
  Current().chosen = choice;
  PgSession::ForgetIdle();
}

void ResetStoreChoice() {
  Current().chosen.reset();
  Current().setting.reset();
  PgSession::ForgetIdle();
}

StoreChoice ActiveStoreChoice() {
  Choice& c = Current();
  if (c.chosen) return *c.chosen;
  // The setting is read at the first need and cached until ResetStoreChoice.
  if (!c.setting) c.setting = ChosenStore();
  return *c.setting;
}

int ActiveSpace(std::shared_ptr<StoreSpace>* out, std::string* error) {
  const StoreChoice choice = ActiveStoreChoice();
  // The files store is always available. A choice's `error` is looked at only for a server.
  if (!choice.postgres) {
    *out = FileSpace();
    return status::kSuccess;
  }
  if (!choice.error.empty()) {
    if (error != nullptr) *error = choice.error;
    return status::kIoError;
  }
  std::string reason;
  *out = PgSpace(choice.conninfo, &reason);
  if (*out) return status::kSuccess;
  if (error != nullptr) *error = reason;
  return status::kIoError;
}

int RecordFileExists(std::string_view name) {
  std::shared_ptr<StoreSpace> space;
  const int st = ActiveSpace(&space);
  return st != status::kSuccess ? st : space->Exists(name);
}

int RemoveRecordFile(std::string_view name) {
  std::shared_ptr<StoreSpace> space;
  const int st = ActiveSpace(&space);
  if (st != status::kSuccess) return st;
  std::unique_ptr<FileLocks> locks = space->Locks(name);
  // The exclusive open lock is held through Remove. Another holder gives 85.
  if (!locks || locks->Open(true) != FileLocks::Result::kTaken) return status::kFileInUse;
  return space->Remove(name);
}

int OpenStoreAt(const std::string& locator, std::unique_ptr<RecordStore>* out) {
  std::string conninfo, name;
  // A locator that is not in server form is opened directly as a SQLite file.
  if (!SplitServerLocator(locator, &conninfo, &name)) return SqliteRecordStore::Open(locator, out);
  std::shared_ptr<StoreSpace> space = PgSpace(conninfo, nullptr);
  if (!space) return status::kIoError;
  return space->Open(name, out);
}

bool CheckStore(std::string* message) {
  const StoreChoice choice = ActiveStoreChoice();
  if (!choice.postgres) return true;
  std::string error;
  std::shared_ptr<StoreSpace> space;
  // For a server, getting the space is itself the check; its reason goes into the message with the
  // password-free connection text.
  if (ActiveSpace(&space, &error) == status::kSuccess) return true;
  if (message != nullptr) {
    *message = "The record store on the server (" + ConnInfoForDisplay(choice.conninfo) + ") cannot be used: " + error;
  }
  return false;
}

}  // namespace recman
