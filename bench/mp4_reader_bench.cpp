// bench-deps: comp_zu_format comp_zu_mp4
// Reading back a one-hour Zu track (168,750 blocks of 1024 samples at
// 48 kHz, 100 bytes each) written by the streaming writer: the codec track
// extraction with its sample list and durations, and the sample list alone
// over the parsed tree, against reading the file's bytes once.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comp/zu/mp4/extract.h"
#include "comp/zu/mp4/parser/box_parser.h"
#include "comp/zu/mp4/parser/queries.h"
#include "comp/zu/mp4/writer/factory.h"
#include "comp/zu/synchro/testing/sample_metadata.h"

namespace {

namespace mp4 = vimo::zu::mp4;

// 168,750 blocks x 1,024 samples = 172,800,000 samples, which at 48,000 a second is exactly 3,600
// s. The writing loop and the count check in BM_ExtractCodecTrack both use this constant, so they
// change together.
constexpr uint64_t kBlocks = 168750;

// The file is written on the first call and shared by the benchmarks after that. Each of them
// calls this before its timed loop, so the writing is not measured, whichever runs first. A failed
// step aborts, as there would be nothing valid to read.
const std::string& hour_file() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vimo_mp4_read_XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on `pattern` holds the real directory name.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::string file = pattern + "/hour.mp4";
    mp4::testing::SampleMetadata sample;
    mp4::writer::Config config;
    config.set_mode(mp4::writer::kNoFastStart).set_file_name(file).set_stream_info(sample.metadata);
    config.set_encoder_version(sample.metadata.encoder_version).set_creation_time(0);
    auto w = mp4::writer::make_writer(mp4::writer::kNoFastStart);
    if (w->initialize(config) != VIMO_RC_OK) std::abort();
    const std::vector<uint8_t> block(100, 7);
    for (uint64_t i = 0; i < kBlocks; ++i) {
      if (w->write(1024, mp4::ConstByteSpan(block.data(), block.size())) != VIMO_RC_OK) std::abort();
    }
    // The streaming writer writes the movie box here, so the file can't be read back before this
    // succeeds.
    if (w->finalize() != VIMO_RC_OK) std::abort();
    // An atexit handler can't capture, so the name has to be static. It is constructed before the
    // handler is registered, and therefore is destroyed only after the handler has run.
    static const std::string directory = pattern;
    std::atexit([] { std::filesystem::remove_all(directory); });
    return file;
  }();
  return path;
}

void BM_ReadFileBytes(benchmark::State& state) {
  const std::string& path = hour_file();
  for (auto _ : state) {
    // Opening the file and allocating the zero-filled buffer are part of the measured time.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(std::filesystem::file_size(path));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

void BM_ExtractCodecTrack(benchmark::State& state) {
  const std::string& path = hour_file();
  for (auto _ : state) {
    mp4::v1::ExtractedMp4 info;
    if (mp4::v1::read_file(path.c_str(), info) != VIMO_RC_OK) state.SkipWithError("read failed");
    if (info.info.tracks[0].sample_count != kBlocks) state.SkipWithError("wrong sample count");
    benchmark::DoNotOptimize(info.info.tracks);
  }
}
BENCHMARK(BM_ExtractCodecTrack)->Unit(benchmark::kMillisecond);

void BM_BuildSampleList(benchmark::State& state) {
  std::ifstream in(hour_file(), std::ios::binary);
  std::vector<mp4::v1::parser::Box> boxes;
  // Parsing and the box lookups run once, outside the loop, which leaves only build_sample_list to
  // be timed.
  if (mp4::v1::parser::BoxParser().parse(in, boxes) != VIMO_RC_OK) std::abort();
  const mp4::v1::parser::Box* moov = nullptr;
  if (mp4::v1::parser::find_moov(boxes, moov) != VIMO_RC_OK) std::abort();
  mp4::v1::parser::SampleTableBoxes table;
  if (mp4::v1::parser::find_sample_table(*mp4::v1::parser::find_traks(*moov)[0], table) != VIMO_RC_OK) std::abort();
  for (auto _ : state) {
    // A new vector each time, so its growth from empty is counted.
    std::vector<mp4::v1::parser::Sample> samples;
    if (mp4::v1::parser::build_sample_list(table, samples) != VIMO_RC_OK) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(samples.data());
  }
}
BENCHMARK(BM_BuildSampleList)->Unit(benchmark::kMillisecond);

}  // namespace
