// Writing properties: `write` changes one property of one element to a value, keeping the page in
// its normal form: defaults are stored unset, pairs whose halves are both at their defaults are
// removed, a plain value replaces a token binding, and spans that stop overriding anything are
// dropped. Every number passes `check_number` first. A refused write leaves the element exactly
// as it was.
//
//   WriteContext cx{&node, parent_kind, &fresh_layer_ids, measurer};
//   auto r = write(PropPath{PathCase::Opacity}, el, Value::Number{1}, cx);   // opacity unset
//   if (!r) status(r.error().message());      // "Set opacity takes a different kind of value"
//   else if (!*r) skip();                     // the path does not apply to this element
//
// The layered paths (fills, strokes, effects, region fills) and the text fill are written by the
// functions below `write`.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "doc/layout/measure.h"
#include "doc/model/element.h"
#include "editor/props/path.h"
#include "editor/props/read.h"
#include "editor/props/value.h"
#include "editor/session/error.h"

namespace pelm::editor::props {

// Where the written element sits and what a write may need: its scene-index node (laid-out
// position and size), its parent's kind, fresh layer ids (taken from the back; a text's implied
// fill becomes a layer with one) and the page's text measurer (automatic line heights).
struct WriteContext {
  const session::Node* node = nullptr;
  std::optional<session::Kind> parent;
  std::vector<doc::Id>* layer_ids = nullptr;
  doc::layout::TextMeasurer* measurer = nullptr;
};

// True when the write was carried out (also when the value was already stored); false when the
// path does not apply or addresses something that does not exist. Nothing changes on false or on
// an error.
session::EditorResult<bool> write(const PropPath& path, doc::Element& element, const Value& value,
                                  const WriteContext& cx);

// Unset when x is 1, else the plain x; a token binding is dropped.
void set_opt_bound(doc::OptBox<doc::Bound<double>>& slot, double x);
void set_opt_bound(std::optional<doc::Bound<double>>& slot, double x);
// A text's sizing mode follows its size modes (an unset mode stays unset).
void sync_text_sizing(doc::Element& element);
// A text's line height becomes automatic with the measured height (rounded to 2 decimals), or
// unset when the measurer has none.
void set_auto_line(doc::Element& element, doc::layout::TextMeasurer* measurer);
// `set_auto_line` for a text whose line height is already automatic.
void rederive_auto_line(doc::Element& element, doc::layout::TextMeasurer* measurer);

// The layered paths. Each checks its value before changing anything.
session::EditorResult<void> write_paint(const PropPath& path, bool& off,
                                        std::optional<doc::BlendMode>& blend, doc::Paint& paint,
                                        const PaintField& field, const Value& value);
session::EditorResult<void> write_stroke(const PropPath& path, doc::StrokeLayer& layer,
                                         const StrokeField& field, const Value& value);
session::EditorResult<void> write_effect(const PropPath& path, doc::Element& element,
                                         EffectSlot slot, const EffectField& field,
                                         const Value& value);
session::EditorResult<void> write_params(const PropPath& path, doc::EffectParams& params,
                                         const EffectField& field, const Value& value);
session::EditorResult<void> write_color(const PropPath& path, doc::ColorSpec& spec,
                                        const Value& value);
session::EditorResult<void> write_tint_color(const PropPath& path, std::vector<doc::RawArg>& args,
                                             const Value& value);
void write_tint_opacity(std::vector<doc::RawArg>& args, double x);
// Turns a text's implied black fill into a real layer (with a fresh id when one is given).
void materialize_text_fill(doc::Element& element, std::vector<doc::Id>* layer_ids);

// Changes fill layer `index` through `change` on a copy, which replaces the layer only when
// `change` succeeds; a text's implied fill (index 0) then becomes a real layer. False when there
// is no such layer.
session::EditorResult<bool> change_fill(doc::Element& element, size_t index, std::vector<doc::Id>* layer_ids,
                                        const std::function<session::EditorResult<void>(doc::FillLayer&)>& change);

// `write` of a fill, stroke, effect or region fill path (called by `write`).
session::EditorResult<bool> write_layered(const PropPath& path, doc::Element& element,
                                          const Value& value, const WriteContext& cx);

}  // namespace pelm::editor::props
