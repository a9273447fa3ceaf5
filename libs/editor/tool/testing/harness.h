// Test support for the canvas tools: a scripted pointer harness over a live session (the real
// command set and settling, with the delta mirror checked after every call), stand-in commands
// for the duplicate and the move into another parent (installed through the `mutate` hook until
// the real ones land), and doubles for the later tools' seams that record what reached them.
//
//   testing::Harness h(page);
//   h.down(10, 10);           // press at (10, 10), zoom 1, no modifiers
//   h.move(40, 10);
//   h.up(40, 10);             // one "Move" entry; h.last holds the release's update
//   EXPECT_EQ(h.print(), after);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/bl/print.h"
#include "editor/command/execute.h"
#include "editor/internal/round.h"
#include "editor/session/ids.h"
#include "editor/session/tree.h"
#include "editor/structure/structure.h"
#include "editor/structure/testing/settling.h"
#include "editor/tool/gesture.h"
#include "editor/tool/tools.h"

namespace pelm::editor::tool::testing {

using session::EditorError;
using session::EditorResult;
using session::Placed;
using session::Session;
using session::StateMap;
using session::Step;

// Moves the element's stored position by a page offset, in its parent's axes.
inline void shift_position(doc::Element& el, const doc::delta::Matrix& parent, double dx,
                           double dy) {
  if (!el.position) return;
  const double det = parent[0] * parent[3] - parent[1] * parent[2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  const double lx = (parent[3] * dx - parent[2] * dy) / det;
  const double ly = (-parent[1] * dx + parent[0] * dy) / det;
  if (auto* x = el.position->x.get_if<doc::Coord::Value>()) x->value = editor::internal::round4(x->value + lx);
  if (auto* y = el.position->y.get_if<doc::Coord::Value>()) y->value = editor::internal::round4(y->value + ly);
}

inline void fresh_ids(doc::Element& root, session::Mint& mint) {
  std::vector<doc::Element*> todo{&root};
  while (!todo.empty()) {
    doc::Element* e = todo.back();
    todo.pop_back();
    e->id = mint.element();
    e->source.reset();
    for (doc::Element& c : e->children) todo.push_back(&c);
  }
}

// Duplicate: seeded copies of the outermost ids, each just above its source, moved by the shift;
// the copies become the selection.
// Offsets and positions as the real commands take them: |v| ≤ 1e9.
inline EditorResult<void> check_shift(const std::optional<std::pair<double, double>>& shift) {
  if (!shift) return {};
  for (double v : {shift->first, shift->second})
    if (!editor::internal::within(v, 1e9))
      return std::unexpected(EditorError{EditorError::NotFinite{"offset", v}});
  return {};
}

inline EditorResult<void> reference_duplicate(Session& s, const command::Duplicate& c,
                                              std::vector<Step>& steps) {
  if (auto r = check_shift(c.shift); !r) return r;
  auto nodes = structure::outermost(s.index, c.ids);
  if (!nodes) return std::unexpected(nodes.error());
  session::Mint mint(c.seed.value_or(1), s.index);
  std::vector<Placed> placed;
  std::vector<doc::Id> copies;
  for (uint64_t n : *nodes) {
    const session::Node& node = s.index.nodes[n];
    doc::Element copy = *s.index.element(s.document, n);
    fresh_ids(copy, mint);
    if (c.shift) shift_position(copy, s.index.parent_matrix(n), c.shift->first, c.shift->second);
    copies.push_back(copy.id);
    std::optional<doc::Id> parent;
    if (node.parent) parent = s.index.nodes[*node.parent].id;
    placed.push_back(Placed{parent, std::move(copy), node.slot + 1 + placed.size()});
  }
  structure::insert(s, std::move(placed), steps);
  s.selection.set(copies);
  return {};
}

// Reparent: the outermost ids taken, re-homed so that their stored origin keeps its page place
// (plus the shift), and put under the parent at the press-time child index.
inline EditorResult<void> reference_reparent(Session& s, const command::Reparent& c,
                                             std::vector<Step>& steps) {
  if (auto r = check_shift(c.shift); !r) return r;
  auto nodes = structure::outermost(s.index, c.ids);
  if (!nodes) return std::unexpected(nodes.error());
  std::optional<uint64_t> target;
  if (c.parent) {
    target = s.index.get(*c.parent);
    if (!target) return std::unexpected(EditorError{EditorError::NoElement{*c.parent}});
    for (uint64_t n : *nodes)
      if (*target >= n && *target < s.index.nodes[n].end)
        return std::unexpected(EditorError{EditorError::NotContainer{*c.parent}});
  }
  const doc::delta::Matrix to = target ? s.index.nodes[*target].world : doc::delta::IDENTITY;
  const double det = to[0] * to[3] - to[1] * to[2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12)
    return std::unexpected(EditorError{EditorError::NotContainer{c.parent.value_or(doc::Id{})}});
  const size_t children = target ? s.index.nodes[*target].children.size() : s.index.roots.size();
  uint64_t at = std::min<uint64_t>(c.index.value_or(children), children);
  std::vector<doc::Element> moved;
  for (uint64_t n : *nodes) {
    const session::Node& node = s.index.nodes[n];
    if (node.parent == target && node.slot < c.index.value_or(children)) --at;
    doc::Element el = *s.index.element(s.document, n);
    if (el.position) {
      const doc::delta::Matrix from = s.index.parent_matrix(n);
      double x = 0, y = 0;
      if (const auto* v = el.position->x.get_if<doc::Coord::Value>()) x = v->value;
      if (const auto* v = el.position->y.get_if<doc::Coord::Value>()) y = v->value;
      const double wx = from[0] * x + from[2] * y + from[4] + (c.shift ? c.shift->first : 0);
      const double wy = from[1] * x + from[3] * y + from[5] + (c.shift ? c.shift->second : 0);
      const double px = wx - to[4], py = wy - to[5];
      const double lx = (to[3] * px - to[2] * py) / det, ly = (-to[1] * px + to[0] * py) / det;
      for (double v : {lx, ly})
        if (!editor::internal::within(v, 1e9))
          return std::unexpected(EditorError{EditorError::NotFinite{"x", v}});
      el.position = doc::Position{doc::Coord::Value{editor::internal::round4(lx)},
                                  doc::Coord::Value{editor::internal::round4(ly)}};
    }
    moved.push_back(std::move(el));
  }
  std::vector<Placed> taken = session::take(s.document, s.index, *nodes);
  std::vector<Placed> put;
  for (size_t i = 0; i < moved.size(); ++i) put.push_back(Placed{c.parent, std::move(moved[i]), at + i});
  steps.push_back(Step{Step::Take{std::move(taken)}});
  (void)session::put(s.document, put);
  steps.push_back(Step{Step::Put{std::move(put)}});
  return {};
}

// The live hooks with the two stand-ins routed through `mutate`.
inline std::shared_ptr<session::Hooks> with_references(std::shared_ptr<const session::Hooks> base) {
  auto h = std::make_shared<session::Hooks>(*base);
  h->mutate = [real = h->mutate](Session& s, const session::Command& c, StateMap& touched,
                                 std::vector<Step>& steps) -> EditorResult<void> {
    if (const command::Command* cmd = command::unwrap(c)) {
      if (const auto* d = std::get_if<command::Duplicate>(&cmd->v))
        return reference_duplicate(s, *d, steps);
      if (const auto* r = std::get_if<command::Reparent>(&cmd->v))
        return reference_reparent(s, *r, steps);
    }
    return real(s, c, touched, steps);
  };
  return h;
}

// What the seam doubles saw.
struct Calls {
  std::vector<std::string> seen;
  std::vector<session::ToolInput> inputs;
};

// Doubles for text and node editing and the later tools: each records its call; starting text
// or node editing marks the element as edited.
inline void install_doubles(session::Hooks& h, std::shared_ptr<Calls> calls) {
  h.start_text_edit = [calls](Session& s, doc::Id id, std::optional<std::array<double, 2>> at,
                              bool) -> EditorResult<session::Update> {
    calls->seen.push_back(at ? "text at point" : "text");
    s.text_element = id;
    return session::Update{};
  };
  h.begin_node_edit = [calls](Session& s, doc::Id id) -> EditorResult<session::Update> {
    calls->seen.push_back("nodes");
    s.node_edit = id;
    return session::Update{};
  };
  const auto recorder = [calls](std::string name) {
    return [calls, name](Session& s, session::Gesture g, const session::ToolInput& in) {
      calls->seen.push_back(name);
      calls->inputs.push_back(in);
      if (in.event != session::ToolEvent::Release && in.event != session::ToolEvent::Escape)
        s.gesture = std::move(g);
      return session::Update{};
    };
  };
  h.pen_input = recorder("pen");
  h.pencil_input = recorder("pencil");
  h.node_input = recorder("node");
  h.text_select_input = recorder("text select");
}

struct Harness {
  structure::testing::Live live;
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  session::Update last;
  session::Overlay overlay;
  double zoom = 1;

  explicit Harness(doc::Document page, bool doubles = false) : live(std::move(page)) {
    auto h = with_references(live.s.hooks);
    if (doubles) install_doubles(*h, calls);
    live.s.hooks = with_tools(h);
  }

  Session& s() { return live.s; }
  std::string print() const { return doc::bl::print(live.s.document); }

  Pointer at(double x, double y, bool shift = false, bool alt = false, bool command = false) const {
    return Pointer{x, y, zoom, shift, alt, command};
  }

  // Feeds the update to the mirror and checks it against the full scene.
  void took(session::Update u) {
    live.take(session::EditorResult<session::Update>(u));
    EXPECT_TRUE(live.check());
    last = std::move(u);
    overlay = live.s.overlay(zoom);
  }

  void down(Pointer p, uint32_t clicks = 1) { took(pointer_down(live.s, p, clicks)); }
  void move(Pointer p) { took(pointer_move(live.s, p)); }
  void up(std::optional<Pointer> p) { took(pointer_up(live.s, p)); }
  void down(double x, double y, uint32_t clicks = 1) { down(at(x, y), clicks); }
  void move(double x, double y) { move(at(x, y)); }
  void up(double x, double y) { up(at(x, y)); }
  void escape() { took(tool::escape(live.s)); }
  void tool(uint8_t t) { took(set_tool(live.s, t)); }
  void modifiers(bool shift, bool alt, bool command) {
    took(modifiers_changed(live.s, (shift ? 1u : 0u) | (alt ? 1u << 8 : 0u) |
                                       (command ? 1u << 16 : 0u)));
  }
  // A press, a move in steps to the end and the release.
  void drag(Pointer from, Pointer to, int steps = 3) {
    down(from);
    for (int i = 1; i <= steps; ++i) {
      Pointer p = to;
      p.x = from.x + (to.x - from.x) * i / steps;
      p.y = from.y + (to.y - from.y) * i / steps;
      move(p);
    }
    up(to);
  }
  void select(std::vector<doc::Id> ids) {
    live.s.selection.set(ids);
    live.s.after_select();
  }
  const command::Command* last_step() const {
    return std::any_cast<command::Command>(&live.s.last_step);
  }
  size_t entries() const { return live.s.journal.undo_stack.size(); }
  std::string top_label() const {
    return live.s.journal.undo_stack.empty() ? "" : live.s.journal.undo_stack.back().label;
  }
};

}  // namespace pelm::editor::tool::testing
