/*
 * Turns directions and distances into component weights, delays and gains, and mixes chunks of
 * sound into the component buses with them. A direction passes through grid_cell and grid_corners
 * to the four surrounding bank entries, which PcaWeights::compute and interpolate_itd blend. build
 * stores the results in the chain and registers stage functions with the chain as their context;
 * run then sends one StageFrame through those stages, and the last one adds to the buses.
 * count_size has to request the same memory that build later takes from the arena. Because the
 * stage entries hold the chain's address, a chain must stay where it was built.
 */
#include "comp/headphones/chains.h"

#include <cstdlib>
#include <cstring>

namespace vimo::headphones {

using fixed::kOne;

// Angles are degrees in Q23. The result names the two grid rows and two columns around the
// direction and the fractional position between them.
bool grid_cell(int32_t azimuth, int32_t elevation, uint32_t azimuths, uint32_t elevations, GridCell& out) {
  if (azimuths == 0 || elevations == 0) return false;
  constexpr int64_t k90 = int64_t{90} << 23;
  constexpr int64_t k180 = int64_t{180} << 23;
  int64_t a = azimuth, e = elevation;
  // An elevation past a pole is folded back and the azimuth turned by half a circle: elevation 100
  // at azimuth 30 becomes elevation 80 at azimuth -150.
  if (e < -k90 || e > k90) {
    e = e < -k90 ? -k180 - e : k180 - e;
    a = a < 0 ? a + k180 : a - k180;
  }
  // Rows run from -90 to 90 degrees inclusive, hence elevations - 1 steps. With 19 rows, elevation
  // 45 gives 135 * 18 / 180 = 13.5, so rows 13 and 14 and fe = 0.5.
  const int64_t pe = (e + k90) * int64_t(elevations - 1) / 180;
  int64_t e_lo = pe >> 23;
  // Rounding up makes e_hi equal e_lo when the direction lies exactly on a row.
  int64_t e_hi = (pe + kOne - 1) >> 23;
  const int64_t last = int64_t(elevations) - 1;
  e_lo = e_lo < 0 ? 0 : (e_lo > last ? last : e_lo);
  e_hi = e_hi < 0 ? 0 : (e_hi > last ? last : e_hi);
  out.fe = int32_t(pe - (pe >> 23) * kOne);
  int64_t pa;
  // When the step is a whole number of degrees and the column count is even, column 0 lies at
  // azimuth 0 and negative azimuths wrap to the top: with 36 columns, -10 gives -1 + 36 = 35.
  // Otherwise column 0 lies at -180, so with 25 columns azimuth 0 gives 12.5.
  if (360 % azimuths == 0 && azimuths % 2 == 0) {
    pa = a / int64_t(360 / azimuths);
    if (a < 0) pa += int64_t(azimuths) << 23;
  } else {
    pa = int64_t(azimuths) * (a + k180) / 360;
  }
  const int64_t whole = pa >> 23;
  const int64_t n = azimuths;
  // The double modulo keeps the index in 0..n-1 even for a negative position.
  out.a_lo = int32_t(((whole % n) + n) % n);
  // Columns are circular, so the neighbour of the last one is column 0: position 35.5 of 36 gives
  // columns 35 and 0.
  out.a_hi = (pa & (kOne - 1)) == 0 ? out.a_lo : int32_t((((whole + 1) % n) + n) % n);
  out.fa = int32_t(pa - whole * kOne);
  out.e_lo = int32_t(e_lo);
  out.e_hi = int32_t(e_hi);
  return true;
}

namespace {

// Corners below this weight are skipped for both the weights and the delay, and their share is not
// spread over the others. On an exact grid point this also drops the three duplicate corners.
constexpr int32_t kMinCornerWeight = 839;  // round(1e-4 x 2^23)

// The entries point into the bank's grid, so they are valid only as long as the bank is. Index bit
// 0 selects the higher column, bit 1 the higher row.
struct Corners {
  const vimo_headphones_v2_PCABankGridEntry_t* entry[4];
  int32_t weight[4];
};

bool grid_corners(const vimo_headphones_v2_PCABank_t& bank, int32_t azimuth, int32_t elevation, uint32_t sample_rate,
                  Corners& out) {
  const auto* rate = find_rate(bank, sample_rate);
  GridCell cell;
  if (rate == nullptr || rate->grid == nullptr ||
      !grid_cell(azimuth, elevation, bank.nr_azimuths, bank.nr_elevations, cell)) {
    return false;
  }
  const uint32_t a = bank.nr_azimuths;
  // The grid is stored row by row, one row of nr_azimuths entries per elevation.
  out.entry[0] = &rate->grid[cell.e_lo * a + cell.a_lo];
  out.entry[1] = &rate->grid[cell.e_lo * a + cell.a_hi];
  out.entry[2] = &rate->grid[cell.e_hi * a + cell.a_lo];
  out.entry[3] = &rate->grid[cell.e_hi * a + cell.a_hi];
  // Bilinear weights from a single product, so that the four add up to exactly kOne whatever the
  // rounding of mul. For fa = 0.25 and fe = 0.5 they are 0.375, 0.125, 0.375 and 0.125.
  const int32_t w11 = fixed::mul(cell.fa, cell.fe);
  out.weight[3] = w11;
  out.weight[1] = cell.fa - w11;
  out.weight[2] = cell.fe - w11;
  out.weight[0] = kOne - cell.fa - cell.fe + w11;
  return true;
}

int32_t interpolate_itd(const Corners& c) {
  int64_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    if (c.weight[i] < kMinCornerWeight) continue;
    // The product is brought back to Q23 with rounding before it is added.
    sum += ((int64_t(c.entry[i]->delay) << 23) * c.weight[i] + (int64_t{1} << 22)) >> 23;
  }
  // The division truncates toward zero, so delays of 10 and 13 at equal weight give 11, and -10
  // and -13 give -11.
  return int32_t(sum / kOne);
}

uint32_t distance_samples(int32_t distance, uint32_t rate, float factor) {
  const float metres = fixed::to_float(distance);
  // Travel time at 340 m/s in whole samples: 17 m at 48000 Hz with factor 1 gives 2400.
  return uint32_t(int64_t(metres * float(rate) * factor / 340.0f));
}

int32_t relative_delay(uint32_t samples, float reference) {
  // The reference is a delay shared by the caller's sources, so only the excess is kept: 2400
  // against 2390.5 gives 9. Anything nearer than the reference gets 0.
  const int32_t d = int32_t(float(samples) - reference);
  return d < 0 ? 0 : d;
}

float distance_gain(int32_t distance) {
  const float metres = fixed::to_float(distance);
  // The 0.1 m floor limits the gain to 10 and avoids a division by zero.
  return 1.0f / (metres > 0.1f ? metres : 0.1f);
}

// The magnitude is calculated with the same conversion as in the build methods, so the size
// counted for a delay line agrees with the one initialised there.
uint32_t scaled_itd(const SourceParameters& s, int32_t azimuth, int32_t elevation) {
  const int32_t itd = itd_of_direction(*s.personalization->pca_bank, azimuth, elevation, s.sample_rate);
  return uint32_t(std::abs(int32_t(float(itd) * s.itd_scale)));
}

void scale_chunk(float* x, float g) {
  for (uint32_t i = 0; i < kChunk; ++i) x[i] *= g;
}

// Adds to the buses and does not clear them, so contributions of several chains accumulate. count
// may be smaller than buses.k but not larger, or the ear 0 writes would run into the buses of ear
// 1.
void apply_pca(const float* __restrict ch0, const float* __restrict ch1, const PcaWeights& w, uint32_t count,
               const Buses& buses) {
  for (uint32_t i = 0; i < count; ++i) {
    float* __restrict b0 = buses.ear0(i);
    float* __restrict b1 = buses.ear1(i);
    const float l = w.left[i], r = w.right[i];
    for (uint32_t k = 0; k < kChunk; ++k) b0[k] += ch0[k] * l;
    for (uint32_t k = 0; k < kChunk; ++k) b1[k] += ch1[k] * r;
  }
}

// Reads the two ears from one delay line, the later ear ITD samples further back.
bool read_with_itd(const ChunkDelay& line, int32_t delay, int32_t itd, StageFrame& f) {
  // A positive ITD delays ch0, a negative one ch1: delay 100 with ITD -5 reads ch0 at 100 and ch1
  // at 105.
  if (itd >= 0) return line.read(uint32_t(delay + itd), f.ch0) && line.read(uint32_t(delay), f.ch1);
  return line.read(uint32_t(delay), f.ch0) && line.read(uint32_t(delay - itd), f.ch1);
}

// Writes ch0 into the ITD line and reads the delayed ear back.
bool itd_delay(ChunkDelay& line, int32_t itd, StageFrame& f) {
  line.write(f.ch0);
  if (itd >= 0) {
    // The copy must come before the read, which overwrites ch0 with its delayed version.
    copy_chunk(f.ch0, f.ch1);
    return line.read(uint32_t(itd), f.ch0);
  }
  return line.read(uint32_t(-itd), f.ch1);
}

using Entry = StageList::Entry;
// StageList carries untyped pointers; the run methods pass a StageFrame as a and a Buses as b, and
// these two casts rely on that.
StageFrame& frame_of(void* a) { return *static_cast<StageFrame*>(a); }
const Buses& buses_of(void* b) { return *static_cast<const Buses*>(b); }

// ---- Explicit chain stages ----
int explicit_distance_delay(const Entry& e, void* a, void*) {
  auto& c = *static_cast<ExplicitChain*>(e.context);
  return c.source.input->read(uint32_t(c.distance_delay), frame_of(a).ch0) ? 0 : 1;
}
int explicit_distance_delay_with_itd(const Entry& e, void* a, void*) {
  auto& c = *static_cast<ExplicitChain*>(e.context);
  return read_with_itd(*c.source.input, c.distance_delay, c.itd, frame_of(a)) ? 0 : 1;
}
int explicit_gain_1ch(const Entry& e, void* a, void*) {
  scale_chunk(frame_of(a).ch0, static_cast<ExplicitChain*>(e.context)->gain);
  return 0;
}
int explicit_gain_2ch(const Entry& e, void* a, void*) {
  const float g = static_cast<ExplicitChain*>(e.context)->gain;
  scale_chunk(frame_of(a).ch0, g);
  scale_chunk(frame_of(a).ch1, g);
  return 0;
}
int explicit_itd_delay(const Entry& e, void* a, void*) {
  auto& c = *static_cast<ExplicitChain*>(e.context);
  return itd_delay(c.itd_line, c.itd, frame_of(a)) ? 0 : 1;
}
int explicit_pca(const Entry& e, void* a, void* b) {
  auto& c = *static_cast<ExplicitChain*>(e.context);
  apply_pca(frame_of(a).ch0, frame_of(a).ch1, c.weights, c.source.personalization->explicit_source_nr_components,
            buses_of(b));
  return 0;
}

// ---- Reflection chain stages ----
int er_distance_delay_with_itd(const Entry& e, void* a, void*) {
  auto& c = *static_cast<ReflectionChain*>(e.context);
  return read_with_itd(*c.parameters.input, c.distance_delay, c.itd, frame_of(a)) ? 0 : 1;
}
int er_distance_delay(const Entry& e, void* a, void*) {
  auto& c = *static_cast<ReflectionChain*>(e.context);
  return c.parameters.input->read(uint32_t(c.distance_delay), frame_of(a).ch0) ? 0 : 1;
}
int er_gain_1ch(const Entry& e, void* a, void*) {
  scale_chunk(frame_of(a).ch0, static_cast<ReflectionChain*>(e.context)->gain);
  return 0;
}
int er_gain_2ch(const Entry& e, void* a, void*) {
  const float g = static_cast<ReflectionChain*>(e.context)->gain;
  scale_chunk(frame_of(a).ch0, g);
  scale_chunk(frame_of(a).ch1, g);
  return 0;
}
int er_diffusion(const Entry& e, void* a, void*) {
  // Works on ch0 alone, so it has to run before er_itd_delay derives the second ear.
  static_cast<ReflectionChain*>(e.context)->diffusion.process(frame_of(a).ch0);
  return 0;
}
int er_itd_delay(const Entry& e, void* a, void*) {
  auto& c = *static_cast<ReflectionChain*>(e.context);
  (void)itd_delay(c.itd_line, c.itd, frame_of(a));  // a failed read leaves the chunk as it is
  return 0;
}
int er_pca(const Entry& e, void* a, void* b) {
  auto& c = *static_cast<ReflectionChain*>(e.context);
  apply_pca(frame_of(a).ch0, frame_of(a).ch1, c.weights,
            c.parameters.source->personalization->implicit_source_nr_components, buses_of(b));
  return 0;
}

}  // namespace

// Takes two arrays of k floats, the same two requests as count_size. With k = 0 null pointers are
// accepted, since the arrays are then not accessed.
bool PcaWeights::init(memory::Arena& arena, uint32_t k) {
  left = static_cast<float*>(arena.allocate(4, uint64_t(k) * 4));
  right = static_cast<float*>(arena.allocate(4, uint64_t(k) * 4));
  return k == 0 || (left != nullptr && right != nullptr);
}

// Needs init with at least the same k first. On failure the old weights and ITD stay as they were,
// because the checks come before the clearing.
bool PcaWeights::compute(uint32_t k, const vimo_headphones_v2_PCABank_t& bank, int32_t azimuth, int32_t elevation,
                         uint32_t sample_rate) {
  Corners c;
  if (bank.nr_components < k || !grid_corners(bank, azimuth, elevation, sample_rate, c)) return false;
  std::memset(left, 0, k * sizeof(float));
  std::memset(right, 0, k * sizeof(float));
  for (int i = 0; i < 4; ++i) {
    if (c.weight[i] < kMinCornerWeight) continue;
    // Multiplying by 2^-23 turns the Q23 weight into a float.
    const float w = float(c.weight[i]) * (1.0f / 8388608.0f);
    for (uint32_t j = 0; j < k; ++j) {
      left[j] += w * c.entry[i]->left_weights[j];
      right[j] += w * c.entry[i]->right_weights[j];
    }
  }
  // This is the bank's unscaled ITD; the source chains apply itd_scale to their own copy.
  itd = interpolate_itd(c);
  return true;
}

int32_t itd_of_direction(const vimo_headphones_v2_PCABank_t& bank, int32_t azimuth, int32_t elevation,
                         uint32_t sample_rate) {
  Corners c;
  if (!grid_corners(bank, azimuth, elevation, sample_rate, c)) return 0;
  return interpolate_itd(c);
}

// ---- ExplicitChain ----

uint32_t ExplicitChain::delay_needed(const SourceParameters& p) {
  uint32_t d = uint32_t(relative_delay(distance_samples(p.distance, p.sample_rate, 1.0f), p.reference_delay));
  if (p.itd_mode == 0) d += scaled_itd(p, p.azimuth, p.elevation);
  return d;
}

void ExplicitChain::count_size(memory::SizeCounter& counter, const SourceParameters& p) {
  PcaWeights::count_size(counter, p.personalization->explicit_source_nr_components);
  if (p.itd_mode == 1) ChunkDelay::count_size(counter, scaled_itd(p, p.azimuth, p.elevation));
  // Mode 1 has a separate ITD stage and thus one entry more; build must use the same numbers.
  StageList::count_size(counter, p.itd_mode == 1 ? 4 : 3);
}

bool ExplicitChain::build(memory::Arena& arena, const SourceParameters& p) {
  // A copy of the parameters, but the input line and personalization behind its pointers must
  // outlive the chain.
  source = p;
  const uint32_t ke = p.personalization->explicit_source_nr_components;
  if (!weights.init(arena, ke) ||
      !weights.compute(ke, *p.personalization->pca_bank, p.azimuth, p.elevation, p.sample_rate)) {
    return false;
  }
  itd = int32_t(float(weights.itd) * p.itd_scale);
  if (p.itd_mode == 1 && !itd_line.init(arena, uint32_t(std::abs(itd)))) return false;
  distance_delay = relative_delay(distance_samples(p.distance, p.sample_rate, 1.0f), p.reference_delay);
  gain = distance_gain(p.distance);
  // Modes other than 0 and 1 have no stage list and are refused.
  if (p.itd_mode != 0 && p.itd_mode != 1) return false;
  if (!stages.init(arena, p.itd_mode == 1 ? 4 : 3)) return false;
  if (p.itd_mode == 1) {
    // In mode 1 a single channel is delayed and scaled, and split into two ears only by the ITD
    // stage. In mode 0, below, the first read already yields both ears, so the gain covers two
    // channels.
    return stages.add({"source_Explicit_distance_delay", this, &explicit_distance_delay}) &&
           stages.add({"source_Explicit_distance_gain_1ch", this, &explicit_gain_1ch}) &&
           stages.add({"source_Explicit_itd_delay", this, &explicit_itd_delay}) &&
           stages.add({"source_Explicit apply pca gains", this, &explicit_pca});
  }
  return stages.add({"source_Explicit_explicit_distance_delay_with_itd", this, &explicit_distance_delay_with_itd}) &&
         stages.add({"source_Explicit_distance_gain_1ch", this, &explicit_gain_2ch}) &&
         stages.add({"source_Explicit apply pca gains", this, &explicit_pca});
}

// Starts again from the distance gain, so repeated calls replace the gain and do not compound.
void ExplicitChain::set_gain(float g) { gain = g * distance_gain(source.distance); }

bool ExplicitChain::run(const float* input, const Buses& buses) {
  StageFrame f;
  copy_chunk(input, f.ch0);
  std::memset(f.ch1, 0, sizeof(f.ch1));
  // Both stage lists begin by reading source.input into the frame, so that line must already hold
  // the sound to render. The const is cast away only to fit the untyped argument; buses_of
  // restores it.
  return stages.run(&f, const_cast<Buses*>(&buses)) == 0;
}

void ExplicitChain::reset() {
  // In mode 0 itd_line was not initialised by build, so it is left alone.
  if (source.itd_mode == 1) itd_line.reset();
}

// ---- ReflectionChain ----

namespace {

// Diffusion filters one channel before the ears are split, so the ITD must follow it from a
// separate line, even in mode 0.
bool uses_itd_line(const ReflectionParameters& p) { return p.source->itd_mode == 1 || p.diffusion != 0; }

uint32_t reflection_samples(const ReflectionParameters& p) {
  return distance_samples(p.distance, p.source->sample_rate, p.source->delay_factor);
}

}  // namespace

uint32_t ReflectionChain::delay_needed(const ReflectionParameters& p) {
  uint32_t d = uint32_t(relative_delay(reflection_samples(p), p.source->reference_delay));
  // With diffusion the input is read at the distance delay alone, and the ITD added here is
  // headroom.
  if (p.source->itd_mode == 0 || p.diffusion != 0) d += scaled_itd(*p.source, p.azimuth, p.elevation);
  return d;
}

void ReflectionChain::count_size(memory::SizeCounter& counter, const ReflectionParameters& p) {
  PcaWeights::count_size(counter, p.source->personalization->implicit_source_nr_components);
  if (uses_itd_line(p)) ChunkDelay::count_size(counter, scaled_itd(*p.source, p.azimuth, p.elevation));
  const bool short_list = p.source->itd_mode == 0 && p.diffusion == 0;
  // The long list counts five entries even without diffusion, when only four are added; build
  // reserves five as well.
  StageList::count_size(counter, short_list ? 3 : 5);
  if (p.diffusion != 0) {
    ChunkAllPass::count_size(counter, uint32_t(float(reflection_samples(p)) * p.diffusion_delay_factor));
  }
}

bool ReflectionChain::build(memory::Arena& arena, const ReflectionParameters& p) {
  // Only the pointer to the source parameters is copied. They are read again in er_pca,
  // set_parameters and reset, so they must outlive the chain.
  parameters = p;
  const SourceParameters& s = *p.source;
  const uint32_t ki = s.personalization->implicit_source_nr_components;
  if (!weights.init(arena, ki) ||
      !weights.compute(ki, *s.personalization->pca_bank, p.azimuth, p.elevation, s.sample_rate)) {
    return false;
  }
  itd = int32_t(float(weights.itd) * s.itd_scale);
  if (uses_itd_line(p) && !itd_line.init(arena, uint32_t(std::abs(itd)))) return false;
  distance_delay = relative_delay(reflection_samples(p), s.reference_delay);
  gain = distance_gain(p.distance);
  const bool diffuse = p.diffusion != 0;
  // The all-pass length is a fraction of the unreduced travel time, before the reference delay is
  // subtracted.
  if (diffuse && !diffusion.init(arena, uint32_t(float(reflection_samples(p)) * p.diffusion_delay_factor))) {
    return false;
  }
  if (s.itd_mode == 0 && !diffuse) {
    return stages.init(arena, 3) &&
           stages.add({"source_ER_explicit_distance_delay_with_itd", this, &er_distance_delay_with_itd}) &&
           stages.add({"source_ER_distance_gain_2ch", this, &er_gain_2ch}) &&
           stages.add({"source_ER_apply_pca_gains", this, &er_pca});
  }
  if (s.itd_mode != 0 && s.itd_mode != 1 && !diffuse) return false;
  if (!stages.init(arena, 5)) return false;
  if (!stages.add({"source_ER_distance_delay", this, &er_distance_delay}) ||
      !stages.add({"source_ER_distance_gain_1ch", this, &er_gain_1ch})) {
    return false;
  }
  // Diffusion sits between gain and ITD, so both ears receive the same diffused signal.
  if (diffuse && !stages.add({"source_ER_diffusion_all_pass", this, &er_diffusion})) return false;
  return stages.add({"source_ER_itd_delay", this, &er_itd_delay}) &&
         stages.add({"source_ER_apply_pca_gains", this, &er_pca});
}

void ReflectionChain::set_parameters(float rt60, float g) {
  // The all-pass exists only when build saw diffusion enabled.
  if (parameters.diffusion != 0) diffusion.set_decay(rt60, parameters.source->sample_rate);
  gain = g * distance_gain(parameters.distance);
  diffusion_rt60 = rt60;
  gain_set = g;
}

bool ReflectionChain::run(const Buses& buses) {
  StageFrame f;
  std::memset(&f, 0, sizeof(f));
  return stages.run(&f, const_cast<Buses*>(&buses)) == 0;
}

void ReflectionChain::reset() {
  // Diffusion implies an ITD line, so the nested test misses no diffused chain.
  if (uses_itd_line(parameters)) {
    itd_line.reset();
    if (parameters.diffusion != 0) diffusion.reset();
  }
}

// ---- ReverbOutput ----

void ReverbOutput::count_size(memory::SizeCounter& counter, const OutputDirection& d) {
  PcaWeights::count_size(counter, d.personalization->implicit_source_nr_components);
  // No ITD scale is applied here or in build, so both arrive at the same line length.
  const int32_t itd = itd_of_direction(*d.personalization->pca_bank, d.azimuth, d.elevation, d.sample_rate);
  ChunkDelay::count_size(counter, uint32_t(std::abs(itd)));
}

bool ReverbOutput::build(memory::Arena& arena, const OutputDirection& d) {
  direction = d;
  const uint32_t ki = d.personalization->implicit_source_nr_components;
  if (!weights.init(arena, ki) ||
      !weights.compute(ki, *d.personalization->pca_bank, d.azimuth, d.elevation, d.sample_rate)) {
    return false;
  }
  itd = weights.itd;
  return itd_line.init(arena, uint32_t(std::abs(itd)));
}

bool ReverbOutput::run(const float* chunk, const Buses& buses) {
  StageFrame f;
  // Reverb outputs have no stage list: the chunk goes into the line, one ear takes it directly and
  // the other reads it back delayed. A failed read returns before anything is added to the buses.
  itd_line.write(chunk);
  if (itd >= 0) {
    copy_chunk(chunk, f.ch1);
    if (!itd_line.read(uint32_t(itd), f.ch0)) return false;
  } else {
    copy_chunk(chunk, f.ch0);
    if (!itd_line.read(uint32_t(-itd), f.ch1)) return false;
  }
  apply_pca(f.ch0, f.ch1, weights, direction.personalization->implicit_source_nr_components, buses);
  return true;
}

}  // namespace vimo::headphones
