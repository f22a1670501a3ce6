/*
 * Feeds one block of audio at a time to a parametric channel encoder held in shared state.
 * configure must succeed first: it checks the inputs, initializes the encoder and stores the
 * accepted parameters. For each block, append_jobs then looks the bound inputs up again, keeps
 * them in members and queues one job that captures just the task pointer. The job maps streams to
 * channel slots, encodes, and leaves the result in value_, where the output points.
 */
#include "v3denc/task/pcc/pcc_task.h"

#include "core/std/debug_check.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::zu::pcc {

namespace {

// The two audio inputs share one data type and differ by position alone: 0 is main, 1 is
// auxiliary. Any count other than two gives null.
const v1::audio::BlockFloat* audio_input(const PortSet& ports, size_t i) {
  const auto items = ports.items(DataType::AudioBlockFloat);
  return items.size() == 2 ? static_cast<const v1::audio::BlockFloat*>(items[i]) : nullptr;
}

}  // namespace

template <int V>
::vimo::zu::ChannelBlockView PCC<V>::view_of(const v1::audio::BlockFloat& block, const IxPairs& pairs,
                                             uint64_t length) {
  ::vimo::zu::ChannelBlockView v;
  v.frame_count = static_cast<uint32_t>(length);
  v.sample_rate = static_cast<uint32_t>(block.range.sample_rate);
  v.bit_depth = static_cast<uint32_t>(block.bit_depth);
  for (const auto& [stream, channel] : pairs) {
    if (channel >= VIMO_CHANNEL_ID_COUNT) continue;
    const auto span = block.samples_of(stream);
    // A skipped pair leaves its slot unset, so the encoder meets a missing channel instead of
    // reading past a short stream.
    if (span.data() == nullptr || span.size() < length) continue;
    v.channels[channel] = span.data();
  }
  return v;
}

template <int V>
::vimo::zu::pcc::TransientFlags PCC<V>::flags_of(const transient::Detections& detections, const IxPairs& pairs,
                                                 uint64_t length) {
  ::vimo::zu::pcc::TransientFlags f;
  f.block_size = length;
  for (const auto& [stream, channel] : pairs) {
    if (channel >= VIMO_CHANNEL_ID_COUNT || stream >= detections.streams.size()) continue;
    const auto& marks = detections.streams[stream];
    // Marks are per sample, so a list shorter than the block is left out whole.
    if (marks.size() < length) continue;
    f.data[channel] = marks.data();
    f.size[channel] = marks.size();
  }
  return f;
}

template <int V>
vimo_ReturnCode_t PCC<V>::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  // Both audio inputs are required, even where the job reads only the first.
  if (audio_input(ports, 0) == nullptr || audio_input(ports, 1) == nullptr ||
      ports.bound<transient::Detections>(DataType::TransientDetections) == nullptr ||
      ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig) == nullptr || !state) {
    return VIMO_FAIL(VIMO_RC_ERROR, "main or auxiliary input, transient detections, Zu configuration or state missing");
  }
  // This bed serves set-up; encode_block_ later selects the bed of the configuration bound to the
  // port.
  const vimo_zu_schema_Bed_t* bed = config_.config.bed(config_.bed_ix);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "bed index not in the configuration");

  ::vimo::zu::pcc::Settings settings;
  settings.block_length = config_.block_size;
  settings.sample_rate = config_.sample_rate;
  settings.bed = bed;
  settings.original_variant_ix = config_.original_variant_ix;
  settings.carrier_variant_ix = config_.carrier_variant_ix;
  settings.extra = config_.extra;
  // Every configure sets the shared encoder up afresh; all of them run
  // before the first block.
  const memory::Manager manager = memory::Manager::heap();
  VIMO_RETURN_IF_ERROR(state->initialize(settings, manager));
  if (!state->configure(config_.parameters))
    return VIMO_FAIL(VIMO_RC_ERROR, "coding parameters refused by the encoder state");
  // Stored after the encoder has accepted them, so refused parameters do not reach the output
  // value.
  value_.parameters = config_.parameters;
  state->set_coherence_analysis(false);
  VIMO_RETURN_IF_ERROR(state->initialize_buffers(manager));
  manager_ = memory::Manager::heap();
  return VIMO_RC_OK;
}

template <int V>
vimo_ReturnCode_t PCC<V>::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  main_ = audio_input(ports, 0);
  aux_ = audio_input(ports, 1);
  detections_ = ports.bound<transient::Detections>(DataType::TransientDetections);
  zu_config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  if (main_ == nullptr || aux_ == nullptr || detections_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "main or auxiliary input or transient detections not bound");
  // The capture is a bare pointer and the inputs sit in members, so the task must outlive the job,
  // and a job must finish before append_jobs is called for the next block.
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

template <int V>
bool PCC<V>::run_(const Capture& c) {
  return c.task->encode_block_();
}

template <int V>
bool PCC<V>::encode_block_() {
  if (!state || zu_config_ == nullptr || main_ == nullptr || detections_ == nullptr) return false;
  // The block's own bed, so that gain updates reach the downmix.
  const vimo_zu_schema_Bed_t* bed = zu_config_->bed(config_.bed_ix);
  if (bed == nullptr || !state->select_bed(bed)) return false;
  // The view and the flags are built for exactly block_size samples; a block of 512 against a
  // configured 1024 fails here, before any audio reaches the encoder.
  if (main_->range.length() != static_cast<int64_t>(config_.block_size)) return false;

  const uint64_t n = config_.block_size;
  const auto view = view_of(*main_, config_.main_pairs, n);
  const auto flags = flags_of(*detections_, config_.main_pairs, n);
  // The result object is reused from block to block.
  value_.result.clear();
  // The two variants have different encoder types; the branch not taken is not instantiated, so
  // each type needs just its own encode call.
  if constexpr (V == 1) {
    if (aux_ == nullptr || aux_->range.length() != static_cast<int64_t>(n)) return false;
    const auto carrier = view_of(*aux_, config_.aux_pairs, n);
    return state->encode_with_carrier(value_.result, view, carrier, flags, manager_) == VIMO_RC_OK;
  } else {
    return state->encode(value_.result, view, flags, manager_) == VIMO_RC_OK;
  }
}

// The member definitions live here and the header declares these instantiations extern, so other
// sources link against these two.
template class PCC<0>;
template class PCC<1>;

}  // namespace vimo::v3denc::v1::task::zu::pcc
