/*
 * Exposes the headphone Renderer and Configurator as two tables of C function pointers. Entries
 * cast the opaque instance pointer back to its class and forward the call, in many cases inside
 * vimo::guarded so that exceptions stay on this side of the C boundary. The two getters build
 * their table on the first call and hand out its address. Instances live in memory passed to
 * construct, and nothing here frees it.
 */
#include "comp/headphones/api.h"

#include "comp/headphones/configurator.h"
#include "comp/headphones/renderer.h"

namespace {

using vimo::headphones::v2::Configurator;
using vimo::headphones::v2::Renderer;

uint32_t renderer_size(const void* parameters) {
  return Renderer::instance_size(static_cast<const vimo_headphones_v2_parameter_Static_t*>(parameters));
}
// Runs `make` so that no exception leaves the table: a failure gives no instance.
template <typename Make>
void* guarded_construct(Make&& make) {
  // Stays null if make throws, because the assignment then never happens. The code from guarded is
  // dropped, as a pointer is all this function can return.
  void* result = nullptr;
  (void)vimo::guarded([&] {
    result = make();
    return VIMO_RC_OK;
  });
  return result;
}

void* renderer_construct(void* memory, const void* parameters) {
  return guarded_construct([&] {
    return Renderer::construct(memory, static_cast<const vimo_headphones_v2_parameter_Static_t*>(parameters));
  });
}
// Accepts null. No destructor runs and no memory is freed here, as the memory came in from outside
// through construct.
void renderer_destruct(void* instance) {
  if (instance != nullptr) static_cast<Renderer*>(instance)->lfe.gain = 0.0f;
}
// Needs no instance, so parameters can be checked before memory is set aside for a renderer.
vimo_ReturnCode_t renderer_validate(const vimo_headphones_v2_parameter_Static_t* parameters) {
  return vimo::guarded([&] { return vimo::headphones::v2::validate_static(parameters); });
}
// A plain struct copy: source_late_reverb_dB is copied as a pointer, so the caller gets no array
// of its own. The instance is checked before out, and each null has its own code.
vimo_ReturnCode_t renderer_get_dynamic(const void* instance, vimo_headphones_v2_parameter_Dynamic_t* out) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  *out = static_cast<const Renderer*>(instance)->dynamic;
  return VIMO_RC_OK;
}
vimo_ReturnCode_t renderer_set_dynamic(void* instance, const vimo_headphones_v2_parameter_Dynamic_t* parameters) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] { return static_cast<Renderer*>(instance)->set_dynamic_parameters(parameters); });
}
// Returns nothing, so a null instance is ignored and the code from guarded is dropped.
void renderer_reset(void* instance) {
  if (instance == nullptr) return;
  (void)vimo::guarded([&] {
    static_cast<Renderer*>(instance)->reset();
    return VIMO_RC_OK;
  });
}
vimo_ReturnCode_t renderer_process(void* instance, const vimo_headphones_v2_Frames_t* sources,
                                   const vimo_headphones_v2_Frames_t* lfe, vimo_Frames_void_t* output) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] { return static_cast<Renderer*>(instance)->process(sources, lfe, output); });
}

uint32_t configurator_size(const void* flag) { return Configurator::instance_size(static_cast<const uint32_t*>(flag)); }
void* configurator_construct(void* memory, const void* flag) {
  return guarded_construct([&] { return Configurator::construct(memory, static_cast<const uint32_t*>(flag)); });
}
void configurator_destruct(void*) {}
vimo_ReturnCode_t configure(void* configurator, vimo_headphones_v2_parameter_Static_t* s,
                            vimo_headphones_v2_parameter_Dynamic_t* d,
                            const vimo_headphones_v2_parameter_Configuration_t* c, uint32_t mask) {
  if (configurator == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] { return static_cast<Configurator*>(configurator)->configure(s, d, c, mask); });
}
vimo_ReturnCode_t load_bank(void* configurator, vimo_headphones_v2_parameter_Static_t* s,
                            const vimo_binary_Buffer_const_t* image, const char* name) {
  if (configurator == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] { return static_cast<Configurator*>(configurator)->load_bank(s, image, name); });
}
vimo_ReturnCode_t configure_user_preset(void* configurator, vimo_headphones_v2_parameter_Static_t* s,
                                        vimo_headphones_v2_parameter_Dynamic_t* d,
                                        vimo_headphones_v2_parameter_UserPreset_t preset, uint32_t mask) {
  // The preset is checked before the instance: preset 4 with a null configurator gives the preset
  // error. The instance check is left to configure. An error from get_user_preset returns before
  // configure runs, with s and d still untouched.
  if (preset < 0 || preset > 3) return VIMO_HEADPHONES_V2_RC_USER_PRESET_INVALID;
  vimo_headphones_v2_parameter_Configuration_t c{};
  VIMO_RETURN_IF_ERROR(vimo::headphones::v2::get_user_preset(&c, preset));
  return configure(configurator, s, d, &c, mask);
}

}  // namespace

extern "C" vimo_headphones_v2_api_Renderer_t* vimo_headphones_v2_api_Renderer_get(void) {
  // A local static is initialised once, even if several threads make the first call, and its
  // address then stays the same. t{} zeroes the table, so an entry not assigned below would be
  // null.
  static vimo_headphones_v2_api_Renderer_t table = [] {
    vimo_headphones_v2_api_Renderer_t t{};
    t.header = vimo::api::make_header(2, 0, 3, VIMO_API_BETA_RELEASE, "vimo_headphones", "Renderer", &renderer_size,
                                      &renderer_construct, &renderer_destruct);
    t.validate = &renderer_validate;
    t.get_dynamic_parameters = &renderer_get_dynamic;
    t.set_dynamic_parameters = &renderer_set_dynamic;
    t.reset = &renderer_reset;
    t.process = &renderer_process;
    return t;
  }();
  return &table;
}

extern "C" vimo_headphones_v2_api_Configurator_t* vimo_headphones_v2_api_Configurator_get(void) {
  static vimo_headphones_v2_api_Configurator_t table = [] {
    vimo_headphones_v2_api_Configurator_t t{};
    t.header = vimo::api::make_header(2, 0, 3, VIMO_API_BETA_RELEASE, "vimo_headphones", "Configurator",
                                      &configurator_size, &configurator_construct, &configurator_destruct);
    // Functions that work on records alone are wrapped straight from their address. Entries that
    // take a configurator go through the functions above, which check and cast the instance first.
    t.set_format = &vimo::guarded_entry<&vimo::headphones::v2::set_format>;
    t.get_user_preset = &vimo::guarded_entry<&vimo::headphones::v2::get_user_preset>;
    t.configure = &configure;
    t.select_hrtf_preset = &vimo::guarded_entry<&vimo::headphones::v2::select_hrtf_preset>;
    t.load_bank = &load_bank;
    t.set_performance_preset = &vimo::guarded_entry<&vimo::headphones::v2::set_performance_preset>;
    t.configure_user_preset = &configure_user_preset;
    t.fit_sources_to_room = &vimo::guarded_entry<&vimo::headphones::v2::fit_sources_to_room>;
    t.clamp_personalization = &vimo::guarded_entry<&vimo::headphones::v2::clamp_personalization>;
    return t;
  }();
  return &table;
}
