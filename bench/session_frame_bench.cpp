// bench-deps: service_session comp_vpm comp_zu_mp4
// One frame of a conversion session against reading the same frame, in the
// same run: session_run::processElementsFrame of a 12-channel bed (layout 17)
// read from a set of 12 mono WAV files, with the pair limiter and the
// low-pass bank set up and the WAV export on, against readFileSamples of the
// same 1,024 samples of the same set (target: within 3x). The frame must
// allocate nothing: the allocations per frame are reported as a counter.
// BM_ProcessElementsFrameZu: one frame of a Zu session of a 16-bit stereo
// bed (a set of two mono files) into the stand-in engine tables, which take
// the frame's 24-bit samples and hand back a unit: the session's own cost
// of a frame, through the direct road (direct:1, the file's integers taken
// in one pass) or the float road (direct:0); count its instructions with
//   valgrind --tool=callgrind BENCH --benchmark_filter=Zu/direct:1 --benchmark_min_time=2000x

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/counting_new.h"
#include "bench/signal.h"
#include "service/core/temp_folder.h"
#include "service/model/program_info.h"
#include "service/session/enc_session.h"
#include "service/session/enc_thread.h"
#include "service/session/wav_file_writer.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"
#include "service/tables/speaker_layouts.h"

namespace {

constexpr int kBlock = 1024;
constexpr LayoutId kBedLayout = layoutVimo11_1Ext;  // 12 channels
constexpr int kFileSamples = 48000;

// The mono set's file of layout position `c`, written whole.
void addMonoFile(enc_source_media_element& media, std::size_t c, const std::string& path) {
  auto entry = std::make_shared<enc_file>(path);
  entry->channel = media.layoutLabels[c];
  entry->nrChannels = 1;
  entry->status = enc_file::statusWritten;
  media.files.push_back(entry);
}

// The source's programme: one bed of `layout` playing the medium at 0 dB.
void playBed(enc_source& source, const enc_source_media_element& media, LayoutId layout) {
  const auto bed = source.getElement(source.createElement());
  bed->type = enc_source_element::typeBed;
  bed->setBedLayout(layout);
  bed->setMediaId(media.id);
  std::lock_guard<std::mutex> guard(source.programLock);
  source.programs.front().setGroups({io::swagger::server::model::Program_group_info(bed->id, 0.0f)});
}

// Back to the files' start when the next frame would run past their end:
// a benchmark runs more frames than the files hold.
void rewindAtTheEnd(enc_session& session) {
  if (session.mRun.passPosition().sampleStart + kBlock <= kFileSamples) return;
  frame_plan rewound = session.mRun.framePlan();
  rewound.sampleStart = 0;
  session.mRun.takeFrames(rewound);
}

// A source whose programme plays one bed from a 12-file mono set.
struct mono_set_source {
  mono_set_source() {
    media = source.getMediaElement(source.addMediaElement(-1, nullptr));
    media->fileType = fileTypeMonoWav;
    media->setLayout(kBedLayout);
    media->length = kFileSamples;
    media->nrChannels = getLayoutNrChannels(kBedLayout);
    for (std::size_t c = 0; c < media->layoutLabels.size(); ++c) {
      const auto x = bench::signal(static_cast<size_t>(kFileSamples), 3u + static_cast<uint32_t>(c));
      std::vector<float> scaled(x.size());
      for (std::size_t k = 0; k < x.size(); ++k) scaled[k] = 0.9f * x[k];
      const float* channel = scaled.data();
      const std::string path = folder.path() + "/" + std::to_string(c) + ".wav";
      wav_file_writer one;
      one.open(path, 48000, 1, 4);
      one.write(&channel, kFileSamples);
      one.close();
      addMonoFile(*media, c, path);
    }
    playBed(source, *media, kBedLayout);
  }

  temp_folder folder;
  enc_source source{1, 1};
  std::shared_ptr<enc_source_media_element> media;
};

void BM_ReadFileSamplesMonoSet(benchmark::State& state) {
  mono_set_source set;
  file_reader_cache readers;
  std::vector<std::vector<float>> buffers(12, std::vector<float>(kBlock));
  std::vector<float*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  std::int64_t position = 0;
  benchmark::DoNotOptimize(set.media->readFileSamples(
      kBlock, position, reinterpret_cast<std::int32_t* const*>(pointers.data()), readers, 12, true));
  const long long before = vimo::bench::new_calls.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(set.media->readFileSamples(
        kBlock, position, reinterpret_cast<std::int32_t* const*>(pointers.data()), readers, 12, true));
    position = (position + kBlock) % (kFileSamples - kBlock);
  }
  state.counters["allocs_per_frame"] = static_cast<double>(vimo::bench::new_calls.load() - before) /
                                       static_cast<double>(std::max<long long>(state.iterations(), 1));
  state.SetItemsProcessed(state.iterations() * 12 * kBlock);
}
BENCHMARK(BM_ReadFileSamplesMonoSet);

void BM_ProcessElementsFrameConversion(benchmark::State& state) {
  mono_set_source set;
  enc_session session(1, 1, nullptr);
  session.mEncoderType = encTypeConvert;
  session.mSetup.bedLayout = kBedLayout;
  session.mSetup.encChannelCount = 12;
  session.mSetup.encLayout = kBedLayout;
  session.mSetup.frameSize = kBlock;
  {
    frame_plan frames = session.mRun.framePlan();
    frames.totalSamples = std::int64_t{1} << 40;
    session.mRun.takeFrames(frames);
  }
  session.mEncodingSubState = enc_session::subStateReady;
  session.mRun.setLimiterOn(1);
  session.mRun.setChannelGains(session_run::filledArray<float, session_run::maxChannelIds>(1.0f));
  session.mRun.resetGains();
  session.mRun.setLowPassCode(20);
  session.mRun.startLowPass(48000.0f);
  limiter_plan limiters;
  limiters.release = 48000;
  limiters.thresholdDb = -1.0f;
  limiters.mix = 0.5f;
  limiters.blockSize = kBlock;
  session.mRun.setUpLimiters(limiters);
  session.mRun.allocChannelBuffers(kBlock);
  auto exporter = std::make_unique<ObjWavExporter>("BenchExporter");
  exporter->setExportFolder(set.folder.path() + "/out");
  exporter->setFileBaseName("bench");
  exporter->setSubFolder("");
  exporter->settings.multiChannel = true;
  std::vector<std::int32_t> order;
  for (const std::int32_t label : set.media->layoutLabels) order.push_back(label);
  exporter->setChannelOrder(order);
  if (exporter->startExport(48000.0f, kBedLayout) != 0) {
    state.SkipWithError("the exporter does not start");
    return;
  }
  session.mRun.useWavExporter(std::move(exporter));
  // The first frame opens the readers; then every frame reuses them.
  benchmark::DoNotOptimize(runFrame(session, set.source, false));
  long long before = vimo::bench::new_calls.load();
  long long frames = 0;
  for (auto _ : state) {
    rewindAtTheEnd(session);
    benchmark::DoNotOptimize(runFrame(session, set.source, false));
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      frames > 0 ? static_cast<double>(vimo::bench::new_calls.load() - before) / static_cast<double>(frames) : 0.0;
  state.SetItemsProcessed(state.iterations() * 12 * kBlock);
  session.mRun.stopExporters();
}
BENCHMARK(BM_ProcessElementsFrameConversion);

// A 16-bit mono WAV file of `samples` (the values themselves) at 48 kHz.
bool writeSixteenBitMono(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const auto put = [file](std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) std::fputc(static_cast<int>(value >> (8 * b) & 0xFF), file);
  };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::fputs("RIFF", file);
  put(36 + bytes, 4);
  std::fputs("WAVEfmt ", file);
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(48000, 4);
  put(96000, 4);
  put(2, 2);
  put(16, 2);
  std::fputs("data", file);
  put(bytes, 4);
  for (const std::int16_t v : samples) put(static_cast<std::uint16_t>(v), 2);
  return std::fclose(file) == 0;
}

void BM_ProcessElementsFrameZu(benchmark::State& state) {
  temp_folder folder;
  enc_source source{1, 1};
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  media->fileType = fileTypeMonoWav;
  media->setLayout(layoutStereo);
  media->length = kFileSamples;
  media->nrChannels = 2;
  for (std::size_t c = 0; c < media->layoutLabels.size(); ++c) {
    const auto x = bench::signal(static_cast<size_t>(kFileSamples), 3u + static_cast<uint32_t>(c));
    std::vector<std::int16_t> samples(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) samples[k] = static_cast<std::int16_t>(std::lrint(29000.0f * x[k]));
    const std::string path = folder.path() + "/" + std::to_string(c) + ".wav";
    if (!writeSixteenBitMono(path, samples)) {
      state.SkipWithError("the WAV files cannot be written");
      return;
    }
    addMonoFile(*media, c, path);
  }
  playBed(source, *media, layoutStereo);

  enc_session session(1, 1, nullptr);
  session.mEncoderType = encTypeZu;
  session.mSetup.bedLayout = layoutStereo;
  session.mSetup.encChannelCount = 2;
  session.mSetup.frameSize = kBlock;
  session.mSetup.sampleRate = 48000.0f;
  const std::int64_t total = std::int64_t{1} << 40;
  {
    frame_plan frames = session.mRun.framePlan();
    frames.totalSamples = total;
    session.mRun.takeFrames(frames);
  }
  session.mEncodingSubState = enc_session::subStateReady;
  session.mRun.setChannelGains(session_run::filledArray<float, session_run::maxChannelIds>(1.0f));
  session.mRun.resetGains();
  session.mRun.allocChannelBuffers(kBlock);
  auto encoder = std::make_unique<v3dencWrapper>(v3denc_test::fakeTables());
  v3dencWrapper::Settings settings;
  settings.sampleRate = 48000.0f;
  settings.frameSize = kBlock;
  settings.frameCount = std::numeric_limits<std::int32_t>::max();
  settings.inputLayout = layoutStereo;
  settings.outputs = {v3denc_test::output(v3dencWrapper::kindLossless, folder.path() + "/out.mp4")};
  encoder->setUp(settings);
  session.mRun.useZuEncoder(std::move(encoder));
  session.mRun.useDirectFrames(state.range(0) != 0);
  loudness_decision decided;
  decided.measureOutTruePeak = 1;  // as a session's output meter runs
  session.mRun.takeLoudness(decided);
  const auto frame = [&] {
    const int r = session.mRun.processElementsFrame(source, false).result;
    session.mRun.clearOutputMeter();
    // The stand-in keeps what it pulled: let it keep one frame's.
    for (auto& pulled : v3denc_test::log.pulled) pulled.clear();
    return r;
  };
  // The first frame opens the readers and configures the encoder.
  if (frame() != 0) {
    state.SkipWithError("the first frame fails");
    return;
  }
  const long long before = vimo::bench::new_calls.load();
  long long frames = 0;
  for (auto _ : state) {
    rewindAtTheEnd(session);
    benchmark::DoNotOptimize(frame());
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      frames > 0 ? static_cast<double>(vimo::bench::new_calls.load() - before) / static_cast<double>(frames) : 0.0;
  state.counters["direct_frames"] = static_cast<double>(session.mRun.directFrameCount());
  state.SetItemsProcessed(state.iterations() * 2 * kBlock);
}
BENCHMARK(BM_ProcessElementsFrameZu)->ArgName("direct")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
