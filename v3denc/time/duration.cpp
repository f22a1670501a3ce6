/*
 * Compares durations given at different rates without rounding, and writes one as a text node.
 */
#include "v3denc/time/duration.h"

#include <sstream>
#include <string>

#include "core/io/naft/writer.h"

namespace vimo::v3denc::v1::time {

namespace {

using u128 = unsigned __int128;

// Two 64-bit factors always fit in 128 bits, so the product cannot overflow.
u128 cross(const Duration& a, const Duration& b) { return static_cast<u128>(a.sample_count) * b.sample_rate; }

}  // namespace

bool is_shorter(const Duration& a, const Duration& b) { return cross(a, b) < cross(b, a); }

bool is_same_length(const Duration& a, const Duration& b) { return cross(a, b) == cross(b, a); }

bool is_whole_multiple(const Duration& x, const Duration& y) {
  if (y.sample_count == 0 || x.sample_rate == 0 || y.sample_rate == 0) return false;
  const u128 k = cross(x, y) / cross(y, x);
  // x is shorter than y, or empty; going on would take a remainder by zero below.
  if (k == 0) return false;
  Duration scaled = y;
  // Dividing the rate by k lengthens y k times: for x = 2048 and y = 1024, both at 48000, k is 2
  // and y becomes 1024 at 24000, a match.
  if (scaled.sample_rate % k == 0)
    scaled.sample_rate = static_cast<uint64_t>(scaled.sample_rate / k);
  else
    scaled.sample_count = static_cast<uint64_t>(scaled.sample_count * k);
  return is_same_length(scaled, x);
}

void write_duration(std::ostream& out, const Duration& duration) {
  std::ostringstream text;
  {
    // The inner block destroys node and then writer before text is read.
    naft::Writer writer(text, false);
    naft::Scope node = writer.root.open_member("time.Duration", true);
    node.write_u64_value_for_literal_key("sample_count", duration.sample_count, 0);
    node.write_u64_value_for_literal_key("sample_rate", duration.sample_rate, 0);
  }
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  out << s;
}

}  // namespace vimo::v3denc::v1::time
