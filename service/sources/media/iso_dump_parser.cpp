/*
 * Turns the XML text of an MP4 box dump into the timing, picture and codec fields of a video_info.
 * parseIsoDump checks the text and its root element, then walks the tracks once in document order
 * and hands each media box to the reader for its handler type. The readers write straight into the
 * caller's record and leave alone what they do not find. They also share the video time scale,
 * which a time-code track takes from a video track read before it. Track order therefore matters:
 * of two tracks that give a frame rate, the later one decides.
 */
#include "service/sources/media/iso_dump_parser.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

using tinyxml2::XMLElement;

// Null passes through, so lookups can be nested and only the last result needs a check.
const XMLElement* child(const XMLElement* parent, const char* name) {
  return parent ? parent->FirstChildElement(name) : nullptr;
}

// An integer attribute; 0 when absent or not an integer.
std::int64_t integerAttribute(const XMLElement* element, const char* name) {
  std::int64_t value = 0;
  if (element->QueryInt64Attribute(name, &value) != tinyxml2::XML_SUCCESS) return 0;
  return value;
}

// An integer attribute held in 32 bits, saturated at the ends of the range.
std::int32_t int32Attribute(const XMLElement* element, const char* name) {
  const std::int64_t value = integerAttribute(element, name);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// A number attribute as an unsigned 64-bit count: 0 when absent, negative or
// not a number; saturated at the largest count.
std::uint64_t countAttribute(const XMLElement* element, const char* name) {
  double value = 0.0;
  // The negated comparison also catches NaN, which a test for value <= 0.0 would let through to
  // the cast.
  if (element->QueryDoubleAttribute(name, &value) != tinyxml2::XML_SUCCESS || !(value > 0.0)) return 0;
  // The bound is 2^64, one past the largest count; casting a double that large to 64 bits would be
  // undefined.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// "MediaInformationBox" → "SampleTableBox" of a track's media box.
const XMLElement* sampleTable(const XMLElement* media) {
  return child(child(media, "MediaInformationBox"), "SampleTableBox");
}

void readVideoTrack(const XMLElement* media, video_info& info, std::int64_t& videoTimeScale) {
  if (const XMLElement* header = child(media, "MediaHeaderBox")) {
    const std::int64_t timeScale = integerAttribute(header, "TimeScale");
    // Long videos at fine time scales pass 2^31 units: the seconds come
    // from the full value, the stored unit count saturates.
    const std::int64_t duration = integerAttribute(header, "Duration");
    // Handed out even when it is 0 or the duration is missing, as a time-code track needs only the
    // scale.
    videoTimeScale = timeScale;
    info.videoDuration = int32Attribute(header, "Duration");
    // With TimeScale 24000 and Duration 240240 this gives 10.01 s. The seconds must be set before
    // the sample table is read, because the frame rate divides by them.
    if (timeScale >= 1 && duration >= 1) {
      info.durationSec = static_cast<double>(duration) / static_cast<double>(timeScale);
      std::printf("\nvse_server : video time = %f s", info.durationSec);
    }
  } else {
    // Drops the scale of an earlier video track, so that a later time-code track does not compute
    // its rate from it.
    videoTimeScale = 0;
  }

  const XMLElement* table = sampleTable(media);
  if (!table) return;

  if (const XMLElement* descriptions = child(table, "SampleDescriptionBox")) {
    // Entry kinds in order of preference, with the codec named when the
    // dump gives no compressor name.
    static constexpr struct {
      const char* box;
      const char* codec;
    } entryKinds[] = {
        {"AVCSampleEntryBox", "H.264"}, {"MPEGVisualSampleDescriptionBox", "MPEG-4"}, {"HEVCSampleEntryBox", "H.265"}};
    // The outer loop runs over the kinds, not the entries, so a preferred kind wins wherever it
    // stands in the dump. Only the first entry of that kind is read.
    for (const auto& kind : entryKinds) {
      const XMLElement* entry = child(descriptions, kind.box);
      if (!entry) continue;
      info.width = int32Attribute(entry, "Width");
      info.height = int32Attribute(entry, "Height");
      const char* compressor = entry->Attribute("CompressorName");
      // An empty name counts as none: an AVC entry with CompressorName="" is reported as H.264.
      info.codecName = (compressor && *compressor) ? compressor : kind.codec;
      break;
    }
  }

  if (const XMLElement* timeToSample = child(table, "TimeToSampleBox")) {
    std::int64_t samples = 0;
    for (const XMLElement* entry = timeToSample->FirstChildElement("TimeToSampleEntry"); entry;
         entry = entry->NextSiblingElement("TimeToSampleEntry")) {
      const std::int64_t count = integerAttribute(entry, "SampleCount");
      // Saturate rather than wrap on absurd counts.
      if (count > 0 && samples > std::numeric_limits<std::int64_t>::max() - count)
        samples = std::numeric_limits<std::int64_t>::max();
      else
        samples += count;
    }
    // The mean rate over the whole track: 240 samples in 10.01 s give about 23.976. The seconds
    // are those in the record, so a value already there serves when this track's header gave none.
    if (samples >= 2 && info.durationSec > 0.0)
      info.frameRate = static_cast<float>(static_cast<double>(samples) / info.durationSec);
  }
}

void readAudioTrack(const XMLElement* media, video_info& info) {
  const XMLElement* header = child(media, "MediaHeaderBox");
  if (!header) return;
  const std::int64_t timeScale = integerAttribute(header, "TimeScale");
  info.audioTimeScale = static_cast<float>(timeScale);
  // Scale and duration are stored even when 0; only the seconds below need both to be positive,
  // and otherwise keep their old value.
  info.audioDuration = countAttribute(header, "Duration");
  if (timeScale > 0 && info.audioDuration != 0) {
    info.audioDurationSec = static_cast<float>(info.audioDuration) / static_cast<float>(timeScale);
    std::printf("\nvse_server : audio time = %.3f s", static_cast<double>(info.audioDurationSec));
  }
}

// The media header only has to exist; its own scale is not used. The rate is the video's scale
// over the frame duration, 24000 / 1000 = 24. Without a video track before it the scale is 0, and
// a rate of 0 replaces the one in the record.
void readTimeCodeTrack(const XMLElement* media, video_info& info, std::int64_t videoTimeScale) {
  if (!child(media, "MediaHeaderBox")) return;
  const XMLElement* entry = child(child(sampleTable(media), "SampleDescriptionBox"), "TimeCodeSampleEntryBox");
  if (!entry) return;
  const std::int64_t frameDuration = integerAttribute(entry, "FrameDuration");
  if (frameDuration > 0)
    info.frameRate = static_cast<float>(static_cast<double>(videoTimeScale) / static_cast<double>(frameDuration));
}

}  // namespace

int parseIsoDump(std::string_view dump, video_info& info) {
  if (dump.empty() || dump.size() > isoDumpMaxBytes) return -3;
  // tinyxml2 never loads external entities or DTDs, and refuses nesting
  // deeper than its element depth limit.
  tinyxml2::XMLDocument document;
  // A string_view need not end in a zero byte, so the length goes along with the pointer.
  if (document.Parse(dump.data(), dump.size()) != tinyxml2::XML_SUCCESS) return -3;
  const XMLElement* root = document.RootElement();
  if (!root || std::strcmp(root->Name(), "IsoMediaFile") != 0) return -3;
  const XMLElement* movie = root->FirstChildElement("MovieBox");
  if (!movie) return -1;

  int tracks = 0;
  std::int64_t videoTimeScale = 0;
  for (const XMLElement* track = movie->FirstChildElement("TrackBox"); track;
       track = track->NextSiblingElement("TrackBox")) {
    const XMLElement* media = track->FirstChildElement("MediaBox");
    const XMLElement* handler = child(media, "HandlerBox");
    // Ends the scan instead of skipping the track. Tracks counted before it still make the result
    // 0, and their fields stay written.
    if (!handler) break;
    ++tracks;
    const char* type = handler->Attribute("hdlrType");
    // A string_view must not be built from a null pointer; a missing type becomes an empty one,
    // which matches no reader but still counts as a track.
    const std::string_view handlerType = type ? type : "";
    if (handlerType == "vide")
      readVideoTrack(media, info, videoTimeScale);
    else if (handlerType == "soun")
      readAudioTrack(media, info);
    else if (handlerType == "tmcd")
      readTimeCodeTrack(media, info, videoTimeScale);
  }
  return tracks > 0 ? 0 : -3;
}
