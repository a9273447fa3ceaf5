/*
 * Holds the element comparison, the payload comparison and the encoded bytes to the same answers.
 * Hand-made pairs pin down single differences, a float test pins down comparison by bits, and a
 * seeded random run compares both functions with equality of `appearance`. `payload_of` builds
 * payloads with the same arguments as the last step of `same_element_appearance`, so the two paths
 * can be compared directly.
 */
#include "doc/delta/appearance.h"

#include <gtest/gtest.h>

#include <bit>

#include "doc/delta/testing/gen.h"

namespace pelm::doc::delta {
namespace {

ElementPayload payload_of(const Element& e) {
  return ElementPayload::build(e, nullptr, IDENTITY);
}

Element solid_rect(Color c) {
  Element e(Id{1}, ElementKind::Rect{});
  e.fills.push_back(FillLayer{.paint = Paint::Solid{.color = ColorSpec::Hex{c}}});
  return e;
}

TEST(DeltaAppearance, ElementCases) {
  const Element base = solid_rect(Color{1, 2, 3, 255});
  // The same object on both sides takes the address shortcut; the "a copy" case below goes through
  // the full walk.
  EXPECT_TRUE(same_element_appearance(base, base));

  Element text_a(Id{1}, ElementKind::Text{}), text_b = text_a;
  text_a.kind.get_if<ElementKind::Text>()->style->content = "a";
  text_b.kind.get_if<ElementKind::Text>()->style->content = "b";
  Element circle = base;
  circle.kind = ElementKind::Circle{};
  Element off = base;
  off.fills[0].off = true;
  Element token = base;
  // Only one side is a hex color, so the quick check cannot settle this pair and the field walk
  // has to.
  token.fills[0].paint = Paint::Solid{.color = ColorSpec::Token{.token = "brand"}};
  Element moved = base;
  moved.rare.mut().rotation = 30;
  moved.id = Id{99};

  // The members are references; brace initialization of the aggregate keeps the temporary
  // `Element(base)` alive as long as `cases`.
  struct Case {
    const char* what;
    const Element& a;
    const Element& b;
    bool same;
  } cases[] = {
      {"different text", text_a, text_b, false},
      {"rectangle and ellipse", base, circle, false},
      {"off flag", base, off, false},
      {"token against literal", base, token, false},
      {"geometry and id only", base, moved, true},
      {"a copy", base, Element(base), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_element_appearance(c.a, c.b), c.same) << c.what;
    EXPECT_EQ(same_appearance(payload_of(c.a), payload_of(c.b)), c.same) << c.what;
  }
}

TEST(DeltaAppearance, FloatsCompareByBits) {
  Element a = solid_rect(Color{});
  a.opacity = Bound<double>{0.0};
  Element b = a;
  b.opacity = Bound<double>{-0.0};
  // 0 and -0 encode differently, so they differ here too (the diff's byte comparison agrees).
  EXPECT_FALSE(same_appearance(payload_of(a), payload_of(b)));
  EXPECT_FALSE(same_element_appearance(a, b));
  // A NaN with extra low bits set. NaN is unequal to itself under `==`, so the copy matches only
  // if bits are compared.
  a.rare.mut().ratio = std::bit_cast<double>(0x7ff8000000000007ULL);
  Element c = a;
  EXPECT_TRUE(same_appearance(payload_of(a), payload_of(c)));
  EXPECT_TRUE(same_element_appearance(a, c));
}

// The field-by-field answers agree with comparing whole appearance encodings.
TEST(DeltaAppearance, AgreesWithAppearanceBytes) {
  testing::Rng rng{5};
  int same_count = 0;
  for (int i = 0; i < 3000; ++i) {
    Element a = testing::random_element(rng, Id{1});
    Element b = a;
    // One of four edits: none, a whole new element, new fills or new spans. The last two may by
    // chance still encode the same, so the bytes give the expected answer.
    switch (rng.below(4)) {
      case 0:
        break;
      case 1:
        b = testing::random_element(rng, Id{2});
        break;
      case 2:
        testing::randomize(rng, b.fills);
        break;
      default:
        testing::randomize(rng, b.spans);
        break;
    }
    const bool bytes_same = appearance(payload_of(a)) == appearance(payload_of(b));
    same_count += bytes_same;
    ASSERT_EQ(same_element_appearance(a, b), bytes_same) << "pair " << i;
    ASSERT_EQ(same_appearance(payload_of(a), payload_of(b)), bytes_same) << "pair " << i;
  }
  // Guards against a run of nearly all different pairs. The unedited case alone should give about
  // 3000 / 4 = 750 equal ones.
  EXPECT_GT(same_count, 500);
}

}  // namespace
}  // namespace pelm::doc::delta
