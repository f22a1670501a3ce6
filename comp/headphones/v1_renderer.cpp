/*
 * Puts the version-1 renderer and its bank lookup behind two C function tables. Construct builds a
 * render core, applies preset 0 to it and copies the finished record into the caller's memory.
 * Configure hands checked values to the core and marks the record dirty; the next process call
 * with frames to render refreshes the core before it renders. The word in constructed gates these
 * calls, and destruct clears it after freeing the core. The table's entry points add null checks
 * and keep exceptions from crossing into C.
 */
#include "comp/headphones/v1_renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <numbers>

#include "comp/headphones/v1_core.h"
#include "core/std/debug_check.h"

namespace vimo::headphones {
namespace {

bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }  // false for NaN

// Checks the record in the order the renderer applies it and, with a core,
// applies every value as soon as it has passed; the first value out of
// range stops the walk with VIMO_RC_OUT_OF_RANGE.
vimo_ReturnCode_t walk_configuration(const vimo_headphones_v1_parameter_Configuration_t& c, v1::RenderCore* core) {
  using Core = v1::RenderCore;
  // Any nonzero flag means on, so there is no range to check, and the flag is applied even when a
  // later value is refused.
  if (core != nullptr) core->set_render_reflections(int(c.render_reflections != 0));
  struct Step {
    float value;
    void (Core::*set)(float);
    float lo, hi;
  };
  // The order of the rows is the order of application, and both limits are allowed values. With a
  // late_reverb_rt60 of 2.5 the seven rows before it are already applied when the walk stops, and
  // damping_frequency is not touched.
  const Step steps[] = {
      {c.output_gain, &Core::set_output_gain, 0.0f, 4.0f},
      {c.early_reflections_gain, &Core::set_early_reflections_gain, 0.0f, 4.0f},
      {c.late_reverb_gain, &Core::set_late_reverb_gain, 0.0f, 4.0f},
      {c.lfe_gain, &Core::set_lfe_gain, 0.0f, 4.0f},
      {c.stereo_gain, &Core::set_stereo_gain, 0.0f, 4.0f},
      {c.late_reverb_pre_delay, &Core::set_late_reverb_pre_delay, 0.0f, 0.125f},
      {c.late_reverb_damping, &Core::set_late_reverb_damping, 0.0f, 1.0f},
      {c.late_reverb_rt60, &Core::set_late_reverb_rt60, 0.0f, 2.0f},
      {c.damping_frequency, &Core::set_damping_frequency, 500.0f, 20000.0f},
  };
  for (const Step& step : steps) {
    if (!within(step.value, step.lo, step.hi)) return VIMO_RC_OUT_OF_RANGE;
    if (core != nullptr) (core->*step.set)(step.value);
  }
  // The core takes the distances as one set, so all of them have to pass first; one bad distance
  // leaves the room as it was.
  for (const float d : c.wall_distances) {
    if (!within(d, 1.0f, 10.0f)) return VIMO_RC_OUT_OF_RANGE;
  }
  if (core != nullptr) core->set_room(c.wall_distances);
  if (!within(c.reflections_delay_factor, 1.0f, 4.0f)) return VIMO_RC_OUT_OF_RANGE;
  if (core != nullptr) core->set_reflections_delay_factor(c.reflections_delay_factor);
  const auto& h = c.head_shadowing;
  // The small margin lets a quarter turn that was rounded up pass: 1.5708 is above pi / 2 but
  // below this limit.
  const float max_angle = static_cast<float>(std::numbers::pi / 2.0 + 0.001);
  // The negated comparisons also refuse NaN, which a plain test for less than zero would let
  // through. The strengths and the distance have no upper limit here.
  if (!within(h.angle, 0.0f, max_angle) || !(h.interaural_strength >= 0.0f) || !(h.head_shadowing_strength >= 0.0f) ||
      !(h.distance >= 0.0f)) {
    return VIMO_RC_OUT_OF_RANGE;
  }
  if (core != nullptr) {
    core->set_head_shadowing({h.interaural_strength, h.head_shadowing_strength, h.angle, h.distance});
  }
  return VIMO_RC_OK;
}

}  // namespace

// With no core the walk only checks, so the verdict is the one configure would reach for the same
// record, and nothing changes.
vimo_ReturnCode_t check_configuration(const vimo_headphones_v1_parameter_Configuration_t& configuration) {
  return walk_configuration(configuration, nullptr);
}

namespace v1 {

Renderer* Renderer::construct(void* memory, const vimo_headphones_v1_parameter_Static_t* statics,
                              const BankRegistry& registry) {
  if (memory == nullptr) return nullptr;
  // The instance is built aside and written to the memory only when it is
  // whole: a refused construct leaves a live renderer there working (and
  // its core owned), and clears memory that holds none.
  uint32_t word = 0;
  // Copied as bytes, because the memory may not hold a Renderer yet. Only the exact value
  // kConstructed counts as a live one.
  std::memcpy(&word, static_cast<const unsigned char*>(memory) + offsetof(Renderer, constructed), sizeof word);
  const bool live = word == kConstructed;
  const auto refuse = [&]() -> Renderer* {
    // The default record has constructed at 0, so later calls on this memory are turned away
    // instead of following a stray core pointer.
    if (!live) new (memory) Renderer();
    return nullptr;
  };
  if (statics == nullptr || statics->personalization.pca_bank_name == nullptr) return refuse();
  Renderer built;
  Parameters p;
  try {
    p.bank_name = statics->personalization.pca_bank_name;
    p.filter_order = statics->personalization.filter_order;
    p.explicit_count = statics->personalization.explicit_source_nr_components;
    p.implicit_count = statics->personalization.implicit_source_nr_components;
    p.late_reverb = statics->late_reverb_enabled != 0;
    p.sample_rate = statics->sample_rate;
    p.block_size = statics->block_size;
    // Far above what the core takes, so a huge count is refused there.
    p.source_count = uint32_t(std::min<uint64_t>(statics->speaker_count, 1u << 16));
    p.sources = statics->speakers;
    p.lfe_count = statics->lfe_channel_count;
    p.lfe_channels = statics->lfe_channels;
    built.core = new RenderCore();
    vimo_headphones_v1_parameter_Configuration_t defaults{};
    if (built.core->setup(p, registry) && Presets::by_index(&defaults, 0) == VIMO_RC_OK) {
      // Has to be set before configure, which refuses a record without it.
      built.constructed = kConstructed;
      // The copy takes over the core pointer along with the stereo and dirty values that configure
      // just set. Renderer has no destructor that frees the core, so the local record going out of
      // scope does not touch it.
      if (built.configure(&defaults) == VIMO_RC_OK) return new (memory) Renderer(built);
    }
  } catch (...) {
    // Out of memory or any other failure while building: refused like a
    // bad parameter, and nothing leaves through the C table.
  }
  // Each failure after the local record is made ends here. If the core itself could not be
  // allocated the pointer is still null, and deleting null does nothing.
  delete built.core;
  return refuse();
}

// Frees the core but not the record's memory, which belongs to the caller and can be constructed
// in again. A second call returns at once because constructed is 0 by then.
void Renderer::destruct() {
  if (!constructed_ok()) return;
  core->teardown();
  delete core;
  core = nullptr;
  constructed = 0;
}

vimo_ReturnCode_t Renderer::configure(const vimo_headphones_v1_parameter_Configuration_t* configuration) {
  if (!constructed_ok()) return VIMO_FAIL(VIMO_RC_ERROR, "the renderer was not constructed");
  if (configuration == nullptr) return VIMO_RC_NULLPTR;
  // Taken before the walk, so the new stereo choice stays even when a value in the record is
  // refused.
  stereo = configuration->stereo != 0;
  VIMO_RETURN_IF_ERROR(walk_configuration(*configuration, core));
  // Reached only when the whole record has passed. The refresh waits for process, so several
  // configure calls between two blocks cost one refresh.
  dirty = 1;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Renderer::process(const float* const* inputs, float* left, float* right, uint32_t frames) {
  if (!constructed_ok()) return VIMO_FAIL(VIMO_RC_ERROR, "the renderer was not constructed");
  // Tested before the buffers, so an empty block succeeds even with null pointers, and a pending
  // refresh stays pending.
  if (frames == 0) return VIMO_RC_OK;
  if (left == nullptr || right == nullptr || !core->inputs_present(inputs)) return VIMO_RC_NULLPTR;
  if (dirty != 0) {
    try {
      if (!core->refresh()) return VIMO_FAIL(VIMO_RC_ERROR, "the renderer's filters could not be refreshed");
    } catch (const std::bad_alloc&) {
      return VIMO_RC_OUT_OF_MEMORY;
    }
    // Cleared only after a refresh that worked; after a failure the next block tries again.
    dirty = 0;
  }
  return core->process(inputs, left, right, stereo != 0, frames) ? VIMO_RC_OK : VIMO_RC_OUT_OF_RANGE;
}

}  // namespace v1

namespace {

// The size does not depend on the settings, since everything that varies with them lives in the
// core on the heap. Null settings give 0.
uint32_t v1_renderer_size(const void* statics) { return statics == nullptr ? 0 : uint32_t(sizeof(v1::Renderer)); }

void* v1_renderer_construct(void* memory, const void* statics) {
  // Building the built-in banks on first use can fail; the renderer then
  // refuses as for a bank it cannot find.
  static const BankRegistry none;
  const BankRegistry* banks = &none;
  (void)guarded([&] {
    // Assigned only once builtin_banks() has returned, so a throw inside it leaves the empty
    // registry in place.
    banks = &builtin_banks();
    return VIMO_RC_OK;
  });
  return v1::Renderer::construct(memory, static_cast<const vimo_headphones_v1_parameter_Static_t*>(statics), *banks);
}

void v1_renderer_destruct(void* instance) {
  if (instance != nullptr) static_cast<v1::Renderer*>(instance)->destruct();
}

vimo_ReturnCode_t v1_renderer_configure(void* instance, const vimo_headphones_v1_parameter_Configuration_t* c) {
  if (instance == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no instance");
  return guarded([&] { return static_cast<v1::Renderer*>(instance)->configure(c); });
}

vimo_ReturnCode_t v1_renderer_process(void* instance, const float* const* inputs, float* left, float* right,
                                      uint32_t frames) {
  if (instance == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no instance");
  // Renderer::process itself catches only a failed allocation during the refresh; other exceptions
  // are stopped here.
  return guarded([&] { return static_cast<v1::Renderer*>(instance)->process(inputs, left, right, frames); });
}

// The built-in banks are built on first use and looked up by a string: both
// allocate, so a failure there reads as no bank rather than leaving the table.
vimo_bool_t bank_info(uint32_t index, vimo_headphones_v1_PCABankInfo_t* out) {
  // Whenever the result is 0, the caller's record is left unwritten.
  if (out == nullptr) return 0;
  BankRegistry::Info info;
  bool found = false;
  (void)guarded([&] {
    found = builtin_banks().info(index, info);
    return VIMO_RC_OK;
  });
  if (!found) return 0;
  *out = {info.stored_name, info.min_filter_order, info.max_filter_order, info.nr_components};
  return 1;
}

const void* bank_find(const char* name, uint32_t order) {
  if (name == nullptr) return nullptr;
  const void* bank = nullptr;
  (void)guarded([&] {
    bank = builtin_banks().find(name, order);
    return VIMO_RC_OK;
  });
  return bank;
}

uint32_t bank_nr_components(const void* bank) {
  // The cast cannot check its argument, so a non-null pointer has to be one that bank_find
  // returned.
  return bank == nullptr ? 0 : static_cast<const IPCABank*>(bank)->nr_components;
}

}  // namespace
}  // namespace vimo::headphones

vimo_headphones_v1_api_Renderer_t* vimo_headphones_v1_api_Renderer_get(void) {
  using namespace vimo::headphones;
  // Built on the first call and kept for the life of the program, so each caller gets the same
  // pointer. The language makes this initialization run once even when threads race to it.
  static vimo_headphones_v1_api_Renderer_t table = [] {
    vimo_headphones_v1_api_Renderer_t t{};
    t.header = vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_headphones", "Renderer", &v1_renderer_size,
                                      &v1_renderer_construct, &v1_renderer_destruct);
    t.configure = &v1_renderer_configure;
    t.process = &v1_renderer_process;
    return t;
  }();
  return &table;
}

vimo_headphones_v1_api_PCABank_t* vimo_headphones_v1_api_PCABank_get(void) {
  using namespace vimo::headphones;
  static vimo_headphones_v1_api_PCABank_t table = [] {
    vimo_headphones_v1_api_PCABank_t t{};
    // Banks are looked up, not constructed by the caller, so the size, construct and destruct
    // entries are null.
    t.header =
        vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_headphones", "PCABank", nullptr, nullptr, nullptr);
    t.info = &bank_info;
    t.find = &bank_find;
    t.nr_components = &bank_nr_components;
    return t;
  }();
  return &table;
}
