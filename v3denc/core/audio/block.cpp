/*
 * Keeps one sample buffer per active stream in step with the block's time range, so that element i
 * of a buffer is the sample at position range.start + i. Streams and range can be chosen in either
 * order, as each setter sizes the buffers from what the other left behind. Copies and spans then
 * turn positions into offsets by subtracting the start. The fill position is an absolute position
 * too, so both range setters clamp it again once the new range is in place. The range, stream list
 * and table are public members, so copies and spans check the buffer sizes again before they touch
 * samples.
 */
#include "v3denc/core/audio/block.h"

#include <algorithm>
#include <utility>

namespace vimo::v3denc::v1::audio {

namespace {

// An inverted range counts as empty; without the test its negative length would become a huge
// size_t.
std::size_t length_of(const time::Range& r) {
  return r.stop > r.start ? static_cast<std::size_t>(r.stop - r.start) : 0;
}

}  // namespace

template <typename Sample>
bool Block<Sample>::set_streams(const std::vector<uint64_t>& list) {
  for (auto& entry : table) entry.active = false;
  const std::size_t n = length_of(range);
  for (uint64_t index : list) {
    if (table.size() <= index) table.resize(index + 1);
    auto& entry = table[index];
    entry.active = true;
    // A stream that was active already keeps its samples here; one that joins has an empty buffer,
    // so all its samples start at 0.
    entry.samples.resize(n, Sample{});
  }
  for (auto& entry : table) {
    if (entry.active) continue;
    // Emptying the buffer is what makes a stream that is selected again later start from zeros,
    // not from its old samples.
    entry.samples.clear();
    entry.stream_bit_depth.reset();
  }
  // The caller may pass the block's own list, to size the buffers anew; it then needs no copy.
  if (&list != &streams) streams = list;
  return true;
}

template <typename Sample>
bool Block<Sample>::set_range(const time::Range& r) {
  const time::Range old = range;
  const std::size_t n = length_of(r);
  // Positions count samples, so those of two rates cannot be compared: neither the samples nor the
  // fill position carry over.
  if (r.sample_rate != old.sample_rate) {
    for (uint64_t s : streams) table[s].samples.assign(n, Sample{});
    content_end.reset();
  } else if (r.start == old.start) {
    for (uint64_t s : streams) table[s].samples.resize(n, Sample{});
  } else {
    time::Range o{};
    // Ranges of different rates share nothing: `o` then stays empty.
    (void)time::Range::intersect(o, r, old);
    const std::size_t kept = length_of(o);
    if (kept == 0) {
      for (uint64_t s : streams) table[s].samples.assign(n, Sample{});
    } else if (r.start >= old.start) {
      // Forward: the shared samples move to the front.
      const auto from = static_cast<std::size_t>(o.start - old.start);
      for (uint64_t s : streams) {
        auto& v = table[s].samples;
        // From [0, 100) to [30, 130): from is 30 and kept 70, so elements 30 to 99 move to 0 to
        // 69. Cutting the buffer to 70 before growing it to 100 makes the growth write zeros over
        // the stale tail.
        std::move(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + kept),
                  v.begin());
        v.resize(kept);
        v.resize(n, Sample{});
      }
    } else {
      // Back: the shared samples (the old front) move to their new offset.
      const auto to = static_cast<std::size_t>(o.start - r.start);
      for (uint64_t s : streams) {
        auto& v = table[s].samples;
        v.resize(kept);
        v.resize(n, Sample{});
        // From [100, 200) to [60, 160): kept is 60 and to is 40, so elements 0 to 59 move to 40 to
        // 99. The buffer has its new size by now, which makes room for them, and the copy runs
        // from the back because the two places may overlap. The gap of 40 in front still holds old
        // samples until the fill.
        std::move_backward(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(kept),
                           v.begin() + static_cast<std::ptrdiff_t>(to + kept));
        std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(to), Sample{});
      }
    }
  }
  range = r;
  set_content_end(content_end);
  return true;
}

template <typename Sample>
bool Block<Sample>::set_range_for_overwrite(const time::Range& r) {
  const std::size_t n = length_of(r);
  for (uint64_t s : streams) table[s].samples.resize(n);
  if (r.sample_rate != range.sample_rate) content_end.reset();
  range = r;
  set_content_end(content_end);
  return true;
}

template <typename Sample>
void Block<Sample>::set_content_end(std::optional<int64_t> end) {
  // A full block has just one form, an absent position, which copy_range_to relies on to skip its
  // merge.
  if (!end || *end >= range.stop) {
    content_end.reset();
  } else {
    content_end = std::max(range.start, *end);
  }
}

template <typename Sample>
void Block<Sample>::clear_samples() {
  for (uint64_t s : streams) std::fill(table[s].samples.begin(), table[s].samples.end(), Sample{});
}

template <typename Sample>
vimo_ReturnCode_t Block<Sample>::copy_range_to(Block& dst, const time::Range& tr, const StreamMap* map) const {
  if (tr.start < range.start || tr.stop > range.stop) {
    sender.send_unexpected_range(VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE, range, tr);
    return VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE;
  }
  if (!dst.range.contains(tr)) {
    sender.send_range_error(VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE, dst.range, range);
    return VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE;
  }
  const std::size_t count = length_of(tr);
  // The range checks above keep both offsets from going negative before the casts.
  const auto from = static_cast<std::size_t>(tr.start - range.start);
  const auto to = static_cast<std::size_t>(tr.start - dst.range.start);

  auto source_of = [&](uint64_t s, uint64_t& out) {
    if (map == nullptr) {
      out = s;
      return true;
    }
    const auto it = map->find(s);
    if (it == map->end()) return false;
    out = it->second;
    return true;
  };

  // An error return leaves the streams before the failing one already copied.
  for (uint64_t s : dst.streams) {
    uint64_t src = 0;
    if (!source_of(s, src)) return VIMO_RC_ERROR;
    if (src >= table.size() || !table[src].active || table[src].samples.size() < from + count) return VIMO_RC_ERROR;
    if (s >= dst.table.size() || dst.table[s].samples.size() < to + count) return VIMO_RC_ERROR;
    std::copy_n(table[src].samples.begin() + static_cast<std::ptrdiff_t>(from), count,
                dst.table[s].samples.begin() + static_cast<std::ptrdiff_t>(to));
  }

  // A destination without a bit depth takes over this block's, along with the depth of each
  // stream; one that has a depth must match, and its streams' own depths stay as they are.
  if (dst.bit_depth == 0) {
    dst.bit_depth = bit_depth;
    for (uint64_t s : dst.streams) {
      uint64_t src = 0;
      // The result needs no test: the loop above has returned already if a mapping was absent.
      source_of(s, src);
      if (src >= table.size() || !table[src].active) continue;
      if (s >= dst.table.size() || !dst.table[s].active) return VIMO_RC_ERROR;
      const auto& depth = table[src].stream_bit_depth;
      if (depth && *depth > dst.bit_depth) return VIMO_RC_ERROR;
      dst.table[s].stream_bit_depth = depth;
    }
  } else if (dst.bit_depth != bit_depth) {
    return VIMO_RC_ERROR;
  }

  if (!content_end && !dst.content_end) return VIMO_RC_OK;
  // g is where content ends within the copied part, h where it ended in dst. With h at 40, copying
  // [40, 80) with content up to 60 moves the end to 60. With h at 70, copying [40, 80) without
  // content pulls it back to 40. A copy that stops before h, or one without content that starts at
  // or after h, leaves it alone.
  int64_t g = tr.stop;
  if (content_end && *content_end < tr.stop) g = std::max(tr.start, *content_end);
  const int64_t h = dst.content_end.value_or(dst.range.stop);
  int64_t next = h;
  if (!(tr.stop < h) && (tr.start < g || g < h)) next = g;
  if (next == dst.range.stop) {
    dst.content_end.reset();
  } else {
    dst.content_end = next;
  }
  return VIMO_RC_OK;
}

// Self is deduced as const or not, and the span's element type follows it, so one body serves both
// kinds of accessor.
template <typename Sample>
template <typename Self>
auto Block<Sample>::span_in(Self& self, uint64_t s, const time::Range& r)
    -> ::vimo::zu::SampleSpan<std::remove_reference_t<decltype(*self.table[s].samples.data())>> {
  using Span = ::vimo::zu::SampleSpan<std::remove_reference_t<decltype(*self.table[s].samples.data())>>;
  if (s >= self.table.size() || !self.table[s].active) return {};
  if (r.start < self.range.start || r.stop > self.range.stop || r.stop < r.start) return {};
  auto& v = self.table[s].samples;
  const auto to = static_cast<std::size_t>(r.stop - self.range.start);
  if (v.size() < to) return {};
  const auto from = static_cast<std::size_t>(r.start - self.range.start);
  return Span::of(v.data() + from, to - from);
}

template <typename Sample>
::vimo::zu::SampleSpan<Sample> Block<Sample>::samples_of(uint64_t s) {
  return span_in(*this, s, range);
}
template <typename Sample>
::vimo::zu::SampleSpan<const Sample> Block<Sample>::samples_of(uint64_t s) const {
  return span_in(*this, s, range);
}
template <typename Sample>
::vimo::zu::SampleSpan<Sample> Block<Sample>::samples_in(uint64_t s, const time::Range& r) {
  return span_in(*this, s, r);
}
template <typename Sample>
::vimo::zu::SampleSpan<const Sample> Block<Sample>::samples_in(uint64_t s, const time::Range& r) const {
  return span_in(*this, s, r);
}

template <typename Sample>
int32_t Block<Sample>::stream_property(uint64_t s) const {
  if (s >= table.size() || !table[s].active) return 0;
  return table[s].stream_bit_depth.value_or(bit_depth);
}

// The member definitions are visible only in this source file, so a further sample type needs its
// instantiation here.
template class Block<float>;
template class Block<int32_t>;
template class Block<int64_t>;

namespace {

template <typename Sample>
// The senders stay: each belongs to the block's owner, not to its contents.
void swap_block(Block<Sample>& a, Block<Sample>& b) noexcept {
  // The vectors trade buffers, not elements: the cost does not grow with the block's length, and a
  // span taken earlier now views samples held by the other block.
  std::swap(a.range, b.range);
  a.streams.swap(b.streams);
  std::swap(a.bit_depth, b.bit_depth);
  std::swap(a.content_end, b.content_end);
  a.table.swap(b.table);
}

}  // namespace

void BlockFloat::swap(BlockFloat& other) noexcept {
  swap_block(*this, other);
  // swap_block sees only the Block<float> base, so the extras are exchanged separately.
  std::swap(extras, other.extras);
}

void BlockInt::swap(BlockInt& other) noexcept { swap_block(*this, other); }

void BlockInt64::swap(BlockInt64& other) noexcept { swap_block(*this, other); }

}  // namespace vimo::v3denc::v1::audio
