/*
 * Carries mode picks and token names through design-system changes, and counts uses on the
 * project's other pages. The pick functions apply one change or a list of them, while the name
 * functions first test for a match and then build the new name. Counting gets each page's document
 * from memory, text or file and keeps what it parsed in the page entry.
 */
#include "editor/session/follow.h"

#include <fcntl.h>

#include <expected>

#include "doc/bl/parse.h"
#include "editor/project/internal/sys.h"
#include "editor/project/internal/text.h"

namespace pelm::editor::session {

std::optional<Pick> DsFollow::pick(std::string_view axis, std::string_view mode) const {
  const auto* m = std::get_if<ModeChanged>(&v);
  if (!m || m->axis != axis) return Pick{std::string(axis), std::string(mode)};
  // Without a mode the change concerns the whole axis, so the pick's mode survives a rename and
  // any pick is dropped on removal.
  if (!m->mode) {
    if (!m->to) return std::nullopt;
    return Pick{*m->to, std::string(mode)};
  }
  if (*m->mode != mode) return Pick{std::string(axis), std::string(mode)};
  if (!m->to) return std::nullopt;
  return Pick{std::string(axis), *m->to};
}

std::optional<Pick> follow_pick(std::span<const DsFollow> follows, std::string_view axis,
                                std::string_view mode) {
  std::optional<Pick> at = Pick{std::string(axis), std::string(mode)};
  for (const DsFollow& f : follows) {
    if (!std::holds_alternative<DsFollow::ModeChanged>(f.v)) continue;
    // Each result feeds the next change, so a later entry has to use the names that earlier ones
    // produced.
    at = f.pick(at->first, at->second);
    if (!at) return std::nullopt;
  }
  return at;
}

bool follow_matches(std::string_view name, std::string_view prefix, bool group) {
  if (!group) return name == prefix;
  // The size test comes first so that the index is in range. For the prefix "color.brand" the
  // character at index 11 must be a dot; "color.brandish" has an "i" there.
  return name == prefix ||
         (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.');
}

std::string renamed_name(std::string_view name, std::string_view from, std::string_view to) {
  // The prefix itself is not compared, so call follow_matches first. The min keeps substr from
  // throwing when the name is shorter than `from`.
  return std::string(to) + std::string(name.substr(std::min(from.size(), name.size())));
}

namespace {

// A page file's text: a regular file reached without following a link, opened without blocking,
// at most MAX_PAGE_BYTES, and UTF-8.
std::optional<std::string> read_page(const std::filesystem::path& path) {
  auto out = project::internal::read_regular_at(AT_FDCWD, path.string(), MAX_PAGE_BYTES);
  if (!out || !project::internal::valid_utf8(*out)) return std::nullopt;
  return std::move(*out);
}

// The page's document: shared, or parsed once and kept with the entry; null when it cannot be
// read or does not parse.
const doc::Document* document_of(const PageSource& page) {
  if (const auto* s = std::get_if<PageSource::Shared>(&page.v)) return s->document.get();
  // The cache is written through a const reference without a lock, so one page must not be counted
  // from two threads at once. Failures are not cached and are tried again on the next count.
  if (page.parsed) return page.parsed.get();
  std::optional<std::string> text;
  if (const auto* t = std::get_if<PageSource::Text>(&page.v))
    text = t->text;
  else
    text = read_page(std::get<PageSource::File>(page.v).path);
  if (!text) return nullptr;
  auto parsed = doc::bl::parse(*text);
  if (!parsed) return nullptr;
  page.parsed = std::make_shared<const doc::Document>(std::move(*parsed));
  return page.parsed.get();
}

}  // namespace

OtherPages::Uses OtherPages::uses(const Count& count) const {
  Uses out;
  for (const PageSource& page : pages) {
    const doc::Document* d = document_of(page);
    if (!d) {
      ++out.skipped;
      continue;
    }
    const auto [layers, bindings] = count(*d);
    out.layers += layers;
    out.bindings += bindings;
    // Layers without a binding add to the sum but do not make the page count as a user.
    if (bindings > 0) ++out.pages;
  }
  return out;
}

}  // namespace pelm::editor::session
