#pragma once
// The published mixing plan of one SASC stream coding group: the ordered
// steps that add a gained source stream into a target stream, each tagged with
// the layer it produces. Consumers (the SASC downmix task) read the steps in
// order; the list lives in memory of the plan's own manager.

#include <cstdint>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_manager.h"

typedef struct vimo_zu_sasc_scg_Layer_ {
  uint64_t source_id;       // stream added in
  uint64_t destination_id;  // stream that receives it
  int64_t gain;             // Q23: 0x800000 is unity
  uint32_t layer;           // the layer this step produces
} vimo_zu_sasc_scg_Layer_t;

static_assert(sizeof(vimo_zu_sasc_scg_Layer_t) == 32, "a plan step is a 32-byte record");

namespace vimo::zu::sasc::scg {

class Plan {
 public:
  Plan() = default;
  explicit Plan(memory::Manager manager) { layers_.set_manager(std::move(manager)); }

  // Replaces the steps with a copy of `count` records. Storage grows to
  // exactly `count` when it is too small and never shrinks, so a steady plan
  // size costs no allocation per block. False (plan unchanged) when the
  // storage cannot grow or `records` is null with a non-zero count.
  [[nodiscard]] bool assign(const vimo_zu_sasc_scg_Layer_t* records, uint64_t count);

  const vimo_zu_sasc_scg_Layer_t* data() const { return layers_.data(); }
  uint64_t size() const { return layers_.size(); }
  uint64_t capacity() const { return layers_.capacity(); }

 private:
  vector::Dynamic<vimo_zu_sasc_scg_Layer_t> layers_{memory::Manager::heap()};
};

}  // namespace vimo::zu::sasc::scg
