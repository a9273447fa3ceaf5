// Style sheets: parsing `<style>` text and `style` attributes, and matching rules against the
// element tree in one pass from the root down.
//
// Supported selectors: type, universal, class, id and attribute tests ([a], [a=v], [a~=v],
// [a|=v], [a^=v], [a$=v], [a*=v]) in compounds joined by descendant and child combinators. A
// rule whose selector list holds anything else (pseudo-classes, sibling combinators, ...) is
// dropped whole. Rules of one compound are found through an index by id, first class or type.
// For rules with combinators, matching keeps, for each element on the path from the root, which
// selector prefixes it or an ancestor matched, so the cost is linear in the number of compounds
// times the number of elements and never backtracks.
//
//   StyleSheet sheet;
//   parse_stylesheet(".a > rect { fill: red !important }", sheet);
//   Matcher m(sheet);
//   std::vector<Matched> found;
//   m.enter(element_view, found);   // each element in document order: its matching declarations
//   ...                             // its children
//   m.leave();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelm::svg::internal {

struct Declaration {
  std::string_view name;
  std::string_view value;
  bool important = false;
};

struct AttrTest {
  enum class Op : uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
  std::string_view name;
  Op op = Op::Exists;
  std::string_view value;
};

struct Compound {
  std::string_view type;  // empty for any element
  std::string_view id;
  std::vector<std::string_view> classes;
  std::vector<AttrTest> attrs;
};

struct Selector {
  std::vector<Compound> compounds;
  // child[i]: the combinator before compounds[i + 1] is `>` (else descendant).
  std::vector<bool> child;
  uint32_t specificity = 0;
};

struct Rule {
  Selector selector;
  std::vector<Declaration> declarations;
};

// Selector compounds a document's sheets may hold in all: matching costs compounds × elements
// in time and compounds × nesting depth in memory, so rules past this many are ignored.
inline constexpr size_t MAX_SHEET_COMPOUNDS = 100000;

struct StyleSheet {
  std::vector<Rule> rules;
  size_t compounds = 0;
  // Owns texts the views point into when a sheet was joined from several pieces.
  std::vector<std::unique_ptr<std::string>> texts;
};

// Appends the rules of `css` (its text must outlive the sheet). Unknown at-rules and malformed
// rules are skipped.
void parse_stylesheet(std::string_view css, StyleSheet& sheet);

// The text with every comment replaced by one space (quoted strings are kept as they are); an
// unterminated comment runs to the end.
//   strip_comments("fill: red /* old */; stroke: blue") -> "fill: red  ; stroke: blue"
std::string strip_comments(std::string_view css);

// The declarations of a `style` attribute, in order.
std::vector<Declaration> parse_declarations(std::string_view text);

// What matching needs to know of one element.
class ElementView {
 public:
  virtual ~ElementView() = default;
  virtual std::string_view name() const = 0;
  virtual std::string_view id() const = 0;
  virtual std::string_view class_list() const = 0;
  // Whether the attribute exists, and its value.
  virtual bool attribute(std::string_view name, std::string_view* value) const = 0;
};

// One declaration that matched, with its place in the cascade.
struct Matched {
  const Declaration* declaration;
  uint32_t specificity;
  uint32_t order;
};

class Matcher {
 public:
  explicit Matcher(const StyleSheet& sheet);

  // Enters an element (a child of the element entered last and not yet left) and appends the
  // declarations of the rules it matches to `out`.
  void enter(const ElementView& element, std::vector<Matched>& out);
  void leave();

 private:
  bool compound_matches(const Compound& c, const ElementView& e,
                        const std::vector<std::string_view>& classes) const;

  const StyleSheet& sheet_;
  // Rules of one compound by what they need most.
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_id_, by_class_, by_type_;
  std::vector<uint32_t> any_;
  // Rules with combinators, and for each the index of its first compound in the state rows.
  std::vector<uint32_t> complex_;
  std::vector<uint32_t> first_;
  uint32_t width_ = 0;
  // Two bits per compound for each entered element: matched here, matched here or above.
  std::vector<uint8_t> states_;
  uint32_t depth_ = 0;
  std::vector<std::string_view> classes_;  // scratch: the classes of the element entered
  std::vector<uint32_t> hits_;             // scratch: the rules it matches
};

}  // namespace pelm::svg::internal
