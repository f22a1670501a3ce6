/*
 * Builds a Zu configuration piece by piece for tests: each add method appends one element to the
 * shared managed_ and returns its index. That index is the element count from before the add, so
 * the first bed gets 0 and the second gets 1. Programmes and switch groups store bed and object
 * group indices as plain numbers, which are not checked against what has been added. Failures
 * surface as gtest expectations, so the builder belongs inside a running test.
 */
#pragma once
// Small Zu configurations for the configuration steps' tests: beds with
// channels, object groups with objects, programmes with references and
// switch groups, all in one ManagedConfig.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "comp/zu/schema/managed_config.h"

namespace vimo::v3denc::v1::encode::zu::testing {

class ConfigBuilder {
 public:
  vimo_zu_schema_Config_t& config() { return managed_.config; }
  const memory::Manager& manager() const { return managed_.manager(); }

  // A channel bed whose channel i has id ids[i], stream streams[i] and
  // variant bits masks[i] (1 when not given).
  uint64_t add_bed(std::initializer_list<int32_t> ids, std::initializer_list<uint64_t> streams,
                   std::initializer_list<uint8_t> masks = {}) {
    const uint64_t b = managed_.config.data.beds.count;
    auto* bed = managed_.bed_of_kind(b, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
    EXPECT_NE(bed, nullptr);
    auto& channels = bed->config.channels;
    uint8_t largest = 1;
    for (uint8_t m : masks) largest = m > largest ? m : largest;
    // The highest mask decides the variant count: masks of 1 give one variant, while a 2 or 3
    // anywhere gives two. The count is set before the loop, which writes into the variants'
    // layouts.
    EXPECT_TRUE(vimo::zu::schema::set_variant_count(channels, largest >= 2 ? 2 : 1));
    auto id = ids.begin();
    auto stream = streams.begin();
    auto mask = masks.begin();
    // The loop is driven by ids, so streams needs at least as many values. Masks may be shorter:
    // with ids {0, 1, 2} and masks {3}, the first channel gets 3 and the others get 1.
    for (; id != ids.end(); ++id, ++stream) {
      vimo_zu_schema_Channel_t ch{};
      ch.id = static_cast<vimo_channel_Id_t>(*id);
      ch.audio_stream_idx = *stream;
      ch.variant_mask = mask != masks.end() ? *mask++ : 1;
      EXPECT_NE(vimo::zu::schema::append_channel(channels, ch, manager()), nullptr);
      for (uint64_t v = 0; v < channels.variants.count; ++v) {
        // Keeps each variant's layout in step with its channels: id 2 with mask 3 sets bit 2
        // (value 4) in both variants.
        if (ch.variant_mask & (1u << v)) channels.variants.data[v] |= 1u << *id;
      }
    }
    return b;
  }

  uint64_t add_ambisonic_bed() {
    const uint64_t b = managed_.config.data.beds.count;
    EXPECT_NE(managed_.bed_of_kind(b, VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics), nullptr);
    return b;
  }

  uint64_t add_object_group(std::initializer_list<uint64_t> streams) {
    const uint64_t g = managed_.config.data.object_groups.count;
    auto* group = managed_.object_group_at(g);
    EXPECT_NE(group, nullptr);
    EXPECT_TRUE(vimo::zu::schema::resize_elements296(group->objects, streams.size(), manager()));
    uint64_t i = 0;
    for (uint64_t s : streams) group->objects.data[i++].audio_stream_idx = s;
    return g;
  }

  uint64_t add_program(std::initializer_list<uint32_t> beds, std::initializer_list<uint32_t> groups,
                       std::initializer_list<uint32_t> switch_groups = {}) {
    const uint64_t p = managed_.config.data.programs.count;
    auto* program = managed_.program_at(p);
    EXPECT_NE(program, nullptr);
    fill(program->beds, beds);
    fill(program->object_groups, groups);
    EXPECT_TRUE(vimo::zu::schema::allocate_u32_array(program->switch_group_idxs, switch_groups.size(), manager()));
    uint64_t i = 0;
    for (uint32_t s : switch_groups) program->switch_group_idxs.data[i++] = s;
    return p;
  }

  // A switch group whose element e references beds[e] and groups[e].
  uint64_t add_switch_group(std::vector<std::vector<uint32_t>> beds, std::vector<std::vector<uint32_t>> groups) {
    auto& sgs = managed_.config.data.switch_groups;
    const uint64_t s = sgs.count;
    EXPECT_TRUE(vimo::zu::schema::resize_array(sgs, s + 1, manager()));
    // The header carries its own count of switch groups, which has to follow the array.
    managed_.config.header.nr_switch_groups = static_cast<uint32_t>(s + 1);
    auto& elements = sgs.data[s].elements;
    EXPECT_TRUE(vimo::zu::schema::resize_array(elements, beds.size(), manager()));
    // The loop runs over beds, so groups needs an entry for each element too, an empty one where
    // no object group is referenced.
    for (uint64_t e = 0; e < beds.size(); ++e) {
      fill(elements.data[e].beds, beds[e]);
      fill(elements.data[e].object_groups, groups[e]);
    }
    return s;
  }

 private:
  template <typename Ref, typename List>
  void fill(vimo::Vector<Ref>& refs, const List& idxs) {
    EXPECT_TRUE(vimo::zu::schema::resize_elements16(refs, idxs.size(), manager()));
    uint64_t i = 0;
    for (uint32_t idx : idxs) refs.data[i++].ref_idx = idx;
  }

  vimo::zu::schema::ManagedConfig managed_;
};

}  // namespace vimo::v3denc::v1::encode::zu::testing
