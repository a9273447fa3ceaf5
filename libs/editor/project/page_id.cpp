/*
 * Makes page ids and save tokens in two ways: from the SHA-256 digest of a file text, which gives
 * the same id in every run, or from a counter mixed with the clock and the process id.
 * `id_for_file` joins both, trying digests of the file and its numbered spellings before random
 * ids. `made_for_file` walks the same spellings, so the two loops must keep the same range.
 */
#include "editor/project/page_id.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "base/splitmix64.h"
#include "editor/project/internal/text.h"

namespace pelm::editor::project {
namespace {

constexpr uint64_t GOLDEN = 0x9e3779b97f4a7c15ULL;

std::atomic<uint64_t> random_counter{0};

uint64_t random_bits() {
  // Relaxed order is enough: the atomic step alone gives concurrent calls different numbers, and
  // no other data depends on it.
  const uint64_t n = random_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  uint64_t x = base::splitmix64_mix(n + GOLDEN);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives a negative count, which is left out.
  x ^= ns > 0 ? static_cast<uint64_t>(ns) : 0;
  x ^= static_cast<uint64_t>(static_cast<uint32_t>(::getpid())) << 32;
  return base::splitmix64_mix(x + GOLDEN);
}

std::string numbered(std::string_view file, int n) {
  std::string s(file);
  s += '#';
  s += std::to_string(n);
  return s;
}

}  // namespace

std::optional<PageId> PageId::parse(std::string_view text) {
  if (auto v = internal::parse_hex16(text)) return PageId{*v};
  return std::nullopt;
}

PageId PageId::of_file(std::string_view file) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(file.data()), file.size(), digest);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | digest[i];
  return PageId{v | 1};
}

std::string PageId::to_string() const {
  return internal::hex16(value);
}

size_t PageIdHash::operator()(PageId id) const noexcept {
  return static_cast<size_t>(base::splitmix64_mix(id.value));
}

PageId random_page_id() {
  return PageId{random_bits() | 1};
}

uint64_t random_token() {
  return random_bits();
}

PageId id_for_file(std::string_view file, const PageIdSet& given) {
  const PageId plain = PageId::of_file(file);
  if (!given.contains(plain)) return plain;
  for (int n = 2; n <= 63; ++n) {
    const PageId id = PageId::of_file(numbered(file, n));
    if (!given.contains(id)) return id;
  }
  // This ends because a set in memory cannot hold every odd 64-bit value.
  for (;;) {
    const PageId id = random_page_id();
    if (!given.contains(id)) return id;
  }
}

bool made_for_file(PageId id, std::string_view file) {
  if (id == PageId::of_file(file)) return true;
  for (int n = 2; n <= 63; ++n)
    if (id == PageId::of_file(numbered(file, n))) return true;
  return false;
}

}  // namespace pelm::editor::project
