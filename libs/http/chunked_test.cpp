#include "http/chunked.h"

#include <gtest/gtest.h>

#include <string>

namespace pelm::http {
namespace {

using Step = ChunkedDecoder::Step;

// Feeds `bytes` in pieces of `piece` bytes, keeping unconsumed bytes as a connection would.
Step feed(const std::string& bytes, size_t piece, std::string& out, std::string& rest) {
  ChunkedDecoder d;
  std::string buf;
  Step step = Step::more;
  for (size_t i = 0; i < bytes.size() && step == Step::more; i += piece) {
    buf += bytes.substr(i, piece);
    size_t used = 0;
    step = d.decode(buf, used, out);
    buf.erase(0, used);
  }
  rest = buf;
  return step;
}

TEST(Chunked, DecodesWholeAndByteByByte) {
  std::string body = "5;ext=1\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-T: 1\r\n\r\nNEXT";
  for (size_t piece : {body.size(), size_t{1}, size_t{3}}) {
    std::string out, rest;
    EXPECT_EQ(feed(body, piece, out, rest), Step::end) << piece;
    EXPECT_EQ(out, "helloabcdefghijklmnopqrstuvwxyz") << piece;
    if (piece == body.size()) {
      EXPECT_EQ(rest, "NEXT");  // the next request stays unread
    }
  }
}

TEST(Chunked, Faults) {
  const char* cases[] = {
      "x\r\n",                        // no size
      "5\r\nhelloXX",                 // data not followed by CRLF
      "5\nhello\r\n",                 // bare LF
      "10000000000000000\r\n",        // size beyond 60 bits
      "5 junk\r\n",                   // text after the size
      "0\r\n folded\r\n\r\n",         // folded trailer
      "0\r\nnot a field\r\n\r\n",     // trailer without colon
  };
  for (const char* c : cases) {
    std::string out, rest;
    EXPECT_EQ(feed(c, 100, out, rest), Step::fault) << c;
  }
}

TEST(Chunked, BoundsLinesThatNeverEnd) {
  std::string out, rest;
  EXPECT_EQ(feed("5;" + std::string(5000, 'a'), 100, out, rest), Step::fault);
}

}  // namespace
}  // namespace pelm::http
