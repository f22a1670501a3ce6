#pragma once
// The lossless form of the adaptive waveform coder: the autoregressive
// model on the unit's integer signal, with nothing to search (one signal,
// every scale factor 0) and every stream of every subblock coded exactly as
// integer linear prediction from the quantised reflection coefficients plus
// the integer prediction errors, wrapping in 32 bits.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "comp/zu/encoder/model/config.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/model.h"
#include "comp/zu/lpc/predictor.h"

namespace vimo::zu::encoder::model::waveform_coding::lossless {

class Model final : public details::autoregressive::Model<Model, int32_t> {
 public:
  using Encoder = lpc::lossless::Encoder;
  // The predictor history, oldest sample first.
  using EncoderState = std::vector<int32_t>;
  static constexpr bool kLossless = true;

  explicit Model(view::WaveformCodingFields* fields) : details::autoregressive::Model<Model, int32_t>(fields) {}

  // Slot 10: every scale factor 0, then the change test.
  bool set_signal(Context& context, double signal) override;
  // Slots 12 and 13: the search has the single signal 0.
  std::pair<double, double> signal_range() override { return {0.0, 0.0}; }
  double default_signal() override { return 0.0; }

  // The policy's part of the shared encode step.
  std::optional<Encoder> make_encoder(uint32_t order, const Signal& signal);
  void save_encoder_state(const Encoder& encoder, EncoderState& out);
  void restore_encoder_state(Encoder& encoder, const EncoderState& state);
  void reset_encoder(Encoder& encoder) { encoder.reset_history(); }
  // Stream s of subblock l into its record: the coefficient codes, the
  // residuals and the scale factor. False for missing coefficients, codes
  // the predictor refuses or a stream missing from the subblock.
  bool encode_record(Context& context, Record& out, Encoder& encoder, Signal& subblock, uint64_t l, uint64_t s);

 private:
  std::vector<uint32_t> codes_;
};

}  // namespace vimo::zu::encoder::model::waveform_coding::lossless
