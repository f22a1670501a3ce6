#pragma once
// Test support: a Zu stream of one channel bed written unit by unit, every
// channel on its own stream (stream k carries the k-th channel id), all of
// them coded lossless in one awc group per unit, or the last ones carried
// by an external track. Each unit is one framed configuration packet.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/decoder/testing/packets.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::decoder::testing {

class BedStream {
 public:
  BedStream(std::vector<int32_t> ids, uint32_t bit_depth, uint32_t block = 1024)
      : gen_(shape(static_cast<uint32_t>(ids.size())), 11), bit_depth_(bit_depth), block_(block) {
    uint32_t mask = 0;
    for (uint64_t k = 0; k < ids.size(); ++k) {
      vimo_zu_schema_Channel_t c{};
      c.id = static_cast<vimo_channel_Id_t>(ids[k]);
      c.audio_stream_idx = k;
      c.variant_mask = 1;
      channels_.push_back(c);
      mask |= 1u << ids[k];
    }
    bed_.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed_.config.channels.variants.count = 1;
    bed_.config.channels.variants.data[0] = mask;
    bed_.config.channels.channels = {channels_.size(), channels_.data()};
    bed_ref_ = {0, {0, 0}, 0};
    program_.beds = {1, &bed_ref_};
    vimo_zu_schema_Config_t& c = gen_.config;
    c.data.beds = {1, &bed_};
    c.data.programs = {1, &program_};
    c.data.object_groups = {0, nullptr};
    c.header.nr_beds = 1;
    c.header.nr_programs = 1;
    c.header.nr_object_groups = 0;
    c.header.default_program_idx = 0;
    c.header.default_binaural_program_idx = 0;
    c.header.bit_depth = static_cast<uint8_t>(bit_depth);
    uint32_t width = 1;
    while (((ids.size() - 1) >> width) != 0) ++width;
    c.header.audio_stream_idx_bw = width;
  }

  uint32_t mask() const { return bed_.config.channels.variants.data[0]; }
  // The bed the next units are written with (its channels in the order of
  // their streams): its layout variants can change while the streams stay.
  vimo_zu_schema_Bed_t& bed() { return bed_; }
  std::vector<vimo_zu_schema_Channel_t>& channels() { return channels_; }
  // The programme the next units are written with.
  vimo_zu_schema_Program_t& program() { return program_; }
  // The header the next units are written with.
  vimo_zu_schema_ConfigHeader_t& header() { return gen_.config.header; }

  // The last `streams` streams come from the external track `track_id`
  // instead: stream n - streams + k is its channel streams - 1 - k.
  void carry_externally(uint32_t streams, uint32_t track_id) {
    external_ = streams;
    track_id_ = track_id;
    track_channels_.clear();
    for (uint32_t k = 0; k < streams; ++k) track_channels_.push_back(static_cast<int32_t>(streams - 1 - k));
  }

  // One framed unit of the samples (one block per stream). With `damage`
  // the awc payload's bytes after the first are inverted.
  // Only the coded streams' samples are used.
  std::vector<uint8_t> unit(const std::vector<std::vector<int32_t>>& pcm, bool damage = false) {
    const uint64_t coded = pcm.size() - std::min<uint64_t>(external_, pcm.size());
    std::vector<Group> groups;
    if (coded > 0) {
      pdu::testing::AwcInput in;
      in.bit_depth = bit_depth_;
      in.subblocks = {block_};
      in.pcm.assign(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(coded));
      uint64_t bits = 0;
      const std::vector<uint8_t> awc =
          pdu::testing::write_awc(pdu::testing::make_lossless_payload(in), 48000, bit_depth_, block_, bits);
      if (awc.size() < 8) return {};
      Group& g = groups.emplace_back();
      g.group.asg_type = VIMO_ZU_SCHEMA_PDU_ASG_awc;
      g.group.header.awc = {{0, coded}, 1, 1};
      g.group.payload_size = bits;
      g.payload.assign(awc.begin(), awc.end() - 8);
      if (damage)
        for (size_t i = 1; i < g.payload.size(); ++i) g.payload[i] ^= 0xff;
    }
    if (coded < pcm.size()) {
      Group& g = groups.emplace_back(make_group(VIMO_ZU_SCHEMA_PDU_ASG_ext, coded, pcm.size(), 0, 0));
      g.group.header.ext.track_id = track_id_;
      g.group.header.ext.values = {track_channels_.size(), track_channels_.data()};
    }
    return make_frame(1, config_payload(gen_.config, groups));
  }

 private:
  static schema::testing::ConfigShape shape(uint32_t channels) {
    schema::testing::ConfigShape s;
    s.beds = 1;
    s.channels_per_bed = channels;
    s.groups = 0;
    s.programs = 1;
    s.names = false;
    return s;
  }

  schema::testing::GeneratedConfig gen_;
  uint32_t bit_depth_;
  uint32_t block_;
  uint32_t external_ = 0;
  uint32_t track_id_ = 0;
  std::vector<int32_t> track_channels_;
  std::vector<vimo_zu_schema_Channel_t> channels_;
  vimo_zu_schema_Bed_t bed_{};
  vimo_zu_schema_BedReference_t bed_ref_{};
  vimo_zu_schema_Program_t program_{};
};

}  // namespace vimo::zu::decoder::testing
