// The icon packs built into the program, and the loader that parses them.
//
//   LoadedPacks loaded = load_packs(embedded_packs());  // one "icon-pack-<name>" thread each
//   for (const auto& [name, error] : loaded.failures) log(name + ": " + error);
//   Library library = Library::make(std::move(loaded.packs));
//
// The packs, in the order of the pack table: lucide, phosphor, tabler, heroicons, material,
// bootstrap. Each is the zlib-compressed pack text that tools/icon_packs made from the open icon
// set fetched by `make deps`; the sets' licences are installed beside the packs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/icons/pack.h"

namespace pelm::editor::icons {

struct EmbeddedPack {
  std::string_view name;
  std::span<const uint8_t> bytes;
};

// The six packs in pack-table order.
std::span<const EmbeddedPack> embedded_packs();

struct LoadedPacks {
  std::vector<Pack> packs;                                    // those that parsed, in table order
  std::vector<std::pair<std::string, std::string>> failures;  // pack name and error text
};

// Parses every pack on a thread of its own, named "icon-pack-" + the pack's name, and waits for
// all of them.
LoadedPacks load_packs(std::span<const EmbeddedPack> packs);

}  // namespace pelm::editor::icons
