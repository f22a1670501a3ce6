#include "service/sources/adm/adm_document.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace adm {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1000000000ULL;

std::string attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string textOf(const TiXmlElement* element) {
  const char* text = element->GetText();
  return text != nullptr ? std::string(text) : std::string();
}

// Numbers from the file: finite values only.
std::optional<float> parseFloat(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value) || std::fabs(value) > 3.0e38) return std::nullopt;
  return static_cast<float>(value);
}

std::optional<long long> parseInteger(const std::string& text, int base = 10) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, base);
  if (end == text.c_str() || errno == ERANGE) return std::nullopt;
  return value;
}

std::optional<float> floatAttribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value != nullptr ? parseFloat(value) : std::nullopt;
}

bool flagText(const std::string& text) { return text == "1" || text == "true"; }

std::optional<int> smallInt(const std::string& text) {
  const auto value = parseInteger(text);
  if (!value || *value < -1000000 || *value > 1000000) return std::nullopt;
  return static_cast<int>(*value);
}

pack_kind typeLabelOf(const TiXmlElement* element) {
  const std::string label = attribute(element, "typeLabel");
  if (const auto value = parseInteger(label, 16); value && *value > 0 && *value < 0x10000)
    return pack_kind{static_cast<std::uint16_t>(*value)};
  return packKindOfDefinition(attribute(element, "typeDefinition"));
}

xml_node keepNode(const TiXmlElement* element) {
  xml_node node;
  node.name = element->Value();
  for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
    node.attributes[a->Name()] = a->Value();
  node.text = textOf(element);
  for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
    node.children.push_back(keepNode(child));
  return node;
}

bool named(const TiXmlElement* element, const char* name) { return std::strcmp(element->Value(), name) == 0; }

#define FOR_EACH_CHILD(child, parent) \
  for (const TiXmlElement* child = (parent)->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())

block_format readBlock(const TiXmlElement* element) {
  block_format block;
  block.id = attribute(element, "audioBlockFormatID");
  if (const char* rtime = element->Attribute("rtime")) block.rtime = parseAdmTime(rtime);
  if (const char* duration = element->Attribute("duration")) block.duration = parseAdmTime(duration);
  bool polarGiven = false;
  bool cartesianGiven = false;
  std::optional<bool> cartesianFlag;
  FOR_EACH_CHILD(child, element) {
    const std::string text = textOf(child);
    if (named(child, "position")) {
      // Bounded values describe a range of a speaker position; the model keeps the position itself.
      if (child->Attribute("bound") != nullptr) continue;
      const auto value = parseFloat(text);
      if (!value) continue;
      const std::string coordinate = attribute(child, "coordinate");
      if (coordinate == "azimuth") {
        block.azimuth = *value;
      } else if (coordinate == "elevation") {
        block.elevation = *value;
      } else if (coordinate == "distance") {
        block.distance = *value;
      } else if (coordinate == "X") {
        block.x = *value;
      } else if (coordinate == "Y") {
        block.y = *value;
      } else if (coordinate == "Z") {
        block.z = *value;
      } else {
        continue;
      }
      (coordinate.size() == 1 ? cartesianGiven : polarGiven) = true;
    } else if (named(child, "cartesian")) {
      cartesianFlag = flagText(text);
    } else if (named(child, "gain")) {
      if (auto gain = parseFloat(text)) {
        if (attribute(child, "gainUnit") == "dB") *gain = std::pow(10.0f, std::clamp(*gain, -200.0f, 200.0f) / 20.0f);
        block.gain = gain;
      }
    } else if (named(child, "width")) {
      block.width = parseFloat(text);
    } else if (named(child, "height")) {
      block.height = parseFloat(text);
    } else if (named(child, "depth")) {
      block.depth = parseFloat(text);
    } else if (named(child, "diffuse")) {
      block.diffuse = parseFloat(text);
    } else if (named(child, "importance")) {
      block.importance = smallInt(text);
    } else if (named(child, "channelLock")) {
      block.channelLock = flagText(text);
      block.channelLockMaxDistance = floatAttribute(child, "maxDistance");
    } else if (named(child, "zoneExclusion")) {
      FOR_EACH_CHILD(zone, child) {
        if (named(zone, "zone") && block.zoneExclusions.size() < kMaxZoneExclusions)
          block.zoneExclusions.push_back(textOf(zone));
      }
    } else if (named(child, "speakerLabel")) {
      if (block.speakerLabels.size() < 64) block.speakerLabels.push_back(text);
    }
  }
  // One form of position: the one the cartesian flag names, unless only the
  // other form's coordinates were given. The other form's values are dropped.
  block.cartesian = cartesianFlag.value_or(cartesianGiven && !polarGiven);
  if (block.cartesian && !cartesianGiven && polarGiven) block.cartesian = false;
  if (!block.cartesian && !polarGiven && cartesianGiven) block.cartesian = true;
  block.hasPosition = block.cartesian ? cartesianGiven : polarGiven;
  if (block.cartesian) {
    block.azimuth = block.elevation = 0.0f;
    block.distance = 1.0f;
  } else {
    block.x = block.y = block.z = 0.0f;
  }
  return block;
}

object_interaction readInteraction(const TiXmlElement* element) {
  object_interaction interaction;
  interaction.onOffInteract = flagText(attribute(element, "onOffInteract"));
  interaction.gainInteract = flagText(attribute(element, "gainInteract"));
  interaction.positionInteract = flagText(attribute(element, "positionInteract"));
  FOR_EACH_CHILD(child, element) {
    const auto value = parseFloat(textOf(child));
    if (!value) continue;
    const std::string bound = attribute(child, "bound");
    if (named(child, "gainInteractionRange")) {
      if (bound == "min") interaction.gainMin = value;
      if (bound == "max") interaction.gainMax = value;
    } else if (named(child, "positionInteractionRange")) {
      auto& range = interaction.positionRanges[attribute(child, "coordinate")];
      if (bound == "min") range.first = *value;
      if (bound == "max") range.second = *value;
    }
  }
  return interaction;
}

audio_object readObject(const TiXmlElement* element) {
  audio_object object;
  object.id = attribute(element, "audioObjectID");
  object.name = attribute(element, "audioObjectName");
  if (const char* start = element->Attribute("start")) object.start = parseAdmTime(start);
  if (const char* duration = element->Attribute("duration")) object.duration = parseAdmTime(duration);
  if (const char* importance = element->Attribute("importance")) object.importance = smallInt(importance);
  FOR_EACH_CHILD(child, element) {
    const std::string text = textOf(child);
    if (named(child, "audioPackFormatIDRef")) {
      object.packFormatRefs.push_back(text);
    } else if (named(child, "audioObjectIDRef")) {
      object.objectRefs.push_back(text);
    } else if (named(child, "audioComplementaryObjectIDRef")) {
      object.complementaryRefs.push_back(text);
    } else if (named(child, "audioTrackUIDRef")) {
      object.trackUidRefs.push_back(text);
    } else if (named(child, "audioObjectInteraction")) {
      object.interactions.push_back(readInteraction(child));
    } else if (named(child, "alternativeValueSet")) {
      alternative_value_set set;
      set.id = attribute(child, "alternativeValueSetID");
      FOR_EACH_CHILD(value, child) {
        if (named(value, "gain")) set.gain = parseFloat(textOf(value));
      }
      object.alternativeValueSets.push_back(std::move(set));
    }
  }
  return object;
}

audio_content readContent(const TiXmlElement* element) {
  audio_content content;
  content.id = attribute(element, "audioContentID");
  content.name = attribute(element, "audioContentName");
  content.language = attribute(element, "audioContentLanguage");
  FOR_EACH_CHILD(child, element) {
    if (named(child, "audioObjectIDRef")) {
      content.objectRefs.push_back(textOf(child));
    } else if (named(child, "dialogue")) {
      if (const char* kind = child->Attribute("dialogueContentKind"))
        content.dialogue.dialogueContentKind = smallInt(kind).value_or(0);
      if (const char* kind = child->Attribute("nonDialogueContentKind"))
        content.dialogue.nonDialogueContentKind = smallInt(kind).value_or(0);
      if (const char* kind = child->Attribute("mixedContentKind"))
        content.dialogue.mixedContentKind = smallInt(kind).value_or(0);
    }
  }
  return content;
}

audio_programme readProgramme(const TiXmlElement* element) {
  audio_programme programme;
  programme.id = attribute(element, "audioProgrammeID");
  programme.name = attribute(element, "audioProgrammeName");
  programme.language = attribute(element, "audioProgrammeLanguage");
  if (const char* start = element->Attribute("start")) programme.start = parseAdmTime(start);
  if (const char* end = element->Attribute("end")) programme.end = parseAdmTime(end);
  FOR_EACH_CHILD(child, element) {
    if (named(child, "audioContentIDRef")) {
      programme.contentRefs.push_back(textOf(child));
    } else if (named(child, "audioProgrammeLabel")) {
      programme.labels.push_back({attribute(child, "language"), textOf(child)});
    } else if (named(child, "alternativeValueSetIDRef")) {
      programme.alternativeValueSetRefs.push_back(textOf(child));
    } else if (named(child, "loudnessMetadata")) {
      FOR_EACH_CHILD(value, child) {
        if (named(value, "integratedLoudness")) programme.integratedLoudness = parseFloat(textOf(value));
      }
    }
  }
  return programme;
}

void readFormatExtended(const TiXmlElement* extended, adm_document& document) {
  FOR_EACH_CHILD(element, extended) {
    if (named(element, "audioProgramme")) {
      document.programmes.push_back(readProgramme(element));
    } else if (named(element, "audioContent")) {
      document.contents.push_back(readContent(element));
    } else if (named(element, "audioObject")) {
      document.objects.push_back(readObject(element));
    } else if (named(element, "audioPackFormat")) {
      pack_format pack;
      pack.id = attribute(element, "audioPackFormatID");
      pack.name = attribute(element, "audioPackFormatName");
      pack.typeLabel = typeLabelOf(element);
      pack.typeDefinition = attribute(element, "typeDefinition");
      FOR_EACH_CHILD(child, element) {
        if (named(child, "audioChannelFormatIDRef")) pack.channelFormatRefs.push_back(textOf(child));
        if (named(child, "audioPackFormatIDRef")) pack.packFormatRefs.push_back(textOf(child));
      }
      document.packFormats.push_back(std::move(pack));
    } else if (named(element, "audioChannelFormat")) {
      channel_format channel;
      channel.id = attribute(element, "audioChannelFormatID");
      channel.name = attribute(element, "audioChannelFormatName");
      channel.typeLabel = typeLabelOf(element);
      channel.typeDefinition = attribute(element, "typeDefinition");
      FOR_EACH_CHILD(child, element) {
        if (named(child, "audioBlockFormat")) channel.blocks.push_back(readBlock(child));
      }
      document.channelFormats.push_back(std::move(channel));
    } else if (named(element, "audioStreamFormat")) {
      stream_format stream;
      stream.id = attribute(element, "audioStreamFormatID");
      stream.name = attribute(element, "audioStreamFormatName");
      stream.formatLabel = attribute(element, "formatLabel");
      stream.formatDefinition = attribute(element, "formatDefinition");
      FOR_EACH_CHILD(child, element) {
        if (named(child, "audioChannelFormatIDRef")) stream.channelFormatRef = textOf(child);
        if (named(child, "audioPackFormatIDRef")) stream.packFormatRef = textOf(child);
        if (named(child, "audioTrackFormatIDRef")) stream.trackFormatRefs.push_back(textOf(child));
      }
      document.streamFormats.push_back(std::move(stream));
    } else if (named(element, "audioTrackFormat")) {
      track_format track;
      track.id = attribute(element, "audioTrackFormatID");
      track.name = attribute(element, "audioTrackFormatName");
      track.formatLabel = attribute(element, "formatLabel");
      track.formatDefinition = attribute(element, "formatDefinition");
      FOR_EACH_CHILD(child, element) {
        if (named(child, "audioStreamFormatIDRef")) track.streamFormatRef = textOf(child);
      }
      document.trackFormats.push_back(std::move(track));
    } else if (named(element, "audioTrackUID")) {
      track_uid uid;
      uid.id = attribute(element, "UID");
      if (const auto rate = parseInteger(attribute(element, "sampleRate")); rate && *rate > 0 && *rate <= 0xFFFFFFFFLL)
        uid.sampleRate = static_cast<std::uint32_t>(*rate);
      if (const auto bits = parseInteger(attribute(element, "bitDepth")); bits && *bits > 0 && *bits <= 64)
        uid.bitDepth = static_cast<std::uint32_t>(*bits);
      FOR_EACH_CHILD(child, element) {
        if (named(child, "audioTrackFormatIDRef")) uid.trackFormatRef = textOf(child);
        if (named(child, "audioPackFormatIDRef")) uid.packFormatRef = textOf(child);
        if (named(child, "audioChannelFormatIDRef")) uid.channelFormatRef = textOf(child);
      }
      document.trackUids.push_back(std::move(uid));
    } else {
      document.extraXml["audioFormatExtended"].push_back(keepNode(element));
    }
  }
}

// The MPEG-H profile block; anything else under audioFormatCustom is kept as it stands.
bool readProfileLevel(const TiXmlElement* custom, int& level) {
  FOR_EACH_CHILD(set, custom) {
    if (!named(set, "audioFormatCustomSet") || attribute(set, "audioFormatCustomSetType") != "CUSTOM_SET_TYPE_MPEGH3DA")
      continue;
    FOR_EACH_CHILD(info, set) {
      if (!named(info, "admInformation")) continue;
      FOR_EACH_CHILD(profile, info) {
        if (!named(profile, "profile")) continue;
        if (const auto value = smallInt(attribute(profile, "levelID")); value && *value > 0 && *value < 100) {
          level = *value;
          return true;
        }
      }
    }
  }
  return false;
}

// Deepest element nesting of the text, found by a lexical scan before any
// parser recurses into it. Mirrors what an XML parser treats as markup:
// comments, CDATA, declarations and quoted attribute values hide '<' and '>'.
int nestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto skipPast = [&](std::string_view terminator) {
    const std::size_t found = text.find(terminator, i);
    i = found == std::string_view::npos ? n : found + terminator.size();
  };
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.substr(i, 4) == "<!--") {
      i += 4;
      skipPast("-->");
    } else if (text.substr(i, 9) == "<![CDATA[") {
      i += 9;
      skipPast("]]>");
    } else if (text.substr(i, 2) == "<?") {
      i += 2;
      skipPast("?>");
    } else if (text.substr(i, 2) == "<!") {
      i += 2;
      skipPast(">");
    } else if (text.substr(i, 2) == "</") {
      depth = std::max(0, depth - 1);
      i += 2;
      skipPast(">");
    } else {
      ++i;
      char quote = 0;
      bool selfClosing = false;
      while (i < n) {
        const char c = text[i++];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          selfClosing = i >= 2 && text[i - 2] == '/';
          break;
        }
      }
      if (!selfClosing) deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

// The text with every byte that is not part of a whole UTF-8 sequence made
// '?'. The parser steps over a multi-byte character by the length its lead
// byte promises; a broken sequence before the end would step past it.
std::string wholeUtf8(std::string_view text) {
  std::string out(text);
  std::size_t i = 0;
  while (i < out.size()) {
    const auto lead = static_cast<unsigned char>(out[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    bool whole = length > 0 && i + length <= out.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(out[i + k]) & 0xC0) == 0x80;
    if (!whole) {
      out[i++] = '?';
      continue;
    }
    i += length;
  }
  return out;
}

template <class T>
const T* findById(const std::vector<T>& list, std::string_view id) {
  for (const T& item : list)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace

const audio_programme* adm_document::findProgramme(std::string_view id) const { return findById(programmes, id); }
const audio_content* adm_document::findContent(std::string_view id) const { return findById(contents, id); }
const audio_object* adm_document::findObject(std::string_view id) const { return findById(objects, id); }
const pack_format* adm_document::findPackFormat(std::string_view id) const { return findById(packFormats, id); }
const channel_format* adm_document::findChannelFormat(std::string_view id) const {
  return findById(channelFormats, id);
}
const stream_format* adm_document::findStreamFormat(std::string_view id) const { return findById(streamFormats, id); }
const track_format* adm_document::findTrackFormat(std::string_view id) const { return findById(trackFormats, id); }

std::size_t adm_document::blockCount() const {
  std::size_t count = 0;
  for (const channel_format& channel : channelFormats) count += channel.blocks.size();
  return count;
}

read_result readAdmDocument(std::string_view text, adm_document& document, const read_limits& limits) {
  document = adm_document{};
  if (text.size() > limits.maxBytes) return read_result::too_large;
  // No document type: nothing can declare entities, external or otherwise.
  if (text.find("<!DOCTYPE") != std::string_view::npos || text.find("<!ENTITY") != std::string_view::npos)
    return read_result::not_xml;
  if (nestingDepth(text) > limits.maxDepth) return read_result::too_deep;
  // A cheap bound on the block records before the parser builds them.
  std::size_t blockTags = 0;
  for (std::size_t at = text.find("<audioBlockFormat"); at != std::string_view::npos;
       at = text.find("<audioBlockFormat", at + 1))
    if (++blockTags > limits.maxBlocks) return read_result::too_many_blocks;

  // The parser wants a terminated text; chunks may hold NULs of padding.
  std::string terminated = wholeUtf8(text.substr(0, std::min(text.size(), text.find('\0'))));
  terminated.append(8, '\0');
  TiXmlDocument xml;
  xml.Parse(terminated.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (xml.Error()) return read_result::not_xml;
  const TiXmlElement* root = xml.RootElement();
  if (root == nullptr) return read_result::not_xml;

  document.ebuCore = !named(root, "ituADM");
  // ebuCoreMain/coreMetadata/format/audioFormatExtended, or a bare
  // audioFormatExtended, or ituADM around the same levels.
  const TiXmlElement* extended = nullptr;
  const auto walkFormat = [&](const TiXmlElement* format) {
    FOR_EACH_CHILD(child, format) {
      if (named(child, "audioFormatExtended")) {
        if (extended == nullptr) extended = child;
      } else if (named(child, "audioFormatCustom") && readProfileLevel(child, document.profileLevel)) {
      } else {
        document.extraXml["format"].push_back(keepNode(child));
      }
    }
  };
  if (named(root, "audioFormatExtended")) {
    extended = root;
  } else {
    FOR_EACH_CHILD(top, root) {
      if (named(top, "coreMetadata")) {
        FOR_EACH_CHILD(core, top) {
          if (named(core, "format"))
            walkFormat(core);
          else
            document.extraXml["coreMetadata"].push_back(keepNode(core));
        }
      } else if (named(top, "format")) {
        walkFormat(top);
      } else if (named(top, "audioFormatExtended")) {
        if (extended == nullptr) extended = top;
      } else {
        document.extraXml[""].push_back(keepNode(top));
      }
    }
  }
  if (extended == nullptr) {
    document = adm_document{};
    return read_result::not_adm;
  }
  readFormatExtended(extended, document);
  return read_result::ok;
}

std::optional<std::uint64_t> parseAdmTime(std::string_view text) {
  // hh:mm:ss then an optional fraction
  unsigned long long fields[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    const std::size_t begin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 6) {
      fields[f] = fields[f] * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (i == begin) return std::nullopt;
    if (f < 2) {
      if (i >= text.size() || text[i] != ':') return std::nullopt;
      ++i;
    }
  }
  if (fields[1] >= 60 || fields[2] >= 60 || fields[0] > 999) return std::nullopt;
  std::uint64_t nanoseconds = ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * kNanosPerSecond;
  if (i == text.size()) return nanoseconds;
  if (text[i] != '.') return std::nullopt;
  ++i;
  const std::size_t fractionBegin = i;
  unsigned long long digits = 0;
  int count = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (count < 12) {
      digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
      ++count;
    }
    ++i;
  }
  if (i == fractionBegin) return std::nullopt;
  if (i < text.size() && text[i] == 'S') {
    // Samples at a rate: the fraction counts samples.
    ++i;
    unsigned long long rate = 0;
    const std::size_t rateBegin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - rateBegin < 9) {
      rate = rate * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (i != text.size() || rate == 0 || digits >= rate * 1000) return std::nullopt;
    return nanoseconds + static_cast<std::uint64_t>(static_cast<unsigned __int128>(digits) * kNanosPerSecond / rate);
  }
  if (i != text.size()) return std::nullopt;
  while (count < 9) {
    digits *= 10;
    ++count;
  }
  while (count > 9) {
    digits /= 10;
    --count;
  }
  return nanoseconds + digits;
}

std::string formatAdmTime(std::uint64_t nanoseconds) {
  const std::uint64_t seconds = nanoseconds / kNanosPerSecond;
  const std::uint64_t rest = nanoseconds % kNanosPerSecond;
  char text[64];
  if (rest % 10000 == 0) {
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%05llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60),
                  static_cast<unsigned long long>(rest / 10000));
  } else {
    // Keep every nanosecond the model holds.
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%09llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60),
                  static_cast<unsigned long long>(rest));
  }
  return text;
}

namespace {
constexpr std::pair<pack_kind, std::string_view> kTypeDefinitions[] = {
    {pack_kind::direct_speakers, "DirectSpeakers"},
    {pack_kind::matrix, "Matrix"},
    {pack_kind::objects, "Objects"},
    {pack_kind::hoa, "HOA"},
    {pack_kind::binaural, "Binaural"},
};
}  // namespace

pack_kind packKindOfDefinition(std::string_view definition) {
  for (const auto& [kind, name] : kTypeDefinitions)
    if (definition == name) return kind;
  return pack_kind::none;
}

}  // namespace adm
