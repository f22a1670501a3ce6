#pragma once

// The ITU-R BS.2076 audio definition model as plain records, read from and
// written to the "axml" chunk of a broadcast-wave file. Parsing is separated
// from the model: adm_document holds values only, readAdmDocument fills it
// from XML text after checking the text against the limits below.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace adm {

// Limits that keep a hostile document from exhausting the process.
inline constexpr std::size_t kMaxAxmlBytes = std::size_t(64) << 20;
inline constexpr int kMaxXmlDepth = 32;                  // ADM documents nest about 8 deep
inline constexpr std::size_t kMaxBlockFormats = 500000;  // over the whole document
inline constexpr std::size_t kMaxZoneExclusions = 1000;  // per block format, kept in the record

// An XML element the model has no place for, kept so that writing the
// document again keeps it.
struct xml_node {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::vector<xml_node> children;

  bool operator==(const xml_node&) const = default;
};

// The type label of a pack or channel format: which road of the renderer its
// channels take. A file may carry any 16-bit label; the service names those
// it tells apart and keeps any other as read, so that writing the document
// again gives the same label.
enum class pack_kind : std::uint16_t {
  none = 0,
  direct_speakers = 1,
  matrix = 2,
  objects = 3,
  hoa = 4,
  binaural = 5,
};
// The label as the document writes it (four hexadecimal digits).
constexpr std::uint16_t packKindNumber(pack_kind kind) { return static_cast<std::uint16_t>(kind); }
static_assert(packKindNumber(pack_kind::direct_speakers) == 0x0001 && packKindNumber(pack_kind::matrix) == 0x0002 &&
              packKindNumber(pack_kind::objects) == 0x0003 && packKindNumber(pack_kind::hoa) == 0x0004 &&
              packKindNumber(pack_kind::binaural) == 0x0005);

struct block_format {
  std::string id;
  std::optional<std::uint64_t> rtime;     // nanoseconds
  std::optional<std::uint64_t> duration;  // nanoseconds
  bool cartesian = false;
  bool hasPosition = false;
  float azimuth = 0.0f, elevation = 0.0f, distance = 1.0f;  // polar
  float x = 0.0f, y = 0.0f, z = 0.0f;                       // cartesian
  std::optional<float> gain;                                // linear
  std::optional<float> width, height, depth;
  std::optional<int> importance;
  std::optional<bool> channelLock;
  std::optional<float> channelLockMaxDistance;
  std::optional<float> diffuse;
  std::vector<std::string> zoneExclusions;  // zone names
  std::vector<std::string> speakerLabels;

  bool operator==(const block_format&) const = default;
};

struct channel_format {
  std::string id, name;
  pack_kind typeLabel = pack_kind::none;
  std::string typeDefinition;
  std::vector<block_format> blocks;

  bool operator==(const channel_format&) const = default;
};

struct pack_format {
  std::string id, name;
  pack_kind typeLabel = pack_kind::none;
  std::string typeDefinition;
  std::vector<std::string> channelFormatRefs;
  std::vector<std::string> packFormatRefs;

  bool operator==(const pack_format&) const = default;
};

struct stream_format {
  std::string id, name, formatLabel, formatDefinition;
  std::string channelFormatRef, packFormatRef;
  std::vector<std::string> trackFormatRefs;

  bool operator==(const stream_format&) const = default;
};

struct track_format {
  std::string id, name, formatLabel, formatDefinition;
  std::string streamFormatRef;

  bool operator==(const track_format&) const = default;
};

struct track_uid {
  std::string id;
  std::optional<std::uint32_t> sampleRate;
  std::optional<std::uint32_t> bitDepth;
  std::string trackFormatRef, packFormatRef, channelFormatRef;

  bool operator==(const track_uid&) const = default;
};

struct object_interaction {
  bool onOffInteract = false;
  bool gainInteract = false;
  bool positionInteract = false;
  std::optional<float> gainMin, gainMax;
  // coordinate ("X", "Y", "Z", "azimuth", "elevation", "distance") -> min, max
  std::map<std::string, std::pair<float, float>> positionRanges;

  bool operator==(const object_interaction&) const = default;
};

struct alternative_value_set {
  std::string id;
  std::optional<float> gain;  // as written in the file

  bool operator==(const alternative_value_set&) const = default;
};

struct audio_object {
  std::string id, name;
  std::optional<std::uint64_t> start, duration;  // nanoseconds
  std::optional<int> importance;
  std::vector<std::string> packFormatRefs;
  std::vector<std::string> objectRefs;
  std::vector<std::string> complementaryRefs;
  std::vector<std::string> trackUidRefs;
  std::vector<object_interaction> interactions;
  std::vector<alternative_value_set> alternativeValueSets;

  bool operator==(const audio_object&) const = default;
};

// The dialogue element of a content: which kind attribute it carries.
struct content_dialogue {
  std::optional<int> dialogueContentKind, nonDialogueContentKind, mixedContentKind;

  bool operator==(const content_dialogue&) const = default;
};

struct audio_content {
  std::string id, name, language;
  std::vector<std::string> objectRefs;
  content_dialogue dialogue;

  bool operator==(const audio_content&) const = default;
};

struct programme_label {
  std::string language, text;

  bool operator==(const programme_label&) const = default;
};

struct audio_programme {
  std::string id, name, language;
  std::optional<std::uint64_t> start, end;  // nanoseconds
  std::optional<float> integratedLoudness;
  std::vector<std::string> contentRefs;
  std::vector<programme_label> labels;
  std::vector<std::string> alternativeValueSetRefs;

  bool operator==(const audio_programme&) const = default;
};

struct adm_document {
  std::vector<audio_programme> programmes;
  std::vector<audio_content> contents;
  std::vector<audio_object> objects;
  std::vector<pack_format> packFormats;
  std::vector<channel_format> channelFormats;
  std::vector<stream_format> streamFormats;
  std::vector<track_format> trackFormats;
  std::vector<track_uid> trackUids;
  bool ebuCore = true;   // wrapped in ebuCoreMain (else ituADM)
  int profileLevel = 0;  // MPEG-H ADM profile level; 0 none
  // Unknown elements kept per wrapper level: "" (top), "coreMetadata",
  // "format", "audioFormatExtended".
  std::map<std::string, std::vector<xml_node>> extraXml;

  bool operator==(const adm_document&) const = default;
  const audio_programme* findProgramme(std::string_view id) const;
  const audio_content* findContent(std::string_view id) const;
  const audio_object* findObject(std::string_view id) const;
  const pack_format* findPackFormat(std::string_view id) const;
  const channel_format* findChannelFormat(std::string_view id) const;
  const stream_format* findStreamFormat(std::string_view id) const;
  const track_format* findTrackFormat(std::string_view id) const;
  std::size_t blockCount() const;
};

enum class read_result { ok, too_large, too_deep, not_xml, not_adm, too_many_blocks };

struct read_limits {
  std::size_t maxBytes = kMaxAxmlBytes;
  int maxDepth = kMaxXmlDepth;
  std::size_t maxBlocks = kMaxBlockFormats;
};

// Reads an axml text. Documents above the size limit, nested deeper than the
// depth limit, with a document type declaration, or with more block formats
// than the block limit are refused; no entity is ever loaded.
read_result readAdmDocument(std::string_view text, adm_document& document, const read_limits& limits = {});

// "hh:mm:ss.fffff" (any number of fraction digits) or "hh:mm:ss.zzzzzSrrrrr"
// (zzzzz samples at rate rrrrr) in nanoseconds; nothing for other text.
std::optional<std::uint64_t> parseAdmTime(std::string_view text);
// nanoseconds -> "hh:mm:ss.fffff"
std::string formatAdmTime(std::uint64_t nanoseconds);

// The kind a type definition name stands for; none for an unknown name.
pack_kind packKindOfDefinition(std::string_view definition);

}  // namespace adm
