// Files arriving for a media element, taken in by the intake: the first byte
// picks the announced file type and, in the high bits, where the file name
// ends (".wav", ".xml", ".mp4"); the rest is the file. The intake never
// crashes, leaves a documented state and keeps the medium's fields in range.
// Uploaded names go through the safe-name cut.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/core/upload_names.h"
#include "service/sources/enc_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size == 0) return 0;

  const std::string name = safeUploadName(std::string(vimo::fuzz::text(data, size)));
  check(name.size() <= 255 && name.find('/') == std::string::npos && (name.empty() || name.front() != '.'),
        "an upload name came out unsafe");

  static constexpr file_type types[] = {fileTypeMonoWav, fileTypeMultiWav, fileTypeDualMultiWav, fileTypeVpm,
                                        fileTypeAdm,     fileTypeNonAudio, fileTypeToc,          fileTypeImage,
                                        fileTypeUnknown, fileTypeUnknown};
  const file_type type = types[data[0] % 10];
  static const char* const endings[] = {".wav", ".xml", ".mp4", ".XML"};
  const std::string path =
      vimo::fuzz::writeScratchFile(std::string("in") + endings[(data[0] / 10) % 4], data + 1, size - 1);

  enc_source source(1, 5);
  source.mp4boxPath = "/nonexistent/mp4box";                    // no tool: the empty-dump path
  source.optionCallback = [](std::int64_t, int) { return 0; };  // no loudness pass
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  media->fileType = type;
  auto file = std::make_shared<enc_file>(path);
  file->type = type;
  file->channel = data[0] & 1;
  file->status = enc_file::statusWritten;
  source.addFile(file, media->id);
  media->fileDownloadedCallback(file, false);

  check(media->state >= 0 && media->state <= 8, "the intake left a state outside the documented ones");
  check(media->nrChannels >= 0 && media->length >= 0, "the intake stored a negative channel count or length");
  check(media->layout >= layoutUnset && media->layout <= layoutNone, "the intake stored a layout outside the tables");
  return 0;
}
