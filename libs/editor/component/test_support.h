// Test support for the component tests: small builders for masters, sets, variants, instances
// and slots.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.h"

namespace pelm::editor::component::testing {

// Leaves position and size unset, unlike variant, which sets a position.
inline doc::Element frame(uint64_t id, std::vector<doc::Element> children = {}) {
  doc::Element e(doc::Id{id}, doc::ElementKind::Frame{});
  e.children = std::move(children);
  return e;
}

// The comp mark is what sets a master apart from a plain frame with a name.
inline doc::Element master(uint64_t id, std::string name, std::vector<doc::Element> children = {}) {
  doc::Element e = frame(id, std::move(children));
  e.name = name;
  e.rare.mut().component.mut().comp = true;
  return e;
}

// The position is set even when left out, at 0, 0.
inline doc::Element variant(uint64_t id, std::vector<doc::AxisValue> values, double x = 0,
                            double y = 0) {
  doc::Element e = frame(id);
  e.rare.mut().component.mut().variant = std::move(values);
  e.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
  return e;
}

// Without at the field stays unset, which is not the same as an empty list of chosen values. The
// target can be of any form, such as an id or a handle.
inline doc::Element instance(uint64_t id, doc::Target master,
                             std::optional<std::vector<doc::AxisValue>> at = std::nullopt) {
  doc::Instance inst{.master = std::move(master)};
  doc::Element e(doc::Id{id}, doc::ElementKind::Instance{doc::Box<doc::Instance>(std::move(inst))});
  if (at) e.rare.mut().component.mut().at = std::move(at);
  return e;
}

inline doc::Element by_id(uint64_t id, uint64_t master) {
  return instance(id, doc::Target::Id{doc::Id{master}});
}

// Works on its own copy, so the caller's element is left unmarked.
inline doc::Element slot(doc::Element e) {
  e.rare.mut().component.mut().slot = true;
  return e;
}

inline doc::Document page(std::vector<doc::Element> roots) {
  doc::Document d;
  d.roots = std::move(roots);
  return d;
}

}  // namespace pelm::editor::component::testing
