/*
 * Reads the property words of a row into an `Element` and prints them back. `take` sorts a word by
 * its shape and sends calls on to `take_paren` or `take_bracket`; a word that reads is stored and,
 * with few exceptions, has its canonical key in `e.keys`, while a refused word is kept whole in
 * `raw_props`. For printing, `PropCursor` turns a key into its index, appends one piece of text
 * and remembers what has gone out. Both halves rest on the positions in `DEFAULT_KEYS`, which are
 * also the case numbers of `key_text` and the bits of `canonical_candidates`.
 */
#include "doc/bl/props.h"

#include <algorithm>
#include <array>

#include "doc/bl/call.h"
#include "doc/bl/component.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/known_call.h"
#include "doc/bl/internal/word_set.h"
#include "doc/bl/kind.h"
#include "doc/bl/lex.h"
#include "doc/bl/refs.h"
#include "doc/bl/stack.h"
#include "doc/bl/text.h"

namespace pelm::doc::bl {

using namespace std::string_view_literals;

using internal::same_word;
namespace {

// The canonical key order: the first run of 52 keys, then "obb", "?", "name", "#".
constexpr std::array<std::string_view, 56> DEFAULT_KEYS{
    "p",         "s",       "ext",       "rd",         "arc",       "ratio",        "cap",
    "rot",       "skew",    "o",         "blend",      "flip",      "pin",          "min",
    "max",       "tsm",     "ds",        "al",         "f",         "f+",           "st",
    "st+",       "path",    "fx",        "clip",       "isolate",   "hidden",       "constrain",
    "abs",       "locked",  "no-clip",   "no-isolate", "no-hidden", "no-constrain", "no-abs",
    "no-locked", "comp",    "slot",      "axes",       "variant",   "at",           "mref",
    "ov",        "projds",  "no-projds", "p+",         "s+",        "rd+",          "rot+",
    "o+",        "scaleTo", "dir",       "obb",        "?",         "name",         "#"};

constexpr std::array<std::string_view, 6> FLAG_WORDS{"clip",      "isolate", "hidden",
                                                     "constrain", "abs",     "locked"};

// Heads of property words (`is_prop_token`, rule 4).
constexpr std::array<std::string_view, 52> PROP_HEADS{
    "p",       "s",     "ext",     "rd",   "rot",    "o",    "blend",  "flip",      "pin",
    "min",     "max",   "ds",      "f",    "st",     "obb",  "shadow", "outerglow", "eblur",
    "ratio",   "cap",   "skew",    "tsm",  "path:d", "g",    "pad",    "x",         "y",
    "axes",    "props", "variant", "at",   "mref",   "ov",   "parent", "before",    "after",
    "replace", "front", "back",    "p+",   "s+",     "rd+",  "rot+",   "o+",        "scaleTo",
    "sw",      "sh",    "minw",    "minh", "maxw",   "maxh", "fixed"};

// Words that count as properties when they match whole. "no-projds" is listed here because
// "projds" is not a flag word, so stripping "no-" would not find it.
constexpr std::array<std::string_view, 10> PROP_WORDS{
    "projds", "italic", "component", "no-projds", "underline",
    "comp",   "slot",   "wrap",      "back",      "front"};

constexpr internal::WordSet<16> FLAG_SET{FLAG_WORDS};
constexpr internal::WordSet<128> PROP_HEAD_SET{PROP_HEADS};
constexpr internal::WordSet<32> PROP_WORD_SET{PROP_WORDS};

// Keeps a word that did not read, so that it still prints as written. The key and the raw text are
// pushed together: `index_of` maps a key that starts with "?" to `KEY_RAW`, and `PropCursor` then
// takes the raw texts in order, one for each such key.
void refuse(Element& e, std::string_view word) {
  std::string key = "?";
  key += head_of(word);
  e.keys.push_back(std::move(key));
  e.rare.mut().raw_props.push_back(RawProp{std::string(word)});
}

// Keys hold the canonical name, not the written one: "sw(2)" is recorded as "scaleTo",
// "props[...]" as "axes" and "shadow(...)" as "fx".
void record(Element& e, std::string_view key) {
  e.keys.emplace_back(key);
}

// For properties that several words fill in together, such as "minw" and "minh", which share the
// single key "min".
void record_once(Element& e, std::string_view key) {
  if (once(e.keys, key)) record(e, key);
}

// Exactly one plain number.
std::optional<double> one_num(std::string_view inner) {
  const auto args = internal::args_in(inner);
  if (args.size() != 1) return std::nullopt;
  return parse_num(args[0]);
}

// Null when the element is not text; `take` then refuses the word that needed a style.
TextStyle* text_style(Element& e) {
  auto* t = e.kind.get_if<ElementKind::Text>();
  return t ? &*t->style : nullptr;
}

// Reads one side of "pin(h,v)". An empty side means Leading, so "pin(,b)" reads as Leading and
// Trailing and prints back as "pin(l,b)". A letter of the other axis is refused: "t" is no
// horizontal pin.
std::optional<Pin> pin_word(std::string_view w, bool vertical) {
  if (w.empty()) return Pin::Leading;
  if (w == "c") return Pin::Center;
  if (w == "scale") return Pin::Scale;
  if (w == (vertical ? "t" : "l")) return Pin::Leading;
  if (w == (vertical ? "b" : "r")) return Pin::Trailing;
  if (w == (vertical ? "tb" : "lr")) return Pin::Both;
  return std::nullopt;
}

// The inverse of `pin_word`, except that Leading is written out as a letter and not left empty.
// The last return covers a value that no case lists.
std::string_view pin_text(Pin p, bool vertical) {
  switch (p) {
    case Pin::Leading:
      return vertical ? "t" : "l";
    case Pin::Trailing:
      return vertical ? "b" : "r";
    case Pin::Center:
      return "c";
    case Pin::Both:
      return vertical ? "tb" : "lr";
    case Pin::Scale:
      return "scale";
  }
  return "c";
}

// The position of a word is the number of its `TextSizing` value: `parse_text_sizing` casts the
// index to the enum and `key_text` indexes with the enum, so this order and the enum's must change
// together.
constexpr std::array<std::string_view, 4> TEXT_SIZING_WORDS{"auto", "autoHeight", "autoWidth",
                                                            "fixed"};

// A whole "al(...)" property: adds the parts it writes to the element's patch.
bool take_al(Element& e, std::string_view inner) {
  // A patch begun by loose words such as "g(...)" or "wrap" cannot be joined by a whole "al(...)",
  // as the patch prints in one form only. A second "al(...)" after a first is taken and adds to
  // it.
  if (e.rare->al_patch && !e.rare->al_patch->al_written) return false;
  // The arguments go into a copy, so one that fails to read halfway leaves the element's patch as
  // it was.
  AutoLayoutPatch patch = e.rare->al_patch ? *e.rare->al_patch : AutoLayoutPatch{};
  for (std::string_view a : internal::args_in(inner)) {
    if (!apply_al_arg(patch, a)) return false;
  }
  // Makes `key_text` print the "al(...)" form, even when the patch holds no parts.
  patch.al_written = true;
  e.rare.mut().al_patch = std::move(patch);
  record_once(e, "al");
  return true;
}

// "ext(a,b)" or "ext(a,b,c)": after "s(...)" the size's extent, else the element's own.
bool take_ext(Element& e, std::string_view inner) {
  // Where two numbers go depends on what came before. In "s(10,20) ext(1,2) ext(3,4)" the first
  // extent goes to the size, the second finds that place filled and becomes the element's own, and
  // a third of two numbers would be refused.
  auto nums = parse_nums(inner);
  if (!nums) return false;
  if (nums->size() == 2) {
    if (e.size && !e.size->ext) {
      e.size->ext = std::pair{(*nums)[0], (*nums)[1]};
    } else if (!e.rare->ext) {
      e.rare.mut().ext = Extent{(*nums)[0], (*nums)[1], std::nullopt};
    } else {
      return false;
    }
  } else if (nums->size() == 3) {
    // Three numbers cannot be the size's extent, which holds a pair, so they go to the element's
    // own extent whether or not "s(...)" came first.
    if (e.rare->ext) return false;
    e.rare.mut().ext = Extent{(*nums)[0], (*nums)[1], (*nums)[2]};
  } else {
    return false;
  }
  // Recorded for each word and not just once, since `PropCursor::emit_extent` prints one extent
  // for each "ext" key.
  record(e, "ext");
  return true;
}

// "minw(240)" and its kin: one side of the "min" or "max" limits.
bool take_limit_side(Element& e, std::string_view name, std::string_view inner) {
  auto n = one_num(inner);
  if (!n) return false;
  // The name is one of "minw", "minh", "maxw" and "maxh" (`take_paren` sends no others), so its
  // start picks the limit and its last letter picks the side.
  const bool is_min = name.starts_with("min");
  OptBox<OptionalPair>& slot = is_min ? e.rare.mut().min : e.rare.mut().max;
  const bool had = slot.has_value();
  if (!had) slot.emplace();
  auto& side = name.ends_with('w') ? slot->first : slot->second;
  // A side is written once. "minw(240) minh(10)" fills both sides and prints as "min(240,10)",
  // while a second "minw(...)" is refused and keeps the first value.
  if (side) {
    if (!had) slot.reset();
    return false;
  }
  side = *n;
  // The second side of the same limit finds the key there already, so the pair prints once, at the
  // place of the first word.
  record_once(e, is_min ? "min" : "max");
  return true;
}

// Handles name(...) words. A false result makes the caller keep the word as a raw property, so
// nothing may be recorded on the way to one. Parsers that need the head as well as the arguments
// are given `word`, the rest `inner`.
bool take_paren(Element& e, std::string_view word, std::string_view name, std::string_view inner) {
  // Stores a value that a row may give once. The key is recorded only after `set` has agreed, so
  // `e.keys` does not name a value that was not stored.
  auto once_in = [&](auto& slot, auto&& value, std::string_view key) {
    if (!set(slot, std::move(value))) return false;
    record(e, key);
    return true;
  };
  if (same_word(name, "p")) return once_in(e.position, parse_position(inner), "p");
  if (same_word(name, "s")) {
    auto size = parse_size(inner);
    // The size starts without an extent of its own, which leaves the place empty for an "ext(a,b)"
    // that follows (`take_ext`).
    if (size) size->ext.reset();
    return once_in(e.size, std::move(size), "s");
  }
  if (same_word(name, "ext")) return take_ext(e, inner);
  if (same_word(name, "rd")) return once_in(e.radius, parse_radius(inner), "rd");
  if (same_word(name, "arc")) return once_in(e.rare.mut().arc, parse_arc(inner), "arc");
  if (same_word(name, "ratio")) return once_in(e.rare.mut().ratio, one_num(inner), "ratio");
  if (same_word(name, "cap")) return once_in(e.rare.mut().caps, parse_caps(inner), "cap");
  if (same_word(name, "rot")) return once_in(e.rare.mut().rotation, one_num(inner), "rot");
  if (same_word(name, "skew")) return once_in(e.rare.mut().skew, parse_pair(inner), "skew");
  if (same_word(name, "o")) return once_in(e.opacity, parse_bound_num(inner), "o");
  if (same_word(name, "blend")) return once_in(e.blend, parse_blend(inner), "blend");
  if (same_word(name, "flip")) return once_in(e.flip, parse_flip(inner), "flip");
  if (same_word(name, "pin")) return once_in(e.pin, parse_pin(inner), "pin");
  if (same_word(name, "min")) return once_in(e.rare.mut().min, parse_limits(inner), "min");
  if (same_word(name, "max")) return once_in(e.rare.mut().max, parse_limits(inner), "max");
  if (same_word(name, "minw") || same_word(name, "minh") || same_word(name, "maxw") ||
      same_word(name, "maxh"))
    return take_limit_side(e, name, inner);
  if (same_word(name, "tsm"))
    return once_in(e.rare.mut().text_sizing, parse_text_sizing(inner), "tsm");
  if (same_word(name, "ds")) return once_in(e.rare.mut().ds, parse_ds(inner), "ds");
  if (same_word(name, "al")) return take_al(e, inner);
  // The whole word is passed, since `apply_al_arg` reads the same form here as it does for an
  // argument inside "al(...)".
  if (same_word(name, "g") || same_word(name, "pad") || same_word(name, "x") ||
      same_word(name, "y"))
    return al_patch(e, word).has_value();
  if (same_word(name, "path:d")) {
    // The path data is kept as text and is not checked beyond being non-empty; only the space
    // around it is dropped. The key is "path", though the word prints as "path:d(...)".
    const std::string_view d = strip(inner);
    if (d.empty()) return false;
    return once_in(e.rare.mut().path, std::optional<std::string>(std::string(d)), "path");
  }
  // Effects may repeat, and the three kinds share the key "fx". `e.effects` grows in step with
  // those keys, so the nth "fx" key stands for the nth effect when the row is printed.
  if (same_word(name, "shadow") || same_word(name, "outerglow") || same_word(name, "eblur")) {
    auto fx = parse_effect(word);
    if (!fx) return false;
    e.effects.push_back(std::move(*fx));
    record(e, "fx");
    return true;
  }
  if (same_word(name, "obb")) {
    auto nums = parse_nums(inner);
    // Four corners as x and y: anything but exactly eight numbers is refused before the copy into
    // the fixed array, which has no room for more.
    if (!nums || nums->size() != 8) return false;
    std::array<double, 8> corners{};
    std::copy(nums->begin(), nums->end(), corners.begin());
    return once_in(e.rare.mut().obb, std::optional(corners), "obb");
  }
  if (same_word(name, "variant") || same_word(name, "at")) {
    // Read before `mut()` is called, so that a word with bad values does not bring a component
    // block into being.
    auto values = parse_axis_values(inner);
    if (!values) return false;
    auto& slot = same_word(name, "variant") ? e.rare.mut().component.mut().variant
                                            : e.rare.mut().component.mut().at;
    return once_in(slot, std::move(values), name);
  }
  if (same_word(name, "mref")) {
    auto m = parse_mref(inner);
    if (!m || e.rare->component->mref) return false;
    e.rare.mut().component.mut().mref = std::move(*m);
    record(e, "mref");
    return true;
  }
  if (same_word(name, "parent") || same_word(name, "before") || same_word(name, "after") ||
      same_word(name, "replace") || same_word(name, "clone") || same_word(name, "front") ||
      same_word(name, "back")) {
    // Placements may repeat as well: each is appended and gets its own "dir" key, whichever of the
    // names was written, and they print in the order they were read.
    auto placement = parse_placement(word);
    if (!placement) return false;
    e.rare.mut().placements.push_back(std::move(*placement));
    record(e, "dir");
    return true;
  }
  // The "+" words are changes relative to a value and have slots of their own in `ops`, so
  // "p(...)" and "p+(...)" can stand in the same row.
  if (same_word(name, "p+") || same_word(name, "s+")) {
    auto pair = parse_pair(inner);
    if (!pair) return false;
    auto& slot =
        same_word(name, "p+") ? e.rare.mut().ops.mut().move_by : e.rare.mut().ops.mut().grow_by;
    return once_in(slot, std::move(pair), name);
  }
  if (same_word(name, "rd+") || same_word(name, "rot+") || same_word(name, "o+")) {
    auto n = one_num(inner);
    if (!n) return false;
    auto& ops = e.rare.mut().ops.mut();
    auto& slot = same_word(name, "rd+")    ? ops.radius_by
                 : same_word(name, "rot+") ? ops.rotate_by
                                           : ops.opacity_by;
    return once_in(slot, std::move(n), name);
  }
  // Three spellings of one property: "sw(200)" is stored just like "scaleTo(w,200)" and prints in
  // that longer form.
  if (same_word(name, "scaleTo") || same_word(name, "sw") || same_word(name, "sh")) {
    std::optional<std::pair<Axis, double>> scale;
    if (same_word(name, "scaleTo")) {
      const auto args = internal::args_in(inner);
      if (args.size() == 2 && (args[0] == "w" || args[0] == "h")) {
        if (auto n = parse_num(args[1]))
          scale = std::pair{args[0] == "w" ? Axis::Horizontal : Axis::Vertical, *n};
      }
    } else if (auto n = one_num(inner)) {
      scale = std::pair{same_word(name, "sw") ? Axis::Horizontal : Axis::Vertical, *n};
    }
    // A malformed word leaves `scale` empty and ends here too. There is one slot for both axes, so
    // "sh(...)" after "sw(...)" is refused.
    if (!scale || e.rare->ops->scale_to) return false;
    e.rare.mut().ops.mut().scale_to = *scale;
    record(e, "scaleTo");
    return true;
  }
  // "fixed(w,h)": taken and dropped, since the size says the same; a modify row without a head
  // refuses it, so it stays as a raw property there.
  if (same_word(name, "fixed")) {
    // No key is recorded when the word is taken, so it does not come back when the row is printed.
    if (!parse_pair(inner)) return false;
    const auto* other = e.kind.get_if<ElementKind::Other>();
    return !(other && other->head().empty());
  }
  return false;
}

// Handles name[...] words. For fills and strokes the parser gives a variant: index 0 is a full
// list of layers, index 1 a list of edits to the layers there are.
bool take_bracket(Element& e, std::string_view name, std::string_view inner) {
  // "f[...]"/"st[...]": a layer list replaces the stack once per row; an edit list is kept when
  // the row has none yet.
  auto take_stack = [&](auto stack, auto& layers, auto& edits, std::string_view key,
                        std::string_view edit_key) {
    if (!stack) return false;
    if (stack->index() == 0) {
      // Judged by the key and not by the layers, so that a list that read as empty still counts as
      // written and a second one is refused.
      if (std::find(e.keys.begin(), e.keys.end(), key) != e.keys.end()) return false;
      layers = std::move(std::get<0>(*stack));
      record(e, key);
      return true;
    }
    auto& list = std::get<1>(*stack);
    // An edit list with nothing in it is refused, because empty edits are how the element says
    // that it has none, and nothing would print.
    if (!edits.empty() || list.empty()) return false;
    edits = std::move(list);
    record(e, edit_key);
    return true;
  };
  if (same_word(name, "f")) {
    auto stack = parse_fill_stack(inner);
    // Tested on the read-only side first, so that a second edit list is turned away without going
    // through `mut()`.
    if (stack && stack->index() == 1 && !e.rare->ops->fill_edits.empty()) return false;
    if (stack && stack->index() == 1)
      return take_stack(std::move(stack), e.fills, e.rare.mut().ops.mut().fill_edits, "f", "f+");
    std::vector<StackEdit<FillLayer>> none;
    return take_stack(std::move(stack), e.fills, none, "f", "f+");
  }
  if (same_word(name, "st")) {
    // The same steps as for "f[...]", with the stroke lists and keys.
    auto stack = parse_stroke_stack(inner);
    if (stack && stack->index() == 1 && !e.rare->ops->stroke_edits.empty()) return false;
    if (stack && stack->index() == 1) {
      return take_stack(std::move(stack), e.strokes, e.rare.mut().ops.mut().stroke_edits, "st", "st+");
    }
    std::vector<StackEdit<StrokeLayer>> none;
    return take_stack(std::move(stack), e.strokes, none, "st", "st+");
  }
  if (same_word(name, "ov")) {
    auto ov = parse_ov(inner);
    if (!ov || e.rare->component->ov) return false;
    e.rare.mut().component.mut().ov = std::move(*ov);
    record(e, "ov");
    return true;
  }
  // "props[...]" is another spelling of "axes[...]": both fill one slot, so a row can have one of
  // the two, and it prints as axes.
  if (same_word(name, "axes") || same_word(name, "props")) {
    auto axes = parse_axes(inner);
    if (!axes || e.rare->component->axes) return false;
    e.rare.mut().component.mut().axes = std::move(*axes);
    record(e, "axes");
    return true;
  }
  return false;
}

// A word of the form name(...) or name[...]; `c` is its call.
bool take_call(Element& e, std::string_view word, const std::optional<Call>& c) {
  if (!c) return false;
  if (c->open == '[') return take_bracket(e, c->name, c->inner);
  return take_paren(e, word, c->name, c->inner);
}

// Reads one word; false when it is refused. `known` is its call when the caller has found it.
bool take(Element& e, std::string_view word, const std::optional<Call>* known) {
  // `known` has two levels: a null pointer means that nobody has looked for a call yet, while a
  // pointer to an empty optional means that the caller looked and the word is none. Only the first
  // case runs `call` here.
  const auto take_call_word = [&] {
    return known ? take_call(e, word, *known) : take_call(e, word, call(word));
  };
  // Most words are calls: a word ending in a bracket is none of the plain words, handles, names,
  // tokens or "no-" flags tested below, so it goes to its call at once.
  if (!word.empty() && (word.back() == ')' || word.back() == ']') && word.front() != '#' &&
      word.front() != '"' && word.front() != '$' && !(word[0] == 'n' && word.starts_with("no-")))
    return take_call_word();
  // A row has one handle; a second one, or text that `is_handle` rejects, stays as a raw property.
  if (word.starts_with('#')) {
    const std::string_view h = word.substr(1);
    if (!is_handle(h) || e.rare->handle) return false;
    e.rare.mut().handle = std::string(h);
    record(e, "#");
    return true;
  }
  if (word.starts_with('"')) {
    auto name = unquote(word);
    if (!name || e.name) return false;
    e.name = std::move(*name);
    record(e, "name");
    return true;
  }
  // The prefix alone is 12 characters long, so the length test turns shorter words away without a
  // comparison and leaves the token after the prefix to `typography_token`.
  if (word.size() >= 12 && word.starts_with("$typography.")) {
    TextStyle* style = text_style(e);
    if (style == nullptr || style->typography) return false;
    auto token = typography_token(word);
    if (!token) return false;
    style->typography = std::string(*token);
    // "typo" is not one of `DEFAULT_KEYS`: `index_of` adds it to its table separately, and
    // `canonical_candidates` sets no bit for it.
    record(e, "typo");
    return true;
  }
  // `flag_mut` gives null for a word that is no flag, and the tests below go on. A flag's spelling
  // is also its key, so the word itself is recorded.
  if (bool* flag = flag_mut(e.flags, word)) {
    if (*flag) return false;
    *flag = true;
    record(e, word);
    return true;
  }
  if (same_word(word, "comp") || same_word(word, "component")) {
    if (e.rare->component->comp) return false;
    e.rare.mut().component.mut().comp = true;
    record(e, "comp");
    return true;
  }
  if (same_word(word, "slot")) {
    if (e.rare->component->slot) return false;
    e.rare.mut().component.mut().slot = true;
    record(e, "slot");
    return true;
  }
  // One optional bool holds both words: unset, true or false. Whichever comes first fills it, so
  // "projds no-projds" keeps true and refuses the second word.
  if (same_word(word, "projds") || same_word(word, "no-projds")) {
    if (e.rare->component->projds) return false;
    e.rare.mut().component.mut().projds = same_word(word, "projds");
    record(e, word);
    return true;
  }
  // These live in the text style alone: no key is recorded for them, and `key_text` has no case
  // that prints them.
  if (same_word(word, "italic") || same_word(word, "underline")) {
    TextStyle* style = text_style(e);
    if (style == nullptr) return false;
    bool& slot = same_word(word, "italic") ? style->italic : style->underline;
    if (slot) return false;
    slot = true;
    return true;
  }
  if (same_word(word, "wrap")) return al_patch(e, word).has_value();
  // The bare words; the forms with arguments, as in "front(...)", go through `take_paren` and end
  // in the same list.
  if (same_word(word, "front") || same_word(word, "back")) {
    auto placement = parse_placement(word);
    if (!placement) return false;
    e.rare.mut().placements.push_back(std::move(*placement));
    record(e, "dir");
    return true;
  }
  // Turned-off flags have a set of their own, so "clip" and "no-clip" do not clash here.
  // "no-projds" has to be tested above, since `flag_mut` does not know "projds" and would have it
  // refused. A word such as "no-clip(1)" ends here as well and is not tried as a call.
  if (word.starts_with("no-")) {
    bool* flag = flag_mut(e.rare.mut().flags_off, word.substr(3));
    if (flag == nullptr || *flag) return false;
    *flag = true;
    record(e, word);
    return true;
  }
  return take_call_word();
}

}  // namespace

// Reads one word into the element. There is no failure to report: a word that does not read
// becomes a raw property, and later words are read as usual.
void parse_prop(Element& element, std::string_view word) {
  if (!take(element, word, nullptr)) refuse(element, word);
}

// The same as `parse_prop` for a caller that has already split the word. `c` must be the call of
// this very word, or empty if it is none, because it is not checked against `word`.
void internal::parse_prop_known(Element& element, std::string_view word,
                                const std::optional<Call>& c) {
  if (!take(element, word, &c)) refuse(element, word);
}

// Tells whether a word looks like a property, without reading its arguments. A true result does
// not mean that `take` accepts it: any word that starts with "$" passes here, but `take` reads
// only typography tokens among those.
bool is_prop_token(std::string_view word) {
  if (word.starts_with('"') || word.starts_with('#') || word.starts_with('$')) return true;
  // The shortest flag word, "abs", has three letters, so shorter words skip the lookup. "no-clip"
  // is looked up as "clip".
  if (word.size() > 2) {
    const std::string_view flag = word.starts_with("no-") ? word.substr(3) : word;
    if (FLAG_SET.contains(flag)) return true;
  }
  return PROP_WORD_SET.contains(word) || PROP_HEAD_SET.contains(head_of(word));
}

// The span refers to a constant that lives as long as the program, so callers may keep it.
std::span<const std::string_view> default_keys() {
  return DEFAULT_KEYS;
}

// Gives the flag that a word names, or null. The pointer leads into `flags`, so it is good only as
// long as that object. `take` uses it for the flags turned on and, with "no-" cut off, for those
// turned off.
bool* flag_mut(Flags& flags, std::string_view word) {
  if (same_word(word, "clip")) return &flags.clip;
  if (same_word(word, "isolate")) return &flags.isolate;
  if (same_word(word, "hidden")) return &flags.hidden;
  if (same_word(word, "constrain")) return &flags.constrain;
  if (same_word(word, "abs")) return &flags.abs;
  if (same_word(word, "locked")) return &flags.locked;
  return nullptr;
}

// Gives the key back if the list does not hold it yet, else nothing. The list itself is not
// changed; adding the key is up to the caller.
std::optional<std::string_view> once(const KeyList& keys, std::string_view key) {
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return std::nullopt;
  return key;
}

std::optional<std::string_view> al_patch(Element& e, std::string_view word) {
  // Starts from a copy, so a word that does not read changes nothing. The copy carries
  // `al_written` along: a loose "wrap" after "al(...)" joins that patch and prints inside its
  // brackets.
  AutoLayoutPatch patch = e.rare->al_patch ? *e.rare->al_patch : AutoLayoutPatch{};
  if (!apply_al_arg(patch, word)) return std::nullopt;
  e.rare.mut().al_patch = std::move(patch);
  record_once(e, "al");
  return "al";
}

// The property writers of the canonical printer append to the row being printed; each `fmt_*`
// below gives the same text as a string.
namespace {

// The comma stays when one side is missing, since it tells the sides apart: a width of 240 alone
// gives "min(240,)", a height of 10 alone "min(,10)". Only a pair with neither side prints as
// "min()".
void append_limits(std::string& out, std::string_view key, const OptionalPair& limits) {
  out += key;
  if (!limits.first && !limits.second) {
    out += "()"sv;
    return;
  }
  out += '(';
  if (limits.first) internal::append_num(out, *limits.first);
  out += ',';
  if (limits.second) internal::append_num(out, *limits.second);
  out += ')';
}

// Writes what `parse_radius` reads, with the smoothing last: "rd(8)" for one radius, or
// "rd(1,2,3,4,smooth(1))" for four corners.
void append_radius(std::string& out, const CornerRadius& radius) {
  out += "rd("sv;
  if (const auto* u = radius.radii.get_if<Radii::Uniform>()) {
    internal::append_bound_num(out, u->radius);
  } else {
    // The pointer is used without a test, so a radius that is not uniform has to be per corner.
    // Another kind of `Radii` would need its own branch here.
    const auto& corners = radius.radii.get_if<Radii::PerCorner>()->corners;
    for (size_t i = 0; i < corners.size(); ++i) {
      if (i) out += ',';
      internal::append_bound_num(out, corners[i]);
    }
  }
  if (radius.smooth) {
    out += ",smooth("sv;
    internal::append_num(out, *radius.smooth);
    out += ')';
  }
  out += ')';
}

void append_pin(std::string& out, const std::pair<Pin, Pin>& pin) {
  out += "pin("sv;
  out += pin_text(pin.first, false);
  out += ',';
  out += pin_text(pin.second, true);
  out += ')';
}

// Writes the brand and then each mode as axis(value). `parse_ds` strips every part, so the space
// after each comma does not become part of an axis name.
void append_ds(std::string& out, const DsBinding& ds) {
  out += "ds("sv;
  out += ds.brand;
  for (const auto& [axis, value] : ds.modes) {
    out += ", "sv;
    out += axis;
    out += '(';
    out += value;
    out += ')';
  }
  out += ')';
}

// `c` is printed only when `three` is set; callers pass 0 for it otherwise.
void append_ext(std::string& out, bool three, double a, double b, double c) {
  out += "ext("sv;
  internal::append_num(out, a);
  out += ',';
  internal::append_num(out, b);
  if (three) {
    out += ',';
    internal::append_num(out, c);
  }
  out += ')';
}

}  // namespace

// Reads "w", "w,h" and forms with a side left out: "240" gives a width and no height, ",10" a
// height and no width, and "1,2,3" is refused.
std::optional<OptionalPair> parse_limits(std::string_view args) {
  const auto parts = internal::split_in(args);
  // The outer optional tells whether the side could be read, the inner one whether it was given.
  // An empty side is thus a success without a number, while "x" fails the whole property.
  auto side = [](std::string_view part) -> std::optional<std::optional<double>> {
    part = strip(part);
    if (part.empty()) return std::optional<double>();
    auto n = parse_num(part);
    if (!n) return std::nullopt;
    return std::optional<double>(*n);
  };
  if (parts.size() == 1) {
    auto w = side(parts[0]);
    if (!w) return std::nullopt;
    return OptionalPair{*w, std::nullopt};
  }
  if (parts.size() == 2) {
    auto w = side(parts[0]);
    auto h = side(parts[1]);
    if (!w || !h) return std::nullopt;
    return OptionalPair{*w, *h};
  }
  return std::nullopt;
}

std::string fmt_limits(std::string_view key, const OptionalPair& limits) {
  std::string out;
  append_limits(out, key, limits);
  return out;
}

std::optional<CornerRadius> parse_radius(std::string_view args) {
  // One radius or four, held in place; a fifth never reads.
  std::array<Bound<double>, 4> radii;
  // Counts the radii alone, so that smooth(...) may stand anywhere among them.
  size_t count = 0;
  std::optional<double> smooth;
  for (std::string_view a : internal::args_in(args)) {
    // smooth(...) is looked for first and may come once; a second one, or one without a plain
    // number, fails the whole property.
    if (auto c = paren_call(a); c && c->head == "smooth") {
      auto s = parse_num(c->inner);
      if (!s || smooth) return std::nullopt;
      smooth = *s;
      continue;
    }
    auto b = parse_bound_num(a);
    if (!b || count == radii.size()) return std::nullopt;
    radii[count++] = std::move(*b);
  }
  // Only one radius or four make a value: "8,smooth(1)" is uniform, while "1,2" or a lone
  // "smooth(1)" falls through to the refusal at the end.
  if (count == 1)
    return CornerRadius{.radii = Radii::Uniform{std::move(radii[0])}, .smooth = smooth};
  if (count == 4) {
    return CornerRadius{.radii = Radii::PerCorner{{std::move(radii[0]), std::move(radii[1]),
                                                   std::move(radii[2]), std::move(radii[3])}},
                        .smooth = smooth};
  }
  return std::nullopt;
}

std::string fmt_radius(const CornerRadius& radius) {
  std::string out;
  append_radius(out, radius);
  return out;
}

std::optional<Position> parse_position(std::string_view args) {
  const auto parts = internal::two_args_in(args);
  if (!parts) return std::nullopt;
  // Each axis is read by itself, so "c,12" is centred across and placed at 12 down.
  auto coord = [](std::string_view s) -> std::optional<Coord> {
    if (s == "c") return Coord::Center{};
    if (auto n = parse_num(s)) return Coord::Value{*n};
    return std::nullopt;
  };
  auto x = coord(parts->first);
  auto y = coord(parts->second);
  if (!x || !y) return std::nullopt;
  return Position{std::move(*x), std::move(*y)};
}

// The horizontal side comes first. The parts are stripped before `pin_word` sees them, so a side
// of nothing but spaces counts as empty and means Leading.
std::optional<std::pair<Pin, Pin>> parse_pin(std::string_view args) {
  const auto parts = internal::split_in(args);
  if (parts.size() != 2) return std::nullopt;
  auto h = pin_word(strip(parts[0]), false);
  auto v = pin_word(strip(parts[1]), true);
  if (!h || !v) return std::nullopt;
  return std::pair{*h, *v};
}

std::string fmt_pin(const std::pair<Pin, Pin>& pin) {
  std::string out;
  append_pin(out, pin);
  return out;
}

std::optional<std::pair<bool, bool>> parse_flip(std::string_view args) {
  const auto parts = internal::args_in(args);
  if (parts.size() != 2) return std::nullopt;
  // Only the digits 1 and 0 are read, which are also what `key_text` prints.
  auto flag = [](std::string_view s) -> std::optional<bool> {
    if (s == "1") return true;
    if (s == "0") return false;
    return std::nullopt;
  };
  auto h = flag(parts[0]);
  auto v = flag(parts[1]);
  if (!h || !v) return std::nullopt;
  return std::pair{*h, *v};
}

// Both places must be there, though either may be empty: the comma is required, and an empty place
// is an end without a cap, not an error.
std::optional<std::pair<std::optional<Cap>, std::optional<Cap>>> parse_caps(std::string_view args) {
  const auto parts = internal::split_in(args);
  if (parts.size() != 2) return std::nullopt;
  auto cap = [](std::string_view s) -> std::optional<std::optional<Cap>> {
    s = strip(s);
    if (s.empty()) return std::optional<Cap>();
    for (size_t i = 0; i < CAP_WORDS.size(); ++i) {
      // The position in `CAP_WORDS` is the number of the `Cap` value. `key_text` goes the other
      // way with the same table, so its order must match the enum.
      if (s == CAP_WORDS[i]) return std::optional<Cap>(static_cast<Cap>(i));
    }
    return std::nullopt;
  };
  auto a = cap(parts[0]);
  auto b = cap(parts[1]);
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

std::optional<TextSizing> parse_text_sizing(std::string_view args) {
  const std::string_view s = strip(args);
  for (size_t i = 0; i < TEXT_SIZING_WORDS.size(); ++i) {
    if (s == TEXT_SIZING_WORDS[i]) return static_cast<TextSizing>(i);
  }
  return std::nullopt;
}

std::optional<DsBinding> parse_ds(std::string_view args) {
  const auto parts = internal::split_in(args);
  DsBinding ds;
  // Relies on `split_in` giving at least one part even for empty text. An empty brand is accepted.
  ds.brand = std::string(strip(parts[0]));
  // The brand is printed bare, so brackets or quotes in it could change how the printed word
  // splits when it is read again.
  if (ds.brand.find_first_of("()\"[]") != std::string::npos) return std::nullopt;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = strip(parts[i]);
    auto c = call(part);
    // Each part after the brand must be axis(value) in round brackets, with an identifier as the
    // axis and a value that is not blank. One bad part refuses the whole binding.
    if (!c || c->open != '(' || !is_ident(c->name)) return std::nullopt;
    const std::string_view value = strip(c->inner);
    if (value.empty()) return std::nullopt;
    ds.modes.emplace_back(std::string(c->name), std::string(value));
  }
  return ds;
}

std::string fmt_ds(const DsBinding& ds) {
  std::string out;
  append_ds(out, ds);
  return out;
}

std::string fmt_ext(bool three, double a, double b, double c) {
  std::string out;
  append_ext(out, three, a, b, c);
  return out;
}

}  // namespace pelm::doc::bl

namespace pelm::doc::bl {
namespace {

// Positions in `DEFAULT_KEYS`. Moving, adding or removing a key there means changing these, the
// case numbers in `key_text` and the plain numbers in `canonical_candidates` with it.
constexpr size_t KEY_S = 1;
constexpr size_t KEY_EXT = 2;
constexpr size_t KEY_FX = 23;
constexpr size_t KEY_DIR = 51;
constexpr size_t KEY_OBB = 52;
constexpr size_t KEY_RAW = 53;
constexpr size_t KEY_NAME = 54;
constexpr size_t KEY_HANDLE = 55;
// One past the end of `DEFAULT_KEYS`, as this key is not part of the canonical order.
constexpr size_t KEY_TYPO = 56;
// Also the answer of `index_of` for an unknown key. Every key index is below 57, so a 64-bit mask
// holds them all and leaves bits 60 and 61 free for the two extents.
constexpr size_t KEY_COUNT = 57;
// Bits of `PropCursor::printed` past the keys: each of the two extents printed.
constexpr uint64_t SIZE_EXT_PRINTED = uint64_t{1} << 60;
constexpr uint64_t OWN_EXT_PRINTED = uint64_t{1} << 61;

// Keys are looked up for every key of every row printed: an open-addressed table on the length
// and the first and last characters finds most of them at the first probe.
constexpr size_t KEY_SLOTS = 256;

// The key must not be empty, since its first and last characters are read. For "p" the sum is 31 +
// 112 * 7 + 112 = 927, which gives slot 159.
constexpr size_t key_slot(std::string_view key) {
  return (key.size() * 31 + static_cast<unsigned char>(key.front()) * 7 +
          static_cast<unsigned char>(key.back())) %
         KEY_SLOTS;
}

// Built into each caller: the lookup is a few loads and compares, less than the registers a call
// has its caller save.
[[gnu::always_inline]] inline size_t index_of(std::string_view key) {
  // Raw keys carry the head of the refused word after the "?", so they are known by their first
  // character and cannot be found in the table.
  if (key.starts_with('?')) return KEY_RAW;
  // Has to come before the lookup, because `key_slot` reads the first and last characters.
  if (key.empty()) return KEY_COUNT;
  struct Slot {
    std::string_view key;
    size_t index = KEY_COUNT;
  };
  static constexpr auto table = [] {
    std::array<Slot, KEY_SLOTS> t{};
    const auto add = [&t](std::string_view k, size_t i) {
      // Two keys that share a slot are kept apart by stepping to the next free one; the lookup
      // below walks the same way, so the two loops must agree.
      size_t at = key_slot(k);
      while (t[at].index != KEY_COUNT) at = (at + 1) % KEY_SLOTS;
      t[at] = Slot{k, i};
    };
    for (size_t i = 0; i < DEFAULT_KEYS.size(); ++i) add(DEFAULT_KEYS[i], i);
    add("typo", KEY_TYPO);
    return t;
  }();
  // Stops at the first free slot, which means that the key is unknown. The table holds 57 keys in
  // 256 slots, so there is a free slot to stop at.
  for (size_t at = key_slot(key);; at = (at + 1) % KEY_SLOTS) {
    const Slot& slot = table[at];
    if (slot.index == KEY_COUNT) return KEY_COUNT;
    if (same_word(slot.key, key)) return slot.index;
  }
}

using internal::append_num;

// "key(n)" and "key(a,b)".
void call1(std::string& out, std::string_view key, double n) {
  out += key;
  out += '(';
  append_num(out, n);
  out += ')';
}
void call2(std::string& out, std::string_view key, double a, double b) {
  out += key;
  out += '(';
  append_num(out, a);
  out += ',';
  append_num(out, b);
  out += ')';
}

void append_coord(std::string& out, const Coord& c) {
  if (const auto* v = c.get_if<Coord::Value>()) {
    append_num(out, v->value);
  } else {
    out += 'c';
  }
}

// Two numbers or three, as the extent has them. The 0 only fills the parameter of `append_ext` and
// is not printed.
void append_own_ext(std::string& out, const Extent& ext) {
  const auto& [a, b, c] = ext;
  append_ext(out, c.has_value(), a, b, c.value_or(0));
}

// Leaves out the size's extent: where that goes depends on the rest of the row, and
// `PropCursor::emit_extent` decides it.
void append_size(std::string& out, const Size& size) {
  out += "s("sv;
  internal::append_dim(out, size.w);
  out += ',';
  internal::append_dim(out, size.h);
  out += ')';
}

void append_joined(std::string& out, const std::vector<std::string>& parts, char sep) {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
}

// The order here must be that of the flag keys, which run from 24 for flags on and from 30 for
// flags off. Key 33, "no-constrain", gives 33 - 30 = 3, the place of `constrain`. `i` must be
// below 6, as it is not checked.
bool flag_on(const Flags& f, size_t i) {
  const bool on[] = {f.clip, f.isolate, f.hidden, f.constrain, f.abs, f.locked};
  return on[i];
}

// Appends the text of one key (by index) and gives true, or gives false and appends nothing when
// the element lacks the property. "s", "ext", "fx", "dir" and "?" are `PropCursor`'s.
bool key_text(const Element& e, size_t key, bool retained, std::string& out) {
  // The cases are positions in `DEFAULT_KEYS`. Each one tests for its value before it appends,
  // which keeps the promise that false leaves `out` unchanged.
  switch (key) {
    case 0:
      if (!e.position) return false;
      out += "p("sv;
      append_coord(out, e.position->x);
      out += ',';
      append_coord(out, e.position->y);
      out += ')';
      return true;
    case 3:
      if (!e.radius) return false;
      append_radius(out, *e.radius);
      return true;
    case 4:
      if (!e.rare->arc) return false;
      call2(out, "arc", e.rare->arc->start, e.rare->arc->sweep);
      return true;
    case 5:
      if (!e.rare->ratio) return false;
      call1(out, "ratio", *e.rare->ratio);
      return true;
    case 6: {
      if (!e.rare->caps) return false;
      out += "cap("sv;
      // An end without a cap leaves its place empty, and the comma between the two is written
      // regardless, as `parse_caps` needs both places.
      if (e.rare->caps->first) out += CAP_WORDS[static_cast<size_t>(*e.rare->caps->first)];
      out += ',';
      if (e.rare->caps->second) out += CAP_WORDS[static_cast<size_t>(*e.rare->caps->second)];
      out += ')';
      return true;
    }
    case 7:
      if (!e.rare->rotation) return false;
      call1(out, "rot", *e.rare->rotation);
      return true;
    case 8:
      if (!e.rare->skew) return false;
      call2(out, "skew", e.rare->skew->first, e.rare->skew->second);
      return true;
    case 9:
      if (!e.opacity) return false;
      out += "o("sv;
      internal::append_bound_num(out, *e.opacity);
      out += ')';
      return true;
    case 10:
      if (!e.blend) return false;
      out += "blend("sv;
      out += fmt_blend(*e.blend);
      out += ')';
      return true;
    case 11:
      if (!e.flip) return false;
      out += e.flip->first ? "flip(1," : "flip(0,";
      out += e.flip->second ? "1)" : "0)";
      return true;
    case 12:
      if (!e.pin) return false;
      append_pin(out, *e.pin);
      return true;
    case 13:
      if (!e.rare->min) return false;
      append_limits(out, "min", *e.rare->min);
      return true;
    case 14:
      if (!e.rare->max) return false;
      append_limits(out, "max", *e.rare->max);
      return true;
    case 15:
      if (!e.rare->text_sizing) return false;
      out += "tsm("sv;
      out += TEXT_SIZING_WORDS[static_cast<size_t>(*e.rare->text_sizing)];
      out += ')';
      return true;
    case 16:
      if (!e.rare->ds) return false;
      append_ds(out, *e.rare->ds);
      return true;
    case 17: {
      if (!e.rare->al_patch) return false;
      const auto parts = fmt_al_patch_args(*e.rare->al_patch);
      // A written "al()" with nothing in it still prints, so that it reads back the same.
      if (e.rare->al_patch->al_written) {
        out += "al("sv;
        append_joined(out, parts, ',');
        out += ')';
        return true;
      }
      if (parts.empty()) return false;
      // Without a written "al(...)" the parts print as loose words, so they are joined with
      // spaces; between brackets they are joined with commas.
      append_joined(out, parts, ' ');
      return true;
    }
    case 18:
      // With `retained` set, an empty list still prints as an empty stack; without it, an element
      // with no fills has no "f" text. Strokes below work the same way.
      if (e.fills.empty() && !retained) return false;
      internal::append_fills(out, e.fills);
      return true;
    case 19:
      if (e.rare->ops->fill_edits.empty()) return false;
      out += fmt_fill_edits(e.rare->ops->fill_edits);
      return true;
    case 20:
      if (e.strokes.empty() && !retained) return false;
      internal::append_strokes(out, e.strokes);
      return true;
    case 21:
      if (e.rare->ops->stroke_edits.empty()) return false;
      out += fmt_stroke_edits(e.rare->ops->stroke_edits);
      return true;
    case 22:
      if (!e.rare->path) return false;
      out += "path:d("sv;
      out += *e.rare->path;
      out += ')';
      return true;
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
      // Keys 24 to 29 are the six flags, and a flag's text is simply its key.
      if (!flag_on(e.flags, key - 24)) return false;
      out += DEFAULT_KEYS[key];
      return true;
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
      if (!flag_on(e.rare->flags_off, key - 30)) return false;
      out += DEFAULT_KEYS[key];
      return true;
    case 36:
      if (!e.rare->component->comp) return false;
      out += "comp"sv;
      return true;
    case 37:
      if (!e.rare->component->slot) return false;
      out += "slot"sv;
      return true;
    case 38:
      if (!e.rare->component->axes) return false;
      out += fmt_axes(*e.rare->component->axes);
      return true;
    case 39:
      if (!e.rare->component->variant) return false;
      out += fmt_axis_values("variant", *e.rare->component->variant);
      return true;
    case 40:
      if (!e.rare->component->at) return false;
      out += fmt_axis_values("at", *e.rare->component->at);
      return true;
    case 41:
      if (!e.rare->component->mref) return false;
      out += fmt_mref(e.rare->component->mref->first, e.rare->component->mref->second);
      return true;
    case 42:
      if (!e.rare->component->ov) return false;
      out += fmt_ov(*e.rare->component->ov);
      return true;
    case 43:
      // An unset value is equal to neither true nor false, so then neither this key nor
      // "no-projds" prints.
      if (e.rare->component->projds != true) return false;
      out += "projds"sv;
      return true;
    case 44:
      if (e.rare->component->projds != false) return false;
      out += "no-projds"sv;
      return true;
    case 45:
      if (!e.rare->ops->move_by) return false;
      call2(out, "p+", e.rare->ops->move_by->first, e.rare->ops->move_by->second);
      return true;
    case 46:
      if (!e.rare->ops->grow_by) return false;
      call2(out, "s+", e.rare->ops->grow_by->first, e.rare->ops->grow_by->second);
      return true;
    case 47:
      if (!e.rare->ops->radius_by) return false;
      call1(out, "rd+", *e.rare->ops->radius_by);
      return true;
    case 48:
      if (!e.rare->ops->rotate_by) return false;
      call1(out, "rot+", *e.rare->ops->rotate_by);
      return true;
    case 49:
      if (!e.rare->ops->opacity_by) return false;
      call1(out, "o+", *e.rare->ops->opacity_by);
      return true;
    case 50: {
      if (!e.rare->ops->scale_to) return false;
      const auto& [axis, n] = *e.rare->ops->scale_to;
      out += axis == Axis::Horizontal ? "scaleTo(w," : "scaleTo(h,";
      append_num(out, n);
      out += ')';
      return true;
    }
    case KEY_OBB:
      if (!e.rare->obb) return false;
      out += "obb("sv;
      out += fmt_nums(std::span<const double>(*e.rare->obb));
      out += ')';
      return true;
    case KEY_NAME:
      if (!e.name) return false;
      internal::append_quoted(out, *e.name);
      return true;
    case KEY_HANDLE:
      if (!e.rare->handle) return false;
      out += '#';
      out += *e.rare->handle;
      return true;
    case KEY_TYPO: {
      const auto* t = e.kind.get_if<ElementKind::Text>();
      if (t == nullptr || !t->style->typography) return false;
      // The token is held without its leading "$", which goes back on here.
      out += '$';
      out += *t->style->typography;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Gives a mask in which bit n stands for `DEFAULT_KEYS[n]`, so that a printer can skip the keys an
// element has nothing for. A set bit is a candidate and not a promise: an `al_patch` with no parts
// and no written "al(...)" has its bit, yet `key_text` prints nothing. Empty stacks get no bit,
// even if they would print as retained.
uint64_t canonical_candidates(const Element& e) {
  uint64_t m = 0;
  auto bit = [&m](size_t key, bool on) {
    if (on) m |= uint64_t{1} << key;
  };
  bit(0, e.position.has_value());
  bit(KEY_S, e.size.has_value());
  bit(KEY_EXT, e.size && e.size->ext);
  bit(3, e.radius.has_value());
  bit(9, e.opacity.has_value());
  bit(10, e.blend.has_value());
  bit(11, e.flip.has_value());
  bit(12, e.pin.has_value());
  bit(18, !e.fills.empty());
  bit(20, !e.strokes.empty());
  bit(KEY_FX, !e.effects.empty());
  for (size_t i = 0; i < 6; ++i) bit(24 + i, flag_on(e.flags, i));
  bit(KEY_NAME, e.name.has_value());
  // Most elements have no rare block, and then nothing below: an absent block, component or set
  // of changes is not read through (each read of an absent one goes through a function).
  if (!e.rare.stored()) return m;
  const ElementRare& r = *e.rare;
  // Adds to the bit that the size's extent may have set above. `bit` only sets and never clears,
  // so either extent is enough.
  bit(KEY_EXT, r.ext.has_value());
  bit(4, r.arc.has_value());
  bit(5, r.ratio.has_value());
  bit(6, r.caps.has_value());
  bit(7, r.rotation.has_value());
  bit(8, r.skew.has_value());
  bit(13, r.min.has_value());
  bit(14, r.max.has_value());
  bit(15, r.text_sizing.has_value());
  bit(16, r.ds.has_value());
  bit(17, r.al_patch.has_value());
  bit(22, r.path.has_value());
  for (size_t i = 0; i < 6; ++i) bit(30 + i, flag_on(r.flags_off, i));
  bit(KEY_DIR, !r.placements.empty());
  bit(KEY_OBB, r.obb.has_value());
  bit(KEY_RAW, !r.raw_props.empty());
  bit(KEY_HANDLE, r.handle.has_value());
  if (r.component.stored()) {
    const ComponentProps& c = *r.component;
    bit(36, c.comp);
    bit(37, c.slot);
    bit(38, c.axes.has_value());
    bit(39, c.variant.has_value());
    bit(40, c.at.has_value());
    bit(41, c.mref.has_value());
    bit(42, c.ov.has_value());
    // `projds` is an optional bool, so at most one of these two bits is set, and neither when it
    // is unset.
    bit(43, c.projds == true);
    bit(44, c.projds == false);
  }
  if (r.ops.stored()) {
    const ModifyOps& o = *r.ops;
    bit(19, !o.fill_edits.empty());
    bit(21, !o.stroke_edits.empty());
    bit(45, o.move_by.has_value());
    bit(46, o.grow_by.has_value());
    bit(47, o.radius_by.has_value());
    bit(48, o.rotate_by.has_value());
    bit(49, o.opacity_by.has_value());
    bit(50, o.scale_to.has_value());
  }
  return m;
}

// Keys that can give text more than once for one element, because the cursor moves on to the next
// item each time. The other keys print once.
bool is_repeating_key(size_t index) {
  return index == KEY_RAW || index == KEY_FX || index == KEY_DIR || index == KEY_EXT;
}

// A cursor stands for one pass over one element: its counters and bits go on from call to call, so
// a new row needs a fresh cursor. An unknown key, or a property that is absent or already printed,
// gives nothing.
std::optional<std::string> PropCursor::emit(const Element& e, std::string_view key, bool retained) {
  std::string out;
  if (!emit_to(e, index_of(key), retained, out)) return std::nullopt;
  return out;
}

std::optional<std::string> PropCursor::emit_index(const Element& e, size_t index, bool retained) {
  std::string out;
  if (!emit_to(e, index, retained, out)) return std::nullopt;
  return out;
}

bool PropCursor::emit_to(const Element& e, std::string_view key, bool retained, std::string& out) {
  return emit_to(e, index_of(key), retained, out);
}

// "s" and "ext". An "ext(a,b)" word reads into the size's extent when it comes after "s(...)" on
// a row whose size has none yet, and into the element's own extent otherwise, so each "ext" key
// prints one extent, chosen so that the row reads back the same.
bool PropCursor::emit_extent(const Element& e, size_t key, std::string& out) {
  // These two tell which extents are still waiting to be printed. The bit for "s" matters as well,
  // since two numbers read differently before and after "s(...)".
  const bool size_ext = e.size && e.size->ext && !(printed & SIZE_EXT_PRINTED);
  const bool own_ext = e.rare.stored() && e.rare->ext && !(printed & OWN_EXT_PRINTED);
  const uint64_t s_bit = uint64_t{1} << KEY_S;
  if (key == KEY_EXT) {
    // The element's own extent first wherever it reads as its own (three numbers always; two
    // unless the size's is still to come after "s"), as a row that wrote both mostly did.
    const bool own_reads = own_ext && (std::get<2>(*e.rare->ext) || !(size_ext && (printed & s_bit)));
    // Take size extent (1,2) and own extent (3,4), with "s" already out. The first "ext" key
    // passes over the own one and prints "ext(1,2)" below; the second key then finds the size's
    // done and prints "ext(3,4)". With an own extent of three numbers the order is the other way
    // round.
    if (own_reads) {
      printed |= OWN_EXT_PRINTED;
      append_own_ext(out, *e.rare->ext);
      return true;
    }
    // Held back until "s(...)" is out, for an extent in front of it would read as the element's
    // own.
    if (size_ext && (printed & s_bit)) {
      printed |= SIZE_EXT_PRINTED;
      append_ext(out, false, e.size->ext->first, e.size->ext->second, 0);
      return true;
    }
    return false;
  }
  if (!e.size || (printed & s_bit)) return false;
  printed |= s_bit;
  // An own extent of two numbers after "s(...)" would read as the size's: it goes first.
  if (own_ext && !std::get<2>(*e.rare->ext) && !e.size->ext) {
    // Such a row prints as "ext(3,4) s(10,20)", both from the one "s" key. The bit keeps a later
    // "ext" key from printing the extent a second time.
    printed |= OWN_EXT_PRINTED;
    append_own_ext(out, *e.rare->ext);
    out += ' ';
  }
  append_size(out, *e.size);
  // A row that wrote no "ext" gets the size's extent right after the size.
  if (size_ext && std::ranges::none_of(e.keys, [](std::string_view k) { return k == "ext"; })) {
    // If "ext" is among the recorded keys, that key prints the extent at its own place. Here there
    // is none, and the bit stops a walk in canonical order, where "ext" comes right after "s",
    // from printing it twice.
    printed |= SIZE_EXT_PRINTED;
    out += ' ';
    append_ext(out, false, e.size->ext->first, e.size->ext->second, 0);
  }
  return true;
}

bool PropCursor::emit_to(const Element& e, size_t key, bool retained, std::string& out) {
  // The repeating lists come first, each with a counter: a call gives the next item and moves on,
  // and once the list is used up it gives false. They set no bit in `printed`, which would stop
  // them after one item.
  if (key == KEY_DIR) {
    if (placement_index >= e.rare->placements.size()) return false;
    out += fmt_placement(e.rare->placements[placement_index++]);
    return true;
  }
  if (key == KEY_FX) {
    if (effect_index >= e.effects.size()) return false;
    internal::append_effect(out, e.effects[effect_index++]);
    return true;
  }
  if (key == KEY_RAW) {
    if (raw_index >= e.rare->raw_props.size()) return false;
    // The refused word goes out exactly as it was written.
    out += e.rare->raw_props[raw_index++].text;
    return true;
  }
  if (key == KEY_S || key == KEY_EXT) return emit_extent(e, key, out);
  // Must stand before the shift: a large index would shift past the width of the mask or hit the
  // bits kept for the extents.
  if (key >= KEY_COUNT) return false;
  const uint64_t bit = uint64_t{1} << key;
  if (printed & bit) return false;
  if (!key_text(e, key, retained, out)) return false;
  // Set only when text was appended, so a key that had nothing to print is not marked as done.
  printed |= bit;
  return true;
}

}  // namespace pelm::doc::bl
