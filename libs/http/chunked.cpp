/*
 * Decodes a chunked body as a state machine that copes with input split at any byte. decode loops
 * over the bytes it is given and handles data and its CRLF itself, while complete size and trailer
 * lines go to line_step, which picks the next state. Unfinished lines are left unconsumed, so the
 * caller must offer them again with more bytes behind them.
 */
#include "http/chunked.h"

#include <algorithm>

namespace pelm::http {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ChunkedDecoder::Step ChunkedDecoder::line_step(std::string_view line) {
  if (state_ == State::size) {
    size_t i = 0;
    uint64_t n = 0;
    for (; i < line.size() && hex_digit(line[i]) >= 0; ++i) {
      // Fifteen digits are 60 bits, so n can't overflow; leading zeros count too. "1A" gives 1 *
      // 16 + 10 = 26.
      if (i == 15) return Step::fault;  // beyond any body we would take
      n = n * 16 + static_cast<uint64_t>(hex_digit(line[i]));
    }
    if (i == 0) return Step::fault;
    std::string_view rest = line.substr(i);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() != ';') return Step::fault;
    for (unsigned char c : rest)
      if (c != '\t' && (c < 0x20 || c == 0x7f)) return Step::fault;
    left_ = n;
    state_ = n == 0 ? State::trailer : State::data;
    return Step::more;
  }
  // Trailer fields are read and dropped; the empty line ends the body.
  if (line.empty()) {
    state_ = State::done;
    return Step::end;
  }
  trailer_bytes_ += line.size() + 2;
  // front needs a non-empty line, which the return above ensures.
  if (trailer_bytes_ > max_trailers || line.front() == ' ' || line.front() == '\t' ||
      line.find(':') == std::string_view::npos)
    return Step::fault;
  for (unsigned char c : line)
    if (c != '\t' && (c < 0x20 || c == 0x7f)) return Step::fault;
  return Step::more;
}

ChunkedDecoder::Step ChunkedDecoder::decode(std::string_view in, size_t& consumed,
                                            std::string& out) {
  consumed = 0;
  while (state_ != State::done) {
    std::string_view rest = in.substr(consumed);
    if (state_ == State::data) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(left_, rest.size()));
      out.append(rest.substr(0, take));
      consumed += take;
      left_ -= take;
      // Data is passed on as it arrives; left_ carries the remainder over to the next call.
      if (left_ > 0) return Step::more;
      state_ = State::data_end;
      continue;
    }
    if (state_ == State::data_end) {  // the CRLF after the data, nothing else
      // A lone CR may be half of the CRLF, so it waits; any other byte faults at once.
      if (rest.size() < 2) return rest.empty() || rest[0] == '\r' ? Step::more : Step::fault;
      if (rest.substr(0, 2) != "\r\n") return Step::fault;
      consumed += 2;
      state_ = State::size;
      continue;
    }
    size_t eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol == std::string_view::npos ? rest.size() : eol);
    // Checked before the line is complete, so one that never ends faults instead of being waited
    // for.
    if (line.find('\n') != std::string_view::npos || line.size() > max_line) return Step::fault;
    if (eol == std::string_view::npos) return Step::more;
    consumed += eol + 2;
    Step step = line_step(line);
    if (step != Step::more) return step;
  }
  return Step::end;
}

}  // namespace pelm::http
