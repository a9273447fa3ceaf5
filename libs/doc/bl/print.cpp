#include "doc/bl/print.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "doc/bl/internal/append.h"
#include "doc/bl/kind.h"
#include "doc/bl/parse.h"
#include "doc/bl/props.h"
#include "doc/bl/refs.h"
#include "doc/bl/stack.h"
#include "doc/bl/text.h"
#include "doc/bl/vector.h"

namespace pelm::doc::bl {
namespace {

constexpr std::array<HeaderField, HEADER_FIELD_COUNT> HEADER_FIELDS{
    HeaderField::BackgroundEnabled, HeaderField::BackgroundColor, HeaderField::Gen,
    HeaderField::BlackboardColor, HeaderField::DesignSystem};

void indent(uint64_t depth, std::string& out) {
  out.append(2 * depth, ' ');
}

// Appends the indentation of `depth`, the line and a line feed, with one check of the room left:
// the printer writes most of a page through here.
void indented_line(std::string_view line, uint64_t depth, std::string& out) {
  const size_t at = out.size();
  const size_t pad = 2 * depth;
  const size_t end = at + pad + line.size() + 1;
  out.resize_and_overwrite(end, [&](char* p, size_t) {
    p += at;
    std::memset(p, ' ', pad);
    std::memcpy(p + pad, line.data(), line.size());
    p[pad + line.size()] = '\n';
    return end;
  });
}

bool same_typed(const CanvasHeader& a, const CanvasHeader& b) {
  return a.background_enabled == b.background_enabled && a.background_color == b.background_color &&
         a.gen == b.gen && a.blackboard_color == b.blackboard_color &&
         a.design_system == b.design_system;
}

// The header lines as read, when reading them again gives the header the document has now.
bool header_as_read(const CanvasHeader& h) {
  if (!h.lines) return false;
  std::vector<std::string_view> lines;
  lines.reserve(h.lines->size() + 1);
  lines.emplace_back("bp:v1");
  for (const std::string& l : *h.lines) lines.emplace_back(l);
  CanvasHeader again;
  auto end = parse_header(lines, 1, again);
  return end && *end == lines.size() && same_typed(again, h) && again.extra == h.extra;
}

void canonical_header(const CanvasHeader& h, std::string& out) {
  out += "canvas:\n";
  // The last pair of each typed key group carries that field.
  std::array<std::optional<size_t>, HEADER_FIELD_COUNT> last{};
  for (size_t i = 0; i < h.extra.size(); ++i) {
    for (size_t f = 0; f < HEADER_FIELD_COUNT; ++f) {
      const auto keys = header_field_keys(HEADER_FIELDS[f]);
      if (std::find(keys.begin(), keys.end(), h.extra[i].first) != keys.end()) last[f] = i;
    }
  }
  for (size_t i = 0; i < h.extra.size(); ++i) {
    const auto& [key, value] = h.extra[i];
    std::optional<std::string> replaced;
    for (size_t f = 0; f < HEADER_FIELD_COUNT; ++f) {
      if (last[f] != i || header_field_reads(h, HEADER_FIELDS[f], value)) continue;
      replaced = header_field_value(h, HEADER_FIELDS[f]);
    }
    header_line(key, replaced ? *replaced : value, out);
  }
  for (size_t f = 0; f < HEADER_FIELD_COUNT; ++f) {
    if (last[f]) continue;
    if (auto v = header_field_value(h, HEADER_FIELDS[f]))
      header_line(header_field_keys(HEADER_FIELDS[f])[0], *v, out);
  }
  out += "---\n";
}

// About how long the page text will be: a typical row's length for each element, indented.
// Reserving it spares the text most of its regrowth (a copy and fresh pages at every doubling)
// on large pages; the rows' own texts are not visited, as that would cost a cache miss each.
size_t estimated_size(const Document& doc) {
  constexpr size_t TYPICAL_ROW = 112;
  size_t n = 64;
  std::vector<std::pair<const Element*, size_t>> stack;
  for (const Element& root : doc.roots) stack.emplace_back(&root, 0);
  while (!stack.empty()) {
    const auto [e, depth] = stack.back();
    stack.pop_back();
    n += 2 * depth + 1 + TYPICAL_ROW;
    // Each child's children list is read when it is taken from the stack: asking for all of a
    // block's children at once lets those misses overlap.
    for (const Element& c : e->children) {
      __builtin_prefetch(&c.children);
      stack.emplace_back(&c, depth + 1);
    }
  }
  return n;
}

// Buffers reused from row to row while rows are printed.
struct RowScratch {
  std::string added;  // the items of the canonical pass, each after a blank
};

void append_canonical_row(const Element& e, std::string& out, RowScratch& scratch);

// A block being written: the element, its depth, how many children have been started and inner
// lines written, and whether it printed from its retained text (its inner lines then interleave
// with its children where they stood).
struct OpenRow {
  const Element* element;
  uint64_t depth;
  uint64_t next_child;
  uint64_t next_inner;
  bool as_read;
};

// Whether the next inner line of an as-read block is due after `next_child` children.
bool inner_due(const Element& e, uint64_t index, uint64_t children_started) {
  return index >= e.rare->inner_line_pos.size() || e.rare->inner_line_pos[index] <= children_started;
}

// Most elements have no rare block and so no inner lines: the caller checks that first, sparing
// the call.
[[gnu::noinline]] void write_inner_due(OpenRow& row, std::string& out) {
  const Element& e = *row.element;
  while (row.next_inner < e.rare->inner_lines.size() && inner_due(e, row.next_inner, row.next_child)) {
    continuation(e.rare->inner_lines[row.next_inner++], row.depth + 1, out);
  }
}

// Sorts region numbers, or (region, entry) pairs packed as region << 32 | entry; the rows of a page
// that was read hold them in order already, and then this costs one pass.
void sort_packed(std::vector<uint64_t>& v) {
  if (!std::ranges::is_sorted(v)) std::ranges::sort(v);
}

// The first place in sorted `v` whose value is not below `value`, found from `at`, the answer for
// an earlier value: one step while values are asked for in order, as the groups of a page that was
// read are, and a binary search otherwise.
size_t seek_sorted(const std::vector<uint64_t>& v, size_t at, uint64_t value) {
  if (at < v.size() && v[at] < value) ++at;
  if ((at < v.size() && v[at] < value) || (at > 0 && v[at - 1] >= value)) {
    at = static_cast<size_t>(std::ranges::lower_bound(v, value) - v.begin());
  }
  return at;
}

// The continuation rows of a canonically printed element, before its children. Comment groups
// are matched to region fills through sorted lists of region numbers (no hash table and no list
// per region), so an element with many region fills prints in time n log n at worst and linear
// when its rows are in region order, as they are when read.
void canonical_continuations(const Element& e, uint64_t depth, std::string& out) {
  const ElementRare& rare = *e.rare;
  for (const std::string& l : rare.continuation_comments) continuation(l, depth, out);
  const auto* vec = e.kind.get_if<ElementKind::Vector>();
  const auto* fills = vec ? &vec->network->region_fills : nullptr;
  const auto& anchored = rare.anchored_comments;
  // The groups anchored to a region that has a row, as region << 32 | entry, sorted: a region's
  // groups sit together in entry order. Filled only when there are groups.
  std::vector<uint64_t> groups;
  if (!anchored.empty()) {
    std::vector<uint64_t> regions;
    if (fills) {
      regions.reserve(fills->size());
      for (const auto& f : *fills) regions.push_back(f.first);
      sort_packed(regions);
    }
    size_t at = 0;  // where the last group's region is or would be in `regions`
    for (size_t i = 0; i < anchored.size(); ++i) {
      const auto& [anchor, lines] = anchored[i];
      const auto* r = anchor.get_if<ContinuationAnchor::Region>();
      if (r) at = seek_sorted(regions, at, r->region);
      // Comment groups whose row no longer exists still print, in their order.
      const bool orphan = r ? at == regions.size() || regions[at] != r->region : e.spans.empty();
      if (orphan) {
        for (const std::string& l : lines) continuation(l, depth, out);
      } else if (r) {
        groups.push_back(uint64_t{r->region} << 32 | i);
      }
    }
    sort_packed(groups);
  }
  if (fills) {
    // While the fills come in region order a cursor finds each region's groups; otherwise a
    // binary search does.
    size_t cursor = 0;
    for (const auto& [region, layers] : *fills) {
      // The first fill of a region takes its groups; a later fill of the same region prints alone.
      const uint64_t first = uint64_t{region} << 32;
      if ((cursor < groups.size() && groups[cursor] < first) ||
          (cursor > 0 && groups[cursor - 1] >= first)) {
        cursor = static_cast<size_t>(std::ranges::lower_bound(groups, first) - groups.begin());
      }
      while (cursor < groups.size() && groups[cursor] >> 32 == region) {
        const uint64_t g = groups[cursor];
        // A taken group's entry becomes the region's last value, which names no entry.
        if ((g & 0xffffffffu) != 0xffffffffu) {
          for (const std::string& l : anchored[g & 0xffffffffu].second) continuation(l, depth, out);
          groups[cursor] = first | 0xffffffffu;
        }
        ++cursor;
      }
      indent(depth, out);
      internal::append_region_fill_row(out, region, layers);
      out += '\n';
    }
  }
  if (!e.spans.empty()) {
    for (const auto& [a, lines] : anchored) {
      if (a.is<ContinuationAnchor::Spans>()) {
        for (const std::string& l : lines) continuation(l, depth, out);
      }
    }
    indent(depth, out);
    internal::append_spans_row(out, e.spans);
    out += '\n';
  }
}

// Appends the element's own lines and gives its open block.
OpenRow open(const Element& e, uint64_t depth, std::string& out, RowScratch& scratch) {
  if (e.rare.stored()) {
    for (const std::string& c : e.rare->comments_before) {
      out += c;
      out += '\n';
    }
  }
  OpenRow row{&e, depth, 0, 0, false};
  if (e.source && !e.edited) {
    indented_line(*e.source, depth, out);
    row.as_read = true;
    if (e.rare.stored()) write_inner_due(row, out);
  } else {
    indent(depth, out);
    append_canonical_row(e, out, scratch);
    out += '\n';
    canonical_continuations(e, depth + 1, out);
  }
  return row;
}

// The walk over a large page is bound by memory latency, not by copying: each element is read at
// a few fixed places (its rare block, keys, children, row text and edited flag sit together at the
// end of the element) and then its row block behind a pointer. So the printer asks for memory two
// steps ahead. When a block opens, the part of each child the walk reads is requested at once
// (its address is known without a load); when a child is printed, the row blocks of the next two
// siblings are requested, their elements being on the way by then.
void prefetch_element(const Element& e) {
  __builtin_prefetch(&e.rare);
  __builtin_prefetch(&e.edited);
}

void prefetch_children(const Element& e) {
  for (const Element& c : e.children) prefetch_element(c);
}

// Starts loading an element's retained row (one block: its length and characters) and its rare
// block, where comment lines and inner lines live.
void prefetch_row(const Element& e) {
  if (e.source) __builtin_prefetch(e.source.block());
  if (e.rare.stored()) __builtin_prefetch(&*e.rare);
}

// A row printed canonically reads the whole element and its keys. While the rows come out
// canonically (judged by the last one, as edits come in runs), the next sibling is loaded whole;
// a row printed as read needs none of that, and loading it would only take memory bandwidth.
void prefetch_whole(const Element& e) {
  const char* p = reinterpret_cast<const char*>(&e);
  for (size_t at = 0; at < sizeof(Element); at += 64) __builtin_prefetch(p + at);
  __builtin_prefetch(p + sizeof(Element) - 1);
  if (!e.keys.empty()) __builtin_prefetch(e.keys.block());
}

}  // namespace

void header_line(std::string_view key, std::string_view value, std::string& out) {
  out += "  ";
  out += key;
  out += ':';
  const size_t nl = value.find('\n');
  const std::string_view first = value.substr(0, nl);
  if (!first.empty()) {
    out += ' ';
    out += first;
  }
  out += '\n';
  if (nl != std::string_view::npos) {
    out += value.substr(nl + 1);
    out += '\n';
  }
}

void continuation(std::string_view line, uint64_t depth, std::string& out) {
  if (!is_comment_line(line)) indent(depth, out);
  out += line;
  out += '\n';
}

namespace {

void append_canonical_row(const Element& e, std::string& out, RowScratch& scratch) {
  const ElementRare& rare = *e.rare;
  if (rare.override_target) {
    out += "override(";
    internal::append_target(out, *rare.override_target);
    out += ')';
  } else {
    internal::append_id(out, e.id);
  }
  const bool typo_word = std::ranges::any_of(e.keys, [](std::string_view k) { return k == "typo"; });
  const size_t before_head = out.size();
  out += ' ';
  internal::append_kind_head(out, e.kind, !typo_word, rare.empty_parens);
  if (out.size() == before_head + 1) out.resize(before_head);

  // The row's own keys in their order, written in place, then every canonical key not yet
  // printed, placed before the name and handle of the row (moving only what follows them).
  PropCursor cursor;
  std::string& added = scratch.added;
  added.clear();
  std::optional<size_t> insert_at;
  for (const std::string_view key : e.keys) {
    if (!insert_at && (key == "#" || key == "name")) insert_at = out.size();
    const size_t mark = out.size();
    out += ' ';
    if (!cursor.emit_to(e, key, true, out)) out.resize(mark);
  }
  for (uint64_t candidates = canonical_candidates(e); candidates != 0;
       candidates &= candidates - 1) {
    const auto index = static_cast<size_t>(std::countr_zero(candidates));
    const bool repeats = is_repeating_key(index);
    for (;;) {
      const size_t mark = added.size();
      added += ' ';
      if (!cursor.emit_to(e, index, false, added)) {
        added.resize(mark);
        break;
      }
      if (!repeats) break;
    }
  }
  if (!insert_at) {
    out += added;
  } else if (!added.empty()) {
    out.insert(*insert_at, added);
  }
  if (rare.comment) {
    out += " // ";
    out += *rare.comment;
  }
  if (rare.dash_comment) {
    out += " -- ";
    out += *rare.dash_comment;
  }
}

}  // namespace

std::string canonical_row(const Element& e) {
  std::string out;
  RowScratch scratch;
  append_canonical_row(e, out, scratch);
  return out;
}

namespace {

void print_tree(const Element& element, uint64_t depth, std::string& out, RowScratch& scratch) {
  std::vector<OpenRow> stack;
  prefetch_children(element);
  stack.push_back(open(element, depth, out, scratch));
  bool canonical = !stack.back().as_read;
  while (!stack.empty()) {
    OpenRow& top = stack.back();
    if (top.next_child < top.element->children.size()) {
      const auto& siblings = top.element->children;
      const Element& child = siblings[top.next_child++];
      if (top.next_child < siblings.size()) {
        prefetch_row(siblings[top.next_child]);
        prefetch_children(siblings[top.next_child]);
        if (canonical) prefetch_whole(siblings[top.next_child]);
      }
      if (top.next_child + 1 < siblings.size()) prefetch_row(siblings[top.next_child + 1]);
      if (!child.children.empty()) {
        prefetch_children(child);
        prefetch_row(child.children[0]);
        if (canonical) prefetch_whole(child.children[0]);
      }
      const uint64_t child_depth = top.depth + 1;
      stack.push_back(open(child, child_depth, out, scratch));
      canonical = !stack.back().as_read;
      continue;
    }
    if (top.as_read && top.element->rare.stored()) {
      const Element& e = *top.element;
      while (top.next_inner < e.rare->inner_lines.size())
        continuation(e.rare->inner_lines[top.next_inner++], top.depth + 1, out);
    }
    stack.pop_back();
    if (!stack.empty() && stack.back().as_read && stack.back().element->rare.stored()) {
      write_inner_due(stack.back(), out);
    }
  }
}

}  // namespace

void print_element(const Element& element, uint64_t depth, std::string& out) {
  RowScratch scratch;
  print_tree(element, depth, out, scratch);
}

std::string print_document(const Document& doc) {
  std::string out = "bp:v1\n";
  if (header_as_read(doc.header)) {
    for (const std::string& l : *doc.header.lines) {
      out += l;
      out += '\n';
    }
  } else {
    canonical_header(doc.header, out);
  }
  RowScratch scratch;
  out.reserve(estimated_size(doc));
  for (const Element& root : doc.roots) print_tree(root, 0, out, scratch);
  for (const std::string& l : doc.trailing) {
    out += l;
    out += '\n';
  }
  if (doc.has_end) {
    out += "bp:end\n";
    for (const std::string& l : doc.tail) {
      out += l;
      out += '\n';
    }
  }
  if (doc.no_final_newline && !out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string print(const Document& doc) {
  return print_document(doc);
}

}  // namespace pelm::doc::bl
