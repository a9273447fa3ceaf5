// Computed styles: the cascaded declarations of an element applied over what it inherits from
// its parent, with lengths resolved to user units.
//
//   Style s = Style::initial(options);
//   Style child = compute_style(s, doc.specified(element), viewport);
//   float w = child.stroke_width;
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "svg/internal/document.h"
#include "svg/internal/lexer.h"
#include "svg/tree/tree.h"

namespace pelm::svg::internal {

// The size that percentages refer to.
struct Viewport {
  float width = 100;
  float height = 100;
};

enum class Axis : uint8_t { X, Y, Other };

struct PaintSpec {
  enum class Kind : uint8_t { None, Color, CurrentColor, Url, ContextFill, ContextStroke };
  Kind kind = Kind::None;
  Color color;
  float alpha = 1;
  std::string_view url;
  // What a `url()` falls back to when its target is missing or unusable: None, Color or
  // CurrentColor; `has_fallback` false means the reference alone was given.
  bool has_fallback = false;
  Kind fallback = Kind::None;
  Color fallback_color;
  float fallback_alpha = 1;
};

// Where `paint-order` puts the markers of a shape among its fill and stroke.
enum class MarkersAt : uint8_t { Last, First, Between };

struct Style {
  // Inherited.
  PaintSpec fill;
  float fill_opacity = 1;
  FillRule fill_rule = FillRule::NonZero;
  PaintSpec stroke;
  float stroke_width = 1;
  LineCap line_cap = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;
  float miter_limit = 4;
  std::vector<float> dasharray;  // empty: solid
  float dashoffset = 0;
  float stroke_opacity = 1;
  Color color;
  float color_alpha = 1;
  bool visible = true;
  FillRule clip_rule = FillRule::NonZero;
  PaintOrder paint_order = PaintOrder::FillAndStroke;
  MarkersAt markers_at = MarkersAt::Last;
  std::string_view font_family;  // empty: the default family
  float font_size = 12;
  uint16_t font_weight = 400;
  FontStyle font_style = FontStyle::Normal;
  FontStretch font_stretch = FontStretch::Normal;
  bool small_caps = false;
  float letter_spacing = 0;
  float word_spacing = 0;
  TextAnchor text_anchor = TextAnchor::Start;
  Direction direction = Direction::LeftToRight;
  WritingMode writing_mode = WritingMode::LeftToRight;
  DominantBaseline dominant_baseline = DominantBaseline::Auto;
  std::string_view marker_start;
  std::string_view marker_mid;
  std::string_view marker_end;

  // Not inherited.
  float opacity = 1;
  std::string_view clip_path;
  std::string_view mask;
  bool has_filter = false;
  BlendMode blend_mode = BlendMode::Normal;
  bool isolate = false;
  bool display_none = false;
  // Set only when the element says; the default depends on the element.
  std::optional<bool> overflow_visible;
  Color stop_color;
  float stop_alpha = 1;
  float stop_opacity = 1;
  MaskType mask_type = MaskType::Luminance;
  AlignmentBaseline alignment_baseline = AlignmentBaseline::Auto;
  BaselineShift baseline_shift;
  bool underline = false;
  bool overline = false;
  bool line_through = false;
  // The CSS `transform` property when a style sheet or `style` attribute sets it (it then
  // replaces the attribute), and `transform-origin`; empty where not set.
  std::string_view css_transform;
  std::string_view transform_origin;

  static Style initial(float font_size);
};

Style compute_style(const Style& parent, std::span<const Specified> decls, const Viewport& vp);

// A length in user units: percentages of the viewport along `axis`, em and ex of `font_size`.
float to_user(const Length& l, Axis axis, float font_size, const Viewport& vp);

// The id inside "url(#id)" (quotes allowed); empty when the text is not such a reference.
std::string_view url_id(std::string_view text);

}  // namespace pelm::svg::internal
