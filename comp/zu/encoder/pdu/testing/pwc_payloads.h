/*
 * Draws random pwc payloads frame by frame and lists the streams one carries. make_pwc_payload
 * takes the frame and band counts from the header, the group layout and feature switches from a
 * PwcShape, and the rest from the caller's generator, so equal seeds and arguments repeat a
 * payload. Adding or moving an rng call changes the values drawn after it. stream_list reads the
 * indices back from the first frame.
 */
#pragma once
// Test and benchmark helper: consistent pwc payloads for a configuration
// header, with spectra that fall off towards high lines.

#include <cstdint>
#include <random>
#include <vector>

#include "comp/zu/encoder/pdu/generation/pwc.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/window_groups.h"

namespace vimo::zu::encoder::pdu::testing {

struct PwcShape {
  std::vector<uint64_t> groups = {2};  // streams per group
  uint64_t first_stream = 0;
  int window_mode = -1;  // -1: random per frame
  bool bwe = true;
  bool rotations = true;
};

inline generation::pwc::Payload make_pwc_payload(const PwcShape& shape, const vimo_zu_schema_ConfigHeader_t& header,
                                                 std::mt19937& rng) {
  using namespace generation::pwc;
  Payload p;
  p.group_stream_counts = shape.groups;
  // Whole frames of 1024 lines: a block size of 2048 gives 2, and one below 1024 gives a payload
  // without frames.
  const uint64_t frames = header.block_size / 1024;
  auto coin = [&] { return rng() % 2 == 0; };
  for (uint64_t d = 0; d < frames; ++d) {
    Frame frame;
    frame.window_mode = shape.window_mode >= 0 ? static_cast<uint32_t>(shape.window_mode) : rng() % 4;
    const bool is_short = frame.window_mode == zu::pwc::kShortWindowMode;
    const uint64_t L = is_short ? 128 : 1024;
    const uint64_t W = is_short ? 8 : 1;
    // One BWE setting for the frame most of the time, so the shared form
    // occurs.
    const bool frame_shared = coin();
    const uint32_t section = rng() % 3;
    const uint64_t S = bwe_section_size(section, is_short);
    const uint64_t first_band = rng() % S;
    // Restarts in every frame and runs on across the groups, so a stream keeps its index and group
    // for the whole payload.
    uint64_t s = shape.first_stream;
    for (uint64_t n : shape.groups) {
      Group group;
      group.band_resolution = rng() % 3;
      group.coded_lines = 1 + rng() % L;
      const uint32_t bands = zu::pwc::band_count(header.sample_rate, static_cast<int32_t>(group.band_resolution),
                                                 static_cast<int32_t>(frame.window_mode));
      group.scale_factors.rows = is_short ? 2 : 1;
      group.scale_factors.columns = bands;
      // A base of 40 to 48 that rises by 1 every four bands: band 20 draws from 45 to 53.
      for (uint64_t i = 0; i < group.scale_factors.rows * bands; ++i)
        group.scale_factors.data.push_back(40 + static_cast<uint32_t>(rng() % 9) +
                                           static_cast<uint32_t>(i % bands) / 4);
      if (n > 1 && shape.rotations && coin()) {
        // count is 1 to n - 1. The n > 1 test above also keeps the modulo by n - 1 from dividing
        // by zero.
        for (uint64_t k = 0, count = 1 + rng() % (n - 1); k < count; ++k) {
          Pca r;
          r.first = rng() % n;
          // The step added is 1 to n - 1, so second never equals first: with n = 3, first = 2 and
          // a draw of 1, (2 + 1 + 1) % 3 = 1.
          r.second = (r.first + 1 + rng() % (n - 1)) % n;
          r.per_band = coin();
          for (uint64_t b = 0; b < kRotationBands; ++b) r.angles.push_back(static_cast<uint32_t>(rng() % 32));
          group.pca.push_back(r);
        }
      }
      if (n > 1 && shape.bwe && coin()) {
        for (uint64_t k = 0, count = 1 + rng() % (n - 1); k < count; ++k) {
          const uint64_t a = rng() % n;
          group.bwe_pairs.push_back({a, (a + 1 + rng() % (n - 1)) % n});
        }
      }
      for (uint64_t j = 0; j < n; ++j, ++s) {
        Stream st;
        st.audio_stream_idx = s;
        st.coefficients.rows = W;
        st.coefficients.columns = L;
        for (uint64_t w = 0; w < W; ++w)
          for (uint64_t l = 0; l < L; ++l) {
            const int32_t amplitude = static_cast<int32_t>(64 / (1 + l / 16));
            st.coefficients.data.push_back(
                amplitude == 0 ? 0 : static_cast<int32_t>(rng() % (2 * amplitude + 1)) - amplitude);
          }
        st.stream_gain = static_cast<int32_t>(rng() % 33) - 16;
        if (shape.bwe) {
          // With frame_shared, section, first band, levels and the presence of both matrices agree
          // across the frame's streams; the matrix values and line bounds are still drawn per
          // stream.
          const bool gains = frame_shared || coin();
          const bool powers = frame_shared ? true : coin();
          st.bwe_section = frame_shared ? section : rng() % 3;
          const uint64_t section_size = bwe_section_size(st.bwe_section, is_short);
          st.bwe_first_band = frame_shared ? first_band : rng() % section_size;
          st.bwe_gains_level = frame_shared ? 1 : rng() % 4;
          st.bwe_powers_level = frame_shared ? 2 : rng() % 4;
          st.bwe_first_line = rng() % L;
          st.bwe_end_line = 1 + rng() % L;
          // At least 1, because the first band was drawn below the size of this same section.
          const uint64_t columns = section_size - st.bwe_first_band;
          auto fill = [&](Matrix<int32_t>& m) {
            m.rows = W;
            m.columns = columns;
            for (uint64_t i = 0; i < W * columns; ++i) m.data.push_back(static_cast<int32_t>(rng() % 13));
          };
          if (gains) fill(st.bwe_gains);
          if (powers) fill(st.bwe_powers);
        }
        group.streams.push_back(std::move(st));
      }
      frame.groups.push_back(std::move(group));
    }
    p.frames.push_back(std::move(frame));
  }
  return p;
}

inline std::vector<uint64_t> stream_list(const generation::pwc::Payload& p) {
  std::vector<uint64_t> out;
  // The first frame is enough since each generated frame repeats the same indices; without frames
  // the list is empty.
  if (p.frames.empty()) return out;
  for (const auto& g : p.frames[0].groups)
    for (const auto& s : g.streams) out.push_back(s.audio_stream_idx);
  return out;
}

}  // namespace vimo::zu::encoder::pdu::testing
