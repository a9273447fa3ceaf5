#include <gtest/gtest.h>

#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using namespace testing;

std::vector<Id> base_ids(const Session& s) {
  std::vector<Id> out;
  for (const auto& [id, st] : s.txn->base) out.push_back(id);
  return out;
}

// A command for one preview: a property edit, a move, a delete, an insert, or a failure.
Command preview_command(Rng& r, const Session& s, uint64_t& fresh) {
  const uint32_t n = static_cast<uint32_t>(s.index.nodes.size());
  auto any_id = [&] { return n ? s.index.nodes[r.below(n)].id : Id{1}; };
  switch (r.below(7)) {
    case 0:
      return set_rotation(any_id(), double(r.below(4)));
    case 1:
    case 2:
      return move({any_id(), any_id()}, double(r.below(5)) - 2, double(r.below(3)));
    case 3:
      return delete_ids({any_id()});
    case 4:
      return insert_rect(std::nullopt, r.below(3), Id{7'000'000 + fresh++});
    case 5:
      return command(17, "Set opacity", FailBefore{});
    default:
      return command(21, "Delete", FailAfterTake{any_id(), any_id()}, true);
  }
}

// Random gestures: at most one entry on commit (none when the page ends as it began), whose undo
// prints the page as before `begin`; cancel prints the page as at `begin`; a failed preview
// leaves page and transaction as the previous successful one left them; the deltas and the
// index keep up after every step.
TEST(Gesture, RandomGesturesAreOneStep) {
  Rng r{31};
  for (int round = 0; round < 40; ++round) {
    Fixture f(page_of(r));
    Session& s = f.s;
    if (!s.index.duplicates.empty() || s.index.nodes.empty()) continue;
    uint64_t fresh = 0;
    const std::string before = doc::bl::print(s.document);
    const uint64_t entries = s.journal.undo_stack.size();
    ASSERT_TRUE(s.begin("Drag"));
    const uint64_t previews = r.below(8);
    for (uint64_t k = 0; k < previews; ++k) {
      const doc::Document page = s.document;
      const std::vector<Id> ids = base_ids(s);
      const size_t steps = s.txn->steps.size();
      EditorResult<Update> u = Update{};
      if (r.chance(15)) {
        // A property edit through the driver mid-gesture: not recorded, joins the base.
        u = s.execute_at(set_rotation(s.index.nodes[0].id, 7), Instant{});
      } else if (r.chance(25)) {
        std::vector<Command> many;
        for (uint64_t c = r.below(3); c-- > 0;) {
          Command cmd = preview_command(r, s, fresh);
          if (cmd.kind == 17 || cmd.kind == KIND_MOVE) many.push_back(std::move(cmd));
        }
        u = s.preview_many(many);
      } else {
        u = s.preview(preview_command(r, s, fresh));
      }
      if (!u) {
        EXPECT_EQ(s.document, page) << round << " " << k;
        EXPECT_EQ(base_ids(s), ids);
        EXPECT_EQ(s.txn->steps.size(), steps);
      }
      f.check(int(k));
    }
    if (r.chance(40)) {
      ASSERT_TRUE(s.cancel());
      EXPECT_EQ(doc::bl::print(s.document), before) << round;
      EXPECT_EQ(s.journal.undo_stack.size(), entries);
      f.check(-1);
      continue;
    }
    const std::string at_end = doc::bl::print(s.document);
    ASSERT_TRUE(s.commit_at(Instant{}));
    f.check(-2);
    ASSERT_LE(s.journal.undo_stack.size(), entries + 1);
    EXPECT_EQ(doc::bl::print(s.document), at_end);
    if (s.journal.undo_stack.size() == entries) {
      EXPECT_EQ(at_end, before) << round;
      continue;
    }
    EXPECT_EQ(s.journal.undo_stack.back().label, "Drag");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(doc::bl::print(s.document), before) << round;
    f.check(-3);
  }
}

doc::Document boxes() {
  doc::Document page;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.children.push_back(Element(Id{2}, ElementKind::Rect{}));
  frame.children.back().position = doc::Position{doc::Coord::Value{10}, doc::Coord::Value{20}};
  page.roots.push_back(std::move(frame));
  page.roots.push_back(Element(Id{3}, ElementKind::Rect{}));
  return doc::bl::parse(doc::bl::print(page)).value();
}

TEST(Gesture, EndingWhereItBeganRecordsNothing) {
  Fixture f(boxes());
  Session& s = f.s;
  const doc::Document start = s.document;
  ASSERT_TRUE(s.begin("Move"));
  ASSERT_TRUE(s.preview(move({Id{2}}, 5, 0)));
  ASSERT_TRUE(s.preview(move({Id{2}}, 7, 1)));
  ASSERT_TRUE(s.preview(move({Id{2}}, 0, 0)));
  auto u = s.commit_at(Instant{});
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->deltas.empty());
  EXPECT_FALSE(u->inspector);
  EXPECT_TRUE(u->overlay && u->rows);
  EXPECT_TRUE(s.journal.undo_stack.empty());
  EXPECT_EQ(s.document, start);  // the exact records, retained row text included
}

// A group stored without a position (a hug group of the earlier format) is fitted once, when a
// gesture begins, without a journal entry: the gesture's base is the fitted page, so a drag that
// returns to its start records nothing and an empty preview returns to that base. The fit goes
// with a gesture that records nothing and is undone with one that does, so the page then prints
// as it was read.
TEST(Gesture, LegacyHugGroupsAreFittedOnceAtBegin) {
  const std::string text =
      "bp:v1\n---\n"
      "0000000000000001 gr \"Legacy\"\n"
      "  0000000000000002 r p(40,30) s(20,20)\n"
      "  0000000000000003 r p(80,60) s(10,10)\n"
      "0000000000000004 r p(200,200) s(30,30)\n";
  for (Id moved : {Id{4}, Id{2}}) {
    SCOPED_TRACE(moved.to_string());
    Fixture f(doc::bl::parse(text).value());
    Session& s = f.s;
    ASSERT_FALSE(s.layout.hug_offsets.empty());
    EXPECT_EQ(doc::bl::print(s.document), text);  // a page nobody edits prints as it was read
    ASSERT_TRUE(s.begin("Move"));
    const std::string base = doc::bl::print(s.document);
    ASSERT_TRUE(s.preview(move({moved}, 5, 0)));
    f.check(0);
    ASSERT_TRUE(s.preview(move({moved}, 0, 0)));
    f.check(1);
    auto u = s.commit_at(Instant{});
    ASSERT_TRUE(u);
    f.check(2);
    EXPECT_TRUE(s.journal.undo_stack.empty());
    EXPECT_EQ(doc::bl::print(s.document), text);

    ASSERT_TRUE(s.begin("Move"));
    EXPECT_EQ(doc::bl::print(s.document), base);
    ASSERT_TRUE(s.preview(move({moved}, 9, 4)));
    ASSERT_TRUE(s.preview_many({}));
    f.check(3);
    EXPECT_EQ(doc::bl::print(s.document), base);
    ASSERT_TRUE(s.preview(move({moved}, 9, 4)));
    ASSERT_TRUE(s.commit_at(Instant{}));
    ASSERT_EQ(s.journal.undo_stack.size(), 1u);
    const std::string moved_page = doc::bl::print(s.document);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(doc::bl::print(s.document), text);
    f.check(6);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(doc::bl::print(s.document), moved_page);
    f.check(4);

    ASSERT_TRUE(s.begin("Move"));
    ASSERT_TRUE(s.preview(move({moved}, 3, 3)));
    ASSERT_TRUE(s.cancel());
    EXPECT_EQ(doc::bl::print(s.document), moved_page);
    f.check(5);
    ASSERT_TRUE(s.undo());
    Fixture fresh(doc::bl::parse(text).value());  // cancel with no preview: nothing changes
    ASSERT_TRUE(fresh.s.begin("Move"));
    ASSERT_TRUE(fresh.s.cancel());
    EXPECT_EQ(doc::bl::print(fresh.s.document), text);
    fresh.check(7);
  }
}

TEST(Gesture, IdenticalPreviewsSendNothingTheSecondTime) {
  Fixture f(boxes());
  Session& s = f.s;
  ASSERT_TRUE(s.begin("Rotate"));
  auto first = s.preview(set_rotation(Id{3}, 30));
  auto second = s.preview(set_rotation(Id{3}, 30));
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->deltas.empty());
  EXPECT_TRUE(second->deltas.empty());
  EXPECT_TRUE(second->inspector);  // the page still differs from the base
  auto back = s.preview_many({});  // the page as at `begin`
  auto again = s.preview_many({});
  ASSERT_TRUE(back && again);
  EXPECT_FALSE(back->deltas.empty());
  EXPECT_TRUE(again->deltas.empty());
  EXPECT_FALSE(again->inspector);
  f.check(0);
}

TEST(Gesture, FailedPreviewsAndRefusals) {
  Fixture f(boxes());
  Session& s = f.s;
  const std::string start = doc::bl::print(s.document);
  EXPECT_EQ(s.commit().error().message(), "no transaction is open");
  EXPECT_EQ(s.cancel().error().message(), "no transaction is open");
  EXPECT_EQ(s.preview(set_rotation(Id{3}, 30)).error().message(), "no transaction is open");
  ASSERT_TRUE(s.begin("Drag"));
  EXPECT_EQ(s.begin("Again").error().message(), "a transaction is open");
  EXPECT_EQ(s.txn->label, "Drag");
  // The first preview fails: the page stays at `begin`, base and steps empty.
  EXPECT_FALSE(s.preview(command(17, "Set rotation", FailBefore{})));
  EXPECT_EQ(doc::bl::print(s.document), start);
  EXPECT_TRUE(s.txn->base.empty() && s.txn->steps.empty());
  // Several commands: selection and structural ones are refused before anything changes. "Move"
  // of kind 53 (into another parent) is structural, the plain drag of kind 12 is not.
  Command into = command(53, "Move", {});
  for (const auto& bad : {delete_ids({Id{3}}), into, select({Id{3}})}) {
    auto e = s.preview_many({set_rotation(Id{3}, 1), bad});
    ASSERT_FALSE(e);
    EXPECT_EQ(
        e.error().message(),
        "a selection or structural command among others in one preview is not available here");
  }
  EXPECT_EQ(doc::bl::print(s.document), start);
  ASSERT_TRUE(s.preview_many({set_rotation(Id{3}, 1), move({Id{2}}, 3, 0)}));
  EXPECT_EQ(base_ids(s), (std::vector<Id>{Id{2}, Id{3}}));
  // A single structural command goes through `preview`.
  ASSERT_TRUE(s.preview_many({delete_ids({Id{3}})}));
  EXPECT_FALSE(s.index.get(Id{3}));
  // An empty list runs nothing: the page returns to `begin`.
  ASSERT_TRUE(s.preview_many({}));
  EXPECT_EQ(doc::bl::print(s.document), start);
  f.check(0);
}

TEST(Gesture, CancelAfterCreateRemovesIt) {
  Fixture f(boxes());
  Session& s = f.s;
  s.selection.set(Id{3});
  ASSERT_TRUE(s.begin("Create"));
  auto u = s.cancel();
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->deltas.empty());
  EXPECT_FALSE(u->inspector);
  ASSERT_TRUE(s.begin("Create"));
  ASSERT_TRUE(s.preview(insert_rect(Id{1}, 0, Id{50})));
  s.selection.set(Id{50});
  EXPECT_TRUE(s.index.get(Id{50}));
  u = s.cancel();
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->deltas.empty());
  EXPECT_TRUE(u->inspector);
  EXPECT_FALSE(s.index.get(Id{50}));
  EXPECT_EQ(s.selection.ids, std::vector<Id>{Id{3}});
  f.check(0);
}

// --- the moving preview ---

// 1 frame at (0, 0) holding 2 at p(10, 20), 4 at p(0, 0); 3 at the top level; 5 a frame turned by
// 90 degrees holding 6.
doc::Document plain_page() {
  doc::Document page = boxes();
  page.roots[0].children.push_back(Element(Id{4}, ElementKind::Rect{}));
  Element turned(Id{5}, ElementKind::Frame{});
  turned.rare.mut().rotation = 90;
  turned.children.push_back(Element(Id{6}, ElementKind::Rect{}));
  page.roots.push_back(std::move(turned));
  return page;
}

// The moving road and the full road on a copy give equal documents, base maps and mirrors.
TEST(MovingPreview, EqualsTheFullPreview) {
  Rng r{41};
  const std::vector<std::vector<Id>> selections = {
      {Id{2}}, {Id{3}, Id{2}}, {Id{6}}, {Id{1}, Id{2}}};
  for (int round = 0; round < 30; ++round) {
    Fixture fast(plain_page());
    Fixture full(plain_page());
    const std::vector<Id> ids = selections[r.below(uint32_t(selections.size()))];
    ASSERT_TRUE(fast.s.begin("Move") && full.s.begin("Move"));
    for (int k = 0; k < 8; ++k) {
      const double dx = double(r.below(7)) - 3 + (r.chance(30) ? 0.25 : 0);
      const double dy = r.chance(30) ? 0 : double(r.below(5));
      const uint64_t gen = fast.s.preview_generation;
      ASSERT_TRUE(fast.s.preview(move(ids, dx, dy)));
      ASSERT_TRUE(full.s.preview_all({move(ids, dx, dy)}));
      if (k > 0) {
        EXPECT_EQ(fast.s.preview_generation, gen + 1) << "the moving road was taken";
      }
      ASSERT_EQ(fast.s.document, full.s.document) << round << " " << k;
      ASSERT_EQ(base_ids(fast.s), base_ids(full.s));
      for (const auto& [id, st] : fast.s.txn->base) EXPECT_EQ(*st, *full.s.txn->base.at(id));
      EXPECT_EQ(fast.renderer->mirror.entries(), full.renderer->mirror.entries());
      fast.check(k);
    }
    ASSERT_TRUE(fast.s.commit_at(Instant{}));
    ASSERT_TRUE(full.s.commit_at(Instant{}));
    EXPECT_EQ(doc::bl::print(fast.s.document), doc::bl::print(full.s.document));
  }
}

// Each condition that sends a move to the full road does, counted by `preview_generation`, which
// only the moving road raises.
TEST(MovingPreview, ConditionsForTheFullRoad) {
  struct Case {
    const char* name;
    std::function<doc::Document()> page;
    std::vector<Id> first;
    std::vector<Id> second;
    bool fast;
  };
  auto with = [](auto change) {
    return [change] {
      doc::Document p = plain_page();
      change(p);
      return p;
    };
  };
  const std::vector<Case> cases = {
      {"plain", plain_page, {Id{2}}, {Id{2}}, true},
      {"ids in another order", plain_page, {Id{2}, Id{3}}, {Id{3}, Id{2}}, false},
      {"group parent",
       with([](doc::Document& p) { p.roots[0].kind = ElementKind::Group{}; }),
       {Id{2}},
       {Id{2}},
       false},
      {"pinned element",
       with([](doc::Document& p) {
         p.roots[1].pin = std::pair{doc::Pin::Leading, doc::Pin::Both};
       }),
       {Id{2}},
       {Id{2}},
       false},
      {"component master",
       with([](doc::Document& p) { p.roots[1].rare.mut().component.mut().comp = true; }),
       {Id{2}},
       {Id{2}},
       false},
      {"duplicated id",
       with([](doc::Document& p) { p.roots.push_back(Element(Id{3}, ElementKind::Rect{})); }),
       {Id{2}},
       {Id{2}},
       false},
  };
  for (const Case& c : cases) {
    Fixture f(c.page());
    ASSERT_TRUE(f.s.begin("Move"));
    ASSERT_TRUE(f.s.preview(move(c.first, 3, 4)));
    EXPECT_EQ(f.s.preview_generation, 0u) << c.name;  // the first move always takes the full road
    ASSERT_TRUE(f.s.preview(move(c.second, 5, 6)));
    EXPECT_EQ(f.s.preview_generation, c.fast ? 1u : 0u) << c.name;
    f.check(0);
  }
}

TEST(MovingPreview, InFlowChildrenStayPut) {
  doc::Document page = plain_page();
  page.roots[0].kind = ElementKind::AutoLayout{doc::AutoLayout{}};
  Fixture f(std::move(page));
  Session& s = f.s;
  ASSERT_TRUE(s.begin("Move"));
  ASSERT_TRUE(s.preview(move({Id{2}, Id{3}}, 1, 1)));
  ASSERT_TRUE(s.preview(move({Id{2}, Id{3}}, 2, 2)));
  EXPECT_EQ(s.preview_generation, 1u);
  EXPECT_FALSE(s.txn->base.contains(Id{2}));  // in flow: not moved, not touched
  EXPECT_TRUE(s.txn->base.contains(Id{3}));
  f.check(0);
}

TEST(MovingPreview, PositionsAndRounding) {
  Fixture f(plain_page());
  Session& s = f.s;
  auto p = [&](Id id) { return *find(s, id)->position; };
  auto value = [](const doc::Coord& c) { return c.get_if<doc::Coord::Value>()->value; };
  ASSERT_TRUE(s.begin("Move"));
  ASSERT_TRUE(s.preview(move({Id{2}}, 0, 1)));
  ASSERT_TRUE(s.preview(move({Id{2}}, 0, 5)));
  EXPECT_EQ(value(p(Id{2}).x), 10);
  EXPECT_EQ(value(p(Id{2}).y), 25);
  ASSERT_TRUE(s.preview(move({Id{2}}, 0.00005, 0)));
  EXPECT_EQ(value(p(Id{2}).x), 10.0001);
  EXPECT_EQ(value(p(Id{2}).y), 20);
  ASSERT_TRUE(s.preview(move({Id{2}}, -10.00001, 0)));
  EXPECT_EQ(value(p(Id{2}).x), 0);
  EXPECT_FALSE(std::signbit(value(p(Id{2}).x)));
  // Back to the start: the base state is exchanged back and nothing else moved.
  auto u = s.preview(move({Id{2}}, 0, 0));
  ASSERT_TRUE(u);
  EXPECT_TRUE(s.txn->base.empty());
  EXPECT_FALSE(u->inspector && u->deltas.empty());
  EXPECT_EQ(s.preview_generation, 4u);
  f.check(0);
}

}  // namespace
}  // namespace pelm::editor::session
