// `Clip`: clipboard content ready to paste: the root elements of the pasted text with the world
// matrix and laid-out size each root had on the page the text describes.
//
//   auto layout = doc::layout::compute(page, measurer);
//   Clip clip = Clip::from(page, layout);
//   if (auto b = clip.bounds()) centre_on(*b);   // x, y, width, height of the finite corners
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "doc/delta/matrix.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"

namespace pelm::editor::clipboard {

// A box (x, y, width, height).
using Box = doc::layout::Rect;

// A root's world matrix [a, b, c, d, tx, ty], its laid-out size and, for a group that hugs its
// children, how far its box lies from its stored position (its hug offset).
struct RootPlacement {
  doc::delta::Matrix matrix = doc::delta::IDENTITY;
  double width = 0;
  double height = 0;
  std::pair<double, double> hug{0, 0};
};

struct Clip {
  std::vector<doc::Element> roots;        // whole subtrees, never directive rows
  std::vector<RootPlacement> placements;  // one per root, in the same order

  // Takes the document's roots without its directives. A root's matrix turns its laid-out box
  // about its centre by its rotation and mirrors it by its flip; a root the layout did not place
  // gets the identity and size (0, 0).
  static Clip from(doc::Document doc, const doc::layout::Layout& layout);

  // The axis-aligned box of every root's four corners through its matrix, counting only finite
  // points; none when no point is finite.
  std::optional<Box> bounds() const;
};

}  // namespace pelm::editor::clipboard
