#include "platform/message_box.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/paths.h"
#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_mutex;
MessageBoxObserver g_observer = nullptr;

const char* IconWord(int32_t style) {
  switch (style & 0xF0) {
    case kMbIconError:
      return "error";
    case kMbIconQuestion:
      return "question";
    case kMbIconWarning:
      return "warning";
    case kMbIconInfo:
      return "info";
    default:
      return "none";
  }
}

// The text on one line: each line break (CR LF, CR or LF) becomes one blank.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Opens messages.log for appending, first moving a log that reached kMessagesLogLimit
// to messages.log.1 (replacing the older one). The rotation happens under an exclusive
// lock on the full log, and only while the name still leads to it: of several processes
// that find it full at once, one moves it and the others append to the new file.
std::FILE* OpenMessagesLog(const std::filesystem::path& log_path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat open_file {};
    if (::fstat(fd, &open_file) != 0 || open_file.st_size < static_cast<off_t>(kMessagesLogLimit)) {
      return ::fdopen(fd, "ab");
    }
    ::flock(fd, LOCK_EX);
    struct stat named {};
    const bool still_named = ::stat(log_path.c_str(), &named) == 0 && named.st_ino == open_file.st_ino &&
                             named.st_dev == open_file.st_dev;
    if (still_named) {
      std::filesystem::path older = log_path;
      older += ".1";
      if (::rename(log_path.c_str(), older.c_str()) != 0) {
        ::flock(fd, LOCK_UN);
        return ::fdopen(fd, "ab");  // cannot rotate: keep appending
      }
    }
    ::close(fd);  // releases the lock; the next round opens the new log
  }
  return nullptr;
}

void AppendToLog(const std::string& line) {
  std::error_code ec;
  std::filesystem::path root = MachineRoot();
  std::filesystem::create_directories(root, ec);
  std::FILE* log = OpenMessagesLog(root / "messages.log");
  if (log == nullptr) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(log, "%s %s\n", stamp, line.c_str());
  std::fclose(log);
}

}  // namespace

int DefaultAnswer(int32_t style) {
  static constexpr int kButtons[][3] = {
      {kIdOk, 0, 0},                    // OK
      {kIdOk, kIdCancel, 0},            // OK Cancel
      {kIdAbort, kIdRetry, kIdIgnore},  // Abort Retry Ignore
      {kIdYes, kIdNo, kIdCancel},       // Yes No Cancel
      {kIdYes, kIdNo, 0},               // Yes No
      {kIdRetry, kIdCancel, 0},         // Retry Cancel
      {kIdCancel, 10, 11},              // Cancel Try-again Continue
  };
  int buttons = style & 0x0F;
  if (buttons >= static_cast<int>(std::size(kButtons))) buttons = 0;
  int index = (style & 0xF00) >> 8;
  // A default button the box does not have falls back to the first one.
  if (index > 2 || kButtons[buttons][index] == 0) index = 0;
  return kButtons[buttons][index];
}

int MessageBox(const std::string& text, const std::string& /*title*/, int32_t style, int32_t number) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_observer != nullptr) {
    g_observer(number, style, text);
    return DefaultAnswer(style);
  }
  std::string line = std::to_string(number) + " " + IconWord(style) + " " + Cp1252ToUtf8(OneLine(text));
  std::string with_end = line + "\n";
  std::fflush(stdout);
  std::fwrite(with_end.data(), 1, with_end.size(), stderr);
  std::fflush(stderr);
  AppendToLog(line);
  return DefaultAnswer(style);
}

void SetMessageBoxObserver(MessageBoxObserver observer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_observer = observer;
}

}  // namespace platform
