// Numbered messages. The texts and box styles live in the suite's message file
// "MSGTAB.BTR", read whole into a table that every dictionary load replaces. The table
// is the run's (env_state.h): the calls below use the bound one. A caller
// passes the number, up to five texts for "%1".."%5" and, where the entry allows it, its
// own buttons; it gets back the box's answer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "archive/notify.h"
#include "env/cls_msg.h"

namespace env {

using MessageTexts = archive::MessageTexts;

// Title of every box the program shows.
inline constexpr const char* kProgramTitle = "DATMOVE";

// Number of the entry shown when a caller asks for its own buttons on a message whose
// style does not allow it.
constexpr int32_t kButtonsRefusedMessage = 90067;

// The entries of the message file, keyed by their number in decimal.
class MessageTable {
 public:
  // Each record becomes an entry (ClsMsg::ReadMessage) under its number; records too
  // short to hold an entry are skipped, and of two records with the same number the
  // first is kept. Replaces the entries.
  void LoadRecords(const std::vector<std::string>& records);
  void Clear() { entries_.clear(); }
  bool Loaded() const { return !entries_.empty(); }
  // The entry of `number`, or nullptr when the table holds none.
  const ClsMsg* Find(int32_t number) const;

 private:
  std::map<std::string, ClsMsg> entries_;
};

// Reads the message file at `path` (opened read-only through the record manager; key 0
// order) and makes it the message table, replacing the previous one. A file that cannot
// be opened is reported by the record-file layer and leaves an empty table.
void LoadMessages(const std::string& path);

// The table-building core of LoadMessages (MessageTable::LoadRecords on the bound table).
void LoadMessageRecords(const std::vector<std::string>& records);

// Empties the table (as before the first dictionary load).
void ClearMessages();

// The entry of `number`, or nullptr when the table holds none.
const ClsMsg* FindMessage(int32_t number);
bool MessageTableLoaded();

// Shows message `number`:
//  - empty table: the box "File Messaggi non aperto" (OK), answer 0;
//  - no entry: the box "Id " + number + " del messaggio non trovato" (OK), answer 0;
//  - `buttons` > 0 on an entry whose style is not kCallerButtons: entry 90067 instead
//    (its own text and style), answer 0;
//  - otherwise "%1".."%5" in the text are replaced by the texts (every occurrence; the
//    texts themselves are not searched again), the beep sounds and the box is shown with
//    the entry's style (or the caller's buttons when the entry lets the caller choose);
//    the box's answer is returned.
// A message of the fatal set (fatal_messages.h), whatever style the table gives it, ends
// the program through Shutdown once its box is closed; so does a message whose entry
// lets the caller choose the buttons when the caller chooses the stop icon with OK alone.
int ShowMessage(int32_t number, std::initializer_list<std::string> texts = {}, int32_t buttons = 0);
int ShowMessageTexts(int32_t number, const MessageTexts& texts, int32_t buttons);

// Replaces "%1".."%5" of `text` by texts[0..4] in one pass.
std::string FillPlaceholders(const std::string& text, const MessageTexts& texts);

// Installs ShowMessageTexts as the archive layers' message raiser, LoadMessages as the
// dictionary load's message loader and Shutdown as its fatal end (a dictionary that
// cannot be loaded ends the program as a fatal message does). Called once at start-up.
void InstallMessageServices();

}  // namespace env
