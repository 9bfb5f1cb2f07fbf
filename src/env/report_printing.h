// The report-printing service: a text file (an outcome log) laid out as a PDF in the
// temporary folder and shown with the system's viewer.
//
// On the suite's Windows machines a separate report component did the layout; here the
// component is built into the program (ReportComponent) and writes the PDF through the
// platform's PDF writer: A4 landscape, one monospaced line per text line with 130
// columns unbroken. An outcome log becomes a report a clerk can file (LogReport): every
// page names the log, the company, the year, the user and the run's date and time, and
// repeats the column heads; refused rows stand out; a totals block closes it.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf.h"

namespace env {

// Message shown when printing fails: %1 = error number + " " + description.
constexpr int32_t kMsgPrintFailed = 90063;

// The year the report component is set up for.
inline constexpr const char* kReportYear = "2020";
// The suite's report folder (no drive); its "\Layout" subfolder is where the suite kept
// its layouts.
inline constexpr const char* kReportFolder = "\\REPORT";

// An error of the report component: a number and its description, as the suite's
// components raised them. Number 0 = no error.
struct ReportError {
  int32_t number = 0;
  std::string description;
  explicit operator bool() const { return number != 0; }
};

// Error numbers this component raises.
constexpr int32_t kReportErrorFileNotFound = 53;  // the text file cannot be read
constexpr int32_t kReportErrorPathAccess = 75;    // the PDF cannot be written
constexpr int32_t kReportErrorNotSetUp = 5;       // PrintFile before IMPOSTAZIONI

// What a printed report names besides the log itself: the run's company, year and user.
struct ReportHeading {
  std::string company;  // "001"
  std::string year;     // "2020"
  std::string user;     // "001 DEMO": number and name of the signed-in user
};

// The heading of this run's reports: the archive context's company code, the report
// year and the signed-in user (number as 3 digits, then the name when known).
ReportHeading RunReportHeading();

// The layout of a text file (its lines without line ends, Windows-1252) as a report.
// An outcome log (a 129-column title line with "DATA:" at column 103, two legend lines,
// frame, column heads, frame, then its rows) gives on every page: the log's title with
// the run's date and time, a line with company, year, user and `fileName`, the legends,
// and the column heads; its rows as the body, each refused row (no "X" in column 33)
// marked (PdfEmphasis::kMarked); and a closing block "RIEPILOGO" with the records read (rows with a source
// letter), transferred and not transferred, and the number of rows of each outcome:
// "Trasferito", "Trasferito con quadri non trasferiti" and each refusal's text. A
// repeated header inside the log is not printed again. Any other text file: the
// heading with `fileName` and every line as the body.
platform::PdfReport LogReport(const std::vector<std::string>& lines, const ReportHeading& heading,
                              const std::string& fileName);

// The report component: IMPOSTAZIONI sets it up, PrintFile prints one text file.
class ReportComponent {
 public:
  // What every page of the next reports names besides the file (none by default).
  void SetHeading(ReportHeading heading) { heading_ = std::move(heading); }

  // Named arguments Year and pathLayoutEmbedded. The year is kept and checked by
  // PrintFile; the layout path is kept for inspection only (the layout is built in).
  ReportError IMPOSTAZIONI(const std::string& Year, const std::string& pathLayoutEmbedded);

  // Prints `filePath` (Windows-1252 text, lines ended by CR LF or LF) into the PDF
  // `pdfName`. The two leading flags, `sTitle` and the show flag keep the call's shape:
  // the PDF is always written and never previewed here (the caller opens it).
  // `year` must be the year set up. Errors: 5 not set up or another year, 53 the text
  // file cannot be read, 75 the PDF cannot be written.
  ReportError PrintFile(bool bPreview, const std::string& year, bool bLandscapeAsk, const std::string& sTitle,
                        bool& show, std::string& pdfName, std::string& filePath);

  const std::string& Year() const { return year_; }
  const std::string& LayoutPath() const { return layout_path_; }

 private:
  std::string year_;
  std::string layout_path_;
  ReportHeading heading_;
};

// The component, or nothing when it cannot be made. The suite compared the installed
// assembly's version with LASTVER.INI and registered it again when they differed; the
// component here is part of the program, so it always has the program's version and
// there is nothing to register or compare: it is simply created.
std::unique_ptr<ReportComponent> CreateReportComponent();

// The PDF name of a print started at `now` with the tick count `tick`: the temporary
// folder + "\MWTMP LOG DD-MM-YYYY-HH-MM-SS <tick>.PDF".
std::string ReportPdfName(const std::tm& now, uint32_t tick);

// Prints one text file and shows the PDF:
//  1. nothing when `filePath` is empty, missing or 0 bytes long;
//  2. the PDF name (ReportPdfName, now);
//  3. the component is created and set up with Year "2020" and pathLayoutEmbedded =
//     the first letter of `layoutDrive` (of the current directory when it is empty) +
//     ":" + kReportFolder + "\Layout";
//  4. PrintFile(false, "2020", false, "", show, pdf name, file path);
//  5. no error: the line "PDF del log <file name>: <host path of the PDF>" on standard
//     error, then OpenDocument(pdf name); an error: message 90063 with its number, a
//     blank and its description. The caller goes on either way.
// The component is given RunReportHeading() for the pages' heading.
// Returns the PDF's path when it was written, "" otherwise.
std::string PrintTextFile(const std::string& filePath, bool& show, const std::string& layoutDrive);

// Opens the file with the system's viewer without waiting. Nothing when the file does
// not exist; no viewer on the machine is not an error. False when the file is missing
// or the viewer could not be started.
bool OpenDocument(const std::string& path);

}  // namespace env
