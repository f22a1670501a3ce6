/*
 * Flags the subblocks of an object that can be interpolated and carries its last values into the
 * next block. Each refresh builds a series from the remembered value, if there is one, and the
 * block's own values, clears the flags, sets them again inside straight runs, and only then
 * replaces the remembered value. Blocks must therefore be refreshed in stream order, once each.
 */
#include "comp/vpm/model/object_summary.h"

#include <array>
#include <cstddef>
#include <span>

#include "comp/vpm/model/subblocks.h"

namespace vimo::vpm::v1::model {

namespace {

// A series of the previous block's value and the block's subblock values:
// on the stack for any subblock count the header can carry.
class Series {
 public:
  explicit Series(std::size_t size) : size_(size) {
    if (size > fixed_.size()) spill_.resize(size);
  }
  float* data() { return spill_.empty() ? fixed_.data() : spill_.data(); }
  std::span<const float> view() { return {data(), size_}; }

 private:
  // Left uninitialised, so all size_ values have to be written through data() before view() is
  // read.
  std::array<float, 256> fixed_;
  std::vector<float> spill_;
  std::size_t size_;
};

template <typename Entry, typename Value>
void refresh_points(vimo::Vector<Entry>& list, std::optional<Value>& last) {
  const std::size_t n = list.count;
  if (n == 0) return;
  // The remembered value shifts the list by one: series point i is subblock i - offset.
  const std::size_t offset = last.has_value() ? 1 : 0;
  Series x(n + offset), y(n + offset), z(n + offset);
  if (last.has_value()) x.data()[0] = last->x, y.data()[0] = last->y, z.data()[0] = last->z;
  for (std::size_t q = 0; q < n; ++q) {
    const auto& v = list.data[q].value;
    x.data()[q + offset] = v.x, y.data()[q + offset] = v.y, z.data()[q + offset] = v.z;
    // Cleared first, because the run search below only ever sets flags.
    list.data[q].is_interpolated = 0;
  }
  // The previous block's value is the series' first point: never interior.
  for_each_interior_point(x.view(), y.view(), z.view(), kInterpolationTolerance,
                          [&](std::size_t i) { list.data[i - offset].is_interpolated = 1; });
  last = list.data[n - 1].value;
}

}  // namespace

void ObjectSummary::refresh(vimo_zu_schema_Object_t& object) {
  const std::size_t n = object.gains.count;
  if (n != 0) {
    const std::size_t offset = gain.has_value() ? 1 : 0;
    Series series(n + offset);
    if (gain.has_value()) series.data()[0] = gain_series_value(*gain);
    for (std::size_t q = 0; q < n; ++q) {
      series.data()[q + offset] = gain_series_value(object.gains.data[q].value);
      object.gains.data[q].is_interpolated = 0;
    }
    for_each_run(series.view(), kInterpolationTolerance, [&](std::size_t first, std::size_t last) {
      // Both ends of a run stay unflagged. Four equal gains after an equal remembered one form run
      // [0, 5), so i goes from 1 to 3 and subblocks 0 to 2 are flagged. Starting at first + 1 also
      // keeps i - offset from going below zero.
      for (std::size_t i = first + 1; i + 1 < last; ++i) object.gains.data[i - offset].is_interpolated = 1;
    });
    gain = object.gains.data[n - 1].value;
  }
  refresh_points(object.positions, position);
  refresh_points(object.spreads, spread);
}

void refresh_object_summaries(std::vector<ObjectSummary>& summaries, vimo_zu_schema_Config_t& config) {
  std::size_t total = 0;
  for (const auto& group : config.data.object_groups) total += group.objects.count;
  // Summaries are paired with objects by position, not by id, so a different count makes the old
  // pairing meaningless.
  if (summaries.size() != total) summaries.assign(total, ObjectSummary{});
  std::size_t index = 0;
  for (auto& group : config.data.object_groups) {
    for (auto& object : group.objects) summaries[index++].refresh(object);
  }
}

}  // namespace vimo::vpm::v1::model
