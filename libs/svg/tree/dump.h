// A plain-text dump of a resolved tree, one node per line, indented by nesting; clip paths and
// masks follow the drawing, each with its content. Golden tests compare these dumps.
//
//   std::string text = pelm::svg::dump(tree);
//   // svg 100x100
//   // group id="g1" opacity=0.5 clip=0
//   //   path id="r" fill=#ff0000 d="M0 0 L10 0 L10 10 Z"
//   // clip 0 transform=[1 0 0 1 5 5]
//   //   path fill=#000000 d="..."
#pragma once

#include <string>

#include "svg/tree/tree.h"

namespace pelm::svg {

std::string dump(const Tree& tree);

}  // namespace pelm::svg
