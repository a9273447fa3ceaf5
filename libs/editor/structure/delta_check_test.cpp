// The settle's incremental roads against a full rebuild: random command sequences over generated
// pages, with undo, redo and gestures previewed, committed and cancelled. After every step the
// delta self-check holds no error, the mirror fed every delta equals a full scene, the index
// equals a fresh build and the placements equal a full layout bit for bit.
#include <gtest/gtest.h>

#include "editor/command/testing/sequence.h"
#include "editor/structure/testing/settling.h"

namespace pelm::editor::structure {
namespace {

using testing::Live;
using testing::Rng;

// A random reorder: some element to some container (or the top level) at some index.
session::Command random_reorder(Rng& r, const session::Session& s) {
  const auto n = static_cast<uint32_t>(s.index.nodes.size());
  if (n < 2) return testing::reorder({doc::Id{0xFEED}, std::nullopt, 0});
  const uint64_t node = r.below(n);
  const session::Node& moved = s.index.nodes[node];
  std::vector<uint64_t> homes;
  for (uint64_t i = 0; i < n; ++i) {
    const session::Kind k = s.index.nodes[i].kind;
    const bool container = k == session::Kind::Frame || k == session::Kind::Group ||
                           k == session::Kind::AutoLayout || k == session::Kind::Mask;
    if (container && (i < node || i >= moved.end)) homes.push_back(i);
  }
  testing::Reorder re{moved.id, std::nullopt, 0};
  // Mostly within the same parent, to exercise reordering among siblings.
  if (r.chance(60) && moved.parent) {
    re.parent = s.index.nodes[*moved.parent].id;
    re.index = r.below(static_cast<uint32_t>(s.index.nodes[*moved.parent].children.size() + 1));
  } else if (!homes.empty() && r.chance(85)) {
    const uint64_t home = homes[r.below(static_cast<uint32_t>(homes.size()))];
    re.parent = s.index.nodes[home].id;
    re.index = r.below(static_cast<uint32_t>(s.index.nodes[home].children.size() + 1));
  } else {
    re.index = r.below(static_cast<uint32_t>(s.index.roots.size() + 1));
  }
  return testing::reorder(re);
}

// A command a gesture previews: geometry-like edits of one element.
session::Command preview_command(Rng& r, const session::Session& s) {
  command::testing::Picker p{r, s};
  switch (r.below(4)) {
    case 0:
      return command::wrap(command::SetRotation{p.any_id(), p.number()});
    case 1:
      return command::wrap(
          command::SetField{{p.any_id()},
                            command::FieldValue{command::FieldNumber{p.number() / 100}},
                            command::ElementField::Opacity});
    default:
      return command::wrap(command::SetPosition{p.any_id(), p.number(), p.number()});
  }
}

TEST(DeltaCheck, RandomSequencesSettleLikeAFullRebuild) {
  constexpr int SEEDS = 20;
  constexpr int STEPS = 500;  // 10,000 steps in all
  uint64_t steps_run = 0;
  SettleCounts total;
  for (int seed = 0; seed < SEEDS; ++seed) {
    Rng r{static_cast<uint64_t>(seed) * 7919 + 3};
    const uint64_t size = seed % 10 == 9 ? r.below(2) : 100 + r.below(150);  // empty, one element
    Live live(testing::random_page(r, size, seed % 4 == 3));
    command::testing::install_tokens(live.s);  // so token commands bind as well as refuse
    for (int step = 0; step < STEPS; ++step) {
      const uint32_t what = r.below(100);
      const SettleCounts was = *live.counts;
      if (what < 55) {
        live.take(live.s.execute(command::wrap(command::testing::random_command(r, live.s))));
      } else if (what < 65) {
        live.take(live.s.execute(random_reorder(r, live.s)));
      } else if (what < 75) {
        live.take(live.s.undo());
      } else if (what < 82) {
        live.take(live.s.redo());
      } else {
        ASSERT_TRUE(live.s.begin("Drag"));
        for (uint32_t i = 0, n = 1 + r.below(4); i < n; ++i)
          live.take(live.s.preview(preview_command(r, live.s)));
        live.take(r.chance(60) ? live.s.commit() : live.s.cancel());
      }
      ++steps_run;
      ASSERT_TRUE(live.check()) << "seed " << seed << ", step " << step << " (" << what
                                << "); full " << live.counts->full - was.full << ", in place "
                                << live.counts->in_place - was.in_place << ", reshaped "
                                << live.counts->reshaped - was.reshaped << ", same shape "
                                << live.counts->same_shape - was.same_shape << ", ordered "
                                << live.counts->ordered - was.ordered << ", general "
                                << live.counts->general - was.general;
    }
    const SettleCounts& c = *live.counts;
    total.full += c.full;
    total.in_place += c.in_place;
    total.reshaped += c.reshaped;
    total.refreshed += c.refreshed;
    total.same_shape += c.same_shape;
    total.ordered += c.ordered;
    total.general += c.general;
    total.obb_refreshes += c.obb_refreshes;
    total.pin_rounds += c.pin_rounds;
  }
  EXPECT_EQ(steps_run, uint64_t{SEEDS} * STEPS);
  // Every road and every walk ran many times: the full fallback alone cannot pass this.
  EXPECT_GT(total.in_place, 500u);
  EXPECT_GT(total.reshaped, 300u);
  EXPECT_GT(total.full, 100u);
  EXPECT_GT(total.refreshed, 500u);
  EXPECT_GT(total.same_shape, 50u);
  EXPECT_GT(total.ordered, 100u);
  EXPECT_GT(total.general, 100u);
  EXPECT_GT(total.obb_refreshes, 20u);
  std::cout << "in place " << total.in_place << ", reshaped " << total.reshaped << ", full "
            << total.full << "; refreshed " << total.refreshed << ", same shape "
            << total.same_shape << ", ordered " << total.ordered << ", general " << total.general
            << ", obb " << total.obb_refreshes << ", pin rounds " << total.pin_rounds << "\n";
}

}  // namespace
}  // namespace pelm::editor::structure
