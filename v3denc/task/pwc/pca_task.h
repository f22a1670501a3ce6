#pragma once
// Rotation of configured stream pairs in the perceptual coder: per pair,
// frame and each of five bands the principal axis of the two streams'
// lines, its angle quantised to a multiple of pi/64, and the pair rotated so
// that the first stream carries the principal component. With a BWE input
// the lines BWE rebuilds in either stream are left out and left alone.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/rotation.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/pwc/bwe_tasks.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu::pwc {

struct PairRotation {
  uint64_t a = 0;
  uint64_t b = 0;
  int32_t per_band = 0;         // 1 when the band angles are not all equal
  uint64_t band_count = 0;      // 5
  std::vector<int32_t> angles;  // index 0..31 per band; angle = index * pi / 64
};

struct PCAOutput {
  std::vector<std::vector<PairRotation>> rotations;  // per frame, in pair order
  SpectrumRows<float> spectra;                       // per row, per frame
};

class PCA : public AnyOutput<PCAOutput> {
 public:
  static constexpr size_t kIndex = 72;
  using Config = SpecAlternative<kIndex>;

  PCA() = default;
  PCA(const PCA&) = delete;
  PCA& operator=(const PCA&) = delete;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  // Rotates one pair; the last pair of the block also lists the rotations.
  [[nodiscard]] bool run(uint64_t pair);

 private:
  [[nodiscard]] bool rotate_(uint64_t pair);
  [[nodiscard]] bool list_rotations_();

  struct FrameAngles {
    int32_t per_band = 0;
    std::vector<int32_t> angles;
  };
  struct PairState {
    std::vector<FrameAngles> frames;
    ::vimo::zu::pwc::rotation::Vector a, b;
    ::vimo::zu::pwc::rotation::Offsets offsets;
    vector::Dynamic<uint32_t> indices;
  };

  Config config_;
  uint64_t frames_ = 0;
  const SpectrumRows<float>* input_ = nullptr;
  const BweRecords* bwe_ = nullptr;
  const TransformSubblocker::MyOutput* windows_ = nullptr;
  std::vector<std::unique_ptr<PairState>> pairs_;
  std::mutex mutex_;
  uint64_t pending_ = 0;
};

}  // namespace vimo::v3denc::v1::task::zu::pwc
