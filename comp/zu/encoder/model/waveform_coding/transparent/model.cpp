/*
 * Turns a target ratio into scale-factor indices and codes each stream of a subblock with the
 * index chosen for it. set_signal() writes the indices into the current solution's state, and
 * encode_record() reads them back from there. Levels, gains and coefficients pass between the
 * steps through the solution set's cache, so the steps that change samples or fill the cache must
 * run before those that read it.
 */
#include "comp/zu/encoder/model/waveform_coding/transparent/model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "comp/zu/encoder/model/waveform_coding/transparent/rotation.h"
#include "comp/zu/scale_factor_levels.h"
#include "comp/zu/store_keys.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {

namespace ar = details::autoregressive;

namespace {

double rms(const float* x, uint64_t n) {
  if (n == 0) return 0.0;
  double sum = 0.0;
  // Squares are summed in double, so long blocks of float samples lose little precision.
  for (uint64_t k = 0; k < n; ++k) sum += static_cast<double>(x[k]) * static_cast<double>(x[k]);
  return std::sqrt(sum / static_cast<double>(n));
}

uint64_t stream_rms_key(uint64_t stream, uint64_t subblock) {
  return store_key(names::audio_features_rms_linear, stream, subblock);
}
uint64_t max_rms_key(uint64_t subblock) { return store_key(names::audio_features_rms_linear_max, subblock); }

// The cached double under key, computed by make() on first use.
template <typename Make>
double cached(SolutionSet::Cache& cache, uint64_t key, Make make) {
  // make() runs inside get_or_create(), and the one for the subblock maximum calls cached() again
  // on the same cache for each stream's RMS.
  return *ar::shared_entry::get_or_create<double>(cache, key, [&] { return std::make_shared<double>(make()); });
}

}  // namespace

bool Model::set_signal(Context& context, double signal) {
  auto* state = dynamic_cast<ar::State*>(context.solution_set.current().state());
  const planner::UnitPlan* unit = unit_plan(context);
  // Without an autoregressive state or a unit plan there is nothing to fill in, and the base class
  // handles the signal alone.
  if (state == nullptr || unit == nullptr) return Interface::set_signal(context, signal);
  auto& subblocks = unit_signal(context).subblocks;
  auto& cache = context.solution_set.cache();
  const uint64_t n = subblocks.size();
  context.solution_set.current().set_signal(signal);

  std::unique_lock<std::mutex> lock;
  // The trace tables are shared under this mutex, and record points into them, so the lock is held
  // over the whole loop; without tracing no lock is taken.
  if (context.tracing()) lock = std::unique_lock<std::mutex>(context.trace.mutex);
  for (uint64_t k = 0; k < n; ++k) {
    // The level quantities are measured once per unit, on the samples as
    // the steps before the search left them.
    const double max_rms = cached(cache, max_rms_key(k), [&] {
      double m = 0.0;
      for (const auto& stream : subblocks[k]) {
        const double r =
            cached(cache, stream_rms_key(stream.key(), k), [&] { return rms(stream.data(), stream.size()); });
        // std::max keeps m when r is NaN, so a stream with a NaN level does not decide the
        // maximum.
        m = std::max(m, r);
      }
      return m;
    });
    const bool silent = is_silent(max_rms);

    trace::Record* record = nullptr;
    if (context.tracing()) {
      auto& agent = context.trace.tables["agent"];
      // The first trace creates an agent row, as agent_id below is the last row's index and size()
      // - 1 would wrap on an empty table.
      if (agent.empty()) agent.emplace_back();
      record = trace::new_record(context.trace, "waveform_coding_transparent");
      trace::put_unsigned(record, "agent_id", agent.size() - 1);
      trace::put_unsigned(record, "subblock_idx", k);
      trace::put_unsigned(record, "asset_id", unit->asset_id());
      trace::put_double(record, "q", signal);
      trace::put_bool(record, "silence", silent);
    }

    for (const auto& stream : subblocks[k]) {
      const uint64_t s = stream.key();
      auto& values = state->values[s];
      // Gives the stream one slot per subblock before values[k] is written; values already there
      // for other subblocks are kept.
      values.resize(n, 0);
      // These values stand for a silent subblock, whatever the signal: index 256, with the largest
      // float traced as its step.
      double step = std::numeric_limits<float>::max();
      uint32_t index = kSilenceIndex;
      if (!silent) {
        const double own = cached(cache, stream_rms_key(s, k), [&] { return rms(stream.data(), stream.size()); });
        const auto* gain = ar::shared_entry::find<double>(cache, ar::keys::prediction_gain(s, k));
        // A gain that was never cached is passed as NaN, for which the relief is 0, so the full
        // target applies.
        const double relief = relief_db(gain != nullptr ? *gain : std::numeric_limits<double>::quiet_NaN());
        // For example, an RMS of 0.2 beside a maximum of 0.5, at 30 dB and no relief, gives 0.2 x
        // 3.4641 / 31.62 = 0.0219.
        step = optimal_step(coding_level(own, max_rms), signal, relief);
        index = scale_factor_index(step);
      }
      values[k] = index;
      if (record != nullptr) {
        trace::put_double(record, "esf_optimal_" + std::to_string(s), step);
        trace::put_unsigned(record, "esf_idx_" + std::to_string(s), index);
      }
    }
  }
  // Released before the base step, since a std::mutex must not be locked twice by the same thread.
  if (lock.owns_lock()) lock.unlock();
  return Interface::set_signal(context, signal);
}

std::optional<Model::Encoder> Model::make_encoder(uint32_t order, const Signal& signal) {
  Encoder encoder;
  // The depth is checked before it is narrowed to 32 bits. Depths other than 16 and 24 can pass
  // here but are refused by encode_record().
  if (signal.bit_depth() > 31 || encoder.init(order, order, static_cast<uint32_t>(signal.bit_depth())) != VIMO_RC_OK)
    return std::nullopt;
  return encoder;
}

void Model::save_encoder_state(const Encoder& encoder, EncoderState& out) { encoder.save(out); }

void Model::restore_encoder_state(Encoder& encoder, const EncoderState& state) { encoder.restore(state); }

bool Model::encode_record(Context& context, Record& out, Encoder& encoder, Signal& subblock, uint64_t l, uint64_t s) {
  // Starting from an empty record keeps coefficients and flags of an earlier use from surviving an
  // early return.
  out = Record{};
  auto* stream = subblock.get(s);
  if (stream == nullptr) return false;
  // Only the predictor history carries from record to record.
  encoder.clear_noise();
  auto& cache = context.solution_set.cache();
  const auto* indices = ar::shared_entry::find<std::vector<int32_t>>(cache, ar::keys::coefficients(s, l));
  if (indices == nullptr || indices->empty()) return false;
  codes_.resize(indices->size());
  for (size_t j = 0; j < indices->size(); ++j) {
    // The range is checked while the value is still signed; a negative index would turn into a
    // huge code in the cast.
    if ((*indices)[j] < 0 || (*indices)[j] > 63) return false;
    codes_[j] = static_cast<uint32_t>((*indices)[j]);
  }

  // Index 0 is used when the state has no entry for this stream or subblock.
  uint32_t k = 0;
  if (const auto* state = dynamic_cast<const ar::State*>(context.solution_set.current().state())) {
    const auto found = state->values.find(s);
    if (found != state->values.end() && l < found->second.size()) k = found->second[l];
  }
  const uint32_t b = encoder.bit_depth();
  // The bound on k must come before the two table lookups below, which it indexes.
  if ((b != 16 && b != 24) || k > kSilenceIndex) return false;
  // The table counts in 16-bit units, and a 24-bit unit is 256 times finer: a step of 100 becomes
  // 25600.
  const auto int_step = static_cast<int32_t>(awc::step_table[k] * (b == 24 ? 256u : 1u));
  encoder.set_step(scale_factor_levels_16[k], int_step);

  std::optional<double> target;
  if (const auto* gain = ar::shared_entry::find<double>(cache, ar::keys::unquantized_prediction_gain(s, l)))
    target = *gain;
  // A silent record predicts nothing, so every code is set to the zero index and the gain target
  // is dropped, even if both were cached.
  if (k == kSilenceIndex) {
    std::fill(codes_.begin(), codes_.end(), lpc::kZeroIndex);
    target.reset();
  }
  encoder.set_target(target);
  // The same codes feed the predictor and the noise shaping, which ties the shape of the noise to
  // the stream's own spectrum.
  if (!encoder.set_coefficients(codes_) || !encoder.set_noise_shaping(codes_, 0.5)) return false;

  const uint64_t m = stream->size();
  out.errors.resize(m);
  if (!encoder.encode(std::span<const float>(stream->data(), m), out.errors)) return false;
  // Counted only after a successful encode; the clamp to 4 keeps the index inside the five
  // counters.
  ++records_by_passes_[std::min<uint32_t>(encoder.passes(), 4)];

  // Taken from the encoder rather than from codes_, so the record lists the coefficients the
  // encoder reports as used.
  const auto used = encoder.indices();
  out.coefficients.assign(used.begin(), used.end());
  out.has_prediction_coefficients =
      std::any_of(used.begin(), used.end(), [](uint32_t c) { return c != lpc::kZeroIndex; });
  out.has_prediction_errors = std::any_of(out.errors.begin(), out.errors.end(), [](int32_t e) { return e != 0; });
  // The silence index travels as 0 with no coefficients and no errors.
  out.scale_factor = k == kSilenceIndex ? 0 : k;
  return true;
}

// Must run before the first set_signal() of the unit: the RMS levels are cached once and would not
// follow a later rotation.
bool Model::predict_channels(Context& context) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr) return false;
  return rotate_unit_pairs(unit_signal(context).subblocks, *unit, context.solution_set.cache());
}

bool Model::evaluate_coefficients(Context& context, uint64_t stream, uint64_t subblock, std::span<const float> samples,
                                  std::span<const int32_t> indices, double& gain_db) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr || indices.size() > lpc::kMaxOrder) return false;
  // A calculator is made on the first call for a unit and stream and takes its order from that
  // call's index count; later calls reuse it as it is.
  auto& calculator = calculators_[unit->index].try_emplace(stream, indices.size()).first->second;
  double gain = 1.0;
  if (!calculator.evaluate(samples, indices, subblock == 0, gain)) return false;
  // Converts a power ratio to the dB scale relief_db() expects: a ratio of 100 is 20 dB, which
  // earns a relief of 6.25 dB.
  gain_db = 10.0 * std::log10(gain);
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
