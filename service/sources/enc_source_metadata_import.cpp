// Descriptive metadata of taken-in files: RIFF INFO items and ID3v2 tags.
#include "service/core/metadata_list.h"
#include "service/json/json_text.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/id3_tag.h"

#include <cstdlib>
#include <map>
#include <utility>

namespace {

constexpr int kFillMetadataFromSource = 1;

// Several item names lead to one key, such as INAM and TITL to "title". When a file has both,
// addMetadataPair keeps the first that is not empty.
const std::map<std::string, std::string>& infoKeys() {
  static const std::map<std::string, std::string> table{
      {"ISRC", "isrc"},        {"INAM", "title"},     {"TITL", "title"},    {"IART", "artist"},
      {"IPRD", "album"},       {"IGNR", "genre"},     {"ICRD", "created"},  {"ICOP", "copyright"},
      {"TRCK", "tracknum"},    {"TRAC", "tracknum"},  {"IENG", "engineer"}, {"ENGI", "engineer"},
      {"ICMT", "description"}, {"IKEY", "keywords"},  {"IPRO", "producer"}, {"IMUS", "composer"},
      {"IDST", "publisher"},   {"IPUB", "publisher"}, {"ILNG", "language"}, {"ALBU", "album_artist"},
      {"COND", "conductor"},   {"DISC", "disc"},      {"IRTD", "rating"},   {"TURL", "url"},
      {"ISFT", "tool"},        {"IWRI", "writer"},
  };
  return table;
}

// The tag texts are ISO-8859-1; the service keeps UTF-8.
std::string latin1ToUtf8(const std::string& latin1) {
  std::string out;
  // The cast matters where char is signed: byte 0xE9 would otherwise become a negative code point.
  // As 233 it gives the two bytes C3 A9.
  for (const char c : latin1) io::swagger::server::model::appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// The bytes of an "ID3" pair (the memory block's base-64 text form: byte
// count, ".", digits). A count above the tag limit is refused before any
// memory is set aside for it.
bool decodeTagBytes(const juce::String& value, juce::MemoryBlock& bytes) {
  const int dot = value.indexOfChar('.');
  // Refuses a missing dot (-1) and a missing count (0). At most ten digits also means the number
  // below cannot overflow 64 bits.
  if (dot <= 0 || dot > 10) return false;
  const juce::String count = value.substring(0, dot);
  if (!count.containsOnly("0123456789")) return false;
  if (static_cast<std::uint64_t>(count.getLargeIntValue()) > id3_tag::maxTagBytes + 10) return false;
  return bytes.fromBase64Encoding(value);
}

}  // namespace

// The first value that is not empty wins: with "artist" already set to A, a later B is dropped.
// The caller must hold metadataLock, as nothing is locked here.
void enc_source::addMetadataPair(const std::string& key, const std::string& value) {
  for (auto& pair : metadata) {
    if (pair.getId() != key) continue;
    // An existing key with an empty value is filled before the exclusions below are looked at, so
    // those apply only to new keys.
    if (pair.getValue().empty()) pair.setValue(boundedMetadataValue(value));
    return;
  }
  if (value.empty() || key.rfind("Cue", 0) == 0 || key.rfind("bwav", 0) == 0) return;
  if (key == "NumCueLabels" || key == "NumCuePoints" || key == "ChannelMask" || key == "MetaDataSource") return;
  io::swagger::server::model::Metadata_kv pair;
  pair.setId(key);
  pair.setValue(boundedMetadataValue(value));
  metadata.push_back(std::move(pair));
}

void enc_source::importFileMetadata(const juce::StringPairArray& pairs) {
  // The callback is asked before the lock is taken. Without a callback the import goes ahead; only
  // an answer of 0 stops it.
  if (optionCallback && optionCallback(usrId, kFillMetadataFromSource) == 0) return;
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  const juce::StringArray& keys = pairs.getAllKeys();
  const juce::StringArray& values = pairs.getAllValues();
  for (int i = 0; i < keys.size(); ++i) {
    const std::string key = keys[i].toStdString();
    if (key != "ID3") {
      const auto found = infoKeys().find(key);
      // An item with no entry in the table keeps its own name as key.
      addMetadataPair(found == infoKeys().end() ? key : found->second, values[i].toStdString());
      continue;
    }
    juce::MemoryBlock bytes;
    // A tag that cannot be decoded or parsed is skipped, and the remaining pairs are still
    // imported.
    if (!decodeTagBytes(values[i], bytes)) continue;
    auto tag = parseId3Tag(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize());
    if (!tag) continue;
    const auto add = [this](const char* name, const std::optional<std::string>& text) {
      // A field the tag lacks adds no pair.
      if (text) addMetadataPair(name, latin1ToUtf8(*text));
    };
    add("title", tag->title);
    add("artist", tag->artist);
    add("album", tag->album);
    add("album_artist", tag->albumArtist);
    add("genre", tag->genre);
    add("created", tag->year);
    // Track 3 of 12 becomes "3/12", and without a total just "3". A total without a number is
    // ignored.
    if (tag->trackNumber)
      addMetadataPair("tracknum", *tag->trackNumber + (tag->trackTotal ? "/" + *tag->trackTotal : std::string()));
    add("disc", tag->discNumber);
    add("isrc", tag->isrc);
    add("composer", tag->composer);
    add("language", tag->language);
    add("description", tag->comment);
    add("copyright", tag->copyright);
    add("conductor", tag->conductor);
    add("publisher", tag->publisher);
    add("lyricist", tag->lyricist);
    add("tempo", tag->tempo);
    add("lyrics", tag->lyrics);
    add("url", tag->fileUrl);
    // Only the first picture counts; if it is empty, later ones are not tried. Unlike the text
    // pairs, it replaces whatever picture was set before.
    if (!tag->pictures.empty() && !tag->pictures.front().data.empty()) {
      const id3_picture& first = tag->pictures.front();
      picture.type = first.type;
      picture.description = latin1ToUtf8(first.description);
      picture.mimeType = first.mimeType;
      picture.bytes = first.data;
    }
    // Every path from a successful parse must reach this call, so an early continue added above
    // would have to free the tag itself.
    freeId3Tag(tag);
  }
}
