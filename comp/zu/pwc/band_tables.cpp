/*
 * Holds the frequency band edges for 32000, 44100 and 48000 Hz in three resolutions, for long
 * blocks of 1024 lines and short ones of 128, and answers questions about them. A rate is first
 * mapped to a table row, and an unsupported rate or resolution leads to an empty span or a zero
 * count instead of an error. Scaled short edges and band centres are computed once, on first use,
 * and shared by every layout built afterwards. The spans and pointers handed out refer to static
 * storage, so callers neither free them nor outlive them.
 */
#include "comp/zu/pwc/band_tables.h"

#include <array>
#include <cmath>

namespace vimo::zu::pwc {

namespace {

// clang-format off
constexpr uint64_t kLong32k0[] = {0, 6, 13, 20, 27, 34, 42, 50, 59, 69, 80, 93, 108, 126, 147, 173, 206, 245, 291, 346, 410, 488, 587, 731, 987, 1024};
constexpr uint64_t kLong32k1[] = {0, 3, 6, 10, 13, 16, 20, 23, 27, 30, 34, 38, 42, 46, 50, 54, 59, 64, 69, 74, 80, 87, 93, 100, 108, 117, 126, 136, 147, 160, 173, 189, 206, 224, 245, 267, 291, 318, 346, 377, 410, 447, 488, 533, 587, 651, 731, 836, 987, 1024};
constexpr uint64_t kLong32k2[] = {0, 2, 4, 6, 9, 11, 13, 15, 17, 20, 22, 24, 27, 29, 31, 34, 36, 39, 42, 44, 47, 50, 53, 56, 59, 62, 66, 69, 73, 76, 80, 84, 89, 93, 98, 103, 108, 114, 120, 126, 133, 140, 147, 155, 164, 173, 183, 194, 206, 218, 231, 245, 259, 275, 291, 309, 327, 346, 367, 388, 410, 434, 460, 488, 517, 550, 587, 628, 675, 731, 797, 880, 987, 1024};
constexpr uint64_t kLong44k0[] = {0, 5, 9, 14, 19, 25, 30, 36, 43, 50, 58, 68, 79, 91, 107, 126, 149, 178, 211, 251, 298, 354, 426, 530, 717, 1024};
constexpr uint64_t kLong44k1[] = {0, 2, 5, 7, 9, 12, 14, 17, 19, 22, 25, 27, 30, 33, 36, 39, 43, 46, 50, 54, 58, 63, 68, 73, 79, 85, 91, 99, 107, 116, 126, 137, 149, 163, 178, 194, 211, 231, 251, 274, 298, 324, 354, 387, 426, 472, 530, 607, 717, 892, 1024};
constexpr uint64_t kLong44k2[] = {0, 2, 3, 5, 6, 8, 9, 11, 13, 14, 16, 18, 19, 21, 23, 25, 26, 28, 30, 32, 34, 36, 38, 41, 43, 45, 48, 50, 53, 55, 58, 61, 64, 68, 71, 75, 79, 83, 87, 91, 96, 101, 107, 113, 119, 126, 133, 141, 149, 158, 167, 178, 188, 200, 211, 224, 237, 251, 266, 281, 298, 315, 334, 354, 375, 399, 426, 456, 490, 530, 579, 639, 717, 823, 979, 1024};
constexpr uint64_t kLong48k0[] = {0, 4, 9, 13, 18, 23, 28, 33, 39, 46, 54, 62, 72, 84, 98, 116, 137, 163, 194, 231, 274, 325, 391, 487, 658, 1024};
constexpr uint64_t kLong48k1[] = {0, 2, 4, 7, 9, 11, 13, 15, 18, 20, 23, 25, 28, 30, 33, 36, 39, 43, 46, 50, 54, 58, 62, 67, 72, 78, 84, 91, 98, 107, 116, 126, 137, 149, 163, 178, 194, 212, 231, 251, 274, 298, 325, 356, 391, 434, 487, 558, 658, 820, 1024};
constexpr uint64_t kLong48k2[] = {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19, 21, 23, 24, 26, 28, 30, 31, 33, 35, 37, 39, 41, 44, 46, 48, 51, 54, 56, 59, 62, 65, 69, 72, 76, 80, 84, 88, 93, 98, 104, 109, 116, 122, 129, 137, 145, 154, 163, 173, 183, 194, 206, 218, 231, 244, 259, 274, 290, 307, 325, 345, 367, 391, 419, 450, 487, 532, 587, 658, 756, 899, 1024};
// Short tables end at 128 lines where the long ones end at 1024. As in the long tables,
// neighbouring entries bound a band, so a table has one band fewer than entries, and the entries
// must keep rising from 0 for the search in band_of_line to work.
constexpr uint64_t kShort32k0[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 19, 22, 26, 31, 37, 44, 52, 61, 74, 92, 124, 128};
constexpr uint64_t kShort32k1[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 22, 24, 26, 28, 31, 34, 37, 40, 44, 48, 52, 56, 61, 67, 74, 82, 92, 105, 124, 128};
constexpr uint64_t kShort32k2[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26, 28, 29, 31, 33, 35, 37, 39, 41, 44, 46, 49, 52, 55, 58, 61, 65, 69, 74, 79, 85, 92, 100, 110, 124, 128};
constexpr uint64_t kShort44k0[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 19, 23, 27, 32, 38, 45, 54, 67, 90, 128};
constexpr uint64_t kShort44k1[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 21, 23, 25, 27, 29, 32, 35, 38, 41, 45, 49, 54, 59, 67, 76, 90, 112, 128};
constexpr uint64_t kShort44k2[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 27, 28, 30, 32, 34, 36, 38, 40, 42, 45, 47, 50, 54, 57, 62, 67, 73, 80, 90, 103, 123, 128};
constexpr uint64_t kShort48k0[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15, 18, 21, 25, 29, 35, 41, 49, 61, 83, 128};
constexpr uint64_t kShort48k1[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 21, 23, 25, 27, 29, 32, 35, 38, 41, 45, 49, 55, 61, 70, 83, 103, 128};
constexpr uint64_t kShort48k2[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26, 28, 29, 31, 33, 35, 37, 39, 41, 44, 46, 49, 53, 57, 61, 67, 74, 83, 95, 113, 128};

// Indexed by rate, then variant, then edge. Variant 1 is variant 0 divided by 8 and rounded down,
// for example 213 / 8 = 26 at 48000 Hz, so a change to one row needs the same change in the other.
constexpr uint64_t kBwe[3][2][6] = {
    {{0, 32, 64, 128, 320, 1024}, {0, 4, 8, 16, 40, 128}},
    {{0, 23, 46, 92, 232, 1024}, {0, 2, 5, 11, 29, 128}},
    {{0, 21, 42, 85, 213, 1024}, {0, 2, 5, 10, 26, 128}},
};
// clang-format on

constexpr std::span<const uint64_t> kLongTables[3][3] = {
    {kLong32k0, kLong32k1, kLong32k2}, {kLong44k0, kLong44k1, kLong44k2}, {kLong48k0, kLong48k1, kLong48k2}};
constexpr std::span<const uint64_t> kShortTables[3][3] = {
    {kShort32k0, kShort32k1, kShort32k2}, {kShort44k0, kShort44k1, kShort44k2}, {kShort48k0, kShort48k1, kShort48k2}};

// The result selects the row in the long, short and kBwe tables and in the derived ones, so all of
// them must keep the order 32000, 44100, 48000. Callers have to test for -1 before using it as an
// index.
int rate_index(uint64_t rate) {
  switch (rate) {
    case 32000:
      return 0;
    case 44100:
      return 1;
    case 48000:
      return 2;
    default:
      return -1;
  }
}

// The longest tables, kLong44k2 and kLong48k2, have exactly 76 entries. A longer table needs a
// larger value here, since the loops that fill the arrays do not check it.
constexpr uint64_t kMaxEdges = 76;

// Per (rate, resolution): the x8 short edges and both centre tables, made
// once from the constant edge tables.
struct Derived {
  std::array<uint64_t, kMaxEdges> short_x8{};
  std::array<float, kMaxEdges> long_centres{};
  std::array<float, kMaxEdges> short_centres{};
};

// Writes one value fewer than there are edges. Lines lie rate / 2048 Hz apart, so the edges must
// be on the 1024-line scale. For edges 0 and 4 at 48000 Hz the midpoint is 2 + 0.5 = 2.5 lines,
// which gives about 58.6 Hz.
void centres(std::span<const uint64_t> edges, uint64_t rate, float* out) {
  for (uint64_t b = 0; b + 1 < edges.size(); ++b) {
    const double mid = static_cast<double>(edges[b] + edges[b + 1]) / 2.0 + 0.5;
    out[b] = static_cast<float>(mid * static_cast<double>(rate) / 2048.0);
  }
}

// Both arguments must already be valid indices from 0 to 2, as nothing is checked here.
const Derived& derived(int rate, int resolution) {
  // The initialisation of a local static runs once even when several threads arrive together;
  // later calls only read.
  static const auto tables = [] {
    std::array<std::array<Derived, 3>, 3> all{};
    constexpr uint64_t kRates[3] = {32000, 44100, 48000};
    for (int r = 0; r < 3; ++r) {
      for (int m = 0; m < 3; ++m) {
        Derived& d = all[r][m];
        const auto shorts = kShortTables[r][m];
        // Eight times a short edge puts it on the long scale, 128 becoming 1024, which lets the
        // short centres use the same formula. Entries past the end of the table stay 0.
        for (uint64_t i = 0; i < shorts.size(); ++i) d.short_x8[i] = shorts[i] * 8;
        centres(kLongTables[r][m], kRates[r], d.long_centres.data());
        centres({d.short_x8.data(), shorts.size()}, kRates[r], d.short_centres.data());
      }
    }
    return all;
  }();
  return tables[rate][resolution];
}

}  // namespace

std::span<const uint64_t> long_band_edges(uint64_t sample_rate, int32_t resolution) {
  const int r = rate_index(sample_rate);
  if (r < 0 || resolution < 0 || resolution > 2) return {};
  return kLongTables[r][resolution];
}

std::span<const uint64_t> short_band_edges(uint64_t sample_rate, int32_t resolution) {
  const int r = rate_index(sample_rate);
  if (r < 0 || resolution < 0 || resolution > 2) return {};
  return kShortTables[r][resolution];
}

uint32_t band_count(uint64_t sample_rate, int32_t resolution, int32_t window_mode) {
  // Only mode 1 selects the short table; every other value counts long bands.
  const auto edges =
      window_mode == 1 ? short_band_edges(sample_rate, resolution) : long_band_edges(sample_rate, resolution);
  return edges.empty() ? 0 : static_cast<uint32_t>(edges.size() - 1);
}

uint64_t band_of_line(uint64_t n, uint64_t sample_rate, int32_t resolution, bool short_windows) {
  const auto edges =
      short_windows ? short_band_edges(sample_rate, resolution) : long_band_edges(sample_rate, resolution);
  if (edges.empty()) return 0;
  const uint64_t bands = edges.size() - 1;
  // Finds the first edge that is not below n, which is the number of bands needed to cover the
  // first n lines. With the edges 0, 4, 9 of kLong48k0, n = 4 gives 1 and n = 5 gives 2. The bound
  // on i makes an n beyond the last edge return the band count.
  uint64_t i = 0;
  while (i < bands && edges[i] < n) ++i;
  return i;
}

ScaleFactorView scale_factor_view(uint64_t lines, uint64_t sample_rate, int32_t resolution, bool short_frame) {
  // The last value is the number of bands that cover the given lines, and 0 for an unsupported
  // rate or resolution.
  return {0, short_frame ? 2U : 1U, 0, band_of_line(lines, sample_rate, resolution, short_frame)};
}

float scale_factor_gain(int32_t s) {
  if (s == 0) return 1.0F;
  // The base is the square root of 2, so 16 steps change the gain by about 3 dB and 32 steps
  // double it; negative steps attenuate, -32 giving about 0.5.
  return std::pow(1.41421354F, static_cast<float>(s) / 16.0F);
}

BandLayout::BandLayout(uint64_t rate, uint64_t long_length_in, uint64_t short_length_in, int32_t resolution)
    : sample_rate(rate), long_length(long_length_in), short_length(short_length_in) {
  long_edges = long_band_edges(rate, resolution);
  short_edges = short_band_edges(rate, resolution);
  // Guards the lookup in derived, which would otherwise be indexed with -1 for an unsupported
  // rate.
  if (!long_edges.empty() && !short_edges.empty()) {
    const Derived& d = derived(rate_index(rate), resolution);
    // The arrays have room for 76 entries, so each span is cut to the real table size to keep the
    // zero padding out of sight.
    short_edges_x8 = {d.short_x8.data(), short_edges.size()};
    long_centres = {d.long_centres.data(), long_edges.size() - 1};
    short_centres = {d.short_centres.data(), short_edges.size() - 1};
  }
  long_bands = long_edges.empty() ? 0 : long_edges.size() - 1;
  short_bands = short_edges.empty() ? 0 : short_edges.size() - 1;
}

namespace bwe {

const uint64_t* band_table(int32_t sample_rate, int32_t variant) {
  // The sign is tested before the cast, which would turn a negative rate into a large unsigned
  // one.
  const int r = sample_rate < 0 ? -1 : rate_index(static_cast<uint64_t>(sample_rate));
  if (r < 0 || variant < 0 || variant > 1) return nullptr;
  // Points to six edges, that is five bands; the length is not passed along, so the caller has to
  // know it.
  return kBwe[r][variant];
}

}  // namespace bwe

}  // namespace vimo::zu::pwc
