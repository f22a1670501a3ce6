/*
 * Checks the composite model from construction to destruction, then the change detection of the
 * waveform-coding base class. Construction tests use a fake waveform coder handed in as the
 * factory and look at the status and at which slots were filled. Order tests swap in recording
 * sub-models that append to one shared log, so the log's content shows who was called, in what
 * order and where a call stopped. The last two tests leave the composite out and work on the fake
 * coder and on plain parameter vectors.
 */
#include "comp/zu/encoder/model/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/testing/fake_waveform_coding.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder::model {
namespace comp_zu_encoder_model_model_test {

using testing::FakeState;
using testing::FakeWaveformCoding;

WaveformCodingConfig lossy(uint64_t rate, int32_t resolution) { return {2, LossyConfig{rate, resolution}}; }

// The defaults are kinds the model accepts, so a case that changes one argument fails for that
// argument alone. Each waveform coding becomes one encode group.
Config config_of(std::vector<WaveformCodingConfig> groups, int32_t performance = 3, int32_t bit_rate = 2) {
  Config config;
  config.performance = performance;
  config.bit_rate.kind = bit_rate;
  for (const auto& g : groups) config.encode_groups.push_back({g});
  return config;
}

// The two has_ flags show how far construction got before it gave up, which the status alone
// cannot tell.
TEST(CompositeModel, BuildsFromTheConfigOrFailsWithStatusOne) {
  struct Case {
    std::string name;
    Config config;
    int32_t status;
    bool has_bit_rate;
    bool has_waveform_coding;
  };
  // Performance is built first, then bit rate, then waveform coding, so a bad performance kind
  // leaves both flags false and a bad group leaves only the coder missing. Lossless then lossy
  // fails too, yet keeps the coder that the first group made.
  const std::vector<Case> cases = {
      {"lossless", config_of({{0, {}}}), 0, true, true},
      {"performance 4", config_of({{0, {}}}, 4), 1, false, false},
      {"bit-rate kind 3", config_of({{0, {}}}, 3, 3), 1, false, false},
      {"no encode groups", config_of({}), 1, true, false},
      {"lossless then lossy", config_of({{0, {}}, lossy(48000, 0)}), 1, true, true},
      {"lossy then lossy", config_of({lossy(48000, 0), lossy(44100, 2)}), 0, true, true},
      {"lossy at 96 kHz", config_of({lossy(96000, 0)}), 1, true, false},
      {"band resolution 3", config_of({lossy(48000, 3)}), 1, true, false},
      {"lossy without record", config_of({{2, {}}}), 1, true, false},
      {"kind 3", config_of({{3, {}}}), 1, true, false},
  };
  for (const Case& c : cases) {
    // Declared before the model, which points into it, so that it is destroyed after the model.
    view::View view;
    Model model(view, c.config, testing::make_fake);
    EXPECT_EQ(model.status(), c.status) << c.name;
    EXPECT_EQ(model.bit_rate() != nullptr, c.has_bit_rate) << c.name;
    EXPECT_EQ(model.waveform_coding() != nullptr, c.has_waveform_coding) << c.name;
  }
}

// A new pre-processing model replaces the slot's and answers every slot it
// leaves to the others with true.
TEST(CompositeModel, MakesAFreshPreProcessingModel) {
  view::View view;
  Model model(view, config_of({{0, {}}}), testing::make_fake);
  // Only the address is compared later; the object behind it is gone once the slot has been
  // refilled.
  const Interface* before = model.pre_processing();
  std::unique_ptr<Interface>& slot = model.make_pre_processing_model();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot.get(), model.pre_processing());
  // The new model is allocated while the old one is still alive, so the two addresses cannot
  // coincide.
  EXPECT_NE(slot.get(), before);
  // This context has no unit and no configuration, so the slots below must succeed without either.
  Context context;
  EXPECT_TRUE(slot->begin_block(context));
  EXPECT_TRUE(slot->end_block(context));
  EXPECT_TRUE(slot->begin_unit(context));
  EXPECT_TRUE(slot->search_prepared(context));
  EXPECT_TRUE(slot->end_unit(context));
  EXPECT_TRUE(slot->evaluate_encoding(context));
  EXPECT_TRUE(slot->new_best(context));
  EXPECT_TRUE(slot->set_signal(context, 0.5));
}

// Both groups are lossy, so the second is allowed to replace the first; they differ only in band
// resolution, 1 against 2, which shows whose settings survived.
TEST(CompositeModel, TheLastGroupConfiguresTheWaveformCoder) {
  view::View view;
  Config config = config_of({lossy(48000, 1), lossy(48000, 2)});
  config.use_constant_quality = true;
  config.constant_quality = 2.5f;
  Model model(view, config, testing::make_fake);
  ASSERT_EQ(model.status(), 0);
  auto* coder = dynamic_cast<FakeWaveformCoding*>(model.waveform_coding());
  ASSERT_NE(coder, nullptr);
  EXPECT_EQ(coder->config.lossy->band_resolution, 2);
  EXPECT_TRUE(coder->fixed_signal());

  // A constant quality pins the whole signal range.
  Context context;
  ASSERT_TRUE(coder->begin_search(context));
  // 2.5 is exact in float and in double, so the widened value can be compared for equality.
  EXPECT_EQ(view.waveform_coding.signal_minimum, 2.5);
  EXPECT_EQ(view.waveform_coding.signal_maximum, 2.5);
  EXPECT_EQ(view.waveform_coding.signal_default, 2.5);
}

// The factory argument defaults to null, so even a lossless group cannot get a coder, although the
// control, pre-processing, performance and bit-rate models are built.
TEST(CompositeModel, WithoutAWaveformCoderTheModelIsInvalid) {
  view::View view;
  Model model(view, config_of({{0, {}}}));
  EXPECT_EQ(model.status(), 1);
}

// Records the slots it sees into a shared log and answers as told.
class Recorder final : public Interface {
 public:
  // The log is kept by pointer and is written to even in the destructor, so it has to outlive the
  // recorder.
  Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(&log) {}
  // The code and the answer can be changed after the recorder has been installed, which lets a
  // test choose the sub-model that fails. Slots not overridden here inherit the default success
  // and leave no entry in the log.
  vimo_ReturnCode_t plan_code = VIMO_RC_OK;
  bool answer = true;
  vimo_ReturnCode_t plan_unit(Context&, schema::Composer&, const planner::UnitPlan&) override {
    log_->push_back(name_ + ".plan_unit");
    return plan_code;
  }
  bool evaluate_encoding(Context&) override {
    log_->push_back(name_ + ".evaluate_encoding");
    return answer;
  }
  bool set_signal(Context&, double) override {
    log_->push_back(name_ + ".set_signal");
    return answer;
  }
  ~Recorder() override { log_->push_back(name_ + ".destroyed"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// The waveform slot takes a waveform_coding::Interface, so a plain Recorder does not fit there.
// This one always succeeds.
class RecordingWaveformCoding final : public waveform_coding::Interface {
 public:
  RecordingWaveformCoding(view::View& view, std::vector<std::string>& log)
      : Interface(&view.waveform_coding), log_(&log) {}
  ~RecordingWaveformCoding() override { log_->push_back("waveform.destroyed"); }
  vimo_ReturnCode_t plan_unit(Context&, schema::Composer&, const planner::UnitPlan&) override {
    log_->push_back("waveform.plan_unit");
    return VIMO_RC_OK;
  }
  bool evaluate_encoding(Context&) override {
    log_->push_back("waveform.evaluate_encoding");
    return true;
  }
  // The remaining overrides return fixed values, as the tests that use this class call only
  // plan_unit and evaluate_encoding on the composite.
  std::unique_ptr<waveform_coding::IState> create_state() override { return nullptr; }
  std::pair<double, double> signal_range() override { return {0, 1}; }
  double default_signal() override { return 0; }
  bool encode_unit(Context&) override { return true; }

 private:
  std::vector<std::string>* log_;
};

// A complete model whose five sub-models are then exchanged for recorders. The member order
// matters: log and view come before model, so the model is destroyed first and its recorders can
// still write their last entries.
struct Fixture {
  std::vector<std::string> log;
  view::View view;
  Model model{view, config_of({{0, {}}}), testing::make_fake};
  Recorder* control = nullptr;
  Recorder* pre_processing = nullptr;
  Recorder* bit_rate = nullptr;
  Recorder* performance = nullptr;

  Fixture() {
    // The out pointer is a borrowed handle for changing the recorder's answers later; the model
    // owns the object and the handle is valid only until the slot is refilled.
    auto make = [&](const char* name, Recorder*& out) {
      auto r = std::make_unique<Recorder>(name, log);
      out = r.get();
      return r;
    };
    model.set_control(make("control", control));
    model.set_pre_processing(make("pre_processing", pre_processing));
    model.set_waveform_coding(std::make_unique<RecordingWaveformCoding>(view, log));
    model.set_bit_rate(make("bit_rate", bit_rate));
    model.set_performance(make("performance", performance));
  }
};

TEST(CompositeModel, SlotsRunInOrderAndStopAtTheFirstFailure) {
  {
    Fixture f;
    // Any non-zero code would do. The composite must hand back this very number, not a general
    // failure code.
    f.pre_processing->plan_code = static_cast<vimo_ReturnCode_t>(5);
    Context context;
    // A composer on a null target is enough because the recorders never touch it.
    schema::Composer composer(nullptr);
    planner::UnitPlan unit;
    EXPECT_EQ(f.model.plan_unit(context, composer, unit), 5);
    // The waveform coder, bit-rate and performance entries are absent because the loop returned at
    // the second sub-model.
    EXPECT_EQ(f.log, (std::vector<std::string>{"control.plan_unit", "pre_processing.plan_unit"}));
  }
  {
    Fixture f;
    f.bit_rate->answer = false;
    Context context;
    EXPECT_FALSE(f.model.evaluate_encoding(context));
    // Bit rate is fourth in line, so four entries appear and performance is never asked.
    EXPECT_EQ(f.log, (std::vector<std::string>{"control.evaluate_encoding", "pre_processing.evaluate_encoding",
                                               "waveform.evaluate_encoding", "bit_rate.evaluate_encoding"}));
  }
  {
    Fixture f;
    f.performance->answer = false;
    Context context;
    EXPECT_FALSE(f.model.evaluate_encoding(context));
    // Performance comes last: all five have run by the time it refuses, and the result is still
    // false.
    EXPECT_EQ(f.log.size(), 5u);
  }
}

// Destruction follows the reverse of the declaration order, not of the call order: performance is
// called last but goes third. The sub-models built by the constructor write no entries, as they
// are replaced before the log is read.
TEST(CompositeModel, SubModelsAreDestroyedInReverseOrder) {
  std::vector<std::string> log;
  view::View view;
  auto model = std::make_unique<Model>(view, config_of({{0, {}}}), testing::make_fake);
  model->set_control(std::make_unique<Recorder>("control", log));
  model->set_pre_processing(std::make_unique<Recorder>("pre_processing", log));
  model->set_performance(std::make_unique<Recorder>("performance", log));
  model->set_bit_rate(std::make_unique<Recorder>("bit_rate", log));
  model->set_waveform_coding(std::make_unique<RecordingWaveformCoding>(view, log));
  // Destroyed by hand so that the entries are in the log before the comparison.
  model.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"waveform.destroyed", "bit_rate.destroyed", "performance.destroyed",
                                           "pre_processing.destroyed", "control.destroyed"}));
}

// Looks at the conversion alone and builds no model. The two units differ in their last field, the
// valid mark, to show both outcomes for a lossy unit.
TEST(CompositeModel, ConfigFromPlanTakesOneGroupPerUnit) {
  planner::EncodePlan plan;
  plan.performance_kind = 1;
  plan.bit_rate_kind = 1;
  plan.total_bit_rate = 384;
  plan.total_valid = true;
  plan.buffer_size = 1000;
  plan.units.resize(2);
  plan.units[0].waveform_coding = {2, 48000, 1, true};
  plan.units[1].waveform_coding = {2, 44100, 0, false};
  plan.use_constant_quality = true;
  const Config config = config_from(plan);
  EXPECT_EQ(config.performance, 1);
  EXPECT_EQ(config.bit_rate.kind, 1);
  EXPECT_EQ(config.bit_rate.bit_rate, 384u);
  EXPECT_EQ(config.bit_rate.buffer_size, 1000u);
  // Has to stop the test on a mismatch, since the next lines index both groups.
  ASSERT_EQ(config.encode_groups.size(), 2u);
  EXPECT_EQ(config.encode_groups[0].waveform_coding.lossy->sample_rate, 48000u);
  // An invalid lossy selection carries no lossy record, so the model refuses it.
  EXPECT_FALSE(config.encode_groups[1].waveform_coding.lossy.has_value());
  // The request and its value travel separately: the plan asks for constant quality without naming
  // a signal, and the configuration keeps the value empty.
  EXPECT_TRUE(config.use_constant_quality);
  EXPECT_FALSE(config.constant_quality.has_value());
}

// The waveform coder learns from the parameter vectors whether a signal
// changed the coding, and whether the search came back to one it met before.
TEST(WaveformCodingInterface, FingerprintsDetectChangesAndOscillation) {
  // The coder is driven directly, without the composite, so the test supplies the current
  // attempt's state itself.
  view::View view;
  FakeWaveformCoding coder(&view.waveform_coding, {0, {}});
  Context context;
  context.solution_set.current().set_state(std::make_unique<FakeState>());
  ASSERT_TRUE(coder.begin_search(context));
  EXPECT_EQ(view.waveform_coding.signal_minimum, -10.0);
  EXPECT_EQ(view.waveform_coding.signal_maximum, 10.0);
  EXPECT_EQ(view.waveform_coding.signal_default, 1.5);

  struct Step {
    double signal;
    bool changed;
    bool oscillating;
  };
  const Step steps[] = {
      {1.2, true, false},   // first vector
      {1.7, false, false},  // same step
      {2.1, true, false},   // a new one
      {1.5, true, true},    // back to the first
      {1.6, false, true},   // unchanged keeps the verdict
      {5.0, true, true},    // stays oscillating until the next search
  };
  // The fake gives the same vector for 1.2, 1.7, 1.5 and 1.6, another for 2.1 and a third for 5.0.
  // Going from 2.1 to 1.5 is therefore both a change and a return, while 5.0 is new but does not
  // clear the verdict.
  for (const Step& s : steps) {
    ASSERT_TRUE(coder.set_signal(context, s.signal));
    EXPECT_EQ(view.waveform_coding.waveform_coding_has_changed, s.changed) << s.signal;
    EXPECT_EQ(view.waveform_coding.waveform_coding_is_oscillating, s.oscillating) << s.signal;
  }
  // Six signals were set, but only distinct vectors are counted.
  EXPECT_EQ(coder.seen_fingerprint_count(), 3u);
  ASSERT_TRUE(coder.begin_search(context));
  EXPECT_FALSE(coder.is_oscillating());
  EXPECT_EQ(coder.seen_fingerprint_count(), 0u);
  // The vector of 1.2 was met in the earlier search, yet it counts as changed because a new search
  // starts with nothing to compare against.
  ASSERT_TRUE(coder.set_signal(context, 1.2));
  EXPECT_TRUE(view.waveform_coding.waveform_coding_has_changed);
}

// A set of vectors sorts by element and then by length, so {1} comes before {1, 5}. UINT64_MAX
// must come last, which a signed comparison would put first as -1.
TEST(WaveformCodingInterface, ParameterVectorsOrderLexicographicallyWithPrefixesFirst) {
  const std::set<std::vector<uint64_t>> seen = {{2}, {1, 5}, {1}, {UINT64_MAX}};
  const std::vector<std::vector<uint64_t>> ordered(seen.begin(), seen.end());
  EXPECT_EQ(ordered, (std::vector<std::vector<uint64_t>>{{1}, {1, 5}, {2}, {UINT64_MAX}}));
}

}  // namespace comp_zu_encoder_model_model_test
}  // namespace vimo::zu::encoder::model
