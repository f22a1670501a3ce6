#pragma once

#include "service/core/allowed_folders.h"
#include "service/core/process_runner.h"
#include "service/core/temp_folder.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/session/enc_thread.h"
#include "service/sources/enc_source_maker.h"
#include "service/sources/testing/source_test_support.h"

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A 48 kHz 24-bit WAV whose channel c carries a sine of its own frequency
// and level, so that channels can be told apart after an encode.
inline void writeDistinctWav(const std::string& path, int channels, int frames, double rate = 48000.0) {
  ASSERT_TRUE(writeWavOf(path, channels, frames, rate, [rate](int c, int i) {
    return (0.1f + 0.05f * static_cast<float>(c)) *
           std::sin(2.0f * 3.14159265f * (200.0f + 110.0f * static_cast<float>(c)) * static_cast<float>(i) /
                    static_cast<float>(rate));
  }));
}

// A 16-bit WAV of `rate` Hz whose channel c carries a sine of its own
// frequency, on the 16-bit grid; false when it cannot be written.
inline bool writeSixteenBitWav(const std::string& path, int channels, int frames, double rate = 48000.0) {
  return writeWavOf(
      path, channels, frames, rate,
      [rate](int c, int i) {
        return 0.2f * std::sin(2.0f * 3.14159265f * (200.0f + 110.0f * static_cast<float>(c)) * static_cast<float>(i) /
                               static_cast<float>(rate));
      },
      16);
}

// Every sample of a WAV file, channel by channel; empty when it does not open.
inline std::vector<std::vector<float>> readWav(const std::string& path) {
  juce::AudioFormatManager formats;
  formats.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
  if (!reader) return {};
  juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
  reader->read(&buffer, 0, static_cast<int>(reader->lengthInSamples), 0, true, true);
  std::vector<std::vector<float>> channels;
  for (int c = 0; c < buffer.getNumChannels(); ++c)
    channels.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
  return channels;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The WAVE speaker mask of a WAV file's extensible format chunk; 0 without one.
inline std::uint32_t waveSpeakerMask(const std::string& path) {
  const std::string bytes = readText(path);
  const auto word = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
      value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
  };
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = word(at + 4);
    if (bytes.compare(at, 4, "fmt ") == 0) return size >= 40 && at + 32 <= bytes.size() ? word(at + 28) : 0;
    at += 8 + size + (size & 1);
  }
  return 0;
}

inline std::string toolOutput(const std::vector<std::string>& command) {
  std::string output;
  if (!runProcessCapture(command, output, 1 << 20, true)) return {};
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// A service under a temporary folder whose mp4box is `mp4box` (a stand-in
// script or a missing path), with helpers that make sources, configs and
// sessions of the initial account.
class EncodeTest : public testing::Test {
 protected:
  static constexpr std::int64_t admin = users::initialAccountId;

  // `prepare` runs on the service's folders before the service starts (post
  // actions are found at the start).
  explicit EncodeTest(const std::string& mp4box = "/nonexistent/MP4Box",
                      const std::function<void(const service_paths&)>& prepare = {}) {
    testing::internal::CaptureStdout();
    service_paths paths = service_paths::under(temp.path());
    if (prepare) prepare(paths);
    paths.mp4boxPath = mp4box;
    server = std::make_unique<vse_server>(paths, user_id_key(std::vector<unsigned char>(32, 3)),
                                          initial_account{"admin", "pw", "token-1"});
    useEncSources(*server);
    server->setShutdownSleep([](std::chrono::milliseconds) {});
    static_cast<void>(server->findFlacEncoder());
  }
  ~EncodeTest() override {
    // What the service printed is shown only when something failed.
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(printed.c_str(), stdout);
  }

  std::string userDir() const { return userFolder(server->paths, admin); }

  // A registered source holding one WAV file, taken in as an upload would be.
  std::shared_ptr<enc_source> addWavSource(const std::string& path, int channels, int frames,
                                           const std::string& name = "Song", double rate = 48000.0) {
    writeDistinctWav(path, channels, frames, rate);
    return addWavFileSource(path, channels, name);
  }

  // The same for a WAV file of 48 kHz whose sample (channel, frame) is `sample`.
  std::shared_ptr<enc_source> addWavSourceOf(const std::string& path, int channels, int frames,
                                             const std::function<float(int, int)>& sample) {
    EXPECT_TRUE(writeWavOf(path, channels, frames, 48000.0, sample));
    return addWavFileSource(path, channels, "Song");
  }

  // A registered source holding the WAV file at `path`, of `channels` channels.
  std::shared_ptr<enc_source> addWavFileSource(const std::string& path, int channels, const std::string& name) {
    const std::int32_t id = server->sources.createSource(admin);
    auto source = asEncSource(server->sources.getSource(id, admin));
    EXPECT_TRUE(source);
    if (!source) return nullptr;
    const auto media = source->getMediaElement(source->addMediaElement(-1, nullptr));
    media->fileType = channels == 1 ? fileTypeMonoWav : fileTypeMultiWav;
    auto file = std::make_shared<enc_file>(path);
    file->type = media->fileType;
    file->status = enc_file::statusWritten;
    source->addFile(file, media->id);
    media->fileDownloadedCallback(file, false);
    // Until the intake has measured it (two minutes at most, however loaded the machine).
    for (int i = 0; i < 120000 && media->worker.isBusy(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    source->setName(name);
    return source;
  }

  std::shared_ptr<enc_config> addConfig(encoder_type encoderType) {
    const std::int32_t id = server->configs.createConfig(admin);
    auto config = server->configs.getConfig(id);
    config->enc_type = encoderType;
    config->setName("Cfg");
    return config;
  }

  std::shared_ptr<enc_session> addSession(std::int32_t id, std::int32_t sourceId, std::int32_t configId) {
    auto made = std::make_unique<enc_session>(id, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), id);
    auto session = asEncSession(server->getSession(id));
    EXPECT_EQ(session->setSourceId(sourceId), sesErrOk);
    EXPECT_EQ(session->setConfigId(configId), sesErrOk);
    session->mSubTimestamp = "20260909_171840";
    return session;
  }

  // A track of an album as the start hands it to a session: its source, its
  // length, where it starts in its source and the silence after it.
  struct planned_track {
    std::int32_t sourceId;
    std::int64_t length;
    std::int64_t start = 0;
    std::int64_t silence = 0;
  };

  // Sets `session` up as the start does for the album `albumId` in one file,
  // at its first track: the album is its tracks and their silences.
  static void planAlbum(enc_session& session, std::int32_t albumId, const std::vector<planned_track>& tracks) {
    session.mAlbumId = albumId;
    session.mAlbum.trackNr = 0;
    session.mAlbum.trackCount = static_cast<std::int32_t>(tracks.size());
    session.mAlbum.outToSameFile = 1;
    session.mAlbum.trackSourceIds.clear();
    session.mAlbum.trackLengths.clear();
    session.mAlbum.trackStarts.clear();
    session.mAlbum.trackSilences.clear();
    session.mAlbum.totalSamples = 0;
    for (const planned_track& track : tracks) {
      session.mAlbum.trackSourceIds.push_back(track.sourceId);
      session.mAlbum.trackLengths.push_back(track.length);
      session.mAlbum.trackStarts.push_back(track.start);
      session.mAlbum.trackSilences.push_back(track.silence);
      session.mAlbum.totalSamples += track.length + track.silence;
    }
  }

  // The loudness pass (when the set-up asks for it) and the frames, as an
  // encoding thread runs them; the number of frames.
  // `afterFrame`, when given, sees the session after every frame that did
  // not end the encode (with the count of frames so far).
  int encode(enc_session& session, enc_source& source, const std::function<void(int)>& afterFrame = {}) {
    session_phases phases(session);
    if (session.mEncodingSubState < enc_session::subStateReady) {
      EXPECT_EQ(startInputLoudness(phases, source), 0);
      handLoudnessToRun(phases);
      int guard = 0;
      while (session.mLoudness.calcPreEncInpLoudness(source) == 0 && ++guard < 100000) {
      }
      session.mEncodingSubState = enc_session::subStateReady;
      session.mLoudness.calcAdjGain(std::nullopt, false);
    }
    int frames = 0;
    for (int r = 0; r == 0 && frames < 100000; ++frames) {
      r = runFrame(phases, source, session.mRun.takePrerollFrame());
      if (r != 0 && r != -1) {
        ADD_FAILURE() << "frame result " << r << " error " << session.mEncodingError;
        break;
      }
      if (r == 0 && afterFrame) afterFrame(frames + 1);
    }
    return frames;
  }

  // The frames of an album session as an encoding thread runs them, each
  // read from the source of the track at hand: the last frame's result.
  int encodeAlbumFrames(enc_session& session) {
    int result = 0;
    for (int frames = 0; result == 0 && frames < 100000; ++frames) {
      const auto current = asEncSource(server->sources.getSource(session.mSourceId, admin));
      if (!current) return sesErrNumber(sesErrNoSource);
      result = runFrame(session, *current, false);
    }
    return result;
  }

  // Starts the session as the start request does (the encoding threads must
  // run) and waits until its thread has let it go: the start's result.
  int runToEnd(enc_session& session) {
    const int started = server->startSessionWithId(session.mSessionId);
    for (int i = 0; i < 120000; ++i) {
      const enc_session_status status = session.mEncodingStatus;
      if (status >= sesStatusDone || status == sesStatusIdle || status == sesStatusStopped) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 120000 && server->sessionQueue.isQueuedOrStarted(session.mSessionId); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return started;
  }

  // runToEnd while no file may grow beyond `room` bytes, as on a full disk
  // (the limit of the whole process; growth beyond it fails with EFBIG).
  void runToEndWithRoom(enc_session& session, rlim_t room) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = before;
    tight.rlim_cur = room;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    runToEnd(session);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
  }

  temp_folder temp;
  std::unique_ptr<vse_server> server;
};
