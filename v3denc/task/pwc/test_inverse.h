#pragma once
// Test support: the decoder's side of the perceptual coder's integers, from
// the bit strings alone: the LDC matrix of a frame's scale factors and of
// each stream's quantised spectrum, and the dequantised lines.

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
  const uint64_t coded = ::vimo::zu::pwc::bands_for_lines(coded_lines, rate, resolution, mode);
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
