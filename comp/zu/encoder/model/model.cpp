/*
 * Builds the five sub-models of an encoder from one configuration and passes each operation of a
 * block on to them. Construction runs in the constructor and stops at the first setting it
 * refuses, so the slots not reached by then stay null and status_ is 1. The sub-models are all
 * built on the same view, which is how one can see what another has written. A null slot also
 * makes the forwarded calls fail, plan_unit with a return code and the others with false.
 */
#include "comp/zu/encoder/model/model.h"

#include <utility>

#include "comp/zu/encoder/model/bit_rate.h"
#include "comp/zu/encoder/model/control.h"
#include "comp/zu/encoder/model/performance.h"
#include "comp/zu/encoder/model/pre_processing.h"

namespace vimo::zu::encoder::model {

namespace {

// Accepts three sample rates and band resolutions 0 to 2, so 48000 with 2 passes while 96000 with
// 0 or 48000 with 3 does not.
bool supported_lossy(const WaveformCodingConfig& config) {
  if (!config.lossy.has_value()) return false;
  const uint64_t rate = config.lossy->sample_rate;
  if (rate != 32000 && rate != 44100 && rate != 48000) return false;
  return config.lossy->band_resolution >= 0 && config.lossy->band_resolution <= 2;
}

}  // namespace

// The view is kept by pointer and must outlive the model. The body reads config_ and factory_,
// since the config parameter has been moved from by then.
Model::Model(view::View& view, Config config, WaveformCodingFactory factory)
    : view_(&view), config_(std::move(config)), factory_(factory) {
  status_ = create_sub_models();
}

Model::Model(view::View& view, const planner::EncodePlan& plan, WaveformCodingFactory factory)
    : Model(view, config_from(plan), factory) {}

// Backwards through the declaration order.
Model::~Model() {
  waveform_coding_.reset();
  bit_rate_.reset();
  performance_.reset();
  pre_processing_.reset();
  control_.reset();
}

// Returns the slot itself, not a copy of the pointer. The model that was in it is destroyed, so
// pointers taken earlier from pre_processing() dangle.
std::unique_ptr<Interface>& Model::make_pre_processing_model() {
  // Built aside first: a failed construction leaves the slot as it was.
  auto made = std::make_unique<pre_processing::Model>(*view_);
  pre_processing_ = std::move(made);
  return pre_processing_;
}

// The order decides what exists after a failure: performance kind 4 leaves the bit-rate and
// waveform slots null, while bit-rate kind 3 leaves a performance model behind.
int32_t Model::create_sub_models() {
  control_ = std::make_unique<control::Model>(*view_);
  make_pre_processing_model();
  if (!create_performance_model(config_)) return 1;
  switch (config_.bit_rate.kind) {
    case 0:
      bit_rate_ = std::make_unique<bit_rate::cbr::Model>(*view_, config_.bit_rate);
      break;
    case 1:
      bit_rate_ = std::make_unique<bit_rate::cvbr::no_lookahead::Model>(*view_, config_.bit_rate);
      break;
    case 2:
      bit_rate_ = std::make_unique<bit_rate::uvbr::Model>(*view_, config_.bit_rate);
      break;
    default:
      return 1;
  }
  // Without this check an empty list would skip the loop and report success with no waveform
  // coder.
  if (config_.encode_groups.empty()) return 1;
  // Each group is checked, but each one also replaces the coder of the group before, so the last
  // group's settings stay in force.
  for (const EncodeGroupConfig& group : config_.encode_groups) {
    if (!create_waveform_coding_model(group.waveform_coding)) return 1;
  }
  return 0;
}

bool Model::create_performance_model(const Config& config) {
  // The performance model writes its verdict through this pointer, straight into the view.
  bool* must_stop = &view_->performance_must_stop;
  switch (config.performance) {
    case 0:
      performance_ = std::make_unique<performance::just_in_time::Model>(must_stop);
      return true;
    case 1:
      performance_ = std::make_unique<performance::maximum_efficiency::Model>(must_stop, *view_);
      return true;
    case 2:
      performance_ = std::make_unique<performance::maximum_speed::Model>(must_stop, *view_);
      return true;
    case 3:
      performance_ = std::make_unique<performance::once::Model>(must_stop);
      return true;
    default:
      return false;
  }
}

bool Model::create_waveform_coding_model(const WaveformCodingConfig& config) {
  // One kind of waveform coding for all encode groups.
  if (waveform_coding_ != nullptr && waveform_coding_kind_ != config.kind) return false;
  // Stored before the range check, so a refused first kind of 3 is still what
  // waveform_coding_kind() reports.
  waveform_coding_kind_ = config.kind;
  if (config.kind < 0 || config.kind > 2) return false;
  if (config.kind == 2 && !supported_lossy(config)) return false;
  if (factory_ == nullptr) return false;
  // Held locally until it is known to be non-null, so a refusal by the factory keeps the earlier
  // coder in place.
  std::unique_ptr<waveform_coding::Interface> made = factory_(config, &view_->waveform_coding);
  if (made == nullptr) return false;
  waveform_coding_ = std::move(made);
  // The constant-quality request belongs to the whole encode, not to a group, so every newly made
  // coder has to be given it again.
  waveform_coding_->set_constant_quality(config_.use_constant_quality, config_.constant_quality);
  return true;
}

// Control, pre-processing, waveform coding, bit rate, performance; the first
// failure ends the call. A sub-model that is missing (a failed construction)
// fails the slot.
template <typename Slot>
bool Model::forward_(Slot slot) {
  // Read from the slots on every call, so a sub-model replaced through a setter takes part from
  // the next call on.
  Interface* order[] = {control_.get(), pre_processing_.get(), waveform_coding_.get(), bit_rate_.get(),
                        performance_.get()};
  for (Interface* m : order) {
    if (m == nullptr || !slot(*m)) return false;
  }
  return true;
}

// Loops by itself instead of using forward_, because the caller gets the failing sub-model's own
// code, which a bool would lose.
vimo_ReturnCode_t Model::plan_unit(Context& context, schema::Composer& composer, const planner::UnitPlan& unit) {
  Interface* order[] = {control_.get(), pre_processing_.get(), waveform_coding_.get(), bit_rate_.get(),
                        performance_.get()};
  for (Interface* m : order) {
    if (m == nullptr) return VIMO_ZU_V1_ENCODER_RC_MODEL_INVALID;
    const vimo_ReturnCode_t rc = m->plan_unit(context, composer, unit);
    if (rc != VIMO_RC_OK) return rc;
  }
  return VIMO_RC_OK;
}

bool Model::begin_block(Context& c) {
  return forward_([&](Interface& m) { return m.begin_block(c); });
}
bool Model::end_block(Context& c) {
  return forward_([&](Interface& m) { return m.end_block(c); });
}
bool Model::begin_unit(Context& c) {
  return forward_([&](Interface& m) { return m.begin_unit(c); });
}
bool Model::begin_search(Context& c) {
  return forward_([&](Interface& m) { return m.begin_search(c); });
}
bool Model::search_prepared(Context& c) {
  return forward_([&](Interface& m) { return m.search_prepared(c); });
}
bool Model::end_unit(Context& c) {
  return forward_([&](Interface& m) { return m.end_unit(c); });
}
bool Model::evaluate_encoding(Context& c) {
  return forward_([&](Interface& m) { return m.evaluate_encoding(c); });
}
bool Model::new_best(Context& c) {
  return forward_([&](Interface& m) { return m.new_best(c); });
}
bool Model::set_signal(Context& c, double signal) {
  return forward_([&](Interface& m) { return m.set_signal(c, signal); });
}

Config config_from(const planner::EncodePlan& plan) {
  Config config;
  config.performance = plan.performance_kind;
  config.bit_rate.kind = plan.bit_rate_kind;
  // Without a valid total the rate stays empty, which differs from a rate of 0.
  if (plan.total_valid) config.bit_rate.bit_rate = plan.total_bit_rate;
  config.bit_rate.buffer_size = plan.buffer_size;
  // Groups keep the order of the units. A plan without units gives no groups, and a model built
  // from it ends with status 1.
  for (const planner::UnitPlan& unit : plan.units) {
    EncodeGroupConfig group;
    group.waveform_coding.kind = unit.waveform_coding.kind;
    if (unit.waveform_coding.kind == 2 && unit.waveform_coding.valid) {
      group.waveform_coding.lossy = LossyConfig{unit.waveform_coding.sample_rate, unit.waveform_coding.band_resolution};
    }
    config.encode_groups.push_back(group);
  }
  config.use_constant_quality = plan.use_constant_quality;
  config.constant_quality = plan.constant_quality;
  return config;
}

}  // namespace vimo::zu::encoder::model
