#include "comp/zu/schema/coding_state.h"

#include <cstring>
#include <map>
#include <tuple>

namespace vimo::zu::schema {
namespace {

constexpr vimo_IntegralGain_t kUnityGain{0, 0};
constexpr vimo_zu_schema_Position_t kFrontCentre{0.f, 1.f, 0.f};

template <typename T>
bool allocate_zeroed(const vimo::memory::Manager& manager, vimo::Vector<T>& vector, uint64_t count,
                     uint64_t alignment = 8) {
  vector.count = 0;
  vector.data = nullptr;
  if (count == 0) return true;
  const uint64_t bytes = count * sizeof(T);
  if (bytes / sizeof(T) != count || bytes > UINT32_MAX) return false;
  void* memory = manager.allocate(bytes, alignment);
  if (memory == nullptr) return false;
  std::memset(memory, 0, bytes);
  vector.data = static_cast<T*>(memory);
  vector.count = count;
  return true;
}

template <typename T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A muted gain's level carries nothing: two muted gains are equal.
int compare_values(const vimo_IntegralGain_t& a, const vimo_IntegralGain_t& b) {
  if (int c = three_way(a.is_mute != 0, b.is_mute != 0)) return c;
  return a.is_mute != 0 ? 0 : three_way(a.value_in_cB, b.value_in_cB);
}
int compare_values(const QuantizedPosition& a, const QuantizedPosition& b) {
  return three_way(std::tuple(a.x, a.y, a.z), std::tuple(b.x, b.y, b.z));
}
int compare_values(const QuantizedSpread& a, const QuantizedSpread& b) {
  return three_way(std::tuple(a.x, a.y, a.z), std::tuple(b.x, b.y, b.z));
}
template <typename V>
bool equal_values(const V& a, const V& b) {
  return compare_values(a, b) == 0;
}

QuantizedPosition quantize(const vimo_zu_schema_Position_t& p, uint32_t r) { return quantize_position(p, r); }
QuantizedSpread quantize(const vimo_zu_schema_Spread_t& s, uint32_t) { return quantize_spread(s.x, s.y, s.z); }
vimo_IntegralGain_t quantize(const vimo_IntegralGain_t& g, uint32_t) { return g; }

// Turns a schema list into a coded property: interpolated entries become
// absent, and each value moves to the start of the run of absent entries
// directly before it.
template <typename V, typename Ext>
bool code_list(const vimo::memory::Manager& manager, const vimo::Vector<Ext>& source, uint32_t nr_subblocks,
               uint32_t resolution, Property<V>& property) {
  if (nr_subblocks == 0 || source.count != nr_subblocks) return false;
  if (source.data[nr_subblocks - 1].is_interpolated) return false;
  if (!allocate_zeroed(manager, property.list, nr_subblocks)) return false;
  property.present = 1;
  property.kind = kPropertyCoded;
  uint32_t run_start = 0;
  for (uint32_t i = 0; i < nr_subblocks; ++i) {
    if (source.data[i].is_interpolated) continue;
    CodedEntry<V>& entry = property.list.data[run_start];
    entry.present = 1;
    entry.value = quantize(source.data[i].value, resolution);
    run_start = i + 1;
  }
  return true;
}

template <typename V>
int compare_lists(const Property<V>& a, const Property<V>& b) {
  if (int c = three_way(a.kind, b.kind)) return c;
  if (int c = three_way(a.list.count, b.list.count)) return c;
  for (uint64_t i = 0; i < a.list.count; ++i) {
    const CodedEntry<V>& x = a.list.data[i];
    const CodedEntry<V>& y = b.list.data[i];
    if (int c = three_way(x.present != 0, y.present != 0)) return c;
    if (x.present != 0) {
      if (int c = compare_values(x.value, y.value)) return c;
    }
  }
  return 0;
}

template <typename V>
bool lists_equal(const Property<V>& a, const Property<V>& b) {
  return compare_lists(a, b) == 0;
}

// When every object holds the same list, the group carries it instead.
template <typename V>
void factor_property(ObjectGroupCoding& group, Property<V> ObjectCoding::*member,
                     Property<V> ObjectGroupCoding::*group_member) {
  const Property<V>& first = group.objects.data[0].*member;
  for (uint64_t i = 1; i < group.objects.count; ++i) {
    if (!lists_equal(first, group.objects.data[i].*member)) return;
  }
  group.*group_member = first;
  for (uint64_t i = 0; i < group.objects.count; ++i) group.objects.data[i].*member = Property<V>{};
}

// A single value in the first entry, every other entry absent.
template <typename V>
bool single_valued(const Property<V>& property) {
  if (!property.present || property.kind != kPropertyCoded || property.list.count == 0) return false;
  if (!property.list.data[0].present) return false;
  for (uint64_t i = 1; i < property.list.count; ++i) {
    if (property.list.data[i].present) return false;
  }
  return true;
}

template <typename V>
void mark_default(Property<V>& property, const V& value) {
  if (single_valued(property) && equal_values(property.list.data[0].value, value)) {
    property.kind = kPropertyDefault;
    property.list.count = 0;
  }
}

template <typename V, typename F>
void for_each_carried(ConfigCodingState& state, Property<V> ObjectGroupCoding::*group_member,
                      Property<V> ObjectCoding::*member, F&& f) {
  for (uint64_t g = 0; g < state.object_groups.count; ++g) {
    ObjectGroupCoding& group = state.object_groups.data[g];
    if ((group.*group_member).present) {
      f(group.*group_member);
      continue;
    }
    for (uint64_t o = 0; o < group.objects.count; ++o) f(group.objects.data[o].*member);
  }
}

template <typename Ref>
bool references_unity(const vimo::Vector<Ref>& refs) {
  for (const Ref& ref : refs) {
    if (!is_unity(ref.gain)) return false;
  }
  return true;
}

bool compute_has_gains(const vimo_zu_schema_ConfigData_t& data, const ConfigCodingState& state) {
  for (const auto& program : data.programs) {
    if (!references_unity(program.beds) || !references_unity(program.object_groups)) return true;
  }
  for (const auto& sg : data.switch_groups) {
    for (const auto& element : sg.elements) {
      if (!references_unity(element.beds) || !references_unity(element.object_groups)) return true;
    }
  }
  for (uint64_t g = 0; g < state.object_groups.count; ++g) {
    const ObjectGroupCoding& group = state.object_groups.data[g];
    if (group.objects.count == 0) continue;
    if (!(group.gains.present && group.gains.kind == kPropertyDefault)) return true;
  }
  for (const auto& bed : data.beds) {
    if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) continue;
    for (const auto& channel : bed.config.channels.channels) {
      if (!is_unity(channel.gain)) return true;
    }
  }
  return false;
}

bool compute_has_interactivity(const vimo_zu_schema_ConfigData_t& data) {
  for (const auto& bed : data.beds) {
    if (bed.gain_interactivity.has_value()) return true;
  }
  for (const auto& group : data.object_groups) {
    if (group.gain_interactivity.has_value() || group.position_interactivity.has_value()) return true;
  }
  return data.programs.count != 1 || data.switch_groups.count != 0;
}

bool analyse(const vimo_zu_schema_ConfigHeader_t& header, const vimo_zu_schema_ConfigData_t& data,
             const vimo::memory::Manager& manager, ConfigCodingState& state) {
  if (data.object_groups.count != 0 && data.object_groups.data == nullptr) return false;
  if (!allocate_zeroed(manager, state.object_groups, data.object_groups.count)) return false;
  for (uint64_t g = 0; g < data.object_groups.count; ++g) {
    if (!build_object_group_extensions(data.object_groups.data[g], header, manager, state.object_groups.data[g]))
      return false;
  }

  // Default gains: a group without its own gains needs every object to carry them.
  for (uint64_t g = 0; g < state.object_groups.count; ++g) {
    ObjectGroupCoding& group = state.object_groups.data[g];
    if (group.objects.count == 0) continue;
    if (group.gains.present) {
      if (group.gains.kind != kPropertyCoded) return false;
    } else {
      for (uint64_t o = 0; o < group.objects.count; ++o) {
        const auto& gains = group.objects.data[o].gains;
        if (!gains.present || gains.kind != kPropertyCoded) return false;
      }
    }
  }
  for_each_carried(state, &ObjectGroupCoding::gains, &ObjectCoding::gains,
                   [](Property<vimo_IntegralGain_t>& p) { mark_default(p, kUnityGain); });
  const QuantizedSpread no_spread = quantize(vimo_zu_schema_Spread_t{0.f, 0.f, 0.f}, 0);
  for_each_carried(state, &ObjectGroupCoding::spreads, &ObjectCoding::spreads,
                   [&](Property<QuantizedSpread>& p) { mark_default(p, no_spread); });

  // The most common single-valued position becomes the default position.
  auto less = [](const QuantizedPosition& a, const QuantizedPosition& b) { return position_less(a, b); };
  std::map<QuantizedPosition, uint64_t, decltype(less)> counts(less);
  bool failed = false;
  for_each_carried(state, &ObjectGroupCoding::positions, &ObjectCoding::positions, [&](Property<QuantizedPosition>& p) {
    if (p.present && p.kind == kPropertyDefault) failed = true;
    if (single_valued(p)) ++counts[p.list.data[0].value];
  });
  if (failed) return false;
  const QuantizedPosition* best = nullptr;
  uint64_t best_count = 0;
  for (const auto& [value, count] : counts) {  // ascending: ties keep the smallest
    if (count > best_count) {
      best = &value;
      best_count = count;
    }
  }
  if (best != nullptr && best_count > 1) {
    const QuantizedPosition most_common = *best;
    for_each_carried(state, &ObjectGroupCoding::positions, &ObjectCoding::positions,
                     [&](Property<QuantizedPosition>& p) { mark_default(p, most_common); });
    const QuantizedPosition front = quantize_position(kFrontCentre, header.position_high_resolution ? 1 : 0);
    if (positions_differ(most_common, front)) state.default_position = {1, most_common};
  }

  state.has_gains = compute_has_gains(data, state) ? 1 : 0;
  state.has_interactivity = compute_has_interactivity(data) ? 1 : 0;
  return true;
}

template <typename T>
bool resize_list(const vimo::memory::Manager& manager, vimo::Vector<T>& list, uint64_t& capacity, uint64_t count) {
  if (capacity < count || list.data == nullptr) {
    const uint64_t bytes = count * sizeof(T);
    if (bytes > UINT32_MAX) return false;
    void* memory = manager.allocate(bytes, 4);
    if (memory == nullptr) return false;
    list.data = static_cast<T*>(memory);
    capacity = count;
  }
  std::memset(static_cast<void*>(list.data), 0, count * sizeof(T));
  list.count = count;
  return true;
}

// Expands one property into schema entries; `convert` maps a coded value to
// the schema value.
template <typename V, typename Ext, typename F>
bool expand_property(const Property<V>& property, uint32_t nr_subblocks, const V& default_value, vimo::Vector<Ext>& out,
                     F&& convert) {
  if (!property.present) return false;
  for (uint32_t i = 0; i < nr_subblocks; ++i) out.data[i].is_interpolated = 1;
  if (property.kind == kPropertyDefault) {
    out.data[nr_subblocks - 1].value = convert(default_value);
    out.data[nr_subblocks - 1].is_interpolated = 0;
    return true;
  }
  if (property.kind != kPropertyCoded) return false;
  if (property.list.count != nr_subblocks || !property.list.data[0].present) return false;
  uint32_t i = 0;
  while (i < nr_subblocks) {
    uint32_t end = i + 1;
    while (end < nr_subblocks && !property.list.data[end].present) ++end;
    Ext& target = out.data[end - 1];
    target.value = convert(property.list.data[i].value);
    target.is_interpolated = 0;
    i = end;
  }
  return true;
}

template <typename V>
const Property<V>* carried_by_one(const Property<V>& object, const Property<V>& group) {
  if ((object.present != 0) == (group.present != 0)) return nullptr;
  return object.present ? &object : &group;
}

}  // namespace

ConfigCodingState build_coding_state(const vimo_zu_schema_ConfigHeader_t& header,
                                     const vimo_zu_schema_ConfigData_t& data, const vimo::memory::Manager& manager) {
  ConfigCodingState state{};
  if (!analyse(header, data, manager, state)) {
    state.valid = 0;
    return state;
  }
  state.valid = 1;
  return state;
}

bool expand_object_values(const vimo::memory::Manager& manager, const vimo_zu_schema_ConfigHeader_t& header,
                          const ConfigCodingState& state, const ObjectCoding& object, const ObjectGroupCoding& group,
                          ObjectValues& out) {
  const uint32_t n = header.nr_subblocks;
  if (n == 0) return false;
  if (!resize_list(manager, out.gains, out.gains_capacity, n) ||
      !resize_list(manager, out.positions, out.positions_capacity, n) ||
      !resize_list(manager, out.spreads, out.spreads_capacity, n)) {
    return false;
  }

  auto same = [](const vimo_IntegralGain_t& g) { return g; };
  if (state.has_gains) {
    const auto* gains = carried_by_one(object.gains, group.gains);
    if (gains == nullptr || !expand_property(*gains, n, kUnityGain, out.gains, same)) return false;
  } else {
    for (uint32_t i = 0; i < n; ++i) out.gains.data[i].is_interpolated = 1;
    out.gains.data[n - 1] = {kUnityGain, 0};
  }

  const uint32_t r = header.position_high_resolution ? 1 : 0;
  const QuantizedPosition default_position =
      state.default_position.has_value() ? state.default_position.value : quantize_position(kFrontCentre, r);
  const auto* positions = carried_by_one(object.positions, group.positions);
  if (positions == nullptr || !expand_property(*positions, n, default_position, out.positions,
                                               [r](const QuantizedPosition& q) { return dequantize_position(q, r); })) {
    return false;
  }

  const auto* spreads = carried_by_one(object.spreads, group.spreads);
  if (spreads == nullptr ||
      !expand_property(*spreads, n, QuantizedSpread{0, 0, 0}, out.spreads, [](const QuantizedSpread& s) {
        return vimo_zu_schema_Spread_t{s.x / 255.f, s.y / 255.f, s.z / 255.f};
      })) {
    return false;
  }
  return true;
}

QuantizedSpread quantize_spread(float x, float y, float z) {
  return {quantize_spread_axis(x), quantize_spread_axis(y), quantize_spread_axis(z)};
}

vimo_zu_schema_Spread_t dequantize_spread(const QuantizedSpread& spread) {
  constexpr float kStep = 0.003921569F;  // 1/255
  return {static_cast<float>(spread.x) * kStep, static_cast<float>(spread.y) * kStep,
          static_cast<float>(spread.z) * kStep};
}

bool build_gain_list(const vimo::Vector<vimo_zu_schema_ExtGain_t>& items, const vimo::memory::Manager& manager,
                     Property<vimo_IntegralGain_t>& out) {
  out = {};
  return items.count <= UINT32_MAX && code_list(manager, items, static_cast<uint32_t>(items.count), 0, out);
}

bool build_position_list(const vimo::Vector<vimo_zu_schema_ExtPosition_t>& items,
                         const vimo_zu_schema_ConfigHeader_t& header, const vimo::memory::Manager& manager,
                         Property<QuantizedPosition>& out) {
  out = {};
  const uint32_t r = header.position_high_resolution ? 1 : 0;
  return items.count <= UINT32_MAX && code_list(manager, items, static_cast<uint32_t>(items.count), r, out);
}

bool build_spread_list(const vimo::Vector<vimo_zu_schema_ExtSpread_t>& items, const vimo::memory::Manager& manager,
                       Property<QuantizedSpread>& out) {
  out = {};
  return items.count <= UINT32_MAX && code_list(manager, items, static_cast<uint32_t>(items.count), 0, out);
}

bool build_object_value_lists(const vimo_zu_schema_Object_t& object, const vimo_zu_schema_ConfigHeader_t& header,
                              const vimo::memory::Manager& manager, ObjectValueLists& out) {
  const uint64_t n = header.nr_subblocks;
  out = {};
  if (n == 0 || object.gains.count != n || object.positions.count != n || object.spreads.count != n) return false;
  return build_gain_list(object.gains, manager, out.gains) &&
         build_position_list(object.positions, header, manager, out.positions) &&
         build_spread_list(object.spreads, manager, out.spreads);
}

bool build_object_group_extensions(const vimo_zu_schema_ObjectGroup_t& source,
                                   const vimo_zu_schema_ConfigHeader_t& header, const vimo::memory::Manager& manager,
                                   ObjectGroupValueLists& group) {
  group = {};
  if (source.objects.count == 0) return true;
  if (!allocate_zeroed(manager, group.objects, source.objects.count)) return false;
  for (uint64_t i = 0; i < source.objects.count; ++i) {
    if (!build_object_value_lists(source.objects.data[i], header, manager, group.objects.data[i])) return false;
  }
  factor_property(group, &ObjectCoding::gains, &ObjectGroupCoding::gains);
  factor_property(group, &ObjectCoding::positions, &ObjectGroupCoding::positions);
  factor_property(group, &ObjectCoding::spreads, &ObjectGroupCoding::spreads);
  return true;
}

int compare_gain_lists(const Property<vimo_IntegralGain_t>& a, const Property<vimo_IntegralGain_t>& b) {
  return compare_lists(a, b);
}
int compare_position_lists(const Property<QuantizedPosition>& a, const Property<QuantizedPosition>& b) {
  return compare_lists(a, b);
}
int compare_spread_lists(const Property<QuantizedSpread>& a, const Property<QuantizedSpread>& b) {
  return compare_lists(a, b);
}

}  // namespace vimo::zu::schema
