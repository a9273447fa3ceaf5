// Reading properties: whether a property path applies to an element (`applies`) and what it
// holds, with the design token the value is bound to (`read`, `read_applied`). Numbers come back
// in storage units (ratios 0-1 for percent paths, except the arc sweep, which is stored in
// percent). Reading never changes the element.
//
//   Here h{&element, &index.nodes[i], parent_kind};
//   if (applies(PropPath{PathCase::Opacity}, h)) ...
//   Read r = read_applied(PropPath{PathCase::FontSize}, h);   // mixed when spans disagree
//   if (r.is_value()) use(r.value, r.token);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "doc/model/element.h"
#include "editor/props/path.h"
#include "editor/props/value.h"
#include "editor/session/index.h"
#include "editor/session/kind.h"

namespace pelm::editor::props {

// An element with its scene-index node and the kind of its parent's node (none at the top level).
struct Here {
  const doc::Element* element = nullptr;
  const session::Node* node = nullptr;
  std::optional<session::Kind> parent;
};

// What a read gives: nothing (not applicable, no such layer), mixed (spans or regions disagree)
// or a value with the name of the token it is bound to.
struct Read {
  enum class State : uint8_t { Nothing, Mixed, Value };
  State state = State::Nothing;
  Value value;
  std::optional<std::string> token;

  static Read nothing() { return {}; }
  static Read mixed() { return Read{State::Mixed, {}, std::nullopt}; }
  static Read of(Value v, std::optional<std::string> t = std::nullopt) {
    return Read{State::Value, std::move(v), std::move(t)};
  }
  bool is_nothing() const { return state == State::Nothing; }
  bool is_mixed() const { return state == State::Mixed; }
  bool is_value() const { return state == State::Value; }
  friend bool operator==(const Read&, const Read&) = default;
};

bool applies(const PropPath& path, const Here& here);
// Nothing when the path does not apply, else `read_applied`.
Read read(const PropPath& path, const Here& here);
Read read_applied(const PropPath& path, const Here& here);

// The fill layer at `index`: a stored layer, the implied black fill of a text without fills and
// without the "f" key, or nothing. `implied` holds the implied layer when that is the answer.
const doc::FillLayer* fill_at(const doc::Element& element, size_t index);
// The implied fill of a text: solid opaque black, nothing else set.
const doc::FillLayer& implied_text_fill();
bool has_implied_fill(const doc::Element& element);

bool paint_field_applies(const doc::Paint& paint, const PaintField& field, bool fill_check);
Read read_paint_parts(bool off, std::optional<doc::BlendMode> blend, const doc::Paint& paint,
                      const PaintField& field);
Read read_stroke(const doc::StrokeLayer& layer, const StrokeField& field);
Read read_effect(const doc::Element& element, EffectSlot slot, const EffectField& field);
Read read_params(const doc::EffectParams& params, const EffectField& field, bool glow, bool off);
Read tint_color_read(std::span<const doc::RawArg> args);
Read tint_opacity_read(std::span<const doc::RawArg> args);

enum class SpanProperty : uint8_t { Family, Weight, Size };
bool spans_differ(std::span<const doc::Span> spans, const doc::TextStyle& style, SpanProperty p);

// Whether the element lays out by auto-layout settings of its own (an auto-layout frame, or an
// instance whose stored head is an auto layout).
bool has_auto_layout(const doc::Element& element);

}  // namespace pelm::editor::props
