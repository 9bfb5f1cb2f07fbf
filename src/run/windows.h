// The program's two hidden windows. No window is drawn on this machine.
//
// FrmRidotto is the host window that exists for the whole process: while it is loaded
// it holds the form context (archive::ClsFrm: BufState and ColTabDb) that the run, the
// sections and the store routine share.
//
// FrmElab is the suite's progress window, loaded hidden around the transfer. Where the
// suite showed the hourglass, a run whose standard error is a terminal shows one
// progress line instead (the export file being read, the records done of all the
// export files' records, the share and the time left for the whole run), rewritten
// in place and finished with a line end when the window is unloaded; otherwise nothing
// is written.
#pragma once

#include <cstdint>
#include <string>

#include "archive/form_context.h"

namespace run {

// Whether progress lines are written: by default when standard error is a terminal.
// Tests force it either way.
enum class ProgressOutput { kAuto, kAlways, kNever };

class FrmRidotto {
 public:
  static constexpr const char* kCaption = "FrmRidotto";

  // Starts a fresh form context (BufState 0, no tables) and marks the window loaded.
  void Load();
  // Empties the form context and marks the window unloaded.
  void Unload();
  bool Loaded() const { return loaded_; }
  // The form context it holds (the process-wide one).
  static archive::ClsFrm& FormContext();

 private:
  bool loaded_ = false;
};

class FrmElab {
 public:
  // Clears the cancel flag, loads the window hidden with `sCaption`, the cancel label
  // shown only when `bCmdAnnulla`, and the animation sPath + "\Loading.avi" (the current
  // folder's when sPath is empty). A missing animation file is not an error: the window
  // simply has none. The progress output setting stays.
  void LoadFormElabora(const std::string& sCaption, bool bCmdAnnulla, const std::string& sPath);
  // Sets the cancel flag, finishes the progress line and unloads the window.
  void UnloadFormElabora();

  bool Loaded() const { return loaded_; }
  const std::string& Caption() const { return caption_; }
  bool CancelLabelVisible() const { return cancel_label_; }
  // The animation file opened by the load ("" when it was missing).
  const std::string& AnimationFile() const { return animation_; }
  bool CancelRequested() const { return cancel_; }

  // Called by the transfer loop for each record handled: `file` is the export file being
  // read ("IVADAT"), `records` the records done so far, `total` the records to do (0 when
  // not known); the run passes the counts of all its export files together. Updates the
  // progress line while the window is loaded and progress lines are wanted (at most
  // every 100 ms, and whenever the file changes). The time left is reckoned at the pace
  // since the first record reported after the load.
  void ReportProgress(const std::string& file, int64_t records, int64_t total = 0);

  void SetProgressOutput(ProgressOutput output) { output_ = output; }

  // Ends the progress line being shown (its last state, then a line end), so that what
  // is written next starts on a line of its own; nothing when none is shown. A later
  // report starts a new line (and a new pace).
  void FinishProgressLine();

 private:
  bool ProgressWanted() const;
  void WriteProgressLine() const;

  ProgressOutput output_ = ProgressOutput::kAuto;
  bool loaded_ = false;
  bool cancel_ = false;
  bool cancel_label_ = false;
  std::string caption_;
  std::string animation_;
  // The progress line.
  bool line_shown_ = false;
  std::string last_file_;
  int64_t last_records_ = 0;
  int64_t last_total_ = 0;
  uint32_t last_tick_ = 0;
  uint32_t run_start_tick_ = 0;  // when the run's first record was reported
};

// The progress line as it is written: "IVADAT 804/3000 27% 0:41 left" (the time left at
// the pace of the `elapsedMs` since the run's first record; none before 100 ms, at the
// start and at the end), "IVADAT 804" when the total is not known.
std::string ProgressText(const std::string& file, int64_t records, int64_t total = 0, uint32_t elapsedMs = 0);

}  // namespace run
