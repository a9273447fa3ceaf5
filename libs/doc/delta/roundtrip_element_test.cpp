// Round trips of element kinds and payloads (run by roundtrip_test.cpp).
#include "doc/delta/roundtrip_test.h"

namespace pelm::doc::delta {

void round_trip_element_types(testing::Rng& rng, int count) {
  round_trip_all<ImageRef, ElementKind, TextBox, Rect, ElementPayload>(rng, count);
}

}  // namespace pelm::doc::delta
