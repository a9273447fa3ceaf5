// Characters no face of the export's font set covers show as missing-glyph boxes: every road of
// an export says so once, and an export with the system fonts falls back through them instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "export/raster/render.h"
#include "export/source/source.h"
#include "export/svg/writer.h"
#include "render_soft/text/draw_text.h"

namespace pelm::exporter {
namespace {

using doc::Id;

// Builds a 300 × 60 frame with id 1 around a 280 × 40 text with id 2; export_both exports the
// frame by that fixed id.
doc::Document text_page(const std::string& content) {
  doc::Element frame(Id{1}, doc::ElementKind::Frame{});
  frame.size = doc::Size{doc::Dim::Fixed{300}, doc::Dim::Fixed{60}, std::nullopt};
  doc::Element t(Id{2}, doc::ElementKind::Text{doc::TextStyle{.content = content}});
  t.size = doc::Size{doc::Dim::Fixed{280}, doc::Dim::Fixed{40}, std::nullopt};
  frame.children.push_back(std::move(t));
  doc::Document page;
  page.roots.push_back(std::move(frame));
  return page;
}

// Counts whole-string matches, so a repeated warning gives 2 and fails the tests instead of
// passing as present.
size_t boxes_warned(const std::vector<std::string>& warnings) {
  return static_cast<size_t>(std::count(warnings.begin(), warnings.end(), soft::MISSING_GLYPH_WARNING));
}

struct Counts {
  size_t png = 0, svg = 0;
};

// Uses EXPECT, not ASSERT, so a failed PNG export is recorded and the SVG road still runs; the
// count of a failed road stays 0.
Counts export_both(Source& s) {
  Counts c;
  RasterOptions o;
  o.soft = true;
  auto png = render_png(s, ExportTarget::Element{Id{1}}, o);
  EXPECT_TRUE(png) << message(png.error());
  if (png) c.png = boxes_warned(png->warnings);
  auto svg = svg::export_svg(s, ExportTarget::Element{Id{1}}, {});
  EXPECT_TRUE(svg) << message(svg.error());
  if (svg) c.svg = boxes_warned(svg->warnings);
  return c;
}

TEST(MissingGlyphTest, BuiltInFacesWarnOnceForWhatTheyLack) {
  // Several uncovered characters in one text still want a single warning, while the Latin text
  // with its non-ASCII characters wants none.
  struct Case {
    const char* what;
    std::string text;
    size_t want;
  } cases[] = {
      {"Latin", "Sign in \xe2\x80\x94 caf\xc3\xa9", 0},
      {"Arabic and Hebrew", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", 1},
      {"CJK twice over", "\xe6\x97\xa5\xe6\x9c\xac \xe4\xb8\xad\xe6\x96\x87", 1},
      {"emoji", "ok \xf0\x9f\x98\x80", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Source for each case keeps warnings from carrying over to the next.
    Source s = Source::create(text_page(c.text), std::nullopt);
    const Counts n = export_both(s);
    EXPECT_EQ(n.png, c.want);
    EXPECT_EQ(n.svg, c.want);
  }
}

TEST(MissingGlyphTest, SystemFontsFillTheGaps) {
  // Hebrew is in the DejaVu faces the build installs.
  Source s = Source::create_with_fonts(text_page("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"), std::nullopt, true);
  // The same script without system fonts is part of the case above that expects one warning.
  const Counts n = export_both(s);
  EXPECT_EQ(n.png, 0u);
  EXPECT_EQ(n.svg, 0u);
}

}  // namespace
}  // namespace pelm::exporter
