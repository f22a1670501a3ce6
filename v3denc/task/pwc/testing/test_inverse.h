#pragma once
// Test support: the decoder's side of the perceptual coder's integers, from
// the bit strings alone: the LDC matrix of a frame's scale factors and of
// each stream's quantised spectrum, and the dequantised lines.

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/ldc/group_decode.h"
#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/quantizer.h"
#include "comp/zu/pwc/window_groups.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"

namespace vimo::v3denc::v1::task::zu::pwc::testing {

namespace details {

inline std::vector<uint64_t> split_first(std::span<const uint64_t> groups) {
  std::vector<uint64_t> out;
  if (!groups.empty() && groups[0] > 1) {
    out = {1, groups[0] - 1};
    out.insert(out.end(), groups.begin() + 1, groups.end());
  } else {
    out.assign(groups.begin(), groups.end());
  }
  return out;
}

// Decodes rows x columns values, `coded` columns of them coded; empty when
// the bits do not decode to exactly that or bits are left over.
inline std::optional<std::vector<int32_t>> decode(const ::vimo::zu::schema::BitWriter& bits, uint64_t rows,
                                                  uint64_t columns, uint64_t coded,
                                                  std::span<const uint64_t> row_groups,
                                                  std::span<const uint64_t> column_groups, bool is_signed) {
  ::vimo::zu::ldc::testing::ReadBack back(bits);
  std::vector<int32_t> out(rows * columns, 0);
  const auto delta_rows = split_first(row_groups);
  const auto delta_columns = split_first(column_groups);
  const ::vimo::zu::ldc::decoder::MatrixView view{out.data(), rows, columns, static_cast<int64_t>(columns), 1};
  const ::vimo::zu::ldc::decoder::MatrixRegion region{0, rows, 0, coded};
  const ::vimo::zu::ldc::decoder::MatrixGroups groups{row_groups, column_groups, delta_rows, delta_columns};
  const auto manager = memory::Manager::heap();
  const bool ok = is_signed
                      ? ::vimo::zu::ldc::decoder::decode_matrix_signed(back.reader, view, region, groups, manager)
                      : ::vimo::zu::ldc::decoder::decode_matrix_unsigned(back.reader, view, region, groups, manager);
  if (!ok || back.reader.bits_left != 0) return std::nullopt;
  return out;
}

}  // namespace details

// The quantised lines of one stream's frame: windows x lines.
inline std::optional<std::vector<int32_t>> decode_lines(const ::vimo::zu::schema::BitWriter& bits, bool short_frame,
                                                        uint64_t coded_lines) {
  const uint32_t mode = short_frame ? ::vimo::zu::pwc::kShortWindowMode : 0;
  return details::decode(bits, short_frame ? 8 : 1, short_frame ? 128 : 1024, coded_lines,
                         ::vimo::zu::pwc::window_groups(mode), ::vimo::zu::pwc::line_groups(mode), true);
}

// The scale factors of a frame: window groups x bands (only the coded bands
// are filled).
inline std::optional<std::vector<int32_t>> decode_scale_factors(const ::vimo::zu::schema::BitWriter& bits,
                                                                bool short_frame, uint64_t coded_lines, uint64_t rate,
                                                                int32_t resolution) {
  const int32_t mode = short_frame ? 1 : 0;
  const uint64_t bands = ::vimo::zu::pwc::band_count(rate, resolution, mode);
  const uint64_t coded = ::vimo::zu::pwc::band_of_line(coded_lines, rate, resolution, short_frame);
  const uint64_t rows = short_frame ? 2 : 1;
  const uint64_t row_groups[] = {1, 1};
  return details::decode(bits, rows, bands, coded, {row_groups, rows}, {&bands, 1}, false);
}

// The decoder's lines: q times the step of the band's index (255 for the
// bands the stream cannot carry at 256).
inline std::vector<float> dequantize(const std::vector<int32_t>& q, const std::vector<int32_t>& indices,
                                     bool short_frame, uint64_t rate, int32_t resolution) {
  const auto edges = short_frame ? ::vimo::zu::pwc::short_band_edges(rate, resolution)
                                 : ::vimo::zu::pwc::long_band_edges(rate, resolution);
  const uint64_t bands = edges.size() - 1;
  const uint64_t lines = short_frame ? 128 : 1024;
  const auto& steps = ::vimo::zu::pwc::quantizer_steps();
  std::vector<float> out(q.size());
  for (uint64_t w = 0; w < q.size() / lines; ++w) {
    const uint64_t g = short_frame ? w / 4 : 0;
    for (uint64_t b = 0; b < bands; ++b)
      for (uint64_t n = edges[b]; n < edges[b + 1]; ++n)
        out[w * lines + n] =
            static_cast<float>(q[w * lines + n]) * steps[static_cast<uint64_t>(indices[g * bands + b])];
  }
  return out;
}

}  // namespace vimo::v3denc::v1::task::zu::pwc::testing

namespace vimo::v3denc::v1::task::zu::pwc::testing {

// A pwc PDU read back from its bytes alone, as a decoder would: per frame
// its window type and per group its coded lines, scale factors and each
// stream's quantised lines.
struct ReadPdu {
  struct Group {
    uint64_t coded_lines = 0;
    std::vector<int32_t> scale_factors;
    std::vector<std::vector<int32_t>> lines;  // per stream
  };
  struct Frame {
    uint32_t window_type = 0;
    std::vector<Group> groups;
  };
  uint64_t streams = 0;
  std::vector<uint64_t> group_sizes;
  std::vector<Frame> frames;
};

// Reads `frames` frames of a PDU whose stream index field is `index_bits`
// wide, at `rate` and `resolution`; empty when any field or matrix does not
// read or the payload size differs from the bits read.
inline std::optional<ReadPdu> read_pdu(const binary::BitWriter& pdu, uint32_t index_bits, uint64_t frames,
                                       uint64_t rate, int32_t resolution) {
  std::vector<uint8_t> bytes(pdu.byte_size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0);
  if (pdu.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return std::nullopt;
  ::vimo::zu::bitstream::Reader r;
  if (!r.open({bytes.data(), pdu.byte_size(), bytes.size()})) return std::nullopt;
  r.bits_left = static_cast<int32_t>(pdu.total_bits());
  auto read = [&](uint32_t n, uint64_t& v) { return n == 0 ? (v = 0, true) : r.read_guarded(n, v); };
  uint64_t v = 0;
  ReadPdu out;
  if (!read(3, v) || v != 1 || !read(index_bits, v)) return std::nullopt;
  out.streams = v + 1;
  // The payload size: m one-bits, a zero, then 8 + m bits.
  uint32_t m = 0;
  while (read(1, v) && v == 1) ++m;
  uint64_t s = 0;
  if (!read(8 + m, s)) return std::nullopt;
  const uint64_t payload = ((((s >> 8) + (uint64_t{1} << m) - 1)) << 8 | (s & 0xFF)) + 1;
  const int32_t payload_start = r.bits_left;
  uint64_t groups = 1;
  while (read(1, v) && v == 1) ++groups;
  uint64_t assigned = 0;
  for (uint64_t g = 0; g + 1 < groups; ++g) {
    if (!read(static_cast<uint32_t>(std::bit_width(out.streams - 2)), v)) return std::nullopt;
    out.group_sizes.push_back(v + 1);
    assigned += v + 1;
  }
  out.group_sizes.push_back(out.streams - assigned);
  const auto manager = memory::Manager::heap();
  for (uint64_t f = 0; f < frames; ++f) {
    ReadPdu::Frame frame;
    uint64_t common = 0, gains = 0, powers = 0;
    if (!read(2, v) || !read(1, common) || !read(1, gains) || !read(1, powers) || gains != 0 || powers != 0)
      return std::nullopt;
    frame.window_type = static_cast<uint32_t>(v);
    const bool short_frame = v == 1;
    const int32_t mode = short_frame ? 1 : 0;
    for (const uint64_t n : out.group_sizes) {
      ReadPdu::Group group;
      // The resolution as a truncated unary code: 0; 1, 0; 1, 1.
      uint64_t first = 0, second = 0;
      if (!read(1, first) || (first == 1 && !read(1, second))) return std::nullopt;
      if (static_cast<int32_t>(first + second) != resolution) return std::nullopt;
      if (n > 1 && (!read(1, v) || v != 0 || !read(1, v) || v != 0)) return std::nullopt;  // no pairs, no rotations
      if (!read(short_frame ? 7 : 10, v)) return std::nullopt;
      group.coded_lines = v + 1;
      const uint64_t bands = ::vimo::zu::pwc::band_count(rate, resolution, mode);
      const uint64_t coded_bands = ::vimo::zu::pwc::band_of_line(group.coded_lines, rate, resolution, short_frame);
      const uint64_t rows = short_frame ? 2 : 1;
      const uint64_t sf_rows[] = {1, 1};
      const auto sf_delta_columns = details::split_first({&bands, 1});
      group.scale_factors.assign(rows * bands, 0);
      if (!::vimo::zu::ldc::decoder::decode_matrix_unsigned(
              r, {group.scale_factors.data(), rows, bands, static_cast<int64_t>(bands), 1}, {0, rows, 0, coded_bands},
              {{sf_rows, rows}, {&bands, 1}, {sf_rows, rows}, sf_delta_columns}, manager))
        return std::nullopt;
      const auto row_groups = ::vimo::zu::pwc::window_groups(static_cast<uint32_t>(mode));
      const auto column_groups = ::vimo::zu::pwc::line_groups(static_cast<uint32_t>(mode));
      const auto delta_columns = details::split_first(column_groups);
      const uint64_t windows = short_frame ? 8 : 1;
      const uint64_t lines = short_frame ? 128 : 1024;
      for (uint64_t j = 0; j < n; ++j) {
        if (!read(1, v) || v != 0) return std::nullopt;  // no gain offset
        auto& values = group.lines.emplace_back(windows * lines, 0);
        if (!::vimo::zu::ldc::decoder::decode_matrix_signed(
                r, {values.data(), windows, lines, static_cast<int64_t>(lines), 1}, {0, windows, 0, group.coded_lines},
                {row_groups, column_groups, row_groups, delta_columns}, manager))
          return std::nullopt;
      }
      frame.groups.push_back(std::move(group));
    }
    out.frames.push_back(std::move(frame));
  }
  if (r.bits_left != 0 || static_cast<uint64_t>(payload_start) != payload) return std::nullopt;
  return out;
}

}  // namespace vimo::v3denc::v1::task::zu::pwc::testing
