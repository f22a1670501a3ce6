#include "comp/codec/sync_detector.h"

namespace vimo::codec::v3::format {
namespace {

void no_event(void*, int32_t, int32_t, uint32_t) {}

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
    uint32_t w0 = 0, w1 = 0, w2 = 0;
    if (s != nullptr) {
      for (uint32_t i = 0; i < kSyncBlock; ++i) {
        const uint32_t x = static_cast<uint32_t>(s[i]);
        w0 = (w0 << 1) | (x & 1u);
        w1 = (w1 << 1) | ((x >> 1) & 1u);
        w2 = (w2 << 1) | ((x >> 2) & 1u);
      }
    }
    e.bit1 = w1;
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

bool ChannelState::try_start(uint32_t i, uint32_t a) {
  if (run_ < 16 || a != 1) return false;
  const uint32_t code = (history2_ >> 8) & 0xFF;
  const uint32_t length = code == 61 ? 1000 : (code + 1) * 16;
  if (((agreement2_ >> 8) & 0xFF) != 0xFF) return false;
  if (length < 256 || length > 1024) return false;
  if ((history2_ & 0x80) || !(agreement2_ & 0x80)) return false;
  if (!(history2_ & 0x20) || !(agreement2_ & 0x20)) return false;
  if (!(agreement2_ & 0x10)) return false;
  unit_ = UnitHeader{0, 1, (history2_ >> 4) & 1u, length};
  count_ = 16;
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

void ChannelState::process(const int32_t* const* channels) {
  if (!watchable_ || channels == nullptr) return;
  collect_low_bits(channels);
  const bool any = entry_count_ > 0;
  for (uint32_t i = 0; i < kSyncBlock; ++i) {
    const uint32_t bit = 31 - i;
    uint32_t a = 0;
    uint32_t b = 0;
    if (any) {
      a = (all0_set_ >> bit) & 1u ? 2 : ((any0_set_ >> bit) & 1u ? 3 : 1);
      b = (all2_set_ >> bit) & 1u ? 2 : ((any2_set_ >> bit) & 1u ? 3 : 1);
    }
    if (state_ == 0) try_start(i, a);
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
      run_ = 0;
      callback_(user_, kUnitComplete, static_cast<int32_t>(i) + 1, unit_.length);
    }
  }
  for (uint32_t k = 0; k < entry_count_; ++k) {
    entries_[k].previous_bit1 = entries_[k].bit1;
    entries_[k].previous_bit2 = entries_[k].bit2;
  }
}

const ChannelHeader* ChannelState::channel_header(uint32_t id) const {
  if (!watchable_ || state_ != 1) return nullptr;
  for (uint32_t k = 0; k < entry_count_; ++k) {
    if (entries_[k].id == id) return &entries_[k].header;
  }
  return nullptr;
}

const UnitHeader* ChannelState::unit_header() const { return watchable_ && state_ == 1 ? &unit_ : nullptr; }

}  // namespace vimo::codec::v3::format
