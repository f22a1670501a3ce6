#pragma once

#include "service/model/bed_settings.h"
#include "service/model/loudness_values.h"
#include "service/model/object_info.h"
#include "service/model/player_info.h"
#include "service/model/unused_models.h"
#include "service/sources/enc_source_media_element.h"
#include "service/sources/engines/lyrpan_wrapper.h"
#include "service/sources/engines/vimo_decoder_wrapper.h"
#include "service/sources/loudness_holder.h"
#include "service/sources/media/lds_meter.h"
#include "service/tables/speaker_layouts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

class enc_source;
class enc_source_media_element;

// Marks the audio thread as inside a playback while it lives; whoever
// stops the playback waits until the mark is gone.
class audio_busy_scope {
 public:
  explicit audio_busy_scope(std::atomic<bool>& busy) : busy_(busy) { busy_.store(true); }
  ~audio_busy_scope() { busy_.store(false); }
  audio_busy_scope(const audio_busy_scope&) = delete;
  audio_busy_scope& operator=(const audio_busy_scope&) = delete;

 private:
  std::atomic<bool>& busy_;
};

// What an element is (see enc_source_element): the numbers are the keys of
// objectKindNames, as the REST bodies and the state file carry them; one read
// from the state file is kept as it came (element_type{n}).
enum class element_type : std::int32_t {
  typeBed = 0,
  typeObject = 1,
  typeSwitchGroup = 2,
  typeGroup = 3,
};
// The number of an element type, as the tables of names key it.
constexpr std::int32_t elementTypeNumber(element_type type) { return static_cast<std::int32_t>(type); }

// The fields of an element (or group) that requests change, copied in one
// piece under the source's element lock: what encoding passes, loudness jobs
// and the preview read instead of the live element.
struct element_fields {
  std::int32_t id = 0;
  std::string name;
  element_type type = element_type::typeBed;
  std::int32_t enabled = 1;
  std::int32_t priority = 0;
  LayoutId bedLayout = layoutUnset;
  std::int32_t mediaId = -1;
  std::int32_t groupId = 0;
  file_type containerMediaType = fileTypeMonoWav;
  io::swagger::server::model::Object_info objectSettings;
  io::swagger::server::model::BedSettings bedSettings;
  std::set<std::int32_t> groupElements;
  std::int32_t selectedSwGroupElement = 0;
};

// The changes one request makes to an element or group; members left unset
// stay as they are.
struct element_edit {
  std::optional<element_type> type;
  std::optional<std::string> name;
  std::optional<std::int32_t> enabled;
  std::optional<std::int32_t> priority;
  std::optional<LayoutId> bedLayout;    // ids outside 0..46 change nothing
  std::optional<std::int32_t> mediaId;  // an id the source lacks changes nothing
  // New object settings: the element keeps its "ObjectIsStatic" and counts
  // the edit in "SetByUser".
  std::optional<io::swagger::server::model::Object_info> objectSettings;
  std::optional<io::swagger::server::model::BedSettings> bedSettings;
  bool resetObject = false;  // back to the initial object settings, after the rest
  // Groups only: the member list and the selected member.
  std::optional<std::vector<std::int32_t>> members;
  std::optional<std::int32_t> selected;
};

// One way a source uses its media: a bed (type 0) plays a multichannel medium
// in its bed layout, an object (1) is one channel placed by its object
// settings, a switch group (2) plays the one selected member, a group (3) all
// its members. Held by shared pointer by its source; also a playable audio
// source for the preview player.
//
// The fields that requests change are guarded by the source's element lock:
// the setters below take it, and readers on other threads take a copy with
// `fields` (or `enc_source::elementFields`).
class enc_source_element : public juce::AudioTransportSource, public loudness_holder {
 public:
  static constexpr element_type typeBed = element_type::typeBed;
  static constexpr element_type typeObject = element_type::typeObject;
  static constexpr element_type typeSwitchGroup = element_type::typeSwitchGroup;
  static constexpr element_type typeGroup = element_type::typeGroup;

  enc_source_element(std::int32_t id, enc_source* owner);
  ~enc_source_element() override;

  enc_source_element(const enc_source_element&) = delete;
  enc_source_element& operator=(const enc_source_element&) = delete;

  // Links the element to a media element of its source: 0, or -1 for an
  // unknown media id (nothing changes). A negative id unlinks.
  int setMediaId(std::int32_t mediaId);
  // The linked medium's state; 7 without one.
  std::int32_t getMediaState() const;
  // The linked medium's file type, channel count and length; 0 without one.
  file_type getMediaType() const;
  std::int32_t getMediaNrChannels() const;
  std::int64_t getMediaLength() const;
  // Channels of the bed layout; 0 without one.
  std::int32_t getNrChannels() const;

  // Layout ids outside 0..46 are ignored.
  void setBedLayout(LayoutId layoutId);
  void setBedSettings(const io::swagger::server::model::BedSettings& settings);
  // Keeps "ObjectIsStatic" and counts the edit in "SetByUser".
  void setObjectInfo(const io::swagger::server::model::Object_info& info);
  // Back to the default object settings; no notification.
  void resetObjectInfo();

  // A copy of the request-changed fields, taken under the source's element
  // lock; `fieldsLocked` for a caller that holds it already.
  element_fields fields() const;
  element_fields fieldsLocked() const;

  // The element's loudness; an element not yet measured itself takes the
  // values of its (non-ADM) medium first.
  io::swagger::server::model::LoudnessValues getLoudnessValues();
  // The meter a loudness pass of the element uses: the element's own for an
  // ADM medium (each object is measured on its own), else its medium's; null
  // without a medium.
  lds_meter* getLoudnessMeter();
  // Calls f with that meter under the lock its loudness pass feeds it under
  // (a pass runs on a job thread while requests read the figures); false,
  // without calling f, when there is no meter.
  template <typename F>
  bool withLoudnessMeter(F&& f) {
    std::mutex* lock = nullptr;
    lds_meter* meter = loudnessMeterAndLock(lock);
    if (meter == nullptr) return false;
    std::lock_guard<std::mutex> guard(*lock);
    f(*meter);
    return true;
  }
  // True without media; else the medium exists and is complete and ready.
  bool isMediaReady() const;

  // The element's (or group's) state-file object; its keys depend on the type.
  void saveState(juce::DynamicObject& target) const;
  // Reads such an object; absent keys take their defaults. Returns 0.
  int restoreState(const juce::var& object);

  // Block reads of an encoding pass or the source's preview.
  // `count` samples from `position` of the linked medium, one buffer per
  // channel of its layout, as floats: readFileSamples' result, -1 without a
  // medium.
  int getMediaSamples(int count, std::int64_t position, std::span<float* const> buffers, file_reader_cache& cache);
  // The current frame of an ADM medium (object index -1 for the bed): the
  // medium's readSamples, 0 without a medium.
  int readAdmSamples(int object, int count, std::span<float* const> buffers,
                     Vimo::MixEngine::ADM::ObjectFileFrameProcessor& processor);
  // Takes an ADM object block's position, spreads, snap and gain (in dB) into
  // `parameters`, with the LFE send at the floor: what an object read from an
  // ADM medium plays with unless the user set its parameters.
  static void takeAdmObjectBlock(const obj_object_params& block, io::swagger::server::model::Object_info& parameters);
  // Pans one object's samples into the channels of `layout` (the bed layout
  // when negative), scaled by "ObjGain" and `gain`, through panner `object` of
  // `panners` (created on demand), and sends them to the LFE channel at
  // "ObjLFE" unless that is -144 dB. 0, or -1 for a negative object index.
  int renderObjectToBed(int object, const float* samples, int count, std::span<float* const> outputs, LayoutId layout,
                        std::vector<std::unique_ptr<lyrpanWrapper>>& panners, float gain,
                        const io::swagger::server::model::Object_info& parameters);
  // Decodes earlier-codec data carried in the channels of layout `inputLayout`
  // into `outputCount` buffers of `outputLayout` (14 when 0 or less); unless
  // `keepDecoder`, the decoder is first rebuilt for this block length and the
  // element's rate. Returns 0.
  int decodeEmbeddedStream(LayoutId inputLayout, LayoutId outputLayout, int count, bool keepDecoder,
                           std::span<float* const> inputs, float* const* outputs, int outputCount,
                           vimoDecoderWrapper& decoder);

  // Preview of the element alone. Starting takes what the audio thread
  // reads of the medium (its layout, length, the buffers), so the device
  // thread takes no lock and allocates nothing; edits are heard from the next
  // start. Releasing returns once the audio thread is out of the element.
  void startPlayer();
  void setPlayPosition(float fraction);
  void releasePlayer();

  // Audio source slots. A block plays the medium's channels folded to stereo
  // (or mono) from the read position; at the end of the medium the element
  // falls silent and its play state ends.
  void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
  void releaseResources() override;
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  void setNextReadPosition(juce::int64 newPosition) override;
  juce::int64 getNextReadPosition() const override;
  juce::int64 getTotalLength() const override;
  bool isLooping() const override;

  juce::AudioTransportSource transport;       // plays the element itself
  std::atomic<std::int64_t> readPosition{0};  // next sample of the medium to play
  enc_source* const owner;
  std::string name;
  std::int32_t id;
  std::int32_t priority = 0;
  element_type type = typeBed;
  std::int32_t enabled = 1;
  std::string label;         // from the ADM audio object; not saved
  std::int32_t groupId = 0;  // the group the element belongs to, 0 none
  io::swagger::server::model::Object_info objectSettings;
  io::swagger::server::model::Object_info defaultObjectSettings;
  file_type containerMediaType = fileTypeMonoWav;  // of the medium the element was extracted from, 0 user-made
  float sampleRate = 48000.0f;
  io::swagger::server::model::BedSettings bedSettings;
  std::map<std::int32_t, std::int32_t> labelIndex;  // channel label -> index in the bed layout
  std::vector<std::int32_t> layoutLabels;           // channel label of each index of the bed layout
  std::int32_t channelIndex = -1;                   // an ADM object's channel in its medium
  LayoutId bedLayout = layoutUnset;
  std::set<std::int32_t> groupElements;                          // members of a group element
  std::int32_t selectedSwGroupElement = 0;                       // the member a switch group plays
  io::swagger::server::model::Interactivity_info interactivity;  // of a group, from the ADM file; not saved
  lds_meter loudnessMeter;                                       // used for the objects of an ADM medium
  std::mutex loudnessMeterLock;                                  // held while loudnessMeter is fed or read
  std::int32_t mediaId = -1;
  io::swagger::server::model::Player_info playerInfo;
  std::map<std::int32_t, std::int64_t> channelPositions;
  // Panner per object index of the element, kept for the element's life.
  std::vector<std::unique_ptr<lyrpanWrapper>> panners;

 private:
  std::shared_ptr<enc_source_media_element> linkedMedia() const;
  // The meter of getLoudnessMeter and the lock that guards it.
  lds_meter* loudnessMeterAndLock(std::mutex*& lock);
  // Stops the audio thread from entering the element's playback and waits
  // until it has left it.
  void haltAudio_();
  std::atomic<bool> playing_{false};
  std::atomic<bool> audioBusy_{false};
  // What the playback reads, taken when it starts.
  std::shared_ptr<enc_source_media_element> playMedia_;
  LayoutId playLayout_ = layoutUnset;
  std::int32_t playChannels_ = 1;
  std::int32_t playObject_ = -1;
  std::int64_t playLength_ = 0;
  bool playAdm_ = false;
  std::vector<std::vector<float>> playBuffers_;
  std::vector<float*> playPointers_;
  file_reader_cache playReaders_;
  Vimo::MixEngine::ADM::ADM_FrameProcessor playProcessor_;
  // The source's element lock (nothing to lock for an element without a source).
  std::unique_lock<std::mutex> lockFields() const;
  friend class enc_source;
  // Integer copies of the channels an embedded-stream decode works on.
  std::vector<std::vector<std::int32_t>> decodeInputs_, decodeOutputs_;
  // Fills the label maps of a layout id in 0..46.
  void applyBedLayout(LayoutId layoutId);
  void notifyChanged();
};
