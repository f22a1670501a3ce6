// bench-deps: comp_zu comp_vpm v3denc
// A lossless Zu encode of a WAV file (16- or 24-bit PCM; 2 channels coded as
// a stereo bed, 6 as 5.1, 12 as 7.1.4) through the encoder object and the
// concurrent back-end, with 1, 2, 3 and 4 workers and the initialisation's
// latency factor 0 (one block in flight) or 2 (four times the latency, so
// the workers may run ahead on later blocks). The file is named by the
// environment variable VIMO_BENCH_WAV (the benchmark is skipped without it);
// bench/real_music_figures makes such files from real music and runs this
// beside `flac -5` on them, one process per encode, so that the CPU time of
// the whole process (every thread) is what a comparison per CPU-second
// needs. The label `unit_hash` (FNV-1a over every delivered unit, the
// stream-switch data fixed) shows whether two builds write the same bits
// (bench/zu_same_bits): only hashes made within one minute compare, as the
// configuration carries the minute of the encode.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "v3denc/backend/testing/zu_encoding.h"

namespace {

namespace enc = vimo::v3denc::v1::encode;

struct Wav {
  uint32_t rate = 0;
  uint32_t bits = 0;
  std::vector<std::vector<int32_t>> channels;
};

uint32_t le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reads the fmt and data chunks of a PCM (or extensible PCM) WAV file;
// false for anything else.
bool read_wav(const char* path, Wav& wav) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> bytes;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) bytes.resize(static_cast<size_t>(size));
  }
  std::rewind(f);
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bytes.resize(got);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  uint32_t count = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t size = le(chunk + 4, 4);
    if (at + 8 + size > bytes.size()) return false;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      count = le(chunk + 10, 2);
      wav.rate = le(chunk + 12, 4);
      wav.bits = le(chunk + 22, 2);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (count == 0 || (wav.bits != 16 && wav.bits != 24)) return false;
      const size_t width = wav.bits / 8;
      const size_t frames = size / (width * count);
      wav.channels.assign(count, std::vector<int32_t>(frames));
      const uint8_t* p = chunk + 8;
      for (uint32_t c = 0; c < count; ++c) {
        int32_t* out = wav.channels[c].data();
        const uint8_t* q = p + c * width;
        const size_t step = width * count;
        if (width == 3) {
          for (size_t i = 0; i < frames; ++i, q += step)
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(q[0] << 8 | q[1] << 16 | q[2] << 24)) >> 8;
        } else {
          for (size_t i = 0; i < frames; ++i, q += step)
            out[i] = static_cast<int16_t>(static_cast<uint16_t>(q[0] | q[1] << 8));
        }
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

const Wav* input() {
  static const Wav* wav = [] {
    static Wav w;
    const char* path = std::getenv("VIMO_BENCH_WAV");
    return path != nullptr && read_wav(path, w) ? &w : nullptr;
  }();
  return wav;
}

std::vector<int32_t> layout_of(size_t channels) {
  switch (channels) {
    case 2:
      return {0, 1};
    case 6:
      return {0, 1, 2, 3, 4, 5};
    case 12:
      // L R C LFE Ls Rs Lb Rb, height left/right, height left/right back.
      return {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 16, 17};
    default:
      return {};
  }
}

// FNV-1a over 8-byte words (and the last bytes one by one): the hash of
// every unit costs a few milliseconds, not the 4 % of the encode that a
// byte at a time did.
struct UnitHash {
  uint64_t value = 1469598103934665603ULL;
  void add(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, 8);
      value = (value ^ word) * 1099511628211ULL;
    }
    for (; at < bytes.size(); ++at) value = (value ^ bytes[at]) * 1099511628211ULL;
  }
};

void BM_LosslessFile(benchmark::State& state) {
  const Wav* wav = input();
  if (wav == nullptr) return state.SkipWithError("VIMO_BENCH_WAV names no 16- or 24-bit PCM WAV file");
  const auto layout = layout_of(wav->channels.size());
  if (layout.empty()) return state.SkipWithError("the file has not 2, 6 or 12 channels");
  const auto threads = static_cast<uint32_t>(state.range(0));
  const auto latency_factor = static_cast<uint32_t>(state.range(1));
  UnitHash hash;
  uint64_t bytes = 0;
  for (auto _ : state) {
    enc::testing::ZuDocument doc;
    doc.rate = wav->rate;
    doc.add_bed(layout, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
    doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
    enc::testing::ZuEncoding run;
    run.latency_factor = latency_factor;
    run.keep_blobs = false;
    hash = {};
    run.on_blob = [&hash](const std::vector<uint8_t>& blob) { hash.add(blob); };
    if (enc::testing::encode_zu(run, doc, wav->channels, wav->bits, threads) != VIMO_RC_OK)
      return state.SkipWithError(run.last_message().c_str());
    bytes = run.bytes;
  }
  const double seconds = static_cast<double>(wav->channels[0].size()) / wav->rate;
  state.counters["audio_s"] = seconds;
  state.counters["bytes"] = static_cast<double>(bytes);
  // In full as the label: a counter prints only a few digits.
  char label[32];
  std::snprintf(label, sizeof label, "unit_hash=%016llx", static_cast<unsigned long long>(hash.value));
  state.SetLabel(label);
}
BENCHMARK(BM_LosslessFile)
    ->ArgNames({"workers", "latency_factor"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 2}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);  // a process per measured encode (bench/real_music_figures)

}  // namespace

BENCHMARK_MAIN();
