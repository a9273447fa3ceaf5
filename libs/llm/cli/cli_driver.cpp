/*
 * Starts an agent's command line and reads its events back through a stream. `run` builds the
 * invocation, gets a parser from the dialect, spawns the child and wraps its queue and process
 * group in an `AgentStream`; a failed step gives a stream holding just that error. `next` and
 * `try_next` share `done_`, which a terminal item, a closed queue or `cancel` sets.
 */
#include "llm/cli/cli_driver.h"

#include <variant>

namespace pelm::llm {
namespace {

LlmError not_cli() { return LlmError{.kind = ErrorKind::Config}.with_detail("not a command-line provider"); }

}  // namespace

// The separator depends on what `out` already holds, not on the part's position: an empty first
// text adds no blank line, but "a" and then an empty text give "a\n\n".
std::string message_text(const std::vector<Part>& parts) {
  std::string out;
  for (const Part& p : parts) {
    const auto* t = std::get_if<TextPart>(&p);
    if (!t) continue;
    if (!out.empty()) out += "\n\n";
    out += t->text;
  }
  return out;
}

AgentStream AgentStream::failed(LlmError error) {
  AgentStream s;
  s.pending_ = std::move(error);
  return s;
}

AgentStream::AgentStream(process::Run run) : events_(std::move(run.items)), group_(std::move(run.group)) {}

AgentStream& AgentStream::operator=(AgentStream&& o) noexcept {
  if (this != &o) {
    cancel();
    pending_ = std::move(o.pending_);
    events_ = std::move(o.events_);
    group_ = std::move(o.group_);
    done_ = o.done_;
    // A moved-from optional still holds a value, so the old queue is dropped by hand.
    o.events_.reset();
    o.done_ = true;
  }
  return *this;
}

AgentStream::~AgentStream() { cancel(); }

std::optional<AgentItem> AgentStream::observe(std::optional<AgentItem> item) {
  if (!item) {
    done_ = true;
    return std::nullopt;
  }
  if (is_terminal(*item)) done_ = true;
  return item;
}

std::optional<AgentItem> AgentStream::next() {
  if (done_) return std::nullopt;
  if (pending_) {
    done_ = true;
    return AgentItem(std::unexpected(*std::exchange(pending_, std::nullopt)));
  }
  if (!events_) return std::nullopt;
  return observe(events_->recv());
}

std::optional<AgentItem> AgentStream::try_next() {
  if (done_) return std::nullopt;
  if (pending_) return next();
  if (!events_) return std::nullopt;
  base::RecvStatus status{};
  std::optional<AgentItem> item = events_->try_recv(&status);
  // Empty means the run goes on; without this check `observe` would take the missing item for a
  // closed queue and end the stream.
  if (!item && status == base::RecvStatus::Empty) return std::nullopt;
  return observe(std::move(item));
}

void AgentStream::set_on_ready(std::function<void()> fn) {
  if (events_) events_->set_on_ready(std::move(fn));
}

void AgentStream::cancel() {
  done_ = true;
  events_.reset();
  // The exchange leaves `group_` null, so the destructor after a `cancel` does not stop the group
  // again.
  if (auto g = std::exchange(group_, nullptr)) g->stop();
}

std::expected<CliDriver, LlmError> CliDriver::create(ProviderKind kind, std::filesystem::path program) {
  if (!is_agent(kind)) return std::unexpected(not_cli());
  CliDriver d(kind);
  d.program = std::move(program);
  return d;
}

std::expected<Invocation, LlmError> CliDriver::invocation(const AgentTurn& turn) const {
  if (!is_agent(kind_)) return std::unexpected(not_cli());
  if (!dialect || !dialect->invocation) {
    return std::unexpected(LlmError{.kind = ErrorKind::Config}.with_detail("this agent cannot be driven yet"));
  }
  auto inv = dialect->invocation(program, turn);
  if (!inv) return inv;
  for (const platform::EnvEdit& edit : env) {
    // Removing the name first leaves one edit per name, the last in `env`.
    std::erase_if(inv->env, [&](const platform::EnvEdit& e) { return e.name == edit.name; });
    inv->env.push_back(edit);
  }
  return inv;
}

AgentStream CliDriver::run(AgentTurn turn) {
  auto fail = [&](LlmError e) {
    e.provider = kind_;
    return AgentStream::failed(std::move(e));
  };
  auto inv = invocation(turn);
  if (!inv) return fail(std::move(inv.error()));
  // `invocation` has already refused an absent dialect, so only the parser needs checking.
  std::unique_ptr<process::Parser> parser = dialect->parser ? dialect->parser(turn) : nullptr;
  if (!parser) return fail(LlmError{.kind = ErrorKind::Config}.with_detail("this agent cannot be driven yet"));
  auto run = process::spawn(kind_, std::move(*inv), std::move(parser), limits);
  if (!run) return fail(std::move(run.error()));
  return AgentStream(std::move(*run));
}

}  // namespace pelm::llm
