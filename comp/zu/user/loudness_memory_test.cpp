/*
 * Checks the loudness carry-over, mostly through a whole BlockBuilder: step feeds it one
 * configuration carrying chosen levels, level reads the resulting block, and carried repeats empty
 * configurations until a level vanishes. The builder keeps its memory from one step to the next,
 * so the order of the steps within a test matters. One test calls LoudnessMemory directly to read
 * the limits it derives.
 */
#include "comp/zu/user/loudness_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "comp/zu/user/block_builder.h"
#include "comp/zu/user/testing/sample_config.h"

namespace vimo::zu::user {
namespace comp_zu_user_loudness_memory_test {

using testing::SampleConfig;

constexpr int kShortTerm = 2;
constexpr int kMomentary = 3;
constexpr int kTruePeak = 4;

// Drives a builder with configurations of `programs` programmes at 48 kHz,
// block size 1024, and reads back what the blocks carry.
class LoudnessCarryOver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(builder.reset(memory::Manager::heap()), VIMO_RC_OK); }

  struct Given {
    int program = 0;
    vimo::Optional<LoudnessDataSet> Loudness::*set = &Loudness::programme_data_set;
    int slot = 0;
    float value = 0.0f;
  };

  // Builds one configuration; `given` levels are carried by it.
  void step(const std::vector<Given>& given = {}, int programs = 1, bool stream_switch = false) {
    // Value-initialised programmes carry no loudness, so whatever a block shows beyond `given`
    // came from the memory.
    std::vector<vimo_zu_schema_Program_t> list(programs);
    for (const Given& g : given) {
      vimo::Optional<Loudness>& loudness = list[g.program].loudness;
      loudness.valid = 1;
      loudness.value.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_EBU_R_128;
      (loudness.value.*g.set).valid = 1;
      (loudness.value.*g.set).value.levels[g.slot] = {1, g.value};
    }
    vimo_zu_schema_Config_t config{};
    config.header = sample.config.header;
    config.header.stream_switch = {stream_switch ? 1u : 0u, 7};
    config.data.programs = sample.b.list(list);
    ASSERT_EQ(builder.build(config), VIMO_RC_OK);
  }

  std::optional<float> level(int program, int slot,
                             vimo::Optional<LoudnessDataSet> Loudness::*set = &Loudness::programme_data_set) const {
    const Program& p = builder.block().programs.data[program];
    // A missing loudness, data set or level all give nullopt; a test that must tell them apart
    // reads the block itself.
    if (!p.loudness.has_value() || !(p.loudness.value.*set).has_value()) return std::nullopt;
    const vimo::Optional<float>& l = (p.loudness.value.*set).value.levels[slot];
    if (!l.has_value()) return std::nullopt;
    return l.value;
  }

  // How many configurations after the one that carried it still show the level.
  int carried(int slot, bool stream_switch = false, int limit = 40) {
    step({{0, &Loudness::programme_data_set, slot, -20.0f}}, 1, stream_switch);
    int n = 0;
    while (n < limit) {
      step({}, 1, stream_switch);
      if (!level(0, slot)) break;
      ++n;
    }
    return n;
  }

  SampleConfig sample;
  BlockBuilder builder;
};

TEST(LoudnessMemory, MaximumAgesFollowTheSampleRate) {
  LoudnessMemory memory;
  memory.records.set_manager(memory::Manager::heap());
  memory.ages.set_manager(memory::Manager::heap());
  vimo_zu_schema_Config_t config{};
  config.header.sample_rate = 48000;
  config.header.block_size = 1024;
  ASSERT_TRUE(memory.update(config));
  // At 48000 Hz these are 1.2 s (57600), 0.36 s (17280), 0.12 s (5760) and zero samples.
  const uint32_t expected[9] = {57600, 57600, 17280, 5760, 0, 57600, 57600, 57600, 57600};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(memory.max_age[k], expected[k]) << "slot " << k;
  EXPECT_EQ(memory.block_size, 1024u);
  EXPECT_EQ(memory.aging, 1);
}

TEST_F(LoudnessCarryOver, EachSlotIsCarriedWhileYoung) {
  struct Case {
    int slot;
    int configurations;  // 1.2 s worth of 1024-sample blocks at 48 kHz, and so on
  };
  // A level shows while its age is at most the maximum: 16 * 1024 = 16384 fits in 17280 and 17408
  // does not; 5 * 1024 = 5120 fits in 5760 and 6144 does not. The 40 for slot 0 is the loop limit,
  // as 57600 would last 56 blocks.
  for (const Case& c : {Case{kShortTerm, 16}, Case{kMomentary, 5}, Case{kTruePeak, 0}, Case{0, 40}}) {
    ASSERT_EQ(builder.clear(), VIMO_RC_OK);
    EXPECT_EQ(carried(c.slot), c.configurations) << "slot " << c.slot;
  }
}

TEST_F(LoudnessCarryOver, WithStreamSwitchingNothingExpires) {
  EXPECT_EQ(carried(kShortTerm, true, 40), 40);
  // This slot has a maximum of zero when aging, so its lasting here shows that the age is not
  // applied at all.
  EXPECT_EQ(carried(kTruePeak, true, 40), 40);
}

TEST_F(LoudnessCarryOver, ChangingTheSwitchingStateRestartsTheAges) {
  step({{0, &Loudness::programme_data_set, kMomentary, -18.0f}});
  for (int i = 0; i < 4; ++i) step();  // age 4096 of 5760
  step({}, 1, true);                   // ages restart, the value is kept
  // The restart is followed by aging in the same configuration, so the shown ages are 1024 to
  // 5120, five blocks. Had the age gone on from 4096, just 5120 would still fit.
  int shown = 0;
  for (int i = 0; i < 8; ++i) {
    step();  // switching ends: ages restart once more
    if (level(0, kMomentary)) ++shown;
  }
  EXPECT_EQ(shown, 5);
}

TEST_F(LoudnessCarryOver, GivenLevelsWinAndMissingDataSetsAreFilledBack) {
  step({{0, &Loudness::programme_data_set, 0, -23.0f}, {0, &Loudness::album_data_set, 0, -20.0f}});
  step({{0, &Loudness::album_data_set, 0, -21.0f}});
  EXPECT_EQ(level(0, 0, &Loudness::album_data_set), -21.0f);
  EXPECT_EQ(level(0, 0, &Loudness::programme_data_set), -23.0f);
  // Filling restores only what was once received; it adds no slot or set of its own.
  EXPECT_FALSE(level(0, 1, &Loudness::programme_data_set));
  const Loudness& loudness = builder.block().programs.data[0].loudness.value;
  EXPECT_FALSE(loudness.primary_downmix_data_set.has_value());
}

// Slot 0 arrives in every later step, so the age must be kept per level: an age per set would be
// reset each time and the momentary level would not expire.
TEST_F(LoudnessCarryOver, ALevelASetNoLongerBringsAgesWhileTheSetBringsOthers) {
  const int alone = carried(kMomentary);
  ASSERT_GT(alone, 0);
  ASSERT_EQ(builder.clear(), VIMO_RC_OK);
  step({{0, &Loudness::programme_data_set, kMomentary, -18.0f}});
  int n = 0;
  while (n < 40) {
    step({{0, &Loudness::programme_data_set, 0, -23.0f}});
    if (!level(0, kMomentary)) break;
    ++n;
  }
  EXPECT_EQ(n, alone);
  EXPECT_EQ(level(0, 0), -23.0f);
}

TEST_F(LoudnessCarryOver, ProgrammesKeepTheirOwnLevels) {
  step({{1, &Loudness::programme_data_set, 0, -16.0f}}, 2);
  step({}, 2);
  EXPECT_FALSE(level(0, 0));
  EXPECT_EQ(level(1, 0), -16.0f);
}

TEST_F(LoudnessCarryOver, AChangedProgrammeCountForgetsEverything) {
  step({{0, &Loudness::programme_data_set, 0, -16.0f}}, 1);
  step({}, 2);
  EXPECT_FALSE(level(0, 0));
  // The whole record is absent, which level cannot show.
  EXPECT_FALSE(builder.block().programs.data[0].loudness.has_value());
}

}  // namespace comp_zu_user_loudness_memory_test
}  // namespace vimo::zu::user
