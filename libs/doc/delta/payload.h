// ElementPayload: everything the renderer needs of one element (its kind and kind data, placed
// box and world matrix, and its styling), built from the element and its layout placement. An
// Upsert delta carries one. The styling part, the appearance, has a canonical encoding that the
// scene diff compares; a payload is never encoded whole by the product.
//
//   ElementPayload p = ElementPayload::build(el, layout.get(el.id), parent.matrix);
//   Bytes look;
//   enc_appearance(p, look);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/delta/decode.h"
#include "doc/delta/matrix.h"
#include "doc/delta/wire.h"
#include "doc/layout/results.h"
#include "doc/model/element.h"

namespace pelm::doc::delta {

// The identity of an image: the 64-bit FNV-1a hash of its source text.
using ImageId = uint64_t;
ImageId image_id(std::string_view src);

// An image an element's paints use. On the wire the id comes before the source.
struct ImageRef {
  std::string src;
  ImageId id = 0;

  static constexpr std::string_view NAME = "ImageRef";
  static constexpr std::array<std::string_view, 2> FIELDS{"src", "id"};
  auto fields() const { return std::tie(src, id); }
};
void enc(Bytes& out, const ImageRef& v);
Status dec(Reader& r, ImageRef& v);

// What a text element's box is asked to be: its size request, its maximum width and height, and
// whether it is drawn with the default text fill (no fill layers and no "f" key on its row).
struct TextBox {
  std::optional<Size> size;
  std::optional<OptionalPair> max;
  bool default_fill = false;

  static constexpr std::string_view NAME = "TextBox";
  static constexpr std::array<std::string_view, 3> FIELDS{"size", "max", "default_fill"};
  auto fields() const { return std::tie(size, max, default_fill); }
};

// Equality is field by field with 64-bit floats compared by bit pattern, as the model compares,
// so a payload holding a not yet resolved (NaN) token value equals itself.
struct ElementPayload {
  ElementKind kind;
  Rect rect;            // world box of the placement, all zero without one
  double rotation = 0;  // degrees
  std::pair<bool, bool> flip{false, false};
  Matrix matrix = IDENTITY;  // world matrix
  OptBox<CornerRadius> corner_radius;
  OptBox<Bound<double>> opacity;
  std::optional<BlendMode> blend;
  Flags flags;
  std::vector<FillLayer> fills;
  std::vector<StrokeLayer> strokes;
  std::vector<Effect> effects;
  std::vector<Span> spans;
  std::vector<ImageRef> images;
  List<RawProp> extra;
  OptBox<Arc> arc;
  std::optional<double> ratio;
  std::optional<std::pair<std::optional<Cap>, std::optional<Cap>>> caps;
  OptBox<std::pair<double, double>> skew;
  OptBox<std::string> path_data;
  OptBox<TextBox> text_box;  // present exactly for text elements

  static constexpr std::string_view NAME = "ElementPayload";
  static constexpr std::array<std::string_view, 21> FIELDS{
      "kind",  "rect",  "rotation", "flip",    "matrix",  "corner_radius", "opacity",
      "blend", "flags", "fills",    "strokes", "effects", "spans",         "images",
      "extra", "arc",   "ratio",    "caps",    "skew",    "path_data",     "text_box"};
  auto fields() const {
    return std::tie(kind, rect, rotation, flip, matrix, corner_radius, opacity, blend, flags, fills,
                    strokes, effects, spans, images, extra, arc, ratio, caps, skew, path_data,
                    text_box);
  }

  // The payload of `el` placed at `placed` (null: no placement) under a parent whose world
  // matrix is `parent` (IDENTITY at the page's top level). Never fails; `el` is not changed.
  static ElementPayload build(const Element& el, const layout::Placement* placed,
                              const Matrix& parent);
};

// The box a payload carries: the placement's world box, all zero without a placement.
inline Rect placed_rect(const layout::Placement* placed) {
  if (!placed) return Rect{};
  return Rect{placed->world.x, placed->world.y, placed->world.w, placed->world.h};
}
// The rotation a payload carries: the placement's, else the element's own, else 0.
inline double placed_rotation(const Element& el, const layout::Placement* placed) {
  return placed ? placed->rotation : el.rare->rotation.value_or(0.0);
}
inline std::pair<bool, bool> flip_of(const Element& el) {
  return el.flip ? *el.flip : std::pair<bool, bool>{false, false};
}

// The images `el`'s paints use, each source once, in order of first use: fills, strokes, span
// paints, then the region fills of a vector network.
std::vector<ImageRef> image_refs(const Element& el);

// The text box a payload of `el` carries: none unless `el` is a text element.
std::optional<TextBox> text_box_of(const Element& el);

// Appends the appearance encoding: kind, corner_radius, opacity, blend, flags, fills, strokes,
// effects, spans, images, extra, arc, ratio, caps, skew, path_data, text_box.
void enc_appearance(const ElementPayload& p, Bytes& out);

// A payload is never encoded whole by the product (see enc_appearance).
void enc(Bytes& out, const ElementPayload& p) = delete;

// Reads a payload: the geometry (rect, rotation, flip, matrix), then the appearance; a body that
// ends right after path_data has no text box.
Status dec(Reader& r, ElementPayload& p);

}  // namespace pelm::doc::delta
