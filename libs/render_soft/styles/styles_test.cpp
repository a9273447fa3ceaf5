/*
 * Checks how design-system files are loaded from a folder, how token references resolve against
 * them, and how the renderer measures text with the result. The tests write small "*.ds" files
 * into temporary folders, load them with Styles::load_dir and query the catalogs directly or
 * through `Tokens`. The last test hands the styles to a renderer and compares its measurements and
 * page layout with those of `Direct`, which calls the text engine itself using the renderer's
 * fonts and styles.
 */
#include "render_soft/styles/styles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "doc/layout/compute.h"
#include "render_soft/render/renderer.h"
#include "render_soft/styles/tokens.h"
#include "text/layout/block.h"
#include "text/layout/element_spec.h"

namespace pelm::soft {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    // The process id separates parallel test runs and the object's address separates folders alive
    // at the same time, such as `d` and `outside`.
    path = fs::temp_directory_path() / ("pelm_styles_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    // An earlier process may have had the same id and left its folder behind, so leftovers go
    // first.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    // The error-code overload reports a failed removal without throwing a filesystem error, which
    // would end the program if it left the destructor.
    fs::remove_all(path, ec);
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name) << text;
  }
};

doc::ds::DsScope brand(std::optional<std::string> b) {
  return doc::ds::DsScope{.brand = std::move(b), .modes = {}};
}

// Gives nullopt both for a token that does not resolve and for one whose value is not a color.
std::optional<doc::Color> color_of(const Styles& s, std::string_view name,
                                   const doc::ds::DsScope& scope) {
  auto v = s.resolve(name, scope);
  if (!v) return std::nullopt;
  const auto* c = std::get_if<doc::ds::TokenValue::Color>(&v->v);
  return c ? std::optional<doc::Color>(c->color) : std::nullopt;
}

constexpr doc::Color A{0x11, 0x22, 0x33, 255}, B{0x44, 0x55, 0x66, 255};

// Brand catalogs inherit the default; an unknown brand falls back to the default; only regular
// "*.ds" files are read; bad, huge, special and escaping entries get one warning each.
TEST(StylesTest, LoadDirAndResolve) {
  TempDir d;
  TempDir outside;
  d.write("default.ds", "ds:v1\ncolor.a: #112233\n");
  d.write("acme.ds", "ds:v1\ncolor.b: #445566\n");
  d.write("notes.txt", "not a design system");
  // The extension comparison is case-sensitive, so this file is skipped without a warning and
  // `color.z` stays unresolved below.
  d.write("UPPER.DS", "ds:v1\ncolor.z: #000000\n");
  d.write("bad.ds", "ds:v1\ncolor.a: #\n");
  // Has no ".ds" extension, so it is passed over silently, while "folder.ds" passes the name
  // filter and earns a warning.
  fs::create_directories(d.path / "sub");
  fs::create_directories(d.path / "folder.ds");
  // Opening a FIFO for reading can block until a writer appears, so this also checks that the file
  // type is tested before the open.
  ASSERT_EQ(::mkfifo((d.path / "fifo.ds").c_str(), 0600), 0);
  {
    std::ofstream big(d.path / "big.ds");
    big << "ds:v1\n";
  }
  // Extends the file to 16777217 bytes without writing them out; the limit itself, 16777216, would
  // still be accepted because the check is a strict "larger than".
  fs::resize_file(d.path / "big.ds", MAX_STYLES_FILE_BYTES + 1);
  outside.write("secret.ds", "ds:v1\ncolor.s: #010101\n");
  fs::create_symlink(outside.path / "secret.ds", d.path / "escape.ds");
  fs::create_symlink(d.path / "acme.ds", d.path / "same.ds");  // a link inside the folder counts

  const Styles s = Styles::load_dir(d.path);
  const std::string p = d.path.string() + "/";
  // Paths are sorted before loading, so the warnings can be checked by index whatever order the
  // directory is listed in.
  ASSERT_EQ(s.warnings.size(), 5u);
  EXPECT_TRUE(s.warnings[0].starts_with("styles " + p + "bad.ds: line 2")) << s.warnings[0];
  EXPECT_EQ(s.warnings[1], "styles " + p + "big.ds: larger than 16 MiB");
  EXPECT_EQ(s.warnings[2], "styles " + p + "escape.ds: links outside the folder");
  EXPECT_EQ(s.warnings[3], "styles " + p + "fifo.ds: not a regular file");
  EXPECT_EQ(s.warnings[4], "styles " + p + "folder.ds: not a regular file");
  // The default catalog is kept apart from `named`, and files that failed to load leave no entry.
  EXPECT_EQ(s.named.size(), 2u);  // acme and same
  EXPECT_TRUE(s.named.contains("same"));

  EXPECT_EQ(color_of(s, "$color.b", brand("acme")), B);
  EXPECT_EQ(color_of(s, "color.a", brand("acme")), A);  // inherited from the default
  EXPECT_EQ(color_of(s, "color.a", brand("other")), A);
  // The unknown brand falls back to the default catalog, which lacks `color.b`; acme's tokens do
  // not leak into it.
  EXPECT_EQ(color_of(s, "color.b", brand("other")), std::nullopt);
  EXPECT_EQ(color_of(s, "color.b", brand(std::nullopt)), std::nullopt);
  EXPECT_EQ(color_of(s, "color.z", brand(std::nullopt)), std::nullopt);

  // Without a default: nothing resolves outside a brand, the brand's tokens inside it.
  TempDir only;
  only.write("acme.ds", "ds:v1\ncolor.b: #445566\n");
  const Styles o = Styles::load_dir(only.path);
  EXPECT_TRUE(o.warnings.empty());
  EXPECT_EQ(color_of(o, "color.b", brand(std::nullopt)), std::nullopt);
  EXPECT_EQ(color_of(o, "color.b", brand("acme")), B);

  // A folder that cannot be listed: one warning, nothing loaded.
  const Styles missing = Styles::load_dir(d.path / "nope");
  ASSERT_EQ(missing.warnings.size(), 1u);
  EXPECT_TRUE(missing.warnings[0].starts_with("styles " + p + "nope: "));
}

TEST(StylesTest, TokenResolution) {
  TempDir d;
  d.write("default.ds",
          "ds:v1\ncolor.a: #112233\nspacing.s: 24\nfont.weight.heavy: 1200\nfont.weight.thin: "
          "0.5\nspacing.text: \"x\"\n");
  const Styles s = Styles::load_dir(d.path);
  const Tokens with{&s, {}};
  // Holds no styles, so token lookups through it fail and the fallbacks show.
  const Tokens without{};
  Warnings w;
  using CS = doc::ColorSpec;
  // A stored colour beside a token wins over the styles.
  EXPECT_EQ(color(w, with, CS::Token{"color.a", doc::Color{1, 2, 3, 255}}),
            (doc::Color{1, 2, 3, 255}));
  EXPECT_EQ(color(w, with, CS::Token{"color.a", std::nullopt}), A);
  EXPECT_EQ(color(w, without, CS::Token{"color.a", std::nullopt}), (doc::Color{255, 0, 255, 255}));
  // The token exists but holds a number, so as a color it counts as unresolved and gives magenta.
  EXPECT_EQ(color(w, with, CS::Token{"spacing.s", std::nullopt}), (doc::Color{255, 0, 255, 255}));
  EXPECT_EQ(num(w, with, doc::Bound<double>{16, "spacing.s"}), 16);
  // NAN marks a bound with no stored number, which sends the lookup to the token; the 16 above is
  // used without consulting the styles.
  EXPECT_EQ(num(w, with, doc::Bound<double>{NAN, "spacing.s"}), 24);
  EXPECT_EQ(num(w, without, doc::Bound<double>{NAN, "spacing.s"}), std::nullopt);
  EXPECT_EQ(num(w, with, doc::Bound<double>{NAN, "color.a"}), std::nullopt);
  // With neither a number nor a token name there is nothing to report, so the list below has no
  // warning for this call.
  EXPECT_EQ(num(w, with, doc::Bound<double>{NAN}), std::nullopt);
  // Weights are clamped to 1 through 1000: 1200 becomes 1000, and 0.5 becomes 1 on the next line.
  EXPECT_EQ(named_weight(w, with, "$font.weight.heavy"), 1000);
  EXPECT_EQ(named_weight(w, with, "font.weight.thin"), 1);
  EXPECT_EQ(named_weight(w, with, "spacing.text"), std::nullopt);
  EXPECT_EQ(named_weight(w, without, "bold"), std::nullopt);
  // Six lookups failed and each has its own sentence, sorted by bytes rather than by call order;
  // take() also empties the set.
  EXPECT_EQ(w.take(), (std::vector<std::string>{
                          "unresolved color token $color.a: drawn magenta",
                          "unresolved color token $spacing.s: drawn magenta",
                          "unresolved number token $color.a: ignored",
                          "unresolved number token $spacing.s: ignored",
                          "unresolved weight bold: using 400",
                          "unresolved weight spacing.text: using 400",
                      }));
}

doc::Element text_el(uint64_t id, std::string content,
                     std::optional<doc::Bound<double>> size = std::nullopt) {
  doc::TextStyle style;
  style.content = std::move(content);
  style.size = size;
  return doc::Element(doc::Id{id}, doc::ElementKind::Text{std::move(style)});
}

// Measures straight through the text engine with the same resolvers: the reference for the
// renderer's measuring.
struct Direct final : doc::layout::TextMeasurer {
  // Borrowed, like `styles`, so the renderer that lends them must outlive this object.
  text::fonts::Fonts& fonts;
  const Styles* styles;
  Warnings w;
  Direct(text::fonts::Fonts& f, const Styles* s) : fonts(f), styles(s) {}
  std::pair<double, double> measure(const doc::Element& el, std::optional<double> width) override {
    const auto* t = el.kind.get_if<doc::ElementKind::Text>();
    if (!t) return {0, 0};
    const Tokens tk{styles, {}};
    const text::TextSpec spec = text::text_spec(
        el, *t->style, [&](const doc::Bound<double>& b) { return num(w, tk, b); },
        [&](std::string_view n) { return named_weight(w, tk, n); });
    // Must use the same wrap condition as Renderer::measure, or the two would differ for a reason
    // unrelated to the styles.
    return text::measure(fonts, spec, width && text::wrap_width(el, *width), width.value_or(0));
  }
  std::optional<double> token_number(const doc::Bound<double>& v) override {
    return num(w, Tokens{styles, {}}, v);
  }
  std::optional<uint16_t> token_weight(std::string_view n) override {
    return named_weight(w, Tokens{styles, {}}, n);
  }
  std::optional<double> auto_line_height(const doc::Element&) override { return std::nullopt; }
};

TEST(StylesTest, MeasuringAndLayout) {
  TempDir d;
  d.write("default.ds", "ds:v1\nspacing.big: 31\n");
  Renderer r = Renderer().with_styles(Styles::load_dir(d.path));
  doc::Element rect(doc::Id{9}, doc::ElementKind::Rect{});
  // Elements other than text measure as zero even when a width is given.
  EXPECT_EQ(r.measure(rect, 100), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(r.auto_line_height(rect), std::nullopt);
  const doc::Element t = text_el(2, "Hello measured world", doc::Bound<double>{NAN, "spacing.big"});
  auto [w, h] = r.measure(t, std::nullopt);
  // Sharing the renderer's own fonts and styles lets the sizes be compared exactly, without a
  // tolerance.
  Direct direct(r.fonts(), &*r.styles);
  EXPECT_EQ(direct.measure(t, std::nullopt), (std::pair<double, double>{w, h}));
  EXPECT_GT(h, 31);  // the token's size was used
  EXPECT_TRUE(r.auto_line_height(t).has_value());

  // A page laid out with the renderer equals one laid out with the direct measurer.
  doc::Document page;
  doc::Element frame(doc::Id{1}, doc::ElementKind::AutoLayout{});
  for (uint64_t i = 0; i < 20; ++i) {
    // Sizes run from 10 to 29 and the first word from 1 to 20 letters, so the texts meet the
    // frame's width in many different ways.
    frame.children.push_back(text_el(100 + i, std::string(i + 1, 'w') + " and more words to wrap",
                                     doc::Bound<double>{10.0 + static_cast<double>(i)}));
  }
  // The width is fixed at 120 while the height hugs the content, so the frame's height depends on
  // the measured texts.
  frame.size = doc::Size{doc::Dim::Fixed{120}, doc::Dim::Hug{}};
  page.roots = {frame};
  const doc::layout::Layout a = r.layout(page);
  const doc::layout::Layout b = doc::layout::compute(page, direct);
  // Equal counts, together with finding each id of `a` in `b`, show that both layouts placed the
  // same elements.
  ASSERT_EQ(a.placed.size(), b.placed.size());
  for (const auto& [id, p] : a.placed) {
    const auto* q = b.get(id);
    ASSERT_TRUE(q);
    EXPECT_EQ(p.world.w, q->world.w);
    EXPECT_EQ(p.world.h, q->world.h);
    EXPECT_EQ(p.world.y, q->world.y);
  }
}

}  // namespace
}  // namespace pelm::soft
