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

// Selects the monospaced face at the size where a column is kPdfColumnWidth wide.
void SelectFont(cairo_t* cr) {
  for (const char* family : {"DejaVu Sans Mono", "monospace"}) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10.0);
    if (std::fabs(Advance(cr, "i") - Advance(cr, "M")) < 0.01) break;
  }
  cairo_set_font_size(cr, 10.0);
  double widest = std::max(Advance(cr, "M"), Advance(cr, "W"));
  cairo_set_font_size(cr, 10.0 * kPdfColumnWidth / widest);
}

void DrawFooter(cairo_t* cr, int page) {
  std::string footer = "Pagina " + std::to_string(page);
  double width = Advance(cr, footer.c_str());
  cairo_move_to(cr, (kPageWidth - width) / 2, kPageHeight - kMargin / 2);
  cairo_show_text(cr, footer.c_str());
}

}  // namespace

bool WriteTextPdf(const std::vector<std::string>& lines, const std::string& path, std::string* error) {
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendToString, &pdf, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "datmove");
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  SelectFont(cr);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  double line_height = font.height;
  double top = kMargin + font.ascent;
  int per_page = static_cast<int>((kPageHeight - 2 * kMargin - line_height) / line_height);
  if (per_page < 1) per_page = 1;

  int page = 1;
  int row = 0;
  auto next_page = [&] {
    DrawFooter(cr, page);
    cairo_show_page(cr);
    ++page;
    row = 0;
  };
  for (const std::string& line : lines) {
    if (line.find('\f') != std::string::npos && row > 0) next_page();
    if (row == per_page) next_page();
    std::string text = PrintableLine(line);
    if (!text.empty()) {
      cairo_move_to(cr, kMargin, top + row * line_height);
      cairo_show_text(cr, text.c_str());
    }
    ++row;
  }
  DrawFooter(cr, page);
  cairo_show_page(cr);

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

bool OpenDocument(const std::string& path) {
  std::string host = HostPath(path).string();
  if (!PathExists(host)) return false;
  std::string viewer;
  if (const char* configured = std::getenv("DATMOVE_OPEN")) {
    viewer = configured;
  } else if (ProgramAvailable("xdg-open")) {
    viewer = "xdg-open";
  }
  if (viewer.empty()) return true;
  return LaunchDetached(viewer, {host});
}

}  // namespace platform
