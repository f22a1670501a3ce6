/*
 * Finds a programme that presents a bed together with all the wanted object groups, and where in
 * it they meet. A programme's own references are tried first, then the elements of its switch
 * groups. A miss moves on to the next programme, while a switch group index out of range ends the
 * whole search.
 */
#include "v3denc/encode/zu/presenting_program.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

template <typename Ref>
const Ref* first_reference(const vimo::Vector<Ref>& refs, uint64_t idx) {
  for (const Ref& r : refs) {
    if (uint64_t{r.ref_idx} == idx) return &r;
  }
  return nullptr;
}

bool holds_all(const vimo::Vector<vimo_zu_schema_ObjectGroupReference_t>& refs, std::span<const uint64_t> wanted) {
  // An empty `wanted` holds, so the bed alone then decides.
  for (uint64_t g : wanted) {
    if (first_reference(refs, g) == nullptr) return false;
  }
  return true;
}

}  // namespace

// `program` must be below the programme count, which is not checked here; `hit` is written only on
// kHit.
ProgramSearch search_program(uint64_t program, uint64_t bed, std::span<const uint64_t> object_groups,
                             const vimo_zu_schema_Config_t& config, PresentingProgram& hit) {
  const auto& p = config.data.programs.data[program];
  if (first_reference(p.beds, bed) != nullptr && holds_all(p.object_groups, object_groups)) {
    hit = {program, false, 0, 0};
    return ProgramSearch::kHit;
  }
  const auto& switch_groups = config.data.switch_groups;
  for (uint32_t s : p.switch_group_idxs) {
    if (s >= switch_groups.count) return ProgramSearch::kInvalid;
    const auto& elements = switch_groups.data[s].elements;
    for (uint64_t e = 0; e < elements.count; ++e) {
      const auto& element = elements.data[e];
      // Bed and groups must sit in the same element; groups named only by the programme itself do
      // not count.
      if (first_reference(element.beds, bed) == nullptr) continue;
      if (!object_groups.empty() &&
          (element.object_groups.count == 0 || !holds_all(element.object_groups, object_groups)))
        continue;
      hit = {program, true, s, e};
      return ProgramSearch::kHit;
    }
  }
  return ProgramSearch::kMiss;
}

std::optional<PresentingProgram> find_presenting_program(uint64_t bed, std::span<const uint64_t> object_groups,
                                                         const vimo_zu_schema_Config_t& config) {
  const uint64_t count = config.data.programs.count;
  const uint64_t d = config.header.default_program_idx;
  if (d >= count) return std::nullopt;
  // The default programme, then every programme from 0 on.
  PresentingProgram hit;
  // With 3 programmes and default 1 the order is 1, 0, 1, 2; the second visit to the default just
  // misses again.
  for (uint64_t k = 0; k <= count; ++k) {
    const uint64_t p = k == 0 ? d : k - 1;
    const ProgramSearch result = search_program(p, bed, object_groups, config, hit);
    if (result == ProgramSearch::kHit) return hit;
    if (result == ProgramSearch::kInvalid) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vimo::v3denc::v1::encode::zu
