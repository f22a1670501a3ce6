// bench-deps: comp_codec
// The VimoCodec stream decoder on 8 carrier channels (L R C LFE Ls Rs Lb Rb)
// of 48 kHz PCM carrying units of a 7.1.4-style original in every channel
// (target: at least 100x real time, that is 4.8 M frames/s), and the format
// detector on plain PCM without units against one pass that reads the same
// samples (target: within 3x). Items are frames (one sample per channel).

#include <benchmark/benchmark.h>

#include <vector>

#include "comp/codec/api/format_detector_api.h"
#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/unit_builder_for_tests.h"

namespace {

namespace t = vimo::codec::v3::testing;

// Measures stream decoding and format detection through their C-style function tables, with a bare
// read of the same samples as the yardstick for detection. The decoder input is a prepared carrier
// with units in eight channels, played block by block in a circle; the detector and the bare read
// share one second of noise. Both API objects live in memory the benchmark owns, so they are
// constructed there before the loop and destructed before that memory goes away.
constexpr uint32_t kUnit = 1000;
constexpr uint32_t kUnits = 24;
constexpr uint32_t kBlock = 1024;
// Maps the dense index k of the sample arrays to the channel index in a frame; 6 is skipped, so
// the two differ from k = 6 on.
const std::vector<uint32_t> kCarrier = {0, 1, 2, 3, 4, 5, 7, 8};

// Builds one unit description per carrier channel, repeats the set 24 times and writes it into the
// samples. The push_back order must follow kCarrier, because unit[k] is later written into
// samples[k].
t::CarrierStream carrier() {
  // Original 32703 (code 62): three-channel groups in L R Ls Rs, C with HC,
  // singles in LFE Lb Rb.
  std::vector<t::UnitSpec> unit;
  unit.push_back(t::three_channel_unit(kUnit, 0, 9, 12, 6));
  unit.push_back(t::three_channel_unit(kUnit, 1, 10, 12, 6));
  t::UnitSpec c = t::three_channel_unit(kUnit, 2, 11, 255, 6);
  c.slots[2] = 255;
  c.wire_parameters = {10, -20};
  unit.push_back(c);
  for (int32_t ch : {3}) {
    t::UnitSpec s;
    s.N = kUnit;
    s.e = 8;
    s.slots[0] = ch;
    unit.push_back(s);
  }
  unit.push_back(t::three_channel_unit(kUnit, 4, 13, 12, 6));
  unit.push_back(t::three_channel_unit(kUnit, 5, 14, 12, 6));
  for (int32_t ch : {7, 8}) {
    t::UnitSpec s;
    s.N = kUnit;
    s.e = 8;
    s.slots[0] = ch;
    unit.push_back(s);
  }
  for (auto& u : unit) u.instructions = {t::input_conf(62)};
  std::vector<std::vector<t::UnitSpec>> units(kUnits, unit);
  auto s = t::build_stream(kCarrier, units, 0, 0, 3);
  for (size_t k = 0; k < kCarrier.size(); ++k) {
    // The shift divides the whole signal by 16 and moves every bit, including those of units
    // already embedded. The units are therefore built again afterwards, in place, unit u starting
    // at sample u * 1000.
    for (auto& x : s.samples[k]) x >>= 4;
    for (uint32_t u = 0; u < kUnits; ++u) t::build_unit(unit[k], s.samples[k].data() + u * kUnit);
  }
  return s;
}

void BM_StreamDecoder8Channels(benchmark::State& state) {
  const auto s = carrier();
  const auto* api = vimo_codec_decoder_v3_api_StreamDecoder_get();
  vimo_codec_decoder_v3_stream_decoder_Parameters_t p{48000, kBlock, 447, 32767, 1};
  // Rounds up to whole 64-bit words, which also gives 8-byte alignment: 100 bytes need 13 words. A
  // multiple of 8 gets one spare word.
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* d = api->header.construct(memory.data(), &p);
  std::vector<std::vector<int32_t>> out(31, std::vector<int32_t>(kBlock));
  uint32_t decoded = 0;
  // The captureless lambda converts to a plain function pointer; the counter reaches it through
  // the context pointer and so must outlive the decoder's use of it.
  if (api->set_unit_callback(
          d, [](void* n, const vimo_codec_decoder_v3_stream_decoder_UnitInfo_t*) { ++*static_cast<uint32_t*>(n); },
          &decoded) != VIMO_RC_OK) {
    state.SkipWithError("unit callback refused");
  }
  // Only whole blocks are played: a length of 24000 gives 23 blocks, or 23552 frames, and the
  // modulo below then starts again at frame 0. Units of 1000 frames and blocks of 1024 do not line
  // up, so units straddle calls.
  const uint32_t blocks = s.length / kBlock;
  uint32_t b = 0;
  for (auto _ : state) {
    vimo_Frames_const_int32_t in{kBlock, 48000, 24, 8, {}};
    for (size_t k = 0; k < kCarrier.size(); ++k) in.channels[kCarrier[k]] = s.samples[k].data() + (b % blocks) * kBlock;
    vimo_Frames_void_t o{kBlock, 48000, 24, 1, {}};
    // Supplies the 15 outputs 0 to 14, matching the bits set in 32767 above. Likewise 447 has
    // exactly the bits listed in kCarrier.
    for (uint32_t ch = 0; ch < 15; ++ch) o.channels[ch] = out[ch].data();
    uint32_t layout = 0;
    if (api->decode(d, &in, 447, &o, &layout) != VIMO_RC_OK) {
      state.SkipWithError("decode failed");
      // Leaves the loop rather than the function, so the decoder is still destructed below.
      break;
    }
    benchmark::DoNotOptimize(out[0].data());
    ++b;
  }
  state.counters["units_decoded"] = decoded;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
  api->header.destruct(d);
}
BENCHMARK(BM_StreamDecoder8Channels);

std::vector<std::vector<int32_t>> plain_pcm() {
  std::vector<std::vector<int32_t>> c;
  for (uint32_t k = 0; k < 8; ++k) c.push_back(t::noise_samples(48000, 100 + k));
  return c;
}

void BM_PlainPass8Channels(benchmark::State& state) {
  const auto c = plain_pcm();
  for (auto _ : state) {
    int64_t sum = 0;
    // Walks the data in the same 32-frame steps as the detector benchmark; 48000 / 32 is exactly
    // 1500 steps, with no tail.
    for (uint32_t at = 0; at + 32 <= 48000; at += 32) {
      for (uint32_t k = 0; k < 8; ++k) {
        // The mask keeps the low three bits, 0 to 7 even for negative samples, so the sum cannot
        // overflow.
        for (uint32_t i = 0; i < 32; ++i) sum += c[k][at + i] & 7;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 48000);
}
BENCHMARK(BM_PlainPass8Channels);

void BM_FormatDetector8Channels(benchmark::State& state) {
  const auto c = plain_pcm();
  const auto* api = vimo_codec_decoder_v3_api_FormatDetector_get();
  vimo_codec_decoder_v3_format_detector_Parameters_t p{8, 48000, 1024, 1, 1, 0, 0};
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* d = api->header.construct(memory.data(), &p);
  for (auto _ : state) {
    for (uint32_t at = 0; at + 32 <= 48000; at += 32) {
      vimo_Frames_const_int32_t f{32, 48000, 24, 8, {}};
      // Passes pointers into the existing samples, so no audio is copied per call.
      for (uint32_t k = 0; k < 8; ++k) f.channels[kCarrier[k]] = c[k].data() + at;
      if (api->process(d, &f, 447) != VIMO_RC_OK) {
        state.SkipWithError("detection failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 48000);
  api->header.destruct(d);
}
BENCHMARK(BM_FormatDetector8Channels);

}  // namespace
