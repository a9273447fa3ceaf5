#include "text/edit/editor.h"

#include <gtest/gtest.h>

#include "text/layout/block.h"
#include "text/layout/element_spec.h"

namespace pelm::text {
namespace {

// A text-editing session as the editing core runs one: it lays the element out in its box
// after every change, installs each edit, writes changes back and groups undo steps.
class Session {
 public:
  explicit Session(std::string content, std::optional<double> width = std::nullopt,
                   uint16_t weight = 400)
      : element_(doc::Id{1}, doc::ElementKind::Text{}) {
    auto& style = *element_.kind.get_if<doc::ElementKind::Text>()->style;
    style.content = std::move(content);
    style.size = doc::Bound<double>{16, std::nullopt};
    if (weight != 400) style.weight = doc::Weight{doc::Weight::Numeric{{weight, std::nullopt}}};
    if (width) element_.size = doc::Size{doc::Dim::Fixed{*width}, doc::Dim::Hug{}};
    width_ = width.value_or(1000);
    ed = *TextEditor::from_element(element_, spec());
    relayout();
  }

  TextSpec spec() const { return text_spec(element_, style(), plain_number, no_named_weight); }
  const doc::TextStyle& style() const {
    return *element_.kind.get_if<doc::ElementKind::Text>()->style;
  }
  void relayout() {
    TextLayout l = layout_in_box(fonts_, element_, spec(), width_, 100);
    geo_ = TextGeometry::make(l, ed.rich.text, style().case_.value_or(doc::TextCase::Unchanged),
                              width_);
  }

  // Runs one operation at time `t` (seconds); false when it had nothing to do.
  bool run(EditOp op, double t = -1) {
    if (t < 0) t = now_ + 0.125;  // binary fractions keep the time sums exact
    now_ = t;
    auto e = ed.edit(op, &geo_);
    if (!e) return false;
    ed.apply(std::move(e->editor));
    if (e->changed) {
      ed.write_to(element_);
      relayout();
      if (last_ && merges_into_previous(e->stamp, *last_, t - last_time_, interrupted_)) {
        ++groups_.back();
      } else {
        groups_.push_back(1);
      }
      last_ = e->stamp;
      last_time_ = t;
      interrupted_ = false;
    }
    return true;
  }
  void type(std::string_view text, double gap = 0.125) {
    for (size_t i = 0; i < text.size();) {
      size_t n = next_grapheme(text, i) - i;
      run(EditOp{EditOp::Insert{std::string(text.substr(i, n))}}, now_ + gap);
      i += n;
    }
  }
  void move(CaretMove m, bool extend = false) {
    ed.move_caret(m, extend, geo_);
    interrupted_ = true;
  }
  void click(double x, double y, int count = 1, bool extend = false) {
    ed.click(geo_, count, extend, x, y);
    interrupted_ = true;
  }

  const std::string& text() const { return ed.rich.text; }
  ByteRange sel() const { return ed.selection.range(); }
  const std::vector<size_t>& groups() const { return groups_; }
  const TextGeometry& geo() const { return geo_; }
  const doc::Element& element() const { return element_; }
  double width() const { return width_; }

  TextEditor ed;

 private:
  fonts::Fonts fonts_ = fonts::Fonts::bundled();
  doc::Element element_;
  double width_ = 1000;
  TextGeometry geo_;
  std::optional<EditStamp> last_;
  double last_time_ = 0;
  double now_ = 0;
  bool interrupted_ = false;
  std::vector<size_t> groups_;  // the number of edits in each undo group
};

// The x of the middle of the grapheme at a byte offset.
double mid_x(const Session& s, size_t offset) {
  double a = s.geo().caret(offset, false).x;
  double b = s.geo().caret(next_grapheme(s.text(), offset), true).x;
  return (a + b) / 2;
}

TEST(TextEditor, TypingGroupsWordsWithTheirSpaces) {
  Session s("");
  s.type("hello world");
  EXPECT_EQ(s.text(), "hello world");
  EXPECT_EQ(s.groups(), (std::vector<size_t>{6, 5}));  // "hello " and "world"
  EXPECT_EQ(s.sel(), (ByteRange{11, 11}));
  EXPECT_EQ(s.style().content, "hello world");  // written back
  EXPECT_TRUE(s.element().edited);

  s.run(EditOp{EditOp::Newline{}});
  s.type("ab");
  EXPECT_EQ(s.groups(), (std::vector<size_t>{6, 5, 1, 2}));  // a Return stands alone

  s.type("c", 1.0);  // exactly one second later still merges
  s.type("d", 1.0625);
  EXPECT_EQ(s.groups(), (std::vector<size_t>{6, 5, 1, 3, 1}));
  s.move(CaretMove::Left);
  s.type("e");  // a caret move in between starts a new group
  EXPECT_EQ(s.groups().back(), 1u);
  EXPECT_EQ(s.text(), "hello world\nabced");

  // Folded newlines and nothing to do.
  EXPECT_FALSE(s.run(EditOp{EditOp::Insert{""}}));
  EXPECT_FALSE(s.run(EditOp{EditOp::Paste{""}}));
  s.run(EditOp{EditOp::Insert{"1\r\n2\u2028"}});
  EXPECT_EQ(s.text(), "hello world\nabce1\n2\nd");
}

TEST(TextEditor, DeletionsGroupByDirection) {
  Session s("one two three");
  for (int i = 0; i < 4; ++i) s.run(EditOp{EditOp::DeleteBackward{}});
  EXPECT_EQ(s.text(), "one two t");
  EXPECT_EQ(s.groups(), (std::vector<size_t>{4}));
  s.move(CaretMove::DocStart);
  s.run(EditOp{EditOp::DeleteForward{}});
  s.run(EditOp{EditOp::DeleteForward{}});
  EXPECT_EQ(s.groups(), (std::vector<size_t>{4, 2}));
  s.run(EditOp{EditOp::DeleteBackward{}});  // nothing before the caret
  EXPECT_EQ(s.groups().size(), 2u);
  EXPECT_FALSE(s.run(EditOp{EditOp::DeleteBackward{}}));
  EXPECT_EQ(s.text(), "e two t");

  // Backspace, then a forward Delete: a new group.
  Session t("abcd");
  t.move(CaretMove::Left);
  t.run(EditOp{EditOp::DeleteBackward{}});
  t.run(EditOp{EditOp::DeleteForward{}});
  EXPECT_EQ(t.text(), "ab");
  EXPECT_EQ(t.groups(), (std::vector<size_t>{1, 1}));

  // Words, and a selection that goes whatever the unit.
  Session w("hello, brave world");
  w.run(EditOp{EditOp::DeleteBackward{DeleteUnit::Word}});
  EXPECT_EQ(w.text(), "hello, brave ");
  w.ed.set_selection(0, 5, false);
  w.run(EditOp{EditOp::DeleteForward{DeleteUnit::Word}});
  EXPECT_EQ(w.text(), ", brave ");
  // A whole emoji grapheme goes at once.
  Session e("a\U0001F468\u200D\U0001F469\u200D\U0001F467b");
  e.move(CaretMove::Left);
  e.run(EditOp{EditOp::DeleteBackward{}});
  EXPECT_EQ(e.text(), "ab");
}

TEST(TextEditor, DeleteToLineStart) {
  std::string text = "hello world";
  // Wide enough for "hello " but not for the whole text.
  Session probe(text);
  double w = probe.geo().caret(7, false).x + 2;
  Session s(text, w);
  ASSERT_EQ(s.geo().lines().size(), 2u);
  s.ed.set_selection(6, 6, false);  // the start of the second visual line
  s.run(EditOp{EditOp::DeleteBackward{DeleteUnit::Line}});
  EXPECT_EQ(s.text(), "helloworld");  // the one grapheme before the wrap

  Session m(text, w);
  m.ed.set_selection(9, 9, false);
  m.run(EditOp{EditOp::DeleteBackward{DeleteUnit::Line}});
  EXPECT_EQ(m.text(), "hello ld");  // back to the line's start

  Session f(text, w);
  f.ed.set_selection(2, 2, false);
  f.run(EditOp{EditOp::DeleteForward{DeleteUnit::Line}});
  EXPECT_EQ(f.text(), "heworld");  // up to the end of the first visual line

  // Without a geometry: back to the paragraph's start.
  TextEditor ed = Session("ab\ncd efg").ed;
  ed.set_selection(8, 8, false);
  auto e = ed.edit(EditOp{EditOp::DeleteBackward{DeleteUnit::Line}}, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->editor.rich.text, "ab\ng");
  EXPECT_EQ(e->stamp.removed, (ByteRange{3, 8}));
}

TEST(TextEditor, CompositionAndItsCancel) {
  Session s("abc xyz");
  s.ed.set_selection(4, 7, false);
  s.run(EditOp{EditOp::MarkText{std::nullopt, std::nullopt, "n"}});
  EXPECT_EQ(s.text(), "abc n");
  EXPECT_EQ(s.ed.marked_range(), (ByteRange{4, 5}));
  s.run(EditOp{EditOp::MarkText{std::nullopt, std::nullopt, "ni"}});
  EXPECT_EQ(s.text(), "abc ni");
  EXPECT_EQ(s.ed.marked_range_utf16(), (Utf16Range{4, 6}));
  s.run(EditOp{EditOp::CancelCompose{}});
  EXPECT_EQ(s.text(), "abc xyz");  // the replaced text comes back
  EXPECT_EQ(s.sel(), (ByteRange{4, 7}));
  EXPECT_FALSE(s.ed.marked_range());
  EXPECT_FALSE(s.ed.composition);
  EXPECT_EQ(s.groups(), (std::vector<size_t>{3}));  // one undo group
  EXPECT_FALSE(s.run(EditOp{EditOp::CancelCompose{}}));
}

TEST(TextEditor, CompositionOfJapanese) {
  Session s("a");
  // "にほ": two characters, six bytes; the caret goes between them.
  s.run(EditOp{EditOp::MarkText{std::nullopt, Utf16Range{1, 1}, "にほ"}});
  EXPECT_EQ(s.text(), "aにほ");
  EXPECT_EQ(s.ed.marked_range(), (ByteRange{1, 7}));
  EXPECT_EQ(s.sel(), (ByteRange{4, 4}));
  for (size_t pos : {2u, 5u}) {
    s.run(EditOp{EditOp::MarkText{std::nullopt, Utf16Range{pos, pos}, "にほ"}});
    EXPECT_EQ(s.sel(), (ByteRange{7, 7})) << pos;
  }
  s.run(EditOp{EditOp::MarkText{std::nullopt, Utf16Range{2, 0}, "にほ"}});
  EXPECT_EQ(s.sel(), (ByteRange{1, 7}));
  // The input method commits "日本" over the marked text, two seconds later: still one group.
  s.run(EditOp{EditOp::ReplaceText{std::nullopt, "日本"}}, 10);
  EXPECT_EQ(s.text(), "a日本");
  EXPECT_FALSE(s.ed.marked_range());
  EXPECT_EQ(s.sel(), (ByteRange{7, 7}));
  // Re-marking the same text changed nothing; the first mark and the commit form one group.
  EXPECT_EQ(s.groups(), (std::vector<size_t>{2}));

  // Accepting marked text unchanged changes nothing in the text.
  s.run(EditOp{EditOp::MarkText{std::nullopt, std::nullopt, "x"}});
  auto e = s.ed.edit(EditOp{EditOp::Unmark{}}, nullptr);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->changed);
  EXPECT_EQ(e->stamp.kind, EditKind::Commit);
  EXPECT_EQ(e->stamp.removed, (ByteRange{7, 8}));
  EXPECT_FALSE(e->editor.marked_range());
  EXPECT_EQ(e->editor.rich.text, "a日本x");

  // Marking empty text ends the composition.
  s.run(EditOp{EditOp::MarkText{std::nullopt, std::nullopt, ""}});
  EXPECT_EQ(s.text(), "a日本");
  EXPECT_FALSE(s.ed.marked_range());
  EXPECT_FALSE(s.ed.composition);
}

TEST(TextEditor, PendingStyle) {
  Session s("ab");
  s.run(EditOp{EditOp::ToggleBold{}});
  EXPECT_EQ(s.groups().size(), 0u);  // not a text change
  ASSERT_TRUE(s.ed.pending);
  EXPECT_TRUE(s.ed.current_styles()[0].bold);
  s.run(EditOp{EditOp::Insert{"x"}});
  EXPECT_TRUE(s.ed.rich.style_at(2).bold);
  ASSERT_EQ(s.element().spans.size(), 1u);
  EXPECT_EQ(s.element().spans[0].text, "x");
  EXPECT_TRUE(s.element().spans[0].bold);
  s.type("y");  // typing on takes the style of the text before
  EXPECT_EQ(s.element().spans[0].text, "xy");

  // A caret move in between discards the pending style.
  s.run(EditOp{EditOp::ToggleItalic{}});
  s.move(CaretMove::Left);
  s.move(CaretMove::Right);
  s.run(EditOp{EditOp::Insert{"z"}});
  EXPECT_FALSE(s.ed.rich.style_at(4).italic);
  EXPECT_EQ(s.text(), "abxyz");
}

TEST(TextEditor, FormatToggles) {
  Session s("plain bold");
  s.ed.set_selection(6, 10, false);
  s.run(EditOp{EditOp::ToggleBold{}});
  s.ed.select_all();
  s.run(EditOp{EditOp::ToggleBold{}});  // mixed: all becomes bold
  ASSERT_EQ(s.ed.current_styles().size(), 1u);
  EXPECT_TRUE(s.ed.current_styles()[0].bold);
  s.run(EditOp{EditOp::ToggleBold{}});  // all bold: off again
  EXPECT_TRUE(s.element().spans.empty());
  s.run(EditOp{EditOp::ToggleUnderline{}});
  s.run(EditOp{EditOp::ToggleStrike{}});
  EXPECT_TRUE(s.ed.current_styles()[0].underline);
  EXPECT_TRUE(s.ed.current_styles()[0].strike);

  // Over a heavy base with no weights of its own, the toggle turns bold off with weight 400.
  Session h("heavy", std::nullopt, 700);
  h.ed.select_all();
  h.run(EditOp{EditOp::ToggleBold{}});
  ASSERT_EQ(h.element().spans.size(), 1u);
  ASSERT_TRUE(h.element().spans[0].weight);
  EXPECT_EQ(h.element().spans[0].weight->get_if<doc::Weight::Numeric>()->weight.value, 400);
  EXPECT_FALSE(h.element().spans[0].bold);
}

TEST(TextEditor, CaretMoves) {
  Session s("one two\nthree");
  EXPECT_EQ(s.sel(), (ByteRange{13, 13}));  // starts at the end
  s.move(CaretMove::WordLeft);
  EXPECT_EQ(s.sel(), (ByteRange{8, 8}));
  s.move(CaretMove::WordLeft);
  EXPECT_EQ(s.sel(), (ByteRange{4, 4}));
  s.move(CaretMove::WordRight, true);
  EXPECT_EQ(s.ed.selection.anchor, 4u);
  EXPECT_EQ(s.ed.selection.head, 7u);
  s.move(CaretMove::Left);  // collapses to the start
  EXPECT_EQ(s.sel(), (ByteRange{4, 4}));
  s.move(CaretMove::Right);
  EXPECT_EQ(s.sel(), (ByteRange{5, 5}));
  s.move(CaretMove::LineEnd);
  EXPECT_EQ(s.sel(), (ByteRange{7, 7}));
  s.move(CaretMove::LineStart, true);
  EXPECT_EQ(s.sel(), (ByteRange{0, 7}));
  s.move(CaretMove::Right);  // collapses to the end
  EXPECT_EQ(s.sel(), (ByteRange{7, 7}));
  s.move(CaretMove::Down);
  EXPECT_EQ(s.geo().caret(s.ed.selection.head, false).line, 1u);
  s.move(CaretMove::Down);  // from the last line: the end
  EXPECT_EQ(s.sel(), (ByteRange{13, 13}));
  s.move(CaretMove::DocStart);
  s.move(CaretMove::Up);  // from the first line: the start
  EXPECT_EQ(s.sel(), (ByteRange{0, 0}));
  s.move(CaretMove::DocEnd, true);
  EXPECT_EQ(s.sel(), (ByteRange{0, 13}));

  // Grapheme steps: a flag is one step.
  Session f("a\U0001F1EB\U0001F1F7b");
  f.move(CaretMove::Left);
  f.move(CaretMove::Left);
  EXPECT_EQ(f.sel(), (ByteRange{1, 1}));
}

TEST(TextEditor, VerticalMovesKeepTheirGoal) {
  Session s("abcdefgh\nab\nabcdefgh\nabcdefgh");
  s.ed.set_selection(6, 6, false);
  double goal = s.geo().caret(6, false).x;
  s.move(CaretMove::Down);
  EXPECT_EQ(s.sel(), (ByteRange{11, 11}));  // the short line's end
  s.move(CaretMove::Down);
  EXPECT_EQ(s.sel(), (ByteRange{18, 18}));  // back at the first x
  s.move(CaretMove::Down);
  EXPECT_EQ(s.sel(), (ByteRange{27, 27}));
  EXPECT_EQ(s.ed.goal_x, goal);
  s.move(CaretMove::Left);
  EXPECT_FALSE(s.ed.goal_x);
}

TEST(TextEditor, LineEndStaysOnAWrappedLine) {
  std::string text = "hello world";
  double w = Session(text).geo().caret(7, false).x + 2;
  Session s(text, w);
  s.ed.set_selection(2, 2, false);
  s.move(CaretMove::LineEnd);
  EXPECT_EQ(s.sel(), (ByteRange{6, 6}));
  EXPECT_TRUE(s.ed.selection.upstream);
  EXPECT_EQ(s.geo().caret(6, s.ed.selection.upstream).line, 0u);
  s.move(CaretMove::LineStart);
  EXPECT_EQ(s.sel(), (ByteRange{0, 0}));

  // A click right of the first line puts the caret at the end of that line.
  s.click(w + 40, 5);
  EXPECT_EQ(s.sel(), (ByteRange{6, 6}));
  EXPECT_TRUE(s.ed.selection.upstream);
}

// A line separator is a hard break for carets and hits as it is for layout: a click right of the
// first line, and typing there, go to the end of that line, before the separator.
TEST(TextEditor, LineSeparatorIsAHardBreakForClicksAndTyping) {
  Session s("ab\u2028cd");
  ASSERT_EQ(s.geo().lines().size(), 2u);
  EXPECT_EQ(s.geo().line_end(0), (std::pair<size_t, bool>{2, false}));
  s.click(500, 5);
  EXPECT_EQ(s.sel(), (ByteRange{2, 2}));
  EXPECT_EQ(s.geo().caret(2, s.ed.selection.upstream).line, 0u);
  s.type("X");
  EXPECT_EQ(s.text(), "abX\u2028cd");
  s.move(CaretMove::LineEnd);
  EXPECT_EQ(s.sel(), (ByteRange{3, 3}));
  s.move(CaretMove::LineStart);
  EXPECT_EQ(s.sel(), (ByteRange{0, 0}));
}

TEST(TextEditor, ClicksAndDrags) {
  Session s("alpha   beta gamma");
  double y = s.geo().lines()[0].top + 5;
  // A double-click on the spaces selects the whole run of spaces.
  s.click(mid_x(s, 6), y, 2);
  EXPECT_EQ(s.sel(), (ByteRange{5, 8}));
  // A double-click on "beta", dragged into "gamma" and back before it, moves by whole words
  // and keeps "beta".
  s.click(mid_x(s, 9), y, 2);
  EXPECT_EQ(s.sel(), (ByteRange{8, 12}));
  s.ed.drag(s.geo(), mid_x(s, 15), y);
  EXPECT_EQ(s.ed.selection.anchor, 8u);
  EXPECT_EQ(s.ed.selection.head, 18u);
  s.ed.drag(s.geo(), mid_x(s, 1), y);
  EXPECT_EQ(s.ed.selection.anchor, 12u);
  EXPECT_EQ(s.ed.selection.head, 0u);

  // A single click places the caret; shift-click extends from the anchor; dragging extends
  // by characters.
  s.click(s.geo().caret(2, false).x + 1, y);
  EXPECT_EQ(s.sel(), (ByteRange{2, 2}));
  s.click(s.geo().caret(10, false).x + 1, y, 1, true);
  EXPECT_EQ(s.sel(), (ByteRange{2, 10}));
  s.ed.drag(s.geo(), s.geo().caret(4, false).x + 1, y);
  EXPECT_EQ(s.sel(), (ByteRange{2, 4}));

  // A triple click selects the paragraph with its break.
  Session p("one\ntwo\nthree");
  double y2 = p.geo().lines()[1].top + 5;
  p.click(mid_x(p, 5), y2, 3);
  EXPECT_EQ(p.sel(), (ByteRange{4, 8}));
  // Below every line: the last line.
  p.click(0, 500);
  EXPECT_EQ(p.sel(), (ByteRange{8, 8}));
}

TEST(TextEditor, Utf16Queries) {
  Session s("\U0001F600a");
  EXPECT_EQ(s.ed.utf16_len(), 3u);
  auto sel = s.ed.selected_range_utf16();
  EXPECT_EQ(sel.start, 3u);
  EXPECT_EQ(sel.end, 3u);
  s.ed.set_selection(2, 2, false);  // inside the emoji: down to its start
  EXPECT_EQ(s.sel(), (ByteRange{0, 0}));
  s.ed.set_selection(5, 0, false);
  EXPECT_TRUE(s.ed.selected_range_utf16().reversed);
  EXPECT_EQ(s.ed.selected_range_utf16().end, 3u);

  auto [text, range] = s.ed.text_for_range_utf16(1, 2);  // inside the surrogate pair
  EXPECT_EQ(text, "\U0001F600");
  EXPECT_EQ(range, (Utf16Range{0, 2}));
  EXPECT_EQ(s.ed.text_for_range_utf16(2, 99).first, "a");

  double y = s.geo().lines()[0].top + 5;
  EXPECT_EQ(s.ed.index_for_point_utf16(s.geo(), s.geo().caret(4, false).x + 0.5, y), 2u);
  EXPECT_EQ(s.ed.index_for_point_utf16(s.geo(), 1e4, y), 3u);
  Rect b = s.ed.bounds_for_range_utf16(s.geo(), 2, 3);
  EXPECT_NEAR(b.x, s.geo().caret(4, false).x, 1e-9);
  EXPECT_NEAR(b.w, s.geo().caret(5, false).x - b.x, 1e-9);

  // The input method replaces by UTF-16 range; a position inside a pair rounds down.
  s.run(EditOp{EditOp::ReplaceText{Utf16Range{1, 3}, "b"}});
  EXPECT_EQ(s.text(), "b");
  EXPECT_FALSE(s.run(EditOp{EditOp::ReplaceText{Utf16Range{1, 1}, ""}}));
}

TEST(TextEditor, WritesBackThroughTheEditHook) {
  doc::TextStyle style;
  style.content = "Hello World";
  style.case_ = doc::TextCase::Upper;
  doc::Element e(doc::Id{1}, doc::ElementKind::Text{style});
  e.spans.push_back(RunStyle{.italic = true}.to_span("WORLD", std::nullopt));
  e.edited = false;
  e.source = std::string("text \"Hello World\"");
  TextSpec spec = text_spec(e, style, plain_number, no_named_weight);
  TextEditor ed = *TextEditor::from_element(e, spec);
  EXPECT_TRUE(ed.rich.style_at(6).italic);
  ed.set_selection(0, 5, false);
  auto r = ed.edit(EditOp{EditOp::Style{StyleChange{StyleChange::Bold{true}}}}, nullptr);
  ASSERT_TRUE(r && r->changed);
  r->editor.write_to(e);
  EXPECT_TRUE(e.edited);
  EXPECT_FALSE(e.source);
  ASSERT_EQ(e.spans.size(), 2u);
  EXPECT_EQ(e.spans[0].text, "Hello");  // the source text, found through the case transform
  EXPECT_TRUE(e.spans[0].bold);
  EXPECT_EQ(e.spans[1].text, "World");
  EXPECT_TRUE(e.spans[1].italic);

  doc::Element rect(doc::Id{2}, doc::ElementKind::Rect{});
  rect.edited = false;
  r->editor.write_to(rect);
  EXPECT_FALSE(rect.edited);
  EXPECT_FALSE(TextEditor::from_element(rect, spec));
}

}  // namespace
}  // namespace pelm::text
