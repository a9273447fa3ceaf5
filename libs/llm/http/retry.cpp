/*
 * Reads the reply headers that steer retries and error reports, and computes the wait before a
 * retry. The header readers go through header_value and return nullopt for a missing or unusable
 * value, so a malformed header counts as absent. The backoff draws its jitter from one generator
 * shared by all threads.
 */
#include "llm/http/retry.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/entropy.h"
#include "base/splitmix64.h"
#include "llm/error/redact.h"
#include "llm/http/client_config.h"
#include "llm/internal/text.h"

namespace pelm::llm {
namespace {

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (internal::ascii_lower(a[i]) != internal::ascii_lower(b[i])) return false;
  return true;
}

// A finite, non-negative decimal number, the whole text.
std::optional<double> parse_number(std::string_view text) {
  // from_chars refuses a leading plus, so one is removed here, but "+-5" stays invalid. The
  // character check below also keeps out "inf" and "nan", which from_chars would accept.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!(c >= '0' && c <= '9') && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

constexpr double ONE_DAY = 86400.0;

std::chrono::nanoseconds seconds_to_duration(double s) {
  // Capping before the multiplication keeps the nanoseconds in range: a day is 8.64e13, while
  // 1e300 seconds would overflow.
  if (s > ONE_DAY) s = ONE_DAY;
  return std::chrono::nanoseconds(static_cast<long long>(std::llround(s * 1e9)));
}

struct Jitter {
  std::mutex mu;
  base::SplitMix64 rng{base::random_u64()};
};

double unit_random() {
  static Jitter jitter;
  std::lock_guard lock(jitter.mu);
  // The top 53 bits fill a double's precision exactly, giving a value from 0 up to but not
  // including 1.
  return double(jitter.rng.next() >> 11) * 0x1.0p-53;
}

}  // namespace

// A match with unprintable characters is skipped, so a later duplicate can still answer. The view
// points into `headers` and must not outlive them.
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
  for (const Header& h : headers)
    if (same_name(h.name, name) && visible_ascii(h.value)) return std::string_view(h.value);
  return std::nullopt;
}

std::optional<bool> should_retry(const Headers& headers) {
  auto v = header_value(headers, "x-should-retry");
  if (!v) return std::nullopt;
  const std::string_view t = internal::trim(*v);
  if (t == "true") return true;
  if (t == "false") return false;
  return std::nullopt;
}

// The millisecond header wins when it parses: "1500" gives 1.5 s. Otherwise the seconds header is
// tried; a date there gives nullopt.
std::optional<std::chrono::nanoseconds> retry_after(const Headers& headers) {
  if (auto ms = header_value(headers, "retry-after-ms"))
    if (auto n = parse_number(internal::trim(*ms)); n && std::isfinite(*n / 1000.0))
      return seconds_to_duration(*n / 1000.0);
  if (auto s = header_value(headers, "retry-after"))
    if (auto n = parse_number(internal::trim(*s))) return seconds_to_duration(*n);
  return std::nullopt;
}

std::optional<std::string> request_id(const Headers& headers) {
  for (std::string_view name : {"request-id", "x-request-id"})
    if (auto v = header_value(headers, name)) return shorten(*v, 100);
  return std::nullopt;
}

bool is_json_reply(const Headers& headers) {
  auto v = header_value(headers, "content-type");
  constexpr std::string_view JSON = "application/json";
  return v && v->size() >= JSON.size() && same_name(v->substr(0, JSON.size()), JSON);
}

std::chrono::nanoseconds RetryPolicy::backoff(uint32_t n) const {
  const uint32_t k = std::min<uint32_t>(n == 0 ? 0 : n - 1, 16);
  const long long b = base.count() < 0 ? 0 : base.count();
  const long long max = std::numeric_limits<long long>::max();
  // Comparing before shifting avoids overflow. With a base of 500 ms, n = 3 gives k = 2 and 2 s,
  // which jitter spreads over 1.5 to 2.5 s. The cap applies before the jitter, so a wait can
  // exceed it by up to a quarter.
  long long d = b > (max >> k) ? max : b << k;
  d = std::min<long long>(d, cap.count() < 0 ? 0 : cap.count());
  const double jittered = double(d) * (0.75 + 0.5 * unit_random());
  if (jittered >= 9.2e18) return std::chrono::nanoseconds(max);
  return std::chrono::nanoseconds(static_cast<long long>(jittered));
}

}  // namespace pelm::llm
