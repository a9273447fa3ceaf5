// Round trips of the paint, effect and text wire types (run by roundtrip_test.cpp).
#include "doc/delta/roundtrip_test.h"

namespace pelm::doc::delta {

void round_trip_paint_types(testing::Rng& rng, int count) {
  round_trip_all<ColorSpec, Paint, Stop, ImageFill, MotionFill, ShaderPaint, FillLayer, StrokeLayer,
                 StrokeWidth, EffectParams, Effect, Bound<double>, Bound<std::string>, RawArg,
                 RawProp, TextStyle, Span, Weight, LineHeight, FontFeature, ListMarker>(rng, count);
}

}  // namespace pelm::doc::delta
