/*
 * Changes one property of one element, addressed by a path, from a loosely typed value. `write`
 * first refuses unknown paths, stray positions and paths that do not apply; it then handles the
 * general settings itself and hands auto layout, corners, text and layered paints to helpers. A
 * case converts the value to the type it needs before it stores anything, so a refusal leaves the
 * element alone. Paired settings are read with defaults filled in, changed in one half and removed
 * when both halves are back at their defaults. Text edits that can alter an automatic line height
 * measure it again last.
 */
#include "editor/props/write.h"

#include <algorithm>
#include <cmath>

#include "doc/bl/kind.h"
#include "editor/internal/round.h"
#include "editor/props/check.h"
#include "editor/props/common.h"

namespace pelm::editor::props {
namespace {

using internal::round4;
using session::EditorError;
using session::EditorResult;
using common::as;
using common::blank;
using common::clear_spans;
using common::font_size_of;
using common::plain;
using common::wrong;

bool is_none(const Value& v) { return std::holds_alternative<Value::None>(v.v); }

// An unset alignment is no space mode, so an optional slot can be passed without testing it first.
bool is_space_mode(std::optional<doc::Align> a) {
  return a && (*a == doc::Align::SpaceBetween || *a == doc::Align::SpaceAround ||
               *a == doc::Align::SpaceEvenly);
}

// The stored multiplier for a line-height ratio: pixels when the text already stores pixels or
// the ratio is above 3 (a stored multiplier above 3 reads back as pixels).
doc::LineHeight stored_line_height(const doc::TextStyle& t, double ratio) {
  bool pixel_mode = false;
  if (t.line_height)
    if (const auto* m = t.line_height->get_if<doc::LineHeight::Multiplier>())
      pixel_mode = m->value.value > 3 && std::isfinite(m->value.value);
  // At font size 16 a ratio of 4 is stored as 64. A ratio of 1.5 is stored as 24 when the text
  // already holds pixels, and as 1.5 when it does not.
  if (pixel_mode || ratio > 3) {
    const double product = ratio * font_size_of(t);
    double px = std::round(product * 10000.0) / 10000.0;
    // Multiplying by 10000 can overflow for a huge product; the unrounded product is used then.
    if (!std::isfinite(px)) px = product;
    // A pixel height of 3 or less would read back as a multiplier, so it is not stored as pixels.
    // A ratio of 4 at font size 0.5 gives 2 pixels and falls through to the multiplier capped at
    // 3.
    if (std::isfinite(px) && px != 0 && px > 3) return doc::LineHeight::Multiplier{plain(px)};
  }
  return doc::LineHeight::Multiplier{plain(round4(std::min(ratio, 3.0)))};
}

bool line_is_auto(const doc::TextStyle& t) {
  return t.line_height && t.line_height->is<doc::LineHeight::Auto>();
}

// The number a path takes: check_number's answer, or its error.
EditorResult<std::optional<double>> number_of(const PropPath& p, const Value& v) {
  return check_number(p, v);
}

// The auto-layout settings of an auto-layout frame or an instance with derived auto layout:
// the caller edits `al`, then `store` writes an instance's edited settings back into its head.
EditorResult<bool> write_layout(const PropPath& path, doc::Element& e, const Value& value) {
  doc::AutoLayout* live = nullptr;
  std::optional<doc::AutoLayout> derived;
  doc::Instance* inst = nullptr;
  if (auto* a = e.kind.get_if<doc::ElementKind::AutoLayout>()) {
    live = &*a->layout;
  } else if (auto* i = e.kind.get_if<doc::ElementKind::Instance>()) {
    // An instance's settings are derived into a separate value, so `live` stays null and the
    // edited result has to be written back at the end.
    derived = doc::bl::instance_auto_layout(*i->instance);
    if (!derived) return false;
    inst = &*i->instance;
  } else {
    return false;
  }
  // Every case edits this copy, so returning early with an error leaves the element's own settings
  // untouched.
  doc::AutoLayout al = live ? *live : *derived;
  switch (path.kind) {
    case PathCase::Direction: {
      const auto* d = as<Axis>(value);
      if (!d) return wrong(path);
      // The cast relies on `Axis` and `doc::Axis` listing their values in the same order. The
      // alignment cast further down ties `AlignChoice` to `doc::Align` in the same way.
      al.direction = static_cast<doc::Axis>(*d);
      const bool horizontal = al.direction == doc::Axis::Horizontal;
      std::optional<doc::Align>& main = horizontal ? al.align_x : al.align_y;
      std::optional<doc::Align>& cross = horizontal ? al.align_y : al.align_x;
      // Space modes are allowed on the main axis only, and turning the direction moves that axis.
      // With x at SpaceBetween and y at Center, a change to vertical swaps them: y becomes
      // SpaceBetween and x Center. If both hold space modes, the cross one is dropped.
      if (is_space_mode(cross)) {
        if (!is_space_mode(main))
          std::swap(main, cross);
        else
          cross.reset();
      }
      break;
    }
    case PathCase::Wrap: {
      const auto* f = as<Value::Flag>(value);
      if (!f) return wrong(path);
      al.wrap = f->value;
      break;
    }
    case PathCase::Gap: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      // A gap of 0 is stored unset unless a cross gap exists; then the 0 is kept explicitly beside
      // it.
      if (**n == 0 && !al.cross_gap)
        al.gap.reset();
      else
        al.gap = plain(**n);
      break;
    }
    case PathCase::CrossGap: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      const double x = **n;
      // A cross gap is stored only together with a main gap. Writing 12 with no gap set stores gap
      // 0 and cross gap 12.
      if (!al.gap) al.gap = plain(0);
      // A cross gap equal to a plain main gap is redundant and is left unset: with gap 8, writing
      // 8 clears it. A gap bound to a token is not compared, since its resolved value may differ
      // from the stored one. At 0 both are unset, which also undoes the 0 filled in above.
      if (!al.gap->token && doc::same(al.gap->value, x)) {
        al.cross_gap.reset();
        if (x == 0) al.gap.reset();
      } else {
        al.cross_gap = plain(x);
      }
      break;
    }
    case PathCase::Pad: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      doc::Padding pad = al.padding.value_or(doc::Padding{plain(0), plain(0), plain(0), plain(0)});
      // `Side` indexes this array, so the order top, right, bottom, left must match the order of
      // its values.
      doc::Bound<double>* sides[] = {&pad.top, &pad.right, &pad.bottom, &pad.left};
      *sides[static_cast<uint8_t>(std::get<Side>(path.payload))] = plain(**n);
      // A side bound to a token keeps the padding alive even when its stored value is 0.
      const bool zero = std::all_of(std::begin(sides), std::end(sides), [](const doc::Bound<double>* b) {
        return !b->token && b->value == 0;
      });
      if (zero)
        al.padding.reset();
      else
        al.padding = pad;
      break;
    }
    case PathCase::AlignX:
    case PathCase::AlignY: {
      const auto* a = as<AlignChoice>(value);
      if (!a) return wrong(path);
      const auto mode = static_cast<doc::Align>(*a);
      const bool x = path.kind == PathCase::AlignX;
      const bool cross = x ? al.direction == doc::Axis::Vertical : al.direction == doc::Axis::Horizontal;
      // `write_layout` refuses here what the direction change repairs, so neither path leaves a
      // space mode on the cross axis.
      if (cross && is_space_mode(mode))
        return std::unexpected(EditorError::NotAvailable{"space between on the cross axis"});
      std::optional<doc::Align>& slot = x ? al.align_x : al.align_y;
      // Start on an unset slot stays unset; over an existing alignment it is stored explicitly.
      if (!(mode == doc::Align::Start && !slot)) slot = mode;
      break;
    }
    default:
      return false;
  }
  // An instance's text is rewritten only when the settings really changed, so writing the value it
  // already has keeps the text as it was. The write needs at least one entry in `embed_extra`.
  if (live) {
    *live = std::move(al);
  } else if (!doc::same(al, *derived)) {
    inst->embed_extra.front().text = doc::bl::fmt_auto_layout(al);
  }
  return true;
}

EditorResult<bool> write_text(const PropPath& path, doc::Element& e, const Value& value,
                              const WriteContext& cx) {
  auto* text = e.kind.get_if<doc::ElementKind::Text>();
  if (!text) return false;
  doc::TextStyle& t = *text->style;
  // Set by the cases after which an automatic line height has to be measured again; the measuring
  // happens once, after the switch.
  bool rederive = false;
  switch (path.kind) {
    case PathCase::FontFamily: {
      if (is_none(value)) {
        t.family.reset();
      } else {
        const auto* s = as<Value::Text>(value);
        if (!s) return wrong(path);
        // The view points into the value's string, which outlives it here. Blanks are trimmed
        // first, so a name made of blanks alone is refused like an empty one.
        std::string_view v = s->value;
        while (!v.empty() && blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && blank(v.back())) v.remove_suffix(1);
        if (v.empty()) return wrong(path);
        t.family = doc::Bound<std::string>{std::string(v), std::nullopt};
      }
      // A family written to the whole text must also win inside spans, so their own overrides are
      // removed.
      clear_spans(e, [](doc::Span& s) { s.family.reset(); });
      rederive = true;
      break;
    }
    case PathCase::FontWeight: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      // The number is checked before this cast because converting a double that does not fit
      // `uint16_t` is undefined.
      t.weight = doc::Weight::Numeric{doc::Bound<uint16_t>{static_cast<uint16_t>(**n), std::nullopt}};
      clear_spans(e, [](doc::Span& s) {
        s.weight.reset();
        s.bold = false;
      });
      rederive = true;
      break;
    }
    case PathCase::FontSize: {
      if (const auto* list = as<Value::Numbers>(value)) {
        const auto& v = list->value;
        // A list carries the text's size first and then one entry for each span, so two spans need
        // exactly three numbers.
        if (v.size() != e.spans.size() + 1) return wrong(path);
        const auto fit = [](double x) { return round4(std::clamp(x, 0.0001, 1e9)); };
        if (!std::isfinite(v[0])) return std::unexpected(EditorError::NotFinite{"size", v[0]});
        // Every entry is checked before anything is stored, so a bad later entry changes nothing.
        for (size_t i = 0; i < e.spans.size(); ++i)
          if (e.spans[i].size && std::isinf(v[i + 1]))
            return std::unexpected(EditorError::NotFinite{"size", v[i + 1]});
        t.size = plain(fit(v[0]));
        // NaN in a span's entry means that its size stays as it is, and a span without a size of
        // its own ignores its entry. If both spans have sizes, {16, NaN, 24} sets the text to 16,
        // keeps the first span and sets the second to 24.
        for (size_t i = 0; i < e.spans.size(); ++i)
          if (e.spans[i].size && !std::isnan(v[i + 1])) e.spans[i].size = plain(fit(v[i + 1]));
      } else {
        auto n = number_of(path, value);
        if (!n) return std::unexpected(std::move(n.error()));
        if (!*n) return wrong(path);
        // One number sets the whole text, so spans lose their own sizes, unlike with a list. The
        // lower bound keeps the size above 0.
        t.size = plain(std::max(**n, 0.0001));
        clear_spans(e, [](doc::Span& s) { s.size.reset(); });
      }
      rederive = true;
      break;
    }
    case PathCase::Italic:
    case PathCase::Underline:
    case PathCase::Strike: {
      const auto* f = as<Value::Flag>(value);
      if (!f) return wrong(path);
      const PathCase k = path.kind;
      (k == PathCase::Italic ? t.italic : k == PathCase::Underline ? t.underline : t.strike) = f->value;
      clear_spans(e, [k](doc::Span& s) {
        (k == PathCase::Italic ? s.italic : k == PathCase::Underline ? s.underline : s.strike) = false;
      });
      // Underline and strike leave the automatic line height alone; italic has it measured again.
      rederive = k == PathCase::Italic;
      break;
    }
    case PathCase::LineHeight: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      // The 0 is a placeholder. `rederive_auto_line` acts only on a line height that is already
      // automatic, so this must be stored first; it then becomes the measured height, or unset
      // when there is none.
      if (!*n)
        t.line_height = doc::LineHeight::Auto{0};
      else
        t.line_height = stored_line_height(t, **n);
      rederive = true;
      break;
    }
    case PathCase::LetterSpacing: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      // The number written is not in em, so the flag is cleared even when the spacing itself ends
      // up unset.
      t.letter_spacing_em = false;
      if (**n == 0)
        t.letter_spacing.reset();
      else
        t.letter_spacing = plain(**n);
      clear_spans(e, [](doc::Span& s) { s.letter_spacing.reset(); });
      break;
    }
    case PathCase::ParagraphSpacing:
    case PathCase::ParagraphIndent:
    case PathCase::ListSpacing: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      std::optional<double>& slot = path.kind == PathCase::ParagraphSpacing  ? t.paragraph_spacing
                                    : path.kind == PathCase::ParagraphIndent ? t.paragraph_indent
                                                                             : t.list_spacing;
      if (**n == 0)
        slot.reset();
      else
        slot = **n;
      break;
    }
    case PathCase::TextAlign: {
      const auto* a = as<TextAlignChoice>(value);
      if (!a) return wrong(path);
      // Left on an unset alignment changes nothing, so the default does not become an explicit
      // setting. Vertical alignment treats Top the same way.
      if (!(*a == TextAlignChoice::Left && !t.align)) t.align = static_cast<doc::TextAlign>(*a);
      break;
    }
    case PathCase::VerticalAlign: {
      const auto* a = as<VAlignChoice>(value);
      if (!a) return wrong(path);
      if (!(*a == VAlignChoice::Top && !t.valign)) t.valign = static_cast<doc::VAlign>(*a);
      break;
    }
    case PathCase::Case: {
      const auto* c = as<CaseChoice>(value);
      if (!c) return wrong(path);
      // Unchanged is the absence of a case setting, so it must never reach the cast below.
      if (*c == CaseChoice::Unchanged)
        t.case_.reset();
      else
        t.case_ = static_cast<doc::TextCase>(*c);
      break;
    }
    case PathCase::TextResize: {
      const auto* r = as<Resize>(value);
      if (!r) return wrong(path);
      const double w = round4(cx.node ? cx.node->width : 0), h = round4(cx.node ? cx.node->height : 0);
      doc::Size size = e.size.value_or(doc::Size{doc::Dim::Hug{}, doc::Dim::Hug{}, std::nullopt});
      if (*r == Resize::AutoWidth) {
        size.w = doc::Dim::Hug{};
        size.h = doc::Dim::Hug{};
      } else if (*r == Resize::AutoHeight) {
        size.h = doc::Dim::Hug{};
        if (size.w.is<doc::Dim::Hug>()) size.w = doc::Dim::Fixed{w};
      } else {
        if (size.w.is<doc::Dim::Hug>()) size.w = doc::Dim::Fixed{w};
        if (size.h.is<doc::Dim::Hug>()) size.h = doc::Dim::Fixed{h};
      }
      if (!size.w.is<doc::Dim::Fill>()) size.ext.reset();
      e.size = std::move(size);
      // Must follow the assignment of `e.size`, because the sizing mode is worked out from the
      // stored size.
      sync_text_sizing(e);
      break;
    }
    case PathCase::MaxLines: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      // No value, or a number below 1, removes the limit; the cast drops any fraction.
      if (*n && **n >= 1)
        t.clamp = static_cast<uint32_t>(**n);
      else
        t.clamp.reset();
      break;
    }
    case PathCase::Typography:
      if (!is_none(value)) return wrong(path);
      t.typography.reset();
      rederive = true;
      break;
    default:
      return false;
  }
  // Runs after the style and spans hold their new values, because the measurer reads them from the
  // element.
  if (rederive) rederive_auto_line(e, cx.measurer);
  return true;
}

// Writes the radius, one corner or the smoothing. The first two carry the existing smoothing over,
// since they build a new `CornerRadius`.
EditorResult<bool> write_corner(const PropPath& path, doc::Element& e, double x) {
  const std::optional<double> smooth = e.radius ? e.radius->smooth : std::nullopt;
  if (path.kind == PathCase::Radius) {
    if (x == 0 && !smooth)
      e.radius.reset();
    else
      e.radius = doc::CornerRadius{doc::Radii::Uniform{plain(x)}, smooth};
    return true;
  }
  if (path.kind == PathCase::Corner) {
    // One corner is changed on an expanded set of four. From a uniform 8, writing 0 to one corner
    // gives one 0 and three 8s, stored per corner; writing 8 back makes all four equal and returns
    // to the uniform form.
    std::array<doc::Bound<double>, 4> c{plain(0), plain(0), plain(0), plain(0)};
    if (e.radius) {
      if (const auto* u = e.radius->radii.get_if<doc::Radii::Uniform>())
        c.fill(u->radius);
      else
        c = e.radius->radii.get_if<doc::Radii::PerCorner>()->corners;
    }
    c[static_cast<uint8_t>(std::get<Corner>(path.payload))] = plain(x);
    // Corners count as equal only when value and token both match, so collapsing to one radius
    // never loses a token binding.
    const bool equal = std::all_of(c.begin() + 1, c.end(), [&](const doc::Bound<double>& b) {
      return doc::same(b.value, c[0].value) && b.token == c[0].token;
    });
    if (equal && !c[0].token && c[0].value == 0 && !smooth)
      e.radius.reset();
    else if (equal)
      e.radius = doc::CornerRadius{doc::Radii::Uniform{c[0]}, smooth};
    else
      e.radius = doc::CornerRadius{doc::Radii::PerCorner{c}, smooth};
    return true;
  }
  // Smoothing. Taking the smoothing off a plain zero radius removes the radius, as writing the
  // radius 0 without smoothing does.
  if (e.radius) {
    e.radius->smooth = x == 0 ? std::nullopt : std::optional(x);
    const auto* u = e.radius->radii.get_if<doc::Radii::Uniform>();
    if (x == 0 && u && !u->radius.token && u->radius.value == 0) e.radius.reset();
  } else if (x != 0) {
    e.radius = doc::CornerRadius{doc::Radii::Uniform{plain(0)}, x};
  }
  return true;
}

}  // namespace

// The comparison is exact: 1 is stored as unset, while 0.9999 is kept.
void set_opt_bound(doc::OptBox<doc::Bound<double>>& slot, double x) {
  if (x == 1)
    slot.reset();
  else
    slot = plain(x);
}

void set_opt_bound(std::optional<doc::Bound<double>>& slot, double x) {
  if (x == 1)
    slot.reset();
  else
    slot = plain(x);
}

void sync_text_sizing(doc::Element& e) {
  if (!e.kind.is<doc::ElementKind::Text>() || !e.rare->text_sizing) return;
  // The width decides first: a hugging or missing width gives automatic width whatever the height
  // is. With a fixed or filling width, a hugging height gives automatic height, and otherwise the
  // text is fixed.
  if (!e.size || e.size->w.is<doc::Dim::Hug>())
    e.rare.mut().text_sizing = doc::TextSizing::AutoWidth;
  else if (e.size->h.is<doc::Dim::Hug>())
    e.rare.mut().text_sizing = doc::TextSizing::AutoHeight;
  else
    e.rare.mut().text_sizing = doc::TextSizing::Fixed;
}

void set_auto_line(doc::Element& e, doc::layout::TextMeasurer* measurer) {
  auto* text = e.kind.get_if<doc::ElementKind::Text>();
  if (!text) return;
  std::optional<double> v = measurer ? measurer->auto_line_height(e) : std::nullopt;
  if (v) v = std::round(*v * 100.0) / 100.0;
  // Tested after rounding, so a measured 19.364 is stored as 19.36, while 0.004 rounds to 0 and
  // leaves the line height unset. Infinite and NaN heights are dropped too.
  if (v && std::isfinite(*v) && *v > 0)
    text->style->line_height = doc::LineHeight::Auto{*v};
  else
    text->style->line_height.reset();
}

void rederive_auto_line(doc::Element& e, doc::layout::TextMeasurer* measurer) {
  const auto* text = e.kind.get_if<doc::ElementKind::Text>();
  if (text && line_is_auto(*text->style)) set_auto_line(e, measurer);
}

EditorResult<bool> write(const PropPath& path, doc::Element& e, const Value& value,
                         const WriteContext& cx) {
  // Bytes are checked before anything else: a path or choice past its list is refused, never cast.
  if (!known(path)) return false;
  // Many cases below cast a choice straight to its `doc` enum, and path payloads index arrays, so
  // stray positions have to be stopped here.
  if (!in_range(path) || !in_range(value)) return wrong(path);
  // Past this check `cx.node` is not null, which the cases that read the laid-out box rely on.
  if (!cx.node || !applies(path, Here{&e, cx.node, cx.parent})) return false;
  switch (path.kind) {
    case PathCase::X:
    case PathCase::Y:
    case PathCase::W:
    case PathCase::H:
    case PathCase::Rotation:
      // These geometry paths are reported as an error rather than false, even though the path
      // applies to the element.
      return wrong(path);
    case PathCase::FlipH:
    case PathCase::FlipV: {
      const auto* f = as<Value::Flag>(value);
      if (!f) return wrong(path);
      auto pair = e.flip.value_or(std::pair{false, false});
      (path.kind == PathCase::FlipH ? pair.first : pair.second) = f->value;
      // Not flipped either way is stored as no flip at all. Skew, caps, limits and pins below
      // follow the same pattern with their own defaults.
      if (!pair.first && !pair.second)
        e.flip.reset();
      else
        e.flip = pair;
      return true;
    }
    case PathCase::SkewX:
    case PathCase::SkewY: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      auto pair = e.rare->skew.value_or(std::pair{0.0, 0.0});
      (path.kind == PathCase::SkewX ? pair.first : pair.second) = **n;
      if (pair.first == 0 && pair.second == 0)
        e.rare.mut().skew.reset();
      else
        e.rare.mut().skew = pair;
      return true;
    }
    case PathCase::Opacity: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      set_opt_bound(e.opacity, **n);
      return true;
    }
    case PathCase::Blend: {
      const auto* b = as<doc::BlendMode>(value);
      if (!b) return wrong(path);
      if (*b == doc::BlendMode::Normal)
        e.blend.reset();
      else
        e.blend = *b;
      return true;
    }
    case PathCase::Hidden:
    case PathCase::Locked:
    case PathCase::Clip:
    case PathCase::Isolate:
    case PathCase::Constrain: {
      const auto* f = as<Value::Flag>(value);
      if (!f) return wrong(path);
      bool& slot = path.kind == PathCase::Hidden   ? e.flags.hidden
                   : path.kind == PathCase::Locked ? e.flags.locked
                   : path.kind == PathCase::Clip   ? e.flags.clip
                   : path.kind == PathCase::Isolate ? e.flags.isolate
                                                   : e.flags.constrain;
      slot = f->value;
      return true;
    }
    case PathCase::Absolute: {
      const auto* f = as<Value::Flag>(value);
      if (!f) return wrong(path);
      // Returning here keeps the stored position when the element is already absolute; otherwise a
      // repeated write would overwrite it with the laid-out one.
      if (e.flags.abs == f->value) return true;
      e.flags.abs = f->value;
      // The element leaves the flow at the place where it was last laid out, so it does not jump.
      // Turning the flag off does not touch the position.
      if (f->value)
        e.position = doc::Position{doc::Coord::Value{round4(cx.node->local_box.x)},
                                   doc::Coord::Value{round4(cx.node->local_box.y)}};
      return true;
    }
    case PathCase::Radius:
    case PathCase::Corner:
    case PathCase::Smoothing: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      return write_corner(path, e, **n);
    }
    case PathCase::ArcStart:
    case PathCase::ArcSweep: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      doc::Arc arc = e.rare->arc ? *e.rare->arc : doc::Arc{0, 100};
      (path.kind == PathCase::ArcStart ? arc.start : arc.sweep) = **n;
      // A start of 0 with a sweep of 100 or more is the default arc and is stored unset. With
      // start 25 even a full sweep is kept.
      if (arc.start == 0 && arc.sweep >= 100)
        e.rare.mut().arc.reset();
      else
        e.rare.mut().arc = arc;
      return true;
    }
    case PathCase::ArcRatio: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (!*n) return wrong(path);
      // A ratio of 0 is stored unset, and 1 is stored as 0.9999, so the stored ratio stays below
      // 1.
      if (**n == 0)
        e.rare.mut().ratio.reset();
      else
        e.rare.mut().ratio = std::min(**n, 0.9999);
      return true;
    }
    case PathCase::CapStart:
    case PathCase::CapEnd: {
      std::optional<doc::Cap> cap;
      // `CapChoice::None` is a cap that gets stored, whereas an empty value removes the setting
      // for this end.
      if (const auto* c = as<CapChoice>(value))
        cap = static_cast<doc::Cap>(*c);
      else if (!is_none(value))
        return wrong(path);
      auto pair = e.rare->caps.value_or(std::pair<std::optional<doc::Cap>, std::optional<doc::Cap>>{});
      (path.kind == PathCase::CapStart ? pair.first : pair.second) = cap;
      if (!pair.first && !pair.second)
        e.rare.mut().caps.reset();
      else
        e.rare.mut().caps = pair;
      return true;
    }
    case PathCase::SizingW:
    case PathCase::SizingH: {
      const auto* s = as<Sizing>(value);
      if (!s) return wrong(path);
      const bool w = path.kind == PathCase::SizingW;
      doc::Size size = e.size.value_or(doc::Size{doc::Dim::Hug{}, doc::Dim::Hug{}, std::nullopt});
      doc::Dim& dim = w ? size.w : size.h;
      // Compares the kind of size only, which needs `Sizing` in the order of the alternatives of
      // `doc::Dim`. Returning early keeps the number of a side that is already fixed, and keeps an
      // unset size unset when Hug is asked for.
      if (dim.index() == static_cast<size_t>(*s)) return true;
      if (*s == Sizing::Fixed)
        dim = doc::Dim::Fixed{round4(w ? cx.node->width : cx.node->height)};
      else if (*s == Sizing::Hug)
        dim = doc::Dim::Hug{};
      else
        dim = doc::Dim::Fill{};
      // `ext` is kept as long as at least one side still fills.
      if (!size.w.is<doc::Dim::Fill>() && !size.h.is<doc::Dim::Fill>()) size.ext.reset();
      e.size = std::move(size);
      sync_text_sizing(e);
      return true;
    }
    case PathCase::MinW:
    case PathCase::MaxW:
    case PathCase::MinH:
    case PathCase::MaxH: {
      auto n = number_of(path, value);
      if (!n) return std::unexpected(std::move(n.error()));
      const bool is_min = path.kind == PathCase::MinW || path.kind == PathCase::MinH;
      const bool w = path.kind == PathCase::MinW || path.kind == PathCase::MaxW;
      // `mut()` is reached only after the number is accepted. An empty number is valid here and
      // clears one limit: with a minimum of 100 by 50, clearing the width leaves just the 50, and
      // clearing the height too removes the pair.
      auto& slot = is_min ? e.rare.mut().min : e.rare.mut().max;
      doc::OptionalPair pair = slot.value_or(doc::OptionalPair{});
      (w ? pair.first : pair.second) = *n;
      if (!pair.first && !pair.second)
        slot.reset();
      else
        slot = pair;
      return true;
    }
    case PathCase::PinH:
    case PathCase::PinV: {
      const auto* p = as<PinChoice>(value);
      if (!p) return wrong(path);
      auto pair = e.pin.value_or(std::pair{doc::Pin::Leading, doc::Pin::Leading});
      (path.kind == PathCase::PinH ? pair.first : pair.second) = static_cast<doc::Pin>(*p);
      if (pair.first == doc::Pin::Leading && pair.second == doc::Pin::Leading)
        e.pin.reset();
      else
        e.pin = pair;
      return true;
    }
    case PathCase::Direction:
    case PathCase::Wrap:
    case PathCase::Gap:
    case PathCase::CrossGap:
    case PathCase::Pad:
    case PathCase::AlignX:
    case PathCase::AlignY:
      return write_layout(path, e, value);
    case PathCase::Fill:
    case PathCase::Stroke:
    case PathCase::Effect:
    case PathCase::RegionFill:
      return write_layered(path, e, value, cx);
    // Everything not handled above is tried as a text path; `write_text` answers false for an
    // element that is not a text.
    default:
      return write_text(path, e, value, cx);
  }
}

}  // namespace pelm::editor::props
