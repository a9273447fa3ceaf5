/*
 * Turns clipboard text into a clip for one session. Tagged text is parsed as a page and any other
 * text becomes a single text element; from there both take the same path through images, fresh
 * ids, handles, component links and layout. The order matters: source ids are noted before they
 * are replaced, and the layout is computed after, because placements are looked up by the new ids.
 * A result without a value means there is nothing to paste, which is not an error.
 */
#include "editor/clipboard/read.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "doc/layout/compute.h"
#include "editor/clipboard/assets.h"
#include "editor/clipboard/ids.h"
#include "editor/internal/no_text.h"
#include "editor/internal/round.h"
#include "editor/project/internal/text.h"
#include "editor/props/write.h"
#include "editor/session/session.h"
#include "editor/tool/create.h"

namespace pelm::editor::clipboard {
namespace {

using session::EditorError;
using session::EditorResult;

constexpr std::string_view TAG = "bp:v1";

// The text without leading white space.
std::string_view skip_leading_space(std::string_view text) {
  const std::string_view trimmed = project::internal::trim_white_space(text);
  // The trimmed view points into the same text, so the pointer difference is the number of leading
  // characters to cut. Trailing white space is kept.
  return text.substr(static_cast<size_t>(trimmed.data() - text.data()));
}

// Whether the first line, without a carriage return and trailing white space, is the tag.
bool tagged(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return project::internal::trim_white_space(first) == TAG;
}

// The pointer refers into the element and is valid only until its handle is changed.
const std::string* handle_of(const doc::Element& el) {
  return el.rare.stored() && el.rare->handle ? &*el.rare->handle : nullptr;
}

std::string sentence(std::string_view what, uint64_t n, uint64_t most) {
  return "the clipboard text is " + std::string(what) + " (" + std::to_string(n) +
         " bytes; at most " + std::to_string(most) + ")";
}

using editor::internal::NoText;

// The caller owns the fallback, since the returned reference may be to it and has to outlive this
// call.
doc::layout::TextMeasurer& measurer_of(const session::Session& s, NoText& none) {
  return s.measurer ? *s.measurer : none;
}

// The one text element that plain text becomes, centred in the view at whole units.
EditorResult<doc::Document> plain_text(session::Session& s, std::string_view text,
                                       const std::optional<Box>& view, session::Mint& mint) {
  // The limit counts bytes, not characters, and applies after invalid UTF-8 has been repaired.
  if (text.size() > MAX_PLAIN_TEXT)
    return std::unexpected(
        EditorError::Other{sentence("too long for one text element", text.size(), MAX_PLAIN_TEXT)});
  const doc::Id id = mint.element();
  doc::Element el = create::build(create::Shape{create::Shape::Text{std::string(text)}}, id,
                                  {0, 0, 0, 0}, false, std::nullopt, mint);
  NoText none;
  doc::layout::TextMeasurer& measurer = measurer_of(s, none);
  props::set_auto_line(el, &measurer);
  double x = 0, y = 0;
  if (view) {
    const auto [w, h] = measurer.measure(el, std::nullopt);
    // Half units are rounded away from zero: a view at 0 that is 800 wide and a text 101 wide give
    // 400 - 50.5 = 349.5, so x is 350. Without a view the text stays at the origin.
    x = std::round(view->x + view->w / 2 - w / 2);
    y = std::round(view->y + view->h / 2 - h / 2);
  }
  el.position =
      doc::Position{doc::Coord::Value{internal::round4(x)}, doc::Coord::Value{internal::round4(y)}};
  doc::Document doc;
  doc.roots.push_back(std::move(el));
  return doc;
}

// Images named by asset rows, brought into this design, and the fills re-pointed at the copies.
void bring_images(const session::Session& s, doc::Document& doc) {
  // Without asset roots there is nowhere to bring files, and without tail rows nothing names a
  // source; in both cases the fills keep their references.
  if (!s.asset_roots || doc.tail.empty()) return;
  const std::vector<AssetRow> rows = pasted_assets(doc);
  if (rows.empty()) return;
  const ReferenceMap map = bring_in(*s.asset_roots, rows, fill_references(doc.roots));
  if (map.empty()) return;
  doc.walk_mut([&](doc::Element& e) { repoint_images(e, map); });
}

// Settles the component links of the pasted roots through the session's hooks.
void settle_components(const session::Session& s, std::vector<doc::Element>& roots) {
  if (!s.hooks) return;
  if (s.hooks->unlink_pasted)
    for (doc::Element& r : roots) s.hooks->unlink_pasted(r);
  if (s.page_ref && s.hooks->untag_pasted) s.hooks->untag_pasted(roots, *s.page_ref);
}

}  // namespace

// There are three outcomes: an empty optional for text without the tag, a document, or the error
// of the second reader when both refuse the text.
std::expected<std::optional<doc::Document>, doc::bl::ParseError> parse_bl(std::string_view text,
                                                                          session::Mint& mint) {
  const std::string_view trimmed = skip_leading_space(text);
  if (!tagged(trimmed)) return std::optional<doc::Document>{};
  // Both readers want the tag line exactly; line numbers stay those of the trimmed text.
  const size_t eol = trimmed.find('\n');
  std::string normal;
  std::string_view read = trimmed;
  // Only the tag line is rewritten, for instance when it ends in a carriage return or spaces. The
  // rest is appended from its newline on, so the line count does not change.
  if (eol != 0 && trimmed.substr(0, eol) != TAG) {
    normal.reserve(trimmed.size());
    normal = TAG;
    if (eol != std::string_view::npos) normal.append(trimmed.substr(eol));
    // The view now refers to the local string, which must stay alive until both parses are done.
    read = normal;
  }
  if (auto page = doc::bl::parse(read)) return std::optional(std::move(*page));
  // This reader is handed a way to mint ids for its rows. Only its result goes through
  // resolve_handles; a page the first reader accepts keeps its handles.
  auto rows = doc::bl::parse_authoring(read, [&] { return mint.element(); });
  if (!rows) return std::unexpected(std::move(rows.error()));
  resolve_handles(rows->roots);
  return std::optional(std::move(*rows));
}

// Turns handle targets into id targets, then leaves the elements without handles. If #card sits on
// the element with id X, a line from #card ends up pointing at X. The first element with a handle
// wins, and a target whose handle is not found is left as it is.
void resolve_handles(std::vector<doc::Element>& roots) {
  std::unordered_map<std::string, doc::Id> ids;
  doc::walk_all(std::span<const doc::Element>(roots), [&](const doc::Element& el) {
    if (const std::string* h = handle_of(el)) ids.try_emplace(*h, el.id);
  });
  // A second pass, because a target may use a handle that appears further down. The map holds
  // copies of the strings, so clearing handles here does not disturb the lookups.
  doc::walk_all_mut(std::span<doc::Element>(roots), [&](doc::Element& el) {
    el.edit([&](doc::Element& e) {
      if (handle_of(e)) e.rare.mut().handle = std::nullopt;
      remap_targets(e, [&](doc::Target& t) {
        if (const auto* h = t.get_if<doc::Target::Handle>())
          if (const auto f = ids.find(h->handle); f != ids.end()) t = doc::Target::Id{f->second};
      });
    });
  });
}

// Keeps handles unique across the page and the paste. Where one is already used on the page, or by
// an earlier pasted element, the later element loses it.
void drop_taken_handles(std::vector<doc::Element>& roots, const doc::Document& page) {
  bool any = false;
  doc::walk_all(std::span<const doc::Element>(roots),
                [&](const doc::Element& el) { any = any || handle_of(el); });
  // Avoids walking the whole page when the paste brings no handles.
  if (!any) return;
  std::unordered_set<std::string> taken;
  page.walk([&](const doc::Element& el) {
    if (const std::string* h = handle_of(el)) taken.insert(*h);
  });
  doc::walk_all_mut(std::span<doc::Element>(roots), [&](doc::Element& el) {
    const std::string* h = handle_of(el);
    // The insert both tests and claims the handle, so a second pasted element with the same one
    // finds it taken.
    if (!h || taken.insert(*h).second) return;
    el.edit([](doc::Element& e) { e.rare.mut().handle = std::nullopt; });
  });
}

EditorResult<std::optional<ReadClip>> clip_of(session::Session& s, std::string_view text,
                                              std::optional<Box> view, session::Mint& mint) {
  if (text.size() > MAX_CLIPBOARD_TEXT)
    return std::unexpected(
        EditorError::Other{sentence("too large to paste", text.size(), MAX_CLIPBOARD_TEXT)});
  // Declared out here because the text view may point into it for the rest of the function.
  std::string repaired;
  if (!project::internal::valid_utf8(text)) {
    repaired = project::internal::lossy_utf8(text);
    text = repaired;
  }
  auto parsed = parse_bl(text, mint);
  if (!parsed) return std::unexpected(EditorError::Parse{std::move(parsed.error()), std::nullopt});
  doc::Document doc;
  if (*parsed) {
    doc = std::move(**parsed);
  } else {
    auto plain = plain_text(s, text, view, mint);
    if (!plain) return std::unexpected(std::move(plain.error()));
    doc = std::move(*plain);
  }
  bring_images(s, doc);
  ReadClip out;
  // Records the ids as parsed, before refresh_ids replaces them. Directives are left out, as they
  // are in the clip.
  for (const doc::Element& r : doc.roots)
    if (!r.kind.is<doc::ElementKind::Directive>()) out.sources.push_back(r.id);
  // A page with nothing but directives ends here, before any ids are refreshed or a layout is
  // computed.
  if (out.sources.empty()) return std::optional<ReadClip>{};
  refresh_ids(doc.roots, mint);
  drop_taken_handles(doc.roots, s.document);
  settle_components(s, doc.roots);
  NoText none;
  // Has to follow refresh_ids: pasted elements may share an id, and the clip finds each root's
  // placement by id.
  const doc::layout::Layout layout = doc::layout::compute(doc, measurer_of(s, none));
  out.clip = Clip::from(std::move(doc), layout);
  if (out.clip.roots.empty()) return std::optional<ReadClip>{};
  return std::optional(std::move(out));
}

}  // namespace pelm::editor::clipboard
