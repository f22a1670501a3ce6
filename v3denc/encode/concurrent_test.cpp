#include "v3denc/encode/concurrent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/zu/schema/managed_config.h"
#include "v3denc/encode/task_chains.h"
#include "v3denc/encode/testing/zu_document.h"
#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::encode::zu {
namespace concurrent_test {
namespace v3denc_encode_concurrent_test {

namespace sp = task::spec;
constexpr int32_t kL = 0, kR = 1, kC = 2, kLfe = 3, kLs = 4, kRs = 5;
constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;

struct Inbox {
  std::vector<vimo_v3denc_v1_parameter_Message_t> messages;
  std::vector<std::string> texts;
  std::shared_ptr<msg::Receiver::Connection> connection = msg::make_connection([this](auto m) {
    messages.push_back(m);
    texts.emplace_back(m.cstring.has_value() ? m.cstring.value : "");
  });
  msg::Sender sender() const { return msg::Sender(connection); }
};

std::string type_names(const task::Plan& plan) {
  std::string out;
  for (const auto& e : plan.entries()) out += std::string(e.spec.type_name()) + " ";
  return out;
}

const task::Plan::Entry& entry_at(const task::Plan& plan, uint64_t id) {
  for (const auto& e : plan.entries())
    if (e.id == id) return e;
  throw std::out_of_range("entry");
}

std::vector<uint64_t> producers(const task::Plan::Entry& e) {
  std::vector<uint64_t> out;
  for (const auto& in : e.inputs) out.push_back(in.producer);
  return out;
}

// The configuration of the last entry of that task type; null without one.
template <class Config>
const Config* last_spec_of(const task::Plan& plan) {
  const Config* found = nullptr;
  for (const auto& e : plan.entries())
    if (const auto* c = std::get_if<Config>(&e.spec)) found = c;
  return found;
}

struct Built {
  Inbox inbox;
  encode::testing::ZuDocument doc;
  Concurrent backend{inbox.connection};
};

TEST(ConcurrentBitRate, AUnitAboveThePublishedMaximumIsReportedAndOneEqualToItIsNot) {
  // One second: 1000 bytes are 8000 bits per second.
  const time::Range second{48000, 96000, 48000};
  EXPECT_EQ(bit_rate_warning(1000, second, 8000, 7), std::nullopt);
  EXPECT_EQ(bit_rate_warning(1000, second, 8001, 7), std::nullopt);
  EXPECT_EQ(bit_rate_warning(1000, second, 7999, 7),
            "The encoded blob's bit rate (8000bps) is larger than the reported maximum bit rate (7999bps) in the "
            "Metadata. Encode id: 7 - blob sample range: [48000, 96000[ - blob size: 1000bytes");
  // A block of 1024 samples: 6144 bytes are 2,304,000 bits per second.
  const time::Range block{0, 1024, 48000};
  EXPECT_EQ(bit_rate_warning(6144, block, 2304000, 3), std::nullopt);
  EXPECT_NE(bit_rate_warning(6145, block, 2304000, 3), std::nullopt);
}

TEST(ConcurrentPlan, StereoAndFiveOneLosslessBuildTheirChains) {
  Built b;
  b.doc.add_bed({kL, kR}, kLossless, 16);
  b.doc.add_bed({kL, kR, kC, kLfe, kLs, kRs}, kLossless);
  Plan plan;
  ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
  // The input preparation is asked for every written channel.
  EXPECT_EQ(plan.requests.channel_pairs.size(), 8u);
  b.backend.plan = plan;
  ASSERT_EQ(b.backend.build_plan(), VIMO_RC_OK);
  const auto& tasks = b.backend.task_plan();
  const std::string chain =
      "zu.awc.DetectSubblocks zu.icp.Angle zu.pca.Process zu.lpc.ComputeCoefficients zu.lpc.ComputeErrors "
      "ldc.Optimize ldc.Serialize zu.awc.lossless.CollateASG zu.awc.Serialize ";
  EXPECT_EQ(type_names(tasks),
            "time.range.Task time.range.Task time.range.Task time.range.Task input.VpmUpdates input.AudioFloat "
            "input.AudioFloat input.AudioFloat input.AudioInt input.AudioInt input.AudioInt zu.Config "
            "zu.gains.UpdateConfig zu.gains.Apply bit_depth.Reduce " +
                chain + "zu.gains.Apply bit_depth.Reduce " + chain + "zu.config.Serialize task.zu.Block ");
  const auto& slots = b.backend.slots();
  ASSERT_TRUE(slots.valid && slots.updates && slots.output && slots.ints[0]);
  EXPECT_EQ(*slots.valid, 3u);
  EXPECT_FALSE(slots.lfe);
  // Both groups read the full-rate integer input, which delivers all eight.
  const auto& ints = std::get<sp::input::AudioInt>(entry_at(tasks, *slots.ints[0]).spec);
  EXPECT_EQ(ints.stream_ixs.size(), 8u);
  EXPECT_EQ(ints.bit_depth, 24u);
  EXPECT_TRUE(std::get<sp::input::AudioFloat>(entry_at(tasks, *slots.floats[0]).spec).stream_ixs.empty());

  // The access unit: both time ranges, the configuration, its bits, then
  // the groups in their coded order.
  const auto& block = entry_at(tasks, *slots.output);
  const auto serializers = [&] {
    std::vector<uint64_t> ids;
    for (const auto& e : tasks.entries())
      if (std::string(e.spec.type_name()) == "zu.awc.Serialize") ids.push_back(e.id);
    return ids;
  }();
  ASSERT_EQ(serializers.size(), 2u);
  const uint64_t update = 12, bits = *slots.output - 1;
  EXPECT_EQ(producers(block), (std::vector<uint64_t>{0, 3, update, bits, serializers[0], serializers[1]}));
  EXPECT_EQ(block.data_type, task::DataType::DataBlob);

  // The stereo chain reads its bit-depth reduction, at prediction order 6,
  // with the stereo pair.
  const uint64_t reduce = 14;
  const auto& depth = std::get<sp::bit_depth::Reduce>(entry_at(tasks, reduce).spec);
  EXPECT_EQ(depth.bit_depths, (std::vector<std::optional<uint32_t>>{16u, 16u}));
  EXPECT_EQ(producers(entry_at(tasks, reduce + 1)), std::vector<uint64_t>{reduce});
  const auto& angle = std::get<sp::zu::icp::Angle>(entry_at(tasks, reduce + 2).spec);
  EXPECT_EQ(angle.pairs, (task::IxPairs{{0, 1}}));
  EXPECT_EQ(std::get<sp::zu::lpc::ComputeErrors>(entry_at(tasks, reduce + 5).spec).order, 6u);
  EXPECT_EQ(std::get<sp::ldc::Optimize>(entry_at(tasks, reduce + 6).spec).first_group_length, 6u);
  // At the full rate the serialiser reads no second time range.
  EXPECT_EQ(producers(entry_at(tasks, serializers[0])), (std::vector<uint64_t>{update, 0, serializers[0] - 1}));
  EXPECT_TRUE(std::get<sp::zu::awc::Serialize>(entry_at(tasks, serializers[0]).spec).is_lossless);
}

// A scalable set that splits its streams into bands takes one word length
// per stream for the whole encode: the one a source declares (16 bits for
// the stereo bed, whose bands are then filtered and coded at 16 bits), or
// the full one (the 5.1 bed, whose set merges its streams); zero low bits
// are searched block by block only where no band split follows.
TEST(ConcurrentPlan, BandSplitsKeepTheDeclaredWordLength) {
  for (const uint32_t rate : {48000u, 96000u, 192000u}) {
    SCOPED_TRACE(rate);
    Built b;
    b.doc.rate = rate;
    b.doc.scalable = true;
    b.doc.add_bed({kL, kR}, kLossless, 16);
    b.doc.add_bed({kL, kR, kC, kLfe, kLs, kRs}, kLossless);
    Plan plan;
    ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
    b.backend.plan = plan;
    ASSERT_EQ(b.backend.build_plan(), VIMO_RC_OK) << (b.inbox.texts.empty() ? "" : b.inbox.texts.back());
    std::vector<const sp::bit_depth::Reduce*> reductions;
    for (const auto& e : b.backend.task_plan().entries())
      if (const auto* r = std::get_if<sp::bit_depth::Reduce>(&e.spec)) reductions.push_back(r);
    ASSERT_EQ(reductions.size(), 2u);
    EXPECT_EQ(reductions[0]->bit_depths, (std::vector<std::optional<uint32_t>>{16u, 16u}));
    EXPECT_EQ(reductions[1]->bit_depths, std::vector<std::optional<uint32_t>>(6));
    for (const auto* r : reductions) EXPECT_EQ(r->find_wasted_bits, rate == 48000);
  }
}

TEST(ConcurrentPlan, RateStepsFollowTheCodingRate) {
  const struct {
    double rate;
    uint32_t order;
  } cases[] = {{32000, 4}, {44100, 6}, {48000, 6}, {88200, 12}, {96000, 12}, {176400, 16}, {192000, 16}, {8000, 1}};
  for (const auto& c : cases) EXPECT_EQ(rate_step_count(c.rate), c.order) << c.rate;
}

TEST(ConcurrentPlan, RefusalsAreCodesWithText) {
  {
    // Lossy and transparent groups search their rate: without a rate
    // control they cannot be coded.
    for (const auto type :
         {VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT}) {
      Built b;
      b.doc.add_bed({kL, kR}, type);
      Plan plan;
      ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
      b.backend.plan = plan;
      EXPECT_EQ(b.backend.build_plan(), VIMO_RC_OK);
      plan.bit_rate_mode = 3;
      b.backend.plan = plan;
      EXPECT_EQ(b.backend.build_plan(), VIMO_RC_UNEXPECTED_STATE);
    }
  }
  {
    Built b;
    b.doc.add_bed({kL, kR}, kLossless);
    Plan plan;
    ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
    plan.bit_rate_mode = 1;
    b.backend.plan = plan;
    EXPECT_EQ(b.backend.build_plan(), VIMO_RC_NOT_IMPLEMENTED);
    // An encode id the metadata does not hold.
    Plan unknown = plan;
    unknown.id += 1000;
    b.backend.plan = unknown;
    EXPECT_EQ(b.backend.build_plan(), VIMO_V3DENC_V1_RC_ENCODE_NOT_FOUND);
    // A plan of another kind, or none, is refused, each with its own code.
    Concurrent none;
    EXPECT_EQ(none.initialize(std::nullopt), VIMO_RC_NOT_INITIALIZED);
    EXPECT_EQ(none.build_plan(), VIMO_RC_NOT_INITIALIZED);
    Concurrent other;
    other.plan = Plan{};
    other.plan->kind = Plan::Headphones{};
    EXPECT_EQ(other.initialize(std::nullopt), VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE);
    EXPECT_EQ(other.build_plan(), VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE);
    EXPECT_NE(none.stream_description(), nullptr);
    EXPECT_EQ(none.stream_description()->vzud_box.current_stream_info.sample_rate, 0u);
    data::OutputPack out;
    EXPECT_EQ(none.deliver_output(out), VIMO_RC_NO_DATA);
    EXPECT_FALSE(out.has_blob);
  }
}

TEST(ConcurrentPlan, IdentityDescribesTheStream) {
  Built b;
  b.doc.add_bed({kL, kR}, kLossless);
  Plan plan;
  ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
  b.backend.plan = plan;
  ASSERT_EQ(b.backend.write_encoder_identity(), VIMO_RC_OK);
  const auto* d = b.backend.stream_description();
  EXPECT_STREQ(d->encoder_version.library, "vimo_zu_encoder");
  EXPECT_EQ(d->encoder_version.interface, nullptr);
  EXPECT_EQ(d->encoder_version.major, 2u);
  EXPECT_EQ(d->encoder_version.patch, 15u);
  EXPECT_EQ(d->encoder_version.beta, 0x7fffffffu);
  ASSERT_NE(d->encoder_version.build_hash, nullptr);
  EXPECT_EQ(std::string(d->encoder_version.build_hash).size(), 8u);
  const auto& info = d->vzud_box.current_stream_info;
  EXPECT_EQ(info.sample_rate, 48000u);
  EXPECT_EQ(info.block_size, 1024u);
  EXPECT_EQ(info.target_bitrate_bps, plan.total_bit_rate);
  EXPECT_EQ(d->vzud_box.maximum_stream_info.sample_rate, 0u);
  EXPECT_EQ(d->vzud_box.block.beds.count, 1u);
  EXPECT_EQ(d->vzud_box.block.programs.count, 1u);
  // The box's programmes leave kind, loudness and quality to the back-end,
  // whatever the user block says.
  auto& zu = *std::get<Plan::ZuConcurrent>(plan.kind).config;
  zu.config.data.programs.data[0].kind = {1, VIMO_ZU_USER_PROGRAM_KIND_MobileHeadphones};
  ASSERT_EQ(b.backend.write_encoder_identity(), VIMO_RC_OK);
  ASSERT_EQ(d->vzud_box.block.programs.count, 1u);
  EXPECT_EQ(d->vzud_box.block.programs.data[0].kind.valid, 0u);
  EXPECT_EQ(d->vzud_box.block.programs.data[0].loudness.valid, 0u);
  // Qualities the plan gives single elements reach the published block;
  // one for an element the block lacks is refused.
  plan.qualities[Plan::kBedQualities][0] = {1, 0, 0, 0, VIMO_ZU_USER_QUALITY_LEVEL_Perfect};
  plan.qualities[Plan::kProgramQualities][0] = {0, 0, 1, 0, VIMO_ZU_USER_QUALITY_LEVEL_High};
  b.backend.plan = plan;
  ASSERT_EQ(b.backend.write_encoder_identity(), VIMO_RC_OK);
  const auto& block = b.backend.stream_description()->vzud_box.block;
  EXPECT_EQ(block.beds.data[0].quality.lossless, 1u);
  EXPECT_EQ(block.beds.data[0].quality.quality_level, VIMO_ZU_USER_QUALITY_LEVEL_Perfect);
  EXPECT_EQ(block.programs.data[0].quality.transparent, 1u);
  EXPECT_EQ(block.programs.data[0].quality.quality_level, VIMO_ZU_USER_QUALITY_LEVEL_High);
  plan.qualities[Plan::kObjectGroupQualities][0] = {};
  b.backend.plan = plan;
  EXPECT_EQ(b.backend.write_encoder_identity(), VIMO_RC_ERROR);

  // Another kind has no identity.
  Concurrent other;
  other.plan = Plan();
  EXPECT_EQ(other.write_encoder_identity(), VIMO_RC_ERROR);
}

// A block of the rate-control grid holds one main block of the encode and
// supplemental ones for the rest of its duration; a real-time encode
// carries no loudness.
TEST(ConcurrentPlan, StreamConfigurationFollowsTheRateControlGridAndRealTime) {
  const struct {
    std::optional<time::BlockGridConfig> reference;
    int32_t real_time;
    std::optional<uint32_t> period;
    bool ignore_loudness;
  } cases[] = {
      {std::nullopt, 0, std::nullopt, false},
      {time::BlockGridConfig{1024, 48000, false, 0}, 0, 1, false},
      {time::BlockGridConfig{2048, 48000, false, 0}, 1, 2, true},
      {time::BlockGridConfig{8192, 96000, false, 0}, 2, 4, false},
  };
  for (const auto& c : cases) {
    Built b;
    b.doc.add_bed({kL, kR}, kLossless);
    Plan plan;
    ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
    if (c.reference) plan.reference_grid = time::BlockGrid(b.inbox.sender(), *c.reference);
    plan.real_time = c.real_time;
    b.backend.plan = plan;
    ASSERT_EQ(b.backend.build_plan(), VIMO_RC_OK);
    const auto* config = last_spec_of<sp::zu::Config>(b.backend.task_plan());
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->abr_period, c.period);
    EXPECT_EQ(config->ignore_loudness, c.ignore_loudness);
  }
}

// A VimoCodec carrier describes the encode's one programme: the unit
// encoder learns whether its content is native, its PDU names its streams
// by their coded index; a second programme refuses the plan.
TEST(ConcurrentPlan, VimoCodecCarrierTakesTheProgrammesNativeFlag) {
  for (const bool native : {false, true}) {
    Built b;
    b.doc.add_bed({kL, kR, kC, kLs, kRs}, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC);
    Plan plan;
    ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
    auto& zu = *std::get<Plan::ZuConcurrent>(plan.kind).config;
    ASSERT_EQ(zu.config.data.programs.count, 1u);
    zu.config.data.programs.data[0].is_native_content = native ? 1 : 0;
    b.backend.plan = plan;
    ASSERT_EQ(b.backend.build_plan(), VIMO_RC_OK);
    const auto* encode = last_spec_of<sp::vc::Encode>(b.backend.task_plan());
    ASSERT_NE(encode, nullptr);
    EXPECT_EQ(encode->native_content, native ? 1 : 0);

    // The PDU's task names the streams by their coded index.
    for (auto& [stream, coded] : plan.stream_order) coded = stream + 10;
    b.backend.plan = plan;
    ASSERT_EQ(b.backend.build_plan(), VIMO_RC_OK);
    const auto* pdu = last_spec_of<sp::vc::Serialize>(b.backend.task_plan());
    ASSERT_NE(pdu, nullptr);
    EXPECT_EQ(pdu->carrier_stream_ixs, (task::StreamIxs{10, 11}));
    EXPECT_EQ(pdu->original_stream_ixs, (task::StreamIxs{12, 13, 14}));
    ASSERT_EQ(pdu->original_channels.size(), 5u);
    EXPECT_EQ(pdu->original_channels[0].stream_ix, 10u);

    ASSERT_TRUE(::vimo::zu::schema::resize_programs(zu.config.data.programs, 2, zu.manager()));
    b.backend.plan = plan;
    EXPECT_EQ(b.backend.build_plan(), VIMO_RC_UNEXPECTED_VALUE);
  }
}

// ---- gain floors ----

using ::vimo::vpm::v1::model::BedVariant;
using ::vimo::vpm::v1::model::FloorLists;
using Pairs = std::vector<BedVariant>;

// A 5.1.4 bed coded parametrically (when `parametric_bed`); a 5.1 bed coded
// losslessly, with three objects in its group (when `objects`), coded
// parametrically against it (when `parametric_objects`).
struct FloorCase {
  bool parametric_bed = false;
  bool parametric_objects = false;
  bool scalable = false;
  std::optional<vimo_bool_t> clamp_gains;
  bool objects = false;
};

void add_groups(encode::testing::ZuDocument& doc, const FloorCase& c) {
  doc.scalable = c.scalable;
  if (c.clamp_gains) doc.internal.clamp_gains = ::vimo::vpm::v1::testing::DocumentBuilder::some(*c.clamp_gains);
  if (c.parametric_bed) {
    doc.add_bed({kL, kR, kC, kLfe, kLs, kRs, 9, 10, 13, 14}, kLossless);
    doc.groups.back().channel_coding_references = doc.b.list({doc.program_refs.back()});
  }
  if (c.parametric_objects || !c.parametric_bed) {
    doc.add_bed({kL, kR, kC, kLfe, kLs, kRs}, kLossless);
    if (c.parametric_objects || c.objects) {
      const auto objects = doc.add_object_group(3);
      doc.groups.back().references = doc.b.list({doc.program_refs[doc.program_refs.size() - 2], objects});
      if (c.parametric_objects) doc.groups.back().object_coding_references = doc.b.list({objects});
    }
  }
}

TEST(ConcurrentPlan, GroupsThatRebuildChannelsFloorTheirGains) {
  struct Expected {
    Pairs sasc, pcc, channel;
    std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> programs;
    std::vector<uint32_t> object_groups;
  };
  const struct {
    const char* name;
    FloorCase setup;
    Expected expected;
  } cases[] = {
      {"parametric bed", {true, false, false, {}}, {{}, {{0, 0}}, {{0, 0}}, {}, {}}},
      {"parametric objects", {false, true, false, {}}, {{}, {}, {{0, 0}}, {{{0}, {0}}}, {0}}},
      {"both, one group each", {true, true, false, {}}, {{}, {{0, 0}}, {{0, 0}, {1, 0}}, {{{1}, {0}}}, {0}}},
      {"scalable bed", {false, false, true, {}}, {{{0, 0}}, {}, {{0, 0}}, {}, {}}},
      {"scalable bed with objects", {false, false, true, {}, true}, {{{0, 0}}, {}, {{0, 0}}, {{{0}, {0}}}, {}}},
      {"switched on", {true, true, false, 1}, {{}, {{0, 0}}, {{0, 0}, {1, 0}}, {{{1}, {0}}}, {0}}},
      {"switched off", {true, true, false, 0}, {}},
      {"scalable, switched off", {false, false, true, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    add_groups(b.doc, c.setup);
    Plan plan;
    ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
    b.backend.plan = plan;
    ASSERT_EQ(b.backend.build_plan(), VIMO_RC_OK);
    const auto* config = last_spec_of<sp::zu::Config>(b.backend.task_plan());
    ASSERT_NE(config, nullptr);
    const FloorLists& got = config->gain_clamps;
    EXPECT_EQ(got.sasc_beds_dmx_gains, c.expected.sasc);
    EXPECT_EQ(got.pcc_beds_dmx_gains, c.expected.pcc);
    EXPECT_EQ(got.channel_gains, c.expected.channel);
    ASSERT_EQ(got.programs.size(), c.expected.programs.size());
    for (size_t p = 0; p < got.programs.size(); ++p) {
      EXPECT_EQ(got.programs[p].bed_ref_gains, c.expected.programs[p].first);
      EXPECT_EQ(got.programs[p].object_group_ref_gains, c.expected.programs[p].second);
    }
    EXPECT_EQ(got.object_groups, c.expected.object_groups);
  }
}

// Objects coded parametrically against a bed that no programme presents
// with them, or only a switch group does, cannot have their reference gains
// floored: the plan is refused, unless the encode switches the floors off.
TEST(ConcurrentPlan, ParametricObjectsOutsideEveryProgrammeAreRefused) {
  const auto hide = [](::vimo::zu::schema::ManagedConfig& zu, bool in_switch_group) {
    auto& program = zu.config.data.programs.data[0];
    if (in_switch_group) {
      auto& groups = zu.config.data.switch_groups;
      ASSERT_TRUE(::vimo::zu::schema::resize_array(groups, 1, zu.manager()));
      auto& elements = groups.data[0].elements;
      ASSERT_TRUE(::vimo::zu::schema::resize_array(elements, 1, zu.manager()));
      elements.data[0].beds = program.beds;
      elements.data[0].object_groups = program.object_groups;
      program.switch_group_idxs = {};
      ASSERT_TRUE(::vimo::zu::schema::allocate_u32_array(program.switch_group_idxs, 1, zu.manager()));
      program.switch_group_idxs.data[0] = 0;
    }
    program.beds.count = 0;
    program.object_groups.count = 0;
  };
  for (const bool in_switch_group : {false, true}) {
    for (const vimo_bool_t clamp : {1, 0}) {
      SCOPED_TRACE(in_switch_group);
      SCOPED_TRACE(clamp);
      Built b;
      add_groups(b.doc, {false, true, false, clamp});
      Plan plan;
      ASSERT_EQ(b.doc.plan(plan, b.inbox.sender()), VIMO_RC_OK);
      ASSERT_NO_FATAL_FAILURE(hide(*std::get<Plan::ZuConcurrent>(plan.kind).config, in_switch_group));
      b.backend.plan = plan;
      EXPECT_EQ(b.backend.build_plan(), clamp != 0 ? VIMO_RC_ERROR : VIMO_RC_OK);
    }
  }
}

}  // namespace v3denc_encode_concurrent_test
}  // namespace concurrent_test
}  // namespace vimo::v3denc::v1::encode::zu
