/*
 * Tests the host window and the progress window of a run. The host window owns the form context
 * that the store routines share. The progress window shows a caption, an optional animation and a
 * progress line on standard error. ProgressText builds that line from records read, total and
 * elapsed time. ReportProgress prints nothing while the window is unloaded or output is off, and
 * FinishProgressLine or UnloadFormElabora end the line with one newline.
 */
#include "run/windows.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/form_context.h"
#include "support/temp_root.h"

namespace run {
namespace {

class WindowsTest : public testsupport::TempRootTest {
 protected:
  void TearDown() override {
    // Unloads the progress window if a test left it loaded, so it cannot affect the next test.
    if (progress_.Loaded()) progress_.UnloadFormElabora();
  }

  FrmRidotto host_;
  FrmElab progress_;
};

TEST_F(WindowsTest, HostWindowHoldsAFreshFormContext) {
  // Values set before Load show that loading starts from a fresh context instead of keeping them.
  archive::FormContext().BufState(2);
  archive::FormContext().ColTabDb() = {11, 13};
  host_.Load();
  EXPECT_TRUE(host_.Loaded());
  EXPECT_EQ(FrmRidotto::FormContext().BufState(), 0);
  EXPECT_TRUE(FrmRidotto::FormContext().ColTabDb().empty());
  FrmRidotto::FormContext().BufState(1);
  FrmRidotto::FormContext().ColTabDb().push_back(1);
  EXPECT_EQ(archive::FormContext().BufState(), 1);  // the same context the store routine reads
  // The host's context is the same object archive::FormContext returns, so store routines read
  // what the window sets; Unload empties it again.
  EXPECT_EQ(&FrmRidotto::FormContext(), &archive::FormContext());
  host_.Unload();
  EXPECT_FALSE(host_.Loaded());
  EXPECT_TRUE(archive::FormContext().ColTabDb().empty());
}

TEST_F(WindowsTest, ProgressWindowWithAndWithoutAnimation) {
  // The folder has no Loading.avi yet.
  progress_.LoadFormElabora("Trasf. Dati da Contabilita' a IVA-2020", false, "C:\\IVASUITE\\2020\\IVA-2020");
  EXPECT_TRUE(progress_.Loaded());
  EXPECT_EQ(progress_.Caption(), "Trasf. Dati da Contabilita' a IVA-2020");
  EXPECT_FALSE(progress_.CancelLabelVisible());
  EXPECT_FALSE(progress_.CancelRequested());
  EXPECT_EQ(progress_.AnimationFile(), "");  // missing: no animation, no error
  progress_.UnloadFormElabora();
  EXPECT_FALSE(progress_.Loaded());
  // After unloading, CancelRequested reads true.
  EXPECT_TRUE(progress_.CancelRequested());

  root_.WriteFile(root_.Drive('c') / "IVASUITE" / "2020" / "IVA-2020" / "Loading.avi", "RIFF");
  // The folder is passed in lower case while the file was written in mixed case; the file is still
  // found, and its path is reported with the folder as passed.
  progress_.LoadFormElabora("x", true, "C:\\ivasuite\\2020\\iva-2020");
  EXPECT_TRUE(progress_.CancelLabelVisible());
  EXPECT_EQ(progress_.AnimationFile(), "C:\\ivasuite\\2020\\iva-2020\\Loading.avi");
}

TEST_F(WindowsTest, ProgressLineOnATerminal) {
  progress_.SetProgressOutput(ProgressOutput::kAlways);
  progress_.LoadFormElabora("x", false, "C:\\P");
  ::testing::internal::CaptureStderr();
  progress_.ReportProgress("ANAGRA", 1);
  progress_.ReportProgress("IVADAT", 1);  // a new file is shown at once
  progress_.UnloadFormElabora();
  std::string out = ::testing::internal::GetCapturedStderr();
  // Each report writes a carriage return, the text and an erase-to-end-of-line. Unloading repeats
  // the last line once and adds the only newline.
  EXPECT_EQ(out, "\rANAGRA 1\x1b[K\rIVADAT 1\x1b[K\rIVADAT 1\x1b[K\n");
}

TEST_F(WindowsTest, UnloadShowsTheFinalCount) {
  progress_.SetProgressOutput(ProgressOutput::kAlways);
  progress_.LoadFormElabora("x", false, "C:\\P");
  ::testing::internal::CaptureStderr();
  for (int i = 1; i <= 1000; ++i) progress_.ReportProgress("IVA_VB", i, 1000);
  progress_.UnloadFormElabora();
  std::string out = ::testing::internal::GetCapturedStderr();
  const std::string last = "\rIVA_VB 1000/1000 100%\x1b[K\n";
  // Whatever was printed during the loop, the output ends with the 1000/1000 line.
  EXPECT_EQ(out.rfind(last), out.size() - last.size());
  EXPECT_EQ(out.find('\n'), out.size() - 1);  // a single line
}

TEST_F(WindowsTest, TheLineIsFinishedBeforeWhatFollowsIt) {
  progress_.SetProgressOutput(ProgressOutput::kAlways);
  progress_.LoadFormElabora("x", false, "C:\\P");
  ::testing::internal::CaptureStderr();
  progress_.ReportProgress("IVA_VP", 9, 9);
  progress_.FinishProgressLine();
  progress_.FinishProgressLine();  // once only
  progress_.UnloadFormElabora();   // nothing more to finish
  // The first FinishProgressLine repeats the line and ends it; the second call and the unload add
  // nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\rIVA_VP 9/9 100%\x1b[K\rIVA_VP 9/9 100%\x1b[K\n");
}

TEST_F(WindowsTest, NoProgressLineWithoutTerminalOrWindow) {
  progress_.SetProgressOutput(ProgressOutput::kNever);
  progress_.LoadFormElabora("x", false, "C:\\P");
  ::testing::internal::CaptureStderr();
  progress_.ReportProgress("ANAGRA", 5);
  progress_.UnloadFormElabora();
  // With kNever nothing is written even while loaded; with kAlways nothing is written once
  // unloaded.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  progress_.SetProgressOutput(ProgressOutput::kAlways);
  ::testing::internal::CaptureStderr();
  progress_.ReportProgress("ANAGRA", 5);  // the window is not loaded
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ProgressTextTest, Format) {
  struct Case {
    int64_t records, total;
    uint32_t elapsed_ms;
    const char* text;
  };
  // Traced: 804 of 3000 is 26.8%, shown as 26. The remaining 2196 records at 804 per 15000 ms take
  // about 40970 ms, shown as 0:40, so both values are cut down, not rounded. For 1 of 3000 in 2000
  // ms, 2999 × 2 s = 5998 s gives 1:39:58. The percentage stops at 100 when more records than the
  // total were read.
  const Case cases[] = {
      {12, 0, 5000, "IVA_VL 12"},  // total not known
      {0, 3000, 0, "IVA_VL 0/3000 0%"},
      {804, 3000, 15000, "IVA_VL 804/3000 26% 0:40 left"},  // 2196 more at 804 per 15 s
      {804, 3000, 50, "IVA_VL 804/3000 26%"},               // too early to tell the pace
      {1, 3000, 2000, "IVA_VL 1/3000 0% 1:39:58 left"},
      {3000, 3000, 90000, "IVA_VL 3000/3000 100%"},
      {3100, 3000, 90000, "IVA_VL 3100/3000 100%"},  // the file grew while it was read
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText("IVA_VL", c.records, c.total, c.elapsed_ms), c.text);
}

}  // namespace
}  // namespace run
