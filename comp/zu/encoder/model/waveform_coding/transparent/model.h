#pragma once
// The transparent (near-lossless) form of the adaptive waveform coder: the
// autoregressive model on the unit's float signal. Before the search it
// keeps the bit depth, rotates almost fully correlated channel pairs onto
// their principal axis and measures what the quantised predictor of every
// stream and subblock really gains. The search signal is a target
// signal-to-noise ratio in dB, turned per stream and subblock into a
// scale-factor step; each record then sends the prediction error quantised
// with that step, its noise shaped after the stream's own spectrum.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comp/zu/encoder/model/waveform_coding/autoregressive/model.h"
#include "comp/zu/encoder/model/waveform_coding/transparent/policy.h"
#include "comp/zu/encoder/model/waveform_coding/transparent/prediction_gain.h"
#include "comp/zu/lpc/predictor.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {

class Model final : public details::autoregressive::Model<Model, float> {
 public:
  using Encoder = lpc::transparent::Encoder;
  using EncoderState = lpc::transparent::Encoder::State;
  static constexpr bool kLossless = false;

  explicit Model(view::WaveformCodingFields* fields) : details::autoregressive::Model<Model, float>(fields) {}

  // Slot 10: one scale-factor index per stream and subblock for the signal
  // (dB), then the change test.
  bool set_signal(Context& context, double signal) override;
  // Slots 12 and 13.
  std::pair<double, double> signal_range() override { return {kSignalMinimum, kSignalMaximum}; }
  double default_signal() override { return kDefaultSignal; }

  // The policy's part of the shared encode step.
  std::optional<Encoder> make_encoder(uint32_t order, const Signal& signal);
  void save_encoder_state(const Encoder& encoder, EncoderState& out);
  void restore_encoder_state(Encoder& encoder, const EncoderState& state);
  // Every unit starts from silence, as its reader does.
  void reset_encoder(Encoder& encoder) { encoder.reset(); }
  // Stream s of subblock l into its record. False for missing coefficients,
  // a bit depth other than 16 or 24, an index above 256, a predictor the
  // encoder refuses or samples it cannot quantise.
  bool encode_record(Context& context, Record& out, Encoder& encoder, Signal& subblock, uint64_t l, uint64_t s);

  // Records coded since the model was made, by the number of shaped passes
  // each took (index 1 to 4; the widening of the noise shaping reruns a
  // record up to three times).
  const std::array<uint64_t, 5>& records_by_passes() const { return records_by_passes_; }

 protected:
  // Rotation of the unit's strongly correlated pairs.
  bool predict_channels(Context& context) override;
  // The gain of the quantised predictor on the samples, in dB.
  bool evaluate_coefficients(Context& context, uint64_t stream, uint64_t subblock, std::span<const float> samples,
                             std::span<const int32_t> indices, double& gain_db) override;

 private:
  // Per unit index, per stream index.
  std::unordered_map<uint64_t, std::unordered_map<uint64_t, PredictionGainCalculator>> calculators_;
  std::vector<uint32_t> codes_;
  std::array<uint64_t, 5> records_by_passes_{};
};

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
