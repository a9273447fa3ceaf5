/*
 * Puts a page through two trips and reports the first that fails. The text is read and printed
 * untouched, then everything is marked edited, printed in canonical form and read again. Texts are
 * compared before documents because a text difference gives a line number; the walk over both
 * element trees serves the case where the texts agree and the values do not.
 */
#include "doc/bl/roundtrip.h"

#include <vector>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"

namespace pelm::doc::bl {
namespace {

// The views point into `text`, which must outlive them. A final line feed yields one more, empty
// line, so "a\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// The first line where two texts differ; a missing line shows as "<end of text>".
std::optional<RoundTripFault> first_difference(std::string stage, std::string_view expected,
                                               std::string_view actual) {
  if (expected == actual) return std::nullopt;
  const auto a = lines_of(expected);
  const auto b = lines_of(actual);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const bool in_a = i < a.size();
    const bool in_b = i < b.size();
    if (in_a && in_b && a[i] == b[i]) continue;
    return RoundTripFault{std::move(stage), i + 1, in_a ? std::string(a[i]) : "<end of text>",
                          in_b ? std::string(b[i]) : "<end of text>"};
  }
  return RoundTripFault{std::move(stage), a.size(), "<same lines>", "<same lines>"};
}

// The text without the carriage returns that stand right before line feeds: the one thing the
// reader does not keep.
std::string without_cr_before_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t crs = 0;  // carriage returns held back until we know what follows them
  for (char c : text) {
    if (c == '\r') {
      ++crs;
      continue;
    }
    // Any character but a line feed releases the held returns: "a\r\r\nb\rc" becomes "a\nb\rc".
    if (c != '\n') out.append(crs, '\r');
    crs = 0;
    out += c;
  }
  // Returns at the very end have no line feed after them, so they stay.
  out.append(crs, '\r');
  return out;
}

// Where two documents first differ, as the debug text of both sides.
RoundTripFault document_difference(const Document& a, const Document& b, std::string_view printed) {
  RoundTripFault fault{"canonical", 0, "", ""};
  if (!(a.header == b.header)) {
    fault.expected = debug_text(a.header);
    fault.actual = debug_text(b.header);
    return fault;
  }
  // The root counts must agree before the loop below, which indexes `b.roots` by the positions of
  // `a.roots`.
  if (a.trailing != b.trailing || a.has_end != b.has_end || a.tail != b.tail ||
      a.no_final_newline != b.no_final_newline || a.roots.size() != b.roots.size()) {
    fault.expected = "page ending or top-level count differs";
    fault.actual = fault.expected;
    return fault;
  }
  std::vector<std::pair<const Element*, const Element*>> stack;
  // Pushing in reverse makes the first root come off first, and the same holds for children, so
  // the fault names the first differing element in document order.
  for (size_t i = a.roots.size(); i-- > 0;) stack.push_back({&a.roots[i], &b.roots[i]});
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // Children are left to their own turn on the stack; equal counts keep the indexing of
    // `y->children` in range.
    if (!same(x->own_fields(), y->own_fields()) || x->children.size() != y->children.size()) {
      fault.expected = debug_text(*x);
      fault.actual = debug_text(*y);
      // The line of the element's row in the printed page.
      const std::string row = canonical_row(*x);
      const auto lines = lines_of(printed);
      for (size_t i = 0; i < lines.size(); ++i) {
        // Matching the end of the line allows for text before the row. The first match wins, so
        // equal rows share the earliest line.
        if (lines[i].ends_with(row)) {
          fault.line = i + 1;
          break;
        }
      }
      return fault;
    }
    for (size_t i = x->children.size(); i-- > 0;)
      stack.push_back({&x->children[i], &y->children[i]});
  }
  fault.expected = "<documents differ>";
  fault.actual = fault.expected;
  return fault;
}

}  // namespace

std::string RoundTripFault::to_string() const {
  if (stage == "read") return "does not read: " + actual;
  return stage + ": line " + std::to_string(line) + "\n  expected: " + expected +
         "\n  actual:   " + actual;
}

void mark_all_edited(Document& doc) {
  doc.header.lines.reset();
  doc.walk_mut([](Element& e) { e.edit([](Element&) {}); });
}

std::optional<RoundTripFault> check_round_trip(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return RoundTripFault{"read", doc.error().line, "", doc.error().to_string()};

  // Must run before the marking below, after which the page no longer prints from its retained
  // text.
  if (auto diff = first_difference("verbatim", without_cr_before_lf(text), print(*doc)))
    return diff;

  mark_all_edited(*doc);
  const std::string printed = print(*doc);
  auto again = parse(printed);
  if (!again) {
    const auto lines = lines_of(printed);
    const uint64_t line = again.error().line;
    // A line of 0 wraps round in the unsigned subtraction and fails the bound, giving an empty
    // text.
    return RoundTripFault{"canonical read", line,
                          line - 1 < lines.size() ? std::string(lines[line - 1]) : "",
                          again.error().to_string()};
  }
  // The second document is marked too, so that its print below is canonical as well and compares
  // like with like.
  mark_all_edited(*again);
  if (*again == *doc) return std::nullopt;
  if (auto diff = first_difference("canonical", printed, print(*again))) return diff;
  return document_difference(*doc, *again, printed);
}

}  // namespace pelm::doc::bl
