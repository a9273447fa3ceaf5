// Text editing benchmarks: one keystroke in a 300-character text element, the way the canvas
// runs it: the editor's edit, write-back into the element (content and spans), the text spec,
// the layout in the element's box and the caret geometry with the caret and selection queries.
// Target: under 0.5 ms per keystroke.
#include <benchmark/benchmark.h>

#include <string>

#include "text/edit/editor.h"
#include "text/layout/block.h"
#include "text/layout/element_spec.h"

namespace {

using namespace pelm;
using namespace pelm::text;

// About 300 characters over a few paragraphs, with bold, italic and sized spans.
doc::Element paragraph_element() {
  doc::TextStyle style;
  style.content =
      "Design systems keep a product consistent across teams. Tokens name the colours, "
      "sizes and type that every screen shares.\nWhen a token changes, every element bound "
      "to it follows, so a brand refresh is one edit instead of a hunt through hundreds of "
      "frames. Components build on tokens: a button is a frame with a label.";
  style.size = doc::Bound<double>{16, std::nullopt};
  doc::Element e(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
  e.size = doc::Size{doc::Dim::Fixed{320}, doc::Dim::Hug{}};
  doc::Span bold;
  bold.text = "Tokens";
  bold.bold = true;
  doc::Span italic;
  italic.text = "brand refresh";
  italic.italic = true;
  doc::Span big;
  big.text = "Components";
  big.size = doc::Bound<double>{20, std::nullopt};
  e.spans = {bold, italic, big};
  return e;
}

struct Editing {
  fonts::Fonts fonts = fonts::Fonts::bundled();
  doc::Element element = paragraph_element();
  TextEditor editor;
  TextGeometry geometry;

  Editing() {
    editor = *TextEditor::from_element(element, spec());
    relayout();
    editor.set_selection(150, 150, false);  // mid-text, inside a paragraph
  }
  TextSpec spec() const {
    const auto& style = *element.kind.get_if<doc::ElementKind::Text>()->style;
    return text_spec(element, style, plain_number, no_named_weight);
  }
  void relayout() {
    const auto& style = *element.kind.get_if<doc::ElementKind::Text>()->style;
    TextLayout l = layout_in_box(fonts, element, spec(), 320, 400);
    geometry = TextGeometry::make(l, editor.rich.text,
                                  style.case_.value_or(doc::TextCase::Unchanged), 320);
  }
  // One keystroke: edit, write back, lay out, geometry, caret and selection for the overlay.
  void keystroke(const EditOp& op) {
    auto e = editor.edit(op, &geometry);
    editor.apply(std::move(e->editor));
    if (e->changed) {
      editor.write_to(element);
      relayout();
    }
    Caret c = geometry.caret(editor.selection.head, editor.selection.upstream);
    benchmark::DoNotOptimize(c);
    auto rects = geometry.selection_rects(editor.selection.anchor, editor.selection.head);
    benchmark::DoNotOptimize(rects);
  }
};

// Typing a character and deleting it again, alternately (so the text stays ~300 characters).
void BM_KeystrokeIn300Chars(benchmark::State& state) {
  Editing ed;
  const EditOp type{EditOp::Insert{"x"}};
  const EditOp erase{EditOp::DeleteBackward{}};
  bool insert = true;
  for (auto _ : state) {
    ed.keystroke(insert ? type : erase);
    insert = !insert;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeystrokeIn300Chars)->Unit(benchmark::kMicrosecond);

// The same keystroke with a new word each time, so shaping misses its cache for that word.
void BM_KeystrokeNewWords(benchmark::State& state) {
  Editing ed;
  int n = 0;
  bool insert = true;
  for (auto _ : state) {
    if (insert) {
      ed.keystroke(EditOp{EditOp::Insert{std::to_string(n++ % 100000)}});
    } else {
      ed.editor.set_selection(150, ed.editor.selection.head, false);
      ed.keystroke(EditOp{EditOp::DeleteBackward{}});
    }
    insert = !insert;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeystrokeNewWords)->Unit(benchmark::kMicrosecond);

// A caret move by word with the geometry queries the overlay makes (no relayout).
void BM_CaretMoveWord(benchmark::State& state) {
  Editing ed;
  bool right = true;
  for (auto _ : state) {
    ed.editor.move_caret(right ? CaretMove::WordRight : CaretMove::WordLeft, false, ed.geometry);
    right = !right;
    benchmark::DoNotOptimize(ed.geometry.caret(ed.editor.selection.head, false));
  }
}
BENCHMARK(BM_CaretMoveWord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
