/*
 * Decides from one setting whether records are kept in PostgreSQL. The environment variable wins,
 * and the registry value under LocalMachine is read only when the variable is unset. A blank
 * setting leaves the default choice. Any other text turns postgres on and is parsed by libpq, and
 * a parse error or a stored password fills in error. ConnInfoForDisplay re-parses a string and
 * shows its non-empty options without the password.
 */
#include "recman/store_choice.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

#include "platform/registry.h"

namespace recman {
namespace {

// Frees libpq's option array when an Options pointer goes away.
struct OptionsDeleter {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// Parses with libpq itself, so that what is accepted here is what a connection accepts.
Options Parse(const std::string& conninfo, std::string* error) {
  char* message = nullptr;
  Options options(PQconninfoParse(conninfo.c_str(), &message));
  if (!options) {
    *error = message != nullptr ? message : "the connection string cannot be read";
    while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
    PQfreemem(message);
  }
  return options;
}

std::string SettingText() {
  // A variable that is set wins even when empty, and a blank setting then gives the default
  // choice.
  if (const char* v = std::getenv(kRecordStoreVariable)) return v;
  auto value = platform::RegistryRead(platform::RegHive::LocalMachine, kRecordStoreKey, kRecordStoreValue);
  // Only string registry values count; anything else reads as no setting.
  if (!value || (value->type != platform::RegType::String && value->type != platform::RegType::ExpandString)) return {};
  std::string text = value->bytes;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace

StoreChoice ChosenStore() {
  StoreChoice choice;
  std::string text = SettingText();
  if (text.find_first_not_of(" \t") == std::string::npos) return choice;
  choice.postgres = true;
  choice.conninfo = text;
  Options options = Parse(text, &choice.error);
  if (!options) return choice;
  // libpq ends the option array with an entry whose keyword is null.
  for (PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (std::string(o->keyword) == "password" && o->val != nullptr && o->val[0] != '\0') {
      choice.error =
          "the record-store setting holds a password; put it in the PostgreSQL password file "
          "(~/.pgpass or $PGPASSFILE) or a service file instead";
      return choice;
    }
  }
  return choice;
}

std::string ConnInfoForDisplay(const std::string& conninfo) {
  std::string error;
  Options options = Parse(conninfo, &error);
  if (!options) return "(unreadable connection string)";
  std::string shown;
  for (PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr || o->val[0] == '\0' || std::string(o->keyword) == "password") continue;
    if (!shown.empty()) shown += ' ';
    shown += o->keyword;
    shown += '=';
    shown += o->val;
  }
  return shown;
}

}  // namespace recman
