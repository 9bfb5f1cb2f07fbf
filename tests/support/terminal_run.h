// Runs a program on a pseudo-terminal, as a person at a terminal starts it: standard
// input, output and error are the terminal. The test answers what the program asks and
// may send it a signal once a text has appeared.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// One step of the conversation: wait until `wait_for` has appeared in the output (from
// where the previous step's text was found on), then type `type` and/or send `signal`
// (0: none) to the program.
struct TerminalStep {
  std::string wait_for;
  std::string type;
  int signal = 0;
};

struct TerminalOutcome {
  int status = -1;         // exit status; -1 when it did not end normally
  std::string output;      // everything the terminal showed (CR LF line ends)
  bool steps_done = true;  // false when some `wait_for` never appeared
};

// Runs `program` with `args` (no shell) in the environment of the test process, goes
// through the steps, then reads to the end. A program still running after
// `timeout_seconds` is killed (status -1).
TerminalOutcome RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<TerminalStep>& steps = {}, int timeout_seconds = 300);

}  // namespace testsupport
