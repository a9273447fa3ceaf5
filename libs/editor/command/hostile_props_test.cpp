// Property writes whose bytes run over everything a byte can hold: each is refused with the page
// exactly as it was, or succeeds with a page that prints, reads back and undoes to the start.
// The full table runs in the props benchmark; this runs a sample that keeps every list's
// boundary bytes.
#include <gtest/gtest.h>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "editor/command/testing/fixture.h"
#include "editor/command/testing/hostile.h"

namespace pelm::editor::command {
namespace {

using props::PathCase;
using props::PropPath;
using props::Value;
using testing::Fixture;

TEST(HostileProps, EveryByteIsRefusedOrPrintsAndReadsBack) {
  Fixture f(testing::hostile_page());
  ASSERT_EQ(f.s.index.nodes.size(), 9u);
  const std::string start = f.print();
  const std::vector<doc::Id> ids = testing::hostile_ids();
  size_t refused = 0, written = 0;
  for (const testing::HostileWrite& w : testing::hostile_writes(5)) {
    SCOPED_TRACE(w.what);
    SetProps c;
    for (doc::Id id : ids) c.triples.emplace_back(id, w.path, w.value);
    const size_t entries = f.s.journal.undo_stack.size();
    auto r = f.run(Command{std::move(c)});
    const std::string text = f.print();
    if (!r) {
      ++refused;
      ASSERT_EQ(text, start);
      ASSERT_EQ(f.s.journal.undo_stack.size(), entries);
      continue;
    }
    ++written;
    auto back = doc::bl::parse(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(doc::bl::print(*back), text);
    if (f.s.journal.undo_stack.size() > entries) {
      ASSERT_TRUE(f.s.undo());
    }
    ASSERT_EQ(f.print(), start);
  }
  EXPECT_GT(refused, 1000u);
  EXPECT_GT(written, 500u);
}

// Out-of-range bytes are refused with the property's own label, before anything changes.
TEST(HostileProps, OutOfRangeBytesNameTheProperty) {
  struct Case {
    const char* what;
    PropPath path;
    Value value;
    std::string message;
  };
  const Case cases[] = {
      {"padding side 9", PropPath::pad(static_cast<props::Side>(9)), Value::Number{4},
       "Set padding takes a different kind of value"},
      {"corner 9", PropPath::corner(static_cast<props::Corner>(9)), Value::Number{4},
       "Set radius takes a different kind of value"},
      {"blend 16", PropPath{PathCase::Blend}, testing::raw_choice(10, 16),
       "Set blend mode takes a different kind of value"},
      {"blend 250", PropPath{PathCase::Blend}, testing::raw_choice(10, 250),
       "Set blend mode takes a different kind of value"},
      {"text align 9", PropPath{PathCase::TextAlign}, testing::raw_choice(11, 9),
       "Set text alignment takes a different kind of value"},
      {"sizing 200", PropPath{PathCase::SizingW}, testing::raw_choice(6, 200),
       "Set sizing takes a different kind of value"},
      {"stroke position 9", PropPath::stroke(0, props::StrokeField::of(props::StrokeCode::Position)),
       testing::raw_choice(15, 9), "Edit stroke takes a different kind of value"},
      {"stop part 7", PropPath::fill(1, props::PaintField::stop(0, 7)), Value::Number{0.5},
       "Edit fill takes a different kind of value"},
      {"effect source 5", PropPath::effect({5, 0}, props::EffectField::of(props::EffectCode::Opacity)),
       Value::Number{0.5}, "Edit effect takes a different kind of value"},
  };
  for (const Case& c : cases) {
    Fixture f(testing::hostile_page());
    const std::string start = f.print();
    SetProps cmd;
    for (doc::Id id : testing::hostile_ids()) cmd.triples.emplace_back(id, c.path, c.value);
    auto r = f.run(Command{std::move(cmd)});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.message) << c.what;
    EXPECT_EQ(f.print(), start) << c.what;
  }
}

// A path case past the 61 is a path no element has: the command changes nothing, and its label
// does not read past the table.
TEST(HostileProps, AnUnknownCaseIsAPathNoElementHas) {
  for (int b : {61, 200, 255}) {
    Fixture f(testing::hostile_page());
    const std::string start = f.print();
    PropPath p;
    p.kind = static_cast<PathCase>(b);
    EXPECT_EQ(props::label(p), "Set property");
    SetProps cmd;
    for (doc::Id id : testing::hostile_ids()) cmd.triples.emplace_back(id, p, Value::Number{1});
    auto r = f.run(Command{std::move(cmd)});
    ASSERT_TRUE(r) << b;
    EXPECT_EQ(f.print(), start);
    EXPECT_TRUE(f.s.journal.undo_stack.empty());
  }
}

}  // namespace
}  // namespace pelm::editor::command
