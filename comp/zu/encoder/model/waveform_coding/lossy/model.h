#pragma once
// The lossy (perceptual) waveform coder of the core encoder. A unit is
// analysed once when its search begins: every 1024-sample frame of every
// stream is transformed (MDCT), its power spectrum runs through the stream's
// perceptual model, a stream group keeps the largest masking threshold of
// its channels per band, and correlated channel pairs are rotated band by
// band. Each signal of the search (a noise-to-mask offset in dB) then only
// maps the thresholds to scale factors, and the encode quantises the cached
// spectra with them into one pwc PDU. The nine models differ in sample rate
// R and band resolution M alone.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "comp/zu/encoder/model/config.h"
#include "comp/zu/encoder/model/stores.h"
#include "comp/zu/encoder/model/waveform_coding.h"
#include "comp/zu/encoder/model/waveform_coding/lossy/state.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/bwe.h"
#include "comp/zu/pwc/power_spectrum.h"
#include "comp/zu/pwc/quantizer.h"
#include "comp/zu/pwc/rotation.h"

namespace vimo::zu::encoder::model::waveform_coding::lossy {

// A spectrum kept for the unit's search: windows x lines, row-major.
using Spectrum = pdu::generation::pwc::Matrix<float>;

// One rotated channel pair of a group and frame.
struct PCAPair {
  uint64_t first = 0;  // positions within the group
  uint64_t second = 0;
  bool varying = false;          // the bands' indices differ
  std::vector<uint32_t> angles;  // one index (k pi / 64) per rotation band
};

// How far one analysis window moves a peak's tonality, in seconds: the
// frame's 1024 samples for a long, start or stop frame, 512 for each of the
// two analysis windows of an eight-short frame (computed in double, rounded
// to float).
float tonality_step(uint64_t sample_rate, bool short_frame);

class ModelBase : public Interface {
 public:
  ModelBase(view::WaveformCodingFields* fields, uint64_t sample_rate, int32_t band_resolution);
  ~ModelBase() override;

  // A unit whose block does not split into 1024-sample frames is refused.
  vimo_ReturnCode_t plan_unit(Context& context, schema::Composer& composer, const planner::UnitPlan& unit) override;
  // Slot 5: the unit's analysis.
  bool begin_search(Context& context) override;
  // Slot 10: scale factors from the signal, then the change test.
  bool set_signal(Context& context, double signal) override;

  std::unique_ptr<IState> create_state() override { return std::make_unique<State>(); }
  std::pair<double, double> signal_range() override { return {-3000.0, 60.0}; }
  double default_signal() override { return 0.0; }
  // Slot 14: the unit into one pwc PDU.
  bool encode_unit(Context& context) override;
  // Slot 7: the unit's SASC plans mix their streams (sources from the
  // unit's signal, targets there or in the staged input). The block's input
  // is staged once, when the unit's signal is built; a unit without it is
  // refused, as is a plan the pre-processing did not store.
  bool end_unit(Context& context) override;

  uint64_t sample_rate() const { return sample_rate_; }
  int32_t band_resolution() const { return band_resolution_; }
  const pwc::BandLayout& bands() const { return bands_; }
  // The band tables of (R, M) as the coder's steps read them: edges in
  // lines (the short ones also on the 1024-line grid), centres in Hz.
  std::span<const uint64_t> long_band_edges() const { return bands_.long_edges; }
  std::span<const uint64_t> short_band_edges() const { return bands_.short_edges; }
  std::span<const uint64_t> short_band_edges_x8() const { return bands_.short_edges_x8; }
  std::span<const float> long_band_centres() const { return bands_.long_centres; }
  std::span<const float> short_band_centres() const { return bands_.short_centres; }
  uint64_t long_band_count() const { return bands_.long_bands; }
  uint64_t short_band_count() const { return bands_.short_bands; }
  // Coding frames of the current unit.
  uint64_t frame_count() const { return frames_; }

  // Quantised lines by stream index.
  using QuantizedSlots = std::vector<Buffer2d<pwc::QuantizedLine>>;
  // Quantises frame i of every listed stream of group g with the current
  // solution's scale factors into the stream's slot, shaped 8 x 128 (eight
  // short windows: windows 0-3 take scale-factor row 0, 4-7 row 1) or
  // 1 x 1024 (one long window); storage comes from `manager` and is kept
  // while the shape holds. False for a stream without a slot, a missing or
  // misshapen spectrum or scale-factor table, a scale factor above 256 or a
  // failed resize; the slots of earlier streams stay written.
  bool quantize_short(QuantizedSlots& slots, Context& context, const std::vector<uint64_t>& streams, uint64_t g,
                      uint64_t i, const memory::Manager& manager);
  bool quantize_long(QuantizedSlots& slots, Context& context, const std::vector<uint64_t>& streams, uint64_t g,
                     uint64_t i, const memory::Manager& manager);

 private:
  // A stream's MDCT analyzer (with its delayed frames) and perceptual
  // model, kept for the encoder's lifetime.
  pwc::Analyzer* mdct_analyzer_(Context& context, uint64_t unit, uint64_t stream);
  perceptual::Model* perceptual_model_(Context& context, uint64_t unit, uint64_t stream);
  bool detect_transients(Context& context, uint64_t frame);
  bool analyse_frame_(Context& context, uint64_t frame);
  // One stream group of a frame (after the frame's transient detection and
  // window decision): both transforms of each stream, its bandwidth
  // extension when `bwe` is given, then its perceptual pass into the
  // group's band thresholds.
  bool analyze_group(Context& context, const std::vector<uint64_t>& streams, uint64_t group_index, uint64_t frame,
                     const pwc::bwe::Settings* bwe);
  // A stream's analysis windows through its perceptual model, raising the
  // group's band thresholds of the frame: one window for a long, start or
  // stop frame, two window groups of four short windows otherwise.
  bool perceptual_pass_long(Context& context, uint64_t stream, uint64_t group_index, uint64_t frame);
  bool perceptual_pass_short(Context& context, uint64_t stream, uint64_t group_index, uint64_t frame);
  bool compute_bwe_data_(Context& context, const pwc::Analyzer& analysis, uint64_t stream, uint64_t frame, int32_t mode,
                         Spectrum& coefficients, const pwc::bwe::Settings& settings);
  bool perceptual_pass_(Context& context, uint64_t stream, uint64_t group_index, uint64_t frame, bool short_frame);
  bool quantize_(QuantizedSlots& slots, Context& context, const std::vector<uint64_t>& streams, uint64_t g, uint64_t i,
                 const memory::Manager& manager, bool short_frame);
  bool compute_bwe_pairs_(Context& context);
  bool rotate_pairs_(Context& context);
  // The replaced bands' lines leave every quantised spectrum of the payload
  // (the coded line counts stay).
  bool pack_bwe_lines_(Context& context, pdu::generation::pwc::Payload& payload);
  // Packs the lines, then gives every group its BWE pair list and every
  // stream its record (the second stream of a coded pair its differences).
  bool write_bwe_payload_(Context& context, pdu::generation::pwc::Payload& payload);

  // Scratch of the signal step: the allowed noise of each band of a row.
  struct SignalScratch {
    std::vector<float> band_noise;
  };
  // Scratch of the pair rotation: both streams' gathered lines and the
  // rotation bands' offsets into them.
  struct PairScratch {
    pwc::rotation::Vector pair_spectrum_a;
    pwc::rotation::Vector pair_spectrum_b;
    pwc::rotation::Offsets pair_band_edges;
  };

  uint64_t sample_rate_;
  int32_t band_resolution_;
  pwc::BandLayout bands_;
  const pca::AngleTable& angle_quantiser_;
  uint64_t frames_ = 0;
  // Scratch reused for every frame, group and pair.
  std::array<uint8_t, 1024> frame_flags_{};
  std::array<uint8_t, 2048> history_flags_{};
  std::array<uint8_t, 1024> attack_flags_{};
  std::vector<float> frame_ = std::vector<float>(1024, 0.0F);
  // The BWE search's line powers and the line packing's scratch.
  pwc::bwe::Workspace bwe_scratch_;
  Spectrum mdst_;
  // Window and transform tables of the power spectra, made on first use.
  pwc::PowerSpectrum spectrum_;
  std::vector<float> power_;
  std::vector<float> lines_;
  std::vector<float> window_thresholds_;
  SignalScratch signal_scratch_;
  std::vector<int32_t> indices_;
  // The encode's quantised lines, one slot per stream index, with the
  // memory they are kept in.
  memory::Manager quantized_manager_ = memory::Manager::heap();
  QuantizedSlots quantized_;
  std::vector<uint64_t> pdu_streams_;
  std::vector<uint64_t> seen_streams_;
  PairScratch pair_scratch_;
  vector::Dynamic<uint32_t> pair_angles_;
  // PDUs of earlier units that nothing holds any more, filled again.
  pdu::Recycler<pdu::generation::pwc::PDU> pdus_;
};

template <uint64_t R, int32_t M>
class Model final : public ModelBase {
 public:
  static_assert(R == 32000 || R == 44100 || R == 48000, "a rate with band tables");
  static_assert(M >= 0 && M <= 2, "band resolution 0, 1 or 2");
  explicit Model(view::WaveformCodingFields* fields) : ModelBase(fields, R, M) {}
};

// The lossy model of a waveform-coding configuration of kind 2 (its rate and
// resolution pick one of the nine); null for any other kind or an
// unsupported rate or resolution. Fits `model::WaveformCodingFactory`.
std::unique_ptr<waveform_coding::Interface> make_model(const WaveformCodingConfig& config,
                                                       view::WaveformCodingFields* fields);

}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
