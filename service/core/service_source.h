#pragma once

#include "service/core/enc_file.h"
#include "service/model/metadata_kv.h"
#include "service/model/player_info.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the service object keeps and asks of a source: identity, owner, name
// and change counter, and the few operations its registry, albums and
// shut-down need. The sources themselves are made by the library above,
// through the maker the service is given (see vse_server::setSourceMaker).
// What changed in a source, as told to its change callbacks.
enum class source_change : int {
  sourceMediaRemoved = 1,           // before the removal; media id given
  sourceElementRemoved = 2,         // before the removal; element id given
  sourceMediaLoudnessMeasured = 3,  // media id given
  sourceChanged = 4,                // the source (element id -1) or one element
  sourceElementCreated = 5,
  sourceProgramsChanged = 6,  // programme groups or programme loudness
};
// The names say what changed and read well alone (sourceMediaRemoved).
using enum source_change;

class service_source {
 public:
  // Asks the service for one of the owner's global settings:
  // 0 loudness calculation, 1 metadata from source, 2 downmix-gain scan.
  using option_callback = std::function<int(std::int64_t usrId, int option)>;
  // Tells the service that a source changed: the kind of change, the source
  // itself and its id.
  using change_callback = std::function<void(source_change kind, service_source* source, std::int32_t sourceId)>;

  service_source(std::int32_t sourceId, std::int64_t userId) : usrId(userId), srcId(sourceId) {}
  virtual ~service_source() = default;

  service_source(const service_source&) = delete;
  service_source& operator=(const service_source&) = delete;

  // An empty name names an unnamed source after its id and keeps an existing name.
  virtual void setName(const std::string& newName) = 0;
  // Appends the key with an empty value when the source has no such pair.
  virtual void addMetadataKey(const std::string& key) = 0;
  virtual std::vector<io::swagger::server::model::Metadata_kv> getMetadata() const = 0;
  // Longest medium, in samples, among the elements the first programme plays.
  virtual std::int64_t getLongestMedia() const = 0;
  // Asks every media job to stop and waits for each.
  virtual void cancelMediaJobs() = 0;
  // Every file ever added, read under the source's own lock.
  virtual std::vector<std::shared_ptr<enc_file>> filesCopy() const = 0;
  // The source's state-file object, and reading one into a source just made
  // with its saved id and owner (0 when read).
  virtual void saveState(juce::DynamicObject& target) const = 0;
  virtual int restoreState(const juce::var& object) = 0;
  // After a folder scan listed `listed` (full paths): media whose files were
  // missing are ready again when their first file was listed (a source with
  // a base folder) or is on disk again.
  virtual void recheckMissingMedia(const std::set<std::string>& listed) { static_cast<void>(listed); }
  // Then ready media whose files went away are marked missing: a single file
  // under a base folder only when that folder was the one scanned and the
  // file was not listed; otherwise when a file is not on disk.
  virtual void markMissingMedia(const std::set<std::string>& listed, const std::string& scannedFolder) {
    static_cast<void>(listed);
    static_cast<void>(scannedFolder);
  }
  // Every change of the source is told to `changed` from now on.
  virtual void reportChangesTo(change_callback changed) = 0;
  // Registers a file with the source and, for a media id of 0 or more, with
  // that media element. Returns 0.
  virtual int addFile(std::shared_ptr<enc_file> file, std::int32_t mediaId) {
    static_cast<void>(file);
    static_cast<void>(mediaId);
    return 0;
  }
  // Measures the loudness of every medium again (busy workers are left alone).
  virtual void recalcMediaLoudness() {}
  // Recomputes the loudness of every programme from its elements. Returns 0.
  virtual int calcProgramsLoudness() { return 0; }
  // Takes over the measured loudness of `from`'s elements that the state
  // file does not carry (true peak, integrated, range, step powers), element
  // by element of the same id.
  virtual void copyMeasuredLoudness(const service_source& from) { static_cast<void>(from); }

  // The preview player's face of a source. Element id 0 or less means the
  // whole source (its first programme), above 0 one element.
  // What the player attaches: the source, or the element; null when the
  // element does not exist.
  virtual juce::AudioSource* playbackAudioSource(std::int32_t elementId) {
    static_cast<void>(elementId);
    return nullptr;
  }
  // Starts the playback from its start (an element without a medium stays
  // silent); the binaural flag chooses headphone rendering for a source.
  virtual void startPlayback(std::int32_t elementId, int binaural) {
    static_cast<void>(elementId);
    static_cast<void>(binaural);
  }
  // Stops it; returns once no audio callback is inside it.
  virtual void releasePlayback(std::int32_t elementId) { static_cast<void>(elementId); }
  // Moves a running playback to a fraction of its total time.
  virtual void setPlaybackPosition(std::int32_t elementId, float fraction) {
    static_cast<void>(elementId);
    static_cast<void>(fraction);
  }
  // The play state; none when the element does not exist.
  virtual std::optional<io::swagger::server::model::Player_info> playbackInfo(std::int32_t elementId) const {
    static_cast<void>(elementId);
    return std::nullopt;
  }
  // The rate the playback needs from the device.
  virtual float playbackSampleRate(std::int32_t elementId) const {
    static_cast<void>(elementId);
    return sampleRate;
  }
  virtual void setPlaybackBinaural(int flag) { static_cast<void>(flag); }

  std::string name;
  std::int64_t usrId;
  std::int32_t srcId;  // 0 or -1 for a user's draft
  float sampleRate = 48000.0f;
  std::atomic<std::int32_t> progressCounter{0};
  option_callback optionCallback;
};

// Makes a new, empty source with the id and owner given.
using source_maker = std::function<std::shared_ptr<service_source>(std::int32_t sourceId, std::int64_t userId)>;
