#include "v3denc/encode/concurrent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "v3denc/encode/task_chains.h"
#include "v3denc/encode/testing/zu_document.h"
#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::encode::zu {
namespace concurrent_test {
namespace {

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

struct Built {
  Inbox inbox;
  encode::testing::ZuDocument doc;
  Concurrent backend{inbox.connection};
};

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
      EXPECT_EQ(b.backend.build_plan(), VIMO_RC_ERROR);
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
    // A plan of another kind, or none, is refused.
    Concurrent none;
    EXPECT_EQ(none.initialize(std::nullopt), VIMO_RC_ERROR);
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
  // Another kind has no identity.
  Concurrent other;
  other.plan = Plan();
  EXPECT_EQ(other.write_encoder_identity(), VIMO_RC_ERROR);
}

}  // namespace
}  // namespace concurrent_test
}  // namespace vimo::v3denc::v1::encode::zu
