/*
 * Gathers the icon packs linked into the program as byte arrays into one table and parses them in
 * parallel. The table hands out views of those arrays, and the loader gives each view a thread
 * that writes to its own result slot. Once the threads have joined, the slots are read in table
 * order and split into parsed packs and failures.
 */
#include "editor/icons/embedded.h"

#include <array>
#include <cstddef>
#include <optional>
#include <thread>

#include "base/thread_name.h"

namespace pelm::editor::icons {

namespace embedded {
// A namespace-scope const has internal linkage unless declared extern, and the size is a separate
// symbol because sizeof cannot measure an array of unknown bound.
#define PELM_ICON_PACK(name)                \
  extern const unsigned char name##_pack[]; \
  extern const std::size_t name##_pack_size;
PELM_ICON_PACK(lucide)
PELM_ICON_PACK(phosphor)
PELM_ICON_PACK(tabler)
PELM_ICON_PACK(heroicons)
PELM_ICON_PACK(material)
PELM_ICON_PACK(bootstrap)
#undef PELM_ICON_PACK
}  // namespace embedded

std::span<const EmbeddedPack> embedded_packs() {
  using namespace embedded;
  static const std::array<EmbeddedPack, 6> PACKS{{
      {"lucide", {lucide_pack, lucide_pack_size}},
      {"phosphor", {phosphor_pack, phosphor_pack_size}},
      {"tabler", {tabler_pack, tabler_pack_size}},
      {"heroicons", {heroicons_pack, heroicons_pack_size}},
      {"material", {material_pack, material_pack_size}},
      {"bootstrap", {bootstrap_pack, bootstrap_pack_size}},
  }};
  return PACKS;
}

LoadedPacks load_packs(std::span<const EmbeddedPack> packs) {
  // Sized up front so that no slot moves while threads write to it, and declared outside the block
  // so that it outlives them.
  std::vector<std::optional<std::expected<Pack, std::string>>> results(packs.size());
  {
    std::vector<std::jthread> threads;
    threads.reserve(packs.size());
    for (size_t i = 0; i < packs.size(); ++i) {
      threads.emplace_back([&packs, &results, i] {
        base::set_thread_name("icon-pack-" + std::string(packs[i].name));
        try {
          results[i] = Pack::from_bytes(packs[i].bytes);
        } catch (const std::bad_alloc&) {
          // An exception leaving a thread function would end the program, so running out of memory
          // becomes an ordinary failure entry.
          results[i] = std::unexpected(std::string("out of memory"));
        }
      });
    }
  }  // the threads join here
  LoadedPacks loaded;
  for (size_t i = 0; i < packs.size(); ++i) {
    auto& r = *results[i];
    if (r) {
      loaded.packs.push_back(std::move(*r));
    } else {
      loaded.failures.emplace_back(std::string(packs[i].name), std::move(r.error()));
    }
  }
  return loaded;
}

}  // namespace pelm::editor::icons
