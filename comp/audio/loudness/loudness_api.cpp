/*
 * Wraps the C++ meter in plain functions that take an opaque instance pointer, and gathers them in
 * one table that callers fetch by a getter. The caller supplies the memory: it asks for the size,
 * constructs into that memory, uses the entries and destructs before releasing it. Each call on an
 * instance checks its pointers first, then runs under a guard that turns exceptions into a return
 * code.
 */
#include "comp/audio/loudness/loudness_api.h"

#include <new>

namespace vimo::loudness {
namespace {

Calculator* as_calculator(void* instance) { return static_cast<Calculator*>(instance); }

// Runs `step` on the meter behind `instance` so that no exception (the
// histories allocate) leaves the table.
template <typename Step>
vimo_ReturnCode_t on_calculator(void* instance, Step&& step) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] {
    step(*as_calculator(instance));
    return VIMO_RC_OK;
  });
}

// The size is the same for all parameters, because the histories and filters grow on the heap,
// outside the instance.
uint32_t instance_size(const void*) { return sizeof(Calculator); }

void* construct(void* memory, const void* statics) {
  if (memory == nullptr) return nullptr;
  // Without parameters the meter runs at 48 kHz.
  const auto* parameters = static_cast<const vimo_loudness_v1_parameter_Static_t*>(statics);
  const float rate = parameters != nullptr ? static_cast<float>(parameters->sample_rate) : 48000.0f;
  // The meter's histories allocate as it is built; a failure leaves no instance.
  void* result = nullptr;
  (void)vimo::guarded([&] {
    // Placement new needs memory of at least the reported size, aligned for the class. The pointer
    // is assigned only once the constructor has returned, so a throw leaves it null.
    result = new (memory) Calculator(rate);
    return VIMO_RC_OK;
  });
  return result;
}

void destruct(void* instance) {
  if (instance != nullptr) as_calculator(instance)->~Calculator();
}

vimo_ReturnCode_t process(void* instance, const vimo_loudness_v1_Frames_t* frames) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (frames == nullptr) return VIMO_RC_NULLPTR;
  // Forwards the meter's own return code, which `on_calculator` would replace with OK.
  return vimo::guarded([&] { return as_calculator(instance)->process(*frames); });
}

vimo_ReturnCode_t update(void* instance, int block_size) {
  return on_calculator(instance, [&](Calculator& c) { c.update(block_size); });
}

vimo_ReturnCode_t get_values(void* instance, vimo_loudness_v1_Values_t* values) {
  // Tested here as well as in the helper, so that a null instance is reported ahead of a null
  // output.
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (values == nullptr) return VIMO_RC_NULLPTR;
  return on_calculator(instance, [&](Calculator& c) { *values = c.values(); });
}

vimo_ReturnCode_t get_last_block(void* instance, float* energy) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (energy == nullptr) return VIMO_RC_NULLPTR;
  // Not a pure read: on an empty history the meter opens a block of zero energy, which may
  // allocate.
  return on_calculator(instance, [&](Calculator& c) { *energy = c.get_last_block(); });
}

vimo_ReturnCode_t set_integration_enabled(void* instance, int enabled) {
  return on_calculator(instance, [&](Calculator& c) { c.set_integration_enabled(enabled); });
}

vimo_ReturnCode_t add_to_last_block(void* instance, float energy) {
  return on_calculator(instance, [&](Calculator& c) { c.add_to_last_block(energy); });
}

vimo_ReturnCode_t push_block(void* instance, int block_size) {
  return on_calculator(instance, [&](Calculator& c) { c.push_block(block_size); });
}

vimo_ReturnCode_t reset(void* instance) {
  // Clears histories and levels only; filter states, the gating count, channel weights and the
  // integration switch survive.
  return on_calculator(instance, [&](Calculator& c) { c.reset(); });
}

vimo_ReturnCode_t set_weighted_channels(void* instance, int32_t first, int32_t second) {
  return on_calculator(instance, [&](Calculator& c) { c.set_weighted_channels(first, second); });
}

}  // namespace
}  // namespace vimo::loudness

vimo_loudness_v1_api_Calculator_t* vimo_loudness_v1_api_Calculator_get(void) {
  using namespace vimo::loudness;
  // Built once, on the first call, under the language's thread-safe static initialisation; later
  // calls return the same address.
  static vimo_loudness_v1_api_Calculator_t table = [] {
    vimo_loudness_v1_api_Calculator_t t{};
    t.header = vimo::api::make_header(1, 0, 0, VIMO_API_BETA_RELEASE, "vimo_loudness", "Calculator", &instance_size,
                                      &construct, &destruct);
    t.process = &process;
    t.update = &update;
    t.get_values = &get_values;
    t.get_last_block = &get_last_block;
    t.set_integration_enabled = &set_integration_enabled;
    t.add_to_last_block = &add_to_last_block;
    t.push_block = &push_block;
    t.reset = &reset;
    t.set_weighted_channels = &set_weighted_channels;
    return t;
  }();
  return &table;
}
