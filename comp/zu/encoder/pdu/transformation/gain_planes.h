#pragma once
// The quantised gains of the parametric coders: one plane of frames x bands
// per coded channel or object, each LDC-coded through its own unsigned
// matrix facade under (name, bed index, plane index), one row group per
// frame and one column group of all bands.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "comp/zu/encoder/view.h"
#include "comp/zu/schema/bit_writer.h"

namespace vimo::zu::encoder::pdu::transformation {

// planes x frames x bands, row-major.
template <typename T>
struct Array3 {
  uint64_t planes = 0;
  uint64_t frames = 0;
  uint64_t bands = 0;
  std::vector<T> data;

  bool holds_shape() const { return data.size() >= planes * frames * bands; }
  const T* plane(uint64_t i) const { return data.data() + i * frames * bands; }
};

// The bits of all planes, each coded at most once while the view's size
// cache holds its key. Empty when a plane cannot be coded.
std::optional<uint64_t> measure_gain_planes(view::View& view, std::string_view name, uint64_t bed,
                                            const Array3<uint32_t>& gains);
// Writes the planes measure_gain_planes prepared; false when one is missing,
// fails, or writes other than its cached size.
bool write_gain_planes(schema::BitWriter& w, view::View& view, std::string_view name, uint64_t bed,
                       const Array3<uint32_t>& gains);

}  // namespace vimo::zu::encoder::pdu::transformation
