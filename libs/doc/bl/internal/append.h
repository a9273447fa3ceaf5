// Writers of row text that append to one buffer: the printer writes a whole page through these,
// so that formatting a value makes no string of its own. Each `fmt_*` of the public headers gives
// the same text as a string.
//
//   std::string row;
//   internal::append_num(row, 0.5);                 // "0.5"
//   internal::append_fills(row, element.fills);     // "f[(#FFFFFF)]"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/element.h"

namespace pelm::doc::bl::internal {

// lex
void append_num(std::string& out, double value);
void append_quoted(std::string& out, std::string_view text);
void append_hex_color(std::string& out, const Color& color);
void append_token_name(std::string& out, std::string_view name);
void append_color_spec(std::string& out, const ColorSpec& spec);
void append_bound_num(std::string& out, const Bound<double>& value);
void append_bound_str(std::string& out, const Bound<std::string>& value);
void append_weight(std::string& out, const Weight& weight);
// The element id as sixteen lowercase hex digits.
void append_id(std::string& out, Id id);

// call
void append_dim(std::string& out, const Dim& dim);

// paint
void append_solid(std::string& out, const ColorSpec& color, const std::optional<Bound<double>>& opacity);
void append_stop(std::string& out, const Stop& stop);
void append_paint(std::string& out, const Paint& paint);

// stack
void append_fill_layer(std::string& out, const FillLayer& layer);
void append_stroke_layer(std::string& out, const StrokeLayer& layer);
void append_fills(std::string& out, std::span<const FillLayer> layers);
void append_strokes(std::string& out, std::span<const StrokeLayer> layers);
void append_effect(std::string& out, const Effect& effect);

// text, vector, kind
void append_text(std::string& out, const TextStyle& style, bool typography_inline);
void append_node(std::string& out, const VNode& node);
void append_vector(std::string& out, const VectorNetwork& net);
void append_kind_head(std::string& out, const ElementKind& kind, bool typography_inline, bool empty_parens);
void append_region_fill_row(std::string& out, uint32_t region, std::span<const FillLayer> fills);
void append_spans_row(std::string& out, std::span<const Span> spans);

// refs, component
void append_target(std::string& out, const Target& target);
void append_line(std::string& out, const LineSpec& line);
void append_instance(std::string& out, const Instance& instance);

}  // namespace pelm::doc::bl::internal
