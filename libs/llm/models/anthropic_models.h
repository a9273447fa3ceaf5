// The built-in list of Anthropic models, in the order the model menu lists them, and its lookup.
//
//   const pelm::llm::ModelEntry* m = pelm::llm::anthropic_model("claude-haiku-5-5");
//   if (m && m->fallback) ...      // Haiku allows no server-side fallback
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pelm::llm {

struct ModelEntry {
  std::string_view id;     // the API model id
  std::string_view name;   // display name
  std::string_view blurb;  // one line for the menu
  uint64_t context = 0;    // context window in tokens
  uint32_t max_output = 0;
  bool fallback = false;   // the Anthropic dialect may ask for server-side fallback
};

std::span<const ModelEntry> anthropic_models();

// The entry whose id equals `id` exactly (no trimming, no case folding), else null.
const ModelEntry* anthropic_model(std::string_view id);

}  // namespace pelm::llm
