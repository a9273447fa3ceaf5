// Copy, cut, delete of the selection, the paste runners and the pieces the pastes share.
#include "editor/structure/clipboard.h"

#include <algorithm>
#include <set>

#include "editor/clipboard/assets.h"
#include "editor/clipboard/payload.h"
#include "editor/clipboard/rehome.h"
#include "editor/command/execute.h"
#include "editor/structure/structure.h"
#include "editor/tool/space.h"

namespace pelm::editor::structure {

using session::EditorError;
using session::EditorResult;
using session::Kind;
using session::Session;
using session::Update;

namespace {

// The one way this code changes the page: delete and the three pastes each wrap a command and hand
// it to the session, which makes each of them a single undo step.
EditorResult<Update> run(Session& s, command::Command c) {
  return s.execute(command::wrap(std::move(c)));
}

// The distinct master nodes of the instances in the trees, ascending.
std::vector<uint64_t> masters_in(const Session& s, std::span<const doc::Element> roots) {
  std::vector<uint64_t> out;
  // Without the hook no master can be found, and the empty list makes the cycle check in
  // clip_items pass.
  if (!s.hooks || !s.hooks->master_of) return out;
  doc::walk_all(roots, [&](const doc::Element& el) {
    if (!el.kind.is<doc::ElementKind::Instance>()) return;
    if (const auto m = s.hooks->master_of(s, el)) out.push_back(*m);
  });
  // unique drops only neighbouring equals, so the sort must come first: 7, 3, 7 becomes 3, 7, 7
  // and then 3, 7.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Starts at the node itself, so a master counts as being under a master. The index must be valid,
// as it is not checked.
bool under_master(const session::SceneIndex& index, uint64_t node) {
  for (std::optional<uint64_t> p = node; p; p = index.nodes[*p].parent)
    if (index.nodes[*p].comp.has(session::Comp::MASTER)) return true;
  return false;
}

}  // namespace

std::vector<doc::Element> copied_roots(const Session& s, std::span<const uint64_t> nodes) {
  std::vector<doc::Element> roots = clipboard::copy_roots(s, s.index, nodes);
  if (s.page_ref && s.hooks && s.hooks->tag_copied) s.hooks->tag_copied(s, roots, *s.page_ref);
  return roots;
}

std::optional<std::string> copy(const Session& s) {
  const auto nodes = outermost(s.index, s.selection.ids);
  if (!nodes) return std::nullopt;
  // The same condition under which copied_roots tags its copies. When it is false the page's own
  // elements can be printed directly.
  const bool tags = s.page_ref && s.hooks && s.hooks->tag_copied;
  std::optional<std::string> text;
  // A set, so a file used by several images is passed on for its rows once.
  std::set<std::string> refs;
  if (tags) {
    std::vector<doc::Element> roots = copied_roots(s, *nodes);
    // Must run before the next line moves the roots into the printer.
    if (s.asset_roots) refs = clipboard::fill_references(roots);
    text = clipboard::print_copy(std::move(roots));
  } else {
    // Nothing rewrites the copied subtrees: they print from the page.
    text = clipboard::print_copied(s, s.index, *nodes);
    if (s.asset_roots)
      for (uint64_t i : *nodes)
        if (const doc::Element* el = s.index.element(s.document, i))
          refs.merge(clipboard::fill_references(std::span(el, 1)));
  }
  if (text && s.asset_roots) *text += clipboard::rows_for(refs, *s.asset_roots);
  return text;
}

EditorResult<Update> delete_selection(Session& s) {
  // Returns before a command is run, so an empty selection leaves no undo step.
  if (s.selection.ids.empty()) return Update{};
  return run(s, command::Delete{s.selection.ids});
}

EditorResult<std::optional<std::pair<std::string, Update>>> cut(Session& s) {
  std::optional<std::string> text = copy(s);
  // Nothing copied is a success holding an empty optional. The error side is kept for a Delete
  // that fails, in which case the copied text is dropped too.
  if (!text) return std::optional<std::pair<std::string, Update>>{};
  auto u = delete_selection(s);
  if (!u) return std::unexpected(std::move(u.error()));
  return std::optional(std::pair{std::move(*text), std::move(*u)});
}

EditorResult<Update> paste(Session& s, std::string text, std::optional<command::View> view) {
  return run(s, command::Paste{view, std::move(text)});
}

EditorResult<Update> paste_at(Session& s, std::string text, double x, double y) {
  return run(s, command::PasteHere{std::move(text), x, y});
}

EditorResult<Update> paste_replace(Session& s, std::string text) {
  return run(s, command::PasteReplace{std::move(text), s.selection.ids});
}

bool accepts_paste(const Session& s, uint64_t node) {
  const session::Node& n = s.index.nodes[node];
  // An instance is refused here even when it is a slot, because the slot exception below is
  // reached only by other kinds.
  if (n.hidden || n.locked || n.kind == Kind::Instance || n.kind == Kind::Directive) return false;
  return place_in(s, node) != Place::InsideInstance || n.comp.has(session::Comp::SLOT);
}

EditorResult<std::vector<session::Placed>> clip_items(
    const Session& s, std::vector<doc::Element> roots,
    std::span<const clipboard::RootPlacement> placements, std::optional<uint64_t> parent,
    uint64_t index, std::pair<double, double> offset) {
  const session::Node* p = parent ? &s.index.nodes[*parent] : nullptr;
  const clipboard::Matrix parent_world = p ? p->world : doc::delta::IDENTITY;
  const bool flows = p && p->kind == Kind::AutoLayout;
  // Both checks come before anything is built, so a refusal yields no partial list. Under a parent
  // at depth 2 the roots would start at depth 3, and at the top level at 0.
  if (auto r = check_depth(p ? p->depth + 1 : 0, roots); !r) return std::unexpected(r.error());
  // A cycle is possible only when the target lies in a master, so the trees are searched for
  // instances only then.
  if (parent && under_master(s.index, *parent) && s.hooks && s.hooks->would_cycle)
    for (uint64_t m : masters_in(s, roots))
      if (s.hooks->would_cycle(s, m, parent))
        return std::unexpected(
            EditorError::Refused{"a component cannot contain an instance of itself"});
  std::vector<session::Placed> out;
  out.reserve(roots.size());
  const std::optional<doc::Id> parent_id = p ? std::optional(p->id) : std::nullopt;
  // Stays zero at the top level and for a parent without a hug offset.
  std::pair<double, double> parent_hug{0, 0};
  if (p)
    if (const auto it = s.layout.hug_offsets.find(p->id); it != s.layout.hug_offsets.end())
      parent_hug = it->second;
  for (size_t i = 0; i < roots.size(); ++i) {
    doc::Element& root = roots[i];
    // Roots beyond the end of placements get a default placement instead of reading past the span.
    const clipboard::RootPlacement place =
        i < placements.size() ? placements[i] : clipboard::RootPlacement{};
    clipboard::Matrix world = place.matrix;
    // Elements 4 and 5 hold the translation: a root at (10, 20) with offset (5, -2) goes to (15,
    // 18), while rotation and scale stay as they are.
    world[4] += offset.first;
    world[5] += offset.second;
    // A root that is absolute or hidden takes no part in the flow, even under an auto-layout
    // parent.
    const bool in_flow = flows && !root.flags.abs && !root.flags.hidden;
    clipboard::rehome(root, world, parent_world, in_flow, place.width, place.height,
                      {parent_hug.first - place.hug.first, parent_hug.second - place.hug.second});
    // Indexes count up from the first, so the roots keep their order: from index 3, three roots
    // take 3, 4 and 5.
    out.push_back(session::Placed{parent_id, std::move(root), index + i});
  }
  return out;
}

// Adds all four corners of each element, since under a rotation any of them can be the outermost.
// Ids not on the page are skipped.
std::optional<Box> world_bounds(const Session& s, std::span<const doc::Id> ids) {
  space::Bounds b;
  for (doc::Id id : ids)
    if (const session::Node* n = s.index.node_of(id))
      for (const space::Pt& pt : space::quad(n->world, n->width, n->height)) b.add(pt);
  return b.rect();
}

}  // namespace pelm::editor::structure
