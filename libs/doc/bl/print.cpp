#include "doc/bl/print.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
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

using namespace std::string_view_literals;
namespace {

constexpr std::array<HeaderField, HEADER_FIELD_COUNT> HEADER_FIELDS{
    HeaderField::BackgroundEnabled, HeaderField::BackgroundColor, HeaderField::Gen,
    HeaderField::BlackboardColor, HeaderField::DesignSystem};

void indent(uint64_t depth, std::string& out) {
  out.append(2 * depth, ' ');
}

// Appends the indentation of `depth`, the line and a line feed, with one check of the room left:
// the printer writes most of a page through here. The indentation of most rows is written as a
// block of blanks of one fixed size (a few stores, no call), into room asked for past the end
// that the line then overwrites.
void indented_line(std::string_view line, uint64_t depth, std::string& out) {
  constexpr size_t BLANKS = 32;
  const size_t at = out.size();
  const size_t pad = 2 * depth;
  const size_t end = at + pad + line.size() + 1;
  out.resize_and_overwrite(end + BLANKS, [&](char* p, size_t) {
    p += at;
    if (pad <= BLANKS) {
      std::memset(p, ' ', BLANKS);
    } else {
      std::memset(p, ' ', pad);
    }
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
  out += "canvas:\n"sv;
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
  out += "---\n"sv;
}

// The elements of a walk in print order (pre-order), each with its depth. The printer lists them
// first and then prints from the list: the list gives the page's size ahead of the rows, and lets
// the print ask for the memory of rows well ahead of the one being written, which a walk down
// child pointers cannot do, since each element's address is behind its parent.
struct Visit {
  const Element* element;
  uint64_t depth;
};

// How many elements ahead the listing asks for an element's children list.
constexpr size_t LIST_AHEAD = 16;

// Appends the elements of the trees under `roots` in pre-order, the roots at `depth`. Made in two
// passes: level by level, each element's children list is read (the elements of one level are
// known together, so each is asked for well before it is read, and the misses overlap), then the
// pre-order is read off the levels without touching an element again.
void list_visits(std::span<const Element> roots, uint64_t depth, std::vector<Visit>& out) {
  struct Node {
    const Element* element;
    size_t first;  // its children are nodes [first, first + count)
    size_t count;
  };
  std::vector<Node> nodes;
  nodes.reserve(roots.size());
  for (const Element& r : roots) nodes.push_back({&r, 0, 0});
  for (size_t begin = 0; begin < nodes.size();) {
    const size_t end = nodes.size();
    for (size_t i = begin; i < end; ++i) {
      if (i + LIST_AHEAD < end) __builtin_prefetch(&nodes[i + LIST_AHEAD].element->children);
      const auto& children = nodes[i].element->children;
      nodes[i].first = nodes.size();
      nodes[i].count = children.size();
      for (const Element& c : children) nodes.push_back({&c, 0, 0});
    }
    begin = end;
  }
  out.reserve(out.size() + nodes.size());
  struct Frame {
    size_t next;
    size_t end;
  };
  std::vector<Frame> stack{{0, roots.size()}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.end) {
      stack.pop_back();
      continue;
    }
    const Node& node = nodes[top.next++];
    out.push_back({node.element, depth + stack.size() - 1});
    if (node.count != 0) stack.push_back({node.first, node.first + node.count});
  }
}

// About how long the printed rows will be: a typical row's length for each element, indented.
// Reserving it spares the text most of its regrowth (a copy and fresh pages at every doubling)
// on large pages; the rows' own texts are not visited, as that would cost a cache miss each.
size_t estimated_size(const std::vector<Visit>& visits) {
  constexpr size_t TYPICAL_ROW = 112;
  size_t n = 64;
  for (const Visit& v : visits) n += 2 * v.depth + 1 + TYPICAL_ROW;
  return n;
}

// Buffers reused from row to row while rows are printed.
struct RowScratch {
  std::string added;  // the items of the canonical pass, each after a blank
};

void append_canonical_row(const Element& e, std::string& out, RowScratch& scratch);

// A block printed from its retained text that has inner lines, while it is being written: the
// element, its depth, and how many children have been started and inner lines written (its inner
// lines interleave with its children where they stood). Only such blocks are tracked; every other
// block writes nothing after its own lines, so it needs no record while its children print.
struct OpenRow {
  const Element* element;
  uint64_t depth;
  uint64_t next_child;
  uint64_t next_inner;
};

// Whether the next inner line of an as-read block is due after `next_child` children.
bool inner_due(const Element& e, uint64_t index, uint64_t children_started) {
  return index >= e.rare->inner_line_pos.size() || e.rare->inner_line_pos[index] <= children_started;
}

// Out of line: few blocks have inner lines.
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

// Appends the element's own lines, and records its block in `open_rows` when inner lines are to
// follow among its children. True when the row printed as read.
bool open(const Element& e, uint64_t depth, std::string& out, RowScratch& scratch,
          std::vector<OpenRow>& open_rows) {
  if (e.rare.stored()) {
    for (const std::string& c : e.rare->comments_before) {
      out += c;
      out += '\n';
    }
  }
  if (e.source && !e.edited) {
    indented_line(*e.source, depth, out);
    if (e.rare.stored() && !e.rare->inner_lines.empty()) {
      open_rows.push_back({&e, depth, 0, 0});
      write_inner_due(open_rows.back(), out);
    }
    return true;
  }
  indent(depth, out);
  append_canonical_row(e, out, scratch);
  out += '\n';
  canonical_continuations(e, depth + 1, out);
  return false;
}

// Printing a large page is bound by memory latency, not by copying: each element is read at a few
// fixed places (its rare block, row text and edited flag sit together at the end of the element)
// and then its row block behind a pointer. The print goes down the list of visits, so it can ask
// for memory well ahead: the element's own lines FAR visits ahead, and its row block (whose
// address is in the element, which is in the cache by then) NEAR visits ahead.
constexpr size_t FAR = 16;
constexpr size_t NEAR = 8;
// While rows print canonically, the blocks behind the blocks of an element are asked for INNER
// visits ahead.
constexpr size_t INNER = 3;

void prefetch_element(const Element& e) {
  __builtin_prefetch(&e.rare);
  __builtin_prefetch(&e.edited);
}

// Starts loading an element's retained row (one block: its length and characters, a typical row
// spanning two lines) and the part of its rare block that a row printed as read looks at: the
// comment lines before it and its inner lines, which sit together near the block's end (its start
// is not read for such a row).
void prefetch_row(const Element& e) {
  if (const auto* block = static_cast<const char*>(e.source.block())) {
    __builtin_prefetch(block);
    __builtin_prefetch(block + 64);
  }
  if (e.rare.stored()) {
    __builtin_prefetch(&e.rare->comments_before);
    __builtin_prefetch(&e.rare->inner_line_pos);
  }
}

// A whole block, as its lines.
template <class T>
void prefetch_all(const T& block) {
  const char* p = reinterpret_cast<const char*>(&block);
  for (size_t at = 0; at < sizeof(T); at += 64) __builtin_prefetch(p + at);
  __builtin_prefetch(p + sizeof(T) - 1);
}

// A row printed canonically reads the blocks the element points to as well, and some of the
// blocks those point to: its kind's payload, keys, paint layers and rare block first (read from
// the element, which was asked for FAR visits ahead), then, a few visits ahead, the text's
// content, the vector's nodes and the gradient stops of the first paint layers.
void prefetch_payload(const Element& e) {
  if (const auto* t = e.kind.get_if<ElementKind::Text>()) {
    __builtin_prefetch(&*t->style);
  } else if (const auto* v = e.kind.get_if<ElementKind::Vector>()) {
    __builtin_prefetch(&*v->network);
  } else if (const auto* al = e.kind.get_if<ElementKind::AutoLayout>()) {
    __builtin_prefetch(&*al->layout);
  } else if (const auto* l = e.kind.get_if<ElementKind::Line>()) {
    __builtin_prefetch(&*l->spec);
  } else if (const auto* in = e.kind.get_if<ElementKind::Instance>()) {
    __builtin_prefetch(&*in->instance);
  }
  // Tested by their pointers: asking a key list or layer list whether it is empty reads its
  // block, which would wait for the very memory being asked for.
  if (const void* keys = e.keys.block()) __builtin_prefetch(keys);
  if (const void* fills = e.fills.data()) __builtin_prefetch(fills);
  if (const void* strokes = e.strokes.data()) __builtin_prefetch(strokes);
  // A canonical row asks the rare block for nearly every field it has.
  if (e.rare.stored()) prefetch_all(*e.rare);
}

void prefetch_stops(const Paint& paint) {
  if (const auto* g = paint.get_if<Paint::Linear>(); g && !g->stops.empty()) {
    __builtin_prefetch(g->stops.data());
  }
}

void prefetch_payload_inner(const Element& e) {
  if (const auto* t = e.kind.get_if<ElementKind::Text>()) {
    __builtin_prefetch(t->style->content.data());
  } else if (const auto* v = e.kind.get_if<ElementKind::Vector>()) {
    if (!v->network->nodes.empty()) __builtin_prefetch(v->network->nodes.data());
  }
  if (!e.fills.empty()) prefetch_stops(e.fills.front().paint);
  if (!e.strokes.empty()) prefetch_stops(e.strokes.front().paint);
}

// A row printed canonically reads the whole element and its keys. While the rows come out
// canonically (judged by the last one, as edits come in runs), elements ahead are loaded whole;
// a row printed as read needs none of that, and loading it would only take memory bandwidth.
void prefetch_whole(const Element& e) {
  prefetch_all(e);
}

}  // namespace

void header_line(std::string_view key, std::string_view value, std::string& out) {
  out += "  "sv;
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
    out += "override("sv;
    internal::append_target(out, *rare.override_target);
    out += ')';
  } else {
    internal::append_id(out, e.id);
  }
  // Only a text's head prints its typography, and only when the row has no "typo" word of its
  // own: the row's words are looked through for it on text rows alone.
  const bool typo_word = e.kind.is<ElementKind::Text>() &&
                         std::ranges::any_of(e.keys, [](std::string_view k) { return k == "typo"; });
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
  // A key that prints once and has printed has nothing more to give: it is not asked again.
  static const uint64_t repeating = [] {
    uint64_t m = 0;
    for (size_t i = 0; i < 64; ++i) {
      if (is_repeating_key(i)) m |= uint64_t{1} << i;
    }
    return m;
  }();
  // With no name or handle on the row, the keys added go straight to its end.
  std::string& to = insert_at ? added : out;
  for (uint64_t candidates = canonical_candidates(e) & (repeating | ~cursor.printed);
       candidates != 0; candidates &= candidates - 1) {
    const auto index = static_cast<size_t>(std::countr_zero(candidates));
    const bool repeats = (repeating >> index) & 1;
    for (;;) {
      const size_t mark = to.size();
      to += ' ';
      if (!cursor.emit_to(e, index, false, to)) {
        to.resize(mark);
        break;
      }
      if (!repeats) break;
    }
  }
  if (insert_at && !added.empty()) out.insert(*insert_at, added);
  if (rare.comment) {
    out += " // "sv;
    out += *rare.comment;
  }
  if (rare.dash_comment) {
    out += " -- "sv;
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

// Prints the visits in order. The open blocks are those of the element's ancestors that have inner
// lines to place: a visit at depth d first closes every open block at depth d or deeper (each
// writes its inner lines left over; its parent then writes those due after one more child), and
// its parent, when open, writes the lines due before this child.
void print_visits(const std::vector<Visit>& visits, std::string& out, RowScratch& scratch) {
  std::vector<OpenRow> stack;
  const auto close_top = [&] {
    OpenRow& top = stack.back();
    const Element& e = *top.element;
    while (top.next_inner < e.rare->inner_lines.size())
      continuation(e.rare->inner_lines[top.next_inner++], top.depth + 1, out);
    const uint64_t depth = top.depth;
    stack.pop_back();
    if (!stack.empty() && stack.back().depth + 1 == depth) write_inner_due(stack.back(), out);
  };
  const size_t n = visits.size();
  for (size_t i = 0; i < std::min(n, FAR); ++i) prefetch_element(*visits[i].element);
  for (size_t i = 0; i < std::min(n, NEAR); ++i) prefetch_row(*visits[i].element);
  bool canonical = false;
  for (size_t i = 0; i < n; ++i) {
    if (i + FAR < n) {
      const Element& ahead = *visits[i + FAR].element;
      if (canonical) prefetch_whole(ahead);
      else prefetch_element(ahead);
    }
    if (i + NEAR < n) {
      prefetch_row(*visits[i + NEAR].element);
      if (canonical) prefetch_payload(*visits[i + NEAR].element);
    }
    if (canonical && i + INNER < n) prefetch_payload_inner(*visits[i + INNER].element);
    const auto [e, depth] = visits[i];
    while (!stack.empty() && stack.back().depth >= depth) close_top();
    if (!stack.empty() && stack.back().depth + 1 == depth) {
      // The parent's lines due after its children so far (a child that was not open wrote none).
      write_inner_due(stack.back(), out);
      ++stack.back().next_child;
    }
    canonical = !open(*e, depth, out, scratch, stack);
  }
  while (!stack.empty()) close_top();
}

}  // namespace

void print_element(const Element& element, uint64_t depth, std::string& out) {
  std::vector<Visit> visits;
  list_visits(std::span<const Element>(&element, 1), depth, visits);
  RowScratch scratch;
  print_visits(visits, out, scratch);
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
  std::vector<Visit> visits;
  list_visits(doc.roots, 0, visits);
  out.reserve(out.size() + estimated_size(visits));
  RowScratch scratch;
  print_visits(visits, out, scratch);
  for (const std::string& l : doc.trailing) {
    out += l;
    out += '\n';
  }
  if (doc.has_end) {
    out += "bp:end\n"sv;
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
