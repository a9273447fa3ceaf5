/*
 * Applies one upsert to the scene: the payload is classified, built into a Look, given a key that
 * elements with bit-identical appearance share, then stored in a new or existing node slot.
 * Scene::upsert fixes the order: resolve the parent, take a version, build, key, and only then
 * touch the tree. Large texts and heavy vector networks stay pending in their Look and are queued
 * as jobs at the end. The key table refers to owners weakly, so a key lasts only while something
 * holds its owner.
 */
#include <bit>
#include <cstring>
#include <string>

#include "doc/delta/appearance.h"
#include "engine/log/log.h"
#include "engine/paths/element_paths.h"
#include "engine/scene/scene.h"

namespace pelm::engine {
namespace {

using K = doc::ElementKindCases;
using Payload = doc::delta::ElementPayload;

// Two upserts closer than this count as one burst of edits.
constexpr auto BURST_GAP = std::chrono::nanoseconds(500'000'000);

// Comparing bit patterns keeps equality in step with the hash: a NaN matches itself, while 0.0 and
// -0.0 differ.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

struct Mix {
  uint64_t h = 0;
  void word(uint64_t w) { h = (std::rotl(h, 5) ^ w) * 0x517cc1b727220a95ULL; }
  void bytes(std::span<const uint8_t> b) {
    size_t i = 0;
    for (; i + 8 <= b.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, b.data() + i, 8);
      word(w);
    }
    // The tail holds at most 7 bytes, so on a little-endian machine the top byte is free for the
    // length. 11 bytes give one full word, then 3 tail bytes with 11 on top. Without the length,
    // {1} and {1, 0} would hash alike.
    uint64_t tail = 0;
    std::memcpy(&tail, b.data() + i, b.size() - i);
    word(tail ^ (uint64_t(b.size()) << 56));
  }
};

bool is_connector(const Payload& p) {
  const auto* line = p.kind.get_if<K::Line>();
  return line && line->spec->is<doc::LineSpecCases::Connector>();
}

}  // namespace

// The second value is read together with the class: 1 for circles, the operation for booleans, and
// for masks 0 without a mode, else the mode's value plus one.
std::pair<LookClass, uint8_t> classify(const Payload& p, Log& log) {
  const doc::ElementKind& k = p.kind;
  if (k.is<K::Circle>())
    return {(p.arc || p.ratio) ? LookClass::Path : LookClass::Box, 1};
  if (k.is<K::Text>()) return {LookClass::Text, 0};
  if (k.is<K::Vector>() || k.is<K::Line>()) return {LookClass::Path, 0};
  if (k.is<K::Svg>()) {
    log.warn("svg(...) elements are not rendered yet: skipped");
    return {LookClass::Skipped, 0};
  }
  if (const auto* m = k.get_if<K::Mask>())
    return {LookClass::Mask, m->mode ? uint8_t(1 + uint8_t(*m->mode)) : uint8_t(0)};
  if (const auto* b = k.get_if<K::Boolean>()) return {LookClass::Boolean, uint8_t(b->op)};
  if (k.is<K::Clone>()) {
    log.warn("clone(...) sources are not resolved: drawn as a frame");
    return {LookClass::Box, 0};
  }
  if (k.is<K::Directive>()) return {LookClass::Directive, 0};
  if (const auto* o = k.get_if<K::Other>()) {
    const std::string& head = o->text->first;
    if (head == "line") {
      log.warn("line(...) with arguments that do not parse: skipped");
      return {LookClass::Skipped, 0};
    }
    // An empty head, "comp" and "inst" become frames without a warning.
    if (!head.empty() && head != "comp" && head != "inst")
      log.warn("unknown element type " + cut_value(head) + " drawn as a frame");
  }
  return {LookClass::Box, 0};  // frames, groups, auto layouts, rectangles, instances
}

bool same_look(const Payload& a, const Payload& b) {
  const auto& ma = a.matrix;
  const auto& mb = b.matrix;
  // The last two matrix entries are left out, so moving an element keeps its key.
  for (size_t i = 0; i < 4; ++i)
    if (bits(ma[i]) != bits(mb[i])) return false;
  return bits(a.rect.w) == bits(b.rect.w) && bits(a.rect.h) == bits(b.rect.h) &&
         bits(a.rotation) == bits(b.rotation) && a.flip == b.flip &&
         doc::delta::same_appearance(a, b);
}

// Looks that same_look calls equal must hash equally, or one look would get two keys from two
// buckets. A field added here must therefore be compared there too.
uint64_t appearance_hash(const Payload& p, doc::delta::Bytes& scratch) {
  Mix m;
  m.word(bits(p.rect.w));
  m.word(bits(p.rect.h));
  m.word(bits(p.rotation));
  m.word(uint64_t(p.flip.first) | uint64_t(p.flip.second) << 1);
  for (size_t i = 0; i < 4; ++i) m.word(bits(p.matrix[i]));
  // Everything else the comparison reads, through the canonical appearance encoding, so that
  // elements differing in any colour, stop or effect land in different buckets.
  scratch.clear();
  doc::delta::enc_appearance(p, scratch);
  m.bytes(scratch);
  return m.h;
}

std::shared_ptr<const LookKeyOwner> Scene::look_key(const std::shared_ptr<const Payload>& payload) {
  const uint64_t h = appearance_hash(*payload, scratch_);
  std::vector<LookEntry>& bucket = looks[h];
  size_t kept = 0;
  std::shared_ptr<const LookKeyOwner> owner;
  for (size_t i = 0; i < bucket.size(); ++i) {
    std::shared_ptr<const LookKeyOwner> live = bucket[i].owner.lock();
    if (!live) continue;
    if (kept != i) bucket[kept] = std::move(bucket[i]);
    ++kept;
    if (same_look(*bucket[kept - 1].payload, *payload)) {
      owner = std::move(live);
      if (kept != i + 1) {  // close the gap left by dead entries before the match
        // With [dead, A, dead, B, C] and a match on B, A and B already sit at 0 and 1; C moves to
        // 2 and kept becomes 2 + 5 - 3 - 1 = 3. Entries after the match are not checked, so dead
        // ones there wait for a later pass.
        std::move(bucket.begin() + long(i) + 1, bucket.end(), bucket.begin() + long(kept));
        kept += bucket.size() - i - 1;
      } else {
        kept = bucket.size();
      }
      break;
    }
  }
  bucket.resize(kept);
  if (!owner) {
    auto fresh = std::make_shared<const LookKeyOwner>(LookKeyOwner{++look_serial});
    bucket.push_back(LookEntry{payload, fresh, fresh->key});
    owner = std::move(fresh);
  }
  // A lookup prunes only its own bucket, so abandoned ones pile up elsewhere. With 100 elements
  // the sweep starts above 1224 buckets. The local owner keeps the current entry alive through it.
  if (looks.size() > 2 * ids.size() + 1024) sweep_looks();
  return owner;
}

void Scene::sweep_looks() {
  for (auto it = looks.begin(); it != looks.end();) {
    std::erase_if(it->second, [](const LookEntry& e) { return e.owner.expired(); });
    it = it->second.empty() ? looks.erase(it) : std::next(it);
  }
}

Look Scene::build(const std::shared_ptr<const Payload>& payload, uint64_t v, Log& log) {
  const auto [klass, arg] = classify(*payload, log);
  Look look = build_look(*payload, klass, arg, log);
  look.version = v;
  if (klass == LookClass::Text) {
    const doc::TextStyle& style = *payload->kind.get_if<K::Text>()->style;
    if (style.content.size() > INLINE_TEXT_BYTES || payload->spans.size() > INLINE_TEXT_SPANS)
      look.text_pending = true;
    else
      look.text = TextLook::create(*payload, style, fonts, log);
  } else if (klass == LookClass::Path) {
    const auto* vec = payload->kind.get_if<K::Vector>();
    if (is_connector(*payload)) {
      look.connector = true;
    } else if (vec && heavy_network(*vec->network)) {
      look.paths_pending = true;
      // The job queued by upsert shares this token. A later upsert replaces the node's look, so an
      // outdated job holds a token the node no longer has.
      look.paths_token = std::make_shared<PathsToken>();
    } else {
      look.path_look = element_paths(*payload, log);
    }
  }
  return look;
}

Applied Scene::upsert(doc::Id id, std::optional<doc::Id> parent, uint32_t index, Payload payload,
                      Log& log) {
  const ParentSlot p = resolve_parent(id, parent, log);
  if (p.kind == ParentSlot::Unknown) return {Applied::Ignored{}};
  // Rejections further down still use up a version, so the numbers can have gaps.
  const uint64_t v = ++version;
  auto shared = std::make_shared<const Payload>(std::move(payload));
  Look look = build(shared, v, log);
  std::shared_ptr<const LookKeyOwner> owner = look_key(shared);
  look.look_key = owner->key;
  for (const doc::delta::ImageRef& ref : shared->images) image_paths.try_emplace(ref.id, ref.src);

  uint32_t slot = 0;
  auto it = ids.find(id);
  if (it == ids.end()) {
    if (free_slots.empty() && nodes.size() >= MAX_SLOTS) {
      log.error("delta: scene element limit reached");
      return {Applied::Ignored{}};
    }
    if (free_slots.empty()) {
      slot = uint32_t(nodes.size());
      nodes.emplace_back();
    } else {
      slot = free_slots.back();
      free_slots.pop_back();
    }
    reference_images(*shared, 1);
    nodes[slot] = Node{std::move(look), {}, std::nullopt, std::nullopt, 0, shared, id, shared->matrix,
                       std::move(owner)};
    ids.emplace(id, slot);
    std::vector<uint32_t>& list = p.kind == ParentSlot::Under ? nodes[p.slot]->children : roots;
    // An index past the end appends: with 3 siblings, index 10 inserts at 3. A slot must sit in
    // exactly one list, the one its parent field names.
    list.insert(list.begin() + std::min<size_t>(index, list.size()), slot);
    if (p.kind == ParentSlot::Under) nodes[slot]->parent = p.slot;
  } else {
    slot = it->second;
    // Checked before the node is changed, so a refused move leaves it as it was. Moving to the
    // roots cannot form a cycle.
    if (p.kind == ParentSlot::Under && inside_subtree(slot, p.slot)) {
      log.error("delta: upsert places " + id.to_string() + " under its own subtree");
      return {Applied::Ignored{}};
    }
    Node& n = *nodes[slot];
    // Keeps the previous outline in place while the new one is pending; it must be taken before
    // n.look is overwritten.
    if (look.paths_pending) look.path_look = std::move(n.look.path_look);
    n.look = std::move(look);
    n.key_owner = std::move(owner);
    n.transform = shared->matrix;
    // Count the new payload before releasing the old one, so an image used by both never drops to
    // zero in between.
    reference_images(*shared, 1);
    reference_images(*n.payload, -1);
    n.payload = shared;
    const auto now = std::chrono::steady_clock::now();
    // The gap runs from the previous update, not from the start of the burst. Updates at 0, 0.3,
    // 0.6 and 1.2 s give 1, 2, 3, 1.
    const bool soon = n.changed_at && std::max(now - *n.changed_at, std::chrono::steady_clock::duration::zero()) < BURST_GAP;
    n.burst = soon ? n.burst + 1 : 1;
    n.changed_at = now;
    place(slot, p, index);
    trim_images();
  }
  const Look& stored = nodes[slot]->look;
  if (stored.text_pending) layout_jobs.push_back(LayoutJob{shared, v, slot});
  if (stored.paths_token) paths_jobs.push_back(PathsJob{shared, stored.paths_token, v, slot});
  return {Applied::Rebuild{}};
}

}  // namespace pelm::engine
