/*
 * Collects what the renderer needs of an element into one self-contained payload. The build copies
 * the styling, takes the box and rotation from the placement, and calls the helpers here for the
 * image list and the text box.
 */
#include "doc/delta/payload.h"

#include <algorithm>

#include "base/fnv1a.h"

namespace pelm::doc::delta {

ImageId image_id(std::string_view src) {
  return base::fnv1a64(src);
}

namespace {

void add_image(std::vector<ImageRef>& out, const Paint& paint) {
  const auto* img = paint.get_if<Paint::Image>();
  if (!img) return;
  const std::string& src = img->fill.src;
  // Duplicates are found by source text and not by hash, so two sources whose ids collide would
  // both be kept.
  if (std::ranges::any_of(out, [&](const ImageRef& r) { return r.src == src; })) return;
  out.push_back(ImageRef{src, image_id(src)});
}

}  // namespace

std::vector<ImageRef> image_refs(const Element& el) {
  std::vector<ImageRef> out;
  for (const FillLayer& f : el.fills) add_image(out, f.paint);
  for (const StrokeLayer& s : el.strokes) add_image(out, s.paint);
  for (const Span& s : el.spans)
    if (s.paint) add_image(out, *s.paint);
  if (const auto* v = el.kind.get_if<ElementKind::Vector>())
    for (const auto& [region, fills] : v->network->region_fills)
      for (const FillLayer& f : fills) add_image(out, f.paint);
  return out;
}

std::optional<TextBox> text_box_of(const Element& el) {
  if (!el.kind.is<ElementKind::Text>()) return std::nullopt;
  TextBox box;
  box.size = el.size;
  if (el.rare->max) box.max = *el.rare->max;
  // An "f" key with no fill layers means the fill was given as empty, so the default fill must not
  // replace it.
  box.default_fill = el.fills.empty() && std::ranges::find(el.keys, "f") == el.keys.end();
  return box;
}

ElementPayload ElementPayload::build(const Element& el, const layout::Placement* placed,
                                     const Matrix& parent) {
  ElementPayload p;
  p.kind = el.kind;
  p.rect = placed_rect(placed);
  p.rotation = placed_rotation(el, placed);
  p.flip = flip_of(el);
  // The parent's world matrix must already be known, so parents are computed before their
  // children. The matrix uses the placement's local box, whereas rect above holds its world box.
  p.matrix = multiply(parent, element_local_matrix(el, placed));
  p.corner_radius = el.radius;
  p.opacity = el.opacity;
  p.blend = el.blend;
  p.flags = el.flags;
  p.fills = el.fills.to_vector();
  p.strokes = el.strokes.to_vector();
  p.effects = el.effects.to_vector();
  p.spans = el.spans.to_vector();
  p.images = image_refs(el);
  p.extra = el.rare->raw_props;
  p.arc = el.rare->arc;
  p.ratio = el.rare->ratio;
  p.caps = el.rare->caps;
  p.skew = el.rare->skew;
  p.path_data = el.rare->path;
  if (auto box = text_box_of(el)) p.text_box = std::move(*box);
  return p;
}

}  // namespace pelm::doc::delta
