// The resolved SVG tree: what the reader makes of an SVG file. Every style, unit, `use`,
// transform, gradient, clip path and mask is already applied, so a consumer sees only groups,
// paths, images and texts with plain values.
//
// Nodes live in one flat list owned by the `Tree` and refer to each other by index, so copying,
// comparing and destroying a tree never recurses, however deep the drawing nests.
//
//   using namespace pelm::svg;
//   std::expected<Tree, Error> tree = read(svg_text, Options{});
//   std::vector<NodeId> work{tree->root};
//   while (!work.empty()) {
//     const Node& node = tree->node(work.back());
//     work.pop_back();
//     if (const Group* g = std::get_if<Group>(&node)) {
//       for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) work.push_back(*it);
//     } else if (const Path* p = std::get_if<Path>(&node)) {
//       draw(p->data, p->abs_transform, p->fill, p->stroke);
//     }
//   }
//
// Coordinates:
// - A group's `transform` maps its content into its parent's space; `abs_transform` is the
//   product of every transform from the root of the tree the node belongs to. The content of a
//   clip path, a mask or a text outline forms a tree of its own: there `abs_transform` starts
//   from that root, which sits in the user space of the element that uses it.
// - A path's data is in its own user space; its own `transform` attribute becomes a group
//   around it, so a consumer that accumulates group transforms reaches `abs_transform`.
// - Gradients are given in the user space of the path they paint: object-bounding-box units are
//   already folded into the gradient's transform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelm::svg {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle by its top-left corner and its size.
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float left() const { return x; }
  float top() const { return y; }
  float right() const { return x + width; }
  float bottom() const { return y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// An affine transform mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Transform {
  float a = 1;
  float b = 0;
  float c = 0;
  float d = 1;
  float e = 0;
  float f = 0;

  static Transform translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }

  // this × other: `other` applies first.
  //   Transform::translate(5, 0).pre_concat(Transform::scale(2, 2)).map({1, 1}) -> {7, 2}
  Transform pre_concat(const Transform& other) const;
  Point map(Point p) const;
  bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
  bool is_finite() const;
  // None when the determinant is zero or not finite.
  std::optional<Transform> invert() const;
  friend bool operator==(const Transform&, const Transform&) = default;
};

// ---- Path data ------------------------------------------------------------------------------

// Segment kinds in storage order; a move and a line take one point, a quadratic two (control,
// end), a cubic three (two controls, end), a close none.
enum class Verb : uint8_t { Move, Line, Quad, Cubic, Close };

struct PathData {
  std::vector<Verb> verbs;
  std::vector<Point> points;

  bool empty() const { return verbs.empty(); }
  // The tight bounds of the curves (not of their control points); none without a segment.
  std::optional<Rect> bounds() const;
  friend bool operator==(const PathData&, const PathData&) = default;
};

// ---- Paints ---------------------------------------------------------------------------------

struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class SpreadMethod : uint8_t { Pad, Reflect, Repeat };

// Offsets run from 0 to 1 and never decrease.
struct Stop {
  float offset = 0;
  Color color;
  float opacity = 1;
  friend bool operator==(const Stop&, const Stop&) = default;
};

struct LinearGradient {
  std::string id;
  float x1 = 0;
  float y1 = 0;
  float x2 = 1;
  float y2 = 0;
  Transform transform;
  SpreadMethod spread_method = SpreadMethod::Pad;
  std::vector<Stop> stops;
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
  std::string id;
  float cx = 0.5f;
  float cy = 0.5f;
  float r = 0.5f;
  float fx = 0.5f;
  float fy = 0.5f;
  // The focal radius: the gradient starts on the circle of this radius about the focal point.
  float fr = 0;
  Transform transform;
  SpreadMethod spread_method = SpreadMethod::Pad;
  std::vector<Stop> stops;
  friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

// A pattern paint is only marked: its tiles are not resolved.
struct Pattern {
  std::string id;
  friend bool operator==(const Pattern&, const Pattern&) = default;
};

using Paint = std::variant<Color, LinearGradient, RadialGradient, Pattern>;

enum class FillRule : uint8_t { NonZero, EvenOdd };

struct Fill {
  Paint paint;
  float opacity = 1;
  FillRule rule = FillRule::NonZero;
  friend bool operator==(const Fill&, const Fill&) = default;
};

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, MiterClip, Round, Bevel };

struct Stroke {
  Paint paint;
  float opacity = 1;
  float width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4;
  // Absent for a solid stroke; otherwise an even number of non-negative lengths with a
  // positive sum.
  std::optional<std::vector<float>> dasharray;
  float dashoffset = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

enum class PaintOrder : uint8_t { FillAndStroke, StrokeAndFill };

// ---- Nodes ----------------------------------------------------------------------------------

struct NodeId {
  uint32_t index = 0;
  friend bool operator==(const NodeId&, const NodeId&) = default;
};
struct ClipPathId {
  uint32_t index = 0;
  friend bool operator==(const ClipPathId&, const ClipPathId&) = default;
};
struct MaskId {
  uint32_t index = 0;
  friend bool operator==(const MaskId&, const MaskId&) = default;
};

enum class BlendMode : uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity
};

struct Group {
  std::string id;
  Transform transform;
  Transform abs_transform;
  float opacity = 1;
  BlendMode blend_mode = BlendMode::Normal;
  bool isolate = false;
  std::optional<ClipPathId> clip_path;
  std::optional<MaskId> mask;
  // Filters are not resolved; a group only says that it had some.
  bool has_filters = false;
  std::vector<NodeId> children;
  friend bool operator==(const Group&, const Group&) = default;
};

struct Path {
  std::string id;
  bool visible = true;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  PaintOrder paint_order = PaintOrder::FillAndStroke;
  PathData data;
  Transform abs_transform;
  friend bool operator==(const Path&, const Path&) = default;
};

// Svg marks an embedded SVG document: it is not drawn and carries no bytes.
enum class ImageKind : uint8_t { Png, Jpeg, Gif, WebP, Svg };

// How content of one aspect ratio is fitted into a viewport of another (preserveAspectRatio).
struct AspectRatio {
  enum class Align : uint8_t {
    None,
    XMinYMin,
    XMidYMin,
    XMaxYMin,
    XMinYMid,
    XMidYMid,
    XMaxYMid,
    XMinYMax,
    XMidYMax,
    XMaxYMax
  };
  Align align = Align::XMidYMid;
  bool slice = false;
  friend bool operator==(const AspectRatio&, const AspectRatio&) = default;
};

// An embedded raster image: its pixels (`size`, read from the image's header) are fitted into
// the viewport `view` as `aspect` says; with `slice` the viewport clips them.
struct Image {
  std::string id;
  bool visible = true;
  Rect view;
  Size size;
  AspectRatio aspect;
  ImageKind kind = ImageKind::Png;
  std::shared_ptr<const std::vector<uint8_t>> data;
  Transform abs_transform;
  friend bool operator==(const Image& a, const Image& b) {
    const bool same_data = a.data == b.data || (a.data && b.data && *a.data == *b.data);
    return a.id == b.id && a.visible == b.visible && a.view == b.view && a.size == b.size &&
           a.aspect == b.aspect && a.kind == b.kind && same_data &&
           a.abs_transform == b.abs_transform;
  }
};

// ---- Text -----------------------------------------------------------------------------------

enum class GenericFamily : uint8_t { None, Serif, SansSerif, Cursive, Fantasy, Monospace };

// A named family (generic None, the name set) or a generic one.
struct FontFamily {
  GenericFamily generic = GenericFamily::None;
  std::string name;
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

enum class FontStyle : uint8_t { Normal, Italic, Oblique };
enum class FontStretch : uint8_t {
  UltraCondensed,
  ExtraCondensed,
  Condensed,
  SemiCondensed,
  Normal,
  SemiExpanded,
  Expanded,
  ExtraExpanded,
  UltraExpanded
};

struct Font {
  std::vector<FontFamily> families;
  uint16_t weight = 400;
  FontStyle style = FontStyle::Normal;
  FontStretch stretch = FontStretch::Normal;
  friend bool operator==(const Font&, const Font&) = default;
};

// How one decoration line is painted.
struct Decoration {
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  friend bool operator==(const Decoration&, const Decoration&) = default;
};

struct TextDecoration {
  std::optional<Decoration> underline;
  std::optional<Decoration> overline;
  std::optional<Decoration> line_through;
  friend bool operator==(const TextDecoration&, const TextDecoration&) = default;
};

enum class DominantBaseline : uint8_t {
  Auto,
  UseScript,
  NoChange,
  ResetSize,
  Ideographic,
  Alphabetic,
  Hanging,
  Mathematical,
  Central,
  Middle,
  TextAfterEdge,
  TextBeforeEdge
};
enum class AlignmentBaseline : uint8_t {
  Auto,
  Baseline,
  BeforeEdge,
  TextBeforeEdge,
  Middle,
  Central,
  AfterEdge,
  TextAfterEdge,
  Ideographic,
  Alphabetic,
  Hanging,
  Mathematical
};

// One baseline shift: `sub`, `super` or a length in user units (Baseline means 0).
struct BaselineShift {
  enum class Kind : uint8_t { Baseline, Subscript, Superscript, Number } kind = Kind::Baseline;
  float value = 0;
  friend bool operator==(const BaselineShift&, const BaselineShift&) = default;
};

enum class LengthAdjust : uint8_t { Spacing, SpacingAndGlyphs };

// A run of a chunk's text in one style; start and end are byte offsets into the chunk's text.
struct TextSpan {
  size_t start = 0;
  size_t end = 0;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  bool visible = true;
  Font font;
  float font_size = 12;
  float letter_spacing = 0;
  float word_spacing = 0;
  bool small_caps = false;
  TextDecoration decoration;
  DominantBaseline dominant_baseline = DominantBaseline::Auto;
  AlignmentBaseline alignment_baseline = AlignmentBaseline::Auto;
  // From the innermost span outwards.
  std::vector<BaselineShift> baseline_shift;
  std::optional<float> text_length;
  LengthAdjust length_adjust = LengthAdjust::Spacing;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

enum class TextAnchor : uint8_t { Start, Middle, End };

// Text set along a path: the path in the text's user space and the start offset along it.
struct PathFlow {
  std::string id;
  float start_offset = 0;
  PathData path;
  friend bool operator==(const PathFlow&, const PathFlow&) = default;
};
struct LinearFlow {
  friend bool operator==(const LinearFlow&, const LinearFlow&) = default;
};
using TextFlow = std::variant<LinearFlow, PathFlow>;

// A run of text that starts at an absolute position (the text's start, or a character with its
// own x or y). Absent coordinates continue from where the previous chunk ended.
struct TextChunk {
  std::optional<float> x;
  std::optional<float> y;
  TextAnchor anchor = TextAnchor::Start;
  std::vector<TextSpan> spans;
  TextFlow flow;
  std::string text;
  friend bool operator==(const TextChunk&, const TextChunk&) = default;
};

enum class WritingMode : uint8_t { LeftToRight, TopToBottom };
enum class Direction : uint8_t { LeftToRight, RightToLeft };

// One glyph placed by the text layout. `transform` maps the glyph's own space (origin on the
// baseline at the pen position, one unit per user unit at the span's font size, y down) into the
// text's user space; `outline` is the glyph's outline in that own space.
struct PositionedGlyph {
  uint32_t face = 0;
  uint16_t glyph = 0;
  // Byte offset of the glyph's first character in its chunk's text.
  size_t cluster = 0;
  Transform transform;
  PathData outline;
  friend bool operator==(const PositionedGlyph&, const PositionedGlyph&) = default;
};

// The glyphs of one span, in visual order, plus its decoration lines as filled rectangles in the
// text's user space.
struct LaidOutSpan {
  // The span's place: chunk index, then span index within the chunk.
  size_t chunk = 0;
  size_t span = 0;
  std::vector<PositionedGlyph> glyphs;
  PathData decorations;
  friend bool operator==(const LaidOutSpan&, const LaidOutSpan&) = default;
};

struct Text {
  std::string id;
  Transform abs_transform;
  // Per character (Unicode scalar value) of all chunks in order: the relative shifts, and the
  // rotation in degrees. The lists are empty when the text has no such values.
  std::vector<float> dx;
  std::vector<float> dy;
  std::vector<float> rotate;
  WritingMode writing_mode = WritingMode::LeftToRight;
  Direction direction = Direction::LeftToRight;
  std::vector<TextChunk> chunks;
  // Filled by the text layout of the options; empty without one.
  std::vector<LaidOutSpan> laid_out;
  // A group (outside the drawing's own tree) holding the glyph outlines as paths, one per
  // laid-out span and styled like it, in the text's user space; empty without a text layout.
  NodeId outline;
  friend bool operator==(const Text&, const Text&) = default;
};

using Node = std::variant<Group, Path, Image, Text>;

// ---- Clip paths and masks -------------------------------------------------------------------

// A clip path in the user space of the element it clips: `transform` (its own transform, with
// the bounding box folded in for object-bounding-box units) maps the root's content there. The
// root group holds paths, texts and groups (from `use`), each with its own clip rule as fill rule.
struct ClipPath {
  std::string id;
  Transform transform;
  std::optional<ClipPathId> clip_path;
  NodeId root;
  friend bool operator==(const ClipPath&, const ClipPath&) = default;
};

enum class MaskType : uint8_t { Luminance, Alpha };

// A mask in the user space of the element it masks: `rect` is its region there and the root's
// content is already placed there (content units folded in).
struct Mask {
  std::string id;
  Rect rect;
  MaskType kind = MaskType::Luminance;
  std::optional<MaskId> mask;
  NodeId root;
  friend bool operator==(const Mask&, const Mask&) = default;
};

// ---- The tree -------------------------------------------------------------------------------

struct Tree {
  // The drawing's width and height in user units (the outer viewport).
  Size size;
  // The root group: identity transform, its children in document order. The root viewport's
  // viewBox transform sits on a child group.
  NodeId root;
  std::vector<Node> nodes;
  std::vector<ClipPath> clip_paths;
  std::vector<Mask> masks;

  const Node& node(NodeId id) const { return nodes[id.index]; }
  const Group& group(NodeId id) const { return std::get<Group>(nodes[id.index]); }
  const ClipPath& clip_path(ClipPathId id) const { return clip_paths[id.index]; }
  const Mask& mask(MaskId id) const { return masks[id.index]; }
  friend bool operator==(const Tree&, const Tree&) = default;
};

}  // namespace pelm::svg
