/*
 * Turns a compressed icon pack into a Pack. from_bytes inflates the data, checks its size and
 * encoding and hands the text to from_text, which reads it line by line through parse_line and
 * then builds the name table. Rows depend on earlier ones: a drawing row belongs to the last icon
 * row above it and names a style already declared. Drawings are stored as byte ranges, so the Pack
 * keeps the whole text they point into.
 */
#include "editor/icons/pack.h"

#include <zlib.h>

#include <charconv>
#include <optional>

#include "text/edit/case_map.h"

namespace pelm::editor::icons {
namespace {

constexpr size_t kErrorChars = 60;

// Whether `s` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    // The range for the second byte, narrowed after certain first bytes: E0 80 80 would be an
    // overlong form and ED A0 80 a surrogate. Later bytes use the full 80 to BF.
    unsigned char lo = 0x80, hi = 0xbf;
    if (b >= 0xc2 && b <= 0xdf) {
      len = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
      len = 3;
      if (b == 0xe0) lo = 0xa0;
      if (b == 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      len = 4;
      if (b == 0xf0) lo = 0x90;
      if (b == 0xf4) hi = 0x8f;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (s.size() - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xbf)) return false;
    }
    i += len;
  }
  return true;
}

// The first `n` characters of `s` (a character starts at every byte that is not 10xxxxxx).
std::string_view first_chars(std::string_view s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) {
      // Stops where character n + 1 starts, so all bytes of the last kept character are included.
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

// Keeps empty pieces and gives at least one, so the number of pieces is the number of separators
// plus one. parse_line tells rows apart by that number.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Unlike split, drops empty pieces: "a,,b" gives two entries and an empty field gives none.
std::vector<std::string> split_list(std::string_view s) {
  std::vector<std::string> out;
  for (std::string_view piece : split(s, ',')) {
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

// A decimal floating-point number filling the whole text ("+" allowed in front).
std::optional<double> parse_number(std::string_view s) {
  // from_chars does not accept a leading plus, so it is removed here. In "+-5" it stays, which
  // makes the number fail instead of reading as -5.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Needs exactly four numbers. Pieces that do not parse are skipped, such as the empty one between
// two spaces, and a fifth number fails.
std::optional<std::array<double, 4>> parse_view_box(std::string_view s) {
  std::array<double, 4> out{};
  size_t n = 0;
  for (std::string_view piece : split(s, ' ')) {
    const auto v = parse_number(piece);
    if (!v) continue;
    if (n == 4) return std::nullopt;
    out[n++] = *v;
  }
  if (n != 4) return std::nullopt;
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Reads name="value" pairs one after another. Values are kept as written, with no entities
// decoded, and end at the next double quote. Empty text gives an empty list, while leftover text
// without a complete pair fails the whole field.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_attrs(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  s = trim(s);
  while (!s.empty()) {
    const size_t eq = s.find("=\"");
    if (eq == std::string_view::npos) return std::nullopt;
    const size_t close = s.find('"', eq + 2);
    if (close == std::string_view::npos) return std::nullopt;
    out.emplace_back(std::string(trim(s.substr(0, eq))),
                     std::string(s.substr(eq + 2, close - eq - 2)));
    s = trim_start(s.substr(close + 1));
  }
  return out;
}

std::optional<StyleKind> parse_kind(std::string_view s) {
  if (s == "stroke") return StyleKind::Stroke;
  if (s == "fill") return StyleKind::Fill;
  if (s == "duotone") return StyleKind::Duotone;
  return std::nullopt;
}

// A style index: decimal 0-255 with an optional leading "+", nothing else.
std::optional<uint32_t> parse_style_index(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Three digits at most keep the sum at 999 or below, so it cannot overflow before the check
  // against 255.
  if (s.empty() || s.size() > 3) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 255) return std::nullopt;
  return v;
}

// One line of a pack; false when the line fits no row or breaks a field rule.
bool parse_line(Pack& pack, std::string_view line, uint32_t offset) {
  const std::vector<std::string_view> f = split(line, '\t');
  if (f.size() == 1 && f[0].empty()) return true;
  if (f.size() == 6 && f[0] == "set") {
    pack.id = f[1];
    pack.title = f[2];
    pack.version = f[3];
    pack.licence = f[4];
    pack.url = f[5];
    return true;
  }
  if (f.size() == 7 && f[0] == "style") {
    if (pack.styles.size() >= kMaxStyles) return false;
    const auto kind = parse_kind(f[3]);
    if (!kind) return false;
    const auto view_box = parse_view_box(f[4]);
    if (!view_box) return false;
    auto attrs = parse_attrs(f[5]);
    if (!attrs) return false;
    const auto stroke = parse_number(f[6]);
    if (!stroke) return false;
    pack.styles.push_back(
        Style{std::string(f[1]), std::string(f[2]), std::move(*attrs), *view_box, *stroke, *kind});
    return true;
  }
  if ((f.size() == 5 || f.size() == 6) && f[0] == "i") {
    Icon icon;
    icon.name = f[1];
    icon.aliases = split_list(f[2]);
    icon.tags = split_list(f[3]);
    icon.category = f[4];
    icon.category_lower = text::apply_case(f[4], doc::TextCase::Lower);
    if (f.size() == 6) {
      for (const std::string& flag : split_list(f[5])) icon.brand = icon.brand || flag == "brand";
    }
    pack.icons.push_back(std::move(icon));
    return true;
  }
  if (f.size() == 2) {
    const auto style = parse_style_index(f[0]);
    // A drawing needs an icon row before it and a style declared above it, so style rows must come
    // before the drawings that use them.
    if (!style || pack.icons.empty() || *style >= pack.styles.size() || f[1].empty()) {
      return false;
    }
    // Skips the index and its tab. For a row at byte 100 with index "12" and a body of 5 bytes,
    // start is 100 + 2 + 1 = 103 and the end is 108.
    const uint32_t start = offset + static_cast<uint32_t>(f[0].size()) + 1;
    pack.icons.back().glyphs.push_back(
        Drawing{static_cast<uint8_t>(*style), start, start + static_cast<uint32_t>(f[1].size())});
    return true;
  }
  return false;
}

}  // namespace

std::expected<Pack, std::string> Pack::from_text(std::string text) {
  // Drawing offsets are 32 bits wide, so kMaxPackText must stay within what a uint32_t can hold.
  if (text.size() > kMaxPackText) return std::unexpected("the icon pack is too large");
  Pack pack;
  const std::string_view all = text;
  size_t pos = 0;
  uint32_t number = 0;
  while (pos < all.size()) {
    const size_t nl = all.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? all.size() : nl;
    const std::string_view line = all.substr(pos, end - pos);
    ++number;
    if (number == 1) {
      if (line != "vyx-icons\t1") return std::unexpected("not an icon pack (version 1)");
    } else if (!line.empty() && !parse_line(pack, line, static_cast<uint32_t>(pos))) {
      return std::unexpected("icon pack line " + std::to_string(number) + ": " +
                             std::string(first_chars(line, kErrorChars)));
    }
    // A line break at the very end starts no further line. Empty text never enters the loop and
    // fails at the check for a set and styles below.
    pos = nl == std::string_view::npos ? all.size() : nl + 1;
  }
  if (pack.id.empty() || pack.styles.empty()) {
    return std::unexpected("an icon pack without a set or styles");
  }
  pack.names.reserve(pack.icons.size() * 2);
  // Names go in before aliases, and try_emplace never replaces an entry, so an alias cannot hide a
  // real name: if icon 0 has the alias "home" and icon 3 is named "home", the name leads to 3.
  // Among equal names the last icon wins, among equal aliases the first.
  for (uint32_t i = 0; i < pack.icons.size(); ++i) pack.names[pack.icons[i].name] = i;
  for (uint32_t i = 0; i < pack.icons.size(); ++i) {
    for (const std::string& alias : pack.icons[i].aliases) pack.names.try_emplace(alias, i);
  }
  // Moved last, since `all` and each line are views into this string. The pack's other fields are
  // copies or offsets and stay valid.
  pack.text = std::move(text);
  return pack;
}

std::expected<Pack, std::string> Pack::from_bytes(std::span<const uint8_t> bytes) {
  // The zeroed struct makes zlib use its default allocator. After a successful inflateInit, each
  // way out has to pass inflateEnd.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected("not an icon pack: zlib unavailable");
  std::string out;
  uint8_t buf[32768];
  // The input is fed in slices so a size beyond uInt cannot wrap.
  size_t fed = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END && out.size() <= kMaxPackText) {
    if (z.avail_in == 0 && fed < bytes.size()) {
      const size_t n = std::min<size_t>(bytes.size() - fed, 1u << 30);
      // zlib's input pointer is not const by default, but inflate does not write through it.
      z.next_in = const_cast<Bytef*>(bytes.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof buf - z.avail_out;
    // Keeps at most one byte over the limit, enough to detect it without storing more. With a
    // limit of 10, 8 bytes held and 5 produced, 3 are added to make 11. The loop condition keeps
    // the subtraction from wrapping.
    out.append(reinterpret_cast<const char*>(buf),
               std::min(produced, kMaxPackText + 1 - out.size()));
    if (rc == Z_STREAM_END) break;
    // zlib reports Z_BUF_ERROR when it can make no progress. With all input used up the stream is
    // cut short, as for empty input; otherwise the loop goes on.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed >= bytes.size()) {
      inflateEnd(&z);
      return std::unexpected("not an icon pack: the compressed data ends early");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string why = z.msg ? z.msg : "the compressed data is damaged";
      inflateEnd(&z);
      return std::unexpected("not an icon pack: " + why);
    }
  }
  inflateEnd(&z);
  // Tested before the encoding, since text cut at the limit may end inside a character and would
  // be reported as bad UTF-8.
  if (out.size() > kMaxPackText) return std::unexpected("the icon pack is too large");
  if (!valid_utf8(out)) return std::unexpected("not an icon pack: the text is not valid UTF-8");
  return from_text(std::move(out));
}

}  // namespace pelm::editor::icons
