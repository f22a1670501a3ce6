/*
 * Checks the composer against one hand-built configuration whose header and arrays disagree, so
 * that both limits of the indexed lookups are hit. Most results are compared as addresses, which
 * shows that the lookups hand out the configuration's own elements and not copies.
 */
#include "comp/zu/schema/composer.h"

#include <gtest/gtest.h>

#include <array>

namespace vimo::zu::schema {
namespace comp_zu_schema_composer_test {

// config points into the sibling arrays, so a copied fixture would still refer to the arrays of
// the one it was copied from.
struct ComposerFixture {
  std::array<vimo_zu_schema_Channel_t, 3> channels{};
  std::array<vimo_zu_schema_Bed_t, 3> beds{};
  std::array<vimo_zu_schema_Program_t, 2> programs{};
  std::array<vimo_zu_user_Extension_t, 3> extensions{};
  vimo_zu_schema_Config_t config{};

  ComposerFixture() {
    channels[0].id = VIMO_CHANNEL_ID_LEFT;
    channels[1].id = VIMO_CHANNEL_ID_RIGHT;
    // Shares its id with channel 1, so a lookup of that id has two candidates.
    channels[2].id = VIMO_CHANNEL_ID_RIGHT;
    channels[2].audio_stream_idx = 9;
    beds[0].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    beds[0].config.channels.channels = {channels.size(), channels.data()};
    beds[1].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    // Has the channel tag yet sits beyond the header count, so a null from channel_bed_at(2) comes
    // from the limit and not from the tag.
    beds[2].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    // The header claims fewer beds than the array holds, and more programs.
    config.header.nr_beds = 2;
    config.header.nr_programs = 5;
    config.data.beds = {beds.size(), beds.data()};
    config.data.programs = {programs.size(), programs.data()};
    extensions[0].tag = VIMO_ZU_USER_EXTENSION_VimoHeadphones;
    extensions[1].tag = VIMO_ZU_USER_EXTENSION_VimoMatic;
    extensions[2].tag = VIMO_ZU_USER_EXTENSION_VimoMatic;
    config.data.extensions = {extensions.size(), extensions.data()};
  }
};

TEST(ComposerAccess, IndexedAccessorsStopAtTheHeaderCountAndTheArray) {
  ComposerFixture f;
  const Composer c(&f.config);
  EXPECT_EQ(c.bed_count(), 2U);
  EXPECT_EQ(c.beds().size(), 3U);
  EXPECT_TRUE(c.beds().valid);
  EXPECT_EQ(c.bed_at(1), &f.beds[1]);
  EXPECT_EQ(c.bed_at(2), nullptr);  // in the array, beyond the header
  EXPECT_EQ(c.program_at(1), &f.programs[1]);
  EXPECT_EQ(c.program_at(2), nullptr);  // in the header, beyond the array
  EXPECT_EQ(c.program_at(UINT64_MAX), nullptr);
  // The fixture sets no object groups: the header count is 0 and the array null.
  EXPECT_EQ(c.object_group_at(0), nullptr);
  EXPECT_EQ(c.channel_bed_at(0), &f.beds[0].config.channels);
  EXPECT_EQ(c.channel_bed_at(1), nullptr);
  EXPECT_EQ(c.ambisonics_bed_at(1), &f.beds[1].config.ambisonics);
  EXPECT_EQ(c.ambisonics_bed_at(0), nullptr);
  EXPECT_EQ(c.channel_bed_at(2), nullptr);
}

TEST(ComposerAccess, ChannelLookupAndExtensions) {
  ComposerFixture f;
  EXPECT_EQ(find_channel_config(&f.beds[0], VIMO_CHANNEL_ID_RIGHT), &f.channels[1]);  // the first match
  EXPECT_EQ(find_channel_config(&f.beds[0], VIMO_CHANNEL_ID_CENTER), nullptr);
  EXPECT_EQ(find_channel_config(&f.beds[1], VIMO_CHANNEL_ID_LEFT), nullptr);  // ambisonics
  EXPECT_EQ(find_channel_config(nullptr, VIMO_CHANNEL_ID_LEFT), nullptr);
  EXPECT_EQ(Composer(&f.config).first_extension(), &f.extensions[1].vimo_matic);
  EXPECT_EQ(Composer(nullptr).first_extension(), nullptr);
  EXPECT_EQ(Composer(nullptr).bed_at(0), nullptr);
  // Cuts the list to its first entry, which has another tag, so the search finds nothing although
  // two matching entries still lie in the storage behind it.
  f.config.data.extensions.count = 1;
  EXPECT_EQ(Composer(&f.config).first_extension(), nullptr);
}

}  // namespace comp_zu_schema_composer_test
}  // namespace vimo::zu::schema
