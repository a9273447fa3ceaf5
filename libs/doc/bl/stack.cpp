/*
 * Reads and prints the layer lists of fills and strokes, and the effects with their parameters. A
 * list is split into items once; it holds either plain layers or edits (add, remove, replace), and
 * a mixture is refused. Lists of one plain colour take a short path that has to build the same
 * layer as the general reader. Stroke and effect readers keep arguments they cannot use in
 * `extra`, whereas a fill layer with such an argument is refused. Printers write options in a
 * fixed order, with the kept arguments last, so that the text reads back to the same value.
 */
#include "doc/bl/stack.h"

#include <algorithm>

#include "doc/bl/call.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/known_call.h"
#include "doc/bl/internal/slots.h"
#include "doc/bl/lex.h"
#include "doc/bl/paint.h"

namespace pelm::doc::bl {

using namespace std::string_view_literals;
namespace {

using internal::set_flag;
using internal::set_once;

// The inside of a parenthesised layer "(...)" with nothing before the "(".
std::optional<std::string_view> layer_text(std::string_view item) {
  // A name before the bracket makes the item something else: "w(2)" is a call, not a layer.
  const auto c = paren_call(item);
  if (!c || !c->head.empty()) return std::nullopt;
  return c->inner;
}

// The same, from the layer's call as the split found it.
std::optional<std::string_view> layer_text_of(const std::optional<Call>& c) {
  if (!c || c->open != '(' || !c->name.empty()) return std::nullopt;
  return c->inner;
}

// The call of a split's argument when it has round brackets, as `paren_call` gives it.
std::optional<ParenCall> paren_call_of(const internal::ArgCalls& args, size_t i) {
  const auto c = args.call_of(i);
  if (!c || c->open != '(') return std::nullopt;
  return ParenCall{c->name, c->inner};
}

// A layer key: an element id sets `id`, an identifier sets `alias`.
bool read_key(std::string_view key, std::optional<Id>& id, std::optional<std::string>& alias) {
  // The id is tried first, so a key that could be both an id and an identifier becomes an id.
  if (auto i = Id::parse(key)) {
    id = *i;
    return true;
  }
  if (!is_ident(key)) return false;
  alias = std::string(key);
  return true;
}

// `Layers` is the list a plain list of layers is built in: the element's `List`, or a vector for
// the region fills of a vector network.
template <class Layers, class Layer = typename Layers::value_type, class ReadLayer>
std::optional<std::variant<Layers, std::vector<StackEdit<Layer>>>> parse_stack(
    std::string_view text, ReadLayer read_layer) {
  // An empty text is an empty plain list, not an empty list of edits.
  if (strip(text).empty()) return Layers{};
  const auto split = internal::trimmed_calls_in(text);
  const internal::Pieces& items = split.args;
  // An item without "->" anywhere has none at top level: most layers skip the bracket-aware search.
  const auto is_edit = [](std::string_view item) {
    return item.starts_with('+') || item.starts_with('-') ||
           (item.find("->") != std::string_view::npos && top_level_find(item, "->").has_value());
  };
  bool any_plain = false;
  // One plain item settles the whole list as plain, and the loop below then refuses any edit in
  // it: "(#112233),+(#445566)" gives nothing.
  for (auto item : items) any_plain = any_plain || !is_edit(item);
  if (any_plain) {
    Layers layers;
    layers.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
      const std::string_view item = items[k];
      if (is_edit(item)) return std::nullopt;
      std::optional<std::string_view> t = layer_text_of(split.call_of(k));
      // In a plain list a paint may stand without round brackets; the whole item is then the
      // layer's text. Edits have no such short form, as `read_paren` insists on the brackets.
      if (!t && looks_like_paint(item)) t = item;
      if (!t) return std::nullopt;
      auto layer = read_layer(*t);
      if (!layer) return std::nullopt;
      layers.push_back(std::move(*layer));
    }
    return layers;
  }
  std::vector<StackEdit<Layer>> edits;
  const auto read_paren = [&](std::string_view t) -> std::optional<Layer> {
    // Stripping allows spaces between a sign or arrow and its layer, as in "+ (#112233)".
    const auto inner = layer_text(strip(t));
    if (!inner) return std::nullopt;
    return read_layer(*inner);
  };
  for (auto item : items) {
    // The arrow is looked for before the sign. In "(#111111)->(#222222)" it is found at 9, so the
    // old layer is the first nine characters and the new one starts at 11. With a sign in front as
    // well, the old side is no longer a bare layer and the list is refused.
    if (const auto arrow = top_level_find(item, "->")) {
      auto before = read_paren(item.substr(0, *arrow));
      auto after = read_paren(item.substr(*arrow + 2));
      if (!before || !after) return std::nullopt;
      edits.push_back(typename StackEdit<Layer>::Replace{std::move(*before), std::move(*after)});
    } else {
      // Every item here passed `is_edit` and has no arrow, so its first character is "+" or "-"
      // and can be cut off.
      auto layer = read_paren(item.substr(1));
      if (!layer) return std::nullopt;
      if (item.front() == '+') {
        edits.push_back(typename StackEdit<Layer>::Add{std::move(*layer)});
      } else {
        edits.push_back(typename StackEdit<Layer>::Remove{std::move(*layer)});
      }
    }
  }
  return edits;
}

template <class Layer, class FmtLayer>
std::string fmt_edits(const std::vector<StackEdit<Layer>>& edits, std::string_view prefix,
                      FmtLayer fmt_layer) {
  std::vector<std::string> items;
  for (const auto& e : edits) {
    if (const auto* a = e.template get_if<typename StackEdit<Layer>::Add>()) {
      items.push_back("+" + fmt_layer(a->layer));
    } else if (const auto* r = e.template get_if<typename StackEdit<Layer>::Remove>()) {
      items.push_back("-" + fmt_layer(r->layer));
    } else {
      // Replace is what remains once Add and Remove are ruled out. A new kind of edit needs its
      // own branch, or this pointer would be null.
      const auto* x = e.template get_if<typename StackEdit<Layer>::Replace>();
      items.push_back(fmt_layer(x->old_layer) + "->" + fmt_layer(x->new_layer));
    }
  }
  return std::string(prefix) + "[" + join_args(items) + "]";
}

// Makes spellings comparable by dropping hyphens and underscores and lowering ASCII letters:
// "Ab-Cd" and "ab_cd" both give "abcd". Other bytes pass unchanged.
std::string lower_word(std::string_view word) {
  std::string out;
  for (char c : word) {
    if (c == '-' || c == '_') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

}  // namespace

namespace {

// The colour of a list of one plain colour layer, "(#RRGGBB)" or "(#RRGGBBAA)", with nothing
// around or inside it; `rest` is what follows the colour before the closing bracket.
std::optional<Color> one_colour_layer(std::string_view text, size_t rest) {
  const size_t n = text.size();
  // The length test comes first because it keeps the index reads in range; nine is the length of
  // "(#RRGGBB)".
  if (n < 9 + rest || text[0] != '(' || text[1] != '#' || text[n - 1] != ')') return std::nullopt;
  // The colour ends at the first character past its digits that could end a colour.
  const size_t colour_end = n - 1 - rest;
  // Position 8 means six digits and 10 means eight. In "(#112233,w(1.5))" the length is 16 and
  // `rest` is 7, so the colour ends at 16 - 1 - 7 = 8 and "#112233" is cut out. Any other length
  // is left to the general reader.
  if (colour_end != 8 && colour_end != 10) return std::nullopt;
  return parse_hex(text.substr(1, colour_end - 1));
}

// A fill stack read into `Layers` (see `parse_stack`).
template <class Layers>
std::optional<std::variant<Layers, std::vector<StackEdit<FillLayer>>>> fill_stack_in(
    std::string_view text) {
  // Most fill lists are one plain colour: read straight into the layer the general reading gives.
  if (const auto colour = one_colour_layer(text, 0)) {
    Layers layers;
    layers.reserve(1);
    // No key, blend or off flag is set. If `parse_fill_layer` starts to give a plain colour
    // anything more, this shortcut must give it too, or equal texts would read to different
    // layers.
    layers.emplace_back().paint = Paint::Solid{ColorSpec::Hex{*colour}, std::nullopt};
    return layers;
  }
  return parse_stack<Layers>(text, parse_fill_layer);
}

}  // namespace

std::optional<StackList<FillLayer>> parse_fill_stack(std::string_view text) {
  return fill_stack_in<List<FillLayer>>(text);
}

std::optional<StackList<StrokeLayer>> parse_stroke_stack(std::string_view text) {
  // Most stroke lists are one plain colour and a plain width, "(#RRGGBB,w(1.5))": read straight
  // into the layer the general reading gives.
  const size_t n = text.size();
  // The search starts at 8, the first place where a six-digit colour can end.
  const size_t w_at = n > 9 ? text.find(",w(", 8) : std::string_view::npos;
  if (w_at != std::string_view::npos && text.ends_with("))")) {
    // The width lies between ",w(" and the closing "))". In "(#112233,w(1.5))" it starts at 8 + 3
    // = 11 and is 16 - 2 - 11 = 3 characters long. The subtraction cannot wrap, since ",w(" holds
    // no ")" and so cannot overlap the ending.
    const std::string_view width = text.substr(w_at + 3, n - 2 - (w_at + 3));
    // Allowing digits and dots alone sends everything else to the general reader: four widths,
    // signs, and further options. "(#112233,w(1),pos(c))" also ends in "))", but its width text
    // would be "1),pos(c".
    const bool plain = !width.empty() && std::all_of(width.begin(), width.end(), [](char c) {
      return (c >= '0' && c <= '9') || c == '.';
    });
    if (plain) {
      // Everything from the comma up to the last bracket counts as the part after the colour.
      const auto colour = one_colour_layer(text, n - 1 - w_at);
      const auto w = colour ? parse_num(width) : std::nullopt;
      if (w) {
        List<StrokeLayer> layers;
        layers.reserve(1);
        StrokeLayer& layer = layers.emplace_back();
        layer.paint = Paint::Solid{ColorSpec::Hex{*colour}, std::nullopt};
        layer.width = StrokeWidth::Uniform{Bound<double>{*w, std::nullopt}};
        return layers;
      }
    }
  }
  return parse_stack<List<StrokeLayer>>(text, parse_stroke_layer);
}

std::optional<std::vector<FillLayer>> parse_fills(std::string_view text) {
  auto list = fill_stack_in<std::vector<FillLayer>>(text);
  // Index 0 is the plain list. Edits such as "+(#112233)" read as index 1 and are refused, since
  // the caller wants finished layers.
  if (!list || list->index() != 0) return std::nullopt;
  return std::get<0>(std::move(*list));
}

std::optional<FillLayer> parse_fill_layer(std::string_view text) {
  const auto args = internal::trimmed_calls_in(text);
  FillLayer layer;
  // The arguments still read as key and paint: options come off the end.
  size_t n = args.size();
  // Stopping at one argument leaves something to read as the paint. For "k,#112233,off" the flag
  // comes off, the colour stops the loop at n = 2, and "k" is the key. A repeated option also
  // stops the loop and is then read as part of key and paint.
  while (n > 1) {
    const std::string_view last = args[n - 1];
    if (last == "off" && !layer.off) {
      layer.off = true;
    } else if (const auto c = paren_call_of(args, n - 1); c && c->head == "blend" && !layer.blend) {
      layer.blend = parse_blend(c->inner);
      // An unknown blend word refuses the whole fill layer; a stroke layer keeps such an argument
      // in `extra`.
      if (!layer.blend) return std::nullopt;
    } else {
      break;
    }
    --n;
  }
  // At most a key and a paint may be left. A third argument is something unread, and this reader
  // does not keep it.
  if (n > 2) return std::nullopt;
  if (n == 2 && !read_key(args[0], layer.id, layer.alias)) return std::nullopt;
  layer.paint = internal::parse_paint_known(args[n - 1], args.call_of(n - 1));
  return layer;
}

std::optional<StrokeLayer> parse_stroke_layer(std::string_view text) {
  const auto args = internal::trimmed_calls_in(text);
  StrokeLayer layer;
  size_t first_option = 1;
  if (args.size() >= 2) {
    const auto c = paren_call_of(args, 1);
    // The second argument decides whether the first is a key. In "#112233,w(2)" it is an option,
    // so the paint comes first; in "k,#112233,w(2)" it is not, so "k" is the key. A new option
    // must be listed here, or it would be taken for the paint. "cap" is listed though no branch
    // below reads it, so it ends up in `extra`.
    const bool option =
        args[1] == "off" || (c && (c->head == "w" || c->head == "pos" || c->head == "cap" ||
                                   c->head == "join" || c->head == "dash" || c->head == "miter" ||
                                   c->head == "blend" || c->head == "dashcap"));
    if (!option) {
      if (!read_key(args[0], layer.id, layer.alias)) return std::nullopt;
      first_option = 2;
    }
  }
  layer.paint = internal::parse_paint_known(args[first_option - 1], args.call_of(first_option - 1));
  bool width_set = false;
  for (size_t i = first_option; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    bool taken = false;
    if (arg == "off") {
      // The old flag is read before it is set, so a second "off" counts as not taken and is kept
      // as text.
      taken = !layer.off;
      layer.off = true;
    } else if (const auto c = paren_call_of(args, i)) {
      const std::string_view inner = strip(c->inner);
      if (c->head == "w" && !width_set) {
        // One width or one per side, read in place.
        const auto parts = internal::args_in(c->inner);
        std::array<Bound<double>, 4> widths;
        // Two or three widths, or one that does not read, leave `layer.width` as it was, and the
        // whole argument goes to `extra`.
        bool all = parts.size() == 1 || parts.size() == 4;
        for (size_t k = 0; all && k < parts.size(); ++k) {
          auto b = parse_bound_num(parts[k]);
          all = b.has_value();
          if (all) widths[k] = std::move(*b);
        }
        if (all && parts.size() == 1) {
          layer.width = StrokeWidth::Uniform{std::move(widths[0])};
          taken = width_set = true;
        } else if (all) {
          layer.width = StrokeWidth::PerSide{{widths[0], widths[1], widths[2], widths[3]}};
          taken = width_set = true;
        }
      } else if (c->head == "pos" && !layer.pos) {
        if (inner == "c") layer.pos = StrokePos::Center;
        if (inner == "i") layer.pos = StrokePos::Inside;
        if (inner == "o") layer.pos = StrokePos::Outside;
        // An unknown word sets nothing, so it is kept as text and a later pos(...) can still fill
        // the field.
        taken = layer.pos.has_value();
      } else if (c->head == "join" && !layer.join) {
        if (inner == "m") layer.join = StrokeJoin::Miter;
        if (inner == "r") layer.join = StrokeJoin::Round;
        if (inner == "b") layer.join = StrokeJoin::Bevel;
        taken = layer.join.has_value();
      } else if (c->head == "dash") {
        taken = set_once(layer.dash, parse_nums(c->inner));
      } else if (c->head == "miter") {
        taken = set_once(layer.miter, parse_num(c->inner));
      } else if (c->head == "blend") {
        taken = set_once(layer.blend, parse_blend(c->inner));
      } else if (c->head == "dashcap") {
        // The word is stored without being checked, and printed back as it stands.
        taken = set_once(layer.dashcap, std::optional<std::string>(inner));
      }
    }
    // Repeated, unknown and unreadable options are kept in their order, which lets the layer print
    // without losing them.
    if (!taken) layer.extra.push_back(RawArg{std::string(arg)});
  }
  return layer;
}

std::optional<std::string> fmt_layer_key(const std::optional<Id>& id,
                                         const std::optional<std::string>& alias) {
  // The id wins over the alias, the same choice `append_layer_head` makes when printing.
  if (id) return id->to_string();
  return alias;
}

namespace {

// "(" and the layer's key (its id or alias) when it has one, then its paint.
void append_layer_head(std::string& out, const std::optional<Id>& id,
                       const std::optional<std::string>& alias, const Paint& paint) {
  // Opens the bracket but does not close it: the caller adds the options and then the ")".
  out += '(';
  if (id) {
    internal::append_id(out, *id);
    out += ',';
  } else if (alias) {
    out += *alias;
    out += ',';
  }
  internal::append_paint(out, paint);
}

void append_blend(std::string& out, BlendMode blend) {
  out += ",blend("sv;
  out += fmt_blend(blend);
  out += ')';
}

}  // namespace

void internal::append_fill_layer(std::string& out, const FillLayer& layer) {
  append_layer_head(out, layer.id, layer.alias, layer.paint);
  if (layer.off) out += ",off"sv;
  if (layer.blend) append_blend(out, *layer.blend);
  out += ')';
}

void internal::append_stroke_layer(std::string& out, const StrokeLayer& layer) {
  append_layer_head(out, layer.id, layer.alias, layer.paint);
  // The width is written even if the text that was read had none. It also helps reading back:
  // w(...) right after the paint tells `parse_stroke_layer` that the paint is not a key, which an
  // unknown argument from `extra` in that place would not.
  out += ",w("sv;
  if (const auto* u = layer.width.get_if<StrokeWidth::Uniform>()) {
    append_bound_num(out, u->width);
  } else {
    const auto& s = layer.width.get_if<StrokeWidth::PerSide>()->sides;
    for (size_t i = 0; i < 4; ++i) {
      if (i) out += ',';
      append_bound_num(out, s[i]);
    }
  }
  out += ')';
  if (layer.pos) {
    // Indexed by the enumerator's value, so the order here and in JOIN below must follow the
    // enumerations: centre, inside, outside; miter, round, bevel.
    static constexpr std::string_view POS[] = {",pos(c)", ",pos(i)", ",pos(o)"};
    out += POS[static_cast<size_t>(*layer.pos)];
  }
  if (layer.join) {
    static constexpr std::string_view JOIN[] = {",join(m)", ",join(r)", ",join(b)"};
    out += JOIN[static_cast<size_t>(*layer.join)];
  }
  if (layer.miter) {
    out += ",miter("sv;
    append_num(out, *layer.miter);
    out += ')';
  }
  if (layer.dash) {
    out += ",dash("sv;
    out += fmt_nums(*layer.dash);
    out += ')';
  }
  if (layer.dashcap) {
    out += ",dashcap("sv;
    out += *layer.dashcap;
    out += ')';
  }
  if (layer.blend) append_blend(out, *layer.blend);
  if (layer.off) out += ",off"sv;
  // Kept arguments come last. A repeated option among them would otherwise be read first and take
  // the place of the real one.
  for (const auto& e : layer.extra) {
    out += ',';
    out += e.text;
  }
  out += ')';
}

void internal::append_fills(std::string& out, std::span<const FillLayer> layers) {
  // The name and brackets are written here, but the fill readers take just the text between the
  // brackets.
  out += "f["sv;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (i) out += ',';
    append_fill_layer(out, layers[i]);
  }
  out += ']';
}

void internal::append_strokes(std::string& out, std::span<const StrokeLayer> layers) {
  out += "st["sv;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (i) out += ',';
    append_stroke_layer(out, layers[i]);
  }
  out += ']';
}

std::string fmt_fill_layer(const FillLayer& layer) {
  std::string out;
  internal::append_fill_layer(out, layer);
  return out;
}

std::string fmt_stroke_layer(const StrokeLayer& layer) {
  std::string out;
  internal::append_stroke_layer(out, layer);
  return out;
}

std::string fmt_fills(std::span<const FillLayer> layers) {
  std::string out;
  internal::append_fills(out, layers);
  return out;
}

std::string fmt_strokes(std::span<const StrokeLayer> layers) {
  std::string out;
  internal::append_strokes(out, layers);
  return out;
}

std::string fmt_fill_edits(const std::vector<StackEdit<FillLayer>>& edits) {
  return fmt_edits(edits, "f", fmt_fill_layer);
}

std::string fmt_stroke_edits(const std::vector<StackEdit<StrokeLayer>>& edits) {
  return fmt_edits(edits, "st", fmt_stroke_layer);
}

EffectParams parse_effect_params(std::span<const std::string_view> args) {
  EffectParams p;
  for (std::string_view arg : args) {
    // An empty argument is dropped, not kept: `layer_blur_text` may write one in front of the
    // parameters, and it must not come back as an extra.
    if (arg.empty()) continue;
    bool taken = false;
    // The first characters decide whether a colour is tried at all. A second colour, or one that
    // does not read, falls through and can end in `extra`.
    if (!p.color && (arg.starts_with('#') || arg.starts_with('$') || arg.starts_with("tok("))) {
      taken = set_once(p.color, parse_color_spec(arg));
    }
    if (taken) continue;
    if (const auto c = paren_call(arg)) {
      const std::string_view h = c->head;
      if (h == "o") taken = set_once(p.opacity, parse_bound_num(strip(c->inner)));
      if (h == "x") taken = set_once(p.x, parse_num(c->inner));
      if (h == "y") taken = set_once(p.y, parse_num(c->inner));
      if (h == "blur") taken = set_once(p.blur, parse_num(c->inner));
      if (h == "sp") taken = set_once(p.spread, parse_num(c->inner));
      if (h == "density") taken = set_once(p.density, parse_num(c->inner));
      if (h == "id") taken = set_once(p.id, Id::parse(strip(c->inner)));
      if (h == "blend") taken = set_once(p.blend, parse_blend(c->inner));
    } else if (arg == "behind" && !p.behind) {
      taken = p.behind = true;
    } else if (arg == "off" && !p.off) {
      taken = p.off = true;
    }
    // A call with an unknown name, a bad value or a field already set arrives here as well.
    if (!taken) p.extra.push_back(RawArg{std::string(arg)});
  }
  return p;
}

namespace {

// The parameters of an effect, comma-separated, appended to `out`.
void append_effect_params(std::string& out, const EffectParams& p) {
  // Items are separated by commas, even where an item is empty (an unread argument may be).
  bool first = true;
  const auto sep = [&out, &first] {
    if (!first) out += ',';
    first = false;
  };
  const auto keyed_num = [&](std::string_view key, const std::optional<double>& value) {
    // An absent value writes no separator either, so no empty argument appears.
    if (!value) return;
    sep();
    out += key;
    out += '(';
    internal::append_num(out, *value);
    out += ')';
  };
  if (p.color) {
    sep();
    internal::append_color_spec(out, *p.color);
  }
  if (p.opacity) {
    sep();
    out += "o("sv;
    internal::append_bound_num(out, *p.opacity);
    out += ')';
  }
  // The order does not depend on the text that was read: "blur(4),x(1)" prints as "x(1),blur(4)".
  keyed_num("x", p.x);
  keyed_num("y", p.y);
  keyed_num("blur", p.blur);
  keyed_num("sp", p.spread);
  if (p.blend) {
    sep();
    out += "blend("sv;
    out += fmt_blend(*p.blend);
    out += ')';
  }
  keyed_num("density", p.density);
  if (p.behind) {
    sep();
    out += "behind"sv;
  }
  if (p.off) {
    sep();
    out += "off"sv;
  }
  // The id goes before the unread arguments: a second "id(...)" kept there must not take the
  // place of the first when the text is read again.
  if (p.id) {
    sep();
    out += "id("sv;
    internal::append_id(out, *p.id);
    out += ')';
  }
  for (const auto& e : p.extra) {
    sep();
    out += e.text;
  }
}

}  // namespace

std::string fmt_effect_params(const EffectParams& p) {
  std::string out;
  append_effect_params(out, p);
  return out;
}

std::optional<Effect> parse_effect(std::string_view text) {
  const auto c = paren_call(strip(text));
  if (!c) return std::nullopt;
  const auto args = internal::args_in(c->inner);
  if (c->head == "shadow") return Effect::Shadow{parse_effect_params(args)};
  if (c->head == "outerglow") return Effect::OuterGlow{parse_effect_params(args)};
  if (c->head != "eblur") return std::nullopt;
  if (!args.empty()) {
    if (const auto r = parse_num(args[0])) {
      // A number alone is an element blur: "eblur(4)". With anything after it, as in
      // "eblur(4,off)", it is the radius of a layer blur, and the rest are parameters.
      if (args.size() == 1) return Effect::ElementBlur{*r};
      return Effect::LayerBlur{r, parse_effect_params(std::span(args).subspan(1))};
    }
  }
  // Without a leading number, as in "eblur(off)" or "eblur()", it is a layer blur with no radius,
  // and all arguments are parameters.
  return Effect::LayerBlur{std::nullopt, parse_effect_params(args)};
}

namespace {
std::string layer_blur_text(const Effect::LayerBlur& blur);
}  // namespace

std::string fmt_effect(const Effect& effect) {
  std::string out;
  internal::append_effect(out, effect);
  return out;
}

void internal::append_effect(std::string& out, const Effect& effect) {
  // Points into `effect` for the two kinds that share the ending below; the blurs write their own
  // closing bracket and return early.
  const EffectParams* params = nullptr;
  if (const auto* e = effect.get_if<Effect::Shadow>()) {
    out += "shadow("sv;
    params = &e->params;
  } else if (const auto* g = effect.get_if<Effect::OuterGlow>()) {
    out += "outerglow("sv;
    params = &g->params;
  } else if (const auto* b = effect.get_if<Effect::ElementBlur>()) {
    out += "eblur("sv;
    append_num(out, b->radius);
    out += ')';
    return;
  } else {
    out += layer_blur_text(*effect.get_if<Effect::LayerBlur>());
    return;
  }
  append_effect_params(out, *params);
  out += ')';
}

namespace {

std::string layer_blur_text(const Effect::LayerBlur& blur) {
  const std::string params = fmt_effect_params(blur.params);
  // A layer blur must not print as an element blur ("eblur(N)") or lend its first parameter to
  // the radius: an empty argument keeps the two apart.
  if (blur.radius) return "eblur(" + fmt_num(*blur.radius) + "," + params + ")";
  // A first parameter that is a number can come from `extra`. With "12" kept there and no radius,
  // "eblur(12)" would read as an element blur; "eblur(,12)" puts the 12 back among the extras.
  if (!params.empty() && parse_num(internal::split_in(params)[0])) return "eblur(," + params + ")";
  return "eblur(" + params + ")";
}

}  // namespace

std::optional<BlendMode> parse_blend(std::string_view word) {
  const std::string w = lower_word(strip(word));
  // The position in the table is the enumerator's value, so the two must keep the same order.
  // `fmt_blend` relies on the same match.
  for (size_t i = 0; i < BLEND_MODE_WORDS.size(); ++i) {
    if (w == lower_word(BLEND_MODE_WORDS[i])) return static_cast<BlendMode>(i);
  }
  return std::nullopt;
}

std::string_view fmt_blend(BlendMode mode) {
  return BLEND_MODE_WORDS[static_cast<size_t>(mode)];
}

}  // namespace pelm::doc::bl
