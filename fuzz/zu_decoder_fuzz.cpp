// Access units of any bytes through the published "Decoder" table: every
// call ends with a code, a refused unit never blocks the next one, and the
// frames a decoder offers can always be read. The first byte picks the
// output layout and sample format; the rest is cut into buffers at the
// positions the following two bytes give, each one handed to set_buffer.
// Bits 2 and 3 of the first byte hand decode and flush external tracks
// whose description comes from the next eight bytes and whose samples are
// the rest of the input: one track, the same id twice, or two tracks.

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

// The tracks of one input; their samples point into the input itself.
struct Tracks {
  vimo::zu::decoder::PcmTrackDescription pcm{};
  vimo_zu_decoder_v1_ExternalTrack_t tracks[2]{};
  vimo_zu_decoder_v1_ExternalTrackList_t list{0, tracks};
};

// Takes the description's eight bytes off the front of the input.
void make_tracks(uint32_t mode, const uint8_t*& data, size_t& size, Tracks& t) {
  if (mode == 0 || size < 8) return;
  constexpr uint32_t kDepths[] = {16, 24, 32, 0};
  t.pcm.sample_type = data[1] % 3u;
  t.pcm.sample_rate = data[7] & 1 ? 48000 : 44100;
  t.pcm.channel_count = data[2] % 9u;
  t.pcm.bit_depth = kDepths[data[3] % 4];
  t.pcm.lossless = data[7] >> 1 & 1;
  t.pcm.block_length = uint32_t{data[4]} << 8 | data[5];
  t.pcm.stride = uint64_t{data[6]} * 4;
  for (uint32_t i = 0; i < 2; ++i) {
    t.tracks[i].description.track_id = data[0] + (mode == 3 ? i : 0);
    t.tracks[i].description.pcm = &t.pcm;
    t.tracks[i].data = {size - 8, data + 8};
  }
  t.list.count = mode == 1 ? 1 : 2;
  data += 8;
  size -= 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Format& f = kFormats[data[0] % 4];
  const size_t cut = (size_t{data[1]} << 8 | data[2]) + 1;
  const uint32_t mode = data[0] >> 2 & 3;
  data += 3;
  size -= 3;
  Tracks tracks;
  make_tracks(mode, data, size, tracks);
  const vimo_zu_decoder_v1_ExternalTrackList_t* list = tracks.list.count != 0 ? &tracks.list : nullptr;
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
    if (table->decode(d, list) != VIMO_RC_OK) continue;
    decoded = true;
    drain(table, d, f, rate);
  }
  if (decoded) {
    // The closing step takes the tracks too: they may be refused there.
    const vimo_ReturnCode_t flushed = table->flush(d, list);
    check(flushed == VIMO_RC_OK || list != nullptr, "flush after a decoded unit failed");
    drain(table, d, f, rate);
  }
  table->header.destruct(d);
  return 0;
}
