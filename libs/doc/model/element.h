// Element: one node of a page, and one Blueprint row: its kind (the row head), every property a
// row can carry, its children, and, when read from text, what is needed to print it back exactly
// as written. The same record carries an authoring row of the design agent (relative changes,
// stack edits, placement directives, override target).
//
// Trees can be very deep, so nothing here recurses: walks, search, counting, copying, comparing
// and destruction keep their own work lists on the heap.
//
//   Element card(Id{1}, ElementKind::Frame{});
//   card.children.push_back(Element(Id{2}, ElementKind::Rect{}));
//   card.walk([](const Element& e) { ... });             // pre-order
//   const Element* r = find_in(page.roots, Id{2});
//   card.edit([](Element& e) { e.rare.mut().rotation = 45.0; });  // marks it for canonical printing
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "doc/model/authoring.h"
#include "doc/model/auto_layout.h"
#include "doc/model/component.h"
#include "doc/model/id.h"
#include "doc/model/key_list.h"
#include "doc/model/line.h"
#include "doc/model/paint.h"
#include "doc/model/record.h"
#include "doc/model/shape.h"
#include "doc/model/target.h"
#include "doc/model/text_style.h"
#include "doc/model/vector.h"

namespace pelm::doc {

// What an element is, with the kind's own payload. The case names are also the kinds'
// diagnostic names. Payloads sit behind `Box`, so that an ElementKind is a pointer and a tag and
// an Element stays small.
struct ElementKindCases {
  struct Frame : Unit<"Frame"> {};
  struct Group : Unit<"Group"> {};
  struct AutoLayout {
    Box<doc::AutoLayout> layout;
    static constexpr std::string_view NAME = "AutoLayout";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(layout); }
  };
  struct Rect : Unit<"Rect"> {};
  struct Circle : Unit<"Circle"> {};
  struct Text {
    Box<TextStyle> style;
    static constexpr std::string_view NAME = "Text";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(style); }
  };
  struct Vector {
    Box<VectorNetwork> network;
    static constexpr std::string_view NAME = "Vector";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(network); }
  };
  // The text inside "svg(...)".
  struct Svg {
    Box<std::string> source;
    static constexpr std::string_view NAME = "Svg";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(source); }
  };
  // Absent mode: a vector mask.
  struct Mask {
    std::optional<MaskMode> mode;
    static constexpr std::string_view NAME = "Mask";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(mode); }
  };
  struct Boolean {
    BoolOp op = BoolOp::Union;
    static constexpr std::string_view NAME = "Boolean";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(op); }
  };
  // A head the format does not define, kept verbatim. Both texts empty: a row without a head.
  struct Other {
    Box<std::pair<std::string, std::string>> text;  // head, body
    static constexpr std::string_view NAME = "Other";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(text); }
    const std::string& head() const { return text->first; }
    const std::string& body() const { return text->second; }
  };
  struct Line {
    Box<LineSpec> spec;
    static constexpr std::string_view NAME = "Line";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(spec); }
  };
  struct Instance {
    Box<doc::Instance> instance;
    static constexpr std::string_view NAME = "Instance";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(instance); }
  };
  struct Clone {
    Box<Target> target;
    static constexpr std::string_view NAME = "Clone";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(target); }
  };
  struct Directive {
    Box<RowDirective> directive;
    static constexpr std::string_view NAME = "Directive";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(directive); }
  };
};
struct ElementKind
    : ElementKindCases,
      Tagged<ElementKindCases::Frame, ElementKindCases::Group, ElementKindCases::AutoLayout, ElementKindCases::Rect,
             ElementKindCases::Circle, ElementKindCases::Text, ElementKindCases::Vector, ElementKindCases::Svg,
             ElementKindCases::Mask, ElementKindCases::Boolean, ElementKindCases::Other, ElementKindCases::Line,
             ElementKindCases::Instance, ElementKindCases::Clone, ElementKindCases::Directive> {
  using Tagged::Tagged;

  // The case's diagnostic name ("Frame", "AutoLayout", ...).
  std::string_view name() const;
};

// A continuation row that the printer regenerates from the model: a vector's region fill row
// ("vr(rN)") or a text's spans row.
struct ContinuationAnchorCases {
  struct Region {
    uint32_t region = 0;
    static constexpr std::string_view NAME = "Region";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(region); }
  };
  struct Spans : Unit<"Spans"> {};
};
struct ContinuationAnchor : ContinuationAnchorCases,
                            Tagged<ContinuationAnchorCases::Region, ContinuationAnchorCases::Spans> {
  using Tagged::Tagged;
};

using OptionalPair = std::pair<std::optional<double>, std::optional<double>>;
using Extent = std::tuple<double, double, std::optional<double>>;

// The fields that most elements leave unset, held together in one heap block that exists only
// once one of them is written (see Element).
struct ElementRare {
  OptBox<std::string> handle;
  OptBox<OptionalPair> min;
  OptBox<OptionalPair> max;
  OptBox<DsBinding> ds;
  OptBox<std::array<double, 8>> obb;  // read-back: the rotated box's corners at the last layout
  OptBox<Arc> arc;
  std::optional<double> ratio;
  OptBox<std::pair<double, double>> skew;
  OptBox<Extent> ext;
  std::optional<TextSizing> text_sizing;
  OptBox<std::string> path;
  OptBox<AutoLayoutPatch> al_patch;
  Lazy<ComponentProps> component;
  OptBox<Target> override_target;
  List<Placement> placements;
  Lazy<ModifyOps> ops;
  OptBox<std::string> comment;
  List<RawProp> raw_props;
  Flags flags_off;
  List<std::string> comments_before;
  List<std::string> continuation_comments;
  List<std::pair<ContinuationAnchor, std::vector<std::string>>> anchored_comments;
  OptBox<std::string> dash_comment;
  bool empty_parens = false;
  List<std::string> inner_lines;
  List<uint64_t> inner_line_pos;
  std::optional<double> rotation;
  std::optional<std::pair<std::optional<Cap>, std::optional<Cap>>> caps;

  static constexpr std::string_view NAME = "ElementRare";
  static constexpr std::array<std::string_view, 28> FIELDS{
      "handle",     "min",        "max",          "ds",           "obb",
      "arc",        "ratio",      "skew",         "ext",          "text_sizing",
      "path",       "al_patch",   "component",    "override_target", "placements",
      "ops",        "comment",    "raw_props",    "flags_off",    "comments_before",
      "continuation_comments", "anchored_comments", "dash_comment", "empty_parens", "inner_lines",
      "inner_line_pos", "rotation",   "caps"};
  auto fields() const {
    return std::tie(handle, min, max, ds, obb, arc, ratio, skew, ext, text_sizing, path, al_patch, component,
                    override_target, placements, ops, comment, raw_props, flags_off, comments_before,
                    continuation_comments, anchored_comments, dash_comment, empty_parens, inner_lines,
                    inner_line_pos, rotation, caps);
  }
};

// How an element is stored. A page holds up to millions of elements, and reading, copying,
// comparing and releasing a page are walks over every one of them, so their cost is set by how
// many bytes, cache lines and heap blocks an element spans (248 bytes in place; a page of a
// million minimal rows is mostly elements):
// - the fields nearly every row sets (kind, name, frame, paint stacks, key order, retained text)
//   sit in the element itself, each in its smallest plain form;
// - the fields few rows set (handle, bounds, rotation, caps, bindings, authoring data, comments,
//   inner lines ...) live together in `rare`, one heap block made on the first write and absent
//   otherwise. An element without any of them pays eight bytes and one test for all of them when
//   it is copied, compared or released. Read them as `e.rare->rotation` (an absent block reads as
//   all-unset without allocating) and write them through `e.rare.mut().rotation`;
// - the name is an `OptShortText`: sixteen bytes, and a name of up to fourteen characters (most
//   are) needs no heap block;
// - the retained row text is an `OptText`: one pointer to a four-byte length and the characters,
//   not a string behind a box. The reader puts the rows of a page many to a block (`TextPool`):
//   the block counts the texts that point into it, a copy of an element adds one to that count
//   instead of copying the characters, and an edit drops the element's reference
//   (`source.reset()`), so releasing a page frees its row texts a block of many at a time. The
//   characters never change once written, so sharing them keeps copies independent;
// - every list but `children` (fills, strokes, effects, spans, and the lists in `rare`) is a
//   `List`: one pointer to one block holding the length and the items, null when empty, so a
//   one-layer fill stack is one allocation (a vector behind a pointer would be two) and a copy
//   holds no spare room;
// - the key order is a `KeyList`: the words packed into one block behind one pointer, where a
//   vector of strings took twenty-four bytes in place and thirty-two per word. The reader moves
//   the key order of a row it keeps into the same pool blocks as the row text, shared by copies
//   until an edit of the list gives it its own block again;
// - the size is forty-eight bytes: a hug or fill number is an `OptF64` (eight bytes, so a `Dim` is
//   sixteen), and the size at the last layout, which only fill-sized elements keep, is held out of
//   line;
// - the payload records are kept small for the same reason: a token on a bound value is an
//   `OptShortText`, and large rarely used variant cases (colour tokens, image and radial paints,
//   per-side widths, per-corner radii) are held out of line (see `Stored` in record.h);
// - children sit in one contiguous vector, so a walk over siblings touches consecutive memory.
// The element stays a plain value: copies are deep and equality is by value (an absent `rare`
// equals a present one whose fields are all unset).
class Element {
 public:
  Id id;
  ElementKind kind;
  OptShortText name;
  std::optional<Position> position;
  std::optional<Size> size;
  OptBox<Bound<double>> opacity;
  std::optional<BlendMode> blend;
  std::optional<std::pair<bool, bool>> flip;
  std::optional<std::pair<Pin, Pin>> pin;
  OptBox<CornerRadius> radius;
  Flags flags;
  List<FillLayer> fills;
  List<StrokeLayer> strokes;
  List<Effect> effects;
  List<Span> spans;
  Lazy<ElementRare> rare;
  KeyList keys;
  std::vector<Element> children;
  OptText source;  // the row as read, printed back while the element is unedited
  bool edited = true;

  // A new element: only the id and kind given, every optional absent, every list empty, every
  // switch off, and `edited` set.
  Element() = default;
  Element(Id id_, ElementKind kind_) : id(id_), kind(std::move(kind_)) {}

  // A copy of every field but `children`, with room reserved for `reserve_children` children.
  struct ShallowCopy {};
  Element(const Element& other, ShallowCopy, size_t reserve_children);

  Element(const Element& other);             // deep copy of the whole subtree
  Element(Element&&) noexcept = default;
  Element& operator=(const Element& other);  // deep copy
  Element& operator=(Element&&) noexcept;
  ~Element();                                // releases the subtree one element at a time

  // Copies of every field but `children`. `clone_shallow` reserves room for as many children as
  // this element has; `shallow_clone` reserves nothing.
  Element clone_shallow() const;
  Element shallow_clone() const;

  // Pre-order walks: a parent before its children, siblings in order. A mutable visitor may change
  // the element it is given, its children included; the walk descends into the children the element
  // has when the visitor returns.
  template <class F>
  void walk(F&& visit) const;
  template <class F>
  void walk_mut(F&& visit);

  // The edit hook: every change made outside the reader to an existing element goes through here.
  // Runs `change`, then marks the element edited and drops the verbatim row text and inner lines
  // so that the printer writes it afresh (keeping key order and comments).
  template <class F>
  void edit(F&& change) {
    change(*this);
    edited = true;
    source.reset();
    if (rare.stored() && (!rare->inner_lines.empty() || !rare->inner_line_pos.empty())) {
      rare.mut().inner_lines.clear();
      rare.mut().inner_line_pos.clear();
    }
  }

  // Every field but `children`, the rare ones in their place among the others (the order in which
  // the diagnostic text lists them); an absent `rare` gives its fields unset.
  auto own_fields() const {
    const ElementRare& r = *rare;
    return std::tie(id, kind, name, r.handle, position, size, r.min, r.max, r.rotation, opacity, blend, flip, pin,
                    radius, flags, fills, strokes, effects, spans, r.ds, r.obb, r.arc, r.ratio, r.caps, r.skew, r.ext,
                    r.text_sizing, r.path, r.al_patch, r.component, r.override_target, r.placements, r.ops,
                    r.comment, r.raw_props, keys, r.flags_off, r.comments_before, r.continuation_comments,
                    r.anchored_comments, r.dash_comment, r.empty_parens, source, r.inner_lines, r.inner_line_pos,
                    edited);
  }
  static constexpr std::array<std::string_view, 46> OWN_FIELDS{
      "id",          "kind",          "name",        "handle",          "position",
      "size",        "min",           "max",         "rotation",        "opacity",
      "blend",       "flip",          "pin",         "radius",          "flags",
      "fills",       "strokes",       "effects",     "spans",           "ds",
      "obb",         "arc",           "ratio",       "caps",            "skew",
      "ext",         "text_sizing",   "path",        "al_patch",        "component",
      "override_target", "placements", "ops",        "comment",         "raw_props",
      "keys",        "flags_off",     "comments_before", "continuation_comments", "anchored_comments",
      "dash_comment", "empty_parens", "source",      "inner_lines",     "inner_line_pos",
      "edited"};

  // Both subtrees equal field by field (f64 by bit pattern), compared without recursion.
  friend bool operator==(const Element& a, const Element& b);

};

inline bool same(const Element& a, const Element& b) { return a == b; }
// The element's own fields and its number of children (not the children themselves).
void describe(std::string& out, const Element& e);
std::ostream& operator<<(std::ostream& os, const Element& e);

// Walks a list of siblings in pre-order.
template <class F>
void walk_all(std::span<const Element> roots, F&& visit) {
  if (roots.empty()) return;
  std::vector<const Element*> stack;
  stack.reserve(roots.size());
  for (size_t i = roots.size(); i-- > 0;) stack.push_back(&roots[i]);
  while (!stack.empty()) {
    const Element* e = stack.back();
    stack.pop_back();
    visit(*e);
    for (size_t i = e->children.size(); i-- > 0;) stack.push_back(&e->children[i]);
  }
}

template <class F>
void walk_all_mut(std::span<Element> roots, F&& visit) {
  if (roots.empty()) return;
  std::vector<Element*> stack;
  stack.reserve(roots.size());
  for (size_t i = roots.size(); i-- > 0;) stack.push_back(&roots[i]);
  while (!stack.empty()) {
    Element* e = stack.back();
    stack.pop_back();
    visit(*e);
    for (size_t i = e->children.size(); i-- > 0;) stack.push_back(&e->children[i]);
  }
}

template <class F>
void Element::walk(F&& visit) const {
  walk_all(std::span<const Element>(this, 1), std::forward<F>(visit));
}

template <class F>
void Element::walk_mut(F&& visit) {
  walk_all_mut(std::span<Element>(this, 1), std::forward<F>(visit));
}

// The first element with `id` in walk order, or null.
const Element* find_in(std::span<const Element> roots, Id id);
const Element* find_in(const std::vector<Element>& roots, Id id);
Element* find_in(std::vector<Element>& roots, Id id);

}  // namespace pelm::doc
