#pragma once
// The end of a block: the access unit (the configuration bits, the count of
// audio stream groups and every PDU) packed into the blob that leaves the
// encoder, and the audio bit budget of a block at a constant total bit rate.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/core/zu/blob.h"
#include "v3denc/task/bit_rate_uvbr.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/spec_zu.h"
#include "v3denc/task/zu/config_tasks.h"

namespace vimo::v3denc::v1::task::zu {

// The two producers of a Ranges port: the block and its valid part; false
// unless there are exactly two, both bound.
[[nodiscard]] bool bind_ranges(const PortSet& ports, const time::Range*& block, const time::Range*& valid);

// Writes n as a Rice code of parameter k: n >> k one-bits, a zero-bit, then
// the low k bits of n. False when n >> k is 64 or more or k is above 64.
[[nodiscard]] bool write_group_count(binary::BitWriter& out, uint64_t n, uint32_t k);
// Bits of that code.
[[nodiscard]] uint64_t group_count_bits(uint64_t n, uint32_t k);

class Block {
 public:
  static constexpr size_t kIndex = 31;
  using Config = SpecAlternative<kIndex>;
  static constexpr uint64_t kParts = 4;

  void* output() { return &blob_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Chains the access unit's writers and pushes one packing job per part;
  // the job that packs the last part frames the blob.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const v1::zu::Blob& blob() const { return blob_; }
  const binary::BitChain& access_unit() const { return unit_; }
  const std::array<binary::BitChain::Piece, kParts>& parts() const { return parts_; }

 private:
  struct Capture {
    Block* task;
    uint64_t total_bits;
    uint64_t part;
    uint64_t byte_offset;
  };
  [[nodiscard]] static bool run_(const Capture& capture);

  const time::Range* block_range_ = nullptr;
  const time::Range* valid_range_ = nullptr;
  const ::vimo::zu::schema::ManagedConfig* config_ = nullptr;
  const zu_config::Serialize::MyOutput* config_bits_ = nullptr;
  binary::BitWriter group_count_;
  // The configuration bits, the group count and the PDUs where their tasks
  // wrote them: the unit is packed from there, never gathered first.
  binary::BitChain unit_;
  // The parts of unit_ that the packing jobs pack, each into its own bytes.
  std::array<binary::BitChain::Piece, kParts> parts_;
  std::mutex mutex_;      // guards pending_ and the framing
  uint64_t pending_ = 0;  // parts still to copy
  v1::zu::Blob blob_;
};

namespace bit_rate {

// The bytes a block of `length` samples at `rate` may take at a total bit
// rate, with the frame around it: what is left for the audio groups once the
// frame header and the fixed bits are taken. Empty when not even those fit.
struct Budget {
  int64_t block_bytes = 0;     // B, after the capacity rule
  int64_t overhead_bytes = 0;  // O
  int64_t header_bytes = 0;    // H
  std::optional<uint64_t> bits;
};
[[nodiscard]] Budget cbr_budget(uint32_t kbps, int64_t length, uint64_t rate, uint64_t capacity_factor,
                                uint64_t fixed_bits);

class CBR : public AnyOutput<Output> {
 public:
  static constexpr size_t kIndex = 43;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  struct Capture {
    CBR* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);
  [[nodiscard]] bool run_block_();

  Config config_;
  uint64_t count_bits_ = 0;  // Lc
  msg::Sender sender_;
  const time::Range* range_ = nullptr;
  const zu_config::Serialize::MyOutput* config_bits_ = nullptr;
  std::vector<const binary::BitWriter*> fixed_;
};

}  // namespace bit_rate

}  // namespace vimo::v3denc::v1::task::zu
