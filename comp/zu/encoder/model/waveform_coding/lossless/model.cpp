/*
 * Fills the lossless records of the shared autoregressive encode step. set_signal zeroes the scale
 * factors of the streams, and encode_record later joins them with the coefficient indices cached
 * for the subblock and runs the predictor over the samples to get the residuals.
 * save_encoder_state and restore_encoder_state copy the predictor's history out and back, so
 * encoding can resume from a kept point.
 */
#include "comp/zu/encoder/model/waveform_coding/lossless/model.h"

#include <algorithm>
#include <span>

namespace vimo::zu::encoder::model::waveform_coding::lossless {

namespace ar = details::autoregressive;

bool Model::set_signal(Context& context, double signal) {
  if (auto* state = dynamic_cast<ar::State*>(context.solution_set.current().state())) {
    auto& subblocks = unit_signal(context).subblocks;
    const uint64_t n = subblocks.size();
    for (uint64_t i = 0; i < n; ++i) {
      for (const auto& stream : subblocks[i]) {
        auto& values = state->values[stream.key()];
        // One value per subblock; the resize also drops entries beyond the present subblock count.
        values.resize(n, 0);
        values[i] = 0;
      }
    }
  }
  return Interface::set_signal(context, signal);
}

std::optional<Model::Encoder> Model::make_encoder(uint32_t order, const Signal&) {
  if (order > lpc::kMaxOrder) return std::nullopt;
  return Encoder(order);
}

void Model::save_encoder_state(const Encoder& encoder, EncoderState& out) {
  const auto history = encoder.history();
  out.assign(history.begin(), history.end());
}

void Model::restore_encoder_state(Encoder& encoder, const EncoderState& state) { encoder.set_history(state); }

bool Model::encode_record(Context& context, Record& out, Encoder& encoder, Signal& subblock, uint64_t l, uint64_t s) {
  // The record of a reused payload keeps its lists' storage.
  out.has_prediction_coefficients = false;
  out.coefficients.clear();
  out.has_prediction_errors = false;
  out.errors.clear();
  out.scale_factor = 0;
  out.precision.reset();
  auto* stream = subblock.get(s);
  if (stream == nullptr) return false;
  const auto* indices =
      ar::shared_entry::find<std::vector<int32_t>>(context.solution_set.cache(), ar::keys::coefficients(s, l));
  if (indices == nullptr || indices->empty()) return false;
  codes_.resize(indices->size());
  for (size_t k = 0; k < indices->size(); ++k) {
    // A negative index would turn into a huge code in the unsigned cast.
    if ((*indices)[k] < 0) return false;
    codes_[k] = static_cast<uint32_t>((*indices)[k]);
  }

  uint32_t scale_factor = 0;
  if (const auto* state = dynamic_cast<const ar::State*>(context.solution_set.current().state())) {
    const auto found = state->values.find(s);
    // A stream or subblock without an entry keeps scale factor 0.
    if (found != state->values.end() && l < found->second.size()) scale_factor = found->second[l];
  }

  // A predictor whose coefficients leave 32 bits is coded at the highest
  // order that fits, and the record carries the indices used.
  (void)lpc::fit_order_q23(codes_);
  // The fitted codes must be set before the residuals are computed, and the same codes_ go into
  // the record below, so prediction and record agree.
  if (!encoder.set_coefficients(codes_)) return false;
  const uint64_t m = stream->size();
  out.errors.resize(m);
  if (!encoder.residuals(std::span<const int32_t>(stream->data(), m), out.errors)) return false;
  // False when every index is the zero index; the list is stored all the same.
  out.has_prediction_coefficients =
      std::any_of(codes_.begin(), codes_.end(), [](uint32_t c) { return c != lpc::kZeroIndex; });
  out.coefficients.assign(codes_.begin(), codes_.end());
  out.has_prediction_errors = std::any_of(out.errors.begin(), out.errors.end(), [](int32_t e) { return e != 0; });
  out.scale_factor = scale_factor;
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::lossless
