/*
 * Renders positioned sound sources and LFE channels to two ears, chunk by chunk, in one block of
 * caller memory. Renderer checks and copies the settings, splits blocks into chunks and applies
 * the main gain. Engine feeds direct paths, wall reflections and an optional late reverb into
 * shared per-component ear buses, then filters those buses and adds them to the ears. Memory is
 * counted first and then taken from an arena in the same order, so a change to either walk has to
 * be made in the other too. Dynamic settings are validated as a whole before they replace the
 * current ones.
 */
#include "comp/headphones/renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "comp/headphones/fp_mode.h"
#include "core/std/debug_check.h"

namespace vimo::headphones::v2 {

// Converts decibels to a linear factor: 0 dB gives 1, 12 dB about 3.98. The lowest setting the
// validators accept, -144 dB, gives exactly 0 and not a tiny remainder, so it works as a mute. The
// negated comparison sends NaN to 0 as well.
float lin(float db) {
  if (!(db > -144.0f)) return 0.0f;
  return std::pow(10.0f, 0.05f * db);
}

namespace {

// Both ends are included. A NaN fails both comparisons and is therefore out of range, which is why
// the validators use this helper for float settings.
bool in_range(float v, float lo, float hi) { return v >= lo && v <= hi; }

bool sample_rate_valid(uint32_t rate) {
  switch (rate) {
    case 32000:
    case 44100:
    case 48000:
    case 88200:
    case 96000:
    case 176400:
    case 192000:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns the code of the first check that fails, so the order decides which error a caller with
// several bad fields sees. Sizing and construction rely on it: Renderer::instance_size gives 0
// unless this returns VIMO_RC_OK, and later loops index tables and arrays with the values checked
// here. The scratch size and the source ITD mode are not covered here; instance_size and the
// construct functions check those.
vimo_ReturnCode_t validate_static(const vimo_headphones_v2_parameter_Static_t* s) {
  if (s == nullptr) return VIMO_RC_NULLPTR;
  if (!sample_rate_valid(s->sample_rate)) return VIMO_HEADPHONES_V2_RC_SAMPLE_RATE_INVALID;
  // Rendering runs in whole chunks with no remainder handling, so a block must be a nonzero
  // multiple of 32: 512 passes, 48 does not.
  if (s->block_size == 0 || s->block_size % 32 != 0) return VIMO_HEADPHONES_V2_RC_BLOCK_SIZE_INVALID;
  if (s->source_count == 0) return VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_COUNT_INVALID;
  if (s->sources == nullptr) return VIMO_RC_NULLPTR;
  for (uint64_t i = 0; i < s->source_count; ++i) {
    const auto& src = s->sources[i];
    // Each source carries its direction twice, as floats and as whole degrees, and both are
    // checked. The geometry in source_position uses the whole degrees.
    if (!in_range(src.azimuth, -180.0f, 180.0f)) return VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_AZIMUTH_INVALID;
    if (!in_range(src.elevation, -90.0f, 90.0f)) return VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_ELEVATION_INVALID;
    if (src.azimuth_deg < -180 || src.azimuth_deg > 180) return VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_AZIMUTH_INVALID;
    if (src.elevation_deg < -90 || src.elevation_deg > 90) return VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_ELEVATION_INVALID;
  }
  const auto& p = s->personalization_info;
  if (!in_range(p.interaural_time_delay_scale, 0.5f, 5.0f)) {
    return VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_INTERAURAL_TIME_DELAY_SCALE_INVALID;
  }
  if (p.pca_bank == nullptr) return VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_PCA_BANK_INVALID;
  // Engine::construct looks up a filter of exactly this order for each component and ear, so an
  // order the bank lacks is turned away before memory is counted.
  if (p.pca_bank->nr_filter_orders == 0 || !has_filter_order(*p.pca_bank, p.filter_order)) {
    return VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_FILTER_ORDER_INVALID;
  }
  // The direct and the implicit sources may use different numbers of components. Each needs at
  // least one and no more than the bank holds; layout_of sizes the buses for the larger.
  if (p.explicit_source_nr_components < 1 || p.explicit_source_nr_components > p.pca_bank->nr_components) {
    return VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_EXPLICIT_SOURCE_NR_COMPONENTS_INVALID;
  }
  if (p.implicit_source_nr_components < 1 || p.implicit_source_nr_components > p.pca_bank->nr_components) {
    return VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_IMPLICIT_SOURCE_NR_COMPONENTS_INVALID;
  }
  for (float w : s->wall_distances) {
    if (!in_range(w, 1.0f, 10.0f)) return VIMO_HEADPHONES_V2_RC_WALL_DISTANCE_INVALID;
  }
  if (!in_range(s->early_reflections_delay_factor, 1.0f, 4.0f)) {
    return VIMO_HEADPHONES_V2_RC_EARLY_REFLECTIONS_DELAY_FACTOR_INVALID;
  }
  // The value is one less than the number of bounces: 0 renders single reflections, 1 adds the
  // double ones.
  if (s->early_reflections_order != 0 && s->early_reflections_order != 1) {
    return VIMO_HEADPHONES_V2_RC_EARLY_REFLECTIONS_ORDER_INVALID;
  }
  // Type 0 builds the late reverb and type 1 leaves it out, as layout_of decides.
  if (s->late_reverb_type < 0 || s->late_reverb_type >= 2) return VIMO_HEADPHONES_V2_RC_LATE_REVERB_TYPE_INVALID;
  if (!in_range(s->late_reverb_pre_delay, 0.0f, 0.15f)) return VIMO_HEADPHONES_V2_RC_LATE_REVERB_PRE_DELAY_INVALID;
  if (!in_range(s->late_reverb_damping_frequency, 500.0f, 20000.0f)) {
    return VIMO_HEADPHONES_V2_RC_LATE_REVERB_DAMPING_FREQUENCY_INVALID;
  }
  if (!in_range(s->late_reverb_modulation_strength, 0.0f, 1.0f)) {
    return VIMO_HEADPHONES_V2_RC_LATE_REVERB_MODULATION_STRENGTH_INVALID;
  }
  if (!in_range(s->late_reverb_modulation_frequency, 0.1f, 5.0f)) {
    return VIMO_HEADPHONES_V2_RC_LATE_REVERB_MODULATION_FREQUENCY_INVALID;
  }
  if (!in_range(s->room_wall_material_high_pass_frequency, 30.0f, 5000.0f)) {
    return VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_HIGH_PASS_FREQUENCY_INVALID;
  }
  if (!in_range(s->room_wall_material_low_pass_frequency, 100.0f, 20000.0f)) {
    return VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_LOW_PASS_FREQUENCY_INVALID;
  }
  // The two ranges overlap, so each frequency can be valid alone and the pair still wrong: 1000 Hz
  // for both is refused, since the low-pass must lie strictly above the high-pass.
  if (!(s->room_wall_material_low_pass_frequency > s->room_wall_material_high_pass_frequency)) {
    return VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_FREQUENCY_INVALID;
  }
  // The frequency is checked only while the high-pass is on, so a caller that leaves it off may
  // leave the field unset.
  if (s->late_reverb_high_pass_enabled != 0 && !in_range(s->late_reverb_high_pass_frequency, 30.0f, 500.0f)) {
    return VIMO_HEADPHONES_V2_RC_LATE_REVERB_HIGH_PASS_FREQUENCY_INVALID;
  }
  // The reverb sizes index fixed tables and the scratch area.
  if (s->late_reverb_line_set < 0 || s->late_reverb_line_set > 2) {
    std::printf("Error: late_reverb_line_set: %d\n", s->late_reverb_line_set);
    return VIMO_FAIL(VIMO_RC_ERROR, "a late reverb line set outside 0 to 2");
  }
  // The setting is an exponent: 3 stands for 1 << 3 = 8 outputs, which is as many output pointers
  // as Engine::process_in sets up.
  if (s->late_reverb_output_count < 0 || s->late_reverb_output_count > 3) {
    std::printf("Error: late_reverb_output_count: %d\n", s->late_reverb_output_count);
    return VIMO_FAIL(VIMO_RC_ERROR, "a late reverb output count outside 0 to 3");
  }
  if (s->late_reverb_all_pass_count < 0 || s->late_reverb_all_pass_count > 4) {
    std::printf("Error: late_reverb_all_pass_count: %d\n", s->late_reverb_all_pass_count);
    return VIMO_FAIL(VIMO_RC_ERROR, "a late reverb all-pass count outside 0 to 4");
  }
  return VIMO_RC_OK;
}

// Checks without changing anything, so set_dynamic_parameters can refuse a bad set and keep the
// one in use. The source count comes from the static settings and is not part of the dynamic ones.
vimo_ReturnCode_t validate_dynamic(const vimo_headphones_v2_parameter_Dynamic_t& d, uint64_t source_count) {
  const auto& g = d.gains;
  if (!in_range(g.main_dB, -144.0f, 12.0f)) return VIMO_HEADPHONES_V2_RC_GAIN_MAIN_INVALID;
  if (!in_range(g.explicit_sources_dB, -144.0f, 12.0f)) return VIMO_HEADPHONES_V2_RC_GAIN_EXPLICIT_SORUCES_INVALID;
  if (!in_range(g.early_reflections_dB, -144.0f, 12.0f)) return VIMO_HEADPHONES_V2_RC_GAIN_EARLY_REFLECTIONS_INVALID;
  if (!in_range(g.late_reverb_dB, -144.0f, 12.0f)) return VIMO_HEADPHONES_V2_RC_GAIN_LATE_REVERB_INVALID;
  if (!in_range(g.lfe_sources_dB, -144.0f, 12.0f)) return VIMO_HEADPHONES_V2_RC_GAIN_LFE_SOURCES_INVALID;
  // Per-source sends are all or nothing. A count of 0 means no sends and the pointer is not looked
  // at; otherwise there must be exactly one per source, because Engine::set_dynamic writes them
  // into an array of that length.
  if (g.source_late_reverb_dB_count != 0) {
    if (g.source_late_reverb_dB_count != source_count || g.source_late_reverb_dB == nullptr) {
      return VIMO_HEADPHONES_V2_RC_GAIN_SOURCE_LATE_REVERB_INVALID;
    }
    for (uint64_t i = 0; i < source_count; ++i) {
      if (!in_range(g.source_late_reverb_dB[i], -144.0f, 12.0f)) {
        return VIMO_HEADPHONES_V2_RC_GAIN_SOURCE_LATE_REVERB_INVALID;
      }
    }
  }
  if (!in_range(d.late_reverb_damping, 0.0f, 1.0f)) return VIMO_HEADPHONES_V2_RC_LATE_REVERB_DAMPING_INVALID;
  if (!in_range(d.late_reverb_rt60, 0.0f, 2.0f)) return VIMO_HEADPHONES_V2_RC_LATE_REVERB_RT60_INVALID;
  const auto& h = d.head_shadowing;
  if (!in_range(h.interaural_strength, 0.0f, 1.0f)) {
    return VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_INTERAURAL_STRENGHT_INVALID;
  }
  if (!in_range(h.head_shadowing_strength, 0.0f, 1.0f)) {
    return VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_HEAD_SHADOWING_STRENGHT_INVALID;
  }
  if (!in_range(h.angle, 0.0f, 90.0f)) return VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_ANGLE_INVALID;
  if (!in_range(h.distance, 0.1f, 2.0f)) return VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_DISTANCE_INVALID;
  if (!in_range(d.early_reflections_diffusion_rt60, 0.0f, 2.0f)) {
    return VIMO_HEADPHONES_V2_RC_EARLY_REFLECTIONS_DIFFUSION_RT60_INVALID;
  }
  return VIMO_RC_OK;
}

// Sizing and construction both take positions from here, in fixed point, so they reach the same
// verdict on which sources lie inside the room.
fixed::Vector source_position(const vimo_headphones_v2_parameter_Source_t& source) {
  return fixed::to_cartesian(source.azimuth_deg * fixed::kOne, source.elevation_deg * fixed::kOne,
                             fixed::from_float(source.distance));
}

// Builds a temporary room from the same settings as the renderer's own. The result sizes the
// per-inside-source arrays that build_chains fills with its own contains test, so the two tests
// must agree or the index there would run past the arrays.
uint32_t count_sources_in_room(const vimo_headphones_v2_parameter_Static_t& s) {
  RoomBox room;
  room.build(s.wall_distances, s.sample_rate, s.room_wall_material_high_pass_frequency,
             s.room_wall_material_low_pass_frequency);
  uint32_t n = 0;
  for (uint64_t i = 0; i < s.source_count; ++i) n += room.contains(source_position(s.sources[i])) ? 1 : 0;
  return n;
}

// Places output i of n around the listener: one output on the negative y axis, two on the x axis,
// four on the corners of a square, eight on the corners of a cube. The bits of i pick the signs.
// For n = 8, i = 5 gives x = +1, y = +1, z = +1. Bit 1 has the opposite sense for four and eight:
// i = 2 gives y = +1 for four but y = -1 for eight. The vectors are not normalized.
fixed::Direction reverb_output_direction(uint32_t n, uint32_t i) {
  int32_t x = 0, y = 0, z = 0;
  const int32_t one = fixed::kOne;
  if (n == 1) {
    y = -one;
  } else if (n == 2) {
    x = i % 2 == 0 ? -one : one;
  } else if (n == 4) {
    x = i % 2 == 0 ? -one : one;
    y = (i & 2) != 0 ? one : -one;
  } else {
    x = i % 2 == 0 ? -one : one;
    y = (i & 2) != 0 ? -one : one;
    z = (i & 4) != 0 ? one : -one;
  }
  return fixed::to_spherical(x, y, z);
}

// ---- Engine ----

namespace {

// Array sizes and switches derived from the static settings. Counting, construction and chain
// building each derive it anew through layout_of, so they work from the same numbers.
struct Layout {
  uint32_t sources;
  uint32_t inside;
  bool reflections;
  bool second_order;
  uint32_t chains_per_inside;
  bool reverb;
  uint32_t outputs;
  uint32_t components;
};

Layout layout_of(const vimo_headphones_v2_parameter_Static_t& s) {
  Layout l{};
  l.sources = uint32_t(s.source_count);
  // Counted even when reflections are off. A nonzero inside count therefore does not mean the
  // reflection arrays exist, and loops over it need their own test.
  l.inside = count_sources_in_room(s);
  l.reflections = s.early_reflections_enabled != 0;
  l.second_order = l.reflections && s.early_reflections_order == 1;
  // Six walls give 6 single reflections; second order adds the 18 entries of kSecondWalls, making
  // 24. Two sources inside the room then need 48 chains.
  l.chains_per_inside = l.reflections ? (l.second_order ? 24 : 6) : 0;
  l.reverb = s.late_reverb_type == 0;
  l.outputs = l.reverb ? 1u << s.late_reverb_output_count : 0;
  const auto& p = s.personalization_info;
  l.components = p.explicit_source_nr_components > p.implicit_source_nr_components ? p.explicit_source_nr_components
                                                                                   : p.implicit_source_nr_components;
  return l;
}

LateReverbConfig reverb_config(const vimo_headphones_v2_parameter_Static_t& s) {
  return {s.late_reverb_pre_delay,
          s.late_reverb_damping_frequency,
          s.late_reverb_modulation_enabled,
          s.late_reverb_modulation_strength,
          s.late_reverb_modulation_frequency,
          s.late_reverb_high_pass_enabled,
          s.late_reverb_high_pass_frequency,
          s.sample_rate,
          s.late_reverb_line_set,
          s.late_reverb_output_count,
          s.late_reverb_all_pass_count};
}

// Starts from the largest finite float, so the first ordinary distance replaces it.
float smallest_source_distance(const vimo_headphones_v2_parameter_Static_t& s) {
  float m = 3.4028235e38f;
  for (uint64_t i = 0; i < s.source_count; ++i) m = s.sources[i].distance < m ? s.sources[i].distance : m;
  return m;
}

// Travel time from the nearest source in whole samples, with sound at 340 m/s. The fraction is cut
// off: 1 m at 48000 Hz is 141.18 and gives 141. Every source gets the same reference.
float reference_delay(const vimo_headphones_v2_parameter_Static_t& s) {
  return float(uint32_t(int64_t(float(s.sample_rate) * smallest_source_distance(s) / 340.0f)));
}

// The result holds pointers to the input line and to the personalization settings inside s, so
// both must outlive whatever keeps it. During construction s is the renderer's own copy, not the
// caller's struct.
SourceParameters source_parameters(const vimo_headphones_v2_parameter_Static_t& s, uint32_t i, float reference,
                                   ChunkDelay* input) {
  const auto& src = s.sources[i];
  return {src.azimuth_deg * fixed::kOne,
          src.elevation_deg * fixed::kOne,
          fixed::from_float(src.distance),
          s.sample_rate,
          s.early_reflections_delay_factor,
          input,
          reference,
          &s.personalization_info,
          s.personalization_info.interaural_time_delay_scale,
          0,
          s.source_itd_mode};
}

// Second walls of each first wall: the 18 distinct second-order images.
constexpr int kSecondWalls[6][5] = {{1, 2, 3, 4, 5},   {0, 2, 3, 4, 5},     {3, 4, 5, -1, -1},
                                    {2, 4, 5, -1, -1}, {5, -1, -1, -1, -1}, {4, -1, -1, -1, -1}};

// Direction and distance are those of the image position q as seen from the origin, not of the
// source itself. For a second-order image, wall is the second wall hit.
ReflectionParameters reflection(const SourceParameters* source, ChunkDelay* input, int wall, const RoomBox& room,
                                const fixed::Vector& q, const vimo_headphones_v2_parameter_Static_t& s, int order) {
  const fixed::Direction d = fixed::to_spherical(q.x, q.y, q.z);
  return {source,      input, wall, &room, d.azimuth, d.elevation, d.distance, s.early_reflections_diffusion_enabled,
          0.70710677f, order};
}

// Repeats the walk of build_chains with sizes only: the same source order, and for each source the
// input line, the direct chain, the reflections and then their delay lines.
void count_chains(memory::SizeCounter& counter, const vimo_headphones_v2_parameter_Static_t& s, const Layout& l) {
  RoomBox room;
  room.build(s.wall_distances, s.sample_rate, s.room_wall_material_high_pass_frequency,
             s.room_wall_material_low_pass_frequency);
  const float reference = reference_delay(s);
  // Stands in for the delay lines that do not exist yet; the parameter structs need an address,
  // while counting uses only lengths.
  ChunkDelay unused;
  for (uint32_t i = 0; i < l.sources; ++i) {
    const SourceParameters p = source_parameters(s, i, reference, &unused);
    ChunkDelay::count_size(counter, ExplicitChain::delay_needed(p));
    ExplicitChain::count_size(counter, p);
    const fixed::Vector pos = source_position(s.sources[i]);
    if (!l.reflections || !room.contains(pos)) continue;
    uint32_t first = 0, second = 0;
    for (int j = 0; j < 6; ++j) {
      const fixed::Vector q = room.mirror(pos, j);
      const ReflectionParameters r = reflection(&p, &unused, j, room, q, s, 1);
      ReflectionChain::count_size(counter, r);
      // All first-order images of a source read one shared line, so it has to be as long as the
      // neediest of them. The second-order images share another line in the same way.
      first = std::max(first, ReflectionChain::delay_needed(r));
      if (!l.second_order) continue;
      // Visits all 30 ordered pairs of different walls, while build_chains builds only the 18
      // listed in kSecondWalls. Those are a subset, so this part of the count is an upper bound.
      for (int k = 0; k < 6; ++k) {
        if (k == j) continue;
        const ReflectionParameters r2 = reflection(&p, &unused, k, room, room.mirror(q, k), s, 2);
        ReflectionChain::count_size(counter, r2);
        second = std::max(second, ReflectionChain::delay_needed(r2));
      }
    }
    ChunkDelay::count_size(counter, first);
    if (l.second_order) ChunkDelay::count_size(counter, second);
  }
  for (uint32_t o = 0; o < l.outputs; ++o) {
    const fixed::Direction d = reverb_output_direction(l.outputs, o);
    ReverbOutput::count_size(counter, {d.azimuth, d.elevation, d.distance, s.sample_rate, &s.personalization_info});
  }
}

}  // namespace

// Sizes and alignments are added in the order in which construct takes them from the arena.
// Padding depends on that order, so an array added or moved there needs the same change here.
void Engine::count_size(memory::SizeCounter& counter, const vimo_headphones_v2_parameter_Static_t& s) {
  const Layout l = layout_of(s);
  counter.add(8, uint64_t(l.sources) * sizeof(ExplicitChain));
  counter.add(4, uint64_t(l.sources) * sizeof(int32_t));
  counter.add(8, uint64_t(l.inside) * l.chains_per_inside * sizeof(ReflectionChain));
  if (l.reverb) {
    counter.add(8, sizeof(LateReverb));
    LateReverb::count_size(counter, reverb_config(s));
    counter.add(8, uint64_t(l.outputs) * sizeof(ReverbOutput));
    counter.add(4, uint64_t(l.sources) * sizeof(float));
  }
  counter.add(8, uint64_t(l.sources) * sizeof(ChunkDelay));
  if (l.reflections) {
    counter.add(8, uint64_t(l.inside) * sizeof(ChunkDelay));
    counter.add(8, uint64_t(l.inside) * sizeof(WallFilter));
    if (l.second_order) {
      counter.add(8, uint64_t(l.inside) * sizeof(ChunkDelay));
      counter.add(8, uint64_t(l.inside) * sizeof(WallFilter));
    }
  }
  count_chains(counter, s, l);
  for (int ear = 0; ear < 2; ++ear) {
    counter.add(8, uint64_t(l.components) * sizeof(ComponentFilter));
    for (uint32_t c = 0; c < l.components; ++c)
      ComponentFilter::count_size(counter, s.personalization_info.filter_order);
  }
}

namespace {

// Takes an array from the arena and value-initializes its elements. A count of 0 gives null and is
// no failure. When the arena runs out, ok turns false and stays so, which lets a caller carve
// several arrays and test once, provided it tests before using any of them.
template <typename T>
T* carve(memory::Arena& arena, uint64_t count, bool& ok) {
  if (count == 0) return nullptr;
  void* p = arena.allocate(alignof(T) < 8 ? 8 : alignof(T), count * sizeof(T));
  if (p == nullptr) {
    ok = false;
    return nullptr;
  }
  return new (p) T[count]();
}

}  // namespace

// Builds the whole signal graph and returns false at the first thing that cannot be built. It
// keeps the address of s, so the settings must stay in place as long as the engine does.
bool Engine::construct(memory::Arena& arena, const vimo_headphones_v2_parameter_Static_t& s, const RoomBox& room) {
  parameters = &s;
  dynamic = {};
  const Layout l = layout_of(s);
  if (s.source_itd_mode != 0 && s.source_itd_mode != 1) return false;
  scratch = nullptr;
  void* reverb_scratch = nullptr;
  // Caller scratch is optional. If given, it is split in two, with the engine's part first and the
  // reverb's behind it, and it must stay valid while blocks are processed. Without it, process
  // works on the stack.
  if (s.scratch != nullptr) {
    if (s.scratch_size < kScratchBytes) return false;
    scratch = static_cast<uint8_t*>(s.scratch);
    reverb_scratch = scratch + kEngineScratchBytes;
  }
  bool ok = true;
  explicit_chains = carve<ExplicitChain>(arena, l.sources, ok);
  inside_index = static_cast<int32_t*>(arena.allocate(4, uint64_t(l.sources) * 4));
  if (inside_index == nullptr) ok = false;
  inside_count = l.inside;
  reflection_count = l.inside * l.chains_per_inside;
  reflection_chains = carve<ReflectionChain>(arena, reflection_count, ok);
  late_reverb = nullptr;
  reverb_output_count = l.outputs;
  reverb_outputs = nullptr;
  send_gains = nullptr;
  if (l.reverb) {
    late_reverb = carve<LateReverb>(arena, 1, ok);
    // ok also covers the carves above, and it is tested first because late_reverb is null when its
    // own carve failed.
    if (!ok || !late_reverb->init(arena, reverb_config(s), reverb_scratch, kLateReverbScratchBytes)) return false;
    reverb_outputs = carve<ReverbOutput>(arena, l.outputs, ok);
    send_gains = static_cast<float*>(arena.allocate(4, uint64_t(l.sources) * 4));
    if (send_gains == nullptr) ok = false;
  }
  input_delays = carve<ChunkDelay>(arena, l.sources, ok);
  first_order_delays = second_order_delays = nullptr;
  first_order_filters = second_order_filters = nullptr;
  if (l.reflections) {
    first_order_delays = carve<ChunkDelay>(arena, l.inside, ok);
    first_order_filters = carve<WallFilter>(arena, l.inside, ok);
    if (l.second_order) {
      second_order_delays = carve<ChunkDelay>(arena, l.inside, ok);
      second_order_filters = carve<WallFilter>(arena, l.inside, ok);
    }
  }
  // build_chains writes into the arrays carved above, so a failed carve has to stop here.
  if (!ok || !build_chains(arena, room)) return false;
  // In the order the size count takes them: each ear's array, then its
  // filters' sections. Every filter has the bank order, so the vector lanes
  // of the component filtering all run the same sections.
  components = l.components;
  const auto& p = s.personalization_info;
  for (int ear = 0; ear < 2; ++ear) {
    ComponentFilter* filters = carve<ComponentFilter>(arena, components, ok);
    if (!ok) return false;
    (ear == 0 ? left_filters : right_filters) = filters;
    for (uint32_t c = 0; c < components; ++c) {
      // The stored filter must have exactly the requested order, since the lanes are filtered
      // together, and coefficients unless that order is 0.
      const auto* f = find_filter(*p.pca_bank, c, ear, p.filter_order, s.sample_rate);
      if (f == nullptr || f->order != p.filter_order || (f->order != 0 && f->coefficients == nullptr) ||
          !filters[c].build(arena, f->order, f->warping, f->coefficients)) {
        return false;
      }
    }
  }
  // The filter arrays exist only with reflections on, while inside_count can be nonzero without
  // them.
  for (uint32_t i = 0; i < inside_count && l.reflections; ++i) {
    first_order_filters[i].init(room);
    if (l.second_order) second_order_filters[i].init(room);
  }
  return true;
}

// Fills the arrays carved by construct, in the order count_chains assumed. Reflection chains lie
// one after another across sources. With second order, the first inside source has wall 0 at index
// 0 followed by its second walls at 1 to 5, wall 1 at 6 with 7 to 11, and wall 5 at 22 with 23.
bool Engine::build_chains(memory::Arena& arena, const RoomBox& room) {
  const auto& s = *parameters;
  const Layout l = layout_of(s);
  const float reference = reference_delay(s);
  smallest_distance = smallest_source_distance(s);
  uint32_t inside = 0;
  uint32_t next_chain = 0;
  for (uint32_t i = 0; i < l.sources; ++i) {
    const SourceParameters p = source_parameters(s, i, reference, &input_delays[i]);
    if (!input_delays[i].init(arena, ExplicitChain::delay_needed(p))) return false;
    ExplicitChain& chain = explicit_chains[i];
    if (!chain.build(arena, p)) return false;
    // -1 marks a source without reflections; process_in tests for it. Arrays taken straight from
    // the arena hold no defined values, so it is written for every source.
    inside_index[i] = -1;
    const fixed::Vector pos = source_position(s.sources[i]);
    if (!l.reflections || !room.contains(pos)) continue;
    // Set before the reflections are built, because they are handed this chain's source. They
    // point at chain.source and not at the local p, which ends with the loop pass.
    chain.source.inside_room = 1;
    inside_index[i] = int32_t(inside);
    ChunkDelay* first_line = &first_order_delays[inside];
    ChunkDelay* second_line = l.second_order ? &second_order_delays[inside] : nullptr;
    uint32_t first = 0, second = 0;
    for (int j = 0; j < 6; ++j) {
      const fixed::Vector q = room.mirror(pos, j);
      const ReflectionParameters r = reflection(&chain.source, first_line, j, room, q, s, 1);
      first = std::max(first, ReflectionChain::delay_needed(r));
      if (!reflection_chains[next_chain++].build(arena, r)) return false;
      if (!l.second_order) continue;
      for (int k : kSecondWalls[j]) {
        if (k < 0) break;
        const ReflectionParameters r2 = reflection(&chain.source, second_line, k, room, room.mirror(q, k), s, 2);
        second = std::max(second, ReflectionChain::delay_needed(r2));
        if (!reflection_chains[next_chain++].build(arena, r2)) return false;
      }
    }
    // The lines get their memory only now, when the longest delay among the images is known. The
    // chains above were given just the address.
    if (!first_line->init(arena, first)) return false;
    if (second_line != nullptr && !second_line->init(arena, second)) return false;
    ++inside;
  }
  for (uint32_t o = 0; o < l.outputs; ++o) {
    const fixed::Direction d = reverb_output_direction(l.outputs, o);
    if (!reverb_outputs[o].build(arena, {d.azimuth, d.elevation, d.distance, s.sample_rate, &s.personalization_info})) {
      return false;
    }
  }
  return true;
}

// Passes new settings on to the chains and the reverb. Send levels arrive in decibels and are
// converted once here, so processing needs no powers.
bool Engine::set_dynamic(const EngineDynamic& d) {
  dynamic = d;
  if (parameters->late_reverb_type != 0) {
    // Without a late reverb there is no send_gains array to write to, so the sends are dropped.
    dynamic.send_count = 0;
  } else {
    for (uint64_t i = 0; i < dynamic.send_count; ++i) send_gains[i] = lin(d.sends_db[i]);
  }
  for (uint64_t i = 0; i < parameters->source_count; ++i) explicit_chains[i].set_gain(d.explicit_gain);
  for (uint32_t i = 0; i < reflection_count; ++i) {
    reflection_chains[i].set_parameters(d.diffusion_rt60, d.early_reflections_gain);
  }
  if (late_reverb != nullptr)
    late_reverb->set_parameters(d.late_reverb_gain, d.late_reverb_damping, d.late_reverb_rt60);
  return true;
}

// Renders one chunk and adds it to left and right, which must already hold valid samples. It uses
// the caller's scratch if there is some and a stack buffer of the same size otherwise; either way
// nothing in it carries over to the next chunk.
bool Engine::process(const float* const* sources, float* left, float* right) {
  if (scratch != nullptr) return process_in(sources, left, right, scratch);
  alignas(16) uint8_t work[kScratchBytes];
  return process_in(sources, left, right, work);
}

bool Engine::process_in(const float* const* sources, float* left, float* right, uint8_t* work) {
  auto* floats = reinterpret_cast<float*>(work);
  const Buses buses{floats, components};
  // The chains of all sources share these buses, so they start each chunk silent.
  std::memset(floats, 0, size_t(2) * components * kChunk * sizeof(float));
  const auto& s = *parameters;
  const bool reflections = s.early_reflections_enabled != 0;
  alignas(16) float filtered[kChunk];
  for (uint64_t i = 0; i < s.source_count; ++i) {
    // Every delay line must receive this chunk before the reflection loop below runs, because the
    // reflection chains are given those lines as their input.
    input_delays[i].write(sources[i]);
    const int32_t inside = inside_index[i];
    if (reflections && inside >= 0) {
      first_order_filters[inside].process(sources[i], filtered);
      first_order_delays[inside].write(filtered);
      if (second_order_delays != nullptr) {
        // Filters the once-filtered chunk again in place, so the second-order line holds sound
        // that met two walls. It must come after the first-order line has been written, or that
        // line would get the second filtering too.
        second_order_filters[inside].process(filtered, filtered);
        second_order_delays[inside].write(filtered);
      }
    }
    if (!explicit_chains[i].run(sources[i], buses)) return false;
  }
  for (uint32_t i = 0; i < reflection_count; ++i) {
    if (!reflection_chains[i].run(buses)) return false;
  }
  if (late_reverb != nullptr) {
    float* input = floats + kMaxBuses * kChunk;
    float* outputs[8];
    // All eight pointers are set, though the reverb fills only the first reverb_output_count.
    // Those are overwritten, so only the input, which is summed into, needs clearing.
    for (uint32_t o = 0; o < 8; ++o) outputs[o] = input + (1 + o) * kChunk;
    std::memset(input, 0, kChunk * sizeof(float));
    for (uint64_t i = 0; i < s.source_count; ++i) {
      // Without sends each source enters the reverb at full level; with them each is scaled by its
      // own gain.
      if (dynamic.send_count != 0) {
        dsp::multiply_add(sources[i], send_gains[i], input, kChunk);
      } else {
        dsp::accumulate(sources[i], input, kChunk);
      }
    }
    if (!late_reverb->process(input, outputs)) return false;
    for (uint32_t o = 0; o < reverb_output_count; ++o) {
      if (!reverb_outputs[o].run(outputs[o], buses)) return false;
    }
  }
  // Both ears of every component run as lanes of the vector filter; the
  // results land back in the buses, then sum into the ears.
  ComponentFilter* filters[2 * kMaxBuses];
  const float* in[2 * kMaxBuses];
  float* out[2 * kMaxBuses];
  for (uint32_t j = 0; j < components; ++j) {
    filters[2 * j] = &left_filters[j];
    filters[2 * j + 1] = &right_filters[j];
    // Left and right alternate and each lane is filtered in place: component 2 uses lanes 4 and 5,
    // and 3 components make 6 lanes.
    in[2 * j] = out[2 * j] = buses.ear0(j);
    in[2 * j + 1] = out[2 * j + 1] = buses.ear1(j);
  }
  filter_components(filters, in, out, 2 * components);
  for (uint32_t j = 0; j < components; ++j) {
    dsp::accumulate(buses.ear0(j), left, kChunk);
    dsp::accumulate(buses.ear1(j), right, kChunk);
  }
  return true;
}

// Resets the signal state of the chains, delays, filters and reverb. Send gains and the stored
// dynamic settings are left alone, so none need to be set again.
void Engine::reset() {
  for (uint64_t i = 0; i < parameters->source_count; ++i) {
    explicit_chains[i].reset();
    input_delays[i].reset();
  }
  for (uint32_t i = 0; i < reflection_count; ++i) reflection_chains[i].reset();
  // The null test covers rooms with sources inside but reflections off, where these arrays were
  // never carved.
  for (uint32_t i = 0; i < inside_count && first_order_delays != nullptr; ++i) {
    first_order_delays[i].reset();
    first_order_filters[i].reset();
    if (second_order_delays != nullptr) {
      second_order_delays[i].reset();
      second_order_filters[i].reset();
    }
  }
  for (uint32_t o = 0; o < reverb_output_count; ++o) reverb_outputs[o].reset();
  if (late_reverb != nullptr) late_reverb->reset();
  for (uint32_t c = 0; c < components; ++c) {
    left_filters[c].reset();
    right_filters[c].reset();
  }
}

// ---- Renderer ----

namespace {

// Lists what Renderer::construct takes from the arena, in the same order, with the engine last.
void count_instance(memory::SizeCounter& counter, const vimo_headphones_v2_parameter_Static_t& s) {
  counter.add(8, sizeof(Renderer));
  counter.add(4, s.source_count * sizeof(vimo_headphones_v2_parameter_Source_t));
  counter.add(4, s.source_count * sizeof(float));
  counter.add(8, s.source_count * sizeof(float*));
  counter.add(8, uint64_t(s.lfe_source_count) * sizeof(float*));
  Engine::count_size(counter, s);
}

}  // namespace

// Bytes the caller must provide for construct. 0 means that the settings are invalid or that the
// total does not fit in 32 bits.
uint32_t Renderer::instance_size(const vimo_headphones_v2_parameter_Static_t* s) {
  if (validate_static(s) != VIMO_RC_OK || (s->source_itd_mode != 0 && s->source_itd_mode != 1)) return 0;
  memory::SizeCounter counter;
  count_instance(counter, *s);
  return counter.bytes > UINT32_MAX ? 0 : uint32_t(counter.bytes);
}

// Builds a renderer in memory of at least instance_size(s) bytes and returns null on any failure.
// The engine keeps the address of the parameters inside the object, so the finished instance must
// not be moved or copied to another place.
Renderer* Renderer::construct(void* memory, const vimo_headphones_v2_parameter_Static_t* s) {
  if (memory == nullptr) return nullptr;
  const uint32_t size = instance_size(s);
  if (size == 0) return nullptr;
  memory::Arena arena(memory, size);
  void* self = arena.allocate(8, sizeof(Renderer));
  if (self == nullptr) return nullptr;
  auto* r = new (self) Renderer();
  r->parameters = *s;
  auto* sources = static_cast<vimo_headphones_v2_parameter_Source_t*>(
      arena.allocate(4, s->source_count * sizeof(vimo_headphones_v2_parameter_Source_t)));
  auto* sends = static_cast<float*>(arena.allocate(4, s->source_count * sizeof(float)));
  r->source_chunks = static_cast<const float**>(arena.allocate(8, s->source_count * sizeof(float*)));
  r->lfe_chunks = nullptr;
  if (s->lfe_source_count != 0) {
    r->lfe_chunks = static_cast<const float**>(arena.allocate(8, uint64_t(s->lfe_source_count) * sizeof(float*)));
    if (r->lfe_chunks == nullptr) return nullptr;
  }
  if (sources == nullptr || sends == nullptr || r->source_chunks == nullptr) return nullptr;
  // The source list is copied and the pointer redirected before the engine is built, because the
  // engine reads sources through r->parameters from then on. The caller's array is not needed
  // after construct, unlike the bank and the scratch, for which only pointers are copied.
  std::memcpy(sources, s->sources, s->source_count * sizeof(*sources));
  r->parameters.sources = sources;
  r->room.build(s->wall_distances, s->sample_rate, s->room_wall_material_high_pass_frequency,
                s->room_wall_material_low_pass_frequency);
  if (s->scratch != nullptr && s->scratch_size < kScratchBytes) return nullptr;
  if (!r->engine.construct(arena, r->parameters, r->room)) return nullptr;
  // The normalizer is the inverse of the nearest source's distance: 2 m gives 0.5. Distances below
  // 0.1 m count as 0.1 m, which caps it at 10 and avoids a division by zero.
  r->lfe = {1.0f / std::fmax(0.1f, r->engine.smallest_distance), s->lfe_distance_normalization, 0.0f};
  r->dynamic = {};
  // The send count starts at 0, but the pointer to the renderer's own send array has to be in
  // place already: set_dynamic_parameters reads it from here as the target for later copies.
  r->dynamic.gains = {0.0f, 0.0f, -3.0f, -3.0f, 0.0f, 0, sends};
  r->dynamic.late_reverb_damping = 0.5f;
  r->dynamic.late_reverb_rt60 = 0.35f;
  r->dynamic.early_reflections_diffusion_rt60 = 0.25f;
  r->dynamic.head_shadowing = {0.0f, 0.0f, 45.0f, 1.0f};
  vimo_headphones_v2_parameter_Dynamic_t defaults = r->dynamic;
  (void)r->set_dynamic_parameters(&defaults);
  return r;
}

// Everything is validated before anything is stored, so a refused call leaves the current settings
// in force.
vimo_ReturnCode_t Renderer::set_dynamic_parameters(const vimo_headphones_v2_parameter_Dynamic_t* d) {
  if (d == nullptr) return VIMO_RC_NULLPTR;
  VIMO_RETURN_IF_ERROR(validate_dynamic(*d, parameters.source_count));
  float* sends = dynamic.gains.source_late_reverb_dB;
  const uint64_t count = d->gains.source_late_reverb_dB_count;
  // The caller may pass the renderer's own array back, in which case there is nothing to copy.
  // memmove also allows for a partial overlap.
  if (count != 0 && d->gains.source_late_reverb_dB != sends) {
    std::memmove(sends, d->gains.source_late_reverb_dB, count * sizeof(float));
  }
  dynamic = *d;
  // The assignment above brought in the caller's pointer. Putting the own one back keeps the
  // settings valid once the caller's array is gone.
  dynamic.gains.source_late_reverb_dB = sends;
  lfe.gain = lin(d->gains.lfe_sources_dB);
  // Gains are handed over as linear factors, except the sends, which stay in decibels until
  // Engine::set_dynamic converts them.
  const EngineDynamic e{lin(d->gains.explicit_sources_dB),
                        d->early_reflections_diffusion_rt60,
                        lin(d->gains.early_reflections_dB),
                        lin(d->gains.late_reverb_dB),
                        d->late_reverb_damping,
                        d->late_reverb_rt60,
                        count,
                        sends};
  if (!engine.set_dynamic(e)) return VIMO_FAIL(VIMO_RC_ERROR, "the renderer's dynamic settings could not be set");
  main_gain = lin(d->gains.main_dB);
  return VIMO_RC_OK;
}

// Checks all frames before touching any state or output, so a refused call writes nothing and does
// not advance the delays. The sources, the LFE frames (if any are configured) and the output must
// all have the configured block size and float samples.
vimo_ReturnCode_t Renderer::process(const vimo_headphones_v2_Frames_t* sources,
                                    const vimo_headphones_v2_Frames_t* lfe_in, vimo_Frames_void_t* output) {
  const uint32_t block = parameters.block_size;
  if (sources == nullptr) return VIMO_RC_NULLPTR;
  if (sources->frame_size != block) return VIMO_HEADPHONES_V2_RC_BLOCK_SIZE_INVALID;
  if (sources->channel_count != parameters.source_count) return VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_COUNT_INVALID;
  if (sources->channels == nullptr) return VIMO_RC_NULLPTR;
  for (uint32_t i = 0; i < sources->channel_count; ++i) {
    if (sources->channels[i] == nullptr) return VIMO_RC_NULLPTR;
  }
  const uint32_t lfe_count = parameters.lfe_source_count;
  if (lfe_count != 0) {
    if (lfe_in == nullptr) return VIMO_RC_NULLPTR;
    if (lfe_in->frame_size != block) return VIMO_HEADPHONES_V2_RC_BLOCK_SIZE_INVALID;
    if (lfe_in->channel_count != lfe_count) return VIMO_HEADPHONES_V2_RC_LFE_SOURCE_COUNT_INVALID;
    if (lfe_in->channels == nullptr) return VIMO_RC_NULLPTR;
    for (uint32_t i = 0; i < lfe_count; ++i) {
      if (lfe_in->channels[i] == nullptr) return VIMO_RC_NULLPTR;
    }
  }
  if (output == nullptr || output->channels[0] == nullptr || output->channels[1] == nullptr) return VIMO_RC_NULLPTR;
  if (output->frame_size != block) return VIMO_HEADPHONES_V2_RC_BLOCK_SIZE_INVALID;

  // Lives until the function returns, so it covers the whole render loop.
  const dsp::FlushScope flush(parameters.keep_floating_point_mode != 0);
  if (sources->sample_type != VIMO_AUDIO_SAMPLE_TYPE_FLOAT) return VIMO_HEADPHONES_V2_RC_SAMPLE_TYPE_INVALID;
  if (output->sample_type != VIMO_AUDIO_SAMPLE_TYPE_FLOAT ||
      (lfe_count != 0 && lfe_in->sample_type != VIMO_AUDIO_SAMPLE_TYPE_FLOAT)) {
    return VIMO_FAIL(VIMO_RC_ERROR, "output or LFE samples that are not float");
  }

  auto* out_left = static_cast<float*>(output->channels[0]);
  auto* out_right = static_cast<float*>(output->channels[1]);
  // With normalization on, LFE follows the level of the nearest source: at 0 dB and a distance of
  // 2 m the factor is 1 * 0.5.
  const float lfe_gain = lfe.normalize != 0 ? lfe.gain * lfe.distance_normalizer : lfe.gain;
  vimo_ReturnCode_t result = VIMO_RC_OK;
  alignas(16) float left[kChunk];
  alignas(16) float right[kChunk];
  // A block of 512 makes 16 passes of 32 samples. Source pointers are moved forward by the chunk
  // offset in each pass.
  for (uint32_t k = 0; k < block / kChunk; ++k) {
    const uint32_t offset = k * kChunk;
    for (uint32_t i = 0; i < sources->channel_count; ++i) source_chunks[i] = sources->channels[i] + offset;
    std::memset(left, 0, sizeof(left));
    for (uint32_t i = 0; i < lfe_count; ++i) dsp::multiply_add(lfe_in->channels[i] + offset, lfe_gain, left, kChunk);
    // LFE is mixed once and copied, so both ears get it equally and without the ear filters. This
    // has to come before the engine runs, which adds its own output on top; the main gain then
    // scales both together.
    copy_chunk(left, right);
    if (engine.process(source_chunks, left, right)) {
      dsp::scale(left, main_gain, kChunk);
      dsp::scale(right, main_gain, kChunk);
    } else {
      // A chunk the engine could not render is muted and the block reported.
      std::memset(left, 0, sizeof(left));
      std::memset(right, 0, sizeof(right));
      // The error is remembered while the remaining chunks are still rendered, so the output block
      // is always filled completely.
      result = VIMO_RC_ERROR;
    }
    copy_chunk(left, out_left + offset);
    copy_chunk(right, out_right + offset);
  }
  return result;
}

}  // namespace vimo::headphones::v2
