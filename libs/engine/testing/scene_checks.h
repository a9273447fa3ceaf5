// Test support for the scene store: payload builders, delta shorthands and the structural
// invariants every delta must keep.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "doc/delta/delta.h"
#include "engine/scene/scene.h"

namespace pelm::engine::testing {

using doc::delta::Delta;
using doc::delta::ElementPayload;

inline doc::Paint solid_paint(uint8_t r, uint8_t g, uint8_t b) {
  return doc::PaintCases::Solid{doc::ColorSpecCases::Hex{doc::Color{r, g, b, 255}}, std::nullopt};
}

// A frame at (x, y) of size w × h with one flat fill.
inline ElementPayload frame(double x = 0, double y = 0, double w = 100, double h = 50,
                            uint8_t red = 200) {
  ElementPayload p;
  p.kind = doc::ElementKindCases::Frame{};
  p.rect = {x, y, w, h};
  p.matrix = {1, 0, 0, 1, x, y};
  doc::FillLayer f;
  f.paint = solid_paint(red, 10, 10);
  p.fills.push_back(std::move(f));
  return p;
}

inline Delta up(uint64_t id, std::optional<uint64_t> parent, uint32_t index, ElementPayload p) {
  return Delta::Upsert{doc::Id{id}, parent ? std::optional<doc::Id>(doc::Id{*parent}) : std::nullopt,
                       index, doc::Box<ElementPayload>(std::move(p))};
}

// Checks that slots in ids, roots and children hold nodes, each node sits in exactly one list
// that agrees with its parent, and the tree has no cycles. Iterative.
inline void expect_tree_sound(const Scene& s) {
  size_t live = 0;
  for (size_t i = 0; i < s.nodes.size(); ++i) live += s.nodes[i].has_value();
  ASSERT_EQ(live, s.ids.size());
  for (const auto& [id, slot] : s.ids) {
    ASSERT_NE(s.node(slot), nullptr);
    ASSERT_EQ(s.node(slot)->id, id);
  }
  std::vector<uint32_t> seen_count(s.nodes.size(), 0);
  std::vector<std::pair<uint32_t, std::optional<uint32_t>>> stack;
  for (uint32_t r : s.roots) stack.emplace_back(r, std::nullopt);
  size_t visited = 0;
  while (!stack.empty()) {
    auto [slot, parent] = stack.back();
    stack.pop_back();
    const Node* n = s.node(slot);
    ASSERT_NE(n, nullptr) << "empty slot " << slot << " in a list";
    ASSERT_EQ(n->parent, parent);
    ASSERT_EQ(++seen_count[slot], 1u) << "slot " << slot << " in two lists";
    ++visited;
    for (uint32_t c : n->children) stack.emplace_back(c, slot);
  }
  ASSERT_EQ(visited, live) << "nodes unreachable from the roots (a cycle or a lost node)";
  std::unordered_set<uint32_t> free(s.free_slots.begin(), s.free_slots.end());
  ASSERT_EQ(free.size(), s.free_slots.size());
  for (uint32_t f : s.free_slots) ASSERT_EQ(s.node(f), nullptr);
}

}  // namespace pelm::engine::testing
