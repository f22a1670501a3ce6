/*
 * Expands the VIMO_TASK_TYPES list into one constant table with a row per task type, so output
 * type, input ports and job name come from a single place. The short names and helpers up to row()
 * serve that expansion, and a static_assert then holds fixed ports to what InputPort can keep.
 * Rows are read through ports_of().
 */
#include "v3denc/task/port_table.h"

#include <initializer_list>

#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::task {

namespace {

constexpr DataType F = DataType::AudioBlockFloat;
constexpr DataType I64 = DataType::AudioBlockInt64;
constexpr DataType I32 = DataType::AudioBlockInt32;
constexpr DataType Smp = DataType::AudioSamples;
constexpr DataType Blob = DataType::DataBlob;
constexpr DataType Cfg = DataType::ZuConfig;
constexpr DataType Bits = DataType::ZuBitstream;
constexpr DataType TR = DataType::TimeRange;
constexpr DataType Sub = DataType::TimeSubblocks;
constexpr DataType T11 = DataType::TransientDetections;
constexpr DataType T12 = DataType::TransientDecision;
constexpr DataType T13 = DataType::VpmUpdates;
constexpr DataType Any = DataType::Any;

constexpr PortSpec one(DataType t) { return {t, 1}; }
constexpr PortSpec x(DataType t, uint8_t n) { return {t, n}; }
constexpr PortSpec list(DataType t) { return {t, kListCapacity}; }

// More inputs than kMaxPortsPerTask would index past the array, which stops the build because
// kPorts is evaluated at compile time.
constexpr TaskTypePorts row(DataType out, std::initializer_list<PortSpec> in, const char* job) {
  TaskTypePorts r{out, {}, 0, job};
  for (const auto& p : in) r.inputs[r.input_count++] = p;
  return r;
}

#define VIMO_TASK_PORTS(index, record, name, keeps_state, output, inputs, job, ...) \
  row(output, {VIMO_TASK_UNPAREN inputs}, job),
constexpr std::array<TaskTypePorts, kTaskTypeCount> kPorts{{VIMO_TASK_TYPES(VIMO_TASK_PORTS)}};
#undef VIMO_TASK_PORTS

// A fixed input port binds its producers in place (InputPort).
constexpr bool capacities_fit() {
  // A list has capacity 0 and passes; x(t, 6) would fail, as 6 exceeds 5.
  for (const TaskTypePorts& r : kPorts)
    for (uint8_t i = 0; i < r.input_count; ++i)
      if (r.inputs[i].capacity > kMaxFixedCapacity) return false;
  return true;
}
static_assert(capacities_fit(), "a task type's fixed input port holds more producers than InputPort keeps");

}  // namespace

const TaskTypePorts& ports_of(size_t index) {
  // An index past the table gets an empty row: output None, no inputs, null job name. It is static
  // because callers receive a reference.
  static const TaskTypePorts none{};
  return index < kPorts.size() ? kPorts[index] : none;
}

}  // namespace vimo::v3denc::v1::task
