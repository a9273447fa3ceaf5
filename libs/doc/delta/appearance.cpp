/*
 * Decides sameness in stages of rising cost. For elements, `quick_different` first looks for a
 * plain mismatch, then `FieldWalk` visits the fields and stops at the first whose encodings
 * differ. Only if some field was unequal by value yet equal in bytes are payloads built and handed
 * to `same_appearance`, which walks them the same way and ends with whole encodings. The element
 * walk encodes into the thread's scratch pair, the payload walk into local buffers. The pair has
 * one holder at a time, so each take needs a give-back before the next.
 */
#include "doc/delta/appearance.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pelm::doc::delta {

Bytes appearance(const ElementPayload& p) {
  Bytes out;
  enc_appearance(p, out);
  return out;
}

namespace detail {
namespace {
struct Scratch {
  Bytes a;
  Bytes b;
  bool busy = false;
};
// One per thread, so comparisons on different threads need no lock.
thread_local Scratch SCRATCH;
}  // namespace

std::pair<Bytes*, Bytes*> take_scratch() {
  // A nested take would clear buffers the outer comparison is still reading and could turn its
  // answer wrong unnoticed, hence the abort.
  if (SCRATCH.busy) {
    std::fputs("delta: appearance scratch buffers used re-entrantly\n", stderr);
    std::abort();
  }
  SCRATCH.busy = true;
  SCRATCH.a.clear();
  SCRATCH.b.clear();
  return {&SCRATCH.a, &SCRATCH.b};
}

// Lowers only the flag; the next take empties the buffers. Pointers from the earlier take must not
// be used after this.
void give_back_scratch() {
  SCRATCH.busy = false;
}
}  // namespace detail

namespace {

// One step of the field walk: equal values go on; differing values are encoded, and a difference
// in bytes decides. Returns false when the answer is "different".
class FieldWalk {
 public:
  explicit FieldWalk(bool scratch) : scratch_(scratch) {}

  template <class T>
  bool field(const T& a, const T& b) {
    if (same(a, b)) return true;
    if (!encodings_equal(a, b)) return false;
    // Unequal values with equal bytes do not count as a difference, but they are remembered so
    // that the caller confirms with a fuller comparison.
    noted_ = true;
    return true;
  }
  bool noted() const { return noted_; }

 private:
  template <class T>
  bool encodings_equal(const T& a, const T& b) {
    if (scratch_) return same_encoding(a, b);
    Bytes x, y;
    enc(x, a);
    enc(y, b);
    return x == y;
  }

  bool scratch_;
  bool noted_ = false;
};

}  // namespace

bool same_appearance(const ElementPayload& a, const ElementPayload& b) {
  FieldWalk w(/*scratch=*/false);
  // `&&` stops at the first differing field, so the fields after it are neither compared nor
  // encoded.
  const bool equal =
      w.field(a.kind, b.kind) && w.field(a.corner_radius, b.corner_radius) &&
      w.field(a.opacity, b.opacity) && w.field(a.blend, b.blend) && w.field(a.flags, b.flags) &&
      w.field(a.fills, b.fills) && w.field(a.strokes, b.strokes) && w.field(a.effects, b.effects) &&
      w.field(a.spans, b.spans) && w.field(a.images, b.images) && w.field(a.extra, b.extra) &&
      w.field(a.arc, b.arc) && w.field(a.ratio, b.ratio) && w.field(a.caps, b.caps) &&
      w.field(a.skew, b.skew) && w.field(a.path_data, b.path_data) &&
      w.field(a.text_box, b.text_box);
  if (!equal) return false;
  // Nothing noted means each pair was equal by value, so no encoding is needed.
  if (!w.noted()) return true;
  return appearance(a) == appearance(b);
}

namespace {

// Answers "different" without encoding anything when the text, the kind or the fill stack
// plainly differs.
bool quick_different(const Element& a, const Element& b) {
  if (a.kind.index() != b.kind.index()) return true;
  if (const auto* ta = a.kind.get_if<ElementKind::Text>()) {
    // Not null when `ta` is set, because the kind indexes were found equal above.
    const auto* tb = b.kind.get_if<ElementKind::Text>();
    if (ta->style->content != tb->style->content) return true;
  }
  if (a.fills.size() != b.fills.size()) return true;
  for (size_t i = 0; i < a.fills.size(); ++i) {
    const FillLayer& fa = a.fills[i];
    const FillLayer& fb = b.fills[i];
    if (fa.id != fb.id || fa.alias != fb.alias || fa.off != fb.off || fa.blend != fb.blend ||
        fa.paint.index() != fb.paint.index())
      return true;
    const auto* sa = fa.paint.get_if<Paint::Solid>();
    if (!sa) continue;
    const auto* ha = sa->color.get_if<ColorSpec::Hex>();
    // The equal paint indexes make the `Solid` lookup valid, but the color specs may still be of
    // different kinds. With a hex on one side only, the pair is left to the field walk.
    const auto* hb = fb.paint.get_if<Paint::Solid>()->color.get_if<ColorSpec::Hex>();
    if (ha && hb && ha->color != hb->color) return true;
  }
  // Means "not settled", not "same": strokes, effects and much else have not been looked at.
  return false;
}

}  // namespace

bool same_element_appearance(const Element& a, const Element& b) {
  if (&a == &b) return true;
  if (quick_different(a, b)) return false;
  FieldWalk w(/*scratch=*/true);
  const bool equal =
      w.field(a.kind, b.kind) && w.field(a.radius, b.radius) && w.field(a.opacity, b.opacity) &&
      w.field(a.blend, b.blend) && w.field(a.flags, b.flags) && w.field(a.fills, b.fills) &&
      w.field(a.strokes, b.strokes) && w.field(a.effects, b.effects) && w.field(a.spans, b.spans) &&
      w.field(a.rare->raw_props, b.rare->raw_props) && w.field(a.rare->arc, b.rare->arc) && w.field(a.rare->ratio, b.rare->ratio) &&
      w.field(a.rare->caps, b.rare->caps) && w.field(a.rare->skew, b.rare->skew) && w.field(a.rare->path, b.rare->path);
  if (!equal) return false;
  // The text boxes, compared part by part in place (a box built as a copy would allocate for a
  // size that keeps its last extent); the kinds compared above are both texts or both not.
  const bool text_a = a.kind.is<ElementKind::Text>();
  if (text_a != b.kind.is<ElementKind::Text>()) return false;
  if (text_a) {
    // Separates an empty fill stack that was never given from one whose "f" key is present. Two
    // texts with no fills pass the fills comparison, but if only one lists "f", `fa` and `fb`
    // differ and so do the texts.
    const auto default_fill = [](const Element& e) {
      return e.fills.empty() && std::ranges::find(e.keys, "f") == e.keys.end();
    };
    const bool fa = default_fill(a);
    const bool fb = default_fill(b);
    if (!w.field(a.size, b.size) || !w.field(a.rare->max, b.rare->max) || !w.field(fa, fb)) return false;
  }
  if (!w.noted()) return true;
  // Both sides are built with the same null and `IDENTITY` arguments, so a difference can come
  // only from the elements.
  const ElementPayload pa = ElementPayload::build(a, nullptr, IDENTITY);
  const ElementPayload pb = ElementPayload::build(b, nullptr, IDENTITY);
  return same_appearance(pa, pb);
}

}  // namespace pelm::doc::delta
