#pragma once

// Configuration records of the Zu task types that carry the encode's
// configuration, element maps, coder parameters or a message receiver.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/index_map.h"
#include "comp/zu/pcc/settings.h"
#include "comp/zu/poc/settings.h"
#include "comp/zu/sasc/managed_header.h"
#include "comp/zu/schema/codec_metadata_builder.h"
#include "comp/zu/schema/managed_config.h"
#include "core/std/types.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/task/spec_base.h"

struct vimo_vpm_v1_Config_t;

namespace vimo::v3denc::v1::vpm {
struct UpdateContext;
}

namespace vimo::zu::encoder::trace {
struct Store;
}

namespace vimo::v3denc::v1::task::spec {

namespace zu {
struct BestSolution {
  // Whole: reads each pass's written bits and keeps the best. Choice: reads
  // a pass whose bits only count (its payloads left blank), decides, and
  // keeps no bits; the writers after it write only the passes it keeps.
  // Keeper: after those writers, keeps the written bits of the passes the
  // choice it reads keeps, and heads the search.
  enum class Role : uint8_t { Whole, Choice, Keeper };
  Role role = Role::Whole;
  ::vimo::zu::encoder::trace::Store* trace = nullptr;  // may be null
  std::shared_ptr<msg::Receiver::Connection> receiver;
  uint64_t encode_id = 0;
  uint64_t task_id = 0;  // the trace table's second number
  StreamIxs stream_ixs;
};
// Index tables of the stream configuration: stream bed -> bed id, per bed
// variant index -> variant id (at most 4), programme index -> programme id,
// object group index -> object group id, per object group object index ->
// object id.
struct ElementMaps {
  vimo::zu::IndexMap beds{vimo::zu::IndexMap::kTable};
  std::vector<vimo::zu::IndexMap> bed_variants;
  vimo::zu::IndexMap programs{vimo::zu::IndexMap::kTable};
  vimo::zu::IndexMap object_groups{vimo::zu::IndexMap::kTable};
  std::vector<vimo::zu::IndexMap> objects;
};
struct Config {
  struct StreamSwitch {
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t x = 0;
    bool enabled = false;
  };
  // The encode's configuration: header values are kept, extensions rebuilt.
  vimo::zu::schema::ManagedConfig config;
  const vimo_vpm_v1_Config_t* metadata = nullptr;  // required
  ElementMaps maps;
  uint32_t encode_id = 0;
  uint32_t block_size = 0;
  bool alternating = false;
  uint32_t sample_rate = 0;
  std::optional<uint32_t> abr_period;  // blocks in one cycle of main and supplemental blocks
  StreamSwitch stream_switch;
  vimo::vpm::v1::model::FloorLists gain_clamps;
  bool ignore_loudness = false;
  // The clock of the encoding date; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> clock;
  // The build named in the encoder-version extension; this build's source
  // revision when null.
  const char* build_hash = nullptr;
};
struct ExtractGPS {
  using Maps = ElementMaps;
  vimo::zu::schema::ManagedConfig config;  // template without dynamic values
  Maps maps;
  const vimo_vpm_v1_Config_t* metadata_config = nullptr;      // required
  ::vimo::v3denc::v1::vpm::UpdateContext* updates = nullptr;  // required
};
namespace bit_rate {
struct CBR {
  uint32_t bit_rate_total_kbps = 0;  // 1 kbit = 1000 bits
  uint32_t asg_count = 0;            // audio stream groups (PDUs) of the access unit
  uint32_t stream_ix_bw = 0;         // the Rice parameter of that count
  // The payload may use at most 4 bytes per sample and factor: a block whose
  // bytes pass that limit gives up some of them.
  uint64_t capacity_factor = 1;
  std::weak_ptr<msg::Receiver::Connection> receiver;
};
}  // namespace bit_rate
namespace pcc {
template <int V>
struct PCC {
  uint64_t block_size = 0;
  uint64_t sample_rate = 0;
  uint64_t bed_ix = 0;  // the coded bed in the Zu configuration's bed list
  int32_t original_variant_ix = 0;
  int32_t carrier_variant_ix = 0;
  uint32_t extra = 0;
  IxPairs main_pairs;                      // (stream index, channel id) of the main block
  IxPairs aux_pairs;                       // the same for the auxiliary (carrier) block
  vimo::zu::schema::ManagedConfig config;  // the configuration the bed is set up from
  vimo::zu::pcc::Parameters parameters;
};
}  // namespace pcc
namespace poc {
// An object stream of the block and its slot (the stream index the Zu
// configuration gives the object) in the coder's object view.
struct ObjectEntry {
  uint64_t stream_ix = 0;
  uint64_t slot = 0;
};
// Which bed channel a stream of the block carries.
struct MappedChannel {
  uint64_t bed_ix = 0;
  vimo_channel_Id_t channel = VIMO_CHANNEL_ID_LEFT;
  bool valid = false;
};
struct POC {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  uint64_t schema_bed_ix = 0;  // the carrier bed
  int32_t schema_bed_variant_ix = 0;
  std::vector<uint64_t> bed_ixs;           // beds whose channels form the carrier input
  std::vector<uint32_t> object_group_ixs;  // the coded object groups
  std::vector<ObjectEntry> objects;
  std::map<uint64_t, MappedChannel> stream_map;
  StreamIxs carrier_bed_stream_ixs;  // copied unchanged into the carrier
  vimo::zu::schema::ManagedConfig config;
  bool silence_objects = false;  // objects silenced in the carrier, else passed through
  vimo::zu::poc::Parameters parameters;
};
}  // namespace poc
namespace pre_processing {
// A stream of the block and the channel it carries.
struct StreamChannel {
  uint64_t stream_ix = 0;
  vimo_channel_Id_t channel = VIMO_CHANNEL_ID_LEFT;
};
struct Downmix {
  StreamIxs stream_ixs;
  std::vector<StreamChannel> input_layout;
  std::vector<StreamChannel> output_layout;  // the target streams
  uint64_t bed_id = 0;                       // the metadata bed whose updates apply
  uint64_t variant_id = 0;                   // and its variant
  vimo::zu::schema::ManagedConfig bed;       // bed 0: the bed description
};
}  // namespace pre_processing
namespace sasc {
struct Plan {
  vimo::zu::sasc::ManagedHeader header;
  std::weak_ptr<msg::Receiver::Connection> receiver;  // where a refused plan is explained
};
struct Serialize {
  vimo::zu::sasc::ManagedHeader header;
};
}  // namespace sasc
}  // namespace zu

}  // namespace vimo::v3denc::v1::task::spec

namespace vimo::v3denc::v1::task {
template <>
struct SpecAt<29> {
  using type = spec::zu::BestSolution;
};
template <>
struct SpecAt<32> {
  using type = spec::zu::Config;
};
template <>
struct SpecAt<34> {
  using type = spec::zu::ExtractGPS;
};
template <>
struct SpecAt<43> {
  using type = spec::zu::bit_rate::CBR;
};
template <>
struct SpecAt<59> {
  using type = spec::zu::pcc::PCC<0>;
};
template <>
struct SpecAt<60> {
  using type = spec::zu::pcc::PCC<1>;
};
template <>
struct SpecAt<64> {
  using type = spec::zu::poc::POC;
};
template <>
struct SpecAt<66> {
  using type = spec::zu::pre_processing::Downmix;
};
template <>
struct SpecAt<91> {
  using type = spec::zu::sasc::Plan;
};
template <>
struct SpecAt<96> {
  using type = spec::zu::sasc::Serialize;
};
}  // namespace vimo::v3denc::v1::task
