#pragma once
// What a VimoCodec carrier hands on per block (vc::Output: the coded
// bitstream, the carrier channels as streams and the unit's side data), the
// adapters that expose its parts as ports, and the VCC PDU of its side data.

#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/chunked_writer.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/vcc/payload.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_vc.h"

namespace vimo::v3denc::v1::task::vc {

struct Output {
  binary::BitWriter bitstream;
  v1::audio::BlockInt mix;
  ::vimo::zu::vcc::payload::Encoder unit;
};

// The output's bitstream as a ZuBitstream port.
class EncodeBitstreamOutput {
 public:
  static constexpr size_t kIndex = 4;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Copies at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  const Output* input_ = nullptr;
  binary::BitWriter bits_;
};

// The output's carrier channels as an AudioBlockInt32 port.
class EncodeMixOutput {
 public:
  static constexpr size_t kIndex = 5;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &block_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::audio::BlockInt& block() const { return block_; }

 private:
  const Output* input_ = nullptr;
  v1::audio::BlockInt block_;
};

class Serialize {
 public:
  static constexpr size_t kIndex = 6;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  struct Capture {
    Serialize* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);
  [[nodiscard]] bool write_();

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  const Output* input_ = nullptr;
  binary::BitWriter bits_;
};

}  // namespace vimo::v3denc::v1::task::vc
