/*
 * Builds one task graph that turns written audio and updates into what the encodes read: decoded
 * beds, half-rate and quarter-rate floats, integers, two-channel renders and LFE samples. At run
 * time take_input queues written blocks, cut_input copies them into the graph's input tasks,
 * schedule runs the jobs, fill_pack copies finished ranges out to an encode and release_until lets
 * old blocks go. The ids in streams_ are the common numbering: a written channel has one id, and a
 * signal made inside the graph has an id without a channel. slots_ remembers which entry delivers
 * each rate and type.
 */
#include "v3denc/prep/time_domain.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "comp/audio/multirate/delays.h"
#include "comp/zu/sasc/sample_conversion.h"
#include "core/std/vector_clones.h"
#include "v3denc/core/data/grid_block.h"
#include "v3denc/task/audio/input_tasks.h"
#include "v3denc/task/audio/sample_convert.h"
#include "v3denc/task/behaviours.h"
#include "v3denc/task/list_util.h"
#include "v3denc/task/output_setup.h"
#include "v3denc/task/plan_adders.h"
#include "v3denc/task/render_zu_config.h"
#include "v3denc/task/task.h"
#include "v3denc/task/vc/vc_decode_task.h"

namespace vimo::v3denc::v1::prep {

namespace {

using algo::zu::Content;
using task::DataType;

// An integer carried in float storage, as a float.
inline float written_value(const float* written) {
  // memcpy reads the integer's bits out of the float object, which a pointer cast could not do
  // under the aliasing rules. The conversion then rounds to the nearest float: 16777217 becomes
  // 16777216.
  int32_t sample = 0;
  std::memcpy(&sample, written, sizeof sample);
  return static_cast<float>(sample);
}

// The integer back from its float when the scale and the integer factor
// are both powers of two whose product is 1 (to_integer always is one): the
// round trip gives back the integer as a float, which lies in [-2^31, 2^31],
// so only 2^31 (from integers that round up to it) saturates.
inline int32_t back_to_integer(float value) {
  // Converting a float of 2^31 to int32_t is undefined, so 0 is converted in its place and
  // INT32_MAX chosen afterwards. INT32_MAX itself becomes 2^31 as a float and returns as
  // INT32_MAX; -2^31 fits and needs no such case.
  const bool high = value >= 0x1p31F;
  const auto truncated = static_cast<int32_t>(high ? 0.0F : value);
  return high ? INT32_MAX : truncated;
}

// Integers carried in float storage become floats, in place.
VIMO_VECTOR_CLONES void int_to_float_in_place(float* samples, uint64_t n, float scale) {
  for (uint64_t i = 0; i < n; ++i) samples[i] = written_value(samples + i) * scale;
}

// Integers carried in float storage become floats (times `scale`) and, when
// `ints` is given, the integers the float-to-integer conversion (times
// `to_integer`, saturating) makes of those floats: one pass over the written
// samples instead of a copy and two conversions, with the same results bit
// for bit. Without `floats` (nothing reads them) only the integers are made.
VIMO_VECTOR_CLONES void take_integers(float* __restrict floats, int32_t* __restrict ints,
                                      const float* __restrict written, uint64_t n, float scale, float to_integer) {
  // to_integer is a power of two, so this product is not rounded and equals 1 only for the exact
  // inverse, for instance 2^-23 with 2^23. Scaling there and back then cancels out, and
  // back_to_integer can do without either factor.
  const bool exact = scale * to_integer == 1.0F;
  if (ints == nullptr) {
    if (floats == nullptr) return;
    for (uint64_t i = 0; i < n; ++i) floats[i] = written_value(written + i) * scale;
  } else if (floats == nullptr && exact) {
    for (uint64_t i = 0; i < n; ++i) ints[i] = back_to_integer(written_value(written + i));
  } else if (floats == nullptr) {
    // The product is evaluated from left to right, so it rounds after scale and again after
    // to_integer, just as the two separate conversions would.
    for (uint64_t i = 0; i < n; ++i)
      ints[i] = ::vimo::zu::saturate_to_int32(written_value(written + i) * scale * to_integer);
  } else if (exact) {
    for (uint64_t i = 0; i < n; ++i) {
      const float value = written_value(written + i);
      floats[i] = value * scale;
      ints[i] = back_to_integer(value);
    }
  } else {
    for (uint64_t i = 0; i < n; ++i) {
      const float value = written_value(written + i) * scale;
      floats[i] = value;
      ints[i] = ::vimo::zu::saturate_to_int32(value * to_integer);
    }
  }
}

// One request of an entry: streams wanted at a rate divisor, as float or as
// 32-bit integers; a linked request is fed by another entry.
struct Request {
  // Borrowed from the entry's content, which has to outlive the request.
  const std::vector<uint64_t>* streams = nullptr;
  // Counted from the rate of the encode, not from the input rate; collect_requests_ combines the
  // two.
  uint64_t divisor = 1;
  bool linked = false;
  bool integer = false;
};

bool wants_integers(size_t kind) {
  // The numbers are positions of alternatives in the Content variant, so reordering that variant
  // changes which contents read integers.
  switch (kind) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
    case 17:
    case 15:
      return true;
    default:
      return false;
  }
}

// Appends one request per stream list of an entry, and nothing for content that reads no streams.
// The specific types are tried before the general stream_entry_of. A list fed by another entry is
// marked as linked, not left out, because collect_requests_ still needs some of those.
void requests_of(const Content& content, std::vector<Request>& out) {
  const size_t kind = content.index();
  if (kind == 1) return;
  const bool integer = wants_integers(kind);
  if (const auto* sources = std::get_if<algo::zu::Sources>(&content)) {
    out.push_back({&sources->streams, 1, false, false});
  } else if (const auto* ids = std::get_if<algo::zu::ElementIds>(&content)) {
    out.push_back({&ids->ids, 1, false, false});
  } else if (const auto* group = std::get_if<algo::zu::EncodeGroupConfig>(&content)) {
    // A render reads its sources at its own rate divisor (a programme's
    // fallback of a high-rate encode renders at the base rate).
    out.push_back({&group->stream_indices, std::max<uint64_t>(group->flag, 1), false, false});
  } else if (const auto* set14 = std::get_if<algo::zu::ParametricSet14>(&content)) {
    for (const auto& g : set14->groups) out.push_back({&g.streams, g.rate_divisor, g.input.has_value(), false});
  } else if (const auto* set15 = std::get_if<algo::zu::ParametricSet15>(&content)) {
    for (const auto& g : set15->groups) out.push_back({&g.streams, g.rate_divisor, g.input.has_value(), true});
  } else if (const auto* entry = algo::zu::stream_entry_of(content)) {
    out.push_back({&entry->streams, entry->rate_divisor, entry->input.has_value(), integer});
  }
}

// Keeps the list sorted and free of duplicates, so a stream wanted by several encodes is carried
// once.
void append_sorted(std::vector<uint64_t>& to, const std::vector<uint64_t>& from) {
  to.insert(to.end(), from.begin(), from.end());
  util::sort_unique(to);
}

template <class Config>
Config* config_of(task::Plan& plan, uint64_t id) {
  // Null means either that no entry has this id or that its spec is of another type; the callers
  // treat both as an error.
  for (auto& e : plan.entries())
    if (e.id == id) return std::get_if<Config>(&e.spec);
  return nullptr;
}

task::Plan::Entry* entry_of(task::Plan& plan, uint64_t id) {
  for (auto& e : plan.entries())
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

TimeDomain::TimeDomain(msg::Sender sender) : msg::Sender(sender), runner_(sender) {}

// Finds or makes the stream id of a written channel. New ids follow the largest one in the ordered
// map: channels 5, 3, 5 give 0, 1, 0 on an empty map. Streams made inside the graph have no
// channel and so never match here.
uint64_t TimeDomain::stream_of_channel_(uint64_t channel) {
  for (const auto& [id, source] : streams_)
    if (source == channel) return id;
  const uint64_t id = streams_.empty() ? 0 : streams_.rbegin()->first + 1;
  streams_[id] = channel;
  return id;
}

vimo_ReturnCode_t TimeDomain::initialize(const Settings& settings, std::vector<encode::Plan*>& encodes) {
  const auto rc = build_(settings, encodes);
  if (rc != VIMO_RC_OK) return rc;
  // With the integers made as the blocks are cut, the float input often
  // feeds nothing (a lossless encode reads only integers): its samples are
  // then not written at all.
  floats_read_ = !slots_.int_input;
  // Two kinds of reader count: an encode that asks for full-rate floats, and an entry of the graph
  // with the float input as producer, such as a decimation to a lower rate. With neither,
  // take_integer_part_ skips the float writes and fill_pack refuses such a request.
  if (!floats_read_) {
    Lists floats;
    VIMO_RETURN_IF_ERROR(collect_requests_(encodes, false, false, floats));
    floats_read_ = !floats.rate[0].empty();
    for (const auto& entry : plan_.entries())
      for (const auto& input : entry.inputs) floats_read_ = floats_read_ || input.producer == *slots_.float_input;
  }
  if (settings.describe)
    send_string(vimo_v3denc_v1_parameter_MessageType_DotCommon, std::nullopt, std::nullopt,
                plan_.to_graphviz("prep.TimeDomain"));
  task::Runner::Settings runner_settings;
  runner_settings.history_samples = settings.history;
  runner_settings.latency = settings.latency;
  runner_settings.name = "prep_time_domain";
  return runner_.initialize(runner_settings, plan_, grid_);
}

// Rebuilds the graph from nothing, so a second initialize keeps no old state. The order of steps
// matters: decoded beds become part of the full-rate source before the rates are reduced, renders
// read those reduced outputs, and integers are taken after the renders are merged in. stream_ids
// grows along the way, from written channels to decoded beds to render targets.
vimo_ReturnCode_t TimeDomain::build_(const Settings& settings, std::vector<encode::Plan*>& encodes) {
  input_rate_ = settings.sample_rate;
  bit_depth_ = settings.bit_depth;
  integer_scale_ = settings.integer_scale;
  mode_ = task::Mode::Normal;
  grid_ = time::BlockGrid(*this);
  VIMO_RETURN_IF_ERROR(grid_.set_block_size({kBlockSize, settings.sample_rate, false, 0}));
  grid_.set_status(VIMO_RC_OK);
  VIMO_RETURN_IF_ERROR(validate_sample_rate(settings.sample_rate));

  slots_ = {};
  blocker_.reset();
  bed_merge_.reset();
  vpm_config_ = settings.vpm_config;
  renders_.clear();
  render_merges_ = {};
  plan_.clear();
  streams_.clear();
  input_channels_.clear();
  input_map_.clear();
  pack_maps_.clear();
  taken_input_.reset(0, input_rate_);
  used_input_.reset(0, input_rate_);
  taken_updates_.reset(0, input_rate_);
  used_updates_.reset(0, input_rate_);
  staging_range_ = {0, 0, input_rate_};
  lfe_delay_ = lfe_factor_ = 0;
  // Ids from an earlier build would name streams that no longer exist; the steps below fill the
  // map again.
  for (auto* encode : encodes) {
    if (encode == nullptr) return VIMO_RC_ERROR;
    encode->requests.stream_ids.clear();
  }

  // Has to be the first entry after clear, because later steps fetch the time range as entry 0.
  // The reference is used again after further adds, which relies on plan_ keeping its entries in
  // place.
  const auto& t = plan_.add(DataType::TimeRange, task::spec::time::range::Task{settings.sample_rate});
  // Starts without streams; add_full_rate_streams_ and add_bed_decoder_ add what turns out to be
  // needed.
  auto& f = plan_.add(DataType::AudioBlockFloat, task::spec::input::AudioFloat{{}, settings.bit_depth});
  f.add_input(t, {0});
  slots_.float_input = f.id;
  auto& u = plan_.add(DataType::VpmUpdates, task::spec::input::VpmUpdates{});
  u.add_input(t, {0});
  slots_.updates_input = u.id;
  // Without a document there is no blocker, and add_render_ refuses to work without one.
  if (settings.vpm_config != nullptr) {
    document_ = {*settings.vpm_config, {}};
    auto& b = task::add_blocker(plan_, settings.sample_rate, &document_, &store_);
    b.add_input(t, {0});
    b.add_input(u, {0});
    blocker_ = b.id;
  }

  // Written channels become streams, shared by every encode that reads them.
  for (auto* encode : encodes)
    for (const auto& pair : encode->requests.channel_pairs)
      encode->requests.stream_ids[pair.stream] = stream_of_channel_(pair.channel);

  // add_bed_decoder_ looks the carrier channels up and fails on one that has no stream, so they
  // are registered first.
  for (auto* encode : encodes)
    for (const auto& bed : encode->requests.coded_beds)
      for (uint64_t channel : bed.channels) stream_of_channel_(channel);

  // Runs before reduce_rates_, which has to carry the sources that are gathered here.
  VIMO_RETURN_IF_ERROR(collect_renders_(encodes, settings));

  VIMO_RETURN_IF_ERROR(decode_coded_beds_(encodes));
  VIMO_RETURN_IF_ERROR(reduce_rates_(encodes));
  for (auto& chain : renders_) VIMO_RETURN_IF_ERROR(add_render_(chain));
  VIMO_RETURN_IF_ERROR(join_renders_());
  // Each encode's targets read the render's streams.
  for (auto* encode : encodes)
    for (const auto& request : encode->requests.renders)
      for (const auto& [own, channel] : request.targets) {
        const auto rate = encode->grid.sample_rate();
        if (!rate) return VIMO_RC_ERROR;
        // The same formula as in collect_renders_, so the chain can be found by rate and request.
        // With 96000 input, a 48000 encode and factor 2 it gives 96000 / 48000 * 2 = 4.
        const uint64_t j = input_rate_ / *rate * request.factor;
        const auto chain = std::find_if(renders_.begin(), renders_.end(),
                                        [&](const RenderChain& c) { return c.j == j && *c.request == request; });
        if (chain == renders_.end() || channel > 1) return VIMO_RC_ERROR;
        encode->requests.stream_ids[own] = chain->targets[channel];
      }
  // Follows the render targets, since integers may be wanted of rendered streams, and those are
  // found only now that stream_ids names them.
  VIMO_RETURN_IF_ERROR(convert_to_int_(encodes));
  VIMO_RETURN_IF_ERROR(add_lfe_(encodes));

  // Read last because add_lfe_ may still have extended the stream list. Streams without a written
  // channel are left out, and input_map_ is what cut_input uses to find a stream's samples in the
  // written blocks.
  auto* input = config_of<task::spec::input::AudioFloat>(plan_, *slots_.float_input);
  if (input == nullptr) return VIMO_RC_ERROR;
  for (uint64_t s : input->stream_ixs) {
    const auto it = streams_.find(s);
    if (it == streams_.end() || !it->second) continue;
    input_channels_.push_back(*it->second);
    input_map_[s] = *it->second;
  }
  return VIMO_RC_OK;
}

// The full-rate source carries `streams`: the bed merge when there is one
// (and the input those of them that are written channels), else the input.
vimo_ReturnCode_t TimeDomain::add_full_rate_streams_(const std::vector<uint64_t>& streams) {
  auto* input = config_of<task::spec::input::AudioFloat>(plan_, *slots_.float_input);
  if (input == nullptr) return VIMO_RC_ERROR;
  // True for LFE streams added after join_renders_ has put a render merge at full rate. There is
  // no return in this branch: the streams have to come in through the input below as well.
  if (render_merges_[0]) {
    // Joined already: the full-rate output is the render merge over the input.
    auto* merge = config_of<task::spec::audio::MergeStreams<float>>(plan_, *render_merges_[0]);
    if (merge == nullptr) return VIMO_RC_ERROR;
    append_sorted(merge->stream_ixs, streams);
  }
  if (!bed_merge_) {
    append_sorted(input->stream_ixs, streams);
    return VIMO_RC_OK;
  }
  auto* merge = config_of<task::spec::audio::MergeStreams<float>>(plan_, *bed_merge_);
  if (merge == nullptr) return VIMO_RC_ERROR;
  append_sorted(merge->stream_ixs, streams);
  for (uint64_t s : streams) {
    // A decoded stream has no written channel and reaches the merge from its decoder, so the input
    // must not be asked for it.
    const auto it = streams_.find(s);
    if (it != streams_.end() && it->second) append_sorted(input->stream_ixs, {s});
  }
  return VIMO_RC_OK;
}

// Every distinct coded bed gets one decoder chain: the carrier channels
// converted to integers, decoded, the decoded block delayed by the decoder's
// latency back onto the input's time, converted to float and gathered in the
// bed merge with the other decoded beds.
vimo_ReturnCode_t TimeDomain::decode_coded_beds_(std::vector<encode::Plan*>& encodes) {
  // Two encodes that name the same bed share one decoder: the second finds the id here and just
  // maps its own streams to the same new ids.
  std::map<uint32_t, std::vector<uint64_t>> decoded;  // bed id -> new stream per decoded channel
  for (auto* encode : encodes) {
    for (const auto& bed : encode->requests.coded_beds) {
      auto known = decoded.find(bed.bed_id);
      if (known == decoded.end()) {
        std::vector<uint64_t> made;
        VIMO_RETURN_IF_ERROR(add_bed_decoder_(bed, made));
        known = decoded.emplace(bed.bed_id, std::move(made)).first;
      }
      // Guards the index below. The streams pair up by position, the decoded ones lying in rising
      // channel id.
      if (bed.streams.size() > known->second.size()) return VIMO_RC_ERROR;
      for (size_t i = 0; i < bed.streams.size(); ++i) encode->requests.stream_ids[bed.streams[i]] = known->second[i];
    }
  }
  return VIMO_RC_OK;
}

// Adds the chain convert, decode, shift, convert for one bed and returns the new streams in made,
// by rising channel id. The n-th set bit of carrier_mask belongs to the n-th entry of
// bed.channels: mask 3 takes channels[0] as channel 0 and channels[1] as channel 1.
vimo_ReturnCode_t TimeDomain::add_bed_decoder_(const encode::Plan::CodedBedRequest& bed, std::vector<uint64_t>& made) {
  constexpr uint32_t kChannelBits = 31;
  task::spec::vc::Decode config;
  config.sample_rate = static_cast<uint32_t>(input_rate_);
  config.block_size = static_cast<uint32_t>(kBlockSize);
  config.carrier_layout = bed.carrier_mask;
  config.original_layout = bed.channel_mask;
  config.reference = bed.bed_id;
  config.variant_id = bed.variant_id;
  config.receiver = connection().lock();
  size_t carrier = 0;
  for (uint32_t id = 0; id < kChannelBits; ++id) {
    if ((bed.carrier_mask >> id & 1u) == 0) continue;
    if (carrier >= bed.channels.size()) return VIMO_RC_ERROR;
    std::optional<uint64_t> stream;
    for (const auto& [sid, source] : streams_)
      if (source == bed.channels[carrier]) {
        stream = sid;
        break;
      }
    if (!stream) return VIMO_RC_ERROR;
    config.input_stream_ixs.push_back(*stream);
    config.carrier_channels.push_back({*stream, static_cast<vimo_channel_Id_t>(id)});
    ++carrier;
  }
  // A channel left over means that mask and list disagree, and without a carrier there is nothing
  // to decode.
  if (carrier != bed.channels.size() || carrier == 0) return VIMO_RC_ERROR;
  for (uint32_t id = 0; id < kChannelBits; ++id) {
    if ((bed.channel_mask >> id & 1u) == 0) continue;
    // The map is not empty here, since at least one carrier stream was found above. No channel is
    // stored for the new stream, which marks it as made and not written.
    const uint64_t stream = streams_.rbegin()->first + 1;
    streams_[stream] = std::nullopt;
    made.push_back(stream);
    config.output_stream_ixs.push_back(stream);
    config.original_channels.push_back({stream, static_cast<vimo_channel_Id_t>(id)});
  }
  // Asked before config is moved into the graph further down. The same latency goes into the time
  // inputs of the shift and of the blocker, so audio and updates stay together.
  const auto latency = task::vc::Decode::query_latency(config);
  if (!latency) return VIMO_RC_ERROR;
  const uint64_t l = *latency;

  // The carrier channels come in with the written input.
  auto* input = config_of<task::spec::input::AudioFloat>(plan_, *slots_.float_input);
  if (input == nullptr) return VIMO_RC_ERROR;
  append_sorted(input->stream_ixs, config.input_stream_ixs);

  const auto& t = *entry_of(plan_, 0);
  task::spec::audio::Convert<float, int> to_int;
  to_int.stream_ixs = config.input_stream_ixs;
  auto& c1 = plan_.add(DataType::AudioBlockInt32, std::move(to_int));
  c1.add_input(*entry_of(plan_, *slots_.float_input), {0});
  auto& d = plan_.add(DataType::Any, std::move(config));
  d.add_input(c1, {0});
  auto& a = plan_.add(DataType::AudioBlockInt32, task::spec::vc::DecodeAudioBlockOutput{});
  a.add_input(d, {0});
  auto& shift = plan_.add(DataType::AudioBlockInt32, task::spec::audio::Shift<int>{0, made, false, bit_depth_});
  shift.add_input(t, {0});
  shift.add_time_input(a, {0, l, 1});
  task::spec::audio::Convert<int, float> to_float;
  to_float.stream_ixs = made;
  auto& c2 = plan_.add(DataType::AudioBlockFloat, std::move(to_float));
  c2.add_input(shift, {0});
  // The first bed creates the merge and later beds join it, so there is a single full-rate source
  // however many beds are decoded.
  if (!bed_merge_)
    bed_merge_ = plan_.add(DataType::AudioBlockFloat, task::spec::audio::MergeStreams<float>{{}, bit_depth_}).id;
  auto* merge = entry_of(plan_, *bed_merge_);
  append_sorted(std::get<task::spec::audio::MergeStreams<float>>(merge->spec).stream_ixs, made);
  merge->add_input(c2, {0});
  if (blocker_) entry_of(plan_, *blocker_)->add_time_input(d, {0, l, 1});
  return VIMO_RC_OK;
}

// The render requests of every encode: one chain per distinct request and
// rate; every written channel a render reads gets a stream.
vimo_ReturnCode_t TimeDomain::collect_renders_(std::vector<encode::Plan*>& encodes, const Settings& settings) {
  for (auto* encode : encodes)
    for (const auto& request : encode->requests.renders) {
      const auto rate = encode->grid.sample_rate();
      if (!rate || *rate == 0 || input_rate_ % *rate != 0) return VIMO_RC_ERROR;
      const uint64_t j = input_rate_ / *rate * request.factor;
      // A block must hold a whole number of samples at the render's rate, and the graph has
      // outputs for divisors 1, 2 and 4 alone.
      if (j == 0 || kBlockSize % j != 0) return VIMO_RC_ERROR;
      if (j != 1 && j != 2 && j != 4) return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
      // The render makes exactly two streams, so channels 0 and 1 must both have a target.
      for (uint64_t channel : {0u, 1u})
        if (std::none_of(request.targets.begin(), request.targets.end(),
                         [&](const auto& target) { return target.second == channel; }))
          return VIMO_RC_ERROR;
      // Requests are compared by content, so encodes that want the same render at the same rate
      // share one chain.
      const bool known = std::any_of(renders_.begin(), renders_.end(),
                                     [&](const RenderChain& c) { return c.j == j && *c.request == request; });
      if (known) continue;
      if (settings.vpm_config == nullptr) return VIMO_RC_ERROR;
      RenderChain chain;
      // Points into the encode's plan; the request must stay in place until build_ has used the
      // chains.
      chain.request = &request;
      chain.j = j;
      // The channels of the named beds and the objects of the named groups.
      const auto& metadata = *settings.vpm_config;
      std::vector<uint32_t> sources;
      auto beds_of = [&](const std::vector<algo::zu::BedChoice>& beds) {
        for (const auto& choice : beds)
          for (const auto& bed : metadata.beds) {
            if (bed.id != choice.bed) continue;
            for (const auto& variant : bed.variants) {
              // Without a chosen variant the bed's first one counts, recognised by its address.
              if (choice.variant ? variant.id != *choice.variant : &variant != &bed.variants.data[0]) continue;
              for (const auto& c : task::render_channels_of(variant)) sources.push_back(c.source_id);
            }
          }
      };
      beds_of(request.beds);
      beds_of(request.stereo_beds);
      for (uint64_t id : request.object_groups)
        for (const auto& group : metadata.object_groups)
          if (group.id == id)
            for (const auto& o : group.objects) sources.push_back(o.source_id);
      // Document source ids lead to written channels and those to stream ids; sources that name
      // the same channel collapse in the sort below.
      for (uint32_t id : sources)
        for (const auto& source : metadata.sources)
          if (source.id == id) chain.sources.push_back(stream_of_channel_(source.audio_stream_idx));
      util::sort_unique(chain.sources);
      renders_.push_back(std::move(chain));
    }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t TimeDomain::add_render_(RenderChain& chain) {
  const auto& request = *chain.request;
  const uint64_t rate_ix = chain.j == 1 ? 0 : chain.j == 2 ? 1 : 2;
  // Two fresh streams per chain, so several renders can share a merge without their ids clashing.
  for (auto& target : chain.targets) {
    target = streams_.rbegin()->first + 1;
    streams_[target] = std::nullopt;
  }
  if (!blocker_ || vpm_config_ == nullptr) return VIMO_RC_ERROR;

  task::spec::zu::ExtractGPS extract;
  task::RenderIndices indices;
  task::RenderSelection selection{request.program_id, request.beds, request.object_groups};
  // The stereo beds go behind the others, so that indices.beds can be split again at
  // request.beds.size(): the first part goes to the object render, the rest to the bed render.
  selection.beds.insert(selection.beds.end(), request.stereo_beds.begin(), request.stereo_beds.end());
  VIMO_RETURN_IF_ERROR(
      task::render_zu_config(extract, indices, kBlockSize, input_rate_, *vpm_config_, selection, streams_));
  // The spec keeps the address of this object's store, the one fill_pack and release_until use
  // under its mutex.
  extract.updates = &store_;
  if (request.layout == 0 || request.layout >> 31 != 0) return VIMO_RC_ERROR;

  // The float source at the render's rate.
  std::optional<uint64_t> source =
      rate_ix == 0 ? (bed_merge_ ? bed_merge_ : slots_.float_input) : slots_.float_out[rate_ix];
  if (!source) return VIMO_RC_ERROR;
  const auto& t = *entry_of(plan_, 0);
  auto& g = task::add_parameter_extraction(plan_, std::move(extract));
  g.add_input(t, {0});
  g.add_input(*entry_of(plan_, *blocker_), {0});
  const uint64_t g_id = g.id;

  const task::IxPairs targets{{chain.targets[0], 0}, {chain.targets[1], 1}};
  const size_t with_objects = request.beds.size();
  std::optional<uint64_t> rendered;
  std::optional<uint64_t> stereo;
  // A request can consist of stereo beds alone, in which case nothing goes through the headphone
  // render.
  if (with_objects != 0 || !request.object_groups.empty()) {
    task::RenderTargets speakers;
    speakers.layout = request.layout;
    speakers.beds.assign(indices.beds.begin(), indices.beds.begin() + static_cast<std::ptrdiff_t>(with_objects));
    speakers.object_groups = indices.object_groups;
    speakers.object_count = indices.object_count;
    auto& r = task::add_object_render(plan_, request.render_mode, speakers);
    r.add_input(*entry_of(plan_, g_id), {0});
    r.add_input(*entry_of(plan_, *source), {0});
    const uint64_t r_id = r.id;
    auto& hp = task::add_headphone_render(plan_, input_rate_ / chain.j, kBlockSize / chain.j, request.layout,
                                          request.headphones, targets);
    hp.add_input(*entry_of(plan_, r_id), {0});
    rendered = hp.id;
  }
  if (!request.stereo_beds.empty()) {
    task::RenderTargets pair;
    // 0x3 is channels 0 and 1: these beds skip the headphone stage and land directly on the two
    // target streams.
    pair.layout = 0x3;
    pair.beds.assign(indices.beds.begin() + static_cast<std::ptrdiff_t>(with_objects), indices.beds.end());
    for (const auto& [stream, channel] : targets)
      pair.output_channels.push_back({stream, static_cast<uint32_t>(channel)});
    auto& z = task::add_bed_render(plan_, pair);
    z.add_input(*entry_of(plan_, g_id), {0});
    z.add_input(*entry_of(plan_, *source), {0});
    stereo = z.id;
  }
  std::optional<uint64_t> result = rendered ? rendered : stereo;
  if (!result) return VIMO_RC_ERROR;
  const std::vector<uint64_t> target_streams{chain.targets[0], chain.targets[1]};
  // Both parts write the same two stream ids, so they are mixed into one entry and not merged side
  // by side.
  if (rendered && stereo) {
    auto& m = plan_.add(DataType::AudioBlockFloat, task::spec::audio::Mix{target_streams});
    m.add_input(*entry_of(plan_, *rendered), {0});
    m.add_input(*entry_of(plan_, *stereo), {0});
    result = m.id;
  }
  // Placed behind the mix, so that it acts on the sum of both parts.
  if (request.limiter) {
    auto& l = task::add_compressor(plan_, input_rate_ / chain.j, targets);
    l.add_input(*entry_of(plan_, *result), {0});
    result = l.id;
  }
  // One merge per rate, created by the first chain and shared by later ones.
  if (!render_merges_[rate_ix])
    render_merges_[rate_ix] =
        plan_.add(DataType::AudioBlockFloat, task::spec::audio::MergeStreams<float>{{}, bit_depth_}).id;
  auto* merge = entry_of(plan_, *render_merges_[rate_ix]);
  append_sorted(std::get<task::spec::audio::MergeStreams<float>>(merge->spec).stream_ixs, target_streams);
  merge->add_input(*entry_of(plan_, *result), {0});
  chain.built = true;
  return VIMO_RC_OK;
}

// The render merges also carry the streams of their rate's source, and
// become that rate's output.
vimo_ReturnCode_t TimeDomain::join_renders_() {
  // For each rate with renders: find the entry that delivered it until now, add its streams to the
  // merge and put the merge in its place. Plain and rendered streams are then served by one entry.
  for (size_t i = 0; i < 3; ++i) {
    if (!render_merges_[i]) continue;
    std::optional<uint64_t> source;
    std::vector<uint64_t> streams;
    if (i == 0) {
      // Decoded beds cannot be rendered at the input rate: the render merge
      // would have to wait for the decoder's latency.
      if (bed_merge_) return VIMO_RC_ERROR;
      source = slots_.float_input;
      const auto* input = config_of<task::spec::input::AudioFloat>(plan_, *source);
      if (input == nullptr) return VIMO_RC_ERROR;
      streams = input->stream_ixs;
    } else {
      source = slots_.float_out[i];
      const auto* decimate = source ? config_of<task::spec::audio::Decimate>(plan_, *source) : nullptr;
      if (decimate == nullptr) return VIMO_RC_ERROR;
      streams = decimate->stream_ixs;
    }
    auto* merge = entry_of(plan_, *render_merges_[i]);
    append_sorted(std::get<task::spec::audio::MergeStreams<float>>(merge->spec).stream_ixs, streams);
    merge->add_input(*entry_of(plan_, *source), {0});
    // From here on convert_to_int_ and fill_pack read the merge. At full rate this also rules out
    // the direct integer input, since the output is no longer the float input itself.
    slots_.float_out[i] = render_merges_[i];
  }
  return VIMO_RC_OK;
}

// Sorts the requests of every encode into the lists of the three rates, the
// streams translated into stream ids: the main list's values are the encode's
// own stream indices, the second list's are written channels.
vimo_ReturnCode_t TimeDomain::collect_requests_(std::vector<encode::Plan*>& encodes, bool main_only, bool integer,
                                                Lists& lists) const {
  std::vector<Request> requests;
  for (auto* encode : encodes) {
    for (const auto* list : {&encode->entries, &encode->side_entries}) {
      if (main_only && list != &encode->entries) continue;
      const bool own_numbering = list == &encode->entries;
      for (const auto& entry : *list) {
        const auto rate = encode->grid.sample_rate();
        if (!rate || *rate == 0 || input_rate_ % *rate != 0) return VIMO_RC_ERROR;
        if (!entry.content) continue;
        requests.clear();
        requests_of(*entry.content, requests);
        // A group fed by a render this preparation runs (the ear signals of
        // a headphone render) still gets its integers from here.
        const auto* fed = algo::zu::stream_entry_of(*entry.content);
        const bool fed_by_render =
            integer && fed != nullptr && fed->input.has_value() &&
            std::any_of(encode->side_entries.begin(), encode->side_entries.end(), [&](const auto& e) {
              return e.id == fed->input && e.content && e.content->index() == algo::zu::kEncodeGroupConfig;
            });
        for (const auto& r : requests) {
          // A linked request gets its streams from another entry and asks nothing of this
          // preparation, apart from the render case above.
          if ((r.linked && !fed_by_render) || r.integer != integer) continue;
          // Total reduction from the input: 192000 input, a 96000 encode and divisor 2 give 2 * 2
          // = 4, the third list.
          const uint64_t f = r.divisor * (input_rate_ / *rate);
          int which = f == 1 ? 0 : f == 2 ? 1 : f == 4 ? 2 : -1;
          if (which < 0) return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
          for (uint64_t v : *r.streams) {
            if (own_numbering) {
              // Own indices without a stream are passed over, not refused. reduce_rates_ relies on
              // that: the render targets get their ids later, and the input must not be asked for
              // them.
              const auto it = encode->requests.stream_ids.find(v);
              if (it != encode->requests.stream_ids.end()) lists.rate[which].push_back(it->second);
            } else {
              for (const auto& [id, source] : streams_)
                if (source == v) {
                  lists.rate[which].push_back(id);
                  break;
                }
            }
          }
        }
      }
    }
  }
  for (auto& list : lists.rate) util::sort_unique(list);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t TimeDomain::reduce_rates_(std::vector<encode::Plan*>& encodes) {
  Lists lists;
  VIMO_RETURN_IF_ERROR(collect_requests_(encodes, false, false, lists));
  // Streams wanted as integers have to be present in the float output of the same rate too, so
  // both kinds go into the same lists.
  VIMO_RETURN_IF_ERROR(collect_requests_(encodes, false, true, lists));
  // A render reads its sources at its own rate.
  for (const auto& chain : renders_) append_sorted(lists.rate[chain.j == 1 ? 0 : chain.j == 2 ? 1 : 2], chain.sources);
  // Each rate is made from the one above it, so a stream wanted at a quarter has to be in the half
  // and the full list too. The lower step must come first: stream 3 in list 2 goes to list 1 and
  // from there to list 0.
  append_sorted(lists.rate[1], lists.rate[2]);
  append_sorted(lists.rate[0], lists.rate[1]);

  VIMO_RETURN_IF_ERROR(add_full_rate_streams_(lists.rate[0]));
  // Until now the decoders alone fed the merge; the written streams reach it through this input.
  if (bed_merge_) entry_of(plan_, *bed_merge_)->add_input(*entry_of(plan_, *slots_.float_input), {0});
  slots_.float_out[0] = bed_merge_ ? bed_merge_ : slots_.float_input;

  const auto& t = *entry_of(plan_, 0);
  if (!lists.rate[1].empty()) {
    auto& h =
        plan_.add(DataType::AudioBlockFloat, task::spec::audio::Decimate{input_rate_ / 2, lists.rate[1], bit_depth_});
    h.add_input(t, {0});
    h.add_time_input(*entry_of(plan_, *slots_.float_out[0]), {47, 47, 1});
    slots_.float_out[1] = h.id;
  }
  if (!lists.rate[2].empty()) {
    if (!slots_.float_out[1]) return VIMO_RC_ERROR;
    auto& q =
        plan_.add(DataType::AudioBlockFloat, task::spec::audio::Decimate{input_rate_ / 4, lists.rate[2], bit_depth_});
    q.add_input(t, {0});
    q.add_time_input(*entry_of(plan_, *slots_.float_out[1]), {47, 47, 2});
    slots_.float_out[2] = q.id;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t TimeDomain::convert_to_int_(std::vector<encode::Plan*>& encodes) {
  Lists lists;
  // Reads the main entries alone, unlike reduce_rates_, so integers listed in side entries add no
  // conversion here.
  VIMO_RETURN_IF_ERROR(collect_requests_(encodes, true, true, lists));
  for (int i = 0; i < 3; ++i) {
    if (lists.rate[i].empty()) continue;
    if (!slots_.float_out[i]) return VIMO_RC_ERROR;
    // With nothing between input and full-rate output, cut_input can write the integers while it
    // cuts the block, and no conversion task is needed. This takes an integer_scale_, which says
    // that the written samples are integers in float storage.
    if (i == 0 && integer_scale_ && slots_.float_out[0] == slots_.float_input) {
      auto& ints = plan_.add(DataType::AudioBlockInt32, task::spec::input::AudioInt{lists.rate[0], bit_depth_});
      ints.add_input(*entry_of(plan_, 0), {0});
      slots_.int_input = ints.id;
      slots_.int_out[0] = ints.id;
      continue;
    }
    task::spec::audio::Convert<float, int> convert;
    convert.stream_ixs = lists.rate[i];
    auto& c = plan_.add(DataType::AudioBlockInt32, convert);
    c.add_input(*entry_of(plan_, *slots_.float_out[i]), {0});
    slots_.int_out[i] = c.id;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t TimeDomain::add_lfe_(std::vector<encode::Plan*>& encodes) {
  uint64_t factor = 0;
  VIMO_RETURN_IF_ERROR(lfe::default_resample_factor(input_rate_, factor));
  std::vector<uint64_t> streams;
  std::optional<uint64_t> requested;
  for (auto* encode : encodes)
    for (const auto& request : encode->requests.lfe) {
      // A request's factor counts samples at its encode's rate; the input is
      // decimated at its own rate, so an encode at a half or a quarter of it
      // (lossy coding of 96 and 192 kHz material at 48 kHz) needs a factor
      // two or four times larger for the same LFE grid.
      const auto rate = encode->grid.sample_rate();
      if (!rate || *rate == 0 || input_rate_ % *rate != 0) return VIMO_RC_ERROR;
      // For example, factor 32 of a 48000 encode on 96000 input is 64 input samples.
      const uint64_t at_input = request.factor * (input_rate_ / *rate);
      // There is one LFE entry for the whole graph, so the factors have to agree once they are
      // counted in input samples.
      if (requested && *requested != at_input) return VIMO_RC_ERROR;
      requested = at_input;
      for (uint64_t s : request.streams) {
        const auto it = encode->requests.stream_ids.find(s);
        if (it != encode->requests.stream_ids.end()) streams.push_back(it->second);
      }
    }
  util::sort_unique(streams);
  if (streams.empty()) return VIMO_RC_OK;
  if (requested) factor = *requested;
  if (!slots_.float_out[0]) return VIMO_RC_ERROR;
  if (slots_.lfe_out) return VIMO_RC_ERROR;

  // The LFE streams must come in with the full-rate input.
  VIMO_RETURN_IF_ERROR(add_full_rate_streams_(streams));

  lfe_factor_ = factor;
  // The summed delay of both resampler parts is used twice below, as the shift and in the shift's
  // time input; the two must stay equal.
  lfe_delay_ = multirate::resampler_delay_b(factor) + multirate::resampler_delay_a(factor);
  const auto& t = *entry_of(plan_, 0);
  task::spec::audio::Shift<float> shift;
  shift.shift = static_cast<int64_t>(lfe_delay_);
  shift.stream_ixs = streams;
  shift.bit_depth = bit_depth_;
  auto& s = plan_.add(DataType::AudioBlockFloat, shift);
  s.add_input(t, {0});
  s.add_time_input(*entry_of(plan_, *slots_.float_out[0]), {0, lfe_delay_, 1});
  auto& l = task::add_lfe_decimation(plan_, {streams, factor});
  l.add_input(t, {0});
  l.add_input(s, {0});
  slots_.lfe_out = l.id;
  return VIMO_RC_OK;
}

// Null when no stage holds exactly this block; a range that merely overlaps does not count.
const task::Stage* TimeDomain::stage_of_(const time::Range& block) const {
  for (const auto& stage : runner_.stages())
    if (stage.range == block) return &stage;
  return nullptr;
}

// Counts from staging_range_, the unread rest of the front block, so samples already cut are not
// counted twice.
bool TimeDomain::has_block_of_input() const {
  if (taken_input_.in_use().empty()) return false;
  const time::Range local{staging_range_.start, taken_input_.running().stop, input_rate_};
  return local.length() >= static_cast<int64_t>(kBlockSize);
}

vimo_ReturnCode_t TimeDomain::accept_input(audio::BlockPool& input, data::UpdatePool& updates, uint64_t* counter) {
  VIMO_RETURN_IF_ERROR(take_input(input, updates));
  return cut_input(counter);
}

vimo_ReturnCode_t TimeDomain::take_input(audio::BlockPool& input, data::UpdatePool& updates) {
  if (input.running().sample_rate != input_rate_) return VIMO_V3DENC_V1_RC_SAMPLE_RATE_MISMATCH;
  // Used storage goes back to the writer's pools before their filled blocks are taken, so the
  // buffers circulate.
  input.take_all_free(used_input_);
  updates.take_all_free(used_updates_);
  const bool was_empty = taken_input_.in_use().empty();
  // New blocks must continue exactly where the taken ones stop; a gap or an overlap would misplace
  // samples.
  if (!was_empty && !input.in_use().empty() && input.in_use().front().range.start != taken_input_.running().stop)
    return VIMO_RC_ERROR;
  while (!input.in_use().empty()) input.move_front_to(taken_input_);
  while (!updates.in_use().empty()) updates.move_front_to(taken_updates_);
  // If blocks were already waiting, the front one may be partly used, and resetting the range
  // would cut its samples again.
  if (was_empty && !taken_input_.in_use().empty()) staging_range_ = taken_input_.in_use().front().range;
  return VIMO_RC_OK;
}

// Cuts as many whole blocks as there is input and room for. For each one it starts a stage, fills
// the stage's input tasks and then hands over the updates. Written blocks need not match the grid:
// one prepared block may take parts from several of them, and one of them may serve several
// prepared blocks.
vimo_ReturnCode_t TimeDomain::cut_input(uint64_t* counter) {
  if (!has_block_of_input()) return VIMO_RC_OK;
  if (!slots_.float_input || !slots_.updates_input) return VIMO_RC_ERROR;
  time::Range local{staging_range_.start, taken_input_.running().stop, input_rate_};

  while (local.length() >= static_cast<int64_t>(kBlockSize)) {
    // The runner has no room for another block; the input stays taken until a later call.
    if (runner_.next_block_range().empty()) break;
    time::Range block{};
    VIMO_RETURN_IF_ERROR(runner_.start_block(block));
    const task::Stage* stage = stage_of_(block);
    if (stage == nullptr) return VIMO_RC_ERROR;

    auto* float_task = task::typed_task<task::input::AudioFloat>(stage->task_at(*slots_.float_input));
    auto* update_task = task::typed_task<task::input::VpmUpdates>(stage->task_at(*slots_.updates_input));
    if (float_task == nullptr || update_task == nullptr) return VIMO_RC_ERROR;
    audio::BlockInt* ints = nullptr;
    if (slots_.int_input) {
      auto* int_task = task::typed_task<task::input::AudioInt>(stage->task_at(*slots_.int_input));
      if (int_task == nullptr) return VIMO_RC_ERROR;
      ints = &int_task->block();
    }

    audio::BlockFloat& target = float_task->block();
    // Every sample of the block is written below (or the call fails): the
    // block's earlier samples need neither moving nor zeroing.
    if (!target.set_range_for_overwrite(block)) return VIMO_RC_ERROR;
    // The integers are the floats' conversion, as a conversion task would
    // make it from the finished block.
    if (ints != nullptr) VIMO_RETURN_IF_ERROR(task::set_up_converted_output(target, *ints));
    const float to_integer = task::audio::to_integer_factor(target.bit_depth);
    // content_end follows the filled part, so after an early return the block does not pass as
    // complete; it is reset once the whole range is written.
    target.content_end = block.start;
    int64_t filled = block.start;
    while (filled < block.stop) {
      if (taken_input_.in_use().empty()) break;
      const audio::BlockFloat& staging = taken_input_.in_use().front().payload;
      // The part is what the staged and the wanted range share. It has to start at filled, or
      // samples would be left out.
      time::Range part{};
      if (!time::Range::intersect(part, staging_range_, block) || part.empty() || part.start != filled)
        return VIMO_RC_ERROR;
      // With equal, known bit depths the written integers can be converted straight from the
      // staged block in one pass. Otherwise they are copied first and converted in place.
      if (integer_scale_ && target.bit_depth != 0 && target.bit_depth == staging.bit_depth) {
        VIMO_RETURN_IF_ERROR(take_integer_part_(staging, target, ints, part, to_integer));
      } else {
        VIMO_RETURN_IF_ERROR(staging.copy_range_to(target, part, &input_map_));
        if (integer_scale_) {
          for (const uint64_t s : target.streams) {
            auto span = target.samples_in(s, part);
            if (span.size() != static_cast<size_t>(part.length())) return VIMO_RC_ERROR;
            int_to_float_in_place(span.data(), span.size(), *integer_scale_);
          }
        }
        if (ints != nullptr) {
          // Made after the floats are scaled, because the integers are defined as the conversion
          // of the finished floats.
          for (const uint64_t s : ints->streams) {
            const auto from = target.samples_in(s, part);
            auto to = ints->samples_in(s, part);
            if (from.size() != static_cast<size_t>(part.length()) || to.size() != from.size()) return VIMO_RC_ERROR;
            task::audio::convert_samples(to.data(), from.data(), from.size(), to_integer);
          }
        }
      }
      if (!staging_range_.consume_front(static_cast<uint64_t>(part.length()))) return VIMO_RC_ERROR;
      if (staging_range_.empty()) {
        // Used up: the block waits for the next take to go back to the
        // writer; the next one is staged from its start.
        taken_input_.move_front_to(used_input_);
        if (!taken_input_.in_use().empty()) staging_range_ = taken_input_.in_use().front().range;
      }
      filled = part.stop;
      target.content_end = filled;
    }
    if (filled != block.stop) return VIMO_RC_ERROR;
    target.content_end.reset();
    if (ints != nullptr) ints->content_end.reset();

    VIMO_RETURN_IF_ERROR(update_task->clear());
    auto& list = update_task->updates();
    list.range = block;
    // The comparison is strict: an update that stops exactly at the block's stop goes to the next
    // block. Each one is appended before its storage moves to used_updates_.
    while (!taken_updates_.in_use().empty() && taken_updates_.in_use().front().range.stop < block.stop) {
      VIMO_RETURN_IF_ERROR(list.append(taken_updates_.in_use().front().payload.update()));
      taken_updates_.move_front_to(used_updates_);
    }

    if (counter != nullptr) ++*counter;
    if (!local.consume_front(kBlockSize)) return VIMO_RC_ERROR;
  }

  // An unconsumed rest stays in its taken block, whole, for the next call:
  // handing a shrunk block back would make whoever is given that storage
  // next zero it out to full length again.
  return VIMO_RC_OK;
}

vimo_ReturnCode_t TimeDomain::take_integer_part_(const audio::BlockFloat& staging, audio::BlockFloat& target,
                                                 audio::BlockInt* ints, const time::Range& part,
                                                 float to_integer) const {
  const auto n = static_cast<size_t>(part.length());
  size_t int_streams = 0;
  for (const uint64_t s : target.streams) {
    // The target is numbered by stream, the staged block by written channel.
    const auto channel = input_map_.find(s);
    if (channel == input_map_.end()) return VIMO_RC_ERROR;
    const auto from = staging.samples_in(channel->second, part);
    auto to = target.samples_in(s, part);
    if (from.size() != n || to.size() != n) return VIMO_RC_ERROR;
    int32_t* int_to = nullptr;
    // The integer block may carry fewer streams than the float block; the size test keeps the
    // index inside its table.
    if (ints != nullptr && s < ints->table.size() && ints->table[s].active) {
      auto span = ints->samples_in(s, part);
      if (span.size() != n) return VIMO_RC_ERROR;
      int_to = span.data();
      ++int_streams;
    }
    // A null float pointer makes take_integers leave out the floats when nothing reads them.
    take_integers(floats_read_ ? to.data() : nullptr, int_to, from.data(), n, *integer_scale_, to_integer);
  }
  // Every integer stream is one of the float input's.
  if (ints != nullptr && int_streams != ints->streams.size()) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t TimeDomain::schedule(async::JobQueue& queue, uint64_t& counter) {
  VIMO_RETURN_IF_ERROR(runner_.schedule(queue, counter, mode_));
  return runner_.complete_blocks(counter);
}

vimo_ReturnCode_t TimeDomain::is_range_ready(const time::Range& range, bool& ready) const {
  if (range.sample_rate != input_rate_) return VIMO_RC_INVALID_SAMPLE_RATE;
  ready = runner_.done_window().range.contains(range);
  return VIMO_RC_OK;
}

// Copies a range out of finished blocks into one output block, at the rate of the given entry. The
// requested range is at the input rate and is cut along the grid there; each part is converted to
// the target rate just for the copy.
template <class BlockT>
vimo_ReturnCode_t TimeDomain::read_prepared_(BlockT& block, uint64_t rate, const time::Range& requested, uint64_t entry,
                                             DataType type, const audio::StreamMap& map) {
  time::Range at_rate{};
  if (!requested.to_rate(at_rate, rate) || !block.set_range_for_overwrite(at_rate)) return VIMO_RC_ERROR;
  block.bit_depth = 0;
  block.content_end = at_rate.start;
  const auto& done = runner_.done_window();
  // The prepared blocks tile the range (the caller checked that it is
  // prepared): each part overwrites its samples, so the block is not zeroed
  // first.
  if (!done.range.contains(requested)) return VIMO_RC_ERROR;
  for (int64_t index = done.begin; index < done.end; ++index) {
    time::Range grid_block{};
    VIMO_RETURN_IF_ERROR(grid_.range_of_block(grid_block, index));
    time::Range part{}, part_at_rate{};
    if (!time::Range::intersect(part, grid_block, requested) || part.empty()) continue;
    if (!part.to_rate(part_at_rate, rate)) return VIMO_RC_ERROR;
    const task::Stage* stage = stage_of_(grid_block);
    task::Interface* task = stage != nullptr ? stage->task_at(entry) : nullptr;
    BlockT* output = task != nullptr ? task::output_of<BlockT>(*task, type) : nullptr;
    if (output == nullptr) return VIMO_RC_ERROR;
    VIMO_RETURN_IF_ERROR(output->copy_range_to(block, part_at_rate, &map));
  }
  block.content_end.reset();
  return VIMO_RC_OK;
}

// Answers one encode's pack from the finished blocks, in the encode's own stream numbers.
// VIMO_RC_NO_DATA means that the range is not in the finished window, while an error means that
// the request does not fit the graph. Audio that is wanted but has no output in the graph is
// passed over without an error.
vimo_ReturnCode_t TimeDomain::fill_pack(data::Pack& pack, const std::map<uint64_t, uint64_t>& stream_ids) {
  time::Range range{};
  if (pack.range.sample_rate == 0 || !pack.range.to_higher_rate(range, input_rate_) || range.start < 0)
    return VIMO_RC_ERROR;
  if (!runner_.done_window().range.contains(range)) return VIMO_RC_NO_DATA;
  const uint64_t a = input_rate_ / pack.range.sample_rate;
  if (a != 1 && a != 2 && a != 4) return VIMO_RC_ERROR;
  const int base = a == 1 ? 0 : a == 2 ? 1 : 2;

  // Every encode asks again and again with its own ids: keep one map per
  // encode and rebuild it only when the ids changed.
  audio::StreamMap& pack_map = pack_maps_[&stream_ids];
  // The map is kept under the address of the caller's ids, and that address says nothing about
  // their content, so size and entries are compared.
  bool same = pack_map.size() == stream_ids.size();
  for (auto it = stream_ids.begin(); same && it != stream_ids.end(); ++it) {
    const auto found = pack_map.find(it->first);
    same = found != pack_map.end() && found->second == it->second;
  }
  if (!same) {
    pack_map.clear();
    for (const auto& [own, id] : stream_ids) pack_map[own] = id;
  }

  for (int i = 0; i < 3; ++i) {
    // Slot i of the pack has the pack's rate divided by 2^i. With 192000 input and a 96000 pack, a
    // is 2 and base is 1: slot 0 reads output 1, slot 1 reads output 2 at 48000, and slot 2 has
    // none.
    const int source = base + i;
    if (source > 2) break;
    const uint64_t rate = pack.range.sample_rate >> i;
    if (pack.floats[i].wanted && slots_.float_out[source]) {
      // cut_input may have left these samples unwritten, so the request is refused with a message.
      if (!floats_read_ && slots_.float_out[source] == slots_.float_input) {
        send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_ERROR,
             "Full-rate floats were not requested by any encode");
        return VIMO_RC_ERROR;
      }
      VIMO_RETURN_IF_ERROR(read_prepared_(pack.floats[i].block, rate, range, *slots_.float_out[source],
                                          DataType::AudioBlockFloat, pack_map));
    }
    if (pack.ints[i].wanted && slots_.int_out[source])
      VIMO_RETURN_IF_ERROR(read_prepared_(pack.ints[i].block, rate, range, *slots_.int_out[source],
                                          DataType::AudioBlockInt32, pack_map));
  }

  if (pack.lfe.wanted && slots_.lfe_out) {
    // The pack's grid lies at the pack's rate: input positions divided by a.
    auto& grid = pack.lfe.block;
    const auto step = static_cast<int64_t>(a);
    // The spacing must stay whole at the pack's rate: a factor of 64 with a = 2 gives 32 pack
    // samples.
    if (lfe_factor_ % a != 0 || !grid.set_range(pack.range)) return VIMO_RC_ERROR;
    grid.rebuild(lfe_factor_ / a);
    const auto& done = runner_.done_window();
    for (int64_t index = done.begin; index < done.end; ++index) {
      time::Range grid_block{};
      VIMO_RETURN_IF_ERROR(grid_.range_of_block(grid_block, index));
      time::Range part{};
      if (!time::Range::intersect(part, grid_block, range) || part.empty()) continue;
      const task::Stage* stage = stage_of_(grid_block);
      task::Interface* task = stage != nullptr ? stage->task_at(*slots_.lfe_out) : nullptr;
      auto* source = task != nullptr ? task::output_of<data::GridBlock>(*task, DataType::AudioSamples) : nullptr;
      if (source == nullptr) return VIMO_RC_ERROR;
      for (uint64_t own : grid.streams()) {
        const auto id = stream_ids.find(own);
        if (id == stream_ids.end() || id->second >= source->table().size()) return VIMO_RC_ERROR;
        const auto& from = source->table()[id->second];
        auto& to = grid.values(own);
        for (size_t k = 0; k < source->positions().size() && k < from.size(); ++k) {
          const int64_t p = source->positions()[k];
          // Positions outside the part belong to another block, and those not divisible by a have
          // no place on the pack's grid: with a = 2, 128 becomes 64 and 129 is skipped.
          if (p < part.start || p >= part.stop || p % step != 0) continue;
          // A binary search, so the grid's positions must be in rising order.
          const auto at = std::lower_bound(grid.positions().begin(), grid.positions().end(), p / step);
          if (at == grid.positions().end() || *at != p / step) continue;
          to[static_cast<size_t>(at - grid.positions().begin())] = from[k];
        }
      }
    }
  }

  if (pack.updates.wanted) {
    // Entries of the graph hold the same store, so it is read under its mutex. Without an
    // initialised queue the list just gets its range.
    std::lock_guard<std::mutex> guard(store_.mutex);
    if (store_.queue.initialized()) {
      auto& list = pack.updates.block;
      return store_.queue.extract_block(list, range, list.own_memory());
    }
    pack.updates.block.range = range;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t TimeDomain::release_until(int64_t position, uint64_t* counter) {
  // The runner is told first to let go of blocks up to the position; the stored updates are then
  // dropped up to the same position.
  VIMO_RETURN_IF_ERROR(runner_.queue_blocks_until(position, counter));
  std::lock_guard<std::mutex> guard(store_.mutex);
  if (store_.queue.initialized()) return store_.queue.pop_until(position);
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::prep
