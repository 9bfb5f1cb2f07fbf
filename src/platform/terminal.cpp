#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/interrupt.h"
#include "platform/text.h"

namespace platform {
namespace {

// A line longer than this is no name or password: the rest is dropped.
constexpr size_t kLongestAnswer = 1024;
constexpr int kPollIntervalMs = 200;

// Switches the terminal's echo off for its lifetime when asked; puts the settings back.
class EchoOff {
 public:
  explicit EchoOff(bool wanted) {
    if (!wanted || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<std::string> AskOnTerminal(const std::string& prompt, Echo echo) {
  // Echo goes off before the question shows: an answer typed as soon as it appears is
  // then neither echoed nor flushed away by the switch.
  EchoOff echo_off(echo == Echo::kOff);
  const std::string shown = Cp1252ToUtf8(prompt);
  std::fflush(stdout);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);

  std::string line;
  for (;;) {
    if (InterruptRequested()) return std::nullopt;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kPollIntervalMs);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // end of input: no answer
    if (c == '\n') break;
    if (c != '\r' && line.size() < kLongestAnswer) line.push_back(c);
  }
  return Utf8ToCp1252(line);
}

}  // namespace platform
