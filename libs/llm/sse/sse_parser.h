// Reads a server-sent event stream ("text/event-stream") that arrives in chunks of any size:
// lines ended by CR, LF or CR LF, "field: value" lines, ":" comments, an event dispatched at
// each blank line. Undecodable bytes become U+FFFD; nothing but the size caps fails.
//
//   SseParser p;
//   std::vector<SseEvent> out;
//   for (auto chunk : body)
//     if (auto ok = p.feed(chunk, out); !ok) return protocol_error(ok.error());
//   p.finish(out);               // the body ended: deliver an event whose blank line never came
//
// A dialect that reads each event at once can take them through an `SseSink` instead
// (`p.feed(chunk, sink)`), which lends the texts and spares two allocations per event.
//
// A line is capped at 33,554,432 bytes, and so is the event being assembled (its type and data
// together): past either cap `feed` fails with "an event-stream line is over 33554432 bytes" or
// "an event-stream event is over 33554432 bytes" and keeps its state as it was before the bytes
// that did not fit. One parser serves one response.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelm::llm {

struct SseEvent {
  std::string event;              // the last "event" field; empty when none
  std::string data;               // the "data" fields joined by LF
  std::optional<std::string> id;  // the last accepted "id" of the stream so far
  std::optional<uint64_t> retry;  // a "retry" received since the previous event
  bool operator==(const SseEvent&) const = default;
};

inline constexpr size_t SSE_LINE_LIMIT = 33'554'432;

// An event lent to a sink: the texts stay valid only during the call.
struct SseEventView {
  std::string_view event;
  std::string_view data;
  std::optional<std::string_view> id;
  std::optional<uint64_t> retry;
};

// Receives events without copying them; a dialect that reads each event at once uses it to spare
// the parser two allocations per event.
class SseSink {
 public:
  virtual void on_event(const SseEventView& e) = 0;

 protected:
  ~SseSink() = default;
};

class SseParser {
 public:
  std::expected<void, std::string> feed(std::string_view chunk, std::vector<SseEvent>& out);
  // The same, handing each event to `sink` as it completes.
  std::expected<void, std::string> feed(std::string_view chunk, SseSink& sink);
  // Processes the current line as a complete one (the request loop calls it at the end of the
  // body when a line is pending).
  std::expected<void, std::string> end_line(std::vector<SseEvent>& out);
  // Appends the current event when it has data; keeps the parser's `has_data`.
  void dispatch(std::vector<SseEvent>& out);
  // The end of the body: ends a pending line, dispatches an event that has data, and forgets the
  // event being assembled.
  std::expected<void, std::string> finish(std::vector<SseEvent>& out);
  std::expected<void, std::string> finish(SseSink& sink);

 private:
  template <class Sink>
  std::expected<void, std::string> feed_to(std::string_view chunk, Sink& sink);
  template <class Sink>
  std::expected<void, std::string> process(std::string_view line, Sink& sink);
  template <class Sink>
  void dispatch_to(Sink& sink);
  template <class Sink>
  std::expected<void, std::string> finish_to(Sink& sink);
  std::expected<void, std::string> append_line(std::string_view bytes);
  void reset_event();

  std::string line_;
  std::string event_;
  std::string data_;
  bool has_data_ = false;
  std::optional<std::string> id_;
  std::optional<uint64_t> retry_;
  bool pending_cr_ = false;
  bool first_line_seen_ = false;
};

}  // namespace pelm::llm
