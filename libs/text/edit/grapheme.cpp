/*
 * Finds the end of one grapheme cluster by reading characters forward until a pair may not be
 * joined. props_of() fetches the properties the rules need, and grapheme_end() tests the rules in
 * order for each neighbouring pair. Rules that look further back than one character are answered
 * from a few running flags, so the scan has to begin at a cluster boundary.
 */
#include "text/edit/grapheme.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "text/edit/utf8.h"

namespace pelm::text {
namespace {

enum class Incb : uint8_t { None, Consonant, Linker, Extend };

struct Props {
  int gcb = U_GCB_OTHER;
  bool pict = false;
  Incb incb = Incb::None;
};

bool conjunct_script(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  UScriptCode sc = uscript_getScript(static_cast<UChar32>(c), &err);
  return sc == USCRIPT_BENGALI || sc == USCRIPT_DEVANAGARI || sc == USCRIPT_GUJARATI ||
         sc == USCRIPT_MALAYALAM || sc == USCRIPT_ORIYA || sc == USCRIPT_TELUGU;
}

Props props_of(char32_t c) {
  Props p;
  // ASCII is settled without asking ICU; only the control characters differ from the defaults.
  if (c < 0x80) {
    if (c == '\r')
      p.gcb = U_GCB_CR;
    else if (c == '\n')
      p.gcb = U_GCB_LF;
    else if (c < 0x20 || c == 0x7F)
      p.gcb = U_GCB_CONTROL;
    return p;
  }
  auto uc = static_cast<UChar32>(c);
  p.gcb = u_getIntPropertyValue(uc, UCHAR_GRAPHEME_CLUSTER_BREAK);
  p.pict = u_hasBinaryProperty(uc, UCHAR_EXTENDED_PICTOGRAPHIC);
  // Indic_Conjunct_Break, derived from the Indic syllabic category of the six scripts the rule
  // covers (the property itself is newer than the installed ICU).
  int isc = u_getIntPropertyValue(uc, UCHAR_INDIC_SYLLABIC_CATEGORY);
  if ((isc == U_INSC_VIRAMA || isc == U_INSC_CONSONANT) && conjunct_script(c)) {
    p.incb = isc == U_INSC_VIRAMA ? Incb::Linker : Incb::Consonant;
  } else if (c == 0x200D || (p.gcb == U_GCB_EXTEND && u_getCombiningClass(uc) != 0)) {
    p.incb = Incb::Extend;
  }
  return p;
}

bool is_control(int gcb) {
  return gcb == U_GCB_CONTROL || gcb == U_GCB_CR || gcb == U_GCB_LF;
}

}  // namespace

size_t grapheme_end(std::string_view s, size_t start) {
  if (start >= s.size()) return start;
  auto [c0, n0] = utf8::decode(s, start);
  size_t pos = start + n0;
  // Shortcut for plain ASCII: a character followed by another ASCII character or the end is a
  // cluster by itself. '\r' is left out because a '\n' may join it.
  if (c0 < 0x80 && c0 != '\r' && (pos >= s.size() || static_cast<unsigned char>(s[pos]) < 0x80))
    return pos;

  Props p0 = props_of(c0);
  // Counts the regional indicators in a row up to p0. An odd count lets one more join, so of three
  // in a row the first two form a cluster and the third starts a new one.
  size_t ri = p0.gcb == U_GCB_REGIONAL_INDICATOR ? 1 : 0;
  bool pict_seq = p0.pict;                 // ExtPict Extend* so far
  bool zwj_after_pict = false;             // ... followed by ZWJ
  bool cons = p0.incb == Incb::Consonant;  // Consonant [Extend Linker]* so far
  bool linker = false;                     // ... with a Linker in it

  while (pos < s.size()) {
    auto [c1, n1] = utf8::decode(s, pos);
    // CR LF is the only ASCII pair that joins, so other pairs end here without a property lookup.
    if (c1 < 0x80 && c0 < 0x80 && c0 != '\r') return pos;
    Props p1 = props_of(c1);
    bool join;
    // The first matching rule decides, so the order counts: controls must break before the later
    // rules can attach a mark to them.
    if (p0.gcb == U_GCB_CR && p1.gcb == U_GCB_LF)
      join = true;  // GB3
    else if (is_control(p0.gcb) || is_control(p1.gcb))
      join = false;  // GB4, GB5
    else if (p0.gcb == U_GCB_L &&
             (p1.gcb == U_GCB_L || p1.gcb == U_GCB_V || p1.gcb == U_GCB_LV || p1.gcb == U_GCB_LVT))
      join = true;  // GB6
    else if ((p0.gcb == U_GCB_LV || p0.gcb == U_GCB_V) && (p1.gcb == U_GCB_V || p1.gcb == U_GCB_T))
      join = true;  // GB7
    else if ((p0.gcb == U_GCB_LVT || p0.gcb == U_GCB_T) && p1.gcb == U_GCB_T)
      join = true;  // GB8
    else if (p1.gcb == U_GCB_EXTEND || p1.gcb == U_GCB_ZWJ)
      join = true;  // GB9
    else if (p1.gcb == U_GCB_SPACING_MARK)
      join = true;  // GB9a
    else if (p0.gcb == U_GCB_PREPEND)
      join = true;  // GB9b
    else if (p1.incb == Incb::Consonant && cons && linker)
      join = true;  // GB9c
    else if (p1.pict && zwj_after_pict)
      join = true;  // GB11
    else if (p0.gcb == U_GCB_REGIONAL_INDICATOR && p1.gcb == U_GCB_REGIONAL_INDICATOR &&
             ri % 2 == 1)
      join = true;  // GB12, GB13
    else
      join = false;  // GB999
    if (!join) return pos;

    // The flags are brought up to date only after a join, and from here on describe the cluster
    // including c1.
    ri = p1.gcb == U_GCB_REGIONAL_INDICATOR ? ri + 1 : 0;
    if (p1.pict) {
      pict_seq = true;
      zwj_after_pict = false;
    } else if (p1.gcb == U_GCB_ZWJ) {
      zwj_after_pict = pict_seq;
      pict_seq = false;
    } else if (p1.gcb == U_GCB_EXTEND) {
      // pict_seq is left as it was, so a pictograph, a modifier and then a ZWJ can still join the
      // next pictograph.
      zwj_after_pict = false;
    } else {
      pict_seq = false;
      zwj_after_pict = false;
    }
    // A new consonant starts the count afresh: another linker is needed before the next consonant
    // can join. Extending characters in between change neither flag.
    if (p1.incb == Incb::Consonant) {
      cons = true;
      linker = false;
    } else if (cons && p1.incb == Incb::Linker) {
      linker = true;
    } else if (!(cons && p1.incb == Incb::Extend)) {
      cons = false;
      linker = false;
    }
    c0 = c1;
    p0 = p1;
    pos += n1;
  }
  return pos;
}

}  // namespace pelm::text
