#pragma once
// A planner and a composite model that stand in for the real ones in tests
// and benchmarks of the core encoder. The planner keeps a small generated
// configuration (one stereo bed, streams 0 and 1) and plans one unit over
// both streams; the model codes a unit into one PDU whose size grows with
// the signal, like a waveform coding at a quality control, and plays the
// bit-rate, control and performance models over the view.

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "comp/base/zu/block_size.h"
#include "comp/zu/encoder/agent/model_port.h"
#include "comp/zu/encoder/core/core_encoder.h"
#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/encoder/planner/planner.h"
#include "comp/zu/encoder/workspace.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::encoder::testing {

// A PDU of `bits` payload bits of a fixed pattern over the given streams.
class FixedPdu : public pdu::ProtocolDataUnit<uint64_t, pdu::Type::pwc, vimo_zu_schema_pdu_pwc_Header_t> {
 public:
  FixedPdu(uint64_t bits, std::span<const uint64_t> streams) : ProtocolDataUnit(bits, streams) {}
  std::optional<uint64_t> payload_bit_size(view::View&, pdu::StreamIndexMapper) override { return payload(); }
  bool write_payload(schema::BitWriter& w, view::View&, pdu::StreamIndexMapper) override {
    for (uint64_t i = 0; i < payload(); ++i)
      if (!w.write_bit((i % 3) == 0)) return false;
    return true;
  }
  std::optional<vimo_zu_schema_pdu_pwc_Header_t> make_header(uint64_t base, const memory::Manager&) const override {
    vimo_zu_schema_pdu_pwc_Header_t h{};
    h.audio_stream_idx_range = range_from(base);
    return h;
  }
};

// One stereo bed (streams 0 and 1), or no bed at all.
inline schema::testing::ConfigShape stereo_shape(bool with_bed = true) {
  schema::testing::ConfigShape shape;
  shape.beds = with_bed ? 1 : 0;
  shape.channels_per_bed = 2;
  shape.groups = 0;
  shape.objects_per_group = 0;
  shape.nr_subblocks = 1;
  shape.names = false;
  return shape;
}

class StubPlanner : public planner::Planner {
 public:
  explicit StubPlanner(uint64_t latency, uint32_t units = 1) : units_wanted_(units) { latency_blocks = latency; }

  vimo_ReturnCode_t initialize(const MetadataUnitBlock&, const vimo_Frames_const_int32_t& input, uint32_t) override {
    config_ = generated_.config;
    config_.header.block_size = static_cast<uint16_t>(input.frame_size);
    config_.header.block_size_id =
        static_cast<vimo_zu_user_BlockSizeId_t>(schema::block_size_to_id(input.frame_size, false));
    config_.header.sample_rate = input.sample_rate;
    config_.header.bit_depth = static_cast<uint8_t>(input.bit_depth);
    latency_samples = latency_blocks * input.frame_size;
    for (uint32_t u = 0; u < units_wanted_; ++u) {
      planner::UnitPlan unit;
      unit.index = u;
      unit.is_lossless = true;
      // Several units share the two streams: only the first carries them.
      if (u == 0) unit.streams = {0, 1};
      plan_.units.push_back(unit);
    }
    return initialize_result;
  }
  vimo_ReturnCode_t update(std::span<const vimo_vpm_v1_Update_t> updates, uint64_t) override {
    ++updates_seen;
    update_counts.push_back(updates.size());
    return update_result;
  }

  vimo_ReturnCode_t initialize_result = VIMO_RC_OK;
  vimo_ReturnCode_t update_result = VIMO_RC_OK;
  uint64_t updates_seen = 0;
  std::vector<uint64_t> update_counts;

 private:
  uint32_t units_wanted_;
  // Without units the configuration carries no streams either.
  schema::testing::GeneratedConfig generated_{stereo_shape(units_wanted_ > 0), 3};
};

// Initialises a planner for stereo 16-bit blocks of 256 samples at 48 kHz.
inline bool initialize_stub(planner::Planner& planner) {
  vimo_Frames_const_int32_t input{};
  input.frame_size = 256;
  input.sample_rate = 48000;
  input.bit_depth = 16;
  input.channel_count = 2;
  return planner.initialize({}, input, 1) == VIMO_RC_OK;
}

// The model's behaviour, set by each test.
struct FakeModelScript {
  double signal_minimum = -10.0;
  double signal_maximum = 10.0;
  double signal_default = 0.0;
  uint64_t bit_size_maximum = UINT64_MAX;  // unconstrained
  uint64_t bit_size_target = 200;
  // Bits of an encoding at signal s: base + slope * s (at least 1).
  double base_bits = 100.0;
  double bits_per_signal = 10.0;
  double samples = 100.0;  // coded samples of a unit
  // Stop once the best is within this fraction of the target (0: never).
  double stop_tolerance = 0.05;
  bool stop_at_first_best = false;
  bool nan_bits_per_sample = false;
  // The waveform coding changes its parameters only at whole signals.
  bool integer_parameters = false;
  uint64_t fail_encoding_number = 0;  // 1-based; 0: never
};

class FakeModel : public agent::ModelPort {
 public:
  explicit FakeModel(view::View& view, FakeModelScript script = {}) : view_(view), script_(script) {}

  vimo_ReturnCode_t plan_unit(EncodeContext&, planner::Planner&, const planner::UnitPlan&) override {
    ++plan_calls;
    return plan_result;
  }
  bool begin_block(EncodeContext&) override { return ++begin_blocks, true; }
  bool end_block(EncodeContext&) override { return ++end_blocks, true; }
  bool begin_unit(EncodeContext&, const planner::UnitPlan& unit) override {
    unit_ = &unit;
    return true;
  }
  bool create_state(EncodeContext&, const planner::UnitPlan&,
                    std::unique_ptr<model::waveform_coding::IState>&) override {
    return true;  // the fake coder keeps no state
  }
  bool begin_search(EncodeContext&) override {
    view_.waveform_coding.signal_minimum = script_.signal_minimum;
    view_.waveform_coding.signal_maximum = script_.signal_maximum;
    view_.waveform_coding.signal_default = script_.signal_default;
    view_.bit_size_maximum = script_.bit_size_maximum;
    view_.bit_size_target = script_.bit_size_target;
    view_.bit_size_best = 0;
    view_.performance_must_stop = false;
    has_best_ = false;
    has_signal_ = false;
    seen_.clear();
    return true;
  }
  bool search_prepared(EncodeContext&) override { return true; }
  bool end_unit(EncodeContext&) override { return ++units_finished, true; }
  bool set_signal(EncodeContext&, double signal) override {
    view_.signal_has_changed = !has_signal_ || signal != signal_;
    const double parameters = script_.integer_parameters ? std::floor(signal) : signal;
    auto& coding = view_.waveform_coding;
    coding.waveform_coding_has_changed = !has_signal_ || parameters != parameters_;
    coding.waveform_coding_is_oscillating = coding.waveform_coding_has_changed && seen_.count(parameters) != 0;
    seen_.insert(parameters);
    has_signal_ = true;
    signal_ = signal;
    parameters_ = parameters;
    signals.push_back(signal);
    return true;
  }
  bool encode_unit(EncodeContext& context) override {
    ++encodings;
    if (script_.fail_encoding_number != 0 && encodings == script_.fail_encoding_number) return false;
    const double bits = std::max(1.0, script_.base_bits + script_.bits_per_signal * parameters_);
    auto& pdu = context.solution_set.current().waveform_coding_pdu;
    pdu.reset();
    if (unit_ != nullptr && !unit_->streams.empty())
      pdu = std::make_shared<FixedPdu>(static_cast<uint64_t>(bits), unit_->streams);
    return true;
  }
  bool evaluate_encoding(EncodeContext& context) override {
    const uint64_t bits = context.solution_set.current().bit_size();
    view_.bit_size_current = bits;
    view_.bits_per_sample_current = script_.nan_bits_per_sample ? NAN : static_cast<double>(bits) / script_.samples;
    view_.bits_per_sample_target = static_cast<double>(view_.bit_size_target) / script_.samples;
    const bool fits = bits <= view_.bit_size_maximum;
    const bool best_fits = has_best_ && view_.bit_size_best <= view_.bit_size_maximum;
    view_.current_is_better = !has_best_ || (fits && (!best_fits || bits > view_.bit_size_best)) ||
                              (!fits && !best_fits && bits < view_.bit_size_best);
    if (view_.current_is_better) {
      has_best_ = true;
      view_.bit_size_best = bits;
    } else if (!has_best_) {
      view_.bit_size_best = bits;
    }
    const double target = static_cast<double>(view_.bit_size_target);
    view_.performance_must_stop = script_.stop_at_first_best ||
                                  (script_.stop_tolerance > 0 && std::abs(static_cast<double>(view_.bit_size_best) -
                                                                          target) <= script_.stop_tolerance * target);
    return true;
  }
  bool new_best(EncodeContext&) override { return ++new_bests, true; }

  vimo_ReturnCode_t plan_result = VIMO_RC_OK;
  uint64_t plan_calls = 0;
  uint64_t begin_blocks = 0;
  uint64_t end_blocks = 0;
  uint64_t units_finished = 0;
  uint64_t encodings = 0;
  uint64_t new_bests = 0;
  std::vector<double> signals;

 private:
  view::View& view_;
  FakeModelScript script_;
  const planner::UnitPlan* unit_ = nullptr;
  bool has_best_ = false;
  bool has_signal_ = false;
  double signal_ = 0.0;
  double parameters_ = 0.0;
  std::set<double> seen_;
};

// Parts over a stub planner with the given latency and a fake model; the
// last ones made stay reachable for the test.
struct StubParts {
  uint64_t latency_blocks = 0;
  uint32_t units = 1;
  FakeModelScript script;
  StubPlanner* planner = nullptr;
  FakeModel* model = nullptr;

  CoreParts make() {
    CoreParts parts;
    parts.make_planner = [this]() -> std::unique_ptr<planner::Planner> {
      auto p = std::make_unique<StubPlanner>(latency_blocks, units);
      planner = p.get();
      return p;
    };
    parts.make_model = [this](view::View& view, planner::Planner&,
                              vimo_ReturnCode_t& status) -> std::unique_ptr<agent::ModelPort> {
      auto m = std::make_unique<FakeModel>(view, script);
      model = m.get();
      status = VIMO_RC_OK;
      return m;
    };
    return parts;
  }
};

}  // namespace vimo::zu::encoder::testing
