/*
 * Runs the core encoder with a stub planner and a real composite model whose waveform coder has a
 * predictable size. Three blocks and a flush go through the callbacks, and the delivered sizes are
 * compared with the workspace's own. A last construction without a coder factory checks that the
 * failure surfaces as the encoder's status.
 */
#include "comp/zu/encoder/core/composite_model.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/encoder/core/testing/stub_parts.h"

namespace vimo::zu::encoder {
namespace comp_zu_encoder_core_composite_model_test {

// A waveform coder whose unit PDU grows with the signal's whole part.
class GrowingCoder final : public model::waveform_coding::Interface {
 public:
  class State final : public model::waveform_coding::IState {
   public:
    int64_t step = 0;
    std::unique_ptr<IState> clone() const override { return std::make_unique<State>(*this); }
    // The offset keeps the value positive after the cast to unsigned: the lowest signal, -10,
    // gives 990.
    void parameters(std::vector<uint64_t>& out) const override { out = {static_cast<uint64_t>(step + 1000)}; }
  };

  explicit GrowingCoder(view::WaveformCodingFields* fields) : Interface(fields) {}
  std::unique_ptr<model::waveform_coding::IState> create_state() override { return std::make_unique<State>(); }
  std::pair<double, double> signal_range() override { return {-10.0, 10.0}; }
  double default_signal() override { return 0.0; }
  bool set_signal(Context& context, double signal) override {
    // The cast yields null if the current solution has no state or one of another type, and then
    // only the signal is recorded.
    if (auto* state = dynamic_cast<State*>(context.solution_set.current().state()))
      state->step = static_cast<int64_t>(std::floor(signal));
    signal_ = signal;
    return Interface::set_signal(context, signal);
  }
  bool encode_unit(Context& context) override {
    const planner::UnitPlan* unit = context.solution_set.unit();
    // A unit without streams succeeds and leaves the current solution without a PDU from this
    // coder.
    if (unit == nullptr || unit->streams.empty()) return true;
    // The signal range keeps this from going negative before the conversion to unsigned: -10 gives
    // 0 bits, 0 gives 200 and 10 gives 400. Fractions round down, so 0.9 still gives 200.
    const auto bits = static_cast<uint64_t>(200 + 20 * std::floor(signal_));
    context.solution_set.current().waveform_coding_pdu = std::make_shared<testing::FixedPdu>(bits, unit->streams);
    return true;
  }

 private:
  double signal_ = 0.0;
};

std::unique_ptr<model::waveform_coding::Interface> make_growing(const model::WaveformCodingConfig&,
                                                                view::WaveformCodingFields* fields) {
  return std::make_unique<GrowingCoder>(fields);
}

TEST(CoreEncoderComposite, RunsTheCompositeModelOverEveryBlock) {
  vpm::v1::testing::SampleDocument doc;
  MetadataUnitBlock block{};
  block.config = doc.config;
  std::vector<int32_t> samples(256, 3);
  vimo_Frames_const_int32_t input{};
  input.frame_size = 256;
  input.sample_rate = 48000;
  input.bit_depth = 16;
  input.channel_count = 2;
  // Both channels may share one buffer because the input is only read.
  input.channels[0] = input.channels[1] = samples.data();

  model::Config config;
  config.performance = 3;              // once: the first encoding stands
  config.bit_rate.kind = 2;            // unconstrained
  config.encode_groups.push_back({});  // lossless
  CoreParts parts;
  parts.make_planner = [] { return std::make_unique<testing::StubPlanner>(1); };
  parts.make_model = composite_model_maker(config, &make_growing);
  CoreEncoder core(input, block, 1, parts);
  ASSERT_EQ(core.status(), VIMO_RC_OK);

  // The storage lives outside the callback because the encoder writes into it after prepare has
  // returned. Each block overwrites the one before, so only the sizes are kept.
  std::vector<uint8_t> memory;
  std::vector<uint64_t> sizes;
  auto prepare = [&](vimo_binary_Buffer_t& b, void*) {
    memory.assign(b.size, 0);
    b.data = memory.data();
  };
  auto ready = [&](vimo_binary_Buffer_t& b, void*) { sizes.push_back(b.size); };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(core.encode(&input, block, prepare, ready, nullptr), VIMO_RC_OK);
  ASSERT_EQ(core.flush(prepare, ready, nullptr), VIMO_RC_OK);
  // Blocks held back during encode come out in flush, so as many units are delivered as blocks
  // were put in.
  ASSERT_EQ(sizes.size(), 3u);
  // One PDU of 200 payload bits per block at the default signal.
  EXPECT_EQ(core.workspace()->block.pdus.size(), 1u);
  // The workspace holds only the last block, but every block has the same samples and signal, so
  // its size stands for all three.
  for (uint64_t size : sizes) EXPECT_EQ(size, core.workspace()->bit_size());

  // Without a coder for the kind the composite cannot be built: 67.
  parts.make_model = composite_model_maker(config, nullptr);
  // The constructor takes the parts by value, so changing the maker here does not touch the
  // encoder built above.
  EXPECT_EQ(CoreEncoder(input, block, 1, parts).status(), VIMO_ZU_V1_ENCODER_RC_MODEL_INVALID);
}

}  // namespace comp_zu_encoder_core_composite_model_test
}  // namespace vimo::zu::encoder
