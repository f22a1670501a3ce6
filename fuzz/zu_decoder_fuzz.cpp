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

#include "fuzz/zu_decoding.h"

namespace {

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
  namespace zu = vimo::fuzz::zu;
  if (size < 3) return 0;
  const zu::Format& f = zu::kFormats[data[0] % 4];
  const size_t cut = (size_t{data[1]} << 8 | data[2]) + 1;
  const uint32_t mode = data[0] >> 2 & 3;
  data += 3;
  size -= 3;
  Tracks tracks;
  make_tracks(mode, data, size, tracks);
  const vimo_zu_decoder_v1_ExternalTrackList_t* list = tracks.list.count != 0 ? &tracks.list : nullptr;
  const zu::Instance d(f);
  bool decoded = false;
  for (size_t at = 0; at < size; at += cut) {
    const size_t n = size - at < cut ? size - at : cut;
    decoded = zu::decodeUnit(d, f, data + at, n, list) || decoded;
  }
  if (decoded) zu::finish(d, f, list);
  return 0;
}
