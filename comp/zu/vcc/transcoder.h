#pragma once
// The encoder side of the vcc tool: per block, the side information of a
// VimoCodec-compatible bed as a vcc payload, handed out a fixed number of
// blocks later. TransCoder extracts it from a bed that arrives as
// VimoCodec-carrying carrier PCM (and brings the configuration in line with
// what the units say); BedEncoder encodes the bed's original channels with
// the VimoCodec unit encoder, fed with the configuration's downmix gains.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/codec/api/codec_types.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/editor.h"
#include "comp/zu/stream/streams.h"
#include "comp/zu/vcc/payload.h"
#include "comp/zu/vcc/unit_data.h"
#include "core/std/return_code.h"

namespace vimo::codec::v3::unit::decoder {
class Extractor;
}
namespace vimo::codec::v3::unit::encoder {
class Encoder;
}

namespace vimo::zu::vcc {

// The encoder's description of one vcc transcode.
struct TranscodePlan {
  uint32_t kind = 0;  // 0 TransCoder (carrier PCM in), 1 BedEncoder (original channels in)
  uint64_t bed_idx = 0;
  uint32_t original_variant_ix = 0;
  uint32_t carrier_variant_ix = 0;
};

// A block's audio streams keyed by channel id; the set's bit depth is its
// sample format.
using Channels = streams::details::IntChannels;

// OR of 1 << channel id over the present streams (ids of 32 and more add
// nothing).
uint32_t streams_channel_mask(const Channels& streams);

// Remakes `target` (block size, rate and bit depth of `source`) as views,
// keyed by channel id, of the streams of bed `bed`'s channels in `variant`,
// taken from `source` by their stream indices. False for a bed that is not
// a channel bed or a channel whose stream `source` lacks.
[[nodiscard]] bool make_views(Channels& target, streams::details::Streams<int32_t, uint64_t>& source,
                              const schema::Composer& composer, uint64_t bed, uint32_t variant);

// What both transcoders share: the ring of payloads and the original-only
// streams.
class RingOfPayloads {
 public:
  // The payload for the current block (read count mod ring size), then the
  // read count moves on; null before the ring exists.
  const payload::Encoder* read();
  // The same, taken out of its slot (which is left empty); none before the
  // ring exists or when the slot holds nothing.
  std::optional<payload::Encoder> take_payload();
  // The carrier channels the transcoder made of the last block, by channel
  // id (frame size 0 before the first block).
  const vimo_Frames_void_t& output() const { return output_; }
  // The audio streams of the bed's channels in the original variant but not
  // in the carrier variant (the vcc PDU's own streams).
  const std::vector<uint64_t>& original_only_streams() const { return original_only_; }
  uint64_t ring_size() const { return ring_.size(); }

 protected:
  struct Slot {
    payload::Encoder payload;
    bool filled = false;
    // What the configuration takes from the unit.
    uint32_t original_layout = 0;
    int32_t native_content = 0;
    bool secondary_gains_set = false;
    vimo_codec_v3_SecondaryGains_t secondary_gains{};
    std::optional<vimo_codec_v3_metadata_PresetStrength_t> extension;
  };
  // Empties the slot and fills it from `unit` with the plan's indices.
  [[nodiscard]] static bool fill(Slot& slot, const UnitData& unit, const TranscodePlan& plan);
  void collect_original_only(const vimo_zu_schema_BedConfigChannels_t& bed, const TranscodePlan& plan);

  std::vector<Slot> ring_;
  uint64_t write_count_ = 0;
  uint64_t read_count_ = 0;
  std::vector<uint64_t> original_only_;
  vimo_Frames_void_t output_{};
};

class TransCoder : public RingOfPayloads {
 public:
  TransCoder();
  ~TransCoder();
  TransCoder(const TransCoder&) = delete;
  TransCoder& operator=(const TransCoder&) = delete;

  // One block: `streams` are the carrier variant's streams of this block
  // (null for a call without audio). 0, 1 for any failure, or the codec's
  // own code.
  vimo_ReturnCode_t process(schema::Editor& config, const TranscodePlan& plan, uint64_t latency,
                            const Channels* streams);

  uint32_t original_layout() const { return original_layout_; }
  uint32_t carrier_layout() const { return carrier_layout_; }

 private:
  vimo_ReturnCode_t initialize(schema::Editor& config, const TranscodePlan& plan, uint64_t latency,
                               const Channels& streams);
  vimo_ReturnCode_t extract_unit(Slot& slot, const TranscodePlan& plan, const Channels& streams);

  std::unique_ptr<codec::v3::unit::decoder::Extractor> extractor_;
  uint32_t original_layout_ = 0;
  uint32_t carrier_layout_ = 0;
  std::optional<uint32_t> program_;
  std::vector<int32_t> carrier_buffers_[VIMO_CHANNEL_ID_COUNT];
  uint64_t block_size_ = 0;
  vimo_codec_v3_SecondaryGains_t gains_{};
  bool gains_set_ = false;
};

class BedEncoder : public RingOfPayloads {
 public:
  BedEncoder();
  ~BedEncoder();
  BedEncoder(const BedEncoder&) = delete;
  BedEncoder& operator=(const BedEncoder&) = delete;

  // One block: `streams` are the original variant's streams of this block
  // (null for a call without audio; the metadata is still handed on).
  vimo_ReturnCode_t process(const vimo_zu_schema_Config_t& config, const TranscodePlan& plan, uint64_t latency,
                            const Channels* streams);

  uint32_t original_layout() const { return original_layout_; }

 private:
  vimo_ReturnCode_t initialize(const vimo_zu_schema_Config_t& config, const TranscodePlan& plan, uint64_t latency,
                               const Channels& streams);

  std::unique_ptr<codec::v3::unit::encoder::Encoder> encoder_;
  std::optional<uint32_t> program_;
  uint32_t original_layout_ = 0;
  uint32_t carrier_layout_ = 0;
  std::vector<int32_t> carrier_buffers_[VIMO_CHANNEL_ID_COUNT];
  uint64_t block_size_ = 0;
};

}  // namespace vimo::zu::vcc
