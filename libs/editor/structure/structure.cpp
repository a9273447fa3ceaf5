/*
 * Creates and deletes elements and answers where a node sits relative to instances, containers and
 * the depth limit. Both edits check everything against the scene index first, so a refused command
 * leaves the document untouched. They then change the document and append steps that hold what was
 * inserted or taken. Node numbers come from the index as it stood before the edit, so they must
 * not be used after it.
 */
#include "editor/structure/structure.h"

#include <algorithm>
#include <cmath>

#include "editor/command/checks.h"
#include "editor/props/write.h"
#include "editor/session/ids.h"

namespace pelm::editor::structure {

using session::EditorError;
using session::EditorResult;
using session::Kind;
using session::Session;
using session::Step;

namespace {

// Box, parent, id and text checks of a Create, in that order.
EditorResult<void> check_create(const Session& s, const command::Create& c) {
  const std::pair<std::string_view, double> box[] = {
      {"x", c.x}, {"y", c.y}, {"width", c.width}, {"height", c.height}};
  for (const auto& [field, v] : box)
    if (auto r = command::check_coord(field, v); !r) return r;
  if (const auto* vec = std::get_if<create::Shape::Vector>(&c.shape.v))
    if (auto r = command::check_network(vec->network); !r) return r;
  if (const auto* t = std::get_if<create::Shape::Text>(&c.shape.v))
    if (auto r = command::check_utf8("text content", t->content); !r) return r;
  if (const auto* t = std::get_if<create::Shape::TextBox>(&c.shape.v))
    if (auto r = command::check_utf8("text content", t->content); !r) return r;
  if (c.name)
    if (auto r = command::check_utf8("name", *c.name); !r) return r;
  if (c.parent) {
    const auto p = s.index.get(*c.parent);
    if (!p) return std::unexpected(EditorError::NoElement{*c.parent});
    const session::Node& n = s.index.nodes[*p];
    if (!is_container(n.kind)) return std::unexpected(EditorError::NotContainer{*c.parent});
    // Inside an instance only a slot accepts new children. The slot node itself still counts as
    // inside, since the walk starts at its parent, hence the separate test here.
    if (place_in(s, *p) == Place::InsideInstance && !n.comp.has(session::Comp::SLOT))
      return std::unexpected(EditorError::NotContainer{*c.parent});
    // Index depths start at 0 and the limit counts from 1, so a child of a root (depth 0) lands at
    // depth 2.
    if (n.depth + 2 > MAX_DEPTH)
      return std::unexpected(EditorError::TooDeep{n.depth + 2, MAX_DEPTH});
  }
  // Id 0 is refused with the same error as an id that is already taken.
  if (c.id && (c.id->value == 0 || s.index.get(*c.id)))
    return std::unexpected(EditorError::IdInUse{*c.id});
  return {};
}

}  // namespace

// The nearest marked ancestor decides. Content of a slot is Outside even when the slot lies in an
// instance, because the walk meets the slot first. An instance nested in another one answers
// Instance, as the node itself is looked at before its parents.
Place place_of(const session::SceneIndex& index, uint64_t node) {
  const session::Node& n = index.nodes[node];
  if (n.comp.has(session::Comp::INSTANCE)) return Place::Instance;
  for (std::optional<uint64_t> p = n.parent; p; p = index.nodes[*p].parent) {
    const session::Comp comp = index.nodes[*p].comp;
    if (comp.has(session::Comp::SLOT)) return Place::Outside;
    if (comp.has(session::Comp::INSTANCE)) return Place::InsideInstance;
  }
  return Place::Outside;
}

// The session's hook takes precedence over the walk above, which serves sessions without one. Any
// answer other than the two instance cases counts as Outside.
Place place_in(const Session& s, uint64_t node) {
  if (!s.hooks || !s.hooks->place_of) return place_of(s.index, node);
  switch (s.hooks->place_of(s.index, node)) {
    case session::Place::Instance:
      return Place::Instance;
    case session::Place::InInstance:
      return Place::InsideInstance;
    default:
      return Place::Outside;
  }
}

bool is_container(Kind kind) {
  return kind == Kind::Frame || kind == Kind::Group || kind == Kind::AutoLayout ||
         kind == Kind::Mask || kind == Kind::Boolean;
}

// `base` is the depth of the future parent, 0 for the top level: with base 3, a root counts as 4
// and its children as 5. The explicit stack keeps a very deep tree from exhausting the call stack
// before the limit can be reported.
EditorResult<void> check_depth(uint64_t base, std::span<const doc::Element> roots) {
  std::vector<std::pair<const doc::Element*, uint64_t>> stack;
  for (const doc::Element& r : roots) stack.emplace_back(&r, base + 1);
  while (!stack.empty()) {
    const auto [e, depth] = stack.back();
    stack.pop_back();
    if (depth > MAX_DEPTH) return std::unexpected(EditorError::TooDeep{depth, MAX_DEPTH});
    for (const doc::Element& c : e->children) stack.emplace_back(&c, depth + 1);
  }
  return {};
}

// One unknown id fails the whole request. Duplicates and nodes below another requested node are
// dropped.
EditorResult<std::vector<uint64_t>> outermost(const session::SceneIndex& index,
                                              std::span<const doc::Id> ids) {
  std::vector<uint64_t> nodes;
  nodes.reserve(ids.size());
  for (doc::Id id : ids) {
    const auto i = index.get(id);
    if (!i) return std::unexpected(EditorError::NoElement{id});
    nodes.push_back(*i);
  }
  std::ranges::sort(nodes);
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::vector<uint64_t> kept;
  // Nodes are numbered parent first and `end` is one past a subtree, so after sorting it is enough
  // to compare with the last one kept. If node 2 ends at 6, then of 2, 4 and 6 the 4 is dropped
  // and the 6 stays.
  for (uint64_t n : nodes)
    if (kept.empty() || n >= index.nodes[kept.back()].end) kept.push_back(n);
  return kept;
}

void insert(Session& s, std::vector<session::Placed> placed, std::vector<Step>& steps) {
  s.insert(std::move(placed), steps);
}

EditorResult<void> create(Session& s, const command::Create& c, std::vector<Step>& steps) {
  if (auto r = check_create(s, c); !r) return r;
  // Without a given id a random one is minted against the index, so running the same command twice
  // gives different elements.
  const doc::Id id = c.id ? *c.id : session::Mint(session::random_seed(), s.index).element();
  const std::optional<uint64_t> parent = c.parent ? s.index.get(*c.parent) : std::nullopt;
  const bool in_flow = parent && s.index.nodes[*parent].kind == Kind::AutoLayout;
  std::optional<std::string> name = c.name;
  // Text shapes are left without a generated name; other shapes get the next free one for their
  // kind unless the command names them.
  if (!c.shape.is_text() && !name) name = create::next_name(s.document, create::kind_word(c.shape));
  // Seeded with the element id, so a replay of the same command mints the same layer ids. The
  // session's registry of layer ids in use is gathered once and kept while the tree's shape holds.
  session::Mint layers =
      session::Mint::with_cache(id.value, s.index, &s.document, s.layer_registry);
  doc::Element el =
      create::build(c.shape, id, {c.x, c.y, c.width, c.height}, in_flow, std::move(name), layers);
  if (c.shape.is_text()) props::set_auto_line(el, s.measurer.get());
  const uint64_t count = parent ? s.index.nodes[*parent].children.size() : s.index.roots.size();
  // An index past the end is clamped: 9 among three children becomes 3. Without an index the
  // element goes last.
  const uint64_t index = c.index ? std::min(*c.index, count) : count;
  std::vector<session::Placed> placed;
  placed.push_back(session::Placed{c.parent, std::move(el), index});
  insert(s, std::move(placed), steps);
  s.selection.set(id);
  return {};
}

// Any unknown id fails the command before anything is taken. Elements inside an instance are
// skipped, and the rest are still deleted.
EditorResult<void> delete_ids(Session& s, std::span<const doc::Id> ids, std::vector<Step>& steps) {
  std::vector<uint64_t> nodes;
  nodes.reserve(ids.size());
  for (doc::Id id : ids) {
    const auto i = s.index.get(id);
    if (!i) return std::unexpected(EditorError::NoElement{id});
    if (place_in(s, *i) != Place::InsideInstance) nodes.push_back(*i);
  }
  if (nodes.empty()) {
    // Shown only when every requested element was skipped; an empty request stays silent.
    if (!ids.empty()) s.notice = std::string(INSTANCE_LAYERS_NOTICE);
    return {};
  }
  // Puts the nodes in index order, each just once, so an id given twice is not taken twice.
  std::ranges::sort(nodes);
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::vector<session::Placed> taken = session::take(s.document, s.index, nodes);
  // The step takes over the removed elements with their old places.
  if (!taken.empty()) steps.push_back(Step{Step::Take{std::move(taken)}});
  return {};
}

}  // namespace pelm::editor::structure
