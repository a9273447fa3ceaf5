#include "editor/session/session.h"

#include <gtest/gtest.h>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/delta/diff.h"
#include "doc/delta/testing/mirror.h"
#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/session/test_support.h"

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using testing::Rng;
using namespace std::chrono_literals;

// The test commands: what each does to the page, carried in the command's payload.
struct Turn {  // "Set opacity" stand-in: one property of one element
  Id id;
  double to;
};
struct NudgeBy {
  double by;
};
struct DeleteIds {
  std::vector<Id> ids;
};
struct InsertRect {
  std::optional<Id> parent;
  uint64_t index;
  Id id;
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

Command command(uint8_t kind, std::string label, std::any payload, bool rows = false) {
  return Command{kind, std::move(label), rows, std::nullopt, std::move(payload)};
}

Element* find(Session& s, Id id) {
  const auto i = s.index.get(id);
  return i ? s.index.element_mut(s.document, *i) : nullptr;
}

void turn(Session& s, StateMap& touched, Id id, double to) {
  if (Element* el = find(s, id)) {
    enter(touched, *el);
    el->rotation = to;
  }
}

EditorResult<void> mutate(Session& s, const Command& c, StateMap& touched,
                          std::vector<Step>& steps) {
  const std::any& p = c.payload;
  if (auto* t = std::any_cast<Turn>(&p)) {
    turn(s, touched, t->id, t->to);
  } else if (auto* n = std::any_cast<NudgeBy>(&p)) {
    for (Id id : s.selection.ids)
      if (Element* el = find(s, id)) turn(s, touched, id, el->rotation.value_or(0) + n->by);
  } else if (auto* d = std::any_cast<DeleteIds>(&p)) {
    std::vector<uint64_t> nodes;
    for (Id id : d->ids)
      if (auto i = s.index.get(id)) nodes.push_back(*i);
    steps.push_back(Step{Step::Take{take(s.document, s.index, nodes)}});
    s.selection.remove(d->ids);
  } else if (auto* in = std::any_cast<InsertRect>(&p)) {
    Placed item{in->parent, Element(in->id, ElementKind::Rect{}), in->index};
    put(s.document, std::span(&item, 1));
    steps.push_back(Step{Step::Put{{std::move(item)}}});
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

// The reference settle: remembers the page as the renderer last saw it, lays the page out in full,
// builds the index and returns the diff from the remembered page.
struct Renderer {
  doc::Document shown;
  doc::layout::Layout shown_layout;
  doc::delta::testing::SceneMirror mirror;
};

std::shared_ptr<Hooks> double_hooks(std::shared_ptr<Renderer> r) {
  auto h = std::make_shared<Hooks>();
  h->mutate = mutate;
  h->run_selection = [](Session& s, const Command& c) -> EditorResult<Update> {
    if (auto* ids = std::any_cast<std::vector<Id>>(&c.payload)) {
      s.selection.set(*ids);
      s.after_select();
    }
    return Update{{}, true, true, false};
  };
  h->settle_with = [r](Session& s, const StateMap&, const StateMap*, SettleKind, bool) {
    s.layout = doc::layout::compute_resumable(s.document, *s.measurer).first;
    s.index = SceneIndex::build(s.document, s.layout);
    ++s.edit_generation;
    Update u;
    u.deltas = doc::delta::diff(r->shown, r->shown_layout, s.document, s.layout);
    r->shown = s.document;
    r->shown_layout = s.layout;
    EXPECT_TRUE(r->mirror.apply(u.deltas).has_value());
    return u;
  };
  return h;
}

struct Fixture {
  std::shared_ptr<Renderer> renderer = std::make_shared<Renderer>();
  Session s;

  explicit Fixture(doc::Document page) {
    s = Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                      double_hooks(renderer));
    renderer->shown = s.document;
    renderer->shown_layout = s.layout;
    renderer->mirror =
        doc::delta::testing::SceneMirror::of(doc::delta::full_scene(s.document, s.layout));
  }
  // The mirror fed every delta so far shows the page, and the index is a fresh build.
  void check(int step) const {
    const auto full =
        doc::delta::testing::SceneMirror::of(doc::delta::full_scene(s.document, s.layout));
    ASSERT_EQ(renderer->mirror.entries(), full.entries()) << step;
    ASSERT_TRUE(s.index.same_nodes(SceneIndex::build(s.document, s.layout))) << step;
  }
};

doc::Document page_of(Rng& r) {
  auto page = doc::delta::testing::random_page(r, 30);
  auto read = doc::bl::parse(doc::bl::print(page.doc));
  return read ? std::move(*read) : std::move(page.doc);
}

Command random_command(Rng& r, const Session& s, uint64_t& fresh) {
  const uint32_t n = static_cast<uint32_t>(s.index.nodes.size());
  auto any_id = [&] { return n ? s.index.nodes[r.below(n)].id : Id{1}; };
  switch (r.below(9)) {
    case 0:
      return command(17, "Set opacity", Turn{any_id(), double(r.below(90))});
    case 1:
    case 2:
      return command(13, "Nudge", NudgeBy{r.chance(50) ? 1.0 : -1.0});
    case 3:
      return command(21, "Delete", DeleteIds{{any_id()}}, true);
    case 4: {
      std::optional<Id> parent;
      if (n && r.chance(60)) parent = any_id();
      return command(27, "Insert", InsertRect{parent, r.below(3), Id{5'000'000 + fresh++}}, true);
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

TEST(Session, UndoAllRestoresThePageAndRedoAllReplaysIt) {
  Rng r{3};
  for (int round = 0; round < 40; ++round) {
    Fixture f(page_of(r));
    if (!f.s.index.duplicates.empty()) continue;
    Session& s = f.s;
    const std::string start = doc::bl::print(s.document);
    const auto start_header = s.document.header;
    const auto start_ds = s.design_systems.files;
    Instant now{};
    uint64_t fresh = 0;
    for (int k = 0; k < 25; ++k) {
      now += std::chrono::milliseconds(r.below(1500));
      if (r.chance(20) && s.index.nodes.size() > 1) {
        std::vector<Id> pick{s.index.nodes[r.below(uint32_t(s.index.nodes.size()))].id};
        ASSERT_TRUE(s.execute_at(command(0, "Select", pick), now));
        continue;
      }
      (void)s.execute_at(random_command(r, s, fresh), now);
      ASSERT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
      f.check(k);
    }
    const std::string end = doc::bl::print(s.document);
    const auto end_sel = s.selection.ids;
    while (!s.journal.undo_stack.empty()) {
      ASSERT_TRUE(s.undo());
      f.check(-1);
      ASSERT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
    }
    EXPECT_EQ(doc::bl::print(s.document), start) << round;
    EXPECT_EQ(s.document.header, start_header);
    EXPECT_EQ(s.design_systems.files, start_ds);
    EXPECT_EQ(s.clock.rev, 0u);
    while (!s.journal.redo_stack.empty()) ASSERT_TRUE(s.redo());
    EXPECT_EQ(doc::bl::print(s.document), end) << round;
    f.check(-2);
  }
}

TEST(Session, AFailedCommandChangesNothing) {
  Rng r{9};
  for (int round = 0; round < 30; ++round) {
    Fixture f(page_of(r));
    Session& s = f.s;
    if (s.index.nodes.size() < 2 || !s.index.duplicates.empty()) continue;
    uint64_t fresh = 0;
    for (int k = 0; k < 4; ++k) (void)s.execute_at(random_command(r, s, fresh), Instant{});
    s.selection.set(std::vector<Id>{s.index.nodes[0].id});
    const doc::Document before = s.document;
    const std::string text = doc::bl::print(s.document);
    const auto sel = s.selection.ids;
    const uint64_t bytes = s.journal.bytes, entries = s.journal.undo_stack.size();
    const uint64_t rev = s.clock.rev, next = s.clock.next_rev;
    const auto dirty = s.clock.dirty_since;
    const Id victim = s.index.nodes[r.below(uint32_t(s.index.nodes.size()))].id;
    for (const Command& c : {command(17, "Set opacity", FailBefore{}),
                             command(21, "Delete", FailAfterTake{victim, victim}, true)}) {
      auto u = s.execute_at(c, Instant{} + 10s);
      ASSERT_FALSE(u);
      EXPECT_EQ(s.document, before) << round;
      EXPECT_EQ(doc::bl::print(s.document), text);
      EXPECT_EQ(s.selection.ids, sel);
      EXPECT_EQ(s.journal.bytes, bytes);
      EXPECT_EQ(s.journal.undo_stack.size(), entries);
      EXPECT_EQ(s.clock.rev, rev);
      EXPECT_EQ(s.clock.next_rev, next);
      EXPECT_EQ(s.clock.dirty_since, dirty);
    }
  }
}

TEST(Session, NudgesRightThenLeftLeaveASavedPageClean) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  page.roots.back().rotation = 0;
  Fixture f(std::move(page));
  Session& s = f.s;
  s.selection.set(Id{1});
  ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{1}), Instant{}));
  EXPECT_EQ(s.clock.rev, 1u);
  ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{1}), Instant{} + 400ms));
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{-2}), Instant{} + 800ms));
  EXPECT_TRUE(s.journal.undo_stack.empty());
  EXPECT_EQ(s.clock.rev, s.clock.saved_rev);
  EXPECT_FALSE(s.clock.dirty_since);
  EXPECT_EQ(s.journal.bytes, 0u);
}

TEST(Session, GestureRefusalsAndTokenUpdatesKeepTheRevision) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  Fixture f(std::move(page));
  Session& s = f.s;
  ASSERT_TRUE(s.begin("Drag"));
  auto refused = s.execute_at(command(21, "Delete", DeleteIds{{Id{1}}}), Instant{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "a transaction is open");
  EXPECT_FALSE(s.undo());
  ASSERT_TRUE(s.cancel());
  ASSERT_TRUE(s.execute_at(command(62, "Update tokens", Tokens{"brand", "x: oklch(1, 0.1, 0)\n"}),
                           Instant{}));
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  EXPECT_EQ(s.clock.rev, 0u);
  auto bad = s.execute_at(command(62, "Update tokens", Tokens{"brand", "x: oklch(\n"}), Instant{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("brand.ds: ", 0), 0u) << bad.error().message();
}

TEST(Session, SelectionFollowsEnteredAndRevealsRows) {
  doc::Document page;
  Element group(Id{1}, ElementKind::Frame{});
  Element inner(Id{2}, ElementKind::Frame{});
  inner.children.push_back(Element(Id{3}, ElementKind::Rect{}));
  group.children.push_back(std::move(inner));
  page.roots.push_back(std::move(group));
  page.roots.push_back(Element(Id{4}, ElementKind::Rect{}));
  Fixture f(std::move(page));
  Session& s = f.s;
  s.entered = Id{1};
  s.selection.set(Id{3});
  s.after_select();
  EXPECT_EQ(s.entered, Id{1});
  EXPECT_TRUE(s.expanded.contains(Id{1}) && s.expanded.contains(Id{2}));
  EXPECT_EQ(s.expansion_generation, 1u);
  EXPECT_FALSE(s.reveal(Id{3}));
  EXPECT_FALSE(s.reveal(Id{4}));  // top level: nothing to expand
  s.selection.set(Id{4});
  s.after_select();
  EXPECT_FALSE(s.entered);
  s.selection.set(std::vector<Id>{Id{9}, Id{4}});
  s.hovered = Id{9};
  s.prune();
  EXPECT_EQ(s.selection.ids, std::vector<Id>{Id{4}});
  EXPECT_FALSE(s.hovered);
}

}  // namespace
}  // namespace pelm::editor::session
