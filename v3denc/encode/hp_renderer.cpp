/*
 * Passes prepared ear blocks on by swapping them. initialize accepts the grid and sets the first
 * range; each take_input has the filler write pack_, swaps that block into a slot of outputs_ and
 * moves the range on; deliver_output swaps the oldest slot with the caller's block. block_size_
 * stays 0 until the grid is accepted, and take_input refuses to work while it is.
 */
#include "v3denc/encode/hp_renderer.h"

#include "core/io/naft/writer.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::encode::hp {

vimo_ReturnCode_t Renderer::schedule(async::JobQueue& /*queue*/, uint64_t& /*progress*/) { return VIMO_RC_OK; }

time::Range Renderer::next_input_range(time::Range& out) {
  out = pack_.range;
  return out;
}

// A block is complete once its last sample is in, so its first sample waits for size - 1 others:
// 256 gives 255. The test for 0 keeps the unsigned subtraction from wrapping.
uint64_t Renderer::latency() { return block_size_ == 0 ? 0 : block_size_ - 1; }

vimo_ReturnCode_t Renderer::initialize(std::optional<uint64_t> /*latency*/) {
  if (!plan) return VIMO_FAIL(VIMO_RC_ERROR, "initialize before a plan was given");
  VIMO_RETURN_IF_ERROR(plan->grid.status());
  const auto rate = plan->grid.sample_rate();
  uint64_t size = 0, base = 0;
  if (!rate || *rate == 0) return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE, "no sample rate");
  VIMO_RETURN_IF_ERROR(plan->grid.block_size(size));
  VIMO_RETURN_IF_ERROR(plan->grid.base_block_size(base));
  // Alternating grids hand out blocks of two sizes; the ears come in one.
  if (size != base || size == 0) return VIMO_FAIL(VIMO_RC_ERROR, "an alternating or empty block size for the ears");
  block_size_ = size;
  pack_.range = {0, static_cast<int64_t>(size), *rate};
  pack_.floats[0].wanted = true;
  if (!pack_.floats[0].block.set_streams(ears_)) return VIMO_FAIL(VIMO_RC_ERROR, "the ears' streams could not be set");
  outputs_.reset(0, *rate);
  return VIMO_RC_OK;
}

void Renderer::describe(naft::Scope& parent) const { parent.open_member("encode.hp.Renderer", true).close(); }

vimo_ReturnCode_t Renderer::take_input(const data::PackFiller& fill) {
  if (block_size_ == 0) return VIMO_RC_NOT_INITIALIZED;
  auto& block = pack_.floats[0].block;
  if (!block.set_range(pack_.range)) return VIMO_FAIL(VIMO_RC_ERROR, "the block's range could not be set");
  // A failing filler returns here before the range moves, so the next call asks for the same block
  // again.
  VIMO_RETURN_IF_ERROR(fill(pack_));
  auto& slot = outputs_.acquire(static_cast<uint64_t>(pack_.range.length()));
  if (!(slot.range == block.range))
    return VIMO_FAIL(VIMO_RC_ERROR, "filled ears of another range than the output slot");
  // The swap leaves pack_ with the slot's former block, which is why the streams are set again
  // below.
  slot.payload.swap(block);
  const int64_t length = pack_.range.length();
  // The new range starts where the last one stopped: {0, 256} becomes {256, 512}.
  pack_.range = {pack_.range.stop, pack_.range.stop + length, pack_.range.sample_rate};
  pack_.floats[0].wanted = true;
  return block.set_streams(ears_) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Renderer::deliver_output(data::OutputPack& out) {
  if (outputs_.in_use().empty()) return VIMO_RC_NO_DATA;
  // The oldest block changes places with the caller's, whose buffers the
  // pool keeps for a later block.
  time::Range range{};
  if (!outputs_.swap_front(range, out.audio)) return VIMO_FAIL(VIMO_RC_ERROR, "no rendered block to hand out");
  out.has_audio = true;
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::hp
