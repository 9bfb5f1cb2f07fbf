// Reports as PDF files, and the viewer that shows them.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Width of one text column in a report, in points: 130 columns take 767 of the 770
// points between the margins of an A4 landscape page.
constexpr double kPdfColumnWidth = 5.9;

// Writes the lines (Windows-1252 text) as a PDF: A4 landscape pages in a monospaced
// font sized so that each column is kPdfColumnWidth wide (130 columns fit on a line,
// longer lines run into the margin), as many lines per page as fit, each page
// numbered "Pagina n" at its foot. A line holding a form feed starts a new page; tabs
// advance to the next multiple of 8 columns; other control characters print as blanks.
// `path` is a Windows-form or host path; the file is replaced atomically. False with a
// description in *error (when given) on failure.
bool WriteTextPdf(const std::vector<std::string>& lines, const std::string& path, std::string* error);

// Shows a document with the viewer named by $DATMOVE_OPEN (a program, run without a
// shell and not waited for, given the host path as its one argument), by default
// xdg-open when it is installed. No viewer (none installed, or $DATMOVE_OPEN set empty)
// is not an error. False when the file does not exist or the viewer cannot be started.
bool OpenDocument(const std::string& path);

}  // namespace platform
