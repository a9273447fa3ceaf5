// What a layout computation produces: a placed box (`Placement`) for every element of a page,
// the hug offsets of the elements that have them and, for a resumable layout, the context each
// element was placed in (`Ctx`), which lets `relayout` re-place part of the page later. Also the
// sink `Out` that placement writes into, the warnings for trees nested too deeply, corner
// computations, and the size of an element as remembered in the document.
//
//   auto [layout, warnings] = compute_resumable(page, measurer);
//   if (const Placement* p = layout.get(id)) draw(p->world);
//   auto corners = layout.world_corners(id);   // four (x, y) pairs, rotation applied
//
// This `Placement` is the layout's placed box, not the placement directive of an authoring row
// (`pelm::doc::Placement`).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/id_hash.h"
#include "doc/layout/dense_map.h"
#include "doc/model/element.h"
#include "doc/model/id.h"

namespace pelm::doc::layout {

struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const Rect&) const = default;
};

// Four (x, y) corners: top-left, top-right, bottom-right, bottom-left.
using Corners = std::array<double, 8>;

struct Placement {
  Rect world;            // unrotated box in page coordinates (ancestors' rotations not applied)
  Rect local;            // unrotated box relative to the parent's top-left corner
  double rotation = 0;   // degrees, clockwise, about the box's centre

  bool operator==(const Placement&) const = default;
  Corners local_corners() const;
};

// The context one element was placed in, so that its subtree can be placed again alike.
struct Ctx {
  uint64_t depth = 0;     // 1 for a top-level element
  uint64_t al_depth = 0;  // elements on its path (itself included) that lay out a flow
  bool w_definite = false;
  bool h_definite = false;
  std::optional<Id> parent;  // the element placed in; absent for a top-level element
  bool operator==(const Ctx&) const = default;
};

enum class LayoutWarningKind : uint8_t { NestingTooDeep, AutoLayoutTooDeep };

struct LayoutWarning {
  Id id;
  uint64_t depth = 0;
  LayoutWarningKind kind = LayoutWarningKind::NestingTooDeep;
  bool operator==(const LayoutWarning&) const = default;

  // "layout: <id> not laid out (<kind>, depth <n>)"
  std::string message() const;
};

// Id-keyed maps of the layout: entries packed in insertion order behind a small slot table, so
// that placing a page costs no allocation per element and a put appends rather than writing a
// random line of a table larger than the cache (dense_map.h).
template <class V>
using IdMap = DenseMap<Id, V, base::IdHash>;

struct Layout {
  IdMap<Placement> placed;
  IdMap<std::pair<double, double>> hug_offsets;  // only non-zero offsets
  std::optional<IdMap<Ctx>> contexts;            // present when resumable

  const Placement* get(Id id) const {
    auto it = placed.find(id);
    return it == placed.end() ? nullptr : &it->second;
  }
  // A copy of the placements and hug offsets, without contexts (not resumable).
  Layout placements() const { return Layout{placed, hug_offsets, std::nullopt}; }
  std::optional<Corners> world_corners(Id id) const;
  bool resumable() const { return contexts.has_value(); }
};

// The corners of box `r` turned by `rotation` degrees about its centre; quarter turns are exact.
Corners corners_of(const Rect& r, double rotation);

// The size of `el` on one axis as kept in the document, after the size clamp.
double remembered(const Element& el, bool horizontal);

// The sink placement writes into during one computation. Refers to maps it does not own.
struct Out {
  std::vector<LayoutWarning> warnings;
  IdMap<Placement>& placed;
  IdMap<std::pair<double, double>>& hug_offsets;
  IdMap<Ctx>* contexts = nullptr;                       // absent when not resumable
  IdMap<std::optional<Placement>>* previous = nullptr;  // present during a relayout
  bool duplicate = false;
  // During a relayout: each touched id's hug offsets before the call (absent: it had none), so
  // that a relayout that gives up can restore them without copying the whole map up front.
  IdMap<std::optional<std::pair<double, double>>>* hug_previous = nullptr;
  // During a relayout: the elements placed under another parent than the one the earlier layout
  // recorded, each with that earlier parent (absent: the page). The relayout checks that the
  // element the id named before is gone, so an id taken by a new element cannot hide another.
  std::vector<std::pair<Id, std::optional<Id>>>* moved = nullptr;
  // A full computation: `placed` and `contexts` start empty and nothing reads them before it
  // ends, so a put appends to them unindexed (the entries are written in order rather than at
  // random slots) and `finish` indexes them once.
  bool append = false;
  // While appending: a bit per class of ids (by a multiplicative hash) set for each id put with
  // hug offsets, so that the many ids put without any skip looking for an offset to erase, which
  // only an id put twice could have. Empty: every such put looks. Needs `hug_offsets` to start
  // empty, as in a full computation.
  std::span<uint64_t> hugged;

  void put(Id id, const Placement& placement, const Ctx& ctx, double off_x, double off_y);
  // Ends an appending computation: indexes its results and notes a repeated id.
  void finish();
};

}  // namespace pelm::doc::layout
