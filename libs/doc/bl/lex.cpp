#include "doc/bl/lex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/marks.h"

namespace pelm::doc::bl {

using namespace std::string_view_literals;
namespace {

// The string and bracket state shared by every scanner.
struct Scanner {
  bool in_string = false;
  bool escaped = false;
  int64_t depth = 0;

  bool top() const { return !in_string && depth <= 0; }
  void step(char c) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      return;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    }
  }
};

// The characters that change a scan's state: quotes, escapes and brackets.
constexpr std::array<bool, 256> STRUCTURAL = [] {
  std::array<bool, 256> t{};
  for (const char c : {'"', '\\', '(', ')', '[', ']'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool structural(char c) { return STRUCTURAL[static_cast<unsigned char>(c)]; }

// The walk of every split: separators are never quotes, escapes or brackets. Each block of
// sixteen bytes is taken mark by mark (quotes, brackets and separators), so runs of other
// characters are never visited, and inside a string only a quote or an escape (which takes the
// next character along) matters. Inside brackets separators do not count; outside strings a
// backslash means nothing. `bracket(i, depth)` sees each bracket outside strings with the depth
// after it; `separator(i, depth)` each separator at top level (depth at or below zero).
template <char... Seps, class Bracket, class Separator>
void walk_split(std::string_view text, Bracket&& bracket, Separator&& separator) {
  const size_t n = text.size();
  int64_t depth = 0;
  size_t i = 0;
  while (i < n) {
    // Separators count only at top level: inside brackets their bits are left out, and those past
    // a bracket that closes back to top level are let in again.
    const uint32_t seps = internal::marks16<Seps...>(text, i);
    uint32_t marks = internal::marks16<'"', '(', ')', '[', ']'>(text, i) | (depth > 0 ? 0 : seps);
    size_t next = i + 16;
    while (marks != 0) {
      const int bit = std::countr_zero(marks);
      const size_t at = i + static_cast<size_t>(bit);
      marks &= marks - 1;
      const char c = text[at];
      if (c == '"') {
        next = internal::closing_quote(text, at + 1) + 1;
        marks = 0;
      } else if (c == '(' || c == '[') {
        bracket(at, ++depth);
        if (depth == 1) marks &= ~seps;
      } else if (c == ')' || c == ']') {
        bracket(at, --depth);
        if (depth == 0) marks |= seps & (~uint32_t{0} << (bit + 1));
      } else if (depth <= 0) {
        separator(at, depth);
      }
    }
    i = next;
  }
}

// The pieces between separators; empty ones dropped unless `keep_empty`.
template <char... Seps, class Out>
void split_at(std::string_view text, bool keep_empty, Out& out) {
  size_t start = 0;
  walk_split<Seps...>(
      text, [](size_t, int64_t) {},
      [&](size_t i, int64_t) {
        if (keep_empty || i > start) out.push_back(text.substr(start, i - start));
        start = i + 1;
      });
  if (keep_empty || text.size() > start) out.push_back(text.substr(start));
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

bool is_high(uint32_t v) {
  return v >= 0xD800 && v <= 0xDBFF;
}
bool is_low(uint32_t v) {
  return v >= 0xDC00 && v <= 0xDFFF;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether the backslash at the start of `text` begins a \u escape of a lone surrogate: a low
// surrogate, or a high one not directly followed by the escape of a low one.
bool begins_lone_surrogate(std::string_view text) {
  const auto v = u_escape(text);
  if (!v) return false;
  if (is_low(*v)) return true;
  if (!is_high(*v)) return false;
  const auto next = u_escape(text.substr(6));
  return !(next && is_low(*next));
}

constexpr std::array<std::pair<std::string_view, uint16_t>, 6> WEIGHT_NAMES{
    {{"r", 400}, {"m", 500}, {"sb", 600}, {"b", 700}, {"eb", 800}, {"bl", 900}}};

}  // namespace

// ---- Splitting ----------------------------------------------------------------------------------

std::string_view strip(std::string_view text) {
  return internal::strip_in(text);
}

void split_top_into(std::string_view body, std::vector<std::string_view>& out) {
  out.clear();
  split_at<' ', '\t'>(body, false, out);
}

std::vector<std::string_view> split_top(std::string_view body) {
  std::vector<std::string_view> out;
  split_top_into(body, out);
  return out;
}

std::vector<std::string_view> split_args(std::string_view text) {
  std::vector<std::string_view> out;
  split_at<','>(text, true, out);
  return out;
}

internal::Pieces internal::split_in(std::string_view text) {
  Pieces out;
  split_at<','>(text, true, out);
  return out;
}

internal::Pieces internal::trimmed_in(std::string_view text) {
  // Each piece is trimmed as the split finds it.
  struct Trimmed {
    Pieces& out;
    void push_back(std::string_view piece) { out.push_back(strip_in(piece)); }
  };
  Pieces args;
  Trimmed trimmed{args};
  split_at<','>(text, true, trimmed);
  return args;
}

internal::ArgCalls internal::trimmed_calls_in(std::string_view text) {
  // The walk of `split_args`, which also follows each piece's brackets as `call` does. That agrees
  // with `call` on a piece that starts at depth zero and never closes below it (brackets of either
  // kind count alike in both, strings are skipped alike); other pieces are left to `call`.
  ArgCalls out;
  size_t start = 0;
  bool clean = true;
  size_t first_open = std::string_view::npos;
  size_t first_close = std::string_view::npos;
  const auto end_piece = [&](size_t end) {
    const std::string_view piece = strip_in(text.substr(start, end - start));
    out.args.push_back(piece);
    const size_t at = static_cast<size_t>(piece.data() - text.data());
    uint32_t code = NOT_A_CALL;
    if (!clean) {
      code = CALL_UNKNOWN;
    } else if (first_open != std::string_view::npos && first_close + 1 == at + piece.size()) {
      const size_t open = first_open - at;
      code = open < CALL_UNKNOWN ? static_cast<uint32_t>(open) : CALL_UNKNOWN;
    }
    out.calls.push_back(code);
  };
  walk_split<','>(
      text,
      [&](size_t i, int64_t depth) {
        if (depth < 0) {
          clean = false;
        } else if (text[i] == '(' || text[i] == '[') {
          if (depth == 1 && first_open == std::string_view::npos) first_open = i;
        } else if (depth == 0 && first_close == std::string_view::npos) {
          first_close = i;
        }
      },
      [&](size_t i, int64_t depth) {
        end_piece(i);
        start = i + 1;
        clean = depth == 0;
        first_open = first_close = std::string_view::npos;
      });
  end_piece(text.size());
  return out;
}

internal::ArgCalls internal::args_calls_in(std::string_view inner) {
  ArgCalls out = trimmed_calls_in(inner);
  if (out.args.size() == 1 && out.args[0].empty()) {
    out.args.clear();
    out.calls.clear();
  }
  return out;
}

internal::Pieces internal::words_in(std::string_view body) {
  Pieces out;
  split_at<' ', '\t'>(body, false, out);
  return out;
}

std::vector<std::string_view> split_list(std::string_view text) {
  std::vector<std::string_view> out;
  split_at<',', ' ', '\t'>(text, false, out);
  return out;
}

std::optional<Imbalance> unbalanced(std::string_view text) {
  struct Open {
    char kind;
    size_t offset;
  };
  std::vector<Open> stack;
  Scanner s;
  size_t quote_at = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!s.in_string) {
      if (c == '"') {
        quote_at = i;
      } else if (c == '(' || c == '[') {
        stack.push_back({c, i});
      } else if (c == ')' || c == ']') {
        if (stack.empty()) return Imbalance{i, "closing bracket without an opener"};
        if (stack.back().kind != (c == ')' ? '(' : '['))
          return Imbalance{i, "mismatched closing bracket"};
        stack.pop_back();
      }
    }
    s.step(c);
  }
  if (s.in_string) return Imbalance{quote_at, "unterminated string"};
  if (!stack.empty()) return Imbalance{stack.back().offset, "unclosed bracket"};
  return std::nullopt;
}

std::optional<size_t> top_level_find(std::string_view text, std::string_view needle) {
  if (needle.empty()) return text.empty() ? std::nullopt : std::optional<size_t>(0);
  const size_t n = text.size();
  const char first = needle[0];
  bool in_string = false;
  int64_t depth = 0;
  for (size_t i = 0; i < n; ++i) {
    if (in_string) {
      while (i < n && text[i] != '"' && text[i] != '\\') ++i;
      if (i == n) break;
      if (text[i] == '\\') ++i;
      else in_string = false;
      continue;
    }
    // Only the needle's first character and the characters that change the scan stop the skip.
    while (i < n && text[i] != first && !structural(text[i])) ++i;
    if (i == n) break;
    const char c = text[i];
    if (c == first && depth <= 0 && text.substr(i).starts_with(needle)) return i;
    if (c == '"') in_string = true;
    else if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') --depth;
  }
  return std::nullopt;
}

std::optional<size_t> find_unquoted(std::string_view text, std::string_view needle, bool last) {
  Scanner s;
  std::optional<size_t> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((needle.empty() || text[i] == needle[0]) && !s.in_string &&
        text.substr(i).starts_with(needle)) {
      found = i;
      if (!last) return found;
    }
    s.step(text[i]);
  }
  return found;
}

std::optional<InlineComment> inline_comment(std::string_view body) {
  Scanner s;
  for (size_t i = 0; i + 1 < body.size(); ++i) {
    if (s.top() && (i == 0 || body[i - 1] == ' ' || body[i - 1] == '\t')) {
      const std::string_view marker = body.substr(i, 2);
      if (marker == "//" || marker == "--") {
        std::string_view text = body.substr(i + 2);
        if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        return InlineComment{i, marker == "//" ? CommentKind::Slash : CommentKind::Dash, text};
      }
    }
    s.step(body[i]);
  }
  return std::nullopt;
}

// ---- Calls and heads ----------------------------------------------------------------------------

std::optional<Call> call(std::string_view word) {
  // One walk from structural character to structural character (quotes, escapes, brackets):
  // first to the opening bracket outside strings, then to the bracket that closes it, which must
  // end the word. Inside a string only its closing quote matters, a backslash taking the next
  // character along; outside strings a backslash means nothing.
  // The walk goes block by block through the marks of each (see `internal::marks16`).
  const size_t n = word.size();
  size_t open = std::string_view::npos;
  int64_t depth = 0;
  size_t i = 0;
  while (i < n) {
    uint32_t marks = internal::marks16<'"', '(', ')', '[', ']'>(word, i);
    size_t next = i + 16;
    while (marks != 0) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(marks));
      marks &= marks - 1;
      const char c = word[at];
      if (c == '"') {
        const size_t close = internal::closing_quote(word, at + 1);
        if (close >= n) return std::nullopt;  // an open string: no bracket closes
        next = close + 1;
        marks = 0;
      } else if (c == '(' || c == '[') {
        if (open == std::string_view::npos) open = at;
        ++depth;
      } else if (open != std::string_view::npos && --depth == 0) {
        if (at + 1 != n) return std::nullopt;
        return Call{word.substr(0, open), word.substr(open + 1, at - open - 1), word[open]};
      }
    }
    i = next;
  }
  return std::nullopt;
}

std::string_view head_of(std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '(' || word[i] == '[') return word.substr(0, i);
  }
  return word;
}

bool is_ident(std::string_view text) {
  if (text.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0]) && text[0] != '_') return false;
  for (char c : text.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
  }
  return true;
}

// ---- Strings ------------------------------------------------------------------------------------

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  internal::append_quoted(out, text);
  return out;
}

namespace {

// The characters written escaped in a quoted text: the quote, the backslash and the control
// characters.
constexpr auto ESCAPED = [] {
  std::array<bool, 256> t{};
  for (size_t c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = t[0x7F] = true;
  return t;
}();

// Where the first character of `text` from `at` on that is written escaped stands, or the text's
// size: sixteen bytes at a time through one compare while a whole block remains (most texts have
// no such character, and a character test per byte was most of their cost), then byte by byte.
size_t next_escaped(std::string_view text, size_t at) {
  const size_t n = text.size();
#if defined(__SSE2__)
  for (; at + 16 <= n; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // A byte at or below 0x1F is its own minimum with 0x1F.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
    const __m128i marks =
        _mm_or_si128(_mm_or_si128(control, _mm_cmpeq_epi8(block, _mm_set1_epi8('"'))),
                     _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')),
                                  _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F))));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(marks));
    if (bits != 0) return at + static_cast<size_t>(std::countr_zero(bits));
  }
#endif
  while (at < n && !ESCAPED[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

}  // namespace

void internal::append_quoted(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Most texts need no escape: they are written with their quotes in one step.
  const size_t plain_end = next_escaped(text, 0);
  if (plain_end == text.size()) {
    const size_t at = out.size();
    const size_t end = at + text.size() + 2;
    out.resize_and_overwrite(end, [&](char* p, size_t) {
      p[at] = '"';
      text.copy(p + at + 1, text.size());
      p[end - 1] = '"';
      return end;
    });
    return;
  }
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    // Runs of characters that need no escape are copied whole.
    const size_t plain = next_escaped(text, i);
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      if (i == text.size()) break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      out += "\\\""sv;
    } else if (c == '\\') {
      out += begins_lone_surrogate(text.substr(i)) ? "\\" : "\\\\";
    } else if (c == '\n') {
      out += "\\n"sv;
    } else if (c == '\t') {
      out += "\\t"sv;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00"sv;
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

std::optional<uint32_t> u_escape(std::string_view text) {
  if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 2; i < 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    v = v * 16 + hex_value(text[i]);
  }
  return v;
}

std::optional<std::string> unquote(std::string_view word) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"') return std::nullopt;
  const std::string_view in = word.substr(1, word.size() - 2);
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    // Up to the next backslash, copied whole.
    const size_t escape = std::min(in.find('\\', i), in.size());
    out.append(in.data() + i, escape - i);
    i = escape;
    if (i == in.size()) break;
    if (i + 1 == in.size()) {
      out.push_back('\\');
      ++i;
      continue;
    }
    const char n = in[i + 1];
    if (n == '"' || n == '\\') {
      out.push_back(n);
      i += 2;
    } else if (n == 'n') {
      out.push_back('\n');
      i += 2;
    } else if (n == 't') {
      out.push_back('\t');
      i += 2;
    } else if (const auto v = u_escape(in.substr(i))) {
      if (is_high(*v)) {
        const auto low = u_escape(in.substr(i + 6));
        if (low && is_low(*low)) {
          append_utf8(out, 0x10000 + ((*v - 0xD800) << 10) + (*low - 0xDC00));
          i += 12;
        } else {
          out.append(in.substr(i, 6));
          i += 6;
        }
      } else if (is_low(*v)) {
        out.append(in.substr(i, 6));
        i += 6;
      } else {
        append_utf8(out, *v);
        i += 6;
      }
    } else {
      out.push_back('\\');
      out.push_back(n);
      i += 2;
    }
  }
  return out;
}

bool reads_as_arg(std::string_view text) {
  if (text.empty() || strip(text).size() != text.size() || text.front() == '"') return false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return !unbalanced(text) && !top_level_find(text, ",");
}

std::string quote_if_needed(std::string_view text) {
  return reads_as_arg(text) ? std::string(text) : quote(text);
}

std::string unquote_if_quoted(std::string_view text) {
  if (auto u = unquote(text)) return std::move(*u);
  return std::string(text);
}

// ---- Numbers ------------------------------------------------------------------------------------

std::string fmt_num(double value) {
  std::string out;
  internal::append_num(out, value);
  return out;
}

namespace {

// The whole number nearest to `v`, for |v| below 2^51: adding and taking away 2^52 leaves the
// value rounded to a whole number in the default rounding, ties to even, without the library
// call that `std::round` is on this target. A tie only comes where the product is some whole
// number and a half, which no decimal of k places can match, so the choice at ties is free.
double nearest_whole(double v) {
  constexpr double SHIFT = 0x1p52;
  const double a = std::fabs(v);
  return std::copysign((a + SHIFT) - SHIFT, v);
}

// Every number but the whole ones of up to nine digits (those take the short way in `append_num`).
[[gnu::noinline]] void append_num_general(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN"sv;
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Most numbers of a page are whole or have a few decimals: when the value is exactly the nearest
  // double to some integer divided by 10^k for k up to 4, that decimal is its shortest form (any
  // other decimal of as few digits is far more than an ulp away), written here without the
  // general conversion. Zero keeps the general path for its sign.
  static constexpr double POW10[] = {1, 10, 100, 1000, 10000};
  if (value != 0 && std::fabs(value) < 1e9) {
    for (size_t k = 1; k < std::size(POW10); ++k) {
      const double scaled = nearest_whole(value * POW10[k]);
      if (static_cast<double>(static_cast<int64_t>(scaled)) / POW10[k] != value) continue;
      const auto whole = static_cast<int64_t>(scaled);
      // |whole| < 1e13: at most 13 digits, a sign, "0." and 4 zeros; written here, appended once.
      char digits[24];
      char* end = std::to_chars(digits, digits + sizeof digits, whole < 0 ? -whole : whole).ptr;
      const auto count = static_cast<size_t>(end - digits);
      char text[32];
      char* p = text;
      if (whole < 0) *p++ = '-';
      if (count <= k) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, k - count, '0');
        p = std::copy_n(digits, count, p);
      } else {
        p = std::copy_n(digits, count - k, p);
        *p++ = '.';
        p = std::copy_n(digits + (count - k), k, p);
      }
      out.append(text, p);
      return;
    }
  }
  // The longest fixed form of a finite double (the smallest subnormal) is under 400 characters.
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

}  // namespace

namespace {

// Writes the decimal digits of `v` (below 1e9), and a minus before them when `negative`, so that
// they end at `end`, two at a time from the end out of a table of all pairs, and gives where they
// start. Most numbers of a page are small whole numbers, and this is most of their cost.
char* write_digits_before(char* end, uint32_t v, bool negative) {
  static constexpr auto PAIRS = [] {
    std::array<char, 200> t{};
    for (size_t i = 0; i < 100; ++i) {
      t[2 * i] = static_cast<char>('0' + i / 10);
      t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
  }();
  char* q = end;
  while (v >= 100) {
    const uint32_t pair = v % 100;
    v /= 100;
    q -= 2;
    q[0] = PAIRS[2 * pair];
    q[1] = PAIRS[2 * pair + 1];
  }
  if (v >= 10) {
    q -= 2;
    q[0] = PAIRS[2 * v];
    q[1] = PAIRS[2 * v + 1];
  } else {
    *--q = static_cast<char>('0' + v);
  }
  *(q - 1) = '-';
  return q - negative;
}

}  // namespace

void internal::append_num(std::string& out, double value) {
  // Whole numbers below 1e9 in size, the most common, are written here from their digits: no
  // rounding, no division, and none of the general path's buffer. Zero keeps the general path
  // for its sign; NaN and infinities fail the size test.
  if (value != 0 && std::fabs(value) < 1e9) {
    const auto whole = static_cast<int32_t>(value);
    if (static_cast<double>(whole) == value) {
      // A sign and at most nine digits, made at the end of a local block and then moved into the
      // room past the text's end as one sixteen-byte copy, so no digit count is needed first.
      char digits[32];
      char* end = digits + 16;
      const char* start =
          write_digits_before(end, static_cast<uint32_t>(whole < 0 ? -whole : whole), whole < 0);
      const auto count = static_cast<size_t>(end - start);
      const size_t at = out.size();
      out.resize_and_overwrite(at + 16, [&](char* text, size_t) {
        std::memcpy(text + at, start, 16);
        return at + count;
      });
      return;
    }
  }
  append_num_general(out, value);
}

namespace {

constexpr double DECIMAL_POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A plain decimal of at most 15 digits and no exponent: its digits as an integer are exact in a
// double, as is 10^k for k <= 15, and one correctly rounded division gives the nearest double to
// the decimal: the value the general conversion finds, without its cost. Nothing for any other
// text (which may still read as a number).
std::optional<double> plain_decimal(std::string_view t) {
  const size_t n = t.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint64_t mantissa = 0;
  size_t digits = 0;
  size_t frac_digits = 0;
  while (i < n && static_cast<unsigned>(t[i] - '0') < 10) {
    mantissa = mantissa * 10 + static_cast<uint64_t>(t[i++] - '0');
    ++digits;
  }
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && static_cast<unsigned>(t[i] - '0') < 10) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(t[i++] - '0');
      ++frac_digits;
    }
  }
  digits += frac_digits;
  if (i != n || digits == 0 || digits > 15) return std::nullopt;
  const double m = static_cast<double>(mantissa);
  const double q = frac_digits == 0 ? m : m / DECIMAL_POW10[frac_digits];
  return negative ? -q : q;
}

}  // namespace

std::optional<double> parse_num(std::string_view text) {
  // Most numbers are short plain decimals, handed over already trimmed: a plain decimal holds no
  // white space, so it reads the same before trimming.
  if (const auto plain = plain_decimal(text)) return plain;
  const std::string_view t = internal::strip_in(text);
  if (t.size() != text.size()) {
    if (const auto plain = plain_decimal(t)) return plain;
  }
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const size_t body = i;
  const auto digit = [&](size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  // The decimal exponent of the first significant digit, to tell overflow from underflow.
  int64_t first_sig = std::numeric_limits<int64_t>::min();
  int64_t int_digits = 0;
  while (digit(i)) {
    if (first_sig == std::numeric_limits<int64_t>::min() && t[i] != '0') first_sig = -int_digits;
    ++int_digits;
    ++i;
  }
  int64_t frac_digits = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (digit(i)) {
      ++frac_digits;
      if (first_sig == std::numeric_limits<int64_t>::min() && t[i] != '0')
        first_sig = -int_digits - frac_digits + 1;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  int64_t exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    if (!digit(i)) return std::nullopt;
    while (digit(i)) {
      exp = std::min<int64_t>(exp * 10 + (t[i] - '0'), int64_t{1} << 40);
      ++i;
    }
    if (exp_negative) exp = -exp;
  }
  if (i != t.size()) return std::nullopt;
  double v = 0;
  const auto r =
      std::from_chars(t.data() + body, t.data() + t.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    if (first_sig == std::numeric_limits<int64_t>::min()) {
      v = 0;
    } else {
      // The first significant digit stands for 10^(int_digits + first_sig - 1 + exp).
      const int64_t magnitude = int_digits + first_sig + exp;
      if (magnitude > 0) return std::nullopt;  // overflow
      v = 0;                                   // underflow
    }
  } else if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  const std::string_view t = strip(text);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// ---- Colours, weights, tokens -------------------------------------------------------------------

std::optional<Color> parse_hex(std::string_view text) {
  if (text.empty() || text.front() != '#' || (text.size() != 7 && text.size() != 9))
    return std::nullopt;
  return Color::parse_hex(text);
}

bool looks_like_color(std::string_view text) {
  const std::string_view t = strip(text);
  return t.starts_with('#') || t.starts_with('$') || (t.size() > 3 && t.starts_with("tok("));
}

std::optional<std::string> parse_token_name(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return unquote_if_quoted(text);
}

std::string fmt_token_name(std::string_view name) {
  const bool plain = reads_as_arg(name) && name.find('"') == std::string_view::npos &&
                     name.find(":$") == std::string_view::npos;
  return plain ? std::string(name) : quote(name);
}

std::optional<ColorSpec> parse_color_spec(std::string_view text) {
  const std::string_view t = internal::strip_in(text);
  if (t.starts_with('#')) {
    if (auto c = parse_hex(t)) return ColorSpec::Hex{*c};
    return std::nullopt;
  }
  if (t.starts_with('$')) {
    auto name = parse_token_name(t.substr(1));
    if (!name) return std::nullopt;
    return ColorSpec::Token{std::move(*name), std::nullopt};
  }
  // Only "tok(...)" is left; most texts here are other paints, which need no walk to refuse.
  if (!t.starts_with("tok(")) return std::nullopt;
  const auto c = call(t);
  if (!c || c->name != "tok" || c->open != '(') return std::nullopt;
  const auto args = internal::split_in(c->inner);
  if (args.size() > 2) return std::nullopt;
  auto name = parse_token_name(strip(args[0]));
  if (!name) return std::nullopt;
  std::optional<Color> fallback;
  if (args.size() == 2) {
    fallback = parse_hex(strip(args[1]));
    if (!fallback) return std::nullopt;
  }
  return ColorSpec::Token{std::move(*name), fallback};
}

std::string fmt_color_spec(const ColorSpec& spec) {
  std::string out;
  internal::append_color_spec(out, spec);
  return out;
}

void internal::append_hex_color(std::string& out, const Color& color) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  const size_t at = out.size();
  const bool alpha = color.a != 255;
  // Written in place: "#RRGGBB", and "AA" unless opaque.
  out.resize_and_overwrite(at + (alpha ? 9 : 7), [&](char* text, size_t) {
    char* p = text + at;
    *p++ = '#';
    for (const uint8_t v : {color.r, color.g, color.b}) {
      *p++ = DIGITS[v >> 4];
      *p++ = DIGITS[v & 0xf];
    }
    if (alpha) {
      *p++ = DIGITS[color.a >> 4];
      *p++ = DIGITS[color.a & 0xf];
    }
    return static_cast<size_t>(p - text);
  });
}

namespace {

// Whether a token name is made only of letters, digits, '.', '_', '-' and '/', as nearly all are:
// such a name reads back as an argument, so it needs no quoting and no bracket scan.
bool plain_token_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-' || c == '/';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void internal::append_token_name(std::string& out, std::string_view name) {
  const bool plain =
      plain_token_name(name) || (reads_as_arg(name) && name.find('"') == std::string_view::npos &&
                                 name.find(":$") == std::string_view::npos);
  if (plain) out += name;
  else append_quoted(out, name);
}

void internal::append_color_spec(std::string& out, const ColorSpec& spec) {
  if (const auto* hex = spec.get_if<ColorSpec::Hex>()) {
    append_hex_color(out, hex->color);
    return;
  }
  const auto& tok = *spec.get_if<ColorSpec::Token>();
  if (tok.fallback) {
    out += "tok("sv;
    append_token_name(out, tok.token);
    out += ',';
    append_hex_color(out, *tok.fallback);
    out += ')';
    return;
  }
  out += '$';
  append_token_name(out, tok.token);
}

std::optional<Weight> parse_weight(std::string_view text, bool allow_named) {
  const std::string_view t = strip(text);
  if (t.starts_with('$')) return Weight::Named{std::string(t)};
  std::string_view word = t;
  std::optional<std::string> token;
  if (const size_t at = t.find(":$"); at != std::string_view::npos) {
    token = parse_token_name(t.substr(at + 2));
    if (!token) return std::nullopt;
    word = t.substr(0, at);
  }
  for (const auto& [name, value] : WEIGHT_NAMES) {
    if (word == name) return Weight::Numeric{Bound<uint16_t>{value, token}};
  }
  if (const auto n = parse_u32(word); n && *n >= 100 && *n <= 900) {
    return Weight::Numeric{Bound<uint16_t>{static_cast<uint16_t>(*n), token}};
  }
  if (allow_named) return Weight::Named{std::string(t)};
  return std::nullopt;
}

std::string fmt_weight(const Weight& weight) {
  std::string out;
  internal::append_weight(out, weight);
  return out;
}

void internal::append_weight(std::string& out, const Weight& weight) {
  if (const auto* named = weight.get_if<Weight::Named>()) {
    out += named->name;
    return;
  }
  const auto& w = weight.get_if<Weight::Numeric>()->weight;
  std::string_view word;
  for (const auto& [name, value] : WEIGHT_NAMES) {
    if (w.value == value) word = name;
  }
  if (word.empty()) {
    char buf[8];
    const auto r = std::to_chars(buf, buf + sizeof buf, w.value);
    out.append(buf, r.ptr);
  } else {
    out += word;
  }
  if (w.token) {
    out += ":$"sv;
    append_token_name(out, *w.token);
  }
}

std::optional<Bound<double>> parse_bound_num(std::string_view text) {
  const std::string_view t = strip(text);
  if (t.starts_with('$')) {
    auto name = parse_token_name(t.substr(1));
    if (!name) return std::nullopt;
    return Bound<double>{TOKEN_ONLY, std::move(name)};
  }
  if (const auto at = find_unquoted(t, ":$")) {
    auto token = parse_token_name(t.substr(*at + 2));
    const auto v = parse_num(strip(t.substr(0, *at)));
    if (!token || !v) return std::nullopt;
    return Bound<double>{*v, std::move(token)};
  }
  const auto v = parse_num(t);
  if (!v) return std::nullopt;
  return Bound<double>{*v, std::nullopt};
}

std::string fmt_bound_num(const Bound<double>& value) {
  std::string out;
  internal::append_bound_num(out, value);
  return out;
}

void internal::append_bound_num(std::string& out, const Bound<double>& value) {
  if (!value.token) {
    append_num(out, value.value);
    return;
  }
  if (std::isnan(value.value)) {
    out += '$';
  } else {
    append_num(out, value.value);
    out += ":$"sv;
  }
  append_token_name(out, *value.token);
}

std::optional<Bound<std::string>> parse_bound_str(std::string_view text) {
  const std::string_view t = strip(text);
  if (t.empty()) return std::nullopt;
  if (t.starts_with('$')) {
    auto name = parse_token_name(t.substr(1));
    if (!name) return std::nullopt;
    return Bound<std::string>{std::string(), std::move(name)};
  }
  if (const auto at = find_unquoted(t, ":$", true); at && *at + 2 < t.size()) {
    return Bound<std::string>{unquote_if_quoted(t.substr(0, *at)),
                              parse_token_name(t.substr(*at + 2))};
  }
  return Bound<std::string>{unquote_if_quoted(t), std::nullopt};
}

std::string fmt_bound_str(const Bound<std::string>& value) {
  std::string out;
  internal::append_bound_str(out, value);
  return out;
}

void internal::append_bound_str(std::string& out, const Bound<std::string>& value) {
  if (value.value.empty() && value.token) {
    out += '$';
    append_token_name(out, *value.token);
    return;
  }
  const std::string_view v = value.value;
  // A value of letters, digits and "._-/" only, as most font names are, reads back as written.
  const bool plain = plain_token_name(v) || (reads_as_arg(v) && !v.starts_with('$') &&
                                             v.find(":$") == std::string_view::npos);
  if (plain) out += v;
  else append_quoted(out, v);
  if (value.token) {
    out += ":$"sv;
    append_token_name(out, *value.token);
  }
}

namespace {

// The eight lowercase hex digits of `v`, first digit in the lowest byte: each nibble is spread into
// a byte of its own, in all the bytes at once, and turned into its digit with one addition.
uint64_t hex_digits(uint32_t v) {
  uint64_t x = v;
  x = ((x & 0xFFFF0000u) << 16) | (x & 0xFFFFu);
  x = ((x & 0x0000FF000000FF00u) << 8) | (x & 0x000000FF000000FFu);
  x = ((x & 0x00F000F000F000F0u) << 4) | (x & 0x000F000F000F000Fu);
  // The nibble of the last digit is in the lowest byte now; a byte holding 10 or more gets
  // 'a' - '0' - 10 more than the others.
  const uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
  x += 0x3030303030303030u + letters * ('a' - '0' - 10);
  return __builtin_bswap64(x);
}

}  // namespace

void internal::append_id(std::string& out, Id id) {
  // Every row starts with its id, sixteen digits written in two steps of eight.
  const size_t at = out.size();
  // The size handed to the writer can be the grown capacity rather than the size asked for, so
  // the writer gives its own end.
  out.resize_and_overwrite(at + 16, [&](char* text, size_t) {
    const uint64_t high = hex_digits(static_cast<uint32_t>(id.value >> 32));
    const uint64_t low = hex_digits(static_cast<uint32_t>(id.value));
    std::memcpy(text + at, &high, 8);
    std::memcpy(text + at + 8, &low, 8);
    return at + 16;
  });
}

}  // namespace pelm::doc::bl
