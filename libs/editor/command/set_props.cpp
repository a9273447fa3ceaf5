/*
 * Turns a batch of property triples into recorded edits on the page. check_triple vets each triple
 * before set_props writes the first one, and the node numbers found on the way are kept in a list
 * that runs parallel to the triples. The write loop then sends geometry paths to set_property and
 * other known paths to props::write, with `before` passed along on both roads. sizing_mask decides
 * which sizing choices pass the check, and fix_hugging_parent runs just ahead of a Fill write,
 * while the child still has its old sizing. An error raised in the write loop returns with the
 * earlier triples already applied.
 */
#include "editor/command/set_props.h"

#include <cmath>

#include "doc/bl/kind.h"
#include "editor/command/execute.h"
#include "editor/internal/round.h"
#include "editor/props/check.h"
#include "editor/props/read.h"
#include "editor/props/write.h"
#include "editor/structure/structure.h"

namespace pelm::editor::command {
namespace {

using props::PathCase;
using props::PropPath;
using props::Sizing;
using props::Value;
using session::EditorError;
using session::EditorResult;
using session::Kind;
using session::Session;
using session::StateMap;

// Each bit is 1 shifted by the matching Sizing value; check_triple and sizing_options test the
// mask that way, so the two orders must stay in step.
constexpr uint8_t FIXED_BIT = 1, HUG_BIT = 2, FILL_BIT = 4;

std::optional<Kind> parent_kind(const Session& s, uint64_t node) {
  const auto& p = s.index.nodes[node].parent;
  if (!p) return std::nullopt;
  return s.index.nodes[*p].kind;
}

bool is_sizing(const PropPath& p) { return p.kind == PathCase::SizingW || p.kind == PathCase::SizingH; }

// A paint's or an effect's parameter field: it holds a number, a flag or a choice.
bool is_param_field(const PropPath& p) {
  if (const auto* f = std::get_if<props::FillAt>(&p.payload)) return f->field.code == props::PaintCode::Param;
  if (const auto* f = std::get_if<props::RegionFillAt>(&p.payload))
    return f->field.code == props::PaintCode::Param;
  if (const auto* f = std::get_if<props::StrokeAt>(&p.payload)) return f->field.code == props::StrokeCode::Param;
  if (const auto* f = std::get_if<props::EffectAt>(&p.payload)) return f->field.code == props::EffectCode::Param;
  return false;
}

std::string_view option_name(Sizing s) {
  switch (s) {
    case Sizing::Fixed:
      return "fixed sizing";
    case Sizing::Hug:
      return "hug sizing (only auto-layout frames and text)";
    case Sizing::Fill:
      return "fill sizing (only inside auto layout)";
  }
  return "fixed sizing";
}

// The sizing case of one axis of an element; Hug without a stored size.
size_t sizing_case(const doc::Element& e, bool width) {
  if (!e.size) return static_cast<size_t>(Sizing::Hug);
  // The variant index is compared with Sizing values, so the alternatives of the dimension must
  // stand in the order Fixed, Hug, Fill.
  return (width ? e.size->w : e.size->h).index();
}

EditorResult<void> check_triple(const Session& s, const Triple& t) {
  const auto& [id, path, value] = t;
  const auto node = s.index.get(id);
  if (!node) return std::unexpected(EditorError::NoElement{id});
  // A path of no known case applies to no element and is skipped; a byte past its list refuses.
  if (!props::known(path)) return {};
  if (!props::in_range(path) || !props::in_range(value))
    return std::unexpected(EditorError::WrongValueKind{props::label(path)});
  // A list of font sizes, and a flag or choice for a parameter field, are not single numbers, so
  // they skip check_number and are left for props::write to judge.
  const bool per_span_sizes =
      path.kind == PathCase::FontSize && std::holds_alternative<Value::Numbers>(value.v);
  const bool param_choice = is_param_field(path) && !std::holds_alternative<Value::Number>(value.v);
  if (props::is_numeric(path) && !per_span_sizes && !param_choice)
    if (auto r = props::check_number(path, value); !r) return std::unexpected(std::move(r.error()));
  if (is_sizing(path))
    if (const auto* choice = std::get_if<Sizing>(&value.v)) {
      // For a fixed rect at the top level the mask is 1; Hug tests bit 1 << 1 = 2, and 1 & 2 is 0,
      // so the choice is refused.
      const uint8_t mask = sizing_mask(s, *node, path.kind == PathCase::SizingW);
      if (!(mask & (1u << static_cast<uint8_t>(*choice))))
        return std::unexpected(EditorError::NotAvailable{option_name(*choice)});
    }
  return {};
}

// X, Y, width, height and rotation move, resize or turn the element through the geometry road.
EditorResult<void> set_geometry(Session& s, StateMap& before, doc::Id id, const PropPath& path,
                                const Value& value) {
  const auto* n = std::get_if<Value::Number>(&value.v);
  if (!n) return std::unexpected(EditorError::WrongValueKind{props::label(path)});
  ElementField field = ElementField::X;
  switch (path.kind) {
    case PathCase::X:
      field = ElementField::X;
      break;
    case PathCase::Y:
      field = ElementField::Y;
      break;
    case PathCase::W:
      field = ElementField::Width;
      break;
    case PathCase::H:
      field = ElementField::Height;
      break;
    // Only Rotation gets here, because set_props calls this for the five paths is_geometry
    // accepts; a sixth path added there needs its own case.
    default:
      field = ElementField::Rotation;
      break;
  }
  const doc::Id ids[] = {id};
  return set_property(s, ids, field, FieldValue{FieldValue::Number{n->value}}, before);
}

bool is_geometry(const PropPath& p) {
  return p.kind == PathCase::X || p.kind == PathCase::Y || p.kind == PathCase::W ||
         p.kind == PathCase::H || p.kind == PathCase::Rotation;
}

// Whether the new value is the one the element already holds, so nothing need be written.
bool already_held(const Session& s, uint64_t node, const doc::Element& el, const PropPath& path,
                  const Value& value) {
  if (is_param_field(path)) return false;
  const props::Here here{&el, &s.index.nodes[node], parent_kind(s, node)};
  if (!props::applies(path, here)) return false;
  if (path.kind == PathCase::LineHeight && std::holds_alternative<Value::None>(value.v)) {
    // An unset line height reads as none too, but writing none makes it follow the font.
    const auto* t = el.kind.get_if<doc::ElementKind::Text>();
    if (t && !t->style->line_height) return false;
  }
  const props::Read r = props::read_applied(path, here);
  return r.is_value() && r.value == value;
}

}  // namespace

// Fixed is offered even when the element cannot be found. The sizing in use now is offered too,
// whatever the element's kind or place, so setting it again passes check_triple. A fixed rect in
// the flow of an auto layout gets 1 | 4 = 5.
uint8_t sizing_mask(const Session& s, uint64_t node, bool width) {
  const session::Node& n = s.index.nodes[node];
  const doc::Element* el = s.index.element(s.document, node);
  uint8_t mask = FIXED_BIT;
  if (!el) return mask;
  const size_t now = sizing_case(*el, width);
  const bool can_hug = n.kind == Kind::AutoLayout || n.kind == Kind::Text || doc::bl::lays_out_flow(*el);
  if (can_hug || now == static_cast<size_t>(Sizing::Hug)) mask |= HUG_BIT;
  if ((n.in_flow && parent_kind(s, node) == Kind::AutoLayout) || now == static_cast<size_t>(Sizing::Fill))
    mask |= FILL_BIT;
  return mask;
}

std::pair<std::vector<Sizing>, std::vector<Sizing>> sizing_options(uint8_t mask_w, uint8_t mask_h) {
  const auto list = [](uint8_t mask) {
    std::vector<Sizing> out;
    for (Sizing s : {Sizing::Fixed, Sizing::Hug, Sizing::Fill})
      if (mask & (1u << static_cast<uint8_t>(s))) out.push_back(s);
    return out;
  };
  return {list(mask_w), list(mask_h)};
}

std::vector<doc::Id> layer_ids(const Session& s, size_t n) {
  std::vector<doc::Id> out;
  if (n == 0) return out;
  auto mint = session::Mint::with_cache(session::random_seed(), s.index, &s.document,
                                        std::make_shared<session::LayerIdCell>());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(mint.layer());
  return out;
}

// Without this step the child would take its size from a parent that takes its own size from the
// child.
void fix_hugging_parent(Session& s, StateMap& before, uint64_t node, const PropPath& path,
                        const Value& value) {
  if (!is_sizing(path) || !(value == Value{Sizing::Fill})) return;
  const bool width = path.kind == PathCase::SizingW;
  const session::Node& n = s.index.nodes[node];
  if (!n.parent || !n.in_flow) return;
  const uint64_t parent = *n.parent;
  const session::Node& p = s.index.nodes[parent];
  if (p.kind != Kind::AutoLayout) return;
  if (structure::place_of(s.index, parent) == structure::Place::InsideInstance) return;
  const doc::Element* pe = s.index.element(s.document, parent);
  if (!pe) return;
  const auto* al = pe->kind.get_if<doc::ElementKind::AutoLayout>();
  if (!al) return;
  if (sizing_case(*pe, width) != static_cast<size_t>(Sizing::Hug)) return;
  // Width is the cross axis of a vertical layout and height that of a horizontal one; the
  // comparison is true in just those two cases.
  const bool cross = width == (al->layout->direction == doc::Axis::Vertical);
  if (cross) {
    for (uint64_t child : p.children) {
      if (child == node || !s.index.nodes[child].in_flow) continue;
      const doc::Element* ce = s.index.element(s.document, child);
      // One flowing sibling that does not fill still gives the parent a size to hug, so the parent
      // stays as it is.
      if (!ce || sizing_case(*ce, width) != static_cast<size_t>(Sizing::Fill) || !ce->size) return;
    }
  }
  const double size = width ? p.width : p.height;
  // Keeps four decimals: 12.34567 becomes 123456.7, rounds to 123457 and gives 12.3457. If the
  // multiplication overflows, the unrounded size is used, and the last step turns a negative zero
  // into plain zero.
  double v = std::round(size * 10000.0) / 10000.0;
  if (!std::isfinite(v)) v = size;
  if (v == 0) v = 0.0;
  edit(s, before, parent, [&](doc::Element& e) {
    // A parent without a stored size hugs on both axes, so the missing size starts that way and
    // only one axis becomes fixed.
    doc::Size sz = e.size.value_or(doc::Size{doc::Dim::Hug{}, doc::Dim::Hug{}, std::nullopt});
    (width ? sz.w : sz.h) = doc::Dim::Fixed{v};
    e.size = std::move(sz);
  });
}

EditorResult<void> set_props(Session& s, std::span<const Triple> triples, StateMap& before) {
  // One fresh id is minted for each Fill triple; props::write gets the list by pointer, so the
  // writes of the batch share it.
  size_t fills = 0;
  std::vector<uint64_t> nodes;
  nodes.reserve(triples.size());
  for (const Triple& t : triples) {
    if (auto r = check_triple(s, t); !r) return r;
    // check_triple has found this id, so the lookup cannot come back empty.
    nodes.push_back(*s.index.get(std::get<0>(t)));
    if (std::get<1>(t).kind == PathCase::Fill) ++fills;
  }
  std::vector<doc::Id> fresh = layer_ids(s, fills);
  for (size_t i = 0; i < triples.size(); ++i) {
    const auto& [id, path, value] = triples[i];
    if (!props::known(path)) continue;
    if (is_geometry(path)) {
      if (auto r = set_geometry(s, before, id, path, value); !r) return r;
      continue;
    }
    const uint64_t node = nodes[i];
    doc::Element* el = s.index.element_mut(s.document, node);
    if (!el || already_held(s, node, *el, path, value)) continue;
    if (is_sizing(path)) {
      fix_hugging_parent(s, before, node, path, value);  // may replace the parent element
      // The parent edit may have moved its children, so the pointer taken above is looked up again
      // before use.
      el = s.index.element_mut(s.document, node);
      if (!el) continue;
    }
    // A write that fails leaves its element as it was, so the edit then keeps nothing.
    const props::WriteContext cx{&s.index.nodes[node], parent_kind(s, node), &fresh, s.measurer.get()};
    EditorResult<bool> written = false;
    session::edit(*el, before, [&](doc::Element& e) { written = props::write(path, e, value, cx); });
    // This tests for an error, not for the bool inside: a write that answers false is passed over
    // without a refusal.
    if (!written) return std::unexpected(std::move(written.error()));
  }
  return {};
}

}  // namespace pelm::editor::command
