#pragma once
// Decoding adaptive waveform coding PDUs: per stream and subblock quantised
// reflection coefficients and LDC-coded prediction residuals, rebuilt by
// integer linear prediction, then the subblock's stream pairs recoupled
// (lossless: integer lifting; transparent: rotation, with residuals scaled
// by a per-subblock scale factor).

#include <array>
#include <cstdint>
#include <vector>

#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/ldc/value_code.h"
#include "comp/zu/ldc/vector_decode.h"
#include "comp/zu/schema/pdu_types.h"

namespace vimo::zu::decoder::pdu::generation::awc {

// round(2^23 tanh((i - 32) / 8)), i = 0..63.
const std::array<int64_t, 64>& reflection_table();
// Residual gains by 8-bit scale-factor index: 1 .. 49, then about 2.5 % a
// step up to 7992, and 16383.
int32_t scale_factor_gain(uint32_t index);

// Whether synthesis may run four streams at a time with vector
// instructions where the processor has them (on by default). Both ways give
// the same bits; tests switch it off to check the scalar one.
void set_vector_synthesis(bool enabled);

// Bits for the values 0 to n - 1.
uint32_t field_width(uint64_t n);

struct Pair {
  uint32_t a = 0;  // positions in the element's streams
  uint32_t b = 0;
  uint32_t angle = 0;
};

struct Subblock {
  uint32_t sample_count = 0;  // decimated samples
  uint32_t first_pair = 0;    // into Payload::pairs
  uint32_t pair_count = 0;
};

// One stream's record of one subblock.
struct Cell {
  uint8_t has_coefficients = 0;
  uint8_t has_residuals = 0;
  uint8_t scale_factor = 0;
  uint8_t precision = 0;  // 0, 1 or 2
  std::array<uint8_t, 16> coefficients{};
};

struct Payload {
  uint32_t offset = 0;
  uint32_t bit_depth_mode = 0;
  uint32_t bit_depth_value = 0;
  uint32_t order = 1;
  uint32_t non_default_precision = 0;
  uint32_t samples = 0;  // S: decimated samples of the unit
  std::vector<Subblock> subblocks;
  std::vector<Pair> pairs;           // applied in this (reading) order
  std::vector<uint32_t> bit_depths;  // per stream
  std::vector<Cell> cells;           // [stream * subblocks + subblock]
  std::vector<int32_t> residuals;    // [stream * S + sample]
};

struct Description {
  StreamRange range;
  uint32_t is_lossless = 0;
  uint32_t resample_factor = 1;
};

namespace lossless {
struct Policy {
  static constexpr bool kLossless = true;
};
}  // namespace lossless
namespace transparent {
struct Policy {
  static constexpr bool kLossless = false;
};
}  // namespace transparent

namespace common {

template <typename Policy>
class Processor final : public Processor_CRTP<Processor<Policy>, Payload, 0, vimo_zu_schema_pdu_awc_Header_t>,
                        private Policy {
 public:
  Processor(const Description& d, memory::Manager manager);

  bool deserialize(bitstream::Reader& r, const UnitContext& ctx, Payload& p);
  vimo_ReturnCode_t execute(Payload& p, const UnitContext& ctx);
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;

  uint32_t carried_phase() const { return carried_phase_; }

 private:
  bool read_groups(uint32_t n, uint32_t first, uint32_t G);

  Description d_;
  memory::Manager manager_;
  ldc::decoder::VectorContext ldc_;
  ldc::group_sizes::List direct_;
  ldc::group_sizes::List differential_;
  // Synthesis scratch, reused from unit to unit.
  std::vector<int32_t*> streams_;
  std::vector<std::array<int32_t, 16>> coefficients_;
  std::vector<int32_t> gains_;
  std::vector<int64_t> rows_;
  std::vector<int32_t> spare_;
  uint32_t carried_phase_ = 0;
};

}  // namespace common

// Tag of the awc controller's two processor kinds.
struct D {};

class Controller final : public Controller_CRTP<Controller, AwcRecord> {
 public:
  using Controller_CRTP::Controller_CRTP;
  // Claims every stream of the range at the element's factor and marks it
  // lossless or not.
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  // The lossless or transparent processor, through the unit's manager.
  UniquePtr<Processor> make_processor(const UnitContext& ctx);
};

}  // namespace vimo::zu::decoder::pdu::generation::awc
