#pragma once
// The 3D encoder adapter: the service's road into the engine's 3D encoder,
// the Zu MP4 writer and aligner, and the VimoCodec format detector, all
// reached through the component registry. It turns the session's settings
// into a production-metadata document with one programme, one bed and one
// encode per output, feeds the encoder one frame at a time and writes each
// encoded stream to its own MP4 file.
//
// Without its tables the adapter is unusable (status -1) and every work
// operation answers VIMO_RC_INVALID_ARGUMENT instead of touching the engine.

#include "comp/vpm/block.h"
#include "comp/vpm/config.h"
#include "comp/zu/mp4/api.h"
#include "service/core/worker_budget.h"
#include "service/sources/engines/v3denc_format_detector.h"
#include "service/sources/engines/v3denc_headphone_render.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"
#include "v3denc/encoder/encoder_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class v3dencWrapper {
 public:
  using EncoderTable = vimo_v3denc_v1_api_Encoder_t;
  using WriterTable = vimo_zu_mp4_v1_api_Writer_t;
  using AlignerTable = vimo_zu_mp4_v1_api_Aligner_t;
  using DetectorTable = v3dencFormatDetector::DetectorTable;

  // The engine tables the adapter uses; a null one counts as not registered.
  struct Tables {
    const EncoderTable* encoder = nullptr;
    const WriterTable* writer = nullptr;
    const AlignerTable* aligner = nullptr;
    const DetectorTable* detector = nullptr;
  };

  // What an output is: a Zu stream in one of the four coding modes (in the
  // numbers of zu_mode), or the headphone render, an output of its own that
  // carries no Zu coding and no quality.
  enum class output_kind : int32_t {
    kindLossless = 0,
    kindTransparent = 1,
    kindLossy = 2,
    kindVimoCodec = 3,
    kindHeadphones = 4,
  };
  using enum output_kind;
  // The number of a kind, as the log prints it.
  static constexpr int32_t kindNumber(output_kind kind) { return static_cast<int32_t>(kind); }
  // Whether an output is a Zu stream, one the engine codes in a waveform coding.
  static constexpr bool isZuKind(output_kind kind) { return kind >= kindLossless && kind <= kindVimoCodec; }

  // The kind of a Zu output in a coding mode: where the service's coding
  // mode becomes the adapter's. A mode outside its enum gives kindLossless.
  static output_kind outputKind(zu_mode mode);
  // The engine's quality level of the service's quality (Custom codes at the
  // output's target bit rate) and its waveform coding type of a Zu kind:
  // where the values cross into the engine's types. A quality outside its
  // enum is Low, a kind outside the four Zu kinds (the headphone render among
  // them) lossless.
  static vimo_vpm_v1_ZuV1QualityLevel_t engineQuality(enc_quality quality);
  static vimo_vpm_v1_ZuV1WaveformCodingType_t engineCoding(output_kind kind);

  // The earlier-codec carrier of an output that carries VimoCodec in its
  // bed: whether the carrier coding tool codes the input layout, and the
  // layout of the carrier.
  struct VimoCodecCarrier {
    bool coding;
    LayoutId carrier;
  };
  static VimoCodecCarrier vimoCodecCarrier(LayoutId input, float sampleRate);

  // One requested output stream.
  struct Output {
    int32_t group = 0;
    output_kind kind = kindLossless;
    float targetBitRate = 0;  // bits per second
    uint32_t bitRate = 0;     // written by the adapter
    uint32_t peakBitRate = 0;
    uint64_t bytes = 0;  // encoded bytes so far
    float sampleRate = 48000.0F;
    int32_t blockSize = 1024;
    std::string mp4Path;
    std::string secondPath;  // the fragmented output's stem
    enc_quality quality = encQualityLow;
    std::vector<std::string> trackPaths;
    // A raw Zu stream output (".v3ds"): every blob of the encode is appended
    // to this file as it comes; empty for none.
    std::string rawStreamPath;
  };

  // Looks the tables up in the registry.
  v3dencWrapper();
  // Uses the given tables.
  explicit v3dencWrapper(const Tables& tables);
  ~v3dencWrapper();
  v3dencWrapper(const v3dencWrapper&) = delete;
  v3dencWrapper& operator=(const v3dencWrapper&) = delete;

  // 0 usable; -1 a table is missing; -2 no encoder instance could be built.
  int32_t status() const { return status_; }

  // Everything an encode decides before the encoder is configured, in one
  // record: a default-made one holds a fresh adapter's values.
  struct Settings {
    float sampleRate = 48000.0F;
    int32_t frameSize = 2048;
    int32_t frameCount = 240;
    // The source's length in samples (0: unknown), and the lengths of the
    // tracks of an album written as a file per track (empty: one file).
    int64_t sourceLength = 0;
    std::vector<uint64_t> trackLengths;
    LayoutId inputLayout = layoutVimo11_1;
    // The layout a detected earlier-codec stream of the source carries
    // (layoutUnset: none).
    LayoutId originalLayout = layoutUnset;
    // Gains by input channel in dB; empty leaves them as they are.
    std::vector<float> channelGainsDb;
    bool upmixOff = true;
    float upmixStrength = 0;
    int32_t upmixPreset = 0;
    bool exportMode = true;
    std::string applicationName = "Vimo Encoder Service";
    std::string applicationVersion = "0";
    // The service's own version in the tool text (else 0.0.0).
    bool serviceVersion = false;
    // The service's loudness-standard id.
    int32_t loudnessStandard = 0;
    bool writeMp4 = true;
    bool binauralOff = true;
    // The source's rate kept in the MP4 files of outputs coded at another
    // (0: each file at its output's rate).
    int32_t originalSampleRate = 0;
    // The headphone render's room; none keeps the render's own.
    std::optional<v3dencHeadphoneRender::HeadphoneRoom> headphoneRoom;
    std::vector<Output> outputs;
    // The streaming segment time asked for; setUp aligns it to the blocks of
    // every output (Report::segmentMs).
    int32_t segmentTargetMs = 0;
  };
  // Takes every setting of an encode at once (before configure), and where
  // the headphone render delivers its audio; its code is the status.
  struct Report;
  const Report& setUp(const Settings& settings, v3dencHeadphoneRender::AudioCallback deliver = {});

  // Single settings (the set-up takes them all through setUp).
  void setFrameSize(int32_t samples);
  void setFrameCount(int32_t frames);
  void setSampleRate(float rate);
  void setUpmix(bool off, float strength, int32_t preset);
  void setOriginalLayout(LayoutId layoutId);
  void setInputLayout(LayoutId layoutId);
  void setChannelGains(const std::vector<float>& gainsDb);
  void setExportMode(bool exportMode);
  void setApplicationName(const std::string& name) { applicationName_ = name; }
  void setApplicationVersion(const std::string& version) { applicationVersion_ = version; }
  void setServiceVersion();
  void setTrackLengths(const std::vector<uint64_t>& lengths) { trackLengths_ = lengths; }
  // The source's length in samples (0: unknown). The frames fill whole
  // frames; a single track's MP4 file ends at the source's last sample.
  void setSourceLength(int64_t samples) { sourceLength_ = std::max<int64_t>(samples, 0); }
  void setProgrammeLoudness(const std::vector<float>& values) { programmeLoudness_ = values; }
  void setAlbumLoudness(const std::vector<float>& values) { albumLoudness_ = values; }
  void setOutputs(const std::vector<Output>& outputs) { outputs_ = outputs; }
  // The word length of the material the frames hand over as 24-bit values
  // (16 for a 16-bit file whose samples reach the encoder unchanged), 0 when
  // unknown. Above 48 kHz, with every channel gain at 0 dB, each source
  // declares it: the scalable set splits each channel into bands, which it
  // codes at one word length for the whole encode, the declared one or else
  // 24 bits. A frame of a declared encode must then fit it.
  void setMaterialBitDepth(int32_t bits) { materialBits_ = bits; }
  // The word length the sources declare, 0 for none (set by configure).
  int32_t declaredBitDepth() const { return declaredBits_; }
  // The service's loudness-standard id, stored as the document's standard.
  void setLoudnessStandard(int32_t standardId);

  // Work.
  // The target duration aligned to the blocks of every (block size, rate)
  // pair; 0 without an aligner or when the alignment fails.
  int32_t alignSegmentTime(int32_t targetMs, const std::vector<std::pair<int32_t, uint32_t>>& streams);
  // Builds the document and the encodes, initialises the encoder and opens a
  // writer per output and track: 0 or the first failing code.
  int32_t configure();
  // One frame of `count` samples per input channel (null: silence), the
  // buffers in the input layout's channel order (buffer k is the channel
  // whose table row names position k). 0 while the encode runs or has ended,
  // else the failing code; fewer buffers than input channels answer
  // VIMO_RC_INVALID_ARGUMENT.
  int32_t processFrame(const std::vector<const int32_t*>* buffers, int32_t count);
  // Stops delivery and destroys the encoder and every writer; a writer whose
  // file was not completed yet completes it first (a failure of that is
  // lost output, see outputFailed). A writer that never got a unit has no
  // file to complete: it is dropped, and its path is one of emptyFiles.
  void stop();
  // The MP4 files stop dropped because no unit reached them: what lies at
  // these paths is no file a reader can open.
  const std::vector<std::string>& emptyFiles() const { return emptyFiles_; }

  // The headphone render: its room, its audio callback.
  v3dencHeadphoneRender& headphones() { return headphones_; }
  // The format detector of source intake, at the adapter's sample rate.
  v3dencFormatDetector& formatDetector() { return formatDetector_; }

  // The document the encoder was (or would be) configured with; rebuilt by
  // buildBedDescription and buildEncodes.
  int32_t buildEncodes();
  void buildBedDescription();
  const vimo_vpm_v1_Config_t& document() const { return config_; }
  const std::vector<vimo_vpm_v1_Update_t>& initialUpdates() const { return updates_; }
  int32_t openWriter(std::size_t output, int32_t track);

  // The outputs as configured and their figures so far (bit rates, bytes).
  const std::vector<Output>& outputs() const { return outputs_; }

  // What configure, a frame and stop did, as the session reads it: the
  // code, whether output was lost, the outputs' figures and the MP4 files
  // stop dropped (see emptyFiles).
  struct Report {
    int32_t code = 0;
    bool outputFailed = false;
    // The segment time setUp aligned (0 without an aligner or when the
    // alignment fails; the target itself without outputs).
    int32_t segmentMs = 0;
    std::span<const Output> outputs;
    std::span<const std::string> emptyFiles;
  };
  // What the first frame tells the encoder: the programme's loudness (and
  // its track's), the album's (empty: none carried), the declared word
  // length of the material.
  struct Start {
    std::vector<float> programmeLoudness;
    std::vector<float> albumLoudness;
    int32_t materialBits = 0;
  };
  // configure() after taking `start`.
  const Report& configure(const Start& start);
  // One frame as processFrame takes it, with the channel gains (by input
  // channel, dB) it is coded at when they changed (null: unchanged).
  const Report& encodeFrame(const std::vector<const int32_t*>* buffers, int32_t count,
                            const std::vector<float>* gainsDb = nullptr);
  // stop(), and what it left.
  const Report& finish();

  // What the adapter derived; read by the session and by tests.
  int32_t frameSize() const { return frameSize_; }
  float sampleRate() const { return sampleRate_; }
  int32_t inputChannels() const { return inputChannels_; }
  LayoutId inputLayout() const { return inputLayout_; }
  uint32_t originalMask() const { return originalMask_; }
  int32_t loudnessStandard() const { return loudnessStandard_; }
  int32_t latency() const { return latency_; }
  int32_t headphoneEncode() const { return headphoneEncode_; }
  int64_t samplesWritten() const { return samplesWritten_; }
  int32_t trackIndex() const { return trackIndex_; }
  bool hasEncoder() const { return encoder_.handle != nullptr; }
  std::size_t writerCount() const { return writers_.size(); }
  uint32_t largestPeakBitRate() const { return largestPeak_; }
  // True once an output file could not be created, written or completed
  // (a full disk, for one): the encode has lost output.
  bool outputFailed() const { return outputFailed_; }
  int32_t engineChannelOfIndex(int32_t index) const;

  // The tool text written into each MP4 file.
  std::string toolText() const;
  // The largest input block handed to the encoder, in samples.
  static int32_t largestInputBlock(int32_t frameSize) { return 32 * frameSize; }

 private:
  struct Instance {
    std::unique_ptr<std::max_align_t[]> memory;
    void* handle = nullptr;
    bool finished = false;  // a writer whose file was completed
    bool written = false;   // a writer that was handed at least one unit
    std::string path;       // a writer's file
  };

  void construct_(const Tables& tables, const std::array<int32_t, 4>& codes);
  // Every operation the work needs is in the tables.
  bool tablesComplete_() const;
  void openEncoder_();
  void destroyEncoder_();
  void destroyWriters_();
  int32_t finishWriters_(int32_t track);
  // Some output writes a file per album track (a writer was made).
  bool hasTrackFiles_() const;
  // Initialises the encoder with the document and the settings, and reads
  // its latency.
  int32_t initializeEncoder_();
  // The end of an encode's input: flushes the encoder and reads its
  // latency's worth of units (readFailed: a read failed,
  // its code answered at once).
  int32_t drain_(int32_t count, bool& readFailed);
  int32_t failed_(int32_t code);

  static vimo_bool_t readChannel_(void* instance, void* user, uint32_t channel,
                                  const vimo_v3denc_v1_parameter_SampleRange_t* range,
                                  vimo_audio_sample_Type_t sampleType, uint32_t count, void* destination);
  static vimo_bool_t encodedData_(void* instance, void* user, uint32_t encode,
                                  const vimo_v3denc_v1_parameter_SampleRange_t* range, vimo_binary_Buffer_const_t blob);
  static vimo_bool_t renderedAudio_(void* instance, void* user, uint32_t encode,
                                    const vimo_v3denc_v1_parameter_SampleRange_t* range, uint32_t mask,
                                    const vimo_Frames_const_int32_t* frames);

  const Report& report_(int32_t code);

  int32_t status_ = 0;
  std::vector<Output> outputs_;
  bool writeMp4_ = true;
  bool binauralOff_ = true;
  int32_t originalSampleRate_ = 0;
  std::vector<float> programmeLoudness_;
  std::vector<float> albumLoudness_;
  Report lastReport_{};

  Tables tables_;
  std::string applicationName_ = "Vimo Encoder Service";
  std::string applicationVersion_ = "0";
  std::array<int32_t, 4> serviceVersion_ = {0, 0, 0, 0};
  int64_t samplesWritten_ = 0;
  int64_t trackSamples_ = 0;
  int32_t bedChannels_ = 12;
  int32_t inputChannels_ = 12;
  LayoutId inputLayout_ = layoutMono;
  int32_t frameSize_ = 2048;
  int32_t frameCount_ = 240;
  float sampleRate_ = 48000.0F;
  int32_t settingsCounter_ = 0;
  bool upmixOff_ = true;
  float upmixStrength_ = 0;
  int32_t upmixPreset_ = 0;
  LayoutId originalLayout_ = layoutUnset;
  uint32_t originalMask_ = 0;
  int32_t stopCounter_ = 0;
  v3dencHeadphoneRender headphones_;
  bool exportMode_ = true;
  int32_t fragmentMs_ = 3000;
  int32_t loudnessStandard_ = 0;
  int32_t headphoneEncode_ = -1;
  int32_t trackIndex_ = 0;
  std::vector<uint64_t> trackLengths_;
  int64_t sourceLength_ = 0;
  int32_t latency_ = 0;
  uint32_t largestPeak_ = 0;
  bool outputFailed_ = false;
  std::vector<std::string> emptyFiles_;

  Instance encoder_{};
  // The encoder's workers while it encodes: a share of the service's CPUs,
  // taken at configure and given back with the encoder.
  worker_budget::lease workers_;
  v3dencFormatDetector formatDetector_;
  Instance aligner_{};
  std::map<int32_t, Instance> writers_;                                                // output + 100 x track
  std::map<std::size_t, std::unique_ptr<std::FILE, int (*)(std::FILE*)>> rawStreams_;  // by output

  // Input channels: the frame being written, by ordinal (null: silence),
  // and the engine channel of each. The engine takes the samples during the
  // write call, straight from the caller's buffers.
  std::vector<const int32_t*> frameChannels_;
  std::size_t frameSamples_ = 0;
  std::array<int32_t, 128> engineOfIndex_{};
  std::vector<int32_t> channelEngine_;  // by ordinal, -1 none
  std::array<float, 128> gainsDb_{};    // by engine channel
  int32_t gainsChanged_ = 0;
  int32_t materialBits_ = 0;
  int32_t declaredBits_ = 0;
  int32_t gainsSent_ = 0;

  // The document and what its records point into.
  vimo_vpm_v1_Config_t config_{};
  vimo_vpm_v1_Program_t program_{};
  vimo_vpm_v1_GroupReference_t programReference_{};
  vimo_vpm_v1_Bed_t bed_{};
  vimo_vpm_v1_BedVariant_t variant_{};
  std::array<vimo_vpm_v1_Name_t, 1> bedNames_{};
  std::vector<vimo_vpm_v1_Channel_t> bedChannelRecords_;
  std::vector<vimo_vpm_v1_Source_t> sources_;
  std::vector<vimo_vpm_v1_Encode_t> encodes_;
  std::vector<vimo_vpm_v1_ZuV1EncodeGroup_t> encodeGroups_;  // one per Zu encode
  vimo_vpm_v1_Loudness_t loudness_{};
  vimo_vpm_v1_ProgramUpdate_t programUpdate_{};
  std::vector<vimo_vpm_v1_ChannelUpdate_t> channelUpdates_;
  vimo_vpm_v1_BedUpdate_t bedUpdate_{};
  std::vector<vimo_vpm_v1_Update_t> updates_;
  std::vector<std::unique_ptr<vimo_zu_synchro_Metadata_t>> descriptions_;  // per opened writer
};
