/*
 * Turns the text form of a paint into a Paint value and back. Reading starts at parse_paint, which
 * strips the text, finds its outer call and hands both to parse_paint_known, where the call's head
 * picks the reader. A reader gives no value for arguments it does not accept, and the text is then
 * kept as Paint::Other, so reading a paint has no failure result. Writing goes through
 * append_paint, which appends solids and gradients straight to the output and takes the other
 * kinds as strings from other_paint. The writers put the parts in a fixed order and leave out some
 * defaults, so the printed text can differ from the text that was read.
 */
#include "doc/bl/paint.h"

#include <array>

#include "doc/bl/call.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/known_call.h"
#include "doc/bl/internal/slots.h"
#include "doc/bl/internal/word_set.h"
#include "doc/bl/lex.h"
#include "doc/bl/stack.h"

namespace pelm::doc::bl {

using namespace std::string_view_literals;

using internal::same_word;
namespace {

using internal::set_flag;
using internal::set_once;

// Heads that parse_paint_known reads as shaders. They are compared with a lowercased head, so an
// entry with a capital letter would not match.
constexpr std::array<std::string_view, 7> SHADER_NAMES{"metal", "steel", "liquidmetal", "metaballs",
                                                       "irid",  "holo",  "dithering"};
// Names accepted both as a head of their own and as the first argument of "filter(...)". is_filter
// compares them with lowercased input, so they must stay in lower case.
constexpr std::array<std::string_view, 7> FILTER_NAMES{
    "dither", "duotone", "halftone", "pixelate", "posterize", "noisegrain", "coloradjust"};

// Lowers A to Z only and does not depend on the locale; other bytes, such as those of multi-byte
// UTF-8 characters, pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "o(N)" holding a bound number.
std::optional<Bound<double>> opacity_call(std::string_view arg) {
  // A wrong head and an unreadable number both come back as no value, and the callers here then
  // refuse the whole paint or stop list.
  const auto c = paren_call(arg);
  if (!c || !same_word(c->head, "o")) return std::nullopt;
  return parse_bound_num(strip(c->inner));
}

// A call with round brackets named `head` holding one plain number.
std::optional<double> number_call(const ParenCall& c) {
  // The head is not checked here: each caller has matched it before the call.
  return parse_num(c.inner);
}

// Sets a slot that may be given once; false when it was already set or the value is absent.
// `calls` holds the call of each argument, as `ArgCalls` keeps them.
std::optional<Paint> parse_gradient(std::string_view head, std::span<const std::string_view> args,
                                    std::span<const uint32_t> calls) {
  // Reads the arguments in two passes: the leading plain numbers first, then shear, keyed numbers
  // and stops in whatever order they come. One argument that fits nowhere, or a key given twice,
  // refuses the whole gradient. `calls` must run parallel to `args`, since both are read with the
  // same index.
  size_t n = 0;
  std::array<double, 4> lead{};
  // Counts the whole run of leading numbers but stores only the first four, so a fifth one cannot
  // write past `lead` and is still noticed by the count check below.
  while (n < args.size()) {
    const auto v = parse_num(args[n]);
    if (!v) break;
    if (n < 4) lead[n] = *v;
    ++n;
  }
  const bool linear = same_word(head, "linear");
  // The angle when none is given. It is printed all the same: linear(#000000,#FFFFFF) comes back
  // as linear(180,#000000,#FFFFFF).
  double angle = 180;
  std::optional<GradientPos> pos;
  // Four numbers are a position for every kind of gradient, and a single number is an angle for
  // linear only. So linear(90,...) gives n = 1 and angle 90, linear(0,0,1,1,...) gives n = 4 and a
  // position, while two, three or five numbers, or one number in a radial, are refused.
  if (n == 4) {
    pos = lead;
  } else if (linear && n == 1) {
    angle = lead[0];
  } else if (n != 0) {
    return std::nullopt;
  }
  std::optional<Shear> shear;
  std::optional<double> cx, cy, r, rx, ry, ex, ey;
  std::vector<Stop> stops;
  // Most arguments after the lead numbers are stops: one block for them, not one per doubling.
  stops.reserve(args.size() - n);
  for (size_t k = n; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    // Uses the call already found when the arguments were split, so the argument is not scanned
    // again. Calls with square brackets are dropped here and fall through to the stop reader.
    const auto known = internal::ArgCalls::piece_call(arg, calls[k]);
    if (const auto c = known && known->open == '(' ? std::optional(ParenCall{known->name, known->inner})
                                                    : std::nullopt) {
      // The shear is open to every gradient kind, takes exactly two numbers and may be given once.
      if (same_word(c->head, "w")) {
        const auto nums = parse_nums(c->inner);
        if (shear || !nums || nums->size() != 2) return std::nullopt;
        shear = Shear{(*nums)[0], (*nums)[1]};
        continue;
      }
      // Stays null when the key does not belong to this kind of gradient. For example, cx(1) in a
      // linear gradient finds no slot, is then tried as a stop colour, and refuses the gradient
      // there.
      std::optional<double>* slot = nullptr;
      if (same_word(head, "radial")) {
        if (same_word(c->head, "cx")) slot = &cx;
        if (same_word(c->head, "cy")) slot = &cy;
        if (same_word(c->head, "r")) slot = &r;
        if (same_word(c->head, "rx")) slot = &rx;
        if (same_word(c->head, "ry")) slot = &ry;
      } else if (same_word(head, "diamond")) {
        if (same_word(c->head, "cx")) slot = &cx;
        if (same_word(c->head, "cy")) slot = &cy;
        if (same_word(c->head, "ex")) slot = &ex;
        if (same_word(c->head, "ey")) slot = &ey;
      }
      if (slot) {
        if (!set_once(*slot, number_call(*c))) return std::nullopt;
        continue;
      }
      if (same_word(c->head, "stop")) {
        // Most stops are a colour and a position: those are cut at their comma.
        if (const auto two = internal::two_args_in(c->inner)) {
          // The first part may itself be a solid with an opacity: stop(solid(#000000,o(0.5)),1)
          // gives a stop with opacity 0.5 and position 1, which append_stop prints as
          // stop(#000000,1,o(0.5)).
          auto stop = parse_stop_color(two->first);
          const auto p = parse_num(two->second);
          if (!stop || !p) return std::nullopt;
          stop->pos = p;
          stops.push_back(std::move(*stop));
          continue;
        }
        // The long form is colour, position, opacity, in that order. The colour must be a bare
        // colour spec here, so a "solid(...)" cannot bring in a second opacity.
        const auto s = internal::args_in(c->inner);
        if (s.size() == 3) {
          auto color = parse_color_spec(s[0]);
          const auto p = parse_num(s[1]);
          auto o = opacity_call(s[2]);
          if (!color || !p || !o) return std::nullopt;
          stops.push_back(Stop{std::move(*color), std::move(o), p});
        } else {
          return std::nullopt;
        }
        continue;
      }
    }
    // A stop without a position: a bare colour or a "solid(...)". Calls that matched no key above
    // also end up here, which is how "tok(...)" and "solid(...)" are reached.
    auto stop = parse_stop_color(arg);
    if (!stop) return std::nullopt;
    stops.push_back(std::move(*stop));
  }
  if (linear) return Paint::Linear{angle, shear, std::move(stops), pos};
  if (same_word(head, "radial"))
    return Paint::Radial{cx, cy, r, std::move(stops), rx, ry, pos, shear};
  if (same_word(head, "diamond"))
    return Paint::Diamond{cx, cy, ex, ey, std::move(stops), pos, shear};
  // What remains is "angular" and "conic". Both give the same paint, so a conic gradient is
  // printed as "angular".
  return Paint::Angular{std::move(stops), pos, shear};
}

// The source comes first and is required; the options after it may stand in any order, each at
// most once.
std::optional<Paint> parse_image(std::span<const std::string_view> args) {
  if (args.empty() || args[0].empty()) return std::nullopt;
  ImageFill fill;
  fill.src = unquote_if_quoted(args[0]);
  // The mode is a plain value that cannot show whether it was given, so a flag catches a second
  // mode word, even a repeated "fill".
  bool mode_set = false, opacity_set = false;
  for (std::string_view arg : args.subspan(1)) {
    // Only the bare word sets the mode. "crop" as a word and "crop(...)" with numbers are separate
    // options, and one image may carry both.
    std::optional<ImageMode> mode;
    if (arg == "fill") mode = ImageMode::Fill;
    if (arg == "fit") mode = ImageMode::Fit;
    if (arg == "crop") mode = ImageMode::Crop;
    if (arg == "repeat") mode = ImageMode::Repeat;
    if (mode) {
      if (mode_set) return std::nullopt;
      fill.mode = *mode;
      mode_set = true;
      continue;
    }
    const auto c = paren_call(arg);
    if (!c) return std::nullopt;
    if (same_word(c->head, "o")) {
      const auto o = parse_bound_num(strip(c->inner));
      if (opacity_set || !o) return std::nullopt;
      // The number and its token are stored in separate fields; fmt_image joins them into one
      // bound number again.
      fill.opacity = o->value;
      fill.opacity_token = o->token;
      opacity_set = true;
    } else if (same_word(c->head, "src")) {
      if (!set_once(fill.original,
                    std::optional<std::string>(unquote_if_quoted(strip(c->inner))))) {
        return std::nullopt;
      }
    } else if (same_word(c->head, "crop")) {
      const auto nums = parse_nums(c->inner);
      // The count must be checked before the copy, because the target array holds exactly eight
      // numbers.
      if (fill.crop || !nums || nums->size() != 8) return std::nullopt;
      std::array<double, 8> crop{};
      std::copy(nums->begin(), nums->end(), crop.begin());
      fill.crop = crop;
    } else if (same_word(c->head, "scale")) {
      if (!set_once(fill.scale, number_call(*c))) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return Paint::Image{std::move(fill)};
}

// Follows the pattern of parse_image: a required source, then options in any order, with a
// repeated option refusing the paint.
std::optional<Paint> parse_motion(std::span<const std::string_view> args) {
  if (args.empty() || args[0].empty()) return std::nullopt;
  MotionFill fill;
  fill.src = unquote_if_quoted(args[0]);
  // Both "fill" and "fit" write the same bool, so a flag is needed to refuse a second one, such as
  // "fill" followed by "fit".
  bool fit_set = false;
  for (std::string_view arg : args.subspan(1)) {
    if (arg == "fill" || arg == "fit") {
      if (fit_set) return std::nullopt;
      fill.fit = arg == "fit";
      fit_set = true;
    } else if (arg == "paused") {
      if (fill.paused) return std::nullopt;
      fill.paused = true;
    } else if (arg == "once") {
      if (fill.once) return std::nullopt;
      fill.once = true;
    } else if (const auto c = paren_call(arg); c && same_word(c->head, "o")) {
      if (!set_once(fill.opacity, parse_bound_num(strip(c->inner)))) return std::nullopt;
    } else if (c && same_word(c->head, "start")) {
      // The start time is wrapped twice, as in start(sec(2)), which stores 2; a bare start(2) is
      // refused. `c` is the call found in the condition of the branch before, still in scope here.
      const auto sec = paren_call(strip(c->inner));
      if (!sec || sec->head != "sec" || !set_once(fill.start, number_call(*sec)))
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return Paint::Motion{std::move(fill)};
}

// Writes the options in a fixed order whatever order they were read in: img(a,o(0.5),fit) comes
// back as img(a,fit,o(0.5)). The fill mode is not written, so an explicit "fill" disappears.
std::string fmt_image(const ImageFill& f) {
  std::vector<std::string> items{quote_if_needed(f.src)};
  if (f.mode == ImageMode::Fit) items.push_back("fit");
  if (f.mode == ImageMode::Crop) items.push_back("crop");
  if (f.mode == ImageMode::Repeat) items.push_back("repeat");
  if (f.opacity)
    items.push_back("o(" + fmt_bound_num(Bound<double>{*f.opacity, f.opacity_token}) + ")");
  if (f.crop) items.push_back("crop(" + fmt_nums(std::span<const double>(*f.crop)) + ")");
  if (f.scale) items.push_back("scale(" + fmt_num(*f.scale) + ")");
  if (f.original) items.push_back("src(" + quote_if_needed(*f.original) + ")");
  return "img(" + join_args(items) + ")";
}

// Writes "fit" but not "fill", and puts the start time back inside "sec(...)", the only form that
// parse_motion reads.
std::string fmt_motion(const MotionFill& f) {
  std::vector<std::string> items{quote_if_needed(f.src)};
  if (f.fit) items.push_back("fit");
  if (f.opacity) items.push_back("o(" + fmt_bound_num(*f.opacity) + ")");
  if (f.start) items.push_back("start(sec(" + fmt_num(*f.start) + "))");
  if (f.paused) items.push_back("paused");
  if (f.once) items.push_back("once");
  return "motion(" + join_args(items) + ")";
}

using GradientKeys = std::span<const std::pair<std::string_view, std::optional<double>>>;

// "head(" then the angle (when given), the position numbers, the shear, the keyed numbers and the
// stops, separated by commas, then ")".
void append_gradient(std::string& out, std::string_view head, const double* angle,
                     const std::optional<GradientPos>& pos, const std::optional<Shear>& shear,
                     GradientKeys keys, const std::vector<Stop>& stops) {
  // The numbers must come before the other parts, as parse_gradient takes an angle or a position
  // only from the start of the list. A caller passes an angle or a position, not both: together
  // they would make five leading numbers, which do not read back.
  out += head;
  out += '(';
  bool first = true;
  // Called before each part, so a comma appears only between parts that are really written,
  // whichever of them are absent.
  const auto sep = [&] {
    if (!first) out += ',';
    first = false;
  };
  if (angle) {
    sep();
    internal::append_num(out, *angle);
  }
  if (pos) {
    for (double v : *pos) {
      sep();
      internal::append_num(out, v);
    }
  }
  if (shear) {
    sep();
    out += "w("sv;
    internal::append_num(out, shear->first);
    out += ',';
    internal::append_num(out, shear->second);
    out += ')';
  }
  // The keys are written in the order the caller lists them, and those without a value are
  // skipped.
  for (const auto& [key, value] : keys) {
    if (!value) continue;
    sep();
    out += key;
    out += '(';
    internal::append_num(out, *value);
    out += ')';
  }
  for (const Stop& s : stops) {
    sep();
    internal::append_stop(out, s);
  }
  out += ')';
}

}  // namespace

// Ignores ASCII case, so "Dither" counts as a filter.
bool is_filter(std::string_view name) {
  const std::string l = lower(name);
  for (auto f : FILTER_NAMES) {
    if (l == f) return true;
  }
  return false;
}

// A loose test on form alone: a colour, a call with round brackets whose head is an identifier, or
// a single identifier. It does not check that the head is known or its arguments are good, so true
// does not mean that parse_paint gives something other than Paint::Other.
bool looks_like_paint(std::string_view text) {
  const std::string_view t = strip(text);
  if (parse_color_spec(t)) return true;
  if (const auto c = paren_call(t)) return is_ident(c->head);
  return is_ident(t);
}

// Takes a colour and at most one opacity, in that order. A second argument that is not a readable
// "o(...)" refuses the whole list instead of being ignored.
std::optional<SolidArgs> parse_solid_args(std::span<const std::string_view> args) {
  if (args.empty() || args.size() > 2) return std::nullopt;
  auto color = parse_color_spec(args[0]);
  if (!color) return std::nullopt;
  std::optional<Bound<double>> opacity;
  if (args.size() == 2) {
    opacity = opacity_call(args[1]);
    if (!opacity) return std::nullopt;
  }
  return SolidArgs{std::move(*color), std::move(opacity)};
}

std::string fmt_solid(const ColorSpec& color, const std::optional<Bound<double>>& opacity) {
  std::string out;
  internal::append_solid(out, color, opacity);
  return out;
}

void internal::append_solid(std::string& out, const ColorSpec& color,
                            const std::optional<Bound<double>>& opacity) {
  // Without an opacity the bare colour is enough, so solid(#112233) is printed as #112233. Only a
  // solid with an opacity needs the call around it.
  if (!opacity) {
    append_color_spec(out, color);
    return;
  }
  out += "solid("sv;
  append_color_spec(out, color);
  out += ",o("sv;
  append_bound_num(out, *opacity);
  out += "))"sv;
}

// Leaves the position empty in both forms; parse_gradient fills it in for "stop(...)", and
// append_stop takes an empty position as the sign for the short form.
std::optional<Stop> parse_stop_color(std::string_view text) {
  const std::string_view t = strip(text);
  if (auto spec = parse_color_spec(t)) return Stop{std::move(*spec), std::nullopt, std::nullopt};
  const auto c = paren_call(t);
  if (!c || !same_word(c->head, "solid")) return std::nullopt;
  const auto pieces = internal::args_in(c->inner);
  auto args = parse_solid_args(std::span<const std::string_view>(pieces.begin(), pieces.size()));
  if (!args) return std::nullopt;
  return Stop{std::move(args->color), std::move(args->opacity), std::nullopt};
}

std::string fmt_stop(const Stop& stop) {
  std::string out;
  internal::append_stop(out, stop);
  return out;
}

void internal::append_stop(std::string& out, const Stop& stop) {
  // Without a position the stop is written as a paint of its own, a bare colour or "solid(...)",
  // which parse_stop_color reads back.
  if (!stop.pos) {
    append_solid(out, stop.color, stop.opacity);
    return;
  }
  out += "stop("sv;
  append_color_spec(out, stop.color);
  out += ',';
  append_num(out, *stop.pos);
  // The opacity goes last, matching the three-part form that parse_gradient expects.
  if (stop.opacity) {
    out += ",o("sv;
    append_bound_num(out, *stop.opacity);
    out += ')';
  }
  out += ')';
}

// Sorts the arguments into colours, named values and flags without checking which names the shader
// knows or whether one is repeated. An argument of no such form refuses the shader.
std::optional<ShaderPaint> parse_shader(std::string_view head,
                                        std::span<const std::string_view> args) {
  ShaderPaint shader{std::string(head), {}, {}, {}};
  for (std::string_view arg : args) {
    // Colours must be tried first: "tok(a)" and "solid(...)" are also calls with an identifier as
    // head and would otherwise be stored as parameters.
    if (auto stop = parse_stop_color(arg)) {
      shader.colors.push_back(std::move(*stop));
    } else if (const auto c = paren_call(arg); c && is_ident(c->head)) {
      // The value is kept as stripped text and not read as a number, so it prints back just as it
      // was written.
      shader.params.emplace_back(std::string(c->head), std::string(strip(c->inner)));
    } else if (is_ident(arg)) {
      shader.flags.emplace_back(arg);
    } else {
      return std::nullopt;
    }
  }
  return shader;
}

// Writes all colours, then all parameters, then all flags. The order inside each group is kept,
// but not the way the groups were mixed in the text.
std::string fmt_shader(const ShaderPaint& shader) {
  std::vector<std::string> items;
  for (const Stop& s : shader.colors) items.push_back(fmt_solid(s.color, s.opacity));
  for (const auto& [k, v] : shader.params) items.push_back(k + "(" + v + ")");
  for (const auto& f : shader.flags) items.push_back(f);
  return shader.head + "(" + join_args(items) + ")";
}

// Adds the position numbers and the shear as separate list items, in the same order as
// append_gradient writes them.
void placement(std::vector<std::string>& out, const std::optional<GradientPos>& pos,
               const std::optional<Shear>& shear) {
  if (pos) {
    for (double v : *pos) out.push_back(fmt_num(v));
  }
  if (shear) out.push_back("w(" + fmt_num(shear->first) + "," + fmt_num(shear->second) + ")");
}

Paint parse_paint(std::string_view text) {
  const std::string_view t = strip(text);
  return internal::parse_paint_known(t, call(t));
}

// Expects text that is already stripped, together with the result of `call` for that same text, so
// a caller that knows the call need not have it found again.
Paint internal::parse_paint_known(std::string_view t, const std::optional<Call>& c) {
  // Must come before the call is looked at, because a colour such as "tok(a)" is a call too.
  if (auto spec = parse_color_spec(t)) return Paint::Solid{std::move(*spec), std::nullopt};
  if (same_word(t, "glass")) return Paint::Glass{};
  // Only round brackets make a paint call. Text such as "f[a]" skips the readers and is kept whole
  // at the end.
  const auto pc = c && c->open == '(' ? std::optional(ParenCall{c->name, c->inner}) : std::nullopt;
  if (pc) {
    const std::string_view head = pc->head;
    const auto split = internal::args_calls_in(pc->inner);
    const internal::Pieces& args = split.args;
    // Stays empty when the head is unknown or its reader refuses the arguments; both cases then
    // share the fallback below.
    std::optional<Paint> read;
    if (same_word(head, "solid")) {
      if (auto s = parse_solid_args(args))
        read = Paint::Solid{std::move(s->color), std::move(s->opacity)};
    } else if (same_word(head, "blur")) {
      if (args.size() == 1) {
        if (const auto r = parse_num(args[0])) read = Paint::BackgroundBlur{*r};
      }
    } else if (same_word(head, "inner")) {
      read = Paint::InnerShadow{parse_effect_params(args)};
    } else if (same_word(head, "glow")) {
      read = Paint::InnerGlow{parse_effect_params(args)};
    } else if (same_word(head, "glass")) {
      read = Paint::Glass{raw_args(pc->inner)};
    } else if (same_word(head, "img")) {
      read = parse_image(args);
    } else if (same_word(head, "motion")) {
      read = parse_motion(args);
    } else if (same_word(head, "filter")) {
      // The filter's name becomes the head of the shader, so filter(dither,x) is printed as
      // dither(x), which the shader branch below reads to the same paint.
      if (!args.empty() && is_filter(args[0])) {
        if (auto s = parse_shader(args[0], std::span(args).subspan(1)))
          read = Paint::Shader{std::move(*s)};
      }
    } else if (same_word(head, "linear") || same_word(head, "radial") ||
               same_word(head, "angular") || same_word(head, "conic") ||
               same_word(head, "diamond")) {
      read = parse_gradient(head, args, std::span<const uint32_t>(split.calls.begin(), split.calls.size()));
    } else {
      // Shader heads match in any ASCII case, but the head is stored as written: Metal(#112233) is
      // a shader and prints with its capital letter.
      const std::string l = lower(head);
      bool shader = is_filter(l);
      for (auto name : SHADER_NAMES) shader = shader || l == name;
      if (shader) {
        if (auto s = parse_shader(head, args)) read = Paint::Shader{std::move(*s)};
      }
    }
    if (read) return std::move(*read);
    // Keeps a call that could not be read. For example, blur(x) has no number, so it becomes the
    // head "blur" with its raw arguments. A call with an empty head, such as "(a)", goes on to the
    // last line and is stored whole as the head.
    if (!pc->head.empty()) return Paint::Other{std::string(pc->head), raw_args(pc->inner)};
  }
  return Paint::Other{std::string(t), {}};
}

std::string fmt_paint(const Paint& paint) {
  std::string out;
  internal::append_paint(out, paint);
  return out;
}

namespace {
std::string other_paint(const Paint& paint);
}  // namespace

// Appends to what `out` already holds, so callers can build a longer text in one string.
void internal::append_paint(std::string& out, const Paint& paint) {
  using P = Paint;
  using Key = std::pair<std::string_view, std::optional<double>>;
  if (const auto* p = paint.get_if<P::Solid>()) return append_solid(out, p->color, p->opacity);
  // A position replaces the angle. Passing a null angle then keeps the number count at four, which
  // is what parse_gradient needs to see a position.
  if (const auto* p = paint.get_if<P::Linear>())
    return append_gradient(out, "linear", p->pos ? nullptr : &p->angle, p->pos, p->shear, {}, p->stops);
  if (const auto* p = paint.get_if<P::Radial>()) {
    // The array order is the printing order; keys that were not given hold no value and are
    // skipped by append_gradient.
    const std::array<Key, 5> keys{
        {{"cx", p->cx}, {"cy", p->cy}, {"r", p->r}, {"rx", p->rx}, {"ry", p->ry}}};
    return append_gradient(out, "radial", nullptr, p->pos, p->shear, keys, p->stops);
  }
  if (const auto* p = paint.get_if<P::Angular>())
    return append_gradient(out, "angular", nullptr, p->pos, p->shear, {}, p->stops);
  if (const auto* p = paint.get_if<P::Diamond>()) {
    const std::array<Key, 4> keys{{{"cx", p->cx}, {"cy", p->cy}, {"ex", p->ex}, {"ey", p->ey}}};
    return append_gradient(out, "diamond", nullptr, p->pos, p->shear, keys, p->stops);
  }
  out += other_paint(paint);
}

namespace {

// The paints that are neither solid nor gradients.
std::string other_paint(const Paint& paint) {
  using P = Paint;
  if (const auto* p = paint.get_if<P::Image>()) return fmt_image(p->fill);
  if (const auto* p = paint.get_if<P::BackgroundBlur>()) return "blur(" + fmt_num(p->radius) + ")";
  if (const auto* p = paint.get_if<P::InnerShadow>())
    return "inner(" + fmt_effect_params(p->params) + ")";
  if (const auto* p = paint.get_if<P::InnerGlow>())
    return "glow(" + fmt_effect_params(p->params) + ")";
  if (const auto* p = paint.get_if<P::Glass>()) {
    // Without arguments the bare word is written, with no empty brackets.
    return p->args.empty() ? "glass" : "glass(" + fmt_raw_args(p->args) + ")";
  }
  if (const auto* p = paint.get_if<P::Other>()) {
    // Text that was stored whole has no arguments and is written as it stands.
    return p->args.empty() ? p->head : p->head + "(" + fmt_raw_args(p->args) + ")";
  }
  if (const auto* p = paint.get_if<P::Motion>()) return fmt_motion(p->fill);
  // The result of get_if is used without a test, so a shader must be the only kind left at this
  // point. A new kind of paint needs its own branch above or in append_paint.
  return fmt_shader(paint.get_if<P::Shader>()->shader);
}

}  // namespace

}  // namespace pelm::doc::bl
