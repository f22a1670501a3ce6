// bench-deps: comp_zu_format comp_vpm v3denc
// A lossless Zu encode of a WAV file (16- or 24-bit PCM; 2 channels coded as
// a stereo bed, 6 as 5.1, 12 as 7.1.4) through the encoder object and the
// concurrent back-end, with 1, 2, 3 and 4 workers and the initialisation's
// latency factor 0 (one block in flight) or 2 (four times the latency, so
// the workers may run ahead on later blocks). The file is named by the
// environment variable VIMO_BENCH_WAV (the benchmark is skipped without it);
// bench/real_music_figures makes such files from real music and runs this
// beside `flac -5` on them, one process per encode, so that the CPU time of
// the whole process (every thread) is what a comparison per CPU-second
// needs. BM_LosslessFile codes the bed alone (the scalable set off);
// BM_DefaultDocumentFile codes the document the service writes by default
// (the scalable set, and the stereo fallback bed of a multichannel bed). The label `unit_hash` (FNV-1a over every
// delivered unit, the stream-switch data fixed) shows whether two builds write the same bits (bench/zu_same_bits): only
// hashes made within one minute compare, as the configuration carries the minute of the encode.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "v3denc/encoder/testing/zu_encoding.h"

namespace {

namespace enc = vimo::v3denc::v1::encode;

// A PCM WAV file mapped into memory: the encode reads its samples from the
// mapping as it asks for them, a channel and a range at a time, as a tool
// that streams a file does. (Holding the whole file as 32-bit channels, 35
// MB for a 30-s 5.1 file, cost a tenth of the process's CPU time in page
// faults, zeroing and their release at exit.)
struct Wav {
  uint32_t rate = 0;
  uint32_t bits = 0;
  uint32_t count = 0;  // channels
  size_t frames = 0;
  const uint8_t* data = nullptr;  // the first frame

  // n samples of a channel from frame `start`.
  void read(uint64_t channel, int64_t start, int64_t n, int32_t* out) const {
    const size_t width = bits / 8;
    const size_t step = width * count;
    const uint8_t* q = data + static_cast<size_t>(start) * step + channel * width;
    if (width == 3) {
      // Four bytes a sample, the top one dropped; the last sample of the
      // data, whose fourth byte may lie past the file, byte by byte.
      const bool last = static_cast<size_t>(start + n) == frames && channel + 1 == count;
      int64_t i = 0;
      for (const int64_t whole = last ? n - 1 : n; i < whole; ++i, q += step) {
        uint32_t word = 0;
        std::memcpy(&word, q, 4);
        out[i] = static_cast<int32_t>(word << 8) >> 8;
      }
      for (; i < n; ++i, q += step)
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(q[0] << 8 | q[1] << 16 | q[2] << 24)) >> 8;
    } else {
      for (int64_t i = 0; i < n; ++i, q += step) out[i] = static_cast<int16_t>(static_cast<uint16_t>(q[0] | q[1] << 8));
    }
  }
};

uint32_t le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Maps the file and finds its fmt and data chunks (PCM or extensible PCM,
// 16 or 24 bits); false for anything else. The mapping lasts as long as the
// process.
bool map_wav(const char* path, Wav& wav) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 12) {
    ::close(fd);
    return false;
  }
  const auto size = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return false;
  (void)::madvise(mapped, size, MADV_SEQUENTIAL);
  const auto* file = static_cast<const uint8_t*>(mapped);
  if (std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) return false;
  for (size_t at = 12; at + 8 <= size;) {
    const uint8_t* chunk = file + at;
    const size_t length = le(chunk + 4, 4);
    const size_t body = at + 8;
    if (length > size - body) return false;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
      wav.count = le(chunk + 8 + 2, 2);
      wav.rate = le(chunk + 8 + 4, 4);
      wav.bits = le(chunk + 8 + 14, 2);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (wav.count == 0 || (wav.bits != 16 && wav.bits != 24)) return false;
      wav.frames = length / (wav.bits / 8 * wav.count);
      wav.data = file + body;
      return wav.frames != 0;
    }
    at = body + length + (length & 1);
  }
  return false;
}

const Wav* input() {
  static const Wav* wav = [] {
    static Wav w;
    const char* path = std::getenv("VIMO_BENCH_WAV");
    return path != nullptr && map_wav(path, w) ? &w : nullptr;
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

// One encode of the file as a lossless bed; `scalable`: the document the
// service writes by default (the scalable set on, and for more than two
// channels the stereo fallback bed with it), otherwise the plain encode.
void encode_file(benchmark::State& state, bool scalable) {
  const Wav* wav = input();
  if (wav == nullptr) return state.SkipWithError("VIMO_BENCH_WAV names no 16- or 24-bit PCM WAV file");
  const auto layout = layout_of(wav->count);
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
    doc.scalable = scalable;
    enc::testing::ZuEncoding run;
    run.latency_factor = latency_factor;
    run.keep_blobs = false;
    hash = {};
    run.on_blob = [&hash](const std::vector<uint8_t>& blob) { hash.add(blob); };
    enc::testing::ZuMaterial material;
    material.channels = wav->count;
    material.length = static_cast<int64_t>(wav->frames);
    material.read = [wav](uint64_t channel, int64_t start, int64_t n, int32_t* out) {
      wav->read(channel, start, n, out);
    };
    if (enc::testing::encode_zu(run, doc, material, wav->bits, threads) != VIMO_RC_OK)
      return state.SkipWithError(run.last_message().c_str());
    bytes = run.bytes;
  }
  const double seconds = static_cast<double>(wav->frames) / wav->rate;
  state.counters["audio_s"] = seconds;
  state.counters["bytes"] = static_cast<double>(bytes);
  // In full as the label: a counter prints only a few digits.
  char label[32];
  std::snprintf(label, sizeof label, "unit_hash=%016llx", static_cast<unsigned long long>(hash.value));
  state.SetLabel(label);
}

void BM_LosslessFile(benchmark::State& state) { encode_file(state, false); }
void BM_DefaultDocumentFile(benchmark::State& state) { encode_file(state, true); }

// A process per measured encode (bench/real_music_figures).
#define VIMO_FILE_ENCODE(name)                  \
  BENCHMARK(name)                               \
      ->ArgNames({"workers", "latency_factor"}) \
      ->ArgsProduct({{1, 2, 3, 4}, {0, 1, 2}})  \
      ->MeasureProcessCPUTime()                 \
      ->UseRealTime()                           \
      ->Unit(benchmark::kMillisecond)           \
      ->Iterations(1)
VIMO_FILE_ENCODE(BM_LosslessFile);
VIMO_FILE_ENCODE(BM_DefaultDocumentFile);

}  // namespace

BENCHMARK_MAIN();
