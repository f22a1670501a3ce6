#include "v3denc/task/pwc/serialize_task.h"

#include <bit>

namespace vimo::v3denc::v1::task::zu::pwc {

namespace {

// Every non-null output of class C on the Any port, in connection order.
template <class C>
std::vector<const C*> gather_any(const PortSet& ports) {
  std::vector<const C*> out;
  for (void* item : ports.items(DataType::Any)) {
    const auto* any = static_cast<const AnyValue*>(item);
    if (any != nullptr && any->type != nullptr && *any->type == typeid(C) && any->value != nullptr)
      out.push_back(static_cast<const C*>(any->value));
  }
  return out;
}

bool fits(uint64_t v, uint32_t bits) { return bits >= 64 || (v >> bits) == 0; }
uint32_t bits_of(uint64_t x) { return static_cast<uint32_t>(std::bit_width(x)); }

// 0 -> 0; 1 -> 1, 0; 2 -> 1, 1.
bool write_tu3(binary::BitWriter& w, uint64_t v) {
  if (v > 2) return false;
  return v == 0 ? w.write(0, 1) : w.write(v == 1 ? 1 : 3, 2);
}

}  // namespace

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  zu_config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  if (zu_config_ == nullptr || pick_any(ports, windows_) != Pick::Found) return VIMO_RC_ERROR;
  const auto sf = gather_any<ldc::scale_factors::Serialize::MyOutput>(ports);
  const auto lines = gather_any<ldc::mdct_coefficients::Serialize::MyOutput>(ports);
  const auto quantized = gather_any<Quantizer::MyOutput>(ports);
  const uint64_t g = sf.size();
  if (g == 0 || g > 64 || lines.size() != g || quantized.size() != g || config.resolution < 0 || config.resolution > 2)
    return VIMO_RC_ERROR;
  config_ = config;
  groups_.clear();
  group_sizes_.clear();
  streams_ = 0;
  for (uint64_t k = 0; k < g; ++k) {
    if (lines[k]->streams.empty()) return VIMO_RC_ERROR;
    groups_.push_back({sf[k], lines[k], quantized[k]});
    group_sizes_.push_back(lines[k]->streams.size());
    streams_ += lines[k]->streams.size();
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>&, const PortSet&) {
  bits_.clear();
  bits_.standalone_writes = 0;
  if (zu_config_ == nullptr || windows_ == nullptr || groups_.empty()) return VIMO_RC_ERROR;
  return write_() ? VIMO_RC_OK : VIMO_RC_ERROR;
}

bool Serialize::write_() {
  binary::BitWriter& w = bits_;
  const uint64_t S = streams_;
  const std::optional<uint32_t> index_bits = zu_config_->audio_stream_ix_bw();
  if (!index_bits || !fits(S - 1, *index_bits)) return false;
  if (!w.write(kPwcGroupType, 3, "pwc.header.asg_type") || !w.write(S - 1, *index_bits, "pwc.header.stream_count_ix"))
    return false;
  // The payload size: placeholder chunks, rewritten once the payload's
  // length is known.
  binary::BitWriter::SizeMark size_mark;
  if (!w.open_size(size_mark, 8)) return false;

  const uint64_t G = groups_.size();
  for (uint64_t g = 0; g + 1 < G; ++g)
    if (!w.write(1, 1)) return false;
  if (!w.write(0, 1)) return false;
  for (uint64_t g = 0; g + 1 < G; ++g) {
    const uint32_t width = S >= 2 ? bits_of(S - 2) : 0;
    if (!fits(group_sizes_[g] - 1, width) || (width > 0 && !w.write(group_sizes_[g] - 1, width))) return false;
  }

  const uint64_t F = windows_->window_types.size();
  for (uint64_t f = 0; f < F; ++f) {
    const int32_t t = windows_->window_types[f];
    if (t < 0 || t > 3 || !w.write(static_cast<uint64_t>(t), 2)) return false;
    const bool short_frame = t == kEightShort;
    // Without bandwidth extension every stream shares its (absent) settings:
    // bwe_common, then no gains and no powers.
    if (!w.write(1, 1) || !w.write(0, 1) || !w.write(0, 1)) return false;
    for (uint64_t g = 0; g < G; ++g) {
      const Group& group = groups_[g];
      const uint64_t n = group_sizes_[g];
      if (!write_tu3(w, static_cast<uint64_t>(config_.resolution))) return false;
      // No bandwidth-extension pairs and no rotations.
      if (n > 1 && (!w.write(0, 1) || !w.write(0, 1))) return false;
      if (group.quantized->coded_lines.size() != F || group.quantized->short_flags.size() != F ||
          (group.quantized->short_flags[f] == 1) != short_frame)
        return false;
      const uint64_t L = group.quantized->coded_lines[f];
      if (L == 0 || L > (short_frame ? 128u : 1024u) || !w.write(L - 1, short_frame ? 7 : 10)) return false;
      if (group.scale_factors->frames.size() != F || !w.write_bytes(group.scale_factors->frames[f])) return false;
      if (group.coefficients->streams.size() != n) return false;
      for (uint64_t j = 0; j < n; ++j) {
        const auto& row = group.coefficients->streams[j];
        // No gain offset.
        if (row.size() != F || !w.write(0, 1) || !w.write_bytes(row[f])) return false;
      }
    }
  }
  return w.close_size(size_mark);
}

}  // namespace vimo::v3denc::v1::task::zu::pwc
