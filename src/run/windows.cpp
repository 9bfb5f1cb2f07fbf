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

bool g_host_loaded = false;

struct ProgressWindow {
  bool loaded = false;
  bool cancel = false;
  bool cancel_label = false;
  std::string caption;
  std::string animation;
  // The progress line.
  bool line_shown = false;
  std::string last_file;
  int64_t last_records = 0;
  int64_t last_total = 0;
  uint32_t last_tick = 0;
  uint32_t file_start_tick = 0;  // when the file's first record was reported
};

ProgressWindow& Window() {
  static ProgressWindow window;
  return window;
}

ProgressOutput g_output = ProgressOutput::kAuto;

// Standard error counts as a terminal when it is a character device. /dev/null is one
// too; what is written there goes nowhere, which is the same as not writing it.
bool StandardErrorIsTerminal() {
  std::error_code ec;
  return std::filesystem::status("/dev/stderr", ec).type() == std::filesystem::file_type::character;
}

bool ProgressWanted() {
  switch (g_output) {
    case ProgressOutput::kAlways: return true;
    case ProgressOutput::kNever: return false;
    case ProgressOutput::kAuto: break;
  }
  static const bool terminal = StandardErrorIsTerminal();
  return terminal;
}

void WriteProgressLine(const ProgressWindow& w) {
  const uint32_t elapsed = platform::TickCount() - w.file_start_tick;
  std::string line =
      "\r" + platform::Cp1252ToUtf8(ProgressText(w.last_file, w.last_records, w.last_total, elapsed)) + "\x1b[K";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void FrmRidotto::Load() {
  archive::ClsFrm& form = archive::FormContext();
  form.BufState(0);
  form.ClearColTabDb();
  g_host_loaded = true;
}

void FrmRidotto::Unload() {
  archive::ClsFrm& form = archive::FormContext();
  form.BufState(0);
  form.ClearColTabDb();
  g_host_loaded = false;
}

bool FrmRidotto::Loaded() { return g_host_loaded; }

archive::ClsFrm& FrmRidotto::FormContext() { return archive::FormContext(); }

void FrmElab::LoadFormElabora(const std::string& sCaption, bool bCmdAnnulla, const std::string& sPath) {
  ProgressWindow& w = Window();
  w = ProgressWindow();
  w.loaded = true;
  w.caption = sCaption;
  w.cancel_label = bCmdAnnulla;
  std::string animation = (sPath.empty() ? platform::CurrentDirectory() : sPath) + "\\Loading.avi";
  if (platform::PathExists(animation) && !platform::IsFolder(animation)) w.animation = animation;
}

void FrmElab::UnloadFormElabora() {
  ProgressWindow& w = Window();
  w.cancel = true;
  if (w.line_shown) {
    WriteProgressLine(w);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  w.line_shown = false;
  w.loaded = false;
}

bool FrmElab::Loaded() { return Window().loaded; }
const std::string& FrmElab::Caption() { return Window().caption; }
bool FrmElab::CancelLabelVisible() { return Window().cancel_label; }
const std::string& FrmElab::AnimationFile() { return Window().animation; }
bool FrmElab::CancelRequested() { return Window().cancel; }

std::string ProgressText(const std::string& file, int64_t records, int64_t total, uint32_t elapsedMs) {
  std::string text = file + " " + std::to_string(records);
  if (total <= 0) return text;
  text += "/" + std::to_string(total) + " " + std::to_string(std::min<int64_t>(100, records * 100 / total)) + "%";
  if (records <= 0 || records >= total || elapsedMs < kProgressIntervalMs) return text;
  // The rest at the pace so far.
  const int64_t left = static_cast<int64_t>(elapsedMs) * (total - records) / records / 1000;
  char clock[32];
  if (left >= 3600) {
    std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", static_cast<long long>(left / 3600),
                  static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
  } else {
    std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(left / 60),
                  static_cast<long long>(left % 60));
  }
  return text + " " + clock + " left";
}

void ReportProgress(const std::string& file, int64_t records, int64_t total) {
  ProgressWindow& w = Window();
  if (!w.loaded || !ProgressWanted()) return;
  uint32_t now = platform::TickCount();
  bool new_file = !w.line_shown || file != w.last_file;
  if (new_file) w.file_start_tick = now;
  w.last_file = file;
  w.last_records = records;
  w.last_total = total;
  if (new_file || now - w.last_tick >= kProgressIntervalMs) {
    WriteProgressLine(w);
    w.line_shown = true;
    w.last_tick = now;
  }
}

void SetProgressOutput(ProgressOutput output) { g_output = output; }

}  // namespace run
