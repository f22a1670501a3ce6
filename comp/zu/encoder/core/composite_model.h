#pragma once
// The composite encoder model behind the slots the core encoder and the
// agent call: slot 1 sees the planner's configuration through a composer,
// slots 11 and 14 go to the composite's waveform-coding model.

#include <memory>

#include "comp/zu/encoder/agent/model_port.h"
#include "comp/zu/encoder/core/core_encoder.h"
#include "comp/zu/encoder/model/model.h"

namespace vimo::zu::encoder {

class CompositeModel final : public agent::ModelPort {
 public:
  explicit CompositeModel(std::unique_ptr<model::Model> model) : model_(std::move(model)) {}

  vimo_ReturnCode_t plan_unit(EncodeContext& context, planner::Planner& planner,
                              const planner::UnitPlan& unit) override;
  bool begin_block(EncodeContext& context) override { return model_->begin_block(context); }
  bool end_block(EncodeContext& context) override { return model_->end_block(context); }
  bool begin_unit(EncodeContext& context, const planner::UnitPlan&) override { return model_->begin_unit(context); }
  bool begin_search(EncodeContext& context) override { return model_->begin_search(context); }
  bool search_prepared(EncodeContext& context) override { return model_->search_prepared(context); }
  bool end_unit(EncodeContext& context) override { return model_->end_unit(context); }
  bool evaluate_encoding(EncodeContext& context) override { return model_->evaluate_encoding(context); }
  bool new_best(EncodeContext& context) override { return model_->new_best(context); }
  bool set_signal(EncodeContext& context, double signal) override { return model_->set_signal(context, signal); }
  bool create_state(EncodeContext& context, const planner::UnitPlan& unit,
                    std::unique_ptr<model::waveform_coding::IState>& state) override;
  bool encode_unit(EncodeContext& context) override;

  model::Model& model() { return *model_; }

 private:
  std::unique_ptr<model::Model> model_;
};

// A model maker for the core encoder: the composite built from the given
// configuration and waveform-coding factory; its status is the core
// encoder's construction status.
decltype(CoreParts::make_model) composite_model_maker(model::Config config, model::WaveformCodingFactory factory);

// The parts of a real encode: the planner, and the composite model built
// from the planner's encode plan with the given waveform coders (without
// any, the model cannot be built and the encoder reports so).
CoreParts planned_core_parts(model::WaveformCodingFactory factory);

}  // namespace vimo::zu::encoder
