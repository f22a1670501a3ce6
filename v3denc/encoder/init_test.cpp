/*
 * Exercises the step from a metadata block to encode plans in two stages: the rate check, which
 * settles rates and block sizes inside the block, and the run that reads the block afterwards and
 * fills a result. Helpers build encodes from a sample document, and run_init chains the two stages
 * as the tests need them. Messages sent on the way land in an Inbox, so a test can compare the
 * exact text as well as the return code. Stream-switch data comes from a fixed source instead of a
 * random one, which makes the expected values reproducible.
 */
#include "v3denc/encoder/init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/stream_switch_sequence.h"

namespace vimo::v3denc::v1::encoder {
namespace v3denc_encoder_init_test {

using ::vimo::vpm::v1::testing::DocumentBuilder;
using ::vimo::vpm::v1::testing::SampleDocument;

// Collects the messages sent through its connection as pairs of return code and text; a message
// without a code is stored as 0, one without text as an empty string. The callback captures this,
// so an Inbox must stay where it was constructed: after a copy or move it would still write to the
// old object.
struct Inbox {
  std::vector<std::pair<int, std::string>> messages;
  std::shared_ptr<msg::Receiver::Connection> connection = msg::make_connection([this](auto m) {
    messages.emplace_back(m.return_code.has_value() ? static_cast<int>(m.return_code.value) : 0,
                          m.cstring.has_value() ? m.cstring.value : "");
  });
  msg::Sender sender() const { return msg::Sender(connection); }
};

// Without a rate the optional field stays unset from the zeroed struct, which makes the encode run
// at the input rate. The block size is set in either case.
vimo_vpm_v1_Encode_t vc_encode(uint32_t id, std::optional<uint32_t> rate, uint32_t block = 1024) {
  vimo_vpm_v1_Encode_t e{};
  e.id = id;
  e.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3;
  e.parameters.vcv3.block_size = DocumentBuilder::some(block);
  if (rate) e.parameters.vcv3.sample_rate = DocumentBuilder::some(*rate);
  return e;
}

// Sets neither a block size nor a programme; a test that needs a programme writes program_id
// itself.
vimo_vpm_v1_Encode_t hp_encode(uint32_t id, std::optional<uint32_t> rate = std::nullopt) {
  vimo_vpm_v1_Encode_t e{};
  e.id = id;
  e.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2;
  if (rate) e.parameters.vhpv2.sample_rate = DocumentBuilder::some(*rate);
  return e;
}

// Builds a Zu encode with a single encode group of the given coding type. Without a rate, the
// sample encode's own sample_rate setting is kept.
vimo_vpm_v1_Encode_t zu_encode(
    SampleDocument& doc, uint32_t id, uint32_t block, std::optional<uint32_t> rate,
    vimo_vpm_v1_ZuV1WaveformCodingType_t type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY) {
  // The template is the document's first encode, so this must run while the list still holds it.
  // Calls inside the braces of a new list are fine, because they are evaluated before the
  // assignment replaces the old one.
  vimo_vpm_v1_Encode_t e = doc.config.encodes.data[0];
  e.id = id;
  auto& zu = e.parameters.vzuv1;
  zu.block_size = DocumentBuilder::some(block);
  if (rate) zu.sample_rate = DocumentBuilder::some(*rate);
  vimo_vpm_v1_ZuV1EncodeGroup_t group = doc.encode_group();
  group.waveform_coding_type = type;
  zu.encode_groups = doc.b.list({group});
  return e;
}

// Copies the configuration by value, so changes to the document's top-level fields have to be made
// before this call.
vimo_vpm_v1_Block_t block_of(const vimo_vpm_v1_Config_t& config) { return {config, {}}; }

// Against a 48000 input, 24000 is a half and 12000 a quarter. 16000 is a third and 96000 is twice
// the input, and both are refused.
TEST(CheckSampleRates, EncodesRunAtTheInputRateOrAHalfOrAQuarter) {
  struct Case {
    uint32_t rate;
    int rc;
  } cases[] = {{48000, 0}, {24000, 0}, {12000, 0}, {16000, 146}, {96000, 146}};
  for (const auto& c : cases) {
    SampleDocument doc;
    doc.config.encodes = doc.b.list({vc_encode(3, c.rate)});
    auto block = block_of(doc.config);
    Inbox inbox;
    EXPECT_EQ(static_cast<int>(Init::check_sample_rates_(inbox.sender(), 48000, block, 0)), c.rc) << c.rate;
    if (c.rc == 0) {
      // An accepted rate must also be silent, not merely return success.
      EXPECT_TRUE(inbox.messages.empty());
      continue;
    }
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].second,
              "Sample rate of an encode should either be equal to the sample rate of the input audio or 1/2nd or "
              "1/4th the sample rate of the input audio (input audio sample rate = 48000; encode (ID = 3) sample "
              "rate = " +
                  std::to_string(c.rate) + ")");
  }
}

// With zu_encoder 0, a 96000 input is coded at 48000, a factor of 2, so the block shrinks with the
// rate: 2048 / 2 = 1024 samples, which lasts as long as before. The failing cases are an odd block
// (1023), an alternating block size, and 2000 / 2 = 1000 samples, which lossy coding does not
// support.
TEST(CheckSampleRates, ZuEncodesAreResampledToTheirCodingRate) {
  SampleDocument doc;
  doc.config.encodes = doc.b.list({zu_encode(doc, 4, 2048, std::nullopt)});
  auto block = block_of(doc.config);
  Inbox inbox;
  ASSERT_EQ(Init::check_sample_rates_(inbox.sender(), 96000, block, 0), VIMO_RC_OK);
  const auto& zu = block.config.encodes.data[0].parameters.vzuv1;
  EXPECT_EQ(zu.block_size.value, 1024u);
  EXPECT_EQ(zu.sample_rate.value, 48000u);

  struct Case {
    uint32_t block;
    bool alternating;
    const char* text;
  } failures[] = {
      {1023, false,
       "VimoZu encode with ID 4 needs to do internal resampling with a factor 2. A block size of 1023 is not "
       "divisible by this factor."},
      {2048, true,
       "VimoZu encode with ID 4 needs to do internal resampling, which is not allowed for an alternating "
       "block size."},
      {2000, false,
       "VimoZu encode with ID 4 will encode at sample rate 48000 and a block size of 1000 samples, and includes "
       "lossy encoding. This block size is not supported by lossy encoding at this sample rate."},
  };
  for (const auto& f : failures) {
    SampleDocument d;
    d.config.encodes = d.b.list({zu_encode(d, 4, f.block, std::nullopt)});
    d.config.encodes.data[0].parameters.vzuv1.is_block_size_alternating = f.alternating ? 1 : 0;
    auto b = block_of(d.config);
    Inbox box;
    // The three refusals share one return code, so only the message text tells which check refused
    // the block.
    EXPECT_EQ(Init::check_sample_rates_(box.sender(), 96000, b, 0), VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE);
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_EQ(box.messages[0].second, f.text);
  }
}

// The same kind of encode is checked down both roads: as a task plan, where 48000 is the ceiling,
// and with the whole encoder, where the rate has to be that of the input.
TEST(CheckSampleRates, ZuRateAboveTheCodingRateAndWholeEncoderRates) {
  SampleDocument doc;
  doc.config.encodes = doc.b.list({zu_encode(doc, 2, 2048, 96000)});
  auto block = block_of(doc.config);
  Inbox inbox;
  EXPECT_EQ(Init::check_sample_rates_(inbox.sender(), 96000, block, 0), VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].second,
            "The sample rate specified for VimoZu encode with ID 2 is set to 96000, but needs to be <= 48000Hz.");

  // The whole Zu encoder runs at the input rate, whatever the groups.
  auto whole = block_of(doc.config);
  // The encode still asks for 96000 while the input is now 48000, so the whole encoder refuses it.
  EXPECT_EQ(Init::check_sample_rates_(inbox.sender(), 48000, whole, 1), VIMO_RC_ERROR);
  SampleDocument unset;
  unset.config.encodes = unset.b.list({zu_encode(unset, 2, 2048, std::nullopt)});
  auto b = block_of(unset.config);
  ASSERT_EQ(Init::check_sample_rates_(inbox.sender(), 96000, b, 1), VIMO_RC_OK);
  // The unset rate is filled in with the input's 96000; as a task plan the encode would have been
  // brought down to 48000.
  EXPECT_EQ(b.config.encodes.data[0].parameters.vzuv1.sample_rate.value, 96000u);
}

// Outcome of one run. It holds an Inbox, so it too must be used where it was constructed.
struct Built {
  Init::Result result;
  vimo_ReturnCode_t rc = VIMO_RC_OK;
  Inbox inbox;
};

// Runs the two stages in their required order: the rate check first writes the settled rates into
// the block, then the run reads them. If the check fails the run is skipped, so rc is the first
// failure and no plans are built.
void run_init(Built& built, vimo_vpm_v1_Block_t& block, uint64_t rate, uint32_t zu_encoder = 1,
              Init::Options options = {}) {
  built.result.sender = built.inbox.sender();
  // A source installed by the test beforehand is kept; otherwise the same data is returned at
  // every draw.
  if (!built.result.stream_switch_source) built.result.stream_switch_source = [] { return StreamSwitchData{7, 11, 0}; };
  // Points at this function's own parameter, so the pointer is valid only until run_init returns.
  // Options is taken by value for that reason, and the caller's copy is left untouched.
  options.zu_encoder = &zu_encoder;
  built.rc = Init::check_sample_rates_(built.inbox.sender(), rate, block, zu_encoder);
  if (built.rc == VIMO_RC_OK) built.rc = Init::run(built.result, {&block}, rate, 24, options);
}

// The encodes go in as headphones 9, VimoCodec 6, Zu 5, VimoCodec 2, and the plans come out as 5,
// 2, 6, 9: the kind decides first, the id only within a kind.
TEST(InitRun, BuildsOnePlanPerEncodeInKindAndIdOrder) {
  SampleDocument doc;
  doc.config.encodes =
      doc.b.list({hp_encode(9, 24000), vc_encode(6, 24000), zu_encode(doc, 5, 1024, std::nullopt), vc_encode(2, {})});
  doc.config.encodes.data[0].parameters.vhpv2.program_id = DocumentBuilder::some<uint32_t>(1);
  // The headphone render's programme: bed 1 only.
  doc.program().references = doc.b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
  auto block = block_of(doc.config);
  Built built;
  run_init(built, block, 48000);
  ASSERT_EQ(built.rc, VIMO_RC_OK) << (built.inbox.messages.empty() ? "" : built.inbox.messages[0].second);

  const auto& plans = built.result.plans;
  ASSERT_EQ(plans.size(), 4u);
  EXPECT_EQ(plans[0].kind_index(), encode::Plan::kZuWhole);
  EXPECT_EQ(plans[0].id, 5u);
  EXPECT_TRUE(plans[0].delivers_data);
  EXPECT_TRUE(plans[0].reference_grid.has_value());
  EXPECT_EQ(plans[0].stream_switch, (StreamSwitchData{7, 11, 0}));
  ASSERT_EQ(plans[0].entries.size(), 2u);
  EXPECT_EQ(std::get<algo::zu::ElementIds>(*plans[0].entries.front().content).ids,
            (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The back-end's input: every source's channel under its own index.
  EXPECT_EQ(plans[0].entries.back().content->index(), algo::zu::kFloatInput);
  // One channel pair is requested for each stream of the float input, so the two lists must keep
  // the same length.
  EXPECT_EQ(plans[0].requests.channel_pairs.size(),
            std::get<algo::zu::FloatInput>(*plans[0].entries.back().content).streams.size());

  EXPECT_EQ(plans[1].kind_index(), encode::Plan::kVimoCodec);
  EXPECT_EQ(plans[1].id, 2u);
  EXPECT_EQ(plans[1].grid.sample_rate(), 48000u);  // no rate: the input rate
  EXPECT_EQ(plans[2].id, 6u);
  EXPECT_EQ(plans[2].grid.sample_rate(), 24000u);
  EXPECT_TRUE(plans[2].delivers_audio);
  EXPECT_EQ(plans[2].entries.front().content->index(), algo::zu::kSources);

  EXPECT_EQ(plans[3].kind_index(), encode::Plan::kHeadphones);
  std::pair<uint64_t, uint64_t> grid;
  ASSERT_EQ(plans[3].grid.get(grid), VIMO_RC_OK);
  // The headphone encode named no block size, so the 128 samples come from the plan builder, while
  // 24000 is the encode's own rate.
  EXPECT_EQ(grid, (std::pair<uint64_t, uint64_t>{128, 24000}));
  const auto& group = std::get<algo::zu::EncodeGroupConfig>(*plans[3].entries.front().content);
  EXPECT_EQ(group.stream_indices, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(group.pairs, (algo::zu::PairList{{0, 0}, {1, 1}}));
}

// Uses zu_encoder 0, so the Zu encode becomes a concurrent plan instead of a whole-encoder plan.
TEST(InitRun, TaskPlanZuEncodesAreConfiguredAndKeptOnlyOnSuccess) {
  {
    // The sample programme plays a switch group, which a task-plan encode
    // cannot carry: refused, and no plan is kept.
    SampleDocument doc;
    auto block = block_of(doc.config);
    Built built;
    run_init(built, block, 48000, 0);
    EXPECT_EQ(built.rc, VIMO_RC_ERROR);
    EXPECT_TRUE(built.result.plans.empty());
  }
  SampleDocument doc;
  // Lowering the count shortens the list in place and keeps its first entries. The references and
  // the group lists have to be trimmed together, and before block_of copies the configuration.
  doc.program().references.count = 2;  // bed 1 and object group 10
  doc.config.object_groups.count = 1;  // every object group is played
  doc.config.switch_groups.count = 0;
  auto block = block_of(doc.config);
  Built built;
  run_init(built, block, 48000, 0);
  EXPECT_EQ(built.rc, VIMO_RC_OK);
  ASSERT_EQ(built.result.plans.size(), 1u);
  const auto& plan = built.result.plans[0];
  EXPECT_EQ(plan.kind_index(), encode::Plan::kZuConcurrent);
  EXPECT_FALSE(plan.entries.empty());
  EXPECT_GT(plan.total_kbps, 0u);
}

// Timings are compared as durations, not as sample counts. Against 1024 samples at 48000, 2048 is
// twice as long, 512 at 24000 equally long and 512 at 48000 half as long; 1536 is one and a half
// times as long and is refused. Lossless groups keep the lossy block size check out of the way.
TEST(InitRun, ZuBlockTimingsMustBeWholeMultiples) {
  struct Case {
    uint32_t block2;
    uint32_t rate2;
    int rc;
  } cases[] = {{2048, 48000, 0}, {512, 24000, 0}, {512, 48000, 0}, {1536, 48000, 166}};
  for (const auto& c : cases) {
    SampleDocument doc;
    doc.config.encodes =
        doc.b.list({zu_encode(doc, 1, 1024, 48000, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS),
                    zu_encode(doc, 2, c.block2, c.rate2, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS)});
    auto block = block_of(doc.config);
    Built built;
    // Task plans are needed here because the 24000 case codes below the 48000 input, while the
    // whole encoder runs at the input rate.
    run_init(built, block, 48000, 0);
    if (c.rc == 0) {
      // Timing passes; the task-plan configuration then refuses the sample
      // programme's switch group.
      EXPECT_EQ(built.rc, VIMO_RC_ERROR) << c.block2;
      // The empty inbox is what separates this error from a timing refusal, which does send a
      // message.
      EXPECT_TRUE(built.inbox.messages.empty());
      continue;
    }
    EXPECT_EQ(static_cast<int>(built.rc), c.rc);
    ASSERT_EQ(built.inbox.messages.size(), 1u);
    EXPECT_EQ(built.inbox.messages[0].second,
              "Encode id: 2 has a block_size/sample_rate that is not compatible with another encode's "
              "block_size/sample rate, current: [time.Duration](sample_count:1536)(sample_rate:48000), "
              "other: [time.Duration](sample_count:1024)(sample_rate:48000)");
  }
}

// The block of encode 2 lasts two blocks of encode 1, so one step of its sequence stands for two
// steps of the shorter one: 7 (7x + 11) + 11 = 49x + 88. The expected values are derived with the
// sequence class itself.
TEST(InitRun, StreamSwitchEntriesFollowTheBlockDuration) {
  SampleDocument doc;
  doc.config.encodes = doc.b.list({zu_encode(doc, 1, 1024, 48000, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS),
                                   zu_encode(doc, 2, 2048, 48000, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS)});
  auto block = block_of(doc.config);
  Built built;
  // The whole encoder is used because a task plan would refuse the sample programme's switch
  // group, leaving no plans to inspect.
  run_init(built, block, 48000, 1);
  ASSERT_EQ(built.rc, VIMO_RC_OK);
  ASSERT_EQ(built.result.plans.size(), 2u);
  ::vimo::zu::StreamSwitchSequence s;
  ASSERT_TRUE(s.init(7, 11, 0));
  EXPECT_EQ(built.result.plans[0].stream_switch, (StreamSwitchData{7, 11, 0}));
  // Squaring changes the sequence in place, so the expectation for the second plan can only be
  // read from it after this line.
  ASSERT_TRUE(s.squared(false));
  EXPECT_EQ(built.result.plans[1].stream_switch, (StreamSwitchData{s.a, s.b, s.x}));

  // random false: no stream-switch data at all.
  SampleDocument off;
  // The field has to be set to 0 explicitly; left unset, as in the tests above, stream-switch data
  // is generated.
  off.zu().stream_switch.random = DocumentBuilder::some<vimo_bool_t>(0);
  off.zu().sample_rate = DocumentBuilder::some<uint32_t>(48000);
  auto off_block = block_of(off.config);
  Built none;
  run_init(none, off_block, 48000, 1);
  ASSERT_EQ(none.rc, VIMO_RC_OK);
  EXPECT_FALSE(none.result.plans[0].stream_switch.has_value());
}

// Encode 2 needs a squared entry, and this source keeps returning values whose squaring is
// refused, so every draw fails. Without a limit the redrawing would never end.
TEST(InitRun, RefusedSquaringsRedrawOnlyABoundedNumberOfTimes) {
  SampleDocument doc;
  doc.config.encodes = doc.b.list({zu_encode(doc, 1, 1024, 48000, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS),
                                   zu_encode(doc, 2, 2048, 48000, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS)});
  auto block = block_of(doc.config);
  Built built;
  int draws = 0;
  built.result.stream_switch_source = [&] { return ++draws, StreamSwitchData{40000, 3, 0}; };
  run_init(built, block, 48000, 1);
  EXPECT_EQ(built.rc, VIMO_RC_ERROR);
  // The first draw counts towards the limit: 64 draws in all, not 64 further ones after the first.
  EXPECT_EQ(draws, Init::kMaxStreamSwitchDraws);
  // One message reports the final failure; the refused draws before it send none.
  ASSERT_EQ(built.inbox.messages.size(), 1u);

  // A single encode needs only entry 0: no squaring, nothing refused.
  SampleDocument single;
  single.zu().sample_rate = DocumentBuilder::some<uint32_t>(48000);
  auto single_block = block_of(single.config);
  Built one;
  one.result.stream_switch_source = [] { return StreamSwitchData{40000, 3, 0}; };
  run_init(one, single_block, 48000, 1);
  EXPECT_EQ(one.rc, VIMO_RC_OK);
}

// The two headphone encodes have different ids, so it is their number that is refused. The second
// half repeats an id within one kind: encodes are collected in maps keyed by id, which can hold
// only one of the two.
TEST(InitRun, OnlyOneHeadphoneRenderAndUniqueIds) {
  SampleDocument doc;
  doc.config.encodes = doc.b.list({hp_encode(1), hp_encode(2)});
  auto block = block_of(doc.config);
  Built built;
  run_init(built, block, 48000);
  EXPECT_EQ(built.rc, VIMO_V3DENC_V1_RC_ONLY_ONE_VIMO_HP_RENDER_SUPPORTED);
  EXPECT_TRUE(built.result.plans.empty());

  SampleDocument dup;
  dup.config.encodes = dup.b.list({vc_encode(3, {}), vc_encode(3, {})});
  auto dup_block = block_of(dup.config);
  Built twice;
  run_init(twice, dup_block, 48000);
  EXPECT_EQ(twice.rc, VIMO_RC_ERROR);
}

// Calls run directly, without the rate check, a zu_encoder pointer or a stream-switch source, none
// of which a test plan needs. The sample document still has its Zu encode, yet the test plan with
// id 0 is the only one built.
TEST(InitRun, ATestDescriptionReplacesTheMetadataEncodes) {
  SampleDocument doc;
  auto block = block_of(doc.config);
  Init::Result result;
  Init::Options options;
  options.test = encode::test::Settings{true, false, 5, 480};
  ASSERT_EQ(Init::run(result, {&block}, 48000, 24, options), VIMO_RC_OK);
  ASSERT_EQ(result.plans.size(), 1u);
  EXPECT_EQ(result.plans[0].kind_index(), encode::Plan::kTest);
  EXPECT_EQ(result.plans[0].id, 0u);
  EXPECT_EQ(std::get<encode::test::Settings>(result.plans[0].kind).output_end, 480u);
}

// A relative folder is appended to the base, and no folder means the base itself, trailing slash
// included. A path that climbs out is refused even if it first goes down: a/../../b ends one level
// above the base. An absolute path is refused as well, and an empty base turns down even run1.
TEST(InitRun, ProfileFoldersStayInsideTheProfilingFolder) {
  struct Case {
    const char* base;
    const char* requested;
    std::optional<std::string> dir;
  } cases[] = {
      {"/tmp/prof", "run1", "/tmp/prof/run1"}, {"/tmp/prof/", nullptr, "/tmp/prof/"},
      {"/tmp/prof", "../etc", std::nullopt},   {"/tmp/prof", "a/../../b", std::nullopt},
      {"/tmp/prof", "/etc", std::nullopt},     {"", "run1", std::nullopt},
  };
  for (const auto& c : cases) {
    SampleDocument doc;
    // Matches the 48000 input, as the whole encoder requires.
    doc.zu().sample_rate = DocumentBuilder::some<uint32_t>(48000);
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    internal.profile = 1;
    internal.profile_dir = c.requested;
    doc.zu().internal_parameters = DocumentBuilder::some(internal);
    auto block = block_of(doc.config);
    Built built;
    Init::Options options;
    options.profiling_dir = c.base;
    run_init(built, block, 48000, 1, options);
    // A refused folder does not fail the encode: the plan is built without a profile folder and a
    // single message reports it.
    ASSERT_EQ(built.rc, VIMO_RC_OK);
    EXPECT_EQ(built.result.plans[0].profile_dir, c.dir) << c.base << " " << (c.requested ? c.requested : "");
    EXPECT_EQ(built.inbox.messages.size(), c.dir ? 0u : 1u);
  }
}

}  // namespace v3denc_encoder_init_test
}  // namespace vimo::v3denc::v1::encoder
