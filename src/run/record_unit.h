// The unit of work of one export record, and the guard of the record's work on its
// declaration. Whatever a record changes (records, register) commits together, before
// its declaration is unlocked; its log rows wait for that commit.
#pragma once

namespace sections {
class Register;
}

namespace run {

class OutcomeLogs;
struct RunMemories;

// The record's unit of work, over the record manager's (archive::BeginTransaction).
class RecordUnit {
 public:
  RecordUnit(OutcomeLogs& logs, RunMemories& memories) : logs_(logs), memories_(memories) {}
  RecordUnit(const RecordUnit&) = delete;
  RecordUnit& operator=(const RecordUnit&) = delete;

  // Opens the record's unit, starts the cleared-detail entries it adds afresh
  // (RunMemories::StartUnit) and holds its log rows (OutcomeLogs::HoldRows). The
  // current module is 0 afterwards.
  void Begin();
  // Ends the unit (archive::EndTransaction): its held rows then wait for the commit of
  // its group and are written as they are when it committed (or at once when no unit
  // was open), as not saved when it did not (group_commit.h). When a held row says that
  // another user holds a record the record had to store, the unit is taken back instead
  // (archive::AbortTransaction) with the cleared-detail entries it added, and its rows
  // are written at once. A unit that cannot commit because of an archive fault ends the
  // run (StopOnArchiveFault).
  void Finish();
  // Takes the unit back whole and opens a new one for the same record: its rows stay
  // held, the current module is 0.
  void StartAgain();

 private:
  OutcomeLogs& logs_;
  RunMemories& memories_;
};

// The guard of a record's work on its declaration: at its end it switches the register
// of transferred fields off, ends the record's unit of work and unlocks the declaration,
// the unlock after the commit. It ends only through Finish or TakeBack: its destruction
// does nothing, so that an end of the run passing through (env::FatalMessageEnd) leaves
// unit, lock and register to the shutdown as they are.
class DeclarationWork {
 public:
  // `locks`: the record asked for the declaration's lock (whether it got it or not):
  // the end of the work then ends the unit and unlocks. Nothing happens yet.
  DeclarationWork(RecordUnit& unit, sections::Register& transferRegister, bool locks)
      : unit_(unit), register_(transferRegister), locks_(locks) {}
  DeclarationWork(const DeclarationWork&) = delete;
  DeclarationWork& operator=(const DeclarationWork&) = delete;

  // Switches the register on for the accounting source ("CTB"), loading the current
  // declaration's register with a copy kept.
  void RegisterOn();
  // Saves the register and switches it off; nothing when this work did not switch it on.
  void RegisterOff();

  // The end of the work: RegisterOff; then, when it locks, table 001 becomes current,
  // the unit ends (RecordUnit::Finish, which waits for the group's commit) and the
  // declaration is unlocked (env::UnlockDeclaration). Does nothing a second time.
  void Finish();
  // The end of the work when the record starts again in a new unit: RegisterOff; then,
  // when it locks, table 001 becomes current and the declaration is unlocked, before the
  // unit is taken back and a new one opened (RecordUnit::StartAgain). Does nothing
  // once the work has ended.
  void TakeBack();

 private:
  RecordUnit& unit_;
  sections::Register& register_;
  const bool locks_;
  bool register_on_ = false;
  bool ended_ = false;
};

}  // namespace run
