/*
 * Reads and prints vector networks, written `v(...)`, and the `vr(rN) f[...]` rows that give fills
 * to one region. `parse_vector` splits the arguments once and hands each bracketed list to a group
 * reader, which passes the items of each parenthesised group to the node, edge or region rules.
 * One bad entry refuses the whole network, so no partial result comes out. Printing appends to a
 * single string, and the string-returning printers for nodes, fill rows and networks are thin
 * wrappers over the append functions.
 */
#include "doc/bl/vector.h"

#include <charconv>
#include <cmath>

#include "doc/bl/call.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/known_call.h"
#include "doc/bl/lex.h"
#include "doc/bl/stack.h"

namespace pelm::doc::bl {

using namespace std::string_view_literals;
namespace {

// The entries of a "name[(...),(...)]" list, each the inside of a parenthesised group; nothing
// when an entry is not one. Each group's items are split (and trimmed) where they are read, into
// inline pieces: a vector of pieces per group was a heap block per node of every vector.
std::optional<internal::Pieces> groups_of(std::string_view inner) {
  internal::Pieces out;
  // A blank list is valid and gives no groups, so `nodes[]` is told apart from a malformed list,
  // which gives nothing.
  if (strip(inner).empty()) return out;
  // Each entry's call comes with the split, so an entry is not walked again to find it.
  const auto entries = internal::trimmed_calls_in(inner);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto c = entries.call_of(i);
    // Only bare parentheses count as a group: `a(1,2)` has a name and `[1,2]` the wrong bracket,
    // and either refuses the list.
    if (!c || c->open != '(' || !c->name.empty()) return std::nullopt;
    out.push_back(c->inner);
  }
  return out;
}

// Nodes come in two forms. In `nodes[(5,6),(7,8)]` the pairs are x and y, and the indices 0 and 1
// come from the position. Otherwise a group is `(index,x,y)` with an optional kind and cap.
// `append_node` writes the index in both cases, so the short form prints back as the long one.
std::optional<std::vector<VNode>> parse_nodes(std::string_view inner) {
  const auto groups = groups_of(inner);
  if (!groups) return std::nullopt;
  // Plain points are groups of two items; a comma at top level separates items, so one comma
  // makes two. Counting the pieces settles it without keeping them.
  bool points = true;
  // The form is chosen for the whole list. One group with another item count turns it off for all,
  // and a two-item group then fails the size check below: `(1,2),(0,3,4)` is refused.
  for (std::string_view g : *groups) points = points && internal::split_in(g).size() == 2;
  std::vector<VNode> nodes;
  nodes.reserve(groups->size());
  for (size_t i = 0; i < groups->size(); ++i) {
    const auto g = internal::trimmed_in((*groups)[i]);
    VNode& n = nodes.emplace_back();
    if (points) {
      if (i > UINT32_MAX) return std::nullopt;
      n.index = static_cast<uint32_t>(i);
    } else {
      if (g.size() < 3 || g.size() > 5) return std::nullopt;
      const auto index = parse_u32(g[0]);
      if (!index) return std::nullopt;
      n.index = *index;
      // An empty kind slot leaves the kind unset, so a cap can be given without one, as in
      // `(0,1,2,,c)`.
      if (g.size() >= 4 && !g[3].empty()) n.kind = parse_node_kind(g[3]);
      if (g.size() == 5 && !g[4].empty()) n.cap = std::string(g[4]);
    }
    // Coordinates start at item 0 in a plain point and at item 1 when an index comes first.
    const size_t at = points ? 0 : 1;
    const auto x = parse_num(g[at]);
    const auto y = parse_num(g[at + 1]);
    if (!x || !y) return std::nullopt;
    n.x = *x;
    n.y = *y;
  }
  return nodes;
}

// Runs `read` on the trimmed items of each group and stops at the first refusal. The span passed
// to `read` points into a local that ends with the iteration, so a result must not keep a
// reference to it.
template <class T, class Read>
std::optional<std::vector<T>> parse_groups(std::string_view inner, Read read) {
  const auto groups = groups_of(inner);
  if (!groups) return std::nullopt;
  std::vector<T> out;
  out.reserve(groups->size());
  for (std::string_view g : *groups) {
    const auto items = internal::trimmed_in(g);
    auto item = read(std::span<const std::string_view>(items.begin(), items.size()));
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

// Never refuses: an unknown word is stored as `Other` and `append_node` writes it back unchanged.
NodeKind parse_node_kind(std::string_view word) {
  if (word == "mi") return NodeKind::Mirrored{};
  if (word == "di") return NodeKind::Disconnected{};
  if (word == "st") return NodeKind::Straight{};
  if (word == "as") return NodeKind::Asymmetric{};
  return NodeKind::Other{std::string(word)};
}

// Accepts three lengths: `(id,a,b)`, the same with four handle numbers, and that with a final `a`,
// `b` or `ab`. Other lengths are refused.
std::optional<VEdge> parse_edge(std::span<const std::string_view> items) {
  if (items.size() != 3 && items.size() != 7 && items.size() != 8) return std::nullopt;
  const auto id = parse_u32(items[0]);
  const auto a = parse_u32(items[1]);
  const auto b = parse_u32(items[2]);
  if (!id || !a || !b) return std::nullopt;
  VEdge e{*id, *a, *b};
  // Records that no handles were written, so that `(1,0,2)` and `(1,0,2,0,0,0,0)` each print back
  // in their own form.
  e.implicit_handles = items.size() == 3;
  if (items.size() >= 7) {
    double h[4];
    for (size_t i = 0; i < 4; ++i) {
      const auto v = parse_num(items[3 + i]);
      if (!v) return std::nullopt;
      h[i] = *v;
    }
    e.ha = {h[0], h[1]};
    e.hb = {h[2], h[3]};
  }
  if (items.size() == 8) {
    const std::string_view z = items[7];
    if (z != "a" && z != "b" && z != "ab") return std::nullopt;
    // The first flag belongs to `a` and the second to `b`: `a` gives true and false, `ab` gives
    // true twice.
    e.explicit_zero = {z != "b", z != "a"};
  }
  return e;
}

// The first item is a run of edge ids, each closed by a sign: `3+4-` is edge 3 forward, then edge
// 4 backward. An empty run gives a region without edges. The only second item accepted is `hole`.
std::optional<VRegion> parse_region(std::span<const std::string_view> items) {
  if (items.empty() || items.size() > 2) return std::nullopt;
  VRegion r;
  if (items.size() == 2) {
    if (items[1] != "hole") return std::nullopt;
    r.hole = true;
  }
  const std::string_view s = items[0];
  size_t i = 0;
  while (i < s.size()) {
    uint64_t id = 0;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      id = id * 10 + static_cast<uint64_t>(s[i] - '0');
      // Checked after each digit, so the 64-bit `id` cannot overflow however long the run is.
      // 4294967295 passes and 4294967296 is refused.
      if (id > UINT32_MAX) return std::nullopt;
      ++i;
    }
    // Refuses a sign without digits, a last id without its sign, and other characters, blanks
    // between edges included.
    if (i == start || i == s.size() || (s[i] != '+' && s[i] != '-')) return std::nullopt;
    r.edges.emplace_back(static_cast<uint32_t>(id), s[i] == '+');
    ++i;
  }
  return r;
}

// Parts may come in any order, but each at most once; an unknown or repeated part refuses the
// network.
std::optional<VectorNetwork> parse_vector(std::string_view args) {
  VectorNetwork net;
  // Kept apart from the lists themselves, because an empty list counts as written: `nodes[]`
  // followed by another `nodes[...]` is still a repeat.
  bool has_nodes = false, has_edges = false, has_regions = false;
  const auto items = internal::args_calls_in(args);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string_view item = items[i];
    // The icon and `closed` are not bracketed lists, so they must be handled before the check
    // below that refuses everything else.
    if (item.starts_with("icon:")) {
      const std::string_view tag = item.substr(5);
      if (net.icon || tag.empty()) return std::nullopt;
      net.icon = unquote_if_quoted(tag);
      continue;
    }
    if (item == "closed") {
      if (net.closed) return std::nullopt;
      net.closed = true;
      continue;
    }
    const auto c = items.call_of(i);
    if (!c || c->open != '[') return std::nullopt;
    if (c->name == "nodes" && !has_nodes) {
      auto nodes = parse_nodes(c->inner);
      if (!nodes) return std::nullopt;
      net.nodes = std::move(*nodes);
      has_nodes = true;
    } else if (c->name == "edges" && !has_edges) {
      auto edges = parse_groups<VEdge>(c->inner, [](const auto& g) { return parse_edge(g); });
      if (!edges) return std::nullopt;
      net.edges = std::move(*edges);
      has_edges = true;
    } else if (c->name == "regions" && !has_regions) {
      auto regions = parse_groups<VRegion>(c->inner, [](const auto& g) { return parse_region(g); });
      if (!regions) return std::nullopt;
      net.regions = std::move(*regions);
      // Remembers a written `regions[]`, which would otherwise look the same as no regions part;
      // `append_vector` prints it again.
      net.no_regions = net.regions.empty();
      has_regions = true;
    } else {
      return std::nullopt;
    }
  }
  return net;
}

std::optional<std::pair<uint32_t, std::vector<FillLayer>>> parse_region_fill_row(
    std::string_view row) {
  const auto words = internal::words_in(row);
  if (words.size() != 2) return std::nullopt;
  const std::optional<Call> calls[] = {call(words[0]), call(words[1])};
  return internal::region_fill_row_known(
      std::span<const std::string_view>(words.begin(), words.size()), calls);
}

// For callers that have already split the row and found its calls. `calls` must hold an entry for
// each word, in the same order, since only the length of `words` is checked before two calls are
// read.
std::optional<std::pair<uint32_t, std::vector<FillLayer>>> internal::region_fill_row_known(
    std::span<const std::string_view> words, std::span<const std::optional<Call>> calls) {
  if (words.size() != 2) return std::nullopt;
  const auto& vr = calls[0];
  if (!vr || vr->open != '(' || vr->name != "vr") return std::nullopt;
  const std::string_view r = strip(vr->inner);
  // Demands a digit directly after `r`, so `r-1` and `r 2` stop here. `vr(r2)` gives region 2.
  if (r.size() < 2 || r[0] != 'r' || r[1] < '0' || r[1] > '9') return std::nullopt;
  const auto region = parse_u32(r.substr(1));
  const auto& f = calls[1];
  if (!region || !f || f->name != "f" || f->open != '[') return std::nullopt;
  auto fills = parse_fills(f->inner);
  if (!fills) return std::nullopt;
  return std::pair{*region, std::move(*fills)};
}

std::string fmt_region_fill_row(uint32_t region, std::span<const FillLayer> fills) {
  std::string out;
  internal::append_region_fill_row(out, region, fills);
  return out;
}

void internal::append_region_fill_row(std::string& out, uint32_t region,
                                      std::span<const FillLayer> fills) {
  // A 32-bit number has at most ten digits, so the conversion cannot run out of room and its error
  // code needs no check.
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, region);
  out += "vr(r"sv;
  out.append(digits, r.ptr);
  out += ") "sv;
  append_fills(out, fills);
}

std::string fmt_node(const VNode& n) {
  std::string out;
  internal::append_node(out, n);
  return out;
}

void internal::append_node(std::string& out, const VNode& n) {
  char index[16];
  out += '(';
  out.append(index, std::to_chars(index, index + sizeof index, n.index).ptr);
  out += ',';
  append_num(out, n.x);
  out += ',';
  append_num(out, n.y);
  if (n.kind) {
    out += ',';
    if (n.kind->is<NodeKind::Mirrored>()) out += "mi"sv;
    if (n.kind->is<NodeKind::Disconnected>()) out += "di"sv;
    if (n.kind->is<NodeKind::Straight>()) out += "st"sv;
    if (n.kind->is<NodeKind::Asymmetric>()) out += "as"sv;
    if (const auto* o = n.kind->get_if<NodeKind::Other>()) out += o->text;
  }
  if (n.cap) {
    // Without a kind, a second comma holds its empty slot, or the cap would be read back as the
    // kind.
    out += n.kind ? "," : ",,";
    out += *n.cap;
  }
  out += ')';
}

std::string fmt_edge(const VEdge& e) {
  std::string out =
      "(" + std::to_string(e.id) + "," + std::to_string(e.a) + "," + std::to_string(e.b);
  // Negative zero compares equal to 0 here, which is why the short form also tests the sign bits.
  const bool zero = e.ha.first == 0 && e.ha.second == 0 && e.hb.first == 0 && e.hb.second == 0;
  // These flags are readable only as the eighth item, so having one set forces the handles to
  // print as well.
  const bool flags = e.explicit_zero.first || e.explicit_zero.second;
  // Handles print whenever they differ from the short form bit for bit (a -0 handle included).
  const bool short_form = e.implicit_handles && zero && !flags && !std::signbit(e.ha.first) &&
                          !std::signbit(e.ha.second) && !std::signbit(e.hb.first) &&
                          !std::signbit(e.hb.second);
  if (!short_form) {
    out += "," + fmt_nums(std::vector<double>{e.ha.first, e.ha.second, e.hb.first, e.hb.second});
    if (e.explicit_zero.first && e.explicit_zero.second) {
      out += ",ab"sv;
    } else if (e.explicit_zero.first) {
      out += ",a"sv;
    } else if (e.explicit_zero.second) {
      out += ",b"sv;
    }
  }
  return out + ")";
}

// Edges need no separator because the sign ends each id: 3 forward and 4 backward as a hole print
// as `(3+4-,hole)`.
std::string fmt_region(const VRegion& r) {
  std::string out = "(";
  for (const auto& [id, forward] : r.edges) out += std::to_string(id) + (forward ? "+" : "-");
  if (r.hole) out += ",hole"sv;
  return out + ")";
}

std::string fmt_vector(const VectorNetwork& net) {
  std::string out;
  internal::append_vector(out, net);
  return out;
}

// Parts print in a fixed order, whatever order they were read in: icon, nodes, edges, regions,
// closed. Empty node and edge lists are left out.
void internal::append_vector(std::string& out, const VectorNetwork& net) {
  out += "v("sv;
  bool first = true;
  // Called before each part that prints, so a comma appears only between parts, whichever of them
  // comes first.
  const auto sep = [&] {
    if (!first) out += ',';
    first = false;
  };
  if (net.icon) {
    sep();
    out += "icon:"sv;
    // `parse_vector` removes these quotes again when it reads the tag.
    out += quote_if_needed(*net.icon);
  }
  if (!net.nodes.empty()) {
    sep();
    out += "nodes["sv;
    for (size_t i = 0; i < net.nodes.size(); ++i) {
      if (i) out += ',';
      append_node(out, net.nodes[i]);
    }
    out += ']';
  }
  const auto list = [&](std::string_view name, const auto& items, auto fmt) {
    sep();
    out += name;
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      out += fmt(items[i]);
    }
    out += ']';
  };
  if (!net.edges.empty()) list("edges", net.edges, fmt_edge);
  if (!net.regions.empty() || net.no_regions) list("regions", net.regions, fmt_region);
  if (net.closed) {
    sep();
    out += "closed"sv;
  }
  out += ')';
}

}  // namespace pelm::doc::bl
