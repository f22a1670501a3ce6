#pragma once
// The processor of perceptual waveform coding PDUs: reads each unit's
// payload, rebuilds the spectra of its streams and synthesises them with one
// block-switching synthesizer per stream. The coded rate is the base rate
// (32, 44.1 or 48 kHz); faster configurations carry these streams at a rate
// divisor that the rendering side resamples. Everything a block needs is
// sized when the processor is created.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/decoder/pwc/payload.h"
#include "comp/zu/decoder/pwc/reconstruct.h"
#include "comp/zu/decoder/pwc/synthesizer.h"
#include "comp/zu/schema/pdu_types.h"
#include "comp/zu/stream_slots.h"
#include "core/std/object_pool.h"

namespace vimo::zu::decoder::pwc {

// 1 for 32000, 44100 and 48000 Hz, 2 for 88200 and 96000, 4 for 176400 and
// 192000; none for any other rate.
std::optional<uint32_t> rate_divisor(uint32_t sample_rate);

}  // namespace vimo::zu::decoder::pwc

namespace vimo::zu::decoder::pdu::generation::pwc {

using Payload = decoder::pwc::Payload;

// The repair of the first block after creation, which has no earlier
// block to overlap with: the leading samples to clear, the window set the
// factors come from, and the factors 1/w^2 of the chosen window's rise.
struct StartupWindow {
  uint32_t clear_count = 0;
  SharedPtr<lossy::synthesizer::WindowSet> windows;
  std::vector<float> factors;
};

class Processor final : public Processor_CRTP<Processor, Payload, 1, vimo_zu_schema_pdu_pwc_Header_t> {
 public:
  // Samples of every block's start that are cleared, and the history each
  // claimed stream declares.
  static constexpr uint64_t kLeadIn = 512;

  explicit Processor(const PwcRecord& record) : record_(record) {}

  // Sizes everything from the configuration (rate, block length, depth),
  // binds the shared synthesis table (or builds one) and gives every stream
  // the plan needs a layer. VIMO_RC_OUT_OF_RANGE, before any allocation, for
  // a plan shorter than the range; 1 on an unsupported rate or block length
  // or a failed allocation.
  vimo_ReturnCode_t initialize(const UnitContext& ctx);

  bool deserialize(bitstream::Reader& r, const UnitContext& ctx, Payload& p);
  vimo_ReturnCode_t execute(Payload& p, const UnitContext& ctx);
  // Ends the streams: delivers each synthesizer's pending tail (1024
  // samples after a long end, 576 after a short one) with its first kLeadIn
  // samples restored as the last of the stream and the rest silent; 1
  // before the first block.
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;

  uint64_t block_length() const { return block_length_; }
  uint32_t coded_rate() const { return coded_rate_; }
  uint32_t divisor() const { return rate_divisor_; }
  // The layer of a stream of the range; kNoLayer when it is not decoded.
  uint32_t layer(uint64_t stream) const;
  const std::vector<uint32_t>& layers() const { return layers_; }
  const decoder::pwc::FrameList* spectra(uint64_t stream) const;

 private:
  vimo_ReturnCode_t synthesise(const Payload& p, const UnitContext& ctx);
  vimo_ReturnCode_t repair_start(vimo_filter_bank_lapped_transform_block_switching_window_Mode_t first_mode,
                                 const UnitContext& ctx);

  PwcRecord record_;
  uint64_t block_length_ = 0;
  uint32_t coded_rate_ = 0;
  uint32_t rate_divisor_ = 1;
  int32_t bit_depth_ = 0;
  SharedPtr<lossy::synthesizer::Table> table_;
  std::vector<decoder::pwc::FrameList> spectra_;
  memory::object::Pool<lossy::Synthesizer> synthesizer_pool_;
  StreamSlots<lossy::Synthesizer> synthesizers_;  // by stream index
  std::vector<uint32_t> layers_;
  decoder::pwc::WorkRecord work_;
  decoder::pwc::RotationWork rotation_;
  decoder::pwc::ReadScratch scratch_;
  std::span<const float> sf_gains_;
  vimo_filter_bank_lapped_transform_block_switching_window_Mode_t last_mode_ = 0;
  bool last_mode_known_ = false;
  std::optional<StartupWindow> startup_window_;
};

class Controller final : public Controller_CRTP<Controller, PwcRecord> {
 public:
  using Controller_CRTP::Controller_CRTP;
  // Claims the range at the configuration's rate divisor.
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  UniquePtr<Processor> make_processor(const UnitContext& ctx);
  // A plan that moves a stream to another layer needs a new processor.
  bool fits(const UnitContext& ctx) const;
};

// The layer of each stream of the range under the store's plan: the top
// layer (4) for a stream the plan decodes, the layer of a chosen layered
// entry that lists it, else kNoLayer. False for a plan shorter than the
// range or a chosen layer with a stream the plan does not decode.
bool planned_layers(StreamRange range, const AssetStore& store, std::vector<uint32_t>& layers);

}  // namespace vimo::zu::decoder::pdu::generation::pwc
