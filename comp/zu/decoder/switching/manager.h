#pragma once
// Stream-switch managers: every rendered block passes through one on its
// way into the output ring. The standard manager drops the part of a block
// that overlaps audio already stored; the adaptive-bit-rate manager adds it
// onto the stored audio and runs the transitions that join the outgoing
// stream to the incoming one.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/decoder/output/output_buffer.h"
#include "comp/zu/decoder/switching/transition.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1 {

// The decoder's latency parts and the position, on its block timeline, of
// the next frame the manager stores.
struct LatencyRecord {
  uint32_t parts[3] = {0, 0, 0};
  int64_t position = 0;
};

namespace multi_mode::stream_switch::manager {

class Base {
 public:
  virtual ~Base() = default;
  // Stores the frames of a block that starts at block position a; the
  // state (when any) marks the last block of the outgoing stream or the
  // first of the incoming one.
  virtual vimo_ReturnCode_t render(Frames frames, std::optional<SwitchState> state, int64_t a) = 0;
  virtual vimo_ReturnCode_t start(const LatencyRecord& latency, int64_t a) = 0;
  virtual uint64_t latency() const { return uint64_t{latency_->parts[0]} + latency_->parts[1] + latency_->parts[2]; }
  virtual vimo_ReturnCode_t bind(const transition::HannCurve*) { return VIMO_RC_OK; }

  vimo_ReturnCode_t attach(uint32_t target_device, OutputBuffer& buffer, LatencyRecord& latency,
                           const transition::HannCurve* table);

 protected:
  uint32_t target_device_ = 0;
  OutputBuffer* buffer_ = nullptr;
  LatencyRecord* latency_ = nullptr;
};

class Standard : public Base {
 public:
  vimo_ReturnCode_t render(Frames frames, std::optional<SwitchState> state, int64_t a) override;
  vimo_ReturnCode_t start(const LatencyRecord& latency, int64_t a) override;
};

class ABR : public Base {
 public:
  vimo_ReturnCode_t render(Frames frames, std::optional<SwitchState> state, int64_t a) override;
  vimo_ReturnCode_t start(const LatencyRecord& latency, int64_t a) override;
  vimo_ReturnCode_t bind(const transition::HannCurve* table) override;

  vimo_ReturnCode_t build_transitions();
  vimo_ReturnCode_t build_layout_transitions(const SwitchState& o, const SwitchState& i, uint32_t mask);
  vimo_ReturnCode_t build_pair_transitions(const SwitchState& o, const SwitchState& i);

  const std::vector<std::unique_ptr<transition::Interface>>& transitions() const { return transitions_; }

 private:
  vimo_ReturnCode_t add_downmix(const SwitchState& o, const SwitchState& i, const transition::MixPair& mix, uint32_t lo,
                                uint32_t li, uint32_t d);

  std::optional<SwitchState> outgoing_;
  std::optional<SwitchState> incoming_;
  int64_t switch_position_ = 0;
  bool started_ = false;
  std::vector<std::unique_ptr<transition::Interface>> transitions_;
  const transition::HannCurve* table_ = nullptr;
};

}  // namespace multi_mode::stream_switch::manager

}  // namespace vimo::zu::decoder::v1
