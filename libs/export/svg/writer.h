// The SVG writer: one export target of a `Source` as a standalone SVG 1.1 document.
//
//   Source src = Source::create(page, base);
//   auto svg = export_svg(src, ExportTarget::Element{id}, SvgOptions{.scale = 2});
//   // svg->bytes: the UTF-8 document; svg->warnings: what SVG draws differently, sorted
//
// The document is one group per element (identity, transform, opacity, blend, isolation), with
// clip paths, masks, patterns and images in one `defs` section ahead of the content. The walk
// over elements, the bounds measure and the boolean operands keep their own work stacks, so
// trees of any depth export on small thread stacks.
//
// Text is written as live text (`tspan` runs in built-in faces, embedded as @font-face rules)
// with outline paths for what cannot be text, or wholly as glyph outline paths (`W::text`).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/id_hash.h"
#include "doc/ds/scope.h"
#include "doc/layout/results.h"
#include "doc/model/element.h"
#include "export/raster/render.h"
#include "export/source/source.h"
#include "export/svg/paint.h"
#include "export/svg/xml.h"
#include "geom/boolean/operand.h"
#include "geom/line/line.h"
#include "geom/stroke/style.h"
#include "render_soft/paint/gradient.h"
#include "render_soft/render/warnings.h"
#include "text/layout/device_text.h"
#include "text/layout/layout.h"
#include "text/shape/glyph_raster.h"

namespace pelm::exporter::svg {

struct SvgOptions {
  double scale = 1;                      // output pixels per page unit
  std::optional<doc::Color> background;  // a rectangle under everything
  bool outline_text = false;             // text as glyph outline paths
  bool embed_fonts = true;               // faces of live text as @font-face rules
  bool lossless_images = false;          // re-encoded opaque images stay PNG
  bool ids = true;                       // data-id and data-name on element groups
};

using Scope = std::shared_ptr<const doc::ds::DsScope>;

// The element's own group, closed once its content is written.
struct Open {
  std::vector<const doc::Effect*> effects;
  const doc::Element* element = nullptr;
  Scope scope;
  Affine local;
  Affine parent;
  double opacity = 1;
  bool isolate = false;
  bool counted = false;
  std::optional<doc::BlendMode> blend;
};

struct Step {
  struct Enter {
    const doc::Element* element;
    Scope scope;
    Affine parent;
  };
  struct Clip {
    std::string id;
  };
  struct Mask {
    std::vector<const doc::Element*> content;
    Scope scope;
    Box region;
    Affine world;
    bool luminance = false;
  };
  struct Group {
    Attrs attrs;
  };
  std::variant<Enter, Clip, Mask, Group, std::unique_ptr<Open>> v;
};

// Markup being collected for one open group: text pieces joined in O(1), so that closing a
// group inside a chain of any depth never copies what the group holds.
class Buffer {
 public:
  void append(std::string text) {
    if (text.empty()) return;
    size_ += text.size();
    if (!parts_.empty() && parts_.back().size() < 256) parts_.back() += text;
    else parts_.push_back(std::move(text));
  }
  void splice(Buffer&& other) {
    size_ += other.size_;
    parts_.splice(parts_.end(), other.parts_);
    other.size_ = 0;
  }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  std::string flat() && {
    std::string out;
    out.reserve(size_);
    for (const std::string& p : parts_) out += p;
    return out;
  }

 private:
  std::list<std::string> parts_;
  size_t size_ = 0;
};

// What `W::bounds` measures: the element with its transform, visibility, opacity and effects;
// its content under a matrix that already holds its transform; or its outline as a boolean
// operand or clip mask.
enum class Measure : uint8_t { Element = 0, Content = 1, Outline = 2 };

// One laid-out text, shared by the bounds, the operands and the text writer.
struct Laid {
  text::TextLayout layout;
  text::TextSpec spec;
};

// A colour glyph ready to embed: its PNG in Base64 and its image placement in pixels.
struct ColourImage {
  std::string base64;
  int32_t left = 0, top = 0;
  uint32_t width = 0, height = 0;
};

// The writer state of one document.
class W {
 public:
  W(Source& source, const doc::layout::Layout& layout, SvgOptions options, double width,
    double height);

  Source& source;
  const doc::layout::Layout* layout;
  SvgOptions options;
  double width, height;
  Defs defs;
  soft::Warnings warnings;
  std::set<size_t> faces;
  std::map<std::string, std::optional<ImageDef>> images;
  std::optional<std::unordered_map<std::string, doc::Id>> targets;
  std::unordered_map<doc::Id, std::shared_ptr<const Laid>, base::IdHash> text_layouts;
  // Glyph outlines in font units (y up) by (face, glyph, weight); null for a glyph without one.
  std::map<std::tuple<size_t, uint16_t, uint16_t>, std::shared_ptr<const geom::Path>> outlines;
  // The glyph image cache of the text writer (ink boxes, colour glyphs): made on first need and
  // kept for the whole export; colour glyphs encoded once per image key (none: nothing to draw).
  std::unique_ptr<text::shape::GlyphRasterizer> glyph_images;
  text::shape::GlyphRasterizer& glyph_rasterizer();
  std::unordered_map<text::shape::GlyphKey, std::optional<ColourImage>, text::shape::GlyphKeyHash> colour_images;
  unsigned depth = 0;
  std::optional<Affine> root_transform;
  Affine world = matrix::IDENTITY;
  // Features whose writers come later, met on the way ("text"): their call sites wrote nothing.
  std::set<std::string> deferred;
  // Whether a subtree blends with or blurs its backdrop, by element (the opacity decision).
  std::unordered_map<const doc::Element*, bool> backdrop_memo;

  void warn(std::string text) { warnings.insert(std::move(text)); }
  std::string def(std::string_view prefix, std::string_view tag, std::string_view attrs,
                  std::string_view content) {
    return defs.def(prefix, tag, attrs, content);
  }
  std::optional<double> num(const doc::Bound<double>& bound, const Scope& scope);
  doc::Color color(const doc::ColorSpec& spec, const Scope& scope);
  Attrs id_attrs(const doc::Element& element) const;

  // The walk.
  void run(std::vector<Step>& steps, std::vector<Buffer>& buffers);
  void enter(const doc::Element& element, const Affine& parent, const Scope& scope,
             std::vector<Step>& steps, std::vector<Buffer>& buffers);
  void close_open(Open& open, std::vector<Buffer>& buffers);

  // Bounds (in the coordinates `matrix` maps into) and the strokes' reach.
  std::optional<Box> bounds(Measure measure, const doc::Element& element, const Affine& matrix,
                            const Scope& scope);
  double stroke_extent(const doc::Element& element, const Scope& scope);

  // Masks, boolean operands and element geometry.
  std::optional<geom::Operand> operand(const doc::Element& element, bool strokes,
                                       const Scope& scope);
  void mask_content(Attrs attrs, const std::vector<const doc::Element*>& content,
                    const Affine& world, const Scope& scope, std::vector<Step>& steps,
                    std::vector<Buffer>& buffers);
  geom::Radii radii(const doc::Element& element, const Scope& scope);
  std::optional<geom::LineGeom> line_geom(const doc::Element& element);
  double image_opacity(const doc::ImageFill& fill, const Scope& scope);
  std::optional<geom::AnchorRect> anchor_rect(const doc::Target& target, double ox, double oy);

  // Fills, shapes and images.
  void fill(std::string& out, const Shape& shape, const doc::Paint& paint, const Scope& scope,
            double w, double h, double opacity);
  Direct direct(const doc::Paint& paint, const Shape& shape, const Scope& scope, double w,
                double h, double opacity);
  std::string clipped_paint(const doc::Paint& paint, const Box& region, const Scope& scope,
                            double w, double h, double opacity);
  std::optional<ImageDef> image_def(const std::string& path);
  std::string shape_markup(const Shape& shape, const Attrs& attrs);
  std::string clip_def(const Shape& shape);

  // Gradients: resolved stops, the definition or stepped drawing of a gradient paint, and the
  // stepped pieces (base first) written plain, or masked by grey copies when any is translucent.
  struct Piece {
    std::string d;
    std::array<double, 4> color{};
  };
  std::vector<soft::RStop> stops(const std::vector<doc::Stop>& stops, const Scope& scope);
  std::optional<Direct> gradient(const doc::Paint& paint, const Shape& shape, const Scope& scope,
                                 double w, double h, double opacity);
  std::string stepped_paint(const doc::Paint& paint, const Box& region, const Scope& scope,
                            double w, double h, double opacity);
  std::string stepped(const std::vector<Piece>& pieces, const std::optional<Piece>& base,
                      const Box& region, double opacity);

  // Filter regions: `region` limited to three view widths around the view seen through `m`.
  Box clamp_region(const Box& region, const Affine& m) const;

  // Text: the shared layout of a text element (once per export), and the text writer's seam.
  std::shared_ptr<const Laid> text_layout(const doc::Element& element, const doc::TextStyle& style,
                                          const Scope& scope, double w, double h);
  void text(std::string& out, const doc::Element& element, const Affine& world, const Scope& scope,
            double w, double h);
  // The outline of a glyph in font units, y up (read once per face, glyph and weight); none for
  // a glyph without one or a face missing from the font set.
  std::shared_ptr<const geom::Path> glyph_outline(size_t face, uint16_t glyph, uint16_t weight);
  // One path per paint group (the text's own style first, then spans by index): every glyph's
  // outline mapped by (s, 0, s·k, −s, x, y) and its decoration rectangles of positive size.
  void outline_into(geom::Path& path, const text::OutlineGlyph& glyph);
  std::map<std::optional<size_t>, geom::Path> glyph_paths(const std::vector<text::OutlineGlyph>& glyphs);
  // For each glyph the character of `chars` it writes as live text: none for ligatures and
  // other shaped glyphs, glyphs of faces that are not built in, and characters XML cannot hold.
  std::vector<std::optional<char32_t>> map_chars(const std::vector<text::OutlineGlyph>& glyphs,
                                                 const std::u32string& chars);
  // Live text shapes per paint group: `tspan` runs of mapped glyphs, the rest as one outline path.
  std::map<std::optional<size_t>, Shape> live_text(const std::vector<text::OutlineGlyph>& glyphs,
                                                   const std::vector<std::optional<char32_t>>& chars,
                                                   const std::optional<Box>& box);
  // Every visible stroke layer on `shape`, following `source` when given (none: the shape
  // itself, as live text has it); inside and outside apply only when `closed`; widths per side
  // need the box's `radii`.
  void strokes(std::string& out, std::span<const doc::StrokeLayer> layers, const Shape& shape,
               const std::optional<geom::StrokeSource>& source, bool closed,
               const std::optional<geom::Radii>& radii, double w, double h, const Scope& scope);

  // The effect plan (outer shadows, glows and the first blur), as bounds need it.
  struct ShadowSpec {
    double dx = 0, dy = 0, std = 0, spread = 0, alpha = 0;
    doc::Color color;
    std::optional<doc::BlendMode> blend;
  };
  struct EffectPlan {
    std::optional<double> blur;
    std::vector<ShadowSpec> specs;
  };
  EffectPlan effect_plan(const std::vector<const doc::Effect*>& effects, const Scope& scope);
  // Removes the shadows the CPU renderer draws nothing of because of their size (`m` the
  // parent's transform to the document, `s` its scale, `d` the element's document bounds);
  // true when any was removed.
  bool drop_undrawable(std::vector<ShadowSpec>& specs, const Affine& m, double s, const Box& d);
  // The id of the filter drawing `specs` (under the source graphic when `source`) and the
  // element blur, for content of `bounds` in coordinates `m` maps to the document.
  std::string effect_filter(const std::vector<ShadowSpec>& specs, bool source,
                            std::optional<double> blur, const Box& bounds, const Affine& m);
};

// ` name="x"` with x at 6 decimals (not a number counts as 0, negatives as 0); empty when
// x ≥ 1.
std::string opacity_attr(std::string_view name, double x);

// filterUnits, x, y, width, height and color-interpolation-filters of a filter region.
std::string filter_region(const Box& region);

// The element's local transform: its box rotated and flipped about its centre (quarter turns
// exact).
Affine local_transform(const doc::layout::Placement& placement, const doc::Element& element);

// The children that draw: not hidden, not an instance override row, not a row directive.
std::vector<const doc::Element*> visible_children(const doc::Element& element);

// The drawable effects: those not off (an element blur always counts), in stack order.
std::vector<const doc::Effect*> drawable_effects(const doc::Element& element);

// The boolean tolerance: max(extent × 2^-14, 1e-9) for a positive finite extent, else 0.001.
double boolean_tolerance(const geom::Operand& op);

// The bounds of a line's path joined with its end-cap path.
std::optional<Box> line_bounds(const geom::LineGeom& line);

// For each top-level element of the source's page, its id and its bounds in page coordinates.
std::vector<std::pair<doc::Id, std::optional<Box>>> root_extents(Source& source);

// One spread step of a filter: a square dilate or erode of `input` by |r|, or a flood when the
// spread covers the region (opaque) or eats the whole shape (transparent).
void morphology(std::string& text, std::string_view input, const Box& bounds, const Box& region,
                std::string_view name, double r);

// An inner shadow or inner glow of a shape with `bounds` (element coordinates, `w.world` to the
// document): the filter id and its blend, or none when nothing is drawn.
struct InnerFilter {
  std::string id;
  std::optional<doc::BlendMode> blend;
};
std::optional<InnerFilter> inner_filter(W& w, const doc::EffectParams& params, bool glow,
                                        const Box& bounds, const Scope& scope, double opacity);

// A pixel rectangle (x0, y0, x1, y1): floor and ceiling of an ordered rectangle, each clamped to
// ±2^28; all zero for an inverted or not-a-number rectangle.
std::array<int64_t, 4> px_of(double x0, double y0, double x1, double y1);

// Whether a character may be stepped over when glyphs are matched to the text's characters:
// controls, white space, variation selectors, zero-width and format characters, soft hyphen.
bool skippable(char32_t c);

std::expected<Exported, ExportError> export_svg(Source& source, const ExportTarget& target,
                                                const SvgOptions& options);
// `export_svg` without the scale check and the panic guard.
std::expected<Exported, ExportError> write_svg(Source& source, const ExportTarget& target,
                                               const SvgOptions& options);

}  // namespace pelm::exporter::svg
