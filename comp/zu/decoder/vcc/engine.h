#pragma once
// The two ways a decoder can use the VimoCodec side information a vcc
// element carries for a channel bed. The Composer embeds each unit's data
// into the decoded carrier channels, so that the carrier output feeds a
// VimoCodec decoder; the Extrapolator rebuilds the bed's original variant
// from the carrier channels and withdraws the carrier-only streams. Both
// hold the unit data back by whole units until the audio it belongs to
// reaches them (the carrier streams arrive late by their decoding latency).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/codec/composer.h"
#include "comp/codec/unit_decoder.h"
#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/decoder/transformation/stage.h"
#include "comp/zu/vcc/payload.h"
#include "comp/zu/vcc/unit_data.h"
#include "core/std/return_code.h"
#include "core/std/unique_ptr.h"

namespace vimo::zu::decoder::vcc {

class Interface {
 public:
  virtual ~Interface() = default;
  // One access unit with a payload, which the call takes over.
  virtual vimo_ReturnCode_t execute(const pdu::UnitContext& ctx, const Parameters& parameters,
                                    zu::vcc::payload::Encoder&& payload) = 0;
  // The end of the stream: what the ring still holds is applied to the
  // audio that is still to come out.
  virtual vimo_ReturnCode_t flush(const pdu::UnitContext& ctx, const Parameters& parameters) = 0;
};

// A channel of the bed in one variant and the pool stream that carries it.
struct ChannelPair {
  uint32_t id = 0;
  uint64_t stream = 0;
};

// One unit's side information: the payload and the unit data converted from
// it (whose arrays point into the payload and the instruction list).
struct RingSlot {
  zu::vcc::payload::Encoder payload;
  zu::vcc::UnitData unit{};
  zu::vcc::payload::Instructions instructions;
  bool ready = false;
};

// What both engines share: the bed's parameters, the carrier channels, the
// ring of unit data and the stage that binds the carrier streams.
class Engine : public Interface {
 public:
  uint64_t unit() const { return unit_; }
  uint32_t rate() const { return rate_; }
  uint64_t ring_size() const { return ring_.size(); }
  std::span<const ChannelPair> carrier_pairs() const { return carrier_pairs_; }

 protected:
  // The bed must be a channel bed with the carrier variant (and, when
  // asked, the original one); the divisor must divide the block size and
  // the rate. 1 otherwise.
  vimo_ReturnCode_t setup(const vimo_zu_schema_Config_t& config, const Parameters& parameters, bool with_original);
  // Writes the element's stream records (with `flushed` for a flush), when
  // the context keeps any; 1 for a stream beyond the table.
  static vimo_ReturnCode_t publish(const pdu::UnitContext& ctx, const Parameters& parameters, bool flushed);
  // One unit's intake: the element's records published, the carrier
  // streams bound and scaled, the payload stored.
  vimo_ReturnCode_t take_unit(const pdu::UnitContext& ctx, const Parameters& parameters,
                              const vimo_zu_schema_BedConfigChannels_t& channels, zu::vcc::payload::Encoder&& payload);
  // Stores the payload at the write index and converts it; 1 on failure.
  vimo_ReturnCode_t store(const pdu::UnitContext& ctx, const Parameters& parameters,
                          zu::vcc::payload::Encoder&& payload);
  // Frames over the pairs' streams at `n` samples, made integer: each stream
  // must be in use, at the element's divisor and the pool's bit depth, and
  // hold exactly n samples. False otherwise or for a repeated channel.
  [[nodiscard]] bool carrier_frames(StreamPool& pool, uint64_t n, vimo_Frames_void_t& frames) const;
  // The largest latency of the carrier streams at the engine's rate; none
  // when a stream is missing or its rate is not in a whole ratio.
  std::optional<uint64_t> carrier_latency(StreamPool& pool, const vimo_zu_schema_Config_t& config) const;
  const vimo_zu_schema_BedConfigChannels_t* bed(const pdu::UnitContext& ctx, const Parameters& parameters) const;
  void advance_read() { read_ = ring_.empty() ? 0 : (read_ + 1) % ring_.size(); }

  uint64_t unit_ = 0;
  uint32_t rate_ = 0;
  uint32_t carrier_layout_ = 0;
  uint32_t original_layout_ = 0;
  std::vector<ChannelPair> carrier_pairs_;
  std::vector<ChannelPair> original_pairs_;
  transformation::Stage stage_;
  bool connected_ = false;
  std::vector<RingSlot> ring_;
  uint64_t read_ = 0;
  uint64_t write_ = 0;
};

class Composer final : public Engine {
 public:
  vimo_ReturnCode_t initialize(const vimo_zu_schema_Config_t& config, const Parameters& parameters);
  vimo_ReturnCode_t execute(const pdu::UnitContext& ctx, const Parameters& parameters,
                            zu::vcc::payload::Encoder&& payload) override;
  vimo_ReturnCode_t flush(const pdu::UnitContext& ctx, const Parameters& parameters) override;

 private:
  vimo_ReturnCode_t compose(StreamPool& pool, const Parameters& parameters, uint64_t units);

  codec::v3::unit::encoder::Composer composer_;
};

class Extrapolator final : public Engine {
 public:
  vimo_ReturnCode_t initialize(const vimo_zu_schema_Config_t& config, const Parameters& parameters);
  vimo_ReturnCode_t execute(const pdu::UnitContext& ctx, const Parameters& parameters,
                            zu::vcc::payload::Encoder&& payload) override;
  vimo_ReturnCode_t flush(const pdu::UnitContext& ctx, const Parameters& parameters) override;

  // Samples the restored channels lag behind their unit data.
  uint64_t node_length() const { return node_length_; }
  // The pool streams carried but not part of the original variant.
  const std::vector<uint64_t>& carrier_only() const { return carrier_only_; }

 private:
  vimo_ReturnCode_t run(StreamPool& pool, const Parameters& parameters, uint64_t samples);
  vimo_ReturnCode_t restore(uint64_t n, vimo_Frames_void_t& input, vimo_Frames_void_t& output);

  codec::v3::unit::decoder::Restorer restorer_;
  uint64_t node_length_ = 0;
  uint64_t first_ = 0;
  uint64_t second_ = 0;
  std::vector<uint64_t> carrier_only_;
};

// Kind 1 a Composer, 0 an Extrapolator, built in the manager's memory and
// initialised; empty for another kind or when either step fails.
UniquePtr<Interface> create(uint32_t kind, const vimo_zu_schema_Config_t& config, const Parameters& parameters,
                            const memory::Manager& manager);

}  // namespace vimo::zu::decoder::vcc
