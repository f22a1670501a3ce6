#pragma once
// The object panner adapter: pans one object's mono signal into the speakers
// of an output layout with the room-centric panner of the engine, reached
// through the component registry, and adds it to the layout's channels.
// A missing panner table is no crash: every operation then answers -1 or adds
// nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "comp/lyrpan/room_centric_panner.h"
#include "comp/lyrpan/speaker_layout.h"
#include "service/tables/layout_channels.h"

class lyrpanWrapper {
 public:
  // What a speaker of a described layout is to the panner, carried in the id
  // of the panner's speaker record: an ordinary speaker, or an LFE channel,
  // which the panner never feeds.
  enum class speaker_kind : int32_t {
    kindSpeaker = -1,
    kindLfe = 3,
  };
  using enum speaker_kind;

  // How the panner is driven: the partial-speaker mode, the one the adapter
  // is constructed in, also hands the second switch to the panner.
  enum class panner_mode : int32_t {
    modePartialSpeakers = 2,
  };
  using enum panner_mode;

  // One speaker as the service describes it to the panner.
  struct Speaker {
    float x = 0;  // -1 left .. +1 right
    float y = 0;  // +1 front .. -1 back
    float z = 0;  // 1 upper, 0 ear level, -1 below
    float gain = 1.0F;
    int32_t zone = 0;
    speaker_kind kind = kindSpeaker;
    int32_t reserved = 0;
    int32_t final = -1;
  };

  using PannerTable = vimo_lyrpan_v2_api_RoomCentricPanner_t;
  using LayoutTable = vimo_lyrpan_v1_api_SpeakerLayout_t;

  // Looks the panner 2.0.0 and the speaker layouts 1.0.1 up in the registry.
  lyrpanWrapper();
  // Uses the given tables; either may be null (as when the registry lacks it).
  lyrpanWrapper(const PannerTable* panner, const LayoutTable* layouts);
  ~lyrpanWrapper();
  lyrpanWrapper(const lyrpanWrapper&) = delete;
  lyrpanWrapper& operator=(const lyrpanWrapper&) = delete;

  // Builds the panner on the engine's built-in layout for a layout id (bit
  // 0x800 selects the layout's variant). 0, -1 without a table or layout,
  // -2 when the panner cannot be built.
  int createPanner(LayoutId layoutId);
  // Builds the panner on the given speakers; answers as createPanner.
  int setSpeakerLayout(const std::vector<Speaker>& speakers);

  // Prepare the panner and the speaker-to-output map for an output layout.
  int computeGainsRoomCentric(LayoutId layoutId);
  int computeGainsTable(LayoutId layoutId);   // large layouts 31 to 33
  int computeGainsLayout(LayoutId layoutId);  // layouts 21 to 24 and 42 to 46
  void updateGainMatrix();
  // Hands the object's parameters to the panner and reads the gains back.
  int processPositions();
  // Adds the panned mono input to the outputs, indexed by the output layout's
  // channel-table index (absent or null outputs are skipped); ramps each gain
  // that changed across the block.
  int render(const float* input, int32_t count, std::span<float* const> outputs, float gain);

  // The speaker code of the engine's built-in layout for a layout id.
  static int32_t speakerLayoutCode(LayoutId layoutId);

  // Whether computeGainsRoomCentric knows which channel each of the built-in
  // layout's speakers feeds; for any other layout it would feed them all to
  // the first output, and the layout is described from its channel table.
  static bool hasRoomCentricChannels(LayoutId layoutId);
  // The speakers for a list of table channels (the large-layout form treats
  // channels 27 and 28 as third positions too; the ordinary form puts a
  // speaker at elevation 90 on the centre line).
  static std::vector<Speaker> speakersFor(std::span<const ChannelInfo> channels, bool largeLayout,
                                          std::vector<int32_t>* channelIds);

  // Object parameters written by the owner, who raises changeCounter for
  // every value that changed.
  panner_mode mode = modePartialSpeakers;
  int32_t blockSize = 1024;
  std::vector<float> weights;
  float x = 0;
  float y = 100.0F;
  float z = 0;
  float extent[3] = {0, 0, 0};
  int32_t switches[2] = {0, 0};
  std::vector<int32_t> list;  // emptied by the owner before each block

  std::vector<float> gains;
  std::vector<float> previousGains;
  std::vector<int32_t> outputMap;   // output channel-table index per speaker
  std::vector<int32_t> channelIds;  // channel id per speaker
  LayoutId currentLayout = layoutUnset;
  uint64_t speakerCount = 0;
  int32_t changeCounter = 1;

 private:
  int build_(const vimo_lyrpan_v1_SpeakerLayout_t& layout);
  void release_();

  const PannerTable* panner_ = nullptr;
  const LayoutTable* layouts_ = nullptr;
  std::unique_ptr<std::max_align_t[]> memory_;
  std::size_t memoryBytes_ = 0;
  void* instance_ = nullptr;
  bool warnedNoLayout_ = false;
};
