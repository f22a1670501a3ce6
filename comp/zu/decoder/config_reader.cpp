#include "comp/zu/decoder/config_reader.h"

#include "comp/base/zu/block_size.h"

namespace vimo::zu::decoder {

namespace {

using bitstream::Reader;

constexpr uint32_t kListedRates[7] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr uint32_t kExplicitRateCode = 7;
constexpr uint32_t kCustomBlockSizeId = 31;
constexpr uint32_t kLargestSizedId = 22;

bool is_listed_rate(uint32_t rate) {
  for (uint32_t listed : kListedRates)
    if (listed == rate) return true;
  return false;
}

bool read_bits(Reader& r, uint32_t n, uint32_t& out) {
  if (n == 0) {
    out = 0;
    return true;
  }
  return r.read_guarded(n, out);
}

// A value of `f.bits` bits plus the field's offset; no bits read nothing.
bool read_offset_field(Reader& r, schema::FieldSpec f, uint32_t& out) {
  if (f.bits > 32 || !read_bits(r, f.bits, out)) return false;
  out += f.offset;
  return true;
}

bool read_sample_rate(Reader& r, vimo_zu_schema_ConfigHeader_t& h) {
  uint32_t code = 0;
  if (!r.read_guarded(3, code)) return false;
  if (code != kExplicitRateCode) {
    h.sample_rate = kListedRates[code];
    h.is_supplemental_abr_block = 0;
    return true;
  }
  // A supplemental ABR block is the one that codes a listed rate explicitly.
  if (!r.read_guarded(20, h.sample_rate)) return false;
  h.is_supplemental_abr_block = is_listed_rate(h.sample_rate) ? 1 : 0;
  return true;
}

bool read_minus_one12(Reader& r, uint16_t& out) {
  uint32_t v = 0;
  if (!r.read_guarded(12, v)) return false;
  out = static_cast<uint16_t>(v + 1);
  return true;
}

bool read_block_size(Reader& r, vimo_zu_schema_ConfigHeader_t& h) {
  uint32_t id = 0;
  if (!r.read_guarded(5, id)) return false;
  if (id != kCustomBlockSizeId && id > kLargestSizedId) return false;
  h.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(id);
  if (id == kCustomBlockSizeId) return read_minus_one12(r, h.block_size);
  uint32_t sizes[2];
  uint32_t count = 2;
  if (!schema::block_size_pair(sizes, count, id) || count == 0) return false;
  uint32_t choice = 0;
  if (count > 1 && !r.read_guarded(1, choice)) return false;
  h.block_size = static_cast<uint16_t>(sizes[choice]);
  return true;
}

bool read_position(Reader& r, const vimo_zu_schema_ConfigHeader_t& h, schema::QuantizedPosition& p) {
  const uint32_t n = h.position_high_resolution != 0 ? 16 : 8;
  return r.read_signed(n, p.x) && r.read_signed(n, p.y) && r.read_signed(n, p.z);
}

bool read_flag(Reader& r, vimo_bool_t& out) {
  uint32_t v = 0;
  if (!r.read_guarded(1, v)) return false;
  out = static_cast<vimo_bool_t>(v);
  return true;
}

}  // namespace

bool read_config_header(Reader& r, vimo_zu_schema_ConfigHeader_t& h, ReadContext& ctx) {
  uint32_t version = 0;
  if (!r.read_unary_guarded(version) || version > UINT16_MAX) return false;
  h.codec.version = static_cast<uint16_t>(version);
  if (!r.read_unary_guarded(h.codec.profile)) return false;
  if (!read_sample_rate(r, h)) return false;
  uint32_t depth = 0;
  if (!r.read_guarded(1, depth)) return false;
  h.bit_depth = depth != 0 ? 24 : 16;
  if (!read_block_size(r, h)) return false;
  uint32_t subblocks = 0;
  if (!r.read_guarded(3, subblocks)) return false;
  h.nr_subblocks = static_cast<uint8_t>(1u << subblocks);

  vimo_bool_t present = 0;
  if (!read_flag(r, present)) return false;
  h.truncated_block_size.valid = present;
  if (present != 0) {
    if (!read_minus_one12(r, h.truncated_block_size.value)) return false;
    if (h.truncated_block_size.value > h.block_size) return false;
  }
  if (!r.read_unary_guarded(h.audio_stream_idx_bw) || !r.read_unary_guarded(h.txt_size_bw)) return false;
  if (!read_flag(r, present)) return false;
  h.stream_switch.valid = present;
  if (present != 0) {
    uint32_t s = 0;
    if (!r.read_guarded(16, s)) return false;
    h.stream_switch.value = static_cast<uint16_t>(s);
  }
  if (!read_flag(r, h.is_transport_mode)) return false;

  ctx.has_gains = false;
  ctx.several_programs = false;
  h.nr_programs = h.nr_beds = h.nr_object_groups = h.nr_switch_groups = 0;
  if (h.is_transport_mode == 0) {
    uint32_t gains = 0;
    uint32_t several = 0;
    if (!r.read_guarded(1, gains) || !r.read_guarded(1, several)) return false;
    ctx.has_gains = gains != 0;
    ctx.several_programs = several != 0;
    h.nr_programs = 1;
    if (ctx.several_programs) {
      if (!r.read_unary_guarded(h.nr_programs) || h.nr_programs == UINT32_MAX) return false;
      ++h.nr_programs;
    }
    if (!r.read_unary_guarded(h.nr_beds) || !r.read_unary_guarded(h.nr_object_groups)) return false;
    if (ctx.several_programs && !r.read_unary_guarded(h.nr_switch_groups)) return false;
  }

  ctx.widths.header = &h;
  ctx.widths.update_widths();
  // Without programmes (transport mode) the indices take no bits and are 0.
  const uint64_t programs = h.nr_programs == 0 ? 1 : h.nr_programs;
  if (!read_offset_field(r, ctx.widths.program_idx_bw, h.default_program_idx) ||
      !read_offset_field(r, ctx.widths.program_idx_bw, h.default_binaural_program_idx))
    return false;
  if (h.default_program_idx >= programs || h.default_binaural_program_idx >= programs) return false;

  ctx.default_position.reset();
  h.position_high_resolution = 0;
  if (h.nr_object_groups > 0) {
    if (!read_flag(r, h.position_high_resolution) || !read_flag(r, present)) return false;
    if (present != 0) {
      schema::QuantizedPosition p{};
      if (!read_position(r, h, p)) return false;
      ctx.default_position = p;
    }
  }
  return r.read_unary_guarded(h.nr_extensions);
}

}  // namespace vimo::zu::decoder
