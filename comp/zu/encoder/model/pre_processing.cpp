#include "comp/zu/encoder/model/pre_processing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "comp/audio/multirate/decimation.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/timing.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/encoder/pdu/transformation/sasc.h"
#include "comp/zu/sasc/planner.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/gain_q23.h"
#include "comp/zu/store_keys.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::encoder::model::pre_processing {

namespace {

float linear(const vimo_IntegralGain_t& gain) {
  return static_cast<float>(static_cast<double>(gain_to_linear_q23(gain)) / static_cast<double>(kQ23Unity));
}

template <typename Record>
Record* find_record(std::vector<Record>& records, uint64_t stream) {
  for (Record& r : records) {
    if (r.stream == stream) return &r;
  }
  return nullptr;
}

// Float samples are scaled in place; integer samples through float, cut
// towards zero. A result beyond 32 bits saturates: wrapping a loud sample
// to the lowest value would put a full-scale click into the signal.
template <typename T>
void scale(T* samples, uint64_t count, const float* gains, float constant) {
  for (uint64_t i = 0; i < count; ++i) {
    const float g = gains != nullptr ? gains[i] : constant;
    if constexpr (std::is_floating_point_v<T>) {
      samples[i] *= g;
    } else {
      const float v = static_cast<float>(samples[i]) * g;
      if (std::isnan(v)) {
        samples[i] = 0;
      } else if (v >= 2147483648.0f) {
        samples[i] = INT32_MAX;
      } else if (v < -2147483648.0f) {
        samples[i] = INT32_MIN;
      } else {
        samples[i] = static_cast<int32_t>(v);
      }
    }
  }
}

// One LFE stream's decimator with the memory it allocates from (the
// manager outlives the filter).
struct LfeDecimator {
  memory::Manager manager;
  UniquePtr<multirate::decimation::Interface<float>> filter;
};

// The encode-wide object under key, made by make() on first use; null when
// it cannot be made.
template <typename T, typename Make>
T* keyed_state(Context& context, uint64_t key, Make make) {
  std::shared_ptr<void>& slot = context.state[key];
  if (slot == nullptr) {
    std::shared_ptr<T> made = make();
    if (made == nullptr) {
      context.state.erase(key);
      return nullptr;
    }
    slot = std::move(made);
  }
  return static_cast<T*>(slot.get());
}

}  // namespace

int32_t quantize_lfe(float x) {
  const float q = std::floor(x / 0x1p-15f + 0.5f);
  if (std::isnan(q)) return 0;
  return static_cast<int32_t>(std::clamp(q, -32768.0f, 32767.0f));
}

// The composer's configuration is the planner's own: the gains move out of
// it into the signal.
vimo_ReturnCode_t Model::plan_unit(Context&, schema::Composer& composer, const planner::UnitPlan& unit) {
  auto* config = const_cast<vimo_zu_schema_Config_t*>(composer.config());
  for (const planner::ParametricChannel& entry : unit.parametric_channels) {
    const auto* bed = composer.channel_bed_at(entry.bed);
    if (config == nullptr || bed == nullptr || entry.channel >= bed->channels.count) return VIMO_RC_ERROR;
    vimo_zu_schema_Channel_t& channel = config->data.beds.data[entry.bed].config.channels.channels.data[entry.channel];
    const float g = linear(channel.gain);
    if (ChannelGain* record = find_record(channel_gains_, entry.stream)) {
      record->gain = g;
    } else {
      channel_gains_.push_back({entry.stream, g});
    }
    channel.gain = {0, 0};
  }
  for (const planner::ParametricObject& entry : unit.parametric_objects) {
    const auto* group = composer.object_group_at(entry.object_group);
    if (config == nullptr || group == nullptr || entry.object >= group->objects.count) return VIMO_RC_ERROR;
    vimo_zu_schema_Object_t& object = config->data.object_groups.data[entry.object_group].objects.data[entry.object];
    if (object.gains.count == 0) return VIMO_RC_ERROR;
    ObjectGain* record = find_record(object_gains_, entry.stream);
    if (record == nullptr) record = &object_gains_.emplace_back(ObjectGain{entry.stream, {}, 0.0f});
    const bool fresh = record->gains.empty();
    record->gains.resize(object.gains.count);
    for (uint64_t i = 0; i < object.gains.count; ++i) record->gains[i] = linear(object.gains.data[i].value);
    if (fresh) record->last = record->gains.front();
    for (uint64_t i = 0; i < object.gains.count; ++i) {
      object.gains.data[i].value = {0, 0};
      object.gains.data[i].is_interpolated = i + 1 < object.gains.count ? 1 : 0;
    }
  }
  return VIMO_RC_OK;
}

template <typename S>
bool Model::apply_gains_(S& streams, S& lfe_streams, const planner::UnitPlan& unit) {
  for (const planner::ParametricChannel& entry : unit.parametric_channels) {
    const ChannelGain* record = find_record(channel_gains_, entry.stream);
    if (record == nullptr) return false;
    auto* stream = streams.get(entry.stream);
    if (stream == nullptr) stream = lfe_streams.get(entry.stream);
    if (stream == nullptr) return false;
    scale(stream->data(), stream->size(), nullptr, record->gain);
  }
  for (const planner::ParametricObject& entry : unit.parametric_objects) {
    ObjectGain* record = find_record(object_gains_, entry.stream);
    auto* stream = streams.get(entry.stream);
    if (record == nullptr || stream == nullptr || record->gains.empty()) return false;
    const uint64_t size = stream->size();
    const double e = static_cast<double>(size) / static_cast<double>(record->gains.size());
    for (uint64_t i = 0; i < record->gains.size(); ++i) {
      const auto first = static_cast<uint64_t>(std::max(0.0, std::ceil(static_cast<double>(i) * e - 0.5)));
      const auto end = std::min<uint64_t>(size, static_cast<uint64_t>(std::ceil(static_cast<double>(i + 1) * e - 0.5)));
      const float g0 = record->last;
      const float g1 = record->gains[i];
      record->last = g1;
      if (end <= first) continue;
      const uint64_t length = end - first;
      ramp_.resize(length);
      const float step = (g1 - g0) / static_cast<float>(length);
      float value = g0;
      for (uint64_t k = 0; k + 1 < length; ++k) {
        value += step;
        ramp_[k] = value;
      }
      // The segment ends exactly on its target.
      ramp_[length - 1] = g1;
      scale(stream->data() + first, length, ramp_.data(), 1.0f);
    }
  }
  return true;
}

bool Model::run_lfe_(Context& context, const planner::UnitPlan& unit) {
  if (unit.lfe_streams.empty()) return true;
  if (unit.lfe_factors.empty()) return false;
  const uint64_t f = unit.lfe_factors.front();
  for (uint64_t factor : unit.lfe_factors) {
    if (factor != f) return false;
  }
  // The LFE leaves the encoder decimated and comes back interpolated; the
  // delay line takes what the latency leaves over the two filters.
  const LfeFilterDelays filters = lfe_filter_delays(f);
  const uint64_t latency = unit.latency_samples;
  if (latency < filters.decimator + filters.interpolator) return false;
  auto& lfe = context.solution_set.float_signal().lfe_streams;
  auto* delayer = keyed_state<streams::details::Delayer<FloatStreams>>(context, fnv1a(names::lfe_delayer), [&] {
    return std::make_shared<streams::details::Delayer<FloatStreams>>(latency - filters.decimator -
                                                                     filters.interpolator);
  });
  if (delayer == nullptr || !delayer->process(lfe)) return false;

  pdu::generation::lfe::Payload payload;
  payload.streams.resize(unit.lfe_streams.size());
  payload.resample_factor = f;
  payload.non_default_resample_factor = f != lfe_decimation_factor(context.sample_rate);
  for (size_t i = 0; i < unit.lfe_streams.size(); ++i) {
    const uint64_t s = unit.lfe_streams[i];
    auto* decimator = keyed_state<LfeDecimator>(context, store_key(names::lfe_decimator, s), [&] {
      auto made = std::make_shared<LfeDecimator>();
      made->manager = memory::Manager::heap();
      made->filter = multirate::decimation::make_decimator(f, made->manager);
      return made->filter ? made : nullptr;
    });
    if (decimator == nullptr || decimator->filter->factor() != f) return false;
    // The block position of the first decimated sample; the writer and the
    // reader take the offset below the factor, which the filter delay is not.
    const uint64_t offset = decimator->filter->phase();
    const auto* stream = lfe.get(s);
    if (stream == nullptr) return false;
    decimated_.resize(decimator->filter->output_length(stream->size()));
    if (!decimator->filter->process({stream->data(), stream->size()}, decimated_)) return false;
    std::vector<int32_t>& samples = payload.streams[i].samples;
    samples.resize(decimated_.size());
    std::transform(decimated_.begin(), decimated_.end(), samples.begin(), quantize_lfe);
    if (i == 0) {
      payload.resample_offset = static_cast<uint32_t>(offset);
    } else if (payload.resample_offset != offset) {
      return false;
    }
  }
  context.solution_set.current().lfe_pdus.push_back(
      std::make_shared<pdu::generation::lfe::PDU>(std::move(payload), unit.lfe_streams));
  return true;
}

bool Model::run_parametric_and_carrier_(const planner::UnitPlan& unit) {
  return !unit.pcc.on && !unit.poc.on && !unit.vimo_codec.valid;
}

bool Model::run_sasc_(Context& context, const planner::UnitPlan& unit) {
  if (unit.sasc.empty()) return true;
  if (context.config == nullptr) return false;
  for (const planner::SascPlan& plan : unit.sasc) {
    pdu::transformation::sasc::Description description;
    auto& bed = description.element.channel_bed;
    description.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
    bed.schema_idx = static_cast<uint32_t>(plan.bed);
    bed.variant = plan.variant;
    bed.skip_lfe = plan.skip_lfe ? 1 : 0;
    bed.linked_object_group_idxs = {plan.object_groups.size(), const_cast<uint32_t*>(plan.object_groups.data())};
    description.downsample_factor = 1;
    description.process_scg = 1;

    // The waveform coder mixes the unit's streams by this planner's steps.
    const uint64_t key = waveform_coding::details::autoregressive::keys::sasc_scg_plan(plan.bed, plan.variant);
    std::shared_ptr<void>& slot = context.solution_set.lookup(key);
    if (slot == nullptr) {
      auto made = std::make_shared<sasc::scg::Planner>();
      vimo_zu_schema_pdu_sasc_Header_t record{};
      record.element = description.element;
      if (made->initialize(record, *context.config, memory::Manager::heap(), false, false) != VIMO_RC_OK) {
        context.solution_set.cache().erase(key);
        return false;
      }
      slot = std::move(made);
    }
    if (!static_cast<sasc::scg::Planner*>(slot.get())->plan_bed(*context.config)) return false;
    context.solution_set.current().sasc_pdus.push_back(
        std::make_shared<pdu::transformation::sasc::PDU>(description, std::span<const uint64_t>{}));
  }
  return true;
}

bool Model::begin_search(Context& context) {
  const planner::UnitPlan* unit = context.unit != nullptr ? context.unit : context.solution_set.unit();
  if (unit == nullptr) return true;
  if (unit->is_lossless) {
    auto& signal = context.solution_set.int_signal();
    if (!apply_gains_(signal.streams, signal.lfe_streams, *unit)) return false;
  } else {
    auto& signal = context.solution_set.float_signal();
    if (!apply_gains_(signal.streams, signal.lfe_streams, *unit)) return false;
  }
  return run_lfe_(context, *unit) && run_parametric_and_carrier_(*unit) && run_sasc_(context, *unit);
}

}  // namespace vimo::zu::encoder::model::pre_processing

namespace vimo::zu {

uint32_t subblock_count_for_duration(uint64_t block_size, int64_t duration_ms, uint32_t sample_rate) {
  const float d = static_cast<float>(sample_rate) * (static_cast<float>(duration_ms) / 1000.0f);
  if (!(d > 0.0f) || d >= static_cast<float>(block_size)) return 1;
  const float x = std::min(static_cast<float>(block_size) / d, 2147483648.0f);
  uint32_t p = static_cast<uint32_t>(std::ceil(x)) - 1;
  p |= p >> 1;
  p |= p >> 2;
  p |= p >> 4;
  p |= p >> 8;
  p |= p >> 16;
  p += 1;
  if (p < 2) return p;
  const float half = static_cast<float>(p / 2);
  return static_cast<float>(p) - x >= x - half ? p / 2 : p;
}

}  // namespace vimo::zu
