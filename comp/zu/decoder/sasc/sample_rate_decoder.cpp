/*
 * Brings the streams of a sasc layer back to a finer rate, block by block, inside a shared
 * StreamPool. Initialization walks the layer's streams once and pairs each low band with its
 * companion bands by walk position; make_decoder creates a decoder and initializes it in one call.
 * In the factor-2 and factor-4 decoders, execute and flush both go through run, which binds the
 * bands, synthesizes into the pool's spare buffer and swaps that buffer into the low band's slot,
 * so the result keeps the low stream's index. Filter state and the expected offset carry over
 * between blocks, so blocks must arrive in order, with flush after the last. Factor1 keeps no such
 * state and only scales samples in place.
 */
#include "comp/zu/decoder/sasc/sample_rate_decoder.h"

#include <algorithm>
#include <utility>

#include "comp/zu/decoder/sasc/element_streams.h"
#include "comp/zu/schema/element_streams.h"
#include "core/audio/frame_arithmetic.h"
#include "core/std/debug_check.h"

namespace vimo::zu::sasc::sample_rate::decoder {

namespace {

using zu::decoder::AudioStream;
using zu::decoder::StreamPosition;
using Ints = zu::SampleSpan<int32_t>;

constexpr vimo_ReturnCode_t kFail = VIMO_RC_ERROR;

using ::vimo::frames::ceil_div;

// Samples of a block of `block` full-rate samples at a rate divisor, from the
// phase on.
uint64_t output_count(uint64_t block, uint64_t phase, uint64_t divisor) {
  // The test keeps the unsigned subtraction from wrapping when the phase lies at or past the
  // block's end; such a block has no samples. With block 1024, phase 1 and divisor 2 the result is
  // 1023 / 2 rounded up, 512.
  return phase < block ? ceil_div(block - phase, divisor) : 0;
}

// Visits the layer's streams with their positions in the companion lists.
bool walk(const vimo_zu_schema_pdu_sasc_Header_t& layer, const schema::Composer& config, std::optional<uint32_t> layers,
          const std::function<bool(uint64_t stream, uint64_t position)>& visit) {
  // Positions count visited streams in walk order, so companion lists are indexed by that order
  // and not by stream number.
  if (config.config() == nullptr) return false;
  uint64_t position = 0;
  return for_each_element_stream(StreamElement::of(layer.element), *config.config(), layers,
                                 [&](uint64_t stream, uint32_t) { return visit(stream, position++); });
}

// The companion at a position of upsampling list `list`: false when the list
// is shorter (or unreadable).
bool companion(const vimo_zu_schema_pdu_sasc_Header_t& layer, uint64_t list, uint64_t position,
               std::optional<uint64_t>& out) {
  // The list index is not checked here: callers must have passed has_list for it first. True with
  // `out` empty means the entry exists but names no companion, which later becomes a silent band;
  // false makes initialization fail.
  const auto& streams = layer.upsample_info.data[list].streams;
  if (position >= streams.count || streams.data == nullptr) return false;
  out.reset();
  if (streams.data[position].has_value()) out = streams.data[position].value;
  return true;
}

bool has_list(const vimo_zu_schema_pdu_sasc_Header_t& layer, uint64_t list, uint32_t code) {
  // The count is clamped to the array's capacity, so a larger declared count cannot lead to a read
  // past the end.
  const uint64_t count = std::min<uint64_t>(layer.upsample_info.count, layer.upsample_info.capacity());
  return list < count && layer.upsample_info.data[list].factor == code;
}

// The used slot as integer samples, or none.
AudioStream* used_int(StreamPool& pool, uint64_t index) {
  AudioStream* s = pool.find_used(index);
  return s != nullptr && s->convert_format(AudioStream::kInt) ? s : nullptr;
}

// A companion band: the used integer slot at the given position, or none.
AudioStream* companion_slot(StreamPool& pool, uint64_t index, StreamPosition position, uint64_t length) {
  AudioStream* s = used_int(pool, index);
  // Position and length must both match exactly, because the synthesis pairs the bands sample by
  // sample.
  if (s == nullptr || s->position() != position || s->sample_count != length) return nullptr;
  return s;
}

// The high band of a node: its companion slot at the position, or silence
// from `zeros` when it has none (the synthesis lifts the band in place, so
// the zeros are laid anew each time). False when the companion does not fit.
bool high_band(StreamPool& pool, const std::optional<uint64_t>& index, StreamPosition position, uint64_t length,
               std::vector<int32_t>& zeros, AudioStream*& slot, Ints& band) {
  // A null slot together with a true result means silence; run relies on this to know whether
  // there is a slot to release.
  slot = nullptr;
  if (index) {
    slot = companion_slot(pool, *index, position, length);
    if (slot == nullptr) return false;
    band = Ints::of(slot->ints(), length);
    return true;
  }
  // The band points into the vector's storage, so it holds only until the next assign on that
  // vector. Two bands in use at once need two vectors, as in Factor4.
  zeros.assign(length, 0);
  band = Ints::of(zeros.data(), length);
  return true;
}

// Replaces the used slot's samples by `count` samples that `run` writes
// from them (output, low band), at a new position: the output goes into the
// pool's spare buffer, which then trades places with the slot's buffer.
template <typename Run>
vimo_ReturnCode_t synthesize_in_place(StreamPool& pool, AudioStream& slot, StreamPosition position, uint64_t count,
                                      Run&& run) {
  if (!slot.convert_format(AudioStream::kInt)) return VIMO_FAIL(kFail, "sasc stream not converted to integer samples");
  // The spare buffer is reused between streams and replaced only when it is missing or too small
  // for `count`.
  if (pool.spare == nullptr || pool.spare_capacity < count) {
    const zu::decoder::SampleSpan buffer = pool.allocate_buffer(std::max<uint64_t>(count, 2));
    if (buffer.data == nullptr) return VIMO_FAIL(kFail, "sasc spare buffer not allocated");
    pool.spare = buffer.data;
    pool.spare_capacity = buffer.capacity;
  }
  // Input and output are separate buffers, so writing the longer output cannot overwrite low-band
  // samples still to be read. On refusal the slot keeps its buffer, count and position.
  if (!run(Ints::of(static_cast<int32_t*>(pool.spare), count), Ints::of(slot.ints(), slot.sample_count)))
    return VIMO_FAIL(kFail, "sasc synthesis of the stream refused");
  // Latency is counted in samples at the slot's own rate, so it is converted before rate_divisor
  // is overwritten. Going from divisor 2 to 1, a latency of 16 becomes 16 * 2 / 1 = 32. The
  // product is formed in 64 bits so that it cannot overflow 32.
  slot.latency = static_cast<uint32_t>(uint64_t{slot.latency} * slot.rate_divisor / position.rate_divisor);
  slot.sample_count = count;
  slot.rate_divisor = position.rate_divisor;
  slot.offset = position.offset;
  // Pointer and capacity must be swapped together. The old low-band buffer then serves as the
  // spare for the next stream.
  std::swap(pool.spare, slot.data);
  std::swap(pool.spare_capacity, slot.capacity);
  return VIMO_RC_OK;
}

// Pads a used band with zeros to `length`, or claims a free one as that many
// zeros at the position.
AudioStream* pad_or_claim(StreamPool& pool, uint64_t index, uint64_t length, StreamPosition position) {
  // A slot already in use keeps its own position, and the `position` argument counts only for a
  // fresh claim. Callers therefore read the offset back from the returned slot. A band of 100
  // samples padded to 116 is extended by 16; one already long enough is returned unchanged.
  if (AudioStream* s = used_int(pool, index)) {
    if (s->sample_count >= length) return s;
    return pool.extend(index, length - s->sample_count, AudioStream::kInt);
  }
  return pool.claim_zeroed(index, length, position, std::nullopt, 0, AudioStream::kInt);
}

}  // namespace

std::unique_ptr<Interface> make_decoder(uint32_t factor, const vimo_zu_schema_pdu_sasc_Header_t& layer,
                                        const schema::Composer& config, std::optional<uint32_t> layers,
                                        memory::Manager manager) {
  std::unique_ptr<Interface> decoder;
  switch (factor) {
    case 1:
      decoder = std::make_unique<Factor1>();
      break;
    case 2:
      decoder = std::make_unique<Factor2>();
      break;
    case 4:
      decoder = std::make_unique<Factor4>();
      break;
    default:
      return nullptr;
  }
  // The return code is dropped here, so a caller cannot tell a refused layer from an unknown
  // factor: both give null.
  if (decoder->initialize(layer, config, layers, std::move(manager)) != VIMO_RC_OK) return nullptr;
  return decoder;
}

// ---- Factor1 -----------------------------------------------------------------

vimo_ReturnCode_t Factor1::initialize(const vimo_zu_schema_pdu_sasc_Header_t& layer, const schema::Composer& config,
                                      std::optional<uint32_t> layers, memory::Manager) {
  streams_.clear();
  zu::decoder::context::StreamSet set;
  // Streams must be distinct because execute scales in place, and a repeated stream would be
  // scaled twice.
  if (!walk(layer, config, layers, [&](uint64_t stream, uint64_t) { return set.insert(stream); }))
    return VIMO_FAIL(kFail, "sasc layer stream beyond the configuration's, or given twice");
  const uint64_t stages = layer.upsample_info.count;
  if (stages != 1 && stages != 2) return VIMO_FAIL(kFail, "sasc upsampling stage count other than 1 or 2");
  streams_ = set.members();
  // One stage gives a shift of 1 (halving), two stages a shift of 2 (quartering).
  shift_ = static_cast<uint32_t>(stages);
  // A zero downsample factor counts as 1 here, whereas Factor2 and Factor4 refuse it.
  divisor_ = std::max<uint32_t>(layer.downsample_factor, 1);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor1::execute(StreamPool& pool) {
  const float scale = 1.0F / static_cast<float>(1u << shift_);
  for (uint64_t index : streams_) {
    // A missing stream ends the call with an error, and the streams before it in the list have by
    // then been scaled.
    AudioStream* s = pool.find_used(index);
    if (s == nullptr) return VIMO_FAIL(kFail, "sasc stream to rescale missing from the stream pool");
    if (s->format == AudioStream::kInt) {
      shift_samples_down(s->ints(), s->sample_count, shift_);
    } else if (s->format == AudioStream::kFloat) {
      float* x = s->floats();
      for (uint64_t i = 0; i < s->sample_count; ++i) x[i] *= scale;
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor1::flush(StreamPool& pool) {
  for (uint64_t index : streams_) {
    // Streams still in use are passed over without being scaled; the others are claimed with zero
    // samples at offset 0.
    if (pool.find_used(index) != nullptr) continue;
    if (pool.claim(index, 0, {divisor_, 0}, std::nullopt, 0, AudioStream::kFloat) == nullptr)
      return VIMO_FAIL(kFail, "sasc flushed stream not claimed in the stream pool");
  }
  return VIMO_RC_OK;
}

// ---- Factor2 -----------------------------------------------------------------

vimo_ReturnCode_t Factor2::initialize(const vimo_zu_schema_pdu_sasc_Header_t& layer, const schema::Composer& config,
                                      std::optional<uint32_t> layers, memory::Manager manager) {
  manager_ = std::move(manager);
  nodes_.clear();
  if (!has_list(layer, 0, 2)) return VIMO_FAIL(kFail, "sasc factor-2 layer without its band list");
  bool ok = true;
  if (!walk(layer, config, layers, [&](uint64_t stream, uint64_t position) {
        // Each node is allocated on its own, so growth of the vector moves only pointers and never
        // a synthesizer.
        auto node = std::make_unique<Node>();
        node->low = stream;
        if (!companion(layer, 0, position, node->high)) return false;
        if (node->synthesizer.initialize(manager_, 32) != VIMO_RC_OK) return ok = false;
        nodes_.push_back(std::move(node));
        return true;
      }))
    return VIMO_FAIL(kFail, "sasc factor-2 layer streams not walked, a high band missing, or a synthesizer not made");
  // An even, nonzero divisor makes half_ exact and at least 1, which run needs because it divides
  // by half_.
  if (!ok || layer.downsample_factor == 0 || layer.downsample_factor % 2 != 0)
    return VIMO_FAIL(kFail, "sasc factor-2 downsample factor zero or odd");
  divisor_ = layer.downsample_factor;
  half_ = divisor_ / 2;
  const uint64_t stages = layer.upsample_info.count;
  if (stages != 1 && stages != 2) return VIMO_FAIL(kFail, "sasc upsampling stage count other than 1 or 2");
  // This decoder joins one split stage. When the layer has two, the level of the other is
  // corrected by halving the output, just as Factor1 shifts once for each stage.
  halve_ = stages == 2;
  latency_step_ = 16;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor2::run(StreamPool& pool, Node& node, uint64_t block) {
  AudioStream* low = used_int(pool, node.low);
  if (low == nullptr) return VIMO_FAIL(kFail, "sasc factor-2 low band stream missing or not integer");
  // Count and offset are copied now because the synthesis overwrites both in the slot, and the end
  // position below needs the old values.
  const uint64_t n = low->sample_count;
  const uint64_t o = low->offset;
  // The low band's offset is in full-rate samples. Its remainder modulo half_ is where the output
  // grid starts, and its quotient tells whether the block opens on the first or second output
  // sample of a low-band step.
  const uint64_t phase = o % half_;
  const uint64_t count = output_count(block, phase, half_);
  // An offset other than the one predicted by the previous block means a break in the stream, so
  // the filter restarts at the new phase instead of continuing from stale state. Low-band samples
  // lie two output steps apart, so a quotient above 1 is refused.
  if (o != node.expected_offset) {
    if (o / half_ > 1) return VIMO_FAIL(kFail, "sasc factor-2 stream offset beyond one step of the band");
    node.synthesizer.restart(o / half_ == 1);
    node.expected_offset = o;
  }
  AudioStream* high = nullptr;
  Ints band;
  if (!high_band(pool, node.high, {divisor_, static_cast<uint32_t>(o)}, n, zeros_, high, band))
    return VIMO_FAIL(kFail, "sasc factor-2 high band stream not bound");
  // Added before the synthesis, while latency still counts low-band samples, so that it is
  // converted to the output rate with the rest.
  low->latency += latency_step_;
  VIMO_RETURN_IF_ERROR(synthesize_in_place(
      pool, *low, {half_, static_cast<uint32_t>(phase)}, count,
      [&](Ints output, Ints low_band) { return node.synthesizer.process(output, band, low_band); }));
  if (halve_) shift_samples_down(low->ints(), count, 1);
  // The low band may reach past the block, and the excess is where the next block's band must
  // start. With divisor 2, offset 0 and 513 samples the end is 1026; a block of 1025 leaves an
  // expected offset of 1.
  const uint64_t end = o + n * divisor_;
  node.expected_offset = end > block ? end - block : 0;
  // The high band is now part of the low stream, so its slot is released, but only after the
  // synthesis has succeeded.
  if (high != nullptr) high->used = 0;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor2::execute(StreamPool& pool) {
  for (auto& node : nodes_) VIMO_RETURN_IF_ERROR(run(pool, *node, pool.default_sample_count));
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor2::flush(StreamPool& pool) {
  for (auto& node : nodes_) {
    const AudioStream* current = pool.find_used(node->low);
    const uint64_t n = (current != nullptr ? current->sample_count : 0) + latency_step_;
    // A fresh claim starts at the expected offset, so run sees no break and the filter's remaining
    // state is drained instead of reset.
    AudioStream* low = pad_or_claim(pool, node->low, n, {2 * half_, static_cast<uint32_t>(node->expected_offset)});
    if (low == nullptr) return VIMO_FAIL(kFail, "sasc factor-2 low band tail not padded or claimed");
    // The high band takes the low band's actual offset and length, since run refuses a companion
    // that differs in either.
    if (node->high && pad_or_claim(pool, *node->high, n, {divisor_, low->offset}) == nullptr)
      return VIMO_FAIL(kFail, "sasc factor-2 high band tail not padded or claimed");
    // The block that takes every sample the padded bands give.
    const bool phase = low->offset != node->expected_offset ? low->offset / half_ == 1 : node->synthesizer.carry();
    // Each low-band sample gives two outputs, plus one more when the block opens on a second
    // output sample. With 16 samples and half_ 1 that makes 32, or 33 with the carry. The added
    // remainder cancels the phase that run subtracts.
    const uint64_t block = (2 * n + (phase ? 1 : 0)) * half_ + low->offset % half_;
    VIMO_RETURN_IF_ERROR(run(pool, *node, block));
  }
  return VIMO_RC_OK;
}

// ---- Factor4 -----------------------------------------------------------------

vimo_ReturnCode_t Factor4::initialize(const vimo_zu_schema_pdu_sasc_Header_t& layer, const schema::Composer& config,
                                      std::optional<uint32_t> layers, memory::Manager manager) {
  manager_ = std::move(manager);
  nodes_.clear();
  // List 0 supplies the band at the low band's rate and list 1 the band at twice that rate. Both
  // stages are joined here, so no level shift is left to apply, unlike in Factor2.
  if (!has_list(layer, 0, 2) || !has_list(layer, 1, 4) || layer.upsample_info.count != 2)
    return VIMO_FAIL(kFail, "sasc factor-4 layer without its band lists, or upsampling stages other than 2");
  bool ok = true;
  if (!walk(layer, config, layers, [&](uint64_t stream, uint64_t position) {
        auto node = std::make_unique<Node>();
        node->low = stream;
        if (!companion(layer, 0, position, node->high1) || !companion(layer, 1, position, node->high2)) return false;
        if (node->synthesizer.initialize(manager_, 32, 96) != VIMO_RC_OK) return ok = false;
        nodes_.push_back(std::move(node));
        return true;
      }))
    return VIMO_FAIL(kFail, "sasc factor-4 layer streams not walked, a high band missing, or a synthesizer not made");
  // Divisibility by 4 makes quarter_ and half_ exact and nonzero, and run divides by both.
  if (!ok || layer.downsample_factor == 0 || layer.downsample_factor % 4 != 0)
    return VIMO_FAIL(kFail, "sasc factor-4 downsample factor zero or not a multiple of 4");
  divisor_ = layer.downsample_factor;
  quarter_ = divisor_ / 4;
  half_ = divisor_ / 2;
  latency_step_ = 24;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor4::run(StreamPool& pool, Node& node, uint64_t block) {
  AudioStream* low = used_int(pool, node.low);
  if (low == nullptr) return VIMO_FAIL(kFail, "sasc factor-4 low band stream missing or not integer");
  const uint64_t n = low->sample_count;
  const uint64_t o = low->offset;
  // The second high band joins after the first stage, so its length follows the half_ grid and not
  // the low band's count. At divisor 4, a 1024-sample block at offset 0 has 256 low samples, 512
  // in the middle and 1024 at the output.
  const uint64_t middle = output_count(block, o % half_, half_);
  const uint64_t count = output_count(block, o % quarter_, quarter_);
  if (o != node.expected_offset) {
    if (o > 3) return VIMO_FAIL(kFail, "sasc factor-4 stream offset beyond 3");
    // The two flags give the starting phase of the two stages: at divisor 4, offset 3 sets both
    // and offset 2 only the first.
    node.synthesizer.restart(o / 2 == 1, o % 2 == 1);
    node.expected_offset = o;
  }
  AudioStream* high1 = nullptr;
  AudioStream* high2 = nullptr;
  Ints band1;
  Ints band2;
  // The first high band must match the low band's position and count, the second the middle
  // grid's.
  if (!high_band(pool, node.high1, {divisor_, static_cast<uint32_t>(o)}, n, zeros1_, high1, band1) ||
      !high_band(pool, node.high2, {half_, static_cast<uint32_t>(o % 2)}, middle, zeros2_, high2, band2))
    return VIMO_FAIL(kFail, "sasc factor-4 high band streams not bound");
  low->latency += latency_step_;
  VIMO_RETURN_IF_ERROR(synthesize_in_place(
      pool, *low, {quarter_, static_cast<uint32_t>(o % quarter_)}, count,
      [&](Ints output, Ints low_band) { return node.synthesizer.process(output, band2, band1, low_band); }));
  // With divisor 4, offset 0 and 257 low samples the end is 1028, so a block of 1026 makes the
  // next band start at offset 2.
  const uint64_t end = o + n * divisor_;
  node.expected_offset = end > block ? end - block : 0;
  if (high1 != nullptr) high1->used = 0;
  if (high2 != nullptr) high2->used = 0;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor4::execute(StreamPool& pool) {
  for (auto& node : nodes_) VIMO_RETURN_IF_ERROR(run(pool, *node, pool.default_sample_count));
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor4::flush(StreamPool& pool) {
  for (auto& node : nodes_) {
    const AudioStream* current = pool.find_used(node->low);
    const uint64_t n = (current != nullptr ? current->sample_count : 0) + latency_step_;
    AudioStream* low = pad_or_claim(pool, node->low, n, {divisor_, static_cast<uint32_t>(node->expected_offset)});
    if (low == nullptr) return VIMO_FAIL(kFail, "sasc factor-4 low band tail not padded or claimed");
    // The block ends exactly where the padded low band does, so run takes all of it and leaves an
    // expected offset of 0. For 24 samples at offset 0 and divisor 4 the block is 96 and the
    // middle length 48.
    const uint64_t block = n * divisor_ + low->offset;
    const uint64_t middle = output_count(block, low->offset % half_, half_);
    if (node->high1 && pad_or_claim(pool, *node->high1, n, {divisor_, low->offset}) == nullptr)
      return VIMO_FAIL(kFail, "sasc factor-4 first high band tail not padded or claimed");
    // Padded to the middle length and not to n, because run derives the same length from this
    // block and refuses any other.
    if (node->high2 && pad_or_claim(pool, *node->high2, middle, {half_, low->offset % 2}) == nullptr)
      return VIMO_FAIL(kFail, "sasc factor-4 second high band tail not padded or claimed");
    VIMO_RETURN_IF_ERROR(run(pool, *node, block));
  }
  return VIMO_RC_OK;
}

namespace {

// Scales the record of each item's stream by x (1 only checks); 1 when a
// stream has no valid record.
template <typename Items, typename Stream>
vimo_ReturnCode_t scale_records(std::span<Ratio> table, const Items& items, Stream stream, uint32_t x) {
  // All records are checked before the first one is scaled, so a failure leaves the table
  // unchanged. The bounds test must come before the lookup.
  for (const auto& item : items) {
    const uint64_t s = stream(item);
    if (s >= table.size() || table[s].valid == 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "sasc stream beyond the stream timings, or its timing unknown");
  }
  if (x > 1)
    for (const auto& item : items) table[stream(item)].scale(x);
  return VIMO_RC_OK;
}

}  // namespace

vimo_ReturnCode_t Factor1::rescale_positions(std::span<Ratio> table) const {
  return scale_records(
      table, streams_, [](uint64_t s) { return s; }, 1);
}

vimo_ReturnCode_t Factor2::rescale_positions(std::span<Ratio> table) const {
  // Only low streams are looked up, because the rebuilt signal stays under the low stream's index;
  // the companions' records are neither checked nor changed.
  return scale_records(
      table, nodes_, [](const auto& node) { return node->low; }, divisor_);
}

vimo_ReturnCode_t Factor4::rescale_positions(std::span<Ratio> table) const {
  // The factor is the layer's whole downsample factor, applied once to each node's low stream.
  return scale_records(
      table, nodes_, [](const auto& node) { return node->low; }, divisor_);
}

}  // namespace vimo::zu::sasc::sample_rate::decoder
