#pragma once
// The per-serialisation coding decisions of a configuration: which object
// properties are coded as per-subblock lists, which equal a default, the
// default position written once in the header, and the header flags
// has_gains and has_interactivity. The reader's expansion turns the coded
// lists back into one value per subblock.

#include <cstdint>

#include "comp/base/zu/quantize.h"
#include "comp/base/zu/schema_types.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::schema {

struct QuantizedSpread {
  uint32_t x;
  uint32_t y;
  uint32_t z;
};

// One entry of a coded per-subblock list. A present entry starts a run of
// absent ones; its value is reached at the run's last subblock.
template <typename V>
struct CodedEntry {
  uint32_t present;
  V value;
};

enum PropertyKind : uint32_t {
  kPropertyCoded = 0,    // the value is coded as a per-subblock list
  kPropertyDefault = 1,  // the value equals the default; only the kind is coded
};

template <typename V>
struct Property {
  uint32_t present;
  uint32_t kind;  // PropertyKind
  vimo::Vector<CodedEntry<V>> list;
};

struct ObjectCoding {
  Property<vimo_IntegralGain_t> gains;
  Property<QuantizedPosition> positions;
  Property<QuantizedSpread> spreads;
};

struct ObjectGroupCoding {
  Property<vimo_IntegralGain_t> gains;
  Property<QuantizedPosition> positions;
  Property<QuantizedSpread> spreads;
  vimo::Vector<ObjectCoding> objects;
};

struct ConfigCodingState {
  vimo::Vector<ObjectGroupCoding> object_groups;
  vimo::Optional<QuantizedPosition> default_position;
  vimo_bool_t has_gains;
  vimo_bool_t has_interactivity;
  uint8_t valid;
};

// Analyses a configuration; every list is allocated from `manager` and
// nothing is freed one by one (hand in a scratch manager and drop it as a
// whole). valid is 0 on any failure.
ConfigCodingState build_coding_state(const vimo_zu_schema_ConfigHeader_t& header,
                                     const vimo_zu_schema_ConfigData_t& data, const vimo::memory::Manager& manager);

// The coded value lists of one object, and of one object group with the
// lists that all its objects share kept once by the group.
using ObjectValueLists = ObjectCoding;
using ObjectGroupValueLists = ObjectGroupCoding;

// Each axis limited to [0, 1], times 255, rounded half away from zero; back
// as multiples of 1/255.
QuantizedSpread quantize_spread(float x, float y, float z);
vimo_zu_schema_Spread_t dequantize_spread(const QuantizedSpread& spread);

// One coded list per subblock item: an interpolated item carries no value,
// and each value moves to the start of the run of value-less items before
// it. False, with the list not present, when there is no item, the last
// item carries no value, or the memory cannot be had. Positions take 16
// bits per axis when the header asks for high resolution, else 8.
[[nodiscard]] bool build_gain_list(const vimo::Vector<vimo_zu_schema_ExtGain_t>& items,
                                   const vimo::memory::Manager& manager, Property<vimo_IntegralGain_t>& out);
[[nodiscard]] bool build_position_list(const vimo::Vector<vimo_zu_schema_ExtPosition_t>& items,
                                       const vimo_zu_schema_ConfigHeader_t& header,
                                       const vimo::memory::Manager& manager, Property<QuantizedPosition>& out);
[[nodiscard]] bool build_spread_list(const vimo::Vector<vimo_zu_schema_ExtSpread_t>& items,
                                     const vimo::memory::Manager& manager, Property<QuantizedSpread>& out);
// Every list of the object must hold the header's subblock count (not 0).
[[nodiscard]] bool build_object_value_lists(const vimo_zu_schema_Object_t& object,
                                            const vimo_zu_schema_ConfigHeader_t& header,
                                            const vimo::memory::Manager& manager, ObjectValueLists& out);
// A group without objects succeeds empty; the first failing object fails
// the group (the memory handed out stays with the manager).
[[nodiscard]] bool build_object_group_extensions(const vimo_zu_schema_ObjectGroup_t& group,
                                                 const vimo_zu_schema_ConfigHeader_t& header,
                                                 const vimo::memory::Manager& manager, ObjectGroupValueLists& out);
// Three-way: list form, count, then entry by entry presence and value.
int compare_gain_lists(const Property<vimo_IntegralGain_t>& a, const Property<vimo_IntegralGain_t>& b);
int compare_position_lists(const Property<QuantizedPosition>& a, const Property<QuantizedPosition>& b);
int compare_spread_lists(const Property<QuantizedSpread>& a, const Property<QuantizedSpread>& b);

// Per-subblock values of one object in the schema form, owned by the caller
// and grown through the manager handed to expand_object_values.
struct ObjectValues {
  vimo::Vector<vimo_zu_schema_ExtGain_t> gains;
  vimo::Vector<vimo_zu_schema_ExtPosition_t> positions;
  vimo::Vector<vimo_zu_schema_ExtSpread_t> spreads;
  uint64_t gains_capacity;
  uint64_t positions_capacity;
  uint64_t spreads_capacity;
};

[[nodiscard]] bool expand_object_values(const vimo::memory::Manager& manager,
                                        const vimo_zu_schema_ConfigHeader_t& header, const ConfigCodingState& state,
                                        const ObjectCoding& object, const ObjectGroupCoding& group, ObjectValues& out);

}  // namespace vimo::zu::schema
