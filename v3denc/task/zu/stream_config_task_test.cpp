/*
 * Checks how an encode's per-block stream configuration is put together, together with the small
 * helpers behind it: the subblock count, the minute clock, the build prefix and the extension
 * schedule. Most task tests go through ConfigFixture, which renders a base configuration, binds
 * its own ranges and updates to the ports, and drives the task block by block. A test edits the
 * document or the rendered configuration first, then calls configure, then next_block, and reads
 * the result from block_config. The codec metadata steps and the gain floor description are tested
 * directly on hand-built values, without the task.
 */
#include "v3denc/task/zu/stream_config_task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "comp/vpm/testing/document_builder.h"
#include "core/io/naft/writer.h"
#include "v3denc/task/render_zu_config.h"

namespace vimo::v3denc::v1::task::zu {
namespace v3denc_task_zu_stream_config_task_test {

using vimo::vpm::v1::testing::SampleDocument;
using Clock = std::chrono::system_clock;

// Five milliseconds at 48 kHz are 240 samples, so the ratio to round is block size / 240. For 1536
// it is 6.4, which lies 1.6 from 8 and 2.4 from 4; for 720 it is exactly 3, and the tie goes down
// to 2.
TEST(SubblockCountForDuration, NearestPowerOfTwoLowerOnATie) {
  EXPECT_EQ(::vimo::zu::subblock_count_for_duration(1024, 5, 48000), 4U);  // 4.27
  EXPECT_EQ(::vimo::zu::subblock_count_for_duration(240, 5, 48000), 1U);   // one subblock long
  EXPECT_EQ(::vimo::zu::subblock_count_for_duration(100, 5, 48000), 1U);   // shorter
  EXPECT_EQ(::vimo::zu::subblock_count_for_duration(720, 5, 48000), 2U);   // 3: a tie between 2 and 4
  EXPECT_EQ(::vimo::zu::subblock_count_for_duration(2048, 5, 48000), 8U);  // 8.53
  EXPECT_EQ(::vimo::zu::subblock_count_for_duration(4096, 5, 48000), 16U);
  EXPECT_EQ(::vimo::zu::subblock_count_for_duration(1536, 5, 48000), 8U);  // 6.4: nearer 8
}

// Local time is the host's: the tests run it at UTC.
struct UtcZone {
  // The zone is set for the whole process and stays set after the object is gone. tzset makes the
  // C library take up the new TZ value before the next local time conversion.
  UtcZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Builds a time point from calendar fields counted as people write them; std::tm wants years since
// 1900 and months from 0, hence the two subtractions. timegm reads the fields as UTC whatever TZ
// says, so the inputs don't depend on the zone under test.
Clock::time_point utc(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return Clock::from_time_t(timegm(&t));
}

TEST(MinutesSince2023, CountsWholeMinutesAndNeverWraps) {
  UtcZone utc_zone;
  EXPECT_EQ(minutes_since_2023(utc(2023, 1, 1, 0, 0)), 0U);
  EXPECT_EQ(minutes_since_2023(utc(2023, 1, 1, 0, 0, 59)), 0U);
  // Five hours give 5 * 60 = 300 minutes, and the 30 seconds are dropped.
  EXPECT_EQ(minutes_since_2023(utc(2023, 1, 1, 5, 0, 30)), 300U);
  EXPECT_EQ(minutes_since_2023(utc(2024, 1, 1, 0, 0)), 365U * 24U * 60U);
  // One minute before the start would be -1, a huge number in the unsigned result, so times before
  // 2023 have to be caught and give 0.
  EXPECT_EQ(minutes_since_2023(utc(2022, 12, 31, 23, 59)), 0U);  // before 2023
  EXPECT_EQ(minutes_since_2023(utc(1970, 1, 1, 0, 0)), 0U);
}

TEST(GitHashPrefix, FirstFourHexDigits) {
  EXPECT_EQ(git_hash_prefix("a1b2c3d"), 0xA1B2);
  EXPECT_EQ(git_hash_prefix("FFFF"), 0xFFFF);
  EXPECT_EQ(git_hash_prefix("abc"), 0);
  // Length alone is not enough: four characters that do not begin with hexadecimal digits also
  // give 0.
  EXPECT_EQ(git_hash_prefix("zz12"), 0);
  EXPECT_EQ(git_hash_prefix(nullptr), 0);
}

// One encode of the sample document's bed 1 and object group 10 at 48 kHz,
// fed block by block from the document's update queue.
struct ConfigFixture {
  // Declared first so that the zone is UTC before the other members are built.
  UtcZone utc_zone;
  SampleDocument doc;
  spec::zu::ExtractGPS built;
  // The ports are bound to the addresses of block, valid and updates, so these members are changed
  // in place and the fixture has to stay where it was constructed.
  time::Range block{0, 1024, 48000};
  time::Range valid{0, 1024, 48000};
  v1::vpm::UpdateQueue queue;
  v1::vpm::UpdateBlock updates;
  memory::Manager heap = memory::Manager::heap();
  // Held by the fixture as well as by the task. The ABR countdown and the switch sequence live
  // here, so a fresh fixture starts both anew.
  std::shared_ptr<StreamConfig::State> state = std::make_shared<StreamConfig::State>();
  StreamConfig task;
  // The number is StreamConfig::kIndex, the place of this task type among the specs; the port set
  // has to be made for the same type.
  PortSet ports{ports_of(32)};

  explicit ConfigFixture(uint32_t block_size = 1024) {
    block.stop = valid.stop = block_size;
    RenderIndices indices;
    std::map<uint64_t, std::optional<uint64_t>> streams;
    // Channel c takes stream c, for eight channels.
    for (uint64_t c = 0; c < 8; ++c) streams[c] = c;
    EXPECT_EQ(render_zu_config(built, indices, block_size, 48000, doc.config, {1, {{1, std::nullopt}}, {10}}, streams),
              VIMO_RC_OK);
    EXPECT_EQ(built.config.set_bit_depth(24), VIMO_RC_OK);
    EXPECT_EQ(built.config.complete(), VIMO_RC_OK);
    EXPECT_EQ(queue.initialize(doc.config), VIMO_RC_OK);
    task.state = state;
    // Both ranges have the same data type, so only the order of binding tells them apart: the
    // block's range first, the valid range second.
    EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&block));
    EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&valid));
    EXPECT_TRUE(ports.find(DataType::VpmUpdates)->bind(&updates));
  }
  // Describes the encode the constructor rendered, so block_size has to be the one given there. It
  // takes built.config as it is at the time of the call, and points to the document; edits to
  // either therefore belong before configure.
  spec::zu::Config spec(uint32_t block_size = 1024) const {
    spec::zu::Config c;
    c.config = built.config;
    c.metadata = &doc.config;
    c.maps = built.maps;
    c.encode_id = 1;
    c.block_size = block_size;
    c.sample_rate = 48000;
    // A fixed clock makes the encoding time predictable: 05:00 on 1 January 2023 is minute 300.
    c.clock = [] { return utc(2023, 1, 1, 5, 0); };
    return c;
  }
  // Runs one block through a task that is already configured. Start and lengths are in samples,
  // and a valid_length below length stands for a last block that is only partly filled. The queue
  // is served even without updates, because the task reads the block's metadata from what
  // extract_block leaves in updates.
  vimo_ReturnCode_t next_block(int64_t start, int64_t length, int64_t valid_length) {
    block = {start, start + length, 48000};
    valid = {start, start + valid_length, 48000};
    EXPECT_EQ(queue.push(std::vector<vimo_vpm_v1_Update_t>{}, block), VIMO_RC_OK);
    EXPECT_EQ(queue.extract_block(updates, block, heap), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    const auto rc = task.append_jobs(jobs, ports);
    // The configuration is finished when append_jobs returns; nothing is left for a worker to run.
    EXPECT_TRUE(jobs.empty());
    return rc;
  }
  const vimo_zu_schema_ConfigHeader_t& header() const { return task.block_config().config.header; }
  // Gives the extension tags in stream order and checks on the way that the header's count agrees
  // with the list, as the two are separate fields.
  std::vector<uint32_t> extension_kinds() const {
    std::vector<uint32_t> kinds;
    for (const auto& e : task.block_config().config.data.extensions) kinds.push_back(e.tag);
    EXPECT_EQ(kinds.size(), header().nr_extensions);
    return kinds;
  }
};

TEST(ZuConfig, BuildsEveryBlockFromTheBaseWithItsMetadataAndExtensions) {
  ConfigFixture f;
  ASSERT_EQ(f.task.configure(f.spec(), f.ports), VIMO_RC_OK) << f.task.failure();
  EXPECT_EQ(f.task.metadata_subblocks(), 4U);
  // 46 blocks a second: kinds 2 and 3 (the document has no kinds 0 and 1)
  // in blocks 2 and 3 of every 46.
  for (int64_t b = 0; b < 50; ++b) {
    ASSERT_EQ(f.next_block(b * 1024, 1024, 1024), VIMO_RC_OK) << b << " " << f.task.failure();
    const std::vector<uint32_t> kinds = f.extension_kinds();
    // 48000 / 1024 is 46.875, cut to 46 blocks a second. Fifty blocks therefore pass phases 2 and
    // 3 twice, at blocks 2 and 3 and again at 48 and 49, which shows that the extensions return
    // and that those of an earlier block do not linger.
    const int64_t phase = b % 46;
    if (phase == 2) {
      EXPECT_EQ(kinds, (std::vector<uint32_t>{VIMO_ZU_USER_EXTENSION_VimoEncoderVersion})) << b;
      const auto& v = f.task.block_config().config.data.extensions.data[0].vimo_encoder_version;
      EXPECT_EQ(v.major, 2);
      EXPECT_EQ(v.minor, 0);
      EXPECT_EQ(v.patch, 15);
    } else if (phase == 3) {
      EXPECT_EQ(kinds, (std::vector<uint32_t>{VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime})) << b;
      EXPECT_EQ(f.task.block_config().config.data.extensions.data[0].vimo_encoding_date_time.minutes_since_2023, 300U);
    } else {
      EXPECT_TRUE(kinds.empty()) << b;
    }
    // The output is rebuilt from the base for each block, so its range has to follow the block
    // just run.
    EXPECT_EQ(f.task.block_config().time_range, f.block);
    EXPECT_FALSE(f.header().truncated_block_size.has_value());
    EXPECT_FALSE(f.header().stream_switch.has_value());
    EXPECT_EQ(f.header().nr_subblocks, 1U);  // a block without updates of its own needs one
  }
  // The block configuration is written as it stands.
  binary::BitWriter bits;
  EXPECT_EQ(f.task.block_config().serialize(bits), VIMO_RC_OK);
}

TEST(ExtensionDue, OnceASecondInTheFirstFourBlocks) {
  struct Case {
    uint64_t bps;
    int64_t block;
    std::vector<uint64_t> kinds;
  };
  // The cases fit one rule: kind k is due when the block's place in its second equals k modulo the
  // blocks per second. With 3 a second, block 3 is at place 0 and takes kinds 0 and 3. Block -46
  // is at place 0 too; turned into an unsigned number before the division it would land at place 6
  // and carry nothing.
  for (const Case& c : std::vector<Case>{{46, 0, {0}},
                                         {46, 3, {3}},
                                         {46, 4, {}},
                                         {46, 46, {0}},
                                         {46, 49, {3}},
                                         {46, -46, {0}},
                                         {2, 0, {0, 2}},
                                         {2, 1, {1, 3}},
                                         {2, 7, {1, 3}},
                                         {1, 5, {0, 1, 2, 3}},
                                         {3, 2, {2}},
                                         {3, 3, {0, 3}}}) {
    std::vector<uint64_t> kinds;
    for (uint64_t k = 0; k < 4; ++k)
      if (extension_due(k, c.block, c.bps)) kinds.push_back(k);
    EXPECT_EQ(kinds, c.kinds) << c.bps << " " << c.block;
  }
  // Zero blocks a second must answer false before any division by it.
  EXPECT_FALSE(extension_due(0, 0, 0));
}

// Names travel with a text-size width that holds the longest kept name;
// an encode's own width too narrow for a name is widened, as every block
// would fail to write otherwise. Each element keeps at most the encode's
// name count (one by default).
TEST(ZuConfig, NamesTravelWithAWidthThatHoldsThem) {
  static char longer[] = "Surround bed";  // 12 characters: 4 bits
  static char shorter[] = "Bed";
  static vimo_zu_schema_Name_t names[2] = {{{'e', 'n', 'g'}, {1, 1, {12, longer}}},
                                           {{'d', 'e', 'u'}, {1, 1, {3, shorter}}}};
  // By default one name is kept, the 12-character one, and 4 bits hold lengths up to 15. The
  // option {2, 2} asks for two names and 2 bits, which end at 3, so the width rises to 4; {2, 6}
  // is already wide enough and stays at 6.
  struct Case {
    std::optional<vimo_vpm_v1_ZuV1InternalNamesParameters_t> option;
    uint32_t width;
    uint64_t kept;
  } cases[] = {{std::nullopt, 4, 1},
               {vimo_vpm_v1_ZuV1InternalNamesParameters_t{2, 2}, 4, 2},
               {vimo_vpm_v1_ZuV1InternalNamesParameters_t{2, 6}, 6, 2}};
  for (const auto& c : cases) {
    ConfigFixture f;
    ASSERT_GT(f.built.config.config.data.beds.count, 0U);
    // Done before spec() takes the configuration. The name arrays are static, so the pointers
    // placed here outlive every fixture of the loop.
    f.built.config.config.data.beds.data[0].names = {2, names};
    if (c.option) {
      vimo_vpm_v1_ZuV1InternalParameters_t internal{};
      internal.names = vimo::vpm::v1::testing::DocumentBuilder::some(*c.option);
      f.doc.zu().internal_parameters = vimo::vpm::v1::testing::DocumentBuilder::some(internal);
    }
    ASSERT_EQ(f.task.configure(f.spec(), f.ports), VIMO_RC_OK) << f.task.failure();
    ASSERT_EQ(f.next_block(0, 1024, 1024), VIMO_RC_OK) << f.task.failure();
    const auto& config = f.task.block_config().config;
    EXPECT_EQ(config.header.txt_size_bw, c.width);
    EXPECT_EQ(config.data.beds.data[0].names.count, c.kept);
    binary::BitWriter bits;
    EXPECT_EQ(f.task.block_config().serialize(bits), VIMO_RC_OK);
  }
}

TEST(ZuConfig, InternalParametersTurnExtensionsOff) {
  ConfigFixture f;
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  // Turns off kind 2, the encoder version, so block 2 is expected to be empty. The VimoMatic
  // settings added below bring in kind 0, which the sample document lacks.
  internal.add_encoder_details_to_vimo_extension = vimo::vpm::v1::testing::DocumentBuilder::some<vimo_bool_t>(0);
  f.doc.zu().internal_parameters = vimo::vpm::v1::testing::DocumentBuilder::some(internal);
  f.doc.config.vimo_matic = vimo::vpm::v1::testing::DocumentBuilder::some(vimo_vpm_v1_VimoMatic_t{3, 7});
  ASSERT_EQ(f.task.configure(f.spec(), f.ports), VIMO_RC_OK) << f.task.failure();
  std::vector<std::vector<uint32_t>> kinds;
  for (int64_t b = 0; b < 4; ++b) {
    ASSERT_EQ(f.next_block(b * 1024, 1024, 1024), VIMO_RC_OK) << f.task.failure();
    kinds.push_back(f.extension_kinds());
  }
  EXPECT_EQ(kinds, (std::vector<std::vector<uint32_t>>{
                       {VIMO_ZU_USER_EXTENSION_VimoMatic}, {}, {}, {VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime}}));
  // The jump from block 3 to block 46 shows that the schedule follows the block's position in
  // time. This is the fifth call, and a plain count of calls would give place 4, where no
  // extension is due.
  ASSERT_EQ(f.next_block(46 * 1024, 1024, 1024), VIMO_RC_OK);
  ASSERT_EQ(f.extension_kinds().size(), 1U);
  EXPECT_EQ(f.task.block_config().config.data.extensions.data[0].vimo_matic.strength, 7);
}

TEST(ZuConfig, TruncationAbrAndStreamSwitch) {
  ConfigFixture f;
  auto c = f.spec();
  // Period 3 makes one block in three an ordinary one, beginning with the first, and marks the two
  // after it as supplemental.
  c.abr_period = 3;
  // Multiplier 3, increment 5 and first value 7. The first block sends 7 itself and the sequence
  // steps afterwards: 3 * 7 + 5 = 26, then 3 * 26 + 5 = 83.
  c.stream_switch = {3, 5, 7, true};
  ASSERT_EQ(f.task.configure(c, f.ports), VIMO_RC_OK) << f.task.failure();
  std::vector<int> supplemental;
  std::vector<uint16_t> switches;
  for (int64_t b = 0; b < 6; ++b) {
    ASSERT_EQ(f.next_block(b * 1024, 1024, 1024), VIMO_RC_OK) << f.task.failure();
    supplemental.push_back(f.header().is_supplemental_abr_block);
    ASSERT_TRUE(f.header().stream_switch.has_value());
    switches.push_back(f.header().stream_switch.value);
  }
  EXPECT_EQ(supplemental, (std::vector<int>{0, 1, 1, 0, 1, 1}));
  EXPECT_EQ(switches, (std::vector<uint16_t>{7, 26, 83, 254, 767, 2306}));  // x' = 3x + 5

  // A final block with 300 valid samples of 1024.
  ASSERT_EQ(f.next_block(6 * 1024, 1024, 300), VIMO_RC_OK);
  ASSERT_TRUE(f.header().truncated_block_size.has_value());
  EXPECT_EQ(f.header().truncated_block_size.value, 300);
  // An empty valid range leaves it unset; a later start fails.
  ASSERT_EQ(f.next_block(7 * 1024, 1024, 0), VIMO_RC_OK);
  EXPECT_FALSE(f.header().truncated_block_size.has_value());
  // Set by hand because next_block gives both ranges the same start. The updates are still pushed
  // and extracted, so the valid range, one sample late, is the only thing wrong with this block.
  f.block = {8 * 1024, 9 * 1024, 48000};
  ASSERT_EQ(f.queue.push(std::vector<vimo_vpm_v1_Update_t>{}, f.block), VIMO_RC_OK);
  ASSERT_EQ(f.queue.extract_block(f.updates, f.block, f.heap), VIMO_RC_OK);
  f.valid = {8 * 1024 + 1, 9 * 1024, 48000};
  std::vector<async::Job> jobs;
  EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR);
}

// One programme over a channel bed of L R C Ls Rs (variant 0) that nests a
// stereo variant 1.
::vimo::zu::schema::ManagedConfig two_variant_config() {
  ::vimo::zu::schema::ManagedConfig c;
  auto& data = c.config.data;
  EXPECT_TRUE(::vimo::zu::schema::resize_elements(data.beds, 1, c.manager()));
  EXPECT_TRUE(::vimo::zu::schema::resize_programs(data.programs, 1, c.manager()));
  // The header's counts are separate from the lists and have to be kept equal to their sizes.
  c.config.header.nr_beds = 1;
  c.config.header.nr_programs = 1;
  // The tag selects which kind of bed the configuration holds, so it is set before the channel bed
  // is filled.
  data.beds.data[0].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  auto& bed = data.beds.data[0].config.channels;
  EXPECT_TRUE(::vimo::zu::schema::set_variant_count(bed, 2));
  const vimo_channel_Id_t ids[5] = {VIMO_CHANNEL_ID_LEFT, VIMO_CHANNEL_ID_RIGHT, VIMO_CHANNEL_ID_CENTER,
                                    VIMO_CHANNEL_ID_LEFT_SURROUND, VIMO_CHANNEL_ID_RIGHT_SURROUND};
  for (uint64_t i = 0; i < 5; ++i) {
    vimo_zu_schema_Channel_t channel{};
    channel.id = ids[i];
    channel.audio_stream_idx = i;
    // Bit v says that the channel belongs to variant v: 3 puts left and right in both variants, 1
    // leaves the others in variant 0 only.
    channel.variant_mask = i < 2 ? 3 : 1;
    EXPECT_NE(::vimo::zu::schema::append_channel(bed, channel, c.manager()), nullptr);
    // The variant masks state the same membership the other way round, with one bit per channel
    // id. They must agree with the channels' variant_mask.
    bed.variants.data[0] |= 1u << ids[i];
    if (i < 2) bed.variants.data[1] |= 1u << ids[i];
  }
  return c;
}

TEST(ZuConfig, CodecMetadataSetsDownmixGainsNativeContentAndPreset) {
  vimo_codec_v3_MetadataUnitBlock_t block{};
  block.native_content = 1;
  block.secondary_downmix_gains.valid = 1;
  block.secondary_downmix_gains.value.gains[VIMO_CHANNEL_ID_LEFT] = {0, -3.0F};
  block.secondary_downmix_gains.value.gains[VIMO_CHANNEL_ID_RIGHT] = {1, 0.0F};
  // The centre is not in the stereo variant, so this gain must leave no trace in the result.
  block.secondary_downmix_gains.value.gains[VIMO_CHANNEL_ID_CENTER] = {0, -6.0F};
  block.preset_strength = {1, {4, 9}};
  {
    auto c = two_variant_config();
    ASSERT_TRUE(apply_codec_metadata(block, c));
    const auto& channels = c.channel_bed(0)->channels;
    // The stereo variant's channels carry the gains; the others none.
    ASSERT_TRUE(channels.data[0].downmix.has_value());
    EXPECT_TRUE(channels.data[0].downmix.value.secondary_gain.has_value());
    // Gains come in decibels and are stored in tenths of one: -3.0 becomes -30.
    EXPECT_EQ(channels.data[0].downmix.value.secondary_gain.value.value_in_cB, -30);
    EXPECT_FALSE(channels.data[0].downmix.value.primary_gain.has_value());
    ASSERT_TRUE(channels.data[1].downmix.has_value());
    EXPECT_NE(channels.data[1].downmix.value.secondary_gain.value.is_mute, 0);
    for (uint64_t i = 2; i < 5; ++i) EXPECT_FALSE(channels.data[i].downmix.has_value()) << i;
    EXPECT_EQ(c.config.data.programs.data[0].is_native_content, 1);
    ASSERT_EQ(c.config.data.extensions.count, 1U);
    EXPECT_EQ(c.config.header.nr_extensions, 1U);
    EXPECT_EQ(c.config.data.extensions.data[0].tag, VIMO_ZU_USER_EXTENSION_VimoMatic);
    EXPECT_EQ(c.config.data.extensions.data[0].vimo_matic.preset, 4);
    EXPECT_EQ(c.config.data.extensions.data[0].vimo_matic.strength, 9);
    // A VimoMatic extension already there takes the settings.
    block.preset_strength.value = {2, 3};
    ASSERT_TRUE(apply_codec_metadata(block, c));
    // The second call works on the same configuration, so a count of 1 shows that the extension
    // was updated in place and not added again.
    ASSERT_EQ(c.config.data.extensions.count, 1U);
    EXPECT_EQ(c.config.data.extensions.data[0].vimo_matic.preset, 2);
    EXPECT_EQ(c.config.data.extensions.data[0].vimo_matic.strength, 3);
  }
  {
    // Layouts that do not nest: the gains step fails and nothing after it
    // runs.
    auto c = two_variant_config();
    // The top channel is not in variant 0, so variant 1 is no longer a subset of it.
    c.channel_bed(0)->variants.data[1] = 1u << VIMO_CHANNEL_ID_TOP;
    EXPECT_FALSE(apply_codec_metadata(block, c));
    EXPECT_EQ(c.config.data.programs.data[0].is_native_content, 0);
    EXPECT_EQ(c.config.data.extensions.count, 0U);
  }
  {
    // Without downmix gains the bed is not looked at; two programmes stop
    // the programme step before the preset.
    auto c = two_variant_config();
    // Three variants would stop the gains step if it ran, so the success below shows that it is
    // skipped when the block carries no gains.
    EXPECT_TRUE(::vimo::zu::schema::set_variant_count(*c.channel_bed(0), 3));
    auto without = block;
    without.secondary_downmix_gains.valid = 0;
    ASSERT_TRUE(apply_codec_metadata(without, c));
    EXPECT_EQ(c.config.data.programs.data[0].is_native_content, 1);
    ASSERT_TRUE(::vimo::zu::schema::resize_programs(c.config.data.programs, 2, c.manager()));
    c.config.header.nr_programs = 2;
    auto c2 = c;
    // The successful call above left a VimoMatic extension behind. Clearing it in the copy lets
    // the final count of 0 show that the preset step was not reached.
    c2.config.data.extensions = {};
    EXPECT_FALSE(apply_codec_metadata(without, c2));
    EXPECT_EQ(c2.config.data.extensions.count, 0U);
  }
}

// The task takes the unit metadata from an optional Any input: a block's
// failing step does not fail the block.
TEST(ZuConfig, BoundCodecMetadataReachesEveryBlock) {
  ConfigFixture f;
  vimo_codec_v3_MetadataUnitBlock_t block{};
  block.native_content = 1;
  block.preset_strength = {1, {5, 6}};
  AnyValue any = AnyValue::of(block);
  // Bound before configure, which is handed the ports and finds the optional input there.
  ASSERT_TRUE(f.ports.find(DataType::Any)->bind(&any));
  ASSERT_EQ(f.task.configure(f.spec(), f.ports), VIMO_RC_OK) << f.task.failure();
  ASSERT_EQ(f.next_block(0, 1024, 1024), VIMO_RC_OK);
  const auto& data = f.task.block_config().config.data;
  ASSERT_EQ(data.programs.count, 1U);
  EXPECT_EQ(data.programs.data[0].is_native_content, 1);
  // The sample document has no VimoMatic settings of its own, so the extension in this block comes
  // from the unit metadata.
  ASSERT_EQ(data.extensions.count, 1U);
  EXPECT_EQ(data.extensions.data[0].vimo_matic.preset, 5);
  // Downmix gains for a bed without two variants: the block still goes out.
  block.secondary_downmix_gains.valid = 1;
  ASSERT_EQ(f.next_block(1024, 1024, 1024), VIMO_RC_OK);
}

TEST(ZuConfig, ConfigureRefusals) {
  {
    ConfigFixture f;
    auto c = f.spec();
    // With a multiplier of 0 each step would give 0 * x + 5, so the value would stay at 5 after
    // the first block and no longer change.
    c.stream_switch = {0, 5, 7, true};  // a = 0
    EXPECT_EQ(f.task.configure(c, f.ports), VIMO_RC_ERROR);
  }
  {
    ConfigFixture f;
    auto c = f.spec();
    c.encode_id = 9;
    EXPECT_EQ(f.task.configure(c, f.ports), VIMO_RC_ERROR);
  }
  {
    ConfigFixture f;
    auto c = f.spec();
    c.metadata = nullptr;
    EXPECT_EQ(f.task.configure(c, f.ports), VIMO_RC_ERROR);
  }
  {
    ConfigFixture f;
    auto c = f.spec();
    // The configuration and the ranges were made at 48000, so the rate in the spec contradicts
    // them.
    c.sample_rate = 44100;
    EXPECT_EQ(f.task.configure(c, f.ports), VIMO_RC_ERROR);
  }
  {
    ConfigFixture f;
    // A port set with the block's range but no valid range: configure needs both, even though they
    // share a type.
    PortSet one_range(ports_of(32));
    ASSERT_TRUE(one_range.find(DataType::TimeRange)->bind(&f.block));
    ASSERT_TRUE(one_range.find(DataType::VpmUpdates)->bind(&f.updates));
    EXPECT_EQ(f.task.configure(f.spec(), one_range), VIMO_RC_ERROR);
  }
}

// The floors print as the three bed-variant lists by name, then one
// "Program" node per programme.
TEST(ZuConfig, GainFloorsDescription) {
  ::vimo::vpm::v1::model::FloorLists clamps;
  clamps.sasc_beds_dmx_gains = {{0, 1}};
  // Each pair is a bed index and a variant index. A programme below holds two plain index lists,
  // beds first and object groups second, which print as (position:index).
  clamps.channel_gains = {{0, 1}, {2, 0}};
  clamps.programs = {{{2}, {0, 3}}};
  // Filled in although the expected text has no line for it: the description covers the bed
  // variants and the programmes' references only.
  clamps.object_groups = {3};
  std::ostringstream out;
  {
    // The inner scope ends the writer before the text is read, so the closing brackets are in it.
    naft::Writer writer(out, true);
    Config::describe_gps_clamp(clamps, writer.root);
  }
  // An empty list still prints its name and size 0, but opens no braces.
  EXPECT_EQ(out.str(),
            "[GPS.Clamp]{\n"
            "  [BedVariants](name:sasc_beds_dmx_gains)(size:1){\n"
            "    [BedVariant](bed:0)(variant:1)\n"
            "  }\n"
            "  [BedVariants](name:pcc_beds_dmx_gains)(size:0)\n"
            "  [BedVariants](name:channel_gains)(size:2){\n"
            "    [BedVariant](bed:0)(variant:1)\n"
            "    [BedVariant](bed:2)(variant:0)\n"
            "  }\n"
            "  [Program]{\n"
            "    [Ixs](name:bed_ref_gains)(size:1)(0:2)\n"
            "    [Ixs](name:object_group_ref_gains)(size:2)(0:0)(1:3)\n"
            "  }\n"
            "}\n");
}

}  // namespace v3denc_task_zu_stream_config_task_test
}  // namespace vimo::v3denc::v1::task::zu
