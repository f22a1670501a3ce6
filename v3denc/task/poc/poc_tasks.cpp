/*
 * Codes the objects of a block parametrically in four tasks that read each other's results through
 * pointers. POC fills a carrier, renders the objects into it and produces gain indices;
 * CarrierOutput copies that carrier, LDC codes one index matrix per object, and Serialize joins
 * settings and coded matrices into the PDU. Each task is configured before its append_jobs. POC's
 * job must finish before CarrierOutput copies or LDC's jobs run, and LDC's jobs before Serialize
 * writes. Copies of POC share one encoder through `state`.
 */
#include "v3denc/task/poc/poc_tasks.h"

#include <algorithm>

#include "core/std/debug_check.h"
#include "v3denc/task/pcc/serialize_task.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::zu::poc {

namespace {

// Must fit the 3 bits that write_ gives it.
constexpr uint32_t kPocGroupType = 4;

// Null unless exactly one block is bound, so callers need a single test for both a missing and an
// ambiguous input.
const v1::audio::BlockFloat* audio_input(const PortSet& ports) {
  const auto items = ports.items(DataType::AudioBlockFloat);
  return items.size() == 1 ? static_cast<const v1::audio::BlockFloat*>(items[0]) : nullptr;
}

// A stream index past the table counts as inactive, which lets callers ask about streams the block
// does not have.
bool is_active(const v1::audio::BlockFloat& block, uint64_t s) {
  return s < block.table.size() && block.table[s].active;
}

}  // namespace

// ---- POC --------------------------------------------------------------------

vimo_ReturnCode_t POC::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  if (audio_input(ports) == nullptr || ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig) == nullptr ||
      !state) {
    return VIMO_FAIL(VIMO_RC_ERROR, "no audio input, Zu configuration or state");
  }
  const auto& zu = config_.config.config;
  if (!state->has_value()) {
    state->emplace();
    ::vimo::zu::poc::Settings settings;
    settings.block_length = config_.block_size;
    settings.sample_rate = config_.sample_rate;
    settings.bed_index = config_.schema_bed_ix;
    settings.bed_variant_index = config_.schema_bed_variant_ix;
    settings.object_groups = config_.object_group_ixs;
    settings.config = &zu;
    if (!(*state)->configure(settings, config_.parameters)) {
      // Emptied again on refusal: otherwise the next configure would find a value in the state and
      // take the unconfigured encoder for a ready one.
      state->reset();
      return VIMO_FAIL(VIMO_RC_ERROR, "coding parameters refused by the encoder state");
    }
  }
  // Travels with the result because Serialize writes these settings from POC's output and not from
  // its own configuration.
  value_.settings = config_.parameters;

  // The carrier streams of the bed channels, bed by bed in channel order.
  bed_order_.clear();
  for (const uint64_t b : config_.bed_ixs) {
    if (b >= zu.data.beds.count) return VIMO_FAIL(VIMO_RC_ERROR, "bed index past the configuration's beds");
    const auto* bed = config_.config.channel_bed(b);
    if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "bed index not a channel bed");
    for (const auto& channel : bed->channels) {
      // The map is keyed by stream, so finding the stream of a bed's channel takes a search.
      // Entries marked invalid are passed over, which makes their channel count as missing.
      const auto it = std::find_if(config_.stream_map.begin(), config_.stream_map.end(), [&](const auto& entry) {
        return entry.second.valid && entry.second.bed_ix == b && entry.second.channel == channel.id;
      });
      if (it == config_.stream_map.end()) return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel has no stream in the map");
      bed_order_.push_back(it->first);
    }
  }

  carrier_streams_ = config_.carrier_bed_stream_ixs;
  for (const auto& o : config_.objects) carrier_streams_.push_back(o.stream_ix);
  // std::unique drops only neighbouring duplicates, so the sort has to come first. A stream that
  // is both a bed and an object stream is then listed once.
  std::sort(carrier_streams_.begin(), carrier_streams_.end());
  carrier_streams_.erase(std::unique(carrier_streams_.begin(), carrier_streams_.end()), carrier_streams_.end());
  if (!value_.carrier.set_streams(carrier_streams_)) return VIMO_FAIL(VIMO_RC_ERROR, "carrier stream list refused");

  uint64_t slots = 0;
  // Sized by the highest slot and not by the number of objects, since slots index the array: slots
  // 2 and 3 give four pointers, of which 0 and 1 stay null. encode_block_ relies on this when it
  // writes at o.slot.
  for (const auto& o : config_.objects) slots = std::max(slots, o.slot + 1);
  object_pointers_.assign(slots, nullptr);
  manager_ = memory::Manager::heap();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t POC::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  // Both pointers are taken anew for each block and read later by the job, so what they point to
  // must live until the job has run. A null zu_ passes here and is refused in encode_block_.
  input_ = audio_input(ports);
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  if (input_ == nullptr || input_->range.length() != static_cast<int64_t>(config_.block_size))
    return VIMO_FAIL(VIMO_RC_ERROR, "no audio input bound, or its length differs from the block size");
  // The job holds this task's address, so the task must outlive it.
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool POC::run_(const Capture& c) { return c.task->encode_block_(); }

const std::string& POC::failure() const {
  // Gives the returned reference something to bind to when there is no encoder.
  static const std::string kNone;
  return state && state->has_value() ? (*state)->failure() : kNone;
}

// Prepares the carrier for the input's range and rewrites the samples of each bed and object
// stream. The carrier is reused from block to block, so a stream left unwritten could still hold
// old samples.
bool POC::fill_carrier_() {
  const auto& in = *input_;
  auto& carrier = value_.carrier;
  if (!carrier.set_range(in.range)) return false;
  carrier.bit_depth = in.bit_depth;
  carrier.content_end = in.content_end;
  for (const uint64_t s : carrier_streams_) {
    if (!is_active(in, s)) continue;
    if (!is_active(carrier, s)) return false;
    const auto& depth = in.table[s].stream_bit_depth;
    // A stream may not claim more bits than its block: 32 in a block of 24 fails. A stream without
    // a depth of its own hands on an empty one.
    if (depth && *depth > in.bit_depth) return false;
    carrier.table[s].stream_bit_depth = depth;
  }
  const auto copy = [&](uint64_t s) {
    const auto from = in.samples_of(s);
    const auto to = carrier.samples_of(s);
    // std::copy does not check the destination's length, so both spans must exist and agree in
    // size.
    if (from.data() == nullptr || to.data() == nullptr || from.size() != to.size()) return false;
    std::copy(from.data(), from.data() + from.size(), to.data());
    return true;
  };
  for (const uint64_t s : config_.carrier_bed_stream_ixs) {
    if (is_active(in, s)) {
      if (!copy(s)) return false;
      continue;
    }
    // A bed the encode made to carry the objects has no input of its own:
    // its channels start at silence and hold only the objects rendered in.
    const auto to = carrier.samples_of(s);
    if (to.data() == nullptr) return false;
    std::fill(to.data(), to.data() + to.size(), 0.0F);
  }
  for (const auto& o : config_.objects) {
    if (!config_.silence_objects) {
      if (!copy(o.stream_ix)) return false;
      continue;
    }
    const auto to = carrier.samples_of(o.stream_ix);
    // A silenced object must still be active in the input, because encode_block_ reads its samples
    // from there to render and measure it.
    if (to.data() == nullptr || !is_active(in, o.stream_ix)) return false;
    std::fill(to.data(), to.data() + to.size(), 0.0F);
  }
  return true;
}

bool POC::encode_block_() {
  if (!state || !state->has_value() || input_ == nullptr) return false;
  auto& encoder = **state;
  // The carrier is filled before rendering, which works on top of the bed samples already there.
  if (!fill_carrier_() || zu_ == nullptr) return false;

  const auto n = static_cast<uint32_t>(config_.block_size);
  const auto rate = static_cast<uint32_t>(input_->range.sample_rate);
  // A negative depth becomes 0; cast directly, -1 would turn into 4294967295.
  const auto depth = static_cast<uint32_t>(std::max(input_->bit_depth, 0));
  // Pointers of the previous block are dropped first, so an object that is short or lacks samples
  // now leaves null in its slot and not a stale address.
  std::fill(object_pointers_.begin(), object_pointers_.end(), nullptr);
  for (const auto& o : config_.objects) {
    const auto span = input_->samples_of(o.stream_ix);
    if (span.data() != nullptr && span.size() >= n) object_pointers_[o.slot] = span.data();
  }
  const ::vimo::zu::StreamBlockView objects{n, rate, depth, static_cast<uint32_t>(object_pointers_.size()),
                                            object_pointers_.data()};

  // The bed channels of the carrier: the objects are rendered into them, so
  // the carrier handed on holds the mix a decoder plays.
  ::vimo::zu::WritableChannelBlockView bed{n, rate, depth, {}};
  for (const uint64_t s : bed_order_) {
    const auto it = config_.stream_map.find(s);
    if (it == config_.stream_map.end()) return false;
    const auto span = value_.carrier.samples_of(s);
    const auto channel = static_cast<uint32_t>(it->second.channel);
    if (span.data() == nullptr || span.size() < n || channel >= VIMO_CHANNEL_ID_COUNT) return false;
    // Indexed by channel id and not by position in bed_order_, hence the bound on `channel` above.
    bed.channels[channel] = span.data();
  }
  // Rendering comes before the analysis because the gains are measured against the bed with the
  // objects already in it.
  if (!encoder.render_objects(bed, objects, zu_->config)) return false;
  return encoder.analyze(value_.parameters, bed, objects, zu_->config, manager_);
}

// ---- CarrierOutput ----------------------------------------------------------

vimo_ReturnCode_t CarrierOutput::configure(const Config&, const PortSet& ports) {
  // Keeps only a pointer to POC's value; the samples are read in append_jobs.
  return pick_any(ports, source_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// The copy is made during this call, so POC's job for the block must have run already. Called
// earlier, it would copy whatever the carrier held before.
vimo_ReturnCode_t CarrierOutput::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (source_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no source");
  const auto& from = source_->carrier;
  carrier_.range = from.range;
  carrier_.streams = from.streams;
  carrier_.bit_depth = from.bit_depth;
  carrier_.content_end = from.content_end;
  carrier_.table = from.table;  // keeps the sample buffers' capacity
  return VIMO_RC_OK;
}

// ---- LDC --------------------------------------------------------------------

uint64_t time_slots_of(const spec::zu::poc::LDC& config) {
  // 1024 samples give 2 slots with high time resolution and 1 without. 512 samples without it give
  // 0, which LDC::configure refuses.
  return config.block_size >> (config.high_time_resolution ? 9 : 10);
}

uint64_t bands_of(const spec::zu::poc::LDC& config) {
  switch (config.sample_rate) {
    case 32000:
    case 44100:
    case 48000:
      return config.high_frequency_resolution ? 24 : 13;
    default:
      return 0;
  }
}

vimo_ReturnCode_t LDC::configure(const Config& config, const PortSet& ports) {
  if (pick_any(ports, source_) != Pick::Found) return VIMO_FAIL(VIMO_RC_ERROR, "source not bound once");
  rows_ = time_slots_of(config);
  columns_ = bands_of(config);
  if (rows_ == 0 || columns_ == 0) return VIMO_FAIL(VIMO_RC_ERROR, "no bands or no time slots");
  if (!constraints_.assign(rows_, columns_, 1, columns_))
    return VIMO_FAIL(VIMO_RC_ERROR, "grouping constraints refused");
  constraints_.truncatable = 0;
  elements_.resize(config.element_count);
  // Coders from an earlier configure are kept; only new places are filled. The outputs are sized
  // here too, so that the jobs need not resize a vector they share.
  for (auto& e : elements_)
    if (!e) e = std::make_unique<pcc::MatrixElementCoder>();
  value_.elements.resize(config.element_count);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t LDC::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (source_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no source");
  // Each job gets its own coder and output writer, picked by element index.
  for (uint64_t e = 0; e < elements_.size(); ++e)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, e}));
  return VIMO_RC_OK;
}

bool LDC::run_(const Capture& c) {
  LDC& t = *c.task;
  if (t.source_ == nullptr) return false;
  const auto& p = t.source_->parameters;
  // The matrix is looked at only when the job runs, since POC may not have produced it when the
  // jobs were appended. An element count above POC's number of objects fails here.
  if (c.element >= p.shape[0] || c.element >= t.elements_.size()) return false;
  const uint64_t rows = p.shape[1];
  const uint64_t columns = p.shape[2];
  // The grouping a decoder derives from the configuration must fit.
  if (rows != t.rows_ || columns != t.columns_) return false;
  // Matrices lie one after another: with 2 rows of 24 columns, element 1 starts at index 48 and
  // needs 96 values in all.
  if (p.gain_indices.size() < (c.element + 1) * rows * columns) return false;
  return t.elements_[c.element]->code(p.gain_indices.data() + c.element * rows * columns, rows, columns, t.constraints_,
                                      t.value_.elements[c.element]);
}

// ---- Serialize --------------------------------------------------------------

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  // Both results arrive as values of any type, and pick_any selects by the pointer it is given.
  // One of each must be bound.
  if (zu_ == nullptr || pick_any(ports, parameters_) != Pick::Found || pick_any(ports, elements_) != Pick::Found) {
    return VIMO_FAIL(VIMO_RC_ERROR, "no Zu configuration, or parameters or elements not bound once");
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>&, const PortSet&) {
  // Cleared before the first check, so a refused call does not leave the previous block's PDU
  // behind. A failure inside write_ can leave part of a new one, and only the return code tells.
  bits_.clear();
  if (zu_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no Zu configuration");
  return write_() ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// Collects the fields in a scratch writer and appends them in one go. write_ must have put the 3
// type bits into an otherwise empty bits_ before, as the check at the end counts on it.
bool Serialize::write_header_() {
  auto& h = pcc::header_scratch();
  const auto& config = zu_->config;
  const auto& range = config_.range;
  const auto stream_width = zu_->audio_stream_ix_bw();
  if (range.last <= range.first || !stream_width || *stream_width > 64) return false;
  // The range excludes `last`, and the count is stored less one: {2, 4} is two streams, stored as
  // 1. An empty range would wrap here and is refused above.
  const uint64_t count_ix = range.last - range.first - 1;
  // A width of 2 bits holds counts 1 to 4; 5 is stored as 4, and 4 >> 2 is not 0. The width of 64
  // is left out because shifting a 64-bit value by 64 is undefined.
  if (*stream_width < 64 && (count_ix >> *stream_width) != 0) return false;
  const uint32_t bed_width = pcc::index_width(config.data.beds.count);
  const uint64_t bed = config_.schema_bed_ix;
  // The bed index has just the bits the number of beds needs. Where that is 0 bits, only bed 0
  // passes. The variant has 2 bits, so 3 is its highest value.
  if (bed > UINT32_MAX || (bed >> bed_width) != 0 || config_.schema_bed_variant_ix > 3) return false;
  if (!h.write_uint(count_ix, *stream_width) || !h.write_uint(bed, bed_width) ||
      !h.write_uint(config_.schema_bed_variant_ix, 2)) {
    return false;
  }
  // An object group is carried whole by one PDU or not at all.
  for (const auto& group : config.data.object_groups) {
    uint64_t inside = 0;
    for (const auto& object : group.objects)
      if (object.audio_stream_idx >= range.first && object.audio_stream_idx < range.last) ++inside;
    // With objects on streams 2 and 3, the range {2, 3} holds one of two and is refused.
    if (inside != 0 && inside != group.objects.count) return false;
  }
  return bits_.write_bytes(h, "poc.header") && bits_.total_bits() == 3 + h.bit_size();
}

bool Serialize::write_() {
  if (parameters_ == nullptr || elements_ == nullptr) return false;
  if (!bits_.write(kPocGroupType, 3, "poc.header.asg_type") || !write_header_()) return false;
  binary::BitWriter::SizeMark size;
  // The payload's length is known only once the elements are appended, so the size field is opened
  // here and completed by close_size.
  if (!bits_.open_size(size, 8)) return false;
  const auto& p = parameters_->settings;
  // There must be one coded matrix for each object that POC measured, and the step index must fit
  // its 2 bits.
  if (parameters_->parameters.shape[0] != elements_->elements.size() || p.quantizer_step_ix > 3) return false;
  bool ok = bits_.write(p.is_frequency_resolution_high != 0 ? 1 : 0, 1, "poc.is_frequency_resolution_high") &&
            bits_.write(p.is_time_resolution_high != 0 ? 1 : 0, 1, "poc.is_time_resolution_high") &&
            bits_.write(p.quantizer_step_ix, 2, "poc.quantizer_step_ix");
  // After the first failure `ok` stops further appends, and the size is then left open.
  for (const auto& element : elements_->elements) ok = ok && bits_.append(element);
  return ok && bits_.close_size(size);
}

}  // namespace vimo::v3denc::v1::task::zu::poc
