/*
 * Fills one configuration during construction, drawing every random choice from a single seeded
 * sequence, so equal shapes and seeds give equal content. Beds come first, then object groups,
 * then programmes that refer to both by index. A running counter hands out the audio stream
 * indices and finally fixes their bit width in the header. The configuration points into lists
 * kept by the builder b, so b must live as long as config is read. Adding, removing or reordering
 * a draw changes what follows it for a given seed.
 */
#pragma once
// Test and benchmark helper: stream configurations generated from a seed and
// a shape (beds, channels, object groups, objects, subblocks, programmes),
// complete and consistent, so that every generated configuration serialises.
// Lists live in the generator's arena; tests may break fields in place.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/testing/document_builder.h"

namespace vimo::zu::schema::testing {

// The counts go both into the header and into the list lengths, which is what keeps the two in
// agreement. The default shape uses 2 * 6 + 16 = 28 audio streams.
struct ConfigShape {
  uint32_t beds = 2;
  uint32_t channels_per_bed = 6;
  uint32_t groups = 1;
  uint32_t objects_per_group = 16;
  uint32_t nr_subblocks = 4;
  uint32_t programs = 1;
  bool names = true;
};

class GeneratedConfig {
 public:
  GeneratedConfig(const ConfigShape& shape, uint64_t seed) : state_(seed) { fill(shape); }

  vimo_zu_schema_Config_t config{};
  vimo::vpm::v1::testing::DocumentBuilder b;

  uint64_t next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n = 0 it answers 0 without drawing, so the sequence does not advance.
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
  bool coin() { return (next() & 1) != 0; }
  // Keeps the top 24 bits, which a float holds exactly, so the result lies in [0, 1) and never
  // rounds up to 1.
  float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1 << 24); }

  // Copies exactly three bytes of lang, without a terminator, so lang must hold at least three.
  // The text is stored as a single part, hence both the first and the last, also without a
  // terminator.
  vimo_zu_schema_Name_t name(const char* lang, const std::string& text) {
    vimo_zu_schema_Name_t n{};
    std::memcpy(n.lang, lang, 3);
    n.value.is_first_part = 1;
    n.value.is_last_part = 1;
    n.value.part = b.list(std::vector<char>(text.begin(), text.end()));
    return n;
  }

 private:
  vimo::Vector<vimo_zu_schema_Name_t> names_for(const ConfigShape& shape, const std::string& text) {
    if (!shape.names) return {0, nullptr};
    return b.list({name("eng", text)});
  }

  // One draw in four gives zero gain and one in four a muted gain; the rest fall between 0 and
  // -299 cB.
  vimo_IntegralGain_t gain() {
    switch (below(4)) {
      case 0:
        return {0, 0};
      case 1:
        return {1, 0};
      default:
        return {0, -static_cast<int32_t>(below(300))};
    }
  }

  void fill(const ConfigShape& shape) {
    auto& h = config.header;
    h.codec = {1, 3};
    h.sample_rate = 48000;
    h.bit_depth = 24;
    h.block_size_id = VIMO_ZU_USER_BS_1024;
    h.block_size = 1024;
    // The header field has 8 bits while the lists below use the full count, so a shape must stay
    // at or below 255 subblocks to keep them equal.
    h.nr_subblocks = static_cast<uint8_t>(shape.nr_subblocks);
    h.txt_size_bw = shape.names ? 4 : 0;
    h.position_high_resolution = coin() ? 1 : 0;
    h.nr_programs = shape.programs;
    h.nr_beds = shape.beds;
    h.nr_object_groups = shape.groups;
    h.default_program_idx = below(shape.programs);
    h.default_binaural_program_idx = below(shape.programs);
    // With exactly one programme no interactivity is generated. The tests below short-circuit, so
    // no coin is drawn in that case either.
    const bool interactive = shape.programs != 1;
    // Shared by beds and objects, so each stream index is used once and the indices run from 0
    // without gaps.
    uint64_t stream = 0;

    // All ids are below 32, so each fits a bit of the variant masks. Beds with more than 16
    // channels start repeating ids, and repeated ids share one mask bit.
    static constexpr uint32_t kIds[] = {0, 1, 2, 3, 4, 5, 9, 10, 12, 13, 14, 28, 29, 6, 7, 8};
    std::vector<vimo_zu_schema_Bed_t> beds(shape.beds);
    for (uint32_t i = 0; i < shape.beds; ++i) {
      auto& bed = beds[i];
      bed.names = names_for(shape, "Bed " + std::to_string(i));
      bed.allow_binaural_rendering = coin() ? 1 : 0;
      // Set only when binaural rendering is allowed; otherwise no coin is drawn.
      bed.compensate_head_movement = bed.allow_binaural_rendering != 0 && coin() ? 1 : 0;
      bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
      auto& cb = bed.config.channels;
      const uint32_t variants = 1 + below(2);
      std::vector<vimo_zu_schema_Channel_t> channels(shape.channels_per_bed);
      for (uint32_t c = 0; c < shape.channels_per_bed; ++c) {
        auto& ch = channels[c];
        ch.id = static_cast<vimo_channel_Id_t>(kIds[c % 16]);
        ch.audio_stream_idx = stream++;
        // Never 0, so each channel belongs to at least one variant: with two variants the draw
        // gives 1, 2 or 3.
        ch.variant_mask = static_cast<uint8_t>(variants == 1 ? 1 : 1 + below(3));
        ch.gain = gain();
        ch.is_on_screen = coin() ? 1 : 0;
        if (coin()) {
          ch.downmix.valid = 1;
          ch.downmix.value.primary_gain = {1, {0, -static_cast<int32_t>(below(200))}};
        }
      }
      // Variant 0 must hold a channel.
      if (!channels.empty()) channels[0].variant_mask |= 1;
      cb.variants.count = variants;
      // Derives each variant's channel mask from the channels, so it must run after channel 0 has
      // been forced into variant 0. For ids 0, 1, 2 with variant masks 1, 3, 2, variant 0 gets
      // bits 0 and 1 (mask 3) and variant 1 gets bits 1 and 2 (mask 6).
      for (uint32_t v = 0; v < variants; ++v) {
        uint32_t m = 0;
        for (const auto& ch : channels)
          if ((ch.variant_mask >> v) & 1u) m |= 1u << ch.id;
        cb.variants.data[v] = m;
      }
      if (coin()) cb.binauralized_variant = {1, static_cast<vimo_zu_schema_VariantId_t>(below(variants))};
      cb.channels = b.list(channels);
    }
    config.data.beds = b.list(beds);

    std::vector<vimo_zu_schema_ObjectGroup_t> groups(shape.groups);
    for (uint32_t g = 0; g < shape.groups; ++g) {
      auto& group = groups[g];
      group.names = names_for(shape, "Group " + std::to_string(g));
      if (coin()) {
        group.language.valid = 1;
        std::memcpy(group.language.value, "deu", 3);
      }
      if (interactive && coin()) group.gain_interactivity = {1, {1, {-6.0f, 3.0f}}};
      group.allow_binaural_rendering = coin() ? 1 : 0;
      std::vector<vimo_zu_schema_Object_t> objects(shape.objects_per_group);
      for (auto& o : objects) {
        if (coin()) o.daw_info = {1, {next() & 0xFFFFF, static_cast<vimo_zu_schema_ObjectKind_t>(below(9))}};
        o.audio_stream_idx = stream++;
        o.is_snapped_to_nearest_speaker = coin() ? 1 : 0;
        o.lfe_gain = gain();
        std::vector<vimo_zu_schema_ExtGain_t> gains(shape.nr_subblocks);
        std::vector<vimo_zu_schema_ExtPosition_t> positions(shape.nr_subblocks);
        std::vector<vimo_zu_schema_ExtSpread_t> spreads(shape.nr_subblocks);
        float x = unit() * 2 - 1;
        for (uint32_t s = 0; s < shape.nr_subblocks; ++s) {
          // The flag beside each gain, position and spread stays 0 in the last subblock, which
          // draws no coin for it.
          const bool last = s + 1 == shape.nr_subblocks;
          gains[s] = {gain(), !last && coin() ? 1 : 0};
          // The first coordinate wanders by at most 0.05 per subblock and is held within [-1, 1];
          // the other two are drawn afresh each time.
          x = std::min(1.0f, std::max(-1.0f, x + (unit() - 0.5f) * 0.1f));
          positions[s] = {{x, unit() * 2 - 1, unit()}, !last && coin() ? 1 : 0};
          spreads[s] = {{unit(), 0.0f, unit()}, !last && coin() ? 1 : 0};
        }
        o.gains = b.list(gains);
        o.positions = b.list(positions);
        o.spreads = b.list(spreads);
        if (below(4) == 0) {
          o.zone_exclusion.valid = 1;
          // A single one of the 16 entries is filled; the others stay invalid.
          o.zone_exclusion.value[below(16)] = {1, {0, -static_cast<int32_t>(below(250))}};
        }
      }
      group.objects = b.list(objects);
    }
    config.data.object_groups = b.list(groups);

    std::vector<vimo_zu_schema_Program_t> programs(shape.programs);
    for (uint32_t p = 0; p < shape.programs; ++p) {
      auto& program = programs[p];
      program.names = names_for(shape, "Programme " + std::to_string(p));
      if (coin()) program.kind = {1, static_cast<vimo_zu_user_ProgramKind_t>(below(12))};
      std::vector<vimo_zu_schema_BedReference_t> bed_refs;
      // Each programme refers to every bed, and below to every group, in index order, so no
      // reference can point outside the lists.
      for (uint32_t i = 0; i < shape.beds; ++i) bed_refs.push_back({interactive && coin() ? 1 : 0, gain(), i});
      std::vector<vimo_zu_schema_ObjectGroupReference_t> group_refs;
      for (uint32_t i = 0; i < shape.groups; ++i) group_refs.push_back({interactive && coin() ? 1 : 0, gain(), i});
      program.beds = b.list(bed_refs);
      program.object_groups = b.list(group_refs);
      if (coin()) {
        vimo_zu_user_Loudness_t l{};
        l.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_EBU_R_128;
        l.programme_data_set.valid = 1;
        l.programme_data_set.value.levels[0] = {1, -23.0f - unit()};
        program.loudness = {1, l};
      }
      // Without beds the draw would still answer 0, an index that names no bed, hence the guard.
      if (shape.beds > 0 && coin()) program.fallback_bed_idx = {1, below(shape.beds)};
    }
    config.data.programs = b.list(programs);

    vimo_zu_user_Extension_t date{};
    date.tag = VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime;
    date.vimo_encoding_date_time.minutes_since_2023 = static_cast<uint32_t>(next() & 0xFFFFF);
    config.data.extensions = b.list({date});
    h.nr_extensions = 1;

    // Finds the smallest width, at least 1, that holds the largest index. With 28 streams that is
    // 27: 27 >> 4 is 1 and 27 >> 5 is 0, so the width is 5. Testing stream first keeps stream - 1
    // from wrapping when there are no streams.
    uint32_t width = 1;
    while (stream > 0 && ((stream - 1) >> width) != 0) ++width;
    h.audio_stream_idx_bw = width;
  }

  uint64_t state_;
};

}  // namespace vimo::zu::schema::testing
