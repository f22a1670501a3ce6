/*
 * Takes the coder's parameters and the LDC elements of one block from the ports and writes them as
 * one PDU into bits_. configure must succeed first, since it fetches the schema configuration and
 * picks the inputs that the later calls read. append_jobs then clears bits_ and runs write_, which
 * writes the type, lets write_header_ add the header and puts the payload between open_size and
 * close_size. After a refusal bits_ may hold part of a PDU.
 */
#include "v3denc/task/pcc/serialize_task.h"

#include <bit>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::pcc {

namespace {

constexpr uint32_t kPccGroupType = 3;

}  // namespace

::vimo::zu::schema::BitWriter& header_scratch() {
  // One writer per thread: a second call on the same thread empties what the first caller still
  // refers to, so finish one header before asking for the next.
  thread_local ::vimo::zu::schema::BitWriter writer;
  writer.clear();
  return writer;
}

// Counts 0 and 1 need no bits, and the test also keeps count - 1 from wrapping at 0. Four beds
// give bit_width(3) = 2, five give bit_width(4) = 3.
uint32_t index_width(uint64_t count) { return count <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(count - 1)); }

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  const Pick derived = pick_any(ports, derived_);
  const Pick carried = pick_any(ports, carried_);
  const Pick elements = pick_any(ports, elements_);
  // Comparing the two Found tests refuses neither coder kind as well as both at once.
  if (zu_ == nullptr || elements != Pick::Found || derived == Pick::Ambiguous || carried == Pick::Ambiguous ||
      (derived == Pick::Found) == (carried == Pick::Found))
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "no Zu configuration, elements not bound once, or parameters not bound once, derived or carried");
  return VIMO_RC_OK;
}

const ::vimo::zu::pcc::Result* Serialize::result_() const {
  return derived_ != nullptr ? &derived_->result : carried_ != nullptr ? &carried_->result : nullptr;
}
const ::vimo::zu::pcc::Parameters* Serialize::parameters_() const {
  return derived_ != nullptr ? &derived_->parameters : carried_ != nullptr ? &carried_->parameters : nullptr;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>&, const PortSet&) {
  // Cleared ahead of the check, so a refused call does not leave the previous block's PDU behind.
  bits_.clear();
  if (zu_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no Zu configuration");
  return write_() ? VIMO_RC_OK : VIMO_RC_ERROR;
}

bool Serialize::write_header_() {
  auto& h = header_scratch();
  const auto& config = zu_->config;
  const uint32_t width = index_width(config.data.beds.count);
  const uint64_t bed = config_.schema_bed_ix;
  const uint32_t original = config_.schema_original_variant_ix;
  const uint32_t carrier = config_.schema_carrier_variant_ix;
  // The width test guards the shift, which is undefined for 64. With three beds the width is 2:
  // bed 4 is refused here, bed 3 fits and is left to channel_bed.
  if (bed > UINT32_MAX || (width < 64 && (bed >> width) != 0) || original > 3 || carrier > 3) return false;
  if (!h.write_uint(bed, width) || !h.write_uint(original, 2) || !h.write_uint(carrier, 2)) return false;
  // The PDU's streams are the channels the carrier variant lacks.
  const auto* channels = zu_->channel_bed(bed);
  if (channels == nullptr) return false;
  uint64_t lacking = 0;
  for (const auto& channel : channels->channels)
    if (((channel.variant_mask >> original) & 1u) != 0 && ((channel.variant_mask >> carrier) & 1u) == 0) ++lacking;
  // The range is half open: first 7 with three lacking channels must end at 10.
  if (config_.range.first + lacking != config_.range.last) return false;
  // The sum holds only if bits_ contained just the three type bits, so write_ must write the type
  // before it calls this.
  return bits_.write_bytes(h, "pcc.header") && bits_.total_bits() == 3 + h.bit_size();
}

bool Serialize::write_() {
  const auto* result = result_();
  const auto* parameters = parameters_();
  if (result == nullptr || parameters == nullptr || elements_ == nullptr) return false;
  if (!bits_.write(kPccGroupType, 3, "pcc.header.asg_type") || !write_header_()) return false;

  binary::BitWriter::SizeMark size;
  if (!bits_.open_size(size, 8)) return false;
  const auto& p = *parameters;
  if (result->gain_shape[0] != elements_->elements.size()) return false;
  if (p.quantizer_step_ix > 3) return false;
  bool ok = bits_.write(p.is_frequency_resolution_high != 0 ? 1 : 0, 1, "pcc.is_frequency_resolution_high") &&
            bits_.write(p.is_time_resolution_high != 0 ? 1 : 0, 1, "pcc.is_time_resolution_high") &&
            bits_.write(p.quantizer_step_ix, 2, "pcc.quantizer_step_ix") &&
            bits_.write(p.setting_1.has_value() ? 1 : 0, 1, "pcc.has_setting_1");
  // The weighting travels inverted: 1 for weighting 0.
  if (ok && p.setting_1.has_value()) ok = bits_.write(p.setting_1.value == 0 ? 1 : 0, 1, "pcc.setting_1");
  ok = ok && bits_.write(p.setting_2 != 0 ? 1 : 0, 1, "pcc.setting_2");
  for (const auto& element : elements_->elements) ok = ok && bits_.append(element);
  const uint64_t rows = result->flag_shape[0];
  const uint64_t columns = result->flag_shape[1];
  if (ok && rows * columns > result->flags.size()) return false;
  // The column runs fastest: shape {3, 2} goes out as (0,0), (0,1), (1,0) and so on.
  for (uint64_t j = 0; ok && j < rows; ++j)
    for (uint64_t k = 0; ok && k < columns; ++k) ok = bits_.write(result->flag(j, k) != 0 ? 1 : 0, 1, "pcc.flag");
  // This coder never analyses coherence: the optional flag array is absent.
  ok = ok && !result->has_coherence && bits_.write(0, 1, "pcc.has_coherence_flags");
  return ok && bits_.close_size(size);
}

}  // namespace vimo::v3denc::v1::task::zu::pcc
