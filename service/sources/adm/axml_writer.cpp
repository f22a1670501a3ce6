/*
 * Turns an ADM document into XML text. One pass walks the wrapper element, the format lists and an
 * optional profile block, and each element is built from the same few steps: open, then
 * attributes, then text or children, then close. Those steps share a stack of open names and two
 * flags, one for a start tag not yet ended and one for a line just ended, which together decide
 * tags, line breaks and indentation. The bytes go through a single function that either appends to
 * a string or fills a fixed buffer while counting. Attributes must come before any text or child,
 * as nothing checks the order.
 */
#include "service/sources/adm/axml_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

// to_chars gives the shortest digits that read back as the same float and uses a point whatever
// the locale. It writes no terminating zero, so the string ends at result.ptr.
std::string number(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Callers cast integers to long long, because a plain int would convert equally well to float and
// the call would be ambiguous.
std::string number(long long value) { return std::to_string(value); }

// Returns pointers into the given list, which must outlive them and stay unchanged meanwhile.
// Items with equal IDs keep their order in the list, so the same document gives the same text each
// time.
template <class T>
std::vector<const T*> sortedById(const std::vector<T>& list) {
  std::vector<const T*> sorted;
  sorted.reserve(list.size());
  for (const T& item : list) sorted.push_back(&item);
  std::stable_sort(sorted.begin(), sorted.end(), [](const T* a, const T* b) { return a->id < b->id; });
  return sorted;
}

// At least four hex digits in capitals: 3 gives 0003 and 0x1A0F gives 1A0F. Sixteen bytes hold the
// eight digits a 32-bit value can need.
std::string hexTypeLabel(adm::pack_kind kind) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(adm::packKindNumber(kind)));
  return text;
}

}  // namespace

// Needs the whole ID to match and returns a constant string the caller must not free, or nullptr
// for an ID outside the table; writeBlock then falls back on the block's own labels.
const char* admSpeakerLabelOfChannelFormat(std::string_view channelFormatId) {
  static constexpr std::pair<const char*, const char*> kLabels[] = {
      {"AC_00011001", "RC_L"},   {"AC_00011002", "RC_R"},   {"AC_00011003", "RC_C"},   {"AC_00011004", "RC_LFE"},
      {"AC_00011005", "RC_Lss"}, {"AC_00011006", "RC_Rss"}, {"AC_00011007", "RC_Lrs"}, {"AC_00011008", "RC_Rrs"},
  };
  for (const auto& [id, label] : kLabels)
    if (channelFormatId == id) return label;
  return nullptr;
}

// Output goes to the string if one is given, else to the buffer; neither is owned, so both must
// outlive the writer. A negative base level becomes 0, since as an unsigned size it would turn
// into a huge indentation.
axml_writer::axml_writer(std::string* text, char* buffer, std::size_t capacity, std::string indentUnit,
                         std::string endOfLine, int baseLevel)
    : text_(text),
      buffer_(buffer),
      capacity_(capacity),
      indentUnit_(std::move(indentUnit)),
      endOfLine_(std::move(endOfLine)),
      baseLevel_(static_cast<std::size_t>(std::max(0, baseLevel))) {}

// Five characters are replaced, so one function serves both attribute values and element text.
// Other bytes pass through unchanged, which keeps UTF-8 sequences whole. It must run once per
// value: a second pass would escape the ampersands of the first.
std::string axml_writer::escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void axml_writer::put(std::string_view piece) {
  // An empty piece says nothing about the line, so lineEnded_ keeps its value.
  if (piece.empty()) return;
  if (text_ != nullptr) {
    text_->append(piece);
  } else if (buffer_ != nullptr && count_ + piece.size() <= capacity_) {
    std::memcpy(buffer_ + count_, piece.data(), piece.size());
  }
  // Counts what did not fit as well, so the final count is the size needed. It also keeps the
  // stored part a true prefix: with 45 bytes and 40 used, an 11-byte name moves the count to 51,
  // and no later piece, however short, can slip into the gap.
  count_ += piece.size();
  // With an empty end of line this is false after each piece, so close writes end tags without
  // indentation.
  lineEnded_ = !endOfLine_.empty() && piece.size() >= endOfLine_.size() &&
               piece.substr(piece.size() - endOfLine_.size()) == endOfLine_;
}

void axml_writer::indent(std::size_t level) {
  for (std::size_t i = 0; i < level; ++i) put(indentUnit_);
}

// The parent's start tag is ended only now, because until a child or text comes the parent may
// still close as an empty element. The line break is skipped when a sibling has just ended the
// line, which avoids blank lines. Indentation uses the stack before the new name is pushed, so the
// first element sits at the base level.
void axml_writer::open(const char* name) {
  if (startTagOpen_) put(">");
  if (!lineEnded_) put(endOfLine_);
  indent(stack_.size() + baseLevel_);
  put("<");
  put(name);
  stack_.emplace_back(name);
  startTagOpen_ = true;
}

// Only the value is escaped; names are written as given and must be valid XML names.
void axml_writer::attribute(const char* name, std::string_view value) {
  put(" ");
  put(name);
  put("=\"");
  put(escapeText(value));
  put("\"");
}

// Adds no line break, so the value touches both tags. An empty value still ends the start tag, and
// the element is then written as a start and an end tag rather than in the short form.
void axml_writer::text(std::string_view value) {
  if (startTagOpen_) put(">");
  startTagOpen_ = false;
  put(escapeText(value));
}

// Chooses among three endings: the short form if the start tag is still open, an end tag straight
// after text, or an indented end tag on its own line after a child, which lineEnded_ reveals.
// Without an open element it does nothing.
void axml_writer::close() {
  if (stack_.empty()) return;
  if (startTagOpen_) {
    put(" />");
    put(endOfLine_);
  } else {
    // The element's own name is still on the stack, so one is taken off to line up with its start
    // tag.
    if (lineEnded_) indent(stack_.size() - 1 + baseLevel_);
    put("</");
    put(stack_.back());
    put(">");
    put(endOfLine_);
  }
  startTagOpen_ = false;
  stack_.pop_back();
}

void axml_writer::leaf(const char* name, std::string_view value) {
  open(name);
  text(value);
  close();
}

// For references held as plain strings, where empty means absent.
void axml_writer::leafIf(const char* name, const std::string& value) {
  if (!value.empty()) leaf(name, value);
}

// Recurses through the node's children. The node's own text goes before them, so it starts right
// after the start tag.
void axml_writer::writeNode(const adm::xml_node& node) {
  open(node.name.c_str());
  for (const auto& [name, value] : node.attributes) attribute(name.c_str(), value);
  if (!node.text.empty()) text(node.text);
  for (const adm::xml_node& child : node.children) writeNode(child);
  close();
}

void axml_writer::writeKept(const std::vector<adm::xml_node>& nodes) {
  for (const adm::xml_node& node : nodes) writeNode(node);
}

// Optional values are tested for presence, not for zero: a start of 0 is still written, while a
// missing end gives no attribute.
void axml_writer::writeElement(const adm::audio_programme& programme) {
  open("audioProgramme");
  attribute("audioProgrammeID", programme.id);
  attribute("audioProgrammeName", programme.name);
  if (!programme.language.empty()) attribute("audioProgrammeLanguage", programme.language);
  if (programme.start) attribute("start", adm::formatAdmTime(*programme.start));
  if (programme.end) attribute("end", adm::formatAdmTime(*programme.end));
  for (const adm::programme_label& label : programme.labels) {
    open("audioProgrammeLabel");
    if (!label.language.empty()) attribute("language", label.language);
    text(label.text);
    close();
  }
  for (const std::string& ref : programme.contentRefs) leaf("audioContentIDRef", ref);
  if (programme.integratedLoudness) {
    open("loudnessMetadata");
    leaf("integratedLoudness", number(*programme.integratedLoudness));
    close();
  }
  for (const std::string& ref : programme.alternativeValueSetRefs) leaf("alternativeValueSetIDRef", ref);
  close();
}

void axml_writer::writeElement(const adm::audio_content& content) {
  open("audioContent");
  attribute("audioContentID", content.id);
  attribute("audioContentName", content.name);
  if (!content.language.empty()) attribute("audioContentLanguage", content.language);
  for (const std::string& ref : content.objectRefs) leaf("audioObjectIDRef", ref);
  const adm::content_dialogue& dialogue = content.dialogue;
  // At most one kind is written, in the order non-dialogue, dialogue, mixed, and the element's
  // text, 0, 1 or 2, tells which. With nonDialogueContentKind 1 and mixedContentKind 3 both set,
  // the result is the first with text 0. The last branch may read mixedContentKind unchecked,
  // because this test leaves it as the only one that can be set.
  if (dialogue.dialogueContentKind || dialogue.nonDialogueContentKind || dialogue.mixedContentKind) {
    open("dialogue");
    if (dialogue.nonDialogueContentKind) {
      attribute("nonDialogueContentKind", number(static_cast<long long>(*dialogue.nonDialogueContentKind)));
      text("0");
    } else if (dialogue.dialogueContentKind) {
      attribute("dialogueContentKind", number(static_cast<long long>(*dialogue.dialogueContentKind)));
      text("1");
    } else {
      attribute("mixedContentKind", number(static_cast<long long>(*dialogue.mixedContentKind)));
      text("2");
    }
    close();
  }
  close();
}

void axml_writer::writeElement(const adm::audio_object& object) {
  open("audioObject");
  attribute("audioObjectID", object.id);
  attribute("audioObjectName", object.name);
  if (object.start) attribute("start", adm::formatAdmTime(*object.start));
  if (object.duration) attribute("duration", adm::formatAdmTime(*object.duration));
  if (object.importance) attribute("importance", number(static_cast<long long>(*object.importance)));
  for (const std::string& ref : object.packFormatRefs) leaf("audioPackFormatIDRef", ref);
  for (const std::string& ref : object.objectRefs) leaf("audioObjectIDRef", ref);
  for (const std::string& ref : object.complementaryRefs) leaf("audioComplementaryObjectIDRef", ref);
  for (const std::string& ref : object.trackUidRefs) leaf("audioTrackUIDRef", ref);
  for (const adm::object_interaction& interaction : object.interactions) {
    open("audioObjectInteraction");
    // The three switches are written in both states, so a reader need not assume a default.
    attribute("onOffInteract", interaction.onOffInteract ? "1" : "0");
    attribute("gainInteract", interaction.gainInteract ? "1" : "0");
    attribute("positionInteract", interaction.positionInteract ? "1" : "0");
    // Writes one end of a range as an element of its own; a null coordinate leaves that attribute
    // out, as for gain.
    const auto bounded = [&](const char* name, const char* coordinate, const char* bound, float value) {
      open(name);
      if (coordinate != nullptr) attribute("coordinate", coordinate);
      attribute("bound", bound);
      text(number(value));
      close();
    };
    if (interaction.gainMin) bounded("gainInteractionRange", nullptr, "min", *interaction.gainMin);
    if (interaction.gainMax) bounded("gainInteractionRange", nullptr, "max", *interaction.gainMax);
    for (const auto& [coordinate, range] : interaction.positionRanges) {
      bounded("positionInteractionRange", coordinate.c_str(), "min", range.first);
      bounded("positionInteractionRange", coordinate.c_str(), "max", range.second);
    }
    close();
  }
  // A set without a gain is still written with its ID, so that references to it keep a target.
  for (const adm::alternative_value_set& set : object.alternativeValueSets) {
    open("alternativeValueSet");
    attribute("alternativeValueSetID", set.id);
    if (set.gain) leaf("gain", number(*set.gain));
    close();
  }
  close();
}

void axml_writer::writeElement(const adm::pack_format& pack) {
  open("audioPackFormat");
  attribute("audioPackFormatID", pack.id);
  attribute("audioPackFormatName", pack.name);
  // The label is rebuilt from the kind while the definition is the stored text, so a pack read
  // with just the definition HOA gains the label 0004.
  if (pack.typeLabel != adm::pack_kind::none) attribute("typeLabel", hexTypeLabel(pack.typeLabel));
  if (!pack.typeDefinition.empty()) attribute("typeDefinition", pack.typeDefinition);
  for (const std::string& ref : pack.channelFormatRefs) leaf("audioChannelFormatIDRef", ref);
  for (const std::string& ref : pack.packFormatRefs) leaf("audioPackFormatIDRef", ref);
  close();
}

void axml_writer::writeBlock(const adm::block_format& block, const adm::channel_format& channel) {
  // Either the label or the definition is enough, so a channel that has just the definition text
  // is treated the same way.
  const bool directSpeakers =
      channel.typeLabel == adm::pack_kind::direct_speakers || channel.typeDefinition == "DirectSpeakers";
  open("audioBlockFormat");
  attribute("audioBlockFormatID", block.id);
  // Speaker positions hold for the whole file.
  if (!directSpeakers) {
    if (block.rtime) attribute("rtime", adm::formatAdmTime(*block.rtime));
    if (block.duration) attribute("duration", adm::formatAdmTime(*block.duration));
  }
  if (directSpeakers) {
    // The ID table wins over the block's labels: AC_00011004 gives RC_LFE whatever the block says,
    // while AC_00011009 gives the block's own labels, possibly several or none.
    if (const char* label = admSpeakerLabelOfChannelFormat(channel.id)) {
      leaf("speakerLabel", label);
    } else {
      for (const std::string& label : block.speakerLabels) leaf("speakerLabel", label);
    }
  }
  if (block.hasPosition) {
    const auto position = [&](const char* coordinate, float value) {
      open("position");
      attribute("coordinate", coordinate);
      text(number(value));
      close();
    };
    // One coordinate system per block, chosen by the flag; the other set of values is not written.
    if (block.cartesian) {
      position("X", block.x);
      position("Y", block.y);
      position("Z", block.z);
    } else {
      position("azimuth", block.azimuth);
      position("elevation", block.elevation);
      position("distance", block.distance);
    }
  }
  // Written even without a position; a polar block writes nothing here.
  if (block.cartesian) leaf("cartesian", "1");
  if (block.gain) leaf("gain", number(*block.gain));
  if (block.width) leaf("width", number(*block.width));
  if (block.height) leaf("height", number(*block.height));
  if (block.depth) leaf("depth", number(*block.depth));
  if (block.diffuse) leaf("diffuse", number(*block.diffuse));
  if (block.importance) leaf("importance", number(static_cast<long long>(*block.importance)));
  // An optional flag has three states: absent writes nothing, false writes 0 and true writes 1. A
  // maximum distance without the flag is left out.
  if (block.channelLock) {
    open("channelLock");
    if (block.channelLockMaxDistance) attribute("maxDistance", number(*block.channelLockMaxDistance));
    text(*block.channelLock ? "1" : "0");
    close();
  }
  if (!block.zoneExclusions.empty()) {
    open("zoneExclusion");
    for (const std::string& zone : block.zoneExclusions) leaf("zone", zone);
    close();
  }
  close();
}

void axml_writer::writeElement(const adm::channel_format& channel) {
  open("audioChannelFormat");
  attribute("audioChannelFormatID", channel.id);
  attribute("audioChannelFormatName", channel.name);
  if (channel.typeLabel != adm::pack_kind::none) attribute("typeLabel", hexTypeLabel(channel.typeLabel));
  if (!channel.typeDefinition.empty()) attribute("typeDefinition", channel.typeDefinition);
  // The block needs its channel's ID and type to choose labels and times.
  for (const adm::block_format& block : channel.blocks) writeBlock(block, channel);
  close();
}

void axml_writer::writeElement(const adm::stream_format& stream) {
  open("audioStreamFormat");
  attribute("audioStreamFormatID", stream.id);
  attribute("audioStreamFormatName", stream.name);
  if (!stream.formatLabel.empty()) attribute("formatLabel", stream.formatLabel);
  if (!stream.formatDefinition.empty()) attribute("formatDefinition", stream.formatDefinition);
  leafIf("audioChannelFormatIDRef", stream.channelFormatRef);
  leafIf("audioPackFormatIDRef", stream.packFormatRef);
  for (const std::string& ref : stream.trackFormatRefs) leaf("audioTrackFormatIDRef", ref);
  close();
}

void axml_writer::writeElement(const adm::track_format& track) {
  open("audioTrackFormat");
  attribute("audioTrackFormatID", track.id);
  attribute("audioTrackFormatName", track.name);
  if (!track.formatLabel.empty()) attribute("formatLabel", track.formatLabel);
  if (!track.formatDefinition.empty()) attribute("formatDefinition", track.formatDefinition);
  leafIf("audioStreamFormatIDRef", track.streamFormatRef);
  close();
}

// This element names its ID attribute UID. Rate and depth are left out when unset, and so is each
// empty reference.
void axml_writer::writeElement(const adm::track_uid& uid) {
  open("audioTrackUID");
  attribute("UID", uid.id);
  if (uid.sampleRate) attribute("sampleRate", number(static_cast<long long>(*uid.sampleRate)));
  if (uid.bitDepth) attribute("bitDepth", number(static_cast<long long>(*uid.bitDepth)));
  leafIf("audioTrackFormatIDRef", uid.trackFormatRef);
  leafIf("audioChannelFormatIDRef", uid.channelFormatRef);
  leafIf("audioPackFormatIDRef", uid.packFormatRef);
  close();
}

void axml_writer::writeAll(axml_writer& writer, const adm::adm_document& document) {
  const std::string& endOfLine = writer.endOfLine_;
  // Kept elements are filed under the name of their parent, with an empty key for the wrapper
  // itself. Each call must come after the parent's attributes and before its next child is opened,
  // which puts the kept elements ahead of the known ones.
  const auto keptAt = [&](const char* level) {
    if (const auto kept = document.extraXml.find(level); kept != document.extraXml.end())
      writer.writeKept(kept->second);
  };
  writer.indent(writer.baseLevel_);
  writer.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  writer.put(endOfLine);
  writer.lineEnded_ = true;
  // Either wrapper stays open until the last close, so the rest of the function is the same for
  // both.
  if (document.ebuCore) {
    writer.open("ebuCoreMain");
    writer.attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
    writer.attribute("xmlns", "urn:ebu:metadata-schema:ebuCore_2014");
    writer.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    writer.attribute("schema", "EBU_CORE_20140201.xsd");
    writer.attribute("xml:lang", "en");
  } else {
    writer.open("ituADM");
    writer.attribute("xmlns", "urn:metadata-schema:adm");
  }
  keptAt("");
  writer.open("coreMetadata");
  keptAt("coreMetadata");
  writer.open("format");
  keptAt("format");
  writer.open("audioFormatExtended");
  writer.attribute("version", "ITU-R_BS.2076-2");
  keptAt("audioFormatExtended");
  // With distinct IDs the text does not depend on the order inside the document's lists; the order
  // of the lists themselves is fixed here.
  for (const auto* item : sortedById(document.programmes)) writer.writeElement(*item);
  for (const auto* item : sortedById(document.contents)) writer.writeElement(*item);
  for (const auto* item : sortedById(document.objects)) writer.writeElement(*item);
  for (const auto* item : sortedById(document.packFormats)) writer.writeElement(*item);
  for (const auto* item : sortedById(document.channelFormats)) writer.writeElement(*item);
  for (const auto* item : sortedById(document.streamFormats)) writer.writeElement(*item);
  for (const auto* item : sortedById(document.trackFormats)) writer.writeElement(*item);
  for (const auto* item : sortedById(document.trackUids)) writer.writeElement(*item);
  // Closed here so that the custom block becomes a sibling under format, not a child.
  writer.close();  // audioFormatExtended
  // A level of 0 or below leaves the block out. Apart from levelID its values are constants.
  if (document.profileLevel > 0) {
    writer.open("audioFormatCustom");
    writer.open("audioFormatCustomSet");
    writer.attribute("audioFormatCustomSetID", "AFC_1001");
    writer.attribute("audioFormatCustomSetName", "MPEG-H 3D Audio");
    writer.attribute("audioFormatCustomSetType", "CUSTOM_SET_TYPE_MPEGH3DA");
    writer.attribute("audioFormatCustomSetVersion", "1.0.0");
    writer.open("admInformation");
    writer.open("profile");
    writer.attribute("profileID", "1");
    writer.attribute("levelID", std::to_string(document.profileLevel));
    writer.attribute("profileName", "MPEG-H ADM Profile");
    writer.attribute("profileVersion", "1.0.0");
    writer.close();
    writer.open("content");
    writer.attribute("contentID", "11AABBCCDDEEFF");
    writer.attribute("contentType", "0");
    writer.close();
    writer.close();  // admInformation
    writer.close();  // audioFormatCustomSet
    writer.close();  // audioFormatCustom
  }
  writer.close();  // format
  writer.close();  // coreMetadata
  writer.close();  // wrapper
}

// Returns the size of the whole text, also when it exceeds the capacity, so a first call with a
// null buffer can measure and a second one fill. A result above the capacity means the buffer
// holds just the leading pieces. No terminating zero is added.
std::size_t axml_writer::writeDocument(const adm::adm_document& document, char* buffer, std::size_t capacity,
                                       const std::string& indentUnit, const std::string& endOfLine, int baseLevel) {
  axml_writer writer(nullptr, buffer, capacity, indentUnit, endOfLine, baseLevel);
  writeAll(writer, document);
  return writer.count_;
}

// Uses a string as the target, so no capacity applies; for the same layout arguments the text is
// what writeDocument would store in a large enough buffer.
std::string axml_writer::documentText(const adm::adm_document& document, const std::string& indentUnit,
                                      const std::string& endOfLine, int baseLevel) {
  std::string text;
  axml_writer writer(&text, nullptr, 0, indentUnit, endOfLine, baseLevel);
  writeAll(writer, document);
  return text;
}
