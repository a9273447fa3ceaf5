/*
 * Merges the written parts of an edit row into an existing auto-layout record, leaving absent
 * parts as they were.
 */
#include "doc/model/auto_layout.h"

namespace pelm::doc {

void AutoLayoutPatch::apply_to(AutoLayout& al) const {
  if (direction) al.direction = *direction;
  if (align_x) al.align_x = align_x;
  if (align_y) al.align_y = align_y;
  if (gap) al.gap = gap;
  if (cross_gap) al.cross_gap = cross_gap;
  if (padding) al.padding = padding;
  if (wrap) al.wrap = true;
}

}  // namespace pelm::doc
