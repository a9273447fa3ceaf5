/*
 * Reads SPIR-V modules to find what a pipeline can set from outside: named specialisation
 * constants and the bindings of resource variables. Both functions walk the instruction stream
 * once, filing facts in maps keyed by result id, and join the maps after the walk, because names,
 * decorations and declarations of one id sit in separate instructions. A malformed length ends the
 * walk, and what was gathered up to there is still used.
 */
#include <cstring>
#include <map>

#include "gpu/internal/state.h"

namespace pelm::gpu::detail {

// Walks the module's instructions once, gathering names, SpecId decorations, types and the
// specialisation constants; the header is five words and each instruction gives its own length.
std::vector<ShaderModuleState::Constant> spec_constants(std::span<const uint32_t> words) {
  enum : uint32_t {
    kOpName = 5,
    kOpTypeBool = 20,
    kOpTypeInt = 21,
    kOpTypeFloat = 22,
    kOpSpecConstantTrue = 48,
    kOpSpecConstantFalse = 49,
    kOpSpecConstant = 50,
    kOpDecorate = 71,
    kDecorationSpecId = 1
  };
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, uint32_t> spec_ids;
  std::map<uint32_t, ShaderModuleState::Constant::Type> types;
  std::vector<std::pair<uint32_t, ShaderModuleState::Constant::Type>> constants;
  size_t i = 5;
  while (i < words.size()) {
    // The high half of the first word is the length in words, the low half the opcode: 0x00040047
    // is a 4-word instruction with opcode 71, kOpDecorate.
    uint32_t count = words[i] >> 16, op = words[i] & 0xFFFF;
    // A zero length would loop forever, and one past the end would read outside the module.
    if (count == 0 || i + count > words.size()) break;
    auto w = words.subspan(i, count);
    if (op == kOpName && count >= 3) {
      const char* s = reinterpret_cast<const char*>(&w[2]);
      // The length is bounded by the instruction's own words, so a name without a terminator is
      // not read beyond them.
      names[w[1]] = std::string(s, strnlen(s, (count - 2) * 4));
    } else if (op == kOpDecorate && count >= 4 && w[2] == kDecorationSpecId) {
      spec_ids[w[1]] = w[3];
    } else if (op == kOpTypeBool && count >= 2) {
      types[w[1]] = ShaderModuleState::Constant::Type::boolean;
    } else if (op == kOpTypeInt && count >= 4) {
      types[w[1]] =
          w[3] ? ShaderModuleState::Constant::Type::i32 : ShaderModuleState::Constant::Type::u32;
    } else if (op == kOpTypeFloat && count >= 3) {
      types[w[1]] = ShaderModuleState::Constant::Type::f32;
    } else if ((op == kOpSpecConstantTrue || op == kOpSpecConstantFalse || op == kOpSpecConstant) &&
               count >= 3) {
      // A type is declared before the constants that use it, so one lookup during the walk is
      // enough; constants of types not gathered above are left out.
      auto t = types.find(w[1]);
      if (t != types.end()) constants.emplace_back(w[2], t->second);
    }
    i += count;
  }
  std::vector<ShaderModuleState::Constant> out;
  for (auto [id, type] : constants) {
    auto s = spec_ids.find(id);
    auto n = names.find(id);
    // A constant needs both an id to set it by and a name to find it by, so one lacking either is
    // left out.
    if (s == spec_ids.end() || n == names.end()) continue;
    out.push_back({n->second, s->second, type});
  }
  return out;
}

std::vector<ShaderModuleState::Binding> shader_bindings(std::span<const uint32_t> words) {
  enum : uint32_t {
    kOpEntryPoint = 15,
    kOpVariable = 59,
    kOpDecorate = 71,
    kDecorationBinding = 33,
    kDecorationDescriptorSet = 34,
    kUniformConstant = 0,
    kUniform = 2,
    kStorageBuffer = 12
  };
  std::map<uint32_t, uint32_t> sets, bindings;
  std::map<uint32_t, uint32_t> classes;  // variable -> storage class
  std::map<uint32_t, std::vector<std::string>> users;
  // Before SPIR-V 1.4 an entry point's interface lists only its inputs and outputs.
  bool full_interfaces = words.size() > 1 && words[1] >= 0x00010400;
  size_t i = 5;
  while (i < words.size()) {
    uint32_t count = words[i] >> 16, op = words[i] & 0xFFFF;
    if (count == 0 || i + count > words.size()) break;
    auto w = words.subspan(i, count);
    if (op == kOpEntryPoint && count >= 4) {
      const char* s = reinterpret_cast<const char*>(&w[3]);
      size_t len = strnlen(s, (count - 3) * 4);
      std::string name(s, len);
      // The name and its terminator fill whole words, and the interface ids follow: "main" has
      // length 4 and takes 2 words, so they start at word 5; "vs" takes 1, so they start at word
      // 4.
      for (size_t k = 3 + (len + 4) / 4; k < count; ++k) users[w[k]].push_back(name);
    } else if (op == kOpDecorate && count >= 4 && w[2] == kDecorationBinding) {
      bindings[w[1]] = w[3];
    } else if (op == kOpDecorate && count >= 4 && w[2] == kDecorationDescriptorSet) {
      sets[w[1]] = w[3];
    } else if (op == kOpVariable && count >= 4) {
      classes[w[2]] = w[3];
    }
    i += count;
  }
  std::vector<ShaderModuleState::Binding> out;
  // The map is ordered by variable id, so the result is too, whatever the set and binding numbers
  // are.
  for (auto [id, binding] : bindings) {
    auto c = classes.find(id);
    if (c == classes.end()) continue;
    ShaderModuleState::Binding b;
    // A variable without a set decoration counts as set 0.
    b.set = sets.count(id) ? sets[id] : 0;
    b.binding = binding;
    b.buffer = c->second == kUniform || c->second == kStorageBuffer;
    // What is neither a buffer nor in the class of textures and samplers is skipped.
    if (!b.buffer && c->second != kUniformConstant) continue;
    // For older modules the list stays empty, which readers of Binding take as all entry points.
    if (full_interfaces) b.entry_points = users[id];
    if (full_interfaces && b.entry_points.empty()) continue;  // no entry point uses it
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace pelm::gpu::detail
