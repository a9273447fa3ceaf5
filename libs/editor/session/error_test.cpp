/*
 * Pins the exact wording of every editor error with a table of error and text pairs, compared in
 * one loop. Cases whose text depends on their data have several rows, such as a parse error with
 * and without a path or a slot count of 0, 1 and 2. The final check on the variant's size makes
 * the test fail when a case is added or removed, as a reminder to bring the table up to date.
 */
#include "editor/session/error.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelm::editor::session {
namespace {

TEST(EditorError, EveryMessage) {
  using E = EditorError;
  // The leading zeros matter: ids print as 16 hex digits, so the table expects them kept here and
  // in the row for id 1.
  const doc::Id id{0x00a3f1c29b7e4d10};
  // The 7 and 1 come out as the "7:1" in front of the text.
  const doc::bl::ParseError parse{7, 1, "indent with two spaces per level, not tabs"};
  // Each row names only the case; EditorError's converting constructor is implicit and wraps it in
  // the variant.
  const std::pair<EditorError, std::string> table[] = {
      {E::Io{"/p/a.bp", "permission denied"}, "/p/a.bp: permission denied"},
      {E::Parse{parse, "/p/a.bp"}, "/p/a.bp:7:1: indent with two spaces per level, not tabs"},
      {E::Parse{parse, std::nullopt}, "7:1: indent with two spaces per level, not tabs"},
      {E::NoElement{id}, "no element 00a3f1c29b7e4d10"},
      {E::NotContainer{id}, "element 00a3f1c29b7e4d10 cannot hold children"},
      {E::IdInUse{doc::Id{1}}, "id 0000000000000001 is already in use"},
      {E::NotFinite{"x / y", std::numeric_limits<double>::quiet_NaN()},
       "x / y must be a finite number in range, not NaN"},
      {E::NotFinite{"width", 1.5}, "width must be a finite number in range, not 1.5"},
      {E::TooDeep{1025, 1024}, "element nested 1025 levels deep; at most 1024"},
      {E::WrongValueKind{"opacity"}, "opacity takes a different kind of value"},
      {E::TransactionOpen{}, "a transaction is open"},
      {E::NoTransaction{}, "no transaction is open"},
      {E::NoFilePath{}, "the document has no file path to save to"},
      {E::NotAvailable{"undo"}, "undo is not available here"},
      {E::PageNameTaken{"Home"}, "another page is called \"Home\": rename it first"},
      {E::UnknownToken{"space/m"}, "unknown token $space/m"},
      {E::WrongTokenKind{"brand/primary", "color"}, "$brand/primary is not a color token"},
      {E::WrongTokenKind{"brand", "opacity"}, "$brand is not an opacity token"},
      {E::TakesNoTokens{"name"}, "name takes no tokens"},
      {E::NothingSelected{}, "nothing is selected"},
      {E::NotSiblings{}, "the elements are not under one parent"},
      {E::Expr{ExprError{"unexpected ) at 4"}}, "unexpected ) at 4"},
      {E::Refused{"masters cannot be nested"}, "masters cannot be nested"},
      {E::SlotContent{0}, "0 instances hold their own content in this slot"},
      {E::SlotContent{1}, "1 instance holds its own content in this slot"},
      {E::SlotContent{2}, "2 instances hold their own content in this slot"},
      {E::Design{"token file is not valid"}, "token file is not valid"},
      {E::Other{"something else"}, "something else"},
  };
  // A mismatch does not stop the loop, so one run reports all wrong texts.
  for (const auto& [error, text] : table) EXPECT_EQ(error.message(), text);
  // Every case in declaration order is covered above at least once.
  EXPECT_EQ(std::variant_size_v<decltype(EditorError::v)>, 23u);
}

}  // namespace
}  // namespace pelm::editor::session
