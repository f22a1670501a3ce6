// Access units of any bytes through the published "Decoder" table: every
// call ends with a code, a refused unit never blocks the next one, and the
// frames a decoder offers can always be read. The first byte picks the
// output layout and sample format; the rest is cut into buffers at the
// positions the following two bytes give, each one handed to set_buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/decoder/api/decoder_api.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;

struct Format {
  uint32_t layout;
  uint32_t sample_type;
  uint32_t bit_depth;
};

constexpr Format kFormats[] = {
    {0x3f, VIMO_AUDIO_SAMPLE_TYPE_INT32, 24},
    {0x3, VIMO_AUDIO_SAMPLE_TYPE_INT32, 16},
    {0x3f, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0},
    {0x3, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0},
};

// Reads every frame the decoder offers.
void drain(const vimo_zu_decoder_v1_api_Decoder_t* table, void* d, const Format& f, uint32_t rate) {
  int32_t n = 0;
  check(table->get_frames_available(d, &n) == VIMO_RC_OK && n >= 0, "frames_available failed");
  if (n == 0) return;
  check(n <= (1 << 22), "an implausible frame count");
  std::vector<std::vector<float>> buffers(31);
  vimo_Frames_void_t frames{};
  frames.frame_size = static_cast<uint32_t>(n);
  frames.sample_rate = rate;
  frames.bit_depth = f.bit_depth;
  frames.sample_type = f.sample_type;
  for (uint32_t c = 0; c < 31; ++c)
    if ((f.layout >> c) & 1) {
      buffers[c].resize(static_cast<size_t>(n));
      frames.channels[c] = buffers[c].data();
    }
  check(table->render(d, &frames) == VIMO_RC_OK, "offered frames could not be read");
  check(table->get_frames_available(d, &n) == VIMO_RC_OK && n == 0, "frames left after reading them all");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Format& f = kFormats[data[0] % 4];
  const size_t cut = (size_t{data[1]} << 8 | data[2]) + 1;
  data += 3;
  size -= 3;
  const vimo_zu_decoder_v1_api_Decoder_t* table = vimo_zu_decoder_v1_api_Decoder_get();
  vimo_zu_decoder_v1_parameter_Static_t p{};
  p.channel_layout = f.layout;
  p.sample_type = static_cast<int32_t>(f.sample_type);
  p.bit_depth = f.bit_depth;
  p.has_sample_rate = 1;
  p.sample_rate = 48000;
  check(table->validate(&p) == VIMO_RC_OK, "valid parameters refused");
  std::vector<uint64_t> storage(table->header.instance_size(&p) / 8 + 1);
  void* d = table->header.construct(storage.data(), &p);
  check(d != nullptr, "construct failed");
  const uint32_t rate = 48000;
  bool decoded = false;
  for (size_t at = 0; at < size; at += cut) {
    const size_t n = size - at < cut ? size - at : cut;
    vimo_zu_decoder_v1_UserBlock_t block{};
    const vimo_ReturnCode_t set = table->set_buffer(d, {n, data + at}, nullptr, &block);
    check(set != VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW, "a unit was refused for the call order");
    if (set != VIMO_RC_OK) continue;
    if (table->decode(d, nullptr) != VIMO_RC_OK) continue;
    decoded = true;
    drain(table, d, f, rate);
  }
  if (decoded) {
    check(table->flush(d, nullptr) == VIMO_RC_OK, "flush after a decoded unit failed");
    drain(table, d, f, rate);
  }
  table->header.destruct(d);
  return 0;
}
