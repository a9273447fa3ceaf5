// The design file container: one text file ("vyx:v1") that holds every page of a design.
//
//   vyx:v1
//   current 0123456789abcdef
//   === page 0123456789abcdef "Home"
//   <the page's Blueprint text>
//   === page "About"
//   <the page's Blueprint text>
//
// The "current" line names the page that was shown; each section is a header line (an optional
// 16-digit id, then the page name as a compact JSON string) followed by the page's Blueprint text,
// kept byte for byte. A design of one page named like its file is written as the bare Blueprint
// text, so a plain Blueprint file is also a design file.
//
//   auto c = container::parse(text, "Poster");   // the file's stem names a bare page
//   if (!c) show(c.error());
//   auto out = container::print(*c, "Poster.vyx");
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/project/page_id.h"

namespace pelm::editor::project {

struct Section {
  std::optional<PageId> id;
  std::string name;
  std::string body;  // the page's text as it stood between two headers, line ends included

  friend bool operator==(const Section&, const Section&) = default;
};

struct Container {
  std::optional<PageId> current;
  std::vector<Section> sections;  // file order, which is page order

  friend bool operator==(const Container&, const Container&) = default;
};

namespace container {

// Whether the first line of `text` (after an optional UTF-8 byte-order mark, up to the first
// "\n", a "\r" before it dropped, trailing white space removed) is exactly "vyx:v1". Leading
// white space is kept and the comparison is case-sensitive; the empty text is not a container.
bool is_container(std::string_view text);

// Whether a line of `body` begins with "=== page ": such a line would read back as a page header.
bool has_header_line(std::string_view body);

// Reads a design file. A text that is not a container is one page named `page_name` holding the
// whole text (after a byte-order mark). Fails with "a design file with no pages" or
// "line <n>: a page's name is not a quoted string (<reason>)"; nothing partial is returned.
std::expected<Container, std::string> parse(std::string_view text, std::string_view page_name);

// The text of a design file named `file_name` (the target's last path component). One page named
// exactly like the file's stem is written bare, unless its text would itself read as a container
// or lose a leading byte-order mark; everything else is written as a full container, adding one
// "\n" to a body that is empty or lacks a final line end.
//
// Fails with `page "<name>" has a line that begins with "=== page " and cannot be stored in a
// design file` when a page's text holds a line that would read back as a header, so that a save
// refuses rather than writing a file that reads back differently.
std::expected<std::string, std::string> print(const Container& c, std::string_view file_name);

}  // namespace container
}  // namespace pelm::editor::project
