/*
 * Serialises a stream configuration into a sink that either stores bits or counts them. The coding
 * state is derived from the whole configuration first, because the header already carries flags
 * taken from it. The header comes next and leaves its own address and the index widths in the
 * context, where later writers find their field sizes; the data follow in a fixed order. A failing
 * step ends the writing, and nothing here takes back the bits already sent to the sink.
 */
#include "comp/zu/schema/config_writer.h"

#include "comp/base/zu/block_size.h"
#include "comp/zu/schema/element_writer.h"
#include "comp/zu/scratch_arena.h"

namespace vimo::zu::schema {

namespace {

// A rate's position is its 3-bit code, so the order is part of the format: 48000 is code 2. The
// seven entries use codes 0 to 6, which leaves 7 to announce an explicit rate.
constexpr uint32_t kListedRates[7] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr uint32_t kExplicitRateCode = 7;
constexpr uint32_t kCustomBlockSizeId = 31;
constexpr uint32_t kLargestSizedId = 22;

int rate_code(uint32_t rate) {
  for (int i = 0; i < 7; ++i)
    if (kListedRates[i] == rate) return i;
  return -1;
}

// An ordinary 48000 takes 3 bits; 50000 takes code 7 and 20 bits more, and so does a supplemental
// block at 48000. An unlisted rate in a supplemental block is refused, since it would read as an
// ordinary explicit rate.
template <typename Sink>
bool write_sample_rate(Sink& w, const vimo_zu_schema_ConfigHeader_t& h) {
  const int code = rate_code(h.sample_rate);
  // A supplemental ABR block is told apart by an explicit rate equal to a
  // listed one.
  if (h.is_supplemental_abr_block != 0) {
    if (code < 0) return false;
  } else if (code >= 0) {
    return w.write_uint(static_cast<uint32_t>(code), 3);
  }
  return w.write_uint(kExplicitRateCode, 3) && w.write_uint(h.sample_rate, 20);
}

// An id stands for one or two sizes, and the header's block size has to be among them. With one
// size the id says it all; with two, an extra bit gives the position of the match. The custom id
// is followed by the size itself.
template <typename Sink>
bool write_block_size(Sink& w, const vimo_zu_schema_ConfigHeader_t& h) {
  const uint32_t id = h.block_size_id;
  if (!is_valid_enum_no_24_30(id) || (id != kCustomBlockSizeId && id > kLargestSizedId)) return false;
  if (!w.write_uint(id, 5)) return false;
  if (id == kCustomBlockSizeId) return w.write_minus_one12(h.block_size);
  uint32_t sizes[2];
  uint32_t count = 2;
  if (!block_size_pair(sizes, count, id) || count == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] != h.block_size) continue;
    return count == 1 || w.write_uint(i, 1);
  }
  return false;
}

// The count goes out as its base-2 logarithm, 8 as 3 and 128 as 7. Zero needs its own test because
// it would pass the power-of-two check.
template <typename Sink>
bool write_subblocks(Sink& w, uint32_t nr_subblocks) {
  if (nr_subblocks == 0 || nr_subblocks > 128 || (nr_subblocks & (nr_subblocks - 1)) != 0) return false;
  return w.write_uint(static_cast<uint32_t>(std::countr_zero(nr_subblocks)), 3);
}

// Zero has its own code, so magnitudes are stored less one. With m = 8, -30 is code 2 and 29; -256
// stores 255 and just fits; -257 leaves 256, which does not, and is written muted.
template <typename Sink>
bool write_gain(Sink& w, const vimo_IntegralGain_t& gain, uint32_t m) {
  if (gain.is_mute != 0) return w.write_uint(1, 2);
  const int64_t v = gain.value_in_cB;
  if (v == 0) return w.write_uint(0, 2);
  if (v < 0) {
    const uint64_t magnitude = static_cast<uint64_t>(-v - 1);
    if ((magnitude >> m) != 0) return w.write_uint(1, 2);  // too quiet to code: muted
    return w.write_uint(2, 2) && w.write_uint(magnitude, m);
  }
  return w.write_uint(3, 2) && w.write_uint(static_cast<uint64_t>(v - 1), m);
}

}  // namespace

SizeContext SizeContext::with_identity_map() {
  SizeContext ctx;
  ctx.stream_index_map = [](uint64_t ix) { return static_cast<uint32_t>(ix); };
  return ctx;
}

// Count fields must hold the count itself, index fields the largest index: 5 programmes need index
// bits for 4. Zero is handled apart because 0 - 1 would wrap. The widths are stored, so they go
// stale if the header's counts change afterwards.
void SizeContext::update_widths() {
  const uint32_t beds = header != nullptr ? header->nr_beds : 0;
  const uint32_t groups = header != nullptr ? header->nr_object_groups : 0;
  const uint32_t switches = header != nullptr ? header->nr_switch_groups : 0;
  const uint32_t programs = header != nullptr ? header->nr_programs : 0;
  const auto index_width = [](uint32_t count) { return FieldSpec{count == 0 ? 0 : bits_for(count - 1), 0}; };
  bed_count_bw = {bits_for(beds), 0};
  object_group_count_bw = {bits_for(groups), 0};
  switch_group_count_bw = {bits_for(switches), 0};
  bed_idx_bw = index_width(beds);
  object_group_idx_bw = index_width(groups);
  switch_group_idx_bw = index_width(switches);
  program_idx_bw = index_width(programs);
}

template <typename Sink>
bool write_gain_code(Sink& w, const vimo_IntegralGain_t& gain) {
  return write_gain(w, gain, 10);
}

template <typename Sink>
bool write_gain_code_short(Sink& w, const vimo_IntegralGain_t& gain) {
  return write_gain(w, gain, 8);
}

// The index is mapped before it is written, so the header's width must hold the mapped number.
template <typename Sink>
bool write_stream_index(Sink& w, uint64_t audio_stream_idx, const SizeContext& ctx) {
  if (!ctx.stream_index_map || ctx.header == nullptr) return false;
  return write_offset_field(w, ctx.stream_index_map(audio_stream_idx), FieldSpec{ctx.header->audio_stream_idx_bw, 0});
}

template <typename Sink>
bool write_position(Sink& w, const QuantizedPosition& p, const SizeContext& ctx) {
  if (ctx.header == nullptr) return false;
  const uint32_t n = ctx.header->position_high_resolution != 0 ? 16 : 8;
  return w.write_signed(p.x, n) && w.write_signed(p.y, n) && w.write_signed(p.z, n);
}

template <typename Sink>
bool write_Txt(Sink& w, const vimo_zu_schema_Txt_t& txt, const SizeContext& ctx) {
  if (ctx.header == nullptr || !readable(txt.part)) return false;
  const uint32_t width = ctx.header->txt_size_bw;
  // Keeps the shift below defined for a 64-bit value.
  if (width > 63) return false;
  const uint64_t full = (uint64_t{1} << width) - 1;
  if (!w.write_bool(txt.is_first_part) || !w.write_bool(txt.is_last_part)) return false;
  const uint64_t length = txt.part.count;
  if (length > full) return false;
  // A length is written for the last part alone. With a width of 4, full is 15, and a 20-byte text
  // goes as a part of 15 without a length and a last part of 5 with one.
  if (txt.is_last_part != 0) {
    if (!write_offset_field64(w, length, FieldSpec{width, 0})) return false;
  } else if (length != full) {
    return false;  // every part but the last is full
  }
  // Plain char may be signed; without the cast to uint8_t, byte 0xE9 could widen to a huge value
  // instead of 233.
  for (uint64_t i = 0; i < length; ++i)
    if (!w.write_uint(static_cast<uint8_t>(txt.part.data[i]), 8)) return false;
  return true;
}

template <typename Sink>
bool write_names(Sink& w, const vimo::Vector<vimo_zu_schema_Name_t>& names, const SizeContext& ctx) {
  if (ctx.header == nullptr || !readable(names)) return false;
  // Without a text width the names take no bits, so a non-empty list cannot be expressed.
  if (ctx.header->txt_size_bw == 0) return names.count == 0;
  if (!w.write_bit(names.count != 0)) return false;
  if (names.count == 0) return true;
  // The flag already says the list is not empty, so 3 names are written as 2.
  if (!w.write_varint(names.count - 1, 2)) return false;
  for (const auto& name : names)
    if (!w.write_language(name.lang) || !write_Txt(w, name.value, ctx)) return false;
  return true;
}

template <typename Sink>
bool write_ConfigHeader(Sink& w, const vimo_zu_schema_ConfigHeader_t& h, SizeContext& ctx) {
  const ConfigCodingState* state = ctx.coding_state;
  if (state == nullptr) return false;
  // The pointer stays set after the return, so the header must outlive further use of the context.
  ctx.header = &h;
  if (!write_unary16(w, h.codec.version) || !write_unary(w, h.codec.profile)) return false;
  if (!write_sample_rate(w, h)) return false;
  if (h.bit_depth != 16 && h.bit_depth != 24) return false;
  if (!w.write_bit(h.bit_depth == 24)) return false;
  if (!write_block_size(w, h) || !write_subblocks(w, h.nr_subblocks)) return false;
  if (!w.write_bit(h.truncated_block_size.has_value())) return false;
  if (h.truncated_block_size.has_value() && !w.write_minus_one12(h.truncated_block_size.value)) return false;
  if (!write_unary(w, h.audio_stream_idx_bw) || !write_unary(w, h.txt_size_bw)) return false;
  if (!w.write_bit(h.stream_switch.has_value())) return false;
  if (h.stream_switch.has_value() && !w.write_uint(h.stream_switch.value, 16)) return false;
  if (!w.write_bool(h.is_transport_mode)) return false;
  // Counts that the stream leaves out must have the value a reader will assume: all zero in
  // transport mode, and one programme with no switch groups when there is no interactivity.
  if (h.is_transport_mode != 0) {
    if (h.nr_programs != 0 || h.nr_beds != 0 || h.nr_object_groups != 0 || h.nr_switch_groups != 0) return false;
  } else {
    const bool interactive = state->has_interactivity != 0;
    if (!w.write_bit(state->has_gains != 0) || !w.write_bit(interactive)) return false;
    if (interactive) {
      if (h.nr_programs == 0 || !w.write_rice(h.nr_programs - 1, 0)) return false;
    } else if (h.nr_programs != 1 || h.nr_switch_groups != 0) {
      return false;
    }
    if (!write_unary(w, h.nr_beds) || !write_unary(w, h.nr_object_groups)) return false;
    if (interactive && !write_unary(w, h.nr_switch_groups)) return false;
  }
  // Has to run before the default indices, whose widths depend on the programme count.
  ctx.update_widths();
  // With no programmes (transport mode) the indices take no bits and are 0.
  const uint64_t programs = h.nr_programs == 0 ? 1 : h.nr_programs;
  if (!write_element_index(w, h.default_program_idx, ctx.program_idx_bw, programs) ||
      !write_element_index(w, h.default_binaural_program_idx, ctx.program_idx_bw, programs))
    return false;
  if (h.nr_object_groups > 0) {
    if (!w.write_bool(h.position_high_resolution)) return false;
    if (!w.write_bit(state->default_position.has_value())) return false;
    if (state->default_position.has_value() && !write_position(w, state->default_position.value, ctx)) return false;
  }
  return write_unary(w, h.nr_extensions);
}

template <typename Sink>
bool write_ConfigData(Sink& w, const vimo_zu_schema_ConfigData_t& d, SizeContext& ctx) {
  const ConfigCodingState* state = ctx.coding_state;
  if (state == nullptr || !readable(d.programs) || !readable(d.beds) || !readable(d.object_groups) ||
      !readable(d.switch_groups) || !readable(d.extensions) || !readable(state->object_groups))
    return false;
  for (const auto& program : d.programs)
    if (!write_Program(w, program, ctx)) return false;
  for (const auto& bed : d.beds)
    if (!write_Bed(w, bed, ctx)) return false;
  // Groups and their coding entries are matched by position, hence the shared index. The context
  // lends the entry to write_ObjectGroup() and drops it before the result is tested, so a failure
  // leaves no stale pointer.
  for (uint64_t k = 0; k < d.object_groups.count; ++k) {
    if (k >= state->object_groups.count) return false;
    ctx.current_group_coding = &state->object_groups.data[k];
    ctx.current_object_coding = nullptr;
    const bool ok = write_ObjectGroup(w, d.object_groups.data[k], ctx);
    ctx.current_group_coding = nullptr;
    ctx.current_object_coding = nullptr;
    if (!ok) return false;
  }
  for (const auto& group : d.switch_groups) {
    if (!readable(group.elements) || !write_names(w, group.names, ctx)) return false;
    if (!w.write_varint(group.elements.count, 2)) return false;
    for (const auto& element : group.elements)
      if (!write_SwitchGroupElement(w, element, ctx)) return false;
  }
  for (const auto& extension : d.extensions)
    if (!write_Extension(w, extension, ctx)) return false;
  return true;
}

namespace {
// The context points at a local state, so the steps are chained through ok to one exit that clears
// the pointers. ctx.header is not cleared and still refers to the configuration's header.
template <typename Sink>
bool write_config_with(Sink& w, const vimo_zu_schema_Config_t& config, SizeContext& ctx,
                       const memory::Manager& manager) {
  const ConfigCodingState state = build_coding_state(config.header, config.data, manager);
  if (state.valid == 0) return false;
  ctx.coding_state = &state;
  ctx.current_group_coding = nullptr;
  ctx.current_object_coding = nullptr;
  const auto& h = config.header;
  const auto& d = config.data;
  bool ok = !(h.truncated_block_size.has_value() && h.truncated_block_size.value > h.block_size);
  ok = ok && write_ConfigHeader(w, h, ctx);
  // A reader walks the data by the header's counts, so a mismatch is refused before the first
  // element is written.
  ok = ok && h.nr_programs == d.programs.count && h.nr_beds == d.beds.count &&
       h.nr_object_groups == d.object_groups.count && h.nr_switch_groups == d.switch_groups.count &&
       h.nr_extensions == d.extensions.count;
  ok = ok && write_ConfigData(w, d, ctx);
  ctx.coding_state = nullptr;
  ctx.current_group_coding = nullptr;
  ctx.current_object_coding = nullptr;
  return ok;
}
}  // namespace

template <typename Sink>
bool write_Config(Sink& w, const vimo_zu_schema_Config_t& config, SizeContext& ctx) {
  // The coding state's lists live in a per-thread arena and go with the
  // call: a configuration written again and again (once a block) allocates
  // nothing once the arena has learned its size.
  thread_local ScratchArena arena;
  return arena.with([&](const memory::Manager& manager) { return write_config_with(w, config, ctx, manager); });
}

// Runs the same writer over a counting sink; a failure reports 0 and not the partial sum. The
// header pointer and widths in the context change as they do in a write.
bool count_Config(uint64_t& bits, const vimo_zu_schema_Config_t& config, SizeContext& ctx) {
  BitCounter counter;
  const bool ok = write_Config(counter, config, ctx);
  bits = ok ? counter.bit_size() : 0;
  return ok;
}

// The templates are defined in this source, so other sources can link just the sinks instantiated
// here. The list mirrors the extern declarations in the header; a new shared writer needs an entry
// in both.
#define VIMO_ZU_SCHEMA_INSTANTIATE(Sink)                                                                  \
  template bool write_Config<Sink>(Sink&, const vimo_zu_schema_Config_t&, SizeContext&);                  \
  template bool write_ConfigHeader<Sink>(Sink&, const vimo_zu_schema_ConfigHeader_t&, SizeContext&);      \
  template bool write_ConfigData<Sink>(Sink&, const vimo_zu_schema_ConfigData_t&, SizeContext&);          \
  template bool write_gain_code<Sink>(Sink&, const vimo_IntegralGain_t&);                                 \
  template bool write_gain_code_short<Sink>(Sink&, const vimo_IntegralGain_t&);                           \
  template bool write_names<Sink>(Sink&, const vimo::Vector<vimo_zu_schema_Name_t>&, const SizeContext&); \
  template bool write_Txt<Sink>(Sink&, const vimo_zu_schema_Txt_t&, const SizeContext&);                  \
  template bool write_stream_index<Sink>(Sink&, uint64_t, const SizeContext&);                            \
  template bool write_position<Sink>(Sink&, const QuantizedPosition&, const SizeContext&);
VIMO_ZU_SCHEMA_INSTANTIATE(BitWriter)
VIMO_ZU_SCHEMA_INSTANTIATE(BitCounter)
#undef VIMO_ZU_SCHEMA_INSTANTIATE

}  // namespace vimo::zu::schema
