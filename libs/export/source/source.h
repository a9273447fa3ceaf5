// The export source: one page with its layout, fonts, design systems and image rules, from
// which every export renders. `prepare` turns a target (an element, or a rectangle of the page)
// into a prepared scene; `render_soft` draws it with the CPU renderer on a "render-soft" thread,
// `render_engine` through a headless GPU engine (see engine_seam.h). Results are straight-alpha
// RGBA and the warnings of the source and the render.
//
// Exports return bytes and write no file: callers write a private temporary file and rename it
// into place, so that a failed or interrupted export never leaves a half-written file.
//
//   Source src = Source::create(page, "/projects/app");
//   auto prepared = src.prepare(ExportTarget::Element{id});
//   if (prepared) auto img = src.render_soft(*prepared, 2.0);   // (Rgba, warnings)
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "export/source/engine_seam.h"
#include "export/source/export_error.h"
#include "render_soft/render/renderer.h"
#include "render_soft/styles/styles.h"

namespace pelm::exporter {

struct ExportTarget {
  struct Element {
    doc::Id id;
  };
  struct World {
    double x = 0, y = 0, w = 0, h = 0;
  };
  std::variant<Element, World> v;
  template <class C>
  ExportTarget(C c) : v(std::move(c)) {}
};

// Which engine scene a target is drawn from: the whole page, or one element alone.
struct Scene {
  std::optional<doc::Id> alone;  // none: the whole page
  friend bool operator==(const Scene&, const Scene&) = default;
};

// Not set: none. Set without a folder: a value holding none. Set to a folder: that folder.
using Confinement = std::optional<std::optional<std::filesystem::path>>;

struct Prepared {
  Scene scene;
  // The page and layout to render: borrowed from the source, or owned (world rectangles).
  std::shared_ptr<const doc::Document> owned_doc;
  std::shared_ptr<const doc::layout::Layout> owned_layout;
  const doc::Document* doc = nullptr;
  const doc::layout::Layout* layout = nullptr;
  doc::Id target;
  struct {
    double x = 0, y = 0, w = 0, h = 0;
  } rect;  // in the coordinates of the target's parent
};

using Affine6 = std::array<double, 6>;  // x' = a·x + c·y + e, y' = b·x + d·y + f

// Deepest nesting the CPU road draws: its thread stack grows 16 KiB per level over 32 MiB and
// stays within 1 GiB.
inline constexpr uint64_t MAX_SOFT_DEPTH = 63488;

struct RenderResult {
  Rgba image;
  std::vector<std::string> warnings;
};

class Source {
 public:
  doc::Document doc;
  std::vector<std::string> warnings;
  std::optional<std::filesystem::path> base;
  soft::Renderer renderer;
  Confinement confinement;
  std::optional<soft::Styles> styles;
  doc::layout::Layout layout;
  doc::Id fresh_id;
  bool system_fonts = false;
  // Starts the engine of the engine road; tests put a fake here.
  EngineFactory engine_factory = default_engine_factory();

  static Source create(doc::Document page, std::optional<std::filesystem::path> base);
  static Source create_with_fonts(doc::Document page, std::optional<std::filesystem::path> base,
                                  bool system_fonts);
  Source confine_images(std::optional<std::filesystem::path> folder) &&;

  std::expected<Prepared, ExportError> prepare(const ExportTarget& target);
  std::expected<RenderResult, ExportError> render_soft(const Prepared& prepared, double scale);
  // `render_soft` without the last step: the pixels stay premultiplied, for callers that
  // demultiply them together with other work in one pass.
  std::expected<RenderResult, ExportError> render_soft_premultiplied(const Prepared& prepared,
                                                                     double scale);
  std::expected<RenderResult, ExportError> render_engine(const Prepared& prepared, double scale);

  // Element pointers from a top-level element down to the first element with `id`.
  static std::optional<std::vector<const doc::Element*>> chain(
      const std::vector<doc::Element>& roots, doc::Id id);
  // The transform from the element's parent's coordinates to page coordinates.
  std::optional<Affine6> parent_world(doc::Id id) const;

  // Extent boxes of the top-level elements, in page order (computed once).
  const std::vector<std::pair<doc::Id, std::optional<std::array<double, 4>>>>& extents();

 private:
  struct EngineCell {
    std::unique_ptr<ExportEngine> engine;
    std::optional<Scene> scene;
    bool images_sent = false;
  };
  std::optional<EngineCell> engine_;
  std::optional<std::vector<std::pair<doc::Id, std::optional<std::array<double, 4>>>>> extents_;

  std::expected<RenderResult, ExportError> render_engine_inner(const Prepared& prepared,
                                                               double scale);
};

// A CPU renderer with the source's fonts, image rules and styles, and the styles' load warnings.
std::pair<soft::Renderer, std::vector<std::string>> soft_renderer(
    const std::optional<std::filesystem::path>& base, const Confinement& confinement,
    bool system_fonts);

// The first id at or below 2^64 − 15, counting down, that no element of the page uses.
doc::Id fresh_id_of(const doc::Document& page);

// Largest depth of the subtree of `id` (the element itself at 1); 0 when it is not on the page.
uint64_t subtree_depth(const doc::Document& page, doc::Id id);

// The proxies that let connector lines inside `target`, sent as a scene of its own, still reach the
// elements outside it that they attach to: per outside anchor id P (ascending), an empty group
// with P's id and flips, placed by P's placement under M⁻¹·G (M: the target's parent transform,
// G: P's), upserted at the top level at index k + 1. None when M is missing or singular.
std::vector<doc::delta::Delta> anchor_proxies(const Source& source, const doc::Element& target);

// One image delta per distinct image path of the page's fills, strokes, text spans and vector
// region fills (id: FNV-1a
// of the path text, format read from the bytes). Unresolvable or unreadable files, FIFOs and
// files over the decoder's size limit are skipped silently.
std::vector<doc::delta::Delta> image_deltas(const doc::Document& page,
                                            const std::optional<std::filesystem::path>& base,
                                            const Confinement& confinement);

// Demultiplies premultiplied RGBA8 in place: c' = min(255, (c·255 + ⌊a/2⌋) / a), 0 where a = 0.
void demultiply(std::span<uint8_t> pixels);
// c' for every (alpha, byte) pair: entry a·256 + c.
const std::array<uint8_t, 65536>& demultiply_table();

}  // namespace pelm::exporter
