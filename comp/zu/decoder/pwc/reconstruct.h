#pragma once
// Rebuilding the spectra of a perceptual waveform coding payload: the coded
// lines dequantised by their scale factors and gain, the extension region
// of stream pairs rotated back, the empty upper bands filled by replicating
// lower lines and by noise, and the coding-group mixes re-applied.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "comp/zu/decoder/pwc/payload.h"
#include "comp/zu/decoder/sasc/scg_context.h"
#include "comp/zu/pwc/rotation.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::pwc {

// One 1024-sample frame of one stream: `windows` runs of `lines` values.
struct FrameSpectrum {
  uint64_t windows = 0;
  uint64_t lines = 0;
  vimo_filter_bank_lapped_transform_block_switching_window_Mode_t mode = 0;
  std::vector<float> values;

  float* window(uint64_t w) { return values.data() + w * lines; }
  bool fits(uint64_t W, uint64_t L) const { return windows == W && lines == L && values.size() >= W * L; }
};

// The frames of one stream over a block.
using FrameList = std::vector<FrameSpectrum>;

// Noise values of the extension: the sum of eight uniform draws of 24 bits,
// centred and scaled to unit variance, from the standard Mersenne Twister in
// its default seed. The state runs on over streams and blocks.
class NoiseGenerator {
 public:
  float next();

 private:
  std::mt19937 engine_;
};

// What the replication and noise steps share from block to block.
struct WorkRecord {
  uint32_t coded_rate = 0;
  std::vector<float> replication;
  std::vector<int32_t> noise_levels;
  NoiseGenerator noise_generator;
};

// The rotation's gathered lines and band edges.
struct RotationWork {
  RotationWork();
  zu::pwc::rotation::Vector x;
  zu::pwc::rotation::Vector y;
  zu::pwc::rotation::Offsets offsets;
};

// Scale-factor gains 2^(-20 + 18 i / 255), i = 0 to 255.
std::span<const float> scale_factor_gains();
// The noise reference energy of each grid band; empty for another rate or
// grid.
std::span<const float> noise_reference(uint32_t coded_rate, uint32_t grid, bool short_windows);

// Dequantises every frame of every stream of the payload into `spectra`
// (indexed by stream index - first) with the scale-factor gains `sf_gains`;
// 1 on a shape mismatch or a scale factor beyond the gain table.
vimo_ReturnCode_t dequantise(const Payload& p, std::span<const float> sf_gains, uint32_t coded_rate, uint64_t first,
                             std::span<FrameList> spectra);

// Rotates the extension bands of each coded pair back; 1 when a pair mixes a
// stream with replication levels and one without, the grids differ, or an
// angle or band count is out of range.
vimo_ReturnCode_t rotate_pairs(const Payload& p, uint32_t coded_rate, uint64_t first, std::span<FrameList> spectra,
                               RotationWork& work);

// Fills the replicated bands of one frame spectrum of a stream; true without
// effect when the stream has no replication levels.
[[nodiscard]] bool replicate_bands(WorkRecord& work, const StreamRecord& s, FrameSpectrum& spectrum);
// Adds the noise of the stream's noise levels; true without effect when it
// has none.
[[nodiscard]] bool fill_noise(WorkRecord& work, const StreamRecord& s, FrameSpectrum& spectrum);

// Re-applies a coding group's mixing steps between the streams [first, end)
// in the spectral domain. A step whose target carries a higher layer than
// the step's own is not mixed and is marked skipped, so that the
// time-domain undo passes over it. `layers[i]` is the layer of stream
// first + i (kNoLayer for none).
inline constexpr uint32_t kNoLayer = 0xFFFFFFFFu;
vimo_ReturnCode_t remix_groups(std::span<context::PlanStep> steps, std::span<const uint32_t> layers, uint64_t first,
                               std::span<FrameList> spectra);

}  // namespace vimo::zu::decoder::pwc
