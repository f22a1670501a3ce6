/*
 * Chains the configuration bits, group count and PDUs of a block, cuts the chain into pieces and
 * queues one copy job per piece. The jobs write to separate spans of one blob and may finish in
 * any order; a counter under a mutex lets the last one add the frame. The rate task works from the
 * other side: it sums the bits already spoken for, using the same group count code length, and
 * subtracts them from what the block may hold. Both tasks keep pointers bound in configure, so
 * that call must come before append_jobs.
 */
#include "v3denc/task/zu/access_unit_tasks.h"

#include <algorithm>

#include "comp/zu/bitstream/frame_sync.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu {

bool bind_ranges(const PortSet& ports, const time::Range*& block, const time::Range*& valid) {
  const auto ranges = ports.items(DataType::TimeRange);
  // The two ranges are told apart only by binding order, so the block has to be bound before its
  // valid part.
  if (ranges.size() != 2 || ranges[0] == nullptr || ranges[1] == nullptr) return false;
  block = static_cast<const time::Range*>(ranges[0]);
  valid = static_cast<const time::Range*>(ranges[1]);
  return true;
}

bool write_group_count(binary::BitWriter& out, uint64_t n, uint32_t k) {
  if (k > 64) return false;
  // Shifting a 64-bit value by 64 is undefined, so k = 64 is handled apart: no quotient, and the
  // whole of n goes into the low bits.
  const uint64_t q = k >= 64 ? 0 : n >> k;
  // With q at most 63 the shift below stays defined and the prefix fits one write of up to 64
  // bits. The refusal comes before anything is written.
  if (q >= 64) return false;
  // q one-bits and the zero-bit: 2^q - 1 in q + 1 bits.
  if (!out.write((uint64_t{1} << q) - 1, static_cast<uint32_t>(q + 1), "audio.asg_count")) return false;
  const uint64_t low = k >= 64 ? n : n & ((uint64_t{1} << k) - 1);
  return out.write(low, k, "audio.asg_count");
}

// Has to stay in step with write_group_count, as the rate budget reserves this many bits: n = 5
// and k = 2 give 2 + 1 + 1 = 4.
uint64_t group_count_bits(uint64_t n, uint32_t k) { return k + (k >= 64 ? 0 : n >> k) + 1; }

vimo_ReturnCode_t Block::configure(const Config&, const PortSet& ports) {
  if (!bind_ranges(ports, block_range_, valid_range_))
    return VIMO_FAIL(VIMO_RC_ERROR, "block and valid ranges not bound");
  config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  if (config_ == nullptr || pick_any(ports, config_bits_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "no Zu configuration, or configuration bits not bound once");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Block::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  if (block_range_ == nullptr || valid_range_ == nullptr || config_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no ranges or Zu configuration");
  blob_.range = *block_range_;
  blob_.set_range(*valid_range_);
  if (config_bits_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no configuration bits");
  // The chain, count, pieces and blob are reused, so the jobs of the previous block must be done
  // before this call.
  unit_.clear();
  group_count_.clear();
  const auto pdus = ports.items(DataType::ZuBitstream);
  for (void* p : pdus)
    if (p == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a payload port is unbound");
  const std::optional<uint32_t> k = config_->audio_stream_ix_bw();
  if (!k || !write_group_count(group_count_, pdus.size(), *k))
    return VIMO_FAIL(VIMO_RC_ERROR, "no stream index width, or group count not written");
  // The order of these calls is the bit order of the access unit, and the parts follow each other
  // without padding.
  unit_.add(*config_bits_);
  unit_.add(group_count_);
  for (void* p : pdus) unit_.add(*static_cast<const binary::BitWriter*>(p));

  const uint64_t total = unit_.total_bits();
  blob_.reset_framed_bits(total);
  {
    // Set before the jobs are handed out, so that none counts down from an old value.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = kParts;
  }
  if (!unit_.cut(parts_.data(), kParts)) return VIMO_FAIL(VIMO_RC_ERROR, "access unit not cut from its parts");
  uint64_t offset = 0;
  for (uint64_t i = 0; i < kParts; ++i) {
    jobs.push_back(async::make_job<Capture, &Block::run_>(ports_of(kIndex).job_name, Capture{this, total, i, offset}));
    // Rounds a part up to whole bytes: parts of 24, 24, 17 and 0 bits start at bytes 0, 3, 6 and
    // 9.
    offset += (parts_[i].bits + 7) / 8;
  }
  return VIMO_RC_OK;
}

bool Block::run_(const Capture& c) {
  Block& t = *c.task;
  if (t.blob_.form != v1::zu::Blob::kRaw || c.part >= kParts) return false;
  const std::span<uint8_t> bytes = t.blob_.payload();
  // An offset equal to the size is allowed, because an empty last part starts right at the end.
  if (c.byte_offset > bytes.size()) return false;
  if (t.unit_.copy_to_bytes(t.parts_[c.part], bytes.data() + c.byte_offset, bytes.size() - c.byte_offset) != VIMO_RC_OK)
    return false;
  // Locked only after the copy, so copies can overlap in time. A failed copy returns before the
  // countdown, which leaves the blob unframed.
  std::lock_guard<std::mutex> lock(t.mutex_);
  if (t.pending_ == 0) return false;
  if (--t.pending_ > 0) return true;
  return t.blob_.frame_in_place() == VIMO_RC_OK;
}

namespace bit_rate {

namespace {

// Clamping keeps a negative size, such as block_bytes - 10 for a tiny block, from turning into a
// huge unsigned one.
int64_t len7(int64_t v) {
  return static_cast<int64_t>(
      ::vimo::zu::frame::var_length_size(static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX))));
}

}  // namespace

Budget cbr_budget(uint32_t kbps, int64_t length, uint64_t rate, uint64_t capacity_factor, uint64_t fixed_bits) {
  Budget b;
  // Guards the divisions by rate and M below; the caller sees bits left empty.
  if (rate == 0 || length <= 0 || capacity_factor == 0) return b;
  const auto L = static_cast<double>(length);
  b.block_bytes = static_cast<int64_t>(static_cast<double>(kbps) * 1000.0 * L / static_cast<double>(rate) / 8.0);
  b.overhead_bytes = length >= 800 ? 16 + 8 + len7(3) + len7(4) : 16;
  const auto M = static_cast<int64_t>(std::min<uint64_t>(capacity_factor, INT32_MAX));
  const int64_t excess = M * b.block_bytes + b.overhead_bytes - 4 * M * length;
  if (excess > 0) {
    // At most the overhead is taken back, and the division rounds up: an excess of 3 shared by M =
    // 2 blocks costs each 2 bytes.
    const int64_t E = std::min(excess, b.overhead_bytes);
    b.block_bytes -= (E + M - 1) / M;
  }
  b.header_bytes = 8 + len7(1) + len7(b.block_bytes - 10);
  // Both checks come before their unsigned subtraction, which would otherwise wrap to an enormous
  // budget.
  if (b.header_bytes > b.block_bytes) return b;
  const auto room = static_cast<uint64_t>(8 * (b.block_bytes - b.header_bytes));
  if (fixed_bits > room) return b;
  b.bits = room - fixed_bits;
  return b;
}

vimo_ReturnCode_t CBR::configure(const Config& config, const PortSet& ports) {
  if (pick_any(ports, config_bits_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "configuration bits not bound once");
  range_ = ports.bound<time::Range>(DataType::TimeRange);
  if (range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound");
  // Cleared so that configuring again does not count the earlier payloads twice.
  fixed_.clear();
  for (void* p : ports.items(DataType::ZuBitstream)) {
    if (p == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a payload port is unbound");
    fixed_.push_back(static_cast<const binary::BitWriter*>(p));
  }
  config_ = config;
  sender_ = msg::Sender(config.receiver);
  if (config.stream_ix_bw > 32) return VIMO_FAIL(VIMO_RC_ERROR, "stream index width above 32 bits");
  // The count comes from the configuration, not from the number of bound payloads, so its length
  // is the same for every block until the next configure.
  count_bits_ = group_count_bits(config.asg_count, config.stream_ix_bw);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CBR::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (config_bits_ == nullptr || range_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no configuration bits or time range");
  jobs.push_back(async::make_job<Capture, &CBR::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool CBR::run_(const Capture& capture) { return capture.task->run_block_(); }

bool CBR::run_block_() {
  // Reset first, so a failed block does not leave the previous block's budget behind.
  value_.bits.reset();
  if (config_bits_ == nullptr || range_ == nullptr) return false;
  // Sizes are read when the job runs, not in configure, because the writers' contents can change
  // from block to block.
  uint64_t fixed = config_bits_->total_bits() + count_bits_;
  for (const binary::BitWriter* w : fixed_) {
    if (w == nullptr) return false;
    fixed += w->total_bits();
  }
  const Budget b = cbr_budget(config_.bit_rate_total_kbps, range_->stop - range_->start, range_->sample_rate,
                              config_.capacity_factor, fixed);
  // A budget of 0 bits is still a result; only an empty one fails. A zero rate, an empty range or
  // a zero capacity factor also ends here with this message.
  if (!b.bits) {
    sender_.send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW,
                 "Requested bit rate too low to even fit the metadata");
    return false;
  }
  value_.bits = b.bits;
  return true;
}

}  // namespace bit_rate

}  // namespace vimo::v3denc::v1::task::zu
