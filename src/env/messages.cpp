#include "env/messages.h"

#include <map>
#include <memory>

#include "archive/dictionary.h"
#include "archive/raw_record_file.h"
#include "archive/record_files.h"
#include "env/env_state.h"
#include "env/fatal_messages.h"
#include "env/shutdown.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace env {
namespace {

// Records of the message file are read into a buffer of this size.
constexpr size_t kMessageBufferLength = 4096;
// The box a caller who chooses the buttons asks for when the message must end the run:
// the stop icon with OK alone.
constexpr int32_t kFatalButtons = platform::kMbOk | platform::kMbIconError;

// The bound table; nullptr when no env state is bound (no table: nothing loaded).
MessageTable* Table() {
  EnvState* state = BoundEnvState();
  return state == nullptr ? nullptr : &state->messages;
}

std::string NotFoundText(int32_t number) { return "Id " + std::to_string(number) + " del messaggio non trovato"; }

int ShowFixedText(const std::string& text) { return platform::MessageBox(text, kProgramTitle, platform::kMbOk); }

// Beep, box, and the end of the program after the box when `ends_run`.
int ShowEntry(int32_t number, const std::string& text, int32_t style, bool ends_run) {
  if (ends_run) PrepareFatalEnd();
  platform::Beep();
  int answer = platform::MessageBox(text, kProgramTitle, style, number);
  if (ends_run) Shutdown();
  return answer;
}

}  // namespace

void MessageTable::LoadRecords(const std::vector<std::string>& records) {
  std::map<std::string, ClsMsg> entries;
  for (const std::string& record : records) {
    ClsMsg entry;
    if (!entry.ReadMessage(record)) continue;
    entries.emplace(std::to_string(entry.Id), std::move(entry));  // the first of a number stays
  }
  entries_ = std::move(entries);
}

const ClsMsg* MessageTable::Find(int32_t number) const {
  auto it = entries_.find(std::to_string(number));
  return it == entries_.end() ? nullptr : &it->second;
}

void LoadMessageRecords(const std::vector<std::string>& records) {
  if (MessageTable* table = Table()) table->LoadRecords(records);
}

void LoadMessages(const std::string& path) {
  std::vector<std::string> records;
  archive::RawRecordFile file(/*report=*/true);
  if (file.Open(path, archive::kOpenReadOnly) == recman::status::kSuccess) {
    std::string record;
    int16_t status = file.GetFirst(0, kMessageBufferLength, record);
    while (status == recman::status::kSuccess) {
      records.push_back(record);
      status = file.GetNext(0, kMessageBufferLength, record);
    }
    (void)file.Close();  // read-only: a failed close loses nothing
  }
  LoadMessageRecords(records);
}

void ClearMessages() {
  if (MessageTable* table = Table()) table->Clear();
}

bool MessageTableLoaded() {
  const MessageTable* table = Table();
  return table != nullptr && table->Loaded();
}

const ClsMsg* FindMessage(int32_t number) {
  const MessageTable* table = Table();
  return table == nullptr ? nullptr : table->Find(number);
}

std::string FillPlaceholders(const std::string& text, const MessageTexts& texts) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '5') {
      out += texts[static_cast<size_t>(text[i + 1] - '1')];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

int ShowMessageTexts(int32_t number, const MessageTexts& texts, int32_t buttons) {
  if (!MessageTableLoaded()) {
    ShowFixedText("File Messaggi non aperto");
    return 0;
  }
  const ClsMsg* entry = FindMessage(number);
  if (entry == nullptr) {
    ShowFixedText(NotFoundText(number));
    return 0;
  }
  int32_t style = entry->Buttons;
  bool ends_run = EndsTheRun(number);
  if (buttons > 0) {
    if (style != kCallerButtons) {
      const ClsMsg* refused = FindMessage(kButtonsRefusedMessage);
      if (refused == nullptr)
        ShowFixedText(NotFoundText(number));
      else
        ShowEntry(refused->Id, refused->Msg, refused->Buttons, EndsTheRun(refused->Id));
      return 0;
    }
    style = buttons;
    ends_run = ends_run || buttons == kFatalButtons;
  } else if (style == kCallerButtons) {
    style = platform::kMbOk;  // the entry leaves the buttons to a caller who chose none
  }
  return ShowEntry(number, FillPlaceholders(entry->Msg, texts), style, ends_run);
}

int ShowMessage(int32_t number, std::initializer_list<std::string> texts, int32_t buttons) {
  MessageTexts all;
  size_t i = 0;
  for (const std::string& text : texts) {
    if (i == all.size()) break;
    all[i++] = text;
  }
  return ShowMessageTexts(number, all, buttons);
}

void InstallMessageServices() {
  archive::SetMessageRaiser(&ShowMessageTexts);
  archive::SetMessageLoader(&LoadMessages);
  archive::SetDictionaryFatalEnd(&Shutdown);
}

}  // namespace env
