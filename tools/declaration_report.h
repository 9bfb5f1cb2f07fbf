// A declaration as read by ReadDeclarationView, written for people: as plain text for a
// terminal, or as one printable XHTML page. Both are UTF-8.
#pragma once

#include <string>

#include "declaration_view.h"

namespace tools {

// The text form: a heading with the declaration and its register, the status record's
// marks by name, then one block per record (table, module) with a line per field:
// number, description, type, value and the register entry ("value [CTB]"). A line of a
// field changed since its registration starts with "*".
std::string DeclarationText(const DeclarationView& view);

// The same as one self-contained XHTML document (well-formed XML, style inline in the
// head; no script, no outside stylesheet, font or image). Changed fields carry the class
// "changed".
std::string DeclarationPage(const DeclarationView& view);

}  // namespace tools
