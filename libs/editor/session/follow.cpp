#include "editor/session/follow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>

#include "doc/bl/parse.h"
#include "editor/project/internal/text.h"

namespace pelm::editor::session {

std::optional<Pick> DsFollow::pick(std::string_view axis, std::string_view mode) const {
  const auto* m = std::get_if<ModeChanged>(&v);
  if (!m || m->axis != axis) return Pick{std::string(axis), std::string(mode)};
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
    at = f.pick(at->first, at->second);
    if (!at) return std::nullopt;
  }
  return at;
}

bool follow_matches(std::string_view name, std::string_view prefix, bool group) {
  if (!group) return name == prefix;
  return name == prefix ||
         (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.');
}

std::string renamed_name(std::string_view name, std::string_view from, std::string_view to) {
  return std::string(to) + std::string(name.substr(std::min(from.size(), name.size())));
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A page file's text: a regular file reached without following a link, opened without blocking,
// at most MAX_PAGE_BYTES, and UTF-8.
std::optional<std::string> read_page(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > MAX_PAGE_BYTES) return std::nullopt;
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  if (!project::internal::valid_utf8(out)) return std::nullopt;
  return out;
}

// The page's document: shared, or parsed once and kept with the entry; null when it cannot be
// read or does not parse.
const doc::Document* document_of(const PageSource& page) {
  if (const auto* s = std::get_if<PageSource::Shared>(&page.v)) return s->document.get();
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
    if (bindings > 0) ++out.pages;
  }
  return out;
}

}  // namespace pelm::editor::session
