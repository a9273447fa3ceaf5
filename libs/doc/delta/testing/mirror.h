// Test support: SceneMirror, a receiver that applies deltas exactly as the render engine must
// (indices counted after the element has left its old place) and refuses any delta a correct
// producer never sends: an unknown id or parent, an index past the end, a move under the
// element's own subtree, raw image pixels shorter than their size.
//
//   SceneMirror m;
//   ASSERT_TRUE(m.apply(full_scene(page, layout)));
//   ASSERT_TRUE(m.apply(diff(page, layout, edited, edited_layout)));
//   EXPECT_EQ(m.entries(), SceneMirror::of(full_scene(edited, edited_layout)).entries());
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "doc/delta/delta.h"

namespace pelm::doc::delta::testing {

// One held element in pre-order, as the renderer sees it.
struct MirrorEntry {
  Id id;
  std::optional<Id> parent;
  uint32_t index = 0;
  ElementPayload payload;

  // Equal ids, places and rendered payloads: the matrix, the box size and the appearance, bit for
  // bit. The box position, rotation and flip are left out: a Transform carries them only inside
  // the matrix.
  friend bool operator==(const MirrorEntry& a, const MirrorEntry& b);
};
std::ostream& operator<<(std::ostream& os, const MirrorEntry& e);

class SceneMirror {
 public:
  // Applies the deltas in order; the first refused one ends with its reason.
  std::expected<void, std::string> apply(std::span<const Delta> deltas);
  std::expected<void, std::string> apply(const Delta& d);

  // A mirror that has applied `deltas`; stops the test program if one is refused.
  static SceneMirror of(std::span<const Delta> deltas);

  std::vector<MirrorEntry> entries() const;
  size_t size() const { return nodes_.size(); }
  const ElementPayload* payload(Id id) const;
  const std::vector<uint8_t>* image(ImageId id) const;
  std::optional<Delta::Camera> camera() const { return camera_; }
  std::optional<Delta::Viewport> viewport() const { return viewport_; }

 private:
  struct Node {
    ElementPayload payload;
    std::optional<Id> parent;
    std::vector<Id> children;
  };
  std::vector<Id>& children_of(std::optional<Id> parent);
  std::expected<void, std::string> place(Id id, std::optional<Id> parent, uint32_t index);
  void detach(Id id);
  void erase_subtree(Id id);
  bool inside(Id id, std::optional<Id> parent) const;

  std::unordered_map<uint64_t, Node> nodes_;
  std::vector<Id> top_;
  std::unordered_map<ImageId, std::vector<uint8_t>> images_;
  std::optional<Delta::Camera> camera_;
  std::optional<Delta::Viewport> viewport_;
};

}  // namespace pelm::doc::delta::testing
