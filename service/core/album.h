#pragma once

#include "service/model/album_track.h"
#include "service/model/metadata_kv.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Seconds of a track-list time code "HH:MM:SS:FF" at `frameRate` frames per
// second, each field read as a decimal number from its position (a field
// that is no number reads as 0).
float timecodeToSeconds(float frameRate, const std::string& timecode);

// Frame rate of the time codes in imported track lists.
constexpr float trackListFrameRate = 24.0f;

// An ordered list of tracks cut from sources, with album-level metadata, a
// cover image and the flags that steer album encodes. Held by shared pointer
// in the service's album registry. Every member takes the album's own lock;
// the lock is recursive, so code holding it may call any member.
class album {
 public:
  album(std::int32_t id, std::int64_t usrId);

  album(const album&) = delete;
  album& operator=(const album&) = delete;

  std::int32_t getId() const;
  void setId(std::int32_t id);
  std::int64_t getUserId() const;
  std::string getName() const;
  void setName(const std::string& name);
  std::string getUpcEan() const;
  std::string getImagePath() const;
  void setImagePath(const std::string& path);
  std::int32_t getGapless() const;
  void setGapless(std::int32_t value);
  std::int32_t getOutput2SameFile() const;
  void setOutput2SameFile(std::int32_t value);
  std::int32_t getPrerollTr0Only() const;
  void setPrerollTr0Only(std::int32_t value);
  album_type getAlbumType() const;
  void setAlbumType(album_type value);
  // The file the last track-list import read.
  std::string getImportedFile() const;

  std::vector<album_track> getTracks() const;
  void setTracks(std::vector<album_track> tracks);

  std::vector<io::swagger::server::model::Metadata_kv> getMetadata() const;
  // Replaces the value of the entry with exactly this key, else appends one.
  void setMetadataValue(const std::string& key, const std::string& value);
  // Appends the key with an empty value unless an entry has it already.
  void addMetadataKey(const std::string& key);
  void removeEmptyMetadata();
  // Keeps only the entries whose key is one of the comma-separated keys
  // (blanks around each key do not count), in their order.
  void keepMetadataKeys(const std::string& keyList);

  // Takes a track list from an uploaded file: a CD master's table of
  // contents, an edit decision list (".edl") or a comma-separated marker
  // list. Imported entries overwrite the first tracks (tracks are added when
  // the album has fewer), all taking the first track's source; a file that
  // cannot be read or yields no entry leaves the tracks as they are. Only the
  // given file is opened; names inside it are plain text.
  void importEdl(const std::string& path);

  // The album's state-file entry, keys in a fixed order.
  void toJson(juce::DynamicObject& entry) const;
  // Replaces every field with those of a state-file entry; keys it lacks
  // give 0 or empty. Tracks without their required keys and metadata texts
  // that are no JSON are skipped. Returns 0.
  int fromJson(const juce::var& entry);

  // Fills `track` from one track object of a request body: every member but
  // "Dur", a missing one read as 0 or empty. Throws
  // json_tree::parse_error for text that is not a JSON object and then
  // changes nothing.
  static void setTracksFromJson(album_track& track, const std::string& json);

 private:
  // Overwrites the first `count` tracks through `fill` (index, track,
  // source id of the first track), adding default tracks as needed.
  template <class Fill>
  void replaceLeadingTracks(std::size_t count, Fill fill);

  std::vector<io::swagger::server::model::Metadata_kv> metadata;
  mutable std::recursive_mutex albumLock;  // guards every field below and the metadata
  std::vector<album_track> trklist;
  std::int32_t alb_id;
  std::int64_t usr_id;
  std::string name;
  std::string UPC_EAN;
  std::string ImagePath;
  std::int32_t gapless = 0;
  std::int32_t output2samefile = 0;
  std::int32_t PrerollTr0Only = 0;
  album_type AlbumType = albumTracksWhole;
  std::string importedFile;
};
