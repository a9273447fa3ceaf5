/*
 * Parses style text into rules and finds the rules that apply to each element of a tree walk.
 * parse_stylesheet cuts the text into preludes and bodies, turns each selector of a prelude into a
 * rule of its own, and gives it the declarations of the body. Names and values are views into the
 * source text, not copies. A Matcher then sorts the rules into lookup tables once, and enter and
 * leave must be called in pairs as the walk goes down and up, since matching depends on the state
 * of the parent. The sheet must outlive the Matcher and its results, and stay unchanged.
 */
#include "svg/internal/css.h"

#include <algorithm>

#include "svg/internal/lexer.h"

namespace pelm::svg::internal {
namespace {

bool is_ident_char(char c) {
  // Bytes from 0x80 up are accepted so that UTF-8 names stay in one piece. A name may begin with
  // any of these characters, digits included.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Skips white space and comments.
void skip_space(std::string_view s, size_t& i) {
  while (i < s.size()) {
    if (is_ws(s[i])) {
      ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      break;
    }
  }
}

// Returns an empty view and leaves i in place when no name starts there; callers test for that to
// reject the input.
std::string_view ident(std::string_view s, size_t& i) {
  const size_t from = i;
  while (i < s.size() && is_ident_char(s[i])) ++i;
  return s.substr(from, i - from);
}

// Finds the end of a block that starts after '{' at i, skipping nested blocks and strings.
size_t block_end(std::string_view s, size_t i) {
  // The caller has already passed the opening brace, so the count starts at 1. The result is the
  // index of the matching '}', or the size of the text when there is none: from 0 in "a{b}c}" it
  // is 5.
  int depth = 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const size_t end = s.find(c, i + 1);
      i = end == std::string_view::npos ? s.size() : end + 1;
      continue;
    }
    // Comments are stepped over whole, so a brace inside one does not change the depth.
    if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) return i;
    ++i;
  }
  return s.size();
}

// Expects i just behind the '[' and leaves it just behind the ']' on success. On failure both i
// and t may be half advanced, so the caller has to give up the selector.
bool parse_attr_test(std::string_view s, size_t& i, AttrTest& t) {
  skip_space(s, i);
  t.name = ident(s, i);
  if (t.name.empty()) return false;
  skip_space(s, i);
  if (i < s.size() && s[i] == ']') {
    ++i;
    t.op = AttrTest::Op::Exists;
    return true;
  }
  static constexpr struct {
    std::string_view text;
    AttrTest::Op op;
  } ops[] = {{"~=", AttrTest::Op::Includes},  {"|=", AttrTest::Op::DashMatch},
             {"^=", AttrTest::Op::Prefix},    {"$=", AttrTest::Op::Suffix},
             {"*=", AttrTest::Op::Substring}, {"=", AttrTest::Op::Equals}};
  bool found = false;
  for (const auto& o : ops) {
    if (s.compare(i, o.text.size(), o.text) == 0) {
      t.op = o.op;
      i += o.text.size();
      found = true;
      break;
    }
  }
  if (!found) return false;
  skip_space(s, i);
  // A quoted value may be empty and hold any character but its own quote. A bare value has to be a
  // non-empty name.
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
    const char q = s[i];
    const size_t end = s.find(q, i + 1);
    if (end == std::string_view::npos) return false;
    t.value = s.substr(i + 1, end - i - 1);
    i = end + 1;
  } else {
    t.value = ident(s, i);
    if (t.value.empty()) return false;
  }
  skip_space(s, i);
  if (i >= s.size() || s[i] != ']') return false;
  ++i;
  return true;
}

// One selector of a list, up to a comma or the end. False when it uses anything unsupported.
bool parse_selector(std::string_view s, Selector& sel) {
  size_t i = 0;
  skip_space(s, i);
  // The loop alternates between reading a compound and reading the combinator behind it. If this
  // flag is still set at the end, the text was empty or stopped after a '>', and the selector is
  // refused.
  bool want_compound = true;
  bool pending_child = false;
  uint32_t ids = 0, classes = 0, types = 0;
  while (i < s.size()) {
    if (want_compound) {
      Compound c;
      bool any = false;
      if (s[i] == '*') {
        ++i;
        any = true;
      } else if (is_ident_char(s[i])) {
        c.type = ident(s, i);
        ++types;
        any = true;
      }
      while (i < s.size()) {
        if (s[i] == '.') {
          ++i;
          auto name = ident(s, i);
          if (name.empty()) return false;
          c.classes.push_back(name);
          ++classes;
        } else if (s[i] == '#') {
          ++i;
          auto name = ident(s, i);
          if (name.empty() || !c.id.empty()) return false;
          c.id = name;
          ++ids;
        } else if (s[i] == '[') {
          ++i;
          AttrTest t;
          if (!parse_attr_test(s, i, t)) return false;
          c.attrs.push_back(t);
          ++classes;
        } else {
          break;
        }
        any = true;
      }
      // Characters that start no compound end here, such as the '+' in "g + rect", where the space
      // before it was first taken for a descendant combinator.
      if (!any) return false;
      // One entry is added per gap between compounds, so child is always one shorter than
      // compounds: ".a > .b .c" gives {true, false}.
      if (!sel.compounds.empty()) sel.child.push_back(pending_child);
      sel.compounds.push_back(std::move(c));
      want_compound = false;
      pending_child = false;
      continue;
    }
    // White space alone is the descendant combinator, so it matters whether skip_space moved. If
    // it did not and there is no '>', the character belongs to unsupported syntax, as in
    // "rect:hover".
    const size_t before = i;
    skip_space(s, i);
    if (i >= s.size()) break;
    if (s[i] == '>') {
      ++i;
      skip_space(s, i);
      pending_child = true;
    } else if (i == before) {
      return false;  // pseudo-classes, sibling combinators and the like
    }
    want_compound = true;
  }
  if (want_compound || sel.compounds.empty()) return false;
  // Ids, classes and types get one byte each, so plain integer comparison ranks selectors. "#r" is
  // 65536 and ".a.b.c" is 768. The cap of 255 keeps a large count from carrying into the byte
  // above it.
  sel.specificity =
      (std::min(ids, 255u) << 16) | (std::min(classes, 255u) << 8) | std::min(types, 255u);
  return true;
}

// Compares whole words only: "a" is not found in "ab". An empty word is never found.
bool contains_word(std::string_view list, std::string_view word) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_ws(list[i])) ++i;
    const size_t from = i;
    while (i < list.size() && !is_ws(list[i])) ++i;
    if (i > from && list.substr(from, i - from) == word) return true;
  }
  return false;
}

}  // namespace

std::string strip_comments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const size_t end = s.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? s.size() : end + 1;
      out.append(s.substr(i, stop - i));
      i = stop;
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      out.push_back(' ');
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::vector<Declaration> parse_declarations(std::string_view s) {
  std::vector<Declaration> out;
  size_t i = 0;
  while (i < s.size()) {
    skip_space(s, i);
    const size_t name_from = i;
    while (i < s.size() && s[i] != ':' && s[i] != ';') ++i;
    // A piece without a colon is dropped up to its ';', and parsing goes on with the next one.
    if (i >= s.size() || s[i] == ';') {
      ++i;
      continue;
    }
    const std::string_view name = trim(s.substr(name_from, i - name_from));
    ++i;
    const size_t value_from = i;
    // A value runs to the next ';' outside quotes and parentheses.
    int parens = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"' || c == '\'') {
        const size_t end = s.find(c, i + 1);
        i = end == std::string_view::npos ? s.size() : end + 1;
        continue;
      }
      // Counting parentheses keeps a ';' inside url(data:a;b) in the value. A stray ')' is
      // ignored, so the count never goes below zero.
      if (c == '(') ++parens;
      if (c == ')' && parens > 0) --parens;
      if (c == ';' && parens == 0) break;
      ++i;
    }
    std::string_view value = trim(s.substr(value_from, i - value_from));
    if (i < s.size()) ++i;
    Declaration d{name, value, false};
    // Only the last '!' is considered, and white space around the word is allowed: "red !
    // important" gives the value "red" with the flag set.
    if (const size_t bang = value.rfind('!');
        bang != std::string_view::npos && iequals(trim(value.substr(bang + 1)), "important")) {
      d.important = true;
      d.value = trim(value.substr(0, bang));
    }
    if (!d.name.empty() && !d.value.empty()) out.push_back(d);
  }
  return out;
}

void parse_stylesheet(std::string_view s, StyleSheet& sheet) {
  size_t i = 0;
  while (i < s.size()) {
    skip_space(s, i);
    if (i >= s.size()) break;
    // These HTML comment marks are skipped as single tokens; the rules between them are still
    // read.
    if (s.compare(i, 4, "<!--") == 0) {
      i += 4;
      continue;
    }
    if (s.compare(i, 3, "-->") == 0) {
      i += 3;
      continue;
    }
    if (s[i] == '@') {
      // At-rules are skipped: to the ';' of a statement or over their block.
      while (i < s.size() && s[i] != ';' && s[i] != '{') ++i;
      // block_end stops on the closing brace, and the next line steps over it. Rules nested in the
      // block, as in @media, are therefore skipped too.
      if (i < s.size() && s[i] == '{') i = block_end(s, i + 1);
      if (i < s.size()) ++i;
      continue;
    }
    const size_t open = s.find('{', i);
    if (open == std::string_view::npos) break;
    const std::string_view prelude = s.substr(i, open - i);
    const size_t close = block_end(s, open + 1);
    const std::string_view body = s.substr(open + 1, close - open - 1);
    // Moving i before the selectors are read lets every `continue` below go on with the next rule.
    i = close < s.size() ? close + 1 : s.size();

    std::vector<Selector> selectors;
    bool ok = true;
    size_t from = 0;
    // The comparison includes the size itself so that a trailing comma is noticed: for "a," the
    // second round starts at 2, reads an empty selector and drops the rule. For "a" alone, from is
    // 2 after one round, past the size of 1, and the loop ends.
    while (ok && from <= prelude.size()) {
      size_t comma = prelude.find(',', from);
      if (comma == std::string_view::npos) comma = prelude.size();
      Selector sel;
      ok = parse_selector(trim(prelude.substr(from, comma - from)), sel);
      if (ok) selectors.push_back(std::move(sel));
      from = comma + 1;
    }
    if (!ok) continue;
    auto decls = parse_declarations(body);
    if (decls.empty()) continue;
    for (auto& sel : selectors) {
      // The count lives in the sheet, so several calls on one sheet share the budget. The first
      // selector that does not fit ends parsing, and those before it in the same list stay.
      if (sheet.compounds + sel.compounds.size() > MAX_SHEET_COMPOUNDS) return;
      sheet.compounds += sel.compounds.size();
      sheet.rules.push_back({std::move(sel), decls});
    }
  }
}

Matcher::Matcher(const StyleSheet& sheet) : sheet_(sheet) {
  // Rules of one compound need no state: they are found through an index by their id, first
  // class or type. Rules with combinators keep two state bits per compound.
  for (uint32_t r = 0; r < sheet.rules.size(); ++r) {
    const Selector& sel = sheet.rules[r].selector;
    if (sel.compounds.size() == 1) {
      const Compound& c = sel.compounds[0];
      // Each rule is filed in exactly one table. The key only narrows the search; compound_matches
      // checks the other conditions later.
      if (!c.id.empty())
        by_id_[c.id].push_back(r);
      else if (!c.classes.empty())
        by_class_[c.classes[0]].push_back(r);
      else if (!c.type.empty())
        by_type_[c.type].push_back(r);
      else
        any_.push_back(r);
      continue;
    }
    complex_.push_back(r);
    // Records where the rule's compounds start in a state row. Rules of 3 and 2 compounds start at
    // 0 and 3, and the row is 5 wide.
    first_.push_back(width_);
    width_ += uint32_t(sel.compounds.size());
  }
}

bool Matcher::compound_matches(const Compound& c, const ElementView& e,
                               const std::vector<std::string_view>& classes) const {
  for (auto cls : c.classes)
    if (std::find(classes.begin(), classes.end(), cls) == classes.end()) return false;
  if (!c.type.empty() && c.type != e.name()) return false;
  if (!c.id.empty() && c.id != e.id()) return false;
  for (const auto& t : c.attrs) {
    std::string_view v;
    if (!e.attribute(t.name, &v)) return false;
    switch (t.op) {
      case AttrTest::Op::Exists:
        break;
      case AttrTest::Op::Equals:
        if (v != t.value) return false;
        break;
      case AttrTest::Op::Includes:
        if (!contains_word(v, t.value)) return false;
        break;
      case AttrTest::Op::DashMatch:
        // The value must be equal or go on with a '-': "en" accepts "en" and "en-GB" but not
        // "english".
        if (!(v == t.value ||
              (v.starts_with(t.value) && v.size() > t.value.size() && v[t.value.size()] == '-')))
          return false;
        break;
      case AttrTest::Op::Prefix:
        // Every string starts with the empty string, so an empty value is refused explicitly. The
        // suffix and substring tests do the same.
        if (t.value.empty() || !v.starts_with(t.value)) return false;
        break;
      case AttrTest::Op::Suffix:
        if (t.value.empty() || !v.ends_with(t.value)) return false;
        break;
      case AttrTest::Op::Substring:
        if (t.value.empty() || v.find(t.value) == std::string_view::npos) return false;
        break;
    }
  }
  return true;
}

void Matcher::enter(const ElementView& e, std::vector<Matched>& out) {
  constexpr uint8_t HERE = 1, ABOVE = 2;
  if (sheet_.rules.empty()) {
    // The depth is counted even with no rules, so that the matching leave stays balanced.
    ++depth_;
    return;
  }
  // The element's classes, split once for all rules.
  std::vector<std::string_view>& classes = classes_;
  classes.clear();
  const std::string_view list = e.class_list();
  for (size_t i = 0; i < list.size();) {
    while (i < list.size() && is_ws(list[i])) ++i;
    const size_t from = i;
    while (i < list.size() && !is_ws(list[i])) ++i;
    if (i > from) classes.push_back(list.substr(from, i - from));
  }
  std::vector<uint32_t>& hits = hits_;
  hits.clear();
  auto try_rules = [&](const std::vector<uint32_t>& rules) {
    for (uint32_t r : rules)
      if (compound_matches(sheet_.rules[r].selector.compounds[0], e, classes)) hits.push_back(r);
  };
  auto lookup = [&](const auto& index, std::string_view key) {
    if (key.empty()) return;
    if (auto it = index.find(key); it != index.end()) try_rules(it->second);
  };
  try_rules(any_);
  lookup(by_type_, e.name());
  lookup(by_id_, e.id());
  for (std::string_view c : classes) lookup(by_class_, c);

  if (width_ > 0) {
    const size_t row = size_t(depth_) * width_;
    // Sizes the states to end with this element's row, which drops rows of deeper elements already
    // left. The pointers must be taken after this, as resize may move the storage. Old values in
    // the row do no harm, because each entry is written below.
    states_.resize(row + width_);
    const uint8_t* parent = depth_ > 0 ? &states_[row - width_] : nullptr;
    uint8_t* mine = &states_[row];
    for (size_t i = 0; i < complex_.size(); ++i) {
      const uint32_t r = complex_[i];
      const Selector& sel = sheet_.rules[r].selector;
      const uint32_t base = first_[i];
      const size_t n = sel.compounds.size();
      for (size_t k = 0; k < n; ++k) {
        bool here = false;
        if (k == 0) {
          here = compound_matches(sel.compounds[0], e, classes);
        } else if (parent) {
          // A '>' needs the parent itself to have matched the previous compound, while a
          // descendant combinator accepts the parent or any ancestor.
          const uint8_t need = sel.child[k - 1] ? HERE : ABOVE;
          here = (parent[base + k - 1] & need) && compound_matches(sel.compounds[k], e, classes);
        }
        // The ABOVE bit is handed down from row to row, so looking at the parent alone covers all
        // ancestors.
        const bool above = here || (parent && (parent[base + k] & ABOVE));
        mine[base + k] = uint8_t((here ? HERE : 0) | (above ? ABOVE : 0));
      }
      // A rule applies only if its last compound matches this element; a match further up is not
      // enough.
      if (mine[base + n - 1] & HERE) hits.push_back(r);
    }
  }
  // Declarations in sheet order; the caller sorts them by specificity, keeping this order.
  std::sort(hits.begin(), hits.end());
  // An element that lists a class twice looks up the same rules twice, so repeats are removed.
  // unique needs the sort before it to bring them together.
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  for (uint32_t r : hits) {
    // The results point at the declarations inside the sheet. The rule index goes along as the
    // order, which lets a later rule win over an earlier one of equal specificity.
    for (const auto& d : sheet_.rules[r].declarations)
      out.push_back({&d, sheet_.rules[r].selector.specificity, r});
  }
  ++depth_;
}

void Matcher::leave() {
  // The row is not cleared, since the next element entered at this depth overwrites it.
  if (depth_ > 0) --depth_;
}

}  // namespace pelm::svg::internal
