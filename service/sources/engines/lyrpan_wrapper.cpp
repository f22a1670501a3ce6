#include "service/sources/engines/lyrpan_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "service/sources/engines/engine_table.h"
#include "service/tables/speaker_layouts.h"

namespace {

[[maybe_unused]] constexpr const char* kPannerAdapter = "panner adapter";

// Panner instances are created one at a time in the whole process.
std::mutex& pannerMutex() {
  static std::mutex m;
  return m;
}

constexpr int32_t kFlagBit = 0x800;
constexpr int32_t kThirdLeftZone = 0x4000;
constexpr int32_t kThirdRightZone = 0x8000;

// Depth of a speaker from the magnitude of its azimuth; angles off the table
// sit on the side line.
float depthOf(float azimuth) {
  static constexpr struct {
    float angle;
    float y;
  } kDepth[] = {{0, 1},           {30, 1},     {40, 2.0F / 3.0F}, {45, 0.5F}, {60, 1.0F / 3.0F}, {90, 0},
                {110, -1.0F / 3}, {120, -0.5}, {125, -2.0F / 3},  {150, -1},  {180, -1}};
  float a = std::fabs(azimuth);
  for (const auto& row : kDepth) {
    if (row.angle == a) return row.y;
  }
  return 0;
}

int32_t zoneOf(float x, float y, float z) {
  if (z == 1) {
    if (y == 1) return x < 0 ? 0x80 : (x == 0 ? 0x100 : 0x200);
    if (y == -1) return x < 0 ? 0x2000 : 0x1000;
    return x < 0 ? 0x400 : 0x800;
  }
  if (y == 1) return x < 0 ? 1 : (x == 0 ? 2 : 4);
  if (y == -1) return x < 0 ? 0x40 : 0x20;
  return x < 0 ? 8 : 0x10;
}

// The channel ids of the engine's built-in layouts, in the panner's speaker
// order; null for a layout the panner has no list for.
const std::vector<int32_t>* roomCentricChannels(int32_t layoutId) {
  static const std::vector<int32_t> k0{1}, k1{0, 2}, k2{0, 2, 1}, k3{0, 2, 1, 6}, k4{0, 2, 3, 4}, k5{0, 2, 9, 11},
      k6{0, 2, 1, 3, 4}, k7{0, 2, 1, 8, 3, 4}, k8{0, 2, 1, 8, 3, 4, 6}, k10{0, 2, 1, 8, 3, 4, 5, 7},
      k12{0, 2, 3, 4, 9, 11}, k13{0, 2, 3, 4, 9, 11, 12, 13}, k14{0, 2, 1, 8, 3, 4, 9, 11, 12, 13},
      k15{0, 2, 1, 8, 3, 4, 9, 11, 12, 13, 17}, k16{0, 2, 1, 8, 3, 4, 9, 11, 10, 12, 13, 17},
      k17{0, 2, 1, 8, 5, 7, 3, 4, 9, 11, 12, 13}, k18{0, 2, 1, 8, 3, 4, 5, 7, 9, 11, 10, 12, 13, 17},
      k19{0, 2, 1, 8, 3, 4, 5, 7, 27, 28}, k35{0, 2, 1, 3, 4, 9, 11, 12, 13}, k36{0, 2, 1, 3, 4, 9, 11, 12, 13, 17},
      k37{0, 2, 1, 3, 4, 9, 11, 10, 12, 13, 17}, k38{0, 2, 1, 5, 7, 3, 4, 9, 11, 12, 13},
      k39{0, 2, 1, 3, 4, 5, 7, 9, 11, 10, 12, 13, 17};
  switch (layoutId) {
    case 0:
      return &k0;
    case 1:
      return &k1;
    case 2:
      return &k2;
    case 3:
      return &k3;
    case 4:
      return &k4;
    case 5:
      return &k5;
    case 6:
      return &k6;
    case 7:
      return &k7;
    case 8:
    case 9:
      return &k8;
    case 10:
    case 11:
      return &k10;
    case 12:
      return &k12;
    case 13:
      return &k13;
    case 14:
      return &k14;
    case 15:
      return &k15;
    case 16:
      return &k16;
    case 17:
      return &k17;
    case 18:
    case 29:
      return &k18;
    case 19:
      return &k19;
    case 35:
      return &k35;
    case 36:
      return &k36;
    case 37:
      return &k37;
    case 38:
      return &k38;
    case 39:
      return &k39;
    default:
      return nullptr;
  }
}

}  // namespace

lyrpanWrapper::lyrpanWrapper()
    : lyrpanWrapper(lookUpEngineTable<PannerTable>("vimo_lyrpan", "RoomCentricPanner", 2, 0, 0),
                    lookUpEngineTable<LayoutTable>("vimo_lyrpan", "SpeakerLayout", 1, 0, 1)) {}

lyrpanWrapper::lyrpanWrapper(const PannerTable* panner, const LayoutTable* layouts)
    : panner_(panner), layouts_(layouts) {}

lyrpanWrapper::~lyrpanWrapper() {
  std::lock_guard<std::mutex> lock(pannerMutex());
  release_();
}

void lyrpanWrapper::release_() {
  if (instance_ != nullptr && panner_ != nullptr && panner_->header.destruct != nullptr) {
    panner_->header.destruct(instance_);
  }
  instance_ = nullptr;
}

int32_t lyrpanWrapper::speakerLayoutCode(int32_t layoutId) {
  const bool variant = (layoutId & kFlagBit) != 0;
  switch (layoutId & ~kFlagBit) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 4;
    case 4:
      return 10;
    case 5:
      return 1046;
    case 6:
      return 5;
    case 7:
      return 6;
    case 8:
    case 9:
      return 1038;
    case 10:
    case 11:
      return 1039;
    case 12:
      return 1040;
    case 13:
      return 1041;
    case 15:
    case 36:
      return variant ? 3090 : 1042;
    case 16:
    case 27:
    case 37:
      return variant ? 2065 : 17;
    case 17:
    case 38:
      return 19;
    case 18:
    case 29:
    case 39:
      return variant ? 3092 : 1044;
    case 19:
      return 1045;
    default:
      return 16;
  }
}

// Called under the panner mutex: replaces the instance by one built on the
// layout.
int lyrpanWrapper::build_(const vimo_lyrpan_v1_SpeakerLayout_t& layout) {
  release_();
  speakerCount = 0;
  const vimo_api_Descriptor_t& h = panner_->header;
  if (h.instance_size == nullptr || h.construct == nullptr || panner_->output_count == nullptr) return -2;
  vimo_lyrpan_v1_RoomCentricPanner_Parameters_t parameters{&layout, 0};
  const std::size_t bytes = h.instance_size(&parameters);
  if (bytes == 0) return -2;
  if (bytes > memoryBytes_) {
    memory_ = engineInstanceMemory(bytes);
    memoryBytes_ = bytes;
  }
  instance_ = h.construct(memory_.get(), &parameters);
  if (instance_ == nullptr) return -2;
  speakerCount = panner_->output_count(instance_);
  if (panner_->set_neighbour_normalisation != nullptr &&
      VIMO_ENGINE_CALL(kPannerAdapter, panner_->set_neighbour_normalisation(instance_, 0)) != VIMO_RC_OK) {
    return -2;
  }
  return 0;
}

int lyrpanWrapper::createPanner(int32_t layoutId) {
  if (panner_ == nullptr || layouts_ == nullptr || layouts_->layout_by_id == nullptr) return -1;
  std::lock_guard<std::mutex> lock(pannerMutex());
  const int32_t code = speakerLayoutCode(layoutId);
  const vimo_lyrpan_v1_SpeakerLayout_t* layout = layouts_->layout_by_id(static_cast<uint32_t>(code));
  if (layout == nullptr) return -1;
  return build_(*layout);
}

int lyrpanWrapper::setSpeakerLayout(const std::vector<Speaker>& speakers) {
  if (panner_ == nullptr) return -1;
  std::vector<vimo_lyrpan_v1_Speaker_t> entries;
  entries.reserve(speakers.size());
  for (const Speaker& s : speakers) {
    entries.push_back({s.kind, s.x, s.y, s.z, static_cast<uint32_t>(s.zone), s.gain});
  }
  vimo_lyrpan_v1_SpeakerLayout_t layout{0, static_cast<uint32_t>(entries.size()), entries.data()};
  {
    std::lock_guard<std::mutex> lock(pannerMutex());
    if (int rc = build_(layout); rc != 0) return rc;
  }
  outputMap.resize(speakerCount);
  for (std::size_t i = 0; i < outputMap.size(); ++i) outputMap[i] = static_cast<int32_t>(i);
  ++changeCounter;
  currentLayout = -1;
  return 0;
}

int lyrpanWrapper::computeGainsRoomCentric(int32_t layoutId) {
  if (layoutId == currentLayout && gains.size() == speakerCount) return 0;
  ++changeCounter;
  currentLayout = layoutId;
  int rc = createPanner(layoutId);
  outputMap.assign(speakerCount, 0);
  if (const std::vector<int32_t>* ids = roomCentricChannels(layoutId & ~kFlagBit)) channelIds = *ids;
  updateGainMatrix();
  return rc;
}

std::vector<lyrpanWrapper::Speaker> lyrpanWrapper::speakersFor(std::span<const ChannelInfo> channels, bool largeLayout,
                                                               std::vector<int32_t>* ids) {
  std::vector<Speaker> speakers;
  speakers.reserve(channels.size());
  if (ids != nullptr) ids->clear();
  for (const ChannelInfo& c : channels) {
    Speaker s;
    const float a = c.azimuth;
    const float e = c.elevation;
    s.z = e >= 30 ? 1.0F : (e < 0 ? -1.0F : 0.0F);
    const int32_t id = c.channelId;
    if (id == 41 || id == 43 || (largeLayout && id == 27)) {
      s.x = -1.0F / 3.0F;
      s.zone = kThirdLeftZone;
    } else if (id == 42 || id == 44 || (largeLayout && id == 28)) {
      s.x = 1.0F / 3.0F;
      s.zone = kThirdRightZone;
    } else {
      s.x = a == 180 ? 0.0F : (a > 0 ? -1.0F : (a < 0 ? 1.0F : 0.0F));
    }
    s.y = (!largeLayout && e == 90) ? 0.0F : depthOf(a);
    const bool third = s.zone == kThirdLeftZone || s.zone == kThirdRightZone;
    if (s.z != 1 || !third) s.zone = zoneOf(s.x, s.y, s.z);
    if (isLfeChannelId(id)) {
      s.x = 0;
      s.y = 1;
      s.z = 0;
      s.gain = 0;
      s.kind = 3;
    }
    speakers.push_back(s);
    if (ids != nullptr) ids->push_back(id);
  }
  return speakers;
}

int lyrpanWrapper::computeGainsTable(int32_t layoutId) {
  if (layoutId == currentLayout) return 0;
  std::span<const ChannelInfo> channels;
  const LargeLayoutChannelMap& large = largeLayoutChannelTable.get();
  if (auto it = large.find(layoutId); it != large.end()) channels = it->second;
  int rc = setSpeakerLayout(speakersFor(channels, true, &channelIds));
  currentLayout = layoutId;
  updateGainMatrix();
  return rc;
}

int lyrpanWrapper::computeGainsLayout(int32_t layoutId) {
  if (layoutId == currentLayout) return 0;
  int rc = setSpeakerLayout(speakersFor(getLayoutChannelTable(layoutId), false, &channelIds));
  currentLayout = layoutId;
  updateGainMatrix();
  return rc;
}

void lyrpanWrapper::updateGainMatrix() {
  const int32_t layout = currentLayout & ~kFlagBit;
  if (currentLayout < 0 || findLayoutInfo(layout) == nullptr) return;
  if (outputMap.size() < speakerCount) outputMap.resize(speakerCount, 0);
  const std::span<const ChannelInfo> table = getLayoutChannelTable(layout);
  const std::size_t n = std::min<std::size_t>(speakerCount, channelIds.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (const ChannelInfo& c : table) {
      if (c.channelId == channelIds[i]) {
        outputMap[i] = c.index;
        break;
      }
    }
  }
}

int lyrpanWrapper::processPositions() {
  if (panner_ == nullptr || instance_ == nullptr) return -1;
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
  if (rc == VIMO_RC_OK && mode == 2 && panner_->set_option_b != nullptr) {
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
  if (grown) previousGains = gains;
  changeCounter = 0;
  return rc == VIMO_RC_OK ? 0 : -2;
}

int lyrpanWrapper::render(const float* input, int32_t count, std::span<float* const> outputs, float gain) {
  if (changeCounter != 0) {
    if (speakerCount == 0 && !warnedNoLayout_) {
      std::printf("\nlyrpanWrapper : NO layout set !!!! \n");
      warnedNoLayout_ = true;
    }
    processPositions();
  }
  if (gains.size() < speakerCount) processPositions();
  if (speakerCount == 0 || input == nullptr || count <= 0 || gains.size() < speakerCount) return 0;
  for (std::size_t i = 0; i < speakerCount && i < outputMap.size(); ++i) {
    const int32_t o = outputMap[i];
    if (o < 0 || static_cast<std::size_t>(o) >= outputs.size() || outputs[o] == nullptr) continue;
    float* out = outputs[o];
    const float g = gains[i];
    float p = previousGains[i];
    if (g != p) {
      const float step = (g - p) / static_cast<float>(count);
      for (int32_t k = 0; k < count; ++k) {
        p += step;
        out[k] += p * input[k] * gain;
      }
      previousGains[i] = g;
    } else {
      for (int32_t k = 0; k < count; ++k) out[k] += g * input[k] * gain;
    }
  }
  return 0;
}
