/*
 * Draws unused ids for elements and layers, makes seeds for that, and finds where a repeated id
 * shows up in the printed page. A mint turns its seed into a state; each draw moves the state on,
 * and candidates are thrown away until one passes the checks. Layer ids in use are gathered on the
 * first layer request, into the shared cell if the mint has one, otherwise into the mint itself.
 * The repeated-id search prints the document and scans its rows.
 */
#include "editor/session/ids.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string_view>

#include "base/splitmix64.h"
#include "doc/bl/print.h"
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
  // A clock set before the epoch leaves the time part at 0; the counter and process id still feed
  // the seed.
  if (since.count() > 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    nanos =
        static_cast<uint64_t>(secs.count()) * 1000000000ULL + static_cast<uint64_t>(sub.count());
  }
  // Relaxed order is enough: callers need distinct counter values, not an ordering of other
  // memory.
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

// Tests before recording, so a candidate refused for being 0 or on the page leaves no entry in
// `issued_`.
bool Mint::fresh(uint64_t candidate) {
  if (candidate == 0 || index_->by_id.contains(doc::Id{candidate})) return false;
  return issued_.try_emplace(doc::Id{candidate}, true).second;
}

doc::Id Mint::element() {
  for (;;) {
    const uint64_t c = draw();
    // `layer_ids_` is set by `layer` on a mint without a shared cell; until then, and with a
    // shared cell, element ids are not compared with layer ids.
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
        // Recorded in the cell too, so that another mint with the same seed skips it instead of
        // issuing it again.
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

namespace {

// The id a row line starts with (after its indentation): 16 hexadecimal digits ending the line or
// followed by a blank.
std::optional<doc::Id> row_id(std::string_view line) {
  const size_t at = line.find_first_not_of(' ');
  if (at == std::string_view::npos || line.size() - at < 16) return std::nullopt;
  const std::string_view hex = line.substr(at, 16);
  uint64_t v = 0;
  for (const char c : hex) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    // Sixteen digits of 4 bits fill the 64-bit value exactly, so nothing is shifted out.
    v = v << 4 | static_cast<uint64_t>(d);
  }
  if (line.size() > at + 16 && line[at + 16] != ' ') return std::nullopt;
  return doc::Id{v};
}

}  // namespace

std::optional<RepeatedId> first_repeated_id(const doc::Document& doc,
                                            const std::unordered_set<doc::Id, base::IdHash>& duplicates) {
  if (duplicates.empty()) return std::nullopt;
  const std::string text = doc::bl::print(doc);
  IdSet seen;
  bool rows = false;
  uint64_t line_no = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    // Counts the lines up to and including "---" as well, so the number is a position in the whole
    // text.
    ++line_no;
    if (!rows) {
      rows = line == "---";
      continue;
    }
    const std::optional<doc::Id> id = row_id(line);
    if (!id || !duplicates.contains(*id)) continue;
    if (!seen.insert(*id).second) return RepeatedId{*id, line_no};
  }
  // No row matched: name the smallest repeated id, without a line.
  doc::Id least = *duplicates.begin();
  for (const doc::Id id : duplicates) least = std::min(least, id);
  return RepeatedId{least, std::nullopt};
}

std::string repeated_id_notice(const RepeatedId& repeated) {
  std::string out = "element id " + repeated.id.to_string() + " is repeated";
  if (repeated.line) out += " on line " + std::to_string(*repeated.line);
  return out + ": ids must be unique within a page";
}

}  // namespace pelm::editor::session
