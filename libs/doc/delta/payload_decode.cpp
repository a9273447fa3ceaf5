// The decoders of payloads (see payload_encode.cpp for why they have a file of their own).
#include "doc/delta/payload.h"

namespace pelm::doc::delta {

Status dec(Reader& r, ImageRef& v) {
  if (auto s = dec(r, v.id); !s) return s;
  return dec(r, v.src);
}

Status dec(Reader& r, ElementPayload& p) {
  Status s;
  auto step = [&](auto& field) {
    if (s) s = dec(r, field);
    return s.has_value();
  };
  step(p.rect) && step(p.rotation) && step(p.flip) && step(p.matrix) && step(p.kind) &&
      step(p.corner_radius) && step(p.opacity) && step(p.blend) && step(p.flags) && step(p.fills) &&
      step(p.strokes) && step(p.effects) && step(p.spans) && step(p.images) && step(p.extra) &&
      step(p.arc) && step(p.ratio) && step(p.caps) && step(p.skew) && step(p.path_data);
  if (!s) return s;
  if (r.at_end()) {
    p.text_box.reset();
    return {};
  }
  return dec(r, p.text_box);
}

}  // namespace pelm::doc::delta
