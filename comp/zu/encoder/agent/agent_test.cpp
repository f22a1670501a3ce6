#include "comp/zu/encoder/agent/agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comp/zu/encoder/access_unit.h"
#include "comp/zu/encoder/agent/accounting.h"
#include "comp/zu/encoder/core/testing/stub_parts.h"
#include "core/std/debug_check.h"

namespace vimo::zu::encoder::agent {
namespace comp_zu_encoder_agent_agent_test {

using encoder::testing::FakeModel;
using encoder::testing::FakeModelScript;

// A workspace over the stub planner's stereo configuration, and one unit
// over its two streams.
struct Bench {
  explicit Bench(FakeModelScript script = {}, bool tracing = false)
      : workspace(&planner.config(), 0, tracing), model(workspace.view, script), agent(model, workspace.view) {}
  vimo_ReturnCode_t run() {
    if (!begin_block(model, workspace)) return VIMO_FAIL(VIMO_RC_ERROR, "the block could not begin");
    const vimo_ReturnCode_t rc = agent.run(workspace, planner.units()[0]);
    return rc;
  }

  encoder::testing::StubPlanner planner{0};
  bool ready = encoder::testing::initialize_stub(planner);
  Workspace workspace;
  FakeModel model;
  Agent agent;
};

TEST(Agent, OnceAcceptsTheFirstEncoding) {
  FakeModelScript s;
  s.stop_at_first_best = true;
  Bench b(s);
  EXPECT_EQ(b.run(), VIMO_RC_OK);
  EXPECT_EQ(b.model.encodings, 1u);
  EXPECT_EQ(b.model.units_finished, 1u);
  EXPECT_EQ(b.agent.status(), Status::success);
}

TEST(Agent, AFixedQualityEndsThroughTheUnchangedSignal) {
  // Range and default at 0: the second signal is clamped back to the first.
  for (uint64_t maximum : {uint64_t{1000}, uint64_t{10}}) {
    FakeModelScript s;
    s.signal_minimum = s.signal_maximum = s.signal_default = 0.0;
    s.stop_tolerance = 0;
    s.bit_size_maximum = maximum;
    Bench b(s);
    const vimo_ReturnCode_t rc = b.run();
    EXPECT_EQ(b.model.encodings, 1u);
    EXPECT_EQ(b.model.signals, (std::vector<double>{0.0, 0.0}));
    if (maximum == 1000) {
      EXPECT_EQ(rc, VIMO_RC_OK);
    } else {
      EXPECT_EQ(rc, VIMO_ZU_V1_ENCODER_RC_SEARCH_FAILED);  // the best never fits
      EXPECT_EQ(b.model.units_finished, 0u);
    }
  }
}

TEST(Agent, TheSearchMovesTowardsTheTarget) {
  // Bits = 100 + 10 s, target 200: the root is at s = 10 (within a 5 % stop).
  FakeModelScript s;
  s.signal_maximum = 100.0;
  Bench b(s);
  ASSERT_EQ(b.run(), VIMO_RC_OK);
  EXPECT_NEAR(b.workspace.view.bit_size_best, 200.0, 10.0);
  EXPECT_GT(b.model.encodings, 1u);
  // From signal 0: (100 payload + 15 group bits − 200) / 100 samples is
  // −0.85 bits per sample; the default slope 0.2 steps by +4.25.
  ASSERT_GE(b.model.signals.size(), 2u);
  EXPECT_DOUBLE_EQ(b.model.signals[1], 4.25);
}

TEST(Agent, TheClampEndsASearchForATargetOutOfReach) {
  FakeModelScript s;
  s.bit_size_target = 100000;
  s.stop_tolerance = 0;
  Bench b(s);
  EXPECT_EQ(b.run(), VIMO_RC_OK);  // unconstrained: the largest encoding stands
  EXPECT_EQ(b.model.signals.back(), 10.0);
  EXPECT_EQ(b.agent.signal(), 10.0);
}

TEST(Agent, ParametersThatReturnEndTheSearch) {
  // Parameters change at whole signals only; the target lies between two of
  // them, so the bracket keeps proposing signals within those two.
  FakeModelScript s;
  s.bit_size_target = 205;
  s.stop_tolerance = 0;
  s.integer_parameters = true;
  s.signal_maximum = 100.0;
  Bench b(s);
  EXPECT_EQ(b.run(), VIMO_RC_OK);
  EXPECT_LT(b.model.encodings, 10u);
}

TEST(Agent, NotANumberErrorFailsInsteadOfLooping) {
  FakeModelScript s;
  s.nan_bits_per_sample = true;
  s.stop_tolerance = 0;
  Bench b(s);
  EXPECT_EQ(b.run(), VIMO_ZU_V1_ENCODER_RC_SEARCH_FAILED);
  EXPECT_EQ(b.model.encodings, 1u);
}

TEST(Agent, EncodingsPerUnitAreCapped) {
  // A flat coding over an unbounded range: every step doubles and changes
  // the parameters, so only the cap ends the search.
  FakeModelScript s;
  s.bits_per_signal = 0.0;
  s.stop_tolerance = 0;
  s.signal_minimum = -std::numeric_limits<double>::infinity();
  s.signal_maximum = std::numeric_limits<double>::infinity();
  Bench b(s);
  EXPECT_EQ(b.run(), VIMO_ZU_V1_ENCODER_RC_SEARCH_FAILED);
  EXPECT_EQ(b.model.encodings, Agent::kMaximumEncodings);
}

TEST(Agent, FailuresMapToTheirCodes) {
  {
    FakeModelScript s;
    s.fail_encoding_number = 1;
    Bench b(s);
    EXPECT_EQ(b.run(), VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_INITIALIZATION_FAILED);
  }
  {
    FakeModelScript s;
    s.fail_encoding_number = 2;
    s.stop_tolerance = 0;
    Bench b(s);
    EXPECT_EQ(b.run(), VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_FAILED);
  }
  {
    FakeModelScript s;
    s.stop_tolerance = 0;
    Bench b(s);
    Termination::request(true);
    EXPECT_EQ(b.run(), VIMO_ZU_V1_ENCODER_RC_USER_TERMINATION_REQUESTED);
    Termination::request(false);
  }
}

TEST(Agent, TracingWritesOneRecordPerStep) {
  FakeModelScript s;
  s.stop_at_first_best = true;
  Bench b(s, true);
  b.workspace.set_dump([](const std::string&, const profile::Table&, const std::optional<std::string>&) {});
  b.workspace.view.append_trace("encoder");
  ASSERT_EQ(b.run(), VIMO_RC_OK);
  const auto* records = b.workspace.view.traces("agent");
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->size(), 2u);  // the step's report, then the next open record
  const auto& v = records->front().values;
  EXPECT_EQ(v.at("status"), "success");
  EXPECT_EQ(v.at("rule_id"), "3");
  EXPECT_EQ(v.at("signal"), "0.000000");
  EXPECT_EQ(v.at("bit_size_ok"), "1");
  EXPECT_EQ(v.at("encoder_id"), "0");
  EXPECT_TRUE(v.count("bit_size_current"));
  Bench quiet(s, false);
  ASSERT_EQ(quiet.run(), VIMO_RC_OK);
  EXPECT_TRUE(quiet.workspace.view.all_traces().empty());
}

TEST(AgentRules, OrderAndVerdicts) {
  view::View v;
  v.bit_size_maximum = UINT64_MAX;
  Rules rules(v);
  v.signal_has_changed = true;
  EXPECT_EQ(rules.evaluate(), Status::searching);
  EXPECT_EQ(rules.rule_id, 4u);
  v.bit_size_maximum = 10;
  v.bit_size_best = 11;
  EXPECT_EQ(rules.evaluate(), Status::searching);
  EXPECT_EQ(rules.rule_id, 2u);
  v.performance_must_stop = true;  // rule 2 comes first
  EXPECT_EQ(rules.evaluate(), Status::searching);
  v.waveform_coding.waveform_coding_is_oscillating = true;
  EXPECT_EQ(rules.evaluate(), Status::failed);
  EXPECT_EQ(rules.rule_id, 0u);
  v.waveform_coding.waveform_coding_is_oscillating = false;
  v.signal_has_changed = false;
  v.bit_size_best = 10;
  EXPECT_EQ(rules.evaluate(), Status::success);
  EXPECT_EQ(rules.rule_id, 1u);
  EXPECT_STREQ(status_text(Status::failed), "failed");
  EXPECT_STREQ(status_text(static_cast<Status>(7)), "?");
}

}  // namespace comp_zu_encoder_agent_agent_test
}  // namespace vimo::zu::encoder::agent
