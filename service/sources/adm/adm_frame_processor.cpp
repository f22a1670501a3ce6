/*
 * Serves an ADM broadcast-wave file frame by frame, with its channels split into one bed and a run
 * of object channels. open passes the path to adapter_, picks the bed and caches channel counts
 * and speaker numbers. nextFrame or seekFrame then sets frameIndex_, and the first channel read of
 * a frame fetches the whole frame into samples_ and sorts it by channel into planar_, from which
 * further reads copy. The adapter's read position tells whether a frame is still to be fetched, so
 * it and frameIndex_ must move together. Object channel numbers skip the bed, and
 * findObjectOfChannel resolves them.
 */
#include "service/sources/adm/adm_frame_processor.h"

#include "service/core/service_paths.h"
#include "service/tables/layout_channels.h"
#include "service/tables/table_lookup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace Vimo::MixEngine::ADM {

namespace {

// Highest key in the table below; getBedChannelLabel refuses larger numbers before looking them
// up.
constexpr int kLastLabelledIndex = 26;
// A channel number that is no channel: its read leaves the caller's buffer
// alone. A channel that no track carries (file channel -1) reads as silence.
constexpr int kNoChannel = -2;

// Keys 20 to 24 are absent, so a lookup must allow for a miss even within 0 to 26.
const std::map<std::int32_t, std::int32_t>& channelIndexToLabelInstance() {
  static const std::map<std::int32_t, std::int32_t> table{
      {0, channelNumber(channelL)},    {1, channelNumber(channelR)},    {2, channelNumber(channelC)},
      {3, channelNumber(channelLfe)},  {4, channelNumber(channelLs)},   {5, channelNumber(channelRs)},
      {6, channelNumber(channelCs)},   {7, channelNumber(channelLb)},   {8, channelNumber(channelRb)},
      {9, channelNumber(channelHL)},   {10, channelNumber(channelHR)},  {11, channelNumber(channelHC)},
      {12, channelNumber(channelT)},   {13, channelNumber(channelHLs)}, {14, channelNumber(channelHRs)},
      {15, channelNumber(channelHCs)}, {16, channelNumber(channelHLb)}, {17, channelNumber(channelHRb)},
      {18, channelNumber(channelLw)},  {19, channelNumber(channelRw)},  {25, channelNumber(channelTL)},
      {26, channelNumber(channelTR)},
  };
  return table;
}

}  // namespace

// Only the function's address is stored at program start; the map is built on the first call, so
// code that runs during static initialisation can use it too.
constinit const StaticTable<std::map<std::int32_t, std::int32_t>> admChannelIndexToLabel{&channelIndexToLabelInstance};

// Builds the record from getObjectPosition, whereas ADM_FrameProcessor derives the position from
// its record. A class that took this version together with that getObjectPosition would recurse
// without end. On failure the record is untouched; on success only the seven fields below are
// written.
int ObjectFileFrameProcessor::getObjectBlock(int channel, obj_object_params& record) {
  float x = 0, y = 0, z = 0, sizeX = 0, sizeY = 0, gain = 1;
  int lock = 0;
  const int result = getObjectPosition(channel, x, y, z, sizeX, sizeY, gain, lock);
  if (result != 0) return result;
  record.x = x;
  record.y = y;
  record.z = z;
  record.width = sizeX;
  record.depth = sizeY;
  record.gain = gain;
  record.channel_lock = lock;
  return 0;
}

ADM_FrameProcessor::ADM_FrameProcessor() = default;

ADM_FrameProcessor::~ADM_FrameProcessor() = default;

// Returns 0 on success and -1 on refusal. State from an earlier file is reset before the adapter
// is called, so after a refusal there are no objects and no bed, and the channel lookups find
// nothing.
int ADM_FrameProcessor::open(const std::string& path) {
  path_ = path;
  frameIndex_ = -1;
  close();
  selectedObject_ = -1;
  objectCount_ = 0;
  channelCounts_.clear();
  bedObject_ = -1;
  bedChannelCount_ = 0;
  bedChannelIndexes_.clear();
  frameSize_ = kDefaultFrameSize;
  description_ = obj_source_desc{};

  adapter_.stdDefsPath = service_paths::fromEnvironment().publicDir + "/standarddefinitions.xml";
  adapter_.verbose = 0;
  const int opened = adapter_.openFile(path, &description_);
  // Copied before the adapter is closed, so that the reason for a refusal remains available in
  // error_.
  error_ = adapter_.problem;
  // All three checks count: the adapter can stay open for a file without usable ADM data, and it
  // can report a problem for a file that did open.
  if (!adapter_.isOpen() || opened != admLibWrapper::kOpened || !error_.empty()) {
    // A file without usable ADM data (or without objects), or one that would
    // play other than it says, is no ADM medium here.
    adapter_.closeFile();
    return -1;
  }
  sampleRate_ = static_cast<int>(adapter_.sampleRate);
  objectCount_ = static_cast<int>(adapter_.nrObjects);
  for (int j = 0; j < objectCount_; ++j) {
    const int channels = static_cast<int>(adapter_.getNrChannels(j));
    channelCounts_.push_back(channels);
    // The bed is the direct_speakers object with the most channels. On a tie the first one stays:
    // counts 2, 6 and 6 pick the second object. An object without channels never qualifies, and
    // direct_speakers objects that lose are served as object channels.
    if (adapter_.getObjectKind(j) != adm::pack_kind::direct_speakers || channels <= bedChannelCount_) continue;
    bedObject_ = j;
    bedChannelCount_ = channels;
    // A larger bed replaces an earlier candidate, whose speaker numbers must not stay in front of
    // the new ones.
    bedChannelIndexes_.clear();
    for (int c = 0; c < channels; ++c) {
      const std::string name = adapter_.getChannelName(j, c);
      if (verbose_ && findId(admChannelNameIndex, name) == nullptr)
        std::printf("\n! ADM Bed Object with non standard channel names ! (%s) \n", name.c_str());
      std::int32_t index = admSpeakerNumberOfChannelName(name);
      // A name of another family: the speaker its label stands for.
      for (const std::string& label : adapter_.getChannelSpeakerLabels(j, c)) {
        // The channel name takes precedence; labels are tried in order only while the speaker is
        // unknown, and the first one recognised ends the search.
        if (index != kUnknownAdmSpeaker) break;
        index = admSpeakerNumberOfSpeakerLabel(label);
      }
      // An unknown speaker is stored as well, so that the position in the list stays equal to the
      // bed channel number.
      bedChannelIndexes_.push_back(index);
    }
  }
  return 0;
}

void ADM_FrameProcessor::close() {
  samples_.clear();
  // planar_ keeps its old contents, but a held count of 0 makes readFileChannel ignore them.
  samplesHeld_ = 0;
  adapter_.closeFile();
}

int ADM_FrameProcessor::isOpen() { return adapter_.isOpen() ? 1 : 0; }

// The length of object 0 stands for the file, as it does in nextFrame when no object is selected.
std::uint64_t ADM_FrameProcessor::getLength() const { return adapter_.getObjectLength(0); }

int ADM_FrameProcessor::getChannelCountOf(int object) const {
  // A negative object means the whole file, which is also the frame width used when no object is
  // selected.
  if (object < 0) return static_cast<int>(adapter_.nrChannels);
  return object < objectCount_ ? channelCounts_[static_cast<std::size_t>(object)] : 0;
}

int ADM_FrameProcessor::bedTrackIndex(int bed, int channel) const {
  // Without a valid bed the channel number passes through unchanged; a channel outside the
  // object's range falls back to the object's first file channel.
  if (bed < 0 || bed >= objectCount_) return channel;
  // The track table says which file channel carries each channel of the
  // object, in whatever order the file stores them.
  if (channel >= 0 && channel < channelCounts_[static_cast<std::size_t>(bed)])
    return adapter_.getChannelTrack(bed, channel);
  return adapter_.objects()[static_cast<std::size_t>(bed)].first_channel;
}

std::string ADM_FrameProcessor::getBedChannelName(int bedChannel) const {
  return bedObject_ >= 0 ? adapter_.getChannelName(bedObject_, bedChannel) : std::string();
}

// Finds the object that holds a channel number counted over the objects other than the bed, and
// returns how many objects it passed, the bed included. With the bed as object 0 and objects 1 and
// 2 of one and two channels, channel 2 becomes 1 after object 1 and lands on object 2, channel 1.
// If nothing matches, object stays -1.
int ADM_FrameProcessor::findObjectOfChannel(int channel, int& object, int& channelInObject) const {
  object = -1;
  channelInObject = -1;
  int walked = 0;
  for (int j = 0; j < objectCount_; ++j, ++walked) {
    if (j == bedObject_) continue;
    const int count = channelCounts_[static_cast<std::size_t>(j)];
    if (channel < count) {
      object = j;
      channelInObject = channel;
      return walked + 1;
    }
    channel -= count;
  }
  return walked;
}

int ADM_FrameProcessor::objectFileChannel(int channel) const {
  // This test has to come first, since a negative number would match the first object in the walk.
  if (channel < 0) return kNoChannel;
  int object = -1;
  int within = -1;
  findObjectOfChannel(channel, object, within);
  if (object < 0) return kNoChannel;
  return adapter_.getChannelTrack(object, within);
}

int ADM_FrameProcessor::getObjectChannelCount() {
  // Without a selection the bed's channels are taken off the adapter's count, because
  // getBedChannelCount reports them separately.
  if (selectedObject_ < 0) return static_cast<int>(adapter_.checkNrChannels()) - bedChannelCount_;
  if (selectedObject_ == bedObject_) return 0;
  return getChannelCountOf(selectedObject_);
}

int ADM_FrameProcessor::getBedChannelCount() {
  return selectedObject_ < 0 || selectedObject_ == bedObject_ ? bedChannelCount_ : 0;
}

int ADM_FrameProcessor::getBedChannelLabel(int bedChannel) {
  // A channel without a stored speaker number is used as the table index itself: with no bed,
  // channel 3 gives the Lfe label, while 22 falls in the table's gap and gives -1.
  const int index = bedChannel >= 0 && static_cast<std::size_t>(bedChannel) < bedChannelIndexes_.size()
                        ? bedChannelIndexes_[static_cast<std::size_t>(bedChannel)]
                        : bedChannel;
  if (index < 0 || index > kLastLabelledIndex) return -1;
  const auto found = admChannelIndexToLabel->find(index);
  return found != admChannelIndexToLabel->end() ? found->second : -1;
}

// Steps to the next frame, or returns -1 at the end and leaves frameIndex_ as it was. The index
// starts at -1, so the first call selects frame 0.
int ADM_FrameProcessor::nextFrame() {
  const std::uint64_t length = adapter_.getObjectLength(selectedObject_ < 0 ? 0 : selectedObject_);
  if (length == 0 || adapter_.getReadPosition() >= length) return -1;
  ++frameIndex_;
  const auto start = static_cast<std::uint64_t>(frameIndex_) * static_cast<std::uint64_t>(frameSize_);
  // If the last frame was read in full, the position is already right. If it was skipped or read
  // only in part, this brings the position to the frame start, which readFileChannel takes as the
  // sign to fetch.
  if (adapter_.getReadPosition() != start) adapter_.setReadPosition(start, 0);
  return 0;
}

// Makes the given frame current, so channels can be read at once; a nextFrame call after this
// moves on to the frame behind it. Seeking to a frame already read moves the position back and
// causes a fresh fetch.
void ADM_FrameProcessor::seekFrame(int frame) {
  if (frame < 0) frame = 0;
  const auto start = static_cast<std::uint64_t>(frame) * static_cast<std::uint64_t>(frameSize_);
  if (adapter_.getReadPosition() != start) adapter_.setReadPosition(start, 0);
  frameIndex_ = frame;
}

void ADM_FrameProcessor::silenceOutsideObject(int object, float* samples, int count) const {
  if (object < 0 || static_cast<std::size_t>(object) >= adapter_.objects().size() || count <= 0) return;
  const adm_object_info& info = adapter_.objects()[static_cast<std::size_t>(object)];
  const auto start = static_cast<std::uint64_t>(std::max(frameIndex_, 0)) * static_cast<std::uint64_t>(frameSize_);
  const auto n = static_cast<std::uint64_t>(count);
  // The object's span within this frame: [begin, end) of the count samples.
  const std::uint64_t begin = std::min(n, info.start_sample > start ? info.start_sample - start : 0);
  const std::uint64_t end = std::max(begin, std::min(n, info.end_sample > start ? info.end_sample - start : 0));
  std::fill(samples, samples + begin, 0.0f);
  std::fill(samples + end, samples + n, 0.0f);
}

// Copies one channel of the current frame into the buffer. It returns -2 when there are no
// channels or no frames to read, and 0 otherwise, even where the buffer is left alone. Calls
// within one frame must use the same count, because the held frame is recognised by its size.
int ADM_FrameProcessor::readFileChannel(int fileChannel, float* buffer, int offset, int count, int object) {
  if (count <= 0 || buffer == nullptr || offset < 0) return 0;
  const int width = getChannelCountOf(selectedObject_);
  if (width <= 0) return -2;
  const auto n = static_cast<std::size_t>(count);
  const auto g = static_cast<std::size_t>(width);
  const auto start = static_cast<std::uint64_t>(std::max(frameIndex_, 0)) * static_cast<std::uint64_t>(frameSize_);
  // Reading moves the position past the frame start, so later channels of the same frame skip this
  // block.
  if (adapter_.getReadPosition() == start) {
    // First channel asked for in this frame: read the frame once for all channels.
    if (samples_.size() != n * g) samples_.assign(n * g, 0.0f);
    const int frames = adapter_.readSamples(selectedObject_, -1, samples_.data(), static_cast<std::uint32_t>(count));
    if (frames <= 0) {
      samplesHeld_ = 0;
      return -2;
    }
    // A short last frame: the rest of the frame is silence.
    if (static_cast<std::size_t>(frames) < n)
      std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(frames) * g), samples_.end(),
                0.0f);
    // De-interleave the frame once, in blocks of frames that stay in the
    // first-level cache, so that each channel read is a plain copy.
    if (planar_.size() != n * g) planar_.resize(n * g);
    constexpr std::size_t kBlockFrames = 64;
    for (std::size_t begin = 0; begin < n; begin += kBlockFrames) {
      const std::size_t end = std::min(n, begin + kBlockFrames);
      for (std::size_t c = 0; c < g; ++c) {
        // Channel c occupies n consecutive samples from c * n on, the layout that the copy at the
        // end relies on.
        float* target = planar_.data() + c * n;
        const float* source = samples_.data() + c;
        for (std::size_t i = begin; i < end; ++i) target[i] = source[i * g];
      }
    }
    samplesHeld_ = n * g;
  }
  // Tested after the fetch, so a call for no channel still loads the frame for the others. A held
  // size that differs from this request also leaves the buffer alone.
  if (fileChannel == kNoChannel || samplesHeld_ != n * g) return 0;
  if (fileChannel < 0 || static_cast<std::size_t>(fileChannel) >= g) {
    std::fill_n(buffer + offset, n, 0.0f);
    return 0;
  }
  std::memcpy(buffer + offset, planar_.data() + static_cast<std::size_t>(fileChannel) * n, n * sizeof(float));
  // A track may carry sound outside the object's time span; that part is muted in the caller's
  // copy only, and planar_ stays as read.
  silenceOutsideObject(object, buffer + offset, count);
  return 0;
}

int ADM_FrameProcessor::readBedChannel(int channel, float* buffer, int offset, int count) {
  // While another object is selected the bed is not served, in line with getBedChannelCount giving
  // 0.
  if (selectedObject_ >= 0 && selectedObject_ != bedObject_) return -1;
  const int fileChannel =
      bedObject_ >= 0 && channel >= 0 && channel < bedChannelCount_ ? bedTrackIndex(bedObject_, channel) : kNoChannel;
  return readFileChannel(fileChannel, buffer, offset, count, bedObject_);
}

int ADM_FrameProcessor::readObjectChannel(int channel, float* buffer, int offset, int count) {
  // With an object selected, the adapter delivers only that object's channels, so the number is
  // used directly; otherwise it is mapped to a file channel below.
  int fileChannel = channel;
  int object = selectedObject_;
  if (selectedObject_ < 0) {
    fileChannel = objectFileChannel(channel);
    int within = -1;
    if (channel >= 0) findObjectOfChannel(channel, object, within);
  }
  return readFileChannel(fileChannel, buffer, offset, count, object);
}

int ADM_FrameProcessor::getObjectBlock(int channel, obj_object_params& record) {
  int object = -1;
  int within = -1;
  findObjectOfChannel(channel, object, within);
  if (object < 0) return -1;
  // The parameters are those in force at the first sample of the current frame, so a change within
  // a frame shows from the next one. Before the first nextFrame call, frame 0 is used.
  const auto position = static_cast<std::uint64_t>(std::max(frameIndex_, 0)) * static_cast<std::uint64_t>(frameSize_);
  return adapter_.getBlockAt(object, within, position, record);
}

int ADM_FrameProcessor::getObjectPosition(int channel, float& x, float& y, float& z, float& sizeX, float& sizeY,
                                          float& gain, int& channelLock) {
  obj_object_params record;
  // The outputs are written only after success, so a caller's defaults survive a failure.
  if (getObjectBlock(channel, record) != 0) return -1;
  x = record.x;
  y = record.y;
  z = record.z;
  sizeX = record.width;
  sizeY = record.depth;
  gain = record.gain;
  channelLock = record.channel_lock;
  return 0;
}

int ADM_FrameProcessor::getDescriptions(obj_source_desc& out) {
  // This is the copy filled by open; close does not clear it, so it can still be read afterwards.
  out = description_;
  return 1;
}

int ADM_FrameProcessor::isObjectStatic(int channel) const {
  int object = -1;
  int within = -1;
  findObjectOfChannel(channel, object, within);
  // Here -1 means that no object holds the channel, so the result must not be treated as a plain
  // true or false.
  if (object < 0) return -1;
  return adapter_.isStaticChannel(object, within);
}

}  // namespace Vimo::MixEngine::ADM
