/*
 * Cuts attribute runs so that emoji, and characters no face covers, get a font family of their
 * own. split_emoji_runs walks each non-ASCII run by grapheme cluster, asks grapheme_class for its
 * class, and emits a piece whenever the class changes. override_attrs then swaps the family for
 * the emoji and last-resort pieces. The pieces keep the order of the input runs and cover the same
 * bytes.
 */
#include "text/layout/emoji_runs.h"

#include "text/edit/grapheme.h"
#include "text/edit/segment.h"
#include "text/edit/utf8.h"

namespace pelm::text {

bool emoji_presentation(char32_t c) {
  struct R {
    char32_t lo, hi;
  };
  // The ranges must stay sorted and apart, because the scan stops at the first one that starts
  // above c. For 0x2764 it passes 0x2757 and ends at 0x2795 with false.
  static constexpr R SET[] = {
      {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
      {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
      {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
      {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
      {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
      {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
      {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
      {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
      {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
      {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
      {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F},
      {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7F0}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
  };
  if (c < SET[0].lo) return false;
  for (const auto& r : SET) {
    if (c < r.lo) return false;
    if (c <= r.hi) return true;
  }
  return false;
}

shape::Attrs override_attrs(const shape::Attrs& attrs, GraphemeClass kind,
                            const std::optional<std::string>& emoji,
                            const std::optional<std::string>& last_resort) {
  shape::Attrs out = attrs;
  const std::optional<std::string>* family = nullptr;
  // A class without a configured family leaves the pointer null, so the attributes come back
  // unchanged.
  if (kind == GraphemeClass::Emoji && emoji) family = &emoji;
  if (kind == GraphemeClass::LastResort && last_resort) family = &last_resort;
  if (family) {
    // The first star follows the pointer and the second opens the optional, which the tests above
    // have shown to be set.
    out.family = **family;
    out.weight = 400;
    out.style = fonts::FontStyle::Normal;
  }
  return out;
}

namespace {

GraphemeClass text_test(const fonts::Fonts& fonts, char32_t c) {
  if (!fonts.lib().last_resort()) return GraphemeClass::Keep;
  // Control characters and white space stay with their run even when no face covers them, so they
  // never show as last-resort glyphs.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c)) return GraphemeClass::Keep;
  return fonts.covers(c) ? GraphemeClass::Keep : GraphemeClass::LastResort;
}

}  // namespace

GraphemeClass grapheme_class(const fonts::Fonts& fonts, std::string_view g) {
  if (g.empty()) return GraphemeClass::Keep;
  // Only a lone ASCII byte leaves early. A keycap sequence also begins with an ASCII character but
  // is longer, so it goes on to the full test.
  if (g.size() == 1 && static_cast<unsigned char>(g[0]) < 0x80) return GraphemeClass::Keep;
  char32_t first = utf8::decode(g, 0).c;
  if (!fonts.lib().emoji()) return text_test(fonts, first);
  bool text_sel = false, emoji_sel = false, tone = false, zwj = false, any_presentation = false;
  for (size_t i = 0; i < g.size();) {
    auto [c, n] = utf8::decode(g, i);
    text_sel = text_sel || c == 0xFE0E;
    emoji_sel = emoji_sel || c == 0xFE0F || c == 0x20E3;
    tone = tone || (c >= 0x1F3FB && c <= 0x1F3FF);
    zwj = zwj || c == 0x200D;
    any_presentation = any_presentation || emoji_presentation(c);
    i += n;
  }
  // The text selector U+FE0E is tested before the emoji signs, so it overrides them for the whole
  // cluster.
  if (text_sel) return text_test(fonts, first);
  // A skin tone, a keycap mark or the emoji selector anywhere in the cluster is enough, and so is
  // a leading regional indicator, as in flags. A joiner counts only together with a character from
  // the set.
  if (emoji_sel || tone || emoji_presentation(first) || (first >= 0x1F1E6 && first <= 0x1F1FF) ||
      (zwj && any_presentation))
    return GraphemeClass::Emoji;
  return text_test(fonts, first);
}

std::vector<shape::AttrsRun> split_emoji_runs(const fonts::Fonts& fonts, std::string_view text,
                                              std::vector<shape::AttrsRun> runs) {
  const auto& emoji = fonts.lib().emoji();
  const auto& last_resort = fonts.lib().last_resort();
  if (!fonts.is_system() || (!emoji && !last_resort) || utf8::is_ascii(text)) return runs;
  std::vector<shape::AttrsRun> out;
  out.reserve(runs.size());
  for (auto& run : runs) {
    // Run offsets are bytes into text, and run.start must not lie past its end, or substr throws.
    std::string_view piece = text.substr(run.start, run.end - run.start);
    if (utf8::is_ascii(piece)) {
      out.push_back(std::move(run));
      continue;
    }
    GraphemeClass current = GraphemeClass::Keep;
    size_t piece_start = 0;
    // Reads current and piece_start by reference, so it must run before they are updated. The
    // length test drops the empty piece that arises when a run opens with an emoji.
    auto emit = [&](size_t end) {
      if (end > piece_start) {
        out.push_back({run.start + piece_start, run.start + end,
                       override_attrs(run.attrs, current, emoji, last_resort)});
      }
    };
    for (size_t i = 0; i < piece.size();) {
      size_t e = grapheme_end(piece, i);
      GraphemeClass k = grapheme_class(fonts, piece.substr(i, e - i));
      if (k != current) {
        emit(i);
        piece_start = i;
        current = k;
      }
      i = e;
    }
    // The last piece has no class change after it, so it is closed here.
    emit(piece.size());
  }
  return out;
}

}  // namespace pelm::text
