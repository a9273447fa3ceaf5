/*
 * Carries images across a copy and paste as text rows, each pairing an image reference with the
 * path of its file. On copy, the references of the fills are gathered into a set and each one that
 * leads to a regular file becomes a row. On paste, the rows are parsed from the document's tail,
 * their files are copied into the store, and the resulting map of old to new references is applied
 * to the elements one by one. The map has to be complete before any element is re-pointed.
 */
#include "editor/clipboard/assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "editor/import/image.h"
#include "editor/project/disk.h"
#include "editor/project/internal/text.h"
#include "json/read.h"
#include "json/write.h"

namespace pelm::editor::clipboard {
namespace {

namespace fs = std::filesystem;

// Calls `visit` with every image reference of the element's own fill layers.
template <class F>
void each_reference(const doc::Element& el, F&& visit) {
  // The rewriting loop in `repoint_images` has to cover the same references as this one, since
  // that method decides here whether an element needs an edit.
  for (const doc::FillLayer& f : el.fills) {
    if (const auto* img = f.paint.get_if<doc::Paint::Image>()) {
      visit(img->fill.src);
      if (img->fill.original) visit(*img->fill.original);
    }
    if (const auto* m = f.paint.get_if<doc::Paint::Motion>()) visit(m->fill.src);
  }
}

// Closes the descriptor on every early return of `read_file`. Keep one owner per descriptor, as a
// copy would close it a second time.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The bytes of a regular file of at most `limit` bytes, opened without following a link at its
// last component and without blocking (a FIFO or a device fails at once); none otherwise.
std::optional<std::string> read_file(const fs::path& path, uint64_t limit) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return std::nullopt;
  struct stat st {};
  // Checks the open descriptor and not the path, so the file examined is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) return std::nullopt;
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // The file ended before its stated size; the length check after the loop then rejects it.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // A file that changed size while it was read is not trusted.
  char extra;
  if (got != out.size() || ::read(f.fd, &extra, 1) != 0) return std::nullopt;
  return out;
}

// Whether anything (a link included) lies at the path.
bool occupied(const fs::path& path) {
  struct stat st {};
  // An error other than "no such entry" counts as occupied, so a path that can't be examined is
  // not taken for a free one.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The row's file copied into the store; the new reference, or none when the row is skipped.
std::optional<std::string> copy_in(const session::AssetRoots& roots, const AssetRow& row,
                                   const std::string& bytes) {
  // When the reference already leads to the same bytes here, it stays as it is and needs no map
  // entry.
  if (auto here = read_file(roots.resolve(row.first), MAX_ASSET_FILE); here && *here == bytes)
    return std::nullopt;
  const auto kind = import::sniff(bytes_of(bytes));
  if (!kind) return std::nullopt;
  std::string rel = import::asset_path(bytes_of(bytes), *kind);
  const fs::path dest = *roots.store / rel;
  // The same bytes at the destination are reused without a write, so a repeated paste still gets
  // its reference.
  if (occupied(dest)) {
    const auto there = read_file(dest, MAX_ASSET_FILE);
    if (!there || *there != bytes) return std::nullopt;
  } else if (!project::write_bytes_atomic_in(*roots.store, rel, bytes)) {
    return std::nullopt;
  }
  return rel;
}

}  // namespace

std::set<std::string> fill_references(std::span<const doc::Element> elements) {
  std::set<std::string> refs;
  doc::walk_all(elements, [&](const doc::Element& el) {
    each_reference(el, [&](const std::string& r) { refs.insert(r); });
  });
  return refs;
}

std::string asset_rows(std::span<const doc::Element> elements, const session::AssetRoots& roots) {
  return rows_for(fill_references(elements), roots);
}

std::string rows_for(const std::set<std::string>& references, const session::AssetRoots& roots) {
  std::string out;
  for (const std::string& ref : references) {
    fs::path path = roots.resolve(ref);
    std::error_code ec;
    if (path.is_relative())
      if (fs::path c = fs::canonical(path, ec); !ec) path = std::move(c);
    // The error-code overload turns a failed lookup into a skipped row instead of an exception.
    if (!fs::is_regular_file(path, ec)) continue;
    json::Value row = json::Value::array({ref, project::internal::lossy_utf8(path.native())});
    out += ASSET_ROW_PREFIX;
    json::write_into(out, row);
    out += '\n';
  }
  return out;
}

std::vector<AssetRow> pasted_assets(const doc::Document& doc) {
  std::vector<AssetRow> rows;
  for (const std::string& line : doc.tail) {
    if (line.size() < ASSET_ROW_PREFIX.size() || !line.starts_with(ASSET_ROW_PREFIX)) continue;
    const auto rest =
        project::internal::trim_white_space(std::string_view(line).substr(ASSET_ROW_PREFIX.size()));
    auto v = json::read(rest);
    if (!v || !v->is_array() || v->size() != 2 || !(*v)[0].is_string() || !(*v)[1].is_string())
      continue;
    fs::path path = (*v)[1].get<std::string>();
    // A row such as ["a.png","b.png"] is dropped here, because its second string is relative.
    if (!path.is_absolute()) continue;
    rows.emplace_back((*v)[0].get<std::string>(), std::move(path));
  }
  return rows;
}

ReferenceMap bring_in(const session::AssetRoots& roots, std::span<const AssetRow> rows,
                      const std::set<std::string>& referenced) {
  ReferenceMap map;
  if (!roots.store) return map;
  size_t count = 0;
  uint64_t total = 0;
  for (const AssetRow& row : rows) {
    // A reference whose earlier row failed has no map entry, so a later row for it gets another
    // try.
    if (!referenced.contains(row.first) || map.contains(row.first)) continue;
    if (count == MAX_ASSET_ROWS) break;
    // Counted before the read, so files that fail also use up the limit.
    ++count;
    const auto bytes = read_file(row.second, MAX_ASSET_FILE);
    // Skips this file but goes on: after 480 MiB, a 100 MiB file is passed over while a later 20
    // MiB one still fits.
    if (!bytes || total + bytes->size() > MAX_ASSET_TOTAL) continue;
    total += bytes->size();
    const auto fresh = copy_in(roots, row, *bytes);
    if (fresh && *fresh != row.first) map.emplace(row.first, *fresh);
  }
  return map;
}

void repoint_images(doc::Element& el, const ReferenceMap& map) {
  bool hit = false;
  each_reference(el, [&](const std::string& r) { hit = hit || map.contains(r); });
  // Leaving before `edit` matters because an edit drops the element's kept source text.
  if (!hit) return;
  const auto mapped = [&](std::string& r) {
    // Looked up once, so chains are not followed: with a to b and b to c in the map, a becomes b.
    if (const auto f = map.find(r); f != map.end()) r = f->second;
  };
  el.edit([&](doc::Element& e) {
    for (doc::FillLayer& f : e.fills) {
      if (auto* img = f.paint.get_if<doc::Paint::Image>()) {
        mapped(img->fill.src);
        if (img->fill.original) mapped(*img->fill.original);
      }
      if (auto* m = f.paint.get_if<doc::Paint::Motion>()) mapped(m->fill.src);
    }
  });
}

}  // namespace pelm::editor::clipboard
