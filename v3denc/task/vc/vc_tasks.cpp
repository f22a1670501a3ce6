#include "v3denc/task/vc/vc_tasks.h"

#include <algorithm>
#include <array>

#include "comp/zu/schema/size_context.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::vc {

namespace {

constexpr uint32_t kVccGroupType = 5;

bool contains(const StreamIxs& list, uint64_t stream) {
  return std::find(list.begin(), list.end(), stream) != list.end();
}

bool before(const spec::vc::StreamChannel& a, const spec::vc::StreamChannel& b) {
  return a.stream_ix != b.stream_ix ? a.stream_ix < b.stream_ix : a.channel_id < b.channel_id;
}

}  // namespace

vimo_ReturnCode_t EncodeBitstreamOutput::configure(const Config&, const PortSet& ports) {
  return pick_any(ports, input_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t EncodeBitstreamOutput::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (input_ == nullptr) return VIMO_RC_ERROR;
  bits_ = input_->bitstream;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t EncodeMixOutput::configure(const Config&, const PortSet& ports) {
  return pick_any(ports, input_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t EncodeMixOutput::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (input_ == nullptr) return VIMO_RC_ERROR;
  block_ = input_->mix;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  if (zu_ == nullptr || pick_any(ports, input_) != Pick::Found) return VIMO_RC_ERROR;
  config_ = config;
  std::sort(config_.original_channels.begin(), config_.original_channels.end(), before);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (zu_ == nullptr || input_ == nullptr) return VIMO_RC_ERROR;
  jobs.push_back(async::make_job<Capture, &Serialize::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Serialize::run_(const Capture& capture) {
  Serialize& t = *capture.task;
  if (t.write_()) return true;
  t.bits_.clear();  // a failed PDU hands on nothing
  return false;
}

bool Serialize::write_() {
  bits_.clear();
  if (zu_ == nullptr || input_ == nullptr || config_.original_stream_ixs.empty()) return false;
  const auto& original = config_.original_channels;
  if (!std::is_sorted(original.begin(), original.end(), before)) return false;

  // The carrier channels in stream order: the elements follow it.
  std::vector<uint32_t> carrier;
  for (const auto& pair : original)
    if (contains(config_.carrier_stream_ixs, pair.stream_ix)) carrier.push_back(static_cast<uint32_t>(pair.channel_id));
  if (carrier.size() > ::vimo::zu::vcc::payload::kMaxElements) return false;
  std::array<uint8_t, ::vimo::zu::vcc::payload::kMaxElements> order{};
  const auto& unit = input_->unit;
  if (!::vimo::zu::vcc::payload::order_elements(unit, carrier, order)) return false;

  // The header: the bed, its two variants, one group, and the original
  // streams exactly the channels the carrier variant lacks.
  const auto& config = zu_->config;
  const auto* bed = zu_->channel_bed(config_.bed_ix);
  if (bed == nullptr || config_.original_variant_ix > 3 || config_.carrier_variant_ix > 3) return false;
  const auto [lowest, highest] =
      std::minmax_element(config_.original_stream_ixs.begin(), config_.original_stream_ixs.end());
  uint64_t lacking = 0;
  for (const auto& channel : bed->channels)
    if (((channel.variant_mask >> config_.original_variant_ix) & 1u) != 0 &&
        ((channel.variant_mask >> config_.carrier_variant_ix) & 1u) == 0)
      ++lacking;
  if (*lowest + lacking != *highest + 1) return false;

  ::vimo::zu::schema::SizeContext ctx;
  ctx.header = &config.header;
  ctx.update_widths();
  thread_local ::vimo::zu::schema::BitWriter scratch;
  scratch.clear();
  if (!::vimo::zu::schema::write_offset_field64(scratch, config_.bed_ix, ctx.bed_idx_bw) ||
      !scratch.write_uint(config_.original_variant_ix, 2) || !scratch.write_uint(config_.carrier_variant_ix, 2) ||
      !scratch.write_bit(false))  // one group: the log2 of 1
    return false;
  if (!bits_.write(kVccGroupType, 3, "vcc.header.asg_type") || !bits_.write_bytes(scratch, "vcc.header") ||
      bits_.total_bits() != 3 + scratch.bit_size())
    return false;

  // The payload.
  scratch.clear();
  ::vimo::zu::vcc::payload::Context context;
  context.block_size = config.header.block_size;
  context.carrier_channels = carrier;
  context.resample_factor = config_.subblock_count;
  if (!::vimo::zu::vcc::payload::write(scratch, unit, std::span<const uint8_t>(order.data(), carrier.size()), context))
    return false;
  binary::BitWriter::SizeMark size;
  return bits_.open_size(size, 8) && bits_.write_bytes(scratch, "vcc.payload") && bits_.close_size(size);
}

}  // namespace vimo::v3denc::v1::task::vc
