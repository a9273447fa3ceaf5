#include "editor/session/ids.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "base/splitmix64.h"
#include "editor/session/edit.h"

namespace pelm::editor::session {
namespace {

constexpr uint64_t INCREMENT = 0x9e3779b97f4a7c15ULL;

std::atomic<uint64_t> SEED_COUNTER{0};

}  // namespace

uint64_t splitmix_step(uint64_t x) {
  return base::splitmix64_mix(x + INCREMENT);
}

uint64_t random_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  uint64_t nanos = 0;
  if (since.count() > 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    nanos =
        static_cast<uint64_t>(secs.count()) * 1000000000ULL + static_cast<uint64_t>(sub.count());
  }
  const uint64_t counter = SEED_COUNTER.fetch_add(1, std::memory_order_relaxed);
  const uint64_t pid = static_cast<uint64_t>(getpid()) << 32;
  return splitmix_step(splitmix_step(counter) ^ nanos ^ pid);
}

IdSet layer_ids_of(const doc::Document& doc) {
  IdSet ids;
  doc.walk([&](const doc::Element& el) { each_layer_id(el, [&](doc::Id id) { ids.insert(id); }); });
  return ids;
}

Mint::Mint(uint64_t seed, const SceneIndex& index) : index_(&index), state_(splitmix_step(seed)) {}

Mint Mint::with_cache(uint64_t seed, const SceneIndex& index, const doc::Document* document,
                      std::shared_ptr<LayerIdCell> shared) {
  Mint m(seed, index);
  m.document_ = document;
  m.shared_ = std::move(shared);
  return m;
}

// The state advances by the increment and the candidate is the SplitMix64 output of that state:
// the mixing rounds see the old state plus twice the increment.
uint64_t Mint::draw() {
  state_ += INCREMENT;
  return splitmix_step(state_);
}

bool Mint::fresh(uint64_t candidate) {
  if (candidate == 0 || index_->by_id.contains(doc::Id{candidate})) return false;
  return issued_.try_emplace(doc::Id{candidate}, true).second;
}

doc::Id Mint::element() {
  for (;;) {
    const uint64_t c = draw();
    if (layer_ids_ && !layer_ids_->empty() && layer_ids_->contains(doc::Id{c})) continue;
    if (fresh(c)) return doc::Id{c};
  }
}

doc::Id Mint::layer() {
  if (shared_) {
    if (!shared_->ids) shared_->ids = document_ ? layer_ids_of(*document_) : IdSet{};
    for (;;) {
      const uint64_t c = draw();
      if (shared_->ids->contains(doc::Id{c})) continue;
      if (fresh(c)) {
        shared_->ids->insert(doc::Id{c});
        return doc::Id{c};
      }
    }
  }
  if (!layer_ids_) layer_ids_ = document_ ? layer_ids_of(*document_) : IdSet{};
  for (;;) {
    const uint64_t c = draw();
    if (!layer_ids_->empty() && layer_ids_->contains(doc::Id{c})) continue;
    if (fresh(c)) return doc::Id{c};
  }
}

}  // namespace pelm::editor::session
