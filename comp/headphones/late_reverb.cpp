/*
 * Runs a feedback delay network: the input is filtered, pre-delayed and added to 4, 8 or 16 delay
 * lines, whose outputs are mixed by a rotation and fed back. Memory is sized by count_size and
 * carved by init from the same configuration; set_parameters can then change level, damping and
 * decay between process calls. Each line is read before it is written, so new input reaches the
 * outputs only in later calls. Filter states, delay contents and modulation phase persist until
 * reset.
 */
#include "comp/headphones/late_reverb.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace vimo::headphones {
namespace {

// Main delay and all-passes 1 to 4 per line, in samples at 44100 Hz (all prime).
constexpr uint16_t kLineTable[16][5] = {
    {983, 2011, 1087, 1051, 241}, {1019, 1993, 1103, 1031, 269}, {1049, 1951, 1129, 1009, 283},
    {1087, 1913, 1171, 977, 313}, {1109, 1879, 1201, 947, 347},  {1153, 1867, 1229, 919, 367},
    {1193, 1823, 1259, 883, 389}, {1229, 1787, 1289, 859, 419},  {1277, 1753, 1303, 829, 439},
    {1297, 1723, 1327, 811, 461}, {1321, 1697, 1381, 773, 487},  {1381, 1663, 1427, 751, 509},
    {1429, 1621, 1447, 727, 547}, {1453, 1607, 1471, 691, 571},  {1487, 1579, 1489, 661, 599},
    {1523, 1553, 1523, 643, 617},
};

dsp::BiquadCoefficients shelf(float frequency, float gain_db, uint32_t rate) {
  dsp::BiquadCoefficients c;
  dsp::design_biquad({dsp::high_shelf_slope, frequency, 0.9f, gain_db}, rate, c);
  return c;
}

// output_count is an exponent: 0 to 3 stand for 1 to 8 outputs.
bool valid(const LateReverbConfig& c) {
  return line_count(c.line_set) != 0 && c.output_count >= 0 && c.output_count <= 3 && c.all_pass_count >= 0 &&
         c.all_pass_count <= 4;
}

}  // namespace

// Rounds to the nearest sample: 983 becomes 1070 at 48000 Hz and stays 983 at 44100 Hz.
uint32_t scale_delay(uint32_t value, uint32_t sample_rate) {
  return uint32_t(float(value) * float(sample_rate) / 44100.0f + 0.5f);
}

// Gives 4, 8 or 16 lines, and 0 for an unknown set, which valid refuses.
uint32_t line_count(int32_t line_set) { return line_set >= 0 && line_set <= 2 ? 4u << line_set : 0u; }

// Smaller networks take evenly spaced rows, so four lines use rows 0, 4, 8 and 12 and still spread
// their lengths. lines must not be zero.
const uint16_t* line_row(uint32_t lines, uint32_t i) { return kLineTable[i * (16 / lines)]; }

// Has to count the same delay lines that init allocates; a change to one needs the same change in
// the other. A refused configuration counts nothing.
void LateReverb::count_size(memory::SizeCounter& counter, const LateReverbConfig& c) {
  if (!valid(c)) return;
  ChunkDelay::count_size(counter, uint32_t(float(c.sample_rate) * c.pre_delay));
  const uint32_t n = line_count(c.line_set);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t* row = line_row(n, i);
    for (int32_t j = 0; j < c.all_pass_count; ++j)
      ChunkDelay::count_size(counter, scale_delay(row[j + 1], c.sample_rate));
    ChunkDelay::count_size(counter, scale_delay(row[0], c.sample_rate));
  }
}

bool LateReverb::init(memory::Arena& arena, const LateReverbConfig& c, void* scratch_memory, uint64_t scratch_size) {
  config = c;
  if (!valid(c)) return false;
  // Without caller memory, process works on its own stack instead.
  if (scratch_memory != nullptr && scratch_size < kLateReverbScratchBytes) return false;
  scratch = static_cast<float*>(scratch_memory);
  const uint32_t fs = c.sample_rate;
  high_pass_state[0] = high_pass_state[1] = 0.0f;
  if (c.high_pass_enabled != 0) dsp::design_biquad({dsp::high_pass, c.high_pass_frequency, 0.7f, 0.0f}, fs, high_pass);
  pre_delay = uint32_t(float(fs) * c.pre_delay);
  if (!pre_delay_line.init(arena, pre_delay)) return false;
  rotation.set_default();
  line_total = line_count(c.line_set);
  for (uint32_t i = 0; i < line_total; ++i) {
    Line& line = lines[i];
    const uint16_t* row = line_row(line_total, i);
    line.total_delay = 0;
    for (int32_t j = 0; j < c.all_pass_count; ++j) {
      const uint32_t d = scale_delay(row[j + 1], fs);
      line.total_delay += d;
      if (!line.all_pass[j].init(arena, d)) return false;
      // Set after the all-pass init, which zeroes the gain.
      line.all_pass[j].gain = -0.7f;
    }
    line.length = scale_delay(row[0], fs);
    line.total_delay += line.length;
    if (!line.main.init(arena, line.length)) return false;
    // The lines share one set of coefficients but keep separate states. The pointer refers into
    // this object, so a copied or moved object would still point at the old one.
    line.shelf = &damping_shelf;
    line.shelf_state[0] = line.shelf_state[1] = 0.0f;
  }
  constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
  if (c.modulation_enabled != 0) {
    // Depth and base angle add up to 45 degrees. A strength of 0.5 gives a base of 33.75 and a
    // depth of 11.25, so the angle swings between 22.5 and 45.
    depth = c.modulation_strength * 22.5f * kDegree;
    frequency = c.modulation_frequency;
    rotation.set_angle((45.0f - c.modulation_strength * 22.5f) * kDegree);
  } else {
    depth = 0.0f;
    frequency = 0.0f;
  }
  phase = 0.0f;
  input_shelf_state[0] = input_shelf_state[1] = 0.0f;
  gain = 1.0f;
  damping = 0.5f;
  rt60 = 3.5f;
  // These levels equal what set_parameters computes for a damping of 0.5.
  damping_shelf = shelf(c.damping_frequency, -15.0f, fs);
  input_shelf = shelf(c.damping_frequency, 7.5f, fs);
  // The gain covers a line's full path, all-passes included, so lines of different length decay at
  // the same rate. With four all-passes at 44100 Hz the first line totals 5373 samples and gets
  // about 0.786.
  for (uint32_t i = 0; i < line_total; ++i) lines[i].gain = decay_gain(fs, lines[i].total_delay, rt60);
  return true;
}

void LateReverb::set_parameters(float g, float d, float t60) {
  gain = g;
  damping = d;
  rt60 = t60;
  // Each pass round the loop cuts the highs by twice the decibels that the input shelf adds.
  // Filter states are kept, so the sound continues through the change.
  damping_shelf = shelf(config.damping_frequency, -30.0f * d, config.sample_rate);
  input_shelf = shelf(config.damping_frequency, 15.0f * d, config.sample_rate);
  for (uint32_t i = 0; i < line_total; ++i) lines[i].gain = decay_gain(config.sample_rate, lines[i].total_delay, t60);
}

bool LateReverb::process(const float* input, float* const* outputs) {
  if (scratch != nullptr) return process_in(input, outputs, scratch);
  alignas(16) float work[kLateReverbScratchBytes / sizeof(float)];
  return process_in(input, outputs, work);
}

bool LateReverb::process_in(const float* input, float* const* outputs, float* work) {
  const uint32_t n_out = 1u << config.output_count;
  const uint32_t n = line_total;
  float* y[kMaxLines];
  for (uint32_t j = 0; j < n; ++j) {
    y[j] = work + j * kChunk;
    std::memset(y[j], 0, kChunk * sizeof(float));
  }
  // The work area holds kMaxLines chunks for the lines and one more for the input, whatever the
  // line count.
  float* x = work + kMaxLines * kChunk;
  // The outputs are cleared before the input is read, so they must not overlap it.
  for (uint32_t o = 0; o < n_out; ++o) std::memset(outputs[o], 0, kChunk * sizeof(float));

  if (config.high_pass_enabled != 0) {
    dsp::biquad_tdf2_chunk(input, x, high_pass_state, high_pass);
  } else {
    copy_chunk(input, x);
  }
  // Writing first lets a pre-delay of zero return the current chunk.
  pre_delay_line.write(x);
  if (!pre_delay_line.read(pre_delay, x)) return false;
  dsp::biquad_tdf2_chunk(x, x, input_shelf_state, input_shelf);
  // Splits the input energy evenly over the lines; 16 lines each get a quarter of the amplitude.
  const float norm = 1.0f / std::sqrt(float(n));
  for (uint32_t i = 0; i < kChunk; ++i) x[i] *= norm;

  for (uint32_t j = 0; j < n; ++j) {
    if (!lines[j].main.read_before_write(lines[j].length, y[j])) return false;
    const float g = lines[j].gain;
    // Lines are dealt out in turn: with two outputs, even lines go to the first and odd lines to
    // the second.
    float* out = outputs[j % n_out];
    for (uint32_t i = 0; i < kChunk; ++i) {
      y[j][i] *= g;
      out[i] += y[j][i];
    }
  }

  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
  // Advances by one chunk of 32 samples, about 0.0042 radians for 1 Hz at 48000 Hz. The single
  // subtraction below suffices while a step stays within one full turn.
  phase += frequency * 64.0f * std::numbers::pi_v<float> / float(config.sample_rate);
  if (phase > kTwoPi) phase -= kTwoPi;
  // Turns the phase into a triangle wave: 0 at the start, 1 at a quarter turn, -1 at three
  // quarters.
  float t;
  if (phase < kHalfPi) {
    t = phase / kHalfPi;
  } else if (phase < 3.0f * kHalfPi) {
    t = 2.0f - phase / kHalfPi;
  } else {
    t = phase / kHalfPi - 4.0f;
  }
  // With modulation off the depth is zero, so the angle stays at its base and no ramp runs.
  rotation.apply(y, n, t * depth + rotation.base_angle);

  for (uint32_t j = 0; j < n; ++j) {
    Line& line = lines[j];
    float* v = y[j];
    // Input joins after the mixing, then passes the all-passes and the damping before it is stored
    // for later reads.
    for (uint32_t i = 0; i < kChunk; ++i) v[i] += x[i];
    for (int32_t a = 0; a < config.all_pass_count; ++a) line.all_pass[a].process(v);
    dsp::biquad_tdf2_chunk(v, v, line.shelf_state, *line.shelf);
    line.main.write(v);
  }
  for (uint32_t o = 0; o < n_out; ++o) {
    // Applied outside the loop, so the level does not affect the decay.
    for (uint32_t i = 0; i < kChunk; ++i) outputs[o][i] *= gain;
  }
  return true;
}

// Parameters and the rotation's current angle are kept; only signal history and phase start over.
void LateReverb::reset() {
  high_pass_state[0] = high_pass_state[1] = 0.0f;
  pre_delay_line.reset();
  input_shelf_state[0] = input_shelf_state[1] = 0.0f;
  for (uint32_t j = 0; j < line_total; ++j) {
    for (int32_t a = 0; a < config.all_pass_count; ++a) lines[j].all_pass[a].reset();
    lines[j].shelf_state[0] = lines[j].shelf_state[1] = 0.0f;
    lines[j].main.reset();
  }
  phase = 0.0f;
}

}  // namespace vimo::headphones
