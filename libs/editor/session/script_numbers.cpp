/*
 * Puts the numbers of one element through `props::check_number`, each under the path of a
 * property, and stores what comes back. `hold_row_numbers` runs one `Holder` over the element in
 * four passes: shape, layout, text, layers. The passes share `failed`, so the first error sticks
 * and is returned once they have all run. A path here serves to pick a rule and its message, which
 * is why layer and stop indices in it are fixed and do not follow the real position.
 */
#include "editor/session/script_numbers.h"

#include <algorithm>

#include "editor/props/check.h"

namespace pelm::editor::session {
namespace {

using props::PaintCode;
using props::PathCase;
using props::PropPath;

// Runs each number through its property's check until one fails.
struct Holder {
  // Once set, `number` returns at once, so the passes can go on without testing a result after
  // each call.
  std::optional<EditorError> failed;

  // The check has three outcomes: an error, a number to store, or an empty optional that leaves
  // `v` as it is. A stroke width of -3, for example, comes back as 0 and is written over the
  // original.
  void number(const PropPath& path, double& v) {
    if (failed) return;
    auto r = props::check_number(path, props::Value::Number{v});
    if (!r)
      failed = std::move(r.error());
    else if (*r)
      v = **r;
  }
  // A number the row does not set stays unset; it is not replaced by a default.
  void number(const PropPath& path, std::optional<double>& v) {
    if (v) number(path, *v);
  }
  // Changes just the `value` of the bound and leaves the rest of it as the row wrote it.
  void bound(const PropPath& path, doc::Bound<double>& b) { number(path, b.value); }
  void bound(const PropPath& path, std::optional<doc::Bound<double>>& b) {
    if (b) bound(path, *b);
  }
  void bound(const PropPath& path, doc::OptBox<doc::Bound<double>>& b) {
    if (b) bound(path, *b);
  }

  void params(doc::EffectParams& p) {
    using props::EffectCode;
    const auto at = [](EffectCode c) { return PropPath::effect({}, props::EffectField::of(c)); };
    bound(at(EffectCode::Opacity), p.opacity);
    number(at(EffectCode::X), p.x);
    number(at(EffectCode::Y), p.y);
    number(at(EffectCode::Blur), p.blur);
    number(at(EffectCode::Spread), p.spread);
  }

  // `stroke` decides whether the fill or the stroke property supplies the rule, and so which
  // property an error message names.
  void paint(doc::Paint& paint, bool stroke) {
    const auto at = [stroke](props::PaintField f) {
      return stroke ? PropPath::stroke(0, props::StrokeField::paint(f)) : PropPath::fill(0, f);
    };
    if (auto* s = paint.get_if<doc::Paint::Solid>()) bound(at(props::PaintField::of(PaintCode::Opacity)), s->opacity);
    if (auto* g = paint.get_if<doc::Paint::Linear>()) number(at(props::PaintField::of(PaintCode::Angle)), g->angle);
    if (auto* i = paint.get_if<doc::Paint::InnerShadow>()) params(i->params);
    if (auto* i = paint.get_if<doc::Paint::InnerGlow>()) params(i->params);
    // This blur is stored as a paint, but its radius follows the blur rule of effects: -3 becomes
    // 0.
    if (auto* b = paint.get_if<doc::Paint::BackgroundBlur>())
      number(PropPath::effect({1, 0}, props::EffectField::of(props::EffectCode::Blur)), b->radius);
    // The four gradient kinds are separate types that each own a stop list, so the pointer lets
    // one loop serve them all. For other paints it stays null.
    std::vector<doc::Stop>* stops = nullptr;
    if (auto* g = paint.get_if<doc::Paint::Linear>()) stops = &g->stops;
    else if (auto* g = paint.get_if<doc::Paint::Radial>()) stops = &g->stops;
    else if (auto* g = paint.get_if<doc::Paint::Angular>()) stops = &g->stops;
    else if (auto* g = paint.get_if<doc::Paint::Diamond>()) stops = &g->stops;
    if (!stops) return;
    for (doc::Stop& s : *stops) {
      // The second argument of `stop` picks the field: 1 goes with the opacity, 2 with the
      // position.
      bound(at(props::PaintField::stop(0, 1)), s.opacity);
      number(at(props::PaintField::stop(0, 2)), s.pos);
    }
  }

  void shape(doc::Element& e) {
    bound(PathCase::Opacity, e.opacity);
    if (e.radius) {
      doc::CornerRadius& r = *e.radius;
      if (auto* u = r.radii.get_if<doc::Radii::Uniform>()) bound(PathCase::Radius, u->radius);
      // All corners go through the top-left path, so they are held to one rule.
      if (auto* c = r.radii.get_if<doc::Radii::PerCorner>())
        for (doc::Bound<double>& b : c->corners) bound(PropPath::corner(props::Corner::TopLeft), b);
      number(PathCase::Smoothing, r.smooth);
    }
    if (e.rare->arc) {
      // Works on a copy and asks for a writable `rare` when a value really changed. An arc of
      // start -90 and sweep 150 is stored as 270 and 100. Skew and the size bounds below follow
      // the same pattern.
      doc::Arc arc = *e.rare->arc;
      number(PathCase::ArcStart, arc.start);
      number(PathCase::ArcSweep, arc.sweep);
      if (arc.start != e.rare->arc->start || arc.sweep != e.rare->arc->sweep) e.rare.mut().arc = arc;
    }
    if (e.rare->skew) {
      auto pair = *e.rare->skew;
      number(PathCase::SkewX, pair.first);
      number(PathCase::SkewY, pair.second);
      if (pair != *e.rare->skew) e.rare.mut().skew = pair;
    }
    for (bool lower : {true, false}) {
      const auto& bounds = lower ? e.rare->min : e.rare->max;
      if (!bounds) continue;
      auto pair = *bounds;
      number(lower ? PathCase::MinW : PathCase::MaxW, pair.first);
      number(lower ? PathCase::MinH : PathCase::MaxH, pair.second);
      // Both branches are lvalues of one type, so the assignment lands in whichever of `min` and
      // `max` this turn of the loop is about.
      if (pair != *bounds) (lower ? e.rare.mut().min : e.rare.mut().max) = pair;
    }
  }

  void layout(doc::Element& e) {
    auto* a = e.kind.get_if<doc::ElementKind::AutoLayout>();
    if (!a) return;
    doc::AutoLayout& al = *a->layout;
    bound(PathCase::Gap, al.gap);
    bound(PathCase::CrossGap, al.cross_gap);
    if (al.padding)
      for (doc::Bound<double>* b : {&al.padding->top, &al.padding->right, &al.padding->bottom, &al.padding->left})
        bound(PropPath::pad(props::Side::Top), *b);
  }

  void text(doc::Element& e) {
    auto* t = e.kind.get_if<doc::ElementKind::Text>();
    if (!t) return;
    doc::TextStyle& st = *t->style;
    if (st.size) {
      bound(PathCase::FontSize, *st.size);
      // The floor is applied after the property's check, so a size of -12 ends as 0.0001 and a
      // text never keeps a size of zero.
      st.size->value = std::max(st.size->value, 0.0001);
    }
    if (st.line_height)
      if (auto* m = st.line_height->get_if<doc::LineHeight::Multiplier>()) bound(PathCase::LineHeight, m->value);
    bound(PathCase::LetterSpacing, st.letter_spacing);
    number(PathCase::ParagraphSpacing, st.paragraph_spacing);
    number(PathCase::ParagraphIndent, st.paragraph_indent);
    number(PathCase::ListSpacing, st.list_spacing);
  }

  // Fills come before strokes and strokes before effects, which settles whose error is reported
  // when several layers hold bad numbers.
  void layers(doc::Element& e) {
    for (doc::FillLayer& l : e.fills) paint(l.paint, false);
    for (doc::StrokeLayer& l : e.strokes) {
      const PropPath width = PropPath::stroke(0, props::StrokeField::of(props::StrokeCode::Width));
      if (auto* u = l.width.get_if<doc::StrokeWidth::Uniform>()) bound(width, u->width);
      if (auto* s = l.width.get_if<doc::StrokeWidth::PerSide>())
        for (doc::Bound<double>& b : s->sides) bound(width, b);
      number(PropPath::stroke(0, props::StrokeField::of(props::StrokeCode::Miter)), l.miter);
      paint(l.paint, true);
    }
    const PropPath blur = PropPath::effect({}, props::EffectField::of(props::EffectCode::Blur));
    for (doc::Effect& fx : e.effects) {
      if (auto* s = fx.get_if<doc::Effect::Shadow>()) params(s->params);
      if (auto* g = fx.get_if<doc::Effect::OuterGlow>()) params(g->params);
      if (auto* b = fx.get_if<doc::Effect::ElementBlur>()) number(blur, b->radius);
      // A layer blur has a radius of its own besides the blur inside `params`; both are checked.
      if (auto* b = fx.get_if<doc::Effect::LayerBlur>()) {
        number(blur, b->radius);
        params(b->params);
      }
    }
  }
};

}  // namespace

// Numbers met before a failure stay changed, so callers pass an element they can throw away:
// `insert_roots` its own rows, `restate` a copy of the row.
EditorResult<void> hold_row_numbers(doc::Element& row) {
  Holder h;
  h.shape(row);
  h.layout(row);
  h.text(row);
  h.layers(row);
  if (h.failed) return std::unexpected(std::move(*h.failed));
  return {};
}

}  // namespace pelm::editor::session
