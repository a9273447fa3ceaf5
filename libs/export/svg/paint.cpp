/*
 * Turns shapes and paints into SVG markup. W::fill asks W::direct how a paint can be expressed: as
 * a fill value, as a filter, as separate content clipped to the shape, or not at all. Clipped
 * content comes from clipped_paint, and clip_def supplies the outline it is cut to. Images are
 * loaded once per path by image_def, which caches both results and failures in images and appends
 * the embedded data to the shared definitions. Paints that SVG output does not support add a
 * warning and draw nothing.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/base64.h"
#include "export/encode/jpeg.h"
#include "export/encode/png.h"
#include "export/internal/image_check.h"
#include "export/svg/writer.h"
#include "media/cache/read.h"
#include "media/cache/resolve.h"
#include "media/decode/decode.h"
#include "media/placement/placement.h"

namespace pelm::exporter::svg {

namespace {

// Indexed by blend number from 0, normal, to 15, luminosity, so the order must match the numbering
// that callers pass in.
constexpr std::string_view BLEND_CSS[16] = {
    "normal",     "multiply",   "screen",    "overlay",    "darken",     "lighten",
    "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
    "hue",        "saturation", "color",     "luminosity"};

// Leaves the tag open so that callers can add attributes and must close it themselves. Both href
// forms are written because older SVG readers know only the xlink one.
std::string use_of(const std::string& id) {
  return "<use href=\"#" + id + "\" xlink:href=\"#" + id + "\"";
}

Affine affine_of(const media::Matrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

// Only a system failure uses the error's own text; the other cases have fixed wording. The caller
// puts the image path in front.
std::string read_failure(const media::ReadError& e) {
  switch (e.failure) {
    case media::ReadFailure::NotRegular:
      return "not a regular file";
    case media::ReadFailure::TooLarge:
      return "larger than the 1 GiB an image file may have";
    case media::ReadFailure::Outside:
      return "lies outside the folder images are confined to";
    case media::ReadFailure::System:
      break;
  }
  return e.text;
}

}  // namespace

// An index past the table gives an empty view instead of reading out of bounds.
std::string_view blend_css(size_t index) { return index < 16 ? BLEND_CSS[index] : std::string_view{}; }

// Converts unit-range channels to bytes, with NaN as 0 and other values clamped, so 0.5 becomes
// 127.5 and rounds to 128. The fourth component is not read.
std::string hex_f(const std::array<double, 4>& c) {
  doc::Color out;
  uint8_t* v[3] = {&out.r, &out.g, &out.b};
  for (int i = 0; i < 3; ++i) {
    const double x = std::isnan(c[i]) ? 0.0 : std::clamp(c[i], 0.0, 1.0);
    *v[i] = static_cast<uint8_t>(std::min(std::round(x * 255), 255.0));
  }
  return hex(out);
}

// Writes a region in user space from a box held as two corners: {10, 20, 40, 60} gives x 10, y 20,
// width 30 and height 40. The units and interpolation names vary because masks and other elements
// use different attributes.
std::string region_attrs(std::string_view units, const Box& r, std::string_view interpolation) {
  std::string s = " " + std::string(units) + "=\"userSpaceOnUse\"";
  attr_num(s, "x", r[0]);
  attr_num(s, "y", r[1]);
  attr_num(s, "width", r[2] - r[0]);
  attr_num(s, "height", r[3] - r[1]);
  s += " " + std::string(interpolation) + "=\"sRGB\"";
  return s;
}

std::string mask_region(const Box& r) { return region_attrs("maskUnits", r, "color-interpolation"); }

// Returns nothing for full opacity, which is the SVG default. NaN fails that first test and is
// written as 0, as negative values are.
std::string opacity_attr(std::string_view name, double x) {
  if (x >= 1) return {};
  std::string s;
  attr_num(s, name, std::isnan(x) ? 0.0 : std::max(x, 0.0), 6);
  return s;
}

// A non-empty property gives the shape a solid black fill, which the filter then receives as its
// source graphic. Blend numbers of 16 and above, such as the 255 that direct() uses for no blend,
// add no blend mode.
Attrs filter_paint(std::string_view property, const std::string& id, uint8_t blend) {
  Attrs a;
  if (!property.empty()) a.set("fill", "#000");
  a.set("filter", "url(#" + id + ")");
  if (blend < 16) a.css("mix-blend-mode", std::string(BLEND_CSS[blend]));
  return a;
}

Shape::Shape() : kind(Shape::Box{}) {}
Shape::Shape(std::optional<matrix::Box> b, Kind k) : bounds(b), kind(std::move(k)) {}

// Four equal corners can be a plain rect with one radius. Unequal ones have no rect form, so the
// outline passed in by the caller is used, and it must describe the same box.
Shape Shape::rounded_box(const geom::Radii& radii, const geom::Path& path, double w, double h) {
  const geom::Radii r = geom::fit_radii(radii, w, h);
  Shape s;
  s.bounds = matrix::Box{0, 0, w, h};
  if (r[0] == r[1] && r[1] == r[2] && r[2] == r[3]) s.kind = Shape::Box{w, h, r[0]};
  else s.kind = Path{path_d(path), false};
  return s;
}

Shape Shape::path(const geom::Path& p) {
  Shape s;
  s.bounds = p.bounds();
  s.kind = Path{path_d(p), p.even_odd};
  return s;
}

// Keeps each path's own fill rule and joins their bounds. Paths without bounds do not affect the
// result, and if none has any, bounds stays empty and shape_markup draws nothing.
Shape Shape::many(const std::vector<geom::Path>& paths) {
  Shape s;
  Many m;
  for (const geom::Path& p : paths) {
    m.paths.emplace_back(path_d(p), p.even_odd);
    // Takes the smaller minimum and larger maximum on each axis: {0, 0, 10, 10} joined with {5,
    // -2, 20, 8} gives {0, -2, 20, 10}.
    if (std::optional<geom::Box> b = p.bounds())
      s.bounds = s.bounds ? matrix::Box{std::min((*s.bounds)[0], (*b)[0]), std::min((*s.bounds)[1], (*b)[1]),
                                std::max((*s.bounds)[2], (*b)[2]), std::max((*s.bounds)[3], (*b)[3])}
                          : *b;
  }
  s.kind = std::move(m);
  return s;
}

// Draws the shape as one element, with the caller's attributes merged after the geometry. Several
// paths cannot share one element when their fill rules differ, so that kind is drawn as a
// rectangle clipped to all of them.
std::string W::shape_markup(const Shape& shape, const Attrs& attrs) {
  std::string out;
  Attrs a;
  const auto n3 = [](double v) { return svg::num(v, 3); };
  if (const auto* b = std::get_if<Shape::Box>(&shape.kind)) {
    a.set("width", n3(b->w));
    a.set("height", n3(b->h));
    if (b->r > 0) {
      a.set("rx", n3(b->r));
      a.set("ry", n3(b->r));
    }
    a.merge(attrs);
    out = "<rect" + a.display() + "/>\n";
  } else if (const auto* e = std::get_if<Shape::Ellipse>(&shape.kind)) {
    a.set("cx", n3(e->w / 2));
    a.set("cy", n3(e->h / 2));
    a.set("rx", n3(e->w / 2));
    a.set("ry", n3(e->h / 2));
    a.merge(attrs);
    out = "<ellipse" + a.display() + "/>\n";
  } else if (const auto* p = std::get_if<Shape::Path>(&shape.kind)) {
    a.set("d", p->d);
    if (p->evenodd) a.set("fill-rule", "evenodd");
    a.merge(attrs);
    out = "<path" + a.display() + "/>\n";
  } else if (std::holds_alternative<Shape::Many>(shape.kind)) {
    if (!shape.bounds) return {};
    const Box& b = *shape.bounds;
    // The rectangle reaches one unit past the bounds on each side, so that the clip path and not
    // the rectangle forms the visible edge. Bounds from 0 to 10 give x -1 and width 12.
    a.set("x", n3(b[0] - 1));
    a.set("y", n3(b[1] - 1));
    a.set("width", n3((b[2] + 1) - (b[0] - 1)));
    a.set("height", n3((b[3] + 1) - (b[1] - 1)));
    a.set("clip-path", "url(#" + clip_def(shape) + ")");
    a.merge(attrs);
    out = "<rect" + a.display() + "/>\n";
  } else {
    const auto& t = std::get<Shape::Text>(shape.kind);
    a = t.attrs;
    a.merge(attrs);
    // No closing tag is added here, so the body has to bring its own. The outline is a separate
    // path and gets only the caller's attributes, not those of the text.
    out = "<text" + a.display() + ">" + t.body + "\n";
    if (t.outline) out += "<path d=\"" + *t.outline + "\"" + attrs.display() + "/>\n";
  }
  return out;
}

// Builds the clip content and registers it as a clipPath, returning the id. Equal shapes must
// produce equal text here, since the tests expect them to share one definition. Boxes and ellipses
// go back through shape_markup, but Many uses clip_body, because shape_markup calls this method
// for that kind and the two would otherwise recurse without end.
std::string W::clip_def(const Shape& shape) {
  std::string content;
  if (std::holds_alternative<Shape::Box>(shape.kind) || std::holds_alternative<Shape::Ellipse>(shape.kind)) {
    content = shape_markup(shape, {});
    while (!content.empty() && std::isspace(static_cast<unsigned char>(content.back()))) content.pop_back();
  } else if (const auto* p = std::get_if<Shape::Path>(&shape.kind)) {
    content = clip_body({{p->d, p->evenodd}});
  } else if (const auto* m = std::get_if<Shape::Many>(&shape.kind)) {
    content = clip_body(m->paths);
  } else {
    const auto& t = std::get<Shape::Text>(shape.kind);
    content = "<text" + t.attrs.display() + ">" + t.body;
    if (t.outline) content += "<path d=\"" + *t.outline + "\"/>";
  }
  return def("k", "clipPath", "", content);
}

// Paints one fill onto the output. An empty result from direct() matches no branch and adds
// nothing.
void W::fill(std::string& out, const Shape& shape, const doc::Paint& paint, const Scope& scope,
             double w, double h, double opacity) {
  Direct d = direct(paint, shape, scope, w, h, opacity);
  if (auto* v = std::get_if<Direct::Value>(&d.v)) {
    Attrs a;
    a.set("fill", std::move(v->value));
    if (v->opacity < 1) a.set("fill-opacity", svg::num(std::max(v->opacity, 0.0), 6));
    out += shape_markup(shape, a);
  } else if (auto* f = std::get_if<Direct::Filter>(&d.v)) {
    out += shape_markup(shape, filter_paint("fill", f->id, f->blend));
  } else if (std::holds_alternative<Direct::Clipped>(d.v)) {
    if (!shape.bounds) return;
    // The content is built before the clip path is registered, so a paint that draws nothing
    // leaves no unused clipPath behind.
    const std::string inner = clipped_paint(paint, *shape.bounds, scope, w, h, opacity);
    if (inner.empty()) return;
    out += "<g clip-path=\"url(#" + clip_def(shape) + ")\">\n" + inner + "</g>\n";
  }
}

// Chooses the simplest form for a paint. An empty Direct means nothing is visible or the paint is
// unsupported, and Clipped tells fill() to call clipped_paint with the same arguments.
Direct W::direct(const doc::Paint& paint, const Shape& shape, const Scope& scope, double w,
                 double h, double opacity) {
  using P = doc::Paint;
  if (const auto* s = paint.get_if<P::Solid>()) {
    const doc::Color c = color(s->color, scope);
    // A missing, unresolvable or NaN opacity counts as 1.
    double po = 1;
    if (s->opacity) po = num(*s->opacity, scope).value_or(1);
    if (std::isnan(po)) po = 1;
    // Scope opacity, paint opacity and colour alpha are multiplied into one number, so 0.5 × 0.5 ×
    // 128 / 255 is about 0.125. The hex colour is written separately from it.
    const double o = opacity * std::clamp(po, 0.0, 1.0) * c.a / 255.0;
    // Written as a negated comparison so that NaN is dropped along with zero and negative values.
    if (!(o > 0)) return {};
    return {Direct::Value{hex(c), o}};
  }
  if (std::optional<Direct> g = gradient(paint, shape, scope, w, h, opacity)) return std::move(*g);
  if (const auto* im = paint.get_if<P::Image>()) {
    const std::optional<ImageDef> def_ = image_def(im->fill.src);
    if (!def_) return {};
    const double o = opacity * image_opacity(im->fill, scope);
    if (!(o > 0)) return {};
    const media::FillPlacement pl = media::placement(im->fill, w, h, def_->width, def_->height);
    if (pl.cropped)
      warn("img crop(...) corners read as the image's TL,TR,BR,BL in element space (fractions of "
           "the box when all |v| <= 1.5)");
    // A tiled image becomes a pattern whose cell is the image's pixel size, with the placement
    // matrix scaling and moving it. Other modes need a single transformed copy, which a fill value
    // cannot express, so they go to the clipped route.
    if (pl.tiled) {
      std::string attrs = " patternUnits=\"userSpaceOnUse\" width=\"" + std::to_string(def_->width) +
                          "\" height=\"" + std::to_string(def_->height) +
                          "\" patternTransform=\"" + matrix_text(affine_of(pl.matrix)) + "\"";
      const std::string id = def("p", "pattern", attrs, use_of(def_->id) + "/>");
      return {Direct::Value{"url(#" + id + ")", o}};
    }
    return {Direct::Clipped{}};
  }
  if (const auto* b = paint.get_if<P::BackgroundBlur>()) {
    // A zero, negative or non-finite radius has no effect to lose, so it is skipped without a
    // warning.
    if (std::isfinite(b->radius) && b->radius > 0)
      warn("background blur fills cannot be expressed in SVG (no access to the backdrop): skipped");
    return {};
  }
  if (paint.is<P::InnerShadow>() || paint.is<P::InnerGlow>()) {
    // The filter region is derived from the shape's bounds, so a shape without bounds cannot have
    // an inner effect.
    if (!shape.bounds) return {};
    const bool glow = paint.is<P::InnerGlow>();
    const doc::EffectParams& p = glow ? paint.get_if<P::InnerGlow>()->params : paint.get_if<P::InnerShadow>()->params;
    const std::optional<InnerFilter> f = inner_filter(*this, p, glow, *shape.bounds, scope, opacity);
    if (!f) return {};
    // 255 lies outside the blend table and stands for no blend mode.
    return {Direct::Filter{f->id, f->blend ? static_cast<uint8_t>(*f->blend) : uint8_t{255}}};
  }
  if (paint.is<P::Glass>()) {
    warn("glass fills are not rendered: skipped");
    return {};
  }
  if (const auto* o = paint.get_if<P::Other>()) {
    warn(o->head + "(...) shader fills are not rendered: skipped");
    return {};
  }
  if (paint.is<P::Motion>()) {
    warn("motion(...) film fills are not rendered: skipped");
    return {};
  }
  if (const auto* sh = paint.get_if<P::Shader>()) {
    warn(sh->shader.head + "(...) shader / filter fills are not rendered: skipped");
    return {};
  }
  return {};
}

// Draws a paint as free-standing content that the caller clips to the shape. Paints other than
// images go to stepped_paint.
std::string W::clipped_paint(const doc::Paint& paint, const Box& region, const Scope& scope,
                             double w, double h, double opacity) {
  const auto* im = paint.get_if<doc::Paint::Image>();
  if (!im) return stepped_paint(paint, region, scope, w, h, opacity);
  // direct() has already looked this image up, so this call is answered from the cache and neither
  // decodes nor warns again.
  const std::optional<ImageDef> d = image_def(im->fill.src);
  if (!d) return {};
  const media::FillPlacement pl = media::placement(im->fill, w, h, d->width, d->height);
  return use_of(d->id) + " transform=\"" + matrix_text(affine_of(pl.matrix)) + "\"" +
         opacity_attr("opacity", opacity * image_opacity(im->fill, scope)) + "/>\n";
}

// Loads, checks and embeds an image the first time its path is seen, and returns the remembered
// result after that. The key is the path as the document spells it, so two spellings of one file
// are embedded separately.
std::optional<ImageDef> W::image_def(const std::string& path) {
  if (auto it = images.find(path); it != images.end()) return it->second;
  // The empty entry is made before any work is done. Each early return below leaves it empty, so a
  // path that failed is neither read nor warned about again.
  std::optional<ImageDef>& slot = images[path];
  media::Confinement conf = media::NotConfined{};
  const std::filesystem::path* inside = nullptr;
  std::filesystem::path folder;
  // Confinement has three states: not set, which allows any folder; set to a folder; and set but
  // empty, which allows none.
  if (source.confinement) {
    if (*source.confinement) {
      std::error_code ec;
      // Resolves links in the folder itself, so that it can be compared with resolved file paths.
      // If that fails, the folder is used as given.
      folder = std::filesystem::weakly_canonical(**source.confinement, ec);
      if (ec) folder = **source.confinement;
      conf = folder;
      // The folder is also handed to the reader, because a link inside it can still lead outside
      // once the file is opened.
      inside = &folder;
    } else {
      conf = media::ConfinedNowhere{};
    }
  }
  const std::optional<std::string> file = media::resolve(source.base, conf, path);
  if (!file) {
    // The confined message leaves out the path, while the other one names it.
    if (source.confinement) warn("an image is not available (images resolve inside the project's files only)");
    else warn("image " + path + ": no folder to resolve a relative path against");
    return std::nullopt;
  }
  std::expected<media::Bytes, media::ReadError> bytes = media::read_image_file(*file, inside);
  if (!bytes) {
    warn("image " + path + ": " + read_failure(bytes.error()));
    return std::nullopt;
  }
  media::Result<media::Decoded> dec = media::decode(*bytes);
  if (!dec) {
    warn("image " + path + ": " + dec.error().message);
    return std::nullopt;
  }
  for (const std::string& s : dec->warnings) warn("image " + path + ": " + s);
  std::vector<std::string> icc_warnings;
  bool converted = false;
  // The transform changes the decoded pixels in place, so from here on the file's own bytes no
  // longer show the right colours.
  if (std::optional<media::Transform> t = media::icc_transform(dec->icc, icc_warnings)) {
    t->apply(dec->rgba);
    converted = true;
  }
  for (const std::string& s : icc_warnings) warn("image " + path + ": " + s);
  const std::span<const uint8_t> raw(bytes->data(), bytes->size());
  std::string mime;
  // Must stay alive until the base64 text is written, because data may only be a view into it.
  std::vector<uint8_t> encoded;
  std::span<const uint8_t> data;
  // Unconverted PNG and JPEG files are embedded byte for byte, which loses no quality. Other
  // formats, and converted pixels, are encoded again.
  if (!converted && media::is_png(raw)) {
    mime = "image/png", data = raw;
  } else if (!converted && media::is_jpeg(raw)) {
    mime = "image/jpeg", data = raw;
  } else {
    const std::span<const uint8_t> px(dec->rgba.data(), dec->rgba.size());
    // JPEG has no alpha channel, so pixels that are not fully opaque need PNG even when lossless
    // output was not asked for.
    const bool png = options.lossless_images || !internal::is_opaque(px);
    auto enc = png ? encode::png(px, dec->width, dec->height)
                   : encode::jpeg(px, dec->width, dec->height, 95);
    if (!enc) {
      warn("image " + path + ": " + message(enc.error()));
      return std::nullopt;
    }
    encoded = std::move(*enc);
    data = encoded;
    mime = png ? "image/png" : "image/jpeg";
  }
  // The number is drawn only after each step that can fail, so a failed image uses up no id.
  ImageDef d{"i" + std::to_string(defs.next()), dec->width, dec->height};
  std::string& t = defs.text();
  // Width and height are the pixel size. The transform on each use does the scaling, and with no
  // aspect ratio kept it can stretch the image freely.
  t += "<image id=\"" + d.id + "\" width=\"" + std::to_string(d.width) + "\" height=\"" +
       std::to_string(d.height) + "\" preserveAspectRatio=\"none\" href=\"data:" + mime + ";base64,";
  base::base64_into(t, data);
  t += "\"/>\n";
  // Stored last, so the cache never refers to an image whose definition has not been written.
  slot = d;
  return d;
}

}  // namespace pelm::exporter::svg
