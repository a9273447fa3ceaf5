// `mutate`: the dispatch of every page-changing command, the element closures of this part and
// `set_property` for SetField.
#include <cmath>

#include "editor/command/bind_token.h"
#include "editor/command/checks.h"
#include "editor/command/ds_run.h"
#include "editor/command/edits.h"
#include "editor/command/execute.h"
#include "editor/command/set_props.h"
#include "editor/command/geometry.h"
#include "editor/icons/layer.h"
#include "editor/import/place.h"
#include "editor/internal/round.h"
#include "editor/structure/clipboard.h"
#include "editor/structure/structure.h"

namespace pelm::editor::command {
namespace {

using internal::round4;
using session::EditorError;
using session::EditorResult;
using session::Session;
using session::StateMap;
using session::Step;

// Turns a document id into the position of its entry in `s.index.nodes`, which is what the edit
// helpers take. An id the index does not know becomes a NoElement error carrying that id.
EditorResult<uint64_t> node_of(const Session& s, doc::Id id) {
  const auto i = s.index.get(id);
  if (!i) return std::unexpected(EditorError::NoElement{id});
  return *i;
}

// Resolves the whole list before the caller edits anything, stopping at the first unknown id in
// list order. Repeated ids stay repeated. An empty list gives an empty vector, with which
// `set_property` succeeds without an edit if the value passes its checks.
EditorResult<std::vector<uint64_t>> nodes_of(const Session& s, std::span<const doc::Id> ids) {
  std::vector<uint64_t> out;
  out.reserve(ids.size());
  for (doc::Id id : ids) {
    auto n = node_of(s, id);
    if (!n) return std::unexpected(std::move(n.error()));
    out.push_back(*n);
  }
  return out;
}

// Sets the given axes of the element's position, rounded, as plain numbers; the other axis keeps
// its stored value (0 when there was no position). In-flow elements are left alone.
void set_position(Session& s, StateMap& before, uint64_t node, std::optional<double> x,
                  std::optional<double> y) {
  if (s.index.nodes[node].in_flow) return;
  edit(s, before, node, [&](doc::Element& e) {
    // Starting from the stored position lets one axis change alone: with x = 10 and y centred,
    // setting x to 5.55555 stores 5.5556 and y stays centred.
    doc::Position p =
        e.position.value_or(doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{0.0}});
    if (x) p.x = doc::Coord::Value{round4(*x)};
    if (y) p.y = doc::Coord::Value{round4(*y)};
    e.position = std::move(p);
  });
}

// The rotation normalised into [0, 360) and rounded; 0 is stored as no rotation.
void set_rotation(Session& s, StateMap& before, uint64_t node, double degrees) {
  // -30 becomes 330, and 359.99996 rounds up to 360 and so counts as 0. The test for 0 below needs
  // the angle in this form.
  const double r = internal::normal_angle(degrees);
  edit(s, before, node, [&](doc::Element& e) {
    if (r == 0)
      e.rare.mut().rotation.reset();
    else
      e.rare.mut().rotation = r;
  });
}

EditorResult<void> not_available(const Command& c) {
  return std::unexpected(EditorError::NotAvailable{c.label_text()});
}

EditorResult<void> run_rename(Session& s, const Rename& c, StateMap& before) {
  auto n = node_of(s, c.id);
  if (!n) return std::unexpected(std::move(n.error()));
  std::optional<std::string> name = c.name;
  // An empty name and an absent one both clear the name, so the hook below is handed nullopt and
  // not an empty string.
  if (name && name->empty()) name.reset();
  if (name)
    if (auto r = check_utf8("name", *name); !r) return r;
  // The hook is optional and may refuse the name. It has to run before the edit, both so that a
  // refusal leaves the element untouched and because the edit moves `name` away.
  if (s.hooks && s.hooks->check_component_name)
    if (auto r = s.hooks->check_component_name(s, *n, name); !r) return r;
  edit(s, before, *n, [&](doc::Element& e) { e.name = std::move(name); });
  return {};
}

EditorResult<void> run_edit_text(Session& s, const EditText& c, StateMap& before) {
  auto n = node_of(s, c.id);
  if (!n) return std::unexpected(std::move(n.error()));
  if (s.index.nodes[*n].kind != session::Kind::Text)
    return std::unexpected(EditorError::WrongValueKind{"text content"});
  // The content and the text of every span are checked before the edit, so bad UTF-8 in the last
  // span refuses the command with nothing written.
  if (auto r = check_utf8("text content", c.text); !r) return r;
  for (const doc::Span& span : c.spans)
    if (auto r = check_utf8("text content", span.text); !r) return r;
  edit(s, before, *n, [&](doc::Element& e) {
    if (auto* t = e.kind.get_if<doc::ElementKind::Text>()) t->style->content = c.text;
    e.spans = c.spans;
  });
  return {};
}

EditorResult<void> run_edit_path(Session& s, const EditPath& c, StateMap& before) {
  if (auto r = check_coord("x", c.x); !r) return r;
  if (auto r = check_coord("y", c.y); !r) return r;
  if (auto r = check_size("width", c.width); !r) return r;
  if (auto r = check_size("height", c.height); !r) return r;
  if (auto r = check_network(c.network); !r) return r;
  auto n = node_of(s, c.id);
  if (!n) return std::unexpected(std::move(n.error()));
  if (s.index.nodes[*n].kind != session::Kind::Vector)
    return std::unexpected(EditorError::WrongValueKind{"path"});
  const bool in_flow = s.index.nodes[*n].in_flow;
  // Dropped only after the last check, so a refused path edit leaves the entry for this id in
  // place.
  s.network_origins.erase(c.id);
  edit(s, before, *n, [&](doc::Element& e) {
    e.kind = doc::ElementKind::Vector{c.network};
    if (!in_flow)
      e.position = doc::Position{doc::Coord::Value{round4(c.x)}, doc::Coord::Value{round4(c.y)}};
    // In-flow elements take the new size too, though they keep their position. Both dimensions
    // become fixed numbers whatever they were before, and the third member is cleared. A width of
    // 30.00001 is stored as 30.
    e.size = doc::Size{doc::Dim::Fixed{round4(c.width)}, doc::Dim::Fixed{round4(c.height)},
                       std::nullopt};
  });
  return {};
}

EditorResult<void> run_rename_page(Session& s, const RenamePage& c, StateMap& before) {
  // First pass: each id is resolved and must be an instance before the second pass writes. With A
  // for 7 and B for an unknown 99, the command is refused while 7 still has its old page.
  std::vector<uint64_t> nodes;
  nodes.reserve(c.refs.size());
  for (const auto& [id, text] : c.refs) {
    auto n = node_of(s, id);
    if (!n) return std::unexpected(std::move(n.error()));
    if (s.index.nodes[*n].kind != session::Kind::Instance)
      return std::unexpected(
          EditorError::NotAvailable{"a page reference on an element that is not an instance"});
    nodes.push_back(*n);
  }
  // `nodes` and `c.refs` run in step, so index i pairs a node with its text. An id listed twice is
  // edited twice and the later text stays; an empty text clears the reference.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string& text = c.refs[i].second;
    edit(s, before, nodes[i], [&](doc::Element& e) {
      if (auto* inst = e.kind.get_if<doc::ElementKind::Instance>())
        inst->instance->canvas = text.empty() ? std::nullopt : std::optional(text);
    });
  }
  return {};
}

void run_canvas_background(Session& s, const SetCanvasBackground& c, std::vector<Step>& steps) {
  if (s.document.header.background_enabled == c.enabled) return;
  // The header is not an element, so the change goes to `steps` as whole headers, before and
  // after, and not into a StateMap. Both copies start equal and only `after` is changed.
  Step::Header h{s.document.header, s.document.header};
  h.after.background_enabled = c.enabled;
  s.document.header = h.after;
  steps.push_back(Step{std::move(h)});
}

// A design-system command changes the design systems as a whole or not at all: a refusal puts
// the copy kept here back and cuts the steps back to where they were.
EditorResult<void> run_design_system(Session& s, const DsCommand& c, StateMap& before,
                                     std::vector<Step>& steps) {
  session::DesignSystems kept = s.design_systems;
  const size_t length = steps.size();
  auto r = ds_mutate(s, c, before, steps);
  if (!r) {
    s.design_systems = std::move(kept);
    // Tokens cached while the refused command ran could hold values from the systems just
    // discarded.
    s.token_cache.clear();
    steps.resize(length);
  }
  return r;
}

// Takes command kinds 9 to 15. Position and rotation are handled here, checking the number before
// the id; the others go on to `run_transform`.
EditorResult<void> run_geometry(Session& s, const Command& c, StateMap& before) {
  if (const auto* p = std::get_if<SetPosition>(&c.v)) {
    if (auto r = check_coord("x", p->x); !r) return r;
    if (auto r = check_coord("y", p->y); !r) return r;
    auto n = node_of(s, p->id);
    if (!n) return std::unexpected(std::move(n.error()));
    set_position(s, before, *n, p->x, p->y);
    return {};
  }
  if (const auto* p = std::get_if<SetRotation>(&c.v)) {
    if (auto r = check_coord("rotation", p->degrees); !r) return r;
    auto n = node_of(s, p->id);
    if (!n) return std::unexpected(std::move(n.error()));
    set_rotation(s, before, *n, p->degrees);
    return {};
  }
  return run_transform(s, c, before);
}

}  // namespace

// Sets one field on a list of elements. The ids are resolved first, then the value's kind and
// range are checked, and only then does the first edit happen, so a refusal here changes no
// element. An unknown id is thus reported even when the value is also of the wrong kind.
EditorResult<void> set_property(Session& s, std::span<const doc::Id> ids, ElementField field,
                                const FieldValue& value, StateMap& before) {
  auto nodes = nodes_of(s, ids);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // At most one of these is non-null. A null one below means the value is of the wrong kind for
  // the field.
  const auto* num = std::get_if<FieldValue::Number>(&value.v);
  const auto* flag = std::get_if<FieldValue::Flag>(&value.v);
  const auto wrong = [](std::string_view what) {
    return std::unexpected(EditorError::WrongValueKind{what});
  };
  switch (field) {
    case ElementField::X:
    case ElementField::Y: {
      if (!num) return wrong("X / Y");
      const bool x = field == ElementField::X;
      if (auto r = check_coord(x ? "x" : "y", num->value); !r) return r;
      for (uint64_t n : *nodes)
        set_position(s, before, n, x ? std::optional(num->value) : std::nullopt,
                     x ? std::nullopt : std::optional(num->value));
      return {};
    }
    case ElementField::Width:
    case ElementField::Height: {
      if (!num) return wrong("W / H");
      const bool w = field == ElementField::Width;
      if (auto r = check_size(w ? "width" : "height", num->value); !r) return r;
      set_dimension(s, before, *nodes, w, num->value);
      return {};
    }
    case ElementField::Rotation:
      if (!num) return wrong("rotation");
      if (auto r = check_coord("rotation", num->value); !r) return r;
      for (uint64_t n : *nodes) set_rotation(s, before, n, num->value);
      return {};
    case ElementField::Opacity: {
      if (!num) return wrong("opacity");
      // Finite values outside 0 to 1 are clamped, not refused. NaN has to be stopped first,
      // because std::clamp would hand it straight through; infinities are refused as well instead
      // of becoming 0 or 1.
      if (!std::isfinite(num->value))
        return std::unexpected(EditorError::NotFinite{"opacity", num->value});
      const double v = round4(std::clamp(num->value, 0.0, 1.0));
      for (uint64_t n : *nodes)
        edit(s, before, n, [&](doc::Element& e) {
          // Full opacity is stored as no opacity at all. The comparison comes after rounding, so
          // 0.99996 counts as 1 too, while 0 is stored as a value.
          if (v == 1)
            e.opacity.reset();
          else
            e.opacity = doc::Bound<double>{v, std::nullopt};
        });
      return {};
    }
    case ElementField::Radius: {
      if (!num) return wrong("radius");
      if (auto r = check_size("radius", num->value); !r) return r;
      const double v = round4(num->value);
      for (uint64_t n : *nodes)
        edit(s, before, n, [&](doc::Element& e) {
          // Without this, setting 0 on an element that has no radius would create a radius entry
          // and count as a change. An element that has one does get a stored 0.
          if (!e.radius && v == 0) return;
          // Read before `e.radius` is overwritten, so the smoothing survives while separate
          // corners collapse into one uniform radius.
          std::optional<double> smooth = e.radius ? e.radius->smooth : std::nullopt;
          e.radius =
              doc::CornerRadius{doc::Radii::Uniform{doc::Bound<double>{v, std::nullopt}}, smooth};
        });
      return {};
    }
    case ElementField::Hidden:
    case ElementField::Locked: {
      const bool hidden = field == ElementField::Hidden;
      if (!flag) return wrong(hidden ? "hidden" : "locked");
      for (uint64_t n : *nodes)
        edit(s, before, n,
             [&](doc::Element& e) { (hidden ? e.flags.hidden : e.flags.locked) = flag->value; });
      return {};
    }
  }
  return {};
}

// Picks the handler for a command and leaves the recording to it. Handlers given `before` save the
// earlier content of the elements they edit; those given `steps` append finished steps, as create,
// delete and paste do; design-system commands get both.
EditorResult<void> mutate(Session& s, const Command& c, StateMap& before,
                          std::vector<Step>& steps) {
  const uint8_t k = c.kind();
  // Kinds 0 to 8 change nothing here and return ahead of the next line, so they leave
  // `pin_pending` as it is.
  if (k <= 8) return {};
  // Cleared for each remaining kind, even one that is refused further down.
  s.pin_pending.clear();
  if (k <= 15) return run_geometry(s, c, before);
  if (const auto* p = std::get_if<Rename>(&c.v)) return run_rename(s, *p, before);
  if (const auto* p = std::get_if<SetField>(&c.v))
    return set_property(s, p->ids, p->field, p->value, before);
  if (const auto* p = std::get_if<SetProps>(&c.v)) return set_props(s, p->triples, before);
  if (const auto* p = std::get_if<ApplyToken>(&c.v)) return bind_token(s, p->ids, p->path, p->token, before);
  if (const auto* p = std::get_if<DetachToken>(&c.v)) return unbind_token(s, p->ids, p->path, before);
  if (is_stack_edit(c)) return run_stack_edit(s, c, before);
  if (const auto* p = std::get_if<EditText>(&c.v)) return run_edit_text(s, *p, before);
  if (const auto* p = std::get_if<EditPath>(&c.v)) return run_edit_path(s, *p, before);
  if (const auto* p = std::get_if<Create>(&c.v)) return structure::create(s, *p, steps);
  if (const auto* p = std::get_if<Delete>(&c.v)) return structure::delete_ids(s, p->ids, steps);
  if (const auto* p = std::get_if<Insert>(&c.v)) return insert_roots(s, *p, steps);
  if (const auto* p = std::get_if<Paste>(&c.v)) return structure::paste_into(s, p->text, p->view, steps);
  if (const auto* p = std::get_if<PasteHere>(&c.v))
    return structure::paste_at_into(s, p->text, p->x, p->y, steps);
  if (const auto* p = std::get_if<PasteReplace>(&c.v))
    return structure::paste_replace_into(s, p->text, p->ids, steps);
  if (const auto* p = std::get_if<Restate>(&c.v)) return restate(s, *p, before);
  if (const auto* p = std::get_if<Place>(&c.v))
    return import::place_into(s, p->elements, p->at, p->view, steps);
  if (const auto* p = std::get_if<InsertIcon>(&c.v))
    return icons::insert_icon_into(s, *p->source, *p->look, p->at, p->view, steps);
  if (const auto* p = std::get_if<SwapIcon>(&c.v)) return icons::swap_icon_in(s, p->ids, *p->source, before);
  if (const auto* p = std::get_if<DetachIcon>(&c.v)) return icons::detach_icon_in(s, p->ids, before);
  if (const auto* p = std::get_if<RenamePage>(&c.v)) return run_rename_page(s, *p, before);
  if (const auto* p = std::get_if<DesignSystem>(&c.v))
    return run_design_system(s, p->command, before, steps);
  if (const auto* p = std::get_if<SetCanvasBackground>(&c.v)) {
    run_canvas_background(s, *p, steps);
    return {};
  }
  // A kind that matched none of the tests above is refused by its label, not silently accepted.
  return not_available(c);
}

EditorResult<void> insert_roots(Session& s, const Insert& c, std::vector<Step>& steps) {
  return s.insert_roots(c.parent, c.index, c.roots, steps);
}

EditorResult<void> restate(Session& s, const Restate& c, StateMap& before) {
  auto r = s.restate(c.id, *c.element, before);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace pelm::editor::command
