/*
 * Publishes Processor as a table of plain functions over an untyped instance pointer. The
 * processing wrappers refuse a null instance, cast the pointer and run the method inside
 * vimo::guarded. A caller takes the size from the header, provides that much memory, constructs,
 * sets parameters and processes, and calls destruct before releasing the memory.
 */
#include "comp/audio/compressor/compressor_api.h"
#include "core/std/debug_check.h"

namespace vimo::compressor {
namespace {

// Unchecked: the pointer must be one that construct below returned.
Processor* as_processor(void* instance) { return static_cast<Processor*>(instance); }

uint32_t instance_size(const void* statics) {
  return Processor::size(static_cast<const vimo_compressor_v1_parameter_Static_t*>(statics));
}

void* construct(void* memory, const void* statics) {
  // There is no return code to pass on, so failure shows as null: result changes only when
  // Processor::construct has returned.
  void* result = nullptr;
  (void)vimo::guarded([&] {
    result = Processor::construct(memory, static_cast<const vimo_compressor_v1_parameter_Static_t*>(statics));
    return VIMO_RC_OK;
  });
  return result;
}

// The instance owns nothing outside the caller's storage.
void destruct(void* instance) {
  // Runs the destructor only; the memory stays with the caller.
  if (instance != nullptr) as_processor(instance)->~Processor();
}

vimo_ReturnCode_t get_default_parameters(vimo_compressor_v1_Parameters_t* parameters) {
  if (parameters == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no parameters to fill");
  Processor::default_parameters(*parameters);
  return VIMO_RC_OK;
}

// Tests the same constant as Processor::set_parameters, so the answer matches the gain curve in
// use.
vimo_bool_t is_ratio_infinite(float ratio) { return ratio >= kInfiniteRatio ? 1 : 0; }

vimo_ReturnCode_t set_parameters(void* instance, const vimo_compressor_v1_Parameters_t* parameters) {
  if (instance == nullptr || parameters == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no instance or parameters");
  return vimo::guarded([&] { return as_processor(instance)->set_parameters(*parameters); });
}

vimo_ReturnCode_t reset(void* instance) {
  if (instance == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no instance");
  return vimo::guarded([&] {
    as_processor(instance)->reset();
    return VIMO_RC_OK;
  });
}

vimo_ReturnCode_t process(void* instance, float* const* output, const float* const* input, uint32_t frames) {
  if (instance == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no instance");
  // Null buffers and frame counts are checked by Processor::process, before it touches a sample.
  return vimo::guarded([&] { return as_processor(instance)->process(output, input, frames); });
}

vimo_ReturnCode_t process_in_place(void* instance, float* const* channels, uint32_t frames) {
  if (instance == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no instance");
  return vimo::guarded([&] { return as_processor(instance)->process_in_place(channels, frames); });
}

}  // namespace
}  // namespace vimo::compressor

vimo_compressor_v1_api_Processor_t* vimo_compressor_v1_api_Processor_get(void) {
  using namespace vimo::compressor;
  // Built on the first call and shared afterwards, so the table's address stays the same for the
  // whole program.
  static vimo_compressor_v1_api_Processor_t table = [] {
    vimo_compressor_v1_api_Processor_t t{};
    t.header = vimo::api::make_header(1, 0, 2, VIMO_API_BETA_RELEASE, "vimo_compressor", "Processor", &instance_size,
                                      &construct, &destruct);
    t.get_default_parameters = &get_default_parameters;
    t.is_ratio_infinite = &is_ratio_infinite;
    t.set_parameters = &set_parameters;
    t.reset = &reset;
    t.process = &process;
    t.process_in_place = &process_in_place;
    return t;
  }();
  return &table;
}
