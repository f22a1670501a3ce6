#pragma once

#include "service/sources/enc_source.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// A WAV file of `bits` bits (24 by default) and `frames` frames at `rate`
// whose sample (c, i) is `sample(c, i)`; false when it cannot be written.
inline bool writeWavOf(const std::string& path, int channels, int frames, double rate,
                       const std::function<float(int, int)>& sample, int bits = 24) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  juce::File file(path);
  file.deleteFile();
  juce::WavAudioFormat format;
  std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(file));
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(stream.get(), rate, juce::AudioChannelSet::discreteChannels(channels), bits, {}, 0));
  if (!writer) return false;
  stream.release();
  juce::AudioBuffer<float> buffer(channels, std::max(frames, 1));
  buffer.clear();
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) buffer.setSample(c, i, sample(c, i));
  return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

// A 48 kHz 24-bit WAV file whose channels all carry a 997 Hz sine of
// `amplitude` (silence by default); false when it cannot be written.
inline bool writeTestWav(const std::string& path, int channels, int frames, float amplitude = 0.0f) {
  return writeWavOf(path, channels, frames, 48000.0, [amplitude](int, int i) {
    return amplitude * std::sin(2.0f * 3.14159265f * 997.0f * static_cast<float>(i) / 48000.0f);
  });
}

// A measured loudness with this integrated value.
inline io::swagger::server::model::LoudnessValues measuredLoudness(double integrated) {
  io::swagger::server::model::LoudnessValues values;
  values.setLoudnessIntegrated(integrated);
  values.setLoudnessValid(1);
  return values;
}

// Records the change notifications of a source, and what the source looked
// like when each arrived.
struct notification_log {
  struct entry {
    source_change kind;
    std::int32_t sourceId;
    std::int32_t elementId;
    std::int32_t mediaId;
    bool elementPresent;  // the named element (or medium) still existed
    bool operator==(const entry&) const = default;
  };
  std::vector<entry> entries;

  void attach(enc_source& source) {
    source.updateCallback = [this](source_change kind, enc_source* from, std::int32_t sourceId, std::int32_t elementId,
                                   std::int32_t mediaId) {
      bool present = false;
      if (kind == sourceMediaRemoved)
        present = from->getMediaElement(mediaId) != nullptr;
      else if (kind == sourceElementRemoved)
        present = from->getElement(elementId) != nullptr;
      entries.push_back({kind, sourceId, elementId, mediaId, present});
    };
  }

  std::vector<source_change> kinds() const {
    std::vector<source_change> result;
    for (const auto& e : entries) result.push_back(e.kind);
    return result;
  }
};
