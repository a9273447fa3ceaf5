/*
 * Turns doubles, colours, text, paths, matrices, attribute lists and definitions into SVG markup.
 * The *_into functions append to a string the caller owns; num, esc, path_d and Attrs::display
 * wrap them. Doubles go through num_chars, which rounds with integers where that is sure to be
 * right and otherwise falls back to std::to_chars. Text goes through one escape template that
 * either writes or only checks. Attrs keeps insertion order and escapes values only on display, so
 * they must be stored unescaped. Defs collects definition markup and hands back an id, reused when
 * the same tag, attributes and content come again.
 */
#include "export/svg/xml.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pelm::exporter::svg {

namespace {

// Powers of ten in this range are exact as doubles, so x * POW10[n] is rounded only once, by the
// multiplication. Both tables end at index 15, the upper bound num_chars checks before using them.
constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6,  1e7,
                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr uint64_t IPOW10[] = {1ULL,
                               10ULL,
                               100ULL,
                               1000ULL,
                               10000ULL,
                               100000ULL,
                               1000000ULL,
                               10000000ULL,
                               100000000ULL,
                               1000000000ULL,
                               10000000000ULL,
                               100000000000ULL,
                               1000000000000ULL,
                               10000000000000ULL,
                               100000000000000ULL,
                               1000000000000000ULL};

// Writes the unsigned integer r with `n` fraction digits, trailing fraction zeros removed, into
// `buf` (straight into place, back to front); returns the length.
template <class U>
size_t scaled_chars(char* buf, bool negative, U r, int n) {
  // Returning before the sign is looked at keeps a negative value that rounds to zero from
  // becoming "-0".
  if (r == 0) {
    buf[0] = '0';
    return 1;
  }
  const U scale = static_cast<U>(IPOW10[n]);
  U ip = r / scale;
  U fp = r - ip * scale;
  int digits = n;
  // Zero needs its own branch: 0 % 10 is 0, so the stripping loop would never end. With r = 1050
  // and n = 3, ip is 1 and fp is 50; one zero is stripped, leaving fp = 5 and digits = 2.
  if (fp == 0) digits = 0;
  else
    while (fp % 10 == 0) fp /= 10, --digits;
  size_t int_digits = 1;
  for (U t = ip; t >= 10; t /= 10) ++int_digits;
  const size_t len = (negative ? 1 : 0) + int_digits + (digits > 0 ? 1 + static_cast<size_t>(digits) : 0);
  char* p = buf + len;
  // Counts digits instead of stopping at fp == 0, so zeros right after the point survive: fp = 5
  // with digits = 2 writes "05", giving "1.05".
  for (int i = 0; i < digits; ++i) *--p = static_cast<char>('0' + fp % 10), fp /= 10;
  if (digits > 0) *--p = '.';
  // Runs at least once, so a value below 1 gets its leading "0"; this matches int_digits starting
  // at 1.
  do {
    *--p = static_cast<char>('0' + ip % 10);
    ip /= 10;
  } while (ip);
  if (negative) *--p = '-';
  return len;
}

// `num` into `buf` (at least 400 characters); returns the length.
size_t num_chars(char* buf, double x, int n) {
  if (!std::isfinite(x)) {
    buf[0] = '0';
    return 1;
  }
  if (n >= 0 && n <= 15) {
    const double y = x * POW10[n];
    const double ay = std::fabs(y);
    // Below 2^52 a double can still hold a fraction and its floor fits in uint64_t; larger values
    // are left to std::to_chars.
    if (ay < 0x1p52) {
      const double fl = std::floor(ay);
      const double fr = ay - fl;
      // y is within half an ulp of the exact x·10^n; round here only when that cannot matter.
      if (std::fabs(fr - 0.5) > ay * 0x1p-52 + 0x1p-1000) {
        // The guard has ruled out a near tie, so comparing with 0.5 decides the rounding. For
        // 1.23456 at 3 decimals, y is about 1234.56, r becomes 1235 and the text is "1.235".
        const uint64_t r = static_cast<uint64_t>(fl) + (fr > 0.5 ? 1 : 0);
        // 10^9 is the largest power of ten that fits in 32 bits, hence n <= 9 for the narrower
        // division.
        if (r <= UINT32_MAX && n <= 9) return scaled_chars<uint32_t>(buf, x < 0, static_cast<uint32_t>(r), n);
        return scaled_chars<uint64_t>(buf, x < 0, r, n);
      }
    }
  }
  // Reached for near ties, large values and n outside 0 to 15; it rounds from the exact value of
  // x. 0.125 at 2 decimals scales to 12.5, a tie, and comes out as "0.12". A negative n counts as
  // 0.
  auto res = std::to_chars(buf, buf + 400, x, std::chars_format::fixed, n < 0 ? 0 : n);
  char* end = res.ptr;
  // Zeros are stripped only when there is a point; otherwise "100" would shrink to "1".
  if (std::memchr(buf, '.', static_cast<size_t>(end - buf))) {
    while (end > buf && end[-1] == '0') --end;
    if (end > buf && end[-1] == '.') --end;
  }
  // A small negative can still round to "-0" here, such as -0.5 at 0 decimals.
  if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') {
    buf[0] = '0';
    return 1;
  }
  return static_cast<size_t>(end - buf);
}

// Decodes one UTF-8 sequence at text[i]; returns its length and code point, or length 0 with
// `skip` bytes to replace by U+FFFD when the sequence is not valid.
struct Utf8 {
  // A non-zero len means success; skip matters only when len is 0, and is at least 1 so that the
  // caller always advances.
  size_t len = 0;
  size_t skip = 1;
  uint32_t cp = 0;
};

// Needs i < t.size(). The lead byte sets how many continuation bytes follow, and lo and hi narrow
// the second byte to reject overlong forms, surrogates and values above U+10FFFF. For E2 82 AC, cp
// goes 0x2, 0x82, 0x20AC and len is 3.
Utf8 decode(std::string_view t, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(t[k]); };
  const unsigned char c = b(i);
  size_t need = 0;
  uint32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  // On failure k is the number of bytes accepted so far, and the offending byte is not among them,
  // so it is decoded afresh. E2 82 41 gives skip = 2: one U+FFFD, then "A".
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= t.size()) return {0, k, 0};
    const unsigned char d = b(i + k);
    if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return {0, k, 0};
    cp = cp << 6 | (d & 0x3F);
  }
  return {need + 1, 1, cp};
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Escapes `t` into `out` (when given); returns whether anything had to change.
template <bool ATTR>
bool escape(std::string* out, std::string_view t) {
  // Bytes from run up to i are unchanged but not yet written. Each change flushes them, writes its
  // replacement and moves run past the input it consumed; for "a<b" that appends "a", "&lt;" and
  // finally "b". Without an output string the function returns at the first change.
  size_t run = 0;
  bool changed = false;
  const auto flush = [&](size_t upto) {
    if (out) out->append(t.data() + run, upto - run);
  };
  // Printable ASCII other than the five markup characters never changes: skipped a run at a time.
  static constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> p{};
    for (int c = 0x20; c < 0x80; ++c) p[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    return p;
  }();
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    while (i < n && PLAIN[static_cast<unsigned char>(t[i])]) ++i;
    if (i == n) break;
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80) {
      const Utf8 u = decode(t, i);
      if (u.len == 0) {
        changed = true;
        if (!out) return true;
        flush(i);
        *out += REPLACEMENT;
        i += u.skip;
        run = i;
      } else if (u.cp == 0xFFFE || u.cp == 0xFFFF) {
        // These two decode as valid UTF-8 but are not allowed in XML, so they are cut out with no
        // replacement.
        changed = true;
        if (!out) return true;
        flush(i);
        i += u.len;
        run = i;
      } else {
        i += u.len;
      }
      continue;
    }
    std::string_view rep;
    bool drop = false;
    switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&apos;"; break;
      case '\t':
        // XML parsers turn a literal tab or line break in an attribute value into a space; a
        // character reference keeps it.
        if (ATTR) rep = "&#9;";
        break;
      case '\n':
        if (ATTR) rep = "&#10;";
        break;
      case '\r':
        if (ATTR) rep = "&#13;";
        break;
      default:
        drop = c < 0x20;
    }
    // An empty rep without drop means tab, line feed or carriage return in element content, which
    // stays in the current run.
    if (rep.empty() && !drop) {
      ++i;
      continue;
    }
    changed = true;
    if (!out) return true;
    flush(i);
    *out += rep;
    ++i;
    run = i;
  }
  if (out) flush(n);
  return changed;
}

}  // namespace

void num_into(std::string& out, double x, int n) {
  char buf[400];
  out.append(buf, num_chars(buf, x, n));
}

std::string num(double x, int decimals) {
  std::string s;
  num_into(s, x, decimals);
  return s;
}

std::string hex(const doc::Color& c) {
  static constexpr char D[] = "0123456789abcdef";
  std::string s = "#000000";
  const uint8_t v[3] = {c.r, c.g, c.b};
  for (int i = 0; i < 3; ++i) {
    // Channel i fills positions 1 + 2i and 2 + 2i, high half first: 0xAB in r puts "a" at 1 and
    // "b" at 2.
    s[1 + 2 * i] = D[v[i] >> 4];
    s[2 + 2 * i] = D[v[i] & 15];
  }
  return s;
}

void esc_into(std::string& out, std::string_view text) { escape<false>(&out, text); }
void esc_attr_into(std::string& out, std::string_view text) { escape<true>(&out, text); }
bool attr_clean(std::string_view text) { return !escape<true>(nullptr, text); }

std::string esc(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  esc_into(s, text);
  return s;
}

std::string esc_attr(std::string_view text) {
  // The check stops at the first character needing a change, so clean text costs one scan and a
  // plain copy.
  if (attr_clean(text)) return std::string(text);
  std::string s;
  s.reserve(text.size() + 8);
  esc_attr_into(s, text);
  return s;
}

// Nothing separates segments, since the next letter ends the previous number: a move to (0, 0) and
// a line to (1, 0) give "M0 0L1 0".
void path_d_into(std::string& out, const geom::Path& path) {
  // One segment at a time into a local buffer: a letter and up to six numbers.
  char buf[7 * 401];
  for (const geom::Seg& s : path.segs) {
    char* p = buf;
    const auto pt = [&](const geom::Pt& q) {
      p += num_chars(p, q.x, 3);
      *p++ = ' ';
      p += num_chars(p, q.y, 3);
    };
    if (const auto* m = std::get_if<geom::Seg::Move>(&s.v)) {
      *p++ = 'M';
      pt(m->to);
    } else if (const auto* l = std::get_if<geom::Seg::Line>(&s.v)) {
      *p++ = 'L';
      pt(l->to);
    } else if (const auto* q = std::get_if<geom::Seg::Quad>(&s.v)) {
      *p++ = 'Q';
      pt(q->ctrl);
      *p++ = ' ';
      pt(q->to);
    } else if (const auto* c = std::get_if<geom::Seg::Cubic>(&s.v)) {
      *p++ = 'C';
      pt(c->c1);
      *p++ = ' ';
      pt(c->c2);
      *p++ = ' ';
      pt(c->to);
    } else {
      *p++ = 'Z';
    }
    out.append(buf, static_cast<size_t>(p - buf));
  }
}

std::string path_d(const geom::Path& path) {
  std::string s;
  s.reserve(path.segs.size() * 32);
  path_d_into(s, path);
  return s;
}

std::string matrix_text(const Affine& m) {
  std::string s = "matrix(";
  for (int i = 0; i < 6; ++i) {
    if (i) s += ' ';
    // Linear terms get more decimals because they are multiplied by coordinates: an error of
    // 0.0000005 at coordinate 1000 moves a point by 0.0005, as much as rounding e or f to 3
    // decimals can.
    num_into(s, m[i], i < 4 ? 6 : 3);
  }
  s += ')';
  return s;
}

std::optional<std::string> transform(const Affine& m) {
  if (m == matrix::IDENTITY) return std::nullopt;
  // The comparison is exact, so a linear part even slightly off the identity is written as a full
  // matrix. {1, 0, 0, 1, 5, 0} gives "translate(5 0)".
  if (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1) {
    std::string s = "translate(";
    num_into(s, m[4], 3);
    s += ' ';
    num_into(s, m[5], 3);
    s += ')';
    return s;
  }
  return matrix_text(m);
}

// Setting "style" merges into the existing pairs instead of replacing them; any other name
// overwrites its old value in place.
void Attrs::set(std::string_view name, std::string text) {
  if (name == "style") {
    std::string_view rest = text;
    const auto trim = [](std::string_view s) {
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
      return s;
    };
    while (true) {
      const size_t semi = rest.find(';');
      const std::string_view piece = rest.substr(0, semi);
      // Only the first colon splits a piece, so a value may contain more: "a: b:c" gives property
      // "a" with value "b:c".
      if (const size_t colon = piece.find(':'); colon != std::string_view::npos)
        css(trim(piece.substr(0, colon)), std::string(trim(piece.substr(colon + 1))));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    // Leaving here keeps "style" from being stored as a plain string; css relies on finding pairs
    // under that name.
    return;
  }
  for (auto& [n, v] : items_) {
    if (n == name) {
      v = std::move(text);
      return;
    }
  }
  items_.emplace_back(std::string(name), std::move(text));
}

void Attrs::css(std::string_view property, std::string value) {
  Value* style = nullptr;
  for (auto& [n, v] : items_)
    if (n == "style") style = &v;
  if (!style) {
    items_.emplace_back("style", Css{});
    // Taken after the insertion, because growing the vector may move its elements.
    style = &items_.back().second;
  }
  Css* pairs = std::get_if<Css>(style);
  if (!pairs) return;
  for (auto& [p, v] : *pairs) {
    if (p == property) {
      v = std::move(value);
      return;
    }
  }
  pairs->emplace_back(std::string(property), std::move(value));
}

// Styles merge property by property: "a:1;b:2" merged with "b:3;c:4" becomes "a:1;b:3;c:4".
void Attrs::merge(const Attrs& other) {
  for (const auto& [n, v] : other.items_) {
    if (const Css* pairs = std::get_if<Css>(&v)) {
      for (const auto& [p, val] : *pairs) css(p, val);
    } else {
      set(n, std::get<std::string>(v));
    }
  }
}

// Values are escaped here, but attribute and property names are written as given, so callers must
// supply valid ones.
void Attrs::display_into(std::string& out) const {
  for (const auto& [n, v] : items_) {
    if (const Css* pairs = std::get_if<Css>(&v)) {
      if (pairs->empty()) continue;
      out += " style=\"";
      for (size_t i = 0; i < pairs->size(); ++i) {
        if (i) out += ';';
        out += (*pairs)[i].first;
        out += ':';
        esc_attr_into(out, (*pairs)[i].second);
      }
      out += '"';
    } else {
      out += ' ';
      out += n;
      out += "=\"";
      esc_attr_into(out, std::get<std::string>(v));
      out += '"';
    }
  }
}

std::string Attrs::display() const {
  std::string s;
  display_into(s);
  return s;
}

std::string Defs::def(std::string_view prefix, std::string_view tag, std::string_view attrs,
                      std::string_view content) {
  std::string key;
  key.reserve(tag.size() + attrs.size() + content.size() + 2);
  // The NUL separators keep different splits of the same characters apart, such as "ab" + "c" and
  // "a" + "bc". The prefix is not part of the key, so a repeat under another prefix still returns
  // the first id.
  key.append(tag).append(1, '\0').append(attrs).append(1, '\0').append(content);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  // The counter moves only for a new definition. Starting from 0 with prefix "k", the first gets
  // "k1", a repeat returns "k1" and the next different one gets "k2". Attributes and content are
  // then written unescaped, so they must already be valid markup.
  std::string id = std::string(prefix) + std::to_string(next());
  text_ += '<';
  text_ += tag;
  text_ += " id=\"";
  text_ += id;
  text_ += '"';
  text_ += attrs;
  text_ += '>';
  text_ += content;
  text_ += "</";
  text_ += tag;
  text_ += ">\n";
  ids_.emplace(std::move(key), id);
  return id;
}

// Path data is inserted unescaped; the output of path_d fits, as it holds only letters, digits,
// spaces, points and minus signs.
std::string clip_body(const std::vector<std::pair<std::string, bool>>& items) {
  std::string s;
  for (const auto& [d, evenodd] : items) {
    s += "<path d=\"";
    s += d;
    s += '"';
    if (evenodd) s += " clip-rule=\"evenodd\"";
    s += "/>";
  }
  return s;
}

// No escaping is needed for the value, since num_into writes only digits, a point and a minus
// sign. The leading space lets calls be chained directly after a tag name.
void attr_num(std::string& out, std::string_view name, double v, int decimals) {
  out += ' ';
  out += name;
  out += "=\"";
  num_into(out, v, decimals);
  out += '"';
}

}  // namespace pelm::exporter::svg
