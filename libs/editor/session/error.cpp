/*
 * Turns an editor error into its display text by visiting the variant with one lambda per case.
 * Overload merges the lambdas into a single visitor, and the type of the held case picks the one
 * that runs. There is no catch-all, so a case added to the variant without a lambda here does not
 * compile. std::visit also needs the same return type from all of them, which is why bare literals
 * are wrapped in std::string.
 */
#include "editor/session/error.h"

#include <string>

#include "doc/bl/lex.h"
#include "editor/internal/article.h"

namespace pelm::editor::session {
namespace {

// The using line puts the call operators of all bases into one overload set; without it the call
// would be ambiguous.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

// Fields held as string_view, such as `what` and `kind`, do not own their text, so that text must
// still be alive when this runs. The returned string is independent of it.
std::string EditorError::message() const {
  using E = EditorError;
  return std::visit(
      Overload{
          [](const E::Io& e) { return e.path + ": " + e.error; },
          [](const E::Parse& e) {
            // No space after the colon: the parse error's own text starts with its position,
            // giving "/p/a.bp:7:1: ...".
            return e.path ? *e.path + ":" + e.error.to_string() : e.error.to_string();
          },
          [](const E::NoElement& e) { return "no element " + e.id.to_string(); },
          [](const E::NotContainer& e) {
            return "element " + e.id.to_string() + " cannot hold children";
          },
          [](const E::IdInUse& e) { return "id " + e.id.to_string() + " is already in use"; },
          [](const E::NotFinite& e) {
            return std::string(e.what) + " must be a finite number in range, not " +
                   doc::bl::fmt_num(e.value);
          },
          [](const E::TooDeep& e) {
            return "element nested " + std::to_string(e.depth) + " levels deep; at most " +
                   std::to_string(e.maximum);
          },
          [](const E::WrongValueKind& e) {
            return std::string(e.what) + " takes a different kind of value";
          },
          [](const E::TransactionOpen&) { return std::string("a transaction is open"); },
          [](const E::NoTransaction&) { return std::string("no transaction is open"); },
          [](const E::NoFilePath&) {
            return std::string("the document has no file path to save to");
          },
          [](const E::NotAvailable& e) { return std::string(e.what) + " is not available here"; },
          [](const E::PageNameTaken& e) {
            return "another page is called \"" + e.name + "\": rename it first";
          },
          [](const E::UnknownToken& e) { return "unknown token $" + e.name; },
          [](const E::WrongTokenKind& e) {
            // The article depends on the kind: "a color token" but "an opacity token".
            return "$" + e.name + " is not " + internal::with_article(e.kind) + " token";
          },
          [](const E::TakesNoTokens& e) { return std::string(e.what) + " takes no tokens"; },
          [](const E::NothingSelected&) { return std::string("nothing is selected"); },
          [](const E::NotSiblings&) {
            return std::string("the elements are not under one parent");
          },
          [](const E::Expr& e) { return e.error.message(); },
          [](const E::Refused& e) { return std::string(e.sentence); },
          [](const E::SlotContent& e) {
            // Only 1 takes the singular; 0 reads "0 instances hold".
            return e.count == 1
                       ? std::string("1 instance holds its own content in this slot")
                       : std::to_string(e.count) + " instances hold their own content in this slot";
          },
          [](const E::Design& e) { return e.sentence; },
          [](const E::Other& e) { return e.sentence; },
      },
      v);
}

}  // namespace pelm::editor::session
