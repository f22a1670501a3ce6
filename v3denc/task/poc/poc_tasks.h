#pragma once
// The parametric object coding tasks of a Zu plan. POC builds the carrier of
// each block (the bed streams, the object streams copied or silenced), pans
// the objects into the bed channels of the carrier and measures their gain
// indices against it; CarrierOutput hands the carrier on as plain audio for
// the bed's waveform coders; LDC codes each object's index matrix; Serialize
// writes the POC PDU.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/poc/encoder.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/awc/pcc_ldc_task.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/spec_zu.h"

namespace vimo::v3denc::v1::task::zu::poc {

struct POCOutput {
  ::vimo::zu::poc::Parameters settings;
  ::vimo::zu::poc::Result parameters;  // [object][frame][band]
  v1::audio::BlockFloat carrier;
};

class POC : public AnyOutput<POCOutput> {
 public:
  static constexpr size_t kIndex = 64;
  using Config = SpecAlternative<kIndex>;
  // The encoder, made and configured by the first stage's copy and used by
  // every other one as it stands.
  using State = std::optional<::vimo::zu::poc::Encoder>;
  std::shared_ptr<State> state;

  POC() = default;
  POC(const POC&) = delete;
  POC& operator=(const POC&) = delete;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  // Why the last block failed in the encoder (empty otherwise).
  const std::string& failure() const;

 private:
  struct Capture {
    POC* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  bool encode_block_();
  bool fill_carrier_();

  Config config_;
  const v1::audio::BlockFloat* input_ = nullptr;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  std::vector<uint64_t> bed_order_;  // carrier streams of the bed channels
  std::vector<uint64_t> carrier_streams_;
  std::vector<const float*> object_pointers_;  // by slot
  memory::Manager manager_;
};

class CarrierOutput {
 public:
  static constexpr size_t kIndex = 62;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &carrier_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Copies the carrier at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::audio::BlockFloat& carrier() const { return carrier_; }

 private:
  const POC::MyOutput* source_ = nullptr;
  v1::audio::BlockFloat carrier_;
};

// Time slots and bands of a configuration: block_size >> 9 slots with high
// time resolution, else >> 10; 24 bands with high frequency resolution,
// else 13; 0 bands for a rate other than 32, 44.1 and 48 kHz.
uint64_t time_slots_of(const spec::zu::poc::LDC& config);
uint64_t bands_of(const spec::zu::poc::LDC& config);

struct LDCOutput {
  std::vector<binary::BitWriter> elements;
};

class LDC : public AnyOutput<LDCOutput> {
 public:
  static constexpr size_t kIndex = 63;
  using Config = SpecAlternative<kIndex>;

  // 1 when the POC output is not bound exactly once, or the rate has no
  // bands or the block no time slot.
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const pcc::MatrixElementCoder::Coding& coding(uint64_t e) const { return elements_[e]->coding; }

 private:
  struct Capture {
    LDC* task;
    uint64_t element;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  const POC::MyOutput* source_ = nullptr;
  uint64_t rows_ = 0;
  uint64_t columns_ = 0;
  ::vimo::zu::ldc::matrix::Constraints constraints_;
  std::vector<std::unique_ptr<pcc::MatrixElementCoder>> elements_;
};

class Serialize {
 public:
  static constexpr size_t kIndex = 65;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  // 1 when the configuration, the POC output or the LDC elements are not
  // bound exactly once.
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Writes the PDU at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  [[nodiscard]] bool write_();
  [[nodiscard]] bool write_header_();

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  const POC::MyOutput* parameters_ = nullptr;
  const LDC::MyOutput* elements_ = nullptr;
  binary::BitWriter bits_;
};

}  // namespace vimo::v3denc::v1::task::zu::poc
