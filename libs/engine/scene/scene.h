// The engine's own copy of the page: one node per element with its render payload, its look, its
// place in the tree, its transform and the version that guards worker results; the encoded image
// bytes by id; and the appearance buckets that let elements which look alike share a look key.
// Changed only by render deltas, applied one at a time, and by the results of worker jobs.
//
//   Scene scene(text::fonts::Fonts::bundled());
//   Log log;
//   for (const doc::delta::Delta& d : batch) handle(scene.apply(d, log));
//   for (LayoutJob& job : std::exchange(scene.layout_jobs, {}))
//     scene.set_text(job.slot, job.version, TextLook::create(*job.payload, style, fonts, log));
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "doc/delta/delta.h"
#include "engine/look/look.h"
#include "text/fonts/fonts.h"

namespace pelm::engine {

class Log;

// A map hasher with a random seed of its own.
struct SeededHash {
  uint64_t seed;
  SeededHash();
  size_t operator()(uint64_t v) const;
  size_t operator()(doc::Id id) const { return (*this)(id.value); }
};

// Shared by every node whose look holds one look key; the key's bucket entry lives while any
// of them does.
struct LookKeyOwner {
  uint64_t key = 0;
};

struct Node {
  Look look;
  std::vector<uint32_t> children;
  std::optional<uint32_t> parent;
  std::optional<std::chrono::steady_clock::time_point> changed_at;
  uint32_t burst = 0;
  std::shared_ptr<const doc::delta::ElementPayload> payload;
  doc::Id id;
  doc::delta::Matrix transform = doc::delta::IDENTITY;
  std::shared_ptr<const LookKeyOwner> key_owner;
};

struct LayoutJob {
  std::shared_ptr<const doc::delta::ElementPayload> payload;
  uint64_t version = 0;
  uint32_t slot = 0;
};

struct PathsJob {
  std::shared_ptr<const doc::delta::ElementPayload> payload;
  std::weak_ptr<PathsToken> token;
  uint64_t version = 0;
  uint32_t slot = 0;
};

struct StoredImage {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
  doc::delta::ImageFormat format = doc::delta::ImageFormat::Png;
};

struct Applied {
  struct Rebuild {};
  struct Patch {
    uint32_t slot = 0;
  };
  struct Camera {
    double x = 0, y = 0, zoom = 1;
  };
  struct Viewport {
    double w = 0, h = 0, scale = 1;
  };
  struct Image {
    doc::delta::ImageId id = 0;
  };
  struct Ignored {};
  std::variant<Rebuild, Patch, Camera, Viewport, Image, Ignored> v;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
};

// Where an element is to be placed: at the top level, under a live slot, or nowhere.
struct ParentSlot {
  enum Kind : uint8_t { Root, Under, Unknown } kind = Root;
  uint32_t slot = 0;
  friend bool operator==(const ParentSlot&, const ParentSlot&) = default;
};

// One appearance bucket entry: a payload of the appearance, its key and the owner that every
// node of that key shares. The entry is live while the owner is, so the key survives its first
// payload being replaced (a moved element) for as long as any element of the appearance lives.
struct LookEntry {
  std::shared_ptr<const doc::delta::ElementPayload> payload;
  std::weak_ptr<const LookKeyOwner> owner;
  uint64_t key = 0;
};

class Scene {
 public:
  // Unreferenced image bytes kept for elements that may come back, by default.
  static constexpr size_t DEFAULT_IMAGE_BUDGET = size_t{256} << 20;
  // Texts longer than this, or with more spans, are laid out on a worker.
  static constexpr size_t INLINE_TEXT_BYTES = 16384;
  static constexpr size_t INLINE_TEXT_SPANS = 1024;
  // The most slots the store can hold.
  static constexpr uint64_t MAX_SLOTS = uint64_t{1} << 32;

  explicit Scene(text::fonts::Fonts fonts);
  Scene();  // the built-in font set

  Applied apply(const doc::delta::Delta& delta, Log& log);
  Applied upsert(doc::Id id, std::optional<doc::Id> parent, uint32_t index,
                 doc::delta::ElementPayload payload, Log& log);
  ParentSlot resolve_parent(doc::Id id, std::optional<doc::Id> parent, Log& log) const;
  void place(uint32_t slot, ParentSlot parent, uint32_t index);

  // A worker's result for the job made at `version` for `slot`; true when accepted.
  bool set_text(uint32_t slot, uint64_t version, TextLook text);
  bool set_paths(uint32_t slot, uint64_t version, std::shared_ptr<const PathLook> paths);
  // A job that was skipped or failed: clears the node's pending flag when the job was still the
  // one it waits for (the node keeps drawing without it). True when it was.
  bool drop_text(uint32_t slot, uint64_t version);
  bool drop_paths(uint32_t slot, uint64_t version);

  const Node* node(uint32_t slot) const {
    return slot < nodes.size() && nodes[slot] ? &*nodes[slot] : nullptr;
  }
  std::optional<uint32_t> slot_of(doc::Id id) const;
  size_t live() const { return ids.size(); }
  // Sets how many bytes of images no live element references are kept.
  void set_image_budget(size_t bytes);
  size_t unreferenced_image_bytes() const { return unreferenced_bytes_; }

  std::vector<std::optional<Node>> nodes;
  std::vector<uint32_t> free_slots;
  std::vector<uint32_t> roots;
  std::vector<LayoutJob> layout_jobs;
  std::vector<PathsJob> paths_jobs;
  text::fonts::Fonts fonts;
  std::unordered_map<doc::Id, uint32_t, SeededHash> ids;
  std::unordered_map<doc::delta::ImageId, StoredImage, SeededHash> images;
  std::unordered_map<doc::delta::ImageId, std::string, SeededHash> image_paths;
  std::unordered_map<uint64_t, std::vector<LookEntry>, SeededHash> looks;
  uint64_t look_serial = 0;
  uint64_t version = 0;

 private:
  Applied remove(doc::Id id, Log& log);
  Applied reparent(const doc::delta::Delta::Reparent& r, Log& log);
  Applied clear();
  Applied store_image(doc::delta::Delta::Image image);
  bool inside_subtree(uint32_t slot, uint32_t candidate) const;
  std::vector<uint32_t>& list_of(std::optional<uint32_t> parent);
  std::shared_ptr<const LookKeyOwner> look_key(
      const std::shared_ptr<const doc::delta::ElementPayload>& payload);
  void sweep_looks();
  Look build(const std::shared_ptr<const doc::delta::ElementPayload>& payload, uint64_t v,
             Log& log);
  Node* accepting(uint32_t slot, uint64_t version, bool Look::*pending);
  void renew(Node& n);

  // Image references of live payloads; unreferenced stored images in least recent use order.
  void reference_images(const doc::delta::ElementPayload& p, int step);
  void unreferenced(doc::delta::ImageId id);
  void referenced(doc::delta::ImageId id);
  void trim_images();
  std::unordered_map<doc::delta::ImageId, uint32_t, SeededHash> image_refs_;
  std::list<doc::delta::ImageId> idle_images_;  // oldest first
  std::unordered_map<doc::delta::ImageId, std::list<doc::delta::ImageId>::iterator, SeededHash>
      idle_at_;
  size_t unreferenced_bytes_ = 0;
  size_t image_budget_ = DEFAULT_IMAGE_BUDGET;
  doc::delta::Bytes scratch_;
};

// The look class and shape argument of an element kind, with its warning when it has one.
std::pair<LookClass, uint8_t> classify(const doc::delta::ElementPayload& payload, Log& log);

// Whether two payloads look the same apart from their position: every field but x and y of the
// box and the matrix translation, floats compared bit for bit.
bool same_look(const doc::delta::ElementPayload& a, const doc::delta::ElementPayload& b);

// The bucket hash of a payload: equal for payloads that look the same, and covering every field
// that `same_look` compares. `scratch` is reused between calls.
uint64_t appearance_hash(const doc::delta::ElementPayload& p, doc::delta::Bytes& scratch);

}  // namespace pelm::engine
