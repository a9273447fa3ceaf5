/*
 * Reads and prints text styles "t(...)" and rich-text rows "spans[...]". Parsing splits the
 * arguments, reads the positional ones first, then offers each remaining word to a helper that
 * fills a slot of the style or span, or refuses the word. Refused words go to `extra` as written
 * and are printed last, so they are not lost. The printers append to one string in a fixed order
 * and share their word tables with the parsers, so a change to a word or to its place affects both
 * directions.
 */
#include "doc/bl/text.h"

#include <array>
#include <charconv>

#include "doc/bl/call.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/slots.h"
#include "doc/bl/lex.h"
#include "doc/bl/paint.h"

namespace pelm::doc::bl {

using namespace std::string_view_literals;
namespace {

using internal::set_flag;
using internal::set_once;

// The order of the words in this and the next three tables must match the order of the enum
// values: word_of casts a position to the enum, and printing uses the enum as the index.
constexpr std::array<std::string_view, 4> ALIGN_WORDS{"l", "c", "r", "j"};
constexpr std::array<std::string_view, 3> VALIGN_WORDS{"t", "c", "b"};
constexpr std::array<std::string_view, 4> CASE_WORDS{"upper", "lower", "title", "none"};
constexpr std::array<std::string_view, 3> LIST_WORDS{"u", "o", "-"};
// Position i stands for weight (i + 1) * 100, so "regular" at 3 is 400 and "black" at 8 is 900.
constexpr std::array<std::string_view, 9> SPAN_WEIGHTS{
    "thin", "extralight", "light", "regular", "medium", "semibold", "bold", "extrabold", "black"};

// The match is exact, including case; a word outside the table gives nothing, which callers treat
// as a refusal.
template <class E, size_t N>
std::optional<E> word_of(const std::array<std::string_view, N>& words, std::string_view w) {
  for (size_t i = 0; i < N; ++i) {
    if (words[i] == w) return static_cast<E>(i);
  }
  return std::nullopt;
}

// One call modifier of `t(...)`; false when it is not taken.
bool apply_call_mod(TextStyle& s, std::string_view head, std::string_view inner) {
  // Single values are read from the stripped text; the list and feature parsers get the raw text
  // because they split and trim it themselves.
  const std::string_view in = strip(inner);
  if (head == "align") return set_once(s.align, word_of<TextAlign>(ALIGN_WORDS, in));
  if (head == "valign") return set_once(s.valign, word_of<VAlign>(VALIGN_WORDS, in));
  if (head == "case") return set_once(s.case_, word_of<TextCase>(CASE_WORDS, in));
  if (head == "clamp") return set_once(s.clamp, parse_u32(in));
  if (head == "ps") return set_once(s.paragraph_spacing, parse_num(in));
  if (head == "pi") return set_once(s.paragraph_indent, parse_num(in));
  if (head == "lsp") return set_once(s.list_spacing, parse_num(in));
  if (head == "li") return set_once(s.list, parse_list_markers(inner));
  if (head == "feat") return set_once(s.features, parse_features(inner));
  if (head == "typo") return set_once(s.typography, typography_token(in));
  if (head == "lh") {
    const auto args = internal::args_in(inner);
    // "lh(auto,1.2)" keeps 1.2 as the measured height of an automatic line height, while "lh(1.5)"
    // is a multiplier. Once the two-argument auto form is recognised, an unreadable number refuses
    // the word without trying the multiplier.
    if (args.size() == 2 && args[0] == "auto") {
      const auto n = parse_num(args[1]);
      return n && set_once(s.line_height, std::optional<LineHeight>(LineHeight::Auto{*n}));
    }
    const auto b = parse_bound_num(in);
    return b && set_once(s.line_height, std::optional<LineHeight>(LineHeight::Multiplier{*b}));
  }
  if (head == "ls") {
    // The em branch below assigns directly instead of going through set_once, so this check is
    // what stops a second ls(...) from replacing the first.
    if (s.letter_spacing) return false;
    // The em form is tried first and sets a flag beside the value, because the number alone does
    // not tell append_text which unit to print.
    if (auto em = parse_bound_em(in)) {
      s.letter_spacing = std::move(*em);
      s.letter_spacing_em = true;
      return true;
    }
    return set_once(s.letter_spacing, parse_bound_num(in));
  }
  return false;
}

// Tries fixed words, then calls, then "$" tokens, and last a weight. The result is false when
// nothing took the word, and apply_text_mod then keeps it in `extra`.
bool apply_mod(TextStyle& s, std::string_view w) {
  if (w == "i" || w == "italic") return set_flag(s.italic);
  if (w == "u" || w == "underline") return set_flag(s.underline);
  if (w == "strike") return set_flag(s.strike);
  if (w == "rtl" || w == "ltr") return set_once(s.rtl, std::optional<bool>(w == "rtl"));
  if (const auto c = paren_call(w)) {
    // A call that is refused does not end the search; it goes on to the weight parse below.
    if (apply_call_mod(s, c->head, c->inner)) return true;
  }
  if (w.starts_with('$')) {
    const auto tok = typography_token(w);
    if (!tok) return false;
    // "$typography.body" fills the typography slot as "typography.body", without the "$". Another
    // token, such as "$strong", becomes a named weight that keeps its "$", since that name is the
    // text to print.
    if (w.size() >= 12 && w.starts_with("$typography.")) return set_once(s.typography, tok);
    return set_once(s.weight, std::optional<Weight>(Weight::Named{std::string(w)}));
  }
  return set_once(s.weight, parse_weight(w, false));
}

// Reads a span weight, optionally bound to a token: "bold:$w.strong" splits at ":$" into the name
// "bold", giving 700, and the token after the "$".
std::optional<Weight> parse_span_weight(std::string_view inner) {
  const std::string_view x = strip(inner);
  std::string_view name = x;
  std::optional<std::string> token;
  if (const size_t at = x.find(":$"); at != std::string_view::npos) {
    name = x.substr(0, at);
    token = parse_token_name(x.substr(at + 2));
  }
  // Equal sizes mean that no ":$" was found. If one was found but its token did not read, the
  // table is skipped, so the name is not accepted with its token dropped.
  if (token || name.size() == x.size()) {
    for (size_t i = 0; i < SPAN_WEIGHTS.size(); ++i) {
      if (name == SPAN_WEIGHTS[i]) {
        return Weight::Numeric{
            Bound<uint16_t>{static_cast<uint16_t>((i + 1) * 100), std::move(token)}};
      }
    }
  }
  // Text outside the table is passed on whole, including any ":$" part.
  return parse_weight(x, true);
}

// A weight that is not Numeric must be Named, as the pointer is used without a check.
std::string fmt_span_weight(const Weight& w) {
  const auto* n = w.get_if<Weight::Numeric>();
  if (!n) return w.get_if<Weight::Named>()->name;
  const uint16_t v = n->weight.value;
  // Hundreds from 100 to 900 print as words, so 700 uses index 6, "bold"; 450 and 1000 print as
  // digits. The range test also keeps the index inside the table.
  std::string out = v % 100 == 0 && v >= 100 && v <= 900 ? std::string(SPAN_WEIGHTS[v / 100 - 1])
                                                         : std::to_string(v);
  if (n->weight.token) out += ":$" + fmt_token_name(*n->weight.token);
  return out;
}

// Takes one word after the positional part of a span. On false, parse_span stores the word in
// `extra`.
bool apply_span_word(Span& s, std::string_view w) {
  if (w == "b") return set_flag(s.bold);
  if (w == "i" || w == "italic") return set_flag(s.italic);
  if (w == "u" || w == "underline") return set_flag(s.underline);
  if (w == "strike") return set_flag(s.strike);
  // A bare colour is shorthand for a solid paint; the paint calls further down share the same
  // slot.
  if (w.starts_with('#') || w.starts_with('$') || w.starts_with("tok(")) {
    auto spec = parse_color_spec(w);
    // The first paint wins; a later colour is refused rather than replacing it.
    if (!spec || s.paint) return false;
    s.paint = Paint::Solid{std::move(*spec), std::nullopt};
    return true;
  }
  const auto c = paren_call(w);
  if (!c) return false;
  const std::string_view h = c->head;
  if (h == "solid" || h == "linear" || h == "radial" || h == "angular" || h == "diamond") {
    return set_once(s.paint, std::optional<Paint>(parse_paint(w)));
  }
  if (h == "f") return set_once(s.family, parse_bound_str(c->inner));
  if (h == "s") return set_once(s.size, parse_bound_num(c->inner));
  if (h == "o") return set_once(s.opacity, parse_bound_num(c->inner));
  if (h == "ls") return set_once(s.letter_spacing, parse_bound_num(c->inner));
  if (h == "w") return set_once(s.weight, parse_span_weight(c->inner));
  if (h == "link") {
    const std::string_view in = strip(c->inner);
    // A bare link is taken as it stands unless it holds a comma or a quote. append_span prints
    // links quoted, so link(home) comes back as link("home").
    if (in.starts_with('"')) return set_once(s.link, unquote(in));
    if (in.find_first_of(",\"") != std::string_view::npos) return false;
    return set_once(s.link, std::optional<std::string>(in));
  }
  return false;
}

}  // namespace

std::optional<std::string> typography_token(std::string_view word) {
  if (word.size() < 2 || word.front() != '$') return std::nullopt;
  const std::string_view rest = word.substr(1);
  // The name is printed unquoted inside typo($...), where a bracket or comma would change how the
  // arguments split.
  if (rest.find_first_of("() ,") != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

std::optional<double> parse_em(std::string_view text) {
  const std::string_view t = strip(text);
  if (!t.ends_with("em")) return std::nullopt;
  return parse_num(t.substr(0, t.size() - 2));
}

// For "0.02em:$ls.tight" the separator is at 6, so the value is read from "0.02em" and the token
// from "ls.tight". Both halves must read, or the whole text is refused.
std::optional<Bound<double>> parse_bound_em(std::string_view text) {
  const std::string_view t = strip(text);
  const auto at = find_unquoted(t, ":$");
  if (!at) {
    const auto em = parse_em(t);
    if (!em) return std::nullopt;
    return Bound<double>{*em, std::nullopt};
  }
  const auto em = parse_em(t.substr(0, *at));
  auto token = parse_token_name(t.substr(*at + 2));
  if (!em || !token) return std::nullopt;
  return Bound<double>{*em, std::move(token)};
}

// Each marker is one kind letter with an optional level digit, so "u1,o" gives level 1 and no
// level. One bad marker, or an empty list, refuses the whole modifier.
std::optional<std::vector<ListMarker>> parse_list_markers(std::string_view args) {
  const auto a = internal::args_in(args);
  if (a.empty()) return std::nullopt;
  std::vector<ListMarker> out;
  for (std::string_view m : a) {
    if (m.empty() || m.size() > 2) return std::nullopt;
    const auto kind = word_of<ListKind>(LIST_WORDS, m.substr(0, 1));
    if (!kind) return std::nullopt;
    std::optional<uint8_t> level;
    if (m.size() == 2) {
      if (m[1] < '0' || m[1] > '9') return std::nullopt;
      level = static_cast<uint8_t>(m[1] - '0');
    }
    out.push_back(ListMarker{*kind, level});
  }
  return out;
}

// "liga,ss01:2" gives one tag without a value and one with 2. As with list markers, a single bad
// item refuses them all.
std::optional<std::vector<FontFeature>> parse_features(std::string_view args) {
  const auto a = internal::args_in(args);
  if (a.empty()) return std::nullopt;
  std::vector<FontFeature> out;
  for (std::string_view f : a) {
    // Without a colon the position is npos, and substr(0, npos) then takes the whole item as the
    // tag.
    const size_t colon = f.find(':');
    const std::string_view tag = f.substr(0, colon);
    if (tag.empty()) return std::nullopt;
    for (char c : tag) {
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum) return std::nullopt;
    }
    std::optional<uint32_t> value;
    // A colon promises a value, so "liga:" with nothing readable after it is an error, not a bare
    // tag.
    if (colon != std::string_view::npos) {
      value = parse_u32(f.substr(colon + 1));
      if (!value) return std::nullopt;
    }
    out.push_back(FontFeature{std::string(tag), value});
  }
  return out;
}

void apply_text_mod(TextStyle& style, std::string_view word) {
  if (!apply_mod(style, word)) style.extra.push_back(RawArg{std::string(word)});
}

// Content, family and size are found by position, and the rest are modifiers in any order. Only
// content that fails to unquote fails the whole parse. Reading a[0] unchecked requires trimmed_in
// to give at least one item, even for empty text.
std::optional<TextStyle> parse_text(std::string_view args) {
  const auto a = internal::trimmed_in(args);
  TextStyle s;
  if (!a[0].empty()) {
    auto content = unquote(a[0]);
    if (!content) return std::nullopt;
    s.content = std::move(*content);
  }
  if (a.size() > 1 && !a[1].empty()) s.family = parse_bound_str(a[1]);
  if (a.size() > 2 && !a[2].empty()) {
    s.size = parse_bound_num(a[2]);
    if (!s.size) {
      // A size can also be written as a token call: "tok(size.md,16)" gives 16 bound to that
      // token.
      if (const auto c = paren_call(a[2]); c && c->head == "tok") {
        const auto t = internal::args_in(c->inner);
        if (t.size() == 2 && !t[0].empty() && !t[0].starts_with('$')) {
          if (const auto n = parse_num(t[1])) s.size = Bound<double>{*n, parse_token_name(t[0])};
        }
      }
    }
    // What does not read as a size is tried as a modifier, so t("Hi",,italic) still sets italic.
    if (!s.size) apply_text_mod(s, a[2]);
  }
  for (size_t i = 3; i < a.size(); ++i) {
    if (!a[i].empty()) apply_text_mod(s, a[i]);
  }
  return s;
}

std::string fmt_text(const TextStyle& s, bool typography_inline) {
  std::string out;
  internal::append_text(out, s, typography_inline);
  return out;
}

// Appends after whatever `out` already holds. With typography_inline false, the typography token
// is left out of the text.
void internal::append_text(std::string& out, const TextStyle& s, bool typography_inline) {
  // "t(" content, family and size, then the modifiers, all comma-separated; without modifiers the
  // row ends after the last of content, family and size that is present.
  out += "t("sv;
  append_quoted(out, s.content);
  // These three lengths mark where each positional part ends, so that unused places can be cut off
  // once it is known whether modifiers follow.
  const size_t before_family = out.size();
  out += ',';
  if (s.family) append_bound_str(out, *s.family);
  const size_t before_size = out.size();
  out += ',';
  if (s.size) append_bound_num(out, *s.size);
  const size_t before_mods = out.size();
  const auto mod = [&out](std::string_view text) {
    out += ',';
    out += text;
  };
  if (s.weight) {
    out += ',';
    append_weight(out, *s.weight);
  }
  if (s.italic) mod("italic");
  if (s.underline) mod("underline");
  if (s.strike) mod("strike");
  if (s.align) mod("align(" + std::string(ALIGN_WORDS[static_cast<size_t>(*s.align)]) + ")");
  if (s.valign) mod("valign(" + std::string(VALIGN_WORDS[static_cast<size_t>(*s.valign)]) + ")");
  if (s.rtl) mod(*s.rtl ? "rtl" : "ltr");
  if (s.line_height) {
    if (const auto* a = s.line_height->get_if<LineHeight::Auto>()) {
      out += ",lh(auto,"sv;
      append_num(out, a->measured);
    } else {
      out += ",lh("sv;
      append_bound_num(out, s.line_height->get_if<LineHeight::Multiplier>()->value);
    }
    out += ')';
  }
  if (s.letter_spacing) {
    if (s.letter_spacing_em) {
      // "ls(0.02em)", or "ls(0.02em:$ls.tight)" when the value is bound to a token.
      std::string em = "ls(" + fmt_num(s.letter_spacing->value) + "em";
      if (s.letter_spacing->token) em += ":$" + fmt_token_name(*s.letter_spacing->token);
      mod(std::move(em) + ")");
    } else {
      mod("ls(" + fmt_bound_num(*s.letter_spacing) + ")");
    }
  }
  if (s.case_) mod("case(" + std::string(CASE_WORDS[static_cast<size_t>(*s.case_)]) + ")");
  if (s.clamp) mod("clamp(" + std::to_string(*s.clamp) + ")");
  if (s.paragraph_spacing) mod("ps(" + fmt_num(*s.paragraph_spacing) + ")");
  if (s.paragraph_indent) mod("pi(" + fmt_num(*s.paragraph_indent) + ")");
  if (s.list) {
    std::vector<std::string> items;
    for (const auto& m : *s.list) {
      std::string item(LIST_WORDS[static_cast<size_t>(m.kind)]);
      // The parser accepts a single digit, so a level above 9 is printed as 9.
      if (m.level) item += static_cast<char>('0' + std::min<uint8_t>(*m.level, 9));
      items.push_back(std::move(item));
    }
    mod("li(" + join_args(items) + ")");
  }
  if (s.list_spacing) mod("lsp(" + fmt_num(*s.list_spacing) + ")");
  if (s.features) {
    std::vector<std::string> items;
    for (const auto& f : *s.features)
      items.push_back(f.value ? f.tag + ":" + std::to_string(*f.value) : f.tag);
    mod("feat(" + join_args(items) + ")");
  }
  if (typography_inline && s.typography) mod("typo($" + *s.typography + ")");
  for (const auto& e : s.extra) mod(e.text);
  // Nothing was written after the size, so empty places at the end go: t("Hi",, is cut back to
  // t("Hi". An empty family before a size stays, as in t("Hi",,16), and with modifiers both commas
  // stay because modifiers start at the fourth argument.
  if (out.size() == before_mods) {
    if (!s.size && !s.family) out.resize(before_family);
    else if (!s.size) out.resize(before_size);
  }
  out += ')';
}

// A span names its target by quoted text with an optional occurrence, as in "sale",2,b, or by a
// range of two numbers, as in 0,5,b. Later words are styling.
std::optional<Span> parse_span(std::string_view inner) {
  const auto a = internal::trimmed_in(inner);
  Span s;
  size_t next = 0;
  // A single argument also takes this branch, which leaves the other one sure to have a[1].
  if (a[0].starts_with('"') || a.size() == 1) {
    auto text = unquote(a[0]);
    if (!text) return std::nullopt;
    s.text = std::move(*text);
    next = 1;
    if (a.size() > 1) {
      // When the second argument is not a count, `next` stays 1 and the loop below reads it as a
      // styling word.
      if ((s.occurrence = parse_u32(a[1]))) next = 2;
    }
  } else {
    const auto start = parse_u32(a[0]);
    const auto end = parse_u32(a[1]);
    if (!start || !end) return std::nullopt;
    s.range = std::pair{*start, *end};
    next = 2;
  }
  for (size_t i = next; i < a.size(); ++i) {
    // Skipping empty arguments is what lets append_span insert a separating comma without adding a
    // word.
    if (a[i].empty()) continue;
    if (!apply_span_word(s, a[i])) s.extra.push_back(RawArg{std::string(a[i])});
  }
  return s;
}

// The row must be exactly one spans[...] call; a single unreadable span refuses it all.
std::optional<std::vector<Span>> parse_spans_row(std::string_view row) {
  const auto words = internal::words_in(row);
  if (words.size() != 1) return std::nullopt;
  const auto c = call(words[0]);
  if (!c || c->name != "spans" || c->open != '[') return std::nullopt;
  std::vector<Span> spans;
  // "spans[]" is a valid, empty list, so it returns before the loop demands a bracketed entry.
  if (strip(c->inner).empty()) return spans;
  for (std::string_view entry : internal::trimmed_in(c->inner)) {
    const auto p = paren_call(entry);
    if (!p || !p->head.empty()) return std::nullopt;
    auto span = parse_span(p->inner);
    if (!span) return std::nullopt;
    spans.push_back(std::move(*span));
  }
  return spans;
}

namespace {

void append_u32(std::string& out, uint32_t n) {
  // The largest 32-bit value has ten digits, so 16 characters suffice and the error code needs no
  // check.
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// One span, "(...)", written into `out`: the same text as the list of items joined by commas.
void append_span(std::string& out, const Span& s) {
  out += '(';
  if (s.range) {
    append_u32(out, s.range->first);
    out += ',';
    append_u32(out, s.range->second);
  } else {
    internal::append_quoted(out, s.text);
    if (s.occurrence) {
      out += ',';
      append_u32(out, *s.occurrence);
    }
  }
  // Where the words after the text start, and where the first of them ends.
  const size_t words_at = out.size();
  // npos means that no word has been written yet; only the first call of word_done changes it.
  size_t first_word_end = std::string::npos;
  const auto word_done = [&] {
    if (first_word_end == std::string::npos) first_word_end = out.size();
  };
  const auto word = [&](std::string_view w) {
    out += ',';
    out += w;
    word_done();
  };
  // `head` carries its own opening bracket, as in "s(".
  const auto bound_num = [&](std::string_view head, const Bound<double>& v) {
    out += ',';
    out += head;
    internal::append_bound_num(out, v);
    out += ')';
    word_done();
  };
  if (s.bold) word("b");
  if (s.italic) word("i");
  if (s.underline) word("u");
  if (s.strike) word("strike");
  if (s.weight) {
    out += ",w("sv;
    out += fmt_span_weight(*s.weight);
    out += ')';
    word_done();
  }
  if (s.size) bound_num("s(", *s.size);
  if (s.family) {
    out += ",f("sv;
    internal::append_bound_str(out, *s.family);
    out += ')';
    word_done();
  }
  if (s.paint) {
    out += ',';
    internal::append_paint(out, *s.paint);
    word_done();
  }
  if (s.opacity) bound_num("o(", *s.opacity);
  if (s.letter_spacing) bound_num("ls(", *s.letter_spacing);
  if (s.link) {
    out += ",link("sv;
    internal::append_quoted(out, *s.link);
    out += ')';
    word_done();
  }
  for (const auto& e : s.extra) word(e.text);
  // A word kept in `extra` that looks like an occurrence count must not be read as one: an empty
  // argument after the text keeps it where it was.
  if (!s.range && !s.occurrence && first_word_end != std::string::npos &&
      parse_u32(std::string_view(out).substr(words_at + 1, first_word_end - words_at - 1))) {
    // With text "sale" and "3" in `extra`, the output "sale",3 would read back as occurrence 3.
    // The extra comma makes it "sale",,3, so the count place is empty and 3 returns to `extra`. A
    // range needs no guard because its words start at a fixed place.
    out.insert(words_at, 1, ',');
  }
  out += ')';
}

}  // namespace

std::string fmt_span(const Span& s) {
  std::string out;
  append_span(out, s);
  return out;
}

std::string fmt_spans_row(std::span<const Span> spans) {
  std::string out;
  internal::append_spans_row(out, spans);
  return out;
}

// An empty list prints as "spans[]", which parse_spans_row reads back as an empty list.
void internal::append_spans_row(std::string& out, std::span<const Span> spans) {
  out += "spans["sv;
  for (size_t i = 0; i < spans.size(); ++i) {
    if (i) out += ',';
    append_span(out, spans[i]);
  }
  out += ']';
}

}  // namespace pelm::doc::bl
