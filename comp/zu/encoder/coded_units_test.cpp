// Every coded PDU type inside an access unit: the size the block accounts
// for is the size written.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "comp/zu/encoder/access_unit.h"
#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/encoder/pdu/testing/awc_payloads.h"
#include "comp/zu/encoder/pdu/testing/pwc_payloads.h"
#include "comp/zu/encoder/pdu/transformation/pcc.h"
#include "comp/zu/encoder/pdu/transformation/poc.h"
#include "comp/zu/encoder/pdu/transformation/vcc.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::encoder {
namespace comp_zu_encoder_coded_units_test {

using PduList = std::vector<std::shared_ptr<pdu::Interface>>;

// A configuration naming the audio streams 0 to 3.
struct CodedBlock {
  // Two bed channels and two objects give the four streams. The generator below has a fixed seed,
  // so each run of a test draws the same payloads.
  schema::testing::GeneratedConfig g{shape(), 23};
  BitAccount account;
  view::View view;
  std::mt19937 rng{41};

  static schema::testing::ConfigShape shape() {
    schema::testing::ConfigShape s;
    s.beds = 1;
    s.channels_per_bed = 2;
    s.groups = 1;
    s.objects_per_group = 2;
    s.nr_subblocks = 1;
    s.names = false;
    return s;
  }
  CodedBlock() {
    view.header = g.config.header;
    EXPECT_TRUE(account.refresh(&g.config));
  }

  // Measures the block as the rate control does, then builds it with its
  // payloads and writes it; the account must equal the bits written.
  void expect_accounted_size_written(const PduList& pdus) {
    // The ASSERT macros return from this function only, so a caller that added steps after it
    // would still run them when the account fails.
    uint64_t metadata = 0, measured = 0, audio = 0;
    ASSERT_EQ(account.metadata_bit_size(metadata), VIMO_RC_OK);
    ASSERT_TRUE(account.add_units(view, pdus, false));
    ASSERT_EQ(account.audio_bit_size(measured), VIMO_RC_OK);
    // The second pass replaces the measured units with built ones. Both passes must give the same
    // size, or a size chosen while measuring would not fit the block that is written.
    ASSERT_TRUE(account.add_units(view, pdus, true));
    ASSERT_EQ(account.audio_bit_size(audio), VIMO_RC_OK);
    EXPECT_EQ(audio, measured);
    // Bits are rounded up to whole bytes, so 17 bits take 3. The non-zero fill keeps the writer
    // from relying on a zeroed buffer.
    std::vector<uint8_t> bytes((metadata + audio + 7) / 8, 0xEE);
    ASSERT_EQ(serialize_access_unit(account, {bytes.size(), bytes.data()}), VIMO_RC_OK);
  }
};

TEST(CodedUnits, AwcBlocksWriteTheirAccountedSize) {
  for (bool lossless : {true, false}) {
    CodedBlock b;
    pdu::testing::AwcShape two;
    two.streams = 2;
    two.subblocks = 2;
    two.lossless = lossless;
    two.order = 4;
    auto first = pdu::testing::make_awc_payload(two, b.view.header, b.rng);
    // The second payload starts at stream 2, after the two streams of the first, so that the PDUs
    // together cover the four streams without sharing one.
    two.first_stream = 2;
    auto second = pdu::testing::make_awc_payload(two, b.view.header, b.rng);
    // The stream lists are taken here because the payloads are moved into their PDUs below and
    // must not be read after that.
    const auto s1 = pdu::testing::stream_list(first), s2 = pdu::testing::stream_list(second);
    const PduList pdus = {std::make_shared<pdu::generation::awc::PDU>(std::move(first), s1, 1),
                          std::make_shared<pdu::generation::awc::PDU>(std::move(second), s2, 2)};
    b.expect_accounted_size_written(pdus);
  }
}

TEST(CodedUnits, LfeBlocksWriteTheirAccountedSize) {
  CodedBlock b;
  pdu::testing::AwcShape three;
  three.streams = 3;
  auto awc = pdu::testing::make_awc_payload(three, b.view.header, b.rng);
  const auto awc_streams = pdu::testing::stream_list(awc);
  pdu::generation::lfe::Payload lfe;
  lfe.non_default_resample_factor = true;
  lfe.resample_factor = 40;
  lfe.resample_offset = 7;
  const uint64_t block = b.view.header.block_size;
  // One value stands for every 40th sample from offset 7 on, rounded up. A block of 1024 gives
  // (1024 - 7 + 39) / 40 = 26 values, the last at sample 7 + 25 * 40 = 1007.
  lfe.streams.push_back({std::vector<int32_t>((block - 7 + 39) / 40, -300)});
  // The AWC payload takes three of the four streams, which leaves stream 3 to the LFE PDU.
  const uint64_t lfe_stream[] = {3};
  const PduList pdus = {std::make_shared<pdu::generation::awc::PDU>(std::move(awc), awc_streams, 1),
                        std::make_shared<pdu::generation::lfe::PDU>(std::move(lfe), lfe_stream)};
  b.expect_accounted_size_written(pdus);
}

TEST(CodedUnits, PwcBlocksWriteTheirAccountedSize) {
  CodedBlock b;  // one frame of 1024 samples at 48 kHz
  pdu::testing::PwcShape shape;
  // Groups of one and two make three streams, so the second payload, a single group of one, has to
  // start at stream 3.
  shape.groups = {1, 2};
  auto first = pdu::testing::make_pwc_payload(shape, b.view.header, b.rng);
  shape.groups = {1};
  shape.first_stream = 3;
  auto second = pdu::testing::make_pwc_payload(shape, b.view.header, b.rng);
  const auto s1 = pdu::testing::stream_list(first), s2 = pdu::testing::stream_list(second);
  const PduList pdus = {std::make_shared<pdu::generation::pwc::PDU>(std::move(first), s1, 1),
                        std::make_shared<pdu::generation::pwc::PDU>(std::move(second), s2, 2)};
  b.expect_accounted_size_written(pdus);
}

// Bed 0 in two variants: channel 0 (stream 0) in both, channel 1 (stream
// 1) only in the original, which a pcc or vcc PDU carries.
void split_bed(CodedBlock& b) {
  // The view now points into the block's own configuration, so a CodedBlock must not be copied or
  // moved after this call.
  b.view.config = &b.g.config;
  auto& bed = b.g.config.data.beds.data[0].config.channels;
  // Bit v of a channel's mask stands for variant v: 3 puts channel 0 in variants 0 and 1, and 1
  // puts channel 1 in variant 0 alone.
  bed.channels.data[0].variant_mask = 3;
  bed.channels.data[1].variant_mask = 1;
  bed.variants.count = 2;
  // The same membership seen from the variants, with one bit per channel id. It has to agree with
  // the channel masks above: ids 0 and 1, for example, would give 3 here and 1 for the second
  // variant.
  bed.variants.data[0] = (1u << bed.channels.data[0].id) | (1u << bed.channels.data[1].id);
  bed.variants.data[1] = 1u << bed.channels.data[0].id;
  bed.binauralized_variant.valid = 0;
}

TEST(CodedUnits, VccBlocksWriteTheirAccountedSize) {
  CodedBlock b;
  split_bed(b);
  pdu::testing::AwcShape three;
  three.streams = 3;
  auto awc = pdu::testing::make_awc_payload(three, b.view.header, b.rng);
  // Stream 1 belongs to the VCC PDU, so the three AWC streams become 0, 2 and 3. This has to
  // happen before stream_list reads the indices.
  awc.streams[1].audio_stream_idx = 2;
  awc.streams[2].audio_stream_idx = 3;
  const auto awc_streams = pdu::testing::stream_list(awc);
  zu::vcc::payload::Encoder vcc;
  // Variant 1 holds only channel 0, so the one element names that channel as the source for stream
  // 1.
  vcc.carrier_variant = 1;
  vcc.elements.resize(1);
  vcc.elements[0].channel = b.g.config.data.beds.data[0].config.channels.channels.data[0].id;
  vcc.elements[0].precision = 12;
  vcc.instructions = {{3, 100, 300}};
  const uint64_t vcc_streams[] = {1};
  const PduList pdus = {std::make_shared<pdu::generation::awc::PDU>(std::move(awc), awc_streams, 1),
                        std::make_shared<pdu::transformation::vcc::PDU>(std::move(vcc), vcc_streams)};
  b.expect_accounted_size_written(pdus);
}

TEST(CodedUnits, PccAndPocBlocksWriteTheirAccountedSize) {
  CodedBlock b;
  split_bed(b);

  // AWC codes stream 0 alone; PCC takes stream 1 and POC streams 2 and 3, so each stream has
  // exactly one PDU.
  pdu::testing::AwcShape one;
  one.streams = 1;
  auto awc = pdu::testing::make_awc_payload(one, b.view.header, b.rng);
  const auto awc_streams = pdu::testing::stream_list(awc);

  const uint64_t frames = b.view.header.block_size / 1024;
  pdu::transformation::pcc::Payload pcc;
  pcc.is_frequency_resolution_high = true;
  // The value count must be the product of the three extents before it: a block of 1024 has one
  // frame, so 1 * 1 * 21 = 21 values here and 2 * 1 * 13 = 26 for the two POC streams.
  pcc.gains = {1, frames, 21, std::vector<uint32_t>(frames * 21, 4)};
  pcc.frame_flags.assign(frames, 1);
  pcc.original_variant = 0;
  pcc.carrier_variant = 1;
  const uint64_t pcc_streams[] = {1};

  pdu::transformation::poc::Payload poc;
  poc.gains = {2, frames, 13, std::vector<uint32_t>(2 * frames * 13, 7)};
  poc.object_groups = {0};
  const uint64_t poc_streams[] = {2, 3};

  const PduList pdus = {std::make_shared<pdu::generation::awc::PDU>(std::move(awc), awc_streams, 1),
                        std::make_shared<pdu::transformation::pcc::PDU>(std::move(pcc), pcc_streams, 2),
                        std::make_shared<pdu::transformation::poc::PDU>(std::move(poc), poc_streams, 3)};
  b.expect_accounted_size_written(pdus);
}

}  // namespace comp_zu_encoder_coded_units_test
}  // namespace vimo::zu::encoder
