#pragma once
// Turns the encodes of a metadata block into encode plans: checks their
// sample rates against the input, checks that the Zu encodes share a
// compatible block timing, derives their stream-switch data and builds one
// plan per encode (test plans, Zu, VimoCodec, headphones; each in ascending
// encode id), each with its encode-group entries.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comp/vpm/block.h"
#include "core/std/return_code.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/plan.h"
#include "v3denc/time/duration.h"

namespace vimo::v3denc::v1::encoder {

class Init {
 public:
  struct Result {
    msg::Sender sender;
    std::vector<encode::Plan> plans;
    // Draws fresh stream-switch data; the encoder installs a random source.
    std::function<StreamSwitchData()> stream_switch_source;
  };

  enum StreamSwitchMode : uint8_t { kGenerated = 0, kDisabled = 1, kExplicit = 2 };

  struct ZuTiming {
    uint64_t highest_rate = 0;
    time::Duration shortest;
    time::Duration longest;
    bool alternating = false;
    StreamSwitchData data;
    uint8_t mode = kGenerated;
  };

  // Refused squarings tolerated before generated stream-switch data gives up.
  static constexpr int kMaxStreamSwitchDraws = 64;

  // Checks every encode's rate against the input rate and fixes the Zu
  // encodes' rate and block size inside the block. `zu_encoder` 0 runs Zu
  // encodes as task plans (they may code below the input rate), any other
  // value with the whole Zu encoder at the input rate.
  static vimo_ReturnCode_t check_sample_rates_(const msg::Sender& sender, uint64_t input_rate,
                                               vimo_vpm_v1_Block_t& block, uint32_t zu_encoder);
  // One Zu encode run as a task plan.
  static vimo_ReturnCode_t check_zu_sample_rate_(const msg::Sender& sender, uint32_t id,
                                                 vimo_vpm_v1_ZuV1Encode_t& encode, uint64_t input_rate,
                                                 const vimo_vpm_v1_Config_t& config);

  struct Options {
    int32_t real_time = 0;
    const uint32_t* zu_encoder = nullptr;
    bool dot_plan = false;
    std::optional<encode::test::Settings> test;
    // The only folder below which profiling data may be written; empty:
    // profiling stays off.
    std::string profiling_dir;
  };

  // Builds the plans into `result`. On failure the plans built so far stay
  // in the result.
  static vimo_ReturnCode_t run(Result& result, vpm::BlockView view, uint64_t sample_rate, uint64_t bit_depth,
                               const Options& options);

 private:
  Init(Result& result, vpm::BlockView view, uint64_t sample_rate, uint64_t bit_depth, const Options& options);

  vimo_ReturnCode_t run_();
  void reset_result_();
  vimo_ReturnCode_t collect_encodes_from_vpm_();
  vimo_ReturnCode_t build_test_plans_();
  vimo_ReturnCode_t build_zu_plans_();
  vimo_ReturnCode_t check_block_sizes_(ZuTiming& timing);
  vimo_ReturnCode_t stream_switch_list_(const ZuTiming& timing, uint64_t count, std::vector<StreamSwitchData>& list);
  vimo_ReturnCode_t build_vc_plans_();
  vimo_ReturnCode_t build_hp_plans_();
  std::optional<std::string> profile_dir_of_(uint32_t id, const vimo_vpm_v1_ZuV1Encode_t& encode) const;
  encode::Plan new_plan_(uint64_t id, const time::BlockGridConfig& grid) const;

  msg::Sender sender_;
  Result& result_;
  vpm::BlockView view_;
  uint64_t sample_rate_ = 0;
  uint64_t bit_depth_ = 0;
  const Options& options_;
  std::map<uint32_t, const vimo_vpm_v1_ZuV1Encode_t*> zu_;
  std::map<uint32_t, const vimo_vpm_v1_VimoCodecV3Encode_t*> vc_;
  std::map<uint32_t, const vimo_vpm_v1_VimoHeadphonesV2Encode_t*> hp_;
  std::map<uint32_t, encode::test::Settings> tests_;
};

}  // namespace vimo::v3denc::v1::encoder
