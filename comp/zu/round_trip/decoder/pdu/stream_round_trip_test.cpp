// A Zu byte stream read back to the encoder's input: a configuration packet
// whose units carry a lossless awc PDU of six streams and an lfe PDU, cut
// into frames, through the stream parser and the PDU stage.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/decoder/stream_parser.h"
#include "comp/zu/decoder/testing/packets.h"
#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"

namespace vimo::zu::decoder::pdu {
namespace comp_zu_decoder_pdu_stream_round_trip_test {

// Encodes two payloads, packs them into one frame, parses it and decodes the result. Block size
// and bit depth come from the generated configuration and must be the same in writers, pool and
// unit info.
TEST(ZuStreamRoundTrip, ALosslessUnitDecodesToItsInput) {
  schema::testing::ConfigShape shape = decoder::testing::six_channel_shape();
  schema::testing::GeneratedConfig gen(shape, 11);
  vimo_zu_schema_Config_t& config = gen.config;
  const uint32_t L = config.header.block_size;
  const uint32_t B = config.header.bit_depth;
  // Five awc streams and one lfe stream at 48 kHz.
  testing::AwcInput in;
  in.bit_depth = B;
  // The second size is the remainder, so the two add up to L even when L is odd.
  in.subblocks = {L / 2, L - L / 2};
  // The pairs share no stream, and stream 2 is in neither, so paired and unpaired streams are both
  // covered.
  in.pairs = {{0, 1, 47}, {3, 4, 40}};
  std::mt19937 rng(3);
  for (uint32_t k = 0; k < 5; ++k) {
    std::vector<int32_t> x(L);
    double phase = 0.0;
    for (auto& v : x) {
      phase += 0.013 * (k + 1);
      // The sine peaks at an eighth of the B-bit span and the noise adds at most 16 either way;
      // with B = 16 that is about 8208, well inside the range.
      v = static_cast<int32_t>(std::sin(phase) * (1 << (B - 3))) + static_cast<int32_t>(rng() % 33) - 16;
    }
    in.pcm.push_back(x);
  }
  uint64_t awc_bits = 0;
  const std::vector<uint8_t> awc = testing::write_awc(testing::make_lossless_payload(in), 48000, B, L, awc_bits);
  ASSERT_FALSE(awc.empty());
  encoder::pdu::generation::lfe::Payload lfe;
  lfe.resample_factor = 160;
  lfe.streams.resize(1);
  // Rounds up, since a sample is due at the start of each begun step of 160: L = 1024 gives 7. The
  // values begin -300, -200, -100.
  for (uint32_t t = 0; t < (L + 159) / 160; ++t) lfe.streams[0].samples.push_back(static_cast<int32_t>(t * 100) - 300);
  encoder::pdu::generation::lfe::PDU lfe_pdu(lfe, std::vector<uint64_t>{5});
  encoder::view::View view;
  view.header = config.header;
  ASSERT_TRUE(lfe_pdu.payload_bit_size(view, {}).has_value());
  schema::BitWriter lfe_bits;
  ASSERT_TRUE(lfe_pdu.write_payload(lfe_bits, view, {}));

  std::vector<decoder::testing::Group> groups(2);
  groups[0].group.asg_type = VIMO_ZU_SCHEMA_PDU_ASG_awc;
  groups[0].group.header.awc = {{0, 5}, 1, 1};
  // Sizes are given in bits, while the payload vector holds whole bytes.
  groups[0].group.payload_size = awc_bits;
  // The last 8 bytes are the reader's zero tail and no part of the coded PDU, so they stay out of
  // the packet.
  groups[0].payload.assign(awc.begin(), awc.end() - 8);
  groups[1].group.asg_type = VIMO_ZU_SCHEMA_PDU_ASG_lfe;
  // Stream 5 follows directly on the awc range, so the two groups cover the six channels without
  // gap or overlap.
  groups[1].group.header.lfe = {{5, 6}, 0, 0};
  groups[1].group.payload_size = lfe_bits.bit_size();
  groups[1].payload.assign(lfe_bits.data(), lfe_bits.data() + lfe_bits.byte_size());
  const std::vector<uint8_t> frame = decoder::testing::make_frame(1, decoder::testing::config_payload(config, groups));

  std::vector<ParsedUnit> results;
  StreamParser parser;
  ASSERT_EQ(parser.initialize(
                7, [&](ParsedUnit&& r) { results.push_back(std::move(r)); }, true),
            VIMO_RC_OK);
  // One buffer, one unit.
  ASSERT_EQ(parser.feed(frame.data(), frame.size()), VIMO_RC_OK);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].unit.has_value()) << results[0].error;
  // A reference into results, valid as long as the vector does not grow.
  const UnitConfig& unit = results[0].unit->configs[0];
  const std::optional<std::vector<Element>> elements = convert_element_descriptions(unit.entry.units);
  ASSERT_TRUE(elements.has_value());
  ASSERT_EQ(elements->size(), 2u);

  StreamPool pool;
  ASSERT_EQ(pool.configure(memory::Manager::heap(), config.header.block_size_id, 48000, B, 8), VIMO_RC_OK);
  UnitDecoder decoder;
  const UnitInfo info{48000, static_cast<uint8_t>(B), L};
  // No element refers to a track, so the asset table is null. The configuration is passed along
  // for the bed layouts checked at the end.
  ASSERT_EQ(decoder.decode(*elements, unit.entry.payload, info, nullptr, pool, &unit.entry.config), VIMO_RC_OK);
  for (uint64_t k = 0; k < 5; ++k) {
    const AudioStream* s = pool.find_used(k);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::vector<int32_t>(s->ints(), s->ints() + L), in.pcm[k]) << k;
  }
  const AudioStream* low = pool.find_used(5);
  ASSERT_NE(low, nullptr);
  // The lfe stream stays at its reduced rate, so its length is the number of coded samples and not
  // L.
  ASSERT_EQ(low->sample_count, lfe.streams[0].samples.size());
  // Sample 1 was written as 100 - 300 = -200.
  EXPECT_EQ(low->floats()[1], -200 / 32768.0f);
  // The planned store knows the bed's layout variants.
  ASSERT_EQ(decoder.store().bed_rows().size(), 1u);
  EXPECT_FALSE(decoder.store().bed_rows()[0].variants.empty());
}

}  // namespace comp_zu_decoder_pdu_stream_round_trip_test
}  // namespace vimo::zu::decoder::pdu
