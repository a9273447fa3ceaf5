// Test support for instance structure and sync: random masters with nested groups, slots and
// nested instances, embedded instances of them, and random edits of both sides.
//
//   Gen g(7);
//   Element m = g.master(10, 200);     // about 200 layers, holding instances of g.inner()
//   Element i = g.embed(500, m);       // an instance with a mirror of every master layer
//   g.edit_master(m, 5);
//   g.edit_instance(i, 5);
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "doc/delta/testing/gen.h"
#include "editor/component/cats.h"
#include "editor/component/data.h"
#include "editor/component/structure.h"
#include "editor/component/test_support.h"
#include "editor/session/index.h"

namespace pelm::editor::component::testing {


// The layers of `root`'s own key space, parent first: slots and instances are listed but not
// entered. The visitor gets the layer and its parent.
inline void own_layers(doc::Element& root, const std::function<void(doc::Element&, doc::Element&)>& visit) {
  std::vector<doc::Element*> stack{&root};
  while (!stack.empty()) {
    doc::Element* p = stack.back();
    stack.pop_back();
    for (doc::Element& c : p->children) {
      visit(c, *p);
      if (!is_slot(c) && !is_instance(c)) stack.push_back(&c);
    }
  }
}

inline doc::Element rect(uint64_t id, uint32_t colour) {
  doc::Element e(doc::Id{id}, doc::ElementKind::Rect{});
  const doc::Color c{static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour >> 16),
                     static_cast<uint8_t>(colour >> 8), 255};
  e.fills = doc::List<doc::FillLayer>{
      doc::FillLayer{.paint = doc::Paint{doc::Paint::Solid{doc::ColorSpec{doc::ColorSpec::Hex{c}}, std::nullopt}}}};
  return e;
}

struct Gen {
  doc::delta::testing::Rng rng;
  uint64_t next_id = 100000;
  explicit Gen(uint64_t seed) : rng(seed) {}

  uint64_t id() { return next_id++; }

  // A small master: two rectangles and a slot with default content. Ids 1 to 5.
  static doc::Element inner() {
    return testing::master(1, "Inner", {rect(2, 0xff0000ff), rect(3, 0x00ff00ff), slot(frame(4, {rect(5, 0x0000ffff)}))});
  }

  // A mirror of every mirror child of `source` under `e`, as an embedding would make them.
  static void fill(doc::Element& e, const doc::Element& source) {
    const session::SceneIndex none = session::SceneIndex::shape_of(doc::Document{});
    IdSet used;
    for (const MirrorChild& c : source_children(source)) e.children.push_back(new_mirror(*c.child, e.id, none, used));
  }

  doc::Element layer(const doc::Element& inner_master) {
    const uint32_t pick = rng.below(10);
    if (pick < 5) return rect(id(), static_cast<uint32_t>(rng.next()));
    if (pick < 8) return frame(id());
    if (pick < 9) return slot(frame(id(), {rect(id(), 0x123456ff)}));
    doc::Element inst = by_id(id(), inner_master.id.value);
    fill(inst, inner_master);
    return inst;
  }

  // A master of about `n` layers.
  doc::Element master(uint64_t id_, size_t n) {
    const doc::Element in = inner();
    doc::Element m = testing::master(id_, "Outer");
    for (size_t made = 0; made < n; ++made) {
      std::vector<doc::Element*> parents{&m};
      own_layers(m, [&](doc::Element& c, doc::Element&) {
        if (c.kind.is<doc::ElementKind::Frame>() && !is_slot(c)) parents.push_back(&c);
      });
      doc::Element* p = parents[rng.below(static_cast<uint32_t>(parents.size()))];
      p->children.push_back(layer(in));
    }
    return m;
  }

  static doc::Element embed(uint64_t id_, const doc::Element& m) {
    doc::Element i = by_id(id_, m.id.value);
    fill(i, m);
    return i;
  }

  // The containers of `root`'s own key space that hold mirrored children, `root` included.
  static std::vector<doc::Element*> containers(doc::Element& root) {
    std::vector<doc::Element*> out{&root};
    own_layers(root, [&](doc::Element& c, doc::Element&) {
      if (!is_slot(c) && !is_instance(c) && c.kind.is<doc::ElementKind::Frame>()) out.push_back(&c);
    });
    return out;
  }

  template <class T>
  T& any(std::vector<T>& v) {
    return v[rng.below(static_cast<uint32_t>(v.size()))];
  }

  // Reorders, inserts, deletes and moves layers between groups in the master's own key space.
  void edit_master(doc::Element& m, int edits) {
    const doc::Element in = inner();
    for (int k = 0; k < edits; ++k) {
      std::vector<doc::Element*> groups = containers(m);
      doc::Element& g = *any(groups);
      switch (rng.below(4)) {
        case 0:
          if (rng.chance(50)) std::ranges::reverse(g.children);
          else if (!g.children.empty())
            std::ranges::rotate(g.children, g.children.begin() + rng.below(static_cast<uint32_t>(g.children.size())));
          break;
        case 1:
          g.children.insert(g.children.begin() + rng.below(static_cast<uint32_t>(g.children.size() + 1)), layer(in));
          break;
        case 2:
          if (!g.children.empty()) g.children.erase(g.children.begin() + rng.below(static_cast<uint32_t>(g.children.size())));
          break;
        case 3: {
          if (g.children.empty()) break;
          const size_t at = rng.below(static_cast<uint32_t>(g.children.size()));
          doc::Element moved = std::move(g.children[at]);
          g.children.erase(g.children.begin() + static_cast<std::ptrdiff_t>(at));
          std::vector<doc::Element*> targets = containers(m);
          doc::Element& t = *any(targets);
          t.children.insert(t.children.begin() + rng.below(static_cast<uint32_t>(t.children.size() + 1)),
                            std::move(moved));
          break;
        }
      }
    }
  }

  // Overrides, foreign layers outside and inside slots, slot content and dropped mirrors.
  void edit_instance(doc::Element& inst, int edits) {
    for (int k = 0; k < edits; ++k) {
      std::vector<doc::Element*> layers;
      std::vector<doc::Element*> slots;
      own_layers(inst, [&](doc::Element& c, doc::Element&) {
        layers.push_back(&c);
        if (is_slot(c)) slots.push_back(&c);
      });
      if (layers.empty()) return;
      switch (rng.below(4)) {
        case 0: {
          doc::Element& l = *any(layers);
          l.opacity = doc::Bound<double>{0.25};
          with_overrides(l, Category::Opacity);
          break;
        }
        case 1: {
          std::vector<doc::Element*> groups = containers(inst);
          any(groups)->children.push_back(frame(id()));
          break;
        }
        case 2:
          if (!slots.empty()) any(slots)->children.push_back(rect(id(), 0xabcdefff));
          break;
        case 3: {
          std::vector<doc::Element*> groups = containers(inst);
          doc::Element& g = *any(groups);
          if (!g.children.empty()) g.children.erase(g.children.begin() + rng.below(static_cast<uint32_t>(g.children.size())));
          break;
        }
      }
    }
  }
};

}  // namespace pelm::editor::component::testing
