#pragma once
// The decoding core behind the decoder's C interface: the stream parser
// turns buffers into units; each unit's PDUs are decoded into the stream
// pool, the programme is selected, the target device's planner chooses the
// rendering, the core decides whether the render configuration stays or is
// replaced, and the unit renderer pushes the unit through the stream-switch
// manager into the output ring. Also the decoder's latency record.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/decoder/core/render_context.h"
#include "comp/zu/decoder/core/sample_time.h"
#include "comp/zu/decoder/core/selection_compare.h"
#include "comp/zu/decoder/core/take_unit.h"
#include "comp/zu/decoder/output/loudness_control.h"
#include "comp/zu/decoder/output/output_buffer.h"
#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/decoder/planner/planner.h"
#include "comp/zu/decoder/planner/program_selection.h"
#include "comp/zu/decoder/render/unit_renderer.h"
#include "comp/zu/decoder/static_parameters.h"
#include "comp/zu/decoder/stream_parser.h"
#include "comp/zu/decoder/switching/manager.h"
#include "comp/zu/user/block_builder.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

// {0, L - G, G} for a latency of L output frames and a granularity G; none
// when the latency cannot be had at the output rate or is below G.
std::optional<v1::LatencyRecord> latency_record(const v1::SampleTime& latency, uint32_t output_rate,
                                                uint32_t granularity);

class DecodingCore {
 public:
  enum State : uint32_t { kNotConfigured = 0, kConfigured = 1, kUnitReady = 2, kFlushed = 3 };

  DecodingCore() = default;
  DecodingCore(const DecodingCore&) = delete;
  DecodingCore& operator=(const DecodingCore&) = delete;

  // Once, from construction: the planner, parser, renderer, programme
  // selector and a standard stream-switch manager.
  vimo_ReturnCode_t configure(const StaticParameters& parameters);
  // Feeds one buffer to the stream parser; the completed unit, or the
  // parser's code (82 when the buffer completes no unit).
  vimo_ReturnCode_t parse(const uint8_t* data, uint64_t size, std::optional<DecodedUnit>& unit);
  // The unit-ready step: fixes the output rate on the first unit and sets
  // the output up afresh on the first unit and after a flush. `restarted`
  // tells the caller to forget the stream's user block.
  vimo_ReturnCode_t unit_ready(const DecodedUnit& unit, bool& restarted);
  // Plans and renders the unit, which is consumed on every path. The
  // external tracks (null: none) are the unit's assets; only a unit of one
  // configuration takes them (1 otherwise).
  vimo_ReturnCode_t decode_unit(DecodedUnit unit, const vimo_zu_decoder_v1_ExternalTrackList_t* tracks = nullptr);
  // Drains the renderer; every stored frame becomes readable. The tracks
  // are the assets of the closing step.
  vimo_ReturnCode_t flush(const vimo_zu_decoder_v1_ExternalTrackList_t* tracks = nullptr);
  // Reads frames out of the ring; 78 beyond the available frames.
  vimo_ReturnCode_t render(vimo_Frames_void_t& frames);

  vimo_ReturnCode_t set_binaural(const BinauralSetting& setting);
  const BinauralSetting& binaural() const { return binaural_; }
  uint32_t latency() const;
  uint32_t state() const { return state_; }
  uint64_t frames_available() const { return frames_available_; }
  bool flushed() const { return flushed_; }
  const StaticParameters& parameters() const { return parameters_; }
  // The manager that configure made for the instance.
  const memory::Manager& memory_manager() const { return memory_manager_; }
  v1::UnitRenderer& renderer() { return renderer_; }
  const v1::UnitRenderer& renderer() const { return renderer_; }
  const v1::OutputBuffer& output() const { return output_; }
  const RenderContext& context() const { return context_; }

 private:
  // One configuration of a unit, phase by phase: its elements read and
  // compared with the current ones; the render context planned (when the
  // unit's shape differs) and bound to the assets; the programme selected;
  // the rendering planned (or the last plan taken again); the streams bound;
  // a render configuration begun when anything changed; the unit rendered.
  struct ConfigPass;
  vimo_ReturnCode_t decode_config(DecodedUnit& unit, UnitConfig& config, const vimo_zu_decoder_v1_AssetList_t& assets,
                                  bool& kept);
  vimo_ReturnCode_t read_config(UnitConfig& config, ConfigPass& pass) const;
  vimo_ReturnCode_t prepare_context(const DecodedUnit& unit, const UnitConfig& config,
                                    const vimo_zu_decoder_v1_AssetList_t& assets, ConfigPass& pass);
  vimo_ReturnCode_t select_programme(const DecodedUnit& unit, ConfigPass& pass);
  vimo_ReturnCode_t plan_config(UnitConfig& config, ConfigPass& pass);
  vimo_ReturnCode_t bind_streams(const vimo_zu_decoder_v1_AssetList_t& assets, ConfigPass& pass);
  vimo_ReturnCode_t begin_rendering(const DecodedUnit& unit, ConfigPass& pass, bool& kept);
  vimo_ReturnCode_t reset_loudness(const ConfigPass& pass);
  vimo_ReturnCode_t render_config(DecodedUnit& unit, const ConfigPass& pass, bool& kept);
  bool offers_last_plan(ConfigPass& pass) const;
  // Ends the configuration the render context decodes: what its processors
  // still hold (a lossy stream's last half frame) is queued behind the
  // rendered units. `continuing`: the next configuration takes the stream
  // over seamlessly, so the processors hand over everything up to the
  // switch. Nothing when no unit of it was rendered.
  vimo_ReturnCode_t close_context(bool continuing, const vimo_zu_decoder_v1_AssetList_t* assets = nullptr);
  // The current store replaced (or dropped): what was found of the one
  // before it is forgotten.
  void replace_current_store(std::optional<AssetStore> store);
  vimo_ReturnCode_t restart_parser();
  vimo_ReturnCode_t replace_manager(bool switching);
  vimo_ReturnCode_t make_latency_record(const DecodedUnit& unit, v1::LatencyRecord& out) const;

  memory::Manager memory_manager_;
  StaticParameters parameters_;
  BinauralSetting binaural_;
  std::unique_ptr<StreamParser> parser_;
  PendingResult parsed_;
  std::unique_ptr<v1::planner::Base> planner_;
  RenderContext context_;
  struct PoolShape {
    uint32_t block_size_id = 0;
    uint32_t sample_rate = 0;
    uint32_t bit_depth = 0;
    uint64_t streams = 0;
    friend bool operator==(const PoolShape&, const PoolShape&) = default;
  };
  std::optional<PoolShape> pool_shape_;
  std::optional<AssetStore> current_store_;
  std::optional<std::vector<pdu::Element>> current_elements_;
  std::optional<uint32_t> current_block_size_id_;
  // The assets of the call in progress, sorted by id; they point into the
  // caller's tracks.
  std::vector<vimo_zu_decoder_v1_Asset_t> assets_;
  // The last unit the renderer took a configuration from: its render
  // configuration points into the unit's parsed records, which must outlive
  // it until the next unit replaces them (the closing step of a switch and a
  // flush still read them).
  std::optional<DecodedUnit> rendered_unit_;
  // The render context was closed: the renderer's configuration ends, and
  // the next unit begins a new one.
  bool context_closed_ = false;
  // The last plan the planner made for a configuration of an id, kept for
  // the units after it that offer the planner exactly the same: that
  // configuration id, store and programme selection, and binaural setting.
  // It holds the configuration's records, which the plan points into.
  struct LastPlan {
    uint64_t config_id = 0;
    bool binaural = false;
    AssetStore offered;  // the store as the planner got it
    AssetStore planned;  // and as it left it
    v1::ProgramSelection selection;
    v1::planner::PlanResult result;
    memory::Manager records;
    // What the current store was found to be against `offered` (in layout)
    // and against `planned` (whole): a unit that offers exactly `offered`
    // compares as the one before it did. Forgotten with the plan and
    // whenever the current store is replaced.
    v1::StoreRecall recall;
  };
  std::optional<LastPlan> last_plan_;
  std::optional<uint32_t> output_rate_;
  uint32_t granularity_ = 128;
  v1::UnitRenderer renderer_;
  v1::OutputBuffer output_;
  v1::ProgramSelector selector_;
  v1::LoudnessControl loudness_;
  user::BlockBuilder block_;
  v1::multi_mode::transition::Table transitions_;
  std::unique_ptr<v1::multi_mode::stream_switch::manager::Base> manager_;
  v1::LatencyRecord latency_;
  uint64_t frames_available_ = 0;
  bool flushed_ = false;
  uint32_t state_ = kNotConfigured;
};

}  // namespace vimo::zu::decoder
