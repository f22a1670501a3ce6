/*
 * Turns 32-sample blocks of PCM into unit start, complete and lost callbacks. process packs bits 0
 * and 2 of the watched channels into words and joins them with AND and OR, so they tell for 32
 * samples at once whether the channels are set, clear or mixed. While searching, skip_block passes
 * over blocks that cannot finish a preamble; otherwise run_samples steps through the samples and
 * try_start checks the header held in the histories. The run, the histories and the previous words
 * carry over, so a preamble may cross a block edge.
 */
#include "comp/codec/sync_detector.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vimo::codec::v3::format {
namespace {

void no_event(void*, int32_t, int32_t, uint32_t) {}

uint32_t reverse_bits(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}

// Bit `bit` of 32 samples as one word, sample 0 in bit 31.
template <int bit>
uint32_t bit_word(const int32_t* s) {
#if defined(__SSE2__)
  // The shift moves the wanted bit into the sign position, where movemask gathers four samples
  // with the earliest lowest; the final reversal gives the same order as the scalar path.
  uint32_t low_first = 0;
  for (int j = 0; j < 8; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * j));
    const __m128i top = _mm_slli_epi32(v, 31 - bit);
    low_first |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(top))) << (4 * j);
  }
  return reverse_bits(low_first);
#else
  uint32_t w = 0;
  for (uint32_t i = 0; i < 32; ++i) w |= ((static_cast<uint32_t>(s[i]) >> bit) & 1u) << (31 - i);
  return w;
#endif
}

}  // namespace

void ChannelState::reset() {
  state_ = run_ = history2_ = agreement2_ = count_ = 0;
  layout_ = watchable_ = entry_count_ = 0;
  callback_ = &no_event;
  user_ = nullptr;
  unit_ = UnitHeader{};
}

void ChannelState::set_callback(EventFunction function, void* user) {
  callback_ = function != nullptr ? function : &no_event;
  user_ = function != nullptr ? user : nullptr;
}

void ChannelState::set_layout(uint32_t mask) {
  if (mask == layout_) return;
  // Reported before anything changes, so the callback can still read the old layout and headers.
  if (state_ == 1) callback_(user_, kSyncLost, 0, 0);
  layout_ = mask;
  state_ = run_ = history2_ = agreement2_ = count_ = 0;
  entry_count_ = 0;
  watchable_ = (mask >> 9) == 0 ? 1 : 0;
  if (!watchable_) return;
  for (uint32_t id = 0; id < 9; ++id) {
    if (mask & (1u << id)) entries_[entry_count_++] = Entry{id, {}, 0, 0, 0, 0};
  }
}

void ChannelState::collect_low_bits(const int32_t* const* channels) {
  uint32_t all0 = ~0u, any0 = 0, all2 = ~0u, any2 = 0;
  for (uint32_t k = 0; k < entry_count_; ++k) {
    Entry& e = entries_[k];
    const int32_t* s = channels[e.id];
    const uint32_t w0 = s != nullptr ? bit_word<0>(s) : 0;
    const uint32_t w2 = s != nullptr ? bit_word<2>(s) : 0;
    e.bit2 = w2;
    all0 &= w0;
    any0 |= w0;
    all2 &= w2;
    any2 |= w2;
  }
  all0_set_ = all0;
  any0_set_ = any0;
  all2_set_ = all2;
  any2_set_ = any2;
}

void ChannelState::collect_bit1(const int32_t* const* channels) {
  for (uint32_t k = 0; k < entry_count_; ++k) {
    Entry& e = entries_[k];
    const int32_t* s = channels[e.id];
    e.bit1 = s != nullptr ? bit_word<1>(s) : 0;
  }
}

// Runs before sample i enters the histories, so bit 15 of each belongs to the first preamble
// sample and bit 0 to the last. The first eight samples give the size code: 15 means 256, 63 means
// 1024, and 61 means 1000 instead of 992.
bool ChannelState::try_start(uint32_t i, uint32_t a) {
  if (run_ < 16 || a != 1) return false;
  const uint32_t code = (history2_ >> 8) & 0xFF;
  const uint32_t length = code == 61 ? 1000 : (code + 1) * 16;
  // The size code and the bits tested below must agree in all channels; bit 6 and the low four may
  // differ, as they are stored per channel.
  if (((agreement2_ >> 8) & 0xFF) != 0xFF) return false;
  if (length < 256 || length > 1024) return false;
  if ((history2_ & 0x80) || !(agreement2_ & 0x80)) return false;
  if (!(history2_ & 0x20) || !(agreement2_ & 0x20)) return false;
  if (!(agreement2_ & 0x10)) return false;
  unit_ = UnitHeader{0, 1, (history2_ >> 4) & 1u, length};
  count_ = 16;
  // d counts the preamble samples that lie in the previous block. With i = 4, d is 12: the last 12
  // bits of the previous word are joined to the top 4 of the current one. i = 0 is split off
  // because shifting a 32-bit value by 32 is undefined.
  const uint32_t d = i < 16 ? 16 - i : 0;
  for (uint32_t k = 0; k < entry_count_; ++k) {
    Entry& e = entries_[k];
    auto assemble = [&](uint32_t previous, uint32_t current) {
      const uint32_t low = i == 0 ? 0u : (current >> (32 - i)) & ((1u << (16 - d)) - 1u);
      const uint32_t high = d == 0 ? 0u : previous & ((1u << d) - 1u);
      return ((high << (16 - d)) | low) & 0xFFFFu;
    };
    const uint32_t w2 = assemble(e.previous_bit2, e.bit2);
    const uint32_t w1 = assemble(e.previous_bit1, e.bit1);
    e.header.crc = static_cast<uint16_t>(w1);
    e.header.flag_1 = (w2 >> 6) & 1u;
    e.header.audio_bits = (w2 & 0xF) + 10;
  }
  state_ = 1;
  callback_(user_, kUnitStart, static_cast<int32_t>(i) - 16, length);
  return true;
}

bool ChannelState::skip_block() {
  // While searching, a block in which no sample can follow 16 agreeing set
  // bit-0 samples holds no unit start: only the run and the histories move.
  if (entry_count_ == 0) {
    run_ = 0;
    history2_ = 0;
    agreement2_ = 0xFFFF;
    count_ += kSyncBlock;
    return true;
  }
  const uint32_t ones = all0_set_;
  const uint32_t leading = static_cast<uint32_t>(std::countl_one(ones));
  // No member has changed when this returns false, so run_samples starts from the same state.
  if (run_ + leading >= 16) return false;
  uint32_t x = ones;
  for (int k = 0; k < 4; ++k) x &= x << (1 << k);  // bit i: 16 ones from i down
  if (x != 0) return false;
  run_ = static_cast<uint32_t>(std::countr_one(ones));
  history2_ = all2_set_ & 0xFFFF;
  agreement2_ = ~(any2_set_ & ~all2_set_) & 0xFFFF;
  count_ += kSyncBlock;
  return true;
}

void ChannelState::process(const int32_t* const* channels) {
  if (!watchable_ || channels == nullptr) return;
  collect_low_bits(channels);
  const uint32_t run_before = run_;
  if (state_ == 0 && skip_block()) {
    // The CRC words of a unit start come from this block only when its last
    // samples may begin a preamble, or when the run reached into it.
    if (run_ == 0 && run_before == 0) return;
    collect_bit1(channels);
  } else {
    collect_bit1(channels);
    run_samples();
  }
  // The early return above leaves old previous words in place; try_start reads them only when a
  // run crossed the block edge, which that return excludes.
  for (uint32_t k = 0; k < entry_count_; ++k) {
    entries_[k].previous_bit1 = entries_[k].bit1;
    entries_[k].previous_bit2 = entries_[k].bit2;
  }
}

void ChannelState::run_samples() {
  const bool any = entry_count_ > 0;
  for (uint32_t i = 0; i < kSyncBlock; ++i) {
    const uint32_t bit = 31 - i;
    uint32_t a = 0;
    uint32_t b = 0;
    if (any) {
      // 1 means clear in all channels, 2 set in all, 3 mixed; 0 remains when no channel is
      // watched.
      a = (all0_set_ >> bit) & 1u ? 2 : ((any0_set_ >> bit) & 1u ? 3 : 1);
      b = (all2_set_ >> bit) & 1u ? 2 : ((any2_set_ >> bit) & 1u ? 3 : 1);
    }
    if (state_ == 0) try_start(i, a);
    // Until the increment below, count_ is the offset of sample i within the unit.
    if (state_ == 1 && count_ % 16 == 0 && count_ < unit_.length && a != 1) {
      state_ = 0;
      callback_(user_, kSyncLost, static_cast<int32_t>(i), 0);
    }
    run_ = a == 2 ? (run_ < 0xFFFFFFFFu ? run_ + 1 : run_) : 0;
    history2_ = ((history2_ << 1) | (b == 2 ? 1u : 0u)) & 0xFFFF;
    agreement2_ = ((agreement2_ << 1) | (b != 3 ? 1u : 0u)) & 0xFFFF;
    ++count_;
    if (state_ == 1 && count_ == unit_.length) {
      state_ = 0;
      // Keeps a set last sample from counting towards the next preamble.
      run_ = 0;
      callback_(user_, kUnitComplete, static_cast<int32_t>(i) + 1, unit_.length);
    }
  }
}

const ChannelHeader* ChannelState::channel_header(uint32_t id) const {
  // run_samples clears state_ before it reports completion or loss, so a callback gets null for
  // those two.
  if (!watchable_ || state_ != 1) return nullptr;
  for (uint32_t k = 0; k < entry_count_; ++k) {
    if (entries_[k].id == id) return &entries_[k].header;
  }
  return nullptr;
}

const UnitHeader* ChannelState::unit_header() const { return watchable_ && state_ == 1 ? &unit_ : nullptr; }

}  // namespace vimo::codec::v3::format
