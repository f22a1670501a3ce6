/*
 * Turns parametric coding steps into pieces of the task plan, in two stages. The functions ending
 * in group_of check a step and gather what it needs into a group; the append functions add that
 * group's tasks and hand back two entries, the audio with the carrier in it and the PDU. For
 * channels a downmix makes the carrier and the analysis compares it with the original; for objects
 * the analysis makes the carrier itself. In both, the LDC task reads the analysis and the
 * serializer reads both. A PDU covers one half-open range of coded indices, so gaps between them
 * are refused.
 */
#include "v3denc/encode/parametric_groups.h"

#include <algorithm>
#include <map>

#include "comp/zu/pcc/coder_setup.h"
#include "core/std/debug_check.h"
#include "v3denc/encode/task_chains.h"
#include "v3denc/encode/typed_adders.h"
#include "v3denc/task/poc/poc_config.h"

namespace vimo::v3denc::v1::encode::zu {

namespace sp = task::spec;

namespace {

// Bit c stands for channel id c, the same form as original_layout and parametric_mask.
constexpr uint32_t kLfeChannels = (1U << VIMO_CHANNEL_ID_LFE) | (1U << VIMO_CHANNEL_ID_LFE2);

// Coded stream index -> the encode's stream index.
std::map<uint64_t, uint64_t> streams_by_coded_index(const ElementMap& elements) {
  std::map<uint64_t, uint64_t> out;
  // If two streams share a coded index, emplace keeps the first one met.
  for (const auto& [stream, coded] : elements) out.emplace(coded, stream);
  return out;
}

// The coded indices of `streams` in list order, when every stream has one
// and each is one more than the one before.
bool consecutive_coded(const std::vector<uint64_t>& streams, const ElementMap& elements, uint64_t& first,
                       uint64_t& last) {
  if (streams.empty()) return false;
  std::optional<uint64_t> previous;
  for (uint64_t s : streams) {
    const auto it = elements.find(s);
    // The order of the list counts, not just the set: coded indices 4, 5, 6 pass, while 5, 4, 6
    // fail. On failure first may already be written, so it holds nothing usable.
    if (it == elements.end() || (previous && it->second != *previous + 1)) return false;
    if (!previous) first = it->second;
    previous = it->second;
  }
  // last is one past the end: coded indices 4, 5, 6 give first 4 and last 7.
  last = *previous + 1;
  return true;
}

}  // namespace

vimo_ReturnCode_t pcc_group_of(const algo::zu::ParametricChannels& step, const ::vimo::zu::schema::ManagedConfig& zu,
                               const ElementMap& elements, PccGroup& out) {
  // Clearing out first keeps an earlier group's masks and lists from mixing with this one, since
  // both are built up by adding. After an error out may be partly filled.
  out = {};
  const auto* bed = zu.channel_bed(step.bed);
  // The configuration puts the carrier into the variant slot it records.
  if (bed == nullptr || step.variant > 3 || step.setting_a > 3 || step.variant >= bed->variants.count ||
      step.setting_a >= bed->variants.count || step.variant == step.setting_a || step.pairs.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "a parametric channel step's variants out of range or without pairs");
  out.bed = step.bed;
  out.original_variant = static_cast<uint32_t>(step.variant);
  out.carrier_variant = static_cast<uint32_t>(step.setting_a);
  out.divisor = step.rate_divisor;
  out.input = step.input;
  out.high_frequency_resolution = step.enable_a;
  out.high_time_resolution = step.enable_b;
  out.original = step.pairs;
  for (const auto& [stream, channel] : step.pairs) {
    if (channel > 30) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric pair's channel above 30");
    // Channels 0, 1 and 3 give the layout 1 + 2 + 8 = 11. The limit of 30 above keeps the shift
    // within the mask.
    out.original_layout |= 1U << channel;
  }
  // One LFE among the step's pairs is enough to set this. Without one, the LFE channels of the
  // carrier variant are left out of the carrier list below, so the group does not claim streams
  // that the step did not give it.
  const bool with_lfe = (out.original_layout & kLfeChannels) != 0;

  // The bed's channels name their streams by coded index, while the tasks read the encode's
  // streams, so the element map is needed in reverse.
  const auto by_coded = streams_by_coded_index(elements);
  const uint32_t original_bit = 1U << out.original_variant;
  const uint32_t carrier_bit = 1U << out.carrier_variant;
  std::vector<uint64_t> parametric;  // coded indices
  for (const auto& channel : bed->channels) {
    const auto id = static_cast<uint32_t>(channel.id);
    if (id > 30) return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel id above 30");
    // With original variant 0 and carrier variant 1 the bits are 1 and 2: a channel with mask 3 is
    // in both and goes to the carrier, and one with mask 1 is in the original alone and becomes
    // parametric.
    const bool in_original = (channel.variant_mask & original_bit) != 0;
    const bool in_carrier = (channel.variant_mask & carrier_bit) != 0;
    if (in_carrier && (with_lfe || (kLfeChannels & (1U << id)) == 0)) {
      const auto stream = by_coded.find(channel.audio_stream_idx);
      if (stream == by_coded.end()) return VIMO_FAIL(VIMO_RC_ERROR, "a carrier channel's stream is not coded");
      out.carrier.emplace_back(stream->second, id);
    }
    if (in_original && !in_carrier) {
      out.parametric_mask |= 1U << id;
      parametric.push_back(channel.audio_stream_idx);
    }
  }
  if (out.carrier.empty() || parametric.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "no carrier or no parametric channels");
  // Bed order need not be stream order. The carrier is sorted by stream index, and the parametric
  // indices are sorted so that the check below can compare neighbours.
  std::sort(out.carrier.begin(), out.carrier.end());
  std::sort(parametric.begin(), parametric.end());
  // Duplicates fail as well as gaps, since each index must be exactly one above its neighbour.
  // Coded 6, 7, 8 pass and give the range 6 to 9, with 9 excluded.
  for (size_t k = 1; k < parametric.size(); ++k)
    if (parametric[k] != parametric[k - 1] + 1)
      return VIMO_FAIL(VIMO_RC_ERROR, "parametric channels that are not consecutive");
  out.first_coded = parametric.front();
  out.last_coded = parametric.back() + 1;
  return VIMO_RC_OK;
}

namespace {

// The group's audio: the carrier alone, or merged with the streams the
// coding group reads unchanged.
EntryPtr with_pass_through(task::Plan& plan, const ParametricLinks& links, EntryPtr carrier,
                           const std::vector<uint64_t>& carrier_streams) {
  // With nothing to pass through, the carrier's own entry is returned and no task is added.
  if (links.pass_through.empty()) return carrier;
  auto& extract = add_stream_task<sp::audio::ExtractStreams<float>>(plan, links.pass_through);
  extract.add_input(*links.input, {0});
  auto& merge = add_task<sp::audio::MergeStreams<float>>(plan, [&](auto& c) {
    // The merged entry lists the carrier's streams first and the passed-through ones after them.
    c.stream_ixs = carrier_streams;
    c.stream_ixs.insert(c.stream_ixs.end(), links.pass_through.begin(), links.pass_through.end());
  });
  merge.add_input(extract, {0}).add_input(*carrier, {0});
  return &merge;
}

}  // namespace

vimo_ReturnCode_t append_pcc_tasks(task::Plan& plan, const PccGroup& group, const ::vimo::zu::schema::ManagedConfig& zu,
                                   uint64_t sample_rate, uint64_t block_size, const ParametricLinks& links,
                                   ParametricOutputs& out) {
  out = {};
  const uint64_t d = group.divisor;
  // The divisor is tested before the divisions below. time_range is required here because the
  // transient detectors read it; the object path has no detectors and does without it.
  if (d == 0 || sample_rate == 0 || links.input == nullptr || links.time_range == nullptr || links.config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a parametric channel group without its divisor, rate or links");
  const uint64_t rate = sample_rate / d;
  // At 96 kHz with divisor 2, a block of 2048 becomes 1024 samples at 48 kHz. A block shorter than
  // the divisor gives 0, which needs its own test below because 0 is a multiple of any frame
  // length. A block of 1536 passes with high time resolution (3 * 512) and fails without it.
  const uint64_t n = block_size / d;
  if (rate != 32000 && rate != 44100 && rate != 48000)
    return VIMO_FAIL(VIMO_RC_ERROR, "a parametric channel rate other than 32, 44.1 or 48 kHz");
  // The analysis runs in frames of 1024 (or 512) samples.
  if (n == 0 || n % (group.high_time_resolution ? 512 : 1024) != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "a block size that is no whole number of analysis frames");

  // The analysis gives parameters for every channel of its downmix that
  // shares a carrier channel with another (the carrier's own channels
  // among them): one LDC element each.
  const vimo_zu_schema_Bed_t* bed = zu.bed(group.bed);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric channel group's bed is missing");
  uint32_t coded_mask = 0;
  {
    ::vimo::zu::pcc::CoderSetup probe;
    ::vimo::zu::pcc::Settings settings;
    // The probe gets the same block length, rate, bed and variants as the analysis task below, so
    // its mask names the channels that task gives parameters for. It is dropped as soon as the
    // mask is read.
    settings.block_length = n;
    settings.sample_rate = rate;
    settings.bed = bed;
    settings.original_variant_ix = static_cast<int32_t>(group.original_variant);
    settings.carrier_variant_ix = static_cast<int32_t>(group.carrier_variant);
    VIMO_RETURN_IF_ERROR(probe.initialize(settings, memory::Manager::heap()));
    coded_mask = probe.parametric_mask();
  }
  if (coded_mask == 0) return VIMO_FAIL(VIMO_RC_ERROR, "no parametric channels coded");

  task::StreamIxs streams;
  for (const auto& [stream, channel] : group.original) streams.push_back(stream);
  task::StreamIxs carrier_streams;
  for (const auto& [stream, channel] : group.carrier) carrier_streams.push_back(stream);

  // The downmix reads the original's streams and writes under the carrier's stream indices, so
  // what follows finds the carrier where the waveform coding expects those streams.
  auto& downmix = add_task<sp::zu::Downmix>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    for (const auto& [stream, channel] : group.original) {
      c.input_map.push_back({stream, static_cast<int32_t>(channel)});
      c.channel_lookup.emplace(stream, sp::zu::Downmix::LookupEntry{static_cast<int32_t>(channel), true});
    }
    for (const auto& [stream, channel] : group.carrier) c.output_map.push_back({stream, static_cast<int32_t>(channel)});
    c.bed_ix = group.bed;
    c.variant_ix = group.original_variant;
    c.original_layout = group.original_layout;
  });
  downmix.add_input(*links.input, {0}).add_input(*links.config, {0});
  out.audio = with_pass_through(plan, links, &downmix, carrier_streams);

  // Transients are searched in the original input, not in the downmix, at the divided rate and
  // block size. The combiner then joins the plain and the high-band detections for the same
  // streams.
  const auto detectors = append_transient_detectors(plan, streams, d, rate, n, *links.input, *links.time_range);
  auto& marks = add_stream_task<sp::transient::StreamDetectionCombiner>(plan, streams);
  marks.add_input(*detectors.plain, {0}).add_input(*detectors.high_band, {0});

  auto& analysis = add_task<sp::zu::pcc::PCC<0>>(plan, [&](auto& c) {
    c.block_size = n;
    c.sample_rate = rate;
    c.bed_ix = group.bed;
    c.original_variant_ix = static_cast<int32_t>(group.original_variant);
    c.carrier_variant_ix = static_cast<int32_t>(group.carrier_variant);
    // The LDC task below gets this same mask; the two must agree on which channels have
    // parameters.
    c.extra = coded_mask;
    c.main_pairs = group.original;
    c.aux_pairs = group.carrier;
    c.config = zu;
    c.parameters.is_frequency_resolution_high = group.high_frequency_resolution ? 1 : 0;
    c.parameters.is_time_resolution_high = group.high_time_resolution ? 1 : 0;
  });
  // The assignment of the configuration inside the lambda cannot return an error, so a failed copy
  // is looked up afterwards. The tasks added up to here remain in the plan when this returns.
  if (std::get<sp::zu::pcc::PCC<0>>(analysis.spec).config.copy_failed())
    return VIMO_FAIL(VIMO_RC_ERROR, "the parametric channel configuration could not be copied");
  analysis.add_input(*links.input, {0}).add_input(downmix, {0}).add_input(marks, {0}).add_input(*links.config, {0});

  auto& ldc = add_task<sp::zu::pcc::LDC>(plan, [&](auto& c) {
    c.sample_rate = rate;
    c.block_size = n;
    c.element_mask = coded_mask;
    c.high_frequency_resolution = group.high_frequency_resolution;
    c.high_time_resolution = group.high_time_resolution;
  });
  ldc.add_input(analysis, {0});

  auto& pdu = add_task<sp::zu::pcc::Serialize>(plan, [&](auto& c) {
    c.schema_bed_ix = group.bed;
    c.schema_original_variant_ix = group.original_variant;
    c.schema_carrier_variant_ix = group.carrier_variant;
    // This range covers the channels the carrier lacks. It can be shorter than the number of bits
    // in coded_mask, which may also include the carrier's own channels.
    c.range = {group.first_coded, group.last_coded};
  });
  pdu.add_input(*links.config, {0}).add_input(analysis, {0}).add_input(ldc, {0});
  out.pdu = &pdu;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t poc_group_of(const algo::zu::ParametricObjects& step, const ElementMap& elements, PocGroup& out) {
  out = {};
  if (step.variant > 3 || step.object_groups.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "a parametric object step's variant above 3 or without object groups");
  out.bed = step.bed;
  out.variant = static_cast<int32_t>(step.variant);
  for (uint64_t g : step.object_groups) {
    // The group stores 32-bit indices, so a larger one is refused instead of being cut to a wrong
    // group.
    if (g > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric object group index beyond 32 bits");
    out.object_groups.push_back(static_cast<uint32_t>(g));
  }
  out.divisor = step.rate_divisor;
  out.input = step.input;
  out.high_frequency_resolution = step.enable_a;
  out.high_time_resolution = step.enable_b;
  // The step's streams are not sorted first, unlike the parametric channels above: their list
  // order itself has to follow the coded order.
  if (!consecutive_coded(step.streams, elements, out.first_coded, out.last_coded))
    return VIMO_FAIL(VIMO_RC_ERROR, "parametric object streams that are not coded consecutively");
  out.object_count = step.streams.size();
  out.input_streams = step.streams;
  out.input_streams.insert(out.input_streams.end(), step.second_streams.begin(), step.second_streams.end());
  // unique removes equal neighbours alone, so the list is sorted before it: streams 6, 7, 8 with
  // second streams 0, 1, 6 end as 0, 1, 6, 7, 8.
  std::sort(out.input_streams.begin(), out.input_streams.end());
  out.input_streams.erase(std::unique(out.input_streams.begin(), out.input_streams.end()), out.input_streams.end());
  return VIMO_RC_OK;
}

vimo_ReturnCode_t append_poc_tasks(task::Plan& plan, const PocGroup& group, const ::vimo::zu::schema::ManagedConfig& zu,
                                   const ElementMap& elements, uint64_t sample_rate, uint64_t block_size,
                                   const ParametricLinks& links, ParametricOutputs& out) {
  out = {};
  const uint64_t d = group.divisor;
  if (d == 0 || links.input == nullptr || links.config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a parametric object group without its divisor or links");
  task::zu::poc::PocGroup settings;
  settings.sample_rate = sample_rate / d;
  settings.block_size = block_size / d;
  settings.bed_ix = group.bed;
  settings.variant_ix = group.variant;
  settings.object_groups = group.object_groups;
  settings.parameters.is_frequency_resolution_high = group.high_frequency_resolution ? 1 : 0;
  settings.parameters.is_time_resolution_high = group.high_time_resolution ? 1 : 0;
  // The carrier holds the bed with the objects rendered in: the objects'
  // own streams are coded by the PDU alone.
  settings.silence_objects = true;
  const auto by_coded = streams_by_coded_index(elements);
  // The reverse map is lent by pointer for this call. An empty result means that no configuration
  // could be made, and it is caught before the plan is touched.
  auto config = task::zu::poc::make_poc_config(zu, settings, &by_coded);
  if (!config) return VIMO_FAIL(VIMO_RC_ERROR, "no parametric object configuration");
  // The spec arrives complete from make_poc_config, so the entry is added directly and the spec
  // moved in, instead of being filled by a lambda as in add_task.
  auto& analysis = plan.add(plan.size(), output_type_of<sp::zu::poc::POC>());
  analysis.spec.emplace<sp::zu::poc::POC>(std::move(*config));
  analysis.add_input(*links.input, {0}).add_input(*links.config, {0});

  auto& carrier = add_task<sp::zu::poc::CarrierOutput>(plan);
  carrier.add_input(analysis, {0});
  std::vector<uint64_t> carrier_streams;
  // The stream map is read back from the plan's entry because config was moved from above.
  for (const auto& [stream, mapped] : std::get<sp::zu::poc::POC>(analysis.spec).stream_map)
    carrier_streams.push_back(stream);
  out.audio = with_pass_through(plan, links, &carrier, carrier_streams);

  auto& ldc = add_task<sp::zu::poc::LDC>(plan, [&](auto& c) {
    c.sample_rate = settings.sample_rate;
    c.block_size = settings.block_size;
    // One element for each object stream, which equals last_coded - first_coded because those
    // indices are consecutive.
    c.element_count = group.object_count;
    c.high_frequency_resolution = group.high_frequency_resolution;
    c.high_time_resolution = group.high_time_resolution;
  });
  ldc.add_input(analysis, {0});

  auto& pdu = add_task<sp::zu::poc::Serialize>(plan, [&](auto& c) {
    c.schema_bed_ix = group.bed;
    c.schema_bed_variant_ix = static_cast<uint32_t>(group.variant);
    c.schema_object_group_ixs = group.object_groups;
    c.range = {group.first_coded, group.last_coded};
  });
  pdu.add_input(*links.config, {0}).add_input(analysis, {0}).add_input(ldc, {0});
  out.pdu = &pdu;
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
