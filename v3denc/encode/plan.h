#pragma once
// The plan of one encode, built when the encoder is initialised: which
// back-end runs it (the kind), at which rate and block size, with which
// stream-switch data and profiling folder, and the encode's entries: the
// processing elements the back-end turns into its work. The configuration
// steps fill the entries; the back-end fills its requests of the input
// preparation; the input preparation fills the stream ids.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "comp/base/zu/user_types.h"
#include "comp/vpm/managed_block.h"
#include "comp/zu/index_map.h"
#include "core/std/return_code.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/runner/block_grid.h"
#include "v3denc/task/zu/entries.h"

namespace vimo::zu::schema {
class ManagedConfig;
}

namespace vimo::v3denc::v1 {

// The values that number the blocks of streams a player may switch between.
struct StreamSwitchData {
  uint16_t a = 0;
  uint16_t b = 0;
  uint16_t n = 0;

  friend bool operator==(const StreamSwitchData&, const StreamSwitchData&) = default;
};

namespace encode {

namespace test {
// A back-end that only waits: for the encoder's timeout and fast-mode paths.
struct Settings {
  bool delay_output = false;
  bool delay_input = false;
  int64_t delay_ms = 0;
  uint32_t output_end = 0;

  friend bool operator==(const Settings&, const Settings&) = default;
};
}  // namespace test

class Plan {
 public:
  struct Entry {
    std::optional<uint64_t> id;
    std::optional<algo::zu::Content> content;

    // Makes the content a source list holding `streams`.
    vimo_ReturnCode_t set_sources(const algo::zu::StreamList& streams);
  };
  using EntryList = std::list<Entry>;

  // Kinds, in the order of their alternative numbers.
  struct VimoCodec {  // 0
    vpm::BlockView view;
  };
  struct ZuWhole {  // 1: the whole Zu encoder runs the encode
    ::vimo::vpm::v1::ManagedBlock block;
  };
  struct ZuConcurrent {  // 2: the encode runs as a task plan
    msg::Sender sender;
    vpm::BlockView view;
    std::shared_ptr<::vimo::zu::schema::ManagedConfig> config;
  };
  struct Headphones {  // 3
    ::vimo::vpm::v1::ManagedBlock block;
  };
  using Kind = std::variant<VimoCodec, ZuWhole, ZuConcurrent, Headphones, test::Settings>;
  enum KindIndex : size_t { kVimoCodec = 0, kZuWhole = 1, kZuConcurrent = 2, kHeadphones = 3, kTest = 4 };

  // What the back-end asks of the input preparation besides its entries.
  struct ChannelPair {
    uint64_t stream = 0;   // the encode's own stream index
    uint64_t channel = 0;  // the written input channel
  };
  struct LfeRequest {
    std::vector<uint64_t> streams;
    uint64_t factor = 0;
  };
  struct CodedBedRequest {
    uint32_t bed_id = 0;
    // Input channels that carry the coded bed, one per carrier channel in
    // ascending channel id of `carrier_mask`.
    std::vector<uint64_t> channels;
    uint32_t channel_mask = 0;      // of the decoded bed
    std::vector<uint64_t> streams;  // own stream index per decoded channel, ascending channel id
    uint32_t carrier_mask = 0;      // the carrier layout inside the input
    uint32_t variant_id = 0;        // the bed's variant the decoded gains update
  };
  // Objects and beds of the metadata rendered into two target channels.
  struct RenderRequest {
    // The render runs at the encode's rate divided by this (1, 2 or 4).
    uint64_t factor = 1;
    uint32_t render_mode = 0;
    uint32_t layout = 0;  // speakers the objects and beds are rendered into, then to headphones
    uint64_t program_id = 0;
    std::vector<algo::zu::BedChoice> beds;  // rendered with the objects
    std::vector<uint64_t> object_groups;    // ids, each with all its objects
    // Beds mixed straight into the two targets (already left and right).
    std::vector<algo::zu::BedChoice> stereo_beds;
    algo::zu::HeadphoneSettings headphones;
    // {own stream index, target channel}: channel 0 is the left, 1 the right.
    std::vector<std::pair<uint64_t, uint64_t>> targets;
    bool limiter = false;

    friend bool operator==(const RenderRequest&, const RenderRequest&) = default;
  };
  struct Requests {
    std::vector<ChannelPair> channel_pairs;
    std::vector<LfeRequest> lfe;
    std::vector<CodedBedRequest> coded_beds;
    std::vector<RenderRequest> renders;
    // Own stream index -> stream id of the input preparation.
    std::map<uint64_t, uint64_t> stream_ids;
  };

  Plan() = default;

  // Appends a fresh entry (no id, no content) to `list` and returns it.
  Entry& append_entry(EntryList& list);
  // A fresh entry with the next id at the end of `list`.
  Entry& append_entry_with_id(EntryList& list);
  // The next entry id (the counter grows by one).
  uint64_t take_entry_id() { return next_entry_id++; }

  // The source list entry of an encode that codes every source: lists the
  // sources' ids in order and enters each in the stream map as itself.
  vimo_ReturnCode_t add_sources_entry(const vimo_vpm_v1_Config_t& config);

  // Input stages in front of the coding group at `group` (in `entries`): an
  // integer stage for VimoCodec and lossless groups (the stage's second list
  // copies its first when `copy_ids`), a float stage for transparent and
  // lossy groups. The stage takes over the group's input link and rate
  // divisor, and the group then reads the stage. 1 when the group holds no
  // stream-carrying content.
  vimo_ReturnCode_t insert_int_input(EntryList::iterator group, bool copy_ids);
  vimo_ReturnCode_t insert_float_input(EntryList::iterator group);

  // A new stream index: the largest key of the stream map plus one, 0 when
  // the map is empty.
  uint64_t next_stream_index() const;
  // How many blocks of the plan's own grid make one block of its reference
  // grid, by nominal sizes: 1 without a reference grid; a grid's code for an
  // invalid grid (the reference grid's first); 1 (error) when the sizes do
  // not divide. `out` is left alone on failure.
  vimo_ReturnCode_t block_size_ratio(uint64_t& out) const;

  // The entry with that id in either list; null when none.
  Entry* find_entry(uint64_t id);
  const Entry* find_entry(uint64_t id) const;

  size_t kind_index() const { return kind.index(); }

  Kind kind;
  uint64_t id = 0;
  bool delivers_audio = false;
  bool delivers_data = false;
  time::BlockGrid grid;
  std::optional<time::BlockGrid> reference_grid;
  uint64_t bit_depth = 0;

  EntryList entries;       // the main list
  EntryList side_entries;  // the second list
  ::vimo::zu::IndexMap bed_map;
  std::vector<::vimo::zu::IndexMap> bed_variant_maps;
  ::vimo::zu::IndexMap object_group_map;
  ::vimo::zu::IndexMap program_map;
  std::map<uint64_t, std::optional<uint64_t>> stream_table;
  std::vector<uint64_t> order;  // entry ids in processing order
  uint64_t next_entry_id = 0;

  std::optional<std::string> profile_dir;
  std::optional<StreamSwitchData> stream_switch;
  bool dot_plan = false;
  // The coding quality a Zu stream publishes per element, by element index:
  // beds, object groups and programmes.
  enum QualityKind : size_t { kBedQualities = 0, kObjectGroupQualities = 1, kProgramQualities = 2 };
  std::map<uint64_t, vimo_zu_user_Quality_t> qualities[3];
  uint64_t latency_a = 0;
  uint64_t latency_b = 0;
  int32_t real_time = 0;
  // The clock that dates the stream; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> clock;
  // The build the stream names as its encoder's; this build's when null.
  const char* build_hash = nullptr;

  Requests requests;

  // Results of the Zu configuration. `stream_table` (above) maps each stream
  // index to the input stream of its source (none for streams made inside the
  // encoder).
  std::vector<uint64_t> output_entries;       // entries whose output is coded data, in output order
  std::vector<uint64_t> payload_entries;      // entries that code side data of their own
  std::map<uint64_t, uint64_t> stream_order;  // stream index -> final audio stream index
  uint64_t total_kbps = 0;                    // sum of the groups' bit rates (kbit/s)
  uint64_t total_bit_rate = 0;                // bit/s, lossless PCM rates included
  int32_t bit_rate_mode = 3;
  uint64_t sasc_latency = 0;
  uint64_t lossy_span = 0;

 private:
  vimo_ReturnCode_t insert_input_(EntryList::iterator group, bool integer, bool copy_ids);
};

// The render a headphone encode group asks of the input preparation: its
// binaurally renderable beds and object groups through its speaker layout to
// headphones, its binaural beds straight into the two ears, which are the
// encode's streams 0 and 1. Object groups that refuse binaural rendering are
// left out.
Plan::RenderRequest render_request_of(const algo::zu::EncodeGroupConfig& group, uint64_t factor = 1);

namespace zu {
// Lossy coding needs whole multiples of 1024 samples at the base rates, of
// 2048 at the double and of 4096 at the quadruple rates, and no alternation.
bool is_valid_block_size(uint64_t sample_rate, uint64_t block_size, bool alternating);
}  // namespace zu

// Fillers the configuration steps hand to the entry makers; each fills a new
// entry's content and answers 0 (1 for a content of another alternative).
//
// The LFE entry's streams; the id joins the order list.
vimo_ReturnCode_t fill_stream_list(Plan& plan, algo::zu::Content& content, uint64_t id,
                                   const algo::zu::StreamList& streams);
struct LosslessFill {
  algo::zu::StreamList streams;
  std::optional<uint64_t> input;
  uint64_t rate_divisor = 1;
  uint64_t slot = 0;
  uint8_t flag = 0;
};
// A lossless group coding `streams` in both lists; the id joins the order list.
vimo_ReturnCode_t fill_lossless_group(Plan& plan, algo::zu::Content& content, uint64_t id, const LosslessFill& fill);

// An entry completed by the carrier-codec set-up: unless `failed` is already
// raised, `query` fills the content (raising `failed` when it answers
// false); the pairs are copied in every case.
vimo_ReturnCode_t fill_carrier_entry(algo::zu::Content& content, uint64_t id, bool& failed,
                                     const algo::zu::PairList& pairs,
                                     const std::function<bool(algo::zu::EncodeGroupConfig&)>& query);

}  // namespace encode
}  // namespace vimo::v3denc::v1
