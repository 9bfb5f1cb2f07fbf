/*
 * Renders a DeclarationView in two forms from the same helpers. DeclarationText builds aligned
 * plain text in a string stream, while DeclarationPage builds an XHTML tree with pugixml and
 * serializes it. Both take their lines from Heading, RegisterLine, RecordTitle and EntryText, and
 * both convert code-page text to UTF-8 through Utf8. The legend for changed fields appears only
 * when AnyChanged finds one. The status marks come first, then one block per record, and "no
 * records" when the view holds none.
 */
#include "declaration_report.h"

#include <pugixml.hpp>

#include <cstdio>
#include <sstream>

#include "archive/file_utilities.h"
#include "platform/text.h"

namespace tools {
namespace {

constexpr const char* kChangedLegend = "* changed by a user since the transfer registered it";

// Maps the declaration type number to a word for the heading. Any value outside 1..4 reads as
// "unknown type".
const char* TypeName(int type) {
  switch (type) {
    case 1:
      return "ordinary";
    case 2:
      return "corrective";
    case 3:
      return "supplementary";
    case 4:
      return "amending";
    default:
      return "unknown type";
  }
}

// Control characters and bytes without a character have no place in a page (nor in
// XML): blanks.
std::string Utf8(const std::string& text) { return platform::Cp1252ToUtf8(archive::PrintableText(text)); }

std::string Heading(const DeclarationView& view) {
  std::string heading = "declaration " + view.number + "  " + view.code + "  type " + std::to_string(view.type) + " " +
                        TypeName(view.type);
  // The simulation part is added only when the view carries a simulation marker.
  if (!view.simulation.empty()) heading += "  simulation " + view.simulation;
  return heading;
}

std::string RegisterLine(const DeclarationView& view) {
  std::string line = "register " + view.register_path;
  // A missing register is reported before a read problem. A register that was found and parsed
  // shows only its path.
  if (!view.register_found) return line + " (none)";
  if (!view.register_problem.empty()) return line + " (cannot be read: " + view.register_problem + ")";
  return line;
}

std::string RecordTitle(const ShownRecord& record) {
  char number[8];
  // %03d pads to at least three digits, so table 12 prints as "table 012".
  std::snprintf(number, sizeof number, "%03d", record.table);
  std::string title = std::string("table ") + number;
  if (!record.table_name.empty()) title += " " + record.table_name;
  return title + ", module " + std::to_string(record.module);
}

std::string EntryText(const ShownField& field) {
  if (!field.entry) return "";
  std::string value = field.entry->value;
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return (value.empty() ? "" : value + " ") + "[" + field.entry->source + "]";
}

// Text padded with blanks to `width` characters (UTF-8 counted by characters).
std::string Padded(const std::string& utf8, size_t width) {
  // Characters are counted by skipping UTF-8 continuation bytes (10xxxxxx). "è" is two bytes but
  // one character, so "città" counts as five.
  size_t characters = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++characters;
  // Text already as wide as width, or wider, is returned unchanged, so a long value pushes the
  // later columns right instead of being cut.
  return characters >= width ? utf8 : utf8 + std::string(width - characters, ' ');
}

bool AnyChanged(const DeclarationView& view) {
  for (const ShownRecord& record : view.records)
    for (const ShownField& field : record.fields)
      if (field.changed) return true;
  return false;
}

// ---- The page ----

constexpr const char* kStyle =
    "body{font-family:sans-serif;font-size:10pt;margin:1.5em;color:#000}"
    "h1{font-size:14pt;margin:0 0 .3em}h2{font-size:11pt;margin:1.2em 0 .3em;page-break-after:avoid}"
    "p{margin:.2em 0}table{border-collapse:collapse;width:100%;page-break-inside:auto}"
    "th,td{border:1px solid #999;padding:2px 5px;text-align:left;vertical-align:top}"
    "th{background:#eee}td.num{text-align:right;width:3em}td.value{font-family:monospace}"
    "tr{page-break-inside:avoid}tr.changed td{background:#fde9c4;font-weight:bold}"
    "@media print{body{margin:0}}";

// Appends a child element with an optional class attribute and text node. Empty text yields an
// element with no children.
pugi::xml_node Element(pugi::xml_node parent, const char* name, const std::string& text = "",
                       const char* css_class = nullptr) {
  pugi::xml_node node = parent.append_child(name);
  if (css_class != nullptr) node.append_attribute("class").set_value(css_class);
  if (!text.empty()) node.append_child(pugi::node_pcdata).set_value(text.c_str());
  return node;
}

// Builds a header row of th cells, one per head. An empty head string gives an empty th.
void HeaderRow(pugi::xml_node table, std::initializer_list<const char*> heads) {
  pugi::xml_node row = Element(table, "tr");
  for (const char* head : heads) Element(row, "th", head);
}

}  // namespace

std::string DeclarationText(const DeclarationView& view) {
  std::ostringstream out;
  out << Utf8(Heading(view)) << "\n" << Utf8(RegisterLine(view)) << "\n";
  if (AnyChanged(view)) out << kChangedLegend << "\n";
  out << "\nstatus record\n";
  if (view.status.empty()) out << "  (none)\n";
  // Only the mark value passes through Utf8; the name and meaning are padded as they are.
  for (const StatusMark& mark : view.status)
    out << "  " << Padded(mark.name, 18) << Padded(mark.meaning, 38) << Utf8(mark.value) << "\n";
  for (const ShownRecord& record : view.records) {
    out << "\n" << Utf8(RecordTitle(record)) << "\n";
    for (const ShownField& field : record.fields) {
      char number[16];
      // %4d right-aligns the field number in four columns after the one-character change marker.
      std::snprintf(number, sizeof number, "%4d", field.number);
      std::string line = std::string(field.changed ? "*" : " ") + number + "  " + Padded(Utf8(field.description), 24) +
                         " " + Padded(field.type, 15) + " " + Padded(Utf8(field.value), 24);
      // Entry text is appended only for fields that have a register entry. Blanks left by the
      // padding of the last columns are then stripped before the line is written.
      if (field.entry) line += " " + Utf8(EntryText(field));
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out << line << "\n";
    }
  }
  // This comes after the status block, so a view without records still lists its status marks.
  if (view.records.empty()) out << "\nno records\n";
  return out.str();
}

std::string DeclarationPage(const DeclarationView& view) {
  pugi::xml_document document;
  // A doctype node with the value "html" serializes as <!DOCTYPE html>.
  document.append_child(pugi::node_doctype).set_value("html");
  pugi::xml_node html = document.append_child("html");
  html.append_attribute("xmlns").set_value("http://www.w3.org/1999/xhtml");
  html.append_attribute("lang").set_value("it");
  pugi::xml_node head = Element(html, "head");
  pugi::xml_node meta = Element(head, "meta");
  meta.append_attribute("charset").set_value("UTF-8");
  // The same heading serves as both the page title and the h1.
  Element(head, "title", Utf8(Heading(view)));
  Element(head, "style", kStyle);

  pugi::xml_node body = Element(html, "body");
  Element(body, "h1", Utf8(Heading(view)));
  Element(body, "p", Utf8(RegisterLine(view)));
  // The legend paragraph carries the class "changed", the same as the changed rows.
  if (AnyChanged(view)) Element(body, "p", kChangedLegend, "changed");

  Element(body, "h2", "status record");
  if (view.status.empty()) {
    Element(body, "p", "(none)");
  } else {
    pugi::xml_node table = Element(body, "table");
    HeaderRow(table, {"mark", "meaning", "value"});
    for (const StatusMark& mark : view.status) {
      pugi::xml_node row = Element(table, "tr");
      Element(row, "td", mark.name);
      Element(row, "td", mark.meaning);
      Element(row, "td", Utf8(mark.value), "value");
    }
  }
  for (const ShownRecord& record : view.records) {
    Element(body, "h2", Utf8(RecordTitle(record)));
    pugi::xml_node table = Element(body, "table");
    HeaderRow(table, {"", "field", "description", "type", "value", "register"});
    for (const ShownField& field : record.fields) {
      // Changed rows get the class "changed", which kStyle colours and sets in bold. Other rows
      // carry no class attribute.
      pugi::xml_node row = Element(table, "tr", "", field.changed ? "changed" : nullptr);
      Element(row, "td", field.changed ? "*" : "");
      // The number is written unpadded; the "num" class right-aligns it in a narrow cell.
      Element(row, "td", std::to_string(field.number), "num");
      Element(row, "td", Utf8(field.description));
      Element(row, "td", field.type);
      Element(row, "td", Utf8(field.value), "value");
      // EntryText is empty for fields without an entry, which gives an empty register cell.
      Element(row, "td", Utf8(EntryText(field)), "value");
    }
  }
  if (view.records.empty()) Element(body, "p", "no records");
  std::ostringstream out;
  // Written for a browser that reads the page as HTML as well as for XML tools: no XML
  // declaration before the DOCTYPE (UTF-8 is XML's default), and empty cells as
  // "<td></td>", since HTML takes "<td/>" for an opening tag only.
  document.save(out, "  ", pugi::format_default | pugi::format_no_empty_element_tags | pugi::format_no_declaration,
                pugi::encoding_utf8);
  return out.str();
}

}  // namespace tools
