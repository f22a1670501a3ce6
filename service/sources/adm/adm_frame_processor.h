#pragma once

// Reads an ADM broadcast-wave file frame by frame for the rest of the
// service: one bed object (the widest DirectSpeakers object) and the channels
// of every other object, the service channel label of each bed channel, a
// frame cursor with lazy frame reading, and per-frame object blocks.

#include "service/sources/adm/adm_description.h"
#include "service/sources/adm/adm_lib_wrapper.h"
#include "service/tables/adm_speaker_names.h"
#include "service/tables/room_centric_adm_names.h"
#include "service/tables/static_table.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vimo::MixEngine::ADM {

// ADM channel index (the speaker numbers of standard ADM channel names) ->
// service channel label id; 22 pairs.
extern const StaticTable<std::map<std::int32_t, std::int32_t>> admChannelIndexToLabel;
// Standard ADM channel name -> ADM channel index; a name in neither this
// table nor (through its alias) the next gets index 27.
inline const StaticTable<TextIdMap>& admChannelNameIndex = admSpeakerNumbers;
// Alternative (room-centric) channel name -> standard ADM channel name.
inline const StaticTable<TextTextMap>& admChannelNameAlias = roomCentricToAdmName;

// The service's interface for object-based files.
class ObjectFileFrameProcessor {
 public:
  virtual ~ObjectFileFrameProcessor() = default;
  virtual int open(const std::string& path) = 0;
  virtual void close() = 0;
  virtual int isOpen() = 0;
  virtual int nextFrame() = 0;
  virtual int getFrameSize() = 0;
  virtual int getObjectChannelCount() = 0;
  virtual int getBedChannelCount() = 0;
  virtual int getBedChannelLabel(int bedChannel) = 0;
  // `count` samples of a channel of the current frame into buffer + offset.
  virtual int readBedChannel(int channel, float* buffer, int offset, int count) = 0;
  virtual int readObjectChannel(int channel, float* buffer, int offset, int count) = 0;
  // The block record of an object channel; by default built from its position.
  virtual int getObjectBlock(int channel, obj_object_params& record);
  virtual int getObjectPosition(int channel, float& x, float& y, float& z, float& sizeX, float& sizeY, float& gain,
                                int& channelLock) = 0;
  virtual int getDescriptions(obj_source_desc& /*out*/) { return 0; }
  virtual void setVerbose(int /*flag*/) {}
};

class ADM_FrameProcessor : public ObjectFileFrameProcessor {
 public:
  static constexpr int kDefaultFrameSize = 1024;

  ADM_FrameProcessor();
  ~ADM_FrameProcessor() override;
  ADM_FrameProcessor(const ADM_FrameProcessor&) = delete;
  ADM_FrameProcessor& operator=(const ADM_FrameProcessor&) = delete;

  // 0, or -1 when the file could not be opened and parsed, or would not play
  // as its metadata says (error() then says why).
  int open(const std::string& path) override;
  // Why the last open failed, when the reader knows; empty otherwise.
  const std::string& error() const { return error_; }
  void close() override;
  int isOpen() override;
  // 0, or -1 at the end.
  int nextFrame() override;
  int getFrameSize() override { return frameSize_; }
  void setFrameSize(int frameSize) { frameSize_ = frameSize > 0 ? frameSize : kDefaultFrameSize; }
  int getObjectChannelCount() override;
  int getBedChannelCount() override;
  // Label id: of the channel's name, or of its speaker label when no table
  // knows the name; -1 when neither says a speaker.
  int getBedChannelLabel(int bedChannel) override;
  // The channel format name of a bed channel; empty beyond the bed.
  std::string getBedChannelName(int bedChannel) const;
  // 0; -1 for a bed read while another object is selected; -2 when no samples came.
  // An object sounds only in its span (from its start for its duration):
  // its channels read as silence before and after it.
  int readBedChannel(int channel, float* buffer, int offset, int count) override;
  int readObjectChannel(int channel, float* buffer, int offset, int count) override;
  int getObjectBlock(int channel, obj_object_params& record) override;
  int getObjectPosition(int channel, float& x, float& y, float& z, float& sizeX, float& sizeY, float& gain,
                        int& channelLock) override;
  // Copies the description records; 1.
  int getDescriptions(obj_source_desc& out) override;
  void setVerbose(int flag) override { verbose_ = flag; }

  std::uint64_t getLength() const;
  int getChannelCountOf(int object) const;
  // The file channel of a channel of the bed object (-1 when no track
  // carries it); the object's first file channel for a channel beyond it.
  int bedTrackIndex(int bed, int channel) const;
  // The object holding an object channel and the channel within it; returns the objects walked.
  int findObjectOfChannel(int channel, int& object, int& channelInObject) const;
  int isObjectStatic(int channel) const;
  // Seeks the reader to the start of the frame unless it is there already.
  void seekFrame(int frame);

  int frameIndex() const { return frameIndex_; }
  std::uint64_t readPosition() const { return adapter_.getReadPosition(); }
  int sampleRate() const { return sampleRate_; }
  int bedObject() const { return bedObject_; }
  const admLibWrapper& adapter() const { return adapter_; }

 private:
  // The file channel of an object channel; -1 when no track carries it, -2
  // when there is no such channel.
  int objectFileChannel(int channel) const;
  // Copies a file channel of the current frame; the samples outside the
  // span of `object` (none for -1) are silence.
  int readFileChannel(int fileChannel, float* buffer, int offset, int count, int object);
  // Silences the samples of `count` from the current frame's start that lie
  // outside the span the object sounds in.
  void silenceOutsideObject(int object, float* samples, int count) const;

  int sampleRate_ = 0;
  admLibWrapper adapter_;
  int selectedObject_ = -1;
  int objectCount_ = 0;
  std::vector<int> channelCounts_;
  int bedObject_ = -1;
  int bedChannelCount_ = 0;
  std::vector<int> bedChannelIndexes_;
  std::string path_;
  int frameIndex_ = 0;
  int frameSize_ = kDefaultFrameSize;
  std::vector<float> samples_;  // one frame, interleaved; reused from frame to frame
  std::vector<float> planar_;   // the same frame, channel after channel
  std::size_t samplesHeld_ = 0;
  obj_source_desc description_;
  std::string error_;
  int verbose_ = 0;
};

}  // namespace Vimo::MixEngine::ADM
