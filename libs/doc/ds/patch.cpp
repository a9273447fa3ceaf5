// Applying patches, and the routines of `DsText` that choose where new text goes and what a
// removal takes with it.
#include "doc/ds/patch.h"

#include <algorithm>
#include <iterator>

#include "doc/ds/source_edit_internal.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

using internal::is_blank;

}  // namespace

Edit ApplyPatches::operator()(std::string_view src, std::vector<Patch> patches) const {
  std::stable_sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) {
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    return a.range.end < b.range.end;
  });
  patches.erase(std::unique(patches.begin(), patches.end()), patches.end());
  std::string out;
  out.reserve(src.size() + 64);
  size_t at = 0;
  for (const Patch& p : patches) {
    // Overlapping patches mean the edit would lose one of its own changes: refuse it whole
    // rather than report success for a text that lacks part of the edit.
    if (p.range.start < at || p.range.end < p.range.start || p.range.end > src.size())
      return std::unexpected(EditError{std::string(OVERLAP_MESSAGE)});
    out.append(src.substr(at, p.range.start - at));
    out += p.text;
    at = p.range.end;
  }
  out.append(src.substr(at));
  return out;
}

std::string_view line_break(std::string_view src) {
  size_t lf = src.find('\n');
  if (lf != std::string_view::npos && lf > 0 && src[lf - 1] == '\r') return "\r\n";
  return "\n";
}

Patch DsText::insert_line(const Stmt* anchor, std::string_view line) const {
  std::string br(line_break());
  if (anchor) {
    size_t pos = after_line(*anchor);
    return Patch{{pos, pos}, br + std::string(line)};
  }
  std::string text;
  if (!src_.empty() && src_.back() != '\n') text = br;
  text += line;
  text += br;
  return Patch{{src_.size(), src_.size()}, std::move(text)};
}

std::vector<Patch> DsText::cut(size_t start, size_t end) const {
  std::vector<Patch> out;
  size_t cursor = start;
  auto it = std::lower_bound(comments_.begin(), comments_.end(), start,
                             [](const SrcSpan& c, size_t p) { return c.end <= p; });
  for (; it != comments_.end() && it->start < end; ++it) {
    if (cursor < it->start) out.push_back({{cursor, it->start}, ""});
    cursor = std::max(cursor, it->end);
    if (src_.compare(it->start, 2, "//") == 0) {
      size_t lf = src_.find('\n', it->end);
      cursor = std::max(cursor, lf == std::string::npos ? src_.size() : lf + 1);
    }
  }
  if (cursor < end) out.push_back({{cursor, end}, ""});
  return out;
}

void DsText::replace(SrcSpan span, std::string_view text, std::vector<Patch>& out) const {
  std::vector<Patch> parts = cut(span.start, span.end);
  if (text.empty()) {
    out.insert(out.end(), parts.begin(), parts.end());
    return;
  }
  // The new text must not run into a neighbouring token ("{}c" set to #abcdef is not
  // "#abcdefc"): a space separates it where both sides could continue one token.
  auto joins = internal::continues_token;
  std::string padded;
  if (span.start > 0 && joins(src_[span.start - 1]) && joins(text.front())) padded = " ";
  padded += text;
  if (span.end < src_.size() && joins(src_[span.end]) && joins(text.back())) padded += ' ';
  text = padded;
  bool plain = parts.size() == 1 && parts[0].range == span;
  // The line break after a kept line comment goes with the code after it when nothing but a
  // comment or the line end follows the span: the comment then ends the new text's line instead
  // of leaving a blank line behind.
  if (!plain && !parts.empty() && parts.back().range.end == span.end &&
      parts.back().range.start > span.start && src_[parts.back().range.start - 1] == '\n' &&
      !trailing(span.end).is<Trailing::Code>()) {
    size_t br = parts.back().range.start - 1;
    if (br > 0 && src_[br - 1] == '\r') --br;
    auto c = std::lower_bound(comments_.begin(), comments_.end(), br,
                              [](const SrcSpan& s, size_t p) { return s.start < p; });
    if (c != comments_.begin() && std::prev(c)->end == br &&
        src_.compare(std::prev(c)->start, 2, "//") == 0)
      parts.back().range.start = br;
  }
  // Comments inside the replaced span stay, after the new text and a space.
  std::string first = std::string(text) + (plain ? "" : " ");
  if (!parts.empty() && parts[0].range.start == span.start)
    parts[0].text = std::move(first);
  else
    parts.insert(parts.begin(), Patch{{span.start, span.start}, std::move(first)});
  out.insert(out.end(), parts.begin(), parts.end());
}

void DsText::remove_items(std::span<const SrcSpan> items, std::span<const size_t> indices,
                          size_t close, std::vector<Patch>& out) const {
  if (indices.empty() || items.empty()) return;
  size_t n = items.size();
  bool multi_line = src(SrcSpan{items[0].start, std::max(close, items[0].start)}).find('\n') !=
                    std::string_view::npos;
  auto add = [&](std::vector<Patch> ps) { out.insert(out.end(), ps.begin(), ps.end()); };
  if (indices.size() == n && n > 1 && !multi_line) {
    add(cut(items[0].start, items[n - 1].end));
    return;
  }
  // The comma after an item and before the next one, outside comments.
  auto comma_after = [&](size_t i) {
    size_t limit = i + 1 < n ? items[i + 1].start : close;
    return find_outside_comments(',', items[i].end, limit);
  };
  for (size_t r = 0; r < indices.size();) {
    size_t a = indices[r], b = a;
    while (r + 1 < indices.size() && indices[r + 1] == b + 1) b = indices[++r];
    ++r;
    if (multi_line) {
      std::vector<SrcSpan> lines;
      for (size_t i = a; i <= b; ++i)
        if (auto l = own_lines(items[i])) lines.push_back(*l);
      if (lines.size() == b - a + 1) {
        for (const SrcSpan& l : lines) out.push_back({l, ""});
        // The item before the run is now the last: its comma would trail it, which a list
        // (and a modes declaration) does not accept.
        if (b == n - 1 && a > 0)
          if (auto comma = comma_after(a - 1)) out.push_back({{*comma, *comma + 1}, ""});
        continue;
      }
    }
    if (b == n - 1) {
      if (a > 0) {
        size_t from = comma_after(a - 1).value_or(items[a - 1].end);
        add(cut(from, items[b].end));
      } else {
        size_t end = items[b].end, p = end;
        while (p < src_.size() && (is_blank(src_[p]) || src_[p] == ',')) ++p;
        bool open_tail =
            src(SrcSpan{end, std::max(close, end)}).find('\n') != std::string_view::npos ||
            comment_in(end, close);
        add(cut(items[a].start, open_tail ? p : close));
      }
    } else {
      add(cut(items[a].start, items[b + 1].start));
    }
  }
}

SrcSpan DsText::removal_range(const Stmt& stmt) const {
  size_t line = line_start(stmt.span.start);
  size_t e = eol(stmt.span.end);
  for (size_t i = line; i < stmt.span.start; ++i)
    if (!is_blank(src_[i])) return stmt.span;
  // Statements are in source order and never overlap: only the neighbours can share the line.
  auto it = std::lower_bound(stmts_.begin(), stmts_.end(), stmt.span.start,
                             [](const Stmt& s, size_t p) { return s.span.start < p; });
  if (it != stmts_.begin() && std::prev(it)->span.end > line) return stmt.span;
  if (it != stmts_.end() && it->span.start == stmt.span.start) ++it;
  if (it != stmts_.end() && it->span.start < e) return stmt.span;
  SrcSpan range{line, e < src_.size() ? e + 1 : src_.size()};
  std::string_view before = std::string_view(src_).substr(0, line);
  bool blank_above = before.ends_with("\n\n") || before.ends_with("\n\r\n");
  std::string_view after = std::string_view(src_).substr(range.end);
  bool blank_below = after.starts_with("\n") || after.starts_with("\r\n");
  if (blank_above && (blank_below || range.end == src_.size())) {
    range.start = line - 1;
    if (range.start > 0 && src_[range.start - 1] == '\r') --range.start;
  }
  return range;
}

std::vector<Patch> DsText::remove(const NameMatcher& accept) const {
  std::vector<Patch> out;
  for (const Stmt& s : stmts_)
    if (const std::string* n = s.name(); n && accept(*n)) out.push_back({removal_range(s), ""});
  return out;
}

}  // namespace pelm::doc::ds
