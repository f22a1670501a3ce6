#pragma once

#include "service/core/config_group.h"
#include "service/core/enc_config.h"
#include "service/core/enc_file.h"
#include "service/core/service_session.h"
#include "service/core/service_vocabulary.h"
#include "service/core/session_codes.h"
#include "service/model/loudness_values.h"
#include "service/model/metadata_kv.h"
#include "service/model/output_settings.h"
#include "service/session/low_pass_chain.h"
#include "service/session/obj_wav_exporter.h"
#include "service/session/peak_limiter.h"
#include "service/session/session_loudness.h"
#include "service/session/session_outputs.h"
#include "service/session/session_plan.h"
#include "service/sources/enc_source.h"
#include "service/sources/engines/lyrpan_wrapper.h"
#include "service/sources/engines/v3denc_wrapper.h"
#include "service/sources/engines/vimo_codec_wrapper.h"
#include "service/sources/engines/vimo_decoder_wrapper.h"
#include "service/sources/media/lds_meter.h"
#include "service/tables/loudness_standards.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class vse_server;

// One request to encode one source (or one album track) with a stand-alone
// config or with configs of one config group: identity and links, album track
// layout, status with error code and warning bits, measured loudness and bit
// rates, output names and the plain working values of an encode. Held by
// shared pointer in the server's session map; refers to its source, config,
// group and album by id and looks them up through the server, which outlives
// every session.
class enc_session : public service_session {
 public:
  // Channels a session frame carries, and slots of the per-channel-id tables.
  static constexpr int maxChannels = session_plan::maxChannels;
  static constexpr int maxChannelIds = 45;

  // A session with every default; used when sessions are restored.
  explicit enc_session(vse_server* server);
  // A session created for a request.
  enc_session(std::int32_t sessionId, std::int64_t userId, vse_server* server);

  enc_session(const enc_session&) = delete;
  enc_session& operator=(const enc_session&) = delete;

  // Links to the service state; each returns a code of enc_session_error.
  // A missing current or new object gives its code and keeps the stored id.
  [[nodiscard]] int setConfigGroupId(std::int32_t id);  // 2 when a group is missing
  [[nodiscard]] int setConfigId(std::int32_t id);       // 2 when a config is missing
  [[nodiscard]] int setAlbumId(std::int32_t id);        // 20 when an album is missing
  // Leaves the current source's sessions and joins the new source's (which
  // reports the change); 3 when a source is missing.
  [[nodiscard]] int setSourceId(std::int32_t id);
  // Copies the settings and remembers them as the owner's last used ones.
  int setOutputSettings(const io::swagger::server::model::Output_settings& settings);
  // Registers a non-empty name with the server's batches, with the folder
  // of the source's first file as the batch folder; an empty name changes nothing.
  int setBatchName(const std::string& name);

  // The alias of the folder holding the source's first file; "" when there
  // is no such source, file or alias.
  std::string getSourceFolderAlias() const;

  // Everything a status answer shows, read under mLock.
  session_status status() const override;

  // True when the source exists and all its media are ready.
  bool isSourceReady() const;

  // Appends an output file: the entry becomes the owner's and is marked as
  // a session output. Returns 0.
  int addFile(std::shared_ptr<enc_file> file);
  int addFile(enc_file file);
  // True when an output file has exactly this path.
  bool hasFile(const std::string& path) const;
  // The path itself when no output file has it, else the first free of
  // base-2 .. base-999 followed by the extension (base-999 when all are taken).
  std::string makeUniqueFileName(const std::string& path) const;

  // Sets the 45 linear base gains from three levels in dB: A for channels
  // 0..7, B for 9..16, C for 17; a level of -144 or below mutes, every other
  // channel keeps 1.0.
  void setOutputGains(float levelA, float levelB, float levelC);

  // Adds the session's entry keys to `entry`. A session without a positive
  // id, source, or config/config group adds nothing (and so is not stored).
  void toJson(juce::DynamicObject& entry) const;
  // Restores the session from one entry; ids are set without linking.
  // Queued and paused sessions come back idle, encoding ones stopped.
  // Output files that no longer open are dropped. 0 when at least one
  // output file is still there, else -1.
  [[nodiscard]] int fromJson(const juce::var& entry);
  void saveState(juce::DynamicObject& entry) const override { toJson(entry); }

  // "v2.3.0  built <date> - <time> Intel": informational, never read back.
  static std::string versionText();

  // ---- the encode (frame loop, input stage, loudness) ----

  // One frame: read and mix, input stage, encoder or exporter, metering,
  // advance; an album in one file hands the encoder frames joined across
  // its tracks (joinAndEncode). 0 go on; -1 ended (finishing step run) or
  // failed (error set); 7 the encoder cannot be opened; 20 or 3 an album
  // cannot move on.
  int processElementsFrame(enc_source& source, bool silence);
  // Sizes the three channel blocks for `frameSize` samples; only grows. 0.
  int allocChannelBuffers(std::int32_t frameSize);
  // Stops the main and the mono WAV exporter when present: false when a
  // file of theirs could not be completed.
  bool stopExporters();
  // The outputs of a failed encode deleted (mOutputs.dropUnfinished).
  void dropUnfinishedOutputs() { mOutputs.dropUnfinished(); }
  // How many of mFiles belong to album tracks whose own files were
  // completed before the current track began; they outlive a failure of a
  // later track.
  std::size_t mFinishedFiles = 0;
  // The file status a state-file entry gives an output its encode has begun
  // and not completed (the status of a file being written); the restore
  // removes such a file instead of listing it.
  static constexpr std::int32_t kUnfinishedOutput = enc_file::statusUploading;
  // Gives back what only a running encode needs (frame blocks, readers,
  // meters of its tracks, exporters, engines, panners, join buffers) once
  // the session has ended or is deleted: a session kept for its answers
  // holds its figures and output list only. A later start sets all of it
  // up again.
  void releaseWorkingState();
  // The status an ending encode is saved with while clients still see it
  // encoding, as the state file's number (-1 when none): the state file says
  // the end before any client sees it.
  std::atomic<std::int32_t> mEndingStatus{-1};
  // Rendered stereo of the 3D encoder adapter into the main WAV exporter
  // (24-bit values in 32-bit words): the exporter's result, 0 when unused.
  // Written samples at full scale count as clips (mInput.clipCount, warning
  // 8192); a render that is the session's only output is its output meter's.
  int headphoneFeed(const std::int32_t* const* channels, std::uint64_t samples, std::int32_t channelCount);

  // Reads and mixes one frame of the first programme into the mix set in
  // the bed layout: 0, -1 failed (error set where known), or the number of
  // selected elements without media.
  int getSamples(enc_source& source);
  // The bed layout of an encode; fills mSetup.bedChannelMap and may set warning 1.
  LayoutId chooseBedLayout(LayoutId sourceLayout, backs_mode backsMode, encoder_type encoderType,
                           top_mid_dmix_mode topRouting, std::int32_t objectCount, LayoutId embeddedLayout);

  // Loudness gain, low-pass and pair limiter over the frame in place. An
  // album joined into one file takes the gain on each track's own frames
  // and the low-pass and limiter on the frames the encoder takes, so that
  // their filters run on through a join as through the tracks.
  enum class input_stage { all, gain, dynamics };
  int applyInputStage(enc_source& source, const std::array<float*, maxChannels>& channels,
                      input_stage part = input_stage::all);
  // The word length of the samples the Zu encoder is handed, where it is
  // known to be 16 bits: every file of the bed's medium (WAV, FLAC or an ADM
  // file) holds integer samples of at most 16 bits at the session's rate,
  // the source has no element but that bed, and nothing scales the samples
  // on their way (a loudness gain, the limiter, custom downmix gains, the
  // split of an ADM bed's top pair); 0 otherwise.
  int zuMaterialBitDepth(enc_source& source);
  int limitPairWithTop(std::int32_t base, std::int32_t height, std::int32_t slot,
                       const std::array<float*, maxChannels>& channels, std::int32_t count, float& topReductionDb);
  int limitPair(std::int32_t base, std::int32_t height, std::int32_t slot, LayoutId layout,
                const std::array<float*, maxChannels>& channels, std::int32_t count);
  void updateChannelGainDb(LayoutId layout);
  // The carrier downmix of the limited channels into the output rows.
  void mixLimitedDownmix(const std::array<float*, maxChannels>& inputs, const std::array<float*, maxChannels>& rows);

  // The input loudness pass and the adjustment gain (mLoudness), for callers
  // that drive the encode step by step.
  int startInputLoudness(enc_source& source) { return mLoudness.startInputLoudness(source); }
  int calcPreEncInpLoudness(enc_source& source) { return mLoudness.calcPreEncInpLoudness(source); }
  int calcLoudnessAdjGain(const std::optional<io::swagger::server::model::LoudnessValues>& values, bool accumulate) {
    return mLoudness.calcAdjGain(values, accumulate);
  }

  // ---- set-up, naming, outputs ----

  void unlink() override;

  // The set-up (mSetup) chooses what the encode does; these hand on to it.
  int prepare() override { return mSetup.prepare(); }
  int prepareFromConfigGroup() { return mSetup.prepareFromConfigGroup(); }
  bool updateDownmixGains(const std::shared_ptr<configGroup>& group, enc_source& source) {
    return mSetup.updateDownmixGains(group, source);
  }
  int setupCodecEncode(const std::shared_ptr<enc_config>& config, const std::shared_ptr<configGroup>& group) {
    return mSetup.setupCodecEncode(config, group);
  }
  std::int32_t frameSizeForConfig(const std::shared_ptr<enc_config>& config) {
    return mSetup.frameSizeForConfig(config);
  }
  LayoutId setupBedLayout(enc_source& source, const io::swagger::server::model::Conf_group_settings& group,
                          bool zuRules) {
    return mSetup.setupBedLayout(source, group, zuRules);
  }
  int setupSampleRange(enc_source& source, bool codecRules) { return mSetup.setupSampleRange(source, codecRules); }

  int cleanOutputs() override { return mOutputs.clean(); }
  int checkOutputs() override { return mOutputs.check(); }

  // The output folder and whether a custom or source-relative one replaced
  // the default. Components cannot leave the allowed folders.
  std::pair<std::string, bool> makeOutputFolder(const std::shared_ptr<enc_source>& source,
                                                const std::shared_ptr<configGroup>& group, const std::string& timeText,
                                                std::int32_t trackIndex) {
    return mOutputs.makeFolder(source, group, timeText, trackIndex);
  }
  // Builds mOutputs.outBaseName: 0, or -1 when the session's group has no config.
  int makeOutputName(std::int32_t configId, const std::string& timeText, std::int32_t trackIndex) {
    return mOutputs.makeBaseName(configId, timeText, trackIndex);
  }

  // Sets mEncoderType under mLock: the encoding thread saves every
  // session's state while the next one is being set up.
  void setEncoderType(encoder_type type);

  // ---- finishing ----
  int runPostActions(enc_source& source, bool run, std::int32_t outputIndex) {
    return mOutputs.runPostActions(source, run, outputIndex);
  }
  // A post-encode tool failed: warning 4096, and `reason` (the tool's name
  // and the first line of its error) printed and kept for the status answer
  // and the session log.
  void postToolFailed(const std::string& reason);
  // The texts of the warning bits for a status answer, the text of warning
  // 4096 followed by what the failed tools said. The caller holds mLock.
  std::vector<std::string> warningTexts() const;
  // The text of the session's error code for a status answer, followed by
  // its reason when it has one ("Read error: samples 20480 to 24575 of
  // song.flac cannot be read"); empty for a code without a text. The caller
  // holds mLock.
  std::string errorText() const;
  // Error 11 (a read of the source failed) with what it could not read.
  void readFailed(const std::string& reason);
  // Sets mErrorReason under mLock.
  void setErrorReason(const std::string& reason);
  void writeSessionLog() { mOutputs.writeSessionLog(); }

  // How the set-up makes its engine adapters (tests give stand-ins).
  std::function<std::unique_ptr<vimoCodecWrapper>()> makeCodecEncoder = [] {
    return std::make_unique<vimoCodecWrapper>();
  };
  std::function<std::unique_ptr<v3dencWrapper>()> makeV3dEncoder = [] { return std::make_unique<v3dencWrapper>(); };

 private:
  // The phase objects read the session's links and settings.
  friend class session_loudness;
  friend class session_outputs;
  friend class session_plan;

  // The folder of the source's first file; none without a source or file.
  std::optional<std::string> sourceFolder() const;
  // The registered source with this id, or none.
  std::shared_ptr<enc_source> findSource(std::int32_t id) const;
  // Leaves the object `linkedId` names and joins the one `id` names; an id
  // of 0 or below joins nothing. `missing` when the current or the new object
  // is not there (the stored id stays).
  template <class Lookup, class Leave, class Join>
  int relink(std::int32_t& linkedId, std::int32_t id, int missing, Lookup lookup, Leave leave, Join join);
  // A config's or group's record of the sessions using it.
  template <class Object>
  void leaveConfig(Object& object);
  template <class Object>
  void joinConfig(Object& object);

 public:
  // ---- identity, request and links (id, owner, album and source in the base) ----
  std::int32_t mAddedNr = 0;
  // Taken by readers that copy the status for an answer and by the set-up
  // while it changes layouts and channel maps.
  mutable std::mutex mLock;
  std::int64_t mSubSessionStart = 0;
  std::string mSubTimestamp;
  std::int32_t mSubSessionIndex = -1;
  std::int32_t mParentSessionId = -1;
  std::set<std::int32_t> mGroupConfigIds;
  std::vector<std::int32_t> mSetupConfigIds;
  std::vector<std::string> mOutputNamesUsed;
  std::map<std::int32_t, float> mGroupConfigBitrates;
  std::map<std::int32_t, float> mGroupConfigPeakBitrates;
  std::map<std::int32_t, float> mGroupConfigAvgBitrates;
  std::map<std::int32_t, std::vector<std::string>> mAbrFiles;  // by output index
  std::map<std::int32_t, std::vector<std::string>> mTagFiles;  // by output index
  std::map<std::int32_t, std::string> mOutputFolders;          // by output index
  std::map<std::int32_t, std::string> mOutBaseNames;           // by output index

  // ---- album track ----
  std::int32_t mAlbumTrackNr = 0;
  std::int32_t mAlbumTrackCount = 0;
  std::int32_t mAlbumOutToSameFile = 0;
  std::int32_t mAlbumGapless = 0;
  std::int32_t mAlbumOneSource = 0;
  std::int64_t mAlbumTotalSamples = 0;
  // The Zu encoder's declared word length (zuMaterialBitDepth), set at the
  // first frame.
  int mZuMaterialBitDepth = 0;
  std::vector<std::int64_t> mTrackLengths;
  std::vector<std::int64_t> mTrackStarts;
  std::vector<std::int64_t> mTrackSilences;
  std::set<std::int32_t> mTracksCut;
  std::set<std::int32_t> mTracksStartBeyondEnd;
  std::vector<std::int32_t> mAlbumTrackSourceIds;
  std::int64_t mOutputSamples = 0;

  // ---- batch and output settings ----
  std::string mBatchName;
  io::swagger::server::model::Output_settings mOutputSettings;

  // ---- status and results ----
  // Where an encode stands within its status (mEncodingSubState, the status
  // detail of the answers).
  enum sub_state : std::int32_t {
    subStateNotBegun = 0,
    subStateInputLoudness = 1,  // the input loudness is waited for or measured
    subStateReady = 2,          // ready to encode, or encoding
    subStateLastFrameRead = 3,  // the last input frame has been read
    subStateEnded = 4,
  };
  // Sub-state, progress and warnings are written by the encoding thread while
  // status answers read them: atomics, so that neither side waits.
  std::atomic<std::int32_t> mEncodingSubState{subStateNotBegun};
  std::atomic<float> mProgress{0.0f};
  std::int32_t mSpeed = 0;
  // The session's own frame figures, for its speed (reset by a preparation).
  std::uint64_t mProcessingUs = 0;
  std::uint64_t mProcessedSamples = 0;
  encoder_type mEncoderType = encTypeVimoCodec;
  backs_mode mBacksMode = backsModeKeepAll;
  std::int64_t mStartTime = 0;  // 100-ns ticks since 1970-01-01 UTC
  std::int64_t mDoneTime = 0;
  std::int32_t mEncodingTimeMs = 0;
  float mZuBitrate = 0.0f;
  std::int64_t mSamplesDone = 0;
  float mDurationSec = 0.0f;
  std::int32_t mCalcSegmentMs = 0;
  std::atomic<std::uint64_t> mWarnings{0};  // enc_session_warning bits
  // What the post-encode tools that failed said ("flac: ERROR: ..."), the
  // detail of warning 4096; at most kMaxToolFailures. Guarded by mLock.
  std::vector<std::string> mToolFailures;
  static constexpr std::size_t kMaxToolFailures = 8;
  // What the session's error code alone does not say: what a failed read
  // could not read (which file, which samples), why its medium was refused,
  // the key and value of a config that gave no output.
  // Empty when there is nothing more to say; cleared with the error at a
  // start. Guarded by mLock.
  std::string mErrorReason;

  vse_server* mServer;

  // The working values of an encode, one struct per phase they belong to,
  // so that every use names its phase (mSetup.sampleRate, mFrames.sampleStart).
  // A default-made struct holds a fresh session's values.
  template <class T, std::size_t N>
  static constexpr std::array<T, N> filledArray(T value) {
    std::array<T, N> values{};
    values.fill(value);
    return values;
  }

  // ---- frame loop: the range encoded and the position in it ----
  struct frame_phase {
    std::int32_t engineResult = 0;
    std::int64_t sampleStart = 0;
    std::int64_t totalSamples = 0;
    std::int64_t trailingSilence = 0;
    std::int32_t prerollSamples = 0;
    std::int32_t trimLastBlock = 0;
    std::int32_t prerollFrames = 0;
    float postrollSilenceSec = 0.0f;
    std::int32_t postrollSamples = 0;
  };
  frame_phase mFrames;

  // ---- input stage: gains, low-pass, limiter and levels ----
  struct input_phase {
    std::uint8_t customDownmixGains = 0;
    std::array<float, maxChannels> channelGainDb{};
    std::int32_t lowPassCode = 0;
    std::int32_t limiterOn = 0;
    std::array<std::int32_t, maxChannelIds> limiterClips{};
    std::array<float, maxChannelIds> appliedGains = filledArray<float, maxChannelIds>(1.0f);
    std::array<float, maxChannelIds> channelGains = filledArray<float, maxChannelIds>(1.0f);
    std::int32_t clipCount = 0;
    std::array<float, maxChannelIds> maxInputLevels{};
    std::array<float, maxChannelIds> maxLevels{};
  };
  input_phase mInput;

  // ---- set-up: config, rate, frames, layouts and channel maps ----
  session_plan mSetup{*this};

  // ---- loudness: measurement, normalisation and its logs ----
  using enum session_loudness::albumLoudnessEntry;
  session_loudness mLoudness{*this};

  // ---- outputs: names, folders, raw stream and tags ----
  session_outputs mOutputs{*this};

  // ---- working state of an encode ----
  // Mix, read and output sets: 31 channels of the frame size each.
  std::vector<float> mChannelBuffers[3];
  std::array<float*, maxChannels> mMixSet{};
  std::array<float*, maxChannels> mReadSet{};
  std::array<float*, maxChannels> mOutSet{};
  std::int32_t mFrameCapacity = 0;  // samples per channel the blocks hold
  // Ear samples the headphone render wrote, and whether a write of them
  // failed (the render delivers inside the engine's frame call).
  std::int64_t mHeadphoneSamples = 0;
  bool mHeadphoneWriteFailed = false;
  // Samples of the headphone WAV at full scale (the render clipped there);
  // the detail of warning 8192, also counted in mInput.clipCount.
  std::atomic<std::int64_t> mHeadphoneClips{0};
  lds_meter mMeterIn;
  lds_meter mMeterOut;
  std::vector<std::unique_ptr<lds_meter>> mTrackMeters;
  low_pass_bank mLowPassChains;
  std::array<peak_limiter, maxChannels> mPeakLimiters;
  std::unique_ptr<ObjWavExporter> mWavExporter;
  std::unique_ptr<ObjWavExporter> mMonoWavExporter;
  Vimo::MixEngine::ADM::ADM_FrameProcessor mAdmFrames;
  file_reader_cache mReaderSet;
  // The session's loudness standard: the default record until a set-up names one.
  std::optional<LoudnessStandardDef> mLoudnessStandard = LoudnessStandardDef();
  std::int32_t mLoudnessStandardId = -1;
  std::unique_ptr<v3dencWrapper> mV3dEncoder;
  std::unique_ptr<vimoCodecWrapper> mCodecEncoder;
  std::unique_ptr<vimoDecoderWrapper> mDecoder;
  // The panners of the source being read (an album track's source), made
  // anew for the next one, whose objects would otherwise start ramped from
  // the places the previous track's objects ended at.
  std::int32_t mPannerSource = -1;
  // Panner lists: kAdmPanners holds one per object index of ADM media; each
  // object element of file media (whose objects all have index 0) has a list
  // of its own under its id, or every block would ramp one object's gains
  // from another's place.
  static constexpr std::int32_t kAdmPanners = -1;
  std::map<std::int32_t, std::vector<std::unique_ptr<lyrpanWrapper>>> mPanners;
  std::vector<std::vector<std::int32_t>> mZuInput;  // 24-bit frames for the 3D encoder
  // An album in one file is its tracks and their silences back to back:
  // each track's last frame hands on only its own samples, and the frames
  // the encoder or exporter takes are joined from them. The join holds up
  // to two frames per channel; mJoinFilled samples of it wait for the next
  // frame, and mJoinEncoded samples went on to the encoder.
  std::vector<float> mJoinBuffer;
  std::int32_t mJoinFilled = 0;
  std::int64_t mJoinEncoded = 0;
  // Where in the joined output a track begins whose first samples wait in
  // the join: the output meter measures each track's samples only, so it
  // starts afresh there (reserved for every track: no allocation per frame).
  std::vector<std::int64_t> mOutputMeterStarts;
  std::vector<float> mMeterPart;  // one track's part of such a frame, per channel
  std::vector<const std::int32_t*> mZuInputPointers;
  std::int32_t mMissingMediaReads = 0;
  std::int32_t mDirtyChannels = 0;  // read and mix channels an earlier frame may have written
  // The source's loudness element, looked up once per set-up and source.
  std::shared_ptr<enc_source_element> mLoudnessElement;
  std::int32_t mLoudnessElementSource = -1;
  std::vector<std::pair<std::int32_t, float>> mProgramEntries;  // (element or group id, gain dB) of a frame

 private:
  // One element read of getSamples: 0, or -1.
  int readElement(enc_source& source, enc_source_element& element, float gain, file_type mediaType);
  std::shared_ptr<enc_source_element> loudnessElementOf(enc_source& source);
  // Records a frame's failure for the pollers: -1.
  int frameFailed(std::int32_t error);
  // The reason of the engine refusal that failed this frame, when the engine
  // gave one, becomes the session's error reason (unless it has one).
  void keepEngineRefusal();
  // Where a frame given to the encoder lies: whether it is the encoder's
  // first and the output's last, a pre-roll or partial last frame, and the
  // end of the frame and of its output (for the exporters' last frame).
  struct encoder_frame {
    bool first = false;
    bool last = false;
    bool silence = false;
    bool partialLast = false;
    std::int64_t end = 0;
    std::int64_t total = 0;
  };
  // Step 7 and the metering of processElementsFrame on one frame of the
  // input channels: 0 go on, -1 failed (error set), 7 no encoder.
  int encodeFrame(const std::array<float*, maxChannels>& inputs, const encoder_frame& frame);
  // Whether the frames go into one album file, joined across the tracks.
  bool joinsAlbumTracks() const;
  // Hands the frame's first `samples` samples to the join and encodes the
  // frames it completes (at the album's end, the rest padded): 0 or the
  // result of the failed encode.
  int joinAndEncode(enc_source& source, const std::array<float*, maxChannels>& inputs, std::int32_t samples, bool last);
  // Samples of a frame of `count` ending at `end` that lie before `total`.
  static std::int32_t exportLength(std::int64_t end, std::int64_t total, std::int32_t count);
  // Whether the session's only outputs are headphone renders.
  bool rendersOnly() const;
  // Advances to the next album track of a continuous output.
  int nextAlbumTrack();
  // Raises mInput.maxLevels by the peaks of a frame's first `count` channels
  // (under mLock: status answers read them).
  void raiseMaxLevels(const std::array<float*, maxChannels>& channels, std::int32_t count, std::int32_t samples);
  // The channels of the output loudness measurement and their levels, for
  // the frame of `count` samples that ends at `frame.end`; a joined frame
  // that crosses a track's start is measured in parts, the meter started
  // afresh for the new track.
  void measureOutput(const std::array<float*, maxChannels>& channels, std::int32_t count, const encoder_frame& frame);
  // Starts the output meter for a new track (or the output): at once, or,
  // while the last track's tail waits in the join, where the new track's
  // first sample will be encoded.
  void restartOutputMeter();
  // The output loudness of `channelCount` channels of one block: the whole
  // measurement when `loudness` is set, else the true peak alone. `first`
  // marks the output's first block; `position` is the block's sample in
  // the output loudness log.
  void meterOutput(const float* const* channels, int channelCount, std::int32_t count, bool first, bool loudness,
                   std::int64_t position);
};

// Frame size of a video frame rate (truncated): 23/24/48/72 give 1000, 25
// gives 960, 29/30/60 give 800, every other rate 1024.
std::int32_t frameSizeForFrameRate(double frameRate);

// Marks loudness values as not measured: the four levels -145, range,
// validity marks and progress 0.
inline void markLoudnessNotMeasured(io::swagger::server::model::LoudnessValues& values) {
  using io::swagger::server::model::LoudnessValues;
  values.setLoudnessIntegrated(LoudnessValues::kNotMeasured);
  values.setLoudnessTruePeak(LoudnessValues::kNotMeasured);
  values.setLoudnessMaxMomentary(LoudnessValues::kNotMeasured);
  values.setLoudnessMaxShortTerm(LoudnessValues::kNotMeasured);
  values.setLoudnessRange(0.0);
  values.setLoudnessValid(0);
  values.setLoudnessTPValid(0);
  values.setLoudnessProgress(0.0);
}

// "EncQuality" is read once (Enc_zu_settings::quality) and that reading has
// two uses, which read a text that names no quality differently: the bit-rate
// estimate takes it as the lowest quality, the output's quality selection as
// the selection that codes at the estimated bit rate.

// The Zu bit-rate estimate in kbit/s of a coding mode and quality (Custom:
// the lowest) for a layout of `channels` (one of them the LFE when
// `hasLfe`): raised to the next step of the bit-rate ladder, or kept above it.
float zuBitRateEstimate(zu_mode mode, enc_quality quality, float sampleRate, int channels, bool hasLfe);
// The same of an "EncQuality" text.
inline float zuBitRateEstimate(zu_mode mode, std::string_view quality, float sampleRate, int channels, bool hasLfe) {
  return zuBitRateEstimate(mode, encQualityOf(quality), sampleRate, channels, hasLfe);
}

// The enc_session behind a session the service handed out; none for none.
inline std::shared_ptr<enc_session> asEncSession(const std::shared_ptr<service_session>& session) {
  return std::dynamic_pointer_cast<enc_session>(session);
}
