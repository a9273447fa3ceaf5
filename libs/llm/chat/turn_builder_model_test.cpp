// Random sequences of builder calls against a small reference model of the assembly rules,
// written the plain way: every part kept as (kind, text, signature), every event as a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/splitmix64.h"
#include "llm/chat/tool_input.h"
#include "llm/chat/turn_builder.h"
#include "json/read.h"
#include "json/write.h"

namespace pelm::llm {
namespace {

// Renders an event as one line, so that two event lists compare as plain strings and a mismatch
// prints readably. ToolUse shows just its id and Finished shows nothing of its turn; the test
// compares the parts and the turn separately. The visitor has no catch-all overload, so a new kind
// of event needs its own operator here.
std::string line(const StreamEvent& e) {
  struct V {
    std::string operator()(const event::Started& s) { return "Started " + s.model; }
    std::string operator()(const event::Text& t) { return "Text " + t.delta.str(); }
    std::string operator()(const event::Thinking& t) { return "Thinking " + t.delta.str(); }
    std::string operator()(const event::ToolStart& t) { return "ToolStart " + t.id.str() + " " + t.name.str(); }
    std::string operator()(const event::ToolInput& t) { return "ToolInput " + t.id.str() + " " + t.delta.str(); }
    std::string operator()(const event::ToolUse& t) { return "ToolUse " + t.use.id; }
    std::string operator()(const event::Fallback& f) { return "Fallback " + f.from.value_or("-") + " " + f.to.value_or("-"); }
    std::string operator()(const event::Usage& u) {
      std::ostringstream s;
      // The field order and the single spaces must match the line that Reference::usage writes, or
      // equal counts would compare as different events.
      s << "Usage " << u.usage.input << " " << u.usage.output << " " << u.usage.cache_read << " "
        << u.usage.cache_write << " " << u.usage.reasoning;
      return s.str();
    }
    std::string operator()(const event::Retrying&) { return "Retrying"; }
    std::string operator()(const event::Finished&) { return "Finished"; }
  };
  return std::visit(V{}, e);
}

// The expected state of a builder after the same calls. Each method updates the parts, the flags
// and the event lines directly; nothing is ever taken out of events, so it holds the whole history
// of a run.
struct Reference {
  std::string model;
  // While boundary is set, the next text or thinking opens a new part even if the last part is of
  // the same kind. Opening that part clears it.
  bool model_seen = false, boundary = false, has_output = false, finished = false;
  std::vector<Part> parts;
  std::vector<std::string> events;
  std::optional<StopReason> stop;
  Usage counts;
  std::optional<Turn> turn;

  // The kinds are told apart by their position in the Part variant: 0 is text, 2 a tool call, 4
  // thinking. Reordering the variant would silently change these checks and those in fallback and
  // finish.
  bool last_is_text() const { return !parts.empty() && parts.back().index() == 0; }
  bool last_is_thinking() const { return !parts.empty() && parts.back().index() == 4; }

  void started(const std::string& m) {
    // model_seen tells "no name reported yet" from an empty name. A name set by fallback counts as
    // the current one, so after started("m1") and a fallback to "m2", started("m2") adds no event.
    if (!model_seen || m != model) {
      model_seen = true;
      model = m;
      events.push_back("Started " + m);
    }
  }
  void text(const std::string& d) {
    // Returning here leaves a pending boundary in place for the next delta that has text.
    if (d.empty()) return;
    has_output = true;
    if (last_is_text() && !boundary) std::get<TextPart>(parts.back()).text += d;
    else parts.push_back(TextPart{d}), boundary = false;
    events.push_back("Text " + d);
  }
  void thinking(const std::string& d) {
    // Unlike text, an empty delta still opens a part here. It adds no event and does not count as
    // output, which is why the check for empty comes after this step.
    if (last_is_thinking() && !boundary) std::get<ThinkingPart>(parts.back()).text += d;
    else parts.push_back(ThinkingPart{d, std::nullopt}), boundary = false;
    if (d.empty()) return;
    has_output = true;
    events.push_back("Thinking " + d);
  }
  void begin_thinking(const std::string& t, std::optional<std::string> sig) {
    parts.push_back(ThinkingPart{"", sig});
    // A boundary still pending here would make the call below open a second part, and the
    // signature would stay behind on an empty one.
    boundary = false;
    thinking(t);
  }
  void signature(const std::string& s) {
    // A boundary does not matter here: a signature still joins the last part if that part is
    // thinking. With any other last part, or none, it is dropped.
    if (!last_is_thinking()) return;
    auto& p = std::get<ThinkingPart>(parts.back());
    // An empty fragment on an unsigned part still sets the signature, to an empty string rather
    // than nullopt.
    p.signature = p.signature ? *p.signature + s : s;
  }
  void redacted(const std::string& d) {
    parts.push_back(RedactedThinking{d});
    boundary = true;
  }
  void tool_start(const std::string& id, const std::string& name) {
    has_output = true;
    events.push_back("ToolStart " + id + " " + name);
  }
  void tool_input(const std::string& id, const std::string& d) {
    // Input fragments are reported but not stored, so a call that never reaches tool_use leaves no
    // part and adds nothing to held.
    if (!d.empty()) events.push_back("ToolInput " + id + " " + d);
  }
  void tool_use(const ToolUse& u) {
    has_output = true;
    events.push_back("ToolUse " + u.id);
    parts.push_back(u);
    boundary = true;
  }
  // Drops thinking, redacted thinking and tool calls from the answer. Their events, has_output,
  // the counts and a reported stop all stay. The boundary keeps text of the next model from
  // joining the kept text.
  void fallback(std::optional<std::string> from, std::optional<std::string> to) {
    std::vector<Part> kept;
    for (auto& p : parts)
      if (p.index() <= 1) kept.push_back(p);
    parts = kept;
    boundary = true;
    // The name changes without a Started line; without a new name the old one stays.
    if (to) model = *to;
    events.push_back("Fallback " + from.value_or("-") + " " + to.value_or("-"));
  }
  void usage(Usage next) {
    // next holds full totals, not increments, so a report that changes nothing adds no event.
    if (next != counts) {
      counts = next;
      std::ostringstream s;
      s << "Usage " << next.input << " " << next.output << " " << next.cache_read << " " << next.cache_write << " "
        << next.reasoning;
      events.push_back(s.str());
    }
  }
  void finish() {
    if (finished) return;
    finished = true;
    std::vector<Part> kept;
    bool tool = false;
    for (auto& p : parts) {
      if (p.index() == 0 && std::get<TextPart>(p).text.empty()) continue;
      // The tool flag comes from the parts still held, so a tool call dropped by a fallback no
      // longer makes the turn stop with ToolUse. A reported stop wins over both defaults.
      tool = tool || p.index() == 2;
      kept.push_back(p);
    }
    parts.clear();
    StopReason s = stop ? *stop : tool ? StopReason(stop::ToolUse{}) : StopReason(stop::EndTurn{});
    stop.reset();
    // The turn takes a copy of the counts as they are now. Later usage calls still change counts,
    // but not this turn.
    turn = Turn{model, Message{Role::Assistant, kept}, s, counts};
    model.clear();
    events.push_back("Finished");
  }
  size_t held() const {
    size_t n = model.size();
    for (const Part& p : parts) n += part_bytes(p);
    return n;
  }
};

TEST(TurnBuilderModel, RandomCallSequencesAgreeWithTheReference) {
  // The fixed seed makes each run repeat exactly, so the run and step in a failure message lead
  // back to the same calls. Adding or removing a pick changes every sequence after it.
  base::SplitMix64 rng{22102};
  auto pick = [&](size_t n) { return size_t(rng.next() % n); };
  const std::string deltas[] = {"", "a", "Grüße", " ", "\n", "{\"x\":", "🎨"};
  const std::string ids[] = {"t1", "t2"};
  const std::string models[] = {"m1", "m2"};
  const StopReason stops[] = {stop::EndTurn{}, stop::MaxTokens{}, stop::Other{"x"}, stop::Refusal{"c", {}}};
  // The negative and the fractional number must be ignored, while a valid field beside them is
  // still read.
  const char* anthropic_usage[] = {R"({"input_tokens":5})", R"({"output_tokens":7,"cache_read_input_tokens":2})",
                                   R"({"cache_creation_input_tokens":3,"input_tokens":-1})", R"({"input_tokens":5.5})"};
  const char* openai_usage[] = {R"({"prompt_tokens":9,"prompt_tokens_details":{"cached_tokens":4}})",
                                R"({"completion_tokens":3,"completion_tokens_details":{"reasoning_tokens":1}})",
                                R"({"prompt_tokens":2,"prompt_tokens_details":{"cached_tokens":9}})", "{}"};
  for (int run = 0; run < 400; ++run) {
    TurnBuilder b;
    Reference ref;
    std::vector<StreamEvent> got;
    const int steps = 1 + int(pick(40));
    for (int step = 0; step < steps; ++step) {
      const std::string& d = deltas[pick(std::size(deltas))];
      const std::string& id = ids[pick(2)];
      // Sixteen outcomes: text has two of them, and 15 falls to finish. Finishing in mid-run is
      // intended, since the calls after it are compared too.
      switch (pick(16)) {
        case 0: case 1: b.text(d); ref.text(d); break;
        case 2: b.thinking(d); ref.thinking(d); break;
        case 3: {
          auto sig = pick(2) ? std::optional<std::string>("s") : std::nullopt;
          b.begin_thinking(d, sig);
          ref.begin_thinking(d, sig);
          break;
        }
        case 4: b.boundary(); ref.boundary = true; break;
        case 5: b.thinking_signature(d); ref.signature(d); break;
        case 6: b.redacted_thinking(d); ref.redacted(d); break;
        case 7: b.tool_start(id, "get"); ref.tool_start(id, "get"); break;
        case 8: b.tool_input(id, d); ref.tool_input(id, d); break;
        case 9: {
          // The second input is incomplete JSON. Both sides get the same parsed value, so the test
          // does not depend on what the parser makes of it.
          ToolUse u = parse_tool_input(id, "get", pick(2) ? "{\"a\":1}" : "[");
          b.tool_use(u);
          ref.tool_use(u);
          break;
        }
        case 10: {
          const StopReason& s = stops[pick(std::size(stops))];
          b.stop(s);
          ref.stop = s;
          break;
        }
        case 11: {
          auto from = pick(2) ? std::optional<std::string>("m1") : std::nullopt;
          auto to = pick(2) ? std::optional<std::string>(models[pick(2)]) : std::nullopt;
          b.fallback(from, to);
          ref.fallback(from, to);
          break;
        }
        case 12: {
          const json::Value u = json::read(anthropic_usage[pick(4)]).value();
          b.usage(u, UsageReader::Anthropic);
          // Starting from the current counts means that a document replaces just the fields it
          // names.
          Usage next = ref.counts;
          for (auto [key, field] : {std::pair{"input_tokens", &Usage::input}, {"output_tokens", &Usage::output},
                                    {"cache_read_input_tokens", &Usage::cache_read},
                                    {"cache_creation_input_tokens", &Usage::cache_write}})
            if (u.contains(key) && u[key].is_number_unsigned()) next.*field = u[key].get<uint64_t>();
          ref.usage(next);
          break;
        }
        case 13: {
          const json::Value u = json::read(openai_usage[pick(4)]).value();
          b.usage(u, UsageReader::OpenAiCompatible);
          Usage next = ref.counts;
          uint64_t cached = u.contains("prompt_tokens_details") ? u["prompt_tokens_details"]["cached_tokens"].get<uint64_t>() : 0;
          if (u.contains("prompt_tokens")) {
            uint64_t p = u["prompt_tokens"].get<uint64_t>();
            // The cached tokens are part of the prompt count: 9 with 4 cached gives input 5. For 2
            // with 9 cached, the comparison gives 0 where unsigned subtraction would wrap.
            next.input = p > cached ? p - cached : 0;
            next.cache_read = cached;
          }
          if (u.contains("completion_tokens")) next.output = u["completion_tokens"].get<uint64_t>();
          if (u.contains("completion_tokens_details")) next.reasoning = u["completion_tokens_details"]["reasoning_tokens"].get<uint64_t>();
          ref.usage(next);
          break;
        }
        case 14: {
          const std::string& m = models[pick(2)];
          b.started(m);
          ref.started(m);
          break;
        }
        default: b.finish(); ref.finish(); break;
      }
      // Draining at random moments, with got collecting everything, shows that the order of events
      // does not depend on when they are taken.
      if (pick(3) == 0) b.take_events(got);
      ASSERT_EQ(b.has_output(), ref.has_output) << "run " << run << " step " << step;
      if (!ref.finished) {
        ASSERT_EQ(b.held_bytes(), ref.held()) << "run " << run << " step " << step;
      }
    }
    // Gives runs without a finish their Finished event; in the others this call changes nothing.
    b.finish();
    ref.finish();
    b.take_events(got);
    std::vector<std::string> lines;
    for (const StreamEvent& e : got) lines.push_back(line(e));
    ASSERT_EQ(lines, ref.events) << "run " << run;
    // Calls after the first finish still queue their events, so the Finished event need not be last.
    auto finished = std::find_if(got.begin(), got.end(), [](const StreamEvent& e) {
      return std::holds_alternative<event::Finished>(e);
    });
    ASSERT_NE(finished, got.end());
    const Turn& turn = std::get<event::Finished>(*finished).turn;
    EXPECT_EQ(turn.message, ref.turn->message) << "run " << run;
    EXPECT_EQ(turn.stop, ref.turn->stop) << "run " << run;
    EXPECT_EQ(turn.usage, ref.turn->usage) << "run " << run;
    EXPECT_EQ(turn.model, ref.turn->model) << "run " << run;
    // Compared with the running counts and not the turn's, because usage reported after the finish
    // moves them apart.
    EXPECT_EQ(b.counts(), ref.counts);
  }
}

}  // namespace
}  // namespace pelm::llm
