#pragma once

#include "service/core/enc_config.h"
#include "service/core/enc_file.h"
#include "service/model/metadata_kv.h"
#include "service/model/output_settings.h"
#include "service/session/obj_wav_exporter.h"
#include "service/session/run_end.h"
#include "service/session/session_plan.h"
#include "service/sources/engines/v3denc_wrapper.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class album;
class configGroup;
class enc_session;
class enc_source;

// What an output's base name is made of: the output settings, the source
// (an album track's own when a track is named), the album and the track's
// number, the config (and the group it belongs to), the encoder type, the
// time and the set-up's rate and frame size for what has no source.
struct naming_inputs {
  io::swagger::server::model::Output_settings settings;
  std::shared_ptr<const enc_source> source;
  std::shared_ptr<const album> albumRecord;
  // 1-based.
  std::int32_t trackNumber = 1;
  std::shared_ptr<const enc_config> config;
  // The group's name, and its rendering layout when it renders to a custom
  // one; named for the group as a whole (a streaming set) when no config of
  // it was asked for.
  bool inGroup = false;
  std::string groupName;
  std::optional<LayoutId> groupLayout;
  bool wholeGroup = false;
  encoder_type encoderType = encTypeVimoCodec;
  std::string timeText;
  float sampleRate = 48000.0f;
  std::int32_t frameSize = 0;
};

// The base name the inputs give: the custom name when one is set, else the
// name components in order, each separated as the mask says, else
// "enc_out". Reads nothing else and writes nothing.
std::string outputBaseName(const naming_inputs& in);

// The outputs of a session: the folder and base name its files get from the
// output settings, the session log and raw stream beside them, the tags
// taken from the source, and the finishing of an encode (exporters and
// adapters closed, MP4 tagging, cover, video mux and streaming packages
// through mp4box, FLAC with its tags, the post-action script, the level
// report and the session log). Every piece a client chose (folders, custom
// names, prefixes, source and album names) is kept inside the user's allowed
// folders; every tool runs from an argument vector (no shell sees a tag,
// title or path) and its exit status decides whether its output is
// recorded. Part of its session, whose links and settings it reads; it
// reads the set-up's plan and, at the finishing, what the run handed back.
class session_outputs {
 public:
  session_outputs(enc_session& session, const session_plan& plan) : session_(session), plan_(plan) {}

  session_outputs(const session_outputs&) = delete;
  session_outputs& operator=(const session_outputs&) = delete;

  // The output folder and whether a custom or source-relative one replaced
  // the default. Components cannot leave the allowed folders.
  std::pair<std::string, bool> makeFolder(const std::shared_ptr<enc_source>& source,
                                          const std::shared_ptr<configGroup>& group, const std::string& timeText,
                                          std::int32_t trackIndex);
  // The inputs of the base name of the session's output for `configId` of
  // its group (-1: the group's first, or the group as a whole), at
  // `timeText` (empty: now) for album track `trackIndex` (-1: the current
  // one), as the session's links and the stores hold them now; none when
  // the session's group has no config.
  std::optional<naming_inputs> namingInputs(std::int32_t configId, const std::string& timeText,
                                            std::int32_t trackIndex) const;
  // outputBaseName of those inputs; none when the group has no config.
  std::optional<std::string> baseName(std::int32_t configId, const std::string& timeText,
                                      std::int32_t trackIndex) const;
  // sourceMetadata: the source's tags the owner knows, the album's over
  // them, the owner's included tags where none is set, then the track
  // number and title.
  void collectTags(enc_source& source, std::int32_t trackIndex, const std::string& trackTitle);
  // The tags `other` collected, taken as they are (a sub-session's from its
  // main session's).
  void takeTags(const session_outputs& other) { sourceMetadata = other.sourceMetadata; }

  // The MP4 files of one Zu output: of its source and group, named at
  // `timeText` for its config, at its rate, among the streaming set's files
  // when `inAbr`, replacing existing files when `overwrite`, `length`
  // samples long.
  struct mp4_files {
    std::shared_ptr<enc_source> source;
    std::shared_ptr<configGroup> group;
    std::string timeText;
    std::int32_t configId = 0;
    float rate = 48000.0f;
    bool inAbr = false;
    bool overwrite = false;
    std::int64_t length = 0;
  };
  // Reserves the file of each track of the output (a gapless album with a
  // file per track has one per track, each in its track's folder, which
  // `folder` ends at), lists them among the outputs and the tag and
  // streaming sets, and gives the output its paths: 0, or
  // sesErrOutFileExists.
  // `baseName` is the output's name, which becomes the last track's or the
  // free one a taken file moves it to.
  enc_session_error reserveMp4Files(const mp4_files& files, std::string& folder, std::string& baseName,
                                    v3dencWrapper::Output& output);
  // A Zu encode's outputs begin in `folder`, with no file listed yet.
  void startZuOutputs(const std::string& folder);
  // Whether the encode writes a raw stream (`raw`), and where this output
  // writes it when it is the one that does (`written`): its path, or empty.
  std::string startRawStream(bool raw, bool written, const std::string& folder, const std::string& baseName);
  // The base name of an encode's WAV files in `folder` (a multichannel file,
  // else mono files): `baseName`, moved to a free one when `reserve` finds it
  // taken.
  std::string wavBaseName(const std::string& folder, const std::string& baseName, bool multi, bool reserve) const;
  // The base name of the headphone render's file in `folder`: `baseName`,
  // reserved when `reserve`; none when no free name is left.
  std::optional<std::string> renderBaseName(const std::string& folder, const std::string& baseName, bool reserve) const;
  // The session's own base name kept for what follows the outputs, made
  // free in the output folder.
  void keepBaseName(const std::string& baseName);
  // The path of a log beside the outputs: the logs folder, the base name
  // and `suffix`.
  std::string logPath(const std::string& suffix) const;
  // The exporters' folder becomes the output folder and their files are
  // listed (addExportFiles).
  void takeExports(const std::string& folder, const std::vector<ExportFileEntry>& files);
  // Lists the files the exporters opened (each names its own) among the
  // session's outputs.
  void addExportFiles(const std::vector<ExportFileEntry>& written);
  // Whether a listed output file exists with content: an encode that ends
  // without one wrote nothing.
  bool hasWrittenOutput() const;
  // The listed outputs on the disk, bytes and folder entries, before the
  // state that says they are finished: a power cut after a client saw the
  // encode end does not leave it listing empty or cut files.
  void syncWritten();
  // The outputs of a failed encode are unfinished: once the run has ended
  // (its exporters and adapters closed, so that nothing writes the files
  // again), every listed file inside the allowed folders that is not a
  // finished one (a file of an album track already completed) is deleted
  // and taken off the list.
  void dropUnfinished();
  // Deletes the outputs of an earlier run inside the allowed folders, the
  // loudness logs `loudnessLogs` among them. 0.
  int clean(std::span<const std::string> loudnessLogs);
  // 1 when not done; 0 when outputs are missing (status 7); else the count present.
  int check();

  // The finishing of an encode (or of one album track's output when
  // `outputIndex` names it) after the run `ended`; an encode that never
  // began only closes what was opened. 0, or the error it set.
  int runPostActions(enc_source& source, const run_end& ended, std::int32_t outputIndex);
  // The session's configs, source and state beside its outputs
  // ("logs/<base>_session_log.json").
  void writeSessionLog();
  // The files of the album's tracks up to the current one are finished (a
  // track written to files of its own, once the next track begins), those
  // of every config of a ladder alike. The caller holds the session's lock.
  void markFilesFinished();

  // The file status a state-file entry gives an output its encode has begun
  // and not completed (the status of a file being written); the restore
  // removes such a file instead of listing it.
  static constexpr std::int32_t kUnfinishedOutput = enc_file::statusUploading;
  // Whether a listed file belongs to an album track whose own files were
  // completed before the current track began; such files outlive a failure
  // of a later track. A restore keeps none (keepFinishedFiles(0)); a track
  // written to files of its own marks its files (markFilesFinished) once
  // the next begins.
  bool isFinished(const enc_file& file) const;
  // The session's first `count` listed files are the finished ones.
  void keepFinishedFiles(std::size_t count);
  // The folder the encode writes to (and its logs go beside); an earlier-
  // codec set-up, or a restore that found none, names it.
  const std::string& folder() const { return outFolder; }
  void useFolder(const std::string& folder) { outFolder = folder; }
  // The folders of the outputs by output index (an album track's own).
  const std::map<std::int32_t, std::string>& folders() const { return outputFolders; }
  // The session log writeSessionLog wrote, or a restore found beside the
  // outputs (restoreSessionLog); empty before either.
  const std::string& sessionLog() const { return sessionLogPath; }
  void restoreSessionLog() { sessionLogPath = logPath("_session_log.json"); }
  // The name the session is known by in the state file, the status answers,
  // its logs and the post-action script: the one it was created with, then
  // the one its set-up gave its files (a Zu encode's own, once kept free in
  // the output folder), and after a streaming package the set's.
  const std::string& chosenName() const { return chosenName_; }
  void chooseName(std::string name) { chosenName_ = std::move(name); }
  // The tags collectTags took.
  const std::vector<io::swagger::server::model::Metadata_kv>& tags() const { return sourceMetadata; }
  // Lists output `index` as a Zu set-up would: its folder, name, the MP4
  // files it tags and those of them in the streaming set (tests of the
  // finishing start from it without an encode).
  void listOutput(std::int32_t index, const std::string& folder, const std::string& name,
                  std::vector<std::string> tagged, std::vector<std::string> streamed);

 private:
  // The paths of the finished files among the session's list.
  std::vector<std::string> finishedPaths;
  // By output index the files of the ABR set and of the tagging, the
  // folders and the base names.
  std::map<std::int32_t, std::vector<std::string>> abrFiles;
  std::map<std::int32_t, std::vector<std::string>> tagFiles;
  std::map<std::int32_t, std::string> outputFolders;
  std::map<std::int32_t, std::string> outputNames;
  std::string outFolder;
  std::string sessionLogPath;
  std::vector<io::swagger::server::model::Metadata_kv> sourceMetadata;
  std::string chosenName_;
  // The output names the set-up gave out.
  std::vector<std::string> namesUsed;
  std::string outRelFolder;
  std::string outBaseFolder;
  std::int32_t rawStreamOut = 0;
  std::string rawStreamFile;

  // The steps of runPostActions, in order.
  struct PostRun;
  // Exporters stopped, the album track's title and image, the tags, the
  // source's video, the post-action script and this output's files.
  PostRun preparePostActions(enc_source& source, const run_end& ended, std::int32_t outputIndex);
  // Lists a file the finishing wrote among the session's outputs.
  void recordPostFile(const std::string& path);
  // Starts the post-action script on `file` in the background.
  void runPostScript(const PostRun& post, const std::string& file, bool append);
  // Runs mp4box with `arguments`: true when it succeeded (a failure is a warning).
  bool runMp4box(const std::string& mp4box, std::vector<std::string> arguments);
  // The MP4 outputs completed, then tagged, muxed with the video and packaged
  // for streaming with mp4box, and handed to the script.
  void runMp4PostSteps(enc_source& source, const PostRun& post, const v3dencWrapper::Report& finished);
  // An encode stopped before the encoder's first unit leaves MP4 files no
  // reader can open: they leave the output lists and the disk. One stopped
  // before its first frame, where the writers are made, has none of its
  // reserved MP4 files: they leave the lists.
  // `empty`: the MP4 files the 3D encoder dropped as never begun.
  void dropEmptyMp4Files(std::span<const std::string> empty);
  // Tags and cover of the MP4 files; the tag list it gave mp4box.
  std::string tagMp4Files(enc_source& source, const PostRun& post, const std::string& mp4box);
  void muxMp4Video(enc_source& source, const PostRun& post, const std::string& mp4box, const std::string& tags);
  // The streaming package (DASH or HLS, zipped when asked) of a group's outputs.
  // `zuOutputs`: the 3D encoder's outputs and their sizes.
  void packageMp4Streams(enc_source& source, const PostRun& post, const std::string& mp4box,
                         std::span<const v3dencWrapper::Output> zuOutputs);
  // The WAV and FLAC choice of the encode's config, as a file type:
  // fileTypeWavFlac or fileTypeFlac ask for a FLAC file (fileTypeFlac without
  // the WAV), fileTypeMultiWav and fileTypeUnknown for none, -1 for an
  // encoder without one.
  file_type flacChoice(const std::shared_ptr<enc_config>& config);
  // The FLAC file of the WAV output with its tags, when the config asks for
  // one: the final output file (the WAV when no FLAC was made).
  std::string encodeFlacOutput(enc_source& source, const PostRun& post, const run_end& ended);
  // The input and output peak levels and the clip count, printed.
  void printLevelReport(const run_end& ended) const;

  enc_session& session_;
  const session_plan& plan_;
};

// The "VideoRes" name of a video size: 1080 lines "1080p FHD", 4096 by 2160
// "4K DCI", any other size width*height.
std::string videoResolutionName(std::int32_t width, std::int32_t height);
