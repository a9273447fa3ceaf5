// Running the three paste commands: reading the clip, choosing where it goes, and inserting it.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "editor/clipboard/ids.h"
#include "editor/clipboard/read.h"
#include "editor/clipboard/rehome.h"
#include "editor/command/checks.h"
#include "editor/structure/clipboard.h"
#include "editor/structure/structure.h"
#include "editor/tool/create_drag.h"
#include "editor/tool/space.h"
#include "editor/tool/tools.h"

namespace pelm::editor::structure {

using session::EditorError;
using session::EditorResult;
using session::Kind;
using session::Session;
using session::Step;

namespace {

using Offset = std::pair<double, double>;

session::Mint mint_for(const Session& s) {
  return session::Mint::with_cache(session::random_seed(), s.index, &s.document, s.layer_registry);
}

std::optional<Box> box_of(const std::optional<command::View>& v) {
  if (!v) return std::nullopt;
  return Box{v->x, v->y, v->w, v->h};
}

std::pair<double, double> centre(const Box& b) {
  return {b.x + b.w / 2, b.y + b.h / 2};
}

// Not hidden, not locked, and outside instance content unless a slot.
bool open_node(const Session& s, uint64_t node) {
  const session::Node& n = s.index.nodes[node];
  if (n.hidden || n.locked) return false;
  return place_in(s, node) != Place::InsideInstance || n.comp.has(session::Comp::SLOT);
}

// Where a paste goes: beside a node, inside a node, or (neither) the top level.
struct Target {
  std::optional<uint64_t> beside;
  std::optional<uint64_t> inside;
};

// Edges count as part of a box: one spanning 0 to 10 meets one spanning 10 to 20.
bool meets(const Box& a, const Box& b) {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

// The container all the sources still share, when it can take the paste back.
std::optional<uint64_t> source_container(const Session& s, const std::vector<doc::Id>& sources,
                                         const std::optional<Box>& view) {
  const auto first = s.index.get(sources.front());
  // A source at the top level has no container to give, which sends the paste to the top level.
  if (!first || !s.index.nodes[*first].parent) return std::nullopt;
  const uint64_t p = *s.index.nodes[*first].parent;
  for (doc::Id id : sources) {
    const auto n = s.index.get(id);
    // One source deleted, or moved to another parent, is enough to give up the shared container.
    if (!n || s.index.nodes[*n].parent != p) return std::nullopt;
  }
  const session::Node& pn = s.index.nodes[p];
  if (!is_container(pn.kind) || !open_node(s, p)) return std::nullopt;
  // With a view known, a container wholly outside it is refused, so the paste does not land out of
  // sight. Without a view this test is left out.
  if (view) {
    const auto box = space::bounding(space::quad(pn.world, pn.width, pn.height));
    if (!box || !meets(*box, *view)) return std::nullopt;
  }
  return p;
}

// A single selected frame or auto layout decides first; with any other selection the container the
// sources came from is tried.
Target target_of(const Session& s, const std::vector<doc::Id>& sources,
                 const std::optional<session::PasteMemo>& memo, const std::optional<Box>& view) {
  if (s.selection.ids.size() == 1)
    if (const auto n = s.index.get(s.selection.ids.front())) {
      const session::Node& node = s.index.nodes[*n];
      if (node.kind == Kind::Frame || node.kind == Kind::AutoLayout) {
        // Copying a frame and pasting again and again should give siblings, not frames nested in
        // each other. Each paste selects what it inserted and `remember` stores those ids, so the
        // next paste finds its selection here and goes beside it.
        const bool copied = std::ranges::find(sources, node.id) != sources.end() ||
                            (memo && memo->pasted.contains(node.id));
        if (copied && open_node(s, *n) && (!node.parent || accepts_paste(s, *node.parent)))
          return {n, std::nullopt};
        // Also reached by a copied frame whose parent does not accept a paste. A hidden or locked
        // frame fails this test too and falls through to the source container.
        if (open_node(s, *n)) return {std::nullopt, n};
      }
    }
  return {std::nullopt, source_container(s, sources, view)};
}

// The offset that keeps the clip in place inside the node, or centres it there.
Offset inside_offset(const Session& s, uint64_t node, const Box& bounds) {
  const session::Node& n = s.index.nodes[node];
  const auto [cx, cy] = centre(bounds);
  // The clip's centre is taken into the node's own coordinates, so the test against width and
  // height also holds for a rotated node. A node whose transform has no inverse goes straight to
  // centring.
  if (const auto inv = clipboard::invert(n.world)) {
    const double u = (*inv)[0] * cx + (*inv)[2] * cy + (*inv)[4];
    const double v = (*inv)[1] * cx + (*inv)[3] * cy + (*inv)[5];
    if (u >= 0 && u <= n.width && v >= 0 && v <= n.height) return {0, 0};
  }
  const auto& m = n.world;
  // For an unrotated 200 by 100 node at (100, 100), the centre is (200, 150); a clip centred on
  // (25, 25) gets the offset (175, 125).
  const double px = m[0] * n.width / 2 + m[2] * n.height / 2 + m[4];
  const double py = m[1] * n.width / 2 + m[3] * n.height / 2 + m[5];
  return {std::round(px - cx), std::round(py - cy)};
}

// Moves the clip only if its centre is out of view. With a view of 800 by 600 at (0, 0), a clip
// centred on (1000, 300) gets (-600, 0), while one centred on (700, 300) stays.
Offset top_offset(const std::optional<Box>& view, const Box& bounds) {
  if (!view) return {0, 0};
  const auto [cx, cy] = centre(bounds);
  if (cx >= view->x && cx <= view->x + view->w && cy >= view->y && cy <= view->y + view->h)
    return {0, 0};
  const auto [vx, vy] = centre(*view);
  return {std::round(vx - cx), std::round(vy - cy)};
}

std::vector<doc::Id> root_ids(const std::vector<session::Placed>& placed) {
  std::vector<doc::Id> ids;
  ids.reserve(placed.size());
  for (const session::Placed& p : placed) ids.push_back(p.element.id);
  return ids;
}

// Adds to the ids of earlier pastes of the same sources, so any of those copies, and not just the
// latest, is recognised by `target_of`.
void remember(Session& s, std::optional<session::PasteMemo> memo, std::vector<doc::Id> sources,
              const std::vector<doc::Id>& pasted) {
  if (!memo) memo = session::PasteMemo{std::move(sources), {}};
  memo->pasted.insert(pasted.begin(), pasted.end());
  s.paste_memo = std::move(memo);
}

// The number of children of the node, or of the top level.
uint64_t child_count(const Session& s, std::optional<uint64_t> node) {
  return node ? s.index.nodes[*node].children.size() : s.index.roots.size();
}

// Returns the error of the first part that fails; having no view is valid.
EditorResult<void> check_view(const std::optional<command::View>& v) {
  if (!v) return {};
  const std::pair<std::string_view, double> parts[] = {
      {"view x", v->x}, {"view y", v->y}, {"view width", v->w}, {"view height", v->h}};
  for (const auto& [name, value] : parts)
    if (auto r = command::check_coord(name, value); !r) return r;
  return {};
}

void put_selected(Session& s, std::vector<session::Placed> placed, std::vector<Step>& steps) {
  // The ids are read first because `insert` takes the elements by move.
  const std::vector<doc::Id> ids = root_ids(placed);
  insert(s, std::move(placed), steps);
  s.selection.set(ids);
}

}  // namespace

// The view is checked and the clip read before the memo or the page is touched. Text that yields
// no clip counts as success and changes nothing.
EditorResult<void> paste_into(Session& s, std::string_view text,
                              const std::optional<command::View>& view, std::vector<Step>& steps) {
  if (auto r = check_view(view); !r) return r;
  const std::optional<Box> area = box_of(view);
  session::Mint mint = mint_for(s);
  auto read = clipboard::clip_of(s, text, area, mint);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return {};
  clipboard::ReadClip& clip = **read;
  // Taken out of the session here and put back by `remember` only after the items were made, so a
  // failure in `clip_items` leaves no memo behind.
  std::optional<session::PasteMemo> memo = std::exchange(s.paste_memo, std::nullopt);
  // A memo of other sources must go, or its pasted frames would pass for copies of this clip.
  if (memo && memo->sources != clip.sources) memo.reset();
  const Target t = target_of(s, clip.sources, memo, area);
  const std::optional<Box> bounds = clip.clip.bounds();
  std::optional<uint64_t> parent;
  uint64_t index = 0;
  Offset offset{0, 0};
  if (t.beside) {
    parent = s.index.nodes[*t.beside].parent;
    // The slot just after the selected frame. The offset stays zero here, so the clip keeps its
    // coordinates.
    index = s.index.nodes[*t.beside].slot + 1;
  } else {
    parent = t.inside;
    index = child_count(s, parent);
    // A clip without bounds has no centre to test or move, so it keeps a zero offset.
    if (bounds) offset = parent ? inside_offset(s, *parent, *bounds) : top_offset(area, *bounds);
  }
  auto placed =
      clip_items(s, std::move(clip.clip.roots), clip.clip.placements, parent, index, offset);
  if (!placed) return std::unexpected(std::move(placed.error()));
  // Must come before `put_selected`, which moves the placed elements away.
  remember(s, std::move(memo), std::move(clip.sources), root_ids(*placed));
  put_selected(s, std::move(*placed), steps);
  return {};
}

// Pastes at a point, inside the frame found there or at the top level. The paste memo is neither
// read nor changed.
EditorResult<void> paste_at_into(Session& s, std::string_view text, double x, double y,
                                 std::vector<Step>& steps) {
  if (auto r = command::check_coord("x", x); !r) return r;
  if (auto r = command::check_coord("y", y); !r) return r;
  session::Mint mint = mint_for(s);
  auto read = clipboard::clip_of(s, text, std::nullopt, mint);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return {};
  clipboard::Clip& clip = (*read)->clip;
  const std::optional<Box> bounds = clip.bounds();
  // Without bounds there is no corner to put on the point, so nothing is pasted.
  if (!bounds) return {};
  const std::optional<uint64_t> frame = tool::frame_at(s, x, y);
  uint64_t index = child_count(s, frame);
  // In an auto-layout frame the elements join the flow where the point is, as creation does.
  if (frame && s.index.nodes[*frame].kind == Kind::AutoLayout)
    index = tool::flow_slot(s.index, s.document, *frame, x, y);
  // The point is rounded, not the offset, so the clip's top-left lands on whole coordinates: for x
  // 120.4 and a clip starting at 20.5 the offset is 99.5 and the left edge comes to 120.
  const Offset offset{std::round(x) - bounds->x, std::round(y) - bounds->y};
  auto placed = clip_items(s, std::move(clip.roots), clip.placements, frame, index, offset);
  if (!placed) return std::unexpected(std::move(placed.error()));
  put_selected(s, std::move(*placed), steps);
  return {};
}

namespace {

// Refuses replacing a node that paste to replace must leave alone.
EditorResult<void> check_replaceable(const Session& s, uint64_t node) {
  const session::Node& n = s.index.nodes[node];
  // Slots inside an instance are refused as well, unlike in `open_node`. Hidden nodes are not
  // refused.
  if (place_in(s, node) == Place::InsideInstance)
    return std::unexpected(EditorError::NotAvailable{"replacing an instance's layers"});
  if (n.locked) return std::unexpected(EditorError::NotAvailable{"replacing a locked layer"});
  if (n.parent && !accepts_paste(s, *n.parent))
    return std::unexpected(EditorError::NotContainer{s.index.nodes[*n.parent].id});
  return {};
}

// The top-left of the node's finite world corners.
std::optional<std::pair<double, double>> top_left(const session::Node& n) {
  const auto box = space::bounding(space::quad(n.world, n.width, n.height));
  if (!box) return std::nullopt;
  return std::pair{box->x, box->y};
}

}  // namespace

EditorResult<void> paste_replace_into(Session& s, std::string_view text,
                                      std::span<const doc::Id> ids, std::vector<Step>& steps) {
  auto nodes = outermost(s.index, ids);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  if (nodes->empty())
    return std::unexpected(EditorError::NotAvailable{"paste to replace without a selection"});
  // All nodes are checked before any work, so one that cannot be replaced refuses the whole
  // command.
  for (uint64_t n : *nodes)
    if (auto r = check_replaceable(s, n); !r) return r;
  session::Mint mint = mint_for(s);
  auto read = clipboard::clip_of(s, text, std::nullopt, mint);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return {};
  clipboard::Clip& clip = (*read)->clip;
  const std::optional<Box> bounds = clip.bounds();
  if (!bounds) return {};
  // Read now because the first copy moves the roots out of the clip.
  const uint64_t per_copy = clip.roots.size();
  // Further copies are clones of the clip as read, with ids of their own.
  const std::vector<doc::Element> pristine =
      nodes->size() > 1 ? clip.roots : std::vector<doc::Element>{};
  bool original_used = false;
  std::vector<session::Placed> all;
  // Per parent: the replaced siblings met so far, and how many of them received a copy. A node
  // without a finite corner receives none, so the two counts can differ.
  std::vector<std::pair<std::optional<uint64_t>, std::pair<uint64_t, uint64_t>>> counts;
  for (uint64_t n : *nodes) {
    const session::Node& node = s.index.nodes[n];
    auto it = std::ranges::find(counts, node.parent, [](const auto& e) { return e.first; });
    if (it == counts.end()) it = counts.insert(counts.end(), {node.parent, {0, 0}});
    auto& [met, copied] = it->second;
    const uint64_t earlier = met++;
    const auto corner = top_left(node);
    // The node is still counted in `met` and still removed below; it just gets no copy.
    if (!corner) continue;
    std::vector<doc::Element> roots;
    if (!original_used) {
      roots = std::move(clip.roots);
      original_used = true;
    } else {
      roots = pristine;
      clipboard::refresh_ids(roots, mint);
    }
    // The index counts places after all replaced nodes are gone and the earlier copies are in.
    // Replacing slots 1 and 3 with a clip of two roots gives 1 - 0 + 0 = 1, then 3 - 1 + 2 = 4.
    // This needs the siblings to arrive in rising slot order.
    const uint64_t index = node.slot - earlier + copied * per_copy;
    ++copied;
    const Offset offset{corner->first - bounds->x, corner->second - bounds->y};
    auto placed = clip_items(s, std::move(roots), clip.placements, node.parent, index, offset);
    if (!placed) return std::unexpected(std::move(placed.error()));
    std::ranges::move(*placed, std::back_inserter(all));
  }
  // The page is left alone until every copy was made, so an error above changes nothing. The take
  // step goes before the insertion because the indices assume the replaced nodes have left.
  std::vector<session::Placed> taken = session::take(s.document, s.index, *nodes);
  if (!taken.empty()) steps.push_back(Step{Step::Take{std::move(taken)}});
  put_selected(s, std::move(all), steps);
  return {};
}

}  // namespace pelm::editor::structure
