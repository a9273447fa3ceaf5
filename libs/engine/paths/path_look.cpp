/*
 * Folds an ordered list of paints into one running hash and keeps the list and its key together in
 * a shared, constant look. A missing shape, gradient or lens contributes 0.
 */
#include "engine/paths/path_look.h"

#include "engine/internal/le_hash.h"
#include "engine/lens/lens.h"
#include "engine/paint/gradients.h"
#include "engine/paths/path_shape.h"

namespace pelm::engine {
namespace {

void hash_kind(internal::Fnv& h, const PathPaint& p) {
  // The variant's index separates the kinds: 0 for a plain paint, which adds nothing more, up to 3
  // for a lens.
  h.byte(uint8_t(p.kind.index()));
  if (const auto* in = std::get_if<PathPaint::Inner>(&p.kind)) {
    h.f64(in->effect.offset[0]);
    h.f64(in->effect.offset[1]);
    h.f64(in->effect.sigma);
    h.f64(in->effect.spread);
    h.u32(in->effect.blend);
    h.byte(in->glow ? 1 : 0);
  } else if (const auto* blur = std::get_if<PathPaint::Blur>(&p.kind)) {
    h.f64(blur->sigma);
  } else if (const auto* lens = std::get_if<PathPaint::Lens>(&p.kind)) {
    h.u64(lens->lens ? lens->lens->key() : 0);
  }
}

}  // namespace

std::shared_ptr<const PathLook> PathLook::create(std::vector<PathPaint> paints) {
  if (paints.empty()) return nullptr;
  internal::Fnv h;
  for (const PathPaint& p : paints) {
    h.u64(p.shape ? p.shape->key() : 0);
    for (float c : p.color) h.f32(c);
    h.u64(p.gradient ? p.gradient->key : 0);
    hash_kind(h, p);
  }
  // The key is complete before the list is moved from.
  return std::make_shared<const PathLook>(PathLook{std::move(paints), h.value});
}

}  // namespace pelm::engine
