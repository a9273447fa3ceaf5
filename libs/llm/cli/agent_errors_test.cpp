/*
 * Checks how agent error texts are classified, how a lost session is told from other errors, and
 * which session ids are made and accepted. The error tests go through the public functions, so
 * they cover the rule table and the detail prefix together. The id tests also check that generated
 * ids pass the validator.
 */
#include "llm/cli/agent_errors.h"

#include <gtest/gtest.h>

#include <set>

namespace pelm::llm {
namespace {

TEST(AgentErrors, ClassifyFollowsRuleOrderWithoutCase) {
  const struct {
    const char* text;
    ErrorKind kind;
  } cases[] = {
      {"HTTP 429 Too Many Requests", ErrorKind::RateLimited},
      {"503 Service Unavailable", ErrorKind::Overloaded},
      {"got 401 and then 429", ErrorKind::SignInRequired},  // the earlier rule wins
      {"Prompt is too long", ErrorKind::ContextTooLong},
      {"Credit balance is too low", ErrorKind::Quota},
      {"read ECONNRESET", ErrorKind::Network},
      {"NO CONVERSATION FOUND with session ID x", ErrorKind::NotFound},
      {"Invalid API key · Please run /login", ErrorKind::SignInRequired},
      {"model not found: gpt-9", ErrorKind::NotFound},
      {"Overloaded", ErrorKind::Overloaded},
      {"something odd", ErrorKind::Server},
      {"", ErrorKind::Server},
  };
  // EXPECT lets the remaining rows run after a failure, and the text printed with it names the
  // row.
  for (const auto& c : cases) EXPECT_EQ(classify(c.text), c.kind) << c.text;
}

TEST(AgentErrors, LostSessionIsRecognisedAndOtherNotFoundIsNot) {
  LlmError lost = error_from(ProviderKind::ClaudeCode, "  No conversation found with session ID abc\n ");
  EXPECT_EQ(lost.kind, ErrorKind::NotFound);
  EXPECT_EQ(lost.provider, ProviderKind::ClaudeCode);
  // The space around the text is trimmed, but its upper case stays: lower-casing serves the
  // matching alone.
  EXPECT_EQ(lost.detail, "session not found: No conversation found with session ID abc");
  EXPECT_TRUE(is_missing_session(lost));

  // Has the same kind as a lost session, so just the missing prefix tells them apart.
  LlmError model = error_from(ProviderKind::Codex, "model not found");
  EXPECT_EQ(model.kind, ErrorKind::NotFound);
  EXPECT_EQ(model.detail, "model not found");
  EXPECT_FALSE(is_missing_session(model));
  // An error without a detail must give false, not read an empty optional.
  EXPECT_FALSE(is_missing_session(LlmError{.kind = ErrorKind::NotFound}));
}

TEST(AgentErrors, DetailIsMaskedAndShortened) {
  LlmError e = error_from(ProviderKind::Codex, "401 Unauthorized for key sk-proj-abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(e.kind, ErrorKind::SignInRequired);
  ASSERT_TRUE(e.detail);
  // Looks for a long run from inside the key, so the test does not depend on how the masked part
  // is written.
  EXPECT_EQ(e.detail->find("abcdefghijklmnop"), std::string::npos) << *e.detail;
  LlmError long_text = error_from(ProviderKind::Codex, std::string(1000, 'x'));
  EXPECT_LE(long_text.detail->size(), DETAIL_LIMIT + 3);
  // A lost session stays recognisable even when its text is long.
  EXPECT_TRUE(is_missing_session(error_from(ProviderKind::Codex, "thread not found " + std::string(1000, 'y'))));
}

TEST(AgentErrors, SessionIdsAreVersion4UuidsAndPassTheCheck) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_session_id();
    ASSERT_EQ(id.size(), 36u);
    // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at these positions.
    for (size_t p : {8, 13, 18, 23}) EXPECT_EQ(id[p], '-') << id;
    EXPECT_EQ(id[14], '4') << id;
    // Character 19 is the first digit of byte 8, whose top two bits are 10, which leaves 8, 9, a
    // or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    EXPECT_TRUE(valid_session_id(id));
    seen.insert(id);
  }
  // A set drops duplicates, so a size of 50 means that no id came twice.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(AgentErrors, ValidSessionIdTable) {
  const struct {
    // A std::string, so that rows can build ids of exactly 100 and 101 bytes, on either side of
    // the limit.
    std::string id;
    bool valid;
  } cases[] = {
      {"3b241101-e2bb-4255-8caf-4136c566a962", true},
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"", false},
      {"-abc", false},
      {"a_b", false},
      {"a b", false},
      {"a.b", false},
      {"a/b", false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_session_id(c.id), c.valid) << c.id;
}

}  // namespace
}  // namespace pelm::llm
