/*
 * Builds an sfnt font in memory from a TestFont and can write it to disk. build_font fills a
 * big-endian byte buffer per table, keyed by tag in a sorted map, then emits the table directory
 * followed by the padded table bodies. The sorted, duplicate-free character list ties the tables
 * together: its size sets the glyph count, and a character's position in it sets its glyph number.
 * TempDir owns a folder that lasts as long as the object.
 */
#include "text/testing/font_builder.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

namespace pelm::text::testing {
namespace {

struct Writer {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  void s16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
  }
  // Stores 16.16 fixed point: 400.0 becomes 400 * 65536, or 0x01900000.
  void fixed(float v) {
    u32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0))));
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  void tag(const char* t) { b.insert(b.end(), t, t + 4); }
};

// Expects well-formed UTF-8, since the lead byte alone decides how many following bytes are read.
void utf16be(Writer& w, const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    auto c0 = static_cast<unsigned char>(s[i]);
    char32_t c;
    size_t n;
    if (c0 < 0x80) {
      c = c0;
      n = 1;
    } else if (c0 < 0xE0) {
      c = ((c0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if (c0 < 0xF0) {
      c = ((c0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else {
      c = ((c0 & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
          (s[i + 3] & 0x3F);
      n = 4;
    }
    // Characters beyond 16 bits need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
    // splits into 0xD83D and 0xDE00.
    if (c > 0xFFFF) {
      c -= 0x10000;
      w.u16(static_cast<uint16_t>(0xD800 + (c >> 10)));
      w.u16(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      w.u16(static_cast<uint16_t>(c));
    }
    i += n;
  }
}

}  // namespace

std::vector<uint8_t> build_font(const TestFont& f) {
  std::vector<char32_t> chars = f.chars;
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  // Glyph 0 is .notdef, which no character maps to, hence one glyph more than there are distinct
  // characters.
  auto glyphs = static_cast<uint16_t>(chars.size() + 1);
  std::map<std::string, std::vector<uint8_t>> tables;

  {
    Writer w;  // head
    w.u32(0x00010000);
    w.u32(0x00010000);
    w.u32(0);
    w.u32(0x5F0F3CF5);
    w.u16(0);
    w.u16(f.units_per_em);
    w.zeros(16);
    w.s16(0);
    w.s16(f.descender);
    w.s16(static_cast<int16_t>(f.advance));
    w.s16(f.ascender);
    w.u16(f.italic ? 2 : 0);
    w.u16(8);
    w.s16(2);
    w.s16(1);  // long loca
    w.s16(0);
    tables["head"] = w.b;
  }
  {
    Writer w;  // hhea
    w.u32(0x00010000);
    w.s16(f.ascender);
    w.s16(f.descender);
    w.s16(0);
    w.u16(f.advance);
    w.zeros(6);
    w.s16(1);
    w.s16(0);
    w.zeros(12);
    w.u16(glyphs);
    tables["hhea"] = w.b;
  }
  {
    Writer w;  // maxp 1.0
    w.u32(0x00010000);
    w.u16(glyphs);
    w.zeros(26);
    tables["maxp"] = w.b;
  }
  {
    Writer w;  // OS/2 version 4
    w.u16(4);
    w.s16(static_cast<int16_t>(f.advance));
    w.u16(f.weight);
    w.u16(5);
    w.zeros(18);  // fsType .. ySuperscriptYOffset
    w.s16(50);    // yStrikeoutSize
    w.s16(300);   // yStrikeoutPosition
    w.zeros(2 + 10 + 16);
    w.tag("TEST");
    // Bit 6 means regular and must be clear when bit 0 means italic. An upright font with typo
    // metrics gets 0x40 | 0x80 = 0xC0.
    uint16_t sel = f.italic ? 1 : 0x40;
    if (f.use_typo_metrics) sel |= 0x80;
    w.u16(sel);
    w.u16(0x20);
    w.u16(0xFFFF);
    w.s16(f.typo_ascender);
    w.s16(f.typo_descender);
    w.s16(0);
    w.u16(static_cast<uint16_t>(f.ascender));
    // The Windows descent is measured downwards as a positive number, so a descender of -200 is
    // stored as 200.
    w.u16(static_cast<uint16_t>(-f.descender));
    w.zeros(8 + 10);
    tables["OS/2"] = w.b;
  }
  {
    Writer w;  // post 3.0
    w.u32(0x00030000);
    w.u32(f.italic ? static_cast<uint32_t>(-12 * 65536) : 0);
    w.s16(-100);
    w.s16(50);
    w.u32(0);
    w.zeros(16);
    tables["post"] = w.b;
  }
  {
    Writer w;  // cmap: one Windows Unicode full-repertoire subtable, format 12
    w.u16(0);
    w.u16(1);
    w.u16(3);
    w.u16(10);
    w.u32(12);
    w.u16(12);
    w.u16(0);
    // The length covers the 16-byte subtable header and 12 bytes per group, so four characters
    // give 64.
    w.u32(static_cast<uint32_t>(16 + 12 * chars.size()));
    w.u32(0);
    w.u32(static_cast<uint32_t>(chars.size()));
    // Groups must ascend by character code, which the sort above ensures. With A, B, C and space,
    // the space comes first and gets glyph 1, and A gets glyph 2.
    for (size_t i = 0; i < chars.size(); ++i) {
      w.u32(chars[i]);
      w.u32(chars[i]);
      w.u32(static_cast<uint32_t>(i + 1));
    }
    tables["cmap"] = w.b;
  }
  {
    Writer w;  // hmtx
    for (uint16_t g = 0; g < glyphs; ++g) {
      w.u16(f.advance);
      w.s16(0);
    }
    tables["hmtx"] = w.b;
  }
  {
    Writer w;  // loca (long): every glyph empty
    // A glyph's length is the difference between neighbouring offsets, so the table needs one
    // entry more than there are glyphs, and equal offsets mean no outline.
    for (uint16_t g = 0; g <= glyphs; ++g) w.u32(0);
    tables["loca"] = w.b;
    tables["glyf"] = std::vector<uint8_t>(4, 0);
  }
  {
    Writer w;  // name
    std::vector<std::pair<uint16_t, std::pair<uint16_t, std::string>>>
        recs;  // (language, (id, text))
    std::string sub = f.italic ? "Italic" : "Regular";
    std::string ps = f.family + "-" + sub;
    // PostScript names may not contain spaces: "Fixture Sans" upright becomes
    // "FixtureSans-Regular".
    std::erase(ps, ' ');
    recs.push_back({0x0409, {1, f.family}});
    recs.push_back({0x0409, {2, sub}});
    recs.push_back({0x0409, {4, f.family + " " + sub}});
    recs.push_back({0x0409, {6, ps}});
    for (const auto& [name, lang] : f.localized) recs.push_back({lang, {1, name}});
    // Name records must be ordered by platform, encoding, language and id; the first two are the
    // same for all records here.
    std::sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) {
      return std::tie(a.first, a.second.first) < std::tie(b.first, b.second.first);
    });
    Writer strings;
    w.u16(0);
    w.u16(static_cast<uint16_t>(recs.size()));
    // Strings start after the 6-byte header and the 12-byte records; four records put them at 54.
    // Each record's own offset counts from there.
    w.u16(static_cast<uint16_t>(6 + 12 * recs.size()));
    for (const auto& [lang, r] : recs) {
      size_t off = strings.b.size();
      utf16be(strings, r.second);
      w.u16(3);
      w.u16(1);
      w.u16(lang);
      w.u16(r.first);
      w.u16(static_cast<uint16_t>(strings.b.size() - off));
      w.u16(static_cast<uint16_t>(off));
    }
    w.b.insert(w.b.end(), strings.b.begin(), strings.b.end());
    tables["name"] = w.b;
  }
  if (f.wght) {
    Writer w;  // fvar with one weight axis, no named instances
    w.u16(1);
    w.u16(0);
    w.u16(16);
    w.u16(2);
    w.u16(1);
    w.u16(20);
    w.u16(0);
    w.u16(8);
    w.tag("wght");
    w.fixed(f.wght->first);
    // The axis default must lie within its range: weight 400 on an axis from 500 to 900 gives 500.
    w.fixed(std::clamp<float>(f.weight, f.wght->first, f.wght->second));
    w.fixed(f.wght->second);
    w.u16(0);
    w.u16(2);
    tables["fvar"] = w.b;
  }
  if (f.color) {
    Writer w;  // COLR version 0 without glyphs
    w.u16(0);
    w.u16(0);
    w.u32(14);
    w.u32(14);
    w.u16(0);
    tables["COLR"] = w.b;
  }

  Writer out;
  auto n = static_cast<uint16_t>(tables.size());
  uint16_t pow2 = 1, log2 = 0;
  // Finds the largest power of two not above the table count, for the directory's binary search
  // fields. Ten tables give 8 and 3, so the search range is 128 and the range shift 32.
  while (pow2 * 2 <= n) {
    pow2 = static_cast<uint16_t>(pow2 * 2);
    ++log2;
  }
  out.u32(0x00010000);
  out.u16(n);
  out.u16(static_cast<uint16_t>(pow2 * 16));
  out.u16(log2);
  out.u16(static_cast<uint16_t>(n * 16 - pow2 * 16));
  size_t offset = 12 + 16 * size_t{n};
  std::vector<uint8_t> body;
  // The map yields tags in byte order, as the directory requires, with "OS/2" before "cmap".
  // Directory and bodies are built in the same pass, so the body size so far gives the table's
  // offset.
  for (const auto& [tag, data] : tables) {
    out.tag(tag.c_str());
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
      uint32_t v = 0;
      // Bytes past the end count as zero, matching the padding added below; the recorded length
      // leaves that padding out.
      for (size_t k = 0; k < 4; ++k) v = (v << 8) | (i + k < data.size() ? data[i + k] : 0);
      sum += v;
    }
    out.u32(sum);
    out.u32(static_cast<uint32_t>(offset + body.size()));
    out.u32(static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    while (body.size() % 4) body.push_back(0);
  }
  out.b.insert(out.b.end(), body.begin(), body.end());
  return out.b;
}

bool write_font(const std::filesystem::path& path, const TestFont& font) {
  std::error_code ec;
  // An error here is not reported by itself: if the folder is missing, opening the file fails and
  // the stream state makes the result false.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  auto bytes = build_font(font);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, and the final name
  // is known only after the call.
  std::string tmpl = (std::filesystem::temp_directory_path() / "pelm-text-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace pelm::text::testing
