#pragma once
// The adaptive waveform coder of the core encoder, shared by its lossless
// and transparent forms: per unit the signal is delayed by the unit's
// latency, narrowed to the bits it carries, mixed by the unit's SASC plans,
// cut into subblocks, freed of the share one stream of a channel pair
// predicts of the other, and analysed for one linear predictor per stream
// and subblock. Every encoding then codes each stream of each subblock with
// the policy's predictive coder into one AWC payload.
//
// The template is instantiated for a policy class (which derives from it)
// and the sample type the policy codes. The policy supplies:
//   using Encoder = ...;        the per-stream predictive coder
//   using EncoderState = ...;   what carries that coder from unit to unit
//   static constexpr bool kLossless;
//   std::optional<Encoder> make_encoder(uint32_t order, const Signal& signal);
//   void save_encoder_state(const Encoder&, EncoderState& out);
//   void restore_encoder_state(Encoder&, const EncoderState& state);
//   void reset_encoder(Encoder&);  the state of a unit's first subblock
//   bool encode_record(Context&, Record& out, Encoder&, Signal& subblock,
//                      uint64_t subblock_index, uint64_t stream);
// and slots 10, 12 and 13 of the waveform-coding interface. A policy whose
// steps before the search differ replaces the virtual step.
//
// Entries hand results from step to step: those of one unit live in the
// solution set's cache, emptied when the unit is finished; the delay lines,
// the coders and the best solution's coder states of the previous block live
// in the context's shared table for the whole encode (keys in state.h).
// Every encoding starts each stream's predictor from silence: a decoder
// never predicts across units, so a history carried over from the previous
// block would make every later block decode wrongly.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/waveform_coding.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/bit_depth.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/icc.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/subblocks.h"
#include "comp/zu/encoder/pdu/generation/awc.h"
#include "comp/zu/lpc/analyzer.h"
#include "comp/zu/sasc/planner.h"
#include "comp/zu/stream/streams.h"

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

// Adds the gained source streams of a SASC plan's steps into their targets:
// a step whose source is its target, or whose source is not in `signal`, is
// skipped; the target is looked up in `signal`, then in `input`. Integer
// gains are brought to the target's width first. False for a missing target,
// streams of different sizes or widths above 32.
template <typename S>
[[nodiscard]] bool apply_scg_steps(std::span<const sasc::scg::Step> steps, S& signal, S& input) {
  using T = typename S::Sample;
  for (const sasc::scg::Step& step : steps) {
    if (step.source_id == step.destination_id) continue;
    auto* source = signal.get(step.source_id);
    if (source == nullptr) continue;
    auto* target = signal.get(step.destination_id);
    if (target == nullptr) target = input.get(step.destination_id);
    if (target == nullptr || target->size() != source->size()) return false;
    const uint64_t n = target->size();
    const T* x = source->data();
    T* y = target->data();
    if constexpr (std::is_same_v<T, int32_t>) {
      int64_t gain = step.gain;
      const uint64_t from = source->bit_depth();
      const uint64_t to = target->bit_depth();
      if (from > 32 || to > 32) return false;
      if (from > to) gain /= int64_t{1} << (from - to);
      if (from < to) gain *= int64_t{1} << (to - from);
      for (uint64_t i = 0; i < n; ++i)
        y[i] = static_cast<int32_t>(int64_t{y[i]} +
                                    static_cast<int64_t>(static_cast<__int128>(gain) * x[i] / (int64_t{1} << 23)));
    } else {
      const float gain = static_cast<float>(step.gain) / static_cast<float>(1 << 23);
      for (uint64_t i = 0; i < n; ++i) y[i] += x[i] * gain;
    }
  }
  return true;
}

template <typename Policy, typename T>
class Model : public waveform_coding::Interface {
  static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, float>, "integer or float samples");

 public:
  using Sample = T;
  using Signal = streams::details::Streams<T, uint64_t>;
  using Bitdepth = autoregressive::Bitdepth;
  using Payload = pdu::generation::awc::Payload;
  using Record = pdu::generation::awc::SubblockStream;
  explicit Model(view::WaveformCodingFields* fields)
      : Interface(fields), analyzer_(std::is_same_v<T, float> ? lpc::Window::hamming : lpc::Window::hann) {}

  // Slot 1: a rate whose prediction order falls below the lowest the
  // readers take is refused.
  vimo_ReturnCode_t plan_unit(Context& context, schema::Composer&, const planner::UnitPlan&) override {
    if (context.sample_rate != 0 && prediction_order(static_cast<double>(context.sample_rate)) < kMinimumOrder)
      return VIMO_RC_INVALID_SAMPLE_RATE;
    return VIMO_RC_OK;
  }
  // Slot 5: prepares the unit's signal for the search.
  bool begin_search(Context& context) override {
    if (context.unit == nullptr && context.solution_set.unit() == nullptr) return false;
    if (!Interface::begin_search(context)) return false;
    return delay(context) && reduce_bit_depth(context) && apply_sasc_plans(context) && detect_subblocks(context) &&
           predict_channels(context) && analyse(context);
  }
  // Slot 7: the best solution's coder states start the next block.
  bool end_unit(Context& context) override;
  // Slot 9: keeps the coder states of the new best solution.
  bool new_best(Context& context) override;
  // Slot 11.
  std::unique_ptr<IState> create_state() override { return std::make_unique<State>(); }
  // Slot 14: codes the unit into one AWC PDU in the current solution.
  bool encode_unit(Context& context) override;

  // The unit's signal of this coder's sample type, with its subblocks.
  static SolutionSignal<Signal>& unit_signal(Context& context) {
    if constexpr (std::is_same_v<T, int32_t>) {
      return context.solution_set.int_signal();
    } else {
      return context.solution_set.float_signal();
    }
  }
  static const planner::UnitPlan* unit_plan(Context& context) {
    return context.solution_set.unit() != nullptr ? context.solution_set.unit() : context.unit;
  }
  // The unit's bit-depth decision (made empty on first use).
  static Bitdepth& bit_depth_entry(Context& context);

  const lpc::Analyzer& analyzer() const { return analyzer_; }

 protected:
  // The steps of slot 5 after the search range is set, in order.
  virtual bool delay(Context& context);
  virtual bool reduce_bit_depth(Context& context);
  virtual bool apply_sasc_plans(Context& context);
  virtual bool detect_subblocks(Context& context);
  virtual bool predict_channels(Context& context);
  virtual bool analyse(Context& context);
  // The prediction gain (dB) the quantised coefficients give on the
  // samples; the lossless coder does not measure it.
  virtual bool evaluate_coefficients(Context&, uint64_t /*stream*/, uint64_t /*subblock*/,
                                     std::span<const T> /*samples*/, std::span<const int32_t> /*indices*/,
                                     double& gain_db) {
    gain_db = 0.0;
    return true;
  }

  Policy& policy() { return static_cast<Policy&>(*this); }

  lpc::Analyzer analyzer_;
  FrameWork<T> frames_;
  std::vector<int32_t> indices_;
  pdu::Recycler<pdu::generation::awc::PDU> pdus_;
};

namespace shared_entry {
// The object of a keyed entry, made by `make` when the entry is empty.
template <typename X, typename Table, typename Make>
X* get_or_create(Table& table, uint64_t key, Make make) {
  std::shared_ptr<void>& slot = table[key];
  if (slot == nullptr) slot = make();
  return static_cast<X*>(slot.get());
}
template <typename X, typename Table>
X* find(Table& table, uint64_t key) {
  const auto found = table.find(key);
  return found == table.end() ? nullptr : static_cast<X*>(found->second.get());
}
}  // namespace shared_entry

template <typename Policy, typename T>
typename Model<Policy, T>::Bitdepth& Model<Policy, T>::bit_depth_entry(Context& context) {
  // The previous unit's entry when nobody holds it, emptied with its
  // storage kept: a steady encode allocates nothing for it.
  Bitdepth& entry = context.solution_set.cache().template reuse<Bitdepth>(keys::reduced_bitdepth());
  entry.mode = 0;
  entry.value = 0;
  entry.bit_depths.clear();
  return entry;
}

template <typename Policy, typename T>
bool Model<Policy, T>::delay(Context& context) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr) return false;
  using Delayer = streams::details::Delayer<Signal>;
  auto* delayer = shared_entry::get_or_create<Delayer>(context.state, keys::audio_delayer(unit->index), [&] {
    return std::make_shared<Delayer>(unit->latency_samples);
  });
  return delayer->process(unit_signal(context).streams);
}

template <typename Policy, typename T>
bool Model<Policy, T>::reduce_bit_depth(Context& context) {
  Bitdepth& entry = bit_depth_entry(context);
  if constexpr (std::is_same_v<T, int32_t>) {
    return autoregressive::reduce_bit_depth(unit_signal(context).streams, entry);
  } else {
    // Float samples keep their width.
    Signal& signal = unit_signal(context).streams;
    entry.mode = 0;
    entry.value = 0;
    for (const auto& stream : signal) entry.bit_depths[stream.key()] = static_cast<uint32_t>(signal.bit_depth());
    return true;
  }
}

template <typename Policy, typename T>
bool Model<Policy, T>::apply_sasc_plans(Context& context) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr) return false;
  if (unit->sasc_plans.empty()) return true;
  InputSignal& input = context.input;
  Signal* staged = nullptr;
  if constexpr (std::is_same_v<T, int32_t>) {
    staged = &input.int_streams;
  } else {
    staged = &input.float_streams;
  }
  // The unit's signal is built from the staged input, so the input is ready
  // here; a collection that never was is refused rather than read.
  const bool ready = std::is_same_v<T, int32_t> ? input.int_ready : input.float_ready;
  if (!ready) return false;
  Signal& signal = unit_signal(context).streams;
  for (const planner::SascPlan& plan : unit->sasc_plans) {
    auto* planner = shared_entry::find<sasc::scg::Planner>(context.solution_set.cache(),
                                                           keys::sasc_scg_plan(plan.bed, plan.variant));
    if (planner == nullptr) return false;
    if (!apply_scg_steps(planner->steps(), signal, *staged)) return false;
  }
  return true;
}

template <typename Policy, typename T>
bool Model<Policy, T>::detect_subblocks(Context& context) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr) return false;
  SolutionSignal<Signal>& signal = unit_signal(context);
  // The coded streams: a parametric coder leaves the streams it folds away
  // in the unit's list but takes them out of its stream order.
  return autoregressive::detect_subblocks(signal.streams, unit->stream_order.size(), frames_, signal.subblocks);
}

template <typename Policy, typename T>
bool Model<Policy, T>::predict_channels(Context& context) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr) return false;
  if constexpr (std::is_same_v<T, int32_t>) {
    return predict_unit_pairs(unit_signal(context).subblocks, *unit, context.solution_set.cache());
  } else {
    // The float coder rotates its pairs instead; it replaces this step.
    return true;
  }
}

template <typename Policy, typename T>
bool Model<Policy, T>::analyse(Context& context) {
  SolutionSignal<Signal>& signal = unit_signal(context);
  const uint32_t order = prediction_order(signal.streams.sample_rate());
  SolutionSet& set = context.solution_set;
  for (uint64_t k = 0; k < signal.subblocks.size(); ++k) {
    for (auto& stream : signal.subblocks[k]) {
      const uint64_t s = stream.key();
      if (analyzer_.compute(stream.data(), stream.size(), order) != VIMO_RC_OK) return false;
      if (!analyzer_.quantize(indices_)) return false;
      // The entries of the previous unit are filled again when nobody holds
      // them: steady coding allocates none.
      auto& coefficients = set.template reuse<std::vector<int32_t>>(keys::coefficients(s, k));
      coefficients.assign(indices_.begin(), indices_.end());
      set.template reuse<double>(keys::prediction_gain(s, k)) = 10.0 * std::log10(analyzer_.prediction_gain());
      double unquantized = 0.0;
      if (!evaluate_coefficients(context, s, k, std::span<const T>(stream.data(), stream.size()), coefficients,
                                 unquantized))
        return false;
      set.template reuse<double>(keys::unquantized_prediction_gain(s, k)) = unquantized;
    }
  }
  return true;
}

template <typename Policy, typename T>
bool Model<Policy, T>::end_unit(Context& context) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr) return false;
  using EncoderState = typename Policy::EncoderState;
  for (const auto& stream : unit_signal(context).streams) {
    auto* kept = shared_entry::find<EncoderState>(context.solution_set.cache(), keys::encoder_state(stream.key()));
    if (kept == nullptr) return false;
    // The previous block's copy is overwritten when nobody else holds it.
    std::shared_ptr<void>& previous = context.state[keys::encoder_state_previous_block(unit->index, stream.key())];
    if (previous != nullptr && previous.use_count() == 1) {
      *static_cast<EncoderState*>(previous.get()) = *kept;
    } else {
      previous = std::make_shared<EncoderState>(*kept);
    }
  }
  return true;
}

template <typename Policy, typename T>
bool Model<Policy, T>::new_best(Context& context) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr) return false;
  using Encoder = typename Policy::Encoder;
  using EncoderState = typename Policy::EncoderState;
  for (const auto& stream : unit_signal(context).streams) {
    auto* encoder = shared_entry::find<std::optional<Encoder>>(context.state, keys::encoder(unit->index, stream.key()));
    if (encoder == nullptr || !encoder->has_value()) return false;
    policy().save_encoder_state(**encoder,
                                context.solution_set.template reuse<EncoderState>(keys::encoder_state(stream.key())));
  }
  return true;
}

template <typename Policy, typename T>
bool Model<Policy, T>::encode_unit(Context& context) {
  const planner::UnitPlan* unit = unit_plan(context);
  if (unit == nullptr) return false;
  using Encoder = typename Policy::Encoder;
  SolutionSignal<Signal>& signal = unit_signal(context);
  auto* bit_depth = shared_entry::find<Bitdepth>(context.solution_set.cache(), keys::reduced_bitdepth());
  if (bit_depth == nullptr || bit_depth->mode > 2) return false;

  // The PDU of an earlier block that nothing holds any more is filled
  // again in place: steady coding allocates no payload lists.
  std::shared_ptr<pdu::generation::awc::PDU> made = pdus_.take(Payload{}, std::span<const uint64_t>{}, unit->index);
  Payload& payload = made->refill(unit->stream_order, unit->index);
  payload.resample_offset = 0;
  payload.resample_factor = 1;
  payload.bit_depth_mode = bit_depth->mode;
  payload.bit_depth_value = bit_depth->mode == 1 ? bit_depth->value : 0;
  payload.lpc_order = prediction_order(signal.streams.sample_rate());
  payload.is_lossless = Policy::kLossless;

  const uint64_t n = signal.subblocks.size();
  if (n == 0) return false;
  payload.subblocks.resize(n);
  for (uint64_t k = 0; k < n; ++k) {
    auto& subblock = payload.subblocks[k];
    subblock.sample_count = static_cast<uint32_t>(signal.subblocks[k].block_size());
    subblock.pca.clear();
    if (const auto* items =
            shared_entry::find<vimo_zu_schema_pdu_awc_SubblockICC_t>(context.solution_set.cache(), keys::icc_data(k)))
      subblock.pca = *items;
  }

  payload.streams.resize(unit->stream_order.size());
  for (uint64_t i = 0; i < unit->stream_order.size(); ++i) {
    auto& part = payload.streams[i];
    part.audio_stream_idx = unit->stream_order[i];
    const auto depth = bit_depth->bit_depths.find(part.audio_stream_idx);
    if (depth == bit_depth->bit_depths.end()) return false;
    part.bit_depth = depth->second;
    part.subblocks.resize(n);
  }

  for (uint64_t l = 0; l < n; ++l) {
    for (auto& part : payload.streams) {
      const uint64_t s = part.audio_stream_idx;
      if (signal.subblocks[l].get(s) == nullptr) return false;
      auto* encoder =
          shared_entry::get_or_create<std::optional<Encoder>>(context.state, keys::encoder(unit->index, s), [&] {
            return std::make_shared<std::optional<Encoder>>(policy().make_encoder(payload.lpc_order, signal.streams));
          });
      if (!encoder->has_value()) return false;
      // Readers restart every stream's predictor in each unit, so every
      // encoding starts from silence, whatever the previous block left.
      if (l == 0) policy().reset_encoder(**encoder);
      if (l >= part.subblocks.size()) return false;
      if (!policy().encode_record(context, part.subblocks[l], **encoder, signal.subblocks[l], l, s)) return false;
    }
  }

  context.solution_set.current().waveform_coding_pdu = std::move(made);
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
