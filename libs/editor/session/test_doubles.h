// Test doubles of the session's seams: the real command set (through `command::wrap` and
// `command::with_commands`) beside a few stand-in commands for what no real kind does yet
// (nudges, token files, failures after a change), the real settle with a receiver mirror fed
// every delta it sends, and doubles of the text- and node-editing calls that record what they
// were asked.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/delta/diff.h"
#include "doc/delta/testing/mirror.h"
#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/internal/round.h"
#include "editor/session/edit.h"
#include "editor/session/parked.h"
#include "editor/session/session.h"
#include "editor/session/test_support.h"
#include "editor/session/tree.h"
#include "editor/structure/settle.h"
#include "editor/structure/standard_hooks.h"
#include "editor/structure/testing/settling.h"

namespace pelm::editor::session::testing {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using namespace std::chrono_literals;

// Real commands of the command set, wrapped for the session driver.
inline Command set_rotation(Id id, double to) {
  return command::wrap(command::Command{command::SetField{
      {id}, command::FieldValue{command::FieldNumber{to}}, command::ElementField::Rotation}});
}
inline Command select(std::vector<Id> ids) {
  return command::wrap(command::Command{command::Select{std::move(ids)}});
}
inline Command delete_ids(std::vector<Id> ids) {
  return command::wrap(command::Command{command::Delete{std::move(ids)}});
}
inline Command insert_rect(std::optional<Id> parent, uint64_t index, Id id) {
  std::vector<Element> roots;
  roots.emplace_back(id, ElementKind::Rect{});
  return command::wrap(command::Command{command::Insert{parent, index, std::move(roots)}});
}

// Stand-in commands for what no real kind does yet, carried in the command's payload.
struct Turn {  // a stand-in carried under another kind: sets one element's rotation
  Id id;
  double to;
};
struct NudgeBy {
  double by;
};
struct Tokens {
  std::string name;
  std::optional<std::string> text;
};
struct Background {
  std::string value;
};
struct FailBefore {};
struct FailAfterTake {
  Id id;
  Id turned;
};

inline Command command(uint8_t kind, std::string label, std::any payload, bool rows = false) {
  return Command{kind, std::move(label), rows, std::nullopt, std::move(payload)};
}

inline Element* find(Session& s, Id id) {
  const auto i = s.index.get(id);
  return i ? s.index.element_mut(s.document, *i) : nullptr;
}

inline void turn(Session& s, StateMap& touched, Id id, double to) {
  if (Element* el = find(s, id)) {
    enter(touched, *el);
    el->rare.mut().rotation = to;
  }
}

inline EditorResult<void> mutate(Session& s, const Command& c, StateMap& touched,
                                 std::vector<Step>& steps) {
  const std::any& p = c.payload;
  if (auto* t = std::any_cast<Turn>(&p)) {
    turn(s, touched, t->id, t->to);
  } else if (auto* n = std::any_cast<NudgeBy>(&p)) {
    for (Id id : s.selection.ids)
      if (Element* el = find(s, id)) turn(s, touched, id, el->rare->rotation.value_or(0) + n->by);
  } else if (auto* tk = std::any_cast<Tokens>(&p)) {
    StylesChange change;
    const std::string* old = s.design_systems.text_of(tk->name);
    change.files.emplace_back(tk->name, old ? std::optional(*old) : std::nullopt, tk->text);
    auto next = s.design_systems.with_files(change.texts(true));
    if (!next) return std::unexpected(EditorError{EditorError::Design{next.error()}});
    s.design_systems = std::move(*next);
    steps.push_back(Step{Step::Styles{std::move(change)}});
  } else if (auto* bg = std::any_cast<Background>(&p)) {
    Step::Header h{s.document.header, s.document.header};
    h.after.extra.emplace_back("backgroundColor", bg->value);
    s.document.header = h.after;
    steps.push_back(Step{std::move(h)});
  } else if (std::any_cast<FailBefore>(&p)) {
    return std::unexpected(EditorError{EditorError::Other{"refused"}});
  } else if (auto* f = std::any_cast<FailAfterTake>(&p)) {
    turn(s, touched, f->turned, 123);
    if (auto i = s.index.get(f->id)) {
      const uint64_t node = *i;
      steps.push_back(Step{Step::Take{take(s.document, s.index, std::span(&node, 1))}});
    }
    return std::unexpected(EditorError{EditorError::Other{"failed late"}});
  }
  return {};
}

// Doubles of the design-system slots of plain elements: the opacity, a uniform radius, solid and
// image fills, a shadow's colour and opacity, and a text's family, size, weight, letter spacing
// and typography. A slot is visited when it is bound to a token; every present weight is.
inline void visit_plain_slots(Element& el, const std::function<void(Slot&)>& visit) {
  auto number = [&](doc::Bound<double>& b, NumKind kind) {
    if (!b.token) return;
    Slot s{Slot::Number{kind, &b}};
    visit(s);
  };
  auto opt_number = [&](std::optional<doc::Bound<double>>& b, NumKind kind) {
    if (b) number(*b, kind);
  };
  if (el.opacity) number(*el.opacity, NumKind::Unit);
  if (el.radius)
    if (auto* u = el.radius->radii.get_if<doc::Radii::Uniform>()) number(u->radius, NumKind::NonNegative);
  if (auto* t = el.kind.get_if<ElementKind::Text>()) {
    doc::TextStyle& st = *t->style;
    if (st.family && st.family->token) {
      Slot s{Slot::FontFamily{&st.family}};
      visit(s);
    }
    opt_number(st.size, NumKind::Positive);
    if (st.weight) {
      Slot s{Slot::FontWeight{&st.weight}};
      visit(s);
    }
    opt_number(st.letter_spacing, NumKind::Free);
    if (st.typography) {
      Slot s{Slot::Typography{&st}};
      visit(s);
    }
  }
  for (doc::FillLayer& f : el.fills) {
    if (auto* solid = f.paint.get_if<doc::Paint::Solid>()) {
      if (solid->color.is<doc::ColorSpec::Token>()) {
        Slot s{Slot::PaintColor{&solid->color, &solid->opacity}};
        visit(s);
      }
      opt_number(solid->opacity, NumKind::Unit);
    } else if (auto* image = f.paint.get_if<doc::Paint::Image>()) {
      if (image->fill.opacity_token) {
        Slot s{Slot::ImageOpacity{&image->fill}};
        visit(s);
      }
    }
  }
  for (doc::Effect& fx : el.effects)
    if (auto* shadow = fx.get_if<doc::Effect::Shadow>()) {
      if (shadow->params.color && shadow->params.color->is<doc::ColorSpec::Token>()) {
        Slot s{Slot::EffectColor{&shadow->params}};
        visit(s);
      }
      opt_number(shadow->params.opacity, NumKind::Unit);
    }
}

// The token names of the same slots, in the same order.
inline void plain_tokens_of(const Element& el, const std::function<void(const std::string&)>& f) {
  Element copy = el.shallow_clone();
  visit_plain_slots(copy, [&](Slot& s) {
    std::visit(
        [&](auto& slot) {
          using S = std::decay_t<decltype(slot)>;
          if constexpr (std::is_same_v<S, Slot::Number>) {
            f(std::string(*slot.value->token));
          } else if constexpr (std::is_same_v<S, Slot::PaintColor>) {
            f(slot.color->template get_if<doc::ColorSpec::Token>()->token);
          } else if constexpr (std::is_same_v<S, Slot::EffectColor>) {
            f(slot.params->color->template get_if<doc::ColorSpec::Token>()->token);
          } else if constexpr (std::is_same_v<S, Slot::FontFamily>) {
            f(std::string(*(*slot.family)->token));
          } else if constexpr (std::is_same_v<S, Slot::FontWeight>) {
            const doc::Weight& w = **slot.weight;
            if (auto* n = w.template get_if<doc::Weight::Numeric>(); n && n->weight.token)
              f(std::string(*n->weight.token));
            if (auto* n = w.template get_if<doc::Weight::Named>(); n && n->name.starts_with('$'))
              f(n->name.substr(1));
          } else if constexpr (std::is_same_v<S, Slot::ImageOpacity>) {
            f(*slot.fill->opacity_token);
          } else {
            f(*slot.style->typography);
          }
        },
        s.v);
  });
}

// A typography record's fontFamily, fontSize, fontWeight, lineHeight and letterSpacing applied.
inline doc::TextStyle plain_apply_typography(doc::TextStyle st, const doc::ds::TokenValue& v) {
  auto number = [&](const char* field) -> std::optional<double> {
    const auto* f = v.field(field);
    const auto* n = f ? std::get_if<doc::ds::TokenValue::Number>(&f->v) : nullptr;
    return n ? std::optional(n->value) : std::nullopt;
  };
  if (const auto* f = v.field("fontFamily"))
    if (const auto* t = std::get_if<doc::ds::TokenValue::Text>(&f->v))
      st.family = doc::Bound<std::string>{t->text};
  if (auto n = number("fontSize")) st.size = doc::Bound<double>{*n};
  if (auto n = number("fontWeight"))
    st.weight = doc::Weight::Numeric{doc::Bound<uint16_t>{static_cast<uint16_t>(*n)}};
  if (auto n = number("lineHeight")) st.line_height = doc::LineHeight::Multiplier{doc::Bound<double>{*n}};
  if (auto n = number("letterSpacing")) {
    st.letter_spacing = doc::Bound<double>{*n};
    st.letter_spacing_em = true;
  }
  return st;
}

inline void add_slot_doubles(Hooks& h) {
  h.visit_slots = visit_plain_slots;
  h.tokens_of = plain_tokens_of;
  h.apply_typography = plain_apply_typography;
}

// What the renderer was sent: a mirror fed every delta of every settle, starting from the page's
// full scene.
struct Renderer {
  doc::delta::testing::SceneMirror mirror;
  uint64_t settles = 0;

  void show(const std::vector<doc::delta::Delta>& deltas) {
    ++settles;
    EXPECT_TRUE(mirror.apply(deltas).has_value());
  }
  void show_all(const Session& s) {
    mirror = doc::delta::testing::SceneMirror::of(doc::delta::full_scene(s.document, s.layout));
  }
};

// The real command set's hooks: a wrapped real command runs through the command set, a stand-in
// through the doubles above.
inline std::shared_ptr<Hooks> double_hooks(std::shared_ptr<Renderer> r) {
  auto h = editor::standard_hooks();
  h->mutate = [real = h->mutate](Session& s, const Command& c, StateMap& touched,
                                 std::vector<Step>& steps) -> EditorResult<void> {
    if (command::unwrap(c)) return real(s, c, touched, steps);
    return mutate(s, c, touched, steps);
  };
  h->run_selection = [real = h->run_selection](Session& s,
                                               const Command& c) -> EditorResult<Update> {
    if (command::unwrap(c)) return real(s, c);
    if (auto* ids = std::any_cast<std::vector<Id>>(&c.payload)) {
      s.selection.set(*ids);
      s.after_select();
    }
    return Update{{}, true, true, false};
  };
  h->settle_with = [r, real = h->settle_with](Session& s, const StateMap& shown, StateMap* touched,
                                              SettleKind kind, bool same_shape) {
    Update u = real(s, shown, touched, kind, same_shape);
    r->show(u.deltas);
    return u;
  };
  h->settle_moving = [r, real = h->settle_moving](Session& s, const std::vector<uint64_t>& moved) {
    std::vector<doc::delta::Delta> deltas = real(s, moved);
    r->show(deltas);
    return deltas;
  };
  add_slot_doubles(*h);
  return h;
}

// Settles after `steps` made outside the driver as the driver would after a command holding them.
inline Update settle_after(Session& s, std::span<const Step> steps) {
  StateMap touched;
  const StateMap moved = rewritten_states(
      steps, [&](Id id) { return s.index.get(id).has_value(); }, touched);
  s.pin_pass = 0;
  return s.hooks->settle_with(s, moved, &touched, SettleKind::Command, false);
}

// The command set's "Move" (MoveBy).
inline Command move(std::vector<Id> ids, double dx, double dy) {
  return command::wrap(command::Command{command::MoveBy{std::move(ids), dx, dy}});
}

// What the text- and node-editing doubles were asked, in order.
struct ModeCalls {
  std::vector<std::string> calls;
  std::vector<CaretState> carets;
};

// Doubles of the canvas tools' text- and node-editing calls: they switch the session's modes as
// the real ones would and record each call.
inline void add_mode_doubles(Hooks& h, std::shared_ptr<ModeCalls> log) {
  h.end_text_edit = [log](Session& s) {
    if (s.text_element) log->calls.push_back("end_text_edit");
    s.text_element.reset();
    s.text_session.reset();
    return Update{};
  };
  h.leave_text_edit = [log](Session& s) {
    log->calls.push_back("leave_text_edit");
    s.text_element.reset();
    s.text_session.reset();
    return std::pair<Update, std::optional<std::any>>{Update{{}, false, true, false}, std::any(1)};
  };
  h.pay = [log](Session&, std::any) {
    log->calls.push_back("pay");
    return Update{{}, true, false, false};
  };
  h.resync_text = [log](Session&, const CaretState& c) {
    log->calls.push_back("resync_text");
    log->carets.push_back(c);
  };
  h.end_node_edit = [log](Session& s) {
    if (s.node_edit) log->calls.push_back("end_node_edit");
    s.node_edit.reset();
    return Update{{}, false, true, false};
  };
  h.start_text_edit = [log](Session& s, Id id, std::optional<std::array<double, 2>>,
                            bool all) -> EditorResult<Update> {
    log->calls.push_back(all ? "start_text_edit all" : "start_text_edit");
    s.text_element = id;
    s.text_session = 7;
    return Update{{}, true, true, false};
  };
  h.begin_node_edit = [log](Session& s, Id id) -> EditorResult<Update> {
    log->calls.push_back("begin_node_edit");
    s.node_edit = id;
    return Update{{}, true, true, false};
  };
  h.pen_enter = [log](Session&, Gesture g) {
    log->calls.push_back(g.kind == GestureKind::Pen ? "pen_enter" : "pen_enter?");
    return Update{{}, true, true, true};
  };
}

struct Fixture {
  std::shared_ptr<Renderer> renderer = std::make_shared<Renderer>();
  std::shared_ptr<ModeCalls> modes = std::make_shared<ModeCalls>();
  std::shared_ptr<Hooks> hooks;
  Session s;

  explicit Fixture(doc::Document page) {
    hooks = double_hooks(renderer);
    add_mode_doubles(*hooks, modes);
    s = Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                      hooks);
    renderer->show_all(s);
  }
  // The mirror fed every delta so far shows the page, the placements are those of a full layout
  // bit for bit, and the index is a fresh build.
  void check(int step) const {
    const auto full =
        doc::delta::testing::SceneMirror::of(doc::delta::full_scene(s.document, s.layout));
    ASSERT_EQ(renderer->mirror.entries(), full.entries()) << step;
    ASSERT_TRUE(structure::testing::same_placements(
        s.layout, doc::layout::compute_resumable(s.document, *s.measurer).first))
        << step;
    ASSERT_TRUE(s.index.same_nodes(SceneIndex::build(s.document, s.layout))) << step;
  }
  // Parks the session and brings it back: the page prints as before. The renderer, which showed
  // other pages meanwhile, is sent the whole scene again.
  void park_and_unpark() {
    const std::string text = doc::bl::print(s.document);
    auto back =
        unpark(park(std::move(s)), std::make_shared<doc::layout::testing::FakeMeasurer>(), hooks);
    ASSERT_TRUE(back);
    s = std::move(*back);
    ASSERT_EQ(doc::bl::print(s.document), text);
    renderer->show_all(s);
  }
};

inline doc::Document page_of(Rng& r) {
  auto page = doc::delta::testing::random_page(r, 30);
  auto read = doc::bl::parse(doc::bl::print(page.doc));
  return read ? std::move(*read) : std::move(page.doc);
}

inline Command random_command(Rng& r, const Session& s, uint64_t& fresh) {
  const uint32_t n = static_cast<uint32_t>(s.index.nodes.size());
  auto any_id = [&] { return n ? s.index.nodes[r.below(n)].id : Id{1}; };
  switch (r.below(9)) {
    case 0:
      return set_rotation(any_id(), double(r.below(90)));
    case 1:
    case 2:
      return command(13, "Nudge", NudgeBy{r.chance(50) ? 1.0 : -1.0});
    case 3:
      return delete_ids({any_id()});
    case 4: {
      std::optional<Id> parent;
      if (n && r.chance(60)) parent = any_id();
      return insert_rect(parent, r.below(3), Id{5'000'000 + fresh++});
    }
    case 5:
      return command(62, "Update tokens",
                     Tokens{"brand", "x: oklch(" + std::to_string(r.below(90)) + ", 0.1, 0)\n"});
    case 6:
      return command(66, "Set canvas background", Background{std::to_string(fresh++)});
    case 7:
      return command(17, "Set opacity", FailBefore{});
    default:
      return command(21, "Delete", FailAfterTake{any_id(), any_id()}, true);
  }
}

}  // namespace pelm::editor::session::testing
