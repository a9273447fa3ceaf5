// Which boards have titles, how a title is fitted, and the title hit test.
#include "editor/tool/boards.h"

#include <algorithm>
#include <cmath>

#include "editor/internal/zoom.h"
#include "editor/session/session.h"
#include "editor/tool/internal/common.h"
#include "editor/tool/layers.h"

namespace pelm::editor::boards {
namespace {

using session::Kind;
using session::Node;

// Groups, masks and other kinds get no title even at the top level.
bool board_kind(Kind k) { return k == Kind::Frame || k == Kind::AutoLayout || k == Kind::Instance; }

std::optional<std::array<double, 4>> bounds_of(const Node& n) {
  if (const auto r = tool::internal::node_bounds(n)) return std::array<double, 4>{r->x, r->y, r->w, r->h};
  return std::nullopt;
}

// Byte offsets just past each of the first `limit` characters.
std::vector<size_t> char_ends(std::string_view text, size_t limit) {
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size() && ends.size() < limit;) {
    // Steps over one byte unconditionally, then over the UTF-8 continuation bytes (10xxxxxx) after
    // it, so even a stray continuation byte makes progress and counts as a character. "aé" is
    // three bytes and gives ends 1 and 3.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ends.push_back(i);
  }
  return ends;
}

const Node* top_node(const session::SceneIndex& index, uint64_t node) {
  if (node >= index.nodes.size()) return nullptr;
  const Node& n = index.nodes[node];
  return n.parent ? nullptr : &n;
}

}  // namespace

double rough_measure(std::string_view title) { return session::rough_measure(title); }

std::optional<BoardTitle> title_of(const session::SceneIndex& index, const doc::Document& doc,
                                   uint64_t node) {
  // A locked board still gets a title here; only the hit tests skip locked boards.
  const Node* n = top_node(index, node);
  if (!n || !board_kind(n->kind) || n->hidden) return std::nullopt;
  const auto bounds = bounds_of(*n);
  if (!bounds) return std::nullopt;
  const doc::Element* el = index.element(doc, node);
  if (!el) return std::nullopt;
  BoardTitle t;
  t.id = n->id;
  t.bounds = *bounds;
  std::string name = layers::display_name(*el);
  using session::Comp;
  // The first matching flag decides, so a variant set that is also flagged as a master shows the
  // variant set's mark.
  if (n->comp.has(Comp::VARIANT_SET)) {
    t.component_mark = 1;
    t.text = "❖ " + name;
  } else if (n->comp.has(Comp::MASTER)) {
    t.component_mark = 0;
    t.text = "◆ " + name;
  } else if (n->comp.has(Comp::INSTANCE)) {
    t.component_mark = 3;
    t.text = "◇ " + name;
  } else {
    t.text = std::move(name);
  }
  return t;
}

std::vector<BoardTitle> titles(const session::SceneIndex& index, const doc::Document& doc,
                               std::span<const doc::Id> selection, std::optional<doc::Id> hover) {
  // Keeps only selected ids that exist and lie at the top level. They are sorted because the loop
  // below looks them up by binary search.
  std::vector<doc::Id> top;
  for (doc::Id id : selection)
    if (const auto n = index.get(id); n && !index.nodes[*n].parent) top.push_back(id);
  std::ranges::sort(top);
  std::vector<BoardTitle> out;
  for (uint64_t r : index.roots) {
    auto t = title_of(index, doc, r);
    if (!t) continue;
    t->highlighted = (hover && *hover == t->id) || std::ranges::binary_search(top, t->id);
    out.push_back(std::move(*t));
  }
  return out;
}

double zoom_step(double zoom) {
  // `!(zoom > 0)` also catches zero and negative values; anything unusable counts as 1.
  if (!std::isfinite(zoom) || !(zoom > 0)) zoom = 1;
  zoom = internal::effective_zoom(zoom);
  // Rounds down to a multiple of an eighth in log2. For an effective zoom of 1.5, log2 times 8 is
  // about 4.68, which floors to 4 and gives 2^0.5, about 1.41. Nearby zooms thus share one fitted
  // title. The 1e-9 keeps a zoom exactly on a step from falling to the one below through rounding.
  return std::exp2(std::floor(std::log2(zoom) * 8 + 1e-9) / 8);
}

Fitted fit_title(std::string_view text, const TitleMeasure& measure, double max_width) {
  if (text.empty() || !std::isfinite(max_width) || max_width < 16) return std::nullopt;
  // Asks for one character more than the limit, which tells whether the text is longer without
  // walking all of it. A longer text is never measured whole, so its fitted form always ends in
  // "…".
  const std::vector<size_t> ends = char_ends(text, FIT_CHARS + 1);
  const bool whole_measured = ends.size() <= FIT_CHARS;
  if (whole_measured) {
    const double w = measure(text);
    if (w <= max_width) return std::pair{std::string(text), w};
    if (ends.size() == 1) return std::nullopt;
  }
  // Candidates: prefixes of 1 .. n-1 characters (at most FIT_CHARS), trimmed, with "…".
  const size_t count = whole_measured ? ends.size() - 1 : FIT_CHARS;
  const auto candidate = [&](size_t k) {
    // `ends[k - 1]` is the end of the k-th character, so a character is never cut in half.
    // Trimming puts the "…" right after a letter: "Home " becomes "Home…".
    std::string_view p = text.substr(0, ends[k - 1]);
    while (!p.empty() && tool::internal::is_space(p.back())) p.remove_suffix(1);
    return std::string(p) + "…";
  };
  Fitted best;
  size_t lo = 1, hi = count;
  // Binary search for the longest candidate that fits, relying on longer prefixes not being
  // narrower. With 9 candidates of which 5 fit, it tries 5, 7 and 6 and keeps 5. If none fits,
  // `best` stays empty. `mid` is at least 1, so `hi` cannot wrap.
  while (lo <= hi) {
    const size_t mid = lo + (hi - lo) / 2;
    std::string c = candidate(mid);
    const double w = measure(c);
    if (w <= max_width) {
      best = std::pair{std::move(c), w};
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

Fitted fitted(const BoardTitle& title, const TitleMeasure& measure, double zoom) {
  // The rounded-down zoom makes the allowed width at most the board's width on screen.
  return fit_title(title.text, measure, zoom_step(zoom) * title.bounds[2]);
}

Fitted TitleCache::fitted(const BoardTitle& title, const TitleMeasure& measure, double zoom) {
  const double step = zoom_step(zoom);
  const double width = title.bounds[2];
  auto it = entries.find(title.id);
  // A fit is reused only while everything it depends on is unchanged: text, zoom step, board width
  // and the measure, compared by address. An empty fit is kept as well, so a title that does not
  // fit is not measured again.
  if (it != entries.end() && it->second.step == step && it->second.width == width &&
      it->second.measure == &measure && it->second.text == title.text)
    return it->second.fit;
  Fitted fit = fit_title(title.text, measure, step * width);
  entries.insert_or_assign(title.id, Entry{title.text, step, width, &measure, fit});
  return fit;
}

std::optional<doc::Id> title_at(const session::SceneIndex& index, const doc::Document& doc,
                                const TitleMeasure& measure, double x, double y, double zoom,
                                TitleCache* cache) {
  const double z = internal::effective_zoom(zoom);
  // Goes from the last root to the first, so the later board wins where title bands overlap.
  for (auto r = index.roots.rbegin(); r != index.roots.rend(); ++r) {
    const Node& n = index.nodes[*r];
    if (!board_kind(n.kind) || n.hidden || n.locked) continue;
    const auto b = bounds_of(n);
    if (!b) continue;
    // Offsets from the board's top left corner in screen units. At zoom 2 with a board at (100,
    // 50), the point (110, 45) gives 20 and -10: 20 to the right and 10 above the edge.
    const double dx = z * (x - (*b)[0]), dy = z * (y - (*b)[1]);
    // Written as a negated conjunction so that a NaN coordinate fails the test and is skipped. The
    // cheap band test comes before building and measuring the title.
    if (!(0 <= dx && dx <= z * (*b)[2] && -BAND <= dy && dy <= 0)) continue;
    const auto t = title_of(index, doc, *r);
    if (!t) continue;
    const Fitted f = cache ? cache->fitted(*t, measure, z) : fitted(*t, measure, z);
    // Only the fitted text itself is clickable; a point further right in the band falls through to
    // the boards below.
    if (f && dx <= f->second) return n.id;
  }
  return std::nullopt;
}

namespace {

// Creates the session's cache on first use and drops the fits when the measure is replaced. The
// size cap leaves room for stale entries: with 10 boards, the fits are cleared once there are more
// than 84.
TitleCache& cache_of(const session::Session& s) {
  if (!s.title_cache) s.title_cache = std::make_shared<TitleCache>();
  if (s.title_cache->measure != s.title_measure) {
    s.title_cache->entries.clear();
    s.title_cache->measure = s.title_measure;
  }
  // Boards that are gone leave entries behind; start afresh once they outnumber the boards.
  if (s.title_cache->entries.size() > 2 * s.index.roots.size() + 64) s.title_cache->entries.clear();
  return *s.title_cache;
}

}  // namespace

std::vector<BoardTitle> of_session(const session::Session& s, double zoom) {
  std::vector<BoardTitle> out = titles(s.index, s.document, s.selection.ids, s.hovered);
  TitleCache& cache = cache_of(s);
  for (BoardTitle& t : out) t.fitted = cache.fitted(t, *s.title_measure, zoom);
  return out;
}

std::optional<doc::Id> at_session(const session::Session& s, double x, double y, double zoom) {
  TitleCache& cache = cache_of(s);
  const session::SceneIndex& index = s.index;
  // The list holds positions into `index.nodes`, which mean something only for the index
  // generation they were taken from, so a new generation rebuilds it. Between changes, a pointer
  // move tests only this short list. Its order is last root first, as in `title_at`.
  if (cache.generation != index.generation) {
    cache.clickable.clear();
    for (auto r = index.roots.rbegin(); r != index.roots.rend(); ++r) {
      const Node& n = index.nodes[*r];
      if (!board_kind(n.kind) || n.hidden || n.locked) continue;
      if (const auto b = bounds_of(n)) cache.clickable.push_back({(*b)[0], (*b)[1], (*b)[0] + (*b)[2], *r});
    }
    cache.generation = index.generation;
  }
  // The same test as `title_at`, over the flat list.
  const double z = internal::effective_zoom(zoom);
  for (const TitleCache::Clickable& c : cache.clickable) {
    const double dx = z * (x - c.x0), dy = z * (y - c.y0);
    if (!(0 <= dx && dx <= z * (c.x1 - c.x0) && -BAND <= dy && dy <= 0)) continue;
    // The text is read afresh from the document rather than kept in the list, and the cache then
    // decides whether the old fit still holds.
    const auto t = title_of(index, s.document, c.node);
    if (!t) continue;
    const Fitted f = cache.fitted(*t, *s.title_measure, z);
    if (f && dx <= f->second) return index.nodes[c.node].id;
  }
  return std::nullopt;
}

}  // namespace pelm::editor::boards
