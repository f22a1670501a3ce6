/*
 * Tests the LFE PDU against expected bit strings, damaged payloads and random ones. The fixture
 * builds payloads that fit a block of 960 samples at 48 kHz, and its write helper measures and
 * writes each one, requires both to agree, and returns the bits as text or nothing on refusal. The
 * random test decodes that text by hand, so it depends on no reader.
 */
#include "comp/zu/encoder/pdu/generation/lfe.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "comp/zu/schema/testing/bits.h"

namespace vimo::zu::encoder::pdu::generation::lfe {
namespace comp_zu_encoder_pdu_generation_lfe_test {

using schema::BitWriter;
using schema::testing::bits_of;
using schema::testing::field;

// The rows sit on the edges of a width: -128 still fits 8 bits where 128 needs 9, and -1 fits 1
// bit where 1 needs 2.
TEST(LfeSampleWidth, SmallestTwosComplementWidth) {
  struct Row {
    std::vector<int32_t> values;
    uint32_t width;
  };
  const std::vector<Row> rows = {{{0, 0}, 0}, {{}, 0},    {{-1}, 1},   {{1}, 2},          {{-2, 1}, 2},     {{127}, 8},
                                 {{-128}, 8}, {{128}, 9}, {{-129}, 9}, {{INT32_MIN}, 32}, {{INT32_MAX}, 32}};
  for (const Row& row : rows) EXPECT_EQ(sample_width(row.values), row.width) << ::testing::PrintToString(row.values);
}

struct LfePdu : ::testing::Test {
  view::View view;
  LfePdu() {
    view.header.sample_rate = 48000;
    view.header.block_size = 960;
  }
  // A payload of `streams` streams with the block's sample count.
  Payload payload(uint64_t streams, int32_t value, uint32_t offset = 0) {
    Payload p;
    // The default at 48 kHz, so it is accepted without being marked as non-default.
    p.resample_factor = 160;
    p.resample_offset = offset;
    // Rounds up, and any offset from 0 to 159 gives 6: 1119 / 160 at offset 0 and 960 / 160 at
    // 159.
    const uint64_t count = (960 - offset + 159) / 160;
    p.streams.assign(streams, StreamSamples{std::vector<int32_t>(count, value)});
    return p;
  }
  // Measured and written; empty when either fails (they must agree).
  std::optional<std::string> write(Payload p, uint64_t stream_count) {
    // Only the length of this list matters to the payload; the indices themselves are not written.
    std::vector<uint64_t> distinct(stream_count);
    for (uint64_t i = 0; i < stream_count; ++i) distinct[i] = i;
    PDU pdu(std::move(p), distinct);
    const auto bits = pdu.payload_bit_size(view, {});
    BitWriter w;
    const bool ok = pdu.write_payload(w, view, {});
    EXPECT_EQ(bits.has_value(), ok);
    if (!ok) return std::nullopt;
    EXPECT_EQ(w.bit_size(), *bits);
    return bits_of(w);
  }
};

TEST_F(LfePdu, OffsetAndSampleFields) {
  // F = 160, o = 3: 8 offset bits, 6 samples.
  EXPECT_EQ(write(payload(1, 0, 3), 1), field(3, 8) + "0000" + "000000");
  // All −1: width 1, each sample the bit 1.
  EXPECT_EQ(write(payload(1, -1), 1), field(0, 8) + "0000" + "111111");
  // 5 needs 4 bits: width code 3.
  std::string five = field(0, 8) + field(3, 4);
  for (int i = 0; i < 6; ++i) five += field(5, 4);
  EXPECT_EQ(write(payload(1, 5), 1), five);
  // No streams: the offset alone.
  EXPECT_EQ(write(payload(0, 0, 7), 0), field(7, 8));
  // F = 1 at a rate whose default is 1: no offset bits.
  view.header.sample_rate = 8000;
  Payload one;
  one.streams.assign(1, StreamSamples{std::vector<int32_t>(960, 0)});
  const auto bits = write(std::move(one), 1);
  ASSERT_TRUE(bits.has_value());
  // A width field of 4 bits and 960 samples of 1 bit, since zeros still take one bit each.
  EXPECT_EQ(bits->size(), 4U + 960U);
}

TEST_F(LfePdu, RefusedPayloads) {
  struct Row {
    const char* what;
    void (*damage)(Payload&);
  };
  const std::vector<Row> rows = {
      {"17-bit samples", [](Payload& p) { p.streams[1].samples[2] = 1 << 16; }},
      {"counts differ", [](Payload& p) { p.streams[1].samples.pop_back(); }},
      {"count is not the block's",
       [](Payload& p) {
         for (auto& s : p.streams) s.samples.push_back(0);
       }},
      {"offset at the factor", [](Payload& p) { p.resample_offset = 160; }},
      {"factor 0", [](Payload& p) { p.resample_factor = 0; }},
      {"a factor the reader would not assume", [](Payload& p) { p.resample_factor = 80; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Payload p = payload(2, 3);
    row.damage(p);
    EXPECT_EQ(write(std::move(p), 2), std::nullopt);
  }
  // A carried factor other than the default is fine; a stream missing
  // from the payload is not.
  Payload carried = payload(2, 3);
  carried.non_default_resample_factor = true;
  carried.resample_factor = 320;
  // 960 / 320 leaves 3 samples per stream; the 6 that payload made would be refused for their
  // count.
  for (auto& s : carried.streams) s.samples.resize(3);
  EXPECT_NE(write(std::move(carried), 2), std::nullopt);
  EXPECT_EQ(write(payload(2, 3), 3), std::nullopt);
}

TEST_F(LfePdu, RandomPayloadsMeasureWhatTheyWrite) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const uint32_t offset = rng() % 160;
    Payload p = payload(rng() % 4, 0, offset);
    // A power of two from 1 to 131072; values run from -range to range - 1. From 65536 up they can
    // need 17 bits or more, so a trial may be refused for its width.
    const int32_t range = 1 << (rng() % 18);
    for (auto& s : p.streams)
      for (auto& v : s.samples) v = static_cast<int32_t>(rng() % (2 * range)) - range;
    if (trial % 5 == 0 && !p.streams.empty()) p.streams[0].samples.pop_back();
    const uint64_t n = p.streams.size();
    // p is passed by copy because its samples are compared below.
    const auto bits = write(p, n);  // agreement is checked inside
    if (bits.has_value()) {
      // Read back: offset, then per stream its width and samples.
      uint64_t at = 8;
      // The text holds the least significant bit first, while stoul expects the most significant
      // digit first, so the first 8 characters are walked backwards.
      ASSERT_EQ(std::stoul(std::string(bits->rbegin() + static_cast<long>(bits->size() - 8), bits->rend()), nullptr, 2),
                offset);
      for (const auto& s : p.streams) {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>((*bits)[at + i] == '1') << i;
        at += 4;
        w += 1;
        for (int32_t v : s.samples) {
          uint32_t u = 0;
          for (uint32_t i = 0; i < w; ++i) u |= static_cast<uint32_t>((*bits)[at + i] == '1') << i;
          at += w;
          // Sign extension: the top bit of the field is moved to bit 31 and shifted back down.
          // With w = 4, u = 13 is shifted up by 28 and returns as -3.
          const int32_t back = w == 32 ? static_cast<int32_t>(u) : static_cast<int32_t>(u << (32 - w)) >> (32 - w);
          ASSERT_EQ(back, v);
        }
      }
      // Nothing may follow the last sample.
      EXPECT_EQ(at, bits->size());
    }
  }
}

TEST_F(LfePdu, HeaderCarriesOnlyANonDefaultFactor) {
  Payload p = payload(1, 0);
  const uint64_t ids[] = {4};
  const auto h = PDU(p, ids).make_header(2, memory::Manager::heap());
  ASSERT_TRUE(h.has_value());
  // The range comes from the base and the number of streams, not from the stream index 4: 2 to 3,
  // half open.
  EXPECT_EQ(h->audio_stream_idx_range.first, 2U);
  EXPECT_EQ(h->audio_stream_idx_range.last, 3U);
  EXPECT_EQ(h->non_default_resample_factor, 0);
  EXPECT_EQ(h->resample_factor, 0U);
  p.non_default_resample_factor = true;
  p.resample_factor = 640;
  EXPECT_EQ(PDU(std::move(p), ids).make_header(0, memory::Manager::heap())->resample_factor, 640U);
  EXPECT_EQ(default_resample_factor(44100), 160U);
  EXPECT_EQ(default_resample_factor(16000), 40U);
  EXPECT_EQ(default_resample_factor(192000), 640U);
  EXPECT_EQ(default_resample_factor(8000), 1U);
}

}  // namespace comp_zu_encoder_pdu_generation_lfe_test
}  // namespace vimo::zu::encoder::pdu::generation::lfe
