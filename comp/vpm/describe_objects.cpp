/*
 * Turns object metadata records into printed trees by handing describe_struct a type name and one
 * field entry per member, each pairing a printed label with a member pointer and the describer for
 * its type. Fields print in the order they are passed. The macro lines after the describers build
 * the list and optional forms declared in the header, and the update describer reaches positions
 * and spreads through those optional forms.
 */
#include "comp/vpm/describe_objects.h"

#include "comp/vpm/describe_beds.h"
#include "comp/vpm/describe_enums.h"

namespace vimo::naft {

namespace {

// Position and spread share their three axes.
template <typename T>
Result describe_axes(Scope& s, const T* v, const PrintOptions& o, const char* short_name) {
  // T is deduced from v, so &T::x resolves to the member of whichever record is passed; that
  // record needs float members x, y and z. short_name only sets the printed type: "Position"
  // prints as vimo_vpm_v1_Position_t.
  return describe_struct(s, v, o, vpm_type(short_name), field("x", &T::x, describe_float),
                         field("y", &T::y, describe_float), field("z", &T::z, describe_float));
}

}  // namespace

Result describe_Object(Scope& s, const vimo_vpm_v1_Object_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Object_t;
  // uid is the one optional here: when absent it still prints a line, with valid:0 and no value.
  return describe_struct(s, v, o, vpm_type("Object"), field("id", &T::id, describe_uint32),
                         field("uid", &T::uid, describe_optional_uint32), field("kind", &T::kind, describe_ObjectKind),
                         field("is_snapped_to_nearest_speaker", &T::is_snapped_to_nearest_speaker, describe_bool),
                         field("is_on_screen", &T::is_on_screen, describe_bool),
                         field("source_id", &T::source_id, describe_uint32));
}

VIMO_NAFT_DEFINE_VECTOR(Object, vimo_vpm_v1_Object_t, vpm_type("Object"), describe_Object)

Result describe_Position(Scope& s, const vimo_vpm_v1_Position_t* v, const PrintOptions& o) {
  return describe_axes(s, v, o, "Position");
}

VIMO_NAFT_DEFINE_OPTIONAL(Position, vimo_vpm_v1_Position_t, vpm_type("Position"), describe_Position)

Result describe_Spread(Scope& s, const vimo_vpm_v1_Spread_t* v, const PrintOptions& o) {
  return describe_axes(s, v, o, "Spread");
}

VIMO_NAFT_DEFINE_OPTIONAL(Spread, vimo_vpm_v1_Spread_t, vpm_type("Spread"), describe_Spread)

Result describe_ObjectUpdate(Scope& s, const vimo_vpm_v1_ObjectUpdate_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ObjectUpdate_t;
  return describe_struct(s, v, o, vpm_type("ObjectUpdate"), field("reference", &T::reference, describe_uint32),
                         field("gain", &T::gain, describe_optional_Gain),
                         field("lfe_gain", &T::lfe_gain, describe_optional_Gain),
                         field("position", &T::position, describe_optional_Position),
                         field("spread", &T::spread, describe_optional_Spread));
}

VIMO_NAFT_DEFINE_VECTOR(ObjectUpdate, vimo_vpm_v1_ObjectUpdate_t, vpm_type("ObjectUpdate"), describe_ObjectUpdate)

Result describe_vpm_PositionInteractivity(Scope& s, const vimo_vpm_v1_PositionInteractivity_t* v,
                                          const PrintOptions& o) {
  using T = vimo_vpm_v1_PositionInteractivity_t;
  // The axes here are ranges with a min and a max, not floats, so describe_axes does not fit.
  return describe_struct(
      s, v, o, vpm_type("PositionInteractivity"), field("relative_x", &T::relative_x, describe_vpm_Range),
      field("relative_y", &T::relative_y, describe_vpm_Range), field("relative_z", &T::relative_z, describe_vpm_Range));
}

// The vpm_ prefix belongs to the function names only; the type name passed for printing goes
// without it.
VIMO_NAFT_DEFINE_OPTIONAL(vpm_PositionInteractivity, vimo_vpm_v1_PositionInteractivity_t,
                          vpm_type("PositionInteractivity"), describe_vpm_PositionInteractivity)

}  // namespace vimo::naft
