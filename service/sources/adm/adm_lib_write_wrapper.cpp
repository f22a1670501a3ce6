/*
 * Keeps one output file open at a time and holds its own copy of the ADM document until the end.
 * Opening stores that copy and the track table, sample writes go straight to the file, and closing
 * edits the copy, turns it into XML and hands both to the writer. Destruction runs the same close,
 * so an open file still gets its chunks, but without new loudness or times.
 */
#include "service/sources/adm/adm_lib_write_wrapper.h"

#include "service/sources/adm/axml_writer.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr float kMinProgrammeLoudness = -57.75f;
constexpr float kMaxProgrammeLoudness = 6.0f;
constexpr std::uint64_t kNanosPerHundredth = 10000000ULL;
}  // namespace

admLibWriteWrapper::~admLibWriteWrapper() {
  closeFile(nullptr, 0);
  if (verbose) std::printf("\nDestructing ADM lib write wrapper \n");
}

int admLibWriteWrapper::openFile(const std::string& path, const adm::adm_document& document, std::uint32_t channels,
                                 std::uint32_t rate, std::uint32_t bitsPerSample, bool isFloat,
                                 std::vector<adm::chna_entry> chna) {
  if (file_ != nullptr) return -1;
  auto file = std::make_unique<adm::bw64_writer>();
  if (!file->open(path, channels, rate, bitsPerSample, isFloat)) return -1;
  if (chna.empty()) {
    // Track numbers start at 1 because of the pre-increment: the first uid gets 1, the second 2.
    std::uint16_t track = 0;
    for (const adm::track_uid& uid : document.trackUids)
      chna.push_back({++track, uid.id, uid.trackFormatRef, uid.packFormatRef});
  }
  // Members change only after the open succeeded, so a failed call leaves the previous document
  // and XML readable.
  file_ = std::move(file);
  document_ = document;
  chna_ = std::move(chna);
  sampleRate = static_cast<std::int32_t>(rate);
  axmlText.clear();
  return 0;
}

int admLibWriteWrapper::writeSamples(const float* interleaved, std::uint64_t frames) {
  if (file_ == nullptr) return -1;
  return file_->write(interleaved, frames) ? 0 : -1;
}

std::uint64_t admLibWriteWrapper::durationNanos(std::uint64_t samples, std::int32_t rate) {
  // The rate in hundredths; a rate below 100 Hz would divide by zero.
  const std::int32_t perHundredth = rate / 100;
  if (perHundredth <= 0) return 0;
  // Dividing first drops the incomplete hundredth: 1000 samples at 48000 Hz give 1000 / 480 = 2,
  // so 20000000 ns.
  return samples / static_cast<std::uint64_t>(perHundredth) * kNanosPerHundredth;
}

int admLibWriteWrapper::closeFile(const std::vector<obj_program_desc>* programs, std::uint64_t durationSamples) {
  if (file_ == nullptr) return 0;
  const std::uint64_t end = durationNanos(durationSamples, sampleRate);
  if (programs != nullptr) {
    // Records pair with programmes by position; surplus entries on either side are ignored.
    for (std::size_t j = 0; j < programs->size() && j < document_.programmes.size(); ++j) {
      adm::audio_programme& programme = document_.programmes[j];
      programme.integratedLoudness = std::clamp((*programs)[j].loudness, kMinProgrammeLoudness, kMaxProgrammeLoudness);
      if (durationSamples != 0 && writeTimes) {
        programme.start = 0;
        programme.end = end;
      }
    }
  }
  // A zero duration (a close without a length) would describe an object
  // that never plays; the times are left as they are then.
  if (!document_.objects.empty() && writeTimes && durationSamples != 0) {
    document_.objects.front().start = 0;
    document_.objects.front().duration = end;
  }
  if (verbose) std::printf("\nClosing ADM file \n");
  // Must follow the edits above, since the text is a snapshot of document_.
  axmlText = axml_writer::documentText(document_, "\t", "\n", 0);
  // A failed finish is only printed; the file is still released and the result stays 0.
  if (!file_->finish(chna_, axmlText)) std::printf("\nvse_server : ADM file could not be finished\n");
  file_.reset();
  chna_.clear();
  return 0;
}
