#include "comp/base/time/range.h"

#include <algorithm>
#include <string>

#include "core/io/naft/writer.h"

namespace vimo::v3denc::v1::time {

namespace {

// Sample counts arrive unsigned; positions are signed 64-bit and wrap the way
// the two's-complement words they are stored in do.
int64_t add(int64_t v, uint64_t n) { return static_cast<int64_t>(static_cast<uint64_t>(v) + n); }
int64_t sub(int64_t v, uint64_t n) { return static_cast<int64_t>(static_cast<uint64_t>(v) - n); }

int64_t divide_up(int64_t v, int64_t f) {
  if (v >= 0)
    return static_cast<int64_t>((static_cast<uint64_t>(v) + static_cast<uint64_t>(f) - 1) / static_cast<uint64_t>(f));
  return v / f;  // truncation rounds a negative quotient up
}

// Factor between the own rate and a target rate, or 0 when the conversion is
// refused. Both rates 0 convert with factor 1.
uint64_t factor(uint64_t from, uint64_t to) {
  if ((from == 0) != (to == 0)) return 0;
  if (from == 0) return 1;
  return to % from == 0 ? to / from : 0;
}

}  // namespace

Range Range::shifted(uint64_t n) const { return {add(start, n), add(stop, n), sample_rate}; }
Range Range::shifted_back(uint64_t n) const { return {sub(start, n), sub(stop, n), sample_rate}; }

Range& Range::operator+=(uint64_t n) {
  start = add(start, n);
  stop = add(stop, n);
  return *this;
}

Range& Range::operator-=(uint64_t n) {
  start = sub(start, n);
  stop = sub(stop, n);
  return *this;
}

void Range::next(uint64_t n) {
  start = stop;
  stop = add(stop, n);
}

Range Range::following(uint64_t n) const { return {stop, add(stop, n), sample_rate}; }
Range Range::preceding(uint64_t n) const { return {sub(start, n), start, sample_rate}; }
void Range::grow_back(uint64_t n) { stop = add(stop, n); }
void Range::grow_front(uint64_t n) { start = sub(start, n); }

bool Range::consume_front(uint64_t n) {
  if (n > static_cast<uint64_t>(length())) return false;
  start = add(start, n);
  return true;
}

bool Range::consume_back(uint64_t n) {
  if (n > static_cast<uint64_t>(length())) return false;
  stop = sub(stop, n);
  return true;
}

void Range::merge(const Range& other) {
  start = std::min(start, other.start);
  stop = std::max(stop, other.stop);
}

bool Range::contains(const Range& other) const { return other.start >= start && other.stop <= stop; }

bool Range::intersect(Range& out, const Range& a, const Range& b) {
  if (a.sample_rate != b.sample_rate) return false;
  const int64_t s = std::max(a.start, b.start);
  out = {s, std::max(s, std::min(a.stop, b.stop)), a.sample_rate};
  return true;
}

bool Range::to_rate(Range& out, uint64_t rate) const {
  return rate > sample_rate ? to_higher_rate(out, rate) : to_lower_rate(out, rate);
}

// Both conversions to the range's own rate, the common case (most of an
// encode's tasks run at its input rate), without the divisions of the factor
// and the positions: factor 1 leaves every position as it is.
bool Range::to_higher_rate(Range& out, uint64_t rate) const {
  if (rate == sample_rate) {
    out = {start, stop, rate};
    return true;
  }
  const uint64_t f = factor(sample_rate, rate);
  if (f == 0) return false;
  int64_t s = 0;
  int64_t e = 0;
  // A product that leaves 64 bits has no position to name; refuse it rather
  // than hand out a wrapped range.
  if (__builtin_mul_overflow(start, static_cast<int64_t>(f), &s) ||
      __builtin_mul_overflow(stop, static_cast<int64_t>(f), &e) || f > INT64_MAX)
    return false;
  out = {s, e, rate};
  return true;
}

bool Range::to_lower_rate(Range& out, uint64_t rate) const {
  if (rate == sample_rate) {
    out = {start, stop, rate};
    return true;
  }
  const uint64_t f = factor(rate, sample_rate);
  if (f == 0 || f > INT64_MAX) return false;
  const auto fi = static_cast<int64_t>(f);
  out = {divide_up(start, fi), divide_up(stop, fi), rate};
  return true;
}

void Range::describe(naft::Scope& parent) const {
  naft::Scope node = parent.open_member("time.Range", true);
  node.write_key_value("start", std::to_string(start), false, nullptr);
  node.write_key_value("stop", std::to_string(stop), false, nullptr);
  node.write_u64_value_for_literal_key("sample_rate", sample_rate, 0);
}

}  // namespace vimo::v3denc::v1::time
