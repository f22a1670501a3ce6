#pragma once

// The service's road into ADM broadcast-wave files: opens a file, walks its
// ADM metadata once into the source description and a per-object table, and
// reads float samples of an object's channels.

#include "service/sources/adm/adm_description.h"
#include "service/sources/adm/adm_document.h"
#include "service/sources/adm/bw64_file.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One channel of an ADM object.
struct adm_channel_info {
  std::string name;  // audioChannelFormatName
  adm::pack_kind kind = adm::pack_kind::none;
  std::string id;                         // audioChannelFormatID
  std::vector<obj_object_params> blocks;  // one per audioBlockFormat, document order
  // The speaker labels of its first block that has any (DirectSpeakers).
  std::vector<std::string> speaker_labels;
  // The file channel (0-based) that carries it, from the chna table; -1 for
  // none (a silent track, or a track the table does not name).
  std::int32_t track = -1;
  std::string uid;  // the audioTrackUID routed to it; empty for none
};

// One audioObject of the open file.
struct adm_object_info {
  std::string text;                            // not set by the reader
  adm::pack_kind kind = adm::pack_kind::none;  // of the first channel format with a label; none without
  std::int32_t nr_channels = 0;                // its audioTrackUIDs
  std::int32_t first_channel = 0;              // the file channel of its first listed track the chna table names
  // The span the object sounds in, in sample frames of the file: from its
  // start for its duration (to the file's end without one). An object that
  // gives no start sounds through the whole file.
  std::uint64_t start_sample = 0;
  std::uint64_t end_sample = 0;
  std::uint64_t length = 0;  // sample frames
  std::vector<adm_channel_info> channels;
};

class admLibWrapper {
 public:
  // Results of openFile.
  static constexpr int kOpened = 0;
  static constexpr int kNotOpened = -1;  // no file, or no sound broadcast-wave container
  static constexpr int kNoAdm = -2;      // no usable chna/axml metadata
  static constexpr int kNoObjects = -3;  // no audioObject

  admLibWrapper();
  ~admLibWrapper();
  admLibWrapper(const admLibWrapper&) = delete;
  admLibWrapper& operator=(const admLibWrapper&) = delete;

  // Opens and parses the file; with no description only the object table is built.
  int openFile(const std::string& path, obj_source_desc* description);
  int closeFile();
  bool isOpen() const { return file_ != nullptr; }
  static bool hasAdmChunks(const std::string& path);

  // The kind of an object (object < 0: the first); none for an unknown one.
  adm::pack_kind getObjectKind(int object) const;
  std::uint32_t getNrChannels(int object) const;
  std::uint32_t checkNrChannels() const;
  std::string getChannelName(int object, int channel, std::string* id = nullptr) const;
  // The speaker labels of a channel; empty for none.
  const std::vector<std::string>& getChannelSpeakerLabels(int object, int channel) const;
  // The file channel that carries a channel of an object; -1 for none.
  int getChannelTrack(int object, int channel) const;
  std::uint64_t getObjectLength(int object) const;

  // Reads `frames` frames at the current position: all channels of the file
  // (object < 0) or of the object, interleaved (channel < 0), or one channel.
  // Returns the frames read, -1 without sample reader, -2 for an unknown object.
  int readSamples(int object, int channel, float* buffer, std::uint32_t frames);
  std::uint64_t getReadPosition() const;
  int setReadPosition(std::uint64_t position, int whence = 0);

  // The block active at a sample position of the file: the one starting
  // there, else the last one before it, else the first. Block times count
  // from the object's start. 0, or -1 without object, channel or blocks.
  int getBlockAt(int object, int channel, std::uint64_t position, obj_object_params& out) const;
  // 1 for one block or two at the same place, 0 for a moving channel, -1 for none.
  int isStaticChannel(int object, int channel) const;

  // The block record of a block format of a channel format of kind `kind`.
  static void fillBlockParams(adm::pack_kind kind, const adm::block_format& block, obj_object_params& params);

  const std::vector<adm_object_info>& objects() const { return objects_; }
  const adm::adm_document& document() const { return document_; }
  const adm::bw64_reader* file() const { return file_.get(); }

  std::uint32_t sampleRate = 0;
  std::uint32_t nrObjects = 0;
  std::uint32_t nrChannels = 0;
  std::string stdDefsPath = "/Library/Application Support/Vimo3D/standarddefinitions.xml";
  // Whether the common definitions shipped with the service answer the ids
  // that neither the file nor the definitions file at stdDefsPath describe.
  bool shippedDefinitions = true;
  int verbose = 0;
  // Why the file last opened cannot play as its metadata says: a track table
  // the container reader refused, a kind of pack the service does not
  // render, ids that resolve to nothing, a listed track no file track
  // carries. Empty when it can.
  std::string problem;

 private:
  // The phases of openFile, in order.
  struct content_grouping;
  // Opens the container and reads its ADM document: kOpened, kNotOpened or kNoAdm.
  int openContainer(const std::string& path);
  // The programme records of the description (with none, only the verbose print).
  void describeProgrammes(obj_source_desc* description) const;
  // The content records, and which content each first object belongs to.
  void describeContents(obj_source_desc* description, content_grouping& grouping) const;
  // One entry per audioObject, the reader at the start: kOpened, or kNoObjects.
  int startObjectTable(const std::string& path);
  // The content record of an object's content; null when it has none.
  static obj_audio_object_desc* contentRecordOf(const std::string& objectId, obj_source_desc& description,
                                                const content_grouping& grouping);
  // An object's interactions, complementary group and references in its
  // content record, which joins its group or the ungrouped contents.
  void describeObjectContent(const adm::audio_object& object, obj_audio_object_desc& record,
                             obj_source_desc& description, content_grouping& grouping) const;
  // The channel formats and blocks of an object's first pack format.
  void readObjectChannels(const adm::audio_object& object, adm_object_info& info) const;
  // Each audioTrackUID the file describes -> the channel format its track
  // carries: named by the UID itself or by its chna entry, or through its
  // track format and that track's stream format.
  std::map<std::string, std::string> channelFormatsOfTracks() const;
  // Each channel of an object takes the file channel of the track that
  // carries its channel format; channels whose format no listed track names
  // take the remaining tracks in the order the object lists them.
  static void routeObjectTracks(const adm::audio_object& object, adm_object_info& info,
                                const std::map<std::string, std::uint16_t>& trackOfUid,
                                const std::map<std::string, std::string>& formatOfUid);
  // Which programmes name each object, through their contents.
  void describeProgrammesOfObjects(obj_source_desc& description) const;
  // The contents become the ungrouped ones and one record per complementary
  // group, which also takes its members' places in the programmes.
  static void groupContents(obj_source_desc& description, content_grouping& grouping);

  // The first reason the open file cannot play as it says (see `problem`); empty for none.
  std::string unplayableObjects() const;

  const adm::pack_format* findPackFormat(const std::string& id) const;
  const adm::channel_format* findChannelFormat(const std::string& id) const;
  const adm::audio_object* findObject(const std::string& id) const;

  std::unique_ptr<adm::bw64_reader> file_;
  bool readerReady_ = false;  // a parse reached the objects
  adm::adm_document document_;
  std::shared_ptr<const adm::adm_document> definitions_;  // the standard definitions, when found
  std::vector<adm_object_info> objects_;
};

// The standard definitions at `path`, read once per file version and shared,
// with (`withShipped`) the shipped common definitions of every id the file
// lacks; the shipped ones alone when the file is absent or unreadable, and
// null then without them.
std::shared_ptr<const adm::adm_document> loadAdmStandardDefinitions(const std::string& path, bool withShipped = true);

// The common definitions the service ships (an ADM document text).
std::string_view admShippedDefinitionsText();
