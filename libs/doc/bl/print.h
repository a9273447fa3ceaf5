// The Blueprint printer: writes a `Document` as page text, or one element with its descendants as
// rows. What was read and not changed since prints back exactly as read (header lines, unedited
// rows with the comment and blank lines around them and the lines of their blocks, the lines after
// the last row, "bp:end" and the text after it, a missing final line break); what was built or
// changed in memory prints in one canonical form.
//
//   std::string text = pelm::doc::bl::print(page);
//   std::string rows;
//   pelm::doc::bl::print_element(*page.find(id), 0, rows);   // a selection's rows
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doc/model/document.h"

namespace pelm::doc::bl {

// The page text.
std::string print(const Document& doc);
// The same: the body of `print`.
std::string print_document(const Document& doc);

// Appends the element's block and all its descendants' blocks, rows indented two spaces per level
// from `depth`. Walks the tree without recursion.
void print_element(const Element& element, uint64_t depth, std::string& out);

// The element's canonical row, without indentation and line feed:
//   "00000000000000a1 r s(100,40) rd(4) \"Box\" // note"
std::string canonical_row(const Element& element);

// Appends one header key line: two spaces, the key, ":", and " " and the value's first line when
// that is not empty; the rest of a value that holds line feeds follows as written.
void header_line(std::string_view key, std::string_view value, std::string& out);

// Appends one line of an element's block at `depth`: indented, unless it is a comment or blank
// line (those keep their own indentation).
void continuation(std::string_view line, uint64_t depth, std::string& out);

}  // namespace pelm::doc::bl
