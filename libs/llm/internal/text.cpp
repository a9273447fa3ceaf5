#include "llm/internal/text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelm::llm::internal {

void append_debug_quoted(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 16) out += HEX[c >> 4];
          out += HEX[c & 15];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace {

void append_number(std::string& out, unsigned long long v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// Whole units, then the remainder as a fraction without trailing zeros.
void append_scaled(std::string& out, unsigned long long nanos, unsigned long long unit, int digits,
                   const char* suffix) {
  append_number(out, nanos / unit);
  unsigned long long frac = nanos % unit;
  if (frac) {
    char buf[16];
    for (int i = digits - 1; i >= 0; --i) {
      buf[i] = char('0' + frac % 10);
      frac /= 10;
    }
    int len = digits;
    while (len > 0 && buf[len - 1] == '0') --len;
    out += '.';
    out.append(buf, len);
  }
  out += suffix;
}

}  // namespace

void append_debug_duration(std::string& out, long long nanos) {
  if (nanos < 0) nanos = 0;  // waits are never negative
  const auto n = static_cast<unsigned long long>(nanos);
  if (n >= 1'000'000'000ULL) return append_scaled(out, n, 1'000'000'000ULL, 9, "s");
  if (n >= 1'000'000ULL) return append_scaled(out, n, 1'000'000ULL, 6, "ms");
  if (n >= 1'000ULL) return append_scaled(out, n, 1'000ULL, 3, "µs");
  append_number(out, n);
  out += "ns";
}

namespace {

// Length of the valid sequence at `p` (1 to 4), or 0 with `bad` set to the length of the maximal
// invalid subpart to replace by one U+FFFD.
size_t sequence_length(const unsigned char* p, const unsigned char* end, size_t& bad) {
  const unsigned char c = p[0];
  size_t need;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) need = 1;
  else if (c >= 0xe0 && c <= 0xef) {
    need = 2;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    need = 3;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    bad = 1;
    return 0;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (p + i >= end || p[i] < lo || p[i] > hi) {
      bad = i;
      return 0;
    }
    lo = 0x80;
    hi = 0xbf;
  }
  return need + 1;
}

size_t ascii_run(const unsigned char* p, const unsigned char* end) {
  const unsigned char* start = p;
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask) return size_t(p - start) + size_t(__builtin_ctz(unsigned(mask)));
    p += 16;
  }
#else
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ULL) break;
    p += 8;
  }
#endif
  while (p < end && *p < 0x80) ++p;
  return size_t(p - start);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto end = p + bytes.size();
  while (p < end) {
    p += ascii_run(p, end);
    if (p == end) break;
    // Two-byte letters (most accented Latin, Greek, Cyrillic) without the general step.
    while (end - p >= 2 && p[0] >= 0xc2 && p[0] <= 0xdf && (p[1] & 0xc0) == 0x80) {
      p += 2;
      p += ascii_run(p, end);
    }
    if (p == end || *p < 0x80) continue;
    size_t bad = 0;
    size_t n = sequence_length(p, end, bad);
    if (!n) return false;
    p += n;
  }
  return true;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto end = p + bytes.size();
  while (p < end) {
    size_t run = ascii_run(p, end);
    out.append(reinterpret_cast<const char*>(p), run);
    p += run;
    if (p == end) break;
    size_t bad = 0;
    size_t n = sequence_length(p, end, bad);
    if (n) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      out += "\xef\xbf\xbd";
      p += bad;
    }
  }
  return out;
}

const char* find_line_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (mask) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p;
}

}  // namespace pelm::llm::internal
