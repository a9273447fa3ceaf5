#include "editor/structure/standard_hooks.h"

#include <gtest/gtest.h>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"

namespace pelm::editor {
namespace {

using props::PathCase;
using props::Value;

// A group around two rectangles: moving one of them refits the group.
constexpr std::string_view PAGE =
    "bp:v1\n---\n"
    "0000000000000001 gr p(10,10) \"Pair\"\n"
    "  0000000000000002 r p(0,0) s(20,20)\n"
    "  0000000000000003 r p(30,0) s(10,10)\n";

session::Command move_first_to(double x) {
  return command::wrap(command::Command{command::SetProps{{{doc::Id{2}, PathCase::X, Value::Number{x}}}}});
}

const doc::Element& group(const session::Session& s) { return s.document.roots.front(); }

// A session opened without hooks runs the application's road: the command set, fitting of the
// touched hug containers and settling.
TEST(StandardHooks, OpenRunsTheApplicationsRoad) {
  session::Session s = session::Session::open(doc::bl::parse(PAGE).value(),
                                              std::make_shared<doc::layout::testing::FakeMeasurer>());
  ASSERT_TRUE(s.hooks && s.hooks->mutate && s.hooks->settle_with && s.hooks->fit_touched && s.hooks->fit_legacy);
  ASSERT_TRUE(s.execute(move_first_to(50)));
  // The group now starts at its first child, 30 to the right of where it was.
  EXPECT_EQ(group(s).position->x.get_if<doc::Coord::Value>()->value, 40);
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(doc::bl::print(s.document), PAGE);
}

// A double replaces one hook on a copy of the set; the others stay the application's.
TEST(StandardHooks, ADoubleReplacesOneHook) {
  auto hooks = standard_hooks();
  auto settles = std::make_shared<int>(0);
  hooks->settle_with = [settles, real = hooks->settle_with](session::Session& s, const session::StateMap& shown,
                                                            session::StateMap* touched, session::SettleKind kind,
                                                            bool same_shape) {
    ++*settles;
    return real(s, shown, touched, kind, same_shape);
  };
  session::Session s = session::Session::open(doc::bl::parse(PAGE).value(),
                                              std::make_shared<doc::layout::testing::FakeMeasurer>(), hooks);
  ASSERT_TRUE(s.execute(move_first_to(50)));
  EXPECT_EQ(*settles, 1);
  EXPECT_EQ(group(s).position->x.get_if<doc::Coord::Value>()->value, 40);
  EXPECT_TRUE(standard_hooks()->settle_with);  // each call gives a fresh set
}

}  // namespace
}  // namespace pelm::editor
