/*
 * Checks the counted length of a JSON value against the length of the text the writer really
 * produces. Seeded random values cover scalars, escapes, broken UTF-8 and small containers, and a
 * separate case goes far deeper than they do. The last case pins the reader's refusal of duplicate
 * keys.
 */
#include "agent/queue/json_size.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/read.h"
#include "json/write.h"

namespace pelm::agent::queue {
namespace {

// Random text mixing ASCII, control characters, quotes, multi-byte UTF-8 and broken bytes.
std::string random_text(std::mt19937& rng) {
  static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\b", "\f",
                                       "\r", "\x01", "\x1f", "\x7f", std::string_view("\0", 1).data(),
                                       "\xC3\xA9", "\xE2\x80\xA6", "\xF0\x9F\x8E\xA8", "\xED\x9F\xBF",
                                       "\xC3", "\xE2\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80",
                                       "\xF4\x90\x80\x80", "\x80"};
  std::uniform_int_distribution<int> len(0, 12), pick(0, std::size(pieces) - 1);
  std::string out;
  for (int n = len(rng); n > 0; --n) {
    const char* p = pieces[pick(rng)];
    // A piece that starts with NUL is an empty C string and would append nothing, so the byte is
    // added by itself.
    if (*p == '\0') out += '\0';
    else out += p;
  }
  return out;
}

json::Value random_value(std::mt19937& rng, int depth) {
  // Past depth 5 only the scalar kinds 0 to 5 remain, which ends the recursion.
  std::uniform_int_distribution<int> kind(0, depth > 5 ? 5 : 7);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return std::bernoulli_distribution()(rng);
    case 2: return std::uniform_int_distribution<int64_t>(INT64_MIN, INT64_MAX)(rng);
    case 3: return std::uniform_int_distribution<uint64_t>(0, UINT64_MAX)(rng);
    case 4: {
      std::uniform_real_distribution<double> d(-1e30, 1e30);
      // Infinity has no JSON form and is counted as the four bytes of null.
      const double pick[] = {d(rng), 0.5, -0.0, 1e-300, 3.0, 1e21, std::numeric_limits<double>::infinity()};
      return pick[std::uniform_int_distribution<int>(0, 6)(rng)];
    }
    case 5: return random_text(rng);
    case 6: {
      json::Value a = json::Value::array();
      for (int n = std::uniform_int_distribution<int>(0, 4)(rng); n > 0; --n) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      json::Value o = json::Value::object();
      for (int n = std::uniform_int_distribution<int>(0, 4)(rng); n > 0; --n) o[random_text(rng)] = random_value(rng, depth + 1);
      return o;
    }
  }
}

TEST(JsonSize, EqualsTheWrittenLengthForRandomValues) {
  std::mt19937 rng(81);
  for (int i = 0; i < 3000; ++i) {
    const json::Value v = random_value(rng, 0);
    ASSERT_EQ(json_size(v), json::write(v).size()) << json::write(v);
  }
}

TEST(JsonSize, CountsDeepNestingWithoutRecursion) {
  json::Value v = json::Value::array();
  // Each round wraps the last value: [] is 2 bytes, then [[],0] is 6. At 5000 levels the walk's
  // stack goes well past its 64 inline frames and spills to the heap.
  for (int i = 0; i < 5000; ++i) v = json::Value::array({std::move(v), i});
  EXPECT_EQ(json_size(v), json::write(v).size());
}

TEST(JsonSize, ReaderRefusesADuplicateKeySoItNeverReachesTheCount) {
  auto read = json::read(R"({"a":1,"a":2})");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("duplicate"), std::string::npos);
}

}  // namespace
}  // namespace pelm::agent::queue
