#include "comp/audio/loudness/loudness_api.h"

#include <new>

namespace vimo::loudness {
namespace {

Calculator* as_calculator(void* instance) { return static_cast<Calculator*>(instance); }

uint32_t instance_size(const void*) { return sizeof(Calculator); }

void* construct(void* memory, const void* statics) {
  if (memory == nullptr) return nullptr;
  // Without parameters the meter runs at 48 kHz.
  const auto* parameters = static_cast<const vimo_loudness_v1_parameter_Static_t*>(statics);
  const float rate = parameters != nullptr ? static_cast<float>(parameters->sample_rate) : 48000.0f;
  return new (memory) Calculator(rate);
}

void destruct(void* instance) {
  if (instance != nullptr) as_calculator(instance)->~Calculator();
}

vimo_ReturnCode_t process(void* instance, const vimo_loudness_v1_Frames_t* frames) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (frames == nullptr) return VIMO_RC_NULLPTR;
  return as_calculator(instance)->process(*frames);
}

vimo_ReturnCode_t update(void* instance, int block_size) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_calculator(instance)->update(block_size);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t get_values(void* instance, vimo_loudness_v1_Values_t* values) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (values == nullptr) return VIMO_RC_NULLPTR;
  *values = as_calculator(instance)->values();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t get_last_block(void* instance, float* energy) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (energy == nullptr) return VIMO_RC_NULLPTR;
  *energy = as_calculator(instance)->get_last_block();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t set_integration_enabled(void* instance, int enabled) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_calculator(instance)->set_integration_enabled(enabled);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_to_last_block(void* instance, float energy) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_calculator(instance)->add_to_last_block(energy);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t push_block(void* instance, int block_size) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_calculator(instance)->push_block(block_size);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t reset(void* instance) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_calculator(instance)->reset();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t set_weighted_channels(void* instance, int32_t first, int32_t second) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_calculator(instance)->set_weighted_channels(first, second);
  return VIMO_RC_OK;
}

}  // namespace
}  // namespace vimo::loudness

vimo_loudness_v1_api_Calculator_t* vimo_loudness_v1_api_Calculator_get(void) {
  using namespace vimo::loudness;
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
