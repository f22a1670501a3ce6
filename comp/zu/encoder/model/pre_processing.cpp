/*
 * Prepares a unit's signal before the waveform coder searches, in two steps that must run in
 * order. Planning moves parametric gains out of the configuration into records keyed by stream and
 * runs the carrier codec's transcoder. The search start then scales the samples by those records
 * and goes through LFE decimation, parametric channels, parametric objects, the carrier codec and
 * the SASC steps, stopping at the first failure. Stages add PDUs to the current solution and erase
 * streams the waveform coder must no longer code. Delay lines, filters, detectors and encoders
 * live on between units, so blocks have to arrive in sequence.
 */
#include "comp/zu/encoder/model/pre_processing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "comp/audio/multirate/decimation.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/timing.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/encoder/pdu/transformation/pcc.h"
#include "comp/zu/encoder/pdu/transformation/poc.h"
#include "comp/zu/encoder/pdu/transformation/sasc.h"
#include "comp/zu/encoder/pdu/transformation/vcc.h"
#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/sasc/planner.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/store_keys.h"
#include "comp/zu/transient/detector.h"
#include "core/std/debug_check.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::encoder::model::pre_processing {

namespace {

// The gain goes through Q23 first, so the float factor lies on the same grid as the integer mix. A
// Q23 value equal to kQ23Unity gives exactly 1.0.
float linear(const vimo_IntegralGain_t& gain) {
  return static_cast<float>(static_cast<double>(gain_to_linear_q23(gain)) / static_cast<double>(kQ23Unity));
}

// A linear search with one record expected per stream. The returned pointer is into the vector and
// holds only until the vector grows, so callers use it before they add another record.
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
    // A null gains array selects the constant; otherwise the array must hold count values, one for
    // each sample.
    const float g = gains != nullptr ? gains[i] : constant;
    if constexpr (std::is_floating_point_v<T>) {
      samples[i] *= g;
    } else {
      const float v = static_cast<float>(samples[i]) * g;
      // NaN is tested first because both range comparisons are false for it; it would fall through
      // to the integer cast, which is undefined for NaN.
      if (std::isnan(v)) {
        samples[i] = 0;
      } else if (v >= 2147483648.0f) {
        // The bound is 2^31, which a float holds exactly while INT32_MAX has no exact float. A
        // sample of 2000000000 at gain 2 gives 4e9 and ends as INT32_MAX. The lower test is strict
        // because -2^31 itself still fits.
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
  // Members are destroyed in reverse order of declaration, so the manager has to stay above the
  // filter for the filter to release its memory first.
  memory::Manager manager;
  UniquePtr<multirate::decimation::Interface<float>> filter;
};

// The encode-wide object under key, made by make() on first use; null when
// it cannot be made.
template <typename T, typename Make>
T* keyed_state(Context& context, uint64_t key, Make make) {
  // Indexing creates an empty slot when the key is new. The stored type is erased and the cast at
  // the end is unchecked, so a key must be used with one T throughout. What make captures counts
  // on first use alone; later calls return the object as it was built.
  std::shared_ptr<void>& slot = context.state[key];
  if (slot == nullptr) {
    std::shared_ptr<T> made = make();
    if (made == nullptr) {
      // The empty slot made by the lookup is removed again, so a failed attempt leaves no null
      // entry and the next call tries afresh.
      context.state.erase(key);
      return nullptr;
    }
    slot = std::move(made);
  }
  return static_cast<T*>(slot.get());
}

}  // namespace

int32_t quantize_lfe(float x) {
  // Adding a half before the floor rounds to the nearest 16-bit step, ties upward: 0.5 becomes
  // 16384, and -1.5 steps become -1. Full scale 1.0 gives 32768 and is clamped to 32767 below.
  const float q = std::floor(x / 0x1p-15f + 0.5f);
  // Clamping lets NaN through, and casting it to an integer is undefined, so it becomes silence
  // here. Infinities need no test because the clamp brings them into range.
  if (std::isnan(q)) return 0;
  return static_cast<int32_t>(std::clamp(q, -32768.0f, 32767.0f));
}

// The composer's configuration is the planner's own: the gains move out of
// it into the signal.
vimo_ReturnCode_t Model::plan_unit(Context& context, schema::Composer& composer, const planner::UnitPlan& unit) {
  // Later stages see the edits made through this pointer, so the gain taken out here must be
  // applied to the samples exactly once, which the search start does from the records.
  auto* config = const_cast<vimo_zu_schema_Config_t*>(composer.config());
  for (const planner::ParametricChannel& entry : unit.parametric_channels) {
    const auto* bed = composer.channel_bed_at(entry.bed);
    if (config == nullptr || bed == nullptr || entry.channel >= bed->channels.count)
      return VIMO_FAIL(VIMO_RC_ERROR, "a parametric channel not in its bed");
    vimo_zu_schema_Channel_t& channel = config->data.beds.data[entry.bed].config.channels.channels.data[entry.channel];
    // The gain must be read before it is zeroed at the end of the loop body. A second pass over
    // the same configuration would find 0 cB and overwrite the record with unity.
    const float g = linear(channel.gain);
    // Records outlive the unit. A known stream has its gain replaced instead of gaining a second
    // record, since the lookup returns the first match and would go on finding the old one.
    if (ChannelGain* record = find_record(channel_gains_, entry.stream)) {
      record->gain = g;
    } else {
      channel_gains_.push_back({entry.stream, g});
    }
    channel.gain = {0, 0};
  }
  for (const planner::ParametricObject& entry : unit.parametric_objects) {
    const auto* group = composer.object_group_at(entry.object_group);
    if (config == nullptr || group == nullptr || entry.object >= group->objects.count)
      return VIMO_FAIL(VIMO_RC_ERROR, "a parametric object not in its object group");
    vimo_zu_schema_Object_t& object = config->data.object_groups.data[entry.object_group].objects.data[entry.object];
    // At least one gain is required: the code below takes the front of the list, and the ramp
    // later divides the block by the number of gains.
    if (object.gains.count == 0) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric object without gains");
    ObjectGain* record = find_record(object_gains_, entry.stream);
    if (record == nullptr) record = &object_gains_.emplace_back(ObjectGain{entry.stream, {}, 0.0f});
    // An empty list marks a record that was just made. This has to be noted before the resize,
    // which fills the list and hides the difference.
    const bool fresh = record->gains.empty();
    record->gains.resize(object.gains.count);
    for (uint64_t i = 0; i < object.gains.count; ++i) record->gains[i] = linear(object.gains.data[i].value);
    // A new object has no earlier gain to ramp from, so its first segment starts at its own target
    // and stays flat. A known object keeps the last gain it reached in the previous block.
    if (fresh) record->last = record->gains.front();
    for (uint64_t i = 0; i < object.gains.count; ++i) {
      object.gains.data[i].value = {0, 0};
      // The zeroed entries are marked as interpolated except the last: three gains give 1, 1, 0,
      // and a single gain gives 0.
      object.gains.data[i].is_interpolated = i + 1 < object.gains.count ? 1 : 0;
    }
  }
  return plan_vcc(context, composer, unit);
}

// Scales the unit's parametric channels by a constant and its objects by ramps, in place. Returns
// false when a stream or its record is missing; samples scaled before that point stay scaled, so a
// failed call must not simply be repeated.
template <typename S>
bool Model::apply_gains_(S& streams, S& lfe_streams, S* input, const planner::UnitPlan& unit) {
  for (const planner::ParametricChannel& entry : unit.parametric_channels) {
    const ChannelGain* record = find_record(channel_gains_, entry.stream);
    // A missing record means planning did not pass over this stream; going on would lose the gain,
    // which is no longer in the configuration.
    if (record == nullptr) return false;
    auto* stream = streams.get(entry.stream);
    if (stream == nullptr) stream = lfe_streams.get(entry.stream);
    // The channels and objects a parametric coder folds away are left out
    // of the unit's own list; they are read from the block's input.
    if (stream == nullptr && input != nullptr) stream = input->get(entry.stream);
    if (stream == nullptr) return false;
    scale(stream->data(), stream->size(), nullptr, record->gain);
  }
  for (const planner::ParametricObject& entry : unit.parametric_objects) {
    ObjectGain* record = find_record(object_gains_, entry.stream);
    auto* stream = streams.get(entry.stream);
    if (stream == nullptr && input != nullptr) stream = input->get(entry.stream);
    if (record == nullptr || stream == nullptr || record->gains.empty()) return false;
    const uint64_t size = stream->size();
    // The block is divided evenly among the gains, and the quotient need not be whole. With 1024
    // samples and 3 gains it is 341.33, and the rounded bounds below give the segments 0 to 341,
    // 341 to 683 and 683 to 1024.
    const double e = static_cast<double>(size) / static_cast<double>(record->gains.size());
    for (uint64_t i = 0; i < record->gains.size(); ++i) {
      // A segment's start uses the same formula as the end of the one before, so the segments
      // neither overlap nor leave a gap. The maximum guards the first segment, where the value
      // before rounding is -0.5.
      const auto first = static_cast<uint64_t>(std::max(0.0, std::ceil(static_cast<double>(i) * e - 0.5)));
      const auto end = std::min<uint64_t>(size, static_cast<uint64_t>(std::ceil(static_cast<double>(i + 1) * e - 0.5)));
      const float g0 = record->last;
      const float g1 = record->gains[i];
      // The target is stored before the test for an empty segment, so a gain that gets no samples,
      // as when there are more gains than samples, is still where the next ramp starts.
      record->last = g1;
      if (end <= first) continue;
      const uint64_t length = end - first;
      ramp_.resize(length);
      const float step = (g1 - g0) / static_cast<float>(length);
      float value = g0;
      // The ramp takes its first step on the first sample, because g0 was already reached on the
      // sample before. From 1.0 to 0.5 over 4 samples it gives 0.875, 0.75, 0.625 and then 0.5,
      // the last set directly so that summed rounding errors do not carry on.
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

// Delays the LFE streams, decimates each one and gathers the 16-bit results in a single PDU.
// Succeeds at once when the unit has no LFE stream, without touching the delay line.
bool Model::run_lfe_(Context& context, const planner::UnitPlan& unit) {
  if (unit.lfe_streams.empty()) return true;
  if (unit.lfe_factors.empty()) return false;
  const uint64_t f = unit.lfe_factors.front();
  // One factor must hold for the whole unit, because the PDU has a single factor field and the
  // shared delay line is sized from one pair of filter delays.
  for (uint64_t factor : unit.lfe_factors) {
    if (factor != f) return false;
  }
  // The LFE leaves the encoder decimated and comes back interpolated; the
  // delay line takes what the latency leaves over the two filters.
  const LfeFilterDelays filters = lfe_filter_delays(f);
  const uint64_t latency = unit.latency_samples;
  // The values are unsigned, so a latency shorter than the two filters would wrap the subtraction
  // below into a huge delay. With a latency of 2000 and filters of 300 and 500 samples the delay
  // line takes 1200.
  if (latency < filters.decimator + filters.interpolator) return false;
  auto& lfe = context.solution_set.float_signal().lfe_streams;
  auto* delayer = keyed_state<streams::details::Delayer<FloatStreams>>(context, fnv1a(names::lfe_delayer), [&] {
    return std::make_shared<streams::details::Delayer<FloatStreams>>(latency - filters.decimator -
                                                                     filters.interpolator);
  });
  // The delay is applied in place and before decimation, so the filters below read samples that
  // are already late by the remaining latency.
  if (delayer == nullptr || !delayer->process(lfe)) return false;

  std::shared_ptr<pdu::generation::lfe::PDU> made =
      lfe_pdus_.take(pdu::generation::lfe::Payload{}, std::span<const uint64_t>{});
  pdu::generation::lfe::Payload& payload = made->refill(unit.lfe_streams);
  payload.resample_offset = 0;
  payload.streams.resize(unit.lfe_streams.size());
  payload.resample_factor = f;
  payload.non_default_resample_factor = f != lfe_decimation_factor(context.sample_rate);
  for (size_t i = 0; i < unit.lfe_streams.size(); ++i) {
    const uint64_t s = unit.lfe_streams[i];
    // Each stream has a filter of its own, keyed by stream index: a filter carries history from
    // block to block, and sharing one would mix the channels.
    auto* decimator = keyed_state<LfeDecimator>(context, store_key(names::lfe_decimator, s), [&] {
      auto made = std::make_shared<LfeDecimator>();
      made->manager = memory::Manager::heap();
      made->filter = multirate::decimation::make_decimator(f, made->manager);
      return made->filter ? made : nullptr;
    });
    // The filter keeps the factor it was built with, so a unit that asks for another factor is
    // refused instead of being coded with the wrong rate in its header.
    if (decimator == nullptr || decimator->filter->factor() != f) return false;
    // The block position of the first decimated sample; the writer and the
    // reader take the offset below the factor, which the filter delay is not.
    const uint64_t offset = decimator->filter->phase();
    const auto* stream = lfe.get(s);
    if (stream == nullptr) return false;
    // The output length comes from the filter itself, as the block need not be a multiple of the
    // factor. The scratch buffer is shared by the streams in turn and is copied out before the
    // next one.
    decimated_.resize(decimator->filter->output_length(stream->size()));
    if (!decimator->filter->process({stream->data(), stream->size()}, decimated_)) return false;
    std::vector<int32_t>& samples = payload.streams[i].samples;
    samples.resize(decimated_.size());
    std::transform(decimated_.begin(), decimated_.end(), samples.begin(), quantize_lfe);
    // The PDU has room for one offset. The first stream sets it, and a stream whose filter stands
    // at another phase cannot be described by it, so the unit fails.
    if (i == 0) {
      payload.resample_offset = static_cast<uint32_t>(offset);
    } else if (payload.resample_offset != offset) {
      return false;
    }
  }
  // The PDU is handed over only after the last stream has succeeded, so a failure above leaves no
  // partly filled PDU in the solution.
  context.solution_set.current().lfe_pdus.push_back(std::move(made));
  return true;
}

// ---- carrier codec -------------------------------------------------------

namespace {

// Finds the state of a bed or makes it by default construction. The map owns it, so what the bed's
// last block left behind is there for the next.
template <typename T>
T& find_or_make(std::map<uint64_t, std::unique_ptr<T>>& states, uint64_t bed) {
  std::unique_ptr<T>& state = states[bed];
  if (state == nullptr) state = std::make_unique<T>();
  return *state;
}

}  // namespace

// Runs the carrier codec while the unit is being planned. The state it leaves in the per-bed maps
// is what run_vcc later turns into a PDU, so this call has to come first for the same mode and
// bed.
vimo_ReturnCode_t Model::plan_vcc(Context& context, schema::Composer& composer, const planner::UnitPlan& unit) {
  const planner::VimoCodecPlan& p = unit.vimo_codec;
  if (!p.valid) return VIMO_RC_OK;
  // Variants are tested while still signed: -1 would turn into 4294967295 in the casts below and
  // pass for an index.
  if (p.original_variant < 0 || p.carrier_variant < 0 || composer.config() == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec plan without its variants or configuration");
  const zu::vcc::TranscodePlan plan{static_cast<uint32_t>(p.mode), p.bed, static_cast<uint32_t>(p.original_variant),
                                    static_cast<uint32_t>(p.carrier_variant)};
  IntStreams& input = staged_int_input(context.input);
  // A block without samples still moves the transcoder's ring on.
  const auto views = [&](uint32_t variant, const zu::vcc::Channels*& out) {
    // A null result together with true means that the block has no samples; false means that the
    // views could not be made. Callers hand the null on to the transcoder.
    out = nullptr;
    if (context.input.frames == nullptr) return true;
    if (!zu::vcc::make_views(vcc_views_, input, composer, p.bed, variant)) return false;
    // The result points at the member that run_vcc fills as well, so it holds only until the views
    // are next built.
    out = &vcc_views_;
    return true;
  };
  const zu::vcc::Channels* streams = nullptr;
  // Mode 1 reads the original variant and takes the configuration as it stands. Mode 0 reads the
  // carrier variant and needs the composer's editor, because it changes the configuration.
  if (p.mode == 1) {
    if (!views(plan.original_variant_ix, streams))
      return VIMO_FAIL(VIMO_RC_ERROR, "no streams of the original variant");
    return find_or_make(bed_encoders_, p.bed).process(*composer.config(), plan, unit.latency_samples, streams);
  }
  if (p.mode == 0) {
    // The transcoder brings the configuration in line with the units.
    if (composer.editor() == nullptr || !views(plan.carrier_variant_ix, streams))
      return VIMO_FAIL(VIMO_RC_ERROR, "no editor or no streams of the carrier variant");
    return find_or_make(transcoders_, p.bed).process(*composer.editor(), plan, unit.latency_samples, streams);
  }
  return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec plan of an unknown mode");
}

// Finds the state planning left for the bed in the map that belongs to the mode. An unknown mode
// or a bed that was never planned gives null, and nothing is created here.
const zu::vcc::RingOfPayloads* Model::transcoder(int32_t mode, uint64_t bed) const {
  if (mode == 0) {
    const auto it = transcoders_.find(bed);
    return it != transcoders_.end() ? it->second.get() : nullptr;
  }
  const auto it = bed_encoders_.find(bed);
  return mode == 1 && it != bed_encoders_.end() ? it->second.get() : nullptr;
}

bool Model::run_vcc(Context& context, const planner::UnitPlan& unit) {
  const planner::VimoCodecPlan& p = unit.vimo_codec;
  if (!p.valid) return true;
  auto* state = const_cast<zu::vcc::RingOfPayloads*>(transcoder(p.mode, p.bed));
  // A null state shows that planning did not reach this bed in this mode. The sign of the carrier
  // variant is checked before it is cast to unsigned below.
  if (state == nullptr || context.config == nullptr || p.carrier_variant < 0) return false;
  auto& pdus = context.solution_set.current().vcc_pdus;
  // Emptying the list first leaves exactly one carrier codec PDU in the solution even when the
  // step runs again.
  pdus.clear();
  pdus.push_back(zu::vcc::make_pdu(*state));
  // The transcoder's carrier is what the waveform coder codes, exactly:
  // the codec's data in it restores the original only from exact samples,
  // so only a lossless unit carries it (the planner refuses any other).
  if (!unit.is_lossless) return false;
  const auto carrier = static_cast<uint32_t>(p.carrier_variant);
  IntStreams& streams = context.solution_set.int_signal().streams;
  if (!zu::vcc::make_views(vcc_views_, streams, schema::Composer(context.config), p.bed, carrier) ||
      !vcc_views_.configure_channels(state->output()))
    return false;
  // The streams carried by the PDU are taken from the waveform coder. This must wait until the
  // views above are done, since they are built from the same set of streams.
  for (const uint64_t s : pdus.front()->stream_indices()) streams.erase(s);
  return true;
}

// For each plan, readies the mixing planner that the waveform coder looks up by key and adds a PDU
// that describes the element.
bool Model::run_sasc_(Context& context, const planner::UnitPlan& unit) {
  if (unit.sasc_plans.empty()) return true;
  if (context.config == nullptr) return false;
  for (const planner::SascPlan& plan : unit.sasc_plans) {
    pdu::transformation::sasc::Description description;
    auto& bed = description.element.channel_bed;
    description.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
    bed.schema_idx = static_cast<uint32_t>(plan.bed);
    bed.variant = plan.variant;
    bed.skip_lfe = plan.skip_lfe ? 1 : 0;
    // The index list is borrowed from the plan and not copied here, so the plan has to stay alive
    // while this description is in use. The const_cast only fits the pointer to the schema's field
    // type.
    bed.linked_object_group_idxs = {plan.object_groups.size(), const_cast<uint32_t*>(plan.object_groups.data())};
    description.downsample_factor = 1;
    description.process_scg = 1;

    // The waveform coder mixes the unit's streams by this planner's steps.
    const uint64_t key = waveform_coding::details::autoregressive::keys::sasc_scg_plan(plan.bed, plan.variant);
    // The key is built from bed and variant by the waveform coder's own key function; a different
    // key here would leave the coder without its mixing steps.
    std::shared_ptr<void>& slot = context.solution_set.lookup(key);
    if (slot == nullptr) {
      auto made = std::make_shared<sasc::scg::Planner>();
      vimo_zu_schema_pdu_sasc_Header_t record{};
      record.element = description.element;
      if (made->initialize(record, *context.config, memory::Manager::heap(), false, false) != VIMO_RC_OK) {
        // Looking the key up has already made an empty slot. It is removed so that later lookups
        // do not come upon a null planner.
        context.solution_set.cache().erase(key);
        return false;
      }
      slot = std::move(made);
    }
    // Planning is repeated for each unit, also when the planner already existed, because the
    // configuration can differ from one unit to the next.
    if (!static_cast<sasc::scg::Planner*>(slot.get())->plan_bed(*context.config)) return false;
    // The PDU claims no streams: the waveform coder mixes them itself, so they stay in the unit's
    // own set.
    context.solution_set.current().sasc_pdus.push_back(
        std::make_shared<pdu::transformation::sasc::PDU>(description, std::span<const uint64_t>{}));
  }
  return true;
}

// ---- parametric channel coding -----------------------------------------

namespace {

using streams::details::ByteChannels;
using streams::details::FloatChannels;
using streams::details::IntChannels;

// Streams keyed by audio stream index, as the unit and the block's input hold them. The alias
// below keys by channel id instead, which is what the parametric coders work with.
template <typename T>
using UnitStreams = streams::details::Streams<T, uint64_t>;
template <typename T>
using ChannelStreams = streams::details::Streams<T, vimo_channel_Id_t>;

// The sample type chooses the signal: int32_t for lossless units and float for the others. The
// templates below rely on this to work on the signal that the waveform coder will code.
template <typename T>
UnitStreams<T>& unit_streams(Context& context) {
  if constexpr (std::is_floating_point_v<T>) {
    return context.solution_set.float_signal().streams;
  } else {
    return context.solution_set.int_signal().streams;
  }
}
template <typename T>
UnitStreams<T>& input_streams(Context& context) {
  if constexpr (std::is_floating_point_v<T>) {
    return context.input.float_streams;
  } else {
    return context.input.int_streams;
  }
}

// Channels the detectors never look at even when the carrier lacks them:
// the centre line (C, Cs, HC, T, HCs, LC, RC, BC) and both LFE channels.
constexpr uint32_t kUndetectedChannels = 0x8c9844u | (1u << 3) | (1u << 20);

// The mask has one bit per variant, so 0b101 means variants 0 and 2. Numbers from 8 up are refused
// before the shift.
bool in_variant(const vimo_zu_schema_Channel_t& channel, uint32_t variant) {
  return variant < 8 && ((channel.variant_mask >> variant) & 1u) != 0;
}

// The bed entry of channel id `id` in the variant.
const vimo_zu_schema_Channel_t* entry_of(const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t id, uint32_t variant) {
  // A bed may list a channel id more than once, with different streams for different variants, so
  // the id alone is not enough to find the entry.
  for (const auto& channel : bed.channels) {
    if (static_cast<uint32_t>(channel.id) == id && in_variant(channel, variant)) return &channel;
  }
  return nullptr;
}

// The unit's own streams win over the block's input. The second set is a fallback for streams left
// out of the unit's list and may be null.
template <typename T>
auto* unit_stream(UnitStreams<T>& primary, UnitStreams<T>* secondary, uint64_t stream) {
  auto* s = primary.get(stream);
  if (s == nullptr && secondary != nullptr) s = secondary->get(stream);
  return s;
}

// x * gain in Q23, cut toward zero.
int64_t q23_product(int32_t x, int64_t gain) { return static_cast<int64_t>(x) * gain / kQ23Unity; }

int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Maps unit streams to channel ids in a new set. One missing stream or one of another length than
// the block makes the whole result empty, so callers never work on a partial layout.
template <typename T>
std::optional<ChannelStreams<T>> make_channel_views(UnitStreams<T>& primary, UnitStreams<T>* secondary,
                                                    const std::vector<std::pair<uint64_t, uint32_t>>& list) {
  ChannelStreams<T> out(primary.block_size(), primary.sample_rate(), primary.bit_depth());
  for (const auto& [stream, channel] : list) {
    auto* s = unit_stream<T>(primary, secondary, stream);
    if (s == nullptr || s->size() != primary.block_size()) return std::nullopt;
    // An earlier entry for the same channel is dropped first, so that the last pair in the list
    // decides when a channel occurs twice.
    out.erase(channel);
    if (out.emplace(channel, s->data(), s->size(), s->bit_depth()) == nullptr) return std::nullopt;
  }
  return out;
}

// The template's body is in this source file, so both sample types are instantiated here for
// callers elsewhere to link against.
template std::optional<IntChannels> make_channel_views<int32_t>(IntStreams&, IntStreams*,
                                                                const std::vector<std::pair<uint64_t, uint32_t>>&);
template std::optional<FloatChannels> make_channel_views<float>(FloatStreams&, FloatStreams*,
                                                                const std::vector<std::pair<uint64_t, uint32_t>>&);

bool Model::run_pcc(Context& context) {
  // The context's unit goes first and the solution set's unit is the fallback. No unit, or a unit
  // without this coder, counts as success.
  const planner::UnitPlan* unit = context.unit != nullptr ? context.unit : context.solution_set.unit();
  if (unit == nullptr || !unit->pcc.on) return true;
  // The transient detectors and the analysis have tables for these rates only.
  if (context.sample_rate != 32000 && context.sample_rate != 44100 && context.sample_rate != 48000) return false;
  return unit->is_lossless ? encode_pcc<int32_t>(context, *unit) : encode_pcc<float>(context, *unit);
}

bool Model::pcc_encode_step(pcc::Encoder& encoder, pcc::Result& result, IntChannels& delayed) {
  // The analysis runs on floats, so integer blocks are converted into a scratch set. Its block
  // size must be set to match before the conversion.
  if (!float_input_.set_block_size(delayed.block_size()) || !float_input_.convert_from(delayed)) return false;
  return pcc_encode_step(encoder, result, float_input_);
}

bool Model::pcc_encode_step(pcc::Encoder& encoder, pcc::Result& result, FloatChannels& delayed) {
  // Reads the flags the transient detectors wrote for this block, so the detectors have to run
  // before this step.
  const std::optional<pcc::TransientFlags> flags = pcc::TransientFlags::from_streams(flags_);
  if (!flags.has_value()) return false;
  return encoder.encode_streams(result, delayed, *flags, memory::Manager::heap()) == VIMO_RC_OK;
}

// Codes the original layout as a carrier plus parameters. The encoder reads the delayed original
// channels first, then the unit is mixed down to the carrier, and last the channels that only the
// original has are erased. The order matters because the downmix writes over streams the original
// may share.
template <typename T>
bool Model::encode_pcc(Context& context, const planner::UnitPlan& unit) {
  const vimo_zu_schema_Config_t* config = context.config;
  const uint64_t b = unit.pcc.bed;
  if (config == nullptr || b >= config->data.beds.count) return false;
  const vimo_zu_schema_Bed_t* bed = &config->data.beds.data[b];
  if (bed->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
  const vimo_zu_schema_BedConfigChannels_t& channels = bed->config.channels;
  const auto original = static_cast<uint32_t>(unit.pcc.variant);
  const auto carrier = static_cast<uint32_t>(kPccCarrierVariant);
  if (unit.pcc.variant < 0 || original >= channels.variants.count || carrier >= channels.variants.count) return false;
  const uint32_t g = channels.variants.data[original];
  const uint32_t c = channels.variants.data[carrier];

  UnitStreams<T>& primary = unit_streams<T>(context);
  UnitStreams<T>* secondary = &input_streams<T>(context);
  const uint64_t N = primary.block_size();
  const uint64_t R = context.sample_rate;

  // Quantiser step and the decoding side's switches: nothing in the
  // document sets them, so they keep their defaults.
  pcc::Parameters parameters;
  parameters.is_frequency_resolution_high = unit.pcc.frequency_resolution ? 1 : 0;
  parameters.is_time_resolution_high = unit.pcc.time_resolution ? 1 : 0;

  // The encoder belongs to the bed and carries its state from unit to unit. Settings and
  // parameters given here take effect only when it is first made.
  PccEncoder* coder = view_.persistent_objects.find_or_create<PccEncoder>(
      store_key(names::pcc_encoder, b), [&]() -> std::shared_ptr<PccEncoder> {
        auto made = std::make_shared<PccEncoder>();
        made->manager = memory::Manager::heap();
        pcc::Settings settings;
        settings.block_length = N;
        settings.sample_rate = R;
        settings.bed = bed;
        settings.original_variant_ix = static_cast<int32_t>(original);
        settings.carrier_variant_ix = static_cast<int32_t>(carrier);
        settings.extra = unit.pcc.removed;
        // Each step needs the one before it, and the first failure ends the chain. The null result
        // then fails the unit.
        if (made->encoder.initialize(settings, made->manager) != VIMO_RC_OK || !made->encoder.configure(parameters) ||
            made->encoder.initialize_buffers(made->manager) != VIMO_RC_OK)
          return nullptr;
        made->encoder.set_coherence_analysis(false);
        return made;
      });
  if (coder == nullptr) return false;
  pcc::Encoder& encoder = coder->encoder;

  // The parametric channels in the encoder's order (by stream index), which
  // is the order of the PDU's gain rows.
  std::vector<std::pair<uint64_t, uint32_t>> list;
  for (uint64_t k = 0; k < encoder.parametric_count(); ++k) {
    const uint32_t ch = encoder.parametric_channel(k);
    // The entry is looked up in the original variant, because the carrier may list the same
    // channel with a stream of its own.
    const vimo_zu_schema_Channel_t* entry = entry_of(channels, ch, original);
    if (entry == nullptr) return false;
    list.emplace_back(entry->audio_stream_idx, ch);
  }
  std::optional<ChannelStreams<T>> views = make_channel_views<T>(primary, secondary, list);
  if (!views.has_value()) return false;

  const std::optional<uint64_t> L = transient::detector::latency(R);
  const uint64_t D = unit.latency_samples;
  // The unit's latency is split around the detector, so it must be longer than the detector's own.
  // With 1000 and 256 samples the audio is delayed by 744 before detection and by 256 after it,
  // 1000 in total.
  if (!L.has_value() || D <= *L) return false;

  using Delayer = streams::details::Delayer<ChannelStreams<T>>;
  using AllocatedDelayer = streams::details::AllocatedDelayer<ChannelStreams<T>>;
  auto* pre = view_.persistent_objects.find_or_create<AllocatedDelayer>(
      store_key(names::pcc_pre_transient_detection_audio_delayer, unit.index),
      [&] { return std::make_shared<AllocatedDelayer>(D - *L); });
  if (pre == nullptr) return false;
  (void)pre->output().set_block_size(views->block_size());
  if (!pre->process(*views)) return false;
  if (!flags_.set_block_size(N)) return false;

  using Detector = transient::detector::Detector;
  for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
    const uint32_t bit = 1u << ch;
    // Detectors run just for channels that the original has and the carrier lacks, less the
    // excluded ones. With original bits 0b0111 and carrier bits 0b0011, bit 2 is the one left to
    // test.
    if ((g & bit) == 0 || (c & bit) != 0 || (kUndetectedChannels & bit) != 0) continue;
    const auto* s = pre->output().get(ch);
    auto* f = flags_.get_or_create(ch);
    // Keyed by bed and channel, since a detector depends on the blocks it saw before and must keep
    // to one signal.
    auto* detector = view_.persistent_objects.find_or_create<Detector>(
        store_key(names::pcc_transient_detector, b, ch),
        [&] { return std::make_shared<Detector>(transient::detector::make_config(R, 1.0)); });
    if (s == nullptr || f == nullptr || detector == nullptr || s->size() != N || f->size() != N) return false;
    std::vector<double>& x = detector->input();
    x.resize(N);
    for (uint64_t i = 0; i < N; ++i) x[i] = static_cast<double>(s->data()[i]);
    // The detector's latency is compared with the value the delays were computed from; a
    // difference would shift the flags against the audio.
    if (!detector->detect(x, {f->data(), N}) || detector->latency() != *L) return false;
  }

  auto* post = view_.persistent_objects.find_or_create<Delayer>(
      store_key(names::pcc_post_transient_detection_audio_delayer, unit.index),
      [&] { return std::make_shared<Delayer>(*L); });
  // This delay works in place on the first delay's output, so the encoder below reads audio that
  // lines up with the late flags. It has to follow the detector loop, which needs the samples
  // before this shift.
  if (post == nullptr || !post->process(pre->output())) return false;
  // The encoder outlives the configuration it was made with, so it is pointed at this unit's bed
  // before it encodes.
  if (!encoder.select_bed(bed)) return false;

  pdu::transformation::pcc::Payload payload;
  payload.is_frequency_resolution_high = parameters.is_frequency_resolution_high != 0;
  payload.is_time_resolution_high = parameters.is_time_resolution_high != 0;
  payload.quantisation_step = parameters.quantizer_step_ix;
  payload.has_selector = parameters.setting_1.has_value();
  payload.selector = parameters.setting_1.value;
  // A carrier with channels of its own cannot be weighted back into the
  // original layout.
  if ((c & g) != c) {
    // For example, carrier bits 0b0111 against original bits 0b1011 share only 0b0011, so bit 2 is
    // the carrier's own and the selector is forced to 0 over the default.
    payload.has_selector = true;
    payload.selector = 0;
  }
  payload.extra_flag = parameters.setting_2 != 0;
  payload.bed_index = b;
  payload.original_variant = original;
  payload.carrier_variant = carrier;
  if (!pcc_encode_step(encoder, pcc_result_, pre->output())) return false;
  const auto& shape = pcc_result_.gain_shape;
  payload.gains = {shape[0], shape[1], shape[2], {pcc_result_.gain_indices.begin(), pcc_result_.gain_indices.end()}};
  payload.frame_flags.assign(pcc_result_.flags.begin(), pcc_result_.flags.end());

  // The PDU's streams are its gain rows' channels in the rows' order (the
  // decoder pairs them by position), each the original layout's own
  // stream. A channel whose entry the carrier shares travels in the
  // carrier's stream and is rebuilt there: listing it would send it twice.
  std::vector<uint64_t> pdu_streams;
  pdu_streams.reserve(list.size());
  for (const auto& [stream, ch] : list) {
    const vimo_zu_schema_Channel_t* entry = entry_of(channels, ch, original);
    if (entry == nullptr) return false;
    if (!in_variant(*entry, carrier)) pdu_streams.push_back(stream);
  }
  context.solution_set.current().pcc_pdus.push_back(
      std::make_shared<pdu::transformation::pcc::PDU>(std::move(payload), pdu_streams, unit.asset_id()));

  // The downmix reads streams that the loop below erases, so the two cannot change places.
  if (!downmix_to_carrier_<T>(context, channels, original, carrier, c)) return false;

  // The unit no longer codes the channels only the original layout has.
  for (const auto& channel : channels.channels) {
    if (in_variant(channel, original) && !in_variant(channel, carrier)) primary.erase(channel.audio_stream_idx);
  }
  return true;
}

// Mixes the original layout into the carrier's streams in three passes: find the targets, sum the
// sources into scratch, write back. Nothing is written to a stream until the last source has been
// read.
template <typename T>
bool Model::downmix_to_carrier_(Context& context, const vimo_zu_schema_BedConfigChannels_t& channels, uint32_t original,
                                uint32_t carrier, uint32_t carrier_mask) {
  UnitStreams<T>& primary = unit_streams<T>(context);
  UnitStreams<T>* secondary = &input_streams<T>(context);
  const uint64_t N = primary.block_size();
  const std::optional<ChannelMix> mix =
      ChannelMix::create(&channels, original, carrier_mask, std::nullopt, memory::Manager::heap());
  if (!mix.has_value() || !mix->every_group_has_gain()) return false;

  // Every carrier channel is written to its own carrier stream; a channel
  // that both layouts share keeps one stream, read and written in place.
  struct Target {
    uint64_t stream = 0;
    T* data = nullptr;
    uint32_t feeds = 0;
    bool keeps = false;  // fed by its own stream alone at unity
  };
  std::array<int32_t, VIMO_CHANNEL_ID_COUNT> slot;
  // Maps a channel id to its place in targets; -1 means that no mix entry has named the channel
  // yet.
  slot.fill(-1);
  std::vector<Target> targets;
  for (const ChannelMix::Entry& e : mix->entries) {
    // The channel indexes the slot array in this pass and again, unchecked, in the second one, so
    // it is tested here.
    if (e.target_channel < 0 || e.target_channel >= static_cast<int32_t>(VIMO_CHANNEL_ID_COUNT)) return false;
    int32_t& i = slot[static_cast<size_t>(e.target_channel)];
    if (i < 0) {
      const vimo_zu_schema_Channel_t* entry = entry_of(channels, static_cast<uint32_t>(e.target_channel), carrier);
      if (entry == nullptr) return false;
      auto* s = unit_stream<T>(primary, secondary, entry->audio_stream_idx);
      if (s == nullptr || s->size() != N || s->data() == nullptr) return false;
      i = static_cast<int32_t>(targets.size());
      targets.push_back({entry->audio_stream_idx, s->data(), 0, false});
    }
    Target& t = targets[static_cast<size_t>(i)];
    ++t.feeds;
    // Worked out anew for each entry: the first feed can set it, and a second feed clears it
    // whatever its gain. A kept target is skipped in both later passes, so its samples stay
    // bit-exact.
    t.keeps = t.feeds == 1 && e.source_stream == t.stream && e.gain == kQ23Unity;
  }

  // Sums in a scratch block per target, so that a stream both read and
  // written by the mix is read unchanged; integer sums saturate.
  using Sum = std::conditional_t<std::is_floating_point_v<T>, float, int64_t>;
  std::vector<Sum>& sums = [&]() -> std::vector<Sum>& {
    if constexpr (std::is_floating_point_v<T>) {
      return float_mix_;
    } else {
      return int_mix_;
    }
  }();
  // One run of N sums per target, laid end to end and cleared, as the buffer still holds the
  // previous unit's mix.
  sums.assign(targets.size() * N, Sum{});
  for (const ChannelMix::Entry& e : mix->entries) {
    const auto i = static_cast<size_t>(slot[static_cast<size_t>(e.target_channel)]);
    if (targets[i].keeps) continue;
    const auto* s = unit_stream<T>(primary, secondary, e.source_stream);
    if (s == nullptr || s->size() != N || s->data() == nullptr) return false;
    const T* x = s->data();
    Sum* out = sums.data() + i * N;
    if constexpr (std::is_floating_point_v<T>) {
      const float f = (1.0f / static_cast<float>(kQ23Unity)) * static_cast<float>(e.gain);
      for (uint64_t k = 0; k < N; ++k) out[k] += f * x[k];
    } else {
      // Each product is cut to an integer before it is added, and the 64-bit sum can pass the
      // sample range for a while. Saturation comes once, at the write back, so loud sources that
      // cancel each other are not clipped on the way.
      for (uint64_t k = 0; k < N; ++k) out[k] += q23_product(x[k], e.gain);
    }
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].keeps) continue;
    const Sum* in = sums.data() + i * N;
    T* out = targets[i].data;
    if constexpr (std::is_floating_point_v<T>) {
      std::copy(in, in + N, out);
    } else {
      std::transform(in, in + N, out, saturate);
    }
  }
  return true;
}

// ---- parametric object coding ------------------------------------------

bool Model::run_poc(Context& context) {
  const planner::UnitPlan* unit = context.unit != nullptr ? context.unit : context.solution_set.unit();
  if (unit == nullptr || !unit->poc.on) return true;
  return unit->is_lossless ? run_poc_int(context, *unit) : run_poc_float(context, *unit);
}

bool Model::run_poc_int(Context& context, const planner::UnitPlan& unit) { return run_poc_<int32_t>(context, unit); }
bool Model::run_poc_float(Context& context, const planner::UnitPlan& unit) { return run_poc_<float>(context, unit); }

// Pans the objects into an otherwise empty bed and codes the parameters to take them out again.
// After that the unit codes the bed's streams and no longer the objects' own.
template <typename T>
bool Model::run_poc_(Context& context, const planner::UnitPlan& unit) {
  const vimo_zu_schema_Config_t* config = context.config;
  const uint64_t b = unit.poc.empty_bed;
  if (config == nullptr) return false;
  const vimo_zu_schema_BedConfigChannels_t* bed = schema::Composer(config).channel_bed_at(b);
  if (bed == nullptr || bed->variants.count != 1) return false;
  // Bits 3 and 20 are the two LFE channels; they are cleared so that no object is panned into
  // them.
  const uint32_t mask = bed->variants.data[0] & ~((1u << 3) | (1u << 20));

  std::vector<uint32_t> groups;
  groups.reserve(unit.poc.object_groups.size());
  for (const uint64_t g : unit.poc.object_groups) {
    // The encoder takes 32-bit group indices. A larger one is refused, since cutting it would name
    // another group.
    if (g > UINT32_MAX) return false;
    groups.push_back(static_cast<uint32_t>(g));
  }
  poc::Parameters parameters;
  parameters.is_frequency_resolution_high = unit.poc.frequency_resolution ? 1 : 0;
  parameters.is_time_resolution_high = unit.poc.time_resolution ? 1 : 0;
  poc::Encoder* encoder = view_.persistent_objects.find_or_create<poc::Encoder>(
      store_key(names::poc_encoder, b), [&]() -> std::shared_ptr<poc::Encoder> {
        auto made = std::make_shared<poc::Encoder>();
        poc::Settings settings;
        settings.block_length = config->header.block_size;
        settings.sample_rate = config->header.sample_rate;
        settings.bed_index = b;
        settings.bed_variant_index = 0;
        settings.object_groups = groups;
        settings.config = config;
        return made->configure(settings, parameters) ? made : nullptr;
      });
  if (encoder == nullptr) return false;

  UnitStreams<T>& primary = unit_streams<T>(context);
  UnitStreams<T>* secondary = &input_streams<T>(context);
  // The encoder was set up with the header's block size, so the unit's streams must have the same
  // length.
  if (config->header.block_size != primary.block_size()) return false;

  std::vector<std::pair<uint64_t, uint32_t>> list;
  for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
    if ((mask >> ch & 1u) == 0) continue;
    const vimo_zu_schema_Channel_t* entry = nullptr;
    // The bed has a single variant, as checked above, so the first entry with this id is the right
    // one and its variant mask need not be looked at.
    for (const auto& channel : bed->channels) {
      if (static_cast<uint32_t>(channel.id) == ch) {
        entry = &channel;
        break;
      }
    }
    if (entry == nullptr) return false;
    list.emplace_back(entry->audio_stream_idx, ch);
  }
  std::optional<ChannelStreams<T>> carrier = make_channel_views<T>(primary, secondary, list);
  if (!carrier.has_value()) return false;
  UnitStreams<T> objects(primary.block_size(), primary.sample_rate(), primary.bit_depth());
  std::vector<uint64_t> object_streams;
  for (const poc::CodedObject& object : encoder->bands().objects()) {
    auto* s = unit_stream<T>(primary, secondary, object.audio_stream);
    if (s == nullptr || s->size() != primary.block_size() ||
        objects.emplace(object.audio_stream, s->data(), s->size(), s->bit_depth()) == nullptr)
      return false;
    // Kept in the encoder's object order, because the position in this list is later the row
    // number of the object's gains.
    object_streams.push_back(object.audio_stream);
  }

  // The objects are panned into the carrier bed's own streams.
  if constexpr (std::is_floating_point_v<T>) {
    if (!encoder->render_objects_streams(*carrier, objects, *config)) return false;
  } else {
    // The renderer works on floats, so integer samples go through scratch sets. The bed is
    // converted back afterwards, as it is what the unit goes on to code; the objects are only
    // read.
    if (!poc_bed_.set_block_size(carrier->block_size()) || !poc_objects_.set_block_size(objects.block_size()) ||
        !poc_bed_.convert_from(*carrier) || !poc_objects_.convert_from(objects) ||
        !encoder->render_objects_streams(poc_bed_, poc_objects_, *config) || !carrier->convert_from(poc_bed_))
      return false;
  }

  // The parameters follow the carrier as the waveform coder codes it: both
  // delayed by the unit's latency.
  using BedDelayer = streams::details::AllocatedDelayer<ChannelStreams<T>>;
  using ObjectDelayer = streams::details::AllocatedDelayer<UnitStreams<T>>;
  const uint64_t D = unit.latency_samples;
  auto* bed_delay = view_.persistent_objects.find_or_create<BedDelayer>(
      store_key(names::pcc_bed_delayer, b), [&] { return std::make_shared<BedDelayer>(D); });
  // The delay comes after panning, so the analysis sees the bed with the objects already in it.
  // The output's block size has to be set before the block is processed.
  if (bed_delay == nullptr || !bed_delay->output().set_block_size(carrier->block_size()) ||
      !bed_delay->process(*carrier))
    return false;
  auto* object_delay = view_.persistent_objects.find_or_create<ObjectDelayer>(
      store_key(names::pcc_objects_delayer, b), [&] { return std::make_shared<ObjectDelayer>(D); });
  if (object_delay == nullptr || !object_delay->output().set_block_size(objects.block_size()) ||
      !object_delay->process(objects))
    return false;

  pdu::transformation::poc::Payload payload;
  payload.is_frequency_resolution_high = parameters.is_frequency_resolution_high != 0;
  payload.is_time_resolution_high = parameters.is_time_resolution_high != 0;
  payload.quantisation_step = parameters.quantizer_step_ix;
  payload.bed_index = b;
  payload.object_groups = unit.poc.object_groups;
  bool analysed = false;
  if constexpr (std::is_floating_point_v<T>) {
    analysed = encoder->analyze_streams(poc_result_, bed_delay->output(), object_delay->output(), *config,
                                        memory::Manager::heap());
  } else {
    // The scratch sets are used a second time. Their rendered content was already copied back into
    // the bed, so overwriting them with the delayed signals loses nothing.
    analysed = poc_bed_.convert_from(bed_delay->output()) && poc_objects_.convert_from(object_delay->output()) &&
               encoder->analyze_streams(poc_result_, poc_bed_, poc_objects_, *config, memory::Manager::heap());
  }
  if (!analysed) return false;
  // The encoder's rows follow stream indices; the PDU lists the objects
  // group by group in the plan's order, each group's objects in their own
  // order, which is where the decoder looks for them. The rows go with
  // their streams.
  const auto& shape = poc_result_.shape;
  // The result must have one row per object; otherwise the row offsets below would point at
  // another object's gains or past the end.
  if (shape[0] != object_streams.size()) return false;
  std::vector<uint64_t> listed;
  listed.reserve(object_streams.size());
  for (const uint64_t g : unit.poc.object_groups) {
    const vimo_zu_schema_ObjectGroup_t* group = schema::Composer(config).object_group_at(g);
    if (group == nullptr) return false;
    for (const auto& object : group->objects) listed.push_back(object.audio_stream_idx);
  }
  if (listed.size() != object_streams.size()) return false;
  // The number of values that belong to one object. With a shape of 2, 4, 10 it is 40, so the
  // gains of the object at position 1 start at value 40.
  const uint64_t row = shape[1] * shape[2];
  payload.gains = {shape[0], shape[1], shape[2], {}};
  payload.gains.data.reserve(shape[0] * row);
  for (const uint64_t s : listed) {
    const auto at = std::find(object_streams.begin(), object_streams.end(), s);
    // A stream in the plan's groups that the encoder did not code has no row to copy, so the unit
    // fails.
    if (at == object_streams.end()) return false;
    const auto first = poc_result_.gain_indices.begin() + static_cast<int64_t>((at - object_streams.begin()) * row);
    payload.gains.data.insert(payload.gains.data.end(), first, first + static_cast<int64_t>(row));
  }

  // The decoder takes the objects back out at the gains the carrier was
  // made with; the gain stage has moved every object gain into the signal.
  for (const uint64_t g : unit.poc.object_groups) {
    const vimo_zu_schema_ObjectGroup_t* group = schema::Composer(config).object_group_at(g);
    if (group == nullptr) return false;
    for (const auto& object : group->objects) {
      for (const auto& gain : object.gains) {
        // Planning has set these gains to 0 cB without mute. Anything else means an object's gain
        // was not moved into the samples, and the carrier would not match what the configuration
        // says.
        if (gain.value.is_mute != 0 || gain.value.value_in_cB != 0) return false;
      }
    }
  }

  auto& pdus = context.solution_set.current().poc_pdus;
  pdus.clear();
  // The streams are given in the listed order, the same in which the rows were copied, so that
  // stream and row keep the same position.
  pdus.push_back(std::make_shared<pdu::transformation::poc::PDU>(std::move(payload), listed, unit.asset_id()));
  for (const uint64_t s : object_streams) primary.erase(s);
  return true;
}

// Entry point of the search: applies the planned gains, then runs the coding stages on the scaled
// samples. Without a unit there is nothing to prepare and it succeeds.
bool Model::begin_search(Context& context) {
  const planner::UnitPlan* unit = context.unit != nullptr ? context.unit : context.solution_set.unit();
  if (unit == nullptr) return true;
  if (unit->is_lossless) {
    auto& signal = context.solution_set.int_signal();
    if (!apply_gains_(signal.streams, signal.lfe_streams, &context.input.int_streams, *unit)) return false;
  } else {
    auto& signal = context.solution_set.float_signal();
    if (!apply_gains_(signal.streams, signal.lfe_streams, &context.input.float_streams, *unit)) return false;
  }
  // Gains come before this chain because the stages read the scaled samples, and the object coder
  // refuses gains still in the configuration. A stage that is off returns true and lets the chain
  // go on; the first false ends it.
  return run_lfe_(context, *unit) && run_pcc(context) && run_poc(context) && run_vcc(context, *unit) &&
         run_sasc_(context, *unit);
}

}  // namespace vimo::zu::encoder::model::pre_processing

namespace vimo::zu {

// Gives a power of two that divides the block into parts of about the wanted duration. At 48000
// Hz, 5 ms is 240 samples; a block of 1024 is 4.27 times that and gets 4 parts.
uint32_t subblock_count_for_duration(uint64_t block_size, int64_t duration_ms, uint32_t sample_rate) {
  const float d = static_cast<float>(sample_rate) * (static_cast<float>(duration_ms) / 1000.0f);
  // Written as a negated comparison so that NaN is caught along with zero and negative durations.
  // A duration as long as the block or longer also leaves it in one piece.
  if (!(d > 0.0f) || d >= static_cast<float>(block_size)) return 1;
  // The cap of 2^31 keeps both the cast and the rounding up to a power of two within 32 bits.
  const float x = std::min(static_cast<float>(block_size) / d, 2147483648.0f);
  uint32_t p = static_cast<uint32_t>(std::ceil(x)) - 1;
  // Copies the highest set bit into all lower ones, so that adding 1 gives the next power of two.
  // For 4.27 the start value is 4, which fills up to 7 and becomes 8. Subtracting 1 beforehand
  // keeps exact powers as they are.
  p |= p >> 1;
  p |= p >> 2;
  p |= p >> 4;
  p |= p >> 8;
  p |= p >> 16;
  p += 1;
  if (p < 2) return p;
  const float half = static_cast<float>(p / 2);
  // Takes the nearer of the two powers around x, and the smaller on a tie: 4.27 lies 3.73 below 8
  // and 0.27 above 4, which gives 4, while 3 lies halfway between 2 and 4 and gives 2.
  return static_cast<float>(p) - x >= x - half ? p / 2 : p;
}

}  // namespace vimo::zu
