// The snapping index a drag builds for its container. Snapping to neighbouring elements is not
// built yet: `Snapper` holds nothing and `snapper_in` (drag.h) answers none, so every drag and
// creation step takes the no-snap road (pixel rounding on both axes, no guides).
#pragma once

namespace pelm::editor::tool {

struct Snapper {
  friend bool operator==(const Snapper&, const Snapper&) = default;
};

}  // namespace pelm::editor::tool
