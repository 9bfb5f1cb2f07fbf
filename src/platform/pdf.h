// Reports as PDF files, and the viewer that shows them.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Width of one text column in a report, in points: 130 columns take 767 of the 770
// points between the margins of an A4 landscape page.
constexpr double kPdfColumnWidth = 5.9;

// How a report line is set: plain, in bold (a title), or in bold with kPdfMark in the
// left margin (a line the reader must not miss).
enum class PdfEmphasis { kPlain, kBold, kMarked };

// One line of a report: Windows-1252 text and how it is set.
struct PdfLine {
  std::string text;
  PdfEmphasis emphasis = PdfEmphasis::kPlain;
};

// The mark in the left margin of a line that stands out (UTF-8).
inline constexpr const char* kPdfMark = "\xE2\x96\xBA";  // ►

// A report laid out on pages. Every page starts with the heading (in bold) and the
// column heads, and ends with the foot "Pagina N di M" centred at the bottom. The body
// flows over as many pages as it needs; a body line holding a form feed starts a new
// page. The closing block follows the body after one empty line, on the body's last
// page when it fits there, else on a new page (and flows on when it is longer than a
// page).
struct PdfReport {
  std::string title;  // the document's title in its metadata, UTF-8
  std::vector<std::string> heading;
  std::vector<std::string> column_heads;
  std::vector<PdfLine> body;
  std::vector<PdfLine> closing;
};

// Writes the report as a PDF: A4 landscape pages in a monospaced font sized so that
// each column is kPdfColumnWidth wide (130 columns fit on a line, longer lines run into
// the margin), as many lines per page as fit. Tabs advance to the next multiple of 8
// columns; other control characters print as blanks. `path` is a Windows-form or host
// path; the file is replaced atomically. False with a description in *error (when
// given) on failure.
bool WriteReportPdf(const PdfReport& report, const std::string& path, std::string* error);

// A report of plain lines: no heading, no column heads, every line in the body.
bool WriteTextPdf(const std::vector<std::string>& lines, const std::string& path, std::string* error);

// Shows a document with the viewer named by $DATMOVE_OPEN (a program, run without a
// shell and not waited for, given the host path as its one argument), by default
// xdg-open when it is installed. No viewer (none installed, or $DATMOVE_OPEN set empty)
// is not an error. False when the file does not exist or the viewer cannot be started.
bool OpenDocument(const std::string& path);

}  // namespace platform
