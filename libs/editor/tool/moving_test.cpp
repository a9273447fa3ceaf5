/*
 * Runs the same random moves in two sessions, one with the quick settle and one without, and
 * requires the same result. Both open the same page and receive the same commands, so the settle
 * hook is what sets them apart. The printed document and the index nodes are compared after each
 * preview and again after the commit. A counter in the hook shows that the quick settle really
 * ran.
 */
#include "editor/tool/moving.h"

#include <gtest/gtest.h>

#include "doc/bl/print.h"
#include "editor/command/execute.h"
#include "editor/command/testing/geometry_pages.h"
#include "editor/structure/settle.h"

namespace pelm::editor::moving {
namespace {

using command::Command;
using doc::Id;

struct Counted {
  std::shared_ptr<session::Hooks> hooks;
  // Shared, because the hook keeps its own copy of the pointer: calls made by the session show up
  // in the Counted that the test holds.
  std::shared_ptr<int> fast = std::make_shared<int>(0);
};

// The real hooks; `fast` off takes the moving preview's quick settle away, so that every step
// runs the full preview.
Counted hooks(bool fast) {
  Counted c;
  c.hooks = structure::with_settling(command::with_commands({}));
  if (!fast) {
    c.hooks->settle_moving = nullptr;
  } else {
    c.hooks->settle_moving = [n = c.fast](session::Session& s, const std::vector<uint64_t>& moved) {
      ++*n;
      return settle_moving(s, moved);
    };
  }
  return c;
}

// Pages without pins, components or hugging groups, where later steps of a move take the fast
// path.
TEST(MovingPreview, FastStepsEndAsTheFullPreview) {
  int fast_steps = 0;
  for (uint64_t seed = 0; seed < 25; ++seed) {
    doc::delta::testing::Rng r{seed};
    const doc::Document page = command::testing::geometry_page(r, 8, {.pins = false, .groups = false});
    Counted a = hooks(true), b = hooks(false);
    auto measurer = std::make_shared<doc::layout::testing::FakeMeasurer>();
    session::Session fast = session::Session::open(page, measurer, a.hooks);
    session::Session full = session::Session::open(page, measurer, b.hooks);
    std::vector<Id> ids;
    // The picks are random, so the ids may repeat or lie inside one another. Positions taken from
    // the fast session's index suit both sessions, since both opened the same page.
    for (uint32_t k = 0, n = 1 + r.below(4); k < n; ++k)
      ids.push_back(fast.index.nodes[r.below(uint32_t(fast.index.nodes.size()))].id);
    ASSERT_TRUE(fast.begin("Move"));
    ASSERT_TRUE(full.begin("Move"));
    for (int step = 0; step < 5; ++step) {
      // Offsets are quarters from -25 to 24.75, which doubles hold exactly. The fourth step moves
      // by nothing.
      const double dx = double(r.below(200)) / 4 - 25, dy = double(r.below(200)) / 4 - 25;
      const Command c{command::MoveBy{ids, step == 3 ? 0 : dx, step == 3 ? 0 : dy}};
      ASSERT_TRUE(fast.preview(command::wrap(c)));
      ASSERT_TRUE(full.preview(command::wrap(c)));
      // Checked at every step, so a failure names the seed and the step at which the two sessions
      // first differ.
      ASSERT_EQ(doc::bl::print(fast.document), doc::bl::print(full.document)) << seed << " " << step;
      ASSERT_TRUE(fast.index.same_nodes(full.index)) << seed << " " << step;
    }
    ASSERT_TRUE(fast.commit());
    ASSERT_TRUE(full.commit());
    EXPECT_EQ(doc::bl::print(fast.document), doc::bl::print(full.document)) << seed;
    EXPECT_TRUE(fast.index.same_nodes(full.index)) << seed;
    fast_steps += *a.fast;
  }
  // Without this the test would also pass if the quick settle were never called. The 25 pages make
  // 125 previews, of which more than 40 have to use it.
  EXPECT_GT(fast_steps, 40);
}

}  // namespace
}  // namespace pelm::editor::moving
