/*
 * Runs ApplyToken and DetachToken as whole commands on a small page with two design systems, and
 * reads the properties back. Rect 2 resolves its tokens in the default system and rect 4 in
 * "acme", so one token name can succeed for one and fail for the other. Successful changes mostly
 * go through run_exactly, which also checks undo and redo; refusals are checked by comparing the
 * printed page and the length of the undo stack.
 */
#include "editor/command/bind_token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/command/field.h"
#include "editor/command/set_props.h"
#include "editor/command/testing/fixture.h"
#include "editor/props/read.h"
#include "editor/session/design_systems.h"

namespace pelm::editor::command {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using props::PathCase;
using props::PropPath;
using props::Value;
using testing::Fixture;

// Alpha 80 on brand is 128 of 255, which the tests read back as an opacity of 0.5. spacing.a and
// spacing.b refer to each other, to give a token that exists but has no value.
constexpr const char* DEFAULT_DS = R"(ds:v1
brand: #FF000080
plain: #00FF00
spacing.md: 16
opacity.half: 50%
spacing.a: spacing.b
spacing.b: spacing.a
typography.body: { fontFamily: "Inter", fontSize: 24, lineHeight: 1.2 }
)";
// These two names are missing from the default system, which makes them fail for rect 2 while they
// work for rect 4.
constexpr const char* ACME_DS = R"(ds:v1
radius.acme: 12
accent: #11223380
)";

Element rect(uint64_t id) {
  Element e(Id{id}, ElementKind::Rect{});
  e.size = doc::Size{doc::Dim::Fixed{40}, doc::Dim::Fixed{20}, std::nullopt};
  // The single solid fill is what the fill paths with index 0 address. Its id is offset by 0x100,
  // so rect 2 has fill 0x102 and no fill shares an id with an element of the page.
  e.fills.push_back(doc::FillLayer{
      .id = Id{0x100 + id},
      .paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{0, 0, 255, 255}}, std::nullopt}});
  return e;
}

// 1 auto layout holding rect 2; 3 frame in the "acme" design system holding rect 4; text 5.
doc::Document sample() {
  doc::Document page;
  Element al(Id{1}, ElementKind::AutoLayout{});
  al.children.push_back(rect(2));
  page.roots.push_back(std::move(al));
  Element frame(Id{3}, ElementKind::Frame{});
  frame.size = doc::Size{doc::Dim::Fixed{200}, doc::Dim::Fixed{200}, std::nullopt};
  // Set on the frame alone; rect 4 gets the scope by being its child.
  frame.rare.mut().ds = doc::DsBinding{"acme", {}};
  frame.children.push_back(rect(4));
  page.roots.push_back(std::move(frame));
  page.roots.push_back(Element(Id{5}, ElementKind::Text{doc::TextStyle{.content = "hi"}}));
  return page;
}

struct Tokens : Fixture {
  Tokens() : Fixture(sample()) {
    auto ds = s.design_systems.with_files(
        {{"default", std::string(DEFAULT_DS)}, {"acme", std::string(ACME_DS)}});
    // The macro evaluates the streamed error only on failure, so error() isn't called on a result
    // that holds a value. After a failure the fixture keeps the design systems it had.
    EXPECT_TRUE(ds.has_value()) << ds.error();
    if (ds) s.design_systems = std::move(*ds);
  }

  // The id must be on the page, because the index lookup is dereferenced without a test. The
  // parent's kind is passed along, or none for a root.
  props::Read read(uint64_t id, const PropPath& path) const {
    const uint64_t n = *s.index.get(Id{id});
    const auto& p = s.index.nodes[n].parent;
    return props::read(path, props::Here{find(Id{id}), &s.index.nodes[n],
                                         p ? std::optional(s.index.nodes[*p].kind) : std::nullopt});
  }

  // Runs the command and checks that undo gives the page back and redo the same result.
  void run_exactly(const Command& c) {
    const std::string before = print();
    auto r = run(c);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const std::string after = print();
    ASSERT_TRUE(s.undo().has_value());
    EXPECT_EQ(print(), before);
    ASSERT_TRUE(s.redo().has_value());
    EXPECT_EQ(print(), after);
  }
};

const PropPath FILL_COLOUR = PropPath::fill(0, props::PaintField::of(props::PaintCode::Color));
const PropPath FILL_OPACITY = PropPath::fill(0, props::PaintField::of(props::PaintCode::Opacity));

TEST(BindToken, RefusalsChangeNoElement) {
  Tokens f;
  // The rows with ids 4 and 2 put the element that accepts the token first. If elements were
  // changed while later ones were still being checked, rect 4 would already be altered when rect 2
  // is refused.
  const struct {
    std::vector<uint64_t> ids;
    PropPath path;
    std::string token;
    std::string message;
  } cases[] = {
      {{2}, PathCase::Rotation, "$spacing.md", "Set rotation takes no tokens"},
      {{2}, PathCase::Blend, "brand", "Set blend mode takes no tokens"},
      {{2}, PathCase::Opacity, "$", "unknown token $"},
      {{2}, PathCase::Opacity, "  $ ", "unknown token $"},
      {{2}, PathCase::Opacity, "", "unknown token $"},
      {{2}, PathCase::Opacity, "$nope", "unknown token $nope"},
      // Only one "$" is dropped: a second one is part of the name, and no token has that name.
      {{1}, PathCase::Gap, "$$spacing.md", "unknown token $$spacing.md"},
      {{2}, PathCase::Opacity, "$brand", "$brand is not an opacity token"},
      {{1}, PathCase::Gap, "$brand", "$brand is not a spacing token"},
      {{2}, FILL_COLOUR, "spacing.md", "$spacing.md is not a color token"},
      {{5}, PathCase::Typography, "spacing.md", "$spacing.md is not a typography token"},
      // Tokens that refer to each other in a cycle resolve to nothing.
      {{1}, PathCase::Gap, "spacing.a", "unknown token $spacing.a"},
      {{2, 0xFF}, PathCase::Opacity, "opacity.half", "no element 00000000000000ff"},
      // The token exists only in the first element's design system: neither element changes.
      {{4, 2}, PathCase::Radius, "$radius.acme", "unknown token $radius.acme"},
      {{4, 2}, FILL_COLOUR, "$accent", "unknown token $accent"},
      {{2}, PathCase::Opacity, std::string(65536, 'n'), "unknown token $" + std::string(65536, 'n')},

  };
  for (const auto& c : cases) {
    // Cut to 20 characters, since one token is 65536 characters long and would flood the trace.
    SCOPED_TRACE(c.token.substr(0, 20));
    const std::string before = f.print();
    // A refused command must leave no undo step, even one that changes nothing.
    const size_t entries = f.s.journal.undo_stack.size();
    Ids ids;
    for (uint64_t id : c.ids) ids.push_back(Id{id});
    auto r = f.run(ApplyToken{ids, c.token, c.path});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(f.print(), before);
    EXPECT_EQ(f.s.journal.undo_stack.size(), entries);
  }
}

TEST(BindToken, SpellingsOfANameBindTheSameToken) {
  std::string first;
  // Blanks are trimmed before the "$" is dropped, so all three spellings come down to spacing.md.
  for (const char* token : {"$spacing.md", "spacing.md", "  $spacing.md \t"}) {
    SCOPED_TRACE(token);
    Tokens f;
    f.run_exactly(ApplyToken{{Id{1}}, token, PathCase::Gap});
    EXPECT_EQ(f.read(1, PathCase::Gap), props::Read::of(Value::Number{16}, "spacing.md"));
    // The first spelling sets the reference. Each round starts from a fresh page, so equal prints
    // mean that equal documents were written.
    if (first.empty()) first = f.print();
    EXPECT_EQ(f.print(), first);
  }
}

TEST(BindToken, EachTargetResolvesInItsOwnScope) {
  Tokens f;
  // Rect 4 sits in the acme design system, which inherits the default's tokens.
  f.run_exactly(ApplyToken{{Id{4}}, "$radius.acme", PathCase::Radius});
  EXPECT_EQ(f.read(4, PathCase::Radius), props::Read::of(Value::Number{12}, "radius.acme"));
  // One command, two scopes: rect 4 finds opacity.half although the acme file doesn't define it.
  // The 50% is read back as 0.5.
  f.run_exactly(ApplyToken{{Id{2}, Id{4}}, "opacity.half", PathCase::Opacity});
  EXPECT_EQ(f.read(2, PathCase::Opacity), props::Read::of(Value::Number{0.5}, "opacity.half"));
  EXPECT_EQ(f.read(4, PathCase::Opacity), props::Read::of(Value::Number{0.5}, "opacity.half"));
  // A property that reaches no target changes nothing and is no error.
  const std::string before = f.print();
  // Neither rectangle has a gap, so both are passed over and the command still succeeds.
  ASSERT_TRUE(f.run(ApplyToken{{Id{2}, Id{4}}, "spacing.md", PathCase::Gap}).has_value());
  EXPECT_EQ(f.print(), before);
}

TEST(BindToken, ColourTransparencyMovesIntoTheOpacityAndBack) {
  Tokens f;
  // Binding splits #FF000080: the colour reads as opaque red and the transparency becomes the
  // fill's opacity of 0.5.
  f.run_exactly(ApplyToken{{Id{2}, Id{4}}, "$brand", FILL_COLOUR});
  for (uint64_t id : {2, 4}) {
    EXPECT_EQ(f.read(id, FILL_COLOUR), props::Read::of(Value::Color{doc::Color{255, 0, 0, 255}}, "brand"));
    EXPECT_EQ(f.read(id, FILL_OPACITY), props::Read::of(Value::Number{0.5}));
  }
  // Detaching joins the two again: the opacity of 0.5 goes back into the colour as alpha 128, and
  // the opacity returns to 1.
  f.run_exactly(DetachToken{{Id{2}, Id{4}}, FILL_COLOUR});
  for (uint64_t id : {2, 4}) {
    EXPECT_EQ(f.read(id, FILL_COLOUR), props::Read::of(Value::Color{doc::Color{255, 0, 0, 128}}));
    EXPECT_EQ(f.read(id, FILL_OPACITY), props::Read::of(Value::Number{1}));
  }
  // Detaching what is not bound changes nothing.
  const std::string detached = f.print();
  ASSERT_TRUE(f.run(DetachToken{{Id{2}}, FILL_COLOUR}).has_value());
  EXPECT_EQ(f.print(), detached);
  // A missing element is an error even here, unlike a property that is merely not bound.
  ASSERT_FALSE(f.run(DetachToken{{Id{0xFF}}, FILL_COLOUR}).has_value());
}

TEST(BindToken, TypographyAndFieldTextsRunAsCommands) {
  Tokens f;
  // One typography token sets several properties at once, and they are read back one by one.
  // Detaching keeps the size of 24 as a plain value.
  f.run_exactly(ApplyToken{{Id{5}}, "typography.body", PathCase::Typography});
  EXPECT_EQ(f.read(5, PathCase::FontSize), props::Read::of(Value::Number{24}));
  EXPECT_EQ(f.read(5, PathCase::LineHeight), props::Read::of(Value::Number{1.2}));
  f.run_exactly(DetachToken{{Id{5}}, PathCase::Typography});
  EXPECT_EQ(f.read(5, PathCase::FontSize), props::Read::of(Value::Number{24}));

  // A token typed into a field that takes tokens binds it; an expression sets the number.
  const Id ids[] = {Id{1}};
  // This builds a command without running it. The blanks around the token must not keep it from
  // being taken as a binding.
  auto c = field_command_for(f.s, ids, PathCase::Gap, " $spacing.md ");
  ASSERT_TRUE(c.has_value());
  f.run_exactly(*c);
  EXPECT_EQ(f.read(1, PathCase::Gap), props::Read::of(Value::Number{16}, "spacing.md"));
  // Tokens inside an expression resolve in each element's own scope.
  const Id acme[] = {Id{4}}, plain[] = {Id{2}};
  c = field_command_for(f.s, acme, PathCase::W, "$radius.acme + 1");
  ASSERT_TRUE(c.has_value());
  // The sum is worked out while the command is built: 12 + 1 gives a plain 13 for rect 4, with no
  // token left in the triple.
  EXPECT_EQ(std::get<SetProps>(c->v).triples, (std::vector<Triple>{{Id{4}, PathCase::W, Value::Number{13}}}));
  // The same text fails for rect 2, whose system lacks the token, and it fails before there is a
  // command to run.
  c = field_command_for(f.s, plain, PathCase::W, "$radius.acme + 1");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message(), "unknown token $radius.acme");
  c = field_command_for(f.s, ids, PathCase::Gap, "$spacing.md / 2");
  ASSERT_TRUE(c.has_value());
  f.run_exactly(*c);
  // 16 / 2 is stored as the number 8, and the earlier binding to spacing.md is gone: the value
  // reads back without a token name.
  EXPECT_EQ(f.read(1, PathCase::Gap), props::Read::of(Value::Number{8}));
}

}  // namespace
}  // namespace pelm::editor::command
