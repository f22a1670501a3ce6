#pragma once
// Render descriptions: the small value records a planner writes, each naming
// one operation of the render pipeline and its parameters. The pipeline
// walks the chain with a visitor and builds one operation per description.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::render::description {

// One of the five bed buffers of a render, 0 to 4; absent never reaches a
// finished plan.
using BedSlot = std::optional<uint64_t>;

class Visitor;

class Interface {
 public:
  virtual ~Interface() = default;
  virtual vimo_ReturnCode_t accept(Visitor& visitor) const = 0;
  virtual const char* name() const = 0;
};

struct AmbisonicsBedExtractor;
struct AmbisonicsDecoder;
struct BedResetter;
struct BinauralCombiner;
struct ChannelBedExtractor;
struct EmptyBedCreator;
struct HeadroomProcessor;
struct LtRtStereoEncoder;
struct LtRtSurroundEncoder;
struct ObjectLFEMixer;
struct ObjectRenderer;

class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual vimo_ReturnCode_t visit(const LtRtSurroundEncoder&) = 0;
  virtual vimo_ReturnCode_t visit(const LtRtStereoEncoder&) = 0;
  virtual vimo_ReturnCode_t visit(const HeadroomProcessor&) = 0;
  virtual vimo_ReturnCode_t visit(const ObjectRenderer&) = 0;
  virtual vimo_ReturnCode_t visit(const ObjectLFEMixer&) = 0;
  virtual vimo_ReturnCode_t visit(const AmbisonicsDecoder&) = 0;
  virtual vimo_ReturnCode_t visit(const BinauralCombiner&) = 0;
  virtual vimo_ReturnCode_t visit(const BedResetter&) = 0;
  virtual vimo_ReturnCode_t visit(const EmptyBedCreator&) = 0;
  virtual vimo_ReturnCode_t visit(const ChannelBedExtractor&) = 0;
  virtual vimo_ReturnCode_t visit(const AmbisonicsBedExtractor&) = 0;
};

template <typename Self>
struct Described : Interface {
  vimo_ReturnCode_t accept(Visitor& visitor) const override { return visitor.visit(static_cast<const Self&>(*this)); }
  const char* name() const override { return Self::kName; }
};

struct AmbisonicsBedExtractor : Described<AmbisonicsBedExtractor> {
  static constexpr const char* kName = "ambisonics-bed-extractor";
  uint64_t bed_entry = 0;  // an ambisonic bed entry of the render configuration
  BedSlot bed;
};

struct AmbisonicsDecoder : Described<AmbisonicsDecoder> {
  static constexpr const char* kName = "ambisonics-decoder";
  BedSlot input_bed;   // the ambisonic signal
  BedSlot output_bed;  // receives the decoded channels
  uint32_t layout = 0;
  uint32_t ambisonics_mask = 0;
  uint32_t channel_order = 0;  // the input's ambisonic channel order
};

struct BedResetter : Described<BedResetter> {
  static constexpr const char* kName = "bed-resetter";
  BedSlot bed;
};

struct BinauralCombiner : Described<BinauralCombiner> {
  static constexpr const char* kName = "binaural-combiner";
  BedSlot bed;           // receives the binaural pair
  BedSlot binaural_bed;  // the two-channel left/right signal
};

struct ChannelBedExtractor : Described<ChannelBedExtractor> {
  static constexpr const char* kName = "channel-bed-extractor";
  uint64_t bed_entry = 0;  // a channel bed entry of the render configuration
  BedSlot bed;
  uint32_t layout = 0;        // the mask the downmix reaches
  uint32_t channel_mask = 0;  // the bed's own channels
  bool enabled = true;
};

struct EmptyBedCreator : Described<EmptyBedCreator> {
  static constexpr const char* kName = "empty-bed-creator";
  BedSlot bed;
};

struct HeadroomProcessor : Described<HeadroomProcessor> {
  static constexpr const char* kName = "headroom-processor";
  uint32_t channel_mask = 0;
  float time_constant = 0.0f;  // seconds, from the static parameters
  BedSlot bed;
};

struct LtRtStereoEncoder : Described<LtRtStereoEncoder> {
  static constexpr const char* kName = "ltrt-stereo-encoder";
  BedSlot bed;
  uint32_t channel_mask = 0;  // channels present before the encoder
};

struct LtRtSurroundEncoder : Described<LtRtSurroundEncoder> {
  static constexpr const char* kName = "ltrt-surround-encoder";
  BedSlot bed;
  uint32_t channel_mask = 0;
};

struct ObjectLFEMixer : Described<ObjectLFEMixer> {
  static constexpr const char* kName = "object-lfe-mixer";
  BedSlot bed;
  uint64_t lfe_channels = 0;  // at most 2
  int32_t lfe_ids[2] = {0, 0};
};

struct ObjectRenderer : Described<ObjectRenderer> {
  static constexpr const char* kName = "object-renderer";
  BedSlot bed;
  uint32_t channel_mask = 0;  // layout to render into
  uint64_t object_group = 0;  // an object-group entry of the render configuration
  uint64_t object = 0;        // the object inside that group
};

// The ordered descriptions of a plan.
class Chain {
 public:
  // Appends an independent copy; false when it cannot be held.
  template <typename D>
  bool add(const D& description) {
    static_assert(std::is_base_of_v<Interface, D>);
    try {
      entries_.push_back(std::make_unique<D>(description));
    } catch (...) {
      return false;
    }
    return true;
  }
  // Visits every description in order, stopping at the first failure.
  vimo_ReturnCode_t accept(Visitor& visitor) const;

  uint64_t size() const { return entries_.size(); }
  const Interface& operator[](uint64_t i) const { return *entries_[i]; }
  // The description at i when it is a D, else null.
  template <typename D>
  const D* get(uint64_t i) const {
    return i < entries_.size() ? dynamic_cast<const D*>(entries_[i].get()) : nullptr;
  }

 private:
  std::vector<std::unique_ptr<Interface>> entries_;
};

}  // namespace vimo::zu::decoder::v1::render::description
