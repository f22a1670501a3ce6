#include "comp/zu/decoder/core/decoding_core.h"

#include <bit>

#include "comp/zu/decoder/core/selection_compare.h"
#include "comp/zu/decoder/settings.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

using v1::LatencyRecord;
using v1::SampleTime;
namespace manager = v1::multi_mode::stream_switch::manager;

std::optional<LatencyRecord> latency_record(const SampleTime& latency, uint32_t output_rate, uint32_t granularity) {
  const std::optional<uint64_t> l = latency.convert(static_cast<float>(output_rate));
  if (!l || *l < granularity || *l - granularity > UINT32_MAX) return std::nullopt;
  LatencyRecord r;
  r.parts[0] = 0;
  r.parts[1] = static_cast<uint32_t>(*l - granularity);
  r.parts[2] = granularity;
  return r;
}

vimo_ReturnCode_t DecodingCore::configure(const StaticParameters& parameters) {
  if (state_ != kNotConfigured) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  parameters_ = parameters;
  binaural_ = {};
  VIMO_RETURN_IF_ERROR(v1::planner::make_planner(planner_, parameters_));
  if (!planner_) return VIMO_FAIL(VIMO_RC_ERROR, "planner not made");
  VIMO_RETURN_IF_ERROR(set_binaural(initial_binaural(parameters_)));
  // Everything the core keeps comes from one manager of its own.
  memory_manager_ = memory::Manager::heap();
  if (!memory_manager_) return VIMO_FAIL(VIMO_RC_ERROR, "no heap memory manager");
  VIMO_RETURN_IF_ERROR(context_.configure({}, memory_manager_));
  VIMO_RETURN_IF_ERROR(restart_parser());
  output_.bind_manager(memory_manager_);
  const uint32_t level = planner_->profile() != nullptr ? planner_->profile()->profile : 3;
  VIMO_RETURN_IF_ERROR(renderer_.configure(
      parameters_.channel_layout, static_cast<uint32_t>(parameters_.target_device), parameters_.headroom_disabled == 0,
      [this](const v1::Frames& frames, std::optional<v1::multi_mode::SwitchState> state, int64_t a) {
        if (!manager_) return VIMO_FAIL(VIMO_RC_ERROR, "frames handed on before the switching manager exists");
        return manager_->render(frames, std::move(state), a);
      }));
  VIMO_RETURN_IF_ERROR(block_.reset(memory_manager_));
  VIMO_RETURN_IF_ERROR(selector_.configure(static_cast<uint32_t>(parameters_.target_device), level, true));
  VIMO_RETURN_IF_ERROR(replace_manager(false));
  frames_available_ = 0;
  state_ = kConfigured;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t DecodingCore::set_binaural(const BinauralSetting& setting) {
  return decoder::set_binaural(binaural_, setting, parameters_);
}

uint32_t DecodingCore::latency() const {
  if (!manager_ || state_ < kUnitReady) return 0;
  const uint64_t l = manager_->latency();
  return l > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(l);
}

vimo_ReturnCode_t DecodingCore::replace_manager(bool switching) {
  std::unique_ptr<manager::Base> m;
  if (switching) {
    // Only a switch between streams cross-fades: its curve (8192 cosines,
    // a good part of a short decode's start) is built for the first one.
    VIMO_RETURN_IF_ERROR(transitions_.initialize(memory_manager_));
    if (transitions_.curve.get() == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "transition curve not built");
    m = std::make_unique<manager::ABR>();
  } else {
    m = std::make_unique<manager::Standard>();
  }
  VIMO_RETURN_IF_ERROR(
      m->attach(static_cast<uint32_t>(parameters_.target_device), output_, latency_, transitions_.curve.get()));
  manager_ = std::move(m);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t DecodingCore::parse(const uint8_t* data, uint64_t size, std::optional<DecodedUnit>& unit) {
  unit.reset();
  if (state_ == kNotConfigured) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  if (data == nullptr || size == 0) return VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID;
  if (!parser_) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  const vimo_ReturnCode_t rc = take_unit(*parser_, parsed_, data, size, unit);
  if (rc == VIMO_RC_OK) return VIMO_RC_OK;
  // Every buffer is one whole unit: what a broken one left in the parser
  // must not hold up the next.
  VIMO_RETURN_IF_ERROR(restart_parser());
  return rc;
}

vimo_ReturnCode_t DecodingCore::restart_parser() {
  const uint32_t level = planner_ && planner_->profile() != nullptr ? planner_->profile()->profile : 3;
  parser_ = std::make_unique<StreamParser>();
  return parser_->initialize(
      level, [this](ParsedUnit&& r) { hand_over_result(parsed_, std::move(r)); }, true);
}

vimo_ReturnCode_t DecodingCore::make_latency_record(const DecodedUnit& unit, LatencyRecord& out) const {
  if (!output_rate_.has_value()) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  const int32_t device = parameters_.target_device;
  if (device != kTargetLoudspeakers && device != kTargetHeadphones && device != kTargetAmbisonics &&
      device != kTargetHdmi)
    return VIMO_ZU_V1_DECODER_RC_SAMPLE_RATE_INVALID;
  std::optional<uint32_t> block = unit.info.id_block_size();
  if (!block && unit.info.block_size != 0) block = unit.info.block_size;
  if (!block && !unit.configs.empty()) block = unit.configs.begin()->entry.config.header.block_size;
  uint32_t rate = unit.info.sample_rate;
  if (rate == 0 && !unit.configs.empty()) rate = unit.configs.begin()->entry.config.header.sample_rate;
  const v1::planner::SampleTime t = planner_->latency(rate, block, 0);
  const std::optional<LatencyRecord> r =
      latency_record(SampleTime{t.count, static_cast<float>(t.rate)}, *output_rate_, granularity_);
  if (!r) return VIMO_ZU_V1_DECODER_RC_SAMPLE_RATE_INVALID;
  out = *r;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t DecodingCore::unit_ready(const DecodedUnit& unit, bool& restarted) {
  restarted = false;
  if (state_ == kNotConfigured) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  if (unit.configs.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "unit without any configuration");
  const bool first = !output_rate_.has_value();
  if (first) {
    const uint32_t rate = parameters_.has_sample_rate != 0 ? parameters_.sample_rate
                                                           : unit.configs.begin()->entry.config.header.sample_rate;
    if (rate == 0) return VIMO_ZU_V1_DECODER_RC_SAMPLE_RATE_INVALID;
    VIMO_RETURN_IF_ERROR(planner_->set_sample_rate(rate));
    output_rate_ = rate;
    granularity_ = static_cast<uint32_t>(v1::output_delay_frames(rate));
  }
  if (first || flushed_) {
    VIMO_RETURN_IF_ERROR(output_.configure(granularity_, parameters_.channel_layout, *output_rate_,
                                           static_cast<uint32_t>(parameters_.sample_type), parameters_.bit_depth));
    VIMO_RETURN_IF_ERROR(replace_manager(false));
    LatencyRecord record;
    VIMO_RETURN_IF_ERROR(make_latency_record(unit, record));
    latency_ = record;
    frames_available_ = 0;
  }
  restarted = first || flushed_ || unit.continuity_status == 0;
  if (restarted) VIMO_RETURN_IF_ERROR(block_.clear());
  state_ = kUnitReady;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t DecodingCore::decode_unit(DecodedUnit unit, const vimo_zu_decoder_v1_ExternalTrackList_t* tracks) {
  if (state_ != kUnitReady) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  if (flushed_) replace_current_store(std::nullopt);
  bool binaural = binaural_.binaural_enabled != 0;
  VIMO_RETURN_IF_ERROR(planner_->set_binaural(binaural));
  if (unit.configs.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "unit without any configuration");
  // Tracks belong to one configuration: with several, none could tell
  // which of them they feed.
  if (unit.configs.size() > 1 && tracks != nullptr && tracks->count != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "external tracks given with a unit of several configurations");
  vimo_zu_decoder_v1_AssetList_t assets{};
  VIMO_RETURN_IF_ERROR(make_asset_list(tracks, assets_, assets));
  bool kept = false;
  vimo_ReturnCode_t rc = VIMO_RC_OK;
  for (UnitConfig& config : unit.configs) {
    rc = decode_config(unit, config, assets, kept);
    if (rc != VIMO_RC_OK) break;
  }
  // Once the renderer holds a configuration of this unit, the unit lives
  // on; the one before it is no longer read.
  if (kept) rendered_unit_ = std::move(unit);
  return rc;
}

void DecodingCore::replace_current_store(std::optional<AssetStore> store) {
  current_store_ = std::move(store);
  if (last_plan_.has_value()) last_plan_->recall.forget();
}

vimo_ReturnCode_t DecodingCore::close_context(bool continuing, const vimo_zu_decoder_v1_AssetList_t* assets) {
  if (!context_.holds_unit()) return VIMO_RC_OK;
  const ContextBinding closed = context_.decode(continuing, assets);
  if (!closed.ok()) return closed.code;
  context_closed_ = true;
  return renderer_.append_tail(*closed.pool);
}

// What the phases of one configuration's decoding hand on to each other.
struct DecodingCore::ConfigPass {
  const vimo_zu_schema_Config_t* config = nullptr;
  std::optional<std::vector<pdu::Element>> elements;
  PoolShape shape;
  ContextUnit unit;  // its elements are `elements`
  bool descriptions_changed = false;
  bool size_changed = false;
  // What the elements offer, read where the controllers keep it (until they
  // are handed the plan); the planner alone marks a store, and takes a copy.
  const AssetStore* offered_now = nullptr;
  // Whether this unit offers what the last plan was made from: asked at
  // most once a unit (a whole comparison of the two stores).
  std::optional<bool> offers_last;
  bool changed = false;
  bool restart = false;
  v1::ProgramSelection selection;
  v1::planner::PlanResult plan;
  std::optional<AssetStore> store;
  const AssetStore* planned = nullptr;
  StreamPool* pool = nullptr;
  bool description_changed = false;
};

vimo_ReturnCode_t DecodingCore::decode_config(DecodedUnit& unit, UnitConfig& c,
                                              const vimo_zu_decoder_v1_AssetList_t& assets, bool& kept) {
  ConfigPass pass;
  VIMO_RETURN_IF_ERROR(read_config(c, pass));
  VIMO_RETURN_IF_ERROR(prepare_context(unit, c, assets, pass));
  VIMO_RETURN_IF_ERROR(select_programme(unit, pass));
  VIMO_RETURN_IF_ERROR(plan_config(c, pass));
  VIMO_RETURN_IF_ERROR(bind_streams(assets, pass));
  VIMO_RETURN_IF_ERROR(begin_rendering(unit, pass, kept));
  return render_config(unit, pass, kept);
}

vimo_ReturnCode_t DecodingCore::read_config(UnitConfig& c, ConfigPass& p) const {
  const vimo_zu_schema_Config_t& config = c.entry.config;
  const auto& header = config.header;
  p.config = &config;
  p.elements = pdu::convert_element_descriptions(c.entry.units);
  if (!p.elements) return VIMO_FAIL(VIMO_RC_ERROR, "element descriptions that do not convert to elements");
  const std::vector<pdu::Element>& elements = *p.elements;
  // PDUs of audio packets follow the configuration's own elements.
  if (c.audio.size() != 0) return VIMO_ZU_V1_DECODER_RC_PDU_DESERIALIZATION_FAILED;

  // The unit's PDUs into the render context's stream pool; a unit of
  // another shape, and the first after a flush, is planned afresh.
  p.shape = PoolShape{static_cast<uint32_t>(header.block_size_id), header.sample_rate, header.bit_depth,
                      pdu::stream_count_of(elements)};
  if (p.shape.streams > 4096) return VIMO_FAIL(VIMO_RC_ERROR, "stream count beyond the decoder's 4096");
  const uint32_t length =
      header.truncated_block_size.has_value() ? header.truncated_block_size.value : header.block_size;
  if (length == 0 || length > header.block_size) return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
  p.unit = ContextUnit{elements,          &c.entry.payload,  &config, p.shape.block_size_id, p.shape.sample_rate,
                       p.shape.bit_depth, header.block_size, length};
  // Change detection against the current render state: the elements and
  // the block size are known before anything is planned.
  if (current_elements_.has_value()) {
    if (current_elements_->size() != elements.size()) {
      p.descriptions_changed = true;
    } else {
      for (uint64_t i = 0; i < elements.size(); ++i)
        if (!((*current_elements_)[i].description == elements[i].description)) p.descriptions_changed = true;
    }
  }
  p.size_changed =
      current_block_size_id_.has_value() && *current_block_size_id_ != static_cast<uint32_t>(header.block_size_id);
  return VIMO_RC_OK;
}

bool DecodingCore::offers_last_plan(ConfigPass& p) const {
  if (!p.offers_last.has_value()) p.offers_last = last_plan_.has_value() && last_plan_->offered == *p.offered_now;
  return *p.offers_last;
}

vimo_ReturnCode_t DecodingCore::prepare_context(const DecodedUnit& unit, const UnitConfig& c,
                                                const vimo_zu_decoder_v1_AssetList_t& assets, ConfigPass& p) {
  if (!pool_shape_ || !(*pool_shape_ == p.shape) || !context_.fits(p.unit, &assets)) {
    // Planning drops the processors: the previous configuration is closed
    // first, so that the samples they still hold are rendered. Where the
    // next configuration takes the stream over seamlessly, the old one
    // hands over everything up to the switch and the new one starts without
    // history of its own, so that no sample is lost or played twice.
    const bool elements_changed = p.descriptions_changed || p.size_changed;
    const bool seamless = !flushed_ && unit.continuity_status == 1 && elements_changed && context_.holds_unit();
    VIMO_RETURN_IF_ERROR(close_context(seamless));
    pool_shape_.reset();
    VIMO_RETURN_IF_ERROR(context_.plan(p.unit, &assets, seamless));
    pool_shape_ = p.shape;
  }
  // The planner chooses from what the elements offer before anything is
  // decoded, so that an element the rendering does not need stays idle.
  VIMO_RETURN_IF_ERROR(context_.bind_assets(p.unit, &assets));
  p.offered_now = &context_.store();

  const bool layout_changed =
      current_store_.has_value() &&
      !(last_plan_.has_value()
            ? last_plan_->recall.same_layout(*current_store_, *p.offered_now, [&] { return offers_last_plan(p); })
            : v1::same_unit_layout(*current_store_, *p.offered_now));
  p.changed = layout_changed || p.descriptions_changed || p.size_changed;
  p.restart = flushed_ || unit.continuity_status == 0 || (p.changed && unit.continuity_status != 1);
  if (p.restart) VIMO_RETURN_IF_ERROR(block_.clear());
  return block_.build(*p.config, c.entry.config_id);
}

vimo_ReturnCode_t DecodingCore::select_programme(const DecodedUnit& unit, ConfigPass& p) {
  if (p.restart) VIMO_RETURN_IF_ERROR(selector_.select_default(block_.block(), p.selection));
  if (unit.has_selection) {
    v1::ProgramSelection ignored;
    (void)selector_.select_user(unit.selection, block_.block(), ignored);
  }
  return selector_.select_current(block_.block(), p.selection);
}

// A unit that offers the planner what the last one did takes its plan
// (unchanged).
vimo_ReturnCode_t DecodingCore::plan_config(UnitConfig& c, ConfigPass& p) {
  const bool binaural = binaural_.binaural_enabled != 0;
  const uint64_t config_id = c.entry.config_id;
  if (!p.restart && config_id != 0 && last_plan_.has_value() && last_plan_->config_id == config_id &&
      last_plan_->binaural == binaural && offers_last_plan(p) &&
      v1::same_program_selection(last_plan_->selection, p.selection)) {
    p.planned = &last_plan_->planned;
    p.plan = last_plan_->result;
    return VIMO_RC_OK;
  }
  last_plan_.reset();
  p.store = *p.offered_now;
  std::optional<AssetStore> offered;
  if (config_id != 0) offered = *p.store;
  p.plan = planner_->plan(*p.store, *p.config, p.selection);
  if (p.plan.code != VIMO_RC_OK) return p.plan.code;
  if (!p.plan.config || !p.plan.plan) return VIMO_ZU_V1_DECODER_RC_UNABLE_TO_PLAN;
  if (offered.has_value()) {
    last_plan_ = LastPlan{config_id, binaural, std::move(*offered), *p.store, p.selection, p.plan, c.entry.records, {}};
    last_plan_->result.changed = false;
  }
  p.planned = &*p.store;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t DecodingCore::bind_streams(const vimo_zu_decoder_v1_AssetList_t& assets, ConfigPass& p) {
  VIMO_DASSERT(p.planned != nullptr);
  VIMO_RETURN_IF_ERROR(context_.use(*p.planned, p.unit, &assets));
  const ContextBinding binding = context_.prepare(p.unit, &assets);
  if (!binding.ok()) return binding.code;
  VIMO_DASSERT(binding.pool != nullptr);
  p.pool = binding.pool;
  p.description_changed = current_store_.has_value() &&
                          !(last_plan_.has_value() ? last_plan_->recall.same_description(
                                                         *current_store_, *p.planned, p.planned == &last_plan_->planned)
                                                   : v1::same_unit_description(*current_store_, *p.planned));
  return VIMO_RC_OK;
}

// The mask of the channels the programme's channel beds carry at most (each
// bed's widest variant that is not binauralized), which the loudness
// control compares with the output layout.
vimo_ReturnCode_t DecodingCore::reset_loudness(const ConfigPass& p) {
  const vimo_zu_schema_Config_t& config = *p.config;
  std::vector<v1::BedRenderEntry> beds;
  VIMO_RETURN_IF_ERROR(p.selection.bed_render_list(config, beds));
  uint32_t content = 0;
  for (const v1::BedRenderEntry& b : beds) {
    if (b.bed >= config.data.beds.count)
      return VIMO_FAIL(VIMO_RC_ERROR, "bed render entry beyond the configuration's bed count");
    const vimo_zu_schema_Bed_t& bed = config.data.beds.data[b.bed];
    if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) continue;
    const auto& ch = bed.config.channels;
    uint32_t best = 0;
    int most = -1;
    for (uint64_t v = 0; v < ch.variants.count && v < 4; ++v) {
      if (ch.binauralized_variant.has_value() && ch.binauralized_variant.value == v) continue;
      const int n = std::popcount(ch.variants.data[v]);
      if (n > most) {
        most = n;
        best = ch.variants.data[v];
      }
    }
    content |= best;
  }
  std::optional<uint32_t> programme;
  if (p.selection.program.has_value()) programme = static_cast<uint32_t>(*p.selection.program);
  const auto& header = config.header;
  VIMO_RETURN_IF_ERROR(
      loudness_.reset(programme, content, parameters_.channel_layout, !header.stream_switch.has_value()));
  if (header.stream_switch.has_value() && header.stream_switch.value != 0) output_.ramp().set_current(0.0f);
  return VIMO_RC_OK;
}

// A restart, a change of the elements or of what they offer, and a new plan
// begin a render configuration; a change within a running stream switches
// to it.
vimo_ReturnCode_t DecodingCore::begin_rendering(const DecodedUnit& unit, ConfigPass& p, bool& kept) {
  bool fresh = false;
  bool switching = false;
  if (p.restart) {
    fresh = true;
  } else if (p.changed || p.description_changed) {
    fresh = true;
    switching = true;
  } else if (!current_store_.has_value() || p.plan.changed || context_closed_) {
    fresh = true;
  }
  if (!fresh) return VIMO_RC_OK;
  kept = true;
  VIMO_RETURN_IF_ERROR(replace_manager(switching));
  const uint64_t ready_before = output_.ready();
  VIMO_RETURN_IF_ERROR(renderer_.finish(switching));
  VIMO_RETURN_IF_ERROR(renderer_.render(renderer_.available(), true));
  const uint64_t drained = output_.ready() - ready_before;
  LatencyRecord record;
  VIMO_RETURN_IF_ERROR(make_latency_record(unit, record));
  const uint32_t tail = record.parts[1];
  VIMO_RETURN_IF_ERROR(renderer_.begin(*p.config, p.plan.config, p.plan.plan, *output_rate_,
                                       SampleTime{tail, static_cast<float>(*output_rate_)}));
  context_closed_ = false;
  if (!switching) VIMO_RETURN_IF_ERROR(reset_loudness(p));
  VIMO_RETURN_IF_ERROR(manager_->start(record, static_cast<int64_t>(drained)));
  if (p.store.has_value() && p.planned == &*p.store) {
    replace_current_store(std::move(*p.store));
  } else {
    replace_current_store(*p.planned);
  }
  current_elements_ = std::move(p.elements);
  current_block_size_id_ = static_cast<uint32_t>(p.config->header.block_size_id);
  return VIMO_RC_OK;
}

// Loudness and the output gain, then the unit through the renderer.
vimo_ReturnCode_t DecodingCore::render_config(DecodedUnit& unit, const ConfigPass& p, bool& kept) {
  if (parameters_.loudness_enabled != 0) {
    std::optional<float> boost;
    if (parameters_.has_max_boost != 0) boost = parameters_.max_boost;
    VIMO_RETURN_IF_ERROR(
        loudness_.set_target(v1::LoudnessSettings{parameters_.target_loudness, boost}, binaural_.loudness_mode));
  }
  output_.ramp().set_target(loudness_.gain(block_.block()));

  kept = true;
  VIMO_DASSERT(p.pool != nullptr);
  VIMO_RETURN_IF_ERROR(renderer_.decode(*p.config, *p.pool, p.plan.config));
  const uint64_t n = renderer_.available();
  frames_available_ += n;
  VIMO_RETURN_IF_ERROR(renderer_.render(n, false));
  flushed_ = false;
  unit.continuity_status = 1;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t DecodingCore::flush(const vimo_zu_decoder_v1_ExternalTrackList_t* tracks) {
  if (state_ != kUnitReady) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  vimo_zu_decoder_v1_AssetList_t assets{};
  VIMO_RETURN_IF_ERROR(make_asset_list(tracks, assets_, assets));
  // The configuration is closed: the next unit plans anew. What the
  // processors still held ends the output before its padding.
  VIMO_RETURN_IF_ERROR(close_context(false, &assets));
  VIMO_RETURN_IF_ERROR(renderer_.finish(false));
  VIMO_RETURN_IF_ERROR(renderer_.render(renderer_.available(), true));
  VIMO_RETURN_IF_ERROR(output_.publish());
  frames_available_ = output_.ready();
  flushed_ = true;
  state_ = kFlushed;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t DecodingCore::render(vimo_Frames_void_t& frames) {
  if (state_ != kUnitReady && state_ != kFlushed) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  if (frames.frame_size > frames_available_) return VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW;
  VIMO_RETURN_IF_ERROR(output_.read_output(frames));
  frames_available_ -= frames.frame_size;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder
