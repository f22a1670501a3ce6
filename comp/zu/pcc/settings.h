#pragma once
// What the parametric channel coder is built from (Settings, given to
// initialize) and configured with (Parameters, given to configure; the same
// values travel in the stream with its parameters), the transient marks it
// reads and the parameters of a block (Result), which the decoder reads too.

#include <array>
#include <cstdint>
#include <optional>

#include "comp/base/zu/schema_types.h"
#include "core/std/dynamic_vector.h"
#include "core/std/records.h"

namespace vimo::zu::pcc {

struct Settings {
  uint64_t block_length = 0;  // samples per block
  uint64_t sample_rate = 0;   // 32000, 44100 or 48000
  const vimo_zu_schema_Bed_t* bed = nullptr;
  int32_t original_variant_ix = 0;  // the variant that is mixed down
  int32_t carrier_variant_ix = 0;   // the variant whose mask is the carrier layout
  uint32_t extra = 0;               // kept for the caller; the encoder does not read it
};

struct Parameters {
  uint32_t is_frequency_resolution_high = 0;  // fine band table
  uint32_t is_time_resolution_high = 0;       // frame length 512 instead of 1024
  uint32_t quantizer_step_ix = 0;             // 0 to 3
  // For the decoding side only: setting_1 is the optional upmix weighting,
  // setting_2 non-zero selects the smoothed decorrelation phase table.
  vimo::Optional<uint32_t> setting_1{};
  uint32_t setting_2 = 0;
  bool coherence_analysis = false;
};

// Per-channel byte streams of the transient detector, keyed by channel id:
// non-zero where a transient was marked, one byte per sample.
struct TransientFlags {
  uint64_t block_size = 0;
  std::array<const uint8_t*, VIMO_CHANNEL_ID_COUNT> data{};
  std::array<uint64_t, VIMO_CHANNEL_ID_COUNT> size{};

  // The marks of a channel-keyed byte collection; none for a stream keyed
  // by a channel id of 31 or more.
  template <typename Collection>
  static std::optional<TransientFlags> from_streams(const Collection& streams) {
    TransientFlags flags;
    flags.block_size = streams.block_size();
    for (const auto& stream : streams) {
      const auto key = static_cast<uint64_t>(stream.key());
      if (key >= VIMO_CHANNEL_ID_COUNT) return std::nullopt;
      flags.data[key] = reinterpret_cast<const uint8_t*>(stream.data());
      flags.size[key] = stream.size();
    }
    return flags;
  }
};

// One block's parameters. Shapes are set by the step; storage comes from the
// manager passed to it and is kept when large enough.
struct Result {
  // [parametric channel][frame][band], element (k, h, m) at k*F*B + h*B + m.
  vector::Dynamic<uint32_t> gain_indices;
  std::array<uint64_t, 3> gain_shape{};
  // [parametric channel][frame], 0 or 1.
  vector::Dynamic<uint32_t> flags;
  std::array<uint64_t, 2> flag_shape{};
  // This encoder never analyses coherence: the optional part stays absent.
  bool has_coherence = false;

  uint32_t gain_index(uint64_t k, uint64_t h, uint64_t m) const {
    return gain_indices[(k * gain_shape[1] + h) * gain_shape[2] + m];
  }
  uint32_t flag(uint64_t k, uint64_t h) const { return flags[k * flag_shape[1] + h]; }
  // Drops the storage and the shapes.
  void clear();
};

}  // namespace vimo::zu::pcc
