/*
 * Checks the shown name and the layer kind of elements against tables of examples. Small helpers
 * take an element by value, change one trait and return it, so they can be nested inside a table
 * row. One further test gives display_name a text of several megabytes to check that the result
 * still comes from the start of its first line.
 */
#include "editor/tool/layers.h"

#include <gtest/gtest.h>

#include "doc/layout/test_pages.h"

namespace pelm::editor::layers {
namespace {

using doc::Element;
using doc::ElementKind;
namespace lt = doc::layout::testing;

Element named(Element e, std::string name) {
  e.name = name;
  return e;
}
// Replaces the fills, so the image is the only layer, and `off` decides whether it counts.
Element with_image(Element e, bool off = false) {
  doc::FillLayer f;
  f.paint = doc::Paint{doc::Paint::Image{doc::ImageFill{"a.png"}}};
  f.off = off;
  e.fills = {f};
  return e;
}
// Sets just the component flag and leaves the kind alone, so a row can make a master of any
// element, even an instance.
Element master(Element e) {
  e.rare.mut().component.mut().comp = true;
  return e;
}
Element instance() { return Element(doc::Id{9}, ElementKind::Instance{}); }

TEST(DisplayName, Table) {
  const std::string fifty(50, 'a');
  const std::string forty(40, 'b');
  // 39 ASCII letters then "é…": the cut never splits a character.
  const std::string wide = std::string(39, 'c') + "éé and more";
  struct Case {
    const char* what;
    Element el;
    std::string want;
  };
  // The rows at 40 characters differ only in what follows: spaces and a line break give the bare
  // name, spaces and an "x" add "…". Some literals are split, as in "\x85" "e", because a hex
  // escape takes every hex digit after it and would swallow the letter.
  const Case cases[] = {
      {"a name", named(lt::rect(1, 1, 1), "Card"), "Card"},
      {"an empty name is no name", named(lt::rect(1, 1, 1), ""), "Rectangle"},
      {"blank first lines", lt::text(1, "\n  \r\n   Hello world   \nmore\n"), "Hello world"},
      {"50 characters", lt::text(1, fifty), std::string(40, 'a') + "…"},
      {"exactly 40", lt::text(1, forty + "   \n"), forty},
      {"40 and trailing space then more", lt::text(1, forty + "   x"), forty + "…"},
      {"a multi-byte 40th character", lt::text(1, wide), std::string(39, 'c') + "é…"},
      {"white space only", lt::text(1, " \n\t\r\n "), "Text"},
      {"an empty text", lt::text(1, ""), "Text"},
      {"a frame with an image fill", with_image(lt::make(1, ElementKind::Frame{})), "Image"},
      {"with a child", lt::with_children(with_image(lt::make(1, ElementKind::Frame{})), {lt::rect(2, 1, 1)}),
       "Frame"},
      {"the image switched off", with_image(lt::make(1, ElementKind::Frame{}), true), "Frame"},
      {"a rectangle with an image", with_image(lt::rect(1, 1, 1)), "Image"},
      {"an instance of a frame master", master(instance()), "Instance"},
      {"a master", master(lt::make(1, ElementKind::Frame{})), "Component"},
      {"a variant frame", master(lt::make(1, ElementKind::Group{})), "Component"},
      {"group", lt::make(1, ElementKind::Group{}), "Group"},
      {"ellipse", lt::make(1, ElementKind::Circle{}), "Ellipse"},
      {"boolean", lt::make(1, ElementKind::Boolean{}), "Boolean"},
      {"unknown head", lt::make(1, ElementKind::Other{}), "Layer"},
      {"control characters shown as spaces", named(lt::rect(1, 1, 1), "a\nb\tc\x7f" "d\xc2\x85" "e"),
       "a b c d e"},
      {"separators too", named(lt::rect(1, 1, 1), "a\xe2\x80\xa8" "b"), "a b"},
      {"a control character in a text's line", lt::text(1, "one\ttwo\r\n"), "one two"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name(c.el), c.want) << c.what;
  // The stored name stays as it was.
  Element e = named(lt::rect(1, 1, 1), "a\nb");
  (void)display_name(e);
  EXPECT_EQ(*e.name, "a\nb");
}

TEST(DisplayName, ReadsOnlyTheStartOfAHugeText) {
  // The 1,048,576 leading spaces are skipped as blank. "Title line" is 10 characters, so 30 of the
  // x's fill up the 40, and the next x shows that the line goes on.
  std::string huge(1 << 20, ' ');
  huge += "Title line";
  huge.append(1 << 22, 'x');
  EXPECT_EQ(display_name(lt::text(1, huge)), "Title line" + std::string(30, 'x') + "…");
}

TEST(LayerKind, Table) {
  doc::AutoLayout row;
  // Set explicitly because a default AutoLayout is expected to be vertical, as its own row below
  // shows.
  row.direction = doc::Axis::Horizontal;
  struct Case {
    Element el;
    LayerKind want;
  };
  const Case cases[] = {
      {instance(), LayerKind::Instance},
      {master(lt::rect(1, 1, 1)), LayerKind::Component},
      {with_image(lt::make(1, ElementKind::Frame{})), LayerKind::Image},
      {lt::make(1, ElementKind::Frame{}), LayerKind::Frame},
      {with_image(lt::rect(1, 1, 1)), LayerKind::Image},
      {lt::rect(1, 1, 1), LayerKind::Rect},
      {lt::flow(1, row, std::nullopt, {}), LayerKind::AutoLayoutHorizontal},
      {lt::flow(1, doc::AutoLayout{}, std::nullopt, {}), LayerKind::AutoLayoutVertical},
      {lt::text(1, "t"), LayerKind::Text},
      {lt::make(1, ElementKind::Circle{}), LayerKind::Ellipse},
      {lt::make(1, ElementKind::Other{}), LayerKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(layer_kind(c.el), c.want) << c.el.kind.name();
  // Pins the numbers themselves, as Group is 6 with no 5 before it, so renumbering the enum fails
  // here.
  EXPECT_EQ(static_cast<uint8_t>(LayerKind::Other), 18);
  EXPECT_EQ(static_cast<uint8_t>(LayerKind::Group), 6);
}

}  // namespace
}  // namespace pelm::editor::layers
