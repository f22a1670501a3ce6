/*
 * Tests the pwc payload reader against payloads the encoder writes, against truncated and
 * hand-made bits, and tests the level and grid helpers by themselves. The round trip makes a
 * random payload, writes it with the encoder's PDU, reads it with read_payload and compares the
 * two field by field. The two sides hold some data differently: the encoder keeps pair lists in
 * reverse and dependent levels as differences, while the decoder returns coded order and full
 * levels. The expected side is therefore rebuilt before it is compared.
 */
#include "comp/zu/decoder/pwc/payload.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "comp/zu/encoder/pdu/generation/pwc.h"
#include "comp/zu/encoder/pdu/testing/pwc_payloads.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/pwc/bwe.h"
#include "comp/zu/pwc/window_groups.h"
#include "comp/zu/schema/bit_writer.h"

namespace vimo::zu::decoder::pwc {
namespace comp_zu_decoder_pwc_payload_test {

namespace enc = encoder::pdu::generation::pwc;
using encoder::pdu::testing::make_pwc_payload;
using encoder::pdu::testing::PwcShape;

// Writes an encoder payload and reads it back.
struct Written {
  schema::BitWriter w;
  // Stays false when either the size pass or the write fails, so callers assert it before they
  // read w.
  bool ok = false;
};

// The view must carry the header the payload was made for. The && runs the size pass first and
// skips the write if it yields no size.
Written write(const enc::Payload& p, encoder::view::View& view) {
  Written out;
  enc::PDU pdu(p, encoder::pdu::testing::stream_list(p), 1);
  // The size pass prepares the coded parts the write then emits.
  out.ok = pdu.payload_bit_size(view, {}).has_value() && pdu.write_payload(out.w, view, {});
  return out;
}

// The levels of every stream as the decoder must see them: the encoder's
// dependent levels are differences against their reference, added back in
// the order the pairs are coded (the encoder writes its list last first).
void expected_levels(const enc::Group& group, std::vector<enc::Matrix<int32_t>>& gains,
                     std::vector<enc::Matrix<int32_t>>& powers) {
  // Copies every stream before any pair is applied, so pairs can index by position in the group.
  // The vectors must arrive empty, because this appends.
  for (const enc::Stream& s : group.streams) {
    gains.push_back(s.bwe_gains);
    powers.push_back(s.bwe_powers);
  }
  // Adds in place, or returns false and leaves d untouched when r is empty or the shapes differ.
  auto add = [](enc::Matrix<int32_t>& d, const enc::Matrix<int32_t>& r) {
    if (r.empty() || r.rows != d.rows || r.columns != d.columns) return false;
    for (uint64_t i = 0; i < r.rows * r.columns; ++i) d.data[i] += r.data[i];
    return true;
  };
  // Counts down to follow the coded order, as a dependent may be the reference of a later pair.
  // With gains 10, +2, +3 and coded pairs 0-1 then 1-2, the streams become 10, 12, 15; the
  // opposite order would leave the last at 5.
  for (uint64_t k = group.bwe_pairs.size(); k-- > 0;) {
    const enc::Pair& p = group.bwe_pairs[k];
    // A failed add with a non-empty reference means the gain shapes differ, and then the powers
    // stay differences too. A reference without gains does not stop the powers from being added.
    if (!add(gains[p.second_ix], gains[p.first_ix]) && !gains[p.first_ix].empty()) continue;
    add(powers[p.second_ix], powers[p.first_ix]);
  }
}

// Takes exactly rows * columns values, so a buffer longer than its shape does not upset the
// whole-vector comparison.
std::vector<int32_t> flat(const enc::Matrix<int32_t>& m) {
  return {m.data.begin(), m.data.begin() + static_cast<std::ptrdiff_t>(m.rows * m.columns)};
}

TEST(PwcPayload, EncoderPayloadsReadBack) {
  const std::vector<PwcShape> shapes = {
      {{1}, 0, 0, false, false},      {{1, 1}, 0, -1, true, false}, {{2}, 3, 1, true, true},  // short windows
      {{3, 1, 2}, 0, -1, true, true}, {{4}, 0, 0, true, true},
  };
  // A fixed seed keeps runs repeatable, while sharing the generator across iterations makes the
  // repetitions draw different values.
  std::mt19937 rng(5);
  // Scratch and result are reused for all shapes and rates, so anything left over from an earlier
  // read would show up as a mismatch.
  ReadScratch scratch;
  Payload got;
  for (uint32_t rate : {48000u, 44100u, 32000u}) {
    encoder::view::View view;
    view.header.sample_rate = rate;
    // Two frames of 1024 samples, which is why read_payload is given 2 below.
    view.header.block_size = 2048;
    for (uint64_t i = 0; i < shapes.size(); ++i) {
      for (int rep = 0; rep < 3; ++rep) {
        SCOPED_TRACE(::testing::Message() << rate << " shape " << i << " rep " << rep);
        const enc::Payload want = make_pwc_payload(shapes[i], view.header, rng);
        Written written = write(want, view);
        ASSERT_TRUE(written.ok);
        ldc::testing::ReadBack back(written.w);
        uint64_t S = 0;
        for (uint64_t n : want.group_stream_counts) S += n;
        ASSERT_TRUE(read_payload(back.reader, {shapes[i].first_stream, S, 2, rate}, got, scratch));
        // The reader must use up exactly the bits written; a field read too wide or too narrow
        // fails here.
        EXPECT_EQ(back.reader.bits_left, 0);
        EXPECT_EQ(got.group_sizes, want.group_stream_counts);
        ASSERT_EQ(got.frames.size(), 2u);
        for (uint64_t d = 0; d < 2; ++d) {
          const enc::Frame& wf = want.frames[d];
          const FrameRecord& gf = got.frames[d];
          EXPECT_EQ(gf.window_mode, wf.window_mode);
          const bool is_short = wf.window_mode == 1;
          const uint64_t W = is_short ? 8 : 1, L = is_short ? 128 : 1024;
          // Restarts for each frame and runs on across its groups.
          uint64_t index = shapes[i].first_stream;
          for (uint64_t g = 0; g < wf.groups.size(); ++g) {
            const enc::Group& a = wf.groups[g];
            const GroupRecord& b = gf.groups[g];
            EXPECT_EQ(b.band_resolution, a.band_resolution);
            EXPECT_EQ(b.bandwidth, a.coded_lines);
            ASSERT_EQ(b.bwe_diff_pairs.size(), a.bwe_pairs.size());
            for (uint64_t k = 0; k < a.bwe_pairs.size(); ++k) {
              // Mirrored index: with three pairs, decoded pair 0 is compared with encoder pair 2.
              const enc::Pair& p = a.bwe_pairs[a.bwe_pairs.size() - 1 - k];
              EXPECT_EQ(b.bwe_diff_pairs[k].reference, p.first_ix);
              EXPECT_EQ(b.bwe_diff_pairs[k].dependent, p.second_ix);
            }
            ASSERT_EQ(b.pca_pairs.size(), a.pca.size());
            for (uint64_t k = 0; k < a.pca.size(); ++k) {
              const enc::Pca& p = a.pca[a.pca.size() - 1 - k];
              EXPECT_EQ(b.pca_pairs[k].first, p.first);
              EXPECT_EQ(b.pca_pairs[k].second, p.second);
              ASSERT_EQ(b.pca_pairs[k].angles.size(), 5u);
              // A pair without per-band angles holds its one angle in slot 0, and the decoder must
              // repeat it in all five bands.
              for (uint64_t band = 0; band < 5; ++band)
                EXPECT_EQ(b.pca_pairs[k].angles[band], p.angles[p.per_band ? band : 0]);
            }
            // Only the bands below the coded lines are sent.
            const uint64_t C = zu::pwc::band_of_line(b.bandwidth, rate, static_cast<int32_t>(a.band_resolution),
                                                     wf.window_mode == zu::pwc::kShortWindowMode);
            // Bands from C upwards must read as zero, whatever the encoder's table holds there.
            for (uint64_t row = 0; row < b.scale_factors.rows; ++row)
              for (uint64_t c = 0; c < b.scale_factors.columns; ++c)
                EXPECT_EQ(static_cast<uint32_t>(b.scale_factors.row(row)[c]),
                          c < C ? a.scale_factors.data[row * a.scale_factors.columns + c] : 0u);
            std::vector<enc::Matrix<int32_t>> gains, powers;
            expected_levels(a, gains, powers);
            for (uint64_t j = 0; j < a.streams.size(); ++j) {
              const enc::Stream& x = a.streams[j];
              const StreamRecord& y = b.streams[j];
              EXPECT_EQ(y.stream_index, index++);
              EXPECT_EQ(y.global_gain, x.stream_gain);
              ASSERT_EQ(y.mdct_coeffs.rows, W);
              ASSERT_EQ(y.mdct_coeffs.columns, L);
              EXPECT_EQ(y.bwe_gains.data, flat(gains[j]));
              EXPECT_EQ(y.bwe_powers.data, flat(powers[j]));
              // Gains and powers share the grid and start band, so either one makes these fields
              // meaningful; the source lines and gain step need gains.
              if (x.has_gains() || x.has_powers()) {
                EXPECT_EQ(y.bwe_grid, x.bwe_section);
                EXPECT_EQ(y.bwe_start, x.bwe_first_band);
              }
              if (x.has_gains()) {
                EXPECT_EQ(y.bwe_source_begin, x.bwe_first_line);
                EXPECT_EQ(y.bwe_source_end, x.bwe_end_line);
                EXPECT_EQ(y.bwe_gain_step, x.bwe_gains_level);
              }
              if (x.has_powers()) {
                EXPECT_EQ(y.bwe_power_step, x.bwe_powers_level);
              }
              // Lines: the coded ones as sent; with replication levels the
              // extension region holds the packed lines spread onto the
              // bands whose level is the sentinel.
              const uint64_t N = zu::pwc::window_size(static_cast<int32_t>(x.bwe_section), is_short);
              // Lines per band: 1024 / 64 = 16 for grid 0 in a long window, 128 / 16 = 8 in a
              // short one. A grid without bands gives 0 instead of a division by zero.
              const uint64_t width = N == 0 ? 0 : L / N;
              const int32_t M = sentinel_level(x.bwe_gains_level);
              for (uint64_t w = 0; w < W; ++w) {
                std::vector<int32_t> sent(L, 0);
                for (uint64_t l = 0; l < a.coded_lines; ++l) sent[l] = x.coefficients.data[w * L + l];
                std::vector<int32_t> expect = sent;
                if (x.has_gains()) {
                  const uint64_t s0 = width * x.bwe_first_band;
                  // Clears the region only in expect; sent still holds the packed lines that are
                  // copied out below.
                  std::fill(expect.begin() + static_cast<std::ptrdiff_t>(s0), expect.end(), 0);
                  uint64_t k = 0;
                  for (uint64_t band = x.bwe_first_band; band < N; ++band) {
                    if (gains[j].data[w * gains[j].columns + band - x.bwe_first_band] != M) continue;
                    for (uint64_t t = 0; t < width; ++t) expect[band * width + t] = sent[s0 + k * width + t];
                    ++k;
                  }
                }
                const std::vector<int32_t> row(y.mdct_coeffs.row(w), y.mdct_coeffs.row(w) + L);
                ASSERT_EQ(row, expect) << "window " << w;
              }
            }
          }
        }
      }
    }
  }
}

// Every truncation of a valid payload is refused, never read past its end.
TEST(PwcPayload, TruncatedPayloadsAreRefused) {
  encoder::view::View view;
  view.header.sample_rate = 48000;
  view.header.block_size = 1024;
  std::mt19937 rng(9);
  const enc::Payload want = make_pwc_payload({{2, 1}, 0, -1, true, true}, view.header, rng);
  Written written = write(want, view);
  ASSERT_TRUE(written.ok);
  ReadScratch scratch;
  Payload got;
  const uint64_t bits = written.w.bit_size();
  // Steps of 7 bits make the cuts fall at every position within a byte, starting with no bits at
  // all.
  for (uint64_t cut = 0; cut < bits; cut += 7) {
    ldc::testing::ReadBack back(written.w);
    // Only the bit count is lowered, so the reader has to stop by bits_left.
    back.reader.bits_left = static_cast<int32_t>(cut);
    EXPECT_FALSE(read_payload(back.reader, {0, 3, 1, 48000}, got, scratch)) << cut;
  }
}

// Hand-made fields: group sizes, gains and the checks on counts.
TEST(PwcPayload, FieldChecks) {
  // Each field is a value and its width in bits.
  auto read_head = [](uint64_t S, std::vector<std::pair<uint32_t, uint32_t>> fields, Payload& out) {
    schema::BitWriter w;
    for (auto [v, n] : fields) EXPECT_TRUE(w.write_uint(v, n));
    ldc::testing::ReadBack back(w);
    ReadScratch scratch;
    return read_payload(back.reader, {0, S, 1, 48000}, out, scratch);
  };
  // Each 1 bit adds a group and a 0 ends the count. Sizes are sent less one, so 2 and 1 mean 3 and
  // 2, leaving 5 - 3 - 2 = 0 for the last group.
  Payload out;
  // Three groups for two streams: the last group would be empty.
  EXPECT_FALSE(read_head(2, {{1, 1}, {1, 1}, {0, 1}}, out));
  // One stream cannot be split either.
  EXPECT_FALSE(read_head(1, {{1, 1}, {0, 1}}, out));
  // Three groups of five streams sized 3 and 2 leave none for the last.
  EXPECT_FALSE(read_head(5, {{1, 1}, {1, 1}, {0, 1}, {2, 2}, {1, 2}}, out));
}

TEST(PwcPayload, SentinelsAndGrids) {
  // The levels are 120 divided by 1, 2, 4 and 5, so the last step is not another halving.
  EXPECT_EQ(sentinel_level(0), 120);
  EXPECT_EQ(sentinel_level(1), 60);
  EXPECT_EQ(sentinel_level(2), 30);
  EXPECT_EQ(sentinel_level(3), 24);
  // Grid, window kind, bands, and the bands left from a start band.
  struct Case {
    int32_t grid;
    bool short_windows;
    uint64_t bands;
    uint64_t start;
    // Bands minus start, held at 0 once the start reaches or passes the end: 64 - 22 = 42, but 32
    // bands from 40 give 0 and do not wrap.
    uint64_t left;
  };
  // Grids 3 and -1 lie outside the known ones and must report no bands.
  for (const Case& c :
       {Case{0, false, 64, 22, 42}, Case{1, false, 32, 0, 32}, Case{2, false, 128, 127, 1}, Case{0, true, 16, 16, 0},
        Case{1, true, 8, 3, 5}, Case{2, true, 32, 40, 0}, Case{3, true, 0, 0, 0}, Case{-1, false, 0, 0, 0}}) {
    EXPECT_EQ(zu::pwc::window_size(c.grid, c.short_windows), c.bands) << c.grid << " " << c.short_windows;
    EXPECT_EQ(zu::pwc::remaining_values(c.grid, c.short_windows, c.start), c.left) << c.grid << " " << c.start;
  }
}

TEST(PwcPayload, AddLevelsNeedsEqualShapes) {
  Matrix a, b, c;
  a.reset(1, 3);
  b.reset(1, 3);
  b.data = {1, -2, 3};
  a.data = {10, 10, 10};
  EXPECT_TRUE(add_levels(a, b));
  EXPECT_EQ(a.data, (std::vector<int32_t>{11, 8, 13}));
  c.reset(2, 3);
  // Equal column counts are not enough; the rows must match as well.
  EXPECT_FALSE(add_levels(c, b));
  EXPECT_FALSE(add_levels(a, Matrix{}));
  // The refused add must not have changed its target.
  EXPECT_EQ(a.data, (std::vector<int32_t>{11, 8, 13}));
}

}  // namespace comp_zu_decoder_pwc_payload_test
}  // namespace vimo::zu::decoder::pwc
