#pragma once
// The VimoCodec format detector of the 3D encoder adapter: it looks for
// VimoCodec data in a source's samples at intake, and keeps what the engine's
// detector reported (the carried layout, its channel mask and the downmix
// gains it found).

#include "comp/codec/api/format_detector_api.h"
#include "service/tables/speaker_layouts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class v3dencFormatDetector {
 public:
  using DetectorTable = vimo_codec_decoder_v3_api_FormatDetector_t;

  v3dencFormatDetector() = default;
  ~v3dencFormatDetector();
  v3dencFormatDetector(const v3dencFormatDetector&) = delete;
  v3dencFormatDetector& operator=(const v3dencFormatDetector&) = delete;

  // The engine's detector table (null: none) and the rate of the samples.
  void setTable(const DetectorTable* table) { table_ = table; }
  void setSampleRate(float rate) { sampleRate_ = rate; }

  // Format detection of source intake.
  int32_t openFormatDetector();
  // True when the detector found VimoCodec data in these 32 samples of the
  // layout's channels (buffers in the layout's channel order).
  bool detectFormat(const std::vector<const int32_t*>& buffers, LayoutId layoutId);

  // What the detector reported.
  int32_t detectedStatus() const { return detectorStatus_; }
  LayoutId detectedLayout() const { return detectedLayout_; }
  int32_t detectedChannels() const { return detectedChannels_; }
  uint32_t detectedMask() const { return detectedMask_; }
  int32_t detectedFlags() const { return detectedFlags_; }
  const std::array<float, 3>& detectedGains() const { return detectedGains_; }

 private:
  static void onDetectorSegment_(void* user, const vimo_codec_decoder_v3_format_detector_Segment_t* segment);
  static void onDetectorFormat_(void* user, const vimo_codec_decoder_v3_format_detector_Metadata_t* metadata);

  // The engine channel of each position of the layout last detected in (-1:
  // none), looked up once: a scan hands the same layout block after block.
  std::vector<int32_t> engineOfPosition_;
  LayoutId routedLayout_ = layoutUnset;
  bool routed_ = false;

  const DetectorTable* table_ = nullptr;
  float sampleRate_ = 48000.0F;
  std::unique_ptr<std::max_align_t[]> memory_;
  void* handle_ = nullptr;

  // Detector results.
  int32_t detectorStatus_ = 0;
  int32_t detectorValue_ = 0;
  LayoutId detectedLayout_ = layoutUnset;
  int32_t detectedChannels_ = 0;
  int32_t detectedFlags_ = 0;
  uint32_t detectedMask_ = 0;
  std::array<float, 3> detectedGains_ = {0, 0, 0};
  bool detectedFormatFields_ = false;
};
