/*
 * Feeds built carrier streams through ChannelState block by block and compares the events it
 * reports. Recorder logs each event with the number of the block being processed, so block * 32 +
 * offset gives a position in the stream. It also copies a channel header at each unit start, while
 * the detector still hands one out. The cases cover aligned and shifted units, long runs, sync
 * loss and layouts.
 */
#include "comp/codec/sync_detector.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/codec/unit_builder_for_tests.h"

namespace vimo::codec::v3::format {
namespace comp_codec_sync_detector_test {

using testing::UnitSpec;

struct Event {
  int64_t block;
  int32_t kind;
  int32_t offset;
  uint32_t length;
};

struct Recorder {
  ChannelState state;
  std::vector<Event> events;
  std::vector<ChannelHeader> headers;
  int64_t block = 0;

  Recorder() {
    // The callback keeps a pointer to this Recorder, so the object must stay where it was
    // constructed.
    state.set_callback(
        [](void* self, int32_t kind, int32_t offset, uint32_t length) {
          auto* r = static_cast<Recorder*>(self);
          r->events.push_back({r->block, kind, offset, length});
          if (kind == kUnitStart) r->headers.push_back(*r->state.channel_header(r->state.layout() & 1 ? 0 : 1));
        },
        this);
  }

  void run(const testing::CarrierStream& s, uint32_t layout, uint32_t from = 0) {
    state.set_layout(layout);
    // A tail shorter than 32 samples is not fed in; block keeps counting if run is called again.
    for (uint32_t at = from; at + 32 <= s.length; at += 32, ++block) {
      const int32_t* ch[31] = {};
      for (size_t k = 0; k < s.channels.size(); ++k) ch[s.channels[k]] = s.samples[k].data() + at;
      state.process(ch);
    }
  }
};

// The other three slots stay at 255, so build_unit counts one channel and writes no codebook or
// indices.
UnitSpec one_channel(uint32_t N, uint32_t e, int32_t channel) {
  UnitSpec u;
  u.N = N;
  u.e = e;
  u.slots[0] = channel;
  return u;
}

TEST(SyncDetector, FindsAlignedUnitsAndReportsCompletion) {
  // The two channels differ in data bits, 8 and 9, which must not prevent a start because the
  // depth code is kept per channel. Channel 0 gives 24 - 8 = 16 audio bits.
  auto s = testing::build_stream({0, 1}, {{one_channel(256, 8, 0), one_channel(256, 9, 1)}}, 0, 64);
  Recorder r;
  r.run(s, 3);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].kind, kUnitStart);
  EXPECT_EQ(r.events[0].block, 0);
  EXPECT_EQ(r.events[0].offset, 0);
  EXPECT_EQ(r.events[0].length, 256u);
  EXPECT_EQ(r.events[1].kind, kUnitComplete);
  EXPECT_EQ(r.events[1].block, 7);
  EXPECT_EQ(r.events[1].offset, 32);
  EXPECT_EQ(r.headers[0].crc, stored_crc_of(s.samples[0].data()));
  EXPECT_EQ(r.headers[0].audio_bits, 16u);
}

TEST(SyncDetector, PreambleAcrossBlocksAndLongRuns) {
  // Lead 10: the preamble straddles blocks 0 and 1; the CRC word and depth
  // code come from both.
  for (uint32_t lead : {10u, 20u, 31u}) {
    auto s = testing::build_stream({0, 1}, {{one_channel(1000, 5, 0), one_channel(1000, 5, 1)}}, lead, 64, lead);
    Recorder r;
    r.run(s, 3);
    ASSERT_GE(r.events.size(), 2u) << lead;
    EXPECT_EQ(r.events[0].kind, kUnitStart);
    // With lead 20 the clear sample after the preamble is sample 36, index 4 of block 1, so the
    // offset is 4 - 16 = -12 and 32 - 12 gives 20.
    EXPECT_EQ(r.events[0].block * 32 + r.events[0].offset, static_cast<int64_t>(lead));
    EXPECT_EQ(r.events[0].length, 1000u);
    EXPECT_EQ(r.headers[0].crc, stored_crc_of(s.samples[0].data() + lead));
    EXPECT_EQ(r.headers[0].audio_bits, 19u);
    EXPECT_EQ(r.events[1].kind, kUnitComplete);
    EXPECT_EQ(r.events[1].block * 32 + r.events[1].offset, static_cast<int64_t>(lead + 1000));
  }
  // A run of 20 set bit-0 samples: the unit starts at the 5th.
  auto s = testing::build_stream({0}, {{one_channel(256, 8, 0)}}, 40, 64);
  // The run now covers samples 36 to 55. The start is counted back from the clear sample 56, so it
  // stays at 40.
  for (uint32_t i = 36; i < 40; ++i) s.samples[0][i] |= 1;
  Recorder r;
  r.run(s, 1);
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events[0].block * 32 + r.events[0].offset, 40);
}

TEST(SyncDetector, SyncLossAndLayouts) {
  auto make = [] { return testing::build_stream({0, 1}, {{one_channel(256, 8, 0), one_channel(256, 8, 1)}}, 0, 64); };
  {
    auto s = make();
    s.samples[1][32] |= 1;  // offset 32 in one watched channel
    Recorder r;
    r.run(s, 3);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].kind, kSyncLost);
    EXPECT_EQ(r.events[1].block, 1);
    EXPECT_EQ(r.events[1].offset, 0);
  }
  {
    auto s = make();
    // The detector stores the CRC word without checking it, so changed data between sync positions
    // still ends in completion.
    s.samples[1][33] |= 1;  // not a sync position
    Recorder r;
    r.run(s, 3);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].kind, kUnitComplete);
  }
  {
    // A layout with HL watches nothing.
    auto s = make();
    Recorder r;
    r.run(s, 3 | (1u << 9));
    EXPECT_TRUE(r.events.empty());
  }
  {
    // A layout change inside a unit reports sync lost at offset 0.
    auto s = make();
    Recorder r;
    r.state.set_layout(3);
    const int32_t* ch[31] = {s.samples[0].data(), s.samples[1].data()};
    // Only one block is fed, which leaves the unit open when the layout changes.
    r.state.process(ch);
    r.state.set_layout(1);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].kind, kSyncLost);
    EXPECT_EQ(r.events[1].offset, 0);
    EXPECT_EQ(r.events[1].length, 0u);
  }
  {
    // Block-size codes below 15 or differing between channels start nothing.
    auto s = testing::build_stream({0, 1}, {{one_channel(256, 8, 0), one_channel(272, 8, 1)}}, 0, 64);
    Recorder r;
    r.run(s, 3);
    EXPECT_TRUE(r.events.empty());
  }
}

}  // namespace comp_codec_sync_detector_test
}  // namespace vimo::codec::v3::format
