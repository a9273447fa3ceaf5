/*
 * Cuts chunks into lines, gathers the lines' fields into one event and hands it to a sink at a
 * blank line. The two public forms of feed and finish differ in the sink they wrap; feed_to,
 * process and finish_to are shared templates. A line that spans chunks waits in line_, and the
 * fields wait in event_, data_, id_ and retry_ until dispatch_to. finish must follow the last
 * chunk, or an unended line and its event stay behind.
 */
#include "llm/sse/sse_parser.h"

#include <charconv>
#include <cstring>

#include "llm/internal/text.h"

namespace pelm::llm {
namespace {

constexpr std::string_view BOM = "\xef\xbb\xbf";

std::unexpected<std::string> line_too_long() {
  return std::unexpected("an event-stream line is over " + std::to_string(SSE_LINE_LIMIT) + " bytes");
}

std::unexpected<std::string> event_too_big() {
  return std::unexpected("an event-stream event is over " + std::to_string(SSE_LINE_LIMIT) + " bytes");
}

// Takes digits with at most one leading plus, which from_chars would refuse: "+5" gives 5. "-1",
// "5x", an empty value and 18446744073709551616, one past the largest uint64_t, give nothing.
std::optional<uint64_t> parse_retry(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// Collects events into the caller's list, copying the texts out.
struct VectorSink {
  std::vector<SseEvent>& out;
  void take(std::string& event, std::string& data, const std::optional<std::string>& id,
            std::optional<uint64_t>& retry) {
    out.push_back(SseEvent{std::move(event), std::move(data), id, retry});
    // A moved-from string has no promised content, so the buffers are cleared before the next
    // event uses them.
    event.clear();
    data.clear();
    retry.reset();
  }
};

// Lends the texts to a sink and keeps the buffers (and their capacity) for the next event.
struct ViewSink {
  SseSink& sink;
  void take(std::string& event, std::string& data, const std::optional<std::string>& id,
            std::optional<uint64_t>& retry) {
    SseEventView v{event, data, id ? std::optional<std::string_view>(*id) : std::nullopt, retry};
    sink.on_event(v);
    event.clear();
    data.clear();
    retry.reset();
  }
};

}  // namespace

std::expected<void, std::string> SseParser::append_line(std::string_view bytes) {
  // line_ never grows past the limit, so the subtraction cannot wrap, and a refused piece leaves
  // line_ untouched.
  if (bytes.size() > SSE_LINE_LIMIT - line_.size()) return line_too_long();
  line_.append(bytes);
  return {};
}

template <class Sink>
std::expected<void, std::string> SseParser::feed_to(std::string_view chunk, Sink& out) {
  const char* p = chunk.data();
  const char* end = p + chunk.size();
  if (p == end) return {};
  // The line was already processed at its CR, so an LF opening this chunk is the rest of that line
  // end. Read as a line of its own it would be blank and would split "data: a\r" and "\ndata: b"
  // into two events.
  if (pending_cr_) {
    pending_cr_ = false;
    if (*p == '\n') ++p;
  }
  while (p < end) {
    const char* eol = internal::find_line_end(p, end);
    std::string_view before(p, size_t(eol - p));
    if (eol == end) return append_line(before);
    if (line_.empty()) {
      // The usual case: the whole line is in this chunk, no copy.
      if (before.size() > SSE_LINE_LIMIT) return line_too_long();
    } else if (auto ok = append_line(before); !ok) {
      return ok;
    }
    const bool cr = *eol == '\r';
    p = eol + 1;
    if (cr && p == end) pending_cr_ = true;
    else if (cr && *p == '\n') ++p;
    std::expected<void, std::string> ok;
    if (line_.empty()) {
      ok = process(before, out);
    } else {
      // Emptied before processing, so the next line starts fresh even when this one is refused.
      std::string line = std::move(line_);
      line_.clear();
      ok = process(line, out);
    }
    if (!ok) return ok;
  }
  return {};
}

std::expected<void, std::string> SseParser::feed(std::string_view chunk, std::vector<SseEvent>& out) {
  VectorSink sink{out};
  return feed_to(chunk, sink);
}

std::expected<void, std::string> SseParser::feed(std::string_view chunk, SseSink& sink) {
  ViewSink views{sink};
  return feed_to(chunk, views);
}

// Unlike finish_to, this has no check for an empty line_: with nothing stored, it acts as a blank
// line and dispatches.
std::expected<void, std::string> SseParser::end_line(std::vector<SseEvent>& out) {
  std::string line = std::move(line_);
  line_.clear();
  VectorSink sink{out};
  return process(line, sink);
}

// id_ and retry_ are left alone: an id carries over to later events, and a retry waits for the
// next event that has data.
void SseParser::reset_event() {
  event_.clear();
  data_.clear();
  has_data_ = false;
}

template <class Sink>
std::expected<void, std::string> SseParser::process(std::string_view line, Sink& out) {
  if (!first_line_seen_) {
    first_line_seen_ = true;
    if (line.starts_with(BOM)) line.remove_prefix(BOM.size());
  }
  if (line.empty()) {
    dispatch_to(out);
    reset_event();
    return {};
  }
  if (line.front() == ':') return {};
  // Declared out here because line may view it until the end of the method.
  std::string decoded;
  // Checked on whole lines, not chunks, so a character split between two chunks is joined first.
  if (!internal::is_valid_utf8(line)) {
    decoded = internal::valid_utf8(line);
    line = decoded;
  }
  std::string_view field = line, value;
  // "data:" and "event:" lines, nearly all of a stream, without a search for the colon.
  size_t colon = line.starts_with("data:") ? 4 : line.starts_with("event:") ? 5 : line.find(':');
  if (colon != line.npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }
  if (field == "event") {
    // The old type is not counted, because the new one replaces it.
    if (value.size() > SSE_LINE_LIMIT - data_.size()) return event_too_big();
    event_.assign(value);
  } else if (field == "data") {
    // The joining LF counts too: two values of 16,777,216 bytes need 33,554,433 and are refused.
    const size_t add = value.size() + (has_data_ ? 1 : 0);
    if (add > SSE_LINE_LIMIT - data_.size() - event_.size()) return event_too_big();
    // Tests the flag and not data_ itself, since an empty first value still needs its LF: two bare
    // "data" lines give "\n".
    if (has_data_) data_ += '\n';
    data_.append(value);
    has_data_ = true;
  } else if (field == "id") {
    // An id holding NUL keeps the earlier id, while an empty value is stored as a present, empty
    // id.
    if (value.find('\0') == value.npos) id_ = std::string(value);
  } else if (field == "retry") {
    if (auto n = parse_retry(value)) retry_ = n;
  }
  return {};
}

template <class Sink>
void SseParser::dispatch_to(Sink& sink) {
  if (has_data_) sink.take(event_, data_, id_, retry_);
}

void SseParser::dispatch(std::vector<SseEvent>& out) {
  VectorSink sink{out};
  dispatch_to(sink);
}

template <class Sink>
std::expected<void, std::string> SseParser::finish_to(Sink& sink) {
  if (!line_.empty()) {
    std::string line = std::move(line_);
    line_.clear();
    if (auto ok = process(line, sink); !ok) return ok;
  }
  dispatch_to(sink);
  reset_event();
  return {};
}

std::expected<void, std::string> SseParser::finish(std::vector<SseEvent>& out) {
  VectorSink sink{out};
  return finish_to(sink);
}

std::expected<void, std::string> SseParser::finish(SseSink& sink) {
  ViewSink views{sink};
  return finish_to(views);
}

}  // namespace pelm::llm
