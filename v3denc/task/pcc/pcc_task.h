#pragma once
// The parametric channel coding tasks: configure sets the bed's encoder up
// (shared by every stage's copy, it follows one continuous stream), and one
// job per block hands the block's channels and transient marks to it.
//
// PCC<0> derives the carrier from the parametric channels themselves; PCC<1>
// reads the carrier channels from its second audio input. Both need both
// audio inputs bound.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "comp/zu/pcc/encoder.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_zu.h"
#include "v3denc/task/transient/detections.h"

namespace vimo::v3denc::v1::task {

namespace zu::pcc {

template <int V>
class PCC {
 public:
  static_assert(V == 0 || V == 1);
  static constexpr size_t kIndex = V == 0 ? 59 : 60;
  using Config = SpecAlternative<kIndex>;
  using State = std::conditional_t<V == 0, ::vimo::zu::pcc::dynamic::Encoder, ::vimo::zu::pcc::Encoder>;
  std::shared_ptr<State> state;

  // The Any output value: the block's parameters.
  struct MyOutput {
    ::vimo::zu::pcc::Result result;
    ::vimo::zu::pcc::Parameters parameters;  // as configured: the PDU carries them
  };

  PCC() = default;
  PCC(const PCC&) = delete;
  PCC& operator=(const PCC&) = delete;

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const MyOutput& value() const { return value_; }

  // The channel view of a block: each pair's stream under its channel id,
  // skipped when the block lacks the stream or it is shorter than `length`.
  static ::vimo::zu::ChannelBlockView view_of(const v1::audio::BlockFloat& block, const IxPairs& pairs,
                                              uint64_t length);
  // The transient marks of the main pairs' streams under their channel ids.
  static ::vimo::zu::pcc::TransientFlags flags_of(const transient::Detections& detections, const IxPairs& pairs,
                                                  uint64_t length);

 private:
  struct Capture {
    PCC* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  bool encode_block_();

  Config config_;
  const v1::audio::BlockFloat* main_ = nullptr;
  const v1::audio::BlockFloat* aux_ = nullptr;
  const ::vimo::zu::schema::ManagedConfig* zu_config_ = nullptr;
  const transient::Detections* detections_ = nullptr;
  memory::Manager manager_;  // the results' storage
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

extern template class PCC<0>;
extern template class PCC<1>;

}  // namespace zu::pcc
}  // namespace vimo::v3denc::v1::task
