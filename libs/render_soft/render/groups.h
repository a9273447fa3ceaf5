// Masks and boolean groups: the outlines of elements as boolean operands (built on a work
// stack, so nests of any depth are safe), the outline of a mask child, the plan and the final
// composite of a mask group, and the drawing of a boolean group's result path.
//
//   std::optional<geom::Operand> op = operand(cx, warnings, element, Affine::identity(), true);
//   std::optional<MaskPlan> plan = plan_mask_group(cx, warnings, surface, mask, m, clip);
//   ... draw plan->mask_child into a surface of plan->rect (alpha and luminance modes) and each
//   ... of plan->content into another, then:
//   finish_mask_group(dest, content, plan->coverage or the mask surface, *plan, clip, opacity);
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "doc/model/element.h"
#include "geom/boolean/operand.h"
#include "geom/path/path.h"
#include "raster/mask.h"
#include "render_soft/paint/stroke.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/warnings.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

// The flattening tolerance of an operand: max(extent × 2^-14, 1e-9), or 0.001 when its extent
// is not a positive finite number.
double operand_tolerance(const geom::Operand& op);

// The element's outline (and its children's) as a boolean operand in the coordinates of
// `parent`; stroke outlines count when `strokes` is set. None for hidden or unplaced elements
// and for elements with nothing to contribute.
std::optional<geom::Operand> operand(Cx& cx, Warnings& warnings, const doc::Element& element,
                                     const Affine& parent, bool strokes);

// The outline of a mask child in its parent's local coordinates, strokes included.
std::optional<geom::Path> mask_path(Cx& cx, Warnings& warnings, const doc::Element& element);

// What a mask group draws, worked out before anything is drawn.
struct MaskPlan {
  raster::IntRect rect;                         // the group rectangle (device)
  const doc::Element* mask_child = nullptr;     // drawn into a surface for alpha / luminance
  std::vector<const doc::Element*> content;     // drawn in order into the content surface
  std::shared_ptr<const raster::Mask> outline;  // outline masks: the coverage over `rect`
  bool luminance = false;
};

// Steps before the drawing of a Mask element under `m`; none when nothing is drawn.
std::optional<MaskPlan> plan_mask_group(Cx& cx, Warnings& warnings, const Surface& surface,
                                        const doc::Element& mask, const Affine& m,
                                        const Clip* clip);

// Composites the content over `dest` through the coverage: the plan's outline mask, or the
// alpha or luminance of `mask_surface`.
void finish_mask_group(Surface& dest, const Surface& content, const Surface* mask_surface,
                       const MaskPlan& plan, const Clip* clip, double opacity);

// The path a Boolean element fills, in its own coordinates; none when the result is empty.
std::optional<geom::Path> boolean_result(Cx& cx, Warnings& warnings, const doc::Element& boolean);

}  // namespace pelm::soft

namespace pelm::soft {

// Fills a Boolean element's result path with its fill layers, then strokes it.
void draw_boolean(const StrokeJob& job, const doc::Element& boolean);

}  // namespace pelm::soft
