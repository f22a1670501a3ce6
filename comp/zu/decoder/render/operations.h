#pragma once
// The render operations a pipeline runs once per access unit, each built
// from one render description: they move the unit's decoded beds into the
// five bed slots, create, free and combine slots, and apply the listener's
// headroom. The output slot's channels are the pipeline's output.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/planner/planner.h"
#include "comp/zu/decoder/render/description.h"
#include "comp/zu/decoder/render/timing.h"
#include "comp/zu/decoder/stream_pool.h"
#include "core/std/debug_check.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::render {}  // namespace vimo::zu::decoder::v1::render

namespace vimo::zu::decoder {

inline constexpr uint64_t kBedSlotCount = 5;

// One bed slot: the channels it holds (bit i: channel id i) and, for each
// channel id, `stride` samples at `samples` + id x `stride`.
struct BedSlot {
  bool in_use = false;
  uint32_t channel_mask = 0;
  uint32_t unwritten = 0;  // channels opened but not written yet (their samples are stale)
  std::vector<float> samples;
  uint32_t stride = 0;

  // A reserved slot holds 31 channels of `stride` samples.
  std::span<float> channel(uint32_t c) {
    VIMO_DASSERT(c < 31 && samples.size() >= (static_cast<size_t>(c) + 1) * stride);
    return {samples.data() + static_cast<size_t>(c) * stride, stride};
  }
  std::span<const float> channel(uint32_t c) const {
    VIMO_DASSERT(c < 31 && samples.size() >= (static_cast<size_t>(c) + 1) * stride);
    return {samples.data() + static_cast<size_t>(c) * stride, stride};
  }
};

// The channels of a slot as they are read: `count` samples per channel (0
// for a free slot), the render rate, and a pointer for each channel the slot
// holds with samples of this segment (null elsewhere).
struct BedView {
  uint32_t count = 0;
  uint32_t sample_rate = 0;
  std::array<float*, 31> channels{};
};

// The five bed slots through which the render operations hand audio on,
// prepared afresh for each segment.
class RenderBuffers {
 public:
  // Forgets every slot's storage; the render rate from now on.
  void rebind(uint32_t sample_rate);
  // Frees every slot; each channel holds n samples from now on, rendered
  // from streams on the grid of `rate_divisor` pool samples per sample,
  // starting at sample `offset` of the streams. 1 when the storage cannot
  // grow (nothing is prepared then).
  vimo_ReturnCode_t reserve(uint64_t n, uint32_t rate_divisor = 1, uint64_t offset = 0);
  // The slot of an index below 5, else null.
  BedSlot* at(const std::optional<uint64_t>& index);
  // The samples of the current segment.
  uint64_t segment_length() const { return segment_length_; }
  // The samples the slots were prepared for: the segment's, once reserved.
  uint64_t prepared_length() const { return prepared_length_; }
  uint32_t sample_rate() const { return sample_rate_; }
  uint32_t rate_divisor() const { return rate_divisor_; }
  uint64_t offset() const { return offset_; }

 private:
  std::array<BedSlot, kBedSlotCount> beds_;
  uint32_t segment_length_ = 0;
  uint32_t prepared_length_ = 0;
  uint32_t sample_rate_ = 0;
  uint32_t rate_divisor_ = 1;
  uint64_t offset_ = 0;
};

// How an operation fills one slot in one segment: claims or opens it,
// writes, adds or mixes into its channels and silences at the end what it
// opened and did not write.
class BedWriter {
 public:
  BedWriter(const RenderBuffers& buffers, BedSlot& slot) : buffers_(buffers), slot_(slot) {}

  // Takes a free slot with exactly `mask`, every channel silent; false (and
  // nothing changed) when the slot is in use.
  bool claim(uint32_t mask);
  // Makes `mask` part of the slot: a free slot is claimed with exactly that
  // set; channels new to the slot start silent (the first write stores, so
  // they are not cleared first). Existing channels keep their samples, so a
  // second writer adds to them.
  void open(uint32_t mask);
  // Adds the stream's samples of the segment, scaled, to channel c (stores
  // them into a channel not written yet); false, with nothing written, when
  // the stream is missing, shorter than the segment, not on the render grid
  // or of no known format, or c is not a channel.
  bool accumulate(uint32_t c, const AudioStream* source, float gain);
  // Adds (stores, into a channel not written yet) a segment of samples.
  void copy_add(uint32_t c, const float* source);
  // Adds (stores, into a channel not written yet) samples x per-sample gains.
  void multiply_add(uint32_t c, const float* source, const float* gains);
  // Silences the opened channels that nobody wrote.
  void finish();
  // The slot's channels as read now.
  BedView view() const;

 private:
  // Channel c as a destination: null when it is not a channel of the slot.
  float* destination(uint32_t c, bool& store);

  const RenderBuffers& buffers_;
  BedSlot& slot_;
};

}  // namespace vimo::zu::decoder

namespace vimo::zu::decoder::v1::render {

inline constexpr uint32_t kBinauralPair = 0x3000000u;  // channel ids 24 and 25

// Adds (or, with `store`, stores) n samples of the stream from sample
// `offset` on, scaled, into out; false, with nothing written, when the
// stream is missing, ends before them, is not on the grid of
// `rate_divisor` or has no known format.
bool add_stream_samples(const AudioStream* s, uint64_t offset, uint64_t n, uint32_t rate_divisor, float gain,
                        float* out, bool store);

// The timing of each channel of the five bed slots, by channel id.
using BedTimings = std::array<TimingTable, kBedSlotCount>;

// A step of a configuration: the metadata subblock it brings in and its
// samples, counted from the start of the configuration's length.
struct SubblockPosition {
  uint64_t index = 0;
  uint64_t begin = 0;
  uint64_t end = 0;
};

// What the operations see of one access unit. The pipeline updates them at
// the first sample of each step of the unit's configuration and processes
// the samples between step and block boundaries as segments.
struct RenderUnit {
  const Config* config = nullptr;  // the render configuration's beds
  StreamPool* pool = nullptr;      // the decoded streams
  uint64_t length = 0;             // samples of the unit
  // The step an update begins; an empty span stands for one step over the
  // whole unit.
  SubblockPosition step{};
  // The update begins the configuration (its first step): what stays for a
  // whole unit (bed mixes) is read only then.
  bool first = true;

  uint64_t step_length() const { return step.end > step.begin ? step.end - step.begin : length; }
};

namespace operation {

class Interface {
 public:
  virtual ~Interface() = default;
  // Reads what the unit changes (mix entries, bed gains); 0 or 1.
  virtual vimo_ReturnCode_t update(const RenderUnit&) { return VIMO_RC_OK; }
  // Runs the operation over the unit's samples.
  virtual vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) = 0;
  // Records which stream's timing each channel it writes carries, from the
  // timing of the unit's streams (by stream index); 0 or 1.
  virtual vimo_ReturnCode_t describe(BedTimings&, const TimingTable&) const { return VIMO_RC_OK; }
  virtual const char* name() const = 0;
};

// The timing of stream s going into channel c of a bed table: merged with
// what the channel already reports. 1 for a stream without a valid record
// or a channel beyond the table.
vimo_ReturnCode_t describe_stream(TimingTable& bed, const TimingTable& streams, uint64_t s, uint32_t c);
// The same with the record itself.
vimo_ReturnCode_t describe_record(TimingTable& bed, uint32_t c, const Ratio& record);
// The timing table of a slot index; null for none or one of 5 or more.
TimingTable* bed_timing(BedTimings& beds, const description::BedSlot& slot);

class ChannelBedExtractor : public Interface {
 public:
  struct Entry {
    uint64_t stream = 0;
    int32_t target = 0;
    float gain = 0.0f;
  };
  explicit ChannelBedExtractor(const description::ChannelBedExtractor& d) : description_(d) {}
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;
  const std::vector<Entry>& entries() const { return entries_; }
  const description::ChannelBedExtractor& description() const { return description_; }
  // What process does when its slot is the output: writes n samples of
  // the bed, from sample `offset` of its streams, straight into the given
  // channels (null: not wanted); channels no stream reaches are silent.
  vimo_ReturnCode_t process_into(StreamPool& pool, uint64_t offset, uint64_t n, uint32_t rate_divisor,
                                 const std::array<float*, 31>& to) const;
  // Whether every stream of the bed that holds samples holds them up to
  // sample `end`: then one process_into over a range writes what several
  // over its parts would.
  bool covers(StreamPool& pool, uint64_t end) const;

 private:
  description::ChannelBedExtractor description_;
  std::vector<Entry> entries_;
  // What the entries were built from, and the unit's own, compared.
  std::vector<uint64_t> key_;
  std::vector<uint64_t> next_key_;
  bool key_valid_ = false;
};

class AmbisonicsBedExtractor : public Interface {
 public:
  explicit AmbisonicsBedExtractor(const description::AmbisonicsBedExtractor& d) : description_(d) {}
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;

 private:
  description::AmbisonicsBedExtractor description_;
  float gain_ = 1.0f;
  uint32_t channel_mask_ = 0;
  std::vector<std::pair<uint32_t, uint64_t>> entries_;  // ambisonic channel id, stream
};

class EmptyBedCreator : public Interface {
 public:
  explicit EmptyBedCreator(const description::EmptyBedCreator& d) : description_(d) {}
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }

 private:
  description::EmptyBedCreator description_;
};

class BedResetter : public Interface {
 public:
  explicit BedResetter(const description::BedResetter& d) : description_(d) {}
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;

 private:
  description::BedResetter description_;
};

// Copies the L and R channels of one slot into channels 24 and 25 of
// another. A missing L or R leaves its receiving channel silent.
class BinauralCombiner : public Interface {
 public:
  explicit BinauralCombiner(const description::BinauralCombiner& d) : description_(d) {}
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;

 private:
  description::BinauralCombiner description_;
};

// Lowers each listed channel of the slot by the listener's headroom, each
// channel's gain gliding to a new value through a one-pole smoother whose
// time constant (seconds to come within 60 dB of the target) the
// description gives. Values set before the first processed unit take effect
// at once.
class HeadroomProcessor : public Interface {
 public:
  struct Smoother {
    float value = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;
  };
  explicit HeadroomProcessor(const description::HeadroomProcessor& d);
  // Sets the smoothing coefficients for the unit's sample rate.
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  // What process does to the slot's channels (null: not held, the
  // smoother still advances).
  void apply(const std::array<float*, 31>& channels, uint64_t n);
  const description::HeadroomProcessor& description() const { return description_; }
  // Headroom in dB for a channel id; false, with nothing changed, for a
  // channel above 30.
  bool set_headroom(uint32_t channel, float db);
  const Smoother& smoother(uint32_t channel) const { return smoothers_[channel]; }

 private:
  description::HeadroomProcessor description_;
  std::array<Smoother, 31> smoothers_{};
  // The channels of the mask whose smoother is not resting at unity (a value
  // and a target of exactly 1): the only ones apply has work for.
  uint32_t moving_ = 0;
  uint32_t rate_ = 0;
  bool immediate_ = true;
  std::vector<float> gain_buffer_;
};

// One operation per description of the chain, in order; 1 for a slot index
// that no slot has or a description its operation refuses.
vimo_ReturnCode_t build_operations(const description::Chain& chain, std::vector<std::unique_ptr<Interface>>& out);

}  // namespace operation

}  // namespace vimo::zu::decoder::v1::render
