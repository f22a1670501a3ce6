#pragma once
// Stream-switch transitions: how the outgoing stream's frames already in the
// output ring and the incoming stream's new blocks are edited so that one
// stream follows the other without a gap, per channel, plus the downmix
// transitions that bring two different layouts to a common one.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "comp/base/layout_mix.h"
#include "comp/zu/decoder/output/output_buffer.h"
#include "comp/zu/decoder/tables.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::multi_mode {

// Where one stream's audio of a channel is valid around the switch.
struct ChannelState {
  int32_t windowed = 0;  // 1: the samples at the switch carry a Hann window
  bool window_after = false;
  int32_t position = 0;  // samples relative to the switch position
  int32_t length = 0;
  uint32_t source_layout = 0;  // 0: the channel is its own source
  bool present = false;

  // Where the outgoing stream's valid audio ends.
  int64_t start() const { return window_after ? int64_t{position} + length : position; }
  // Where the incoming stream's valid audio begins.
  int64_t end() const { return window_after ? position : int64_t{position} - length; }
};

// Side data of one rendered block at a switch: kind 1 the last block of the
// outgoing stream, 0 the first of the incoming one.
struct SwitchState {
  std::vector<ChannelState> channels;  // by channel id
  uint32_t kind = 0;

  const ChannelState* channel(uint64_t id) const {
    return id < channels.size() && channels[id].present ? &channels[id] : nullptr;
  }
};

// The OR of the channels' source layouts over the mask (a channel that is
// its own source adds its own bit).
uint32_t source_layout(const SwitchState& state, uint32_t mask);

namespace transition {

class Interface {
 public:
  virtual ~Interface() = default;
  virtual std::string_view name() const = 0;
  // Edits an incoming block before it is stored.
  virtual vimo_ReturnCode_t apply_to_new(int64_t, Frames&) { return VIMO_RC_OK; }
  // Edits the outgoing stream's stored frames, once, when the switch begins.
  virtual vimo_ReturnCode_t apply_to_old(int64_t, Frames&) { return VIMO_RC_OK; }
  // Sees all stored frames, from the oldest, as two consecutive regions.
  virtual vimo_ReturnCode_t finish(int64_t, Frames&, Frames&) { return VIMO_RC_OK; }
};

class SingleChannel : public Interface {
 public:
  explicit SingleChannel(int32_t channel) : channel_(channel) {}
  vimo_ReturnCode_t apply_to_new(int64_t p, Frames& f) override;
  vimo_ReturnCode_t apply_to_old(int64_t p, Frames& f) override;
  vimo_ReturnCode_t finish(int64_t p, Frames& a, Frames& b) override;
  int32_t channel() const { return channel_; }

 protected:
  virtual vimo_ReturnCode_t process_old(int64_t, std::span<float>) { return VIMO_RC_OK; }
  virtual vimo_ReturnCode_t process_new(int64_t, std::span<float>) { return VIMO_RC_OK; }
  virtual vimo_ReturnCode_t bridge(int64_t, std::span<float>, std::span<float>) { return VIMO_RC_OK; }

 private:
  std::span<float> span_of(const Frames& f) const;
  int32_t channel_;
};

class Default : public SingleChannel {
 public:
  using SingleChannel::SingleChannel;
  std::string_view name() const override { return "Default"; }
};

class FadeOutIn : public SingleChannel {
 public:
  FadeOutIn(int32_t channel, int64_t fade_out_end, int64_t fade_in_start)
      : SingleChannel(channel), fade_out_end_(fade_out_end), fade_in_start_(fade_in_start) {}
  std::string_view name() const override { return "FadeOutIn"; }

 protected:
  vimo_ReturnCode_t process_old(int64_t p, std::span<float> x) override;
  vimo_ReturnCode_t process_new(int64_t p, std::span<float> x) override;

 private:
  int64_t fade_out_end_;
  int64_t fade_in_start_;
  uint64_t fade_in_length_ = 1024;
  float fade_in_step_ = 1.0f / 1024.0f;
};

class Interpolate : public SingleChannel {
 public:
  Interpolate(int32_t channel, int64_t old_end, int64_t new_start)
      : SingleChannel(channel), old_end_(old_end), new_start_(new_start) {}
  std::string_view name() const override { return "Interpolate"; }

 protected:
  vimo_ReturnCode_t process_old(int64_t p, std::span<float> x) override;
  vimo_ReturnCode_t process_new(int64_t p, std::span<float> x) override;
  vimo_ReturnCode_t bridge(int64_t p, std::span<float> a, std::span<float> b) override;

 private:
  int64_t old_end_;
  int64_t new_start_;
  bool reached_ = false;
  bool bridged_ = false;
};

class StartAfterHann : public SingleChannel {
 public:
  StartAfterHann(int32_t channel, const ChannelState& o, const ChannelState& n, int64_t s);
  std::string_view name() const override { return "StartAfterHann"; }

 protected:
  vimo_ReturnCode_t process_new(int64_t p, std::span<float> x) override;

 private:
  int64_t new_start_ = 0;
  int64_t old_stop_ = 0;
  float start_gain_ = 0.0f;
  float ramp_step_ = 0.0f;
  uint64_t period_ = 0;
  float angular_step_ = 0.0f;
};

class FlushBeforeHann : public SingleChannel {
 public:
  FlushBeforeHann(int32_t channel, const ChannelState& o, const ChannelState& n, int64_t s, const HannCurve& table);
  std::string_view name() const override { return "FlushBeforeHann"; }

 protected:
  vimo_ReturnCode_t process_old(int64_t p, std::span<float> x) override;

 private:
  int64_t flush_end_ = 0;
  int64_t window_start_ = 0;
  float overlap_gain_ = 0.0f;
  uint32_t stride_ = 1;
  const HannCurve* table_ = nullptr;
};

// The downmix from the output layout to the common one, and its way back.
struct MixPair {
  layout::Mix downmix;
  layout::Mix back;
};

class Downmix : public Interface {
 public:
  Downmix(const MixPair& mix, bool& ok);

 protected:
  // The channel buffers of every channel the lists touch; scratch zeros
  // for the target-only ones. False when another channel has no buffer.
  bool buffers(Frames& f);

  uint32_t source_mask_ = 0;
  uint32_t target_mask_ = 0;
  uint32_t target_only_ = 0;
  uint32_t vanishing_ = 0;
  std::vector<layout::MixEntry> list_a_;
  std::vector<layout::MixEntry> list_b_;
  std::vector<float> scratch_;
  std::vector<float> ramp_;
  std::array<std::optional<int64_t>, 31> positions_{};
  std::array<float*, 31> channels_{};
};

class DownmixFlush : public Downmix {
 public:
  DownmixFlush(const SwitchState& outgoing, const MixPair& mix, int64_t s, bool& ok);
  std::string_view name() const override { return "DownmixFlush"; }
  vimo_ReturnCode_t apply_to_old(int64_t p, Frames& f) override;

 private:
  int64_t flush_end_ = 0;
};

class DownmixStart : public Downmix {
 public:
  DownmixStart(const SwitchState& incoming, const MixPair& mix, int64_t s, bool& ok);
  std::string_view name() const override { return "DownmixStart"; }
  vimo_ReturnCode_t apply_to_new(int64_t p, Frames& f) override;
  std::span<const float> ramp() const { return ramp_; }

 private:
  int64_t ramp_delay_ = 8192;
  int64_t ramp_length_ = 2048;
  float ramp_step_ = 1.0f / 2048.0f;
  int64_t ramp_start_ = 0;
  int64_t ramp_end_ = 0;
};

// The transition of one channel from its outgoing and incoming states;
// none when the chosen kind refuses the states.
std::unique_ptr<Interface> make_transition(int32_t channel, const ChannelState* outgoing, const ChannelState* incoming,
                                           int64_t s, const HannCurve* table);
std::unique_ptr<Interface> make_downmix_flush(const SwitchState& outgoing, const MixPair& mix, int64_t s);
std::unique_ptr<Interface> make_downmix_start(const SwitchState& incoming, const MixPair& mix, int64_t s);

// Maps layout f back to layout a: shared channels at unit gain, a channel
// only f has spread over the channels of a folded into it, at unit power.
std::optional<layout::Mix> build_transition_mix(uint32_t f, uint32_t a);

}  // namespace transition

// The downmix from the target layout to the common one and the transition
// mix back; none when either cannot be built.
std::optional<transition::MixPair> transition_mix_for(uint32_t target, uint32_t common);

}  // namespace vimo::zu::decoder::v1::multi_mode
