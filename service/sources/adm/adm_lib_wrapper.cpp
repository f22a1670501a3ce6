/*
 * Opens an ADM audio file and turns its metadata into tables that the rest of the service can
 * query by object and channel index. openFile drives the work in a fixed order: container and
 * document, programmes, contents, object table, then for each object its channels and the file
 * tracks that feed them, and last the grouping of contents and the search for anything unplayable.
 * Lookups of pack, channel, stream and track formats try the file's own document first and then
 * the common definitions. The getters and readSamples work on the object table and the open reader
 * that openFile leaves behind, and answer out-of-range indices with a neutral value or a negative
 * code.
 */
#include "service/sources/adm/adm_lib_wrapper.h"

#include "service/core/log_text.h"
#include "service/sources/adm/adm_vocabulary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace {

constexpr std::uint64_t kNanosPerSecond = 1000000000ULL;
// Bounds each recursive walk over references, of packs as well as of objects. Depth starts at 0
// and 8 is still walked, so nine levels are visited; without the bound, packs that refer to each
// other in a circle would recurse without end.
constexpr int kMaxPackNesting = 8;
// 64 MiB, the largest definitions file readWholeFile will take into memory.
constexpr std::size_t kMaxStandardDefinitionsBytes = std::size_t(64) << 20;

// rtime in samples; the product can exceed 64 bits for long rtimes at high
// rates, so it is formed in 128 bits and saturates.
std::uint64_t nanosToSamples(std::uint64_t nanoseconds, std::uint32_t rate) {
  // Multiplying before dividing keeps the fraction until the end, and the division rounds down:
  // 1500000000 ns at 48000 Hz is 72000 samples, while 10000 ns is 0.48 of a sample and gives 0.
  const unsigned __int128 samples = static_cast<unsigned __int128>(nanoseconds) * rate / kNanosPerSecond;
  return samples > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(samples);
}

// A polar object position (azimuth positive to the left, elevation up) on
// the room-centric cube the renderer pans on: the azimuth runs piecewise
// linearly around the cube's walls between the speaker directions of the
// layouts the service renders, so that an object in a speaker's direction
// lands on that speaker's place: 0 the middle of the front wall, 30 to 45
// its corner, 90 the middle of the side wall, 110 to 135 the back corner,
// 180 the middle of the back wall. Elevations up to 30 degrees rise along
// the walls (30 on the top edge, as a tangent of 45 degrees at 30); higher
// ones move inwards over the ceiling to its centre at 90. The distance
// scales the point from the centre.
void polarToCartesian(float azimuth, float elevation, float distance, float& x, float& y, float& z) {
  constexpr double kRadians = 3.14159265358979323846 / 180.0;
  constexpr double kTopElevation = 30.0;  // the direction of the top edge of the walls
  // A NaN or infinite elevation is taken as level, because std::clamp would hand a NaN straight
  // through to the tangents below.
  const double el = std::isfinite(elevation) ? std::clamp(static_cast<double>(elevation), -90.0, 90.0) : 0.0;
  double wall = distance;  // the horizontal reach, on the walls' scale
  double height = 0.0;
  if (std::fabs(el) <= kTopElevation) {
    // Elevation 30 gives tan 45 = 1, the full distance; 15 gives tan 22.5, about 0.41 of it. The
    // sign follows the elevation, so points below the listener get a negative height.
    height = std::tan(45.0 * el / kTopElevation * kRadians) * distance;
  } else {
    // Stretches elevations 30 to 90 onto 45 to 90 degrees, which makes both branches meet at 30
    // with wall and height equal to the distance. Elevation 60 maps to 67.5, so the horizontal
    // reach shrinks to tan 22.5, about 0.41 of the distance, and at 90 it is practically 0.
    const double mapped = 45.0 + 45.0 * (std::fabs(el) - kTopElevation) / (90.0 - kTopElevation);
    height = el < 0 ? -distance : distance;
    wall = distance * std::tan((90.0 - mapped) * kRadians);
  }
  // Folds any azimuth into -180 to 180, so 270 becomes -90. The remainder of an infinite azimuth
  // is NaN, which the next line turns into straight ahead.
  double a = std::remainder(static_cast<double>(azimuth), 360.0);
  if (!std::isfinite(a)) a = 0.0;
  const double turn = std::fabs(a);
  // The left half of the room; the right half mirrors it.
  double left = 0.0;   // 0 centre to 1 left wall
  // Each branch below starts on the value where the one before it ended, so an object that moves
  // in azimuth does not jump at 30, 45, 90, 110 or 135 degrees.
  double front = 0.0;  // -1 back wall to 1 front wall
  if (turn <= 30.0) {
    left = turn / 30.0;
    front = 1.0;
  } else if (turn <= 45.0) {
    left = 1.0;
    front = 1.0;
  } else if (turn <= 90.0) {
    left = 1.0;
    // Runs from the front corner at 45 to the middle of the side wall at 90: azimuth 60 gives 1 -
    // 15/45, about 0.67.
    front = 1.0 - (turn - 45.0) / 45.0;
  } else if (turn <= 110.0) {
    left = 1.0;
    // The rear part of the side wall is covered in 20 degrees instead of 45, so azimuth 100 is
    // already halfway back at -0.5.
    front = -(turn - 90.0) / 20.0;
  } else if (turn <= 135.0) {
    left = 1.0;
    front = -1.0;
  } else {
    // Back along the rear wall to its middle: 135 gives 1, 157.5 gives 0.5 and 180 gives 0.
    left = 1.0 - (turn - 135.0) / 45.0;
    front = -1.0;
  }
  // Positive azimuth is to the left but x grows to the right, hence the changed sign: azimuth 30
  // at elevation 0 and distance 1 comes out as x = -1, y = 1, z = 0.
  x = static_cast<float>((a > 0 ? -left : left) * wall);
  y = static_cast<float>(front * wall);
  z = static_cast<float>(height);
}

// Gives the part of a name that the members of a group share: "Dialog_EN" becomes "Dialog". A name
// with no underscore, or with one in first place, is returned whole, so a non-empty name does not
// turn into an empty one.
std::string prefixBeforeUnderscore(const std::string& name) {
  const std::size_t underscore = name.find('_');
  return underscore == std::string::npos || underscore == 0 ? name : name.substr(0, underscore);
}

// Returns false if the file cannot be opened, measured or read to its full size, or is over the
// limit. The size check comes before the resize, so an oversized file costs no memory. An empty
// file succeeds with empty text.
bool readWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxStandardDefinitionsBytes) return false;
  in.seekg(0);
  text.resize(static_cast<std::size_t>(size));
  return static_cast<bool>(in.read(text.data(), size));
}

}  // namespace

namespace {

// The shipped common definitions, read once.
const std::shared_ptr<const adm::adm_document>& shippedAdmDefinitions() {
  // A function-local static is initialised once even when several threads arrive together. If the
  // shipped text does not parse, the pointer is null from then on, so callers have to test it.
  static const std::shared_ptr<const adm::adm_document> shipped = [] {
    auto document = std::make_shared<adm::adm_document>();
    if (adm::readAdmDocument(admShippedDefinitionsText(), *document) != adm::read_result::ok) document.reset();
    return std::shared_ptr<const adm::adm_document>(std::move(document));
  }();
  return shipped;
}

// Appends to the first list the items of the second whose id it does not hold yet, keeping the
// order of both. Where both hold an id, the item already in the first list stays as it is.
template <class T>
void addMissing(std::vector<T>& into, const std::vector<T>& from) {
  // These views point at the ids inside the list being extended. Growing that list could move the
  // strings and leave the views dangling, so new items are gathered apart and appended once the
  // lookups are over.
  std::set<std::string_view> present;
  for (const T& item : into) present.insert(item.id);
  std::vector<T> added;
  for (const T& item : from)
    if (!present.contains(item.id)) added.push_back(item);
  into.insert(into.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

}  // namespace

// Returns the definitions from the given path, completed by the shipped ones if asked for. A path
// that is empty, cannot be examined or is no regular file yields the shipped definitions alone, or
// null when those were not requested. The result is shared, so a caller's copy stays valid after
// the cache moves on to another file.
std::shared_ptr<const adm::adm_document> loadAdmStandardDefinitions(const std::string& path, bool withShipped) {
  // The cache holds one result, keyed by path, modification time, size and the shipped flag. The
  // flag belongs to the key because the same file gives a different document with and without the
  // shipped additions. The initial size of -1 matches no real file.
  struct cached {
    std::string path;
    std::int64_t mtime = 0;
    std::int64_t size = -1;
    bool withShipped = false;
    std::shared_ptr<const adm::adm_document> document;
  };
  static std::mutex lock;
  static cached cache;
  const std::shared_ptr<const adm::adm_document> shipped =
      withShipped ? shippedAdmDefinitions() : std::shared_ptr<const adm::adm_document>();
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return shipped;
  // Held across reading and parsing as well, so a second thread asking for the same file waits and
  // then finds the result in the cache instead of parsing it again.
  std::lock_guard<std::mutex> guard(lock);
  if (cache.path == path && cache.mtime == info.st_mtime && cache.size == info.st_size &&
      cache.withShipped == withShipped)
    return cache.document;
  std::string text;
  auto document = std::make_shared<adm::adm_document>();
  // A file that cannot be read or parsed falls back to the shipped definitions. That outcome is
  // cached too, so the bad file is not parsed again for the same request until its time or size
  // changes, or another request has replaced the entry.
  if (!readWholeFile(path, text) || adm::readAdmDocument(text, *document) != adm::read_result::ok) {
    document.reset();
  } else if (shipped) {
    // The file's own definitions come first; the shipped ones answer the rest.
    addMissing(document->packFormats, shipped->packFormats);
    addMissing(document->channelFormats, shipped->channelFormats);
    addMissing(document->streamFormats, shipped->streamFormats);
    addMissing(document->trackFormats, shipped->trackFormats);
  }
  std::shared_ptr<const adm::adm_document> result = document ? std::move(document) : shipped;
  cache = {path, static_cast<std::int64_t>(info.st_mtime), static_cast<std::int64_t>(info.st_size), withShipped,
           result};
  return result;
}

admLibWrapper::admLibWrapper() = default;

admLibWrapper::~admLibWrapper() {
  if (verbose) std::printf("\nDestructing ADM lib wrapper \n");
  closeFile();
}

// Drops the reader but leaves the document and the object table alone, so metadata getters go on
// answering while readSamples and setReadPosition return -1. Calling it twice does no harm.
int admLibWrapper::closeFile() {
  if (verbose) std::printf("\nClosing ADM file \n");
  readerReady_ = false;
  file_.reset();
  return 0;
}

bool admLibWrapper::hasAdmChunks(const std::string& path) { return adm::bw64_reader::hasAdmChunks(path); }

// The file's own pack takes precedence over a common definition with the same id. The pointer
// leads into the document or the definitions held by this wrapper and must not be kept across the
// next openFile, which replaces both.
const adm::pack_format* admLibWrapper::findPackFormat(const std::string& id) const {
  if (const auto* pack = document_.findPackFormat(id)) return pack;
  return definitions_ ? definitions_->findPackFormat(id) : nullptr;
}

// Same order of lookup and same lifetime of the pointer as findPackFormat.
const adm::channel_format* admLibWrapper::findChannelFormat(const std::string& id) const {
  if (const auto* channel = document_.findChannelFormat(id)) return channel;
  return definitions_ ? definitions_->findChannelFormat(id) : nullptr;
}

const adm::audio_object* admLibWrapper::findObject(const std::string& id) const { return document_.findObject(id); }

// What the walk of the objects gathers for the grouping of the contents.
struct admLibWrapper::content_grouping {
  std::map<std::string, std::string> contentOfObject;  // first object id -> content id
  // Raised before use, so the first group gets number 1 and 0 remains free to mean "in no group".
  int groupCounter = 0;
  // Both this list and the groups hold copies of the content records, which is why a record is
  // filed here after its fields have been filled.
  std::vector<obj_audio_object_desc> ungrouped;
  std::map<int, std::vector<obj_audio_object_desc>> groups;
  // Lets an object that lists no complements itself find the group that another object has put it
  // in.
  std::map<std::string, int> groupOfObject;
};

// Returns kOpened, or the code of the step that stopped it. With a null description the object
// table is still built in full and only the descriptive records are skipped. A file with
// unplayable parts still opens; the reason is left in problem.
int admLibWrapper::openFile(const std::string& path, obj_source_desc* description) {
  if (const int opened = openContainer(path); opened != kOpened) return opened;
  describeProgrammes(description);
  content_grouping grouping;
  describeContents(description, grouping);
  if (const int table = startObjectTable(path); table != kOpened) return table;

  std::map<std::string, std::uint16_t> trackOfUid;
  // emplace keeps the first entry if a uid occurs more than once in the chna table.
  for (const adm::chna_entry& entry : file_->chna()) trackOfUid.emplace(entry.uid, entry.trackIndex);
  const std::map<std::string, std::string> formatOfUid = channelFormatsOfTracks();
  for (std::size_t g = 0; g < document_.objects.size(); ++g) {
    const adm::audio_object& object = document_.objects[g];
    // The object table runs parallel to the document's objects: index g means the same object in
    // both, which unplayableObjects relies on as well.
    adm_object_info& info = objects_[g];
    info.nr_channels = static_cast<std::int32_t>(object.trackUidRefs.size());
    info.first_channel = 0;
    for (const std::string& uid : object.trackUidRefs) {
      if (const auto track = trackOfUid.find(uid); track != trackOfUid.end()) {
        // chna track numbers count from 1 and the table counts from 0, so track 3 is stored as 2.
        // The first listed uid found in the chna table decides; if none is found, first_channel
        // stays 0.
        info.first_channel = track->second - 1;
        break;
      }
    }
    info.length = file_->lengthInFrames();
    info.start_sample = 0;
    info.end_sample = info.length;
    // Without a start the object spans the whole file, even if it has a duration. With one, both
    // ends are clipped to the file. Rounding the sum matters: at 48000 Hz a start of 10000 ns and
    // a duration of 15000 ns each round to 0, but their sum of 25000 ns gives sample 1, just where
    // an object starting at 25000 ns begins. The inner minimum keeps that sum from wrapping past
    // 64 bits.
    if (object.start) {
      info.start_sample = std::min(nanosToSamples(*object.start, sampleRate), info.length);
      // Formed from the sum of the times, so that objects that follow one
      // another on a track meet on one sample.
      if (object.duration)
        info.end_sample = std::clamp(
            nanosToSamples(*object.start + std::min(*object.duration, UINT64_MAX - *object.start), sampleRate),
            info.start_sample, info.length);
    }
    // One slot per listed track uid. The two steps that fill the slots work by index and do not
    // resize the vector.
    info.channels.resize(static_cast<std::size_t>(info.nr_channels));
    if (verbose)
      std::printf("\t%s : %s \tnr_chan = %d ;\tnr_tracks %d ;\tstart_chan %d \n", object.id.c_str(),
                  object.name.c_str(), info.nr_channels, static_cast<int>(object.trackUidRefs.size()),
                  info.first_channel);
    if (description != nullptr)
      if (obj_audio_object_desc* record = contentRecordOf(object.id, *description, grouping))
        describeObjectContent(object, *record, *description, grouping);
    // Must come before the routing, which matches tracks to channels by the channel ids stored
    // here.
    readObjectChannels(object, info);
    routeObjectTracks(object, info, trackOfUid, formatOfUid);
  }

  // Waits until all objects are walked, since groupContents replaces the list of contents that
  // contentRecordOf searches during the loop.
  if (description != nullptr) {
    groupContents(*description, grouping);
    describeProgrammesOfObjects(*description);
  }
  checkNrChannels();
  // Comes last because it inspects the channels and routes of the finished table. It overwrites
  // problem, which becomes empty when there is nothing to report.
  problem = unplayableObjects();
  return kOpened;
}

// Opens the container and parses its document. Returns kNotOpened if there is no readable
// container and kNoAdm if the container is sound but its metadata is not usable; problem then
// tells why.
int admLibWrapper::openContainer(const std::string& path) {
  sampleRate = nrObjects = nrChannels = 0;
  readerReady_ = false;
  problem.clear();
  file_ = std::make_unique<adm::bw64_reader>();
  document_ = adm::adm_document{};

  adm::bw64_result opened = file_->open(path, true);
  bool admUsable = opened == adm::bw64_result::ok;
  // These two results blame the metadata alone, so the file is opened a second time without asking
  // for it. The reason is copied into problem first, because the second open runs on the same
  // reader object.
  if (opened == adm::bw64_result::bad_chna || opened == adm::bw64_result::axml_too_large) {
    // The container is sound, its metadata is not: the audio stays readable.
    problem = std::string("ADM file cannot be read: ") +
              (file_->problem().empty() ? adm::bw64ResultText(opened) : file_->problem().c_str());
    opened = file_->open(path, false);
    admUsable = false;
  }
  if (opened != adm::bw64_result::ok) {
    file_.reset();
    std::fprintf(stderr, "ADM wrapper : Failed to open file '%s' for reading!\n", path.c_str());
    return kNotOpened;
  }
  if (admUsable && (!file_->hasChna() || !file_->hasAxml())) {
    admUsable = false;
    problem = "ADM file cannot be read: it lacks its chna or its axml chunk";
  }
  if (admUsable && adm::readAdmDocument(file_->axml(), document_) != adm::read_result::ok) {
    admUsable = false;
    problem = "ADM file cannot be read: its axml chunk holds no ADM document the service can read";
  }
  // The document is emptied again so that a failed parse leaves no half-filled content behind. The
  // reader object stays, but readerReady_ is still false and readSamples answers -1.
  if (!admUsable) {
    document_ = adm::adm_document{};
    std::fprintf(stderr, "ADM wrapper : adm zero ! \n");
    return kNoAdm;
  }
  // Loaded after the document has proved usable, and kept as a member so that pointers from the
  // find methods stay valid while the file is in use.
  definitions_ = loadAdmStandardDefinitions(stdDefsPath, shippedDefinitions);

  nrChannels = file_->channels();
  sampleRate = file_->sampleRate();
  std::printf("\nOpened '%s' okay, %d channels at %dHz (%u bytes per sample)\n", path.c_str(),
              static_cast<int>(nrChannels), static_cast<int>(sampleRate), file_->bitsPerSample() / 8);
  return kOpened;
}

// Writes programme i of the document into record i of the description, adding records as needed
// and reusing those already there. With a null description it does no more than print.
void admLibWrapper::describeProgrammes(obj_source_desc* description) const {
  for (std::size_t i = 0; i < document_.programmes.size(); ++i) {
    const adm::audio_programme& programme = document_.programmes[i];
    if (verbose) {
      std::printf("\nADM Program : %s ; ", programme.name.c_str());
      if (!programme.language.empty()) std::printf("language : %s ; ", programme.language.c_str());
      std::printf("\n");
    }
    if (description == nullptr) continue;
    while (description->programs.size() <= i) description->programs.emplace_back();
    obj_program_desc& record = description->programs[i];
    record.content_ids.clear();
    record.content_names.clear();
    record.content_values.clear();
    // Slot 0 holds the programme's own name; the labels follow from slot 1, so two labels fill
    // slots 1 and 2 and set label_count to 2.
    record.names[0] = programme.name;
    record.has_loudness = programme.integratedLoudness.has_value() ? 1 : 0;
    record.loudness = programme.integratedLoudness.value_or(0.0f);
    record.prog_nr = static_cast<std::int32_t>(admIdNumber(programme.id));
    record.label_count = 0;
    std::map<std::int32_t, std::string> labels;  // by the language's integer form
    // Of two labels in the same language the later one wins. The map also sorts by the integer
    // form, so the order of the slots, and which labels are dropped beyond kMaxLabels, does not
    // depend on the order in the file.
    for (const adm::programme_label& label : programme.labels) labels[languageInteger(label.language)] = label.text;
    for (const auto& [language, text] : labels) {
      if (record.label_count >= obj_program_desc::kMaxLabels) break;
      ++record.label_count;
      record.label_langs[static_cast<std::size_t>(record.label_count)] = language;
      record.names[static_cast<std::size_t>(record.label_count)] = text;
    }
    for (const std::string& contentId : programme.contentRefs) {
      const adm::audio_content* content = document_.findContent(contentId);
      if (content == nullptr) continue;
      if (content->name == "Bed") record.has_bed = 1;
      record.content_ids.push_back(content->id);
      // content_names and content_values run parallel and hold each name once, while content_ids
      // gets an entry for each resolved reference. Two contents of the same name therefore share
      // one value.
      auto named = std::find(record.content_names.begin(), record.content_names.end(), content->name);
      if (named == record.content_names.end()) {
        record.content_names.push_back(content->name);
        record.content_values.push_back(0.0f);
        // push_back may have moved the vector's storage, so the iterator has to be taken anew
        // before the index is computed from it.
        named = std::prev(record.content_names.end());
      }
      if (programme.alternativeValueSetRefs.empty() || content->objectRefs.empty()) continue;
      const adm::audio_object* first = findObject(content->objectRefs.front());
      if (first == nullptr) continue;
      // The value is the gain of the alternative set that the programme selects on the content's
      // first object. A selected set without a gain counts as 1.0; if no set matches, the value
      // stays as it was, 0.0 for a new name. With several matches the last one stands.
      for (const std::string& setId : programme.alternativeValueSetRefs)
        for (const adm::alternative_value_set& set : first->alternativeValueSets)
          if (set.id == setId)
            record.content_values[static_cast<std::size_t>(named - record.content_names.begin())] =
                set.gain.value_or(1.0f);
    }
  }
}

// Fills one record per content and remembers which content each first object belongs to. The
// second part happens even without a description.
void admLibWrapper::describeContents(obj_source_desc* description, content_grouping& grouping) const {
  if (description != nullptr) description->contents.clear();
  for (std::size_t i = 0; i < document_.contents.size(); ++i) {
    const adm::audio_content& content = document_.contents[i];
    if (verbose) {
      std::printf("\nADM Content : %s ; ", content.name.c_str());
      if (!content.language.empty()) std::printf("language : %s", content.language.c_str());
      std::printf("\n");
    }
    if (description != nullptr) {
      while (description->contents.size() <= i) description->contents.emplace_back();
      obj_audio_object_desc& record = description->contents[i];
      record.name = content.name;
      record.from_adm = 1;
      record.content_id = content.id;
      record.content_nr = static_cast<std::int32_t>(admIdNumber(content.id));
      // A shorter language code is not packed, and has_language is then left unset here.
      if (content.language.size() >= 3) {
        record.language = packLanguageCode(content.language);
        record.has_language = 1;
      }
      record.content_kind =
          admContentKind({content.dialogue.dialogueContentKind, content.dialogue.nonDialogueContentKind,
                          content.dialogue.mixedContentKind});
    }
    // Just the first object stands for its content, so later objects of the same content get no
    // record from contentRecordOf. If two contents begin with the same object, the later content
    // wins.
    if (!content.objectRefs.empty()) grouping.contentOfObject[content.objectRefs.front()] = content.id;
  }
}

// Sizes the table for the document's objects and puts the reader at frame 0. A document without
// objects gives kNoObjects, and readerReady_ stays false.
int admLibWrapper::startObjectTable(const std::string& path) {
  nrObjects = static_cast<std::uint32_t>(document_.objects.size());
  if (nrObjects == 0) {
    std::fprintf(stderr, "No audio objects in '%s'!\n", path.c_str());
    return kNoObjects;
  }
  // assign replaces each entry left over from a file opened earlier, so that no old channels or
  // kinds survive.
  objects_.assign(nrObjects, adm_object_info{});
  if (verbose) std::printf("\nNr audio objects : %d !\n", static_cast<int>(nrObjects));
  readerReady_ = true;
  file_->seek(0);
  if (verbose) std::printf("\nmSamplesHandler nrchan = %d", static_cast<int>(file_->channels()));
  return kOpened;
}

// Goes from object id to content id to record. The result is null for an object that is not the
// first of a content. The pointer leads into description.contents and is void once groupContents
// replaces that list.
obj_audio_object_desc* admLibWrapper::contentRecordOf(const std::string& objectId, obj_source_desc& description,
                                                      const content_grouping& grouping) {
  const auto remembered = grouping.contentOfObject.find(objectId);
  if (remembered == grouping.contentOfObject.end()) return nullptr;
  for (obj_audio_object_desc& record : description.contents)
    if (record.content_id == remembered->second) return &record;
  return nullptr;
}

// Adds interaction, group and reference data to the content record of an object, then files a copy
// of it. The filing has to stay last: whatever is written to the record afterwards would not reach
// the copy that groupContents uses.
void admLibWrapper::describeObjectContent(const adm::audio_object& object, obj_audio_object_desc& r,
                                          obj_source_desc& description, content_grouping& grouping) const {
  // With several interactions, a later one overwrites the fields it sets. On/off is taken over
  // just from an interaction that also allows gain changes.
  for (const adm::object_interaction& interaction : object.interactions) {
    if (interaction.gainInteract) {
      r.gain_interact = 1;
      r.gain_min = interaction.gainMin.value_or(0.0f);
      r.gain_max = interaction.gainMax.value_or(0.0f);
      r.on_off_interact = interaction.onOffInteract ? 1 : 0;
    }
    if (interaction.positionInteract) {
      r.pos_interact = 1;
      // Copies a lower and upper bound into two neighbouring slots. Azimuth shares slots 0 and 1
      // with X, and elevation shares 2 and 3 with Y, so pos_cartesian is needed to tell which pair
      // is meant. A value of -1 leaves that flag alone; if both forms are given, the polar one is
      // copied last and stands.
      const auto copyRange = [&](const char* coordinate, std::size_t slot, int cartesian) {
        const auto range = interaction.positionRanges.find(coordinate);
        if (range == interaction.positionRanges.end()) return;
        r.pos_range[slot] = range->second.first;
        r.pos_range[slot + 1] = range->second.second;
        if (cartesian >= 0) r.pos_cartesian = cartesian;
      };
      copyRange("X", 0, 1);
      copyRange("Y", 2, -1);
      copyRange("Z", 4, -1);
      copyRange("azimuth", 0, 0);
      copyRange("elevation", 2, 0);
    }
  }
  // An object that lists complements opens a new group and draws their contents into it, whether
  // those objects have been walked yet or not.
  if (!object.complementaryRefs.empty()) {
    const int k = ++grouping.groupCounter;
    r.group = k;
    for (const std::string& complementary : object.complementaryRefs) {
      grouping.groupOfObject[complementary] = k;
      const auto remembered = grouping.contentOfObject.find(complementary);
      if (remembered == grouping.contentOfObject.end()) continue;
      for (obj_audio_object_desc& other : description.contents) {
        if (other.content_id != remembered->second) continue;
        other.group = k;
        auto& members = grouping.groups[k];
        // A complement walked earlier already carries its references in this copy and leaves the
        // ungrouped list below. One walked later is filed again at the end of its own call, with
        // its references; groupContents then passes over the copy without any.
        if (std::none_of(members.begin(), members.end(),
                         [&](const auto& m) { return m.content_id == other.content_id; }))
          members.push_back(other);
        std::erase_if(grouping.ungrouped, [&](const auto& m) { return m.content_id == other.content_id; });
      }
    }
    // The leading object is entered as well. Its own record is filed at the end, behind the
    // complements drawn in above.
    grouping.groupOfObject[object.id] = k;
  } else if (const auto mapped = grouping.groupOfObject.find(object.id); mapped != grouping.groupOfObject.end()) {
    r.group = mapped->second;
  }
  for (const std::string& refId : object.objectRefs) {
    const std::uint32_t number = admIdNumber(refId);
    r.ref_numbers.push_back(number);
    r.ref_ids.push_back(refId);
    const adm::audio_object* referenced = findObject(refId);
    const std::string refName = referenced != nullptr ? referenced->name : std::string();
    // A reference that the document does not resolve is kept with an empty name, so the numbers
    // and ids remain complete.
    r.ref_names[number] = refName;
    if (!object.complementaryRefs.empty() && r.first_ref_id.empty()) {
      r.first_ref_name = refName;
      r.first_ref_id = refId;
    }
  }
  // Records which references belong together, if at least two different numbers occur. The same
  // reference listed twice gives a single number and no set.
  if (object.objectRefs.size() >= 2) {
    std::set<std::uint32_t> numbers;
    for (const std::string& refId : object.objectRefs) numbers.insert(admIdNumber(refId));
    if (numbers.size() >= 2) r.ref_number_sets.push_back(std::move(numbers));
  }
  if (r.group != 0)
    grouping.groups[r.group].push_back(r);
  else
    grouping.ungrouped.push_back(r);
}

// Fills the object's channel slots with name, id, kind, speaker labels and blocks, from the first
// pack the object refers to. An object without a pack keeps its empty slots.
void admLibWrapper::readObjectChannels(const adm::audio_object& object, adm_object_info& info) const {
  // Channels, from the first pack format (nested packs after the pack's own channels).
  if (object.packFormatRefs.empty()) return;
  std::vector<const adm::channel_format*> channelFormats;
  // A lambda cannot call itself by name, so it receives itself as its first argument.
  const auto collect = [&](const auto& self, const adm::pack_format* pack, int depth) -> void {
    if (pack == nullptr || depth > kMaxPackNesting) return;
    // A reference that resolves to nothing is stored as null and still takes up a place, so the
    // channels after it keep their position in the pack.
    for (const std::string& ref : pack->channelFormatRefs) channelFormats.push_back(findChannelFormat(ref));
    for (const std::string& ref : pack->packFormatRefs) self(self, findPackFormat(ref), depth + 1);
  };
  collect(collect, findPackFormat(object.packFormatRefs.front()), 0);
  // The shorter list sets the limit: a pack of 6 channels on an object with 2 track uids fills 2
  // slots, and with 8 uids the last 2 slots stay without a format.
  for (std::size_t j = 0; j < channelFormats.size() && j < static_cast<std::size_t>(info.nr_channels); ++j) {
    const adm::channel_format* format = channelFormats[j];
    if (format == nullptr) continue;
    adm_channel_info& channel = info.channels[j];
    channel.name = format->name;
    channel.id = format->id;
    channel.kind = format->typeLabel;
    // The labels come from the first block that has any, since a channel's leading blocks may
    // carry none.
    for (const adm::block_format& block : format->blocks) {
      if (block.speakerLabels.empty()) continue;
      channel.speaker_labels = block.speakerLabels;
      break;
    }
    // The object takes the kind of its first resolved channel that has one; later channels do not
    // change it.
    if (info.kind == adm::pack_kind::none) info.kind = format->typeLabel;
    if (verbose)
      std::printf("\nchan format (has %d blockformats) :\t%s \n\t", static_cast<int>(format->blocks.size()),
                  format->name.c_str());
    channel.blocks.reserve(format->blocks.size());
    for (const adm::block_format& block : format->blocks) {
      obj_object_params params;
      params.object_name = object.name;
      params.object_id = object.id;
      // The time counts from the start of the object, not of the file; getBlockAt subtracts the
      // object's start to match. A block without a time starts at 0.
      params.start_sample = nanosToSamples(block.rtime.value_or(0), sampleRate);
      fillBlockParams(format->typeLabel, block, params);
      if (verbose)
        std::printf("\n\t\tblock format : rtime = %" PRIu64 "   duration = %" PRIu64 " ns    x,y,z : %.1f %.1f %.1f \n",
                    block.rtime.value_or(0), block.duration.value_or(0), params.x, params.y, params.z);
      channel.blocks.push_back(std::move(params));
    }
  }
}

namespace {

constexpr std::size_t kQuotedNameBytes = 64;
// Longer lists are cut: with 11 unresolved ids the message names 8 and ends in "and 3 more".
constexpr std::size_t kMostIdsNamed = 8;
// An audioTrackUID of all zeros stands for a silent track: no file track carries it.
constexpr std::string_view kSilentTrackUid = "ATU_00000000";

// The type label an ADM id carries in its first four hexadecimal digits
// (AP_yyyyxxxx, AC_yyyyxxxx); none when it carries none.
adm::pack_kind packKindOfId(std::string_view id) {
  // Seven characters are the three of the prefix and the four digits read below.
  if (id.size() < 7 || (!id.starts_with("AP_") && !id.starts_with("AC_"))) return adm::pack_kind::none;
  std::uint16_t label = 0;
  for (const char c : id.substr(3, 4)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return adm::pack_kind::none;
    // Each digit shifts the value by one hexadecimal place: "0003" ends as 3 and "001f" as 31.
    label = static_cast<std::uint16_t>(label * 16 + digit);
  }
  return adm::pack_kind{label};
}

// The name of a kind the renderer has no road for; null for the others.
const char* unplayableKindText(adm::pack_kind kind) {
  switch (kind) {
    case adm::pack_kind::matrix:
      return "Matrix";
    case adm::pack_kind::hoa:
      return "HOA";
    case adm::pack_kind::binaural:
      return "Binaural";
    default:
      return nullptr;
  }
}

std::string objectText(const adm::audio_object& object) {
  return "ADM object " + logText(object.id, kQuotedNameBytes) + " \"" + logText(object.name, kQuotedNameBytes) + "\"";
}

}  // namespace

// Returns the first reason why the file would not play as intended, or an empty string.
// Unsupported pack kinds are looked for first, then ids that resolve to nothing, then listed
// tracks that the chna table does not have. It needs the object table with its routes in place.
std::string admLibWrapper::unplayableObjects() const {
  // A kind of pack the renderer has no road for would be summed into the
  // centre as objects without a position.
  for (const adm::audio_object& object : document_.objects) {
    if (object.packFormatRefs.empty()) continue;
    const std::string& packId = object.packFormatRefs.front();
    const adm::pack_format* pack = findPackFormat(packId);
    // The kind is sought in three places: the pack's own type, then the first of its channels that
    // states one, and finally the digits in the pack's id. The last also works for a pack that is
    // described nowhere.
    adm::pack_kind kind = pack != nullptr ? pack->typeLabel : adm::pack_kind::none;
    if (kind == adm::pack_kind::none && pack != nullptr)
      for (const std::string& ref : pack->channelFormatRefs)
        if (const adm::channel_format* channel = findChannelFormat(ref);
            channel != nullptr && kind == adm::pack_kind::none)
          kind = channel->typeLabel;
    if (kind == adm::pack_kind::none) kind = packKindOfId(packId);
    if (const char* text = unplayableKindText(kind))
      return objectText(object) + " holds a " + text + " pack (" + logText(packId, kQuotedNameBytes) +
             "): the service renders DirectSpeakers beds and Objects only";
  }
  // Ids that resolve to nothing leave their object without channels.
  std::vector<std::string> unresolved;
  // Notes each id once, in the order met, so an id shared by many objects does not fill the
  // message.
  const auto note = [&unresolved](const std::string& id) {
    if (std::find(unresolved.begin(), unresolved.end(), id) == unresolved.end()) unresolved.push_back(id);
  };
  for (const adm::audio_object& object : document_.objects) {
    if (object.packFormatRefs.empty()) continue;
    // Follows the same packs as readObjectChannels, from the first pack of the object and to the
    // same depth, so it reports just the ids that matter for the channels.
    const auto walk = [&](const auto& self, const std::string& packId, int depth) -> void {
      if (depth > kMaxPackNesting) return;
      const adm::pack_format* pack = findPackFormat(packId);
      if (pack == nullptr) {
        note(packId);
        return;
      }
      for (const std::string& ref : pack->channelFormatRefs)
        if (findChannelFormat(ref) == nullptr) note(ref);
      for (const std::string& ref : pack->packFormatRefs) self(self, ref, depth + 1);
    };
    walk(walk, object.packFormatRefs.front(), 0);
  }
  if (!unresolved.empty()) {
    std::string text = "ADM ids that neither the file nor the common definitions describe:";
    for (std::size_t i = 0; i < unresolved.size() && i < kMostIdsNamed; ++i)
      text += (i == 0 ? " " : ", ") + logText(unresolved[i], kQuotedNameBytes);
    if (unresolved.size() > kMostIdsNamed)
      text += " and " + std::to_string(unresolved.size() - kMostIdsNamed) + " more";
    return text;
  }
  // A listed track that no file track carries would play as silence.
  for (std::size_t g = 0; g < document_.objects.size() && g < objects_.size(); ++g) {
    const std::vector<adm_channel_info>& channels = objects_[g].channels;
    for (std::size_t j = 0; j < channels.size(); ++j) {
      const adm_channel_info& channel = channels[j];
      // A negative track alone is no problem: the slot may have been given no uid, or the uid that
      // stands for silence.
      if (channel.track >= 0 || channel.uid.empty() || channel.uid == kSilentTrackUid) continue;
      // Channels are counted from 1 in the message, so index 0 reads as channel 1.
      return objectText(document_.objects[g]) + " channel " + std::to_string(j + 1) +
             (channel.name.empty() ? std::string() : " \"" + logText(channel.name, kQuotedNameBytes) + "\"") + " (" +
             logText(channel.uid, kQuotedNameBytes) + ") has no track in the file's chna table";
    }
  }
  return {};
}

// Maps each track uid to the id of the channel format it carries, following uid to track format to
// stream format to channel format. A uid whose chain breaks off gets no entry, and
// routeObjectTracks then places it by order.
std::map<std::string, std::string> admLibWrapper::channelFormatsOfTracks() const {
  // The keys are views of ids inside document_, which stays unchanged while these local maps
  // exist. emplace keeps the first of several formats with the same id.
  std::map<std::string_view, const adm::track_format*> tracks;
  std::map<std::string_view, const adm::stream_format*> streams;
  std::map<std::string_view, const adm::stream_format*> streamOfTrack;  // for tracks that name no stream
  for (const adm::track_format& track : document_.trackFormats) tracks.emplace(track.id, &track);
  for (const adm::stream_format& stream : document_.streamFormats) {
    streams.emplace(stream.id, &stream);
    for (const std::string& track : stream.trackFormatRefs) streamOfTrack.emplace(track, &stream);
  }
  const auto channelOfTrackFormat = [&](const std::string& id) -> std::string {
    if (id.starts_with("AC_")) return id;  // a channel format named in place of a track format
    const adm::track_format* track = nullptr;
    if (const auto found = tracks.find(id); found != tracks.end())
      track = found->second;
    else if (definitions_)
      track = definitions_->findTrackFormat(id);
    const adm::stream_format* stream = nullptr;
    // The stream can be found from either side: by the reference in the track format, or, if that
    // leads nowhere, by a stream of the file that lists the track.
    if (track != nullptr && !track->streamFormatRef.empty()) {
      if (const auto found = streams.find(track->streamFormatRef); found != streams.end())
        stream = found->second;
      else if (definitions_)
        stream = definitions_->findStreamFormat(track->streamFormatRef);
    }
    if (stream == nullptr)
      if (const auto found = streamOfTrack.find(id); found != streamOfTrack.end()) stream = found->second;
    return stream != nullptr ? stream->channelFormatRef : std::string();
  };
  std::map<std::string, std::string> formats;
  for (const adm::track_uid& uid : document_.trackUids) {
    // A channel format named directly by the uid saves the walk through track and stream.
    std::string format = uid.channelFormatRef.empty() ? channelOfTrackFormat(uid.trackFormatRef) : uid.channelFormatRef;
    if (!format.empty()) formats.emplace(uid.id, std::move(format));
  }
  // The chna entry of a track that the document does not describe.
  for (const adm::chna_entry& entry : file_->chna()) {
    // The document's own statement about a uid takes precedence over its chna entry.
    if (formats.contains(entry.uid)) continue;
    if (std::string format = channelOfTrackFormat(entry.trackFormatRef); !format.empty())
      formats.emplace(entry.uid, std::move(format));
  }
  return formats;
}

// Gives each channel of the object one of its listed tracks, in two passes: first by matching
// channel format, then the leftovers in listed order. No listed position is given to two channels.
void admLibWrapper::routeObjectTracks(const adm::audio_object& object, adm_object_info& info,
                                      const std::map<std::string, std::uint16_t>& trackOfUid,
                                      const std::map<std::string, std::string>& formatOfUid) {
  const std::size_t count = std::min(info.channels.size(), object.trackUidRefs.size());
  // The object's listed tracks by the channel format they carry, the first listed last.
  std::map<std::string_view, std::vector<std::size_t>> listedOfFormat;
  // Going from last to first leaves the earliest listed track at the back of each vector, where it
  // can be taken cheaply. The test before the decrement ends the unsigned loop at 0 without
  // wrapping.
  for (std::size_t u = count; u-- > 0;)
    if (const auto format = formatOfUid.find(object.trackUidRefs[u]); format != formatOfUid.end())
      listedOfFormat[format->second].push_back(u);
  std::vector<char> taken(count, 0);
  // The value count, one past the last valid position, means "no track yet".
  std::vector<std::size_t> listedOfChannel(count, count);
  for (std::size_t j = 0; j < count; ++j) {
    const auto listed = listedOfFormat.find(info.channels[j].id);
    if (info.channels[j].id.empty() || listed == listedOfFormat.end()) continue;
    while (!listed->second.empty() && taken[listed->second.back()] != 0) listed->second.pop_back();
    if (listed->second.empty()) continue;
    // If the channels are L and R and the uids are listed as one carrying R, then one carrying L,
    // channel 0 takes position 1 and channel 1 takes position 0.
    listedOfChannel[j] = listed->second.back();
    taken[listedOfChannel[j]] = 1;
  }
  // Channels without a match take the free positions in order. With three channels where just
  // channel 1 matched, at position 0, channel 0 gets position 1 and channel 2 gets position 2.
  std::size_t next = 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (listedOfChannel[j] < count) continue;
    while (next < count && taken[next] != 0) ++next;
    if (next == count) break;
    listedOfChannel[j] = next;
    taken[next] = 1;
  }
  for (std::size_t j = 0; j < count; ++j) {
    adm_channel_info& channel = info.channels[j];
    channel.track = -1;
    channel.uid.clear();
    if (listedOfChannel[j] >= count) continue;
    // The uid is kept even when the chna table does not know it and track stays -1;
    // unplayableObjects uses it to name the gap.
    channel.uid = object.trackUidRefs[listedOfChannel[j]];
    if (const auto track = trackOfUid.find(channel.uid); track != trackOfUid.end())
      channel.track = static_cast<std::int32_t>(track->second) - 1;
  }
}

// Collects for each object id the indices of the programmes that reach it, through their contents
// and on through nested objects. The indices are those of description.programs as
// describeProgrammes fills them.
void admLibWrapper::describeProgrammesOfObjects(obj_source_desc& description) const {
  description.programmes_of_object.clear();
  for (std::size_t p = 0; p < document_.programmes.size(); ++p) {
    const auto mark = [&](const auto& self, const std::string& objectId, int depth) -> void {
      if (depth > kMaxPackNesting) return;
      // insert reports false for an object already marked for this programme, which ends the walk
      // there and stops objects that refer to each other in a circle.
      if (!description.programmes_of_object[objectId].insert(p).second) return;
      if (const adm::audio_object* object = findObject(objectId))
        for (const std::string& ref : object->objectRefs) self(self, ref, depth + 1);
    };
    for (const std::string& contentId : document_.programmes[p].contentRefs)
      if (const adm::audio_content* content = document_.findContent(contentId))
        for (const std::string& objectId : content->objectRefs) mark(mark, objectId, 0);
  }
}

// Rebuilds the list of contents: the ungrouped records first, then one combined record per group
// in order of group number. Programmes that name members of a group are changed to name the group
// instead.
void admLibWrapper::groupContents(obj_source_desc& description, content_grouping& grouping) {
  description.contents = std::move(grouping.ungrouped);
  for (auto& [number, members] : grouping.groups) {
    if (members.empty()) continue;
    obj_audio_object_desc group;
    // In the combined record this is a mark, 1 for each group, and not the group's number.
    group.group = 1;
    // The member filed first supplies name, number and gain limits. That is usually a complement,
    // since the leading object files its own record after them.
    const obj_audio_object_desc& first = members.front();
    group.name = prefixBeforeUnderscore(first.name);
    group.content_nr = first.content_nr;
    group.gain_interact = first.gain_interact;
    group.on_off_interact = first.on_off_interact;
    group.gain_min = first.gain_min;
    group.gain_max = first.gain_max;
    for (const obj_audio_object_desc& member : members) {
      // Passes over members without references, which also makes the front() below valid.
      if (member.ref_numbers.empty()) continue;
      // If several members have a first reference, the last of them stands.
      if (!member.first_ref_id.empty()) {
        group.first_ref_name = member.first_ref_name;
        group.first_ref_id = member.first_ref_id;
      }
      group.ref_numbers.insert(group.ref_numbers.end(), member.ref_numbers.begin(), member.ref_numbers.end());
      group.ref_ids.insert(group.ref_ids.end(), member.ref_ids.begin(), member.ref_ids.end());
      group.ref_number_sets.insert(group.ref_number_sets.end(), member.ref_number_sets.begin(),
                                   member.ref_number_sets.end());
      for (const auto& [ref, name] : member.ref_names) group.ref_names.emplace(ref, name);
      // Content kind and language of a member are stored under the number of its first reference,
      // so they can be told apart after the merge.
      const std::uint32_t firstRef = member.ref_numbers.front();
      group.ref_kinds[firstRef] = member.content_kind;
      if (member.language != 0) group.ref_langs[firstRef] = member.language;
    }
    // With members Dlg_EN and Dlg_FR, a programme naming Bed, Dlg_EN, Dlg_FR with values 0, 1, 0.5
    // ends up with Bed, Dlg and values 0, 0.5: the group goes to the end with the value of the
    // last member dropped. Names and values are rebuilt together to stay parallel.
    for (obj_program_desc& programme : description.programs) {
      std::vector<std::string> names;
      std::vector<float> values;
      bool dropped = false;
      float droppedValue = 0.0f;
      for (std::size_t n = 0; n < programme.content_names.size(); ++n) {
        const bool member = std::any_of(members.begin(), members.end(),
                                        [&](const auto& m) { return m.name == programme.content_names[n]; });
        if (member) {
          dropped = true;
          droppedValue = n < programme.content_values.size() ? programme.content_values[n] : 0.0f;
        } else {
          names.push_back(programme.content_names[n]);
          values.push_back(n < programme.content_values.size() ? programme.content_values[n] : 0.0f);
        }
      }
      if (dropped) {
        names.push_back(group.name);
        values.push_back(droppedValue);
      }
      programme.content_names = std::move(names);
      programme.content_values = std::move(values);
    }
    description.contents.push_back(std::move(group));
  }
}

// Translates one block into renderer parameters. Fields that the block does not state keep the
// value they had in params.
void admLibWrapper::fillBlockParams(adm::pack_kind kind, const adm::block_format& block, obj_object_params& params) {
  if (block.gain) params.gain = *block.gain;
  if (block.importance) params.importance = *block.importance;
  if (kind == adm::pack_kind::direct_speakers) {
    // The object's name decides here, not the channel's. The low-frequency channel gets its level
    // through lfe_gain, so the ordinary gain is set to 0, overriding the block's own, and no
    // position is set.
    if (params.object_name.size() >= 3 && params.object_name.find("LFE") != std::string::npos) {
      params.is_lfe = 1;
      params.lfe_gain = 1.0f;
      params.gain = 0.0f;
      return;
    }
    if (!block.hasPosition || block.cartesian) return;
    // Snap the speaker onto the room-centric cube.
    const float az = block.azimuth;
    const float el = block.elevation;
    params.z = 0.0f;
    // Speakers have two heights: 0 below 30 degrees and 100 from 30 up. Exactly 90 is the centre
    // of the ceiling, where the azimuth has no meaning.
    if (el >= 30.0f) {
      if (el == 90.0f) {
        params.x = 0.0f;
        params.y = 0.0f;
        params.z = 100.0f;
        return;
      }
      params.z = 100.0f;
    }
    // Snaps to front, middle or back, and the next line to left, centre or right. Azimuth 30 gives
    // x = -100, y = 100; 90 gives -100, 0; 110 gives -100, -100; 0 and 180 give x = 0 at the front
    // and back.
    params.y = (az > -90.0f && az < 90.0f) ? 100.0f : (az == 90.0f || az == -90.0f) ? 0.0f : -100.0f;
    params.x = (az >= 30.0f && az <= 170.0f) ? -100.0f : (az >= -170.0f && az <= -30.0f) ? 100.0f : 0.0f;
    return;
  }
  // Objects keep their exact place. Cartesian blocks are used as they are and polar ones
  // converted, then scaled by 100: azimuth 30 at elevation 0 and distance 1 becomes x = -100, y =
  // 100, z = 0.
  if (block.hasPosition) {
    float x = block.x, y = block.y, z = block.z;
    if (!block.cartesian) polarToCartesian(block.azimuth, block.elevation, block.distance, x, y, z);
    params.x = x * 100.0f;
    params.y = y * 100.0f;
    params.z = z * 100.0f;
  }
  if (block.width) params.width = *block.width * 100.0f;
  if (block.depth) params.depth = *block.depth * 100.0f;
  if (block.height) params.height = *block.height * 100.0f;
  if (block.channelLock) params.channel_lock = *block.channelLock ? 1 : 0;
  bool excluded = params.has_zone_exclusion != 0;
  applyAdmZoneExclusions(block.zoneExclusions, params.zone_mask, excluded);
  params.has_zone_exclusion = excluded ? 1 : 0;
}

// A negative index means the first object. An index past the end, or an empty table, gives none.
adm::pack_kind admLibWrapper::getObjectKind(int object) const {
  const std::size_t index = object < 0 ? 0 : static_cast<std::size_t>(object);
  return index < objects_.size() ? objects_[index].kind : adm::pack_kind::none;
}

// A negative index asks for the channel count of the file instead of an object.
std::uint32_t admLibWrapper::getNrChannels(int object) const {
  if (object < 0) return nrChannels;
  return static_cast<std::size_t>(object) < objects_.size()
             ? static_cast<std::uint32_t>(objects_[static_cast<std::size_t>(object)].nr_channels)
             : 0;
}

// Compares the objects' channels with the file's and prints a line if they differ. A difference is
// not an error: objects may share a track or leave one unused.
std::uint32_t admLibWrapper::checkNrChannels() const {
  std::uint32_t total = 0;
  for (const adm_object_info& info : objects_) total += static_cast<std::uint32_t>(std::max(0, info.nr_channels));
  if (total != nrChannels)
    std::printf("\nADM FileNrChannels %d  !=  total nr object %d  \n", static_cast<int>(nrChannels),
                static_cast<int>(total));
  return total;
}

// The id is written on success alone; for a bad index the caller's string stays as it was and the
// returned name is empty.
std::string admLibWrapper::getChannelName(int object, int channel, std::string* id) const {
  if (object < 0 || static_cast<std::size_t>(object) >= objects_.size()) return {};
  const adm_object_info& info = objects_[static_cast<std::size_t>(object)];
  if (channel < 0 || channel >= info.nr_channels || static_cast<std::size_t>(channel) >= info.channels.size())
    return {};
  const adm_channel_info& entry = info.channels[static_cast<std::size_t>(channel)];
  if (id != nullptr) *id = entry.id;
  return entry.name;
}

const std::vector<std::string>& admLibWrapper::getChannelSpeakerLabels(int object, int channel) const {
  // Gives the failing cases something lasting to refer to, as the method returns a reference.
  static const std::vector<std::string> none;
  if (object < 0 || static_cast<std::size_t>(object) >= objects_.size()) return none;
  const adm_object_info& info = objects_[static_cast<std::size_t>(object)];
  if (channel < 0 || static_cast<std::size_t>(channel) >= info.channels.size()) return none;
  return info.channels[static_cast<std::size_t>(channel)].speaker_labels;
}

// -1 stands both for an index out of range and for a channel that no file track feeds.
int admLibWrapper::getChannelTrack(int object, int channel) const {
  if (object < 0 || static_cast<std::size_t>(object) >= objects_.size()) return -1;
  const adm_object_info& info = objects_[static_cast<std::size_t>(object)];
  if (channel < 0 || static_cast<std::size_t>(channel) >= info.channels.size()) return -1;
  return info.channels[static_cast<std::size_t>(channel)].track;
}

// This is the length of the whole file in frames, as openFile stores it, not the span between the
// object's start and end.
std::uint64_t admLibWrapper::getObjectLength(int object) const {
  const std::size_t index = object < 0 ? 0 : static_cast<std::size_t>(object);
  return index < objects_.size() ? objects_[index].length : 0;
}

// Returns what the reader delivers, -1 without an open file and -2 for an object index past the
// end. A negative object reads from all channels of the file, a negative channel the full width of
// the object.
int admLibWrapper::readSamples(int object, int channel, float* buffer, std::uint32_t frames) {
  if (!readerReady_ || file_ == nullptr) return -1;
  if (object >= 0 && static_cast<std::size_t>(object) >= objects_.size()) return -2;
  std::uint32_t first = 0;
  std::uint32_t width = file_->channels();
  if (object >= 0) {
    const adm_object_info& info = objects_[static_cast<std::size_t>(object)];
    // Reads neighbouring file channels from the object's first one; the routes behind
    // getChannelTrack are not consulted. With first_channel 2, channel 1 is file channel 3, read
    // with a width of 1.
    first = static_cast<std::uint32_t>(std::max(0, info.first_channel));
    width = static_cast<std::uint32_t>(std::max(0, info.nr_channels));
  }
  if (channel >= 0) {
    first += static_cast<std::uint32_t>(channel);
    width = 1;
  }
  if (width == 0 || buffer == nullptr) return 0;
  return static_cast<int>(file_->read(buffer, frames, first, width));
}

std::uint64_t admLibWrapper::getReadPosition() const {
  return readerReady_ && file_ != nullptr ? file_->position() : 0;
}

// The position is a frame counted from the start of the file, whatever the last argument says. One
// beyond the end is moved to the end.
int admLibWrapper::setReadPosition(std::uint64_t position, int /*whence*/) {
  if (!readerReady_ || file_ == nullptr) return -1;
  file_->seek(std::min(position, file_->lengthInFrames()));
  return 0;
}

// Copies the block in force at a file position into out. Returns -1, with out untouched, if the
// channel does not exist or has no blocks. The search relies on blocks in ascending order of
// start.
int admLibWrapper::getBlockAt(int object, int channel, std::uint64_t position, obj_object_params& out) const {
  if (object < 0 || static_cast<std::size_t>(object) >= objects_.size()) return -1;
  const adm_object_info& info = objects_[static_cast<std::size_t>(object)];
  if (channel < 0 || channel >= info.nr_channels || static_cast<std::size_t>(channel) >= info.channels.size())
    return -1;
  const std::vector<obj_object_params>& blocks = info.channels[static_cast<std::size_t>(channel)].blocks;
  if (blocks.empty()) return -1;
  // Converts to time within the object, with positions before its start taken as 0. For an object
  // starting at 10000 with blocks at 0, 48000 and 96000, position 60000 becomes 50000; the block
  // at 96000 is the first beyond it, so the one at 48000 is chosen. Past the last start, the last
  // block holds.
  position = position > info.start_sample ? position - info.start_sample : 0;
  std::size_t chosen = blocks.size() - 1;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (blocks[b].start_sample == position) {
      chosen = b;
      break;
    }
    if (blocks[b].start_sample > position) {
      chosen = b == 0 ? 0 : b - 1;
      break;
    }
  }
  out = blocks[chosen];
  return 0;
}

// Returns 1 if the channel stays in place, 0 if it may move and -1 if it does not exist or has no
// blocks.
int admLibWrapper::isStaticChannel(int object, int channel) const {
  if (object < 0 || static_cast<std::size_t>(object) >= objects_.size()) return -1;
  const adm_object_info& info = objects_[static_cast<std::size_t>(object)];
  if (channel < 0 || channel >= info.nr_channels || static_cast<std::size_t>(channel) >= info.channels.size())
    return -1;
  const auto& blocks = info.channels[static_cast<std::size_t>(channel)].blocks;
  if (blocks.empty()) return -1;
  if (blocks.size() == 1) return 1;
  // Two blocks in the same place still count as static, whatever their gains are. Three or more
  // count as moving without a look at their positions.
  if (blocks.size() == 2 && blocks[0].x == blocks[1].x && blocks[0].y == blocks[1].y && blocks[0].z == blocks[1].z)
    return 1;
  return 0;
}
