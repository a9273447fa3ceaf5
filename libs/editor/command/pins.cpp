// Pins of a resized container's children, and the pass that applies them after layout.
#include "editor/command/pins.h"

#include <algorithm>
#include <cmath>

#include "editor/command/box.h"
#include "editor/internal/round.h"

namespace pelm::editor::command {
namespace {

using session::Kind;
using session::Matrix;
using session::Node;
using session::Session;
using session::StateMap;

// Tolerance for comparing sizes, so that floating-point noise neither discards a remembered size
// nor starts a pin job.
constexpr double EPS = 1e-9;

bool pin_container(Kind k) {
  return k == Kind::Frame || k == Kind::Group || k == Kind::AutoLayout || k == Kind::Instance;
}

// A centred coordinate holds no number to shift, so the pin of that axis is ignored and the
// centring itself moves the child.
bool centred(const doc::Element& el, bool vertical) {
  if (!el.position) return false;
  return (vertical ? el.position->y : el.position->x).is<doc::Coord::Center>();
}

struct Axis {
  double pos = 0;
  double size = 0;
};

// One axis of an unrotated child: the new position and size, keeping the remembered ideal size
// of a stretching or scaling pin that its limits cut.
Axis straight_axis(Session& s, const Node& n, const doc::Element& el, bool vertical, doc::Pin pin,
                   double old_len, double new_len) {
  Axis a{vertical ? n.local_box.y : n.local_box.x, vertical ? n.height : n.width};
  // A centred axis keeps its size too, even under a stretching or scaling pin.
  if (centred(el, vertical)) return a;
  const std::pair<doc::Id, bool> key{el.id, vertical};
  // The remembered pair is the wanted size and the size the limits left of it. The wanted size
  // counts while the child still has that second size; otherwise something else resized it and the
  // memory is stale. With a maximum of 100, a child of 80 pinned to both sides of a container
  // going from 200 to 240 wants 120 and gets 100; back at 200 it starts from 120 and returns to
  // 80.
  double working = a.size;
  if (const auto it = s.pin_offsets.find(key);
      it != s.pin_offsets.end() && std::fabs(it->second[1] - a.size) <= EPS)
    working = it->second[0];
  const double delta = new_len - old_len;
  std::optional<double> ideal;
  switch (pin) {
    case doc::Pin::Leading:
      break;
    case doc::Pin::Trailing:
      a.pos += delta;
      break;
    case doc::Pin::Center:
      a.pos += delta / 2;
      break;
    case doc::Pin::Both:
      ideal = working + delta;
      break;
    case doc::Pin::Scale:
      // A container that had no extent gives no ratio, so the child stays put and its remembered
      // size is left as it was.
      if (!(old_len > 0)) return a;
      a.pos = a.pos * new_len / old_len;
      ideal = working * new_len / old_len;
      break;
  }
  // Pins that merely move the child forget any wanted size on this axis.
  if (!ideal) {
    s.pin_offsets.erase(key);
    return a;
  }
  // The size is clamped at zero before the limits apply, but the unclamped ideal is remembered.
  // Without a minimum, a child of 20 shrunk by 50 gets 0 and stores -30, so growing the container
  // by 50 brings back 20.
  a.size = box::bounded(&el, vertical, std::max(*ideal, 0.0));
  if (std::fabs(*ideal - a.size) > EPS)
    s.pin_offsets.insert_or_assign(key, std::array<double, 2>{*ideal, internal::round4(a.size)});
  else
    s.pin_offsets.erase(key);
  return a;
}

// A turned child: the pins act on its bounding box in the container's space, and the child is
// centred on the new bounding box with the size whose turned box fills it.
std::optional<BoxXYWH> turned_box(const Node& container, const Node& n, const doc::Element& el,
                                  const box::PinJob& job) {
  // Without an inverse the corners cannot be brought into the container's space, and the child is
  // left alone.
  if (!container.inverse) return std::nullopt;
  const Matrix& inv = *container.inverse;
  const auto q = n.quad();
  double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  for (int k = 0; k < 4; ++k) {
    const double x = q[2 * k], y = q[2 * k + 1];
    const double lx = inv[0] * x + inv[2] * y + inv[4], ly = inv[1] * x + inv[3] * y + inv[5];
    l = std::min(l, lx);
    r = std::max(r, lx);
    t = std::min(t, ly);
    b = std::max(b, ly);
  }
  const double bw = r - l, bh = b - t;
  double bw1 = bw, bh1 = bh;
  // Applies one axis of the pin to the start and length of the bounds: d is the change of the
  // container's length, o the old length and nw the new one. A leading pin falls to the default
  // and changes nothing.
  const auto follow = [](doc::Pin pin, double& start, double& len, double d, double o, double nw) {
    switch (pin) {
      case doc::Pin::Trailing:
        start += d;
        break;
      case doc::Pin::Center:
        start += d / 2;
        break;
      case doc::Pin::Both:
        len = std::max(len + d, 0.0);
        break;
      case doc::Pin::Scale:
        if (o > 0) {
          len = std::max(len * nw / o, 0.0);
          start = start * nw / o;
        }
        break;
      default:
        break;
    }
  };
  if (!centred(el, false))
    follow(el.pin->first, l, bw1, job.new_w - job.old_w, job.old_w, job.new_w);
  if (!centred(el, true))
    follow(el.pin->second, t, bh1, job.new_h - job.old_h, job.old_h, job.new_h);
  double w = n.width, h = n.height;
  // Bounds that kept their size skip the solve, so a child that merely moves keeps its exact width
  // and height.
  if (std::fabs(bw1 - bw) > EPS || std::fabs(bh1 - bh) > EPS) {
    const auto [sn, cs] = box::sin_cos(n.rotation);
    // The bounds are w|cos| + h|sin| wide and w|sin| + h|cos| high; this solves both for w and h.
    // A 20 by 100 child at 30 degrees has bounds of 67.32 by 96.60; widened by 40 they give w =
    // 89.28 and h = 60. Near 45 degrees d vanishes, the two equations become one, and the old size
    // stays.
    const double d = cs * cs - sn * sn;
    if (std::fabs(d) > 1e-6) {
      const double cw = (bw1 * std::fabs(cs) - bh1 * std::fabs(sn)) / d;
      const double ch = (bh1 * std::fabs(cs) - bw1 * std::fabs(sn)) / d;
      // A negative result means no size has these bounds at this angle, so the old size stays.
      if (cw >= -EPS && ch >= -EPS) {
        w = std::max(cw, 0.0);
        h = std::max(ch, 0.0);
      }
    }
  }
  w = box::bounded(&el, false, w);
  h = box::bounded(&el, true, h);
  // This is the unturned box around the centre of the new bounds. Using the final size keeps the
  // child centred even where the limits or the angle stopped the size from following.
  return BoxXYWH{l + bw1 / 2 - w / 2, t + bh1 / 2 - h / 2, w, h};
}

}  // namespace

namespace box {

bool pin_children(Session& s, StateMap& before, const PinJob& job, std::vector<PinJob>& jobs) {
  const Node& c = s.index.nodes[job.node];
  if (!pin_container(c.kind)) return false;
  // Recorded before the children are looked at, even if none is pinned: pin_todo measures later
  // layouts against this size, and apply_pin_todo recognises by the new entry a container its pass
  // has already handled.
  s.pin_pending.insert_or_assign(c.id, std::array<double, 2>{job.new_w, job.new_h});
  bool changed = false;
  // The container's children may be edited below, but the index nodes stay as laid out.
  const std::vector<uint64_t> children = c.children;
  const Node container = c;
  for (uint64_t ci : children) {
    const Node& n = s.index.nodes[ci];
    if (n.in_flow) continue;
    const doc::Element* el = s.index.element(s.document, ci);
    if (!el || !el->pin) continue;
    if (el->pin->first == doc::Pin::Leading && el->pin->second == doc::Pin::Leading) continue;
    // fmod keeps the sign, so -90 has to be lifted to 270. Rounding can turn an angle just below
    // 360 into 360, which is why both 0 and 360 count as unturned below.
    double rot = std::fmod(n.rotation, 360.0);
    if (rot < 0) rot += 360.0;
    rot = internal::round4(rot);
    std::optional<BoxXYWH> next;
    if (rot == 0 || rot == 360) {
      const Axis x = straight_axis(s, n, *el, false, el->pin->first, job.old_w, job.new_w);
      const Axis y = straight_axis(s, n, *el, true, el->pin->second, job.old_h, job.new_h);
      next = BoxXYWH{x.pos, y.pos, x.size, y.size};
    } else {
      next = turned_box(container, n, *el, job);
    }
    // The work list goes along so that a resized child can have its own children's pins queued
    // instead of handled by recursion.
    if (next) changed |= put(s, before, ci, *next, jobs);
  }
  return changed;
}

}  // namespace box

bool apply_pins(Session& s, StateMap& before, uint64_t container, double old_w, double old_h,
                double new_w, double new_h) {
  std::vector<box::PinJob> jobs{box::PinJob{container, old_w, old_h, new_w, new_h}};
  return box::drain(s, before, jobs);
}

std::vector<PinTodo> pin_todo(const Session& s, const session::SceneIndex& index,
                              const EarlierSize& earlier) {
  std::vector<PinTodo> out;
  if (index.pinned_count == 0) return out;
  // The parents of pinned free children, in index order.
  std::vector<uint64_t> parents;
  for (uint64_t p : index.pinned_nodes)
    if (const Node& c = index.nodes[p]; !c.in_flow && c.parent) parents.push_back(*c.parent);
  // A container with several pinned children must yield a single job, or its pins would be applied
  // twice.
  std::ranges::sort(parents);
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  for (uint64_t i : parents) {
    const Node& n = index.nodes[i];
    if (!pin_container(n.kind)) continue;
    if (s.hooks && s.hooks->place_of && s.hooks->place_of(index, i) != session::Place::Free)
      continue;
    // A group that hugs on both axes, or has no size, takes its extent from its children, so
    // moving them after it would feed back into it. Hugging on one axis does not exclude it.
    if (n.kind == Kind::Group) {
      const doc::Element* el = index.element(s.document, i);
      if (!el || !el->size ||
          (el->size->w.is<doc::Dim::Hug>() && el->size->h.is<doc::Dim::Hug>()))
        continue;
    }
    // The remembered size wins over the lookup, since the children were last pinned for that size.
    // A container known to neither has nothing to follow from and gets no job.
    std::optional<std::pair<double, double>> was;
    if (const auto it = s.pin_pending.find(n.id); it != s.pin_pending.end())
      was = std::pair{it->second[0], it->second[1]};
    else if (earlier)
      was = earlier(n.id);
    if (!was) continue;
    if (std::fabs(was->first - n.width) > EPS || std::fabs(was->second - n.height) > EPS)
      out.push_back(PinTodo{was->first, was->second, i, n.id, n.width, n.height});
  }
  return out;
}

bool apply_pin_todo(Session& s, const std::vector<PinTodo>& jobs, StateMap& before) {
  // The ids remembered before the pass starts. The binary search below needs them sorted, so this
  // relies on pin_pending iterating in ascending id order.
  std::vector<doc::Id> snapshot;
  snapshot.reserve(s.pin_pending.size());
  for (const auto& [id, size] : s.pin_pending) snapshot.push_back(id);
  bool changed = false;
  for (const PinTodo& j : jobs) {
    // An entry that is present now but not in the snapshot was made by pin_children during this
    // pass.
    if (s.pin_pending.contains(j.id) && !std::ranges::binary_search(snapshot, j.id)) continue;
    changed |= apply_pins(s, before, j.node, j.old_w, j.old_h, j.new_w, j.new_h);
  }
  return changed;
}

std::pair<session::SceneIndex, bool> pins_after_layout(Session& s, session::SceneIndex fresh,
                                                       bool from_base, StateMap& before) {
  if (fresh.nodes.empty()) return {std::move(fresh), false};
  // A reference, not a copy: it may name s.index, so the lookup has to finish before the swap
  // below changes what it refers to.
  const session::SceneIndex& was = from_base && s.txn ? s.txn->base_index : s.index;
  const std::vector<PinTodo> jobs = pin_todo(s, fresh, [&](doc::Id id) {
    const session::Node* n = was.node_of(id);
    return n ? std::optional(std::pair{n->width, n->height}) : std::nullopt;
  });
  if (jobs.empty()) return {std::move(fresh), false};
  // The jobs carry node numbers of the fresh index, so it must be the session's index while they
  // run. The second swap puts the old one back and returns the fresh one to the caller.
  std::swap(s.index, fresh);
  const bool changed = apply_pin_todo(s, jobs, before);
  std::swap(s.index, fresh);
  return {std::move(fresh), changed};
}

}  // namespace pelm::editor::command
