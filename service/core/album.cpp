/*
 * Keeps one album's state behind a recursive lock and moves it in and out in two forms: imported
 * track lists and the JSON of the state file. An import tries the table-of-contents reader first,
 * then the event parser for ".edl" names, then the marker list, and each path ends in
 * replaceLeadingTracks, which writes the tracks while the caller holds the lock. Time codes in the
 * two text formats become seconds through timecodeToSeconds. toJson and fromJson mirror each
 * other, so a key added to one needs its counterpart in the other. Getters return copies, so a
 * result stays valid after the lock is released.
 */
#include "service/core/album.h"

#include "service/core/json_document.h"
#include "service/core/metadata_list.h"
#include "service/core/pq_toc_reader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

using io::swagger::server::model::Metadata_kv;
using io::swagger::server::model::PQ_TOC;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Track lists are a few kilobytes; a larger upload is no track list.
constexpr std::uintmax_t maxTrackListBytes = 16u * 1024u * 1024u;
// Lines are taken in reads of at most this many characters, so an overlong
// line counts as several.
constexpr std::size_t maxLineRead = 255;

// A decimal number from `pos` as the C library reads one (blanks, a sign,
// digits); no number, or no text at `pos`, gives 0. Saturates far beyond any
// time-code field.
long timecodeField(const std::string& text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  // The increment steps over either sign, while the comparison remembers a minus. A sign without
  // digits after it ends as 0.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  long value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    value = std::min(value * 10 + (text[pos] - '0'), 1000000000L);
  return negative ? -value : value;
}

// Splits at every separator character; empty fields are dropped.
std::vector<std::string> splitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // A separator at the very end leads to one more pass with `start` equal to the size, which adds
  // nothing. With ',' the text "a,,b" gives "a" and "b": the pass from 2 finds end 2 and drops the
  // empty field, so later fields move up one index.
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find(separator, start), line.size());
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// With 0 as its last position rfind can match at the start alone, so the rest of the line is not
// searched.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The lines of a text file as the import reads them, line ends removed.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  // Binary mode hands over carriage returns unchanged on every platform; the loop below strips
  // them. A file that cannot be opened gives an empty list, not an error.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The splitting loop would add nothing for an empty line, so it is stored here and keeps its
    // place in the list.
    if (line.empty()) {
      lines.emplace_back();
      continue;
    }
    // A line of 600 characters becomes three entries of 255, 255 and 90.
    for (std::size_t at = 0; at < line.size(); at += maxLineRead) lines.push_back(line.substr(at, maxLineRead));
  }
  return lines;
}

// The extension counts only in the last path component.
std::string extensionOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t separator = path.find_last_of("\\/");
  // In "v1.2/list" the last dot comes before the separator and belongs to the folder, so the
  // result is empty. Otherwise the result includes the dot, as in ".edl".
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
  return path.substr(dot);
}

// One cut, as seconds on the source's own time line.
struct edl_event {
  float sourceIn;
  float sourceOut;
};

// Event lines "001 AX V C <source in> <source out> ...": audio cuts of the
// edit decision list.
std::vector<edl_event> readEdlEvents(const std::string& path) {
  std::vector<edl_event> events;
  for (const std::string& line : readLines(path)) {
    if (startsWith(line, "#") || startsWith(line, "*") || startsWith(line, "TITLE") || startsWith(line, "FCM"))
      continue;
    const auto f = splitFields(line, ' ');
    // Runs of blanks between columns do not matter, since splitFields drops empty fields. The
    // event number must read as non-zero, so "001" passes and "000" or a word does not. The size
    // checks ensure that the four fixed positions of a time code exist.
    if (f.size() < 6 || timecodeField(f[0], 0) == 0 || f[1] != "AX" || f[2] != "V" || f[3] != "C" ||
        f[4].size() != 11 || f[5].size() != 11)
      continue;
    const float in = timecodeToSeconds(trackListFrameRate, f[4]);
    const float out = timecodeToSeconds(trackListFrameRate, f[5]);
    // An end of zero also stands for a time code without readable numbers, so such an event is
    // dropped.
    if (out > 0.0f) events.push_back({in, out});
  }
  return events;
}

// One marker line with its times in seconds, still counted from the list's own origin; importEdl
// takes off the hour offset.
struct marker_entry {
  std::string name;
  float start;
  float end;
};

// "name,start,end" lines below an optional "TRACK NAME" header.
std::vector<marker_entry> readMarkerList(const std::string& path) {
  std::vector<marker_entry> entries;
  for (const std::string& line : readLines(path)) {
    if (startsWith(line, "TRACK NAME")) continue;
    const auto f = splitFields(line, ',');
    // Unlike in an event line, a time field may be longer than 11 characters; what follows the
    // frame digits is not read. Fields after the third are ignored.
    if (f.size() < 3 || f[1].size() < 11 || f[2].size() < 11) continue;
    const float end = timecodeToSeconds(trackListFrameRate, f[2]);
    if (end > 0.0f) entries.push_back({f[0], timecodeToSeconds(trackListFrameRate, f[1]), end});
  }
  return entries;
}

}  // namespace

// Fields are taken from positions 0, 3, 6 and 9 and the characters between them are not checked,
// so "00:00:10;12" reads like "00:00:10:12". At 24 frames per second "01:02:03:12" is 3600 + 120 +
// 3 + 12/24 = 3723.5.
float timecodeToSeconds(float frameRate, const std::string& timecode) {
  const float hours = static_cast<float>(timecodeField(timecode, 0));
  const float minutes = static_cast<float>(timecodeField(timecode, 3));
  const float seconds = static_cast<float>(timecodeField(timecode, 6));
  // A rate of zero or less leaves the frames out instead of dividing by it.
  const float frames = frameRate > 0.0f ? static_cast<float>(timecodeField(timecode, 9)) / frameRate : 0.0f;
  return hours * 3600.0f + minutes * 60.0f + seconds + frames;
}

album::album(std::int32_t id, std::int64_t usrId) : alb_id(id), usr_id(usrId) {}

std::int32_t album::getId() const {
  Guard g(albumLock);
  return alb_id;
}
// Changes the number in the album alone, not the key it is registered under. Copying needs it
// because fromJson brings in the original's id.
void album::setId(std::int32_t id) {
  Guard g(albumLock);
  alb_id = id;
}
// There is no setter for the owner; after construction fromJson is what can change it.
std::int64_t album::getUserId() const {
  Guard g(albumLock);
  return usr_id;
}
std::string album::getName() const {
  Guard g(albumLock);
  return name;
}
void album::setName(const std::string& value) {
  Guard g(albumLock);
  name = value;
}
// Set by a table-of-contents import; the other two list formats leave it as it was.
std::string album::getUpcEan() const {
  Guard g(albumLock);
  return UPC_EAN;
}
std::string album::getImagePath() const {
  Guard g(albumLock);
  return ImagePath;
}
void album::setImagePath(const std::string& path) {
  Guard g(albumLock);
  ImagePath = path;
}
std::int32_t album::getGapless() const {
  Guard g(albumLock);
  return gapless;
}
void album::setGapless(std::int32_t value) {
  Guard g(albumLock);
  gapless = value;
}
std::int32_t album::getOutput2SameFile() const {
  Guard g(albumLock);
  return output2samefile;
}
void album::setOutput2SameFile(std::int32_t value) {
  Guard g(albumLock);
  output2samefile = value;
}
std::int32_t album::getPrerollTr0Only() const {
  Guard g(albumLock);
  return PrerollTr0Only;
}
void album::setPrerollTr0Only(std::int32_t value) {
  Guard g(albumLock);
  PrerollTr0Only = value;
}
album_type album::getAlbumType() const {
  Guard g(albumLock);
  return AlbumType;
}
void album::setAlbumType(album_type value) {
  Guard g(albumLock);
  AlbumType = value;
}
// The path given to the latest importEdl call, also when that file could not be read.
std::string album::getImportedFile() const {
  Guard g(albumLock);
  return importedFile;
}

// A snapshot: changes to it reach the album through setTracks, and another thread may replace the
// list between the two calls.
std::vector<album_track> album::getTracks() const {
  Guard g(albumLock);
  return trklist;
}

// Taking the list by value lets a caller's copy happen before the lock is held; under it the list
// is just moved.
void album::setTracks(std::vector<album_track> tracks) {
  Guard g(albumLock);
  trklist = std::move(tracks);
}

std::vector<Metadata_kv> album::getMetadata() const {
  Guard g(albumLock);
  return metadata;
}

// The leading "::" selects the free function of the same name. Without it the name would find this
// member, which takes no list. The three methods below do the same.
void album::setMetadataValue(const std::string& key, const std::string& value) {
  Guard g(albumLock);
  ::setMetadataValue(metadata, key, value);
}

void album::addMetadataKey(const std::string& key) {
  Guard g(albumLock);
  ::addMetadataKey(metadata, key);
}

void album::removeEmptyMetadata() {
  Guard g(albumLock);
  ::removeEmptyMetadata(metadata);
}

void album::keepMetadataKeys(const std::string& keyList) {
  Guard g(albumLock);
  ::keepMetadataKeys(metadata, keyList);
}

// The caller must hold albumLock, as the list is changed here without taking it. Three entries for
// an album of five tracks overwrite the first three and leave the last two; for an album of one
// track they make it grow to three.
template <class Fill>
void album::replaceLeadingTracks(std::size_t count, Fill fill) {
  // Besides leaving the list alone, this return ensures that front() below has an element.
  if (count == 0) return;
  if (trklist.size() < count) trklist.resize(count);
  // Read after the resize, so an album that was empty takes the source id of a default track.
  const std::int32_t sourceId = trklist.front().SourceId;
  for (std::size_t i = 0; i < count; ++i) {
    trklist[i].TrackNr = static_cast<std::int32_t>(i);
    trklist[i].SourceId = sourceId;
    // `fill` runs last and sets what its format knows; members it does not touch keep their
    // earlier values.
    fill(i, trklist[i]);
  }
}

void album::importEdl(const std::string& path) {
  {
    // The inner block ends this lock before the file is opened. The path is recorded first, so it
    // stays even if the import then gives up.
    Guard g(albumLock);
    importedFile = path;
  }
  // The file is read before the lock is taken, so readers of the album do
  // not wait for the disk.
  std::error_code error;
  // The overload with an error code reports a missing file through `error` instead of throwing,
  // and the limit is applied before any reader loads the content.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > maxTrackListBytes) return;

  PQ_TOC toc;
  // The content decides here, not the extension: any result but PQ_TOC_OK passes the file on to
  // the text formats.
  if (readPqTocFile(path, toc) == PQ_TOC_OK) {
    const auto& entries = toc.getTracks();
    Guard g(albumLock);
    // Album name and code are replaced even when the table of contents lists no tracks.
    name = toc.getAlbumName();
    UPC_EAN = toc.getUPC_EAN();
    replaceLeadingTracks(entries.size(), [&](std::size_t i, album_track& t) {
      t.Start = static_cast<float>(entries[i].getStartSeconds());
      t.Dur = static_cast<float>(entries[i].getLengthSeconds());
      t.TrackName = entries[i].getName();
      t.ISRC = entries[i].getISRC();
    });
    return;
  }

  // The comparison is case-sensitive, and a file with this extension is not tried as a marker list
  // afterwards, even if it held no event.
  if (extensionOf(path) == ".edl") {
    const auto events = readEdlEvents(path);
    Guard g(albumLock);
    replaceLeadingTracks(events.size(), [&](std::size_t i, album_track& t) {
      t.Start = events[i].sourceIn;
      // A cut from 00:00:10:00 to 00:00:12:12 gives a start of 10 and a duration of 2.5. Names and
      // ISRCs are not in the events, so those of overwritten tracks stay.
      t.Dur = events[i].sourceOut - events[i].sourceIn;
    });
    return;
  }

  const auto entries = readMarkerList(path);
  if (entries.empty()) return;
  // Marker lists of a programme that starts at hour one count from there.
  const float hourOffset = entries.front().start >= 3600.0f ? 3600.0f : 0.0f;
  Guard g(albumLock);
  replaceLeadingTracks(entries.size(), [&](std::size_t i, album_track& t) {
    t.Start = entries[i].start - hourOffset;
    t.Dur = entries[i].end - entries[i].start;
    t.TrackName = entries[i].name;
  });
}

void album::toJson(juce::DynamicObject& entry) const {
  Guard g(albumLock);
  entry.setProperty("alb_id", alb_id);
  // juce::var takes JUCE's own 64-bit type; std::int64_t can be a different type of the same
  // width, for which the conversion would be ambiguous.
  entry.setProperty("usr_id", static_cast<juce::int64>(usr_id));
  entry.setProperty("name", jsonText(name));
  entry.setProperty("gapless", gapless);
  entry.setProperty("output2samefile", output2samefile);
  entry.setProperty("ImagePath", jsonText(ImagePath));
  entry.setProperty("PrerollTr0Only", PrerollTr0Only);
  entry.setProperty("AlbumType", albumTypeNumber(AlbumType));

  juce::Array<juce::var> tracks;
  for (const album_track& t : trklist) {
    juce::DynamicObject::Ptr track(new juce::DynamicObject());
    track->setProperty("source_id", t.SourceId);
    track->setProperty("silence", static_cast<double>(t.Silence));
    track->setProperty("start", static_cast<double>(t.Start));
    track->setProperty("albumstart", static_cast<double>(t.AlbumStart));
    track->setProperty("dur", static_cast<double>(t.Dur));
    track->setProperty("track_name", jsonText(t.TrackName));
    track->setProperty("isrc", jsonText(t.ISRC));
    track->setProperty("track_nr", t.TrackNr);
    // The var shares ownership of the object, which therefore outlives the local pointer.
    tracks.add(juce::var(track.get()));
  }
  entry.setProperty("trklist", tracks);

  // An album without metadata has no such key; fromJson reads its absence as an empty list.
  if (!metadata.empty()) {
    juce::Array<juce::var> texts;
    // Each entry is stored as a text that itself contains JSON, not as a nested object.
    for (const Metadata_kv& kv : metadata) texts.add(jsonText(kv.toJsonString()));
    entry.setProperty("metadata", texts);
  }
}

int album::fromJson(const juce::var& entry) {
  Guard g(albumLock);
  alb_id = readJsonInt(entry, "alb_id", 0);
  usr_id = readJsonInt64(entry, "usr_id", 0);
  name = readJsonText(entry, "name");
  gapless = readJsonInt(entry, "gapless", 0);
  output2samefile = readJsonInt(entry, "output2samefile", 0);
  ImagePath = readJsonText(entry, "ImagePath");
  PrerollTr0Only = readJsonInt(entry, "PrerollTr0Only", 0);
  AlbumType = album_type{readJsonInt(entry, "AlbumType", 0)};

  trklist.clear();
  // A missing key or a value that is no array gives null and leaves the list empty. The pointer
  // outlives the temporary var because `entry` still shares the array.
  if (const auto* elements = entry.getProperty("trklist", juce::var()).getArray()) {
    for (const juce::var& element : *elements) {
      // Four keys are required; start, albumstart, dur and isrc may be missing and then read as 0
      // or empty.
      if (!element.isObject() || !element.hasProperty("source_id") || !element.hasProperty("silence") ||
          !element.hasProperty("track_name") || !element.hasProperty("track_nr"))
        continue;
      album_track t;
      t.SourceId = readJsonInt(element, "source_id", 0);
      t.Silence = readJsonFloat(element, "silence", 0.0f);
      t.Start = readJsonFloat(element, "start", 0.0f);
      t.AlbumStart = readJsonFloat(element, "albumstart", 0.0f);
      t.Dur = readJsonFloat(element, "dur", 0.0f);
      t.TrackNr = readJsonInt(element, "track_nr", 0);
      t.TrackName = readJsonText(element, "track_name");
      t.ISRC = readJsonText(element, "isrc");
      trklist.push_back(std::move(t));
    }
  }

  metadata.clear();
  if (const auto* elements = entry.getProperty("metadata", juce::var()).getArray()) {
    for (const juce::var& element : *elements) {
      Metadata_kv kv;
      // The try block surrounds a single entry, so one broken text does not cost the album its
      // remaining metadata.
      try {
        // Entries are texts holding an object; a hand-edited file may hold the object itself.
        kv.fromJsonString(element.isObject() ? juce::JSON::toString(element, true).toStdString() : jsonTextOf(element));
      } catch (const std::exception&) {
        std::printf("\nvse_server : album %d : a metadata entry is not valid JSON, skipped", alb_id);
        std::fflush(stdout);
        continue;
      }
      // Takes the lock a second time, which the recursive mutex allows. If a key occurs twice, the
      // later value wins.
      setMetadataValue(kv.getId(), kv.getValue());
    }
  }
  return 0;
}

void album::setTracksFromJson(album_track& track, const std::string& json) {
  // A fresh record, so that a missing ISRC reads as empty; the duration is
  // the caller's, completed later from the track's source.
  album_track parsed;
  // Parsing may throw; as `track` is assigned at the very end, it is then still unchanged.
  parsed.fromJson(json);
  parsed.Dur = track.Dur;
  track = std::move(parsed);
}
