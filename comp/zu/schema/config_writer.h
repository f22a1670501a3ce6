#pragma once
// Writing the stream configuration: the whole configuration (analysis,
// checks, header, data), the header layout, the data order and the value
// codings every element shares (gain codes, stream indices, positions, names,
// text parts). The element layouts are in element_writer.h.
//
// Every writer is one template over the sink: with a BitWriter it appends the
// bits, with a BitCounter (its counting twin) it adds their widths. Both make
// the same checks, so a measurement fails exactly when the writing would and
// otherwise counts the bits the writing appends. Both instantiations are
// built in config_writer.cpp.
//
// Beyond the field widths, every element index is checked against the number
// of elements it names (the default programmes, bed and object-group
// references, switch-group indices, fallback beds): an index that fits its
// width but names nothing would leave a dangling reference in the stream.

#include <cstdint>

#include "comp/base/zu/quantize.h"
#include "comp/base/zu/schema_types.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/size_context.h"

namespace vimo::zu::schema {

// Whole configuration: builds the coding state, checks the truncated block
// size, writes the header, checks the header counts against the data, writes
// the data. The context's coding-state pointers are cleared on return.
template <typename Sink>
[[nodiscard]] bool write_Config(Sink& w, const vimo_zu_schema_Config_t& config, SizeContext& ctx);
// Needs ctx.coding_state; sets ctx.header and the index widths.
template <typename Sink>
[[nodiscard]] bool write_ConfigHeader(Sink& w, const vimo_zu_schema_ConfigHeader_t& header, SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_ConfigData(Sink& w, const vimo_zu_schema_ConfigData_t& data, SizeContext& ctx);

// 2-bit code (0: 0 cB, 1: muted, 2: negative, 3: positive) and, for 2 and 3,
// the magnitude less one in 10 bits (long) or 8 bits (short). Values below
// the negative range are written muted; values above the positive range fail.
template <typename Sink>
[[nodiscard]] bool write_gain_code(Sink& w, const vimo_IntegralGain_t& gain);
template <typename Sink>
[[nodiscard]] bool write_gain_code_short(Sink& w, const vimo_IntegralGain_t& gain);
template <typename Sink>
[[nodiscard]] bool write_names(Sink& w, const vimo::Vector<vimo_zu_schema_Name_t>& names, const SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_Txt(Sink& w, const vimo_zu_schema_Txt_t& txt, const SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_stream_index(Sink& w, uint64_t audio_stream_idx, const SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_position(Sink& w, const QuantizedPosition& position, const SizeContext& ctx);

// The counting twin of write_Config as a bit count.
[[nodiscard]] bool count_Config(uint64_t& bits, const vimo_zu_schema_Config_t& config, SizeContext& ctx);

// An index field that must also name one of `count` elements.
template <typename Sink>
[[nodiscard]] bool write_element_index(Sink& w, uint32_t index, FieldSpec width, uint64_t count) {
  return index < count && write_offset_field(w, index, width);
}

// A vector whose elements can be read: empty, or with storage.
template <typename T>
bool readable(const vimo::Vector<T>& v) {
  return v.count == 0 || v.data != nullptr;
}

#define VIMO_ZU_SCHEMA_DECLARE_SINKS(Sink)                                                                       \
  extern template bool write_Config<Sink>(Sink&, const vimo_zu_schema_Config_t&, SizeContext&);                  \
  extern template bool write_ConfigHeader<Sink>(Sink&, const vimo_zu_schema_ConfigHeader_t&, SizeContext&);      \
  extern template bool write_ConfigData<Sink>(Sink&, const vimo_zu_schema_ConfigData_t&, SizeContext&);          \
  extern template bool write_gain_code<Sink>(Sink&, const vimo_IntegralGain_t&);                                 \
  extern template bool write_gain_code_short<Sink>(Sink&, const vimo_IntegralGain_t&);                           \
  extern template bool write_names<Sink>(Sink&, const vimo::Vector<vimo_zu_schema_Name_t>&, const SizeContext&); \
  extern template bool write_Txt<Sink>(Sink&, const vimo_zu_schema_Txt_t&, const SizeContext&);                  \
  extern template bool write_stream_index<Sink>(Sink&, uint64_t, const SizeContext&);                            \
  extern template bool write_position<Sink>(Sink&, const QuantizedPosition&, const SizeContext&);
VIMO_ZU_SCHEMA_DECLARE_SINKS(BitWriter)
VIMO_ZU_SCHEMA_DECLARE_SINKS(BitCounter)
#undef VIMO_ZU_SCHEMA_DECLARE_SINKS

}  // namespace vimo::zu::schema
