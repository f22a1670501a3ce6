/*
 * Writes a plan as a tree of named nodes with key and value leaves. Plan::describe opens the root
 * and calls describe_entry per entry, which writes the id, the task's configuration, its
 * dependencies and its state. describe_spec finds the configuration writer in kConfigWriters by
 * the index of the spec's alternative; the writers themselves sit in namespace dump and build on
 * the small helpers at the top. Node names, keys and their order are the output, and they differ
 * between similar tasks, so merging two writers or reordering their lines changes the text.
 */
#include "v3denc/task/plan_description.h"

#include <iterator>
#include <sstream>
#include <string>

#include "comp/zu/sasc/printers.h"
#include "comp/zu/schema/printers.h"
#include "core/io/naft/text.h"
#include "core/io/naft/writer.h"
#include "v3denc/layout/describe.h"
#include "v3denc/task/vc/vc_decode_task.h"
#include "v3denc/task/zu/stream_config_task.h"

namespace vimo::v3denc::v1::task {

namespace {

using naft::Scope;

// Every node of a plan description is opened with line breaks on; every leaf
// sits on its node's line.
Scope open(Scope& parent, std::string_view name) { return parent.open_member(name, true); }

// The typed helpers below turn their value into text and end here, so the way a leaf is written is
// settled in this one call.
void leaf(Scope& s, std::string_view key, const std::string& value) { s.write_key_value(key, value, false, nullptr); }
void u64(Scope& s, std::string_view key, uint64_t value) { leaf(s, key, naft::to_text_u64(value)); }
// Signed values take this path so that a shift or an offset such as -2 keeps its sign.
void i64(Scope& s, std::string_view key, int64_t value) { leaf(s, key, std::to_string(value)); }
// The text function takes a pointer; the parameter's address is good for the length of the call.
void flag(Scope& s, std::string_view key, bool value) { leaf(s, key, naft::to_text_bool(&value)); }

// Shared by the StreamIxs and Ixs nodes. The list {7, 8} named lp gives name lp, size 2, then 0
// with 7 and 1 with 8. An empty name writes no name leaf, and an empty list still writes its size
// of 0.
void index_list(const StreamIxs& ixs, Scope& scope, std::string_view node, std::string_view name) {
  Scope s = open(scope, node);
  if (!name.empty()) leaf(s, "name", std::string(name));
  u64(s, "size", ixs.size());
  for (size_t i = 0; i < ixs.size(); ++i) u64(s, std::to_string(i), ixs[i]);
}

// Node `node` holding the stream list (and whatever `leaves` writes first).
template <class F>
void config_node(Scope& scope, std::string_view node, F&& leaves) {
  // The node is handed to the callback and stays alive until it returns, so what the callback
  // writes to s belongs to this node.
  Scope s = open(scope, node);
  leaves(s);
}

void streams_only(Scope& scope, const StreamIxs& ixs) {
  config_node(scope, "Config", [&](Scope& s) { describe_stream_ixs(ixs, s); });
}

// The caller supplies the key of the rate because the tasks sharing this record do not agree on
// its spelling.
void rate_block_streams(Scope& scope, const spec::RateBlockStreams& c, std::string_view rate_key) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, rate_key, c.sample_rate);
    u64(s, "block_size", c.block_size);
    describe_stream_ixs(c.stream_ixs, s);
  });
}

void rate_block_resolution(Scope& scope, const spec::RateBlockResolution& c, std::string_view rate_key) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, rate_key, c.sample_rate);
    u64(s, "block_size", c.block_size);
    i64(s, "resolution", c.resolution);
  });
}

// The key is fixed here, unlike in the two writers above, and is spelled with a space.
void rate_block_resolution_streams(Scope& scope, const spec::RateBlockResolutionStreams& c) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "sample rate", c.sample_rate);
    u64(s, "block_size", c.block_size);
    i64(s, "resolution", c.resolution);
    describe_stream_ixs(c.stream_ixs, s);
  });
}

template <class Map, class F>
void map_node(Scope& scope, std::string_view node, const Map& map, F&& element) {
  Scope s = open(scope, node);
  // Elements are written straight into the one node, without a node per entry; the callback
  // decides whether the key appears as a key or as a value.
  for (const auto& [key, value] : map) element(s, key, value);
}

// A key is repeated for each of its indices: 0 mapped to {4, 5} gives the leaf 0 twice, with 4 and
// then with 5. A key with an empty list leaves no trace.
void index_map(Scope& scope, std::string_view node, const std::map<uint64_t, std::vector<uint64_t>>& map) {
  map_node(scope, node, map, [](Scope& s, uint64_t key, const std::vector<uint64_t>& ixs) {
    for (const uint64_t ix : ixs) u64(s, std::to_string(key), ix);
  });
}

// The PDU's streams, as the range record of the PDU header prints them.
void stream_range(Scope& scope, const spec::zu::pcc::StreamRange& range) {
  // The printer takes the schema's record, so the two ends are copied into a temporary one that
  // lives through the call.
  const vimo_zu_schema_pdu_AudioStreamIndexRange_t record{range.first, range.last};
  Scope s = open(scope, "audio stream idx range");
  (void)::vimo::zu::sasc::print_AudioStreamIndexRange(s, &record, {});
}

// A layout of the pre-processing downmix: its name, size and pairs.
void downmix_layout(Scope& scope, std::string_view name,
                    const std::vector<spec::zu::pre_processing::StreamChannel>& l) {
  // Input and output layouts get the same node name; the name leaf is what tells them apart.
  Scope s = open(scope, "Layout");
  leaf(s, "name", std::string(name));
  u64(s, "size", l.size());
  Scope pairs = open(s, "layout");
  for (const auto& [stream, channel] : l) {
    Scope ch = open(pairs, "ch");
    u64(ch, "stream_ix", stream);
    u64(ch, "channel_id", static_cast<uint64_t>(channel));
  }
}

// The (stream, channel) pairs of a VimoCodec task.
void vc_channels(Scope& scope, const std::vector<spec::vc::StreamChannel>& pairs) {
  // Shared by the decompose, encode and serialize writers, so a change here shows in all three
  // dumps.
  Scope channels = open(scope, "original_channels");
  for (const auto& pair : pairs) {
    Scope ch = open(channels, "ch");
    u64(ch, "stream_ix", pair.stream_ix);
    u64(ch, "channel_id", static_cast<uint64_t>(pair.channel_id));
  }
}

// Writes the mask as the text made by layout::describe; use u64 instead where a dump shows the
// plain number, as the headphone render does.
void layout_leaf(Scope& scope, std::string_view key, uint32_t mask) {
  leaf(scope, key, ::vimo::zu::layout::describe(mask, " "));
}

}  // namespace

// The writers of the configuration subtrees, one per name of the dump column
// of the task-type list (task_types.h), each taking its task types' record.
namespace dump {
namespace {

// Writes nothing at all, not even a node. It gives a row of the task list a writer to name, so
// that the table needs no null entries.
void none(const auto&, Scope&) {}

// An empty node, whose name alone says what the task type is.
void empty(Scope& scope, std::string_view node) { open(scope, node); }

// The decode task describes its own configuration, so changes to that node are made there.
void vc_decode(const auto& c, Scope& scope) { vc::Decode::describe_config(c, scope); }

// Two stream lists go into one node, so each carries a name; without it the two StreamIxs nodes
// could be told apart only by order.
void vc_decompose(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    layout_leaf(s, "carrier_layout", c.carrier_layout);
    layout_leaf(s, "original_layout", c.original_layout);
    u64(s, "original_variant_ix", c.original_variant_ix);
    u64(s, "carrier_variant_ix", c.carrier_variant_ix);
    describe_stream_ixs(c.original_stream_ixs, s, "original_stream_ixs");
    describe_stream_ixs(c.carrier_stream_ixs, s, "carrier_stream_ixs");
    vc_channels(s, c.original_channels);
  });
}

// Has the rate and the block size but just the carrier's stream list; the original streams show
// through the channel pairs.
void vc_encode(const auto& c, Scope& scope) {
  config_node(scope, "vc.Encode.Config", [&](Scope& s) {
    layout_leaf(s, "original_layout", c.original_layout);
    u64(s, "sample_rate", c.sample_rate);
    u64(s, "block_size", c.block_size);
    u64(s, "original_variant_ix", c.original_variant_ix);
    u64(s, "carrier_variant_ix", c.carrier_variant_ix);
    describe_stream_ixs(c.carrier_stream_ixs, s, "carrier_stream_ixs");
    vc_channels(s, c.original_channels);
  });
}

void vc_encode_bitstream_output(const auto&, Scope& scope) { empty(scope, "task.vc.EncodeBitstreamOutput.Config"); }

void vc_encode_mix_output(const auto&, Scope& scope) { empty(scope, "task.vc.EncodeMixOutput.Config"); }

// Like the decompose dump, but without the two layouts.
void vc_serialize(const auto& c, Scope& scope) {
  config_node(scope, "vc.Serialzie.Config", [&](Scope& s) {
    u64(s, "original_variant_ix", c.original_variant_ix);
    u64(s, "carrier_variant_ix", c.carrier_variant_ix);
    describe_stream_ixs(c.original_stream_ixs, s, "original_stream_ixs");
    describe_stream_ixs(c.carrier_stream_ixs, s, "carrier_stream_ixs");
    vc_channels(s, c.original_channels);
  });
}

// The settings sit in a Params node of their own, one level below the rate. The stream list is not
// written.
void compressor(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "sample_rate", c.sample_rate);
    Scope params = open(s, "Params");
    leaf(params, "attack", naft::to_text_float(c.attack));
    leaf(params, "release", naft::to_text_float(c.release));
    leaf(params, "ratio", naft::to_text_float(c.ratio));
    leaf(params, "make_up_gain_dB", naft::to_text_float(c.makeup_gain_db));
    leaf(params, "threshold_dB", naft::to_text_float(c.threshold_db));
  });
}

// For records whose dump consists of the stream list alone.
void streams(const auto& c, Scope& scope) { streams_only(scope, c.stream_ixs); }

void decimate(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "output_sample_rate", c.output_sample_rate);
    describe_stream_ixs(c.stream_ixs, s);
  });
}

void mix(const auto& c, Scope& scope) {
  config_node(scope, "audio.Mix.Config", [&](Scope& s) { describe_stream_ixs(c.stream_ixs, s); });
}

// Writes the bare node name: render mode, beds, object groups and output channels do not appear,
// so two different renders look alike at this point.
void mix_and_render(const auto&, Scope& scope) { empty(scope, "MixAndRender.Config"); }

// The list is named here, while the mix writer leaves its list without a name leaf.
void scale(const auto& c, Scope& scope) {
  config_node(scope, "audio.Scale.Config", [&](Scope& s) {
    leaf(s, "gain", naft::to_text_float(c.gain));
    describe_stream_ixs(c.stream_ixs, s, "stream_ixs");
  });
}

// The shift is signed, hence i64.
void shift(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    i64(s, "Shift", c.shift);
    describe_stream_ixs(c.stream_ixs, s);
  });
}

void bit_depths(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    describe_stream_ixs(c.stream_ixs, s);
    Scope depths = open(s, "BitDepths");
    u64(depths, "size", c.bit_depths.size());
    // A stream without a depth is written as None and not left out, so position i keeps matching
    // entry i of the list. Depths 16 and unset give 0 with 16 and 1 with None.
    for (size_t i = 0; i < c.bit_depths.size(); ++i)
      leaf(depths, std::to_string(i), c.bit_depths[i] ? naft::to_text_u32(*c.bit_depths[i]) : "None");
  });
}

void best_solution_block_input(const auto&, Scope& scope) { empty(scope, "BestSolutionBlockInput.Config"); }

// The flag comes first, then the configuration describes itself into the same node, and the gain
// clamps follow.
void stream_config(const auto& c, Scope& scope) {
  config_node(scope, "zu.Config.Cfg", [&](Scope& s) {
    flag(s, "ignore_loudness", c.ignore_loudness);
    c.config.describe(s);
    zu::Config::describe_gps_clamp(c.gain_clamps, s);
  });
}

void bed_downmix(const auto& c, Scope& scope) {
  config_node(scope, "zu.Downmix.Config", [&](Scope& s) {
    u64(s, "bed_ix", c.bed_ix);
    u64(s, "variant_ix", c.variant_ix);
    // Written as a number here, while the layouts of the two maps below are written as text.
    u64(s, "original_layout", c.original_layout);
    describe_stream_ixs(c.stream_ixs, s);
    // Both maps are written under one node name and without a name leaf, so the order, input and
    // then output, is all that separates them.
    for (const auto* map : {&c.input_map, &c.output_map}) {
      Scope m = open(s, "StreamIxChannelIdMap");
      u64(m, "size", map->size());
      uint32_t layout = 0;
      // The range test keeps the shift defined: a negative count, or one of 32 and above, is not.
      // Such an id is missing from the layout but still listed among the pairs. Ids 0, 1 and 3
      // give the mask 1 + 2 + 8 = 11.
      for (const auto& p : *map)
        if (p.channel_id >= 0 && p.channel_id < 32) layout |= 1U << p.channel_id;
      layout_leaf(m, "layout", layout);
      for (const auto& p : *map) {
        Scope pair = open(m, "StreamIxChannelId");
        u64(pair, "stream_ix", p.stream_ix);
        i64(pair, "channel_id", p.channel_id);
      }
    }
  });
}

void root_finder(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    leaf(s, "initial_quality", naft::to_text_float(c.initial_quality));
    describe_stream_ixs(c.stream_ixs, s);
  });
}

void awc_serialize(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) { flag(s, "is_lossless", c.is_lossless); });
}

void cbr(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) { u64(s, "bit_rate_total_kbps", c.bit_rate_total_kbps); });
}

// Two named stream lists are followed by two maps that say where each stream's gain comes from, a
// bed channel or an object of a group.
void gains_apply(const auto& c, Scope& scope) {
  config_node(scope, "zu.gains.Apply", [&](Scope& s) {
    describe_stream_ixs(c.stream_ixs, s, "stream_ixs");
    describe_stream_ixs(c.attenuation_only_stream_ixs, s, "attenuation_only_stream_ixs");
    // The map key is written as the value of a stream_ix leaf, so an entry is a run of three
    // leaves in the same node, in ascending order of stream.
    map_node(s, "stream_ix__bed_channel", c.stream_ix__bed_channel,
             [](Scope& m, uint64_t stream, const spec::zu::gains::BedChannel& v) {
               u64(m, "stream_ix", stream);
               u64(m, "bed_ix", v.bed_ix);
               u64(m, "channel_ix", v.channel_ix);
             });
    map_node(s, "stream_ix__object_group_object", c.stream_ix__object_group_object,
             [](Scope& m, uint64_t stream, const spec::zu::gains::ObjectGroupObject& v) {
               u64(m, "stream_ix", stream);
               u64(m, "object_group_ix", v.object_group_ix);
               u64(m, "object_ix", v.object_ix);
             });
  });
}

// Both maps go through index_map, so here the map key is the leaf's key, unlike in the maps of the
// gains_apply dump.
void gains_update_config(const auto& c, Scope& scope) {
  config_node(scope, "zu.gains.UpdateConfig", [&](Scope& s) {
    describe_stream_ixs(c.stream_ixs, s);
    index_map(s, "bed_channels", c.bed_channels);
    index_map(s, "object_group_ix_object_ixs", c.object_group_ix_object_ixs);
  });
}

// The angle and process tasks of the pair rotations, inter-channel and PCA.
void angle(const auto& c, Scope& scope, std::string_view node) {
  // Both callers get the pair list named PCA, the inter-channel one too; the node name is what
  // differs.
  config_node(scope, node, [&](Scope& s) {
    describe_stream_ixs(c.stream_ixs, s);
    describe_ix_pairs(c.pairs, s, "PCA");
  });
}

void icp_angle(const auto& c, Scope& scope) { angle(c, scope, "icp.Angle.Config"); }

void pca_angle(const auto& c, Scope& scope) { angle(c, scope, "pca.Angle.Config"); }

// Lists the streams without the pairs; the pairs appear in the dump of the matching angle task.
void icp_process(const auto& c, Scope& scope) {
  config_node(scope, "icp.Process.Config", [&](Scope& s) { describe_stream_ixs(c.stream_ixs, s); });
}

void pca_process(const auto& c, Scope& scope) {
  config_node(scope, "pca.Process.Config", [&](Scope& s) { describe_stream_ixs(c.stream_ixs, s); });
}

void pcc_ldc(const auto&, Scope& scope) { empty(scope, "zu.pcc.LDC.Config"); }

void block_size(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) { u64(s, "block_size", c.block_size); });
}

// Shows the values that pcc::Serialize checks and puts in its header: the bed, the two variants
// and the stream range whose length must match the lacking channels.
void pcc_serialize(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "schema_bed_ix", c.schema_bed_ix);
    u64(s, "schema_original_variant_ix", c.schema_original_variant_ix);
    u64(s, "schema_carrier_variant_ix", c.schema_carrier_variant_ix);
    stream_range(s, c.range);
  });
}

void poc_carrier_output(const auto&, Scope& scope) { empty(scope, "task.zu.poc.CarrierOutput"); }

void poc_ldc(const auto&, Scope& scope) { empty(scope, "zu.poc.LDC.Config"); }

// The carrier is given by a bed and one variant, not by two variants as in the pcc dump.
void poc_serialize(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "schema_bed_ix", c.schema_bed_ix);
    u64(s, "schema_bed_variant_ix", c.schema_bed_variant_ix);
    // The indices are copied into a temporary StreamIxs because describe_ixs takes that type; it
    // lives until the call returns.
    describe_ixs(StreamIxs(c.schema_object_group_ixs.begin(), c.schema_object_group_ixs.end()), s,
                 "schema_object_group_ixs");
    stream_range(s, c.range);
  });
}

void pre_processing_downmix(const auto& c, Scope& scope) {
  config_node(scope, "zu.pre_processing.Downmix.Config", [&](Scope& s) {
    u64(s, "bed_id", c.bed_id);
    u64(s, "variant_id", c.variant_id);
    describe_stream_ixs(c.stream_ixs, s);
    // The order matters little for reading here, as each layout node carries its own name.
    downmix_layout(s, "input_layout", c.input_layout);
    downmix_layout(s, "output_layout", c.output_layout);
    // A configuration without a bed at index 0 gives a null pointer; the bed node is then left out
    // altogether.
    if (const auto* bed = c.bed.bed(0)) {
      Scope b = open(s, "bed");
      (void)::vimo::zu::schema::print_Bed(b, bed, {});
    }
  });
}

// The perceptual coder's tasks write the rate as "sample rate", its LDC tasks
// as "sample_rate".
void pwc_streams(const auto& c, Scope& scope) { rate_block_streams(scope, c, "sample rate"); }

// Same record as above with the other spelling of the rate key.
void pwc_ldc_streams(const auto& c, Scope& scope) { rate_block_streams(scope, c, "sample_rate"); }

void pwc_resolution(const auto& c, Scope& scope) { rate_block_resolution(scope, c, "sample rate"); }

void pwc_ldc_resolution(const auto& c, Scope& scope) { rate_block_resolution(scope, c, "sample_rate"); }

void pwc_resolution_streams(const auto& c, Scope& scope) { rate_block_resolution_streams(scope, c); }

// The pairs are passed without a name, so their node starts with the first pair.
void bwe_diff(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "block_size", c.block_size);
    describe_ix_pairs(c.ix_pairs, s);
  });
}

// Writes the block size ahead of the rate, the reverse of the rate_block helpers, which is why it
// does not use them.
void pwc_pca(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "block_size", c.block_size);
    u64(s, "sample_rate", c.sample_rate);
    describe_stream_ixs(c.stream_ixs, s);
    describe_ix_pairs(c.ix_pairs, s);
  });
}

// Written out by hand because this node has a rate and a resolution but no block size.
void pwc_serialize(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "sample_rate", c.sample_rate);
    i64(s, "resolution", c.resolution);
  });
}

void sasc_downmix(const auto&, Scope& scope) { empty(scope, "sasc.Downmix.Config"); }

// Three lists of the same node type follow one another, told apart by their name leaves lp, hp1
// and hp2.
void sasc_downsample(const auto& c, Scope& scope) {
  config_node(scope, "zu.sasc.Downsample.Config", [&](Scope& s) {
    flag(s, "skip_lfe", c.skip_lfe);
    describe_stream_ixs(c.lp, s, "lp");
    describe_stream_ixs(c.hp1, s, "hp1");
    describe_stream_ixs(c.hp2, s, "hp2");
  });
}

// Uses the same node name as the downsample task itself; the type leaf that describe_spec writes
// first shows which of the two it is.
void sasc_downsample_output(const auto&, Scope& scope) { empty(scope, "zu.sasc.Downsample.Config"); }

// The header's fields go straight into this node; the serialize writer further down nests them one
// level deeper.
void sasc_plan(const auto& c, Scope& scope) {
  Scope s = open(scope, "sasc.Plan.Config");
  (void)::vimo::zu::sasc::print_Header(s, &c.header.get(), {});
}

// Shared by the factor 2 and factor 4 tasks, which differ in the node name and not in the content.
void upsample(const auto& c, Scope& scope, std::string_view node) {
  config_node(scope, node, [&](Scope& s) {
    describe_stream_ixs(c.input_stream_ixs, s, "input_stream_ixs");
    describe_stream_ixs(c.output_stream_ixs, s, "output_stream_ixs");
  });
}

void upsample2(const auto& c, Scope& scope) { upsample(c, scope, "zu.sasc.factor2.Upsample.Config"); }

void upsample4(const auto& c, Scope& scope) { upsample(c, scope, "zu.sasc.factor4.Upsample.Config"); }

void sasc_serialize(const auto& c, Scope& scope) {
  Scope s = open(scope, "sasc.Serialize.Config");
  // The extra level sets the header's fields apart from the task's own node.
  Scope h = open(s, "sasc.header");
  (void)::vimo::zu::sasc::print_Header(h, &c.header.get(), {});
}

// The layout is written as its number, so 0x3F appears as 63 and not as channel names.
void hp_render(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "sample_rate", c.sample_rate);
    u64(s, "block_size", c.block_size);
    u64(s, "layout", c.layout);
    const auto& hp = c.settings;
    u64(s, "hrtf_preset", hp.hrtf_preset);
    u64(s, "user_preset", hp.user_preset);
    u64(s, "performance_preset", hp.performance_preset);
    // Holds pointers, so the optionals are looked at in place; the order of this table is the
    // order of the leaves. A new setting needs a row here to show up.
    const std::pair<const char*, const std::optional<float>*> overrides[] = {
        {"lfe_level", &hp.lfe_level}, {"head_size", &hp.head_size},
        {"room_size", &hp.room_size}, {"speaker_distance", &hp.speaker_distance},
        {"er_level", &hp.er_level},   {"lr_level", &hp.lr_level},
        {"damping", &hp.damping}};
    // Unset values are skipped, so a missing key means that the setting was not given, which is
    // different from a value of 0.
    for (const auto& [key, value] : overrides)
      if (value->has_value()) leaf(s, key, naft::to_text_float(**value));
    Scope map = open(s, "StreamIxChannelIdMap");
    // The stream is the key and the channel the value: {7, 0} gives 7 with 0. The bed downmix uses
    // the same node name for a different content, with a size, a layout and a node per pair.
    for (const auto& [stream, channel] : c.output_map) u64(map, std::to_string(stream), channel);
  });
}

// For records made of a factor and a stream list, such as the LFE decimation.
void factor(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "factor", c.factor);
    describe_stream_ixs(c.stream_ixs, s);
  });
}

void ldc_serialize(const auto&, Scope& scope) { empty(scope, "Config"); }

void time_range(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) { u64(s, "sample_rate", c.sample_rate); });
}

// The rate helpers above would add a block size, which this record's dump does not have.
void transient_streams(const auto& c, Scope& scope) {
  config_node(scope, "Config", [&](Scope& s) {
    u64(s, "sample_rate", c.sample_rate);
    describe_stream_ixs(c.stream_ixs, s);
  });
}

void vpm_blocker(const auto& c, Scope& scope) {
  // The document's address, as a stream prints a pointer.
  std::ostringstream address;
  // The cast to a void pointer makes the stream print the address and not try the pointed-to type.
  // An address can change from run to run, so this leaf is no basis for comparing two dumps. The
  // rate and the store are not written.
  address << static_cast<const void*>(c.vpm_block);
  config_node(scope, "vpm.Blocker.Config", [&](Scope& s) { leaf(s, "vpm_block", address.str()); });
}

}  // namespace
}  // namespace dump

namespace {

// One writer per row of the list, at the row's index.
using ConfigWriter = void (*)(const Spec&, Scope&);
// Turns a row of the list into a lambda without captures, which converts to a plain function
// pointer. The row's index goes into std::get, so the lambda may be called only for a spec that
// holds that alternative; with another one std::get throws.
#define VIMO_TASK_DUMP(index, record, name, keeps_state, output, inputs, job, task_class, writer) \
  [](const Spec& spec, Scope& scope) { dump::writer(std::get<index>(spec), scope); },
// Expanded in the order of the list. describe_spec looks a writer up by the spec's index, so the
// rows must stand in the order of their indices, starting at 0.
constexpr ConfigWriter kConfigWriters[] = {VIMO_TASK_TYPES(VIMO_TASK_DUMP)};
#undef VIMO_TASK_DUMP
// Checks the number of rows, not their order; a swapped pair of rows would still compile.
static_assert(std::size(kConfigWriters) == kTaskTypeCount);

}  // namespace

// Differs from describe_ixs just below in the node name alone, which tells a reader whether the
// numbers are streams or other indices.
void describe_stream_ixs(const StreamIxs& ixs, Scope& scope, std::string_view name) {
  index_list(ixs, scope, "StreamIxs", name);
}

void describe_ixs(const StreamIxs& ixs, Scope& scope, std::string_view name) { index_list(ixs, scope, "Ixs", name); }

// Unlike the index lists it writes no size. The pair {7, 8} becomes an IxPair node with a as 7 and
// b as 8.
void describe_ix_pairs(const IxPairs& pairs, Scope& scope, std::string_view name) {
  Scope s = open(scope, "IxPairs");
  if (!name.empty()) leaf(s, "name", std::string(name));
  for (const auto& [a, b] : pairs) {
    Scope pair = open(s, "IxPair");
    u64(pair, "a", a);
    u64(pair, "b", b);
  }
}

// Writes the size even for an empty list, so the node then reads size 0 with no children.
void describe_bed_variants(const std::vector<::vimo::vpm::v1::model::BedVariant>& pairs, Scope& scope,
                           std::string_view name) {
  Scope s = open(scope, "BedVariants");
  if (!name.empty()) leaf(s, "name", std::string(name));
  u64(s, "size", pairs.size());
  for (const auto& [bed, variant] : pairs) {
    Scope pair = open(s, "BedVariant");
    u64(pair, "bed", bed);
    u64(pair, "variant", variant);
  }
}

// Writes the two lengths but not the divisor, so the offsets cannot be recomputed from the dump by
// itself when the producer runs at a lower rate.
void describe_sample_range(const Plan::SampleRange& range, Scope& scope) {
  Scope s = open(scope, "SampleRange");
  u64(s, "lookback", range.lookback);
  u64(s, "lookahead", range.lookahead);
}

void describe_stage_offsets(const Plan::StageOffsets& offsets, Scope& scope) {
  Scope s = open(scope, "StageOffsets");
  u64(s, "size", offsets.size());
  // The keys are positions counted from 0 and the values are the offsets in ascending order, as
  // the set sorts them: offsets -1, 0 and 1 give 0 with -1, 1 with 0 and 2 with 1.
  uint64_t position = 0;
  for (const int64_t o : offsets) i64(s, std::to_string(position++), o);
}

void describe_spec(const Spec& spec, Scope& scope) {
  const char* name = spec.type_name();
  scope.write_cstring_ptr_value_for_literal_key("type", name, 0);
  // A variant left without a value reports an index beyond any table, so the lookup must be
  // skipped; the type leaf has been written by then.
  if (!spec.valueless_by_exception()) kConfigWriters[spec.index()](spec, scope);
}

// The node's order is fixed: id, type and configuration, one Dependency per input, then State. The
// entry's hook and row source are not written.
void describe_entry(const Plan::Entry& entry, Scope& parent) {
  Scope s = open(parent, "Spec");
  u64(s, "id", entry.id);
  describe_spec(entry.spec, s);
  for (const auto& input : entry.inputs) {
    Scope dependency = open(s, "Dependency");
    u64(dependency, "id", input.producer);
    leaf(dependency, "data_type", data_type_name(input.data_type));
    // The two tests are independent. A time input has just a range before derive_stage_offsets and
    // shows both nodes after it; an input added with offsets shows no range.
    if (input.sample_range) describe_sample_range(*input.sample_range, dependency);
    if (input.stage_offsets) describe_stage_offsets(*input.stage_offsets, dependency);
  }
  Scope state = open(s, "State");
  // An unset answer from has_state is written as false, so the leaf is always present.
  flag(state, "has_state", entry.spec.has_state().value_or(false));
}

void Plan::describe(Scope& parent) const {
  Scope s = open(parent, "task.Plan");
  // Follows the order in which entries were added, which is also the order of ids when the adders
  // assigned them.
  for (const auto& entry : entries_) describe_entry(entry, s);
}

}  // namespace vimo::v3denc::v1::task
