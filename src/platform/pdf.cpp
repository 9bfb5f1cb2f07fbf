/*
 * Renders a PdfReport as an A4 landscape PDF through cairo, writes it to a file, and opens
 * documents in a viewer. WriteReportPdf draws into a stream surface that collects the bytes in
 * memory, and writes the file only when cairo reports success. DrawReport picks a fixed-width
 * family and scales it so one column is kPdfColumnWidth wide. It repeats the heading and column
 * heads on each page, fills the rest through Paginate, and ends each page with a "Pagina n di m"
 * footer.
 */
#include "platform/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"

namespace platform {
namespace {

// A4 landscape, in points.
constexpr double kPageWidth = 841.89;
constexpr double kPageHeight = 595.28;
constexpr double kMargin = 36.0;
constexpr int kColumns = 130;
constexpr int kTabWidth = 8;

// Cairo's write callback appends each chunk to the std::string given as closure and always reports
// success.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// One printable line: tabs expanded, control characters as blanks, in UTF-8.
std::string PrintableLine(const std::string& line) {
  std::string plain;
  for (char c : line) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      // Tabs pad to the next multiple of 8, counted in bytes before conversion: 3 bytes get 5
      // blanks, and 8 bytes get 8.
      plain.append(kTabWidth - plain.size() % kTabWidth, ' ');
    } else if (byte < 0x20 || byte == 0x7F) {
      if (c != '\r' && c != '\f') plain.push_back(' ');
    } else {
      plain.push_back(c);
    }
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return Cp1252ToUtf8(plain);
}

double Advance(cairo_t* cr, const char* text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  return extents.x_advance;
}

static_assert(kColumns * kPdfColumnWidth <= kPageWidth - 2 * kMargin);

// The monospaced family the report is set in.
const char* MonospacedFamily(cairo_t* cr) {
  for (const char* family : {"DejaVu Sans Mono", "monospace"}) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10.0);
    // A family counts as fixed-width when "i" and "M" advance within 0.01 points of each other; if
    // neither family qualifies, "monospace" is used anyway.
    if (std::fabs(Advance(cr, "i") - Advance(cr, "M")) < 0.01) return family;
  }
  return "monospace";
}

// The font size at which a column of `family` (in either weight) is at most
// kPdfColumnWidth wide.
double ColumnFontSize(cairo_t* cr, const char* family) {
  double widest = 0;
  for (cairo_font_weight_t weight : {CAIRO_FONT_WEIGHT_NORMAL, CAIRO_FONT_WEIGHT_BOLD}) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, weight);
    cairo_set_font_size(cr, 10.0);
    widest = std::max({widest, Advance(cr, "M"), Advance(cr, "W")});
  }
  // Advances scale linearly with size, so a widest advance of 6.0 at size 10 and a column width of
  // 5.4 give size 9.0. Both weights are measured so bold lines keep the same columns.
  return 10.0 * kPdfColumnWidth / widest;
}

// One page: which body and closing lines it carries.
struct Page {
  std::vector<const PdfLine*> lines;
};

// Lays the body and the closing block out on pages of `capacity` lines each.
std::vector<Page> Paginate(const PdfReport& report, int capacity) {
  std::vector<Page> pages(1);
  auto add = [&](const PdfLine* line) {
    if (static_cast<int>(pages.back().lines.size()) == capacity) pages.emplace_back();
    pages.back().lines.push_back(line);
  };
  for (const PdfLine& line : report.body) {
    // A line holding a form feed opens a new page, unless the current page is still empty.
    if (line.text.find('\f') != std::string::npos && !pages.back().lines.empty()) pages.emplace_back();
    add(&line);
  }
  if (!report.closing.empty()) {
    static const PdfLine kGap;
    const int used = static_cast<int>(pages.back().lines.size());
    const int needed = static_cast<int>(report.closing.size()) + (used > 0 ? 1 : 0);
    // The closing block moves whole to a new page when it and its gap overflow the current page
    // but it fits on one page. For example, with capacity 40 and 35 rows used, 6 closing lines
    // need 7 rows, so a new page starts.
    if (used > 0 && used + needed > capacity && static_cast<int>(report.closing.size()) <= capacity) {
      pages.emplace_back();
    } else if (used > 0) {
      add(&kGap);
    }
    for (const PdfLine& line : report.closing) add(&line);
  }
  return pages;
}

// Draws the report on the surface of `cr`.
void DrawReport(cairo_t* cr, const PdfReport& report) {
  const char* family = MonospacedFamily(cr);
  const double size = ColumnFontSize(cr, family);
  auto select = [&](bool bold) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
  };
  select(false);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  const double line_height = font.height;
  const double top = kMargin + font.ascent;
  // Lines per page: with a line height of 12, (595.28 − 72 − 12) / 12 = 42.6, which truncates to
  // 42.
  const int per_page = std::max(1, static_cast<int>((kPageHeight - 2 * kMargin - line_height) / line_height));
  const int fixed = static_cast<int>(report.heading.size() + report.column_heads.size());
  // The heading and column heads repeat on every page, so their rows come out of each page's
  // share; at least one body line per page is kept.
  const int capacity = std::max(1, per_page - fixed);

  const std::vector<Page> pages = Paginate(report, capacity);
  const std::string count = std::to_string(pages.size());
  auto show = [&](int row, const std::string& line, bool bold) {
    const std::string text = PrintableLine(line);
    // Empty text draws nothing, but the caller still advances the row, so blank lines keep their
    // space.
    if (text.empty()) return;
    select(bold);
    cairo_move_to(cr, kMargin, top + row * line_height);
    cairo_show_text(cr, text.c_str());
  };
  for (size_t number = 1; number <= pages.size(); ++number) {
    int row = 0;
    for (const std::string& line : report.heading) show(row++, line, true);
    for (const std::string& line : report.column_heads) show(row++, line, false);
    for (const PdfLine* line : pages[number - 1].lines) {
      if (line->emphasis == PdfEmphasis::kMarked) {
        select(true);
        // The mark goes two columns left of the text, inside the margin. Every emphasis other than
        // plain sets the line bold.
        cairo_move_to(cr, kMargin - 2 * kPdfColumnWidth, top + row * line_height);
        cairo_show_text(cr, kPdfMark);
      }
      show(row++, line->text, line->emphasis != PdfEmphasis::kPlain);
    }
    select(false);
    const std::string footer = "Pagina " + std::to_string(number) + " di " + count;
    // The footer is centred by its measured advance, on a baseline half a margin above the bottom
    // edge.
    cairo_move_to(cr, (kPageWidth - Advance(cr, footer.c_str())) / 2, kPageHeight - kMargin / 2);
    cairo_show_text(cr, footer.c_str());
    cairo_show_page(cr);
  }
}

}  // namespace

bool WriteReportPdf(const PdfReport& report, const std::string& path, std::string* error) {
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendToString, &pdf, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "datmove");
  if (!report.title.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, report.title.c_str());
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  DrawReport(cr, report);

  // Cairo errors are sticky, so reading the context's status once after drawing catches a failure
  // at any step. It has to be read before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(status);
    return false;
  }
  if (!WriteFileAtomic(path, pdf)) {
    if (error) *error = ErrorDescription(errno);
    return false;
  }
  return true;
}

bool WriteTextPdf(const std::vector<std::string>& lines, const std::string& path, std::string* error) {
  PdfReport report;
  report.body.reserve(lines.size());
  for (const std::string& line : lines) report.body.push_back({line, PdfEmphasis::kPlain});
  return WriteReportPdf(report, path, error);
}

bool OpenDocument(const std::string& path) {
  std::string host = HostPath(path).string();
  if (!PathExists(host)) return false;
  std::string viewer;
  if (const char* configured = std::getenv("DATMOVE_OPEN")) {
    viewer = configured;
  } else if (ProgramAvailable("xdg-open")) {
    viewer = "xdg-open";
  }
  // When neither DATMOVE_OPEN nor xdg-open is available, or DATMOVE_OPEN is empty, nothing is
  // opened and true is still returned.
  if (viewer.empty()) return true;
  return LaunchDetached(viewer, {host});
}

}  // namespace platform
