/*
 * Drives the pre-processing model's search step on hand-built units and checks the LFE decimation,
 * the LFE quantiser and the SASC planning, on both served and refused input. Each fixture owns the
 * plan and context of one unit, and a test calls begin_search on them directly, without planning
 * the unit first. Results are read back from the context: PDUs from the current solution, the
 * delay line from the unit state, planners from the solution set's cache. Searching twice with the
 * same context shows what carries over from one run to the next.
 */
#include "comp/zu/encoder/model/pre_processing.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/encoder/pdu/transformation/sasc.h"
#include "comp/zu/sasc/planner.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/store_keys.h"

namespace vimo::zu::encoder::model::pre_processing {
namespace comp_zu_encoder_model_pre_processing_test {

using LfePdu = pdu::generation::lfe::PDU;

// One float unit at 48 kHz: stream 0 full band, streams 1 and 2 LFE.
struct LfeUnit {
  planner::UnitPlan plan;
  Context context;

  // The factors run parallel to the LFE streams, one each. The defaults give two streams at 160
  // and a block of 1024, which is not a multiple of 160, so the decimation phase shifts from block
  // to block.
  explicit LfeUnit(uint64_t latency, std::vector<uint64_t> factors = {160, 160}, uint64_t block = 1024) {
    plan.streams = {0};
    plan.lfe_streams = {1, 2};
    plan.lfe_factors = std::move(factors);
    plan.latency_samples = latency;
    context.block_size = block;
    context.sample_rate = 48000;
    context.input.block_size = block;
    context.input.sample_rate = 48000;
    context.input.channel_count = 3;
    context.input.bit_depth = 24;
    context.input.silent_input_allowed = true;
    // The context refers to the plan by address, so a unit must stay where it was built; a copy
    // would still point at the plan of the first.
    context.unit = &plan;
    // Built last, because it takes its streams from the input and the plan filled in above.
    context.solution_set = SolutionSet(context.input, nullptr, &plan);
  }
  float* lfe(uint64_t s) { return context.solution_set.float_signal().lfe_streams.get(s)->data(); }
  // Null unless the current solution holds exactly one LFE PDU, so a missing PDU and a duplicate
  // both fail a test.
  const LfePdu* pdu() {
    const auto& list = context.solution_set.current().lfe_pdus;
    return list.size() == 1 ? dynamic_cast<const LfePdu*>(list.front().get()) : nullptr;
  }
  using Delay = streams::details::Delayer<FloatStreams>;
  // Null until a search has stored a delay line. The state is type-erased and the cast unchecked:
  // the hashed name alone vouches for the type.
  const Delay* delayer() {
    const auto it = context.state.find(fnv1a(names::lfe_delayer));
    return it == context.state.end() ? nullptr : static_cast<const Delay*>(it->second.get());
  }
};

TEST(PreProcessingLfe, DelaysByWhatTheLatencyLeavesOverTheFilters) {
  // 1200 - 576 - 493 = 131.
  LfeUnit unit(1200);
  // Only stream 1 gets a signal. A constant makes the delay visible as a single step from 0 to
  // 0.25, written back in place into the unit's stream.
  std::fill_n(unit.lfe(1), 1024, 0.25f);
  view::View host;
  Model model(host);
  ASSERT_TRUE(model.begin_search(unit.context));
  ASSERT_NE(unit.delayer(), nullptr);
  EXPECT_EQ(unit.delayer()->delay(), 131u);
  // The first 131 samples are the delay line's silence.
  EXPECT_EQ(unit.lfe(1)[130], 0.0f);
  EXPECT_EQ(unit.lfe(1)[131], 0.25f);

  const LfePdu* pdu = unit.pdu();
  ASSERT_NE(pdu, nullptr);
  const auto& payload = pdu->payload();
  EXPECT_EQ(payload.resample_factor, 160u);
  EXPECT_FALSE(payload.non_default_resample_factor);
  EXPECT_EQ(payload.resample_offset, 0u);
  ASSERT_EQ(payload.streams.size(), 2u);
  // Outputs fall on inputs 0, 160, up to 960, which makes seven. The next would be input 1120, or
  // 1120 - 1024 = 96 in the following block.
  EXPECT_EQ(payload.streams[0].samples.size(), 7u);  // ceil(1024 / 160)
  EXPECT_EQ(std::vector<uint64_t>(pdu->stream_indices().begin(), pdu->stream_indices().end()),
            (std::vector<uint64_t>{1, 2}));

  // The next block continues the decimation phase: 1024 = 6 x 160 + 64, so
  // its first output is completed by its 96th sample; the PDU stays writable.
  unit.context.solution_set.current().lfe_pdus.clear();
  // Runs on the same context and model so that the delay line and decimation phase carry on. The
  // list was emptied first because pdu() gives null once a second PDU joins the first.
  ASSERT_TRUE(model.begin_search(unit.context));
  ASSERT_NE(unit.pdu(), nullptr);
  EXPECT_EQ(unit.pdu()->payload().resample_offset, 96u);
  EXPECT_EQ(unit.delayer()->delay(), 131u);
  view::View view;
  view.header.sample_rate = 48000;
  view.header.block_size = 1024;
  schema::BitWriter w;
  EXPECT_TRUE(const_cast<LfePdu*>(unit.pdu())->write_payload(w, view, {}));
}

TEST(PreProcessingLfe, RefusesUnitsItCannotServe) {
  struct Case {
    const char* what;
    uint64_t latency;
    std::vector<uint64_t> factors;
    bool ok;
  };
  // The filters for factor 160 take 576 + 493 = 1069 samples. A latency of 1068 would need a delay
  // of -1 and is refused, while 1069 leaves a delay of 0, which is valid. The other rows use 2000,
  // so their factors alone decide the outcome.
  const Case cases[] = {
      {"latency one short of the filters", 1068, {160, 160}, false},
      {"latency exactly the filters", 1069, {160, 160}, true},
      {"two factors in one unit", 2000, {160, 80}, false},
      {"no factor", 2000, {}, false},
      {"a factor without a decimator", 2000, {3, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh unit, view and model for each row keep delay lines and PDUs from leaking into the
    // next case.
    LfeUnit unit(c.latency, c.factors);
    view::View host;
    Model model(host);
    EXPECT_EQ(model.begin_search(unit.context), c.ok);
    EXPECT_EQ(unit.pdu() != nullptr, c.ok);
  }
}

TEST(PreProcessingLfe, NonDefaultFactorIsFlagged) {
  LfeUnit unit(2000, {80, 80});
  view::View host;
  Model model(host);
  ASSERT_TRUE(model.begin_search(unit.context));
  ASSERT_NE(unit.pdu(), nullptr);
  EXPECT_TRUE(unit.pdu()->payload().non_default_resample_factor);
  EXPECT_EQ(unit.pdu()->payload().streams[1].samples.size(), 13u);  // ceil(1024 / 80)
}

TEST(PreProcessingLfe, UnitWithoutLfePasses) {
  // A latency of 0 is far below what the filters need, so passing shows that the latency is only
  // checked when the unit has LFE streams.
  LfeUnit unit(0);
  unit.plan.lfe_streams.clear();
  unit.plan.lfe_factors.clear();
  view::View host;
  Model model(host);
  EXPECT_TRUE(model.begin_search(unit.context));
  EXPECT_TRUE(unit.context.solution_set.current().lfe_pdus.empty());
  EXPECT_TRUE(unit.context.state.empty());
}

TEST(PreProcessingModel, RefusesUnitsForStagesItLacks) {
  // The carrier codec has no stage yet; the parametric coders fail here for
  // want of a configuration.
  for (int tool = 0; tool < 3; ++tool) {
    SCOPED_TRACE(tool);
    // A latency of 2000 covers the LFE filters, so the refusal cannot come from the LFE stage.
    LfeUnit unit(2000);
    unit.plan.pcc.on = tool == 0;
    unit.plan.poc.on = tool == 1;
    unit.plan.vimo_codec.valid = tool == 2;
    view::View host;
    Model model(host);
    EXPECT_FALSE(model.begin_search(unit.context));
  }
}

TEST(PreProcessingLfe, SamplesQuantiseToSixteenBits) {
  struct Case {
    float x;
    int32_t q;
  };
  // The scale is 32768 steps: 0.5 gives 16384, and 1.0 gives 32768, which clamps to 32767. The two
  // tiny values are half a step either side of zero: -0.5 rounds up to 0 and 0.5 rounds up to 1.
  for (const Case c : {Case{0.5f, 16384},
                       {-1.0f, -32768},
                       {1.0f, 32767},
                       {0.0f, 0},
                       {-0x1p-16f, 0},
                       {0x1p-16f, 1},
                       {-3.0f, -32768},
                       {std::numeric_limits<float>::quiet_NaN(), 0}}) {
    EXPECT_EQ(quantize_lfe(c.x), c.q) << c.x;
  }
}

// A 5.1 bed in one variant (streams 0 to 5) and, as bed 1, an Ambisonics
// bed; one float unit of the 5.1 streams.
struct SascUnit {
  // The configuration points into these arrays and the context points at the configuration and
  // plan, so the unit must not be copied or moved.
  vimo_zu_schema_Channel_t channels[6] = {};
  vimo_zu_schema_Bed_t beds[2] = {};
  vimo_zu_schema_Config_t config = {};
  planner::UnitPlan plan;
  Context context;

  SascUnit() {
    for (int c = 0; c < 6; ++c) {
      channels[c].id = static_cast<vimo_channel_Id_t>(c);
      channels[c].audio_stream_idx = static_cast<uint64_t>(c);
      channels[c].variant_mask = 1;
    }
    beds[0].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    beds[0].config.channels.variants.count = 1;
    // Bits 0 to 5, one for each of the six channel ids.
    beds[0].config.channels.variants.data[0] = 0x3F;
    beds[0].config.channels.channels = {6, channels};
    // The tag is all this bed sets; its other fields stay zero.
    beds[1].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    config.header.nr_beds = 2;
    config.data.beds = {2, beds};
    // All six channels are ordinary streams and the LFE list stays empty, so no decimation runs
    // and the latency can stay unset.
    plan.streams = {0, 1, 2, 3, 4, 5};
    context.config = &config;
    context.block_size = 1024;
    context.sample_rate = 48000;
    context.input.block_size = 1024;
    context.input.sample_rate = 48000;
    context.input.channel_count = 6;
    context.input.bit_depth = 24;
    context.input.silent_input_allowed = true;
    context.unit = &plan;
    context.solution_set = SolutionSet(context.input, nullptr, &plan);
  }
};

TEST(PreProcessingSasc, PlansTheBedAndAddsItsPdu) {
  SascUnit unit;
  unit.plan.sasc_plans = {{0, 0, true, {}}};
  view::View host;
  Model model(host);
  ASSERT_TRUE(model.begin_search(unit.context));
  // The planner waits in the unit cache under the bed's key for the
  // waveform coder.
  const auto& cache = unit.context.solution_set.cache();
  const auto found = cache.find(waveform_coding::details::autoregressive::keys::sasc_scg_plan(0, 0));
  ASSERT_NE(found, cache.end());
  EXPECT_EQ(static_cast<const sasc::scg::Planner*>(found->second.get())->bed_index(), 0u);
  const auto& pdus = unit.context.solution_set.current().sasc_pdus;
  ASSERT_EQ(pdus.size(), 1u);
  const auto* pdu = dynamic_cast<const pdu::transformation::sasc::PDU*>(pdus[0].get());
  ASSERT_NE(pdu, nullptr);
  const auto& d = pdu->payload().description();
  EXPECT_EQ(d.element.tag, static_cast<uint32_t>(VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed));
  EXPECT_EQ(d.element.channel_bed.schema_idx, 0u);
  EXPECT_EQ(d.element.channel_bed.skip_lfe, 1);
  EXPECT_EQ(d.downsample_factor, 1u);
  EXPECT_EQ(d.process_scg, 1);
  // Unlike the LFE PDU, which lists the streams it carries, this one claims none.
  EXPECT_TRUE(pdu->stream_indices().empty());
  // A second search of the unit reuses the planner.
  ASSERT_TRUE(model.begin_search(unit.context));
  EXPECT_EQ(cache.find(waveform_coding::details::autoregressive::keys::sasc_scg_plan(0, 0))->second, found->second);
}

TEST(PreProcessingSasc, RefusesBedsThePlannerCannotServe) {
  struct Case {
    const char* what;
    uint64_t bed;
    bool with_config;
  };
  for (const Case& c :
       {Case{"an Ambisonics bed", 1, true}, {"a bed beyond the list", 5, true}, {"no configuration", 0, false}}) {
    SCOPED_TRACE(c.what);
    SascUnit unit;
    // Bed 0 is accepted when a configuration is present, so in this row its absence is the only
    // cause of the refusal.
    if (!c.with_config) unit.context.config = nullptr;
    unit.plan.sasc_plans = {{c.bed, 0, false, {}}};
    view::View host;
    Model model(host);
    EXPECT_FALSE(model.begin_search(unit.context));
    EXPECT_TRUE(unit.context.solution_set.current().sasc_pdus.empty());
    // A planner whose set-up failed is not kept for later searches.
    EXPECT_EQ(unit.context.solution_set.cache().count(
                  waveform_coding::details::autoregressive::keys::sasc_scg_plan(c.bed, 0)),
              0u);
  }
}

}  // namespace comp_zu_encoder_model_pre_processing_test
}  // namespace vimo::zu::encoder::model::pre_processing
