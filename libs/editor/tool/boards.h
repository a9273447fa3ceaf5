// Board titles: every visible top-level frame, auto-layout frame or instance is a board, and the
// canvas shows its title in the 18 screen pixels above its top-left corner, at a fixed on-screen
// size, shortened with "…" to the board's on-screen width. A click on a title selects the board.
//
//   std::vector<BoardTitle> ts = boards::titles(s.index, s.document, s.selection.ids, s.hovered);
//   auto f = boards::fitted(ts[0], *s.title_measure, zoom);   // ("Home", 26.4)
//   auto id = boards::title_at(s.index, s.document, *s.title_measure, x, y, zoom);
//
// Titles are fitted at the zoom rounded down to an eighth of an octave, so a title stays put while
// the zoom moves within a step. Fitting measures at most the first 4,096 characters of a title;
// a longer title is always shortened. A `TitleCache` keeps each board's fit until its text, zoom
// step, width or the measure changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/id_hash.h"
#include "editor/session/held.h"
#include "editor/session/index.h"
#include "editor/session/views.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::boards {

using session::BoardTitle;
using session::TitleMeasure;
using Fitted = std::optional<std::pair<std::string, double>>;

// The title band's height in screen pixels.
inline constexpr double BAND = 18;
// The most characters a fit measures.
inline constexpr size_t FIT_CHARS = 4096;

// Characters × 11 × 0.6.
double rough_measure(std::string_view title);

// The title of a top-level node, when it is a visible board with a finite corner.
std::optional<BoardTitle> title_of(const session::SceneIndex& index, const doc::Document& doc,
                                   uint64_t node);
// Every board's title in page order; highlighted when hovered or selected.
std::vector<BoardTitle> titles(const session::SceneIndex& index, const doc::Document& doc,
                               std::span<const doc::Id> selection, std::optional<doc::Id> hover);

// The zoom rounded down to steps of an eighth of an octave (1 for a zoom that is not usable).
double zoom_step(double zoom);

// The text to draw and its width, or none when there is no room.
Fitted fit_title(std::string_view text, const TitleMeasure& measure, double max_width);
Fitted fitted(const BoardTitle& title, const TitleMeasure& measure, double zoom);

// Fits kept per board.
struct TitleCache {
  struct Entry {
    std::string text;
    double step = 0;
    double width = 0;
    const void* measure = nullptr;
    Fitted fit;
  };
  std::unordered_map<doc::Id, Entry, base::IdHash> entries;
  std::shared_ptr<const TitleMeasure> measure;  // the session's measure the entries were made with
  // The boards that take clicks (unhidden, unlocked), front-most first, with their bounds, for
  // the scene index generation they were read from.
  struct Clickable {
    double x0, y0, x1;
    uint64_t node;
  };
  std::optional<uint64_t> generation;
  std::vector<Clickable> clickable;

  Fitted fitted(const BoardTitle& title, const TitleMeasure& measure, double zoom);
};

// The board whose title lies under a world point; locked boards do not take clicks.
std::optional<doc::Id> title_at(const session::SceneIndex& index, const doc::Document& doc,
                                const TitleMeasure& measure, double x, double y, double zoom,
                                TitleCache* cache = nullptr);

// The session's titles, fitted at the zoom through its cache, and its title hit test.
std::vector<BoardTitle> of_session(const session::Session& s, double zoom);
std::optional<doc::Id> at_session(const session::Session& s, double x, double y, double zoom);

}  // namespace pelm::editor::boards
