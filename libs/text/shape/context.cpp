/*
 * Lays out styled text one paragraph at a time. Each paragraph gets bidi levels, is cut into items
 * of one style, level and script, and each item is shaped through a cache. The resulting glyphs
 * are folded into clusters in logical order, lines are filled over those clusters, and each line's
 * glyphs are then written out in visual order. Offsets change base on the way: paragraphs are
 * ranges of the whole text, items and clusters are relative to their paragraph, and shaped glyphs
 * are relative to their item. The HarfBuzz buffer, the line breaker, the scratch vectors and the
 * result are members that later calls overwrite, so calls must not overlap.
 */
#include "text/shape/context.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "text/edit/grapheme.h"
#include "text/edit/segment.h"
#include "text/edit/utf8.h"
#include "text/fonts/library.h"
#include "text/internal/strings.h"

namespace pelm::text::shape {
namespace {

// Slack for width comparisons. Widths are sums of doubles, and a line that exactly fills the width
// would otherwise wrap on a rounding error.
constexpr double EPS = 1e-4;

// A half-open byte range of the whole text, without the separator that ends it.
struct Paragraph {
  size_t start, end;
};

// Paragraphs split as described in the header; a final separator starts no new paragraph.
std::vector<Paragraph> split_paragraphs(std::string_view text) {
  std::vector<Paragraph> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = utf8::decode(text, i);
    if (is_paragraph_separator(c)) {
      out.push_back({start, i});
      i += n;
      // "a\r\nb" gives {0,1} and {3,4}. Without this skip the '\n' would add an empty paragraph
      // {2,2} between them.
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      i += n;
    }
  }
  // "a\n" gives just {0,1}, because start has reached the end and out is not empty. An empty text
  // still gives {0,0}, so there is at least one paragraph.
  if (start < text.size() || out.empty()) out.push_back({start, text.size()});
  return out;
}

// Tells whether a character makes the bidi algorithm necessary. Neutrals and European digits do
// not count: without one of the listed classes they stay at level 0 in a left-to-right paragraph.
// Nothing below U+0590 is right to left, which saves the ICU lookup for Latin, Greek and Cyrillic.
bool bidi_relevant(char32_t c) {
  if (c < 0x590) return false;
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_POP_DIRECTIONAL_ISOLATE:
      return true;
    default:
      return false;
  }
}

// Bidi levels per byte of the paragraph and the paragraph level.
uint8_t bidi_levels(std::string_view p, std::vector<uint8_t>& levels) {
  // The caller reuses one vector for all paragraphs, so it is reset here. The early return below
  // relies on this to mean level 0 for every byte.
  levels.assign(p.size(), 0);
  bool needed = false;
  if (!utf8::is_ascii(p)) {
    for (size_t i = 0; i < p.size() && !needed;) {
      auto [c, n] = utf8::decode(p, i);
      needed = bidi_relevant(c);
      i += n;
    }
  }
  // ICU takes 32-bit lengths. UTF-16 never needs more units than UTF-8 needs bytes, so the byte
  // count bounds the unit count. A longer paragraph is treated as plain left to right.
  if (!needed || p.size() > INT32_MAX / 2) return 0;
  std::vector<UChar> u16;
  std::vector<size_t> byte_of;  // byte offset of each UTF-16 unit
  u16.reserve(p.size());
  byte_of.reserve(p.size());
  for (size_t i = 0; i < p.size();) {
    auto [c, n] = utf8::decode(p, i);
    if (c > 0xFFFF) {
      u16.push_back(U16_LEAD(c));
      u16.push_back(U16_TRAIL(c));
      // Both halves of a surrogate pair point at the same byte. For a four-byte character at 0
      // followed by another at 4, byte_of is {0,0,4}: the first half then fills the empty range 0
      // to 0 and the second fills 0 to 4.
      byte_of.push_back(i);
      byte_of.push_back(i);
    } else {
      u16.push_back(static_cast<UChar>(c));
      byte_of.push_back(i);
    }
    i += n;
  }
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &err);
  // ICU functions return at once when err already holds a failure, so a failed open is caught by
  // the check after this call.
  ubidi_setPara(bidi, u16.data(), static_cast<int32_t>(u16.size()), UBIDI_DEFAULT_LTR, nullptr,
                &err);
  uint8_t para = 0;
  if (U_SUCCESS(err)) {
    para = ubidi_getParaLevel(bidi);
    const UBiDiLevel* lv = ubidi_getLevels(bidi, &err);
    if (U_SUCCESS(err)) {
      for (size_t k = 0; k < u16.size(); ++k) {
        size_t b = byte_of[k];
        size_t e = k + 1 < u16.size() ? byte_of[k + 1] : p.size();
        // Writes the level to each byte of the character, so that layout can look it up by any
        // byte offset.
        for (size_t x = b; x < e; ++x) levels[x] = lv[k];
      }
    }
  }
  ubidi_close(bidi);
  return para;
}

// Answers ASCII without ICU. Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes
// 0x61, while '@' and '[' become 0x60 and 0x7B, just outside the letter range.
UScriptCode script_of(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? USCRIPT_LATIN : USCRIPT_COMMON;
  UErrorCode err = U_ZERO_ERROR;
  UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &err);
  return U_SUCCESS(err) ? s : USCRIPT_COMMON;
}

// Scripts that say nothing about the surrounding text. Characters of these scripts take over the
// script in force instead of starting a new item.
bool weak_script(UScriptCode s) {
  return s == USCRIPT_COMMON || s == USCRIPT_INHERITED || s == USCRIPT_UNKNOWN;
}

// Characters a face need not map for a cluster to count as covered.
bool ignorable(char32_t c) {
  // These are the joiners, variation selectors, tag characters and control characters. Demanding a
  // mapping for them would reject a face that has an emoji but not the selector after it.
  return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0xE0020 && c <= 0xE007F) || c < 0x20 ||
         (c >= 0x7F && c <= 0x9F);
}

bool covers_cluster(const fonts::Face& f, std::string_view cluster) {
  bool any = false;
  for (size_t i = 0; i < cluster.size();) {
    auto [c, n] = utf8::decode(cluster, i);
    i += n;
    if (ignorable(c)) continue;
    any = true;
    if (!f.covers(c)) return false;
  }
  // A cluster made only of ignorable characters counts as covered, so it stays with the first
  // candidate face. Only an empty cluster is not covered.
  return any || !cluster.empty();
}

// Tells whether a cluster may hang past the end of a line, judged by its first character. The
// no-break spaces U+00A0, U+202F and U+2007 are excluded and keep counting towards the width.
bool hangs(std::string_view cluster) {
  if (cluster.empty()) return false;
  char32_t c = utf8::decode(cluster, 0).c;
  return is_white_space(c) && c != 0xA0 && c != 0x202F && c != 0x2007;
}

// Goes through the four-letter script code, such as "Latn", which both libraries share. A missing
// or odd-sized name falls back to the common script.
hb_script_t hb_script_of(UScriptCode s) {
  const char* tag = uscript_getShortName(s);
  if (!tag || std::strlen(tag) != 4) return HB_SCRIPT_COMMON;
  return hb_script_from_string(tag, 4);
}

// A stretch of a paragraph with one run, one level and one script. attrs points into the request's
// runs or at the defaults, so an item must not outlive the request.
struct Item {
  size_t start, end;  // paragraph-relative
  const Attrs* attrs;
  uint8_t level;
  UScriptCode script;
  std::shared_ptr<const ShapedItem> shaped;
  std::vector<double> advance;  // per glyph, scaled, letter spacing included
};

// One line as a range of cluster indexes, c1 excluded. soft is true when wrapping ended the line;
// only then does trailing white space hang and justification stretch the line.
struct LineSpan {
  size_t c0, c1;
  bool soft;
};

}  // namespace

// Uses the same split as layout, so VisualLine::paragraph is an index into this list.
std::vector<std::pair<size_t, size_t>> paragraph_ranges(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& p : split_paragraphs(text)) out.emplace_back(p.start, p.end);
  return out;
}

ShapeContext::ShapeContext(std::shared_ptr<const fonts::Library> library, Fallback fallback,
                           std::string locale)
    : library_(std::move(library)), fallback_(std::move(fallback)), locale_(std::move(locale)) {
  buffer_ = hb_buffer_create();
  UErrorCode err = U_ZERO_ERROR;
  // The breaker has a fixed locale; locale_ affects only the shaping language and the choice of
  // script fallbacks. If it cannot be made, layout treats the text between mandatory breaks as one
  // word and wraps between clusters.
  line_breaker_ = ubrk_open(UBRK_LINE, "en_US", nullptr, 0, &err);
  if (U_FAILURE(err)) line_breaker_ = nullptr;
}

ShapeContext::~ShapeContext() {
  // Only the fonts that font_for created are held here. The font of a face without a weight axis
  // belongs to the face and is not destroyed.
  for (auto& [k, f] : variable_fonts_) hb_font_destroy(f);
  if (line_breaker_) ubrk_close(line_breaker_);
  hb_buffer_destroy(buffer_);
}

// With keep 2 in generation 5, items last used in 4 or 5 stay and one from 3 goes, as 5 - 3
// reaches 2. A keep of 0 empties the cache. used never exceeds generation_, so the unsigned
// subtraction cannot wrap. Candidate lists and variable fonts are left alone.
void ShapeContext::trim_cache(size_t keep) {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (generation_ - it->second.used >= keep) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
  ++generation_;
}

// Returns null for an unknown face. A face without a weight axis gives its own font whatever the
// weight; a variable face gets one font per requested weight, which this context owns.
hb_font_t* ShapeContext::font_for(FaceId id, uint16_t weight) {
  auto index = library_->face_of(id);
  if (!index) return nullptr;
  const fonts::Face* face = library_->face(*index);
  if (!face) return nullptr;
  auto range = library_->wght(*index);
  if (!range) return face->hb_font();
  // The weight fills the low 16 bits and the id sits above it, so two pairs cannot share a key.
  // The weight is the requested one, before clamping to the axis range.
  uint64_t key = (uint64_t{id} << 16) | weight;
  auto it = variable_fonts_.find(key);
  if (it != variable_fonts_.end()) return it->second;
  hb_font_t* f = hb_font_create(face->hb_face());
  int upem = static_cast<int>(face->units_per_em);
  // With the scale set to units per em, HarfBuzz reports positions in font units, which shape_item
  // divides by the same number to get em.
  hb_font_set_scale(f, upem, upem);
  hb_variation_t var{HB_TAG('w', 'g', 'h', 't'),
                     static_cast<float>(std::clamp<uint16_t>(weight, range->first, range->second))};
  hb_font_set_variations(f, &var, 1);
  // Later calls hand out this same font, so it is frozen once its weight is set.
  hb_font_make_immutable(f);
  variable_fonts_.emplace(key, f);
  return f;
}

GlyphRasterizer& ShapeContext::rasterizer() {
  if (!rasterizer_) rasterizer_ = std::make_unique<GlyphRasterizer>(library_);
  return *rasterizer_;
}

// Lists the faces to try in order of preference, without duplicates. The result is kept for the
// context's lifetime, which relies on the library and the fallback lists not changing.
std::vector<FaceId> ShapeContext::candidates(const Attrs& a, UScriptCode script) {
  std::string key = a.family;
  // The zero byte ends the family name, so that the raw bytes after it cannot be read as part of a
  // longer name.
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(&a.weight), sizeof a.weight);
  key.push_back(static_cast<char>(a.style));
  key.push_back(static_cast<char>(a.stretch));
  key.append(reinterpret_cast<const char*>(&script), sizeof script);
  auto it = candidate_cache_.find(key);
  if (it != candidate_cache_.end()) return it->second;

  const fonts::FontDb& db = library_->db();
  std::vector<FaceId> out;
  auto add = [&](std::string_view family) {
    for (const auto& f : fallback_.forbidden) {
      if (internal::ascii_iequal(f, family)) return;
    }
    if (auto id = db.query(family, a.weight, a.style, a.stretch)) {
      if (std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
    }
  };
  // The run's own family does not go through add, so the forbidden list does not apply to a family
  // that was asked for by name.
  if (auto id = db.query(a.family, a.weight, a.style, a.stretch)) out.push_back(*id);
  // An unknown family takes the library's first face as its primary face, ahead of the fallbacks.
  if (out.empty() && !library_->entries().empty()) out.push_back(library_->entries().front().id);
  for (const auto& f : fallback_.script_fallback(script, locale_)) add(f);
  for (const auto& f : fallback_.common) add(f);
  candidate_cache_.emplace(std::move(key), out);
  return out;
}

std::shared_ptr<const ShapedItem> ShapeContext::shape_item(std::string_view text, const Attrs& a,
                                                           UScriptCode script, bool rtl) {
  // Font size and letter spacing are left out of the key on purpose: glyphs are stored in em and
  // layout applies both afterwards, so one entry serves every size. Anything new that changes the
  // shaping result must be added here.
  std::string key(text);
  key.push_back('\0');
  key.append(a.family);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(&a.weight), sizeof a.weight);
  key.push_back(static_cast<char>(a.style));
  key.push_back(static_cast<char>(a.stretch));
  key.push_back(rtl ? 'r' : 'l');
  key.append(reinterpret_cast<const char*>(&script), sizeof script);
  auto hit = cache_.find(key);
  if (hit != cache_.end()) {
    // Marks the entry as used in this generation, which keeps trim_cache from dropping it.
    hit->second.used = generation_;
    return hit->second.item;
  }

  std::vector<FaceId> cands = candidates(a, script);
  // Face per grapheme cluster, grouped into segments of one face.
  struct Segment {
    size_t start, end;
    FaceId face;
  };
  std::vector<Segment> segs;
  auto face_of = [&](FaceId id) -> const fonts::Face* {
    auto idx = library_->face_of(id);
    return idx ? library_->face(*idx) : nullptr;
  };
  const fonts::Face* primary = cands.empty() ? nullptr : face_of(cands.front());
  bool all_primary = false;
  // Shortcut for the common case: ASCII text that the first face fully covers needs no search per
  // cluster. Control characters are not checked, as they are replaced after shaping.
  if (primary && utf8::is_ascii(text)) {
    all_primary = true;
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c != 0x7F && !primary->covers(c)) {
        all_primary = false;
        break;
      }
    }
  }
  if (all_primary || cands.size() <= 1) {
    segs.push_back({0, text.size(), cands.empty() ? FaceId{0} : cands.front()});
  } else {
    for (size_t i = 0; i < text.size();) {
      // A cluster is assigned as a whole, so a base character and its marks do not end up in
      // different faces.
      size_t e = grapheme_end(text, i);
      std::string_view cl = text.substr(i, e - i);
      FaceId pick = cands.front();
      for (FaceId id : cands) {
        const fonts::Face* f = face_of(id);
        if (f && covers_cluster(*f, cl)) {
          pick = id;
          break;
        }
      }
      // Neighbours with the same face are joined because kerning and ligatures do not reach across
      // separate HarfBuzz calls.
      if (!segs.empty() && segs.back().face == pick) {
        segs.back().end = e;
      } else {
        segs.push_back({i, e, pick});
      }
      i = e;
    }
  }

  auto item = std::make_shared<ShapedItem>();
  hb_language_t lang = hb_language_from_string(locale_.c_str(), -1);
  std::vector<std::vector<ShapedGlyph>> per_seg(segs.size());
  for (size_t s = 0; s < segs.size(); ++s) {
    const Segment& seg = segs[s];
    hb_font_t* font = font_for(seg.face, a.weight);
    if (!font) continue;
    double upem = hb_face_get_upem(hb_font_get_face(font));
    hb_buffer_clear_contents(buffer_);
    // Passing the whole item with a segment range lets HarfBuzz see the text on both sides, which
    // Arabic joining needs. It also makes cluster values offsets into the item, not into the
    // segment.
    hb_buffer_add_utf8(buffer_, text.data(), static_cast<int>(text.size()),
                       static_cast<unsigned>(seg.start), static_cast<int>(seg.end - seg.start));
    hb_buffer_set_direction(buffer_, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer_, hb_script_of(script));
    hb_buffer_set_language(buffer_, lang);
    hb_shape(font, buffer_, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
    auto& out = per_seg[s];
    out.reserve(n);
    // Control characters and line separators have no glyph of their own in most faces: they
    // show as nothing (a tab advances like four spaces) instead of the missing-glyph box.
    hb_codepoint_t space = 0;
    bool has_space = hb_font_get_nominal_glyph(font, ' ', &space);
    double space_advance = has_space ? hb_font_get_glyph_h_advance(font, space) / upem : 0;
    for (unsigned k = 0; k < n; ++k) {
      // The first character of the glyph's cluster decides whether it is treated as a control. If
      // the face has no space glyph, the glyph stays as HarfBuzz produced it.
      char32_t c = info[k].cluster < text.size() ? utf8::decode(text, info[k].cluster).c : 0;
      bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
      if (control && has_space) {
        info[k].codepoint = space;
        pos[k].x_advance = 0;
        pos[k].x_offset = pos[k].y_offset = 0;
        if (c == '\t')
          pos[k].x_advance = static_cast<hb_position_t>(std::lround(space_advance * 4 * upem));
      }
      // The glyph id is capped to fit its 16-bit field. The cluster end is 0 for now, since it can
      // only be found once all segments are shaped.
      out.push_back(ShapedGlyph{
          seg.face, static_cast<uint16_t>(std::min<hb_codepoint_t>(info[k].codepoint, 0xFFFF)),
          info[k].cluster, 0, pos[k].x_advance / upem, pos[k].x_offset / upem,
          pos[k].y_offset / upem});
    }
  }
  // Each segment's glyphs are already in visual order, but the segments were collected in logical
  // order. For right-to-left text the last segment must come first.
  if (rtl) std::reverse(per_seg.begin(), per_seg.end());
  for (auto& v : per_seg) item->glyphs.insert(item->glyphs.end(), v.begin(), v.end());
  // Cluster ends: the next larger cluster start, or the item's end.
  std::vector<uint32_t> starts;
  // With cluster starts 0, 2 and 5 in a text of 7 bytes, the glyphs of cluster 2 end at 5 and
  // those of cluster 5 end at 7. Sorting is needed because right-to-left glyphs come with
  // descending clusters.
  starts.reserve(item->glyphs.size());
  for (const auto& g : item->glyphs) starts.push_back(g.cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (auto& g : item->glyphs) {
    auto it = std::upper_bound(starts.begin(), starts.end(), g.cluster);
    g.cluster_end = it == starts.end() ? static_cast<uint32_t>(text.size()) : *it;
  }
  cache_.emplace(std::move(key), CacheEntry{item, generation_});
  return item;
}

std::vector<std::pair<size_t, bool>> ShapeContext::line_breaks(std::string_view p) {
  std::vector<std::pair<size_t, bool>> out;
  if (!line_breaker_) return out;
  UErrorCode err = U_ZERO_ERROR;
  // Reading the UTF-8 directly makes ICU report byte offsets, so no mapping from UTF-16 is needed
  // as in bidi_levels.
  UText* ut = utext_openUTF8(nullptr, p.data(), static_cast<int64_t>(p.size()), &err);
  ubrk_setUText(line_breaker_, ut, &err);
  if (U_SUCCESS(err)) {
    for (int32_t b = ubrk_first(line_breaker_); b != UBRK_DONE; b = ubrk_next(line_breaker_)) {
      // The iterator starts by reporting position 0, where no line can end.
      if (b <= 0) continue;
      const int32_t status = ubrk_getRuleStatus(line_breaker_);
      out.emplace_back(static_cast<size_t>(b),
                       status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT);
    }
  }
  utext_close(ut);
  return out;
}

const BufferLayout& ShapeContext::layout(const LayoutRequest& req) {
  BufferLayout& out = out_;
  out.lines.clear();
  out.glyphs.clear();
  static const Attrs FALLBACK_ATTRS{};
  const Attrs& defaults = req.defaults ? *req.defaults : FALLBACK_ATTRS;
  std::string_view text = req.text;
  // An infinite, NaN, zero or negative width turns wrapping off, and alignment with it.
  bool wrap = req.wrap == Wrap::WordOrGlyph && std::isfinite(req.width) && req.width > 0;
  double width = wrap ? req.width : 0;

  // The run covering a text offset (runs are ordered and cover the text).
  auto run_at = [&](size_t pos) -> const Attrs* {
    // Finds the first run that ends after pos, which requires the runs to be sorted. With a single
    // run 0 to 5, position 5 finds none, and the check of the previous run lets an empty last line
    // keep that run's style.
    auto it = std::upper_bound(req.runs.begin(), req.runs.end(), pos,
                               [](size_t v, const AttrsRun& r) { return v < r.end; });
    if (it != req.runs.end() && it->start <= pos) return &it->attrs;
    if (it != req.runs.begin() && std::prev(it)->end == pos) return &std::prev(it)->attrs;
    return nullptr;
  };

  std::vector<Paragraph> paras = split_paragraphs(text);
  std::vector<uint8_t> levels;
  for (size_t pi = 0; pi < paras.size(); ++pi) {
    const Paragraph& para = paras[pi];
    std::string_view p = text.substr(para.start, para.end - para.start);
    if (p.empty()) {
      const Attrs* a = run_at(para.start);
      out.lines.push_back(VisualLine{pi, false, (a ? a : &defaults)->line_height, 0,
                                     out.glyphs.size(), out.glyphs.size()});
      continue;
    }
    uint8_t para_level = bidi_levels(p, levels);
    bool rtl_para = para_level % 2 == 1;

    // Items.
    std::vector<Item> items;
    // Looks ahead for the first character with a script of its own, so that leading punctuation
    // joins it: "(abc" becomes one Latin item, not two.
    UScriptCode current = USCRIPT_COMMON;
    for (size_t i = 0; i < p.size();) {
      auto [c, n] = utf8::decode(p, i);
      UScriptCode s = script_of(c);
      if (!weak_script(s)) {
        current = s;
        break;
      }
      i += n;
    }
    const Attrs* run_attrs = nullptr;
    size_t run_end = 0;
    for (size_t i = 0; i < p.size();) {
      auto [c, n] = utf8::decode(p, i);
      size_t abs = para.start + i;
      // The run is looked up again only when the position passes run_end. In a gap between runs
      // the defaults apply up to the start of the next run.
      if (!run_attrs || abs >= run_end) {
        auto it = std::upper_bound(req.runs.begin(), req.runs.end(), abs,
                                   [](size_t v, const AttrsRun& r) { return v < r.end; });
        if (it != req.runs.end() && it->start <= abs) {
          run_attrs = &it->attrs;
          run_end = it->end;
        } else {
          run_attrs = &defaults;
          run_end = it != req.runs.end() ? it->start : text.size();
        }
      }
      UScriptCode s = script_of(c);
      if (!weak_script(s)) current = s;
      uint8_t lv = levels[i];
      // Runs are compared by address, so two adjacent runs with equal attributes still make
      // separate items.
      if (items.empty() || items.back().attrs != run_attrs || items.back().level != lv ||
          items.back().script != current) {
        items.push_back(Item{i, i + n, run_attrs, lv, current, nullptr, {}});
      } else {
        items.back().end = i + n;
      }
      i += n;
    }

    // Shape items and gather clusters in logical order.
    std::vector<Cluster>& clusters = clusters_;
    clusters.clear();
    for (size_t k = 0; k < items.size(); ++k) {
      Item& it = items[k];
      bool rtl = it.level % 2 == 1;
      it.shaped = shape_item(p.substr(it.start, it.end - it.start), *it.attrs, it.script, rtl);
      const auto& gl = it.shaped->glyphs;
      double size = it.attrs->font_size;
      double spacing = it.attrs->letter_spacing ? *it.attrs->letter_spacing * size : 0;
      it.advance.resize(gl.size());
      std::vector<Cluster> local;
      for (size_t g = 0; g < gl.size(); ++g) {
        it.advance[g] = gl[g].advance * size;
        // Glyphs of one cluster are adjacent, so a change of cluster marks its last glyph. A
        // letter with a separate mark glyph thus gets the spacing once: 0.05 at size 16 adds 0.8.
        bool last_of_cluster = g + 1 == gl.size() || gl[g + 1].cluster != gl[g].cluster;
        if (last_of_cluster) it.advance[g] += spacing;
        size_t cs = it.start + gl[g].cluster, ce = it.start + gl[g].cluster_end;
        if (!local.empty() && local.back().start == cs) {
          local.back().glyph_end = g + 1;
          local.back().width += it.advance[g];
        } else {
          local.push_back(
              Cluster{cs, ce, k, g, g + 1, it.advance[g], hangs(p.substr(cs, ce - cs))});
        }
      }
      // Right-to-left glyphs come last cluster first. Reversing restores ascending starts, which
      // the binary search in cluster_at needs; the glyph ranges still index the item's visual
      // list.
      if (rtl) std::reverse(local.begin(), local.end());
      clusters.insert(clusters.end(), local.begin(), local.end());
    }

    // Break opportunities at cluster starts.
    std::vector<uint8_t>& brk = breaks_;  // 1 soft, 2 hard, before cluster k
    // The extra entry stands for the end of the paragraph, so brk[k + 1] is valid for the last
    // cluster too.
    brk.assign(clusters.size() + 1, 0);
    auto cluster_at = [&](size_t off) {
      auto it = std::lower_bound(clusters.begin(), clusters.end(), off,
                                 [](const Cluster& c, size_t v) { return c.start < v; });
      return static_cast<size_t>(it - clusters.begin());
    };
    if (wrap && line_breaker_) {
      for (const auto& [b, hard] : line_breaks(p)) {
        size_t k = cluster_at(b);
        // A break inside a cluster, for example within a ligature, is dropped because the
        // cluster's glyphs cannot be divided.
        if (k < clusters.size() && clusters[k].start != b) continue;
        brk[k] = std::max<uint8_t>(brk[k], hard ? 2 : 1);
      }
    } else {
      for (size_t k = 0; k < clusters.size(); ++k) {
        char32_t c = utf8::decode(p, clusters[k].start).c;
        // The break comes after the separator, so the separator stays on the line it ends.
        if (c == 0x0B || c == 0x0C || c == 0x2028) brk[k + 1] = 2;
      }
    }

    // Greedy line filling over words (clusters between break opportunities).
    std::vector<LineSpan> spans;
    size_t line_start = 0;
    double cur = 0;
    bool line_empty = true;
    size_t a = 0;
    while (a < clusters.size()) {
      size_t b = a + 1;
      while (b < clusters.size() && brk[b] == 0) ++b;
      // Only the content must fit; the white space after it may overrun. At width 50, words of 20
      // with spaces of 5 go: 25 + 20 fits and cur becomes 50, then 50 + 20 is too wide and the
      // third word starts a new line.
      size_t content_end = b;
      while (content_end > a && clusters[content_end - 1].ws) --content_end;
      double content_w = 0, trail_w = 0;
      for (size_t k = a; k < content_end; ++k) content_w += clusters[k].width;
      for (size_t k = content_end; k < b; ++k) trail_w += clusters[k].width;
      if (wrap && !line_empty && cur + content_w > width + EPS) {
        spans.push_back({line_start, a, true});
        line_start = a;
        cur = 0;
        line_empty = true;
      }
      // Reached only at the start of a line, so an overlong word first moves to a line of its own.
      // At width 50, clusters of 20 break before the third. The line_empty test accepts the first
      // cluster even if it is too wide, so each line makes progress.
      if (wrap && line_empty && content_w > width + EPS) {
        for (size_t k = a; k < content_end; ++k) {
          if (!line_empty && cur + clusters[k].width > width + EPS) {
            spans.push_back({line_start, k, true});
            line_start = k;
            cur = 0;
          }
          cur += clusters[k].width;
          line_empty = false;
        }
        cur += trail_w;
        line_empty = line_empty && content_end == b;
      } else {
        cur += content_w + trail_w;
        line_empty = false;
      }
      if (brk[b] == 2) {
        // Not soft: white space before a mandatory break counts in the line's width, and
        // justification leaves the line unstretched.
        spans.push_back({line_start, b, false});
        line_start = b;
        cur = 0;
        line_empty = true;
      }
      a = b;
    }
    // The rest of the paragraph; after a final mandatory break, an empty line of its own.
    if (line_start < clusters.size() || spans.empty() || brk[clusters.size()] == 2) {
      spans.push_back({line_start, clusters.size(), false});
    }

    // Assemble each line in visual order.
    for (size_t li = 0; li < spans.size(); ++li) {
      const LineSpan& ls = spans[li];
      VisualLine line;
      line.paragraph = pi;
      line.rtl = rtl_para;
      line.first_glyph = line.end_glyph = out.glyphs.size();
      // A line without clusters has no glyphs to take a height from, so the run at its position
      // decides.
      if (ls.c0 == ls.c1) {
        const Attrs* at =
            run_at(para.start + (ls.c0 < clusters.size() ? clusters[ls.c0].start : p.size()));
        line.line_height = (at ? at : &defaults)->line_height;
        out.lines.push_back(std::move(line));
        continue;
      }
      // The white space ending the line takes the paragraph's level (the bidi rule for line
      // ends), so it lands at the line's visual end, where the hanging width below assumes it is,
      // and not inside a run of the other direction.
      size_t trailing = ls.c1;
      while (trailing > ls.c0 && clusters[trailing - 1].ws) --trailing;
      // Pieces: one per item touched (split where the trailing white space starts), with its
      // glyph range and bidi level.
      struct Piece {
        size_t item, g0, g1;
        uint8_t level;
      };
      std::vector<Piece> pieces;
      for (size_t k = ls.c0; k < ls.c1; ++k) {
        const Cluster& c = clusters[k];
        const uint8_t level = k >= trailing ? para_level : items[c.item].level;
        if (!pieces.empty() && pieces.back().item == c.item && pieces.back().level == level) {
          // In a right-to-left item, later clusters have lower glyph indexes, so the range has to
          // grow at both ends.
          pieces.back().g0 = std::min(pieces.back().g0, c.glyph_begin);
          pieces.back().g1 = std::max(pieces.back().g1, c.glyph_end);
        } else {
          pieces.push_back({c.item, c.glyph_begin, c.glyph_end, level});
        }
      }
      std::vector<size_t> order(pieces.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      // When all levels are 0, logical order is already visual order and ICU is not needed.
      bool mixed =
          std::any_of(pieces.begin(), pieces.end(), [&](const Piece& pc) { return pc.level != 0; });
      if (mixed) {
        std::vector<UBiDiLevel> lv(pieces.size());
        for (size_t k = 0; k < pieces.size(); ++k) lv[k] = pieces[k].level;
        std::vector<int32_t> map(pieces.size());
        // map gives the logical index for each visual position. Levels {0,1,1,0} give {0,2,1,3}:
        // the two right-to-left pieces swap places.
        ubidi_reorderVisual(lv.data(), static_cast<int32_t>(lv.size()), map.data());
        for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<size_t>(map[k]);
      }
      double hang = 0;
      size_t content_end = ls.c1;
      if (ls.soft) {
        while (content_end > ls.c0 && clusters[content_end - 1].ws) {
          --content_end;
          hang += clusters[content_end].width;
        }
      }
      double pen = 0;
      double lh = 0;
      for (size_t oi : order) {
        const Piece& pc = pieces[oi];
        const Item& it = items[pc.item];
        lh = std::max(lh, it.attrs->line_height);
        for (size_t g = pc.g0; g < pc.g1; ++g) {
          const ShapedGlyph& sg = it.shaped->glyphs[g];
          LayoutGlyph lg;
          lg.start = it.start + sg.cluster;
          lg.end = it.start + sg.cluster_end;
          lg.font_size = it.attrs->font_size;
          lg.weight = it.attrs->weight;
          lg.font_id = sg.face;
          lg.glyph_id = sg.glyph_id;
          lg.x = pen;
          lg.w = it.advance[g];
          // Offsets stay in em, unlike x and w, which are already scaled by the font size.
          lg.x_offset = sg.x_offset;
          lg.y_offset = sg.y_offset;
          lg.level = pc.level;
          lg.metadata = it.attrs->metadata;
          pen += lg.w;
          out.glyphs.push_back(lg);
        }
      }
      line.end_glyph = out.glyphs.size();
      std::span<LayoutGlyph> line_glyphs(out.glyphs.data() + line.first_glyph,
                                         line.end_glyph - line.first_glyph);
      line.width = pen - hang;
      line.line_height = lh;
      // In a right-to-left line the hanging space is leftmost. With a hang of 4 the content would
      // start at 4; the move puts the space at -4 and the content at 0, where alignment expects
      // it.
      if (rtl_para && hang > 0) {
        for (auto& g : line_glyphs) g.x -= hang;
      }
      if (wrap) {
        double shift = 0;
        switch (req.align) {
          case Align::Left:
            break;
          case Align::Center:
            // Negative when a single cluster is wider than the width, so such a line sticks out on
            // both sides.
            shift = (width - line.width) * 0.5;
            break;
          case Align::Right:
            shift = width - line.width;
            break;
          case Align::Justified: {
            size_t spaces = 0;
            // Counts inner spaces only. On a soft line content_end excludes the hanging ones,
            // which must take no share of the missing width.
            for (size_t k = ls.c0; k < content_end; ++k) spaces += clusters[k].ws ? 1 : 0;
            if (ls.soft && spaces > 0 && width > line.width) {
              // A line of 180 in a width of 200 with 4 inner spaces gets 5 extra per space. The
              // amount is added after a space's glyph has been placed, so the gap opens behind it
              // in visual order.
              double per = (width - line.width) / static_cast<double>(spaces);
              std::vector<size_t> credited;
              double acc = 0;
              for (auto& g : line_glyphs) {
                g.x += acc;
                size_t k = cluster_at(g.start);
                // g.start is a cluster start, so cluster_at finds that glyph's own cluster. The
                // credited list keeps a white-space cluster with several glyphs from widening the
                // line twice.
                if (k < content_end && k >= ls.c0 && clusters[k].ws &&
                    std::find(credited.begin(), credited.end(), k) == credited.end()) {
                  credited.push_back(k);
                  acc += per;
                }
              }
              line.width = width;
            } else if (rtl_para) {
              shift = width - line.width;
            }
            break;
          }
        }
        if (shift != 0) {
          for (auto& g : line_glyphs) g.x += shift;
        }
      }
      out.lines.push_back(std::move(line));
    }
  }
  return out;
}

}  // namespace pelm::text::shape
