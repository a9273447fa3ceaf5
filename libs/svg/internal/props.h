// The style properties the reader resolves, by name, and whether each is inherited.
//
//   std::optional<Prop> p = prop_of("stroke-width");   // Prop::StrokeWidth
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelm::svg::internal {

enum class Prop : uint8_t {
  AlignmentBaseline,
  BaselineShift,
  ClipPath,
  ClipRule,
  Color,
  Direction,
  Display,
  DominantBaseline,
  Fill,
  FillOpacity,
  FillRule,
  Filter,
  FontFamily,
  FontSize,
  FontStretch,
  FontStyle,
  FontVariant,
  FontWeight,
  Isolation,
  LetterSpacing,
  Marker,
  MarkerEnd,
  MarkerMid,
  MarkerStart,
  Mask,
  MaskType,
  MixBlendMode,
  Opacity,
  Overflow,
  PaintOrder,
  StopColor,
  StopOpacity,
  Stroke,
  StrokeDasharray,
  StrokeDashoffset,
  StrokeLinecap,
  StrokeLinejoin,
  StrokeMiterlimit,
  StrokeOpacity,
  StrokeWidth,
  TextAnchor,
  TextDecoration,
  Transform,
  TransformOrigin,
  Visibility,
  WordSpacing,
  WritingMode,
  Count
};

std::optional<Prop> prop_of(std::string_view name);

}  // namespace pelm::svg::internal
