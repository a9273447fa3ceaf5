// Placement: sizes each element, works out its box in its parent and on the page, records it in
// `Out`, and places its children freely or in their flow. Subtrees nested past the limits are
// placed at their remembered sizes, from a work list, with one warning.
#include <bit>

#include "doc/layout/engine.h"
#include "doc/layout/numbers.h"

namespace pelm::doc::layout {
namespace {

constexpr uint64_t ABSENT = ~uint64_t{0};
uint64_t bits(std::optional<double> v) { return v ? std::bit_cast<uint64_t>(*v) : ABSENT; }

double rotation_of(const Element& el) { return el.rare->rotation ? value_clamp(*el.rare->rotation) : 0; }

double local_coord(const Coord& c, std::optional<double> parent_size, double size, double shift) {
  if (c.is<Coord::Center>()) return parent_size ? (*parent_size - size) * 0.5 : 0;
  return c.get_if<Coord::Value>()->value + shift;
}

// A free child's sizing pair: its own, with Fill kept only on axes the parent settled.
Dims free_child_dims(const Element& child, const Resolved& r) {
  Dims d = own_dims(child);
  if (!r.w_definite && d.first.is<Dim::Fill>()) d.first = Dim::Hug{};
  if (!r.h_definite && d.second.is<Dim::Fill>()) d.second = Dim::Hug{};
  return d;
}

uint64_t child_al_depth(const Element& child, uint64_t al_depth) {
  return al_depth + (lays_out_flow(child) ? 1 : 0);
}

// Places `el` and its whole subtree at remembered sizes, depth first, without recursion.
void place_too_deep(const Element& el, const Parent& parent, const Pos& pos, uint64_t depth, uint64_t al_depth,
                    Out& out) {
  out.warnings.push_back(LayoutWarning{
      el.id, depth, al_depth > MAX_AL_DEPTH ? LayoutWarningKind::AutoLayoutTooDeep : LayoutWarningKind::NestingTooDeep});
  struct Job {
    const Element* el;
    Parent parent;
    Pos pos;
  };
  std::vector<Job> stack;
  Parent first = parent;
  if (first.skip_hug) first.hug_x = first.hug_y = 0;
  stack.push_back({&el, first, pos});
  while (!stack.empty()) {
    Job job = std::move(stack.back());
    stack.pop_back();
    const Element& e = *job.el;
    const double w = remembered(e, true), h = remembered(e, false);
    std::optional<double> pw, ph;
    if (job.parent.size) pw = job.parent.size->first, ph = job.parent.size->second;
    const double lx = local_coord(job.pos.first, pw, w, -job.parent.hug_x);
    const double ly = local_coord(job.pos.second, ph, h, -job.parent.hug_y);
    const Rect world{job.parent.x + lx, job.parent.y + ly, w, h};
    out.put(e.id, Placement{world, Rect{lx, ly, w, h}, rotation_of(e)}, Ctx{.parent = job.parent.id}, 0, 0);
    const Parent next{std::pair{w, h}, world.x, world.y, 0, 0, false, e.id};
    for (size_t i = e.children.size(); i-- > 0;) stack.push_back({&e.children[i], next, position_of(e.children[i])});
  }
}

// One element waiting to be placed; `parent` indexes `Work::parents`.
struct Job {
  const Element* el;
  NodeId node;
  uint32_t parent;
  Dims dims;
  Given given;
  Pos pos;
  uint64_t depth;
  uint64_t al_depth;
};

// The work list, and the parents its jobs are placed in: one per container whose children are
// waiting, shared by those children. The jobs above a job on the list were pushed after it, so
// when a job is taken every parent pushed after its own belongs to a finished subtree and is
// dropped; the parents stay as many as the levels being placed.
struct Work {
  std::vector<Job> jobs;
  std::vector<Parent> parents;
};

// Pushes the children of a flow container, so that they pop in placement order: the flow items
// in item order, then the children outside the flow in child order.
void push_al_children(Engine& engine, const Element& el, NodeId node, const AutoLayout& al, const Resolved& r,
                      uint32_t parent, uint64_t depth, uint64_t al_depth, std::vector<Job>& jobs) {
  const Given offered{r.w_definite ? std::optional(r.w) : std::nullopt,
                      r.h_definite ? std::optional(r.h) : std::nullopt};
  for (size_t i = el.children.size(); i-- > 0;) {
    const Element& child = el.children[i];
    if (in_flow(child)) continue;
    jobs.push_back({&child, engine.child_node(node, el, child), parent, free_child_dims(child, r), offered,
                    position_of(child), depth + 1, child_al_depth(child, al_depth)});
  }
  const internal::Key key{reinterpret_cast<uintptr_t>(&el), bits(offered.w), bits(offered.h), r.w_definite,
                          r.h_definite, 0, 0};
  std::optional<internal::SolvedFlow> cached;
  if (auto it = engine.flex_cache.find(key); it != engine.flex_cache.end()) {
    cached = std::move(it->second);
    engine.flex_cache.erase(it);
  }
  // The items gathered while sizing serve when they were gathered under the same offered sizes.
  std::vector<FlowItem> items;
  if (cached && cached->items_w == bits(offered.w) && cached->items_h == bits(offered.h)) {
    items = std::move(cached->items);
  } else {
    items = engine.take_items();
    flow_items(engine, el, node, al.direction == Axis::Horizontal, offered, items);
  }
  if (items.empty()) {
    engine.give(std::move(items));
    if (cached) engine.give(std::move(*cached));
    return;
  }
  // The rectangles found while sizing serve when the container ended at its content size;
  // otherwise the flow is solved again at the container's final size.
  FlexOut solved;
  const FlexOut* use = nullptr;
  if (cached && cached->out.content_w == r.w && cached->out.content_h == r.h &&
      cached->out.rects.size() == items.size()) {
    use = &cached->out;
  } else {
    solved = flex(engine, al, Given{r.w, r.h}, items, depth, al_depth);
    use = &solved;
  }
  for (size_t i = std::min(items.size(), use->rects.size()); i-- > 0;) {
    const FlowItem& it = items[i];
    const Rect& b = use->rects[i];
    const Given item_offered{it.w.is<Dim::Fill>() ? std::optional(b.w) : std::nullopt,
                             it.h.is<Dim::Fill>() ? std::optional(b.h) : std::nullopt};
    jobs.push_back({it.el, it.node, parent, Dims{it.w, it.h}, item_offered, Pos{Coord::Value{b.x}, Coord::Value{b.y}},
                    depth + 1, child_al_depth(*it.el, al_depth)});
  }
  engine.give(std::move(items));
  engine.give(std::move(solved.rects));
  if (cached) engine.give(std::move(*cached));
}

// Places the jobs and everything below them, depth first in document order. A work list rather
// than recursion, so that deep pages need no deep stack.
void run_jobs(Engine& engine, Work& work, Out& out) {
  std::vector<Job>& jobs = work.jobs;
  while (!jobs.empty()) {
    Job job = std::move(jobs.back());
    jobs.pop_back();
    work.parents.resize(job.parent + 1);
    const Element& el = *job.el;
    if (job.depth > MAX_DEPTH || job.al_depth > MAX_AL_DEPTH) {
      place_too_deep(el, work.parents[job.parent], job.pos, job.depth, job.al_depth, out);
      continue;
    }
    const Resolved r = resolve_to_place(engine, el, job.node, job.dims, job.given, job.depth, job.al_depth);
    // Not used once `work.parents` grows below.
    const Parent& parent = work.parents[job.parent];
    const double dx = parent.skip_hug ? 0 : r.off_x - parent.hug_x;
    const double dy = parent.skip_hug ? 0 : r.off_y - parent.hug_y;
    std::optional<double> pw, ph;
    if (parent.size) pw = parent.size->first, ph = parent.size->second;
    const double lx = local_coord(job.pos.first, pw, r.w, dx);
    const double ly = local_coord(job.pos.second, ph, r.h, dy);
    const Rect world{parent.x + lx, parent.y + ly, r.w, r.h};
    out.put(el.id, Placement{world, Rect{lx, ly, r.w, r.h}, rotation_of(el)},
            Ctx{job.depth, job.al_depth, r.w_definite, r.h_definite, parent.id}, r.off_x, r.off_y);
    if (el.children.empty()) continue;

    const uint32_t inner = static_cast<uint32_t>(work.parents.size());
    work.parents.push_back(Parent{std::pair{r.w, r.h}, world.x, world.y, r.off_x, r.off_y, false, el.id});
    if (const AutoLayout* al = flow_layout(engine, el)) {
      push_al_children(engine, el, job.node, *al, r, inner, job.depth, job.al_depth, jobs);
      continue;
    }
    const Given offered{r.w_definite ? std::optional(r.w) : std::nullopt,
                        r.h_definite ? std::optional(r.h) : std::nullopt};
    for (size_t i = el.children.size(); i-- > 0;) {
      const Element& child = el.children[i];
      jobs.push_back({&child, engine.child_node(job.node, el, child), inner, free_child_dims(child, r), offered,
                      position_of(child), job.depth + 1, child_al_depth(child, job.al_depth)});
    }
  }
}

}  // namespace

void place(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given, const Parent& parent,
           const Pos& pos, uint64_t depth, uint64_t al_depth, Out& out) {
  Work work;
  work.parents.push_back(parent);
  work.jobs.push_back({&el, node, 0, dims, given, pos, depth, al_depth});
  run_jobs(engine, work, out);
}

}  // namespace pelm::doc::layout
