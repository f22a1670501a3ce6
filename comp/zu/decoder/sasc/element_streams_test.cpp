/*
 * Checks the stream walk over channel beds, object groups and ambisonics beds, and the rounding of
 * the down-shift. Fixture builds a small configuration whose stream indices differ between all its
 * channels and objects, so a list of indices shows exactly what was visited and in what order.
 * walk() records the visits of for_each_layer_stream as (stream, layer) pairs for comparison.
 */
#include "comp/zu/decoder/sasc/element_streams.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vimo::zu::sasc {
namespace comp_zu_decoder_sasc_element_streams_test {

// A configuration of one channel bed (bed 0), one ambisonics bed (bed 1)
// and one object group, over storage of its own.
struct Fixture {
  // The configuration points into these vectors, so they are filled completely before their
  // addresses are taken and must not grow afterwards.
  std::vector<vimo_zu_schema_Channel_t> channels;
  std::vector<vimo_zu_schema_AmbisonicsChannel_t> components;
  std::vector<vimo_zu_schema_Object_t> objects;
  std::vector<vimo_zu_schema_Bed_t> beds;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  vimo_zu_schema_Config_t config{};

  Fixture() {
    // (id, stream): L, R, C, LFE, Ls, HL and a second L.
    const std::pair<uint32_t, uint64_t> layout[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 5}, {0, 6}};
    uint32_t mask = 0;
    for (auto [id, stream] : layout) {
      vimo_zu_schema_Channel_t c{};
      c.id = static_cast<vimo_channel_Id_t>(id);
      c.audio_stream_idx = stream;
      // Bit 0 alone is set, so each channel belongs to variant 0 and to no other.
      c.variant_mask = 1;
      channels.push_back(c);
      // Ids 0 to 4 and 9 give 0x21F; the second L sets bit 0 again and leaves the mask as it was.
      mask |= 1u << id;
    }
    for (uint32_t id = 0; id < 9; ++id) {
      vimo_zu_schema_AmbisonicsChannel_t c{};
      c.id = static_cast<vimo_ambisonics_channel_Id_t>(id);
      // Ambisonics channel n sits on stream 10 + n, clear of the bed's streams 0 to 6 and the
      // objects' 7 and 8.
      c.audio_stream_idx = 10 + id;
      components.push_back(c);
    }
    for (uint64_t s : {7u, 8u}) {
      vimo_zu_schema_Object_t o{};
      o.audio_stream_idx = s;
      objects.push_back(o);
    }
    beds.resize(2);
    beds[0].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    beds[0].config.channels.variants.count = 1;
    beds[0].config.channels.variants.data[0] = mask;
    beds[0].config.channels.channels = {channels.size(), channels.data()};
    beds[1].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    // Nine bits for the nine channels with ids 0 to 8.
    beds[1].config.ambisonics.variants[0] = 0x1FF;
    beds[1].config.ambisonics.channels = {components.size(), components.data()};
    groups.resize(1);
    groups[0].objects = {objects.size(), objects.data()};
    config.header.nr_beds = 2;
    config.header.nr_object_groups = 1;
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
  }
};

// Returns the pairs seen so far even when the walk fails; callers that expect a failure look at ok
// instead.
std::vector<std::pair<uint64_t, uint32_t>> walk(const Fixture& f, const ScgElement& e, std::optional<uint32_t> layers,
                                                bool* ok = nullptr) {
  std::vector<std::pair<uint64_t, uint32_t>> out;
  const bool done = for_each_layer_stream(e, schema::Composer(&f.config), layers, [&](uint64_t s, uint32_t layer) {
    out.emplace_back(s, layer);
    return true;
  });
  if (ok != nullptr) *ok = done;
  return out;
}

TEST(SascElementStreams, ChannelBedLayers) {
  Fixture f;
  // Bed 0, variant 0, LFE kept, with object group 0 in its top layer.
  ScgElement bed{ScgElement::kChannelBed, 0, 0, 0, {0}};
  using V = std::vector<std::pair<uint64_t, uint32_t>>;
  // The second L joins only in layer 1; the height channel in layer 2; the
  // objects close layer 3.
  EXPECT_EQ(walk(f, bed, std::nullopt), (V{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {6, 1}, {5, 2}, {7, 3}, {8, 3}}));
  // The limit is inclusive: 0 still yields the core, here the first L and R.
  EXPECT_EQ(walk(f, bed, 0u), (V{{0, 0}, {1, 0}}));
  EXPECT_EQ(walk(f, bed, 1u), (V{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {6, 1}}));
  // Without the LFE.
  bed.drop_lfe = 1;
  EXPECT_EQ(walk(f, bed, 1u), (V{{0, 0}, {1, 0}, {2, 1}, {4, 1}, {6, 1}}));
  bool ok = true;
  walk(f, bed, 4u, &ok);
  EXPECT_FALSE(ok) << "four layers at most";
  // The fixture's bed has a single variant, so index 1 is already past the end.
  bed.variant = 1;
  walk(f, bed, std::nullopt, &ok);
  EXPECT_FALSE(ok) << "no such variant";
  // The element is rebuilt with variant 0 again, so the group index 3 is the only thing wrong with
  // it.
  bed = {ScgElement::kChannelBed, 0, 0, 0, {3}};
  walk(f, bed, std::nullopt, &ok);
  EXPECT_FALSE(ok) << "no such object group";
}

TEST(SascElementStreams, CollectsByKind) {
  Fixture f;
  const schema::Composer config(&f.config);
  struct Case {
    ScgElement element;
    std::optional<uint32_t> level;
    bool ok;
    std::vector<uint64_t> streams;
  };
  // The level means something different for each kind: a highest layer for the channel bed, where
  // 2 takes in the height stream 5, and a channel mask for the ambisonics bed. Bed 0 named as an
  // ambisonics bed is refused because it holds channels.
  const Case cases[] = {
      {{ScgElement::kObjectGroup, 0, 0, 0, {}}, std::nullopt, true, {7, 8}},
      {{ScgElement::kObjectGroup, 0, 0, 0, {}}, 0u, false, {}},  // a level for a group
      {{ScgElement::kChannelBed, 0, 0, 0, {}}, 2u, true, {0, 1, 2, 3, 4, 5, 6}},
      {{ScgElement::kAmbisonicsBed, 1, 0, 0, {}}, std::nullopt, true, {10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {{ScgElement::kAmbisonicsBed, 1, 0, 0, {}}, 0x7u, true, {10, 12}},  // 0x7 holds 0x5 only
      {{ScgElement::kAmbisonicsBed, 1, 0, 0, {}}, 0x3FFu, false, {}},     // beyond the bed
      {{ScgElement::kAmbisonicsBed, 0, 0, 0, {}}, std::nullopt, false, {}},
      {{3, 0, 0, 0, {}}, std::nullopt, false, {}},
  };
  for (uint64_t i = 0; i < std::size(cases); ++i) {
    decoder::context::StreamSet set;
    EXPECT_EQ(collect_element_streams(cases[i].element, config, cases[i].level, set), cases[i].ok) << i;
    // After a refusal only the return value counts; what the set then holds is not checked.
    if (cases[i].ok) {
      EXPECT_EQ(set.members(), cases[i].streams) << i;
    }
  }
}

TEST(SascElementStreams, ShiftRoundsTowardZero) {
  // Covers odd and even values of both signs. INT32_MIN shows that the bias does not overflow, as
  // it is added to negative values and moves them toward zero.
  std::vector<int32_t> x = {-3, 3, -5, 5, -4, 0, INT32_MIN};
  shift_samples_down(x.data(), x.size(), 1);
  EXPECT_EQ(x, (std::vector<int32_t>{-1, 1, -2, 2, -2, 0, INT32_MIN / 2}));
  std::vector<int32_t> y = {-5, 5, -1};
  shift_samples_down(y.data(), y.size(), 2);
  // -1 becomes (-1 + 3) >> 2 = 0, where a bare shift would stay at -1.
  EXPECT_EQ(y, (std::vector<int32_t>{-1, 1, 0}));
}

}  // namespace comp_zu_decoder_sasc_element_streams_test
}  // namespace vimo::zu::sasc
