/*
 * Drives a program through a pseudo-terminal. RunOnTerminal starts the program with forkpty. For
 * each step it calls ReadSome until the step's text appears beyond the previous match, then types
 * the answer or sends the signal. It then reads to the end of the output and reaps the child. A
 * single deadline bounds the whole run, including every wait between steps.
 */
#include "support/terminal_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Reads what the terminal shows within `wait_ms`; false at the end of the output.
bool ReadSome(int master, std::string& output, int wait_ms) {
  pollfd fd{master, POLLIN, 0};
  const int ready = ::poll(&fd, 1, wait_ms);
  // A poll timeout (0) or an interrupted call returns true with nothing read, so the caller keeps
  // polling. Any other poll error ends the reading.
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[4096];
  const ssize_t got = ::read(master, buffer, sizeof buffer);
  // A read of 0 bytes, or a failure other than EINTR, counts as the end of the output.
  if (got <= 0) return got < 0 && errno == EINTR;  // EIO: the program closed the terminal
  output.append(buffer, static_cast<size_t>(got));
  return true;
}

}  // namespace

TerminalOutcome RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<TerminalStep>& steps, int timeout_seconds) {
  TerminalOutcome outcome;
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which live until the function returns. Its first
  // element is the program path, and the list ends with the null pointer execv requires.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  winsize size{};
  // A 40-row by 200-column window is set on the terminal before the child starts.
  size.ws_row = 40;
  size.ws_col = 200;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return outcome;
  // In the child, execv only returns on failure. _exit(127) then ends the child at once, without
  // running the test process's exit handlers in the copy.
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  size_t searched_from = 0;
  bool open = true;
  for (const TerminalStep& step : steps) {
    size_t found = std::string::npos;
    // Each pass searches from `searched_from` and then reads another slice of up to 100 ms. The
    // loop stops when the text is found, the terminal closes or the deadline passes.
    while ((found = outcome.output.find(step.wait_for, searched_from)) == std::string::npos && open &&
           Clock::now() < deadline)
      open = ReadSome(master, outcome.output, 100);
    if (found == std::string::npos) {
      outcome.steps_done = false;
      break;
    }
    // Later steps search only after the end of this match, so a prompt shown twice can satisfy two
    // steps in turn. A text of 5 bytes found at 10 moves the start to 15.
    searched_from = found + step.wait_for.size();
    if (!step.type.empty()) {
      const ssize_t written = ::write(master, step.type.data(), step.type.size());
      (void)written;
    }
    // The signal, if any, follows the typed text.
    if (step.signal != 0) ::kill(pid, step.signal);
  }
  while (open && Clock::now() < deadline) open = ReadSome(master, outcome.output, 100);

  int status = 0;
  // Past the deadline the child is killed, so waitpid cannot block. WIFEXITED is then false and
  // the status reads -1.
  if (Clock::now() >= deadline) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ::close(master);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace testsupport
