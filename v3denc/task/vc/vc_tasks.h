#pragma once
// What a VimoCodec carrier hands on per block (vc::Output: the coded
// bitstream, the carrier channels as streams and the unit's side data), the
// two tasks that make one (Decompose reads a carrier that arrives as input,
// Encode makes one from the original channels), the adapters that expose its
// parts as ports, and the VCC PDU of its side data.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/codec/api/codec_types.h"
#include "comp/codec/api/format_detector_api.h"
#include "comp/codec/api/unit_encoder_api.h"
#include "comp/vpm/gain.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/vcc/payload.h"
#include "comp/zu/vcc/unit_data.h"
#include "core/std/memory_manager.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/task/api_instance.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_vc.h"

namespace vimo::codec::v3::unit::decoder {
class Extractor;
}

namespace vimo::v3denc::v1::task::vc {

// What a unit says of its bed besides the carrier elements: the facts the
// stream configuration takes over.
struct MetadataUnitBlock {
  // Secondary downmix gains by carrier channel id; `has_downmix_gains` says
  // whether the unit (or an earlier one) set them.
  uint32_t has_downmix_gains = 0;
  std::array<vimo_Gain_t, VIMO_CHANNEL_ID_COUNT> downmix_gains{};
  int32_t is_native_content = 0;
  vimo::Optional<vimo_codec_v3_metadata_PresetStrength_t> vimo_matic{};
  uint32_t original_layout = 0;
};

struct Output {
  binary::BitWriter bitstream;
  v1::audio::BlockInt mix;
  ::vimo::zu::vcc::payload::Encoder unit;
  MetadataUnitBlock metadata;  // the unit's facts, filled with `unit`
};

// Reads one VimoCodec unit per block out of carrier channels that arrive as
// input: the carrier audio without the codec's data bits becomes the mix,
// the unit's side information the payload.
class Decompose : public AnyOutput<Output> {
 public:
  static constexpr size_t kIndex = 2;
  using Config = SpecAlternative<kIndex>;

  // Shared by the stage copies: the extraction keeps the secondary gains of
  // one unit for the units that follow.
  struct State {
    std::unique_ptr<codec::v3::unit::decoder::Extractor> extractor;
    vimo::api::Instance<vimo_codec_decoder_v3_api_FormatDetector_t> detector;
    State();
    ~State();
  };
  std::shared_ptr<State> state;

  Decompose() = default;
  Decompose(const Decompose&) = delete;
  Decompose& operator=(const Decompose&) = delete;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  struct Capture {
    Decompose* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  [[nodiscard]] bool decompose_();
  [[nodiscard]] bool check_first_block_();

  Config config_;
  msg::Sender sender_;
  const v1::audio::BlockInt* input_ = nullptr;
};

// Encodes the original channels of a bed into its VimoCodec carrier with the
// codec's unit encoder, fed with the downmix gains of the block's Zu
// configuration.
class Encode : public AnyOutput<Output> {
 public:
  static constexpr size_t kIndex = 3;
  using Config = SpecAlternative<kIndex>;
  using Table = vimo_codec_encoder_v3_api_UnitEncoder_t;

  // The one encoder of every stage's copy, made by the first configure.
  struct State {
    vimo::api::Instance<Table> encoder;
  };
  std::shared_ptr<State> state;

  Encode() = default;
  Encode(const Encode&) = delete;
  Encode& operator=(const Encode&) = delete;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  // The codec's own record of the last unit (its arrays live in the
  // encoder until the next unit).
  const vimo_codec_v3_MetadataUnitBlock_t& unit_block() const { return unit_.unit(); }

  // The codec metadata of the bed in `zu`: downmix gains clamped to -24..0
  // dB, the top channel's fold onto the corners as its mean, the first
  // VimoMatic extension. False when the bed is missing or not a channel
  // bed, or the configuration has other than one programme.
  [[nodiscard]] static bool metadata_of(const ::vimo::zu::schema::ManagedConfig& zu, const Config& config,
                                        vimo_codec_v3_Metadata_t& out);

 private:
  struct Capture {
    Encode* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  [[nodiscard]] bool encode_();

  Config config_;
  const v1::audio::BlockInt* input_ = nullptr;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  // The codec's record of the last unit, its arrays renewed with every
  // unit.
  ::vimo::zu::vcc::payload::Composer unit_;
};

// The output's bitstream as a ZuBitstream port.
class EncodeBitstreamOutput {
 public:
  static constexpr size_t kIndex = 4;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Copies at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  const Output* input_ = nullptr;
  binary::BitWriter bits_;
};

// The output's carrier channels as an AudioBlockInt32 port.
class EncodeMixOutput {
 public:
  static constexpr size_t kIndex = 5;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &block_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::audio::BlockInt& block() const { return block_; }

 private:
  const Output* input_ = nullptr;
  v1::audio::BlockInt block_;
};

// The unit's facts in the codec's own unit-block record, as the stream
// configuration reads them (no carrier groups, no arrays).
vimo_codec_v3_MetadataUnitBlock_t codec_record_of(const MetadataUnitBlock& facts);

// The unit's facts of a vc::Output as their own Any port, in the codec's
// unit-block record: the stream configuration takes them over.
class UnitBlockMetadataOutput {
 public:
  static constexpr size_t kIndex = 7;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Copies at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MetadataUnitBlock& value() const { return value_; }
  const vimo_codec_v3_MetadataUnitBlock_t& record() const { return record_; }

 private:
  const Output* input_ = nullptr;
  MetadataUnitBlock value_;
  vimo_codec_v3_MetadataUnitBlock_t record_{};
  AnyValue any_ = AnyValue::of(record_);
};

class Serialize {
 public:
  static constexpr size_t kIndex = 6;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  struct Capture {
    Serialize* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);
  [[nodiscard]] bool write_();

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  const Output* input_ = nullptr;
  binary::BitWriter bits_;
};

}  // namespace vimo::v3denc::v1::task::vc
