/*
 * Turns the head word of a row into a HeadResult and writes an ElementKind back as head text.
 * Reading tries the bare shape words first, then the call the word forms; a head that neither
 * accepts is kept as `Other` with its text, so reading a head has no failure result. Auto layout
 * arguments are gathered one by one in an AutoLayoutPatch, which is then applied to a default
 * AutoLayout. Writing gives one fixed spelling per kind, whichever spelling was read. The
 * functions at the end reread the head text stored in an embedded instance through the same
 * parser.
 */
#include "doc/bl/kind.h"

#include <array>

#include "doc/bl/call.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/known_call.h"
#include "doc/bl/component.h"
#include "doc/bl/lex.h"
#include "doc/bl/refs.h"
#include "doc/bl/text.h"
#include "doc/bl/vector.h"

namespace pelm::doc::bl {

using namespace std::string_view_literals;
namespace {

// A word's position is the number of its Align value: parse_align casts the index to the enum and
// fmt_align indexes with it, so this order must follow the enum's. "sb", at index 3, reads as
// static_cast<Align>(3).
constexpr std::array<std::string_view, 6> ALIGN_WORDS{"s", "c", "e", "sb", "sa", "se"};

// The arguments of a call, trimmed; a single empty argument counts as none. Held inline: heads are
// read once per row.
internal::Pieces trimmed_args(std::string_view inner) {
  return internal::args_in(inner);
}

// Up to four bound numbers, as "pad(...)" and "g(...)" take them, held in place; more than four is
// nothing, since neither takes more.
struct BoundNums {
  // Only the first `count` items have been read, and operator[] does not check its index, so
  // callers look at size() first.
  std::array<Bound<double>, 4> items;
  size_t count = 0;
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const Bound<double>& operator[](size_t i) const { return items[i]; }
};

// One argument that is not a bound number refuses the whole list. An empty or blank text is not
// refused but gives a list of size 0, so the callers decide about "pad()" and "g()" themselves.
std::optional<BoundNums> bound_nums(std::string_view inner) {
  const auto args = trimmed_args(inner);
  // Tested before the loop because `items` has four places and the loop writes without a bound
  // check of its own.
  if (args.size() > 4) return std::nullopt;
  BoundNums out;
  for (std::string_view a : args) {
    auto b = parse_bound_num(a);
    if (!b) return std::nullopt;
    out.items[out.count++] = std::move(*b);
  }
  return out;
}

// A vector mask is held as a Mask without a mode, the same value a plain "mask" gives, so
// "mask(vector)" is written back as "mask".
std::optional<ElementKind> mask_kind(std::string_view word) {
  if (word == "alpha") return ElementKind::Mask{MaskMode::Alpha};
  if (word == "luminance") return ElementKind::Mask{MaskMode::Luminance};
  if (word == "vector") return ElementKind::Mask{};
  return std::nullopt;
}

// The letter and the full word are both read, but bool_word gives only the full one: "bool(u)" is
// written as "bool(union)".
std::optional<BoolOp> bool_op(std::string_view word) {
  if (word == "u" || word == "union") return BoolOp::Union;
  if (word == "s" || word == "subtract") return BoolOp::Subtract;
  if (word == "i" || word == "intersect") return BoolOp::Intersect;
  if (word == "x" || word == "exclude") return BoolOp::Exclude;
  return std::nullopt;
}

std::string_view bool_word(BoolOp op) {
  switch (op) {
    case BoolOp::Union:
      return "union";
    case BoolOp::Subtract:
      return "subtract";
    case BoolOp::Intersect:
      return "intersect";
    case BoolOp::Exclude:
      return "exclude";
  }
  // Reached only when `op` holds a value outside the four cases.
  return "union";
}

// The payload of the named call, or nothing when its arguments are refused.
std::optional<HeadResult> read_call(std::string_view name, std::string_view inner) {
  // An unknown name and a known name with refused arguments both give nothing. parse_head treats
  // them alike and keeps name and arguments as `Other`.
  HeadResult r;
  if (name == "v") {
    auto network = parse_vector(inner);
    if (!network) return std::nullopt;
    r.kind = ElementKind::Vector{std::move(*network)};
  } else if (name == "t") {
    auto style = parse_text(inner);
    if (!style) return std::nullopt;
    r.kind = ElementKind::Text{std::move(*style)};
  } else if (name == "al") {
    auto al = parse_auto_layout(inner);
    if (!al) return std::nullopt;
    r.kind = ElementKind::AutoLayout{std::move(*al)};
  } else if (name == "arc") {
    auto arc = parse_arc(inner);
    if (!arc) return std::nullopt;
    // Start and sweep travel beside the kind, which is an ordinary Circle and prints as "c". A
    // caller that keeps only `kind` loses the arc.
    r.arc = std::pair{arc->start, arc->sweep};
    r.kind = ElementKind::Circle{};
  } else if (name == "svg") {
    // The source is stored untrimmed because fmt_kind puts it back between the same brackets. Only
    // a wholly empty one is refused; a single space counts as source.
    if (inner.empty()) return std::nullopt;
    r.kind = ElementKind::Svg{std::string(inner)};
  } else if (name == "mask") {
    auto mask = mask_kind(strip(inner));
    if (!mask) return std::nullopt;
    r.kind = std::move(*mask);
  } else if (name == "bool") {
    auto op = bool_op(strip(inner));
    if (!op) return std::nullopt;
    r.kind = ElementKind::Boolean{*op};
  } else if (name == "line") {
    auto line = parse_line(inner);
    if (!line) return std::nullopt;
    r.kind = ElementKind::Line{std::move(*line)};
  } else if (name == "inst") {
    auto inst = parse_instance(inner);
    if (!inst) return std::nullopt;
    r.kind = ElementKind::Instance{std::move(*inst)};
  } else if (name == "undo" || name == "redo" || name == "delete" || name == "ungroup") {
    auto directive = parse_row_directive(name, inner);
    if (!directive) return std::nullopt;
    r.kind = ElementKind::Directive{std::move(*directive)};
  } else if (name == "clone") {
    const auto args = trimmed_args(inner);
    // Besides refusing extra targets, this keeps args[0] in range: "clone()" splits into no
    // arguments at all.
    if (args.size() != 1) return std::nullopt;
    auto target = parse_target(args[0]);
    if (!target) return std::nullopt;
    r.kind = ElementKind::Clone{std::move(*target)};
  } else {
    return std::nullopt;
  }
  return r;
}

}  // namespace

// Copies both texts, so the kind does not depend on the buffer the views point into. With an empty
// body fmt_kind writes the head alone.
ElementKind other_kind(std::string_view head, std::string_view body) {
  return ElementKind::Other{std::pair{std::string(head), std::string(body)}};
}

// Serves bare words and call names alike, so "rectangle" and "rectangle(40,20)" reach the same
// kind. The long spellings are only read; writing uses "r", "c", "fr" and "gr".
std::optional<ElementKind> shape_word(std::string_view word) {
  if (word == "r" || word == "rectangle") return ElementKind::Rect{};
  if (word == "c" || word == "circle") return ElementKind::Circle{};
  if (word == "fr" || word == "frame") return ElementKind::Frame{};
  if (word == "gr" || word == "group") return ElementKind::Group{};
  return std::nullopt;
}

namespace {

// `parse_head`, with the word's call when the caller has found it.
HeadResult head_of_word(std::string_view text, const std::optional<Call>* known) {
  // A trailing "()" is set aside for the shape words and "mask" only.
  const std::string_view bare = text.ends_with("()") ? text.substr(0, text.size() - 2) : text;
  // `bare` serves these two tests alone. The steps below need the untouched text, since "al()"
  // must still be seen as a call with empty arguments.
  if (auto shape = shape_word(bare)) return HeadResult{.kind = std::move(*shape)};
  if (bare == "mask") return HeadResult{.kind = ElementKind::Mask{}};

  // A null `known` means the call has yet to be looked for. A pointer to an empty optional means
  // the word is known to form no call, and it is not walked again.
  const auto c = known ? *known : call(text);
  if (!c || c->open != '(') return HeadResult{.kind = other_kind(text, "")};
  if (auto shape = shape_word(c->name)) {
    // "r(40,20)": a size shorthand of one or two dimensions.
    const auto args = trimmed_args(c->inner);
    // With one argument, back() is args[0], so "r(40)" is 40 by 40 and "r(40,20)" is 40 by 20.
    // Another count, or a dimension that does not read, falls through to read_call, which knows no
    // shape names: "r(1,2,3)" ends as `Other` with head "r" and body "1,2,3".
    if (args.size() == 1 || args.size() == 2) {
      auto w = parse_dim(args[0]);
      auto h = parse_dim(args.back());
      if (w && h)
        return HeadResult{.size = Size{.w = std::move(*w), .h = std::move(*h)},
                          .kind = std::move(*shape)};
    }
  }
  if (auto r = read_call(c->name, c->inner)) return std::move(*r);
  return HeadResult{.kind = other_kind(c->name, c->inner)};
}

}  // namespace

HeadResult parse_head(std::string_view text) {
  return head_of_word(text, nullptr);
}

HeadResult internal::parse_head_known(std::string_view text, const std::optional<Call>& c) {
  return head_of_word(text, &c);
}

// parse_head gives the same result for "r" and "r()", so the brackets have to be noted separately;
// append_kind_head puts them back through `empty_parens`. The length test refuses a lone "()".
bool has_empty_parens(std::string_view text) {
  return text.size() >= 3 && text.ends_with("()") && is_ident(text.substr(0, text.size() - 2));
}

std::optional<Align> parse_align(std::string_view word) {
  for (size_t i = 0; i < ALIGN_WORDS.size(); ++i) {
    if (word == ALIGN_WORDS[i]) return static_cast<Align>(i);
  }
  return std::nullopt;
}

std::string_view fmt_align(Align align) {
  const auto i = static_cast<size_t>(align);
  // A value past the table prints as "s" instead of indexing outside it.
  return i < ALIGN_WORDS.size() ? ALIGN_WORDS[i] : ALIGN_WORDS[0];
}

// Each setting may be given once, and a repeat is refused even with the same value, so a second
// "h" gives false. Refusals come before anything is stored: a false result leaves the patch as it
// was.
bool apply_al_arg(AutoLayoutPatch& patch, std::string_view arg) {
  if (arg == "wrap") {
    if (patch.wrap) return false;
    patch.wrap = true;
    return true;
  }
  if (arg == "h" || arg == "v") {
    if (patch.direction) return false;
    patch.direction = arg == "h" ? Axis::Horizontal : Axis::Vertical;
    return true;
  }
  const auto c = call(arg);
  if (!c || c->open != '(') return false;
  if (c->name == "pad") {
    if (patch.padding) return false;
    auto v = bound_nums(c->inner);
    if (!v) return false;
    // One value serves all four sides, and two alternate: "pad(8,16)" becomes 8, 16, 8, 16. No
    // values, or three, are refused.
    switch (v->size()) {
      case 1:
        patch.padding = Padding{(*v)[0], (*v)[0], (*v)[0], (*v)[0]};
        return true;
      case 2:
        patch.padding = Padding{(*v)[0], (*v)[1], (*v)[0], (*v)[1]};
        return true;
      case 4:
        patch.padding = Padding{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
        return true;
      default:
        return false;
    }
  }
  if (c->name == "g") {
    if (patch.gap) return false;
    auto v = bound_nums(c->inner);
    // An empty list must be refused here because the next line reads item 0. "g(8)" leaves
    // cross_gap alone; "g(8,4)" sets both.
    if (!v || v->empty() || v->size() > 2) return false;
    patch.gap = (*v)[0];
    if (v->size() == 2) patch.cross_gap = (*v)[1];
    return true;
  }
  if (c->name == "x" || c->name == "y") {
    // The name picks the slot, so both axes share the once-only rule without blocking each other.
    auto& slot = c->name == "x" ? patch.align_x : patch.align_y;
    const auto args = trimmed_args(c->inner);
    if (slot || args.size() != 1) return false;
    auto a = parse_align(args[0]);
    if (!a) return false;
    slot = *a;
    return true;
  }
  return false;
}

// Gathering in a patch is what catches repeats, since it records which settings were given. One
// refused argument refuses the whole list: "al(h,v)" yields nothing here, and parse_head keeps it
// as `Other` with body "h,v".
std::optional<AutoLayout> parse_auto_layout(std::string_view args) {
  AutoLayoutPatch patch;
  for (std::string_view a : trimmed_args(args)) {
    if (!apply_al_arg(patch, a)) return std::nullopt;
  }
  AutoLayout al;
  patch.apply_to(al);
  return al;
}

namespace {

// "pad(top,right,bottom,left)", shortened to "pad(top,right)" when top and bottom and right and
// left print the same, and to "pad(top)" when all four do. The four are written in place and the
// repeated ones dropped again, so no text is made on the side.
void append_padding(std::string& out, const Padding& p) {
  out += "pad("sv;
  // `top` marks the first value itself, while `right`, `bottom` and `left` mark the comma before
  // theirs. For 8, 16, 8, 16 in an empty buffer the offsets are 4, 5, 8 and 10, and cutting at 8
  // leaves "pad(8,16".
  const size_t top = out.size();
  internal::append_bound_num(out, p.top);
  const size_t right = out.size();
  out += ',';
  internal::append_bound_num(out, p.right);
  const size_t bottom = out.size();
  out += ',';
  internal::append_bound_num(out, p.bottom);
  const size_t left = out.size();
  out += ',';
  internal::append_bound_num(out, p.left);
  // The views are taken after the last append, because growing the string may move its characters
  // and leave earlier views dangling.
  const std::string_view all = out;
  const std::string_view t = all.substr(top, right - top);
  const std::string_view r = all.substr(right + 1, bottom - right - 1);
  const std::string_view b = all.substr(bottom + 1, left - bottom - 1);
  const std::string_view l = all.substr(left + 1);
  if (t == r && r == b && b == l) {
    out.resize(right);
  } else if (t == b && r == l) {
    out.resize(bottom);
  }
  out += ')';
}

}  // namespace

std::string fmt_padding(const Padding& p) {
  std::string out;
  append_padding(out, p);
  return out;
}

namespace {

// The parts of an auto layout after its direction, in print order, each handed to `add`.
template <class Add>
void al_parts(Add&& add, bool wrap, const std::optional<Align>& x, const std::optional<Align>& y,
              const std::optional<Bound<double>>& gap,
              const std::optional<Bound<double>>& cross_gap,
              const std::optional<Padding>& padding) {
  // append_auto_layout writes these parts in the same order with code of its own, so a setting
  // added or moved here must change there too.
  if (wrap) add("wrap");
  if (x) add("x(" + std::string(fmt_align(*x)) + ")");
  if (y) add("y(" + std::string(fmt_align(*y)) + ")");
  if (gap) {
    std::string g = "g(" + fmt_bound_num(*gap);
    if (cross_gap) g += "," + fmt_bound_num(*cross_gap);
    add(g + ")");
  }
  if (padding) add(fmt_padding(*padding));
}

}  // namespace

namespace {

// The same text as `al_parts` gives, written straight into `out` (this is the head of every auto
// layout row the canonical printer writes).
void append_auto_layout(std::string& out, const AutoLayout& al) {
  // The direction is written even when it is the default, so each later part can simply start with
  // a comma.
  out += al.direction == Axis::Horizontal ? "al(h" : "al(v";
  if (al.wrap) out += ",wrap"sv;
  if (al.align_x) {
    out += ",x("sv;
    out += fmt_align(*al.align_x);
    out += ')';
  }
  if (al.align_y) {
    out += ",y("sv;
    out += fmt_align(*al.align_y);
    out += ')';
  }
  // The cross gap is the second number of "g(...)" and cannot be written without the first, so it
  // appears only inside this branch.
  if (al.gap) {
    out += ",g("sv;
    internal::append_bound_num(out, *al.gap);
    if (al.cross_gap) {
      out += ',';
      internal::append_bound_num(out, *al.cross_gap);
    }
    out += ')';
  }
  if (al.padding) {
    out += ',';
    append_padding(out, *al.padding);
  }
  out += ')';
}

}  // namespace

std::string fmt_auto_layout(const AutoLayout& al) {
  std::string out;
  append_auto_layout(out, al);
  return out;
}

std::vector<std::string> fmt_al_patch_args(const AutoLayoutPatch& patch) {
  std::vector<std::string> parts;
  // A patch may leave the direction open, unlike a full layout; then no part is written for it.
  if (patch.direction) parts.emplace_back(*patch.direction == Axis::Horizontal ? "h" : "v");
  // The parts arrive as views, some of them of temporaries that end with the `add` call, so the
  // lambda copies each into a string of its own.
  al_parts([&parts](std::string_view part) { parts.emplace_back(part); }, patch.wrap, patch.align_x,
           patch.align_y, patch.gap, patch.cross_gap, patch.padding);
  return parts;
}

std::string fmt_kind(const ElementKind& kind, bool typography_inline) {
  return std::visit(
      [&](const auto& k) -> std::string {
        using K = std::remove_cvref_t<decltype(k)>;
        // The final branch takes whatever alternative is left and reads `k.directive`, so a new
        // kind without that member does not compile until it has a branch.
        if constexpr (std::is_same_v<K, ElementKind::Frame>) {
          return "fr";
        } else if constexpr (std::is_same_v<K, ElementKind::Group>) {
          return "gr";
        } else if constexpr (std::is_same_v<K, ElementKind::AutoLayout>) {
          return fmt_auto_layout(*k.layout);
        } else if constexpr (std::is_same_v<K, ElementKind::Rect>) {
          return "r";
        } else if constexpr (std::is_same_v<K, ElementKind::Circle>) {
          return "c";
        } else if constexpr (std::is_same_v<K, ElementKind::Text>) {
          return fmt_text(*k.style, typography_inline);
        } else if constexpr (std::is_same_v<K, ElementKind::Vector>) {
          return fmt_vector(*k.network);
        } else if constexpr (std::is_same_v<K, ElementKind::Svg>) {
          return "svg(" + *k.source + ")";
        } else if constexpr (std::is_same_v<K, ElementKind::Mask>) {
          if (!k.mode) return "mask";
          return *k.mode == MaskMode::Alpha ? "mask(alpha)" : "mask(luminance)";
        } else if constexpr (std::is_same_v<K, ElementKind::Boolean>) {
          return "bool(" + std::string(bool_word(k.op)) + ")";
        } else if constexpr (std::is_same_v<K, ElementKind::Other>) {
          return k.body().empty() ? k.head() : k.head() + "(" + k.body() + ")";
        } else if constexpr (std::is_same_v<K, ElementKind::Line>) {
          return fmt_line(*k.spec);
        } else if constexpr (std::is_same_v<K, ElementKind::Instance>) {
          return fmt_instance(*k.instance);
        } else if constexpr (std::is_same_v<K, ElementKind::Clone>) {
          return "clone(" + fmt_target(*k.target) + ")";
        } else {
          return fmt_row_directive(*k.directive);
        }
      },
      kind.v);
}

std::string fmt_kind_head(const ElementKind& kind, bool typography_inline, bool empty_parens) {
  std::string head;
  internal::append_kind_head(head, kind, typography_inline, empty_parens);
  return head;
}

void internal::append_kind_head(std::string& out, const ElementKind& kind, bool typography_inline,
                                bool empty_parens) {
  // `out` may already hold earlier text of the row, whose brackets must not count in the test at
  // the end.
  const size_t start = out.size();
  if (const auto* t = kind.get_if<ElementKind::Text>()) {
    append_text(out, *t->style, typography_inline);
  } else if (const auto* v = kind.get_if<ElementKind::Vector>()) {
    append_vector(out, *v->network);
  } else if (kind.is<ElementKind::Rect>()) {
    out += 'r';
  } else if (kind.is<ElementKind::Frame>()) {
    out += "fr"sv;
  } else if (kind.is<ElementKind::Circle>()) {
    out += 'c';
  } else if (kind.is<ElementKind::Group>()) {
    out += "gr"sv;
  } else if (const auto* al = kind.get_if<ElementKind::AutoLayout>()) {
    append_auto_layout(out, *al->layout);
  } else if (const auto* l = kind.get_if<ElementKind::Line>()) {
    append_line(out, *l->spec);
  } else if (const auto* i = kind.get_if<ElementKind::Instance>()) {
    append_instance(out, *i->instance);
  } else {
    // The remaining kinds, such as Svg, Mask and `Other`, have no append form here and go through
    // a temporary string.
    out += fmt_kind(kind, typography_inline);
  }
  // Only a head without a bracket gets the pair: "mask" becomes "mask()", while "mask(alpha)"
  // stays as it is.
  if (empty_parens && std::string_view(out).substr(start).find_first_of("([") == std::string_view::npos)
    out += "()"sv;
}

namespace {

// The stored head of an embedded instance: the first of its extra arguments.
const RawArg* embedded_head(const Instance& instance) {
  // The result points into `embed_extra`, so it holds only while the instance lives and that list
  // is unchanged.
  if (!instance.embedded || instance.embed_extra.empty()) return nullptr;
  return &instance.embed_extra.front();
}

}  // namespace

std::optional<AutoLayout> instance_auto_layout(const Instance& instance) {
  const RawArg* head = embedded_head(instance);
  // The prefix test spares parsing other heads but does not settle the matter: "al(h,v)" passes it
  // and still parses to `Other`, so the kind is checked afterwards.
  if (head == nullptr || !head->text.starts_with("al(")) return std::nullopt;
  HeadResult r = parse_head(head->text);
  if (const auto* al = r.kind.get_if<ElementKind::AutoLayout>()) return *al->layout;
  return std::nullopt;
}

std::optional<ElementKind> instance_parent_kind(const Instance& instance) {
  const RawArg* head = embedded_head(instance);
  if (head == nullptr) return std::nullopt;
  HeadResult r = parse_head(head->text);
  // Text kept only as `Other` and directives name no parent kind. For a head such as "r(40,20)"
  // the kind is returned and the size is dropped.
  if (r.kind.is<ElementKind::Other>() || r.kind.is<ElementKind::Directive>()) return std::nullopt;
  return std::move(r.kind);
}

bool lays_out_flow(const Element& element) {
  if (element.kind.is<ElementKind::AutoLayout>()) return true;
  if (const auto* inst = element.kind.get_if<ElementKind::Instance>()) {
    const RawArg* head = embedded_head(*inst->instance);
    // The prefix alone decides, without reading the arguments, so a caller that needs the layout
    // must still check what instance_auto_layout returns.
    return head != nullptr && head->text.starts_with("al(");
  }
  return false;
}

}  // namespace pelm::doc::bl
