/*
 * Checks the pwc payload writer by reading its bits back with a separate reader of the same
 * layout. The PwcPdu fixture makes random payloads, measures and writes them and compares the two
 * sizes; Parser then rebuilds a payload field by field, and the fixture compares the parts that
 * were coded. Measuring must come before writing on the same view, because writing uses what
 * measuring left there. Further tests pin exact bit strings, refused payloads, trace entries,
 * coder keys and the reuse of facades. A change of the layout needs the same change in Parser and
 * in the literal bit strings.
 */
#include "comp/zu/encoder/pdu/generation/pwc.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/encoder/pdu/testing/pwc_payloads.h"
#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/window_groups.h"
#include "comp/zu/schema/testing/bits.h"

namespace vimo::zu::encoder::pdu::generation::pwc {
namespace comp_zu_encoder_pdu_generation_pwc_test {

using schema::BitWriter;
using schema::testing::bits_of;
using schema::testing::field;
using testing::make_pwc_payload;
using testing::PwcShape;
using testing::stream_list;

// The width that holds values up to x: 10 bits for 1023, 2 for 3 and 0 for 0, so a field with one
// possible value takes no bits.
uint32_t bits(uint64_t x) { return static_cast<uint32_t>(std::bit_width(x)); }

// Reads a pwc payload back by its layout into a payload of the same shape
// (matrices hold only their coded parts), through the LDC matrix reader.
class Parser {
 public:
  // Keeps a reference to the header, which must outlive the parser.
  Parser(const BitWriter& w, const vimo_zu_schema_ConfigHeader_t& header)
      : back_(w), header_(header), total_(w.bit_size()) {}

  // N is the number of streams over all groups; the bits do not carry it, so the caller must know
  // it. Groups and frames are appended, so out must start empty. Returns false once any read has
  // failed.
  bool parse(uint64_t N, Payload& out) {
    auto& r = back_.reader;
    // The group count is unary: 0 is one group, 110 is three.
    uint64_t G = 1;
    while (ok_ && u(1)) ++G;
    uint64_t left = N;
    for (uint64_t g = 0; g + 1 < G; ++g) {
      // The count is stored less one, in a width taken from all N streams: 3 bits for N = 6. For N
      // = 2 the width is 0, as two groups can then only hold one stream each.
      out.group_stream_counts.push_back(u(N >= 2 ? bits(N - 2) : 0) + 1);
      left -= out.group_stream_counts.back();
    }
    // The last group takes the streams that remain, so its count is not coded: {3, 1, 2} stores
    // only 3 and 1.
    out.group_stream_counts.push_back(left);
    for (uint64_t d = 0; d < header_.block_size / 1024 && ok_; ++d) {
      Frame frame;
      frame.window_mode = u(2);
      const bool is_short = frame.window_mode == zu::pwc::kShortWindowMode;
      // Short frames have 8 windows of 128 lines, the others one window of 1024, so line numbers
      // take 7 or 10 bits.
      const uint64_t L = is_short ? 128 : 1024, W = is_short ? 8 : 1;
      const uint32_t WL = bits(L - 1);
      const bool shared = u(1);
      Stream settings;
      // Shared settings stand once ahead of the groups and hold for the streams of all of them;
      // otherwise each stream brings its own after its coefficients.
      if (shared) read_settings(settings, is_short);
      for (uint64_t n : out.group_stream_counts) {
        Group group;
        group.band_resolution = three();
        // Positions take Wi bits and the pair count less one takes Wc: four streams give 2 and 2,
        // two streams give 1 and 0. A group of one stream has no pairs or rotations, nor the flag
        // bits for them.
        const uint32_t Wi = bits(n - 1), Wc = n >= 3 ? bits(n - 2) : 0;
        if (n > 1 && u(1)) {
          for (uint64_t k = 0, c = u(Wc) + 1; k < c; ++k) {
            Pair pair;
            pair.first_ix = u(Wi);
            pair.second_ix = u(Wi);
            // Pairs are coded last first, so inserting at the front restores the payload's order.
            group.bwe_pairs.insert(group.bwe_pairs.begin(), pair);
          }
        }
        if (n > 1 && u(1)) {
          for (uint64_t k = 0, c = u(Wc) + 1; k < c; ++k) {
            Pca rotation;
            rotation.first = u(Wi);
            rotation.second = u(Wi);
            rotation.per_band = u(1);
            // Without per_band a single angle is coded, so this list is then shorter than the one
            // in the payload.
            for (uint64_t b = 0; b < (rotation.per_band ? kRotationBands : 1); ++b) rotation.angles.push_back(u(5));
            group.pca.insert(group.pca.begin(), rotation);
          }
        }
        // Stored less one, as zero coded lines is not valid; 10 bits thus reach 1024.
        group.coded_lines = u(WL) + 1;
        const auto res = static_cast<int32_t>(group.band_resolution);
        const uint64_t bands = zu::pwc::band_count(header_.sample_rate, res, static_cast<int32_t>(frame.window_mode));
        // Only the first B bands are coded, while the column group below still gives the full band
        // count.
        const uint64_t B = zu::pwc::band_of_line(group.coded_lines, header_.sample_rate, res,
                                                 frame.window_mode == zu::pwc::kShortWindowMode);
        const uint64_t sf_rows[] = {1, 1};
        matrix(group.scale_factors, is_short ? 2 : 1, B, {sf_rows, is_short ? 2u : 1u}, {&bands, 1}, false);
        for (uint64_t j = 0; j < n; ++j) {
          Stream s;
          // A 0 bit is gain 0. Otherwise 4 bits hold the magnitude less one and a sign bit
          // follows, which gives -16 to 16 with no second code for 0.
          s.stream_gain = u(1) ? static_cast<int32_t>(u(4) + 1) : 0;
          if (s.stream_gain != 0 && u(1)) s.stream_gain = -s.stream_gain;
          matrix(s.coefficients, W, group.coded_lines, zu::pwc::window_groups(frame.window_mode),
                 zu::pwc::line_groups(frame.window_mode), true);
          Stream own;
          // Own settings lie between the coefficients and the bwe matrices, so this read cannot
          // move.
          if (!shared) read_settings(own, is_short);
          const Stream& set = shared ? settings : own;
          s.bwe_section = set.bwe_section;
          s.bwe_first_band = set.bwe_first_band;
          s.bwe_gains_level = set.bwe_gains_level;
          s.bwe_powers_level = set.bwe_powers_level;
          // The bwe matrices start at bwe_first_band, so their width is known only once the
          // settings have been read.
          const uint64_t columns = bwe_section_size(set.bwe_section, is_short) - set.bwe_first_band;
          bool paired = false;
          // The second stream of a pair has its gains and powers coded as signed values, other
          // streams as unsigned ones. The wrong choice here would misread the matrix.
          for (const Pair& pair : group.bwe_pairs) paired = paired || pair.second_ix == j;
          // In set, rows only marks presence; matrix() gives s its real shape. The line range
          // comes with the gains and is read per stream even when the settings are shared.
          if (set.bwe_gains.rows != 0) {
            s.bwe_first_line = u(WL);
            s.bwe_end_line = u(WL) + 1;
            matrix(s.bwe_gains, W, columns, zu::pwc::window_groups(frame.window_mode), {&columns, 1}, paired);
          }
          if (set.bwe_powers.rows != 0)
            matrix(s.bwe_powers, W, columns, zu::pwc::window_groups(frame.window_mode), {&columns, 1}, paired);
          group.streams.push_back(std::move(s));
        }
        frame.groups.push_back(std::move(group));
      }
      out.frames.push_back(std::move(frame));
    }
    // Lets the caller notice bits left over although every field matched.
    bits_read = total_ - static_cast<uint64_t>(r.bits_left);
    return ok_;
  }
  uint64_t bits_read = 0;

 private:
  // A width of 0 reads nothing and gives 0. After the first failure ok_ stays false and later
  // calls return 0 without reading, so callers need not check every field.
  uint32_t u(uint32_t n) {
    uint32_t v = 0;
    if (n > 0) ok_ = ok_ && back_.reader.read_guarded(n, v);
    return v;
  }
  // Codes 0, 1 and 2 as 0, 10 and 11.
  uint32_t three() { return u(1) ? 1 + u(1) : 0; }
  // Section and first band are present when either flag is set, each level only with its own flag.
  // The section is read first because it decides the width of the first band.
  void read_settings(Stream& s, bool is_short) {
    const bool gains = u(1), powers = u(1);
    if (gains || powers) {
      s.bwe_section = three();
      s.bwe_first_band = u(bwe_first_band_bits(s.bwe_section, is_short));
    }
    if (gains) s.bwe_gains_level = u(2);
    if (powers) s.bwe_powers_level = u(2);
    s.bwe_gains.rows = gains;  // marks presence
    s.bwe_powers.rows = powers;
  }
  // Shapes and zero-fills m even when nothing can be read. T must be a four-byte integer, since
  // the decoder fills the data through an int32_t pointer.
  template <typename T>
  void matrix(Matrix<T>& m, uint64_t rows, uint64_t columns, std::span<const uint64_t> row_groups,
              std::span<const uint64_t> column_groups, bool is_signed) {
    m.rows = rows;
    m.columns = columns;
    m.data.assign(rows * columns, 0);
    if (!ok_ || rows == 0 || columns == 0) return;
    ldc::group_sizes::List dr(memory::Manager::heap()), dc(memory::Manager::heap());
    // The lists must live until the decode call, because groups below only points into them.
    ok_ =
        ldc::group_sizes::assign_split_first(dr, row_groups) && ldc::group_sizes::assign_split_first(dc, column_groups);
    const ldc::decoder::MatrixView view{reinterpret_cast<int32_t*>(m.data.data()), rows, columns,
                                        static_cast<int64_t>(columns), 1};
    const ldc::decoder::MatrixGroups groups{row_groups, column_groups, {dr.data(), dr.size()}, {dc.data(), dc.size()}};
    const auto manager = memory::Manager::heap();
    ok_ =
        ok_ &&
        (is_signed ? ldc::decoder::decode_matrix_signed(back_.reader, view, {0, rows, 0, columns}, groups, manager)
                   : ldc::decoder::decode_matrix_unsigned(back_.reader, view, {0, rows, 0, columns}, groups, manager));
  }

  ldc::testing::ReadBack back_;
  const vimo_zu_schema_ConfigHeader_t& header_;
  uint64_t total_ = 0;
  bool ok_ = true;
};

// The coded part of a matrix: its first rows and columns.
template <typename T>
std::vector<T> part(const Matrix<T>& m, uint64_t rows, uint64_t columns) {
  // Steps by m.columns, since the matrix may be wider than its coded part: in an 8 by 128 matrix
  // row 1 starts at 128 even when only 40 columns are coded.
  std::vector<T> out;
  for (uint64_t i = 0; i < rows; ++i)
    for (uint64_t j = 0; j < columns; ++j) out.push_back(m.data[i * m.columns + j]);
  return out;
}

// Each test gets a new fixture and so the same seed; its payloads do not depend on the tests run
// before it.
struct PwcPdu : ::testing::Test {
  view::View view;
  std::mt19937 rng{12};

  PwcPdu() {
    // A block of 2048 makes two frames, which the tests that touch frames[1] rely on.
    view.header.sample_rate = 48000;
    view.header.block_size = 2048;
  }

  // Empty means that writing failed; a measurement that succeeded all the same is reported as a
  // test failure, so both must refuse the same payloads.
  std::optional<uint64_t> measure_and_write(PDU& pdu, BitWriter& w) {
    const auto bits = pdu.payload_bit_size(view, {});
    const bool written = pdu.write_payload(w, view, {});
    EXPECT_EQ(bits.has_value(), written);
    if (!written) return std::nullopt;
    EXPECT_EQ(w.bit_size(), *bits);
    return bits;
  }

  // Compares only what the bits carry. A failed ASSERT leaves this helper but not the test that
  // called it.
  void expect_reads_back(const PDU& pdu, const BitWriter& w) {
    const Payload& p = pdu.payload();
    Parser parser(w, view.header);
    Payload back;
    ASSERT_TRUE(parser.parse(pdu.stream_indices().size(), back));
    EXPECT_EQ(parser.bits_read, w.bit_size());
    EXPECT_EQ(back.group_stream_counts, p.group_stream_counts);
    ASSERT_EQ(back.frames.size(), p.frames.size());
    for (uint64_t d = 0; d < p.frames.size(); ++d) {
      const Frame& want = p.frames[d];
      const Frame& got = back.frames[d];
      EXPECT_EQ(got.window_mode, want.window_mode);
      const uint64_t W = want.window_mode == 1 ? 8 : 1;
      for (uint64_t g = 0; g < want.groups.size(); ++g) {
        const Group& a = want.groups[g];
        const Group& b = got.groups[g];
        EXPECT_EQ(b.band_resolution, a.band_resolution);
        EXPECT_EQ(b.coded_lines, a.coded_lines);
        ASSERT_EQ(b.bwe_pairs.size(), a.bwe_pairs.size());
        for (uint64_t k = 0; k < a.bwe_pairs.size(); ++k) {
          EXPECT_EQ(b.bwe_pairs[k].first_ix, a.bwe_pairs[k].first_ix);
          EXPECT_EQ(b.bwe_pairs[k].second_ix, a.bwe_pairs[k].second_ix);
        }
        ASSERT_EQ(b.pca.size(), a.pca.size());
        for (uint64_t k = 0; k < a.pca.size(); ++k) {
          EXPECT_EQ(b.pca[k].per_band, a.pca[k].per_band);
          // Runs over the angles read back, as the payload lists more than the one that is coded
          // without per_band.
          for (uint64_t i = 0; i < b.pca[k].angles.size(); ++i) EXPECT_EQ(b.pca[k].angles[i], a.pca[k].angles[i]);
        }
        // The payload may hold bands and lines beyond the coded ones; they are not written, so
        // only the leading part can match.
        EXPECT_EQ(b.scale_factors.data, part(a.scale_factors, b.scale_factors.rows, b.scale_factors.columns));
        for (uint64_t j = 0; j < a.streams.size(); ++j) {
          const Stream& x = a.streams[j];
          const Stream& y = b.streams[j];
          EXPECT_EQ(y.stream_gain, x.stream_gain);
          EXPECT_EQ(y.coefficients.data, part(x.coefficients, W, a.coded_lines));
          // Absent gains leave no range or level in the bits, so there is nothing to compare then.
          if (x.has_gains()) {
            EXPECT_EQ(y.bwe_gains.data, x.bwe_gains.data);
            EXPECT_EQ(y.bwe_first_line, x.bwe_first_line);
            EXPECT_EQ(y.bwe_end_line, x.bwe_end_line);
            EXPECT_EQ(y.bwe_gains_level, x.bwe_gains_level);
          }
          if (x.has_powers()) {
            EXPECT_EQ(y.bwe_powers.data, x.bwe_powers.data);
            EXPECT_EQ(y.bwe_powers_level, x.bwe_powers_level);
          }
        }
      }
    }
  }
  // The stream list is taken before the payload is moved into the PDU.
  PDU make(const PwcShape& shape, uint64_t asset = 5) {
    Payload p = make_pwc_payload(shape, view.header, rng);
    const auto streams = stream_list(p);
    return PDU(std::move(p), streams, asset);
  }
};

TEST_F(PwcPdu, PayloadsReadBack) {
  const std::vector<PwcShape> shapes = {
      {{1}, 0, 0, false, false},  // one group of one stream
      {{1, 1}, 0, -1, true, false},
      {{2}, 3, 1, true, true},  // short windows
      {{3, 1, 2}, 0, -1, true, true},
  };
  for (uint64_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    // The generator runs on, so each shape is tried with three different payloads.
    for (int rep = 0; rep < 3; ++rep) {
      PDU pdu = make(shapes[i]);
      BitWriter w;
      ASSERT_TRUE(measure_and_write(pdu, w).has_value());
      expect_reads_back(pdu, w);
    }
  }
}

// With a single stream there are no flags for pairs or rotations, so coded_lines directly follows
// the resolution.
TEST_F(PwcPdu, OneGroupOfOneStream) {
  PDU pdu = make({{1}, 0, 0, false, false});
  BitWriter w;
  ASSERT_TRUE(measure_and_write(pdu, w).has_value());
  const Group& group = pdu.payload().frames[0].groups[0];
  // Unary 0, then the frame: long mode, shared bit 1, no gains, no powers,
  // then the resolution code and coded_lines - 1 in 10 bits.
  std::string head = "0" + field(0, 2) + "1" + "00";
  head += group.band_resolution == 0 ? "0" : group.band_resolution == 1 ? "10" : "11";
  head += field(group.coded_lines - 1, 10);
  // Only the head is fixed; the matrices after it depend on the random values.
  EXPECT_EQ(bits_of(w).substr(0, head.size()), head);
}

// Covers both ends of the range. Gain -16 is 1, 1111, 1: six bits, where gain 0 takes one.
TEST_F(PwcPdu, StreamGainCode) {
  struct Row {
    int32_t gain;
    std::string bits;
  };
  for (const Row& row : {Row{0, "0"}, Row{-16, "1" + field(15, 4) + "1"}, Row{1, "1" + field(0, 4) + "0"},
                         Row{16, "1" + field(15, 4) + "0"}}) {
    BitWriter w;
    schema::BitCounter c;
    ASSERT_TRUE(write_stream_gain(w, row.gain));
    ASSERT_TRUE(write_stream_gain(c, row.gain));
    EXPECT_EQ(bits_of(w), row.bits);
    EXPECT_EQ(c.bit_size(), row.bits.size());
  }
  BitWriter w;
  // The magnitude less one would be 16, which does not fit in 4 bits.
  EXPECT_FALSE(write_stream_gain(w, 17));
  EXPECT_FALSE(write_stream_gain(w, -17));
}

// Gives both streams the same settings but different first lines. The shared form must still be
// chosen, because the line range is coded per stream in either form.
TEST_F(PwcPdu, SharedSettingsIgnoreTheLines) {
  PDU pdu = make({{2}, 0, 0, true, false});
  Payload p = pdu.payload();
  for (Frame& frame : p.frames) {
    Stream& a = frame.groups[0].streams[0];
    Stream& b = frame.groups[0].streams[1];
    b.bwe_section = a.bwe_section;
    b.bwe_first_band = a.bwe_first_band;
    b.bwe_gains = a.bwe_gains;
    b.bwe_powers = a.bwe_powers;
    b.bwe_gains_level = a.bwe_gains_level;
    b.bwe_powers_level = a.bwe_powers_level;
    // Moves the line by one and wraps 1023 to 0, so it differs but still fits in 10 bits.
    b.bwe_first_line = a.bwe_first_line + 1 < 1024 ? a.bwe_first_line + 1 : 0;
    // Without pairs the matrices of both streams are coded alike, which suits the copies just
    // made.
    frame.groups[0].bwe_pairs.clear();
  }
  const auto streams = pdu.stream_indices();
  PDU same(p, {streams.begin(), streams.end()}, 5);
  BitWriter w;
  ASSERT_TRUE(measure_and_write(same, w).has_value());
  EXPECT_EQ(bits_of(w)[3], '1') << "the shared bit after the unary count and the mode";
  expect_reads_back(same, w);
}

TEST_F(PwcPdu, PairsAreWrittenLastFirst) {
  PDU pdu = make({{4}, 0, 0, false, false});
  Payload p = pdu.payload();
  // The list is not sorted, so writing the pairs in sorted or in given order would both fail.
  p.frames[0].groups[0].bwe_pairs = {{0, 1}, {2, 3}, {1, 2}};
  const auto streams = pdu.stream_indices();
  PDU paired(p, {streams.begin(), streams.end()}, 5);
  BitWriter w;
  ASSERT_TRUE(measure_and_write(paired, w).has_value());
  // Unary 0, mode, shared bit and its two flags, resolution: then has-pairs,
  // the count 2 in 2 bits and the pairs 2, 1, 0 with 2-bit positions.
  const uint32_t res = p.frames[0].groups[0].band_resolution;
  // This is 7 when the resolution is 0 and takes one bit, else 8.
  const uint64_t at = 1 + 2 + 1 + 2 + (res == 0 ? 1 : 2);
  std::string expected = "1" + field(2, 2);
  for (const std::string& f : {field(1, 2), field(2, 2), field(2, 2), field(3, 2), field(0, 2), field(1, 2)})
    expected += f;
  EXPECT_EQ(bits_of(w).substr(at, expected.size()), expected);
}

// A rotated pair of a two-channel group costs its two 1-bit positions, the
// varying bit and one 5-bit angle, or five when the angles vary; a
// three-channel group adds the pair count and writes the pairs last first.
TEST_F(PwcPdu, RotationPairCosts) {
  PDU plain = make({{2}, 0, 0, false, false});
  BitWriter w0;
  const auto base = measure_and_write(plain, w0);
  ASSERT_TRUE(base.has_value());
  const auto streams = plain.stream_indices();
  for (const bool varying : {false, true}) {
    Payload p = plain.payload();
    // All five angles are given even when only the first is written; a list of another length is
    // refused.
    p.frames[0].groups[0].pca = {{0, 1, varying, {3, 3, varying ? 4u : 3u, 3, 3}}};
    PDU rotated(p, {streams.begin(), streams.end()}, 5);
    BitWriter w;
    const auto bits = measure_and_write(rotated, w);
    ASSERT_TRUE(bits.has_value());
    // That is 8 bits with one angle and 28 with five. The flag for rotations is in both payloads
    // and cancels out.
    EXPECT_EQ(*bits - *base, 2 + 1 + (varying ? 25u : 5u)) << varying;
  }
  PDU three = make({{3}, 0, 0, false, false});
  BitWriter w3;
  const auto base3 = measure_and_write(three, w3);
  ASSERT_TRUE(base3.has_value());
  Payload p = three.payload();
  p.frames[0].groups[0].pca = {{0, 1, false, {1, 1, 1, 1, 1}}, {2, 0, false, {2, 2, 2, 2, 2}}};
  const auto s3 = three.stream_indices();
  PDU rotated(p, {s3.begin(), s3.end()}, 5);
  BitWriter w;
  const auto bits = measure_and_write(rotated, w);
  ASSERT_TRUE(bits.has_value());
  // Count 1 in 1 bit, then two pairs of 2 + 2 + 1 + 5 bits.
  EXPECT_EQ(*bits - *base3, 1u + 2 * 10u);
  const std::string all = bits_of(w);
  const std::string second_first =
      field(2, 2) + field(0, 2) + "0" + field(2, 5) + field(0, 2) + field(1, 2) + "0" + field(1, 5);
  // The leading 1 is the flag for rotations, followed by the count less one.
  EXPECT_NE(all.find("1" + field(1, 1) + second_first), std::string::npos);
}

TEST_F(PwcPdu, RefusedPayloads) {
  // The damage is a plain function pointer, so the lambdas below cannot capture.
  struct Row {
    const char* what;
    void (*damage)(Payload&);
  };
  const std::vector<Row> rows = {
      {"no groups", [](Payload& p) { p.group_stream_counts.clear(); }},
      {"counts do not sum to the streams", [](Payload& p) { p.group_stream_counts[0] += 1; }},
      {"a frame too many", [](Payload& p) { p.frames.push_back(p.frames[0]); }},
      {"band resolution 3", [](Payload& p) { p.frames[0].groups[0].band_resolution = 3; }},
      {"coded lines 0", [](Payload& p) { p.frames[0].groups[0].coded_lines = 0; }},
      {"coded lines beyond the window", [](Payload& p) { p.frames[0].groups[0].coded_lines = 1025; }},
      {"stream gain 17", [](Payload& p) { p.frames[1].groups[0].streams[1].stream_gain = 17; }},
      {"level 4",
       [](Payload& p) {
         auto& s = p.frames[0].groups[0].streams[0];
         // Levels have 2 bits, so 4 is the first value out of range.
         s.bwe_gains_level = 4;
         s.bwe_powers_level = 4;
       }},
      {"gains of the wrong width",
       [](Payload& p) {
         auto& m = p.frames[0].groups[0].streams[0].bwe_gains;
         m.columns += 1;
         // The data grows with the columns, so only the width disagrees with the section.
         m.data.resize(m.rows * m.columns);
       }},
      {"a rotation with four angles",
       [](Payload& p) {
         p.frames[0].groups[0].pca = {{0, 1, true, {1, 2, 3, 4}}};
       }},
      {"an angle of 6 bits",
       [](Payload& p) {
         // Angle codes have 5 bits and end at 31.
         p.frames[0].groups[0].pca = {{0, 1, false, {32, 0, 0, 0, 0}}};
       }},
      {"a pair of one stream",
       [](Payload& p) {
         p.frames[0].groups[0].bwe_pairs = {{1, 1}};
       }},
      {"too few scale factors",
       [](Payload& p) {
         auto& g = p.frames[0].groups[0];
         // With all 1024 lines coded every band is needed, so the missing column cannot fall in a
         // part that is not coded.
         g.coded_lines = 1024;
         g.scale_factors.columns -= 1;
       }},
      {"lines narrower than coded",
       [](Payload& p) {
         auto& g = p.frames[0].groups[0];
         // Raised to the full window, since a smaller random value could still fit in 1000
         // columns.
         g.coded_lines = 1024;
         g.streams[0].coefficients.columns = 1000;
       }},
      {"stream list differs", [](Payload& p) { p.frames[1].groups[0].streams[0].audio_stream_idx = 40; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PDU pdu = make({{2}, 0, 0, true, false});
    Payload p = pdu.payload();
    row.damage(p);
    // The list comes from the undamaged PDU, so a payload with a renamed stream no longer agrees
    // with it.
    const auto streams = pdu.stream_indices();
    PDU broken(std::move(p), {streams.begin(), streams.end()}, 5);
    BitWriter w;
    EXPECT_EQ(measure_and_write(broken, w), std::nullopt);
  }
  // Rotations only at the rates with rotation bands.
  view.header.sample_rate = 96000;
  // Made after the change of rate, so the payload follows the band tables for 96000 and the
  // rotation is what is added to it.
  PDU pdu = make({{2}, 0, 0, false, false});
  Payload p = pdu.payload();
  p.frames[0].groups[0].pca = {{0, 1, false, {3, 0, 0, 0, 0}}};
  const auto streams = pdu.stream_indices();
  PDU rotated(std::move(p), {streams.begin(), streams.end()}, 5);
  BitWriter w;
  EXPECT_EQ(measure_and_write(rotated, w), std::nullopt);
}

TEST_F(PwcPdu, RandomPayloadsMeasureWhatTheyWrite) {
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    view.facades.clear_sizes();
    // Kinds 0 and 2 run with tracing, 1 and 3 without.
    view.performance_type = static_cast<view::PerformanceType>(trial % 4);
    view.tracing = trial % 2 == 0;
    PwcShape shape;
    shape.groups.clear();
    // Draws one to three groups of one to three streams, so nine streams at most; n is drawn once,
    // before the loop.
    for (uint64_t g = 0, n = 1 + rng() % 3; g < n; ++g) shape.groups.push_back(1 + rng() % 3);
    shape.first_stream = rng() % 4;
    PDU pdu = make(shape);
    BitWriter w;
    const auto bits = measure_and_write(pdu, w);
    ASSERT_TRUE(bits.has_value());
    if (trial % 3 == 0) expect_reads_back(pdu, w);
  }
}

TEST_F(PwcPdu, TraceSplitsEachStreamsBits) {
  view.tracing = true;
  PDU pdu = make({{2}, 0, 0, true, false});
  // Measuring alone adds the trace record; nothing has to be written.
  const auto bits = pdu.payload_bit_size(view, {});
  ASSERT_TRUE(bits.has_value());
  const auto& values = view.traces("waveform_coding_pdu")->front().values;
  for (uint64_t id : pdu.stream_indices()) {
    const std::string s = std::to_string(id);
    // The values are decimal strings and are compared as numbers, since as text 99 would come
    // after 100. The bwe bits are part of the stream's total and must be below it.
    EXPECT_LT(std::stoull(values.at("bit_size_bwe_audio_stream_" + s)),
              std::stoull(values.at("bit_size_audio_stream_" + s)));
  }
  EXPECT_EQ(values.at("asset_id"), "5");
}

// Pins some modes and flags by index, so renumbering the flags breaks this test as well.
TEST_F(PwcPdu, TechniquesFollowThePerformanceKind) {
  using K = view::PerformanceType;
  EXPECT_EQ(scale_factor_techniques(K::just_in_time).mode, 3U);
  EXPECT_EQ(scale_factor_techniques(K::maximum_efficiency).mode, 1U);
  EXPECT_EQ(scale_factor_techniques(K::maximum_speed).flags[0], 0);
  EXPECT_EQ(scale_factor_techniques(K::once).flags[27], 0);
  EXPECT_EQ(line_techniques(K::just_in_time).flags[22], 0);
  EXPECT_EQ(line_techniques(K::maximum_efficiency).flags[22], 1);
  EXPECT_EQ(line_techniques(K::maximum_speed).flags[27], 0);
  EXPECT_EQ(line_techniques(K::once).mode, 0U);
}

}  // namespace comp_zu_encoder_pdu_generation_pwc_test
}  // namespace vimo::zu::encoder::pdu::generation::pwc

namespace vimo::zu::encoder::pdu::generation::pwc {
namespace comp_zu_encoder_pdu_generation_pwc_test {

// Reference values from an independent FNV-1a/combine implementation over
// the text and the components' eight little-endian bytes.
TEST(PwcCoderKeys, MatchTheReferenceHashes) {
  EXPECT_EQ(key_mdct_coeffs(3, 1), 0x9e2364d22a5b51feULL);
  EXPECT_EQ(key_scale_factors(7, 0, 2), 0xf7e4743f9a95e890ULL);
  EXPECT_EQ(key_bwe_gains(12, 0, 1), 0xb030b84f2f9c522eULL);
  EXPECT_EQ(key_bwe_powers(12, 0, 0), 0x90427975c8f6aa2aULL);
  // The order of the components counts: the same numbers swapped must give another key.
  EXPECT_NE(key_scale_factors(7, 2, 0), key_scale_factors(7, 0, 2));
  EXPECT_NE(key_bwe_gains(12, 0, 0), key_bwe_gains(12, 0, 1));
}

// Calls the pair writer directly. Two streams give 1-bit positions and no count bits, three give
// 2-bit positions and a 1-bit count.
TEST(PwcPcaPairs, WriteTheirFieldsLastFirst) {
  using schema::testing::bits_of;
  using schema::testing::field;
  struct Case {
    const char* what;
    uint64_t streams;
    std::vector<Pca> pairs;
    uint64_t rate;
    bool ok;
    std::string bits;
  };
  const std::vector<Case> cases = {
      {"one stream writes nothing", 1, {{0, 0, false, {1, 1, 1, 1, 1}}}, 48000, true, ""},
      {"no pairs", 2, {}, 48000, true, "0"},
      {"two streams, equal angles",
       2,
       {{1, 0, false, {7, 0, 0, 0, 0}}},
       48000,
       true,
       "1" + field(1, 1) + field(0, 1) + "0" + field(7, 5)},
      {"two streams, varying angles",
       2,
       {{0, 1, true, {1, 2, 3, 4, 31}}},
       32000,
       true,
       "1" + field(0, 1) + field(1, 1) + "1" + field(1, 5) + field(2, 5) + field(3, 5) + field(4, 5) + field(31, 5)},
      {"three streams, second pair first",
       3,
       {{0, 1, false, {1, 1, 1, 1, 1}}, {2, 0, false, {2, 2, 2, 2, 2}}},
       44100,
       true,
       "1" + field(1, 1) + field(2, 2) + field(0, 2) + "0" + field(2, 5) + field(0, 2) + field(1, 2) + "0" +
           field(1, 5)},
      {"a rate without rotation bands", 2, {{0, 1, false, {1, 1, 1, 1, 1}}}, 96000, false, ""},
      {"four angle codes", 2, {{0, 1, false, {1, 1, 1, 1}}}, 48000, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    schema::BitWriter w;
    schema::BitCounter counter;
    EXPECT_EQ(write_pca_pairs(ldc::BitWidths::of(c.streams), w, c.pairs, c.rate), c.ok);
    EXPECT_EQ(write_pca_pairs(ldc::BitWidths::of(c.streams), counter, c.pairs, c.rate), c.ok);
    // For a refused call only the result is checked, not what was appended.
    if (!c.ok) continue;
    EXPECT_EQ(bits_of(w), c.bits);
    EXPECT_EQ(counter.bit_size(), c.bits.size());
  }
}

TEST(PwcTrace, BitSizesOfAStream) {
  view::TraceRecord record;
  // The numbers are the bwe bits, the stream's total bits and the stream identifier that ends both
  // names.
  trace_bit_sizes(record, {40, 300, 12});
  EXPECT_EQ(record.values.at("bit_size_audio_stream_12"), "300");
  EXPECT_EQ(record.values.at("bit_size_bwe_audio_stream_12"), "40");
  EXPECT_EQ(record.values.size(), 2U);
}

// A key holding a facade of another class gets a new one of the class asked
// for; a binding that fails answers null.
TEST(PwcEncoders, PreparingReplacesAFacadeOfAnotherClass) {
  using Unsigned = ldc::matrix::encoder::Facade<0, unsigned int>;
  using Signed = ldc::matrix::encoder::Facade<1, int>;
  ldc::FacadeTable table;
  const uint64_t key = key_bwe_gains(3, 0, 1);
  // Accepts any facade without binding it, so only the lookup by key and class is tested.
  auto bind_ok = [](auto&) { return true; };
  Unsigned* first = prepare_unsigned_encoder(table, key, bind_ok);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(prepare_unsigned_encoder(table, key, bind_ok), first);
  // The key now holds another facade, so first must not be used from here on.
  Signed* second = prepare_signed_encoder<Signed>(table, key, bind_ok);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(table.find_facade(key)->kind_stamp, Signed::stamp);
  EXPECT_EQ(table.facade_count(), 1U);
  // A facade of the right class is already under the key, so the null comes from the failed
  // binding.
  EXPECT_EQ(prepare_signed_encoder<Signed>(table, key, [](auto&) { return false; }), nullptr);
}

}  // namespace comp_zu_encoder_pdu_generation_pwc_test
}  // namespace vimo::zu::encoder::pdu::generation::pwc
