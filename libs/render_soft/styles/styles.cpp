#include "render_soft/styles/styles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "doc/ds/parse.h"

namespace pelm::soft {

namespace {

namespace fs = std::filesystem;

std::string warning(const fs::path& path, std::string_view reason) {
  return "styles " + path.string() + ": " + std::string(reason);
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    }
    i += n;
  }
  return true;
}

// Whether `inner` lies inside `dir` (both already canonical).
bool inside(const fs::path& dir, const fs::path& inner) {
  auto d = dir.begin(), i = inner.begin();
  for (; d != dir.end(); ++d, ++i) {
    if (i == inner.end() || *d != *i) return false;
  }
  return true;
}

// The text of a design-system file, or the reason it cannot be used. Only regular files (or
// links to regular files inside `canonical_dir`) of at most MAX_STYLES_FILE_BYTES are read, so
// a FIFO, a device or a huge file never blocks or exhausts the load.
std::expected<std::string, std::string> read_ds(const fs::path& path,
                                                const fs::path& canonical_dir) {
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (fs::is_symlink(link)) {
    const fs::path target = fs::canonical(path, ec);
    if (ec) return std::unexpected(ec.message());
    if (!inside(canonical_dir, target)) return std::unexpected("links outside the folder");
  }
  const fs::file_status st = fs::status(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (!fs::is_regular_file(st)) return std::unexpected("not a regular file");
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > MAX_STYLES_FILE_BYTES) return std::unexpected("larger than 16 MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot be opened");
  std::string text;
  text.resize(static_cast<size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(size));
  text.resize(static_cast<size_t>(in.gcount()));
  // The file may have grown since it was measured: one byte more means it is over the limit
  // only when the size check was passed at the limit; the rest is simply not read.
  if (in.bad()) return std::unexpected("read failed");
  return text;
}

}  // namespace

Styles Styles::load_dir(const fs::path& dir) {
  Styles out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    out.warnings.push_back(warning(dir, ec.message()));
    return out;
  }
  std::vector<fs::path> paths;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    paths.push_back(it->path());
  }
  std::ranges::sort(paths);
  const fs::path canonical_dir = fs::canonical(dir, ec);
  struct Kept {
    std::string name;
    doc::ds::DesignSystem system;
  };
  std::vector<Kept> kept;
  for (const fs::path& path : paths) {
    if (path.extension() != ".ds") continue;
    const std::string stem = path.stem().string();
    if (!valid_utf8(stem)) continue;
    auto text = read_ds(path, canonical_dir);
    if (!text) {
      out.warnings.push_back(warning(path, text.error()));
      continue;
    }
    auto ds = doc::ds::parse(*text);
    if (!ds) {
      out.warnings.push_back(warning(path, ds.error().text()));
      continue;
    }
    kept.push_back({stem, std::move(*ds)});
  }
  const auto def = std::ranges::find(kept, std::string("default"), &Kept::name);
  if (def != kept.end()) out.default_catalog = def->system.catalog();
  for (auto k = kept.begin(); k != kept.end(); ++k) {
    if (k == def) continue;
    const doc::ds::DesignSystem system =
        def != kept.end() ? k->system.inherit(def->system) : k->system;
    out.named.insert_or_assign(k->name, system.catalog());
  }
  return out;
}

std::optional<doc::ds::TokenValue> Styles::resolve(std::string_view name,
                                                   const doc::ds::DsScope& scope) const {
  if (name.starts_with('$')) name.remove_prefix(1);
  const doc::ds::Catalog* cat = nullptr;
  if (scope.brand && !named.empty()) {
    auto it = named.find(*scope.brand);
    cat = it != named.end() ? &it->second : default_catalog ? &*default_catalog : nullptr;
  } else if (default_catalog) {
    cat = &*default_catalog;
  }
  if (!cat) return std::nullopt;
  return cat->resolve(name, scope);
}

}  // namespace pelm::soft
