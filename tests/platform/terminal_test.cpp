/*
 * Drives the terminal helpers through a pseudo-terminal and through a pipe. The first test forks a
 * child attached to a new pty: the child asks three questions and prints a bracketed summary line,
 * while the parent reads the master side with ReadUntil and writes each answer only after its
 * prompt has appeared. The secret answer is printed as hex, so the plain text the no-echo check
 * looks for can only come from echo. The second test swaps standard input for a pipe and restores
 * it afterwards.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace platform {
namespace {

// Reads from the terminal's master side until `text` has appeared (or 10 s passed).
bool ReadUntil(int master, std::string& output, const std::string& text) {
  // waited grows by 50 on every pass, whether it polled idly or read data, so the 10 s limit
  // counts loop turns. A read of zero or less means the child's side is gone, so waiting longer is
  // pointless.
  for (int waited = 0; output.find(text) == std::string::npos; waited += 50) {
    if (waited > 10000) return false;
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 50) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    output.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

TEST(Terminal, AsksWithAndWithoutEcho) {
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool terminal = StandardInputIsTerminal() && StandardErrorIsTerminal();
    const std::optional<std::string> name = AskOnTerminal("Nome: ", Echo::kOn);
    const std::optional<std::string> secret = AskOnTerminal("Parola: ", Echo::kOff);
    const std::optional<std::string> none = AskOnTerminal("Ancora: ", Echo::kOn);
    std::printf("[%d|%s|%s|%s]\n", terminal ? 1 : 0, name ? name->c_str() : "-",
                secret ? Hex(*secret).c_str() : "-", none ? "answer" : "none");
    std::fflush(stdout);
    ::_exit(0);
  }
  std::string output;
  ASSERT_TRUE(ReadUntil(master, output, "Nome: ")) << output;
  // With default terminal settings, the carriage return ends the line that the child reads.
  ASSERT_EQ(::write(master, "Anna\r", 5), 5);
  ASSERT_TRUE(ReadUntil(master, output, "Parola: ")) << output;
  ASSERT_EQ(::write(master, "segreto\r", 8), 8);
  ASSERT_TRUE(ReadUntil(master, output, "Ancora: ")) << output;
  ASSERT_EQ(::write(master, "\x04", 1), 1);  // end of input
  ASSERT_TRUE(ReadUntil(master, output, "]")) << output;
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  EXPECT_NE(output.find("[1|Anna|" + Hex("segreto") + "|none]"), std::string::npos) << output;
  EXPECT_NE(output.find("Nome: Anna"), std::string::npos) << output;  // echoed
  // The search runs over the whole output, including the summary line, which is why the child
  // prints the secret only in hex.
  EXPECT_EQ(output.find("segreto"), std::string::npos) << output;     // not echoed
}

TEST(Terminal, NoTerminalHere) {
  // The test program's standard input is no terminal under ctest; a pipe never is.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  EXPECT_FALSE(StandardInputIsTerminal());
  ::close(fds[1]);
  EXPECT_EQ(AskOnTerminal("", Echo::kOn), std::nullopt);  // end of input at once
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(fds[0]);
}

}  // namespace
}  // namespace platform
