/*
 * Adapts the composite model to the calls of the core encoder and the agent, and supplies the
 * factories that build it. Planning edits the planner's configuration in place, while state
 * creation and unit encoding go to the waveform-coding model and fail if there is none. The
 * factories run inside the core encoder's construction, after its planner is initialised.
 */
#include "comp/zu/encoder/core/composite_model.h"

#include "comp/zu/encoder/planner/composer_edits.h"
#include "comp/zu/encoder/planner/planner.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder {

vimo_ReturnCode_t CompositeModel::plan_unit(EncodeContext& context, planner::Planner& planner,
                                            const planner::UnitPlan& unit) {
  // The models edit the planner's configuration of the block; channels they
  // add take the encode's next streams.
  schema::Editor editor{&planner.config(), planner.manager(), [&planner]() -> std::optional<uint64_t> {
                          // The planner is captured by reference, so each new stream is drawn from
                          // its current configuration and counter. The editor and composer live
                          // only for this call.
                          return planner::hand_out_stream(planner.config(), planner.stream_counter());
                        }};
  schema::Composer composer(editor);
  return model_->plan_unit(context, composer, unit);
}

bool CompositeModel::create_state(EncodeContext&, const planner::UnitPlan&,
                                  std::unique_ptr<model::waveform_coding::IState>& state) {
  model::waveform_coding::Interface* coding = model_->waveform_coding();
  if (coding == nullptr) return false;
  // The old state is handed over for renewal, so the caller's pointer holds only what comes back,
  // null on failure.
  state = coding->renew_state(std::move(state));
  return state != nullptr;
}

bool CompositeModel::encode_unit(EncodeContext& context) {
  model::waveform_coding::Interface* coding = model_->waveform_coding();
  return coding != nullptr && coding->encode_unit(context);
}

decltype(CoreParts::make_model) composite_model_maker(model::Config config, model::WaveformCodingFactory factory) {
  return [config = std::move(config), factory](view::View& view, planner::Planner&,
                                               vimo_ReturnCode_t& status) -> std::unique_ptr<agent::ModelPort> {
    auto composite = std::make_unique<model::Model>(view, config, factory);
    status = composite->status() == 0 ? VIMO_RC_OK : VIMO_RC_ERROR;
    // The wrapper is returned even when the status is an error, so callers must check the status
    // and not just the pointer.
    return std::make_unique<CompositeModel>(std::move(composite));
  };
}

CoreParts planned_core_parts(model::WaveformCodingFactory factory) {
  CoreParts parts;
  parts.make_planner = [] { return std::make_unique<planner::Planner>(); };
  // The configuration is derived inside the call because the plan is read from the planner the
  // core encoder passes in, already initialised.
  parts.make_model = [factory](view::View& view, planner::Planner& planner, vimo_ReturnCode_t& status) {
    return composite_model_maker(model::config_from(planner.plan()), factory)(view, planner, status);
  };
  return parts;
}

}  // namespace vimo::zu::encoder
