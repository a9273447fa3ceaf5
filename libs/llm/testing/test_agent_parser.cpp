/*
 * Turns the JSON lines of a fake agent into agent items and its exit into an error. `line` appends
 * at most one item a call and skips types it does not know; a result or a final line sets the flag
 * that `finished` reports. `end` first copies the standard error text to the shared sink, if there
 * is one, so a test holding the other pointer can read it later.
 */
#include "llm/testing/test_agent_parser.h"

#include "json/read.h"
#include "llm/cli/agent_errors.h"
#include "llm/cli/runner.h"

namespace pelm::llm::testing {
namespace {

class TestParser final : public process::Parser {
 public:
  TestParser(ProviderKind kind, std::shared_ptr<std::string> err) : kind_(kind), err_(std::move(err)) {}
  void line(const json::Value& v, std::vector<AgentItem>& out) override {
    const std::string type(json::get_string(v, "type").value_or(""));
    if (type == "text") {
      out.emplace_back(agent_event::Text{std::string(json::get_string(v, "text").value_or(""))});
    } else if (type == "result") {
      finished_ = true;
      out.emplace_back(agent_event::Finished{Outcome{.model = std::string(json::get_string(v, "model").value_or(""))}});
    } else if (type == "error") {
      // The error travels as an item; `finished_` stays as it was.
      out.emplace_back(std::unexpected(error_from(kind_, json::get_string(v, "message").value_or(""))));
    } else if (type == "final") {
      finished_ = true;
    }
  }
  bool finished() const override { return finished_; }
  LlmError end(bool known, int status, std::string_view err) override {
    if (err_) *err_ = err;
    // When `known` is false, `status` is ignored.
    std::string text = "ended with " + process::exit_words(known ? std::optional<int>(status) : std::nullopt);
    if (std::string d = process::stderr_detail(err); !d.empty()) text += ": " + d;
    return LlmError{.kind = ErrorKind::Protocol}.with_detail(text);
  }

 private:
  ProviderKind kind_;
  std::shared_ptr<std::string> err_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<process::Parser> test_agent_parser(ProviderKind kind, std::shared_ptr<std::string> stderr_sink) {
  return std::make_unique<TestParser>(kind, std::move(stderr_sink));
}

}  // namespace pelm::llm::testing
