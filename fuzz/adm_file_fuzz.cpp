// ADM broadcast-wave files: the first byte picks whether the rest is a whole
// file or the axml text of an otherwise sound mono file. Opening any input
// gives one of the reader's result codes, never a read past a buffer; what
// opens can be read frame by frame with blocks for every object channel; and
// an axml text that reads, written again, reads back the same.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "service/sources/adm/adm_frame_processor.h"
#include "service/sources/adm/axml_writer.h"

namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string chunk(const char* id, const std::string& body) {
  std::string out(id, 4);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  if (body.size() & 1) out.push_back('\0');
  return out;
}

// A mono 16-bit file of 64 frames with one chna entry and the given axml.
std::string monoFile(std::string_view axml) {
  std::string format;
  const unsigned char fmt[] = {1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0};
  format.assign(reinterpret_cast<const char*>(fmt), sizeof fmt);
  std::string chna("\x01\x00\x01\x00\x01\x00", 6);
  chna += std::string("ATU_00000001", 12) + std::string("AT_00031001_01", 14) + std::string("AP_00031001\0", 12);
  const std::string chunks = chunk("fmt ", format) + chunk("data", std::string(128, '\x11')) + chunk("chna", chna) +
                             chunk("axml", std::string(axml));
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(chunks.size() + 4));
  return out + "WAVE" + chunks;
}

// The writer puts the elements of each kind in the order of their ids.
template <class T>
void sortById(std::vector<T>& list) {
  std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.id < b.id; });
}

// What the writer gives a document on purpose: elements in the order of
// their ids, speaker positions without times, and the room-centric speaker
// label of the common speaker channels; speaker labels belong to speaker
// channels only, so the writer leaves them out of every other kind.
void asWritten(adm::adm_document& document) {
  sortById(document.programmes);
  sortById(document.contents);
  sortById(document.objects);
  sortById(document.packFormats);
  sortById(document.channelFormats);
  sortById(document.streamFormats);
  sortById(document.trackFormats);
  sortById(document.trackUids);
  for (adm::channel_format& channel : document.channelFormats) {
    if (channel.typeLabel != 1 && channel.typeDefinition != "DirectSpeakers") {
      for (adm::block_format& block : channel.blocks) block.speakerLabels.clear();
      continue;
    }
    const char* label = admSpeakerLabelOfChannelFormat(channel.id);
    for (adm::block_format& block : channel.blocks) {
      block.rtime.reset();
      block.duration.reset();
      if (label != nullptr) block.speakerLabels = {label};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size == 0 || size > (1u << 20)) return 0;
  const bool axmlOnly = (data[0] & 1) != 0;
  const std::string_view rest = vimo::fuzz::text(data + 1, size - 1);
  std::string path;
  if (axmlOnly) {
    const std::string file = monoFile(rest);
    path = vimo::fuzz::writeScratchFile("input.wav", reinterpret_cast<const uint8_t*>(file.data()), file.size());

    adm::adm_document first;
    if (adm::readAdmDocument(rest, first) == adm::read_result::ok) {
      const std::string written = axml_writer::documentText(first);
      adm::adm_document second;
      check(adm::readAdmDocument(written, second) == adm::read_result::ok, "a written document does not read");
      asWritten(first);
      check(second == first, "a written document reads back differently");
      vimo::fuzz::checkEqual(written, axml_writer::documentText(second), "writing is not stable");
    }
  } else {
    path = vimo::fuzz::writeScratchFile("input.wav", data + 1, size - 1);
  }

  admLibWrapper wrapper;
  obj_source_desc description;
  const int opened = wrapper.openFile(path, &description);
  check(opened <= 0 && opened >= admLibWrapper::kNoObjects, "openFile returned a code it does not know");
  static_cast<void>(admLibWrapper::hasAdmChunks(path));

  Vimo::MixEngine::ADM::ADM_FrameProcessor processor;
  if (processor.open(path) != 0) return 0;
  check(opened == admLibWrapper::kOpened, "the processor opened what the adapter refused");
  processor.setFrameSize(16);
  std::vector<float> samples(16);
  const int beds = processor.getBedChannelCount();
  const int objects = processor.getObjectChannelCount();
  processor.seekFrame(0);
  for (int frame = 0; frame < 8; ++frame) {
    for (int c = -1; c <= beds; ++c) {
      processor.readBedChannel(c, samples.data(), 0, 16);
      processor.getBedChannelLabel(c);
    }
    for (int c = -1; c <= objects && c < 64; ++c) {
      processor.readObjectChannel(c, samples.data(), 0, 16);
      obj_object_params block;
      processor.getObjectBlock(c, block);
      processor.isObjectStatic(c);
    }
    if (processor.nextFrame() != 0) break;
  }
  obj_source_desc copy;
  processor.getDescriptions(copy);
  return 0;
}
