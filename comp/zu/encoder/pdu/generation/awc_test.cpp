/*
 * Checks that the awc PDU measures exactly the bits it writes and that a reader gets the same
 * fields back. The fixture's view supplies the block's parameters and keeps the facade table,
 * which carries coded residuals from payload_bit_size over to write_payload, so a write needs a
 * measurement first. Generated payloads go through the PDU into a BitWriter and are then parsed
 * again or compared with expected bit strings. Other tests damage one field and expect both calls
 * to refuse, or look at the facades, the trace record and the header.
 */
#include "comp/zu/encoder/pdu/generation/awc.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/encoder/pdu/testing/awc_payloads.h"
#include "comp/zu/encoder/pdu/testing/awc_read.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/ldc/vector_decode.h"
#include "comp/zu/schema/testing/bits.h"

namespace vimo::zu::encoder::pdu::generation::awc {
namespace comp_zu_encoder_pdu_generation_awc_test {

using schema::BitWriter;
using schema::testing::bits_of;
using testing::AwcShape;
using testing::make_awc_payload;
using testing::stream_list;

// Bits needed to tell x values apart, 0 to x - 1: 960 gives bit_width(959) = 10. For 0 and 1 no
// bits are needed, and testing them first keeps x - 1 from wrapping.
uint32_t width(uint64_t x) { return x <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(x - 1)); }

using Parsed = testing::ParsedAwc;

// Reads a payload back through the layout reader; bits_read: how far it read.
bool parse(const BitWriter& w, const vimo_zu_schema_ConfigHeader_t& header, uint64_t N, bool lossless, uint32_t F,
           Parsed& out, uint64_t& bits_read) {
  ldc::testing::ReadBack back(w);
  const bool ok = testing::parse_awc(
      back.reader, [&](uint32_t offset) { return Frame::of(header, F, offset); }, N, lossless, F, out);
  // What was written less what the reader has left. It is set even when parsing failed, so callers
  // must look at the result first.
  bits_read = w.bit_size() - static_cast<uint64_t>(back.reader.bits_left);
  return ok;
}

// googletest builds a new fixture for each test, so each one starts with a fresh view and the
// generator at seed 19. The header describes 960 samples at 48 kHz, a block of 20 ms.
struct AwcPdu : ::testing::Test {
  view::View view;
  std::mt19937 rng{19};

  AwcPdu() {
    view.header.bit_depth = 16;
    view.header.block_size = 960;
    view.header.sample_rate = 48000;
  }

  // Measures, writes and reads back; the read fields must be the payload's.
  void round_trip(PDU& pdu) {
    // The measurement comes first because it codes the residuals whose facades write_payload then
    // uses.
    const std::optional<uint64_t> bits = pdu.payload_bit_size(view, {});
    ASSERT_TRUE(bits.has_value());
    BitWriter w;
    ASSERT_TRUE(pdu.write_payload(w, view, {}));
    ASSERT_EQ(w.bit_size(), *bits);
    const Payload& p = pdu.payload();
    Parsed back;
    uint64_t read = 0;
    ASSERT_TRUE(parse(w, view.header, p.streams.size(), p.is_lossless, p.resample_factor, back, read));
    EXPECT_EQ(read, *bits);
    EXPECT_EQ(back.offset, p.resample_offset);
    EXPECT_EQ(back.order, p.lpc_order);
    if (p.is_lossless) {
      EXPECT_EQ(back.mode, p.bit_depth_mode);
    }
    ASSERT_EQ(back.sizes.size(), p.subblocks.size());
    for (uint64_t j = 0; j < p.subblocks.size(); ++j) {
      EXPECT_EQ(back.sizes[j], p.subblocks[j].sample_count);
      // A single stream has no rotation fields. For more streams the reader must return list order
      // although the pairs are stored last to first.
      if (p.streams.size() >= 2) {
        ASSERT_EQ(back.pca[j].size(), p.subblocks[j].pca.size());
        for (uint64_t k = 0; k < back.pca[j].size(); ++k) {
          EXPECT_EQ(back.pca[j][k].a, p.subblocks[j].pca[k].a);
          EXPECT_EQ(back.pca[j][k].b, p.subblocks[j].pca[k].b);
          EXPECT_EQ(back.pca[j][k].angle, p.subblocks[j].pca[k].angle);
        }
      }
    }
    for (uint64_t i = 0; i < p.streams.size(); ++i) {
      if (p.bit_depth_mode == 2) {
        EXPECT_EQ(back.depths[i], p.streams[i].bit_depth);
      }
      for (uint64_t j = 0; j < p.subblocks.size(); ++j) {
        const SubblockStream& want = p.streams[i].subblocks[j];
        const SubblockStream& got = back.streams[i][j];
        EXPECT_EQ(got.has_prediction_coefficients, want.has_prediction_coefficients);
        EXPECT_EQ(got.coefficients, want.coefficients);
        EXPECT_EQ(got.has_prediction_errors, want.has_prediction_errors);
        EXPECT_EQ(got.errors, want.errors);
        // A scale factor is stored only beside residuals. A payload may leave the precision empty
        // while the reader reports a code, so the default of the configured bit depth stands in: 0
        // at 24 bits, 1 at 16.
        if (!p.is_lossless && want.has_prediction_errors) {
          EXPECT_EQ(got.scale_factor, want.scale_factor);
          EXPECT_EQ(got.precision, want.precision.value_or(::vimo::zu::awc::default_precision(view.header.bit_depth)));
        }
      }
    }
  }
  PDU make(const AwcShape& shape) {
    // The asset id 7 given below is the one the trace test looks for.
    Payload p = make_awc_payload(shape, view.header, rng);
    const auto streams = stream_list(p);
    return PDU(std::move(p), streams, 7);
  }
};

TEST_F(AwcPdu, PayloadsOfEveryFormReadBack) {
  struct Row {
    AwcShape shape;
    uint32_t bit_depth;
  };
  const std::vector<Row> rows = {
      {{1, 1, true, 1, 0, 1, 0}, 16},   // one stream: no rotation fields
      {{2, 3, true, 2, 1, 8, 1}, 16},   // F = 2, o = 1
      {{3, 5, true, 4, 3, 16, 2}, 24},  // per-stream depths
      {{2, 2, false, 1, 0, 2, 0}, 16},  // transparent
      {{5, 4, false, 2, 0, 12, 0}, 24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape.streams * 100 + row.shape.subblocks);
    view.header.bit_depth = static_cast<uint8_t>(row.bit_depth);
    PDU pdu = make(row.shape);
    round_trip(pdu);
  }
}

TEST_F(AwcPdu, FieldsOfTheHeadOfThePayload) {
  // F = 2, o = 1: one offset bit; lossless mode 2 (bits 1 1); K = 3.
  view.header.bit_depth = 24;
  PDU pdu = make({2, 5, true, 2, 1, 3, 2});
  ASSERT_TRUE(pdu.payload_bit_size(view, {}).has_value());
  BitWriter w;
  ASSERT_TRUE(pdu.write_payload(w, view, {}));
  const std::string bits = bits_of(w);
  using schema::testing::field;
  // n = 5: n - 1 = 4 is the base-4 digits 1, 0: bits 1 0 1, then 0 0 0.
  std::string head = "111";
  // The order 3 is stored less one, so as 2 in four bits, which reads 0100 with the least
  // significant bit first.
  head += field(2, 4);
  head += "101000";
  EXPECT_EQ(bits.substr(0, head.size()), head);
  // With V = 24 each stream's depth takes 5 bits, after the sizes and the
  // rotation lists.
  Parsed back;
  uint64_t read = 0;
  ASSERT_TRUE(parse(w, view.header, 2, true, 2, back, read));
  ASSERT_EQ(back.depths.size(), 2U);
  EXPECT_EQ(back.depths[0], pdu.payload().streams[0].bit_depth);
}

TEST_F(AwcPdu, RotationListsAreWrittenLastPairFirst) {
  // N streams allow at most N - 1 pairs, and the count is stored less one: 3 streams leave the
  // values 0 and 1, hence 1 bit, while 2 streams leave a single possible count and need none.
  // Positions 0 to 2 take 2 bits, 0 to 1 take 1.
  const ldc::BitWidths three = ldc::BitWidths::of(3);
  EXPECT_EQ(three.count_bits, 1U);
  EXPECT_EQ(three.position_bits, 2U);
  const ldc::BitWidths two = ldc::BitWidths::of(2);
  EXPECT_EQ(two.count_bits, 0U);
  EXPECT_EQ(two.position_bits, 1U);
  using schema::testing::field;
  const PcaPair pairs[] = {{0, 1, 5}, {2, 1, 9}};
  BitWriter w;
  ASSERT_TRUE(write_pca(three, w, pairs, true));
  // The has-pca bit, then the count 2 less one, then {2, 1, 9} and {0, 1, 5} with the lossless
  // angles stored as they are in 6 bits: 1 + 1 + 2 * (2 + 2 + 6) = 22 bits.
  std::string expected = "1";
  for (const std::string& f :
       {field(1, 1), field(2, 2), field(1, 2), field(9, 6), field(0, 2), field(1, 2), field(5, 6)})
    expected += f;
  EXPECT_EQ(bits_of(w), expected);
  // Transparent angles are stored less one in 4 bits: 1 -> 0000, 16 -> 1111.
  struct Angle {
    uint32_t angle;
    bool ok;
    const char* bits;
  };
  for (const Angle& a : {Angle{1, true, "0000"}, Angle{16, true, "1111"}, Angle{0, false, ""}, Angle{17, false, ""}}) {
    SCOPED_TRACE(a.angle);
    const PcaPair one[] = {{1, 0, a.angle}};
    BitWriter t;
    schema::BitCounter c;
    EXPECT_EQ(write_pca(two, t, one, false), a.ok);
    EXPECT_EQ(write_pca(two, c, one, false), a.ok);
    if (a.ok) {
      EXPECT_EQ(bits_of(t), std::string("1") + "1" + "0" + a.bits);
    }
  }
  // Pairs a reader rejects are refused.
  const PcaPair self[] = {{1, 1, 3}};
  const PcaPair outside[] = {{0, 2, 3}};
  const PcaPair too_many[] = {{0, 1, 3}, {1, 0, 3}};
  for (auto list :
       {std::span<const PcaPair>(self), std::span<const PcaPair>(outside), std::span<const PcaPair>(too_many)}) {
    BitWriter t;
    EXPECT_FALSE(write_pca(two, t, list, true));
  }
}

TEST_F(AwcPdu, RefusedPayloads) {
  struct Row {
    const char* what;
    void (*damage)(Payload&);
    bool lossless;
  };
  const std::vector<Row> rows = {
      {"offset at the factor", [](Payload& p) { p.resample_offset = p.resample_factor; }, true},
      {"factor 0", [](Payload& p) { p.resample_factor = 0; }, true},
      {"mode 3", [](Payload& p) { p.bit_depth_mode = 3; }, true},
      {"transparent mode 1", [](Payload& p) { p.bit_depth_mode = 1; }, false},
      {"order 0", [](Payload& p) { p.lpc_order = 0; }, true},
      {"order 17", [](Payload& p) { p.lpc_order = 17; }, true},
      {"precision code of 2 bits",
       [](Payload& p) {
         // The code has one bit, so 2 does not fit. It is set on records with residuals because
         // only those write a precision.
         for (auto& s : p.streams)
           for (auto& ss : s.subblocks) ss.precision = ss.has_prediction_errors ? 2 : 0;
       },
       false},
      {"no subblocks",
       [](Payload& p) {
         p.subblocks.clear();
         for (auto& s : p.streams) s.subblocks.clear();
       },
       true},
      {"depth above the configuration", [](Payload& p) { p.streams[0].bit_depth = 17; }, true},
      {"depth differs in mode 0", [](Payload& p) { p.streams[1].bit_depth = 12; }, true},
      {"stream list differs", [](Payload& p) { p.streams[1].audio_stream_idx = 9; }, true},
      {"missing subblock of a stream", [](Payload& p) { p.streams[1].subblocks.pop_back(); }, true},
      {"sizes do not fill the block", [](Payload& p) { p.subblocks[0].sample_count -= 1; }, true},
      {"residual count differs",
       [](Payload& p) {
         // The flag is raised so that the list counts as written; its length then no longer equals
         // sample_count.
         auto& ss = p.streams[0].subblocks[0];
         ss.has_prediction_errors = true;
         ss.errors.push_back(1);
       },
       true},
      {"coefficient code of 7 bits",
       [](Payload& p) {
         auto& ss = p.streams[0].subblocks[0];
         ss.has_prediction_coefficients = true;
         ss.coefficients.assign(p.lpc_order, 64);
       },
       true},
      {"transparent angle 0",
       [](Payload& p) {
         p.subblocks[0].pca = {{0, 1, 0}};
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Payload p = make_awc_payload({2, 2, row.lossless, 1, 0, 4, 0}, view.header, rng);
    // Taken before the damage, so the row that changes audio_stream_idx leaves the payload and the
    // PDU's list in disagreement.
    const auto streams = stream_list(p);
    row.damage(p);
    PDU pdu(std::move(p), streams, 0);
    EXPECT_EQ(pdu.payload_bit_size(view, {}), std::nullopt);
    BitWriter w;
    EXPECT_FALSE(pdu.write_payload(w, view, {}));
  }
  // Lossless order 1 has no escape and is fine.
  Payload p = make_awc_payload({2, 2, true, 1, 0, 1, 0}, view.header, rng);
  const auto streams = stream_list(p);
  PDU pdu(std::move(p), streams, 0);
  round_trip(pdu);
}

TEST_F(AwcPdu, TransparentPrecisionCodesUseTheExtendedForm) {
  using schema::testing::field;
  struct Row {
    const char* what;
    uint32_t depth, order;
    std::optional<uint32_t> precision;  // given to the first written record
    bool flags;
  };
  // 24-bit streams default to precision 0 and 16-bit ones to 1; an order of
  // 1 cannot use the short form, whose 0 is the escape.
  const Row rows[] = {
      {"24-bit defaults, order 16", 24, 16, 0, false}, {"24-bit, one record in precision 1", 24, 16, 1, true},
      {"16-bit defaults", 16, 16, 1, false},           {"16-bit, one record in precision 0", 16, 16, 0, true},
      {"order 1", 16, 1, std::nullopt, true},          {"order 2 without codes", 16, 2, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    view.header.bit_depth = static_cast<uint8_t>(row.depth);
    // The rows reuse the same keys, so the cached sizes are dropped to have every row coded
    // afresh.
    view.facades.clear_sizes();
    Payload p = make_awc_payload({2, 3, false, 1, 0, row.order, 0}, view.header, rng);
    bool given = false;
    for (auto& sub : p.streams[0].subblocks) {
      // Only a subblock with residuals writes a scale factor and with it a precision, so the code
      // goes to the first such record of stream 0.
      if (!sub.has_prediction_errors || given) continue;
      sub.precision = row.precision;
      given = true;
    }
    ASSERT_TRUE(given);
    const auto streams = stream_list(p);
    PDU pdu(std::move(p), streams, 0);
    round_trip(pdu);
    BitWriter w;
    ASSERT_TRUE(pdu.payload_bit_size(view, {}).has_value());
    ASSERT_TRUE(pdu.write_payload(w, view, {}));
    // With factor 1 there are no offset bits and the transparent form has no mode, so the payload
    // opens with the order.
    const std::string head = bits_of(w).substr(0, 8);
    // Order 16 is 1111 in the short form and 0000 1111 in the extended one; order 1 gives 0000
    // 0000. In the short form only the first four bits are fixed, so the other four are compared
    // with themselves.
    EXPECT_EQ(head, row.flags ? field(0, 4) + field(row.order - 1, 4) : field(row.order - 1, 4) + head.substr(4));
  }
}

TEST_F(AwcPdu, RandomPayloadsMeasureWhatTheyWrite) {
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    view.facades.clear_sizes();
    view.performance_type = static_cast<view::PerformanceType>(trial % 4);
    AwcShape shape;
    shape.streams = 1 + rng() % 4;
    shape.subblocks = 1 + rng() % 4;
    shape.lossless = rng() % 3 != 0;
    shape.factor = 1u << (rng() % 3);
    shape.offset = static_cast<uint32_t>(rng() % shape.factor);
    shape.order = 1 + static_cast<uint32_t>(rng() % 16);
    shape.mode = shape.lossless ? static_cast<uint32_t>(rng() % 3) : 0;
    shape.first_stream = rng() % 3;
    Payload p = make_awc_payload(shape, view.header, rng);
    const auto streams = stream_list(p);
    // One in three payloads is broken somewhere.
    if (trial % 3 == 2) {
      // A coefficient too many, sizes that overrun the block, a depth of 0 or an offset equal to
      // the factor; each breaks one rule of the payload.
      switch (rng() % 4) {
        case 0:
          p.streams[0].subblocks[0].coefficients.push_back(1);
          p.streams[0].subblocks[0].has_prediction_coefficients = true;
          break;
        case 1:
          p.subblocks.back().sample_count += 1;
          break;
        case 2:
          p.streams[0].bit_depth = 0;
          break;
        default:
          p.resample_offset = p.resample_factor;
          break;
      }
    }
    // Either code is legal, so this damages nothing; a code other than the default can move the
    // payload to the extended form.
    if (!shape.lossless && rng() % 2 == 0) p.streams.back().subblocks.back().precision = rng() % 2;
    PDU pdu(std::move(p), streams, 3);
    const std::optional<uint64_t> bits = pdu.payload_bit_size(view, {});
    BitWriter w;
    const bool written = pdu.write_payload(w, view, {});
    // The test asks for agreement between measuring and writing, whichever way a payload went.
    ASSERT_EQ(bits.has_value(), written);
    if (written) {
      ASSERT_EQ(w.bit_size(), *bits);
      Parsed back;
      uint64_t read = 0;
      // p has been moved into the PDU, so the reader gets its parameters from shape.
      ASSERT_TRUE(parse(w, view.header, shape.streams, shape.lossless, shape.factor, back, read));
      ASSERT_EQ(read, *bits);
    }
  }
}

TEST_F(AwcPdu, ResidualsAreCodedOncePerKeyAndInput) {
  PDU first = make({2, 3, true, 1, 0, 8, 0});
  ASSERT_TRUE(first.payload_bit_size(view, {}).has_value());
  // The facade examined below belongs to a subblock that carries residuals; the search relies on
  // stream 0 having at least one.
  uint64_t j = 0;
  while (!first.payload().streams[0].subblocks[j].has_prediction_errors) ++j;
  const uint64_t key = facade_key("errors", first.payload().streams[0], j);
  auto* facade = view.facades.find_facade(key);
  ASSERT_NE(facade, nullptr);
  const auto kept = facade->params();
  // Measured again: answered from the cache, no new coding.
  ASSERT_TRUE(first.payload_bit_size(view, {}).has_value());
  EXPECT_EQ(facade->params(), kept);
  // The next block's PDU under the same keys with other residuals is coded
  // for its own residuals and writes them.
  PDU second = make({2, 3, true, 1, 0, 8, 0});
  ASSERT_TRUE(second.payload().streams[0].subblocks[j].has_prediction_errors);
  round_trip(second);
  // The facade pointer from before still holds, because load_errors_facade replaces an entry only
  // when the key holds none or another class.
  EXPECT_NE(facade->params(), kept);
  // The first PDU's residuals are not written with choices made for others.
  BitWriter w;
  EXPECT_FALSE(first.write_payload(w, view, {}));
}

TEST_F(AwcPdu, WritingNeedsTheMeasurementFirst) {
  PDU pdu = make({2, 2, true, 1, 0, 4, 0});
  BitWriter w;
  // Nothing has been measured in this fresh view, so no facade holds the residuals and the write
  // refuses.
  EXPECT_FALSE(pdu.write_payload(w, view, {}));
}

TEST_F(AwcPdu, TraceHoldsEachStreamsBits) {
  // Must be set before the measurement, which is the call that leaves the record.
  view.tracing = true;
  PDU pdu = make({2, 2, false, 1, 0, 4, 0});
  const auto bits = pdu.payload_bit_size(view, {});
  ASSERT_TRUE(bits.has_value());
  const auto* records = view.traces("waveform_coding_pdu");
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->size(), 1U);
  const auto& values = records->front().values;
  EXPECT_EQ(values.at("asset_id"), "7");
  const uint64_t s0 = std::stoull(values.at("bit_size_audio_stream_0"));
  const uint64_t s1 = std::stoull(values.at("bit_size_audio_stream_1"));
  // Order, count, one subblock size, one rotation flag per subblock with
  // its pairs, and the per-stream parts make up the payload.
  uint64_t head = 4 + 3 + width(view.header.block_size) + 2;
  // The fixed part is 4 + 3 + 10 + 2 = 19 bits. Each pair adds two positions of 1 bit and a 4-bit
  // angle; two streams need no count bits.
  for (const auto& sub : pdu.payload().subblocks) head += sub.pca.size() * (1 + 1 + 4);
  EXPECT_EQ(head + s0 + s1, *bits);
}

TEST_F(AwcPdu, HeaderCarriesTheRangeTheFormAndTheFactor) {
  PDU pdu = make({3, 1, false, 2, 0, 4, 0});
  const auto h = pdu.make_header(5, memory::Manager::heap());
  ASSERT_TRUE(h.has_value());
  // The range is half open: base 5 and 3 streams give 5 to 8.
  EXPECT_EQ(h->audio_stream_idx_range.first, 5U);
  EXPECT_EQ(h->audio_stream_idx_range.last, 8U);
  EXPECT_EQ(h->is_lossless, 0);
  EXPECT_EQ(h->resample_factor, 2U);
}

}  // namespace comp_zu_encoder_pdu_generation_awc_test
}  // namespace vimo::zu::encoder::pdu::generation::awc
