#pragma once

#include "service/core/enc_file.h"
#include "service/core/enc_job_thread.h"
#include "service/model/loudness_values.h"
#include "service/model/pq_toc.h"
#include "service/sources/adm/adm_description.h"
#include "service/sources/adm/adm_frame_processor.h"
#include "service/sources/loudness_holder.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/sources/media/lds_meter.h"
#include "service/sources/media/media_records.h"
#include "service/tables/file_types.h"
#include "service/tables/speaker_layouts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class enc_source;
class enc_source_element;

// The number an ADM object id ends in, as audio-object records list their
// members: the text after its last "_", every hexadecimal digit in order,
// other characters skipped, only the last eight digits counting.
std::int32_t admObjectNumber(const std::string& objectId);

// How many of a layout's `channels` the low file of a dual set carries (the
// high file carries the rest).
std::int32_t dualLowFileShare(std::int32_t channels, LayoutId layoutId);

// "layout 14 (Vimo 9.1)": a layout id and its name, for the reasons a
// medium gives.
std::string describeLayout(LayoutId layoutId);

struct file_state;

// The readers of one reading pass, by file path: each file of a set is
// opened once per pass. A path may map to no reader (a file that is not
// ".wav"). Owned by the pass; two passes never share one. `readError` says
// what the pass's last failed read of a file could not read (which file,
// which samples), for the pass to report.
struct file_reader_cache : std::map<std::string, std::unique_ptr<juce::AudioFormatReader>> {
  std::string readError;
  // The routes of a read into the channels of one file, kept for the next
  // read of the pass: a read per block allocates nothing.
  std::vector<std::int32_t*> routes;
  std::vector<std::int32_t*> highRoutes;
};

// The reader of a file of a mono or dual WAV set through the cache: null
// when the file no longer exists (with a message), cannot be opened (not
// cached) or is not ".wav" (cached as null).
juce::AudioFormatReader* openFileSetReader(file_reader_cache& cache, const enc_file& file);
// The same, with what the stat of the file's path found (file_state), which
// a read of the reader is given (readAudioChannels).
juce::AudioFormatReader* openFileSetReader(file_reader_cache& cache, const enc_file& file, file_state& seen);

// One medium of a source: the files that together carry its audio (a mono WAV
// per channel, one or two multichannel WAVs, an ADM, FLAC or MP4 file) or side
// material (a metadata document, a table of contents, a video, an image).
// Always held by shared pointer; owns the worker that runs its long jobs
// (each on a thread of its own while it runs).
class enc_source_media_element : public loudness_holder {
 public:
  // Media states.
  static constexpr std::int32_t stateUploading = 1;
  static constexpr std::int32_t stateAccepted = 2;
  static constexpr std::int32_t stateMismatch = 3;
  static constexpr std::int32_t stateFailed = 4;
  static constexpr std::int32_t stateFilesMissing = 6;
  static constexpr std::int32_t stateNoMedia = 7;  // reported by elements without media, never stored
  static constexpr std::int32_t stateVideoLengthDiffers = 8;

  // The role a file of a dual WAV set carries in its channel field.
  static constexpr std::int32_t dualLowFile = 0;
  static constexpr std::int32_t dualHighFile = 1;

  // An idle worker: a thread runs only while the medium has a job.
  enc_source_media_element();
  // Asks a running job to stop and waits for it at most 10 s, then stops the worker.
  ~enc_source_media_element();

  enc_source_media_element(const enc_source_media_element&) = delete;
  enc_source_media_element& operator=(const enc_source_media_element&) = delete;

  // Whether the files make a whole medium of the file type: a mono WAV set
  // needs one file per channel of its layout (at least one), a multichannel
  // WAV a file of that type, a dual WAV set its low and its high file.
  bool hasCompleteFileSet() const;
  // Every file picked or written completely (true for no files).
  bool allFilesReady() const;
  // The first file carrying this channel, or none.
  std::shared_ptr<enc_file> findFileByChannel(std::int32_t channel) const;
  // Exchanges low and high of a dual WAV set with exactly one of each.
  void swapDualFileRoles();
  // Clears `names` and appends the label of each entry of the custom channel order.
  void getCustomChannelOrderNames(std::vector<std::string>& names) const;
  void getFiles(std::vector<std::shared_ptr<enc_file>>& list) const;
  LayoutId getLayout() const { return layout; }

  // Fixes the speaker layout (ids 0..46; others are ignored) and derives
  // from it, the channel-order type and the file set the maps that block
  // reading uses; checks the files of a dual set and a multichannel file
  // against the layout (state 2 or 3); hands the layout on to the source's
  // beds and, without objects, to its programme.
  void setLayout(LayoutId layoutId);
  // The part of setLayout that stays inside the medium: the layout and the
  // maps of block reading (with the same checks of the files), nothing handed
  // on to the source. False, changing nothing, for an id out of range.
  bool buildChannelMaps(LayoutId layoutId);
  // One label name per file channel; unknown names leave their entry.
  void setCustomChannelOrderFromLabels(const std::vector<std::string>& names);
  // Reads `count` samples from `start` into one buffer per layout position
  // (null buffers are skipped), in the layout's channel order whatever the
  // set's file order: 32-bit integers (full scale 2^31), or floats with
  // `wantFloat`. `channelLimit` above 0 and below the layout's channel count
  // caps the positions read. 0; -1 ADM media or a multichannel file without
  // reader; -2..-9 an inconsistent dual set; -10 a mono file gone from disk;
  // -11 no layout position routed to a file channel (the block would be
  // silence no file holds); 1 a failed read, 2 a start at or beyond the end.
  int readFileSamples(int count, std::int64_t start, std::int32_t* const* buffers, file_reader_cache& cache,
                      int channelLimit, bool wantFloat);

  // Adds a file to the medium. With `resetLoudness` the medium's loudness
  // goes back to not measured first (the source adds files this way, under
  // its media lock). Without it the file is also registered with the owning
  // source, after the file lock is released, so that the source's media lock
  // is never taken while a file lock is held. Returns 0.
  int addFile(std::shared_ptr<enc_file> file, bool resetLoudness);

  // Length in samples and channel count of one file of the medium (the
  // first file not to be skipped when none is given): an ADM medium's through
  // its frame processor, a metadata document's 0 and 0, any other's from its
  // header. Returns 0, or -1 when there is no file or an ADM file does not open.
  int probeFile(const std::shared_ptr<enc_file>& file, std::int64_t& fileLength, std::int32_t& channels);
  // Closes the frame processor of an ADM medium when it is open.
  void closeAdmReader();
  // Positions `processor` for the frame holding `position` (frames of
  // `frameSize` samples), opening it on the medium's file first. 0; -1 at or
  // beyond the end of the medium (the processor is closed); the open error.
  int seekAdmFrame(int frameSize, std::int64_t position, Vimo::MixEngine::ADM::ADM_FrameProcessor& processor);
  // Reads `count` samples of the processor's current frame of an ADM medium:
  // the bed (object index below 0) into one buffer per layout position
  // (routed channels; unrouted ones silent; a height source channel of a bed
  // narrower than its layout is split into its own position and the
  // height-surround one at -3 dB), or object channel `object` into the first
  // buffer. The last read's result; -1 for an object without a buffer; 0 for
  // an object index past the medium's objects.
  int readSamples(int object, int count, std::span<float* const> buffers,
                  Vimo::MixEngine::ADM::ObjectFileFrameProcessor& processor);

  // Takes in a file that has arrived for the medium (an upload or pick that
  // finished, or a file read back from the state file with `restoring`):
  // decides by its type what it is, probes it, fixes the medium's type,
  // channel count, length, rate and layout, checks a multi-file set, makes
  // the source's first element and starts the loudness pass. Never throws;
  // a file that does not fit leaves state 3; an audio or ADM file that
  // cannot be read (no channels or no samples, another format than a medium
  // of WAV or FLAC audio was declared for, a file cut short or a FLAC stream
  // that does not decode to its end) leaves state 4. Either way the reason
  // is in `failureReason`.
  void fileDownloadedCallback(const std::shared_ptr<enc_file>& file, bool restoring);
  // State 4 with `reason`, printed with the file's path; a loudness pass
  // that was said to run (`LoudnessValid` 2) is said not to.
  void markUnreadable(const enc_file& file, const std::string& reason);
  // State 3 (the file does not fit the medium) with `reason`.
  void markMismatch(const std::string& reason);
  // `failureReason`, read under fileLock.
  std::string failureReasonCopy() const;
  // `warnings`, read under fileLock.
  std::vector<std::string> warningsCopy() const;
  // 1 without a layout, else the layout's channel count (0 for an unknown id).
  std::int32_t getLayoutChannelCount() const;
  // Measures a channel-based medium as a whole with the medium's meter,
  // 32 samples a block: 0 when the pass ran to its end or stopped on a read
  // error, -1 when cancelled or for an ADM medium.
  int calcMediaLoudness(const std::atomic<std::int32_t>* cancelCounter);
  // Measures every element of an ADM medium frame by frame with the
  // element's meter: 0 at the end or on an error, -1 when cancelled or for
  // a medium that is not ADM.
  int calcAdmMediaLoudness(const std::atomic<std::int32_t>* cancelCounter);
  // Hands the loudness pass that fits the medium to its worker (refused
  // while the worker is busy, or when no thread can be started for it). 0
  // when taken.
  int postLoudnessPass();

  // The medium's state-file object with its file objects.
  void saveState(juce::DynamicObject& target) const;
  // Reads such an object after the source's media jobs have stopped, and
  // adds its files: 0, -1 when files are missing (state 6), -2 when a file
  // does not fit the medium.
  int restoreState(const juce::var& object);

  // Raises the worker's cancel counter and waits while it is busy, polling
  // every 0.1 ms, at most 10 s; then goes on regardless.
  void cancelJobAndWait();

  std::int32_t id = -1;
  std::string name;
  enc_source* owner = nullptr;  // set when the source adds the medium
  file_type fileType = fileTypeUnknown;
  LayoutId layout = layoutUnset;
  std::int32_t editLock = 1;
  bool multiChannelFile = false;
  std::int64_t length = 0;  // in samples
  // Set by the intake and the upload road, read by status answers and the
  // session set-up on other threads.
  std::atomic<std::int32_t> state{0};
  // Why the medium does not fit its files (state 3) or could not be read
  // (state 4); empty when neither was found. Read under fileLock.
  std::string failureReason;
  // What the intake found taken otherwise than the file holds, though the
  // medium is read (its words rounded to 24 bits, its samples beyond full
  // scale, a second audio chunk skipped). Read under fileLock.
  std::vector<std::string> warnings;
  std::int32_t nrChannels = 0;
  float sampleRate = 48000.0f;
  channel_order channelOrderType = channelOrderUnknown;
  std::vector<std::int32_t> customChannelOrder;  // channel label of each file channel
  video_info video;
  vimo_codec_scan codecScan;
  io::swagger::server::model::PQ_TOC pqToc;
  lds_meter loudnessMeter;                                // meter of the medium
  std::mutex loudnessMeterLock;                           // held while loudnessMeter is fed or read
  Vimo::MixEngine::ADM::ADM_FrameProcessor admProcessor;  // reads an ADM medium; open while in use
  obj_source_desc objectDescription;                      // the ADM description read from the file
  juce::StringPairArray fileMetadata;                     // metadata pairs the intake read from the file
  std::int32_t completedLoudnessPasses = 0;
  // Serialises intakes of the medium; held across the long steps (probing,
  // the mp4box run), which never take fileLock for longer than a store.
  std::mutex intakeLock;

  // ADM bed facts the intake derives from the file's bed channel labels.
  std::int32_t admObjectCount = 0;
  std::string admFilePath;
  std::vector<std::int32_t> admBedLabels;          // label of each bed channel of the file
  std::map<std::int32_t, std::int32_t> admBedMap;  // label -> bed channel of the file
  bool admBed712 = false;
  bool admBed512 = false;

  // Maps kept by setLayout, all in channel label ids.
  std::vector<std::int32_t> layoutLabels;                          // label of each layout position
  std::map<std::int32_t, std::int32_t> layoutPositions;            // label -> layout position
  std::vector<std::int32_t> fileOrder;                             // label of each file channel (dual: low, then high)
  std::map<std::int32_t, std::int32_t> fileChannels;               // label -> file channel (first wins)
  std::vector<std::int32_t> lowLabels, highLabels;                 // the two files of a dual set
  std::map<std::int32_t, std::int32_t> lowChannels, highChannels;  // label -> channel of that file
  std::vector<std::int32_t> positionFileChannels;                  // layout position -> file channel, -1 none
  // The file channels of the top pair of an ADM bed narrower than its layout
  // (7.1.2 or 5.1.2 read as a wider bed), -1 none.
  std::int32_t heightSourceChannels[2] = {-1, -1};

  mutable std::recursive_mutex fileLock;         // guards files
  std::vector<std::shared_ptr<enc_file>> files;  // in arrival order

  // Steps of the intake, in their order. What the probe of an audio file found.
  struct audio_probe {
    std::int32_t channels = 0;
    std::int64_t length = 0;
    speaker_mask_layout mask;  // what the file's speaker mask said
  };
  // Lays the medium out as its file's speaker mask says: the mask's layout
  // and, unless the medium was given an order convention of its own, the
  // mask's channel order (custom where it is not the layout's ITU order).
  void takeMaskLayout(const speaker_mask_layout& mask);
  // Lays the medium out in `layoutId`, the layout its file's channel count
  // gives (the file names no speakers), in the order taken for that count,
  // and says so among its warnings.
  void takeCountLayout(LayoutId layoutId);
  // Stops the medium's pass and clears the reason of an earlier refusal
  // (a set refused as not fitting keeps its reason).
  void stopPassForIntake();
  // Whether a file sent as audio, ADM or untyped is a wave file cut short,
  // refused then (state 4) with the reason.
  bool refusesWaveCutShort(const enc_file& file);
  // Types an untyped file: ADM, mono or multichannel WAV.
  void probeUntypedFile(const std::shared_ptr<enc_file>& file);
  // Takes an ADM-announced file without ADM chunks as the WAV it is; false
  // (state 4) when it is none.
  bool takeWavAnnouncedAsAdm(const std::shared_ptr<enc_file>& file);
  // The intake of a file that is no channel audio (VPM, ADM, table of
  // contents, video, image); false for audio.
  bool intakeOtherThanAudio(const std::shared_ptr<enc_file>& file, bool restoring);
  // Probes an audio file and files its metadata; false when the intake ends
  // (a header probe, or a file refused with its reason).
  bool probeAudioFile(const std::shared_ptr<enc_file>& file, file_type sentType, bool restoring, audio_probe& probe);
  // Fits the file into the medium's set (channels, length, rate, layout);
  // false when the intake ends (a file that does not fit, or no audio: then
  // a table of contents or a video).
  bool placeAudioFile(const std::shared_ptr<enc_file>& file, const audio_probe& probe);
  bool placeDualSetFile(const std::shared_ptr<enc_file>& file, const audio_probe& probe);
  void takeUnreadableAsTocOrVideo(const std::shared_ptr<enc_file>& file);
  void noteFileFolder(const enc_file& file);
  // The source's first element, made or claimed for a lone medium (none
  // while restoring).
  std::shared_ptr<enc_source_element> claimFirstElement(bool restoring);
  // Once the set is whole: its length, state, earlier-codec scan and pass.
  void completeAudioSet(const std::shared_ptr<enc_source_element>& element, bool restoring);
  // The intake of an ADM file: its figures, its bed laid out (the layout
  // chosen, 0 without a bed), its groups and elements, its loudness pass.
  void admIntake(const std::shared_ptr<enc_file>& file, bool restoring);
  void takeAdmFigures(const std::shared_ptr<enc_file>& file, int objects, int bed, std::int64_t admLength, float rate);
  LayoutId layOutAdmBed(const std::vector<std::int32_t>& labels);
  void startAdmLoudness(bool restoring);
  void videoIntake(const std::shared_ptr<enc_file>& file, bool restoring);
  void startLoudness(bool restoring, std::int32_t foundMask);
  // Looks for earlier-codec data in a 5.1 or 7.1 medium; the found mask.
  std::int32_t scanEarlierCodec(const std::shared_ptr<enc_source_element>& element);

  // Declared last so that it stops before the members its jobs use go.
  enc_job_thread worker;
};
