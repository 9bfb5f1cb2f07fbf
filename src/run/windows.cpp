/*
 * Implements the two hidden windows. FrmRidotto's Load and Unload both reset the process-wide form
 * context (BufState 0, no tables) and differ only in the loaded flag. FrmElab turns the transfer's
 * progress reports into one standard-error line. ReportProgress stores the latest counts and
 * redraws at most every 100 ms or when the file changes. WriteProgressLine returns to the line
 * start with a carriage return, converts the CP1252 text to UTF-8 and erases the rest with an
 * escape sequence. FinishProgressLine redraws the last state and ends the line, so a later report
 * starts a new line and a new pace.
 */
#include "run/windows.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"

namespace run {
namespace {

constexpr uint32_t kProgressIntervalMs = 100;

// Standard error counts as a terminal when it is a character device. /dev/null is one
// too; what is written there goes nowhere, which is the same as not writing it.
bool StandardErrorIsTerminal() {
  // The error_code overload makes a failed lookup give a non-character type, so the answer is
  // false rather than an exception.
  std::error_code ec;
  return std::filesystem::status("/dev/stderr", ec).type() == std::filesystem::file_type::character;
}

}  // namespace

bool FrmElab::ProgressWanted() const {
  switch (output_) {
    case ProgressOutput::kAlways:
      return true;
    case ProgressOutput::kNever:
      return false;
    case ProgressOutput::kAuto:
      break;
  }
  // Computed on the first automatic query and reused for every later one.
  static const bool terminal = StandardErrorIsTerminal();  // the process's standard error does not change
  return terminal;
}

void FrmElab::WriteProgressLine() const {
  // The difference is taken in unsigned 32-bit arithmetic, so it is the elapsed time modulo 2^32
  // ms.
  const uint32_t elapsed = platform::TickCount() - run_start_tick_;
  std::string line =
      "\r" + platform::Cp1252ToUtf8(ProgressText(last_file_, last_records_, last_total_, elapsed)) + "\x1b[K";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void FrmRidotto::Load() {
  archive::ClsFrm& form = archive::FormContext();
  form.BufState(0);
  form.ClearColTabDb();
  loaded_ = true;
}

void FrmRidotto::Unload() {
  archive::ClsFrm& form = archive::FormContext();
  form.BufState(0);
  form.ClearColTabDb();
  loaded_ = false;
}

archive::ClsFrm& FrmRidotto::FormContext() { return archive::FormContext(); }

void FrmElab::LoadFormElabora(const std::string& sCaption, bool bCmdAnnulla, const std::string& sPath) {
  // Assigning a fresh object resets every field, including the progress line, so the output
  // setting a test may have forced is saved first and restored.
  const ProgressOutput output = output_;
  *this = FrmElab();
  output_ = output;
  loaded_ = true;
  caption_ = sCaption;
  cancel_label_ = bCmdAnnulla;
  // For example, sPath "C:\data" gives "C:\data\Loading.avi"; the path is kept only when it names
  // an existing file.
  std::string animation = (sPath.empty() ? platform::CurrentDirectory() : sPath) + "\\Loading.avi";
  if (platform::PathExists(animation) && !platform::IsFolder(animation)) animation_ = animation;
}

void FrmElab::UnloadFormElabora() {
  cancel_ = true;
  FinishProgressLine();
  loaded_ = false;
}

void FrmElab::FinishProgressLine() {
  // Redraws the last stored state so the final counts are shown before the line end.
  if (line_shown_) {
    WriteProgressLine();
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  line_shown_ = false;
}

std::string ProgressText(const std::string& file, int64_t records, int64_t total, uint32_t elapsedMs) {
  std::string text = file + " " + std::to_string(records);
  if (total <= 0) return text;
  // Integer share capped at 100; for example, 750 of 3000 gives 75000/3000 = 25%.
  text += "/" + std::to_string(total) + " " + std::to_string(std::min<int64_t>(100, records * 100 / total)) + "%";
  // No time left with no record done, once all are done, or before 100 ms have passed.
  if (records <= 0 || records >= total || elapsedMs < kProgressIntervalMs) return text;
  // The rest at the pace so far.
  const int64_t left = static_cast<int64_t>(elapsedMs) * (total - records) / records / 1000;
  char clock[32];
  // Hours appear only from 3600 seconds; for example, 3725 gives "1:02:05".
  if (left >= 3600) {
    std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", static_cast<long long>(left / 3600),
                  static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
  } else {
    std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(left / 60),
                  static_cast<long long>(left % 60));
  }
  return text + " " + clock + " left";
}

void FrmElab::ReportProgress(const std::string& file, int64_t records, int64_t total) {
  if (!loaded_ || !ProgressWanted()) return;
  uint32_t now = platform::TickCount();
  // A first report or a changed file bypasses the 100 ms throttle below.
  bool new_file = !line_shown_ || file != last_file_;
  // The pace is the whole run's: the time left counts from the run's first record.
  if (!line_shown_) run_start_tick_ = now;
  last_file_ = file;
  last_records_ = records;
  last_total_ = total;
  if (new_file || now - last_tick_ >= kProgressIntervalMs) {
    WriteProgressLine();
    line_shown_ = true;
    last_tick_ = now;
  }
}

}  // namespace run
