#pragma once
// Rate conversion of carrier PCM by 1, 2 or 1/2 that keeps embedded
// VimoCodec units valid: a format detector cuts the input into codec and
// plain segments; codec units are decoded, resampled and encoded again at
// the new rate (layout transcoders Down and Up), plain audio only goes
// through the 26-tap half-band filter, split into two 13-tap polyphase
// branches per channel.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/base/layout_mix.h"
#include "comp/codec/api/encoder_api.h"
#include "comp/codec/format_detector.h"
#include "comp/codec/unit_decoder.h"
#include "comp/codec/unit_encoder.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::codec::v3::stream::resampler {

// The 26 taps of the half-band low-pass filter (symmetric, sum ~0.98603).
const std::array<float, 26>& filter_taps();

// Channel buffers of 24-bit samples in int32 words, by channel id.
struct View {
  uint64_t count = 0;
  uint32_t rate = 0;
  int32_t* channels[VIMO_CHANNEL_ID_COUNT] = {};
};

// A frames record that owns its buffers.
struct Block {
  uint32_t mask = 0;
  std::vector<int32_t> channels[VIMO_CHANNEL_ID_COUNT];
  View view;
  void reshape(uint32_t mask, uint64_t count, uint32_t rate);
};

// Fixed-capacity multichannel FIFO of int32 frames; a missing channel in a
// given view fails the call.
class Fifo {
 public:
  // False when the capacity is below the fill; starts with `fill` frames of
  // silence.
  [[nodiscard]] bool reset(uint32_t mask, uint64_t capacity, uint32_t rate, uint64_t fill);
  [[nodiscard]] bool write(const View& frames);
  [[nodiscard]] bool read(View& frames);
  // The last `frames.count` frames written, counters unchanged.
  [[nodiscard]] bool peek_last(View& frames) const;
  uint64_t stored() const { return write_total_ - read_total_; }
  uint64_t capacity() const { return capacity_; }

 private:
  bool has_channels(const View& frames) const;

  uint32_t mask_ = 0;
  uint64_t capacity_ = 0;
  uint32_t rate_ = 0;
  std::vector<int32_t> buffers_[VIMO_CHANNEL_ID_COUNT];
  uint64_t read_total_ = 0, write_total_ = 0, read_pos_ = 0, write_pos_ = 0;
};

// One 13-tap polyphase branch with its input history.
class Branch {
 public:
  // Taps h[2k + phase] x gain, k = 0 to 12; history cleared.
  void design(uint32_t phase, double gain);
  // Filters `count` input samples taken `stride` apart into y. Per sample:
  // it enters the history, and y = sum of tap k x history[newest - 12 + k]
  // in float32, ascending k (the newest sample meets tap 12). The history
  // is filled a run at a time so that the taps run over contiguous memory.
  void run(const int32_t* x, uint64_t stride, uint64_t count, float* y);

 private:
  static constexpr uint32_t kDelay = 208;
  float coefficients_[13] = {};
  uint64_t position_ = 12;
  float delay_[kDelay] = {};
};

namespace transcoder {

class Interface {
 public:
  virtual ~Interface() = default;
  virtual vimo_ReturnCode_t initialize(uint32_t carrier_layout, uint32_t input_rate, uint32_t quality,
                                       std::optional<uint32_t> threads, bool transcoding) = 0;
  virtual vimo_ReturnCode_t process(const View& in, View& out, bool codec) = 0;
  virtual uint32_t latency() const = 0;
  uint32_t original_layout() const { return last_original_layout_ != 0 ? last_original_layout_ : carrier_layout_; }

 protected:
  // Re-encoding of one unit's restored channels: decoder, target layout and
  // encoder rebuilt when the unit size, the original layout or the target
  // changes.
  vimo_ReturnCode_t prepare_units(uint64_t L, uint32_t input_rate, uint32_t decoded_frames, uint32_t resampled_frames,
                                  uint32_t resampled_rate);
  vimo_ReturnCode_t decode_unit(const View& in, uint64_t offset, uint64_t L, uint32_t* original);
  vimo_ReturnCode_t prepare_encoder(uint32_t original, uint64_t L, uint32_t output_rate);
  vimo_ReturnCode_t encode_unit(const View& resampled, uint64_t offset, View& out, uint64_t out_offset, uint64_t L,
                                uint32_t output_rate);
  // Brings the decoded channels from the unit's original layout to the
  // target layout, in place; nothing to do when the two are the same.
  [[nodiscard]] bool remix_decoded();
  void design_branches(uint32_t phase_a, uint32_t phase_b, double gain);

  uint32_t carrier_layout_ = 0;
  uint64_t input_rate_ = 0;
  uint32_t quality_ = 0;
  uint32_t threads_ = 4;
  uint32_t last_original_layout_ = 0;
  uint32_t last_target_layout_ = 0;
  uint64_t previous_block_size_ = 0;
  std::unique_ptr<unit::decoder::Decoder> decoder_;
  std::unique_ptr<unit::encoder::Encoder> encoder_;
  uint64_t encoder_block_size_ = 0;
  // The downmix from the last original layout to the last target.
  layout::Mix mix_;
  Block decoded_;
  Block resampled_;
  std::array<Branch, VIMO_CHANNEL_ID_COUNT> a_{}, b_{};
};

class Down final : public Interface {
 public:
  ~Down() override;
  vimo_ReturnCode_t initialize(uint32_t carrier_layout, uint32_t input_rate, uint32_t quality,
                               std::optional<uint32_t> threads, bool transcoding) override;
  vimo_ReturnCode_t process(const View& in, View& out, bool codec) override;
  uint32_t latency() const override { return 512; }
  // Output n = sum of h[m] x input[2n - 24 + m] (the history before the
  // first call is zero).
  vimo_ReturnCode_t decimate(const View& in, View& out, uint32_t mask);
  uint64_t output_stored() const { return output_fifo_.stored(); }

 private:
  vimo_ReturnCode_t transcode_unit(const View& u1, View& u2);

  uint64_t block_size_ = 0;
  bool transcoding_ = false;
  Fifo input_fifo_;
  Fifo output_fifo_;
};

class Up final : public Interface {
 public:
  ~Up() override;
  vimo_ReturnCode_t initialize(uint32_t carrier_layout, uint32_t input_rate, uint32_t quality,
                               std::optional<uint32_t> threads, bool transcoding) override;
  vimo_ReturnCode_t process(const View& in, View& out, bool codec) override;
  uint32_t latency() const override { return 0; }
  vimo_ReturnCode_t interpolate(const View& in, View& out, uint32_t mask);

 private:
  vimo_ReturnCode_t transcode_unit(const View& in, View& out);
};

}  // namespace transcoder

using Parameters = vimo_codec_encoder_v3_stream_resampler_Parameters_t;

// 0 when the output rate is the input rate, twice it or half of it
// (integer division); else 398.
vimo_ReturnCode_t check_parameters(const Parameters& parameters);

class Interface {
 public:
  virtual ~Interface() = default;
  virtual vimo_ReturnCode_t initialize(const Parameters& parameters) = 0;
  virtual vimo_ReturnCode_t process(const View& in, View& out) = 0;
  virtual uint32_t latency() const = 0;
  virtual bool is_transcoding() const = 0;
  virtual uint32_t original_layout() const = 0;
};

// Equal rates: a copy.
class Factor1 final : public Interface {
 public:
  vimo_ReturnCode_t initialize(const Parameters& parameters) override;
  vimo_ReturnCode_t process(const View& in, View& out) override;
  uint32_t latency() const override { return 0; }
  bool is_transcoding() const override { return false; }
  uint32_t original_layout() const override { return 0; }

 private:
  uint32_t carrier_layout_ = 0;
  uint64_t sample_rate_ = 0;
};

// Doubling or halving.
class Factor2 final : public Interface {
 public:
  ~Factor2() override;
  vimo_ReturnCode_t initialize(const Parameters& parameters) override;
  vimo_ReturnCode_t process(const View& in, View& out) override;
  uint32_t latency() const override;
  bool is_transcoding() const override { return transcoding_ && codec_present_; }
  uint32_t original_layout() const override;

 private:
  static void on_segment(void* self, const format::Segment* segment);

  vimo_ReturnCode_t unit_error_ = VIMO_RC_OK;
  uint32_t carrier_layout_ = 0;
  uint64_t input_rate_ = 0;
  uint64_t output_rate_ = 0;
  uint64_t group_fill_ = 0;
  bool transcoding_ = false;
  int32_t direction_ = 2;  // 0 halving, 1 doubling
  uint64_t output_delay_ = 0;
  bool codec_present_ = false;
  Fifo input_fifo_;
  std::vector<uint64_t> detector_memory_;
  format::Detector* detector_ = nullptr;
  Block detection_block_;
  std::unique_ptr<transcoder::Interface> transcoder_;
  Fifo output_fifo_;
};

// Factor1 for equal rates, Factor2 for doubling or halving (initialised);
// 398 for other rate pairs, the holder unchanged.
vimo_ReturnCode_t create(std::unique_ptr<Interface>& holder, const Parameters& parameters);

}  // namespace vimo::codec::v3::stream::resampler
