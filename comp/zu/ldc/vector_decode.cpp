#include "comp/zu/ldc/vector_decode.h"

namespace vimo::zu::ldc::decoder {

bool decode_vector(bitstream::Reader& reader, VectorContext& context, std::span<int32_t> values, bool is_signed,
                   const GroupLists& groups) {
  if (values.empty()) return true;
  uint32_t differential = 0;
  if (!reader.read_flag(differential)) return false;
  context.differential = static_cast<uint8_t>(differential);
  const GroupSizes list = differential ? groups.differential : groups.direct;
  if (!read_header(context.layout, reader, values.size(), list)) return false;
  // Signed and unsigned 32-bit views of the same values.
  const std::span<uint32_t> raw(reinterpret_cast<uint32_t*>(values.data()), values.size());
  if (!zu::decoder::read_ldc_field(reader, raw, context.layout, is_signed || differential)) return false;
  if (differential) {
    // Wrapping 32-bit sums, as the encoder's differences were taken.
    for (uint64_t i = 1; i < raw.size(); ++i) raw[i] += raw[i - 1];
  }
  return true;
}

}  // namespace vimo::zu::ldc::decoder
