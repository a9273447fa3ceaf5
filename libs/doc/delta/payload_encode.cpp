// The encoders of payloads, kept apart from the decoders and the builder: each instantiates a
// large share of the wire codec, and one file with both took minutes to compile.
#include "doc/delta/payload.h"

namespace pelm::doc::delta {

void enc(Bytes& out, const ImageRef& v) {
  enc(out, v.id);
  enc(out, v.src);
}

// Flattened: the byte appends of the generic encoders stay inline in this hot path. Sanitized
// builds are never timed, and there the flattened body only multiplies the compile time.
#if defined(__SANITIZE_ADDRESS__)
#define PELM_HOT_PATH
#else
#define PELM_HOT_PATH [[gnu::flatten]]
#endif
PELM_HOT_PATH void enc_appearance(const ElementPayload& p, Bytes& out) {
  enc(out, p.kind);
  enc(out, p.corner_radius);
  enc(out, p.opacity);
  enc(out, p.blend);
  enc(out, p.flags);
  enc(out, p.fills);
  enc(out, p.strokes);
  enc(out, p.effects);
  enc(out, p.spans);
  enc(out, p.images);
  enc(out, p.extra);
  enc(out, p.arc);
  enc(out, p.ratio);
  enc(out, p.caps);
  enc(out, p.skew);
  enc(out, p.path_data);
  enc(out, p.text_box);
}

}  // namespace pelm::doc::delta
