// Patches: how every edit of a design-system source text is expressed. An edit computes a few
// patches (a byte range of the old text and the text to put there) and `apply` builds the new
// text in one pass; everything outside the patched ranges stays byte for byte.
//
//   std::vector<Patch> ps{{{4, 5}, "2"}, {{10, 10}, "  // note"}};
//   Edit out = apply("x:  1\ny: 2\n", std::move(ps));  // "x:  2\ny: 2  // note\n"
//   if (!out) show(out.error().message);
//
// Patches that overlap are refused: the edit fails as a whole and the text stays as it was.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pelm::doc::ds {

// A byte range of a UTF-8 text: start inclusive, end exclusive.
struct SrcSpan {
  size_t start = 0;
  size_t end = 0;
  size_t size() const { return end - start; }
  friend bool operator==(const SrcSpan&, const SrcSpan&) = default;
};

// Replace `range` of the old text by `text`; an empty text deletes, an empty range inserts.
struct Patch {
  SrcSpan range;
  std::string text;
  friend bool operator==(const Patch&, const Patch&) = default;
};

// Why an edit of a source text was refused; one line, shown to the user as it stands.
struct EditError {
  std::string message;
  friend bool operator==(const EditError&, const EditError&) = default;
};

// The whole new source text of an edit, or why there is none.
using Edit = std::expected<std::string, EditError>;

// The message of an edit whose patches overlap (a fault of the edit, never of the file).
inline constexpr std::string_view OVERLAP_MESSAGE =
    "the edit's changes overlap; nothing was changed";

// The new text: the patches sorted stably by (start, end), exact repeats dropped, then applied in
// order. Two insertions at one position both apply, in the order given. A patch that starts
// before the end of the previous one, or reaches past the text, fails the whole edit with
// `OVERLAP_MESSAGE`. Patches must lie on character boundaries.
//
// `apply` is a function object rather than a function so that an unqualified call never finds
// std::apply through argument-dependent lookup.
struct ApplyPatches {
  Edit operator()(std::string_view src, std::vector<Patch> patches) const;
};
inline constexpr ApplyPatches apply{};

// The line break a file writes: "\r\n" when its first line feed follows a carriage return,
// otherwise (also without any line break) "\n".
std::string_view line_break(std::string_view src);

}  // namespace pelm::doc::ds
