/*
 * Turns the parsed coefficients of a payload into float spectra that are edited in place, one
 * FrameList per stream, found at stream index minus `first`. dequantise sets the shape and values
 * that the later steps check or rely on, so it has to run first. rotate_pairs and replicate_bands
 * then rewrite lines, and fill_noise adds to what they left. remix_groups finally adds whole
 * spectra of one stream to another. A failure can leave spectra partly rewritten, so they should
 * not be used after one.
 */
#include "comp/zu/decoder/pwc/reconstruct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/bwe.h"
#include "comp/zu/pwc/quantizer.h"
#include "comp/zu/pwc/window_groups.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pwc {

namespace {

// Values in one frame over all its windows, whether it is one long window or eight short ones.
// remix_groups refuses any other total, which lets it add frames in one flat loop.
constexpr uint64_t kFrameValues = 1024;
// The noise energy of a replicated band: 10^-9.9.
constexpr float kReplicatedNoiseEnergy = 1.2589255e-10F;

// Every mode other than the short one counts as a single long window, even a value above 3; the
// range check is left to dequantise.
bool is_short(uint32_t mode) { return mode == zu::pwc::kShortWindowMode; }
uint64_t windows_of(uint32_t mode) { return is_short(mode) ? 8 : 1; }
uint64_t lines_of(uint32_t mode) { return is_short(mode) ? zu::pwc::kShortLines : zu::pwc::kLongLines; }

struct Rotation {
  std::array<float, 32> cos{};
  std::array<float, 32> sin{};
  // Index u stands for an angle of u * pi / 64, so 32 entries cover zero up to just under a
  // quarter turn: u = 16 gives pi/4, where both factors are about 0.7071.
  Rotation() {
    for (uint32_t u = 0; u < 32; ++u) {
      const double a = static_cast<double>(u) * std::numbers::pi / 64.0;
      cos[u] = static_cast<float>(std::cos(a));
      sin[u] = static_cast<float>(std::sin(a));
    }
  }
};
const Rotation& rotation_table() {
  // Built on the first call and only read afterwards.
  static const Rotation table;
  return table;
}

// A spectrum and a stream's extension levels seen through the shared
// encoder-side types (no copies).
Buffer2d<float> as_buffer(FrameSpectrum& f) { return {f.windows, f.lines, f.values.size(), f.values.data()}; }
// The shared view type wants mutable data, hence the cast. These views are meant for reading the
// payload's levels, and they are valid only as long as the matrix is.
Buffer2d<int32_t> as_buffer(const Matrix& m) {
  return {m.rows, m.columns, m.data.size(), const_cast<int32_t*>(m.data.data())};
}
// The gains and powers in the result point into the stream record, so it must outlive the returned
// value.
vimo_zu_bwe_Data_t as_record(const StreamRecord& s) {
  vimo_zu_bwe_Data_t r;
  r.resolution = static_cast<int32_t>(s.bwe_grid);
  r.gains = as_buffer(s.bwe_gains);
  r.gain_step = static_cast<int32_t>(s.bwe_gain_step);
  r.first_band = s.bwe_start;
  r.source_begin = s.bwe_source_begin;
  r.source_end = s.bwe_source_end;
  r.powers = as_buffer(s.bwe_powers);
  r.power_step = static_cast<int32_t>(s.bwe_power_step);
  return r;
}

// Gives null for a stream outside the range or a frame index past the list. The test against
// `first` comes before the subtraction because the unsigned difference would otherwise wrap.
FrameSpectrum* frame_of(std::span<FrameList> spectra, uint64_t first, uint64_t stream, uint64_t i) {
  if (stream < first || stream - first >= spectra.size()) return nullptr;
  FrameList& list = spectra[stream - first];
  return i < list.size() ? &list[i] : nullptr;
}

}  // namespace

// Each draw keeps the low 24 bits, which a float holds exactly, and scales them into [0, 1). Eight
// such draws have mean 4 and variance 8/12, so subtracting 4 and dividing by sqrt(8/12) gives zero
// mean and unit variance, with values within about 4.9 of zero. Every call advances the engine by
// eight draws, so the number and order of calls determine all later noise.
float NoiseGenerator::next() {
  float s = 0.0F;
  for (int i = 0; i < 8; ++i) {
    const uint32_t r = static_cast<uint32_t>(engine_());
    s += static_cast<float>(r & 0xFFFFFFu) * 0x1p-24F * 1.0F + 0.0F;
  }
  return (s - 4.0F) * (1.0F / std::sqrt(8.0F / 12.0F));
}

RotationWork::RotationWork()
    : x(memory::Manager::heap()), y(memory::Manager::heap()), offsets(memory::Manager::heap()) {}

std::span<const float> scale_factor_gains() { return {zu::pwc::quantizer_steps().data(), 256}; }

// An empty result stands for a grid above 2 or a table whose length is not the grid's band count.
// fill_noise compares the length with its own band count and so fails on it.
std::span<const float> noise_reference(uint32_t coded_rate, uint32_t grid, bool short_windows) {
  if (grid > 2) return {};
  const std::span<const float> table =
      zu::pwc::noise_reference_tables(coded_rate, static_cast<int32_t>(grid), short_windows);
  return table.size() == zu::pwc::window_size(static_cast<int32_t>(grid), short_windows) ? table
                                                                                         : std::span<const float>{};
}

// Each line becomes its integer coefficient times the stream's gain times the gain of its band's
// scale factor. Every list in `spectra` must already hold one entry per payload frame; the entries
// themselves are shaped here. Scale factors belong to the group and are shared by its streams,
// while the global gain is per stream.
vimo_ReturnCode_t dequantise(const Payload& p, std::span<const float> sf_gains, uint32_t coded_rate, uint64_t first,
                             std::span<FrameList> spectra) {
  const std::span<const float> g = sf_gains;
  const uint64_t F = p.frames.size();
  for (uint64_t i = 0; i < F; ++i) {
    const FrameRecord& frame = p.frames[i];
    if (frame.window_mode > 3 || frame.groups.size() > p.group_sizes.size())
      return VIMO_FAIL(VIMO_RC_ERROR, "pwc window mode beyond 3, or group count beyond the group sizes");
    const uint64_t W = windows_of(frame.window_mode), L = lines_of(frame.window_mode);
    // A short frame carries two rows of scale factors, a long one a single row.
    const uint64_t R = is_short(frame.window_mode) ? 2 : 1;
    for (const GroupRecord& group : frame.groups) {
      const auto resolution = static_cast<int32_t>(group.band_resolution);
      const std::span<const uint64_t> edges = is_short(frame.window_mode)
                                                  ? zu::pwc::short_band_edges(coded_rate, resolution)
                                                  : zu::pwc::long_band_edges(coded_rate, resolution);
      // Requiring the last edge to equal the line count keeps the band loop inside the window. The
      // size test also keeps the band count below from wrapping on an empty table.
      if (edges.size() < 2 || edges.back() != L)
        return VIMO_FAIL(VIMO_RC_ERROR, "pwc band edges do not end at the frame's line count");
      const uint64_t P = edges.size() - 1;
      const Matrix& sf = group.scale_factors;
      if (sf.rows != R || sf.columns != P)
        return VIMO_FAIL(VIMO_RC_ERROR, "pwc scale factor matrix differs from the group's windows and bands");
      for (const StreamRecord& s : group.streams) {
        if (s.stream_index < first || s.stream_index - first >= spectra.size())
          return VIMO_FAIL(VIMO_RC_ERROR, "pwc stream index outside the element's range");
        FrameList& list = spectra[s.stream_index - first];
        if (list.size() != F) return VIMO_FAIL(VIMO_RC_ERROR, "pwc stream frame count differs from the payload's");
        FrameSpectrum& out = list[i];
        out.mode = frame.window_mode;
        out.windows = W;
        out.lines = L;
        out.values.resize(W * L);
        if (s.mdct_coeffs.rows != W || s.mdct_coeffs.columns != L)
          return VIMO_FAIL(VIMO_RC_ERROR, "pwc coefficient matrix differs from the frame's windows and lines");
        // Sixteen gain units double the amplitude: 16 gives 2.0 and 8 gives about 1.414.
        const float a = s.global_gain == 0 ? 1.0F : static_cast<float>(std::exp2(s.global_gain / 16.0));
        for (uint64_t w = 0; w < W; ++w) {
          // With eight windows and two rows, W / R is 4, so windows 0 to 3 use row 0 and windows 4
          // to 7 use row 1. A long frame always uses row 0.
          const int32_t* factors = sf.row(w / (W / R));
          const int32_t* q = s.mdct_coeffs.row(w);
          float* x = out.window(w);
          for (uint64_t k = 0; k < P; ++k) {
            // A scale factor beyond the table is refused rather than read
            // past it.
            if (factors[k] < 0 || static_cast<uint64_t>(factors[k]) >= g.size())
              return VIMO_FAIL(VIMO_RC_ERROR, "pwc scale factor beyond the gain table");
            const float step = a * g[static_cast<uint64_t>(factors[k])];
            for (uint64_t l = edges[k]; l < edges[k + 1]; ++l) x[l] = static_cast<float>(q[l]) * step;
          }
        }
      }
    }
  }
  return VIMO_RC_OK;
}

// Works on dequantised spectra: for each pair the lines are gathered into `work`, turned band by
// band, and scattered back. The pair's indices refer to positions in the group's stream list, not
// to stream indices. `work` is scratch that each pair refills.
vimo_ReturnCode_t rotate_pairs(const Payload& p, uint32_t coded_rate, uint64_t first, std::span<FrameList> spectra,
                               RotationWork& work) {
  const Rotation& table = rotation_table();
  for (uint64_t i = 0; i < p.frames.size(); ++i) {
    const FrameRecord& frame = p.frames[i];
    const bool short_windows = is_short(frame.window_mode);
    for (const GroupRecord& group : frame.groups) {
      for (const PcaPair& pair : group.pca_pairs) {
        if (pair.first >= group.streams.size() || pair.second >= group.streams.size())
          return VIMO_FAIL(VIMO_RC_ERROR, "pwc rotation pair index beyond the group's streams");
        const StreamRecord& a = group.streams[pair.first];
        const StreamRecord& b = group.streams[pair.second];
        FrameSpectrum* fa = frame_of(spectra, first, a.stream_index, i);
        FrameSpectrum* fb = frame_of(spectra, first, b.stream_index, i);
        if (fa == nullptr || fb == nullptr)
          return VIMO_FAIL(VIMO_RC_ERROR, "pwc rotation pair stream outside the element's range");
        const bool levels_a = !a.bwe_gains.empty(), levels_b = !b.bwe_gains.empty();
        if (levels_a != levels_b)
          return VIMO_FAIL(VIMO_RC_ERROR, "pwc rotation pair with band levels on one stream only");
        Buffer2d<float> xa = as_buffer(*fa), xb = as_buffer(*fb);
        const vimo_zu_bwe_Data_t ra = as_record(a), rb = as_record(b);
        if (levels_a && a.bwe_grid != b.bwe_grid)
          return VIMO_FAIL(VIMO_RC_ERROR, "pwc rotation pair with different band level grids");
        // When the streams have band levels, the gathering also takes their level records;
        // scattering must use the same variant and arguments so that lines return to where they
        // came from.
        const bool gathered =
            levels_a ? zu::pwc::rotation::gather_coded_lines(work.x, work.y, work.offsets, xa, xb, ra, rb,
                                                             short_windows, coded_rate)
                     : zu::pwc::rotation::gather_lines(work.x, work.y, work.offsets, xa, xb, short_windows, coded_rate);
        // Band k spans offsets[k] to offsets[k + 1], so n angles need n + 1 offsets.
        if (!gathered || work.offsets.size() != pair.angles.size() + 1)
          return VIMO_FAIL(VIMO_RC_ERROR, "pwc rotation lines not gathered, or angle count differs from the bands");
        for (uint64_t k = 0; k < pair.angles.size(); ++k) {
          const uint32_t u = pair.angles[k];
          if (u >= 32) return VIMO_FAIL(VIMO_RC_ERROR, "pwc rotation angle index beyond 31");
          // Angle zero has cosine 1 and sine 0, so the band would come out unchanged.
          if (u == 0) continue;
          const float c = table.cos[u], s = table.sin[u];
          for (uint64_t n = work.offsets[k]; n < work.offsets[k + 1]; ++n) {
            // Both old values are read before either is written, as each result needs the two of
            // them.
            const float x = work.x[n], y = work.y[n];
            work.x[n] = c * x - s * y;
            work.y[n] = s * x + c * y;
          }
        }
        const bool scattered =
            levels_a ? zu::pwc::rotation::scatter_coded_lines(xa, xb, work.x, work.y, ra, rb, short_windows, coded_rate)
                     : zu::pwc::rotation::scatter_lines(xa, xb, work.x, work.y, short_windows, coded_rate);
        if (!scattered) return VIMO_FAIL(VIMO_RC_ERROR, "pwc rotation lines not scattered");
      }
    }
  }
  return VIMO_RC_OK;
}

// Overwrites bands from bwe_start upward with scaled copies of lower lines, so it must run before
// fill_noise, whose sum would otherwise be lost. Shape errors return false with the spectrum
// untouched; a failing patch may come after earlier windows were already rewritten.
bool replicate_bands(WorkRecord& work, const StreamRecord& s, FrameSpectrum& spectrum) {
  if (s.bwe_gains.empty()) return true;
  if (s.bwe_gain_step > 3) return false;
  const bool short_windows = is_short(spectrum.mode);
  const uint64_t W = windows_of(spectrum.mode), L = lines_of(spectrum.mode);
  const uint64_t N = zu::pwc::window_size(static_cast<int32_t>(s.bwe_grid), short_windows);
  // Testing N and bwe_start here keeps the subtraction below from wrapping and the division from
  // dividing by zero.
  if (N == 0 || !spectrum.fits(W, L) || s.bwe_start >= N) return false;
  if (s.bwe_gains.rows != W || s.bwe_gains.columns != N - s.bwe_start) return false;
  const uint64_t width = L / N;
  const uint64_t s0 = width * s.bwe_start;
  // Level M marks a band whose lines are coded explicitly; together with 0 it leaves the band's
  // lines as they are.
  const int32_t M = sentinel_level(s.bwe_gain_step);
  const float step = zu::pwc::bwe::kSteps[s.bwe_gain_step];
  work.replication.resize(L);
  for (uint64_t w = 0; w < W; ++w) {
    float* x = spectrum.window(w);
    std::fill(work.replication.begin(), work.replication.end(), 0.0F);
    // The source walks down from its top line and back up, turning at each
    // end; a one-line source repeats that line.
    if (!zu::pwc::bwe::patch(x, work.replication.data(), s0, L, s.bwe_source_begin, s.bwe_source_end)) return false;
    const int32_t* levels = s.bwe_gains.row(w);
    for (uint64_t b = s.bwe_start; b < N; ++b) {
      const int32_t O = levels[b - s.bwe_start];
      if (O <= 0 || O >= M) continue;
      // Levels count in steps above -60 dB: where level times step is 60 the copy keeps its
      // amplitude, and where it is 40 the gain is -20 dB, a factor of 0.1.
      const float db = static_cast<float>(O) * step - 60.0F;
      const double gain = std::pow(10.0, static_cast<double>(db) / 20.0);
      for (uint64_t l = b * width; l < (b + 1) * width; ++l)
        x[l] = static_cast<float>(static_cast<double>(work.replication[l]) * gain);
    }
  }
  return true;
}

// Adds noise on top of the lines present, after any replication. All checks come before the first
// write, so false means the spectrum is unchanged. work.coded_rate must be set beforehand, since
// it selects the reference table.
bool fill_noise(WorkRecord& work, const StreamRecord& s, FrameSpectrum& spectrum) {
  if (s.bwe_powers.empty()) return true;
  if (s.bwe_power_step > 3 || s.bwe_gain_step > 3) return false;
  const bool short_windows = is_short(spectrum.mode);
  const uint64_t W = windows_of(spectrum.mode), L = lines_of(spectrum.mode);
  const uint64_t N = zu::pwc::window_size(static_cast<int32_t>(s.bwe_grid), short_windows);
  const std::span<const float> reference = noise_reference(work.coded_rate, s.bwe_grid, short_windows);
  if (N == 0 || reference.size() != N || !spectrum.fits(W, L) || s.bwe_start >= N) return false;
  const uint64_t columns = N - s.bwe_start;
  if (s.bwe_powers.rows != W || s.bwe_powers.columns != columns) return false;
  const bool replicated = !s.bwe_gains.empty();
  if (replicated && (s.bwe_gains.rows != W || s.bwe_gains.columns != columns)) return false;
  const int32_t M = sentinel_level(s.bwe_gain_step);
  const float step = zu::pwc::bwe::kSteps[s.bwe_power_step];
  const uint64_t width = L / N;
  const float lines_per_band = static_cast<float>(width);
  work.noise_levels.resize(columns);
  for (uint64_t w = 0; w < W; ++w) {
    float* x = spectrum.window(w);
    const int32_t* coded = s.bwe_powers.row(w);
    const int32_t* gains = replicated ? s.bwe_gains.row(w) : nullptr;
    if (replicated) {
      // The coded noise levels belong, in order, to the bands that are not
      // coded explicitly; those get none.
      uint64_t next = 0;
      // With gains {M, 5, 0} and coded levels {7, 3, ...} the bands get {0, 7, 3}: the explicit
      // band takes none and does not use up a coded level. `next` never passes the column index,
      // so the read stays inside the row.
      for (uint64_t c = 0; c < columns; ++c) work.noise_levels[c] = gains[c] == M ? 0 : coded[next++];
    } else {
      std::copy(coded, coded + columns, work.noise_levels.begin());
    }
    for (uint64_t b = s.bwe_start; b < N; ++b) {
      const int32_t J = work.noise_levels[b - s.bwe_start];
      // A band without noise also draws nothing from the generator, so decoding it leaves the
      // random sequence where it was.
      if (J <= 0) continue;
      // Level 1 is 0 dB, the reference energy itself; each further level adds one step.
      const float db = static_cast<float>(J - 1) * step;
      const double K = std::pow(10.0, static_cast<double>(db) / 20.0);
      // Explicit bands have already been passed over with level 0, so a nonzero gain here means a
      // replicated band, which takes the small fixed energy. A gain of 0 leaves the band to noise
      // at its table reference.
      const float E = replicated && gains[b - s.bwe_start] != 0 ? kReplicatedNoiseEnergy : reference[b];
      // The band energy is split evenly over its lines. With E = 4, 16 lines and K = 1 the
      // amplitude is 0.5, and 16 lines of unit-variance noise at 0.5 have an expected energy of 4.
      const double A = static_cast<double>(std::sqrt(E / lines_per_band)) * K;
      for (uint64_t l = b * width; l < (b + 1) * width; ++l)
        x[l] = static_cast<float>(static_cast<double>(x[l]) + static_cast<double>(work.noise_generator.next()) * A);
    }
  }
  return true;
}

// Steps run in the given order and add into the target, so a later step can take a spectrum that
// an earlier one has changed. Steps with an end outside the range, or with equal source and
// target, are passed over without being marked.
vimo_ReturnCode_t remix_groups(std::span<context::PlanStep> steps, std::span<const uint32_t> layers, uint64_t first,
                               std::span<FrameList> spectra) {
  const uint64_t end = first + spectra.size();
  for (context::PlanStep& step : steps) {
    const uint64_t source = step.source, target = step.target;
    if (source < first || source >= end || target < first || target >= end || source == target) continue;
    const uint32_t layer = target - first < layers.size() ? layers[target - first] : kNoLayer;
    // kNoLayer is the largest value and would compare as higher than any step layer, so it is
    // excluded first; such a target is still mixed. A target on layer 4 with a step of layer 2 is
    // skipped.
    if (layer != kNoLayer && layer > step.layer) {
      step.skip = 1;
      continue;
    }
    FrameList& from = spectra[source - first];
    FrameList& to = spectra[target - first];
    if (from.size() != to.size())
      return VIMO_FAIL(VIMO_RC_ERROR, "pwc copied stream frame count differs from its source's");
    // The gain is fixed point with 23 fractional bits: 0x800000 is 1.0 and 0x400000 is 0.5.
    const float gain = static_cast<float>(static_cast<double>(step.gain) * 0x1p-23);
    for (uint64_t i = 0; i < from.size(); ++i) {
      const FrameSpectrum& a = from[i];
      FrameSpectrum& b = to[i];
      // Equal shapes matter because the sum pairs values by flat position; a long frame added to a
      // short one would mix unrelated lines.
      if (a.windows != b.windows || a.lines != b.lines || a.windows * a.lines != kFrameValues ||
          a.values.size() < kFrameValues || b.values.size() < kFrameValues)
        return VIMO_FAIL(VIMO_RC_ERROR, "pwc copied frame shape differs from its source's");
      if (step.gain == 0x800000) {
        for (uint64_t n = 0; n < kFrameValues; ++n) b.values[n] += a.values[n];
      } else {
        for (uint64_t n = 0; n < kFrameValues; ++n) b.values[n] += a.values[n] * gain;
      }
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::pwc
