/*
 * Moves 32-sample chunks through delay lines, all-pass filters, a mixing network and
 * frequency-warped recursive filters. The init and build methods must succeed first, because they
 * take the arena memory and set the state that processing uses. That state carries over from chunk
 * to chunk, so chunks must arrive in time order; the reset methods clear the signal history and
 * keep the coefficients. The paired and the vector filter paths work on the same ComponentFilter
 * states, so a change to the recursion in one has to be made in the other.
 */
#include "comp/headphones/kernels.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vimo::headphones {

// At 48000 Hz a delay of 4800 samples with a t60 of 1 gives 10^-0.3, about 0.50. A zero delay
// gives 1, and a negative t60 would give a gain above 1, so a loop using it would grow.
float decay_gain(uint32_t sample_rate, uint32_t delay, float t60) {
  const float exponent = -3.0f * float(delay) / (float(sample_rate) * t60);
  return float(std::pow(10.0, double(exponent)));
}

// The two chunks must not overlap, as memcpy requires.
void copy_chunk(const float* source, float* destination) { std::memcpy(destination, source, kChunk * sizeof(float)); }

bool ChunkDelay::init(memory::Arena& arena, uint32_t d) {
  capacity = d;
  const uint64_t length = ring_length(d);
  ring = static_cast<float*>(arena.allocate(4, length * 4));
  if (ring == nullptr) return false;
  // The last chunk of the ring is the mirror, so the write position cycles below wrap. For d = 33
  // the ring has 128 floats and wrap is 96, which still holds the d + 32 samples that the oldest
  // read needs.
  wrap = int32_t(length - 32);
  filled = 0;
  // Only the first chunk is cleared and writing starts behind it, so a read reaching just before
  // the first written sample finds zeros. The rest stays uninitialised, and the fill count keeps
  // reads away from it.
  std::memset(ring, 0, 32 * sizeof(float));
  write_index = 32;
  return true;
}

void ChunkDelay::write(const float* chunk) {
  std::memcpy(ring + write_index, chunk, 32 * sizeof(float));
  // A read can start in the last chunk before wrap and run up to 31 samples past it; without this
  // copy it would pick up stale data there.
  if (write_index == 0) std::memcpy(ring + wrap, chunk, 32 * sizeof(float));
  // Counting stops at wrap, which keeps the counter from overflowing in a long run.
  if (filled != wrap) filled += 32;
  write_index += 32;
  if (write_index >= wrap) write_index = 0;
}

bool ChunkDelay::read_at(int64_t d, float* out) const {
  // d is negative when read_before_write is asked for less than one chunk of delay, since those
  // samples do not exist yet.
  if (d < 0 || d > int64_t(capacity)) return false;
  if (int64_t(filled) < d) {
    std::memset(out, 0, 32 * sizeof(float));
    return true;
  }
  // Steps back d samples plus one chunk from the write position. With write_index 0, d 33 and wrap
  // 96 this gives -65, which becomes 31.
  int64_t start = int64_t(write_index) - d - 32;
  if (int64_t(write_index) < d + 32) start += wrap;
  std::memcpy(out, ring + start, 32 * sizeof(float));
  return true;
}

void ChunkDelay::reset() {
  if (ring == nullptr) return;
  // A zero fill count hides the old samples, so clearing the whole ring is unnecessary.
  filled = 0;
  std::memset(ring, 0, 32 * sizeof(float));
  write_index = 32;
}

bool ChunkAllPass::init(memory::Arena& arena, uint32_t d) {
  // A shorter delay would need samples from the very chunk being processed.
  if (d < 32) return false;
  delay = d;
  gain = 0.0f;
  return line.init(arena, d);
}

// The delayed chunk is read first, then the feedback sum v enters the line and the output is
// formed from both. With a gain of -0.7 and an empty line, an input of 1 gives 0.7 at once; after
// the delay the stored 1 returns as 1 - 0.49 = 0.51.
void ChunkAllPass::process(float* chunk) {
  alignas(16) float d[32];
  alignas(16) float v[32];
  if (!line.read_before_write(delay, d)) std::memset(d, 0, sizeof(d));
  const float g = gain;
  for (int i = 0; i < 32; ++i) v[i] = chunk[i] + g * d[i];
  line.write(v);
  for (int i = 0; i < 32; ++i) chunk[i] = d[i] - g * v[i];
}

// c and s belong to twice the angle, here 45 degrees, so both are about 0.7071.
void RotationNetwork::set_default() {
  base_angle = angle = 0.3926991f;
  c = std::cos(0.7853982f);
  s = std::sin(0.7853982f);
}

void RotationNetwork::set_angle(float t) {
  // Angle, c and s are set together, so an apply at this same angle needs no ramp.
  base_angle = angle = t;
  c = std::cos(2.0f * t);
  s = std::sin(2.0f * t);
}

namespace {

// Combines channel i with channel half + i, then treats each half the same way. Four channels pair
// as 0-2 and 1-3, then as 0-1 and 2-3. A pair keeps its energy when c and s have squares summing
// to 1, and both inputs are read before either is overwritten.
template <bool Ramped>
void butterfly(float* const* ch, uint32_t n, const float* cs, const float* ss, float c, float s) {
  const uint32_t half = n / 2;
  for (uint32_t i = 0; i < half; ++i) {
    float* u = ch[i];
    float* v = ch[half + i];
    for (int k = 0; k < 32; ++k) {
      const float cc = Ramped ? cs[k] : c;
      const float sc = Ramped ? ss[k] : s;
      const float a = u[k], b = v[k];
      u[k] = a * cc + b * sc;
      v[k] = a * sc - b * cc;
    }
  }
  if (n > 2) {
    butterfly<Ramped>(ch, half, cs, ss, c, s);
    butterfly<Ramped>(ch + half, half, cs, ss, c, s);
  }
}

}  // namespace

void RotationNetwork::apply(float* const* channels, uint32_t n, float t) {
  if (t == angle) {
    butterfly<false>(channels, n, nullptr, nullptr, std::cos(2.0f * t), std::sin(2.0f * t));
    return;
  }
  // A new angle is reached by straight-line steps of cosine and sine across the chunk, which
  // avoids a jump at its start. On that line the squares sum to at most 1, so the mixing adds no
  // energy midway.
  const float new_c = std::cos(2.0f * t), new_s = std::sin(2.0f * t);
  const float step_c = (new_c - c) / 32.0f, step_s = (new_s - s) / 32.0f;
  alignas(16) float cs[32];
  alignas(16) float ss[32];
  float vc = c, vs = s;
  for (int k = 0; k < 32; ++k) {
    vc += step_c;
    vs += step_s;
    cs[k] = vc;
    ss[k] = vs;
  }
  angle = t;
  // Storing the exact values instead of the ramp's end keeps rounding errors from building up over
  // many chunks.
  c = new_c;
  s = new_s;
  butterfly<true>(channels, n, cs, ss, 0.0f, 0.0f);
}

// Returns 1 for success, unlike run, where 0 means that no stage stopped. A capacity of zero
// succeeds without memory, and add then refuses every entry.
int StageList::init(memory::Arena& arena, uint32_t capacity) {
  max_nr_stages = capacity;
  count = 0;
  if (capacity == 0) {
    entries = nullptr;
    return 1;
  }
  entries = static_cast<Entry*>(arena.allocate(8, uint64_t(capacity) * sizeof(Entry)));
  return entries != nullptr ? 1 : 0;
}

int StageList::add(const Entry& entry) {
  if (count >= max_nr_stages) {
    std::printf("Error: max_nr_stages: %u\n", max_nr_stages);
    return 0;
  }
  // The entry is copied, but its name and context remain borrowed pointers that must stay valid
  // while the list is used.
  entries[count++] = entry;
  return 1;
}

// Substitutes the all-pass chain into v = x - a1 w1 - a2 w2 and collects terms: those in the
// current v form the divisor behind g, the stored ones form h1 to h3. With a1 = -1, a2 = 0.5 and
// lambda = 0.5, h1 is -1.25, h2 is -0.125, h3 is 0.25 and g is 1 / 1.625. The array needs seven
// slots for order 2 and five for order 1.
void prepare_component_section(float* k, float lambda, int order) {
  if (order == 2) {
    // Both are read up front because the results overwrite their slots.
    const float a1 = k[3], a2 = k[4];
    const float h1 = a1 - a2 * lambda;
    const float h2 = h1 * lambda + a2;
    const float h3 = a2 * lambda;
    k[3] = 1.0f / (1.0f - h1 * lambda);
    k[4] = h1;
    k[5] = h2;
    k[6] = h3;
  } else {
    const float a1 = k[2];
    k[2] = 1.0f / (1.0f - a1 * lambda);
    k[3] = a1;
    k[4] = a1 * lambda;
  }
}

// Consumes six floats per section, so an order of 5 reads 18. The a0 column is skipped, which
// means the table must be normalised to a0 = 1. Orders 0 and 1 take no arena memory.
int ComponentFilter::build(memory::Arena& arena, uint8_t filter_order, float lambda, const float* coefficients) {
  order = filter_order;
  warping = lambda;
  section_count = uint8_t(filter_order / 2);
  sections = nullptr;
  if (section_count != 0) {
    sections = static_cast<Section*>(arena.allocate(4, uint64_t(section_count) * sizeof(Section)));
    if (sections == nullptr) return 0;
  }
  const float* row = coefficients;
  if ((order & 1) != 0) {
    // Numerator b0, b1 from the first triple, denominator a1 from the second.
    float k[5] = {row[0], row[1], row[4], 0.0f, 0.0f};
    prepare_component_section(k, lambda, 1);
    first = {k[0], k[1], k[2], k[3], k[4], 0.0f, 0.0f};
    row += 6;
  } else {
    // Placeholder values, as filtering uses this section for odd orders.
    first = {-1.0f, -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  }
  for (uint32_t i = 0; i < section_count; ++i, row += 6) {
    float k[7] = {row[0], row[1], row[2], row[4], row[5], 0.0f, 0.0f};
    prepare_component_section(k, lambda, 2);
    sections[i] = {k[0], k[1], k[2], k[3], k[4], k[5], k[6], 0.0f, 0.0f, 0.0f};
  }
  return 1;
}

void ComponentFilter::reset() {
  first.s0 = first.s1 = 0.0f;
  for (uint32_t i = 0; i < section_count; ++i) sections[i].s0 = sections[i].s1 = sections[i].s2 = 0.0f;
}

namespace {

// The two ears' recursions run interleaved: they are independent, so the
// processor overlaps their latency chains.
void warped_pair_section_1(ComponentFilter::FirstOrder& f0, float l0, ComponentFilter::FirstOrder& f1, float l1,
                           const float* x0, const float* x1, float* y0, float* y1) {
  float u00 = f0.s0, u01 = f0.s1, u10 = f1.s0, u11 = f1.s1;
  for (int i = 0; i < 32; ++i) {
    // Both inputs are read before the outputs at this index are written, so a section can run in
    // place.
    const float v0 = (x0[i] - f0.h1 * u00 - f0.h2 * u01) * f0.g;
    const float v1 = (x1[i] - f1.h1 * u10 - f1.h2 * u11) * f1.g;
    const float w0 = u00 + l0 * (u01 - v0);
    const float w1 = u10 + l1 * (u11 - v1);
    y0[i] = f0.b0 * v0 + f0.b1 * w0;
    y1[i] = f1.b0 * v1 + f1.b1 * w1;
    u00 = v0, u01 = w0, u10 = v1, u11 = w1;
  }
  f0.s0 = u00, f0.s1 = u01, f1.s0 = u10, f1.s1 = u11;
}

void warped_pair_section_2(ComponentFilter::Section& f0, float l0, ComponentFilter::Section& f1, float l1,
                           const float* x0, const float* x1, float* y0, float* y1) {
  float a0 = f0.s0, a1 = f0.s1, a2 = f0.s2;
  float c0 = f1.s0, c1 = f1.s1, c2 = f1.s2;
  for (int i = 0; i < 32; ++i) {
    const float v0 = (x0[i] - f0.h1 * a0 - f0.h2 * a1 - f0.h3 * a2) * f0.g;
    const float v1 = (x1[i] - f1.h1 * c0 - f1.h2 * c1 - f1.h3 * c2) * f1.g;
    const float w10 = a0 + l0 * (a1 - v0);
    const float w11 = c0 + l1 * (c1 - v1);
    // The second all-pass takes the new output of the first but the old states, so the states may
    // shift only after both are computed.
    const float w20 = a1 + l0 * (a2 - w10);
    const float w21 = c1 + l1 * (c2 - w11);
    y0[i] = f0.b0 * v0 + f0.b1 * w10 + f0.b2 * w20;
    y1[i] = f1.b0 * v1 + f1.b1 * w11 + f1.b2 * w21;
    a0 = v0, a1 = w10, a2 = w20;
    c0 = v1, c1 = w11, c2 = w21;
  }
  f0.s0 = a0, f0.s1 = a1, f0.s2 = a2;
  f1.s0 = c0, f1.s1 = c1, f1.s2 = c2;
}

}  // namespace

void filter_component_pair(ComponentFilter& ear0, ComponentFilter& ear1, const float* bus0, const float* bus1,
                           float* out0, float* out1) {
  const float* in0 = bus0;
  const float* in1 = bus1;
  bool written = false;
  // The first-order sections run only when both orders are odd, and the smaller section count
  // limits the rest. Orders 4 and 2, for instance, run one section per ear.
  if ((ear0.order & 1) != 0 && (ear1.order & 1) != 0) {
    warped_pair_section_1(ear0.first, ear0.warping, ear1.first, ear1.warping, in0, in1, out0, out1);
    in0 = out0, in1 = out1, written = true;
  }
  const uint32_t n = ear0.section_count < ear1.section_count ? ear0.section_count : ear1.section_count;
  for (uint32_t i = 0; i < n; ++i) {
    warped_pair_section_2(ear0.sections[i], ear0.warping, ear1.sections[i], ear1.warping, in0, in1, out0, out1);
    in0 = out0, in1 = out1, written = true;
  }
  if (!written) {
    copy_chunk(bus0, out0);
    copy_chunk(bus1, out1);
  }
}

namespace {

typedef float Lanes __attribute__((vector_size(16)));

// Lanes from n upward stay zero.
Lanes gather(const ComponentFilter* const* f, uint32_t n, float (*get)(const ComponentFilter&)) {
  Lanes v = {0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t l = 0; l < n; ++l) v[l] = get(*f[l]);
  return v;
}

void filter_group(ComponentFilter* const* f, const float* const* in, float* const* out, uint32_t n) {
  // Transposes the inputs so that x[i] holds sample i of each filter. They are all copied before
  // any output is written, so inputs and outputs of one group may share memory.
  alignas(16) Lanes x[32];
  for (uint32_t i = 0; i < 32; ++i) {
    Lanes v = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t l = 0; l < n; ++l) v[l] = in[l][i];
    x[i] = v;
  }
  const Lanes lambda = gather(f, n, [](const ComponentFilter& c) { return c.warping; });
  // The other filters in the group need this order too, because their section arrays are indexed
  // up to it.
  const uint32_t order = f[0]->order;
  if ((order & 1) != 0) {
    Lanes b0, b1, g, h1, h2, u0, u1;
    for (uint32_t l = 0; l < 4; ++l) {
      // Spare lanes repeat the first filter's values so that no vector element is left unset;
      // their results are dropped.
      const auto& s = f[l < n ? l : 0]->first;
      b0[l] = s.b0, b1[l] = s.b1, g[l] = s.g, h1[l] = s.h1, h2[l] = s.h2, u0[l] = s.s0, u1[l] = s.s1;
    }
    for (uint32_t i = 0; i < 32; ++i) {
      const Lanes v = (x[i] - h1 * u0 - h2 * u1) * g;
      const Lanes w = u0 + lambda * (u1 - v);
      x[i] = b0 * v + b1 * w;
      u0 = v, u1 = w;
    }
    for (uint32_t l = 0; l < n; ++l) f[l]->first.s0 = u0[l], f[l]->first.s1 = u1[l];
  }
  for (uint32_t k = 0; k < order / 2u; ++k) {
    Lanes b0, b1, b2, g, h1, h2, h3, a0, a1, a2;
    for (uint32_t l = 0; l < 4; ++l) {
      const auto& s = f[l < n ? l : 0]->sections[k];
      b0[l] = s.b0, b1[l] = s.b1, b2[l] = s.b2, g[l] = s.g, h1[l] = s.h1, h2[l] = s.h2, h3[l] = s.h3;
      a0[l] = s.s0, a1[l] = s.s1, a2[l] = s.s2;
    }
    for (uint32_t i = 0; i < 32; ++i) {
      const Lanes v = (x[i] - h1 * a0 - h2 * a1 - h3 * a2) * g;
      const Lanes w1 = a0 + lambda * (a1 - v);
      const Lanes w2 = a1 + lambda * (a2 - w1);
      x[i] = b0 * v + b1 * w1 + b2 * w2;
      a0 = v, a1 = w1, a2 = w2;
    }
    for (uint32_t l = 0; l < n; ++l) {
      auto& s = f[l]->sections[k];
      s.s0 = a0[l], s.s1 = a1[l], s.s2 = a2[l];
    }
  }
  for (uint32_t l = 0; l < n; ++l) {
    for (uint32_t i = 0; i < 32; ++i) out[l][i] = x[i][l];
  }
}

}  // namespace

void filter_components(ComponentFilter* const* filters, const float* const* in, float* const* out, uint32_t count) {
  // Six filters run as a group of four and a group of two.
  for (uint32_t at = 0; at < count; at += 4) {
    filter_group(filters + at, in + at, out + at, count - at < 4 ? count - at : 4);
  }
}

}  // namespace vimo::headphones
