/*
 * Pins down how an element and its layout placement become an ElementPayload, and how that
 * payload's bytes decode. The first tests build payloads in memory and look at the matrix, the
 * text box and the image list. The later ones feed hand-made bytes to the decoders to fix which
 * inputs are accepted and which error comes first. Byte inputs for whole payloads start from a
 * real encoding with its last tag removed, so they follow the encoder when fields change.
 */
#include "doc/delta/payload.h"

#include <gtest/gtest.h>

#include <bit>

#include "doc/delta/testing/bytes.h"
#include "doc/delta/testing/stream.h"

namespace pelm::doc::delta {
namespace {

using testing::cat;
using testing::decode_bytes;
using testing::hex;

layout::Placement box(double x, double y, double w, double h, double rotation = 0) {
  layout::Placement p;
  // Both rectangles are the same, so the expected matrices do not depend on which of the two the
  // builder reads.
  p.world = p.local = layout::Rect{x, y, w, h};
  p.rotation = rotation;
  return p;
}

TEST(DeltaPayload, WorldMatrix) {
  // The turn is about the box's centre, and the last two entries are the translation. For the
  // quarter turn, the centre (50, 25) of the 100 by 50 box maps to (-25 + 85, 50 - 5) = (60, 45),
  // which is the centre of the box placed at (10, 20). For the flip, x becomes 37 - x, so 0 and 30
  // swap to 37 and 7.
  struct Case {
    const char* what;
    layout::Placement placed;
    std::optional<std::pair<bool, bool>> flip;
    Matrix want;
  } cases[] = {
      {"quarter turn", box(10, 20, 100, 50, 90), {}, {0, 1, -1, 0, 85, -5}},
      {"-90 is 270", box(0, 0, 10, 10, -90), {}, {0, -1, 1, 0, 0, 10}},
      {"450 is 90", box(10, 20, 100, 50, 450), {}, {0, 1, -1, 0, 85, -5}},
      {"half turn", box(0, 0, 10, 20, 180), {}, {-1, 0, -0.0, -1, 10, 20}},
      {"flip x", box(7, 0, 30, 10), std::pair{true, false}, {-1, 0, -0.0, 1, 37, 0}},
  };
  for (const Case& c : cases) {
    Element el(Id{1}, ElementKind::Rect{});
    el.flip = c.flip;
    Matrix m = ElementPayload::build(el, &c.placed, IDENTITY).matrix;
    // Compared exactly, since quarter turns must give whole entries without rounding from sin and
    // cos. The comparison treats 0 and -0.0 as equal.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], c.want[i]) << c.what << " entry " << i;
  }
  // A turn that is not a quarter uses sin and cos of the given angle.
  Element el(Id{1}, ElementKind::Rect{});
  const layout::Placement p = box(0, 0, 0, 0, 30);
  Matrix m = ElementPayload::build(el, &p, IDENTITY).matrix;
  // Entry 1 is the sine of 30 degrees, which may be off by a rounding step, hence the tolerant
  // comparison.
  EXPECT_DOUBLE_EQ(m[1], 0.5);
}

TEST(DeltaPayload, WithoutPlacementTakesTheParentsMatrix) {
  Element el(Id{1}, ElementKind::Rect{});
  const Matrix parent{2, 0, 0, 2, 5, 6};
  ElementPayload p = ElementPayload::build(el, nullptr, parent);
  EXPECT_TRUE(same(p.rect, Rect{}));
  EXPECT_EQ(p.rotation, 0);
  EXPECT_EQ(p.matrix, parent);
  // With no placement to read, the rotation comes from the element itself and leaves the matrix
  // alone.
  el.rare.mut().rotation = 90;
  EXPECT_EQ(ElementPayload::build(el, nullptr, IDENTITY).rotation, 90);
  // Children compose with their parent's world matrix.
  const layout::Placement child = box(1, 2, 0, 0);
  // The parent doubles and then shifts by (5, 6), so the child's origin (1, 2) lands at (2 + 5, 4
  // + 6) = (7, 10).
  EXPECT_EQ(ElementPayload::build(Element(Id{2}, ElementKind::Rect{}), &child, parent).matrix,
            (Matrix{2, 0, 0, 2, 7, 10}));
}

TEST(DeltaPayload, TextBoxAndDefaultFill) {
  Element text(Id{1}, ElementKind::Text{});
  EXPECT_TRUE(text_box_of(text)->default_fill);
  // The key alone turns the default off, even though the element still has no fill layer.
  text.keys.push_back("f");
  EXPECT_FALSE(text_box_of(text)->default_fill) << "the row named the fill key";
  Element filled(Id{2}, ElementKind::Text{});
  filled.fills.push_back(FillLayer{.paint = Paint::Glass{}});
  EXPECT_FALSE(text_box_of(filled)->default_fill);
  filled.size = Size{.w = Dim::Fixed{40}, .h = Dim::Hug{}};
  filled.rare.mut().max = OptionalPair{200.0, std::nullopt};
  auto tb = text_box_of(filled);
  EXPECT_TRUE(same(tb->size, filled.size));
  EXPECT_TRUE(same(tb->max, std::optional<OptionalPair>(*filled.rare->max)));
  EXPECT_FALSE(text_box_of(Element(Id{3}, ElementKind::Rect{})));
  EXPECT_FALSE(
      ElementPayload::build(Element(Id{3}, ElementKind::Rect{}), nullptr, IDENTITY).text_box);
}

TEST(DeltaPayload, ImageRefsOncePerSourceInOrderOfUse) {
  auto image = [](const char* src) { return Paint(Paint::Image{ImageFill{.src = src}}); };
  Element el(Id{1}, ElementKind::Rect{});
  el.fills.push_back(FillLayer{.paint = image("b.png")});
  el.fills.push_back(FillLayer{.paint = image("a.png")});
  // The second use of b.png adds no entry, and the first use decides its place: fills, then
  // strokes, then spans.
  el.strokes.push_back(StrokeLayer{.paint = image("b.png")});
  el.spans.push_back(Span{.paint = image("c.png")});
  auto refs = image_refs(el);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].src, "b.png");
  EXPECT_EQ(refs[1].src, "a.png");
  EXPECT_EQ(refs[2].src, "c.png");
  // Ids are part of the encoded bytes, so a change of the hash would change the format.
  EXPECT_EQ(image_id(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(image_id("a"), 0xaf63dc4c8601ec8cULL);
  // An encoded reference is the id, then the source as a u32 length (5 here) and its characters.
  EXPECT_EQ(testing::bytes_of(refs[1]), cat({testing::bytes_of(image_id("a.png")),
                                             hex("05 00 00 00"), Bytes{'a', '.', 'p', 'n', 'g'}}));
  ElementKind::Vector v;
  // Fills of a vector's regions are collected too, not just the element's own layers.
  v.network->region_fills.push_back({1, {FillLayer{.paint = image("d.png")}}});
  EXPECT_EQ(image_refs(Element(Id{2}, v)).back().src, "d.png");
}

// The encoding of a rectangle's payload without its text box tag, for building bodies.
Bytes rect_payload_without_text_box() {
  Bytes b;
  testing::enc_payload(
      b, ElementPayload::build(Element(Id{1}, ElementKind::Rect{}), nullptr, IDENTITY));
  // The callers append their own tag, so the byte removed here has to be the text box's.
  EXPECT_EQ(b.back(), 0);  // the absent text box
  b.pop_back();
  return b;
}

TEST(DeltaPayload, TextBoxAtTheEndOfABody) {
  const Bytes head = rect_payload_without_text_box();
  // A body that stops before the tag is valid: the payload decoder resets the text box when the
  // reader is at its end. An explicit 00 gives the same result.
  auto absent = decode_bytes<ElementPayload>(head);
  ASSERT_TRUE(absent) << absent.error().message();
  EXPECT_FALSE(absent->text_box);
  auto zero = decode_bytes<ElementPayload>(cat({head, hex("00")}));
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->text_box);
  // A tag of 01 promises a text box, so ending there is an error, unlike ending before the tag.
  EXPECT_EQ(decode_bytes<ElementPayload>(cat({head, hex("01")})).error(), DeltaError::truncated());
  auto one = decode_bytes<ElementPayload>(cat({head, hex("01 00 00 00")}));
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_TRUE(one->text_box);
}

TEST(DeltaPayload, KindFaults) {
  struct Case {
    const char* what;
    Bytes kind;
    std::optional<DeltaError> error;
  } cases[] = {
      {"mask without mode", hex("08 00"), std::nullopt},
      {"mask mode 2", hex("08 01 02"), DeltaError::tag("mask mode", 2)},
      {"boolean op 4", hex("09 04"), DeltaError::tag("boolean op", 4)},
      {"kind 15", hex("0F"), DeltaError::tag("element kind", 15)},
      {"directive 4 with a good target", hex("0E 04 00 00 00 00 00"),
       DeltaError::tag("row directive", 4)},
      {"directive 4 with a bad target", hex("0E 04 07"), DeltaError::tag("target", 7)},
      {"directive undo", hex("0E 02 03 00 00 00 00"), std::nullopt},
  };
  // The two cases with directive 4 fix the order of checks: the target is decoded before the
  // directive is judged, so a bad target hides a bad directive.
  for (const Case& c : cases) {
    auto got = decode_bytes<ElementKind>(c.kind);
    if (c.error) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), *c.error) << c.what << ": " << got.error().message();
    } else {
      EXPECT_TRUE(got) << c.what << ": " << got.error().message();
    }
  }
  auto mask = decode_bytes<ElementKind>(hex("08 00"));
  EXPECT_FALSE(mask->get_if<ElementKind::Mask>()->mode);
}

TEST(DeltaPayload, EqualityComparesFloatsByBits) {
  Element el(Id{1}, ElementKind::Rect{});
  // These bits are a NaN, which would differ from itself under the ordinary comparison of doubles.
  el.opacity = Bound<double>{std::bit_cast<double>(0x7ff8000000000001ULL), "brand.alpha"};
  const ElementPayload a = ElementPayload::build(el, nullptr, IDENTITY);
  EXPECT_TRUE(a == a) << "a not yet resolved token value equals itself";
  ElementPayload b = a;
  b.rect.x = -0.0;
  EXPECT_FALSE(a == b) << "0 and -0 differ";
}

}  // namespace
}  // namespace pelm::doc::delta
