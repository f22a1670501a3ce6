// Whole WAV, BW64 and RF64 files, metadata chunks and all, through the media
// intake, its ADM branch and the reading of the medium: the first byte picks
// the file type the upload announced (unknown, multichannel, mono, ADM,
// dual), the rest is the file. The intake ends at once (no parser loop, no
// pass over audio the file does not hold) and leaves the medium in a final
// state, never uploading, a refused one (not fitting, or failed) with its
// reason; a medium taken in is no longer than its file can hold, and the
// metadata text taken from the file is valid UTF-8. A medium
// taken in reads block by block to its end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/audio_file_reader.h"

namespace {

bool validUtf8(const juce::String& text) {
  return juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), static_cast<int>(text.getNumBytesAsUTF8()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size == 0 || size > (1u << 20)) return 0;
  static constexpr file_type types[] = {fileTypeUnknown, fileTypeMultiWav, fileTypeMonoWav, fileTypeAdm,
                                        fileTypeDualMultiWav};
  const file_type type = types[data[0] % 5];
  const std::string path = vimo::fuzz::writeScratchFile("upload.wav", data + 1, size - 1);

  enc_source source(1, 5);
  source.mp4boxPath = "/nonexistent/mp4box";                    // a file that turns out video gets no dump
  source.optionCallback = [](std::int64_t, int) { return 0; };  // the reading below stands in for the loudness pass
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  media->fileType = type == fileTypeUnknown ? fileTypeMultiWav : type;
  media->state = enc_source_media_element::stateUploading;
  auto file = std::make_shared<enc_file>(path);
  file->type = type;
  file->channel = (data[0] / 5) & 1;
  file->status = enc_file::statusWritten;
  source.addFile(file, media->id);
  media->fileDownloadedCallback(file, false);

  check(media->state != enc_source_media_element::stateUploading, "the intake left the medium uploading");
  check(media->state >= 0 && media->state <= 8, "the intake left a state outside the documented ones");
  const bool refused =
      media->state == enc_source_media_element::stateFailed || media->state == enc_source_media_element::stateMismatch;
  check(refused == !media->failureReason.empty(), "a refusal without its reason, or a reason without a refusal");
  check(media->nrChannels >= 0 && (media->fileType == fileTypeAdm || media->nrChannels <= largestLayoutChannelCount()),
        "the intake took a channel count no layout has");
  // Each frame of each channel takes at least one byte of the file.
  check(media->length >= 0 && static_cast<std::uint64_t>(media->length) <= size, "a length beyond the file");
  const juce::StringArray& keys = media->fileMetadata.getAllKeys();
  const juce::StringArray& values = media->fileMetadata.getAllValues();
  for (int i = 0; i < keys.size(); ++i)
    check(validUtf8(keys[i]) && (i >= values.size() || validUtf8(values[i])), "metadata text that is not UTF-8");

  if (media->state != enc_source_media_element::stateAccepted || media->fileType == fileTypeAdm ||
      media->nrChannels <= 0)
    return 0;
  // The medium reads in blocks to its end, which comes where the length says.
  constexpr int kBlock = 256;
  const int channels = media->getLayoutChannelCount();
  if (channels <= 0) return 0;
  std::vector<std::vector<std::int32_t>> samples(static_cast<std::size_t>(channels), std::vector<std::int32_t>(kBlock));
  std::vector<std::int32_t*> buffers;
  for (auto& channel : samples) buffers.push_back(channel.data());
  file_reader_cache cache;
  for (std::int64_t start = 0; start < media->length; start += kBlock) {
    const int rc = media->readFileSamples(kBlock, start, buffers.data(), cache, 0, false);
    check(rc == 0 || rc == 1 || rc < 0, "a read inside the medium reported its end");
    if (rc != 0) break;
  }
  return 0;
}
