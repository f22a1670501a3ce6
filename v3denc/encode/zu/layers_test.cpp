/*
 * Checks how streams are spread over the layers for channel beds, object groups and ambisonic
 * beds. Each test builds a small configuration, runs split_into_layers on it and compares whole
 * lists, so the order within a layer counts too.
 */
#include "v3denc/encode/zu/layers.h"

#include <gtest/gtest.h>

#include "v3denc/encode/zu/testing/config_builder.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_layers_test {

using testing::ConfigBuilder;
using Streams = std::vector<uint64_t>;

// Stream 11 is the second L record and moves to layer 1, behind the other enhancement channels.
// Cs, stream 10, comes before the object streams 20 and 21 in layer 3. Dropping the LFE removes
// stream 3 and changes nothing else, and a top of 1 loses the objects with the upper layers.
TEST(SplitIntoLayers, ChannelBedLayers) {
  ConfigBuilder b;
  // 9.1 with a second L record: L R C LFE Ls Rs HL HR HLs HRs Cs L
  const uint64_t bed = b.add_bed({0, 1, 2, 3, 4, 5, 9, 10, 13, 14, 6, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  const uint64_t group = b.add_object_group({20, 21});
  struct Case {
    bool drop_lfe;
    std::optional<uint64_t> top;
    LayerStreams layers;
  };
  const Case cases[] = {
      {false, std::nullopt, {Streams{0, 1}, Streams{2, 3, 4, 5, 11}, Streams{6, 7, 8, 9}, Streams{10, 20, 21}}},
      {true, std::nullopt, {Streams{0, 1}, Streams{2, 4, 5, 11}, Streams{6, 7, 8, 9}, Streams{10, 20, 21}}},
      {false, 1, {Streams{0, 1}, Streams{2, 3, 4, 5, 11}, Streams{}, Streams{}}},
      {false, 0, {Streams{0, 1}, Streams{}, Streams{}, Streams{}}},
  };
  for (const Case& c : cases) {
    // Fresh lists for each case, because the split appends to what is there.
    LayerStreams layers;
    const LayerElement e{ElementKind::kChannelBed, bed, 0, c.drop_lfe, {group}};
    ASSERT_TRUE(split_into_layers(e, b.config(), c.top, layers));
    EXPECT_EQ(layers, c.layers) << c.drop_lfe << " " << c.top.value_or(9);
  }
}

TEST(SplitIntoLayers, OnlyTheVariantsRecords) {
  ConfigBuilder b;
  const uint64_t bed = b.add_bed({0, 1, 2, 0, 1}, {0, 1, 2, 3, 4}, {1, 1, 1, 2, 2});
  LayerStreams layers;
  // Only streams 3 and 4 are in variant 1. The L and R records of variant 0 are skipped before
  // they count as seen, so these two still land in layer 0 and not in layer 1.
  ASSERT_TRUE(split_into_layers({ElementKind::kChannelBed, bed, 1, false, {}}, b.config(), std::nullopt, layers));
  EXPECT_EQ(layers, (LayerStreams{Streams{3, 4}, Streams{}, Streams{}, Streams{}}));
}

TEST(SplitIntoLayers, ObjectGroupsAndFailures) {
  ConfigBuilder b;
  const uint64_t bed = b.add_bed({0, 1}, {0, 1});
  const uint64_t group = b.add_object_group({5, 6});
  LayerStreams layers;
  ASSERT_TRUE(split_into_layers({ElementKind::kObjectGroup, group, 0, false, {}}, b.config(), std::nullopt, layers));
  EXPECT_EQ(layers[0], (Streams{5, 6}));
  // Never compared, since a refused split may leave streams behind.
  LayerStreams unused;
  EXPECT_FALSE(split_into_layers({ElementKind::kObjectGroup, group, 0, false, {}}, b.config(), 0, unused));
  EXPECT_FALSE(split_into_layers({ElementKind::kChannelBed, bed, 0, false, {}}, b.config(), 4, unused));
  // The bed has only variant 0.
  EXPECT_FALSE(split_into_layers({ElementKind::kChannelBed, bed, 1, false, {}}, b.config(), std::nullopt, unused));
  EXPECT_FALSE(split_into_layers({ElementKind::kChannelBed, 7, 0, false, {}}, b.config(), std::nullopt, unused));
  EXPECT_FALSE(split_into_layers({ElementKind::kAmbisonicBed, bed, 0, false, {}}, b.config(), std::nullopt, unused));
  // Object group 3 does not exist. This shows only after the bed's own channels have been
  // appended.
  EXPECT_FALSE(split_into_layers({ElementKind::kChannelBed, bed, 0, false, {3}}, b.config(), std::nullopt, unused));
}

TEST(SplitIntoLayers, AmbisonicOrders) {
  ConfigBuilder b;
  const uint64_t bed = b.add_ambisonic_bed();
  auto& amb = b.config().data.beds.data[bed].config.ambisonics;
  // Nine bits for channels 0 to 8, as a second order has 3 × 3 channels.
  amb.variants[0] = 0x1FF;  // second order
  ASSERT_TRUE(vimo::zu::schema::resize_elements16(amb.channels, 9, b.manager()));
  for (uint64_t i = 0; i < 9; ++i) {
    amb.channels.data[i].id = static_cast<vimo_ambisonics_channel_Id_t>(i);
    amb.channels.data[i].audio_stream_idx = 100 + i;
  }
  LayerStreams layers;
  ASSERT_TRUE(split_into_layers({ElementKind::kAmbisonicBed, bed, 0, false, {}}, b.config(), std::nullopt, layers));
  // The first layer takes channels 0 and 2, the second adds 1 and 3 to complete the first order,
  // and the third takes the five channels of the second order.
  EXPECT_EQ(layers, (LayerStreams{Streams{100, 102}, Streams{101, 103}, Streams{104, 105, 106, 107, 108}, Streams{}}));
}

}  // namespace v3denc_encode_zu_layers_test
}  // namespace vimo::v3denc::v1::encode::zu
