// Test support for the property model: a laid-out page with its scene index, the `Here` of an
// element, and writes made on a copy of an element the way the SetProps command makes them.
//
//   props::testing::Page p(std::move(doc));
//   Read r = read_applied(PropPath{PathCase::Opacity}, p.here(Id{1}));
//   auto [result, after] = p.write(Id{1}, PropPath{PathCase::Opacity}, Value::Number{0.5});
#pragma once

#include <cmath>
#include <memory>
#include <utility>

#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/props/write.h"
#include "editor/session/index.h"

namespace pelm::editor::props::testing {

// A measurer whose automatic line height is 1.25 × the font size (16 when unset).
struct LineMeasurer : doc::layout::testing::FakeMeasurer {
  std::optional<double> auto_line_height(const doc::Element& el) override {
    const auto* t = el.kind.get_if<doc::ElementKind::Text>();
    if (!t) return std::nullopt;
    return 1.25 * (t->style->size ? t->style->size->value : 16.0) + 0.001;
  }
};

struct Page {
  doc::Document doc;
  LineMeasurer measurer;
  doc::layout::Layout layout;
  session::SceneIndex index;
  std::vector<doc::Id> fresh{doc::Id{0xF1}, doc::Id{0xF2}};

  explicit Page(doc::Document d) : doc(std::move(d)) { relayout(); }
  void relayout() {
    layout = doc::layout::compute_resumable(doc, measurer).first;
    index = session::SceneIndex::build(doc, layout);
  }
  uint64_t node(doc::Id id) const { return *index.get(id); }
  std::optional<session::Kind> parent(uint64_t n) const {
    const auto& p = index.nodes[n].parent;
    return p ? std::optional(index.nodes[*p].kind) : std::nullopt;
  }
  const doc::Element& element(doc::Id id) const { return *index.element(doc, node(id)); }
  Here here(doc::Id id) const {
    const uint64_t n = node(id);
    return Here{index.element(doc, n), &index.nodes[n], parent(n)};
  }
  WriteContext context(doc::Id id) {
    const uint64_t n = node(id);
    return WriteContext{&index.nodes[n], parent(n), &fresh, &measurer};
  }
  // Writes onto a copy of the element (children left out) and answers the result and the copy.
  std::pair<session::EditorResult<bool>, doc::Element> write(doc::Id id, const PropPath& path,
                                                             const Value& value) {
    doc::Element copy = element(id).shallow_clone();
    auto r = props::write(path, copy, value, context(id));
    return {std::move(r), std::move(copy)};
  }
  // Writes into the page itself (when the write succeeds) and lays it out again.
  session::EditorResult<bool> apply(doc::Id id, const PropPath& path, const Value& value) {
    auto [r, copy] = write(id, path, value);
    if (r && *r) {
      doc::Element* live = index.element_mut(doc, node(id));
      copy.children = std::move(live->children);
      *live = std::move(copy);
      relayout();
    }
    return std::move(r);
  }
};

}  // namespace pelm::editor::props::testing
