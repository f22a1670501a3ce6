/*
 * Publishes two panner editions as C function tables. A caller asks the size function how many
 * bytes it needs, supplies that memory, constructs in it, works through the slots and finally
 * destructs. The slots take an opaque instance pointer, handle null first, then forward to the
 * edition's class; the setters work on the settings object that the panner holds. One template
 * produces the slots for both classes, so the editions differ here in their header, their
 * construction and the option slot.
 */
#include <new>

#include "comp/lyrpan/room_centric_panner.h"

namespace vimo::lyrpan {
namespace {

using Params = vimo_lyrpan_v1_RoomCentricPanner_Parameters_t;

// The slots of one edition over its panner class.
template <typename P>
struct Slots {
  // Nothing is checked here: the pointer must come from the construct function of the same
  // edition, because the two panner classes have different layouts behind the same void pointer.
  static P* as(void* instance) noexcept { return static_cast<P*>(instance); }

  static uint32_t output_count(void* instance) { return instance == nullptr ? 0 : as(instance)->output_count(); }
  static vimo_ReturnCode_t set_gain(void* instance, float gain) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    return vimo::guarded([&] { return as(instance)->settings().set_gain(gain); });
  }
  static vimo_ReturnCode_t set_position(void* instance, float x, float y, float z) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    return vimo::guarded([&] { return as(instance)->settings().set_position(x, y, z); });
  }
  static vimo_ReturnCode_t set_position_spherical(void* instance, float azimuth, float elevation, float distance) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    float x = 0;
    float y = 0;
    float z = 0;
    // The conversion yields plain room coordinates, so both position setters end in the same
    // set_position. Azimuth 90, elevation 0, distance 1 becomes roughly (-1, 0, 0), the left wall.
    spherical_to_room(azimuth, elevation, distance, &x, &y, &z);
    return vimo::guarded([&] { return as(instance)->settings().set_position(x, y, z); });
  }
  static vimo_ReturnCode_t set_spread(void* instance, float x, float y, float z) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    return vimo::guarded([&] { return as(instance)->settings().set_spread(x, y, z); });
  }
  static vimo_ReturnCode_t set_snap_to_speaker(void* instance, int32_t flag) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    PannerSettings& s = as(instance)->settings();
    // The field itself is passed by reference, which lets one set_flag serve the snap, partial and
    // normalisation switches.
    return vimo::guarded([&] { return s.set_flag(s.snap, flag); });
  }
  // Accepts any flag and changes nothing, so callers of an edition without the option still find a
  // callable slot that reports success.
  static vimo_ReturnCode_t set_option_none(void* instance, int32_t) {
    return instance == nullptr ? VIMO_RC_INVALID_INSTANCE : VIMO_RC_OK;
  }
  static vimo_ReturnCode_t set_option_partial(void* instance, int32_t flag) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    PannerSettings& s = as(instance)->settings();
    return vimo::guarded([&] { return s.set_flag(s.partial, flag); });
  }
  static vimo_ReturnCode_t set_group_trim(void* instance, int32_t group, float trim) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    return vimo::guarded([&] { return as(instance)->settings().set_group_trim(group, trim); });
  }
  static vimo_ReturnCode_t set_neighbour_normalisation(void* instance, int32_t flag) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    PannerSettings& s = as(instance)->settings();
    return vimo::guarded([&] { return s.set_flag(s.neighbour_normalisation, flag); });
  }
  static vimo_ReturnCode_t get_gains(void* instance, float* out) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    // The instance is tested before the output pointer, so a call with both null reports the
    // invalid instance. The buffer needs room for output_count() floats.
    if (out == nullptr) return VIMO_RC_NULLPTR;
    return vimo::guarded([&] {
      as(instance)->get_gains(out);
      return VIMO_RC_OK;
    });
  }
  static vimo_ReturnCode_t process(void* instance, uint64_t n, const float* input, float** outputs) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    return vimo::guarded([&] { return as(instance)->process(n, input, outputs); });
  }
  static void destruct(void* instance) {
    if (instance == nullptr) return;
    as(instance)->clear();
    // Placement new needs an explicit destructor call; the memory itself stays with the caller.
    as(instance)->~P();
  }

  // The two tables are distinct struct types with equal slot names, hence the template. The header
  // is not touched here.
  template <typename Table>
  static void fill(Table& t, bool partial_option) {
    t.output_count = &output_count;
    t.set_gain = &set_gain;
    t.set_position = &set_position;
    t.set_position_spherical = &set_position_spherical;
    t.set_spread = &set_spread;
    t.set_snap_to_speaker = &set_snap_to_speaker;
    t.set_option_b = partial_option ? &set_option_partial : &set_option_none;
    t.set_group_trim = &set_group_trim;
    t.set_neighbour_normalisation = &set_neighbour_normalisation;
    t.get_gains = &get_gains;
    t.process = &process;
  }
};

uint32_t v1_size(const void* parameters) {
  return v1::Panner::accepts(static_cast<const Params*>(parameters)) ? sizeof(v1::Panner) : 0;
}

void* v1_construct(void* memory, const void* parameters) {
  const auto* p = static_cast<const Params*>(parameters);
  if (memory == nullptr || !v1::Panner::accepts(p)) return nullptr;
  void* panner = nullptr;
  (void)vimo::guarded([&] {
    // The assignment happens only after the constructor has returned, so if it throws, panner
    // keeps its null value.
    panner = new (memory) v1::Panner(*p);
    return VIMO_RC_OK;
  });
  return panner;
}

uint32_t v2_size(const void* parameters) {
  // Same acceptance rule as the first edition. A nonzero size is no promise of success: construct
  // can still refuse a layout whose virtual speakers overflow the table.
  return v1::Panner::accepts(static_cast<const Params*>(parameters)) ? sizeof(v2::Panner) : 0;
}

void* v2_construct(void* memory, const void* parameters) {
  const auto* p = static_cast<const Params*>(parameters);
  if (memory == nullptr || !v1::Panner::accepts(p)) return nullptr;
  v2::Panner* panner = nullptr;
  if (vimo::guarded([&] {
        panner = new (memory) v2::Panner(*p);
        return VIMO_RC_OK;
      }) != VIMO_RC_OK) {
    return nullptr;
  }
  if (!panner->ok()) {
    // The object was fully constructed, so its map must be destroyed before the memory goes back
    // to the caller as unused.
    panner->~Panner();
    return nullptr;
  }
  return panner;
}

}  // namespace
}  // namespace vimo::lyrpan

vimo_lyrpan_v1_api_RoomCentricPanner_t* vimo_lyrpan_v1_api_RoomCentricPanner_get(void) {
  using namespace vimo::lyrpan;
  // Built once, on the first call; later calls return the same pointer.
  static vimo_lyrpan_v1_api_RoomCentricPanner_t table = [] {
    vimo_lyrpan_v1_api_RoomCentricPanner_t t{};
    t.header = vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_lyrpan", "RoomCentricPanner", &v1_size,
                                      &v1_construct, &Slots<v1::Panner>::destruct);
    Slots<v1::Panner>::fill(t, false);
    return t;
  }();
  return &table;
}

vimo_lyrpan_v2_api_RoomCentricPanner_t* vimo_lyrpan_v2_api_RoomCentricPanner_get(void) {
  using namespace vimo::lyrpan;
  static vimo_lyrpan_v2_api_RoomCentricPanner_t table = [] {
    vimo_lyrpan_v2_api_RoomCentricPanner_t t{};
    t.header = vimo::api::make_header(2, 0, 0, VIMO_API_BETA_RELEASE, "vimo_lyrpan", "RoomCentricPanner", &v2_size,
                                      &v2_construct, &Slots<v2::Panner>::destruct);
    Slots<v2::Panner>::fill(t, true);
    return t;
  }();
  return &table;
}
