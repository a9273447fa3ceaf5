// What an authoring row (typed by a person or the design agent) asks for beyond an element's own
// properties: where to put it (`Placement`), an operation on a target (`RowDirective`), and
// changes relative to the element's current state (`ModifyOps` with fill and stroke `StackEdit`s).
//
//   Placement p = Placement::After{Target::Handle{"title"}};
//   ModifyOps ops{.move_by = std::pair{10.0, 0.0}};
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/auto_layout.h"
#include "doc/model/paint.h"
#include "doc/model/record.h"
#include "doc/model/target.h"

namespace pelm::doc {

struct RowDirectiveCases {
  struct Delete {
    Target target;
    static constexpr std::string_view NAME = "Delete";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
  struct Ungroup {
    Target target;
    static constexpr std::string_view NAME = "Ungroup";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
  struct Undo {
    Target target;
    static constexpr std::string_view NAME = "Undo";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
  struct Redo {
    Target target;
    static constexpr std::string_view NAME = "Redo";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
};
struct RowDirective : RowDirectiveCases,
                      Tagged<RowDirectiveCases::Delete, RowDirectiveCases::Ungroup, RowDirectiveCases::Undo,
                             RowDirectiveCases::Redo> {
  using Tagged::Tagged;
};

// One placement directive of an authoring row: where the row's element goes.
struct PlacementCases {
  struct Parent {
    Target target;  // Word "canvas" means the top level of the page
    std::optional<std::string> canvas;
    static constexpr std::string_view NAME = "Parent";
    static constexpr std::array<std::string_view, 2> FIELDS{"target", "canvas"};
    auto fields() const { return std::tie(target, canvas); }
  };
  struct Before {
    Target target;
    static constexpr std::string_view NAME = "Before";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
  struct After {
    Target target;
    static constexpr std::string_view NAME = "After";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
  struct Replace {
    Target target;
    static constexpr std::string_view NAME = "Replace";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
  struct Clone {
    Target target;
    static constexpr std::string_view NAME = "Clone";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
  struct Front {
    std::optional<uint32_t> steps;
    static constexpr std::string_view NAME = "Front";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(steps); }
  };
  struct Back {
    std::optional<uint32_t> steps;
    static constexpr std::string_view NAME = "Back";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(steps); }
  };
};
// The document model's placement directive (the layout's placed box is `layout::Placement`).
struct Placement : PlacementCases,
                   Tagged<PlacementCases::Parent, PlacementCases::Before, PlacementCases::After,
                          PlacementCases::Replace, PlacementCases::Clone, PlacementCases::Front,
                          PlacementCases::Back> {
  using Tagged::Tagged;
};

// An edit of a fill or stroke stack: add a layer on top, remove the layer with that paint, or
// replace one layer by another.
template <class Layer>
struct StackEditCases {
  struct Add {
    Layer layer;
    static constexpr std::string_view NAME = "Add";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(layer); }
  };
  struct Remove {
    Layer layer;
    static constexpr std::string_view NAME = "Remove";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(layer); }
  };
  struct Replace {
    Layer old_layer;
    Layer new_layer;
    static constexpr std::string_view NAME = "Replace";
    static constexpr std::array<std::string_view, 2> FIELDS{"", ""};
    auto fields() const { return std::tie(old_layer, new_layer); }
  };
};
template <class Layer>
struct StackEdit : StackEditCases<Layer>,
                   Tagged<typename StackEditCases<Layer>::Add, typename StackEditCases<Layer>::Remove,
                          typename StackEditCases<Layer>::Replace> {
  using Base = Tagged<typename StackEditCases<Layer>::Add, typename StackEditCases<Layer>::Remove,
                      typename StackEditCases<Layer>::Replace>;
  using Base::Base;
};

struct ModifyOps {
  std::optional<std::pair<double, double>> move_by;
  std::optional<std::pair<double, double>> grow_by;
  std::optional<double> radius_by;
  std::optional<double> rotate_by;
  std::optional<double> opacity_by;
  std::optional<std::pair<Axis, double>> scale_to;
  std::vector<StackEdit<FillLayer>> fill_edits;
  std::vector<StackEdit<StrokeLayer>> stroke_edits;

  static constexpr std::string_view NAME = "ModifyOps";
  static constexpr std::array<std::string_view, 8> FIELDS{"move_by",    "grow_by",  "radius_by",  "rotate_by",
                                                          "opacity_by", "scale_to", "fill_edits", "stroke_edits"};
  auto fields() const {
    return std::tie(move_by, grow_by, radius_by, rotate_by, opacity_by, scale_to, fill_edits, stroke_edits);
  }
};

}  // namespace pelm::doc
