/*
 * Asks at the terminal for the name with echo and the password without it. No answer or a blank
 * name ends the sign-in, and otherwise the trimmed name and the untouched password go to user
 * management for this program's own year.
 */
#include "run/terminal_sign_in.h"

#include <optional>
#include <string>

#include "env/user_management.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace run {
namespace {

constexpr int16_t kOwnYear = 1;

}  // namespace

bool SignInAsksAtTerminal() { return platform::StandardInputIsTerminal(); }

bool SignInAtTerminal() {
  const std::optional<std::string> name = platform::AskOnTerminal(kUserPrompt, platform::Echo::kOn);
  // The password is not trimmed, so leading or trailing blanks in it count.
  if (!name || platform::Trim(*name).empty()) return false;
  const std::optional<std::string> password = platform::AskOnTerminal(kPasswordPrompt, platform::Echo::kOff);
  if (!password) return false;
  return env::StartNamedUserSession(env::kVatReturnProcedure, kOwnYear, env::kProgramNameDatmove,
                                    platform::Trim(*name), *password);
}

}  // namespace run
