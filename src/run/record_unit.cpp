#include "run/record_unit.h"

#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "env/declaration_locks.h"
#include "recman/codes.h"
#include "recman/unit_of_work.h"
#include "run/archive_faults.h"
#include "run/declaration_lookup.h"
#include "run/outcome_log.h"
#include "run/run_memories.h"
#include "sections/register.h"

namespace run {
namespace {

void MakeCurrent(int16_t table) { archive::RecordSetOf(archive::CurrentBuffer(), table); }

}  // namespace

// ---- The unit ----

void RecordUnit::Begin() {
  // A unit that cannot open was reported by the record-file layer; the record's writes
  // then stand alone, and the end of the unit has nothing to commit.
  (void)archive::BeginTransaction();
  memories_.StartUnit();
  logs_.HoldRows();
  archive::SetCurrentModule(0);
}

void RecordUnit::Finish() {
  if (logs_.HeldRowsRefused()) {
    // Another user holds a record that the record had to store: nothing of the record
    // stays (no stamp, no register entry, no deleted detail), as its row says.
    (void)archive::AbortTransaction();
    memories_.ForgetClearedInUnit();
    logs_.CommitHeldRows();
    return;
  }
  if (!recman::UnitOpen()) {
    logs_.CommitHeldRows();
    return;
  }
  // The rows wait for the commit of the record's group; the record manager tells the
  // logs how it ended (InstallGroupCommit), before any message about it.
  logs_.WaitForGroup();
  const int16_t status = archive::EndTransaction();
  if (status == recman::status::kSuccess) return;
  StopOnArchiveFault(status, kDeclarationTable);
}

void RecordUnit::StartAgain() {
  (void)archive::AbortTransaction();
  (void)archive::BeginTransaction();  // as in Begin
  archive::SetCurrentModule(0);
}

// ---- The work on a declaration ----

void DeclarationWork::RegisterOn() {
  register_.SetSource("CTB");
  register_.Load(true);
  register_.SetEnabled(true);
  register_on_ = true;
}

void DeclarationWork::RegisterOff() {
  if (!register_on_) return;
  register_on_ = false;
  register_.Save();
  register_.SetEnabled(false);
}

void DeclarationWork::Finish() {
  if (ended_) return;
  ended_ = true;
  RegisterOff();
  if (!locks_) return;
  // The unit commits before the unlock, so that no other workstation locks the
  // declaration and reads what is not yet committed.
  MakeCurrent(kDeclarationTable);
  unit_.Finish();
  (void)env::UnlockDeclaration();  // a lock that cannot be released goes with the process
}

void DeclarationWork::TakeBack() {
  if (ended_) return;
  ended_ = true;
  RegisterOff();
  if (locks_) {
    // The lock goes first, while the unit lock keeps others from taking its position.
    MakeCurrent(kDeclarationTable);
    (void)env::UnlockDeclaration();
  }
  unit_.StartAgain();
}

}  // namespace run
