// The layered half of `write`: one field of a fill layer, a stroke layer, an effect (outer
// effects in the effect list, inner effects among the fills) or the region fills of a vector.
// Each write is made on a copy of the layers it touches, which replaces them only when every
// part succeeded.
#include <algorithm>
#include <cmath>

#include "editor/internal/round.h"
#include "editor/props/check.h"
#include "editor/props/common.h"
#include "editor/props/paint_params.h"
#include "editor/props/write.h"

namespace pelm::editor::props {
namespace {

using internal::round4;
using session::EditorError;
using session::EditorResult;
namespace pp = paint_params;
using common::as;
using common::plain;
using common::stops_of;
using common::wrong;

// A number the path takes, refusing `None`.
EditorResult<double> number(const PropPath& p, const Value& v) {
  // `check_number` can answer with no number at all; the callers here need one, so that answer
  // becomes a wrong-kind error. Paths where an empty value has a meaning call `check_number`
  // directly instead.
  auto n = check_number(p, v);
  if (!n) return std::unexpected(std::move(n.error()));
  if (!*n) return wrong(p);
  return **n;
}

// Writes one part of a gradient stop: part 0 is the colour, 1 the opacity and any other the
// position. A paint without stops, or an index past them, is refused.
EditorResult<void> write_stop(const PropPath& path, doc::Paint& paint, const PaintField& f,
                              const Value& value) {
  auto* stops = stops_of(paint);
  if (!stops || f.index >= stops->size()) return wrong(path);
  doc::Stop& stop = (*stops)[f.index];
  if (f.part == 0) return write_color(path, stop.color, value);
  auto x = number(path, value);
  if (!x) return std::unexpected(std::move(x.error()));
  if (f.part == 1) {
    set_opt_bound(stop.opacity, *x);
    return {};
  }
  // Stops without a position are drawn spread evenly; they keep their places once one moves.
  const size_t count = stops->size();
  // With three unplaced stops, moving the middle one to 0.3 first stores 0, 0.5 and 1 and then
  // replaces the 0.5, so the ends stay put. A single stop gets 0, which avoids dividing by zero.
  // Stops that already have a position keep it.
  for (size_t i = 0; i < count; ++i)
    if (!(*stops)[i].pos)
      (*stops)[i].pos = count <= 1 ? 0.0 : round4(static_cast<double>(i) / static_cast<double>(count - 1));
  stop.pos = *x;
  return {};
}

}  // namespace

EditorResult<void> write_color(const PropPath& path, doc::ColorSpec& spec, const Value& value) {
  const auto* c = as<Value::Color>(value);
  if (!c) return wrong(path);
  // Replaces the whole spec, so whatever it held before gives way to the literal colour.
  spec = doc::ColorSpec::Hex{c->value};
  return {};
}

EditorResult<void> write_tint_color(const PropPath& path, std::vector<doc::RawArg>& args,
                                    const Value& value) {
  // An empty value removes the tint together with its opacity.
  if (std::holds_alternative<Value::None>(value.v)) {
    pp::set_glass_tint(args, std::nullopt);
    return {};
  }
  const auto* c = as<Value::Color>(value);
  if (!c) return wrong(path);
  auto tint = pp::glass_tint(args);
  // The tint is written as a unit, so the opacity it already had is passed along; otherwise
  // choosing a new colour would reset it.
  pp::set_glass_tint(args, pp::Tint{doc::ColorSpec::Hex{c->value},
                                    tint ? tint->opacity : std::nullopt});
  return {};
}

void write_tint_opacity(std::vector<doc::RawArg>& args, double x) {
  auto tint = pp::glass_tint(args);
  // An opacity has to belong to a colour, so args without a tint start from opaque white.
  doc::ColorSpec color = tint ? tint->color : doc::ColorSpec::Hex{doc::Color{255, 255, 255, 255}};
  pp::set_glass_tint(args, pp::Tint{std::move(color), x == 1 ? std::nullopt : std::optional(plain(x))});
}

void materialize_text_fill(doc::Element& e, std::vector<doc::Id>* layer_ids) {
  if (!has_implied_fill(e)) return;
  doc::FillLayer layer = implied_text_fill();
  // The id is taken from the caller's list and removed, so it cannot be given to a second layer.
  // Without one the layer keeps the id that `implied_text_fill` gave it.
  if (layer_ids && !layer_ids->empty()) {
    layer.id = layer_ids->back();
    layer_ids->pop_back();
  }
  e.fills.push_back(std::move(layer));
}

EditorResult<bool> change_fill(doc::Element& e, size_t index, std::vector<doc::Id>* layer_ids,
                               const std::function<EditorResult<void>(doc::FillLayer&)>& change) {
  // While the fill is implied, `e.fills` holds no layer for it, so index 0 is the one valid index
  // and any other addresses nothing.
  if (has_implied_fill(e)) {
    if (index != 0) return false;
    doc::FillLayer layer = implied_text_fill();
    // The change is tried before the layer is made real. If it fails, the text keeps its implied
    // fill and no id is used up.
    if (auto r = change(layer); !r) return std::unexpected(std::move(r.error()));
    materialize_text_fill(e, layer_ids);
    // `materialize_text_fill` appended an unchanged black layer carrying the fresh id. The edited
    // copy takes over that id before replacing it, or the id would be lost.
    layer.id = e.fills.back().id;
    e.fills.back() = std::move(layer);
    return true;
  }
  if (index >= e.fills.size()) return false;
  doc::FillLayer layer = e.fills[index];
  if (auto r = change(layer); !r) return std::unexpected(std::move(r.error()));
  e.fills[index] = std::move(layer);
  return true;
}

// Writes one field of a paint, shared by fills, strokes and region fills. `off`, `blend` and
// `paint` are references into the caller's copy of the layer, so the caller decides whether the
// result is kept.
EditorResult<void> write_paint(const PropPath& path, bool& off, std::optional<doc::BlendMode>& blend,
                               doc::Paint& paint, const PaintField& f, const Value& value) {
  switch (f.code) {
    case PaintCode::Visible: {
      const auto* v = as<Value::Flag>(value);
      if (!v) return wrong(path);
      // The layer stores the opposite of what the path says: visible true means `off` false.
      off = !v->value;
      return {};
    }
    case PaintCode::Blend: {
      const auto* b = as<doc::BlendMode>(value);
      if (!b) return wrong(path);
      if (*b == doc::BlendMode::Normal)
        blend.reset();
      else
        blend = *b;
      return {};
    }
    case PaintCode::Opacity: {
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      // Where the opacity lives depends on the kind of paint: in the paint itself for solids,
      // images and motion fills, and in the tint for glass. Other paints, gradients among them,
      // have no opacity here and are refused.
      if (auto* s = paint.get_if<doc::Paint::Solid>()) {
        set_opt_bound(s->opacity, *x);
      } else if (auto* i = paint.get_if<doc::Paint::Image>()) {
        i->fill.opacity = *x == 1 ? std::nullopt : std::optional(*x);
        // An image keeps its token apart from the number, so it has to be cleared separately for
        // the plain value to replace the binding.
        i->fill.opacity_token.reset();
      } else if (auto* g = paint.get_if<doc::Paint::Glass>()) {
        write_tint_opacity(g->args, *x);
      } else if (auto* m = paint.get_if<doc::Paint::Motion>()) {
        set_opt_bound(m->fill.opacity, *x);
      } else {
        return wrong(path);
      }
      return {};
    }
    case PaintCode::Color:
      if (auto* s = paint.get_if<doc::Paint::Solid>()) return write_color(path, s->color, value);
      if (auto* g = paint.get_if<doc::Paint::Glass>()) return write_tint_color(path, g->args, value);
      return wrong(path);
    case PaintCode::Angle: {
      auto* l = paint.get_if<doc::Paint::Linear>();
      if (!l) return wrong(path);
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      l->angle = *x;
      // The stored `pos` is dropped with each angle write, so the new angle does not stand beside
      // a `pos` from before.
      l->pos.reset();
      return {};
    }
    case PaintCode::Stop:
      return write_stop(path, paint, f, value);
    case PaintCode::ImageMode: {
      auto* i = paint.get_if<doc::Paint::Image>();
      const auto* m = as<ImageModeChoice>(value);
      // Paint kind and value kind are tested together before the cast, which relies on
      // `ImageModeChoice` and `doc::ImageMode` sharing one order.
      if (!i || !m) return wrong(path);
      i->fill.mode = static_cast<doc::ImageMode>(*m);
      return {};
    }
    case PaintCode::ImageScale: {
      auto* i = paint.get_if<doc::Paint::Image>();
      if (!i) return wrong(path);
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      i->fill.scale = *x == 1 ? std::nullopt : std::optional(*x);
      return {};
    }
    case PaintCode::Param:
      // Parameters are addressed by row, and `paint_params` does the storing for the paint at
      // hand; its error is passed on unchanged.
      return pp::write(paint, f.index, value);
    case PaintCode::Flag: {
      const auto* v = as<Value::Flag>(value);
      if (!v) return wrong(path);
      return pp::write_flag(paint, f.index, v->value);
    }
  }
  return wrong(path);
}

EditorResult<void> write_stroke(const PropPath& path, doc::StrokeLayer& l, const StrokeField& f,
                                const Value& value) {
  // Fields that strokes share with fills go to `write_paint`, so both follow the same rules; only
  // the fields specific to strokes are left for the switch.
  if (auto pf = f.as_paint()) return write_paint(path, l.off, l.blend, l.paint, *pf, value);
  switch (f.code) {
    case StrokeCode::Width: {
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      // One width replaces any widths set side by side.
      l.width = doc::StrokeWidth::Uniform{plain(*x)};
      return {};
    }
    case StrokeCode::SideWidth: {
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      std::array<doc::Bound<double>, 4> sides;
      // The width is spread over four sides, one is changed, and the result is folded back if all
      // agree. From a uniform 2, writing 4 to one side stores per-side widths; writing 2 there
      // again restores the uniform form. Tokens must match as well as values, so a bound side is
      // never folded into a plain one.
      if (const auto* u = l.width.get_if<doc::StrokeWidth::Uniform>())
        sides.fill(u->width);
      else
        sides = l.width.get_if<doc::StrokeWidth::PerSide>()->sides;
      sides[static_cast<uint8_t>(f.side)] = plain(*x);
      const bool equal = std::all_of(sides.begin() + 1, sides.end(), [&](const doc::Bound<double>& b) {
        return doc::same(b.value, sides[0].value) && b.token == sides[0].token;
      });
      if (equal)
        l.width = doc::StrokeWidth::Uniform{sides[0]};
      else
        l.width = doc::StrokeWidth::PerSide{sides};
      return {};
    }
    case StrokeCode::Position: {
      const auto* p = as<StrokePosChoice>(value);
      if (!p) return wrong(path);
      // Center is the default position, so writing it to an unset slot leaves the slot unset; over
      // an existing position it is stored.
      if (!(*p == StrokePosChoice::Center && !l.pos)) l.pos = static_cast<doc::StrokePos>(*p);
      return {};
    }
    case StrokeCode::Join: {
      const auto* j = as<StrokeJoinChoice>(value);
      if (!j) return wrong(path);
      // The unset join stands for Round, although Miter is first in the list.
      if (!(*j == StrokeJoinChoice::Round && !l.join)) l.join = static_cast<doc::StrokeJoin>(*j);
      return {};
    }
    case StrokeCode::Miter: {
      auto n = check_number(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      // An empty value is accepted and clears the miter limit, which is why `number` is not used
      // here.
      l.miter = *n;
      return {};
    }
    case StrokeCode::Dash: {
      if (std::holds_alternative<Value::None>(value.v)) {
        l.dash.reset();
        return {};
      }
      const auto* list = as<Value::Numbers>(value);
      if (!list) return wrong(path);
      // The pattern is built aside, so a NaN or infinite entry late in the list refuses the write
      // without touching the old dash.
      std::vector<double> dash;
      dash.reserve(list->value.size());
      for (double v : list->value) {
        if (!std::isfinite(v)) return std::unexpected(EditorError::NotFinite{"dash", v});
        dash.push_back(round4(std::clamp(v, 0.0, 1e9)));
      }
      // A pattern needs at least one length above 0. {4, -1} is stored as {4, 0}, while {0, 0} and
      // an empty list both mean no dash. The test runs after rounding, so a length that rounds to
      // 0 does not count.
      if (std::none_of(dash.begin(), dash.end(), [](double v) { return v > 0; }))
        l.dash.reset();
      else
        l.dash = std::move(dash);
      return {};
    }
    case StrokeCode::DashCap: {
      if (std::holds_alternative<Value::None>(value.v)) {
        l.dashcap.reset();
        return {};
      }
      // The cap may come as the stored text itself or as a choice. Round, None and Square map to
      // "r", "n" and "sq"; Arrow and Circle have no dash form and are refused. `CapChoice::None`
      // stores "n", unlike an empty value, which clears the setting.
      if (const auto* t = as<Value::Text>(value)) {
        if (t->value != "r" && t->value != "n" && t->value != "sq") return wrong(path);
        l.dashcap = t->value;
        return {};
      }
      if (const auto* c = as<CapChoice>(value)) {
        if (*c == CapChoice::Round) l.dashcap = "r";
        else if (*c == CapChoice::None) l.dashcap = "n";
        else if (*c == CapChoice::Square) l.dashcap = "sq";
        else return wrong(path);
        return {};
      }
      return wrong(path);
    }
    default:
      return wrong(path);
  }
}

// Writes the settings shared by shadows, glows and layer blurs, in the fill list as well as the
// effect list. A value is checked before its field is set, and the caller passes a copy.
EditorResult<void> write_params(const PropPath& path, doc::EffectParams& p, const EffectField& f,
                                const Value& value) {
  switch (f.code) {
    case EffectCode::Visible: {
      const auto* v = as<Value::Flag>(value);
      if (!v) return wrong(path);
      p.off = !v->value;
      return {};
    }
    case EffectCode::Color: {
      const auto* c = as<Value::Color>(value);
      if (!c) return wrong(path);
      p.color = doc::ColorSpec::Hex{c->value};
      return {};
    }
    case EffectCode::Opacity: {
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      // Stored even when it is 1, unlike a paint's opacity; the element blur case in
      // `write_effect` therefore tests for 1 itself.
      p.opacity = plain(*x);
      return {};
    }
    case EffectCode::X:
    case EffectCode::Y:
    case EffectCode::Blur:
    case EffectCode::Spread: {
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      (f.code == EffectCode::X ? p.x : f.code == EffectCode::Y ? p.y : f.code == EffectCode::Blur ? p.blur : p.spread) =
          *x;
      return {};
    }
    case EffectCode::Blend: {
      const auto* b = as<doc::BlendMode>(value);
      if (!b) return wrong(path);
      if (*b == doc::BlendMode::Normal)
        p.blend.reset();
      else
        p.blend = *b;
      return {};
    }
    case EffectCode::Behind: {
      const auto* v = as<Value::Flag>(value);
      if (!v) return wrong(path);
      p.behind = v->value;
      return {};
    }
    case EffectCode::Param:
      // Numbered parameters do not live in `EffectParams`; the glass case of `write_effect`
      // handles them before coming here.
      return wrong(path);
  }
  return wrong(path);
}

EditorResult<void> write_effect(const PropPath& path, doc::Element& e, EffectSlot slot,
                                const EffectField& f, const Value& value) {
  using E = EffectCode;
  // Source 1 means the effect is one of the fills, so the slot's index counts fill layers;
  // otherwise it counts entries in `e.effects`.
  if (slot.source == 1) {
    if (slot.index >= e.fills.size()) return {};
    doc::FillLayer layer = e.fills[slot.index];
    if (f.code == E::Visible) {
      const auto* v = as<Value::Flag>(value);
      if (!v) return wrong(path);
      layer.off = !v->value;
      // An inner shadow or glow has a second switch in its own params. Showing the effect has to
      // clear both, or it would stay hidden; hiding needs just the layer's switch.
      if (v->value) {
        if (auto* s = layer.paint.get_if<doc::Paint::InnerShadow>()) s->params.off = false;
        if (auto* g = layer.paint.get_if<doc::Paint::InnerGlow>()) g->params.off = false;
      }
    } else if (auto* s = layer.paint.get_if<doc::Paint::InnerShadow>()) {
      if (auto r = write_params(path, s->params, f, value); !r) return r;
    } else if (auto* g = layer.paint.get_if<doc::Paint::InnerGlow>()) {
      if (auto r = write_params(path, g->params, f, value); !r) return r;
    } else if (auto* b = layer.paint.get_if<doc::Paint::BackgroundBlur>()) {
      // A background blur has nothing but a radius to edit here; showing and hiding it was handled
      // above for every fill.
      if (f.code != E::Blur) return wrong(path);
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      b->radius = *x;
    } else if (auto* gl = layer.paint.get_if<doc::Paint::Glass>()) {
      if (f.code == E::Color) {
        if (auto r = write_tint_color(path, gl->args, value); !r) return r;
      } else if (f.code == E::Opacity) {
        auto x = number(path, value);
        if (!x) return std::unexpected(std::move(x.error()));
        write_tint_opacity(gl->args, *x);
      } else if (f.code == E::Param) {
        if (auto r = pp::write(layer.paint, f.row, value); !r) return r;
      } else {
        return wrong(path);
      }
    } else {
      return wrong(path);
    }
    // Reached only when the chosen branch succeeded, so a refused field leaves the original layer
    // in place.
    e.fills[slot.index] = std::move(layer);
    return {};
  }
  if (slot.index >= e.effects.size()) return {};
  doc::Effect fx = e.effects[slot.index];
  if (auto* s = fx.get_if<doc::Effect::Shadow>()) {
    if (auto r = write_params(path, s->params, f, value); !r) return r;
  } else if (auto* g = fx.get_if<doc::Effect::OuterGlow>()) {
    if (auto r = write_params(path, g->params, f, value); !r) return r;
  } else if (auto* b = fx.get_if<doc::Effect::ElementBlur>()) {
    if (f.code == E::Blur) {
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      b->radius = *x;
    } else if (f.code == E::Visible || f.code == E::Opacity || f.code == E::Blend) {
      // The setting is tried on default params, both to check the value and to see whether it asks
      // for more than a plain blur can hold.
      doc::EffectParams params;
      if (auto r = write_params(path, params, f, value); !r) return r;
      // A plain element blur already is visible at full opacity; anything else makes it a layer
      // blur, which carries those settings.
      const bool asks_default = !params.off && params.blend == std::nullopt &&
                                (!params.opacity || params.opacity->value == 1);
      if (asks_default) return {};
      // An opacity of 0.5 turns the blur into a layer blur with the same radius, while an opacity
      // of 1 has already returned without a change. `b` points into `fx`, but the new effect is
      // fully built from it before the assignment replaces what it points to.
      fx = doc::Effect::LayerBlur{b->radius, std::move(params)};
    } else {
      return wrong(path);
    }
  } else if (auto* l = fx.get_if<doc::Effect::LayerBlur>()) {
    // The radius is held beside the params, so Blur must be caught here; `write_params` would
    // store it in `params.blur` instead.
    if (f.code == E::Blur) {
      auto x = number(path, value);
      if (!x) return std::unexpected(std::move(x.error()));
      l->radius = *x;
    } else if (auto r = write_params(path, l->params, f, value); !r) {
      return r;
    }
  }
  e.effects[slot.index] = std::move(fx);
  return {};
}

EditorResult<bool> write_layered(const PropPath& path, doc::Element& e, const Value& value,
                                 const WriteContext& cx) {
  switch (path.kind) {
    case PathCase::Fill: {
      const auto& at = std::get<FillAt>(path.payload);
      // `change_fill` supplies the copy and puts it back on success, and it also covers a text's
      // implied fill.
      return change_fill(e, at.index, cx.layer_ids, [&](doc::FillLayer& layer) {
        return write_paint(path, layer.off, layer.blend, layer.paint, at.field, value);
      });
    }
    case PathCase::Stroke: {
      const auto& at = std::get<StrokeAt>(path.payload);
      if (at.index >= e.strokes.size()) return false;
      doc::StrokeLayer layer = e.strokes[at.index];
      if (auto r = write_stroke(path, layer, at.field, value); !r) return std::unexpected(std::move(r.error()));
      e.strokes[at.index] = std::move(layer);
      return true;
    }
    case PathCase::Effect: {
      const auto& at = std::get<EffectAt>(path.payload);
      if (auto r = write_effect(path, e, at.slot, at.field, value); !r)
        return std::unexpected(std::move(r.error()));
      return true;
    }
    case PathCase::RegionFill: {
      const auto& at = std::get<RegionFillAt>(path.payload);
      auto* v = e.kind.get_if<doc::ElementKind::Vector>();
      if (!v) return false;
      // Null when the path selects all regions; otherwise just the fills of the named region are
      // considered.
      const auto* one = std::get_if<Regions::One>(&at.regions.v);
      // Every selected layer is written on a copy first; the copies replace the layers only
      // when all of them took the value.
      std::vector<std::pair<doc::FillLayer*, doc::FillLayer>> written;
      for (auto& [region, fills] : v->network->region_fills) {
        if (one && region != one->region) continue;
        // Regions with too few layers, or whose paint has no such field, are passed over rather
        // than refused, so one write can cover regions with different paints.
        if (at.index >= fills.size() || !paint_field_applies(fills[at.index].paint, at.field, false))
          continue;
        doc::FillLayer layer = fills[at.index];
        if (auto r = write_paint(path, layer.off, layer.blend, layer.paint, at.field, value); !r)
          return std::unexpected(std::move(r.error()));
        // The pointers stay valid until the final loop because nothing is added to or removed from
        // the fill lists in between.
        written.emplace_back(&fills[at.index], std::move(layer));
      }
      for (auto& [target, layer] : written) *target = std::move(layer);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace pelm::editor::props
