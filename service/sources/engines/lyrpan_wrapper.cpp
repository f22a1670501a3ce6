/*
 * Pans one mono input to a speaker layout with the engine's room-centric panner and mixes the
 * result into the output channels. A layout is chosen either by an engine layout code or by
 * speakers described from a channel table; both ways build a panner instance and a map from panner
 * outputs to output channels. Changes are counted in changeCounter, and render asks the panner for
 * new gains when the count is not zero, then ramps from the old gains to the new. Building and
 * releasing instances happens under one process-wide mutex, while gain updates and rendering take
 * no lock.
 */
#include "service/sources/engines/lyrpan_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <type_traits>

#include "service/sources/engines/engine_table.h"
#include "service/tables/speaker_layouts.h"

namespace {

// The kind of a described speaker travels as the id of the panner's speaker
// record: -1 an ordinary speaker, 3 an LFE channel.
static_assert(
    std::is_same_v<decltype(vimo_lyrpan_v1_Speaker_t::id), std::underlying_type_t<lyrpanWrapper::speaker_kind>>);
// setSpeakerLayout casts the kind straight into the record's id, so the enum values must stay
// equal to what the panner expects.
static_assert(static_cast<int32_t>(lyrpanWrapper::kindSpeaker) == -1 &&
              static_cast<int32_t>(lyrpanWrapper::kindLfe) == 3);

[[maybe_unused]] constexpr const char* kPannerAdapter = "panner adapter";

// Panner instances are created one at a time in the whole process.
std::mutex& pannerMutex() {
  // Created on first use. It is not recursive, so build_ and release_ expect the caller to hold it
  // and must not lock it themselves.
  static std::mutex m;
  return m;
}

// Marks a variant of a layout: 0x811 is 0x11 with this bit set.
constexpr int32_t kFlagBit = 0x800;

// The layout a panner id names, without its variant bit.
LayoutId withoutVariant(LayoutId layoutId) { return LayoutId{layoutNumber(layoutId) & ~kFlagBit}; }
constexpr int32_t kThirdLeftZone = 0x4000;
constexpr int32_t kThirdRightZone = 0x8000;

// Depth of a speaker from the magnitude of its azimuth; angles off the table
// sit on the side line.
float depthOf(float azimuth) {
  // 1 is the front and -1 the back. The sign of the azimuth is dropped, so -110 and 110 both give
  // -1/3.
  static constexpr struct {
    float angle;
    float y;
  } kDepth[] = {{0, 1},           {30, 1},     {40, 2.0F / 3.0F}, {45, 0.5F}, {60, 1.0F / 3.0F}, {90, 0},
                {110, -1.0F / 3}, {120, -0.5}, {125, -2.0F / 3},  {150, -1},  {180, -1}};
  float a = std::fabs(azimuth);
  for (const auto& row : kDepth) {
    // An exact match without interpolation: 35 is not in the table and gives 0, although 30 and 40
    // are.
    if (row.angle == a) return row.y;
  }
  return 0;
}

// Gives one zone bit for a position. The exact comparisons work because speakersFor sets z to -1,
// 0 or 1, and depthOf returns exactly 1 or -1 for front and back. Speakers below ear level share
// the bits of the ear-level ones.
int32_t zoneOf(float x, float y, float z) {
  if (z == 1) {
    if (y == 1) return x < 0 ? 0x80 : (x == 0 ? 0x100 : 0x200);
    if (y == -1) return x < 0 ? 0x2000 : 0x1000;
    return x < 0 ? 0x400 : 0x800;
  }
  // The middle has a bit of its own at the front alone; elsewhere x = 0 falls to the right-hand
  // bit. Left at 30 degrees has x = -1 and y = 1 and gives 1; left at 110 degrees has y = -1/3 and
  // gives 8.
  if (y == 1) return x < 0 ? 1 : (x == 0 ? 2 : 4);
  if (y == -1) return x < 0 ? 0x40 : 0x20;
  return x < 0 ? 8 : 0x10;
}

// The channel ids of the engine's built-in layouts, in the panner's speaker
// order; null for a layout the panner has no list for.
const std::vector<channel_id>* roomCentricChannels(LayoutId layoutId) {
  // Entry i names the channel of panner output i, and updateGainMatrix pairs them by that
  // position, so reordering a list sends gains to the wrong speakers. The lists are static, so the
  // returned pointers stay valid.
  static const std::vector<channel_id> kMono{channelC}, kStereo{channelL, channelR}, kLcr{channelL, channelR, channelC},
      kLcrs{channelL, channelR, channelC, channelCs}, kQuad{channelL, channelR, channelLs, channelRs},
      kOnScreen{channelL, channelR, channelHL, channelHR},
      kSurround50{channelL, channelR, channelC, channelLs, channelRs},
      kSurround51{channelL, channelR, channelC, channelLfe, channelLs, channelRs},
      kSurround61{channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelCs},
      kSurround71{channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelLb, channelRb},
      kVimo222{channelL, channelR, channelLs, channelRs, channelHL, channelHR},
      kVimo80{channelL, channelR, channelLs, channelRs, channelHL, channelHR, channelHLs, channelHRs},
      kVimo91{channelL,  channelR,  channelC,  channelLfe, channelLs,
              channelRs, channelHL, channelHR, channelHLs, channelHRs},
      kVimo101{channelL,  channelR,  channelC,   channelLfe, channelLs, channelRs,
               channelHL, channelHR, channelHLs, channelHRs, channelT},
      kVimo111{channelL,  channelR,  channelC,  channelLfe, channelLs,  channelRs,
               channelHL, channelHR, channelHC, channelHLs, channelHRs, channelT},
      kVimo111Ext{channelL,  channelR,  channelC,  channelLfe, channelLb,  channelRb,
                  channelLs, channelRs, channelHL, channelHR,  channelHLs, channelHRs},
      kVimo131{channelL,  channelR,  channelC,  channelLfe, channelLs,  channelRs,  channelLb,
               channelRb, channelHL, channelHR, channelHC,  channelHLs, channelHRs, channelT},
      k712{channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelLb, channelRb, channelTL, channelTR},
      kVimo90{channelL, channelR, channelC, channelLs, channelRs, channelHL, channelHR, channelHLs, channelHRs},
      kVimo100{channelL,  channelR,  channelC,   channelLs,  channelRs,
               channelHL, channelHR, channelHLs, channelHRs, channelT},
      kVimo110{channelL,  channelR,  channelC,   channelLs,  channelRs, channelHL,
               channelHR, channelHC, channelHLs, channelHRs, channelT},
      kVimo110Ext{channelL,  channelR,  channelC,  channelLb,  channelRb, channelLs,
                  channelRs, channelHL, channelHR, channelHLs, channelHRs},
      kVimo130{channelL,  channelR,  channelC,  channelLs,  channelRs,  channelLb, channelRb,
               channelHL, channelHR, channelHC, channelHLs, channelHRs, channelT};
  switch (layoutId) {
    case layoutMono:
      return &kMono;
    case layoutStereo:
      return &kStereo;
    case layoutLcr:
      return &kLcr;
    case layoutLcrs:
      return &kLcrs;
    case layoutQuad:
      return &kQuad;
    case layoutOnScreen2_2H:
      return &kOnScreen;
    case layoutSurround5_0:
      return &kSurround50;
    case layoutSurround5_1:
      return &kSurround51;
    // Both layouts get one list because speakerLayoutCode gives both the same engine code; the 7.0
    // and 7.1 pair below works likewise.
    case layoutSurround6_0:
    case layoutSurround6_1:
      return &kSurround61;
    case layoutSurround7_0:
    case layoutSurround7_1:
      return &kSurround71;
    case layoutVimo222:
      return &kVimo222;
    case layoutVimo8_0:
      return &kVimo80;
    case layoutVimo9_1:
      return &kVimo91;
    case layoutVimo10_1:
      return &kVimo101;
    case layoutVimo11_1:
      return &kVimo111;
    case layoutVimo11_1Ext:
      return &kVimo111Ext;
    case layoutVimo13_1Ext:
    case layoutVimo13_1ExtAlt:
      return &kVimo131;
    case layout7_1_2:
      return &k712;
    case layoutVimo9_0:
      return &kVimo90;
    case layoutVimo10_0:
      return &kVimo100;
    case layoutVimo11_0:
      return &kVimo110;
    case layoutVimo11_0Ext:
      return &kVimo110Ext;
    case layoutVimo13_0Ext:
      return &kVimo130;
    default:
      return nullptr;
  }
}

}  // namespace

// A failed lookup leaves a null table, which the methods that build a panner answer with -1.
lyrpanWrapper::lyrpanWrapper()
    : lyrpanWrapper(lookUpEngineTable<PannerTable>("vimo_lyrpan", "RoomCentricPanner", 2, 0, 0),
                    lookUpEngineTable<LayoutTable>("vimo_lyrpan", "SpeakerLayout", 1, 0, 1)) {}

lyrpanWrapper::lyrpanWrapper(const PannerTable* panner, const LayoutTable* layouts)
    : panner_(panner), layouts_(layouts) {}

lyrpanWrapper::~lyrpanWrapper() {
  std::lock_guard<std::mutex> lock(pannerMutex());
  release_();
}

// Needs the panner mutex held. The memory is kept for the next build, and the null pointer makes a
// second call harmless.
void lyrpanWrapper::release_() {
  if (instance_ != nullptr && panner_ != nullptr && panner_->header.destruct != nullptr) {
    panner_->header.destruct(instance_);
  }
  instance_ = nullptr;
}

// Looks the layout up without its variant bit, so a variant answers the same as its base layout.
bool lyrpanWrapper::hasRoomCentricChannels(LayoutId layoutId) {
  return roomCentricChannels(withoutVariant(layoutId)) != nullptr;
}

// The engine's code for a layout. Where a variant has its own code, it is the base code plus
// 0x800: 17 and 2065, 1042 and 3090, 1044 and 3092. For the other layouts the variant bit changes
// nothing.
int32_t lyrpanWrapper::speakerLayoutCode(LayoutId layoutId) {
  const bool variant = (layoutNumber(layoutId) & kFlagBit) != 0;
  switch (withoutVariant(layoutId)) {
    case layoutMono:
      return 1;
    case layoutStereo:
      return 2;
    case layoutLcr:
      return 3;
    case layoutLcrs:
      return 4;
    case layoutQuad:
      return 10;
    case layoutOnScreen2_2H:
      return 1046;
    case layoutSurround5_0:
      return 5;
    case layoutSurround5_1:
      return 6;
    case layoutSurround6_0:
    case layoutSurround6_1:
      return 1038;
    case layoutSurround7_0:
    case layoutSurround7_1:
      return 1039;
    case layoutVimo222:
      return 1040;
    case layoutVimo8_0:
      return 1041;
    case layoutVimo10_1:
    case layoutVimo10_0:
      return variant ? 3090 : 1042;
    case layoutVimo11_1:
    case layoutVimo11_1Alt:
    case layoutVimo11_0:
      return variant ? 2065 : 17;
    case layoutVimo11_1Ext:
    case layoutVimo11_0Ext:
      return 19;
    case layoutVimo13_1Ext:
    case layoutVimo13_1ExtAlt:
    case layoutVimo13_0Ext:
      return variant ? 3092 : 1044;
    case layout7_1_2:
      return 1045;
    default:
      return 16;
  }
}

// Called under the panner mutex: replaces the instance by one built on the
// layout.
int lyrpanWrapper::build_(const vimo_lyrpan_v1_SpeakerLayout_t& layout) {
  // The old instance goes first, because the new one may be built in the same memory.
  release_();
  // Zero until the new instance reports its outputs, so that render mixes nothing if sizing or
  // construction fails.
  speakerCount = 0;
  const vimo_api_Descriptor_t& h = panner_->header;
  if (h.instance_size == nullptr || h.construct == nullptr || panner_->output_count == nullptr) return -2;
  vimo_lyrpan_v1_RoomCentricPanner_Parameters_t parameters{&layout, 0};
  const std::size_t bytes = h.instance_size(&parameters);
  if (bytes == 0) return -2;
  // The block only grows; a smaller instance reuses the larger one.
  if (bytes > memoryBytes_) {
    memory_ = engineInstanceMemory(bytes);
    memoryBytes_ = bytes;
  }
  instance_ = h.construct(memory_.get(), &parameters);
  if (instance_ == nullptr) return -2;
  // The engine decides the number of outputs. The gains, the map and the loops in render follow
  // this count, not the number of speakers described.
  speakerCount = panner_->output_count(instance_);
  if (panner_->set_neighbour_normalisation != nullptr &&
      VIMO_ENGINE_CALL(kPannerAdapter, panner_->set_neighbour_normalisation(instance_, 0)) != VIMO_RC_OK) {
    return -2;
  }
  return 0;
}

// Returns -1 when a table is missing or the engine has no layout for the code, which keeps the
// present instance, and -2 when building fails, which has already released it.
int lyrpanWrapper::createPanner(LayoutId layoutId) {
  if (panner_ == nullptr || layouts_ == nullptr || layouts_->layout_by_id == nullptr) return -1;
  std::lock_guard<std::mutex> lock(pannerMutex());
  const int32_t code = speakerLayoutCode(layoutId);
  const vimo_lyrpan_v1_SpeakerLayout_t* layout = layouts_->layout_by_id(static_cast<uint32_t>(code));
  if (layout == nullptr) return -1;
  return build_(*layout);
}

// Builds a panner for described speakers. On failure it returns before the map, the counter and
// currentLayout change.
int lyrpanWrapper::setSpeakerLayout(const std::vector<Speaker>& speakers) {
  if (panner_ == nullptr) return -1;
  std::vector<vimo_lyrpan_v1_Speaker_t> entries;
  entries.reserve(speakers.size());
  for (const Speaker& s : speakers) {
    entries.push_back({static_cast<int32_t>(s.kind), s.x, s.y, s.z, static_cast<uint32_t>(s.zone), s.gain});
  }
  vimo_lyrpan_v1_SpeakerLayout_t layout{0, static_cast<uint32_t>(entries.size()), entries.data()};
  {
    // The lock covers the build alone; the bookkeeping below belongs to this object.
    std::lock_guard<std::mutex> lock(pannerMutex());
    if (int rc = build_(layout); rc != 0) return rc;
  }
  outputMap.resize(speakerCount);
  // Output i goes to channel i until updateGainMatrix finds better targets.
  for (std::size_t i = 0; i < outputMap.size(); ++i) outputMap[i] = static_cast<int32_t>(i);
  ++changeCounter;
  // Described speakers match no layout id. Callers that know the id must therefore set
  // currentLayout after this call, not before.
  currentLayout = layoutUnset;
  return 0;
}

int lyrpanWrapper::computeGainsRoomCentric(LayoutId layoutId) {
  // gains gets its size in processPositions, so a repeated call before the first gain update can
  // build the panner again.
  if (layoutId == currentLayout && gains.size() == speakerCount) return 0;
  ++changeCounter;
  currentLayout = layoutId;
  int rc = createPanner(layoutId);
  // Every output starts at channel 0; updateGainMatrix replaces the entries whose channel it finds
  // in the layout's table.
  outputMap.assign(speakerCount, 0);
  if (const std::vector<channel_id>* ids = roomCentricChannels(withoutVariant(layoutId))) {
    channelIds.clear();
    for (const channel_id id : *ids) channelIds.push_back(channelNumber(id));
  }
  // Comes last because it reads currentLayout, channelIds and outputMap as set above.
  updateGainMatrix();
  return rc;
}

// Places each channel in the panner's cube: x from -1 left to 1 right, y from -1 back to 1 front,
// z from -1 to 1. ids, when given, receives the channel ids in the same order, so entry i of both
// describes one speaker. A channel at azimuth 45 and elevation 0 becomes x = -1, y = 0.5, z = 0
// with zone 8.
std::vector<lyrpanWrapper::Speaker> lyrpanWrapper::speakersFor(std::span<const ChannelInfo> channels, bool largeLayout,
                                                               std::vector<int32_t>* ids) {
  std::vector<Speaker> speakers;
  speakers.reserve(channels.size());
  if (ids != nullptr) ids->clear();
  for (const ChannelInfo& c : channels) {
    Speaker s;
    const float a = c.azimuth;
    const float e = c.elevation;
    // Elevations from 0 up to but not including 30 count as ear level.
    s.z = e >= 30 ? 1.0F : (e < 0 ? -1.0F : 0.0F);
    const int32_t id = c.channelId;
    const channel_id speaker = channelAt(id);
    // These top channels sit a third of the way out instead of at the side wall. The plain top
    // left and right join them in large layouts only.
    if (speaker == channelTLf || speaker == channelTLb || (largeLayout && speaker == channelTL)) {
      s.x = -1.0F / 3.0F;
      s.zone = kThirdLeftZone;
    } else if (speaker == channelTRf || speaker == channelTRb || (largeLayout && speaker == channelTR)) {
      s.x = 1.0F / 3.0F;
      s.zone = kThirdRightZone;
    } else {
      // Positive azimuths lie to the left. 180 is tested first, since straight behind is in the
      // middle.
      s.x = a == 180 ? 0.0F : (a > 0 ? -1.0F : (a < 0 ? 1.0F : 0.0F));
    }
    // A speaker straight overhead goes to the centre of the room, except in a large layout, where
    // its azimuth still decides.
    s.y = (!largeLayout && e == 90) ? 0.0F : depthOf(a);
    const bool third = s.zone == kThirdLeftZone || s.zone == kThirdRightZone;
    // The special zones hold for the top layer; at any other height the position decides again.
    if (s.z != 1 || !third) s.zone = zoneOf(s.x, s.y, s.z);
    // An LFE is moved to the front middle with gain 0. Its zone was set before this and still
    // comes from its own angles.
    if (isLfeChannelId(id)) {
      s.x = 0;
      s.y = 1;
      s.z = 0;
      s.gain = 0;
      s.kind = kindLfe;
    }
    speakers.push_back(s);
    if (ids != nullptr) ids->push_back(id);
  }
  return speakers;
}

int lyrpanWrapper::computeGainsTable(LayoutId layoutId) {
  if (layoutId == currentLayout) return 0;
  std::span<const ChannelInfo> channels;
  const LargeLayoutChannelMap& large = largeLayoutChannelTable.get();
  // A layout missing from the large table leaves the span empty, so a layout without speakers is
  // passed on.
  if (auto it = large.find(layoutId); it != large.end()) channels = it->second;
  int rc = setSpeakerLayout(speakersFor(channels, true, &channelIds));
  // Must follow setSpeakerLayout, which resets the id, and precede updateGainMatrix, which reads
  // it.
  currentLayout = layoutId;
  updateGainMatrix();
  return rc;
}

// Works like computeGainsTable, but on the layout's own channel table and with the rules for
// ordinary layouts.
int lyrpanWrapper::computeGainsLayout(LayoutId layoutId) {
  if (layoutId == currentLayout) return 0;
  int rc = setSpeakerLayout(speakersFor(getLayoutChannelTable(layoutId), false, &channelIds));
  currentLayout = layoutId;
  updateGainMatrix();
  return rc;
}

void lyrpanWrapper::updateGainMatrix() {
  const LayoutId layout = withoutVariant(currentLayout);
  // For an unset or unknown layout the map stays as the caller prepared it.
  if (!hasLayout(currentLayout) || findLayoutInfo(layout) == nullptr) return;
  if (outputMap.size() < speakerCount) outputMap.resize(speakerCount, 0);
  const std::span<const ChannelInfo> table = getLayoutChannelTable(layout);
  const std::size_t n = std::min<std::size_t>(speakerCount, channelIds.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (const ChannelInfo& c : table) {
      // Matches by channel id because the panner's order and the table's order may differ. If
      // output 3 carries a channel that the table lists at index 5, outputMap[3] becomes 5; an
      // output without a match keeps its entry.
      if (c.channelId == channelIds[i]) {
        outputMap[i] = c.index;
        break;
      }
    }
  }
}

// Passes position, spread and options to the panner and reads the gains back. The first refused
// call stops the rest, including the reading, and gives -2. Entries missing from the table are
// skipped.
int lyrpanWrapper::processPositions() {
  if (panner_ == nullptr || instance_ == nullptr) return -1;
  // The buffers grow but do not shrink here, so they may be longer than speakerCount; render uses
  // the first speakerCount entries.
  const bool grown = gains.size() < speakerCount;
  if (grown) {
    gains.assign(speakerCount, 0.0F);
    previousGains.assign(speakerCount, 0.0F);
  }
  vimo_ReturnCode_t rc = VIMO_RC_OK;
  if (rc == VIMO_RC_OK && panner_->set_position != nullptr)
    rc = VIMO_ENGINE_CALL(kPannerAdapter, panner_->set_position(instance_, x, y, z));
  if (rc == VIMO_RC_OK && panner_->set_spread != nullptr) {
    rc = VIMO_ENGINE_CALL(kPannerAdapter, panner_->set_spread(instance_, extent[0], extent[1], extent[2]));
  }
  if (rc == VIMO_RC_OK && panner_->set_snap_to_speaker != nullptr) {
    rc = VIMO_ENGINE_CALL(kPannerAdapter, panner_->set_snap_to_speaker(instance_, switches[0] != 0 ? 1 : 0));
  }
  if (rc == VIMO_RC_OK && mode == modePartialSpeakers && panner_->set_option_b != nullptr) {
    rc = VIMO_ENGINE_CALL(kPannerAdapter, panner_->set_option_b(instance_, switches[1] != 0 ? 1 : 0));
  }
  if (panner_->set_group_trim != nullptr) {
    // The panner keeps one weight per speaker group; weights past its groups
    // have nothing to weigh and are not passed.
    constexpr std::size_t kGroups = 16;
    const std::size_t count = std::min(weights.size(), kGroups);
    for (std::size_t i = 0; rc == VIMO_RC_OK && i < count; ++i) {
      rc = VIMO_ENGINE_CALL(kPannerAdapter, panner_->set_group_trim(instance_, static_cast<int32_t>(i), weights[i]));
    }
  }
  if (rc == VIMO_RC_OK && panner_->get_gains != nullptr)
    rc = VIMO_ENGINE_CALL(kPannerAdapter, panner_->get_gains(instance_, gains.data()));
  // After growth there is no old gain to ramp from. Equal values make the next block start at its
  // target instead of fading in from zero.
  if (grown) previousGains = gains;
  // Cleared after a refusal too, so render does not repeat the calls until something changes.
  changeCounter = 0;
  return rc == VIMO_RC_OK ? 0 : -2;
}

// Adds to the outputs without clearing them, so several sources can be mixed into the same
// buffers. It returns 0 in all cases, and gain is applied as it stands, without a ramp.
int lyrpanWrapper::render(const float* input, int32_t count, std::span<float* const> outputs, float gain) {
  if (changeCounter != 0) {
    if (speakerCount == 0 && !warnedNoLayout_) {
      std::printf("\nlyrpanWrapper : NO layout set !!!! \n");
      warnedNoLayout_ = true;
    }
    processPositions();
  }
  // Catches gains that are too short for the panner although no change was counted.
  if (gains.size() < speakerCount) processPositions();
  if (speakerCount == 0 || input == nullptr || count <= 0 || gains.size() < speakerCount) return 0;
  for (std::size_t i = 0; i < speakerCount && i < outputMap.size(); ++i) {
    const int32_t o = outputMap[i];
    // Skips an output that has no buffer. Its previous gain stays, so a later ramp starts from the
    // last value heard.
    if (o < 0 || static_cast<std::size_t>(o) >= outputs.size() || outputs[o] == nullptr) continue;
    float* out = outputs[o];
    const float g = gains[i];
    float p = previousGains[i];
    if (g != p) {
      // The step is added before each sample, so the last one reaches the target: from 0.2 to 1.0
      // over 4 samples gives 0.4, 0.6, 0.8 and 1.0.
      const float step = (g - p) / static_cast<float>(count);
      for (int32_t k = 0; k < count; ++k) {
        p += step;
        out[k] += p * input[k] * gain;
      }
      // Stores the target and not the summed p, whose rounding error would start another ramp in
      // the next block.
      previousGains[i] = g;
    } else {
      for (int32_t k = 0; k < count; ++k) out[k] += g * input[k] * gain;
    }
  }
  return 0;
}
