#include "svg/internal/document.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "svg/internal/lexer.h"
#include "svg/internal/prolog.h"
#include "svg/internal/style.h"

namespace pelm::svg::internal {

std::string_view local_name(pugi::xml_node n) {
  std::string_view name = n.name();
  if (const size_t colon = name.find(':'); colon != std::string_view::npos)
    name.remove_prefix(colon + 1);
  return name;
}

std::string_view href_id(pugi::xml_node n) {
  pugi::xml_attribute a = n.attribute("href");
  if (!a) a = n.attribute("xlink:href");
  std::string_view v = trim(a.value());
  if (!v.starts_with('#')) return {};
  return v.substr(1);
}

pugi::xml_node Document::by_id(std::string_view id) const {
  if (id.empty()) return {};
  auto it = std::lower_bound(ids_.begin(), ids_.end(), id,
                             [](const auto& e, std::string_view k) { return e.first < k; });
  if (it == ids_.end() || it->first != id) return {};
  return it->second;
}

std::array<std::string_view, 3> Document::markers_of(pugi::xml_node n) const {
  auto it = element_index_.find(key_of(n));
  if (it == element_index_.end() || it->second >= marker_set_.size()) return {};
  return marker_sets_[marker_set_[it->second]];
}

bool Document::foreign(pugi::xml_node n) const {
  if (!any_foreign_) return false;
  auto it = element_index_.find(key_of(n));
  return it != element_index_.end() && foreign_[it->second];
}

std::span<const Specified> Document::specified(pugi::xml_node n) const {
  auto it = element_index_.find(key_of(n));
  if (it == element_index_.end()) return {};
  const uint32_t i = it->second;
  return std::span<const Specified>(decls_).subspan(decl_begin_[i],
                                                    decl_begin_[i + 1] - decl_begin_[i]);
}

namespace {

class XmlElementView final : public ElementView {
 public:
  explicit XmlElementView(pugi::xml_node n) : n_(n) {}
  std::string_view name() const override { return local_name(n_); }
  std::string_view id() const override { return n_.attribute("id").value(); }
  std::string_view class_list() const override { return n_.attribute("class").value(); }
  bool attribute(std::string_view name, std::string_view* value) const override {
    for (pugi::xml_attribute a : n_.attributes()) {
      if (name == a.name()) {
        *value = a.value();
        return true;
      }
    }
    return false;
  }

 private:
  pugi::xml_node n_;
};

// Visits every element below `root` in document order, calling enter(node, depth) and
// leave(node), without recursion. enter may return false to stop.
template <class Enter, class Leave>
bool walk_elements(pugi::xml_node root, Enter&& enter, Leave&& leave) {
  pugi::xml_node n = root;
  size_t depth = 1;
  if (!enter(n, depth)) return false;
  pugi::xml_node child = n.first_child();
  while (true) {
    while (child && child.type() != pugi::node_element) child = child.next_sibling();
    if (child) {
      ++depth;
      if (!enter(child, depth)) return false;
      n = child;
      child = n.first_child();
      continue;
    }
    leave(n);
    if (n == root) return true;
    child = n.next_sibling();
    n = n.parent();
    --depth;
  }
}

// The namespace declarations in scope during the walk. An element belongs to the SVG namespace
// when its prefix (or, without one, the default namespace) is bound to it; a file that binds no
// default namespace at all is read as SVG, as hand-written snippets often are.
struct Namespaces {
  static constexpr std::string_view SVG = "http://www.w3.org/2000/svg";
  struct Binding {
    std::string_view prefix;
    size_t depth;
  };
  std::vector<Binding> bindings;  // in the order declared, for leaving
  // The namespaces each prefix is bound to, innermost last.
  std::unordered_map<std::string_view, std::vector<std::string_view>> in_scope;
  size_t depth = 0;  // of the element entered last

  void bind(std::string_view attr, std::string_view uri, size_t at) {
    std::string_view prefix;
    if (attr.size() > 6 && attr[5] == ':')
      prefix = attr.substr(6);
    else if (attr.size() != 5)
      return;
    bindings.push_back({prefix, at});
    in_scope[prefix].push_back(uri);
  }
  bool is_svg(std::string_view qname) const {
    const size_t colon = qname.find(':');
    const std::string_view prefix =
        colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    auto it = in_scope.find(prefix);
    if (it == in_scope.end() || it->second.empty()) return prefix.empty();
    return it->second.back() == SVG;
  }
  // Leaving the element entered at `depth`: its declarations go out of scope.
  void leave() {
    while (!bindings.empty() && bindings.back().depth >= depth) {
      in_scope[bindings.back().prefix].pop_back();
      bindings.pop_back();
    }
    if (depth > 0) --depth;
  }
};

std::string position_of(std::string_view text, ptrdiff_t offset) {
  size_t line = 1, column = 1;
  const size_t end = std::min(text.size(), size_t(std::max<ptrdiff_t>(offset, 0)));
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool renders_children(std::string_view name) {
  // The content of a marker or a mask counts where it is drawn (see check_expansion).
  static constexpr std::string_view HIDDEN[] = {
      "clipPath", "defs",           "desc",   "filter", "linearGradient", "metadata",
      "pattern",  "radialGradient", "script", "style",  "title"};
  for (auto h : HIDDEN)
    if (name == h) return false;
  return true;
}

// An upper bound on the vertices a marker can be drawn at: the coordinate pairs of the shape.
uint64_t vertex_bound(pugi::xml_node n) {
  const std::string_view name = local_name(n);
  if (name == "line") return 2;
  if (name == "rect") return 10;  // a rounded rect: a move, eight segments and the close
  if (name == "circle" || name == "ellipse") return 6;
  const char* attr = name == "path"                              ? "d"
                     : (name == "polyline" || name == "polygon") ? "points"
                                                                 : nullptr;
  if (!attr) return 0;
  const std::string_view text = n.attribute(attr).value();
  uint64_t numbers = 0;
  bool in_number = false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && !in_number) ++numbers;
    in_number = digit || (in_number && (c == '.' || c == 'e' || c == 'E'));
  }
  return numbers / 2 + 2;
}

// The number of nodes and the depth the content would have once `use` references are expanded
// and markers drawn at every vertex, memoised per element so that a reference bomb costs one
// visit per element. Back edges of cycles count nothing (the walk drops them).
std::optional<Error> check_expansion(const Document& doc, pugi::xml_node root,
                                     const base::FlatMap<uintptr_t, uint32_t, PtrHash>& index,
                                     size_t count) {
  enum : uint8_t { Fresh, Open, Done };
  constexpr uint64_t SATURATE = uint64_t(1) << 40;
  std::vector<uint8_t> state(count, Fresh);
  std::vector<uint64_t> size(count, 0);
  std::vector<uint32_t> depth(count, 0);
  // The vertex bound of every shape inside an element (through uses too): markers that a use
  // passes on to a group are drawn at that many vertices at most.
  std::vector<uint64_t> vertices(count, 0);
  struct Edge {
    pugi::xml_node to;
    uint64_t times;
    pugi::xml_node times_from;  // when set, `times` is the vertex bound of this element's content
  };
  struct Frame {
    pugi::xml_node node;
    uint32_t index;
    pugi::xml_node next;      // next child to visit
    std::vector<Edge> extra;  // the use target and markers, with how often each is drawn
    size_t extra_next = 0;
    uint64_t size = 1;
    uint32_t depth = 1;
    uint64_t vertices = 0;
    uint64_t pending_times = 1;  // multiplier of the edge being visited
  };
  auto idx = [&](pugi::xml_node n) { return index.find(key_of(n))->second; };
  // Marker edges of element `at`: drawn at the shape's vertices, or (from a use whose target is
  // not a shape) at the vertices of everything the target holds.
  auto marker_edges = [&](uint32_t at, pugi::xml_node shape, bool content, std::vector<Edge>& out) {
    const auto& ids = doc.markers_at(at);
    if (ids[0].empty() && ids[1].empty() && ids[2].empty()) return;
    const uint64_t own = vertex_bound(shape);
    if (own == 0 && !content) return;
    for (size_t k = 0; k < ids.size(); ++k) {
      if (ids[k].empty() || (k > 0 && ids[k] == ids[k - 1]) || (k == 2 && ids[2] == ids[0]))
        continue;
      pugi::xml_node m = doc.by_id(ids[k]);
      if (!m || local_name(m) != "marker") continue;
      if (own > 0)
        out.push_back({m, own, {}});
      else
        out.push_back({m, 0, shape});
    }
  };
  auto open = [&](pugi::xml_node n) {
    const uint32_t i = idx(n);
    state[i] = Open;
    const std::string_view name = local_name(n);
    const bool is_use = name == "use";
    Frame f;
    f.node = n;
    f.index = i;
    f.next = (!is_use && renders_children(name)) ? n.first_child() : pugi::xml_node();
    f.vertices = vertex_bound(n);
    if (is_use) {
      if (pugi::xml_node target = doc.by_id(href_id(n))) {
        f.extra.push_back({target, 1, {}});
        marker_edges(i, target, true, f.extra);  // markers a use passes on to what it draws
      }
    } else {
      marker_edges(i, n, false, f.extra);
    }
    // A mask's content is made again for each element it masks.
    std::string_view mask_ref;
    for (const Specified& sp : doc.specified_at(i))
      if (sp.prop == Prop::Mask) mask_ref = sp.value;
    if (pugi::xml_node m = doc.by_id(url_id(mask_ref)); m && local_name(m) == "mask")
      f.extra.push_back({m, 1, {}});
    return f;
  };
  auto add = [&](Frame& p, uint64_t s, uint32_t d, uint64_t times, uint64_t v) {
    const uint64_t grown = s > SATURATE / std::max<uint64_t>(times, 1) ? SATURATE : s * times;
    p.size = std::min(p.size + grown, SATURATE);
    p.depth = std::max(p.depth, d + 1);
    p.vertices = std::min(p.vertices + v, SATURATE);
  };
  std::vector<Frame> stack;
  stack.push_back(open(root));
  while (!stack.empty()) {
    Frame& f = stack.back();
    pugi::xml_node next;
    uint64_t times = 1;
    while (f.next && f.next.type() != pugi::node_element) f.next = f.next.next_sibling();
    if (f.next) {
      next = f.next;
      f.next = f.next.next_sibling();
      // A marker or mask inside a container is drawn only where it is referenced.
      if (const std::string_view kind = local_name(next); kind == "marker" || kind == "mask")
        continue;
    } else if (f.extra_next < f.extra.size()) {
      const Edge& e = f.extra[f.extra_next];
      next = e.to;
      times = e.times;
      // The target of a use comes first, so its vertex bound is known here (0 in a cycle).
      if (e.times_from) times = vertices[idx(e.times_from)];
      ++f.extra_next;
      if (times == 0) continue;
    }
    if (next) {
      const uint32_t i = idx(next);
      if (state[i] == Fresh) {
        f.pending_times = times;
        stack.push_back(open(next));
      } else if (state[i] == Done) {
        // A marker adds nodes, not vertices that further markers could be drawn at.
        add(f, size[i], depth[i], times, local_name(next) == "marker" ? 0 : vertices[i]);
      }
      continue;
    }
    state[f.index] = Done;
    size[f.index] = f.size;
    depth[f.index] = f.depth;
    vertices[f.index] = f.vertices;
    const uint64_t s = f.size;
    const uint32_t d = f.depth;
    const uint64_t v = f.vertices;
    const bool is_marker = local_name(f.node) == "marker";
    stack.pop_back();
    if (!stack.empty()) add(stack.back(), s, d, stack.back().pending_times, is_marker ? 0 : v);
    if (s > MAX_NODES)
      return Error{"the SVG has more than " + std::to_string(MAX_NODES) +
                   " elements once its use references are expanded"};
    if (d > MAX_DEPTH)
      return Error{"the SVG nests more than " + std::to_string(MAX_DEPTH) +
                   " levels once its use references are expanded"};
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<Document>, Error> prepare(std::string_view text) {
  auto doc = std::make_unique<Document>();
  // A declared single-byte encoding is decoded and internal entities are expanded first; the
  // parser then expands only the predefined entities and character references, and skips the
  // DTD. White space between elements is kept for text.
  auto prolog = apply_prolog(text);
  if (!prolog) return std::unexpected(prolog.error());
  if (*prolog) text = **prolog;
  const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result r =
      doc->xml_.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
  if (!r) {
    std::string what = r.description();
    if (!what.empty()) what[0] = char(std::tolower(static_cast<unsigned char>(what[0])));
    return std::unexpected(
        Error{"the XML is malformed at " + position_of(text, r.offset) + ": " + what});
  }
  doc->root_ = doc->xml_.document_element();
  if (!doc->root_ || local_name(doc->root_) != "svg")
    return std::unexpected(Error{"the root element is not <svg>"});

  // Pass 1: depth, ids, sheets, namespaces.
  std::optional<Error> error;
  uint32_t count = 0;
  std::vector<pugi::xml_node> styles;
  Namespaces spaces;
  walk_elements(
      doc->root_,
      [&](pugi::xml_node n, size_t depth) {
        if (depth > MAX_DEPTH) {
          error = Error{"the SVG nests elements more than " + std::to_string(MAX_DEPTH) +
                        " levels deep"};
          return false;
        }
        doc->element_index_.try_emplace(key_of(n), count++);
        const char* id = nullptr;
        for (pugi::xml_attribute a : n.attributes()) {
          const char* name = a.name();
          if (name[0] == 'i' && name[1] == 'd' && name[2] == 0) id = a.value();
          if (name[0] == 'x' && std::string_view(name).starts_with("xmlns"))
            spaces.bind(name, a.value(), depth);
        }
        if (id && *id) doc->ids_.emplace_back(id, n);
        doc->foreign_.push_back(!spaces.is_svg(n.name()));
        doc->any_foreign_ = doc->any_foreign_ || doc->foreign_.back();
        if (local_name(n) == "style") styles.push_back(n);
        spaces.depth = depth;
        return true;
      },
      [&](pugi::xml_node) { spaces.leave(); });
  if (error) return std::unexpected(*error);
  if (doc->foreign_[0]) return std::unexpected(Error{"the root element is not <svg>"});
  std::stable_sort(doc->ids_.begin(), doc->ids_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  for (pugi::xml_node s : styles) {
    const std::string_view type = trim(s.attribute("type").value());
    if (!type.empty() && !iequals(type, "text/css")) continue;
    auto joined = std::make_unique<std::string>();
    for (pugi::xml_node c = s.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) *joined += c.value();
    if (joined->find("/*") != std::string::npos) *joined = strip_comments(*joined);
    parse_stylesheet(*joined, doc->sheet_);
    doc->sheet_.texts.push_back(std::move(joined));
  }

  // Pass 2: the cascade of every element.
  Matcher matcher(doc->sheet_);
  std::vector<Matched> matched;
  std::vector<Declaration> inline_decls;
  std::vector<uint32_t> marker_stack;
  doc->decl_begin_.reserve(count + 1);
  doc->marker_set_.reserve(count);
  walk_elements(
      doc->root_,
      [&](pugi::xml_node n, size_t) {
        doc->decl_begin_.push_back(uint32_t(doc->decls_.size()));
        auto add = [&](std::string_view name, std::string_view value) {
          if (name == "marker") {
            for (Prop m : {Prop::MarkerStart, Prop::MarkerMid, Prop::MarkerEnd})
              doc->decls_.push_back({m, value});
          } else if (auto p = prop_of(name)) {
            doc->decls_.push_back({*p, value});
          }
        };
        // Presentation attributes. `marker`, `mix-blend-mode` and `isolation` are properties
        // only in style sheets and `style` attributes; the `transform` attribute has a grammar
        // of its own and is read where it applies.
        for (pugi::xml_attribute a : n.attributes()) {
          if (auto p = prop_of(a.name());
              p && *p != Prop::Marker && *p != Prop::MixBlendMode && *p != Prop::Isolation &&
              *p != Prop::Transform)
            doc->decls_.push_back({*p, trim(a.value())});
        }
        matched.clear();
        matcher.enter(XmlElementView(n), matched);
        std::stable_sort(matched.begin(), matched.end(), [](const Matched& a, const Matched& b) {
          return a.specificity < b.specificity;
        });
        std::string_view inline_text = n.attribute("style").value();
        if (inline_text.find("/*") != std::string_view::npos) {
          // The declarations point into the text: keep the copy without comments alive.
          doc->sheet_.texts.push_back(std::make_unique<std::string>(strip_comments(inline_text)));
          inline_text = *doc->sheet_.texts.back();
        }
        inline_decls = parse_declarations(inline_text);
        for (const auto& m : matched)
          if (!m.declaration->important) add(m.declaration->name, m.declaration->value);
        for (const auto& d : inline_decls)
          if (!d.important) add(d.name, d.value);
        for (const auto& m : matched)
          if (m.declaration->important) add(m.declaration->name, m.declaration->value);
        for (const auto& d : inline_decls)
          if (d.important) add(d.name, d.value);
        // The markers in effect: the parent's, then this element's own declarations.
        const uint32_t parent_set = marker_stack.empty() ? 0 : marker_stack.back();
        std::array<std::string_view, 3> set = doc->marker_sets_[parent_set];
        bool changed = false;
        for (uint32_t k = doc->decl_begin_.back(); k < doc->decls_.size(); ++k) {
          const Specified& sp = doc->decls_[k];
          const int slot = sp.prop == Prop::MarkerStart ? 0
                           : sp.prop == Prop::MarkerMid ? 1
                           : sp.prop == Prop::MarkerEnd ? 2
                                                        : -1;
          if (slot < 0 || sp.value == "inherit") continue;
          set[size_t(slot)] = url_id(sp.value);
          changed = true;
        }
        uint32_t index = parent_set;
        if (changed) {
          index = 0;
          if (!set[0].empty() || !set[1].empty() || !set[2].empty()) {
            doc->marker_sets_.push_back(set);
            index = uint32_t(doc->marker_sets_.size() - 1);
          }
        }
        doc->marker_set_.push_back(index);
        marker_stack.push_back(index);
        return true;
      },
      [&](pugi::xml_node) {
        matcher.leave();
        marker_stack.pop_back();
      });
  doc->decl_begin_.push_back(uint32_t(doc->decls_.size()));

  if (auto e = check_expansion(*doc, doc->root_, doc->element_index_, count))
    return std::unexpected(*e);
  return doc;
}

}  // namespace pelm::svg::internal
