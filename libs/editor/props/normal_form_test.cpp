// The normal form on generated pages: writing back the value a property reads leaves the element
// as it was, except for the stored forms listed in EXCEPTIONS, which a write turns into the form
// the write itself stores.
#include <gtest/gtest.h>

#include <functional>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "editor/props/check.h"
#include "editor/props/testing.h"
#include "editor/session/state.h"
#include "fixtures/page_gen.h"

namespace pelm::editor::props {
namespace {

// Lists the paths to try on each element, whether or not the element has them; the test filters
// them with `applies`.
std::vector<PropPath> paths() {
  std::vector<PropPath> out;
  // Cases numbered below `Fill` are built from the case alone, except `Corner` and `Pad`, which
  // need a corner or a side. This rests on the order of the enum: a new case below `Fill` with a
  // payload needs its own branch here.
  for (int c = 0; c < static_cast<int>(PathCase::Fill); ++c) {
    const auto k = static_cast<PathCase>(c);
    if (k == PathCase::Corner)
      for (uint8_t i = 0; i < 4; ++i) out.push_back(PropPath::corner(static_cast<Corner>(i)));
    else if (k == PathCase::Pad)
      for (uint8_t i = 0; i < 4; ++i) out.push_back(PropPath::pad(static_cast<Side>(i)));
    else
      out.push_back(PropPath(k));
  }
  // These paint fields are shared by fills, strokes and region fills. With `Stop` among the ten
  // codes they number 16: nine plain ones, two stops of three parts each, and one parameter.
  std::vector<PaintField> fields;
  for (uint8_t c = 0; c < 10; ++c)
    if (c != static_cast<uint8_t>(PaintCode::Stop)) fields.push_back(PaintField{static_cast<PaintCode>(c), 0, 0});
  for (uint16_t i = 0; i < 2; ++i)
    for (uint8_t part = 0; part < 3; ++part) fields.push_back(PaintField::stop(i, part));
  fields.push_back(PaintField::param(1));
  // Two positions are tried in every list, so a write to a layer other than the first is covered
  // too. Each index adds 48 paint paths, 7 other stroke paths and 20 effect paths.
  for (uint16_t index = 0; index < 2; ++index) {
    for (const PaintField& f : fields) {
      out.push_back(PropPath::fill(index, f));
      out.push_back(PropPath::stroke(index, StrokeField::paint(f)));
      out.push_back(PropPath::region_fill(Regions{Regions::All{}}, index, f));
    }
    // Codes 10 to 16 are the stroke's own fields; the paint's are reached through
    // `StrokeField::paint` above.
    for (uint8_t c = 10; c <= 16; ++c)
      out.push_back(PropPath::stroke(index, StrokeField{static_cast<StrokeCode>(c), 0, 0, Side::Right}));
    for (uint16_t source = 0; source < 2; ++source)
      for (uint16_t c = 0; c < 10; ++c)
        out.push_back(PropPath::effect({source, index}, EffectField{static_cast<EffectCode>(c), 1}));
  }
  return out;
}

bool is(const PropPath& p, PathCase c) { return p.kind == c; }
// Null for an element that is not a text. The pointer reaches into the element and must not
// outlive it.
const doc::TextStyle* text_of(const doc::Element& e) {
  const auto* t = e.kind.get_if<doc::ElementKind::Text>();
  return t ? &*t->style : nullptr;
}
// True when the path addresses this paint field in a fill, a region fill or a stroke. A stroke
// field that is not a paint field gives null from `as_paint` and so answers false.
bool paint_field(const PropPath& p, PaintCode c) {
  if (const auto* f = std::get_if<FillAt>(&p.payload)) return f->field.code == c;
  if (const auto* f = std::get_if<RegionFillAt>(&p.payload)) return f->field.code == c;
  if (const auto* f = std::get_if<StrokeAt>(&p.payload)) return f->field.as_paint() && f->field.as_paint()->code == c;
  return false;
}
// The paint a fill, stroke or region fill path addresses (the first region list that has one).
const doc::Paint* paint_at(const doc::Element& e, const PropPath& p) {
  // Null when the layer does not exist, so callers must check before asking for the kind of paint.
  if (const auto* f = std::get_if<FillAt>(&p.payload)) return f->index < e.fills.size() ? &e.fills[f->index].paint : nullptr;
  if (const auto* s = std::get_if<StrokeAt>(&p.payload))
    return s->index < e.strokes.size() ? &e.strokes[s->index].paint : nullptr;
  if (const auto* r = std::get_if<RegionFillAt>(&p.payload))
    if (const auto* v = e.kind.get_if<doc::ElementKind::Vector>())
      for (const auto& [region, fills] : v->network->region_fills)
        if (r->index < fills.size()) return &fills[r->index].paint;
  return nullptr;
}
bool effect_field(const PropPath& p, std::initializer_list<EffectCode> codes) {
  const auto* f = std::get_if<EffectAt>(&p.payload);
  return f && std::find(codes.begin(), codes.end(), f->field.code) != codes.end();
}

// The stored forms a write replaces by its own, and what each becomes.
struct Exception {
  const char* becomes;
  // Answering true leaves this element and path out of the write-back check, so a predicate that
  // is too broad hides real changes. It sees the element before the write and the value that was
  // read.
  std::function<bool(const doc::Element&, const PropPath&, const Value&)> applies;
};
const std::vector<Exception>& exceptions() {
  static const std::vector<Exception> list = {
      {"a letter spacing stored in em is stored in pixels",
       [](const doc::Element& e, const PropPath& p, const Value&) {
         return is(p, PathCase::LetterSpacing) && text_of(e) && text_of(e)->letter_spacing_em;
       }},
      {"a line height stored in pixels is stored again from the ratio",
       [](const doc::Element& e, const PropPath& p, const Value&) {
         return is(p, PathCase::LineHeight) && text_of(e) && text_of(e)->line_height &&
                text_of(e)->line_height->is<doc::LineHeight::Multiplier>();
       }},
      {"no line height, or an automatic one, follows the font",
       [](const doc::Element&, const PropPath& p, const Value& v) {
         // Decided by the value read, so an absent and an automatic line height need not be told
         // apart.
         return is(p, PathCase::LineHeight) && std::holds_alternative<Value::None>(v.v);
       }},
      {"four equal corner radii become one radius",
       [](const doc::Element& e, const PropPath& p, const Value&) {
         // The radii are not compared here: any per-corner radius that reads as a value on the
         // `Radius` path is excepted.
         return is(p, PathCase::Radius) && e.radius && e.radius->radii.is<doc::Radii::PerCorner>();
       }},
      {"four equal stroke sides become one width",
       [](const doc::Element&, const PropPath& p, const Value&) {
         // Goes by the path alone, whatever the stroke stores, as do the entries for family, text
         // resize and direction.
         const auto* s = std::get_if<StrokeAt>(&p.payload);
         return s && s->field.code == StrokeCode::Width;
       }},
      {"a named weight is refused: weights are written as numbers",
       [](const doc::Element&, const PropPath& p, const Value& v) {
         // Only weights read as text are left out; numeric ones are still written back and
         // compared.
         return is(p, PathCase::FontWeight) && std::holds_alternative<Value::Text>(v.v);
       }},
      {"a family with blanks around it is trimmed",
       [](const doc::Element&, const PropPath& p, const Value&) { return is(p, PathCase::FontFamily); }},
      {"a text whose width hugs over a fixed height hugs both ways, without its extent",
       [](const doc::Element&, const PropPath& p, const Value&) { return is(p, PathCase::TextResize); }},
      {"stops without positions get their positions",
       [](const doc::Element&, const PropPath& p, const Value&) { return paint_field(p, PaintCode::Stop); }},
      {"paint parameters and the glass tint are written in their normal text",
       [](const doc::Element& e, const PropPath& p, const Value&) {
         // Colour and opacity are excepted only on glass, where they stand for the tint; on other
         // paints they are still checked. Parameters are excepted on every paint and on effects.
         const doc::Paint* paint = paint_at(e, p);
         const bool glass_tint = paint && paint->is<doc::Paint::Glass>() &&
                                 (paint_field(p, PaintCode::Color) || paint_field(p, PaintCode::Opacity));
         return glass_tint || paint_field(p, PaintCode::Param) || effect_field(p, {EffectCode::Param});
       }},
      {"an effect's default colour and opacity are stored, and showing it shows its layer too",
       [](const doc::Element&, const PropPath& p, const Value&) {
         return effect_field(p, {EffectCode::Color, EffectCode::Opacity, EffectCode::Visible});
       }},
      {"the implied black fill of a text becomes a real layer",
       [](const doc::Element& e, const PropPath& p, const Value&) { return is(p, PathCase::Fill) && has_implied_fill(e); }},
      {"an explicit zero radius, gap or padding is removed",
       [](const doc::Element& e, const PropPath& p, const Value&) {
         // A value bound to a token does not count as zero even when its number is 0.
         const auto zero = [](const doc::Bound<double>& b) { return !b.token && b.value == 0; };
         if (is(p, PathCase::Radius) || is(p, PathCase::Corner) || is(p, PathCase::Smoothing)) {
           const auto* u = e.radius ? e.radius->radii.get_if<doc::Radii::Uniform>() : nullptr;
           // Radius, corner and smoothing paths share one stored radius, so one condition serves
           // all three. A zero radius that also stores a smoothing stays in the check.
           return u && zero(u->radius) && !e.radius->smooth;
         }
         const auto* al = e.kind.get_if<doc::ElementKind::AutoLayout>();
         if (!al) return false;
         const auto& l = *al->layout;
         // Both gap paths depend on the same pair of values. A gap of 0 beside a stored cross gap
         // of 8 is not excepted.
         if (is(p, PathCase::Gap) || is(p, PathCase::CrossGap)) return l.gap && zero(*l.gap) && !l.cross_gap;
         // All four sides must be zero: with paddings 0, 0, 8, 0 every side is still checked.
         if (is(p, PathCase::Pad))
           return l.padding && zero(l.padding->top) && zero(l.padding->right) && zero(l.padding->bottom) &&
                  zero(l.padding->left);
         return false;
       }},
      {"an effect's unset offset, blur or spread is stored as 0",
       [](const doc::Element&, const PropPath& p, const Value&) {
         return effect_field(p, {EffectCode::X, EffectCode::Y, EffectCode::Blur, EffectCode::Spread});
       }},
      {"a number outside the property's range or rounding is stored normalised",
       [](const doc::Element&, const PropPath& p, const Value& v) {
         // The value is excepted only when `check_number` accepts it and answers a different
         // number. A refusal or an empty answer does not count, so such a value still goes on to
         // the write.
         auto n = check_number(p, v);
         const auto* x = std::get_if<Value::Number>(&v.v);
         return x && n && *n && !doc::same(**n, x->value);
       }},
      {"an auto-layout direction with a space mode on its cross axis moves the mode",
       [](const doc::Element&, const PropPath& p, const Value&) { return is(p, PathCase::Direction); }},
  };
  return list;
}

TEST(NormalForm, WritingBackWhatIsReadChangesNothing) {
  const auto all = paths();
  size_t written = 0;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    // Printing and parsing first puts the page in the form the parser gives, so the test starts
    // from stored forms that a real document can have.
    auto page = doc::bl::parse(doc::bl::print(bench::generate_page({.elements = 300, .seed = seed})));
    ASSERT_TRUE(page.has_value());
    testing::Page p(std::move(*page));
    for (const session::Node& node : p.index.nodes) {
      const Here h = p.here(node.id);
      for (const PropPath& path : all) {
        if (is(path, PathCase::X) || is(path, PathCase::Y) || is(path, PathCase::W) || is(path, PathCase::H) ||
            is(path, PathCase::Rotation))
          continue;  // the geometry road writes these
        // `read_applied` is called only once `applies` has accepted the path.
        if (!applies(path, h)) continue;
        const Read r = read_applied(path, h);
        // Only plain values are written back: reads without a value have nothing to write, and
        // those carrying a token are left out.
        if (!r.is_value() || r.token) continue;
        const bool excepted = std::any_of(exceptions().begin(), exceptions().end(), [&](const Exception& x) {
          return x.applies(*h.element, path, r.value);
        });
        if (excepted) continue;
        auto [res, after] = p.write(node.id, path, r.value);
        // A refused write ends the test at once, while a changed element below is recorded and the
        // loop goes on. Comparing `after` with `h.element` relies on `write` leaving the page's
        // own element alone.
        ASSERT_TRUE(res.has_value()) << label(path) << ": " << res.error().message() << "\n" << *h.element;
        EXPECT_TRUE(session::same_content(after, h.element->shallow_clone()))
            << label(path) << " case " << int(path.kind) << "\n" << *h.element << "\n" << after;
        ++written;
      }
    }
  }
  // Guards the filters above: if they skipped nearly everything, the loop would pass without
  // having checked much.
  EXPECT_GT(written, 10'000u);
}

}  // namespace
}  // namespace pelm::editor::props
