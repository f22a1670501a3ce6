/*
 * Builds a gain engine from a speaker list and exposes it through C function tables, in one panner
 * that also mixes audio with gain ramps and one that returns gains by channel id. Each getter at
 * the end fills its table on the first call, and the slots cast an untyped instance pointer and
 * forward to `ref` or `v3`. An instance lives in storage the caller supplies: construct builds it
 * there, the setters touch only its engine, and process or a gains call then fetches the gains
 * from that engine. The mask functions need no instance; the records they produce are what the v3
 * construct takes as its speakers.
 */
#include "comp/lyrpan/node_panner.h"

#include <cstring>
#include <new>

#include "comp/base/channel_mask.h"
#include "comp/base/layout_mask.h"
#include "core/std/debug_check.h"

namespace vimo::lyrpan {

// Both 3.0.0 editions build their node geometry with corner interpolation
// and layer links.
constexpr uint16_t kBuilderOptions = 0x0101;

namespace ref {

// On failure the instance is left half set up, and construct then destroys it. The layout is only
// read here.
vimo_ReturnCode_t init_instance(Instance& instance, const vimo_lyrpan_v1_SpeakerLayout_t& layout, uint32_t ramp_delay,
                                const memory::Manager& manager) noexcept {
  const uint32_t n = layout.count;
  instance.count = n;
  instance.ramp_delay = ramp_delay;
  // The zeroed ramps matter for the first process call, which finishes a ramp before it has
  // started one: with current, target and step all 0 it begins from silence.
  for (vector::Dynamic<float>* a : {&instance.current, &instance.target, &instance.step}) {
    a->set_manager(manager);
    if (!vector::resize_zeroed(*a, n)) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the gain ramps");
  }
  // A local list that is gone on return; it only carries the converted speakers into configure.
  // Reserving first puts the likely allocation failure ahead of the loop.
  vector::Dynamic<EngineSpeaker> records(manager);
  if (!records.reserve(n)) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the speakers");
  for (uint32_t i = 0; i < n; ++i) {
    const vimo_lyrpan_v1_Speaker_t& s = layout.speakers[i];
    // The layout's own gain goes along with the position, so a speaker listed with gain 0 keeps
    // its index in the outputs.
    if (!records.push_back(EngineSpeaker{to_q15(s.x), to_q15(s.y), to_q15(s.z), s.gain}))
      return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the speakers");
  }
  return instance.engine.configure(records.data(), records.size(), kBuilderOptions, manager);
}

// Returns null for unusable parameters or a failed setup. A layout with count 0 may have a null
// speaker pointer.
void* construct(void* memory, const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t* p) noexcept {
  if (memory == nullptr || p == nullptr || p->layout == nullptr) return nullptr;
  if (p->layout->count > 0 && p->layout->speakers == nullptr) return nullptr;
  const memory::Manager manager = memory::Manager::heap();
  if (!manager) return nullptr;
  auto* instance = new (memory) Instance();
  if (init_instance(*instance, *p->layout, p->ramp_delay, manager) != VIMO_RC_OK) {
    // Placement new has already run, so the members must be destroyed by hand to release what they
    // had allocated. The storage itself stays with the caller.
    destruct(instance);
    return nullptr;
  }
  return instance;
}

// Runs the destructor only and frees no storage, since construct was given that memory. Null is
// accepted, which lets a caller pass on the result of a failed construct.
void destruct(Instance* instance) noexcept {
  if (instance != nullptr) instance->~Instance();
}

// Mixes one mono block into an output per speaker. The ramp left from the last call is finished
// first, then a new one starts towards the engine's present gains, so a setter's change is heard
// from the next call on.
vimo_ReturnCode_t process(Instance& instance, uint64_t n, const float* input, float** outputs) noexcept {
  // Tested before the empty block: with a ramp delay of 2, n = 0 is an error, while with a delay
  // of 0 it succeeds and does nothing.
  if (n < instance.ramp_delay) return VIMO_FAIL(VIMO_RC_ERROR, "fewer frames than the ramp delay");
  if (n == 0) return VIMO_RC_OK;
  const uint32_t count = instance.count;
  if (input == nullptr || (count > 0 && outputs == nullptr)) return VIMO_RC_NULLPTR;
  // The output pointers are checked before the first sample is written, so a null among them
  // leaves the outputs and the ramp state untouched.
  for (uint32_t i = 0; i < count; ++i) {
    if (outputs[i] == nullptr) return VIMO_RC_NULLPTR;
  }
  // Needs the step and current gains of the previous call, so it must run before the lines below
  // replace them.
  ramp_finish(instance.current.data(), instance.step.data(), count, instance.ramp_delay, input, outputs);
  // The finished ramp ends on its target. Copying that value makes it the exact start of the next
  // ramp, and it has to happen before get_gains overwrites target.
  for (uint32_t i = 0; i < count; ++i) instance.current[i] = instance.target[i];
  VIMO_RETURN_IF_ERROR(instance.engine.get_gains(instance.target.data(), count));
  ramp_start(instance.current.data(), instance.target.data(), instance.step.data(), count, instance.ramp_delay, n,
             input, outputs);
  return VIMO_RC_OK;
}

}  // namespace ref

namespace v3 {

// Speaker i of the parameters, gains[i] and channel_ids[i] belong together; get_channel_gains
// relies on that shared index.
vimo_ReturnCode_t init_instance(Instance& instance, const vimo_lyrpan_v3_RoomCentricPanner_Parameters_t& p,
                                const memory::Manager& manager) noexcept {
  vector::Dynamic<EngineSpeaker> records(manager);
  if (!records.reserve(p.count)) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the speakers");
  for (uint64_t i = 0; i < p.count; ++i) {
    const vimo_lyrpan_v3_Speaker_t& s = p.speakers[i];
    // These speaker records carry no gain of their own, so every speaker enters the engine at 1.
    if (!records.push_back(EngineSpeaker{to_q15(s.x), to_q15(s.y), to_q15(s.z), 1.0F}))
      return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the speakers");
  }
  VIMO_RETURN_IF_ERROR(instance.engine.configure(records.data(), records.size(), kBuilderOptions, manager));
  instance.gains.set_manager(manager);
  instance.channel_ids.set_manager(manager);
  if (!vector::resize_zeroed(instance.gains, p.count) || !vector::resize_zeroed(instance.channel_ids, p.count)) {
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the gains");
  }
  // A negative id turns into a huge unsigned one: -1 becomes 4294967295, which no output length
  // can exceed, so get_channel_gains refuses it.
  for (uint64_t i = 0; i < p.count; ++i) instance.channel_ids[i] = static_cast<uint32_t>(p.speakers[i].channel_id);
  return VIMO_RC_OK;
}

void* construct(void* memory, const vimo_lyrpan_v3_RoomCentricPanner_Parameters_t* p) noexcept {
  if (memory == nullptr || p == nullptr || (p->count > 0 && p->speakers == nullptr)) return nullptr;
  // With a manager in the parameters the instance's arrays and engine draw on the caller's
  // allocator, which must therefore stay usable until destruct has run.
  const memory::Manager manager = p->manager != nullptr ? memory::Manager::borrow(p->manager) : memory::Manager::heap();
  if (!manager) return nullptr;
  auto* instance = new (memory) Instance();
  if (init_instance(*instance, *p, manager) != VIMO_RC_OK) {
    destruct(instance);
    return nullptr;
  }
  return instance;
}

void destruct(Instance* instance) noexcept {
  if (instance != nullptr) instance->~Instance();
}

// Fetches gains in speaker order, then scatters them into an array indexed by channel id. A null
// array passes only when length is 0, and even then any speaker at all makes the call fail.
vimo_ReturnCode_t get_channel_gains(Instance& instance, float* values, uint32_t length) noexcept {
  VIMO_RETURN_IF_ERROR(instance.engine.get_gains(instance.gains.data(), instance.gains.size()));
  if (length > 0 && values == nullptr) return VIMO_RC_NULLPTR;
  // Clearing comes first because channels without a speaker must read 0 and the loop below adds.
  for (uint32_t i = 0; i < length; ++i) values[i] = 0;
  for (uint64_t i = 0; i < instance.gains.size(); ++i) {
    const uint32_t id = instance.channel_ids[i];
    // Found speaker by speaker, so on this error the array may already hold some of the gains.
    if (id >= length) return VIMO_FAIL(VIMO_RC_ERROR, "a channel id beyond the output");
    // Adding instead of assigning lets speakers that share a channel id sum into one entry.
    values[id] += instance.gains[i];
  }
  return VIMO_RC_OK;
}

// For example 0xF becomes 0x7, and 0x40000004 becomes 0x4 because bit 2 displaces bit 30. Bit 30
// alone is kept.
uint32_t effective_mask(uint32_t mask) noexcept {
  uint32_t m = mask & ~((1U << 3) | (1U << 20));
  if ((m >> 2) & 1U) m &= ~(1U << 30);
  return m;
}

// Walks a fixed table of channel rows and writes a record for each channel present. out->count is
// the capacity on entry and the number written on return.
vimo_ReturnCode_t fill_layout_from_mask(uint32_t mask, vimo_lyrpan_v3_SpeakerList_t* out) noexcept {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  // The pair test sees the mask as given, before the effective mask drops bits.
  if (!layout::is_pair_complete(mask)) return VIMO_FAIL(VIMO_RC_ERROR, "a layout with an incomplete channel pair");
  const uint32_t effective = effective_mask(mask);
  const uint64_t needed = static_cast<uint64_t>(channel_mask_count(effective));
  // Checked before any write, so the loop needs no bounds test of its own. An empty effective mask
  // needs no records and accepts a null list.
  if (out->count < needed || (needed > 0 && out->speakers == nullptr))
    return VIMO_FAIL(VIMO_RC_ERROR, "a speaker list too short for the layout");
  auto has = [&](int bit) { return ((effective >> bit) & 1U) != 0; };
  // Channels 4 and 5 sit at the side (y = 0) only if something stands behind them, either 6 or the
  // pair 7 and 8. Mask 0x37 puts them at y = -1, and adding bit 6 moves them to 0.
  const float surround_y = (has(6) || (has(7) && has(8))) ? 0.0F : -1.0F;
  // The same choice one level up: 13 and 14 give up the back corners when 16 and 17 are there to
  // take them.
  const float height_surround_y = (has(16) && has(17)) ? 0.0F : -1.0F;
  // With the ring 13, 14, 16, 17 complete, 13 and 14 already stand at x = -1 and 1, y = 0, so 28
  // and 29 move in to half width and do not coincide with them.
  const float top_x = (has(13) && has(14) && has(16) && has(17)) ? 0.5F : 1.0F;
  const float two_thirds = 2.0F / 3.0F;
  struct Row {
    int first;
    int second;     // -1: a single channel
    float x, y, z;  // of the first; the second mirrors x
  };
  // Row order is output order. A new row must name bits that no other row names, and in a pair the
  // first channel is the one whose x is stored.
  const Row rows[] = {
      {21, 22, -1, 1, -1},       {23, -1, 0, 1, -1},
      {24, 25, -1, -1, -1},      {0, 1, -1, 1, 0},
      {2, -1, 0, 1, 0},          {30, -1, 0, 1, 0},
      {18, 19, -0.5F, 1, 0},     {26, 27, -1, two_thirds, 0},
      {4, 5, -1, surround_y, 0}, {7, 8, -1, -1, 0},
      {6, -1, 0, -1, 0},         {9, 10, -1, 1, 1},
      {11, -1, 0, 1, 1},         {13, 14, -1, height_surround_y, 1},
      {16, 17, -1, -1, 1},       {15, -1, 0, -1, 1},
      {12, -1, 0, 0, 1},         {28, 29, -top_x, 0, 1},
  };
  // Holds the channels still to be placed; each row clears the bits it has written.
  uint32_t m = effective;
  uint64_t written = 0;
  for (const Row& r : rows) {
    const bool first = ((m >> r.first) & 1U) != 0;
    const bool second = r.second < 0 || ((m >> r.second) & 1U) != 0;
    // A row is placed whole or not at all, so half a pair would stay in m and fail the call at the
    // end.
    if (!first || !second) continue;
    out->speakers[written++] = vimo_lyrpan_v3_Speaker_t{r.x, r.y, r.z, r.first};
    m &= ~(1U << r.first);
    if (r.second >= 0) {
      out->speakers[written++] = vimo_lyrpan_v3_Speaker_t{-r.x, r.y, r.z, r.second};
      m &= ~(1U << r.second);
    }
  }
  out->count = written;
  // A bit left over has no row in the table, bit 31 for instance. The count and the records placed
  // so far have been written even then.
  return m == 0 ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// Without a manager the caller's own records are filled. With one, the records are allocated here
// and belong to the caller on success, who returns them through the same manager; out is written
// only on success.
vimo_ReturnCode_t layout_from_mask(uint32_t mask, vimo_lyrpan_v3_SpeakerList_t* out,
                                   const vimo_memory_Manager_* manager) noexcept {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  if (manager == nullptr) return fill_layout_from_mask(mask, out);
  if (!layout::is_pair_complete(mask)) return VIMO_FAIL(VIMO_RC_ERROR, "a layout with an incomplete channel pair");
  const uint64_t count = static_cast<uint64_t>(channel_mask_count(effective_mask(mask)));
  vimo_lyrpan_v3_SpeakerList_t list{count, nullptr};
  if (count > 0) {
    // The narrowing cannot lose anything: a 32-bit mask gives at most 32 records of 16 bytes, 512
    // in all.
    const uint32_t bytes = static_cast<uint32_t>(count * sizeof(vimo_lyrpan_v3_Speaker_t));
    void* memory = manager->allocate_aligned != nullptr ? manager->allocate_aligned(manager->user, bytes, 4) : nullptr;
    if (memory == nullptr) return VIMO_RC_OUT_OF_MEMORY;
    std::memset(memory, 0, bytes);
    list.speakers = static_cast<vimo_lyrpan_v3_Speaker_t*>(memory);
  }
  // The count set above doubles as the capacity, so the list is exactly as long as the fill
  // requires.
  const vimo_ReturnCode_t rc = fill_layout_from_mask(mask, &list);
  if (rc != VIMO_RC_OK) {
    // The records never reach the caller: they go back at once.
    if (list.speakers != nullptr && manager->deallocate != nullptr) manager->deallocate(manager->user, list.speakers);
    return rc;
  }
  *out = list;
  return VIMO_RC_OK;
}

}  // namespace v3

namespace {

using RefParams = vimo_lyrpan_v1_RoomCentricPanner_Parameters_t;

// An unchecked cast: the pointer must come from the construct of the same table, since the two
// instance types are laid out differently.
ref::Instance* as_ref(void* instance) noexcept { return static_cast<ref::Instance*>(instance); }
v3::Instance* as_v3(void* instance) noexcept { return static_cast<v3::Instance*>(instance); }

// The size does not depend on the parameters, because the per-speaker arrays are allocated
// separately and not inside the instance.
uint32_t ref_size(const void*) { return sizeof(ref::Instance); }
void* ref_construct(void* memory, const void* p) { return ref::construct(memory, static_cast<const RefParams*>(p)); }
void ref_destruct(void* instance) { ref::destruct(as_ref(instance)); }
uint32_t ref_output_count(void* instance) { return instance == nullptr ? 0 : as_ref(instance)->count; }

// The setters both editions publish, over the engine of their instance.
template <typename Instance>
struct EngineSlots {
  // Common path of the setters below: reject a null instance, then hand the engine to f inside the
  // guard. The template is needed because engine sits at a different place in each instance type.
  template <typename F>
  static vimo_ReturnCode_t with(void* instance, F&& f) {
    if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
    return vimo::guarded([&] { return f(static_cast<Instance*>(instance)->engine); });
  }
  static vimo_ReturnCode_t set_gain(void* i, float g) {
    return with(i, [&](auto& e) { return e.set_gain(g); });
  }
  static vimo_ReturnCode_t set_position(void* i, float x, float y, float z) {
    return with(i, [&](auto& e) { return e.set_position(x, y, z); });
  }
  static vimo_ReturnCode_t set_spread(void* i, float x, float y, float z) {
    return with(i, [&](auto& e) { return e.set_spread(x, y, z); });
  }
  static vimo_ReturnCode_t set_snap(void* i, int32_t flag) {
    return with(i, [&](auto& e) { return e.set_snap_to_speaker(flag != 0); });
  }
  static vimo_ReturnCode_t set_group_trim(void* i, int32_t zone, float value) {
    return with(i, [&](auto& e) { return e.set_zone_value(zone, value); });
  }
  static vimo_ReturnCode_t set_normalisation(void* i, int32_t flag) {
    return with(i, [&](auto& e) { return e.set_normalise(flag != 0); });
  }
  // Works for either table type since both name these slots alike; slots that only one of them has
  // are set in its getter.
  template <typename Table>
  static void fill(Table& t) {
    t.set_gain = &set_gain;
    t.set_position = &set_position;
    t.set_spread = &set_spread;
    t.set_snap_to_speaker = &set_snap;
    t.set_group_trim = &set_group_trim;
    t.set_neighbour_normalisation = &set_normalisation;
  }
};

// The reference engine has no spherical conversion: say so instead of
// accepting positions it would ignore.
vimo_ReturnCode_t ref_set_position_spherical(void* i, float, float, float) {
  return i == nullptr ? VIMO_RC_INVALID_INSTANCE : VIMO_RC_NOT_IMPLEMENTED;
}
// The output must hold output_count floats, as no length is passed. It reads the engine directly
// and leaves the ramp arrays alone, so calling it between blocks does not disturb process.
vimo_ReturnCode_t ref_get_gains(void* i, float* out) {
  if (i == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return as_ref(i)->engine.get_gains(out, as_ref(i)->count); });
}
vimo_ReturnCode_t ref_process(void* i, uint64_t n, const float* input, float** outputs) {
  if (i == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return ref::process(*as_ref(i), n, input, outputs);
}

using V3Params = vimo_lyrpan_v3_RoomCentricPanner_Parameters_t;

uint32_t v3_size(const void*) { return sizeof(v3::Instance); }
void* v3_construct(void* memory, const void* p) { return v3::construct(memory, static_cast<const V3Params*>(p)); }
void v3_destruct(void* instance) { v3::destruct(as_v3(instance)); }

vimo_ReturnCode_t v3_get_channel_gains(void* i, float* values, uint32_t length) {
  if (i == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return v3::get_channel_gains(*as_v3(i), values, length);
}

// Masks cross the C interface signed; the cast keeps the bit pattern, so a negative mask simply
// has bit 31 set.
vimo_ReturnCode_t api_layout_from_mask(int32_t mask, vimo_lyrpan_v3_SpeakerList_t* out,
                                       const vimo_memory_Manager_* manager) {
  return v3::layout_from_mask(static_cast<uint32_t>(mask), out, manager);
}

vimo_ReturnCode_t api_effective_mask(int32_t mask, int32_t* out) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  if (!layout::is_pair_complete(static_cast<uint32_t>(mask)))
    return VIMO_FAIL(VIMO_RC_ERROR, "a layout with an incomplete channel pair");
  *out = static_cast<int32_t>(v3::effective_mask(static_cast<uint32_t>(mask)));
  return VIMO_RC_OK;
}

}  // namespace
}  // namespace vimo::lyrpan

vimo_lyrpan_ref_v3_api_RoomCentricPanner_t* vimo_lyrpan_ref_v3_api_RoomCentricPanner_get(void) {
  using namespace vimo::lyrpan;
  // A function-local static is initialised once, even with concurrent first calls, and every
  // caller gets the address of the same table.
  static vimo_lyrpan_ref_v3_api_RoomCentricPanner_t table = [] {
    vimo_lyrpan_ref_v3_api_RoomCentricPanner_t t{};
    t.header = vimo::api::make_header(3, 0, 0, 1, "vimo_lyrpan_ref", "RoomCentricPanner", &ref_size, &ref_construct,
                                      &ref_destruct);
    EngineSlots<ref::Instance>::fill(t);
    t.output_count = &ref_output_count;
    t.set_position_spherical = &ref_set_position_spherical;
    // This slot stays empty, so a caller has to test it for null before using it.
    t.set_option_b = nullptr;
    t.get_gains = &ref_get_gains;
    t.process = &ref_process;
    return t;
  }();
  return &table;
}

vimo_lyrpan_v3_api_RoomCentricPanner_t* vimo_lyrpan_v3_api_RoomCentricPanner_get(void) {
  using namespace vimo::lyrpan;
  static vimo_lyrpan_v3_api_RoomCentricPanner_t table = [] {
    vimo_lyrpan_v3_api_RoomCentricPanner_t t{};
    t.header =
        vimo::api::make_header(3, 0, 0, 0, "vimo_lyrpan", "RoomCentricPanner", &v3_size, &v3_construct, &v3_destruct);
    EngineSlots<v3::Instance>::fill(t);
    t.get_channel_gains = &v3_get_channel_gains;
    return t;
  }();
  return &table;
}

vimo_lyrpan_v3_api_SpeakerLayout_t* vimo_lyrpan_v3_api_SpeakerLayout_get(void) {
  using namespace vimo::lyrpan;
  static vimo_lyrpan_v3_api_SpeakerLayout_t table = [] {
    vimo_lyrpan_v3_api_SpeakerLayout_t t{};
    // The null size, construct and destruct slots mark a table without instances; its functions
    // are called directly.
    t.header = vimo::api::make_header(3, 0, 0, 0, "vimo_lyrpan", "SpeakerLayout", nullptr, nullptr, nullptr);
    t.layout_from_mask = &api_layout_from_mask;
    t.effective_mask = &api_effective_mask;
    return t;
  }();
  return &table;
}
