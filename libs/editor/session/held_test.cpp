#include "editor/session/held.h"

#include <gtest/gtest.h>

#include "editor/session/parked.h"
#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using namespace testing;

doc::Document three_rects() {
  doc::Document page;
  for (uint64_t i = 1; i <= 3; ++i) page.roots.push_back(Element(Id{i}, ElementKind::Rect{}));
  return page;
}

std::shared_ptr<const TokenList> some_tokens() {
  TokenList list;
  list.count = 1;
  return std::make_shared<const TokenList>(std::move(list));
}

void fill_token_caches(Session& s) {
  s.token_cache.emplace(TokenCacheKey{s.design_systems.generation, {}, doc::ds::TokenType::Color},
                        some_tokens());
  s.panel_tokens_cache.emplace(Active{s.design_systems.generation, {}},
                               std::make_shared<const std::vector<PanelToken>>());
}

// Parking keeps the page, its history and settings; everything else the session holds for other
// parts of the editor is rebuilt or handed in again by the project.
TEST(Held, ParkingDropsCachesMemosAndSharedValues) {
  Fixture f(three_rects());
  Session& s = f.s;
  fill_token_caches(s);
  s.inspector_cache = InspectorCache{1, 2, {Id{1}}, 7};
  s.dup_memo = DupMemo{std::array<double, 4>{0, 0, 10, 10}, {Id{1}}, {Id{2}}};
  s.paste_memo = PasteMemo{{Id{1}}, {Id{3}}};
  s.network_origins.emplace(Id{1}, NetworkOrigin{{}, 10, 20});
  s.pin_offsets.emplace(std::pair{Id{1}, true}, std::array<double, 2>{1, 2});
  s.pin_pending.emplace(Id{2}, std::array<double, 2>{3, 4});
  s.delta_check = std::make_unique<DeltaCheck>();
  s.settle_marks = IdSet{Id{1}};
  s.asset_roots = std::make_shared<AssetRoots>();
  s.set_title_measure(std::make_shared<const TitleMeasure>([](std::string_view) { return 1.0; }));
  ASSERT_TRUE(s.execute_at(set_rotation(Id{2}, 30), Instant{}));
  // A command that installs no design systems leaves the resolved tokens alone.
  EXPECT_EQ(s.token_cache.size(), 1u);

  f.park_and_unpark();
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  EXPECT_TRUE(s.token_cache.empty());
  EXPECT_FALSE(s.panel_tokens_cache);
  EXPECT_FALSE(s.inspector_cache);
  EXPECT_FALSE(s.dup_memo);
  EXPECT_FALSE(s.paste_memo);
  EXPECT_TRUE(s.network_origins.empty());
  EXPECT_TRUE(s.pin_offsets.empty());
  EXPECT_TRUE(s.pin_pending.empty());
  EXPECT_FALSE(s.delta_check);
  EXPECT_FALSE(s.settle_marks);
  EXPECT_FALSE(s.fonts);
  EXPECT_FALSE(s.asset_roots);
  EXPECT_EQ((*s.title_measure)("Board"), rough_measure("Board"));
}

// The resolved token lists are keyed on a generation but dropped whenever design systems are
// installed: loading them, and undoing or redoing a design-system change.
TEST(Held, InstallingDesignSystemsEmptiesTheTokenCache) {
  Fixture f(three_rects());
  Session& s = f.s;
  fill_token_caches(s);
  s.set_design_systems(*DesignSystems{}.with_files({{"brand", "x: oklch(1, 0.1, 0)\n"}}));
  EXPECT_TRUE(s.token_cache.empty());

  ASSERT_TRUE(s.execute_at(
      command(KIND_DESIGN_SYSTEM, "Update tokens", Tokens{"brand", "x: oklch(0.5, 0.1, 0)\n"}),
      Instant{}));
  fill_token_caches(s);
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.token_cache.empty());
  fill_token_caches(s);
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(s.token_cache.empty());
}

TEST(Held, TitleMeasure) {
  struct Case {
    std::string_view title;
    double width;
  };
  for (const Case& c :
       {Case{"", 0}, Case{"Board", 5 * 6.6}, Case{"Über", 4 * 6.6}, Case{"\xF0\x9F\x98\x80", 6.6}})
    EXPECT_DOUBLE_EQ(rough_measure(c.title), c.width) << c.title;

  Fixture f(three_rects());
  Session& s = f.s;
  EXPECT_DOUBLE_EQ((*s.title_measure)("Home"), 4 * 6.6);
  s.set_title_measure(std::make_shared<const TitleMeasure>(
      [](std::string_view t) { return static_cast<double>(t.size()); }));
  EXPECT_DOUBLE_EQ((*s.title_measure)("Home"), 4);
  s.set_title_measure(nullptr);  // back to the rough measure
  EXPECT_DOUBLE_EQ((*s.title_measure)("Home"), 4 * 6.6);
}

// Each command of a preview may start from an empty pin map; what every one of them left
// pending is there after the preview, also when a later command fails.
TEST(Held, PreviewsGatherThePinsEachCommandLeavesPending) {
  Fixture f(three_rects());
  Session& s = f.s;
  const auto plain = f.hooks->mutate;
  f.hooks->mutate = [plain](Session& se, const Command& c, StateMap& touched,
                            std::vector<Step>& steps) {
    const command::Command* real = command::unwrap(c);
    const auto* t = real ? std::get_if<command::SetField>(&real->v) : nullptr;
    if (t && !t->ids.empty()) {
      EXPECT_TRUE(se.pin_pending.empty());
    }
    // The command set's mutate starts every command with an empty table; what the command
    // leaves pending is written after it.
    auto r = plain(se, c, touched, steps);
    if (t && !t->ids.empty()) {
      const double to = std::get<command::FieldNumber>(t->value.v).value;
      se.pin_pending = {{t->ids[0], {to, 0}}};
    }
    return r;
  };
  ASSERT_TRUE(s.begin("Rotate"));
  ASSERT_TRUE(s.preview_many({set_rotation(Id{1}, 5), set_rotation(Id{2}, 6)}));
  EXPECT_EQ(s.pin_pending, (PinPending{{Id{1}, {5, 0}}, {Id{2}, {6, 0}}}));

  s.pin_pending.clear();
  EXPECT_FALSE(s.preview_many({set_rotation(Id{3}, 7), command(17, "Set opacity", FailBefore{})}));
  EXPECT_EQ(s.pin_pending, (PinPending{{Id{3}, {7, 0}}}));
  ASSERT_TRUE(s.cancel());
}

}  // namespace
}  // namespace pelm::editor::session
