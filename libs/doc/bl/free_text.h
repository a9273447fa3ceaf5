// Checks of the model's free-text slots: whatever a slot holds must print to page text that reads
// back to the same model, or be refused where it is set. One check per slot (trailing comments,
// comment lines, header keys and values, the design-system name, handles, names, labels), one check
// of a whole element or page, a printer that refuses a page it could not print faithfully, and the
// setters that editing code uses instead of writing the slots directly.
//
//   if (auto ok = bl::check_comment("two\nlines"); !ok) show(ok.error().message);
//   if (auto set = bl::set_handle(element, "card-1"); !set) show(set.error().message);
//   auto text = bl::print_checked(page);   // the page text, or why it cannot be written
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "doc/model/document.h"

namespace pelm::doc::bl {

// Why a value cannot go into a slot, as a sentence for the user.
struct SlotError {
  std::string message;
};
using SlotCheck = std::expected<void, SlotError>;

// The text of a trailing "//" comment: not empty, no line break, no white space at either end.
SlotCheck check_comment(std::string_view text);
// The text of a trailing "--" comment: no line break, no white space at its end.
SlotCheck check_dash_comment(std::string_view text);
// A comment or blank line kept above a row, in a block or after the last row: one line that reads
// as a comment line ("//", "--", "# " or "#" after the indentation, or blank).
SlotCheck check_comment_line(std::string_view line);
// A header key: not empty, no colon or line break, no white space at either end, not read as a
// continuation line ("-" and a blank).
SlotCheck check_header_key(std::string_view key);
// A header value: its later lines (after line feeds) each continue the value, beginning with more
// than two spaces or with "-" and a blank, and not blank; no line ends with a carriage return.
SlotCheck check_header_value(std::string_view value);
// The page's design-system name: not empty, one line, no white space at either end.
SlotCheck check_design_system(std::string_view name);
// A handle (written "#name"): ASCII letters, digits, "_", "-" and "." only, and not an id's 16 hex
// digits.
SlotCheck check_handle(std::string_view name);
// A layer name (written quoted): any text that the quoted form gives back unchanged.
SlotCheck check_name(std::string_view name);
// A component property, value or axis name: any text that its written form gives back unchanged.
SlotCheck check_label(std::string_view label);

// Every number of one element (not its children) is finite; only a value known by its design
// token alone may hold NaN. Numbers read from text are always finite; commands that set numbers
// use this to refuse NaN and the infinities, which would print as text that does not read back.
SlotCheck check_numbers(const Element& element);
// Every free-text slot and number of one element (not its children), and that it carries at most
// one trailing comment. The message names the element's id.
SlotCheck check_element(const Element& element);
// The header, every element of the page and the lines after the last row.
SlotCheck check_document(const Document& doc);
// The page text, or the first reason the page cannot be written so that it reads back the same.
std::expected<std::string, SlotError> print_checked(const Document& doc);

// Setters for editing code: each checks the value, then changes the element through its edit hook
// (or the header), and leaves everything unchanged when the value is refused. An absent value
// clears the slot.
SlotCheck set_comment(Element& element, std::optional<std::string> text);
SlotCheck set_dash_comment(Element& element, std::optional<std::string> text);
SlotCheck set_handle(Element& element, std::optional<std::string> name);
SlotCheck set_name(Element& element, std::optional<std::string> name);
// Sets the value of the last header pair with this key, or appends a pair; the typed fields
// follow the pairs as when the header is read.
SlotCheck set_header_value(CanvasHeader& header, std::string_view key, std::string value);
// Sets the design-system name and the header pair that carries it.
SlotCheck set_design_system(CanvasHeader& header, std::optional<std::string> name);

}  // namespace pelm::doc::bl
