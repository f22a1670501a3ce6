/*
 * Checks which extension kinds reach the configuration in which block, and the minute count sent
 * as encoding time. The tests configure a schedule, call advance() once per block through a helper
 * and compare the tags found in the configuration. Block sizes are chosen to give many, two or one
 * block per second, and an injected clock fixes the time.
 */
#include "comp/zu/encoder/planner/extension_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_extension_schedule_test {

using namespace std::chrono;

// The encoding time is left unset, which counts as wanted, so all four kinds are present.
ExtensionSettings all_four() {
  ExtensionSettings settings;
  settings.vimo_matic = vimo_zu_user_ExtensionVimoMatic_t{2, 7};
  settings.headphones = vimo_zu_user_ExtensionVimoHeadphones_t{};
  settings.add_encoder_details = true;
  return settings;
}

vimo_zu_schema_Config_t config_of(uint32_t sample_rate, uint16_t block_size) {
  vimo_zu_schema_Config_t config{};
  config.header.sample_rate = sample_rate;
  config.header.block_size = block_size;
  return config;
}

// The kinds that go out in each of `blocks` emitted blocks.
std::vector<std::vector<uint32_t>> kinds_per_block(ExtensionSchedule& schedule, vimo_zu_schema_Config_t& config,
                                                   int blocks) {
  // Tags are copied out block by block because the next advance() overwrites the list the
  // configuration points to.
  std::vector<std::vector<uint32_t>> out;
  for (int b = 0; b < blocks; ++b) {
    schedule.advance(config);
    std::vector<uint32_t> kinds;
    for (uint64_t i = 0; i < config.header.nr_extensions; ++i) kinds.push_back(config.data.extensions.data[i].tag);
    out.push_back(kinds);
  }
  return out;
}

TEST(ExtensionSchedule, SpreadsTheKindsOverTheBlocksOfASecond) {
  auto config = config_of(48000, 1024);
  ExtensionSchedule schedule;
  ASSERT_TRUE(schedule.configure(config, true, all_four()));
  // 48000 / 1024 is 46.875, cut to 46 turns.
  EXPECT_EQ(schedule.blocks_per_second(), 46u);
  const auto kinds = kinds_per_block(schedule, config, 48);
  EXPECT_EQ(kinds[0], std::vector<uint32_t>{0});
  EXPECT_EQ(kinds[1], std::vector<uint32_t>{1});
  EXPECT_EQ(kinds[2], std::vector<uint32_t>{2});
  EXPECT_EQ(kinds[3], std::vector<uint32_t>{3});
  EXPECT_TRUE(kinds[4].empty());
  // The counter wraps after 46 blocks, so block 46 is kind 0's turn again.
  EXPECT_EQ(kinds[46], std::vector<uint32_t>{0});
  EXPECT_EQ(kinds[47], std::vector<uint32_t>{1});
  // The configuration still shows the last block, number 47, whose only entry is the headphones
  // one.
  EXPECT_EQ(config.data.extensions.data[0].vimo_headphones.room_size, 0.0f);
}

TEST(ExtensionSchedule, LongBlocksShareTheKinds) {
  struct Case {
    uint32_t rate;
    uint16_t block;
    bool spread;
    std::vector<std::vector<uint32_t>> kinds;
  };
  // The first case has 48000 / 24000 = 2 turns, so kinds pair up by even and odd. In the third,
  // 16000 / 32000 gives 0, which is raised to 1. The last has spreading off, so block size plays
  // no part.
  const std::vector<Case> cases = {
      {48000, 24000, true, {{0, 2}, {1, 3}, {0, 2}}},
      {48000, 48000, true, {{0, 1, 2, 3}, {0, 1, 2, 3}}},  // one block per second
      {16000, 32000, true, {{0, 1, 2, 3}, {0, 1, 2, 3}}},  // over a second: every block
      {48000, 1024, false, {{0, 1, 2, 3}, {0, 1, 2, 3}}},
  };
  for (const Case& c : cases) {
    auto config = config_of(c.rate, c.block);
    ExtensionSchedule schedule;
    ASSERT_TRUE(schedule.configure(config, c.spread, all_four()));
    EXPECT_EQ(kinds_per_block(schedule, config, static_cast<int>(c.kinds.size())), c.kinds) << c.rate << "/" << c.block;
  }
}

TEST(ExtensionSchedule, EncodingTimeComesFromTheInjectedClock) {
  auto config = config_of(48000, 1024);
  ExtensionSettings settings;
  WallClock clock;
  // 2023-01-02 01:30 UTC; local standard time one hour ahead.
  clock.now = [] { return system_clock::time_point(seconds(1672531200 + 86400 + 5400)); };
  clock.standard_offset = minutes(60);
  ExtensionSchedule schedule;
  ASSERT_TRUE(schedule.configure(config, true, settings, clock));
  ASSERT_EQ(schedule.list().size(), 0u);  // kind 3 waits for block 3
  const auto kinds = kinds_per_block(schedule, config, 4);
  EXPECT_EQ(kinds[3], std::vector<uint32_t>{3});
  // One day is 1440 minutes, 01:30 adds 90 and the offset adds 60, 1590 in all. Four advances
  // leave block 3's list in place, so entry 0 is the time.
  EXPECT_EQ(config.data.extensions.data[0].vimo_encoding_date_time.minutes_since_2023, 1440u + 90 + 60);
  EXPECT_EQ(minutes_since_2023(system_clock::time_point(seconds(0)), minutes(0)), 0u);

  settings.add_encoding_date_time = false;
  // Reusing the schedule shows that the earlier time extension is cleared: no kind remains, so
  // there is no cycle to count.
  ASSERT_TRUE(schedule.configure(config, true, settings, clock));
  EXPECT_EQ(schedule.blocks_per_second(), 0u);
  EXPECT_EQ(config.header.nr_extensions, 0u);
  auto zero = config_of(48000, 0);
  EXPECT_FALSE(schedule.configure(zero, true, settings, clock));
}

}  // namespace comp_zu_encoder_planner_extension_schedule_test
}  // namespace vimo::zu::encoder::planner
