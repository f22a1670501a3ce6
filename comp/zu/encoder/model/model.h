#pragma once
// The composite encoder model: owns the control, pre-processing,
// performance, bit-rate and waveform-coding models and calls them in that
// order at every slot, stopping at the first failure. Built once per
// encoder from the planner's plan; `status` says whether every sub-model
// could be built.

#include <cstdint>
#include <memory>

#include "comp/zu/encoder/model/config.h"
#include "comp/zu/encoder/model/interface.h"
#include "comp/zu/encoder/model/waveform_coding.h"
#include "comp/zu/encoder/view.h"

namespace vimo::zu::encoder::model {

// Builds the waveform-coding model of a kind; the composite uses it for
// kinds it does not build itself (the lossless, transparent and lossy
// coders register here). Null when the kind or its settings are not
// supported.
using WaveformCodingFactory = std::unique_ptr<waveform_coding::Interface> (*)(const WaveformCodingConfig& config,
                                                                              view::WaveformCodingFields*);

class Model : public Interface {
 public:
  Model(view::View& view, Config config, WaveformCodingFactory factory = nullptr);
  Model(view::View& view, const planner::EncodePlan& plan, WaveformCodingFactory factory = nullptr);
  ~Model() override;

  // 0 when all five sub-models were built, 1 otherwise.
  int32_t create_sub_models();
  // A new pre-processing model, empty, in its slot (which it returns).
  std::unique_ptr<Interface>& make_pre_processing_model();
  bool create_performance_model(const Config& config);
  bool create_waveform_coding_model(const WaveformCodingConfig& config);

  vimo_ReturnCode_t plan_unit(Context& context, schema::Composer& composer, const planner::UnitPlan& unit) override;
  bool begin_block(Context& context) override;
  bool end_block(Context& context) override;
  bool begin_unit(Context& context) override;
  bool begin_search(Context& context) override;
  bool search_prepared(Context& context) override;
  bool end_unit(Context& context) override;
  bool evaluate_encoding(Context& context) override;
  bool new_best(Context& context) override;
  bool set_signal(Context& context, double signal) override;

  int32_t status() const { return status_; }
  const Config& config() const { return config_; }
  view::View& view() const { return *view_; }

  Interface* control() const { return control_.get(); }
  Interface* pre_processing() const { return pre_processing_.get(); }
  Interface* performance() const { return performance_.get(); }
  Interface* bit_rate() const { return bit_rate_.get(); }
  waveform_coding::Interface* waveform_coding() const { return waveform_coding_.get(); }
  int32_t waveform_coding_kind() const { return waveform_coding_kind_; }

  // Replaces a sub-model (tests put recording models in place).
  void set_control(std::unique_ptr<Interface> m) { control_ = std::move(m); }
  void set_pre_processing(std::unique_ptr<Interface> m) { pre_processing_ = std::move(m); }
  void set_performance(std::unique_ptr<Interface> m) { performance_ = std::move(m); }
  void set_bit_rate(std::unique_ptr<Interface> m) { bit_rate_ = std::move(m); }
  void set_waveform_coding(std::unique_ptr<waveform_coding::Interface> m) { waveform_coding_ = std::move(m); }

 private:
  template <typename Slot>
  bool forward_(Slot slot);

  view::View* view_;
  // A copy: the model needs it for the encoder's lifetime.
  Config config_;
  WaveformCodingFactory factory_;
  // Declaration order is construction order; destruction runs backwards.
  std::unique_ptr<Interface> control_;
  std::unique_ptr<Interface> pre_processing_;
  std::unique_ptr<Interface> performance_;
  std::unique_ptr<Interface> bit_rate_;
  std::unique_ptr<waveform_coding::Interface> waveform_coding_;
  int32_t waveform_coding_kind_ = -1;
  int32_t status_ = 1;
};

}  // namespace vimo::zu::encoder::model
