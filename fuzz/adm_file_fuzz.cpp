// ADM broadcast-wave files: the first byte picks whether the rest is a whole
// file or the axml text of an otherwise sound file: mono, or (bit 1) four
// tracks whose chna table puts ATU_00000001 to ATU_00000004 on the tracks in
// an order bits 2 to 4 choose. Opening any input gives one of the reader's
// result codes, never a read past a buffer; every channel's track is a track
// of the file or none; what opens can be read frame by frame with blocks for
// every object channel, each silent outside its object's span, which lies
// within the file; a file that would play other than it says (a listed track
// without a file track among them) is named and refused; and an axml text
// that reads, written again, reads back the same.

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

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A 16-bit file of 64 frames of `tracks` tracks (1 or 4), a chna entry per
// track (ATU_0000000k on the track `order` picks: rotated by its low two
// bits, backwards with bit 2) and the given axml.
std::string admFile(std::string_view axml, std::uint32_t tracks, unsigned order) {
  std::string format;
  put16(format, 1);
  put16(format, tracks);
  put32(format, 48000);
  put32(format, 48000 * 2 * tracks);
  put16(format, 2 * tracks);
  put16(format, 16);
  std::string chna;
  put16(chna, tracks);
  put16(chna, tracks);
  for (std::uint32_t k = 0; k < tracks; ++k) {
    const std::uint32_t rotated = ((order & 4) != 0 ? tracks - 1 - k : k) + (order & 3);
    put16(chna, 1 + rotated % tracks);
    chna += std::string("ATU_0000000") + static_cast<char>('1' + k);
    chna += std::string("AT_0003100") + static_cast<char>('1' + k) + "_01";
    chna += std::string("AP_00031001\0", 12);
  }
  std::string data(128 * tracks, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(0x11 * (1 + (i / 2) % tracks));
  const std::string chunks =
      chunk("fmt ", format) + chunk("data", data) + chunk("chna", chna) + chunk("axml", std::string(axml));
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
    if (channel.typeLabel != adm::pack_kind::direct_speakers && channel.typeDefinition != "DirectSpeakers") {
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
    const std::uint32_t tracks = (data[0] & 2) != 0 ? 4 : 1;
    const std::string file = admFile(rest, tracks, static_cast<unsigned>(data[0] >> 2));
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
  if (opened == admLibWrapper::kOpened)
    for (std::size_t j = 0; j < wrapper.objects().size(); ++j)
      for (int c = 0; c < static_cast<int>(wrapper.getNrChannels(static_cast<int>(j))); ++c) {
        const int track = wrapper.getChannelTrack(static_cast<int>(j), c);
        check(track >= -1 && track < static_cast<int>(wrapper.nrChannels), "a channel's track is not the file's");
      }

  // A file that would play other than it says is named and refused; one
  // that opens without a problem gives every listed track a file track.
  if (opened == admLibWrapper::kOpened && wrapper.problem.empty())
    for (const adm_object_info& object : wrapper.objects())
      for (const adm_channel_info& channel : object.channels)
        check(channel.track >= 0 || channel.uid.empty() || channel.uid == "ATU_00000000",
              "a listed track without a file track passed unnamed");

  Vimo::MixEngine::ADM::ADM_FrameProcessor processor;
  if (processor.open(path) != 0) return 0;
  check(opened == admLibWrapper::kOpened, "the processor opened what the adapter refused");
  check(processor.error().empty(), "the processor opened a file it names a problem of");
  processor.setFrameSize(16);
  std::vector<float> samples(16);
  const int beds = processor.getBedChannelCount();
  const int objects = processor.getObjectChannelCount();
  processor.seekFrame(0);
  for (int frame = 0; frame < 8; ++frame) {
    for (int c = -1; c <= beds; ++c) {
      processor.readBedChannel(c, samples.data(), 0, 16);
      processor.getBedChannelLabel(c);
      static_cast<void>(processor.getBedChannelName(c));
      if (frame == 0 && c >= 0 && c < beds) {
        const int track = processor.bedTrackIndex(processor.bedObject(), c);
        check(track >= -1 && track < processor.getChannelCountOf(-1), "a bed channel's track is not the file's");
      }
    }
    for (int c = -1; c <= objects && c < 64; ++c) {
      std::fill(samples.begin(), samples.end(), 1.0f);
      const int read = processor.readObjectChannel(c, samples.data(), 0, 16);
      int object = -1;
      int within = -1;
      if (c >= 0 && read == 0) processor.findObjectOfChannel(c, object, within);
      if (object >= 0 && static_cast<std::size_t>(object) < processor.adapter().objects().size()) {
        const adm_object_info& info = processor.adapter().objects()[static_cast<std::size_t>(object)];
        check(info.start_sample <= info.end_sample && info.end_sample <= info.length,
              "an object's span lies outside the file");
        for (std::uint64_t i = 0; i < 16; ++i) {
          const std::uint64_t at = static_cast<std::uint64_t>(std::max(processor.frameIndex(), 0)) * 16 + i;
          if (at < info.start_sample || at >= info.end_sample)
            check(samples[i] == 0.0f, "an object channel sounds outside its object's span");
        }
      }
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
