/*
 * Resolves, reads, decodes and colour-converts images, and remembers each outcome by reference
 * text. get() looks in images_ first and calls load() only for a new reference. load() passes
 * through resolve(), the file read, the decoder and the ICC step in that order, and the first
 * failure ends it. The confinement set by the factory functions decides both which files are
 * reachable and how errors are worded.
 */
#include "media/cache/image_cache.h"

#include "media/cache/read.h"
#include "media/decode/decode.h"
#include "media/icc/transform.h"

namespace pelm::media {

ImageCache ImageCache::make(std::optional<std::filesystem::path> root) {
  ImageCache c;
  c.root_ = std::move(root);
  c.confinement_ = NotConfined{};
  return c;
}

ImageCache ImageCache::confined(std::optional<std::filesystem::path> root,
                                std::optional<std::filesystem::path> folder) {
  ImageCache c;
  c.root_ = std::move(root);
  if (folder) {
    c.confinement_ = std::move(*folder);
  } else {
    // A missing folder must not fall back to NotConfined, which would open the whole file system.
    c.confinement_ = ConfinedNowhere{};
  }
  return c;
}

std::optional<std::string> ImageCache::path(std::string_view reference) const {
  return resolve(root_, confinement_, reference);
}

Result<Rc<const Image>> ImageCache::get(std::string_view reference,
                                        std::vector<std::string>& warnings) const {
  if (auto it = images_.find(reference); it != images_.end()) {
    // An empty entry marks an earlier failure. Its first text was not kept, so a fixed one is
    // given.
    if (it->second) return *it->second;
    if (is_confined()) return fail(CONFINED_REFUSAL);
    return fail("image " + std::string(reference) + ": failed to load");
  }
  // The map is not held while the file is read and decoded.
  Result<Rc<const Image>> outcome = load(reference, warnings);
  // Assigns rather than inserts, because the before-open hook runs inside load() and could itself
  // have stored this reference.
  images_.insert_or_assign(std::string(reference), outcome ? Entry(*outcome) : Entry(std::nullopt));
  return outcome;
}

Result<Rc<const Image>> ImageCache::load(std::string_view reference,
                                         std::vector<std::string>& warnings) const {
  std::optional<std::string> file = resolve(root_, confinement_, reference);
  if (!file) {
    if (is_confined()) return fail(CONFINED_REFUSAL);
    return fail("image " + std::string(reference) +
                ": no folder to resolve a relative path against");
  }
  // Confined caches name images by their reference, never by a path.
  const std::string prefix = "image " + (is_confined() ? std::string(reference) : *file) + ": ";

  if (before_open_) before_open_(*file);
  std::optional<std::filesystem::path> inside;
  if (const auto* folder = std::get_if<std::filesystem::path>(&confinement_)) {
    std::error_code ec;
    // Made canonical on each load, so the folder is compared by its real location even when its
    // own path contains links.
    inside = std::filesystem::canonical(*folder, ec);
    if (ec) return fail(CONFINED_REFUSAL);
  }
  // Passing the folder lets the read refuse a file that has come to lie outside since resolve()
  // ran.
  std::expected<Bytes, ReadError> bytes = read_image_file(*file, inside ? &*inside : nullptr);
  if (!bytes) {
    switch (bytes.error().failure) {
      case ReadFailure::Outside:
        return fail(CONFINED_REFUSAL);
      case ReadFailure::NotRegular:
        // Gives the same text as a file outside the folder, so the answer does not tell the two
        // apart.
        if (is_confined()) return fail(CONFINED_REFUSAL);
        return fail(prefix + "not a regular file");
      case ReadFailure::TooLarge:
        return fail(prefix + "the file is larger than 1 GiB");
      case ReadFailure::System:
        return fail(prefix + bytes.error().text);
    }
  }

  Result<Decoded> decoded = decode_with(*bytes, PIXEL_LIMIT);
  if (!decoded) return fail(prefix + decoded.error().message);
  for (const std::string& w : decoded->warnings) warnings.push_back(prefix + w);
  if (decoded->icc) {
    std::optional<Transform> t = Transform::from_icc(*decoded->icc);
    if (!t) {
      // An unusable profile is not fatal: the pixels are kept as decoded.
      warnings.push_back(prefix + ICC_WARNING);
    } else if (!t->is_identity()) {
      t->apply(decoded->rgba);
    }
  }
  std::optional<Image> image = Image::from_rgba(decoded->width, decoded->height, decoded->rgba);
  if (!image) {
    return fail(prefix + "bad size " + std::to_string(decoded->width) + "x" +
                std::to_string(decoded->height));
  }
  return Rc<const Image>::make(std::move(*image));
}

}  // namespace pelm::media
