#include <cstring>
#include <map>

#include "gpu/internal/state.h"

namespace pelm::gpu::detail {

// Walks the module's instructions once, gathering names, SpecId decorations, types and the
// specialisation constants; the header is five words and each instruction gives its own length.
std::vector<ShaderModuleState::Constant> spec_constants(std::span<const uint32_t> words) {
  enum : uint32_t {
    kOpName = 5, kOpTypeBool = 20, kOpTypeInt = 21, kOpTypeFloat = 22,
    kOpSpecConstantTrue = 48, kOpSpecConstantFalse = 49, kOpSpecConstant = 50,
    kOpDecorate = 71, kDecorationSpecId = 1
  };
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, uint32_t> spec_ids;
  std::map<uint32_t, ShaderModuleState::Constant::Type> types;
  std::vector<std::pair<uint32_t, ShaderModuleState::Constant::Type>> constants;
  size_t i = 5;
  while (i < words.size()) {
    uint32_t count = words[i] >> 16, op = words[i] & 0xFFFF;
    if (count == 0 || i + count > words.size()) break;
    auto w = words.subspan(i, count);
    if (op == kOpName && count >= 3) {
      const char* s = reinterpret_cast<const char*>(&w[2]);
      names[w[1]] = std::string(s, strnlen(s, (count - 2) * 4));
    } else if (op == kOpDecorate && count >= 4 && w[2] == kDecorationSpecId) {
      spec_ids[w[1]] = w[3];
    } else if (op == kOpTypeBool && count >= 2) {
      types[w[1]] = ShaderModuleState::Constant::Type::boolean;
    } else if (op == kOpTypeInt && count >= 4) {
      types[w[1]] = w[3] ? ShaderModuleState::Constant::Type::i32
                         : ShaderModuleState::Constant::Type::u32;
    } else if (op == kOpTypeFloat && count >= 3) {
      types[w[1]] = ShaderModuleState::Constant::Type::f32;
    } else if ((op == kOpSpecConstantTrue || op == kOpSpecConstantFalse || op == kOpSpecConstant) &&
               count >= 3) {
      auto t = types.find(w[1]);
      if (t != types.end()) constants.emplace_back(w[2], t->second);
    }
    i += count;
  }
  std::vector<ShaderModuleState::Constant> out;
  for (auto [id, type] : constants) {
    auto s = spec_ids.find(id);
    auto n = names.find(id);
    if (s == spec_ids.end() || n == names.end()) continue;
    out.push_back({n->second, s->second, type});
  }
  return out;
}

}  // namespace pelm::gpu::detail
