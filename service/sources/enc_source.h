#pragma once

#include "service/core/enc_file.h"
#include "service/core/service_source.h"
#include "service/model/group_edit.h"
#include "service/model/loudness_values.h"
#include "service/model/metadata_kv.h"
#include "service/model/program_info.h"
#include "service/sources/enc_source_element.h"
#include "service/sources/enc_source_media_element.h"
#include "service/sources/engines/headphones_wrapper.h"
#include "service/sources/media/loudness_levels.h"
#include "service/sources/media/media_records.h"
#include "service/sources/media/player_output.h"
#include "service/tables/file_types.h"
#include "service/tables/speaker_layouts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// What a programme block read needs besides the source: where to read, and
// the readers of the pass (a file-reader cache for channel-based media, a
// frame processor for ADM media). The call fills in the ADM flag and the
// channel count of the source layout.
struct sourceReadContext {
  std::uint64_t readPosition = 0;
  bool adm = false;
  file_reader_cache* readers = nullptr;
  Vimo::MixEngine::ADM::ADM_FrameProcessor* processor = nullptr;
  std::int32_t channels = 0;
};

// Programme 0 of a source as a list of element reads, taken under the
// source's locks so that a block can be mixed without any.
struct source_play_plan {
  struct entry {
    std::shared_ptr<enc_source_element> element;
    std::shared_ptr<enc_source_media_element> media;
    float gain = 1.0f;
    LayoutId layout = layoutUnset;                      // layout of the samples read
    std::int32_t channels = 1;                          // buffers the read fills
    std::vector<std::int32_t> labels;                   // channel label of each of them
    std::int32_t admIndex = -1;                         // -1 for a bed
    std::int32_t lastError = 0;                         // reported read failure, printed once
    element_type type = element_type::typeBed;          // the element's type when planned
    io::swagger::server::model::Object_info admObject;  // an object's parameters (an ADM object's of the frame)
  };
  LayoutId layout = layoutUnset;
  std::int32_t channels = 0;
  bool adm = false;
  bool hasGroups = false;
  std::shared_ptr<enc_source_media_element> admMedia;  // the loudness element's medium
  std::vector<entry> entries;
  std::int32_t widestRead = 0;  // most buffers an entry fills
};

// A picture embedded in the source material.
struct source_picture {
  std::optional<std::uint8_t> type;  // the tag's picture type; none without a picture
  std::string description;
  std::string mimeType;
  std::vector<std::uint8_t> bytes;
};

// One piece of programme material prepared for encoding: its media, the
// elements that use them (beds, objects) and the groups of elements, its
// programmes and metadata, and the sessions that encode it. Held by shared
// pointer by the service; elements and media elements point back to it.
//
// Locks, none taken while another of them is held except that the media lock
// comes before a media element's file lock and before the element lock:
// sessionsLock (sessions), mediaLock (files, mediaElements, lastMediaId),
// elementLock (elements, groups, lastElementId), programLock (programs,
// programCounter), metadataLock (metadata; the name, the base folder and the
// folder alias as state saves and answers read them).
class enc_source : public juce::AudioTransportSource, public service_source {
 public:
  // kind, source, source id, element id (-1 none), media id (-1 none)
  using update_callback = std::function<void(source_change kind, enc_source* source, std::int32_t sourceId,
                                             std::int32_t elementId, std::int32_t mediaId)>;

  // File types the source treats apart: an ADM broadcast-wave medium brings
  // its own elements; a table of contents holds no audio.
  static constexpr file_type admFileType = fileTypeAdm;
  static constexpr file_type pqTocFileType = fileTypeToc;

  enc_source(std::int32_t sourceId, std::int64_t userId);
  // Lets every media worker finish first (at most 10 s each).
  ~enc_source() override;

  enc_source(const enc_source&) = delete;
  enc_source& operator=(const enc_source&) = delete;
  // The transport keeps a sample rate of its own; this one is the source's.
  using service_source::sampleRate;

  // An empty name names an unnamed source after its id and keeps an existing name.
  void setName(const std::string& newName) override;
  // The folder of the first file taken in, up to its last "/": set by the
  // first intake of the source and kept.
  void noteFirstFileFolder(const std::string& path);
  std::string getFolderAlias() const;
  std::string getBaseFolder() const;
  void addSession(std::int32_t sessionId);
  void removeSession(std::int32_t sessionId);
  std::set<std::int32_t> getSessions() const;

  // Registers a file with the source and, for a media id of 0 or more that
  // exists, with that media element (whose loudness then needs measuring
  // again). Returns 0.
  int addFile(std::shared_ptr<enc_file> file, std::int32_t mediaId) override;
  bool hasFile(const enc_file* entry) const;
  std::vector<std::shared_ptr<enc_file>> filesCopy() const override;

  // Media elements.
  std::set<std::int32_t> getMediaIds() const;
  std::shared_ptr<enc_source_media_element> getMediaElement(std::int32_t id) const;
  // A negative id takes the next free one; a given id is kept. Returns the id.
  std::int32_t addMediaElement(std::int32_t id, std::shared_ptr<enc_file> firstFile);
  // Removes a medium: an ADM medium takes its elements and groups with it,
  // any other leaves its elements without media.
  void removeMediaElement(std::int32_t id);
  // Asks every media job to stop and waits for each (at most 10 s).
  void cancelMediaJobs() override;
  // Closes the frame processor of every ADM medium an element plays.
  void closeAdmMedia();

  // Elements and groups; id 0 means none.
  std::set<std::int32_t> getElementIds() const;
  std::shared_ptr<enc_source_element> getElement(std::int32_t id) const;
  std::int32_t createElement();
  void removeElement(std::int32_t id);
  std::shared_ptr<enc_source_element> findElementByMediaId(std::int32_t mediaId) const;
  std::shared_ptr<enc_source_element> getBedElement() const;
  // Number of elements that are objects (beds, groups and switch groups not counted).
  std::int32_t countObjectElements() const;
  // The element that stands for the source's channel bed: the widest bed,
  // else the widest object; none without either.
  std::shared_ptr<enc_source_element> getLoudnessElement() const;
  // The loudness that describes the source, if it has been measured.
  std::optional<io::swagger::server::model::LoudnessValues> getLoudnessValues() const;
  // Longest medium, in samples, among the elements the first programme plays.
  std::int64_t getLongestMedia() const override;
  bool allMediaReady() const;

  // Metadata pairs; none of these notifies.
  std::vector<io::swagger::server::model::Metadata_kv> getMetadata() const override;
  std::string getMetadataValue(const std::string& key) const;
  void setMetadataValue(const std::string& key, const std::string& value);
  void addMetadataKey(const std::string& key) override;
  void removeMetadataKey(const std::string& key);
  // Keeps the pairs whose key is listed in the comma-separated text.
  void keepMetadataKeys(const std::string& keyList);
  void removeEmptyMetadata();
  // Files the descriptive metadata a file reader reported (RIFF INFO items
  // under their keys, an "ID3" pair as a whole ID3v2 tag whose first picture
  // becomes the source's picture); nothing when the owner's setting
  // "FillMetadataFromSource" is off. The first non-empty value of a key wins.
  void importFileMetadata(const juce::StringPairArray& pairs);
  // Fills an empty value of an existing key, or appends the pair unless the
  // value is empty or the key is technical (cue points, broadcast-extension
  // fields, channel mask). Call with metadataLock held.
  void addMetadataPair(const std::string& key, const std::string& value);

  // Programmes.
  std::vector<io::swagger::server::model::Program_info> getPrograms() const;
  // The programme with the id (0: the first one), or none. The record lives
  // in the list: hold programLock while using it.
  io::swagger::server::model::Program_info* getProgram(std::int32_t id);
  std::int32_t addProgram();
  // Stores the layout of the first programme; no layout becomes the default
  // layout and two layouts that programmes do not use map to their nearest.
  void setProgramLayout(LayoutId layout);

  // Groups and switch groups; id 0 means none.
  std::set<std::int32_t> getGroupIds() const;
  std::shared_ptr<enc_source_element> getGroup(std::int32_t id) const;
  std::int32_t createGroup();
  // Removes the group together with its member elements; notifies kind 2
  // for each member removed.
  void removeGroup(std::int32_t id);
  // The group's members become exactly `ids`, and the elements' group ids follow.
  void setGroupElements(std::int32_t groupId, const std::vector<std::int32_t>& ids);

  // The fields of an element or group, copied under the element lock: the
  // reader for threads that encode, measure or play a source while requests
  // change it. None for an unknown id (or 0).
  std::optional<element_fields> elementFields(std::int32_t id) const;
  // Applies one request's changes to a bed or object as one step under the
  // element lock (a medium is looked up before), then notifies kind 4 once
  // per changed media link, layout, bed settings and object settings.
  // Name, layout and type of an element a container file made stay. -1 for
  // an unknown id.
  int editElement(std::int32_t id, const element_edit& edit);
  // The same for a group or switch group: type, name, members, a selected
  // member above 0; notifies nothing. -1 for an unknown id.
  int editGroup(std::int32_t id, const element_edit& edit);

  // The source's state-file object (also the "source" of a session log).
  void saveState(juce::DynamicObject& target) const override;
  // Reads such an object into a source just made with its saved id and
  // owner. Returns 0.
  int restoreState(const juce::var& object) override;

  // Layouts.
  LayoutId getWidestElementLayout() const;
  LayoutId getSourceLayout(bool ignoreProgramme) const;
  std::set<LayoutId> getRenderLayouts() const;

  void recheckMissingMedia(const std::set<std::string>& listed) override;
  void markMissingMedia(const std::set<std::string>& listed, const std::string& scannedFolder) override;

  // Block reading and the preview. A programme-0 block of `count` samples
  // mixed into the source layout: 0, or -1 (a silent block) when the context
  // lacks the reader it needs, the mix has fewer buffers than the layout has
  // channels, or programme 0 has no groups.
  int readProgramBlock(std::span<float* const> mix, std::span<float* const> scratch, int count,
                       sourceReadContext& context);
  // Programme 0 as element reads (takes the source's locks).
  void buildPlayPlan(source_play_plan& plan) const;
  // Mixes one block of a plan; readProgramBlock without the locks.
  int mixPlanBlock(source_play_plan& plan, std::span<float* const> mix, std::span<float* const> scratch, int count,
                   sourceReadContext& context);

  // Starts the preview of the whole source: play state, the plan, work
  // buffers and a binaural renderer for the source layout.
  void startPlayback();
  // Stops the preview and frees the binaural renderer; returns once the
  // audio thread is out of the source.
  void releasePlayer();
  // Moves a running preview to a fraction of its total time.
  void setPlayPosition(float fraction);
  bool isPlaybackRunning() const { return playing_.load(); }
  // The preview's play state (written by the audio thread while playing).
  io::swagger::server::model::Player_info playerInfo;
  std::atomic<int> binaural{0};

  // Audio source slots, called by the player's device thread.
  void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
  void releaseResources() override;
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

  // The player's face of the source (element id 0 or less: the source).
  juce::AudioSource* playbackAudioSource(std::int32_t elementId) override;
  void startPlayback(std::int32_t elementId, int binauralFlag) override;
  void releasePlayback(std::int32_t elementId) override;
  void setPlaybackPosition(std::int32_t elementId, float fraction) override;
  std::optional<io::swagger::server::model::Player_info> playbackInfo(std::int32_t elementId) const override;
  float playbackSampleRate(std::int32_t elementId) const override;
  void setPlaybackBinaural(int flag) override { binaural.store(flag); }

  // Sets the update callback to tell `changed` of every change.
  void reportChangesTo(change_callback changed) override;

  // Calls the update callback when one is set.
  void notify(source_change kind, std::int32_t elementId, std::int32_t mediaId);

  // Recomputes the loudness of every programme from its elements. Returns 0.
  int calcProgramsLoudness() override;
  void recalcMediaLoudness() override;
  void copyMeasuredLoudness(const service_source& from) override;
  // Adds the group (or element) to the first programme with gain 0 unless it
  // is there; notifies kind 6 when it was added and not `silent`. -1 without
  // a programme, else 0.
  int addGroupToFirstProgram(std::int32_t groupId, bool silent);
  // Removes the beds and objects (and, below, the groups) an ADM medium made.
  void removeElementsOfMedia(std::int32_t mediaId);
  void removeGroupsOfMedia(std::int32_t mediaId);
  // Adds, removes and re-weights the groups of a programme (id 0 the first);
  // notifies kind 6 when anything changed.
  void applyProgramGroupEdit(std::int32_t programId, const io::swagger::server::model::Group_edit& edit);

  std::string mp4boxPath = "MP4Box";  // the tool that dumps a video's boxes
  std::int32_t blockSize = 1024;
  LayoutId detectedLayout = layoutUnset;  // layout carried by earlier-codec material
  video_info video;
  juce::String folderAlias;  // folder of the first file, up to its last "/"; under metadataLock
  juce::String baseFolder;   // under metadataLock
  source_picture picture;
  update_callback updateCallback;

  mutable std::mutex sessionsLock;
  std::set<std::int32_t> sessions;

  mutable std::recursive_mutex mediaLock;
  std::vector<std::shared_ptr<enc_file>> files;                          // every file ever added
  std::vector<std::shared_ptr<enc_source_media_element>> mediaElements;  // in creation order
  std::int32_t lastMediaId = 0;

  mutable std::mutex elementLock;
  std::map<std::int32_t, std::shared_ptr<enc_source_element>> elements;  // beds and objects
  std::map<std::int32_t, std::shared_ptr<enc_source_element>> groups;    // groups and switch groups
  std::int32_t lastElementId = 0;                                        // one counter for elements and groups

  mutable std::mutex programLock;
  std::vector<io::swagger::server::model::Program_info> programs;  // never empty
  std::int32_t programCounter = 0;

  mutable std::recursive_mutex metadataLock;
  std::vector<io::swagger::server::model::Metadata_kv> metadata;

  juce::AudioTransportSource transport;  // plays the source itself

 private:
  // Stops the audio thread from entering the source and waits until it has
  // left it. The thread marks itself busy before it tests the flag.
  void haltAudio_();
  void growWorkBuffers_(std::size_t channels, std::size_t length);
  void routeBlock_(const juce::AudioSourceChannelInfo& info, int offset, int count);

  std::vector<std::shared_ptr<enc_source_media_element>> mediaElementsCopy() const;

  std::atomic<bool> playing_{false};
  std::atomic<bool> audioBusy_{false};
  std::atomic<std::uint64_t> readPosition_{0};
  std::int64_t playLength_ = 0;  // longest medium at the start
  source_play_plan plan_;
  std::vector<std::vector<float>> mixBuffers_, scratchBuffers_;
  std::vector<float*> mixPointers_, scratchPointers_;
  std::size_t workLength_ = 0;
  file_reader_cache playerReaders_;
  Vimo::MixEngine::ADM::ADM_FrameProcessor playerProcessor_;
  std::array<peak_hold_buffer, 16> peaks_;
  std::unique_ptr<vimoHeadphonesWrapper> headphones_;
  device_routing routing_;
  // The layout routing_ was built for; at first no layout at all, not even -1 (none), so the
  // first block builds it.
  static constexpr LayoutId kNothingRouted{-2};
  LayoutId routedLayout_ = kNothingRouted;
  std::int32_t routedDevice_ = -1;
  // The widest bed layout among the elements and its channel count; -1 and 0 without one.
  LayoutId widestBedLayout(std::int32_t& channels) const;
};

// Combines the loudness of the elements of programme `programIndex` into
// the programme's loudness: -1 for a programme without groups, else the
// number of elements that contributed without a step-power history.
int calc_program_lds(enc_source& source, std::size_t programIndex);

// Number of media elements holding a table of contents (file type 13).
std::int32_t countTocMedia(const enc_source& source);
