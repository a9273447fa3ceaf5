#include "llm/keys/api_key.h"

#include <cstdint>
#include <vector>

#include "llm/internal/text.h"

namespace pelm::llm {
namespace {

// Decodes UTF-8 into scalar values; false on an invalid sequence.
bool decode(std::string_view s, std::vector<char32_t>& out, std::vector<size_t>* starts = nullptr) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t >> 6) != 2) return false;
      c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < MIN[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (starts) starts->push_back(i);
    out.push_back(c);
    i += n;
  }
  return true;
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

void zero(std::string&& text) {
  base::wipe_bytes(text.data(), text.capacity());
  std::string().swap(text);
}

std::expected<ApiKey, std::string> ApiKey::from_text(std::string_view text) {
  std::vector<char32_t> chars;
  std::vector<size_t> starts;
  if (!decode(text, chars, &starts)) return std::unexpected(std::string(KEY_FORMAT_REASON));
  size_t first = 0, last = chars.size();
  while (first < last && is_white(chars[first])) ++first;
  while (last > first && is_white(chars[last - 1])) --last;
  if (first == last) return std::unexpected(std::string(KEY_FORMAT_REASON));
  for (size_t i = first; i < last; ++i)
    if (is_white(chars[i]) || is_control(chars[i])) return std::unexpected(std::string(KEY_FORMAT_REASON));
  const size_t begin = starts[first];
  const size_t end = last < starts.size() ? starts[last] : text.size();
  return ApiKey(text.substr(begin, end - begin));
}

std::expected<ApiKey, std::string> ApiKey::create(std::string typed) {
  auto key = from_text(typed);
  zero(std::move(typed));
  return key;
}

std::string ApiKey::hint() const {
  std::vector<char32_t> chars;
  std::vector<size_t> starts;
  decode(text(), chars, &starts);
  if (chars.size() < 33) return "****";
  const std::string_view t = text();
  return std::string(t.substr(0, starts[6])) + "\u2026" + std::string(t.substr(starts[chars.size() - 3]));
}

}  // namespace pelm::llm
