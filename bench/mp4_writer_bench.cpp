// bench-deps: comp_zu_format comp_zu_mp4
// MP4 writing of 100,000 blocks of 1 kB (about 35 minutes of a 48 kHz
// stream) by the streaming and the fragmented writer, against fwrite of the
// same bytes into one file; and finalize of the streaming writer over a
// growing number of samples, which should grow linearly.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "comp/zu/mp4/writer/factory.h"
#include "comp/zu/synchro/testing/sample_metadata.h"

namespace {

namespace writer = vimo::zu::mp4::writer;

constexpr int64_t kBlocks = 100000;
constexpr uint64_t kBlockBytes = 1000;

// Every run writes new files, as an encode does: replacing a file by
// truncation makes the file system flush it at close, which would be
// measured instead of the writer.
void clear_dir(benchmark::State& state, const std::string& dir) {
  state.PauseTiming();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
  state.ResumeTiming();
}

std::string scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vimo_mp4_bench_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

const std::vector<uint8_t>& block() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kBlockBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31);
    return b;
  }();
  return bytes;
}

void BM_Fwrite(benchmark::State& state) {
  const std::string dir = scratch_dir();
  for (auto _ : state) {
    clear_dir(state, dir);
    std::FILE* f = std::fopen((dir + "/plain.bin").c_str(), "wb");
    for (int64_t i = 0; i < state.range(0); ++i) std::fwrite(block().data(), 1, block().size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(kBlockBytes));
  std::filesystem::remove_all(dir);
}

void run_writer(benchmark::State& state, uint32_t mode) {
  const std::string dir = scratch_dir();
  vimo::zu::mp4::testing::SampleMetadata sample;
  for (auto _ : state) {
    clear_dir(state, dir);
    writer::Config config;
    config.set_mode(mode).set_file_name(dir + "/out.mp4").set_stream_info(sample.metadata).set_creation_time(0);
    config.set_value(2000);
    std::unique_ptr<writer::Interface> w = writer::make_writer(mode);
    if (w->initialize(config) != VIMO_RC_OK) state.SkipWithError("initialize failed");
    const vimo::zu::mp4::ConstByteSpan span(block().data(), block().size());
    for (int64_t i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(w->write(1024, span));
    if (w->finalize() != VIMO_RC_OK) state.SkipWithError("finalize failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(kBlockBytes));
  std::filesystem::remove_all(dir);
}

void BM_NoFastStart(benchmark::State& state) { run_writer(state, writer::kNoFastStart); }
void BM_Fragmented(benchmark::State& state) { run_writer(state, writer::kFragmented); }

// The movie box of a streamed file over N samples: layout twice and one
// write, all of it in finalize. Blocks are tiny so that writing them costs
// little next to it.
void BM_NoFastStartFinalize(benchmark::State& state) {
  const std::string dir = scratch_dir();
  vimo::zu::mp4::testing::SampleMetadata sample;
  const std::vector<uint8_t> tiny(4, 1);
  for (auto _ : state) {
    clear_dir(state, dir);
    state.PauseTiming();
    writer::Config config;
    config.set_mode(writer::kNoFastStart)
        .set_file_name(dir + "/out.mp4")
        .set_stream_info(sample.metadata)
        .set_creation_time(0);
    std::unique_ptr<writer::Interface> w = writer::make_writer(writer::kNoFastStart);
    if (w->initialize(config) != VIMO_RC_OK) state.SkipWithError("initialize failed");
    for (int64_t i = 0; i < state.range(0); ++i) (void)w->write(1024 + (i % 3), {tiny.data(), tiny.size()});
    state.ResumeTiming();
    benchmark::DoNotOptimize(w->finalize());
  }
  state.SetComplexityN(state.range(0));
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_Fwrite)->Arg(kBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoFastStart)->Arg(kBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fragmented)->Arg(kBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoFastStartFinalize)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
