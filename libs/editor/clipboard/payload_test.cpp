#include "editor/clipboard/payload.h"

#include <gtest/gtest.h>

#include <random>

#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/session/session.h"
#include "editor/structure/structure.h"
#include "fixtures/page_gen.h"

namespace pelm::editor::clipboard {
namespace {

// Printing the copied roots straight from the page gives the text of printing deep copies.
TEST(PrintCopied, EqualsPrintingTheCopiedRoots) {
  doc::Document page = bench::generate_page({.elements = 4000, .seed = 66});
  // Comments above rows: the roots' own are dropped, their descendants' kept.
  page.walk_mut([n = 0](doc::Element& e) mutable {
    if (++n % 7 == 0) e.rare.mut().comments_before = {"// note " + std::to_string(n)};
  });
  session::Session s = session::Session::open(
      std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
      command::with_commands({}));
  std::mt19937 rng(7);
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<doc::Id> ids;
    const size_t count = 1 + rng() % 40;
    for (size_t i = 0; i < count; ++i)
      ids.push_back(s.index.nodes[rng() % s.index.nodes.size()].id);
    const auto nodes = structure::outermost(s.index, ids);
    ASSERT_TRUE(nodes);
    const auto plain = print_copy(copy_roots(s, s.index, *nodes));
    const auto fast = print_copied(s, s.index, *nodes);
    ASSERT_TRUE(plain && fast);
    ASSERT_EQ(*fast, *plain) << trial;
  }
  EXPECT_FALSE(print_copied(s, s.index, {}));
}

}  // namespace
}  // namespace pelm::editor::clipboard
