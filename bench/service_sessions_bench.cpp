// bench-deps: service_sources v3denc comp_zu_mp4 comp_codec pkg:vorbisfile
// Sessions side by side in the service: four lossless 5.1 encodes of real
// music (core/audio/testing/real_music.h, VIMO_REAL_MUSIC_SECONDS seconds of
// one song's 5.1 mix, 20 by default) through the service's v3denc adapter
// into MP4 files, each with the worker share the service's budget gives it,
// once one after another and once on four threads at once, interleaved in
// every iteration. Counters (medians over the iterations, wall seconds):
//   one_after_another_s, at_once_s, and at_once_over_one_after_another.
// Target: at_once_over_one_after_another <= 1.1 on a CPU set of 4 cores,
//
//   taskset -c 8-11 build/bench/service_sessions_bench --benchmark_repetitions=1
//
// (the budget follows the process's CPU set when it is first asked).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/service_road.h"
#include "bench/order_statistics.h"
#include "comp/codec/api/format_detector_api.h"
#include "comp/zu/mp4/api.h"
#include "core/audio/testing/real_music.h"
#include "service/sources/engines/v3denc_wrapper.h"
#include "v3denc/encoder/encoder_api.h"

namespace {

namespace music = vimo::audio::testing::real_music;

constexpr int kSessions = 4;

struct Fixture {
  std::optional<music::Material> material;
  std::vector<std::vector<int32_t>> input;  // in the service's order, whole frames
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    if (!music::missing().empty()) return out;
    const char* seconds = std::getenv("VIMO_REAL_MUSIC_SECONDS");
    out.material = music::bed_mix("chaos_god", 30.0, seconds != nullptr ? std::atof(seconds) : 20.0, false);
    if (!out.material) return out;
    std::vector<int32_t> ids;
    out.input = vimo::app::testing::in_service_order(*out.material, 1 << (24 - out.material->bit_depth), true, ids);
    return out;
  }();
  return f;
}

// One session's encode into its own file; the adapter's code.
int32_t encode_session(int index) {
  const Fixture& f = fixture();
  v3dencWrapper::Tables tables;
  tables.encoder = vimo_v3denc_v1_api_Encoder_get();
  tables.writer = vimo_zu_mp4_v1_api_Writer_get();
  tables.aligner = vimo_zu_mp4_v1_api_Aligner_get();
  tables.detector = vimo_codec_decoder_v3_api_FormatDetector_get();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("service_sessions_bench." + std::to_string(index) + ".mp4")).string();
  int32_t rc = 0;
  {
    v3dencWrapper adapter(tables);
    rc = vimo::app::testing::encode_through_service_adapter(adapter, *f.material, v3dencWrapper::kindLossless,
                                                            encQualityLow, path, f.input);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return rc;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using ::vimo::bench::median;

void BM_FourSessions(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.material || f.input.empty()) return state.SkipWithError(music::missing().c_str());
  std::vector<double> serial;
  std::vector<double> parallel;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < kSessions; ++s)
      if (encode_session(s) != 0) return state.SkipWithError("a session's encode failed");
    serial.push_back(seconds_since(start));

    std::vector<int32_t> codes(kSessions, -1);
    start = std::chrono::steady_clock::now();
    {
      std::vector<std::thread> threads;
      for (int s = 0; s < kSessions; ++s) threads.emplace_back([&codes, s] { codes[s] = encode_session(s); });
      for (auto& t : threads) t.join();
    }
    parallel.push_back(seconds_since(start));
    for (const int32_t rc : codes)
      if (rc != 0) return state.SkipWithError("a session's encode failed");
  }
  const double one_after_another = median(serial);
  const double at_once = median(parallel);
  state.counters["one_after_another_s"] = one_after_another;
  state.counters["at_once_s"] = at_once;
  state.counters["at_once_over_one_after_another"] = one_after_another > 0 ? at_once / one_after_another : 0.0;
  state.counters["audio_s"] = static_cast<double>(f.material->frames()) / f.material->rate;
}
BENCHMARK(BM_FourSessions)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
