// Round trips of the vector, line, layout and shape wire types (run by roundtrip_test.cpp).
#include "doc/delta/roundtrip_test.h"

namespace pelm::doc::delta {

void round_trip_shape_types(testing::Rng& rng, int count) {
  round_trip_all<VectorNetwork, VNode, VEdge, VRegion, NodeKind, LineSpec, Connector, Endpoint,
                 Target, AutoLayout, Padding, Size, Dim, CornerRadius, Radii, Arc, Instance,
                 Library, Flags>(rng, count);
}

}  // namespace pelm::doc::delta
