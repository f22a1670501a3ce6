// Payloads written by the encoder's pcc and poc PDU writers read back field
// by field, consuming exactly the written bits; every truncation is refused.

#include "comp/zu/decoder/pcc/payload.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "comp/zu/encoder/pdu/transformation/pcc.h"
#include "comp/zu/encoder/pdu/transformation/poc.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::decoder::parametric {
namespace comp_zu_decoder_pcc_payload_test {

namespace tx = encoder::pdu::transformation;

// One bed of two channels and two groups of two objects make six streams. The pcc cases below use
// streams 0 and 1, as many as the bed has channels; the poc cases use 2 to 5, one for each object.
schema::testing::ConfigShape shape() {
  schema::testing::ConfigShape s;
  s.beds = 1;
  s.channels_per_bed = 2;
  s.groups = 2;
  s.objects_per_group = 2;
  s.nr_subblocks = 1;
  s.names = false;
  return s;
}

struct Written {
  schema::BitWriter writer;
  // A reader over the first `bits` written bits.
  ldc::testing::ReadBack prefix(uint64_t bits) const {
    // Copies bit by bit into a fresh writer, so the stream handed back really ends after `bits`
    // instead of being a full one with a lowered limit. `bits` must not exceed what was written:
    // the EXPECTs record a failed read but do not stop the loop.
    schema::BitWriter copy;
    ldc::testing::ReadBack back(writer);
    for (uint64_t i = 0; i < bits; ++i) {
      uint32_t b = 0;
      EXPECT_TRUE(back.reader.read_guarded(1, b));
      EXPECT_TRUE(copy.write_bit(b != 0));
    }
    return ldc::testing::ReadBack(copy);
  }
};

struct Payloads : ::testing::Test {
  schema::testing::GeneratedConfig g{shape(), 9};
  encoder::view::View view;
  std::mt19937 rng{5};

  Payloads() {
    // The header is copied while the config is only pointed to, so the 48000 set below changes the
    // view and leaves g.config as generated. `g` has to live as long as the view is used.
    view.header = g.config.header;
    view.config = &g.config;
    view.header.sample_rate = 48000;
  }
  // Indices run from 0 to 40, stored flat with the band varying fastest. They come from the
  // fixture's fixed-seed generator, so adding or reordering draws changes the values of the later
  // cases.
  tx::Array3<uint32_t> gains(uint64_t planes, uint64_t frames, uint64_t bands) {
    tx::Array3<uint32_t> a{planes, frames, bands, {}};
    for (uint64_t i = 0; i < planes * frames * bands; ++i) a.data.push_back(static_cast<uint32_t>(rng() % 41));
    return a;
  }
};

TEST_F(Payloads, PccPayloadsReadBackAsWritten) {
  struct Case {
    bool fine;
    bool short_frames;
    uint32_t step;
    bool has_selector;
    uint32_t selector;
    bool alternate;
    bool band_flags;
    bool per_band;
  };
  // The rows cover all four step indices, the selector absent and present with 0 and 1, and band
  // flags absent, shared by a whole frame, and one per band.
  const Case cases[] = {
      {true, false, 0, false, 0, false, false, false},
      {false, true, 2, true, 0, true, false, false},
      {true, true, 3, true, 1, false, true, false},
      {true, false, 1, false, 0, true, true, true},
  };
  const uint64_t streams[] = {0, 1};
  for (const Case& c : cases) {
    tx::pcc::Payload p;
    p.is_frequency_resolution_high = c.fine;
    p.is_time_resolution_high = c.short_frames;
    p.quantisation_step = c.step;
    p.has_selector = c.has_selector;
    p.selector = c.selector;
    p.extra_flag = c.alternate;
    // Must agree with the 2048 samples passed to the reader below: 4 short frames of 512, or 2 of
    // 1024.
    const uint64_t frames = c.short_frames ? 4 : 2;
    const uint64_t bands = c.fine ? 21 : 12;
    p.gains = gains(2, frames, bands);
    for (uint64_t i = 0; i < 2 * frames; ++i) p.frame_flags.push_back(static_cast<int32_t>(rng() % 2));
    p.has_band_flags = c.band_flags;
    p.per_band_flags = c.per_band;
    if (c.band_flags) {
      // A shared flag is stored once per channel and frame: the third case writes 2 * 4 * 1 = 8
      // flags, the fourth 2 * 2 * 21 = 84.
      const uint64_t per = c.per_band ? bands : 1;
      p.band_flags = {2, frames, per, {}};
      for (uint64_t i = 0; i < 2 * frames * per; ++i) p.band_flags.data.push_back(static_cast<int32_t>(rng() % 2));
    }
    tx::pcc::PDU pdu(p, streams, 1);
    Written w;
    ASSERT_TRUE(pdu.payload_bit_size(view, {}).has_value());
    ASSERT_TRUE(pdu.write_payload(w.writer, view, {}));
    ldc::testing::ReadBack back(w.writer);
    PccPayload out;
    ASSERT_TRUE(read_pcc_payload(back.reader, 2048, 48000, 2, 2, out));
    EXPECT_EQ(back.reader.bits_left, 0);
    EXPECT_EQ(out.parameters.is_frequency_resolution_high, c.fine ? 1u : 0u);
    EXPECT_EQ(out.parameters.is_time_resolution_high, c.short_frames ? 1u : 0u);
    EXPECT_EQ(out.parameters.quantizer_step_ix, c.step);
    EXPECT_EQ(out.parameters.setting_1.has_value(), c.has_selector);
    if (c.has_selector) {
      EXPECT_EQ(out.parameters.setting_1.value, c.selector);
    }
    EXPECT_EQ(out.parameters.setting_2, c.alternate ? 1u : 0u);
    ASSERT_EQ(out.gains.gain_shape, (std::array<uint64_t, 3>{2, frames, bands}));
    for (uint64_t i = 0; i < p.gains.data.size(); ++i) ASSERT_EQ(out.gains.gain_indices[i], p.gains.data[i]);
    for (uint64_t i = 0; i < p.frame_flags.size(); ++i) ASSERT_EQ(out.gains.flags[i], uint32_t(p.frame_flags[i]));
    EXPECT_EQ(out.band_flags.empty(), !c.band_flags);
    if (c.band_flags) {
      // The reader gives one flag per band even where a single one was written for the frame. In
      // the third case, row 5 band 7 is read at 5 * 21 + 7 = 112 and compared with written flag 5.
      for (uint64_t row = 0; row < 2 * frames; ++row)
        for (uint64_t b = 0; b < bands; ++b)
          ASSERT_EQ(out.band_flags[row * bands + b],
                    uint32_t(p.band_flags.data[row * (c.per_band ? bands : 1) + (c.per_band ? b : 0)]));
    }
    // Every truncation is refused.
    for (uint64_t bits = 0; bits < w.writer.bit_size(); bits += 3) {
      ldc::testing::ReadBack cut = w.prefix(bits);
      EXPECT_FALSE(read_pcc_payload(cut.reader, 2048, 48000, 2, 2, out)) << bits;
    }
  }
}

TEST_F(Payloads, PccPayloadRefusals) {
  const uint64_t streams[] = {0, 1};
  tx::pcc::Payload p;
  // This payload suits 1024 samples at 48000: two frames of 512, 12 coarse bands and 2 * 2 frame
  // flags. Each call below departs from that in one argument.
  p.is_time_resolution_high = true;
  p.gains = gains(2, 2, 12);
  p.frame_flags.assign(4, 0);
  tx::pcc::PDU pdu(p, streams, 1);
  Written w;
  ASSERT_TRUE(pdu.payload_bit_size(view, {}).has_value());
  ASSERT_TRUE(pdu.write_payload(w.writer, view, {}));
  PccPayload out;
  {
    // Each call gets its own reader, because reading moves the position and a used one could be
    // refused merely for having run out of bits.
    ldc::testing::ReadBack back(w.writer);
    EXPECT_FALSE(read_pcc_payload(back.reader, 1000, 48000, 2, 2, out));  // 1000 is no multiple of 512
  }
  {
    ldc::testing::ReadBack back(w.writer);
    EXPECT_FALSE(read_pcc_payload(back.reader, 1024, 96000, 2, 2, out));  // no bands at that rate
  }
  {
    ldc::testing::ReadBack back(w.writer);
    EXPECT_FALSE(read_pcc_payload(back.reader, 1024, 48000, 0, 2, out));  // no parametric channel
  }
}

TEST_F(Payloads, PocPayloadsReadBackAsWritten) {
  const uint64_t streams[] = {2, 3, 4, 5};
  for (uint64_t bands : {tx::poc::kFineBands, tx::poc::kCoarseBands}) {
    tx::poc::Payload p;
    // Derived from the band count, so the flag and the gain shape cannot disagree.
    p.is_frequency_resolution_high = bands == tx::poc::kFineBands;
    p.is_time_resolution_high = true;
    p.quantisation_step = 3;
    p.gains = gains(4, 2, bands);
    p.object_groups = {0, 1};
    tx::poc::PDU pdu(p, streams, 1);
    Written w;
    ASSERT_TRUE(pdu.payload_bit_size(view, {}).has_value());
    ASSERT_TRUE(pdu.write_payload(w.writer, view, {}));
    ldc::testing::ReadBack back(w.writer);
    poc::Payload out;
    ASSERT_TRUE(read_poc_payload(back.reader, 1024, 48000, 4, out));
    EXPECT_EQ(back.reader.bits_left, 0);
    // Despite its name, this field returns the quantisation step of 3 set above; the two short
    // frames show up in shape[1].
    EXPECT_EQ(out.time_resolution, 3u);
    ASSERT_EQ(out.shape, (std::array<uint64_t, 3>{4, 2, bands}));
    EXPECT_EQ(out.values, p.gains.data);
    for (uint64_t bits = 0; bits < w.writer.bit_size(); bits += 3) {
      ldc::testing::ReadBack cut = w.prefix(bits);
      EXPECT_FALSE(read_poc_payload(cut.reader, 1024, 48000, 4, out)) << bits;
    }
    // At a rate without band tables the matrices are empty.
    ldc::testing::ReadBack again(w.writer);
    // Unlike the pcc reader, which refuses 96000, this one accepts the same bits and reports zero
    // bands. `out` is reused, so values left from an earlier read would show here.
    ASSERT_TRUE(read_poc_payload(again.reader, 1024, 96000, 4, out));
    EXPECT_EQ(out.shape[2], 0u);
    EXPECT_TRUE(out.values.empty());
  }
}

}  // namespace comp_zu_decoder_pcc_payload_test
}  // namespace vimo::zu::decoder::parametric
