// ImageCache: each image a design references, decoded, converted to sRGB and kept for the cache's
// life.
//
//   ImageCache cache = ImageCache::make(project_folder);
//   std::vector<std::string> warnings;
//   Result<Rc<const Image>> img = cache.get("Assets/photo.jpg", warnings);
//   if (!img) log(img.error().message);   // "image /p/Assets/photo.jpg: No such file or directory"
//
// Entries are keyed by the reference text exactly as written and never evicted or refreshed: each
// reference is read and decoded at most once, and a reference that failed keeps failing. A
// confined cache (the agent's exports and the remote view) reads only regular files inside one
// folder and names images by their reference, never by a path. A cache and its images belong to
// the thread that made them; `get` works on a const cache.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "media/cache/rc.h"
#include "media/cache/resolve.h"
#include "media/decode/error.h"
#include "media/mip/image.h"

namespace pelm::media {

inline constexpr const char* CONFINED_REFUSAL =
    "an image is not available (images resolve inside the project's files only)";

class ImageCache {
 public:
  // Unconfined: relative references resolve against `root`, absolute ones are taken as written.
  static ImageCache make(std::optional<std::filesystem::path> root);
  // Confined to `folder`; without a folder every reference is refused.
  static ImageCache confined(std::optional<std::filesystem::path> root,
                             std::optional<std::filesystem::path> folder);

  // The file the reference resolves to; an unconfined cache answers without the file system.
  std::optional<std::string> path(std::string_view reference) const;

  // The image, or the failure text; a first load appends its non-fatal problems to `warnings`.
  Result<Rc<const Image>> get(std::string_view reference, std::vector<std::string>& warnings) const;

  // Test seam: called with the resolved path just before each file is opened.
  void set_before_open(std::function<void(const std::string&)> hook) {
    before_open_ = std::move(hook);
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Nothing stored for a reference that failed.
  using Entry = std::optional<Rc<const Image>>;

  Result<Rc<const Image>> load(std::string_view reference,
                               std::vector<std::string>& warnings) const;
  bool is_confined() const { return !std::holds_alternative<NotConfined>(confinement_); }

  std::optional<std::filesystem::path> root_;
  Confinement confinement_;
  mutable std::unordered_map<std::string, Entry, Hash, std::equal_to<>> images_;
  std::function<void(const std::string&)> before_open_;
};

}  // namespace pelm::media
