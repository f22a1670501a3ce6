#pragma once
// What the fuzz targets that drive the published "Decoder" table share: the
// output formats they pick from, the instance they decode with and the
// reading of every frame it offers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/decoder/api/decoder_api.h"
#include "fuzz/fuzz_support.h"

namespace vimo::fuzz::zu {

struct Format {
  uint32_t layout;
  uint32_t sample_type;
  uint32_t bit_depth;
};

inline constexpr Format kFormats[] = {
    {0x3f, VIMO_AUDIO_SAMPLE_TYPE_INT32, 24},
    {0x3, VIMO_AUDIO_SAMPLE_TYPE_INT32, 16},
    {0x3f, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0},
    {0x3, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0},
};

inline constexpr uint32_t kRate = 48000;

// A decoder instance in memory of its own, for output format `f` at 48 kHz.
class Instance {
 public:
  explicit Instance(const Format& f) : table(vimo_zu_decoder_v1_api_Decoder_get()) {
    vimo_zu_decoder_v1_parameter_Static_t p{};
    p.channel_layout = f.layout;
    p.sample_type = static_cast<int32_t>(f.sample_type);
    p.bit_depth = f.bit_depth;
    p.has_sample_rate = 1;
    p.sample_rate = kRate;
    check(table->validate(&p) == VIMO_RC_OK, "valid parameters refused");
    storage_.resize(table->header.instance_size(&p) / 8 + 1);
    decoder = table->header.construct(storage_.data(), &p);
    check(decoder != nullptr, "construct failed");
  }
  ~Instance() { table->header.destruct(decoder); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const vimo_zu_decoder_v1_api_Decoder_t* table;
  void* decoder = nullptr;

 private:
  std::vector<uint64_t> storage_;
};

// Reads every frame the decoder offers.
inline void drain(const Instance& d, const Format& f) {
  int32_t n = 0;
  check(d.table->get_frames_available(d.decoder, &n) == VIMO_RC_OK && n >= 0, "frames_available failed");
  if (n == 0) return;
  check(n <= (1 << 22), "an implausible frame count");
  std::vector<std::vector<float>> buffers(31);
  vimo_Frames_void_t frames{};
  frames.frame_size = static_cast<uint32_t>(n);
  frames.sample_rate = kRate;
  frames.bit_depth = f.bit_depth;
  frames.sample_type = f.sample_type;
  for (uint32_t c = 0; c < 31; ++c)
    if ((f.layout >> c) & 1) {
      buffers[c].resize(static_cast<size_t>(n));
      frames.channels[c] = buffers[c].data();
    }
  check(d.table->render(d.decoder, &frames) == VIMO_RC_OK, "offered frames could not be read");
  check(d.table->get_frames_available(d.decoder, &n) == VIMO_RC_OK && n == 0, "frames left after reading them all");
}

// Hands one access unit to the decoder and reads what it decodes: true when
// it decoded. No unit is refused for the order of the calls.
inline bool decodeUnit(const Instance& d, const Format& f, const uint8_t* data, size_t size,
                       const vimo_zu_decoder_v1_ExternalTrackList_t* tracks = nullptr) {
  vimo_zu_decoder_v1_UserBlock_t block{};
  const vimo_ReturnCode_t set = d.table->set_buffer(d.decoder, {size, data}, nullptr, &block);
  check(set != VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW, "a unit was refused for the call order");
  if (set != VIMO_RC_OK) return false;
  if (d.table->decode(d.decoder, tracks) != VIMO_RC_OK) return false;
  drain(d, f);
  return true;
}

// The end of a stream after units that decoded: the flush hands out the
// rest (it may refuse the external tracks given).
inline void finish(const Instance& d, const Format& f, const vimo_zu_decoder_v1_ExternalTrackList_t* tracks = nullptr) {
  const vimo_ReturnCode_t flushed = d.table->flush(d.decoder, tracks);
  check(flushed == VIMO_RC_OK || tracks != nullptr, "flush after a decoded unit failed");
  drain(d, f);
}

}  // namespace vimo::fuzz::zu
