/*
 * Parses one perceptual waveform coding payload from the bit reader into frame, group and stream
 * records, then brings the coded levels and lines into their final form. read_payload drives it:
 * it splits the streams into groups once, then walks frames, groups and streams, and every matrix
 * goes through decode. After a group's streams are read, add_levels turns its dependent levels
 * into absolute ones. merge_coded_bands runs when all groups of the frame are done; it compares
 * absolute levels with a sentinel, so it must come second. Records keep their storage between
 * calls, so each field is written again on every read.
 */
#include "comp/zu/decoder/pwc/payload.h"

#include <algorithm>
#include <bit>

#include "comp/zu/ldc/bit_widths.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/bwe.h"
#include "comp/zu/pwc/window_groups.h"

namespace vimo::zu::decoder::pwc {

namespace {

constexpr uint64_t kRotationBands = 5;
constexpr uint32_t kAngleBits = 5;

uint32_t bit_length(uint64_t x) { return static_cast<uint32_t>(std::bit_width(x)); }

// A guarded read of n bits; zero bits read nothing and give 0.
bool get(bitstream::Reader& r, uint32_t n, uint64_t& out) {
  out = 0;
  return n == 0 || r.read_guarded(n, out);
}
bool get(bitstream::Reader& r, uint32_t n, uint32_t& out) {
  out = 0;
  return n == 0 || r.read_guarded(n, out);
}

// The extension settings shared by a frame or read per stream.
struct Extension {
  uint32_t replication = 0;
  uint32_t noise = 0;
  uint32_t grid = 0;
  uint64_t start = 0;
  uint32_t gain_step = 0;
  uint32_t power_step = 0;
};

bool read_extension(bitstream::Reader& r, bool short_windows, Extension& e) {
  e = {};
  if (!r.read_flag(e.replication) || !r.read_flag(e.noise)) return false;
  if (e.replication == 0 && e.noise == 0) return true;
  if (!r.read_ternary(e.grid)) return false;
  const uint64_t N = zu::pwc::window_size(static_cast<int32_t>(e.grid), short_windows);
  // The zero test has to come first, since N - 1 would wrap. The start takes just the bits that N
  // - 1 needs: N = 12 would give 4 bits, of which the values 12 to 15 are refused.
  if (N == 0 || !get(r, bit_length(N - 1), e.start) || e.start >= N) return false;
  if (e.replication != 0 && !get(r, 2, e.gain_step)) return false;
  if (e.noise != 0 && !get(r, 2, e.power_step)) return false;
  return true;
}

// The presence flag and count of a pair list of a group of n streams.
bool read_pair_count(bitstream::Reader& r, const ldc::BitWidths& widths, uint64_t& count) {
  count = 0;
  const uint64_t n = widths.streams;
  if (n < 2) return true;
  uint32_t present = 0;
  if (!r.read_flag(present)) return false;
  if (present == 0) return true;
  if (!get(r, widths.count_bits, count)) return false;
  // The count is coded less one, so a list that is present holds at least one pair and at most n -
  // 1: a group of 4 streams takes up to 3.
  count += 1;
  return count <= n - 1;
}

bool read_positions(bitstream::Reader& r, const ldc::BitWidths& widths, uint64_t& a, uint64_t& b) {
  const uint32_t width = widths.position_bits;
  return get(r, width, a) && get(r, width, b) && a < widths.streams && b < widths.streams;
}

bool read_diff_pairs(bitstream::Reader& r, uint64_t n, std::vector<DiffPair>& out) {
  const ldc::BitWidths widths = ldc::BitWidths::of(n);
  uint64_t count = 0;
  if (!read_pair_count(r, widths, count)) return false;
  out.resize(count);
  for (DiffPair& p : out)
    if (!read_positions(r, widths, p.reference, p.dependent)) return false;
  return true;
}

bool read_pca_pairs(bitstream::Reader& r, uint64_t n, std::vector<PcaPair>& out) {
  const ldc::BitWidths widths = ldc::BitWidths::of(n);
  uint64_t count = 0;
  if (!read_pair_count(r, widths, count)) return false;
  out.resize(count);
  for (PcaPair& p : out) {
    if (!read_positions(r, widths, p.first, p.second) || !r.read_flag(p.per_band)) return false;
    // The list is filled with five angles either way: a single coded angle of 7 becomes 7 in each
    // band, so a user of the pair need not look at per_band.
    p.angles.assign(kRotationBands, 0);
    if (p.per_band == 0) {
      uint32_t angle = 0;
      if (!get(r, kAngleBits, angle)) return false;
      std::fill(p.angles.begin(), p.angles.end(), angle);
    } else {
      for (uint32_t& angle : p.angles)
        if (!get(r, kAngleBits, angle)) return false;
    }
  }
  return true;
}

// Decodes the window {rows 0..rows, columns 0..coded} of m.
bool decode(bitstream::Reader& r, Matrix& m, uint64_t coded, std::span<const uint64_t> row_groups,
            std::span<const uint64_t> column_groups, bool is_signed, ReadScratch& s) {
  if (m.empty() || coded == 0) return true;
  if (!ldc::group_sizes::assign_split_first(s.differential_rows, row_groups) ||
      !ldc::group_sizes::assign_split_first(s.differential_columns, column_groups))
    return false;
  // The row stride is the full column count, not the coded one, so the columns from `coded` on
  // keep the zeros that reset gave them.
  const ldc::decoder::MatrixView view{m.data.data(), m.rows, m.columns, static_cast<int64_t>(m.columns), 1};
  const ldc::decoder::MatrixGroups groups{row_groups,
                                          column_groups,
                                          {s.differential_rows.data(), s.differential_rows.size()},
                                          {s.differential_columns.data(), s.differential_columns.size()}};
  const ldc::decoder::MatrixRegion region{0, m.rows, 0, coded};
  return is_signed ? ldc::decoder::decode_matrix_signed(r, view, region, groups, s.context)
                   : ldc::decoder::decode_matrix_unsigned(r, view, region, groups, s.context);
}

bool read_stream(bitstream::Reader& r, const FrameRecord& frame, const GroupRecord& group, uint64_t position,
                 const Extension* shared, StreamRecord& st, ReadScratch& s) {
  const bool is_short = frame.window_mode == zu::pwc::kShortWindowMode;
  const uint64_t W = is_short ? 8 : 1;
  const uint64_t L = is_short ? zu::pwc::kShortLines : zu::pwc::kLongLines;
  const std::span<const uint64_t> rows = zu::pwc::window_groups(frame.window_mode);

  uint32_t flag = 0;
  if (!r.read_flag(flag)) return false;
  st.global_gain = 0;
  if (flag != 0) {
    uint32_t magnitude = 0, sign = 0;
    if (!get(r, 4, magnitude) || !r.read_flag(sign)) return false;
    // Flag 0 already stands for gain 0, so the 4-bit magnitude counts from 1: a coded 4 with the
    // sign set gives -5, and the range is -16 to 16 without 0.
    st.global_gain = static_cast<int32_t>(magnitude + 1) * (sign != 0 ? -1 : 1);
  }
  st.mdct_coeffs.reset(W, L);
  if (!decode(r, st.mdct_coeffs, group.bandwidth, rows, zu::pwc::line_groups(frame.window_mode), true, s)) return false;

  Extension own;
  if (shared == nullptr && !read_extension(r, is_short, own)) return false;
  const Extension& e = shared != nullptr ? *shared : own;
  st.bwe_grid = e.grid;
  st.bwe_start = e.start;
  st.bwe_gain_step = e.gain_step;
  st.bwe_power_step = e.power_step;
  st.bwe_source_begin = 0;
  st.bwe_source_end = 0;
  st.bwe_gains.clear();
  st.bwe_powers.clear();
  bool dependent = false;
  // A dependent stream carries differences from its reference, which can be negative, so its
  // levels are decoded as signed. The pair lists must therefore be read before the streams.
  for (const DiffPair& p : group.bwe_diff_pairs) dependent = dependent || p.dependent == position;
  const uint64_t columns = zu::pwc::remaining_values(static_cast<int32_t>(e.grid), is_short, e.start);
  const uint32_t line_bits = bit_length(L - 1);
  if (e.replication != 0) {
    uint64_t end = 0;
    if (!get(r, line_bits, st.bwe_source_begin) || st.bwe_source_begin >= L) return false;
    if (!get(r, line_bits, end)) return false;
    st.bwe_source_end = end + 1;
    if (st.bwe_source_end > L) return false;
    st.bwe_gains.reset(W, columns);
    if (!decode(r, st.bwe_gains, columns, rows, {&columns, 1}, dependent, s)) return false;
  }
  if (e.noise != 0) {
    st.bwe_powers.reset(W, columns);
    if (!decode(r, st.bwe_powers, columns, rows, {&columns, 1}, dependent, s)) return false;
  }
  return true;
}

}  // namespace

ReadScratch::ReadScratch()
    : differential_rows(memory::Manager::heap()),
      differential_columns(memory::Manager::heap()),
      context(memory::Manager::heap()) {}

int32_t sentinel_level(uint32_t step) { return static_cast<int32_t>(zu::pwc::bwe::off_code(step)); }

bool add_levels(Matrix& dependent, const Matrix& reference) {
  if (reference.empty() || reference.rows != dependent.rows || reference.columns != dependent.columns) return false;
  // The sum runs in unsigned arithmetic, so that large levels from the payload wrap instead of
  // overflowing a signed integer, which would be undefined behaviour.
  for (uint64_t i = 0; i < reference.data.size(); ++i)
    dependent.data[i] =
        static_cast<int32_t>(static_cast<uint32_t>(dependent.data[i]) + static_cast<uint32_t>(reference.data[i]));
  return true;
}

void merge_coded_bands(FrameRecord& frame, std::vector<int32_t>& work_row) {
  const bool is_short = frame.window_mode == zu::pwc::kShortWindowMode;
  const uint64_t W = is_short ? 8 : 1;
  const uint64_t L = is_short ? zu::pwc::kShortLines : zu::pwc::kLongLines;
  for (GroupRecord& group : frame.groups) {
    for (StreamRecord& st : group.streams) {
      const uint64_t N = zu::pwc::window_size(static_cast<int32_t>(st.bwe_grid), is_short);
      if (st.bwe_gains.empty() || N == 0 || st.bwe_start >= N) continue;
      if (st.mdct_coeffs.rows != W || st.mdct_coeffs.columns != L || st.bwe_gains.rows != W) continue;
      const uint64_t width = L / N;
      const uint64_t s0 = width * st.bwe_start;
      const int32_t M = sentinel_level(st.bwe_gain_step);
      work_row.assign(L, 0);
      for (uint64_t w = 0; w < W; ++w) {
        std::fill(work_row.begin(), work_row.end(), 0);
        int32_t* row = st.mdct_coeffs.row(w);
        const int32_t* levels = st.bwe_gains.row(w);
        uint64_t packed = s0;
        for (uint64_t b = st.bwe_start; b < N && b - st.bwe_start < st.bwe_gains.columns; ++b) {
          if (levels[b - st.bwe_start] != M) continue;
          // `packed` starts at s0 and grows by at most one band per step, so it never passes b *
          // width and the read stays inside the row. Going through the work row keeps packed lines
          // from being overwritten before they are moved.
          std::copy(row + packed, row + packed + width, work_row.data() + b * width);
          packed += width;
        }
        std::copy(work_row.begin() + static_cast<std::ptrdiff_t>(s0), work_row.end(), row + s0);
      }
    }
  }
}

bool read_payload(bitstream::Reader& r, const ReadShape& shape, Payload& out, ReadScratch& s) {
  const uint64_t S = shape.stream_count;
  if (S == 0) return false;
  uint32_t extra_groups = 0;
  if (!r.read_unary_guarded(extra_groups)) return false;
  const uint64_t G = uint64_t{extra_groups} + 1;
  if (G > S) return false;
  out.group_sizes.resize(G);
  // A group other than the last holds at most S - 1 streams and is coded less one, hence the bits
  // of S - 2. For S = 5 that is 2 bits; with three groups, codes 1 and 0 give sizes 2 and 1, and
  // the last group takes the remaining 2.
  const uint32_t size_bits = S >= 2 ? bit_length(S - 2) : 0;
  uint64_t sum = 0;
  for (uint64_t g = 0; g + 1 < G; ++g) {
    uint64_t size = 0;
    if (!get(r, size_bits, size)) return false;
    out.group_sizes[g] = size + 1;
    sum += size + 1;
  }
  // The last group's size is not coded. Refusing sum >= S leaves it at least one stream and keeps
  // the subtraction from wrapping.
  if (sum >= S) return false;
  out.group_sizes[G - 1] = S - sum;

  out.frames.resize(shape.frame_count);
  for (FrameRecord& frame : out.frames) {
    uint32_t mode = 0;
    if (!get(r, 2, mode)) return false;
    frame.window_mode = mode;
    const bool is_short = mode == zu::pwc::kShortWindowMode;
    const uint64_t L = is_short ? zu::pwc::kShortLines : zu::pwc::kLongLines;
    uint32_t shared_flag = 0;
    if (!r.read_flag(shared_flag)) return false;
    Extension shared;
    if (shared_flag != 0 && !read_extension(r, is_short, shared)) return false;

    frame.groups.resize(G);
    uint64_t running = 0;
    for (uint64_t g = 0; g < G; ++g) {
      GroupRecord& group = frame.groups[g];
      const uint64_t n = out.group_sizes[g];
      if (!r.read_ternary(group.band_resolution)) return false;
      if (!read_diff_pairs(r, n, group.bwe_diff_pairs) || !read_pca_pairs(r, n, group.pca_pairs)) return false;
      if (!get(r, bit_length(L - 1), group.bandwidth)) return false;
      // Coded less one, so at least one line is covered: when L is 1024 the field has 10 bits and
      // the result runs from 1 to 1024.
      group.bandwidth += 1;
      const auto resolution = static_cast<int32_t>(group.band_resolution);
      const auto window_mode = static_cast<int32_t>(mode);
      const uint64_t P = zu::pwc::band_count(shape.coded_rate, resolution, window_mode);
      if (P == 0) return false;
      const zu::pwc::ScaleFactorView coded =
          zu::pwc::scale_factor_view(group.bandwidth, shape.coded_rate, resolution, is_short);
      // Each scale-factor row forms a row group of its own. Only the bands within coded.columns
      // are read; the others up to P stay 0.
      const uint64_t sf_rows[] = {1, 1};
      group.scale_factors.reset(coded.rows, P);
      if (!decode(r, group.scale_factors, coded.columns, {sf_rows, coded.rows}, {&P, 1}, false, s)) return false;

      group.streams.resize(n);
      for (uint64_t u = 0; u < n; ++u) {
        StreamRecord& st = group.streams[u];
        // `running` goes on across the groups of a frame and starts over in the next frame, so a
        // position in the payload keeps the same stream index throughout.
        st.stream_index = shape.stream_first + running++;
        if (!read_stream(r, frame, group, u, shared_flag != 0 ? &shared : nullptr, st, s)) return false;
      }
      // Pairs are applied in list order, so a chain resolves when its links come in order: with
      // level 10 in stream 0 and differences 2 and -1 in streams 1 and 2, the pairs 0-1 and 1-2
      // give 12 and 11.
      for (const DiffPair& p : group.bwe_diff_pairs) {
        StreamRecord& dependent = group.streams[p.dependent];
        const StreamRecord& reference = group.streams[p.reference];
        // A reference without replication levels may still have noise levels to add, so only a
        // shape mismatch skips the second step.
        if (!add_levels(dependent.bwe_gains, reference.bwe_gains) && !reference.bwe_gains.empty()) continue;
        (void)add_levels(dependent.bwe_powers, reference.bwe_powers);
      }
    }
    merge_coded_bands(frame, s.work_row);
  }
  return true;
}

}  // namespace vimo::zu::decoder::pwc
