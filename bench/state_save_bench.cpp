// bench-deps: service_api
// The state file's saves: what one save costs the service, the document's
// text alone and the whole save (the text, the temporary file written and
// synced, the rename and the folder synced), in a fresh service (the state
// an upload leaves: one source with its uploaded medium measured, one config
// group with a lossless Zu config, one session) and in a service that keeps
// many (VIMO_STATE_SOURCES sources, 200 by default, and VIMO_STATE_SESSIONS
// sessions, 50), each source with its medium measured. Between saves the
// first source changes the way an upload changes it (its file's status), so
// every save writes a state that differs from the one before.
// The folder is below the system's temporary folder, on its disk (the state
// file's own folder is on a disk, not in memory). Counters: bytes, the
// document's size. Run it pinned and compare its CPU times between builds
// (the service prints its log on stdout: the figures go to a file):
//
//   taskset -c 3-5 build-rel/bench/service_bench --benchmark_filter='^BM_State'
//     --benchmark_out=/tmp/state.txt --benchmark_out_format=console >/dev/null

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/api/config_resources.h"
#include "service/core/server_state.h"
#include "service/core/temp_folder.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session_create.h"
#include "service/session/enc_session_factory.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_maker.h"
#include "service/sources/upload_intake.h"

namespace {

constexpr std::int64_t kAdmin = users::initialAccountId;

int envCount(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

// A second of 16-bit stereo at 44.1 kHz: a tone, so that the loudness pass
// measures something.
bool writeStereoWav(const std::string& path) {
  juce::File file(path);
  file.deleteFile();
  juce::WavAudioFormat format;
  std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(file));
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(stream.get(), 44100.0, juce::AudioChannelSet::stereo(), 16, {}, 0));
  if (!writer) return false;
  stream.release();
  constexpr int kFrames = 44100;
  juce::AudioBuffer<float> buffer(2, kFrames);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kFrames; ++i)
      buffer.setSample(c, i, 0.25f * std::sin(6.2831853f * (440.0f + 110.0f * c) * static_cast<float>(i) / 44100.0f));
  return writer->writeFromAudioSampleBuffer(buffer, 0, kFrames);
}

struct Service {
  temp_folder folder{"state-save-bench"};
  std::unique_ptr<vse_server> server;
  std::shared_ptr<enc_file> firstFile;
  std::int32_t firstSource = 0;
  std::int32_t firstMedia = 0;

  Service(int sources, int sessions) {
    server = std::make_unique<vse_server>(service_paths::under(folder.path()),
                                          user_id_key(std::vector<unsigned char>(32, 3)),
                                          initial_account{"admin", "pw", "token-1"});
    useEncSources(*server);
    useEncSessions(*server);
    server->setShutdownSleep([](std::chrono::milliseconds) {});

    // The README's config group: one lossless Zu config.
    const std::int32_t group = server->configs.createConfigGroup(kAdmin);
    const auto made = server->configs.getConfigGroup(group, kAdmin);
    const auto settings = io::swagger::server::api::readConfSettings(
        R"({"Config":{"Name":"Lossless","Enc_type":"Vimo-Zu"},"Enc_ZU":{"EncType":"Lossless","OutFileType":"mp4a"}})");
    static_cast<void>(made->updateConfig(
        made->createConfig(), [&](enc_config& config) { io::swagger::server::api::applyModel(config, settings); }));
    std::vector<std::int32_t> sourceIds;
    for (int s = 0; s < sources; ++s) {
      const std::int32_t sourceId = server->sources.createSource(kAdmin);
      const auto source = asEncSource(server->sources.getSource(sourceId, kAdmin));
      source->name = "Bench" + std::to_string(s + 1);
      const std::int32_t mediaId = source->addMediaElement(-1, nullptr);
      const auto media = source->getMediaElement(mediaId);
      media->fileType = fileTypeMultiWav;
      auto file = server->addSourceFile(sourceId, mediaId, kAdmin);
      file->type = fileTypeMultiWav;
      updateFileStatus(*server, sourceId, mediaId, file, enc_file::statusUploading, kAdmin);
      server->assignUploadPath(file, "take" + std::to_string(s + 1) + ".wav");
      if (!writeStereoWav(file->path)) std::abort();
      updateFileStatus(*server, sourceId, mediaId, file, enc_file::statusWritten, kAdmin);
      for (int i = 0; i < 60000 && media && media->worker.isBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sourceIds.push_back(sourceId);
      if (s == 0) {
        firstFile = file;
        firstSource = sourceId;
        firstMedia = mediaId;
      }
    }
    for (int n = 0; n < sessions && !sourceIds.empty(); ++n) {
      session_request request;
      request.usrId = kAdmin;
      request.sourceId = sourceIds[static_cast<std::size_t>(n) % sourceIds.size()];
      request.groupId = group;
      if (!createSessionFromRequest(*server, request).made()) std::abort();
    }
  }

  // The first source's file changes status, as an upload's does.
  void change(std::int64_t round) {
    server->fileStore.update(*firstFile, [round](enc_file& entry) {
      entry.status = round % 2 == 0 ? enc_file::statusWritten : enc_file::statusUploading;
    });
  }
};

Service& service(int sources, int sessions) {
  static std::unique_ptr<Service> made;
  static int madeSources = -1, madeSessions = -1;
  if (!made || madeSources != sources || madeSessions != sessions) {
    made.reset();
    made = std::make_unique<Service>(sources, sessions);
    madeSources = sources;
    madeSessions = sessions;
  }
  return *made;
}

int sourcesOf(const benchmark::State& state) { return state.range(0) == 0 ? 1 : envCount("VIMO_STATE_SOURCES", 200); }
int sessionsOf(const benchmark::State& state) { return state.range(0) == 0 ? 1 : envCount("VIMO_STATE_SESSIONS", 50); }

void BM_StateText(benchmark::State& state) {
  Service& s = service(sourcesOf(state), sessionsOf(state));
  std::int64_t round = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    s.change(++round);
    const std::string text = serverStateText(*s.server);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateText)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StateSave(benchmark::State& state) {
  Service& s = service(sourcesOf(state), sessionsOf(state));
  std::int64_t round = 0;
  for (auto _ : state) {
    s.change(++round);
    if (!saveServerState(*s.server)) state.SkipWithError("the save failed");
  }
}
BENCHMARK(BM_StateSave)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
