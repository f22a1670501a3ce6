/*
 * Walks the planes of a gain array and has each one measured or written by a matrix facade from
 * the view. Both public functions go through for_each_plane, so keys, grouping and techniques
 * agree between the two passes; measure first, then write with the same name, bed and gains. The
 * grouping sits in the view's shared matrix_constraints, which every walk overwrites.
 */
#include "comp/zu/encoder/pdu/transformation/gain_planes.h"

#include "comp/zu/encoder/pdu/interface.h"

namespace vimo::zu::encoder::pdu::transformation {

namespace {

using GainFacade = ldc::matrix::encoder::Facade<0, unsigned int>;

// Calls `use(key, bind)` per plane, stopping at the first false.
template <typename Use>
bool for_each_plane(view::View& view, std::string_view name, uint64_t bed, const Array3<uint32_t>& gains, Use&& use) {
  // plane(i) is bare pointer arithmetic, so a data vector that is too short has to be refused
  // before a facade is bound to it.
  if (!gains.holds_shape()) return false;
  ldc::matrix::Constraints& props = view.matrix_constraints;
  props.truncatable = 0;
  if (!props.raw_row_groups.resize(gains.frames) || !props.raw_column_groups.resize(1)) return false;
  props.raw_column_groups[0] = gains.bands;
  for (uint64_t f = 0; f < gains.frames; ++f) props.raw_row_groups[f] = 1;
  const ldc::Techniques techniques = ldc::Techniques::all(4);
  for (uint64_t i = 0; i < gains.planes; ++i) {
    const auto bind = [&](GainFacade& f) {
      return f.configure(gains.plane(i), gains.frames, gains.bands, static_cast<int64_t>(gains.bands),
                         {0, gains.frames, 0, gains.bands}, techniques, props);
    };
    if (!use(coder_key(name, bed, i), bind)) return false;
  }
  return true;
}

}  // namespace

std::optional<uint64_t> measure_gain_planes(view::View& view, std::string_view name, uint64_t bed,
                                            const Array3<uint32_t>& gains) {
  uint64_t total = 0;
  const bool ok = for_each_plane(view, name, bed, gains, [&](uint64_t key, const auto& bind) {
    const std::optional<uint64_t> bits = ldc::measure_facade<GainFacade>(view.facades, key, bind);
    // A failed plane adds 0 and the false below ends the walk, so the partial total is dropped.
    // Zero planes give 0 bits, not an empty result.
    total += bits.value_or(0);
    return bits.has_value();
  });
  if (!ok) return std::nullopt;
  return total;
}

bool write_gain_planes(schema::BitWriter& w, view::View& view, std::string_view name, uint64_t bed,
                       const Array3<uint32_t>& gains) {
  return for_each_plane(view, name, bed, gains, [&](uint64_t key, const auto& bind) {
    return ldc::write_facade<GainFacade>(w, view.facades, key, bind);
  });
}

}  // namespace vimo::zu::encoder::pdu::transformation
