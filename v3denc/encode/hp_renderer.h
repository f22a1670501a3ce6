#pragma once
// The back-end of a headphone encode. The binaural render happens in the
// input preparation; this back-end hands the two prepared ear streams (0 and
// 1) out block by block, in order, and runs no job of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "v3denc/core/pool/block_pool.h"
#include "v3denc/encode/base.h"

namespace vimo::v3denc::v1::encode::hp {

class Renderer : public Base {
 public:
  explicit Renderer(std::weak_ptr<msg::Receiver::Connection> connection = {}) : Base(std::move(connection)) {}

  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& progress) override;
  time::Range next_input_range(time::Range& out) override;
  // The block the encoder must wait for, although no delay is added here.
  uint64_t latency() override;
  uint64_t lookahead_latency() override { return latency(); }
  vimo_ReturnCode_t initialize(std::optional<uint64_t> latency) override;
  void describe(naft::Scope& parent) const override;
  vimo_ReturnCode_t take_input(const data::PackFiller& fill) override;
  vimo_ReturnCode_t deliver_output(data::OutputPack& out) override;

 private:
  uint64_t block_size_ = 0;
  audio::BlockPool outputs_;
  data::Pack pack_;
  const std::vector<uint64_t> ears_{0, 1};
};

}  // namespace vimo::v3denc::v1::encode::hp
