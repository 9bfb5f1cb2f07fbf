// The sign-in of a person who started the run at a terminal without a user number: the
// user's name and password are asked there (the password without echo) and checked by
// user management as every sign-in is.
#pragma once

namespace run {

// The prompts, written to standard error.
inline constexpr const char* kUserPrompt = "Utente: ";
inline constexpr const char* kPasswordPrompt = "Password: ";

// Whether the run's sign-in asks at the terminal: standard input is one.
[[nodiscard]] bool SignInAsksAtTerminal();

// Asks for the name and the password and signs the run in as that user
// (env::StartNamedUserSession for the VAT-return program). False when nobody is signed
// in: no answer (end of input, an interrupt request), an empty name, a refused name or
// password (message 95189), a refused right (95187 and 95188).
[[nodiscard]] bool SignInAtTerminal();

}  // namespace run
