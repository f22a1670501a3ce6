#pragma once
// The chunk kernels of the version-2 render engine: everything works on
// chunks of exactly 32 samples, in memory carved from the engine's arena.

#include <cstdint>

#include "comp/headphones/dsp.h"
#include "core/std/arena.h"

namespace vimo::headphones {

inline constexpr uint32_t kChunk = 32;

// 10^(-3 D / (fs T60)): the gain that makes a loop of D samples decay by 60 dB
// in T60 seconds.
float decay_gain(uint32_t sample_rate, uint32_t delay, float t60);

// A delay line on 32-sample chunks that can be read up to `capacity`
// samples into the past. The ring keeps a mirror of its first chunk after
// its end so every read is one contiguous copy.
struct ChunkDelay {
  float* ring = nullptr;
  uint32_t capacity = 0;
  int32_t write_index = 0;
  int32_t wrap = 0;
  int32_t filled = 0;

  static uint64_t ring_length(uint32_t d) { return uint64_t((int64_t(d) - 1) / 32 + 3) * 32; }
  static void count_size(memory::SizeCounter& counter, uint32_t d) { counter.add(4, ring_length(d) * 4); }
  [[nodiscard]] bool init(memory::Arena& arena, uint32_t d);
  void write(const float* chunk);
  // The chunk whose last sample was written d samples before the last
  // written one; zeros while too little has been written; false beyond the
  // capacity.
  [[nodiscard]] bool read(uint32_t d, float* out) const { return read_at(int64_t(d), out); }
  // As read, for a chunk that is written after the read.
  [[nodiscard]] bool read_before_write(uint32_t d, float* out) const { return read_at(int64_t(d) - 32, out); }
  void reset();

 private:
  bool read_at(int64_t d, float* out) const;
};

void copy_chunk(const float* source, float* destination);

// Schroeder all-pass over a chunk delay of at least 32 samples.
struct ChunkAllPass {
  ChunkDelay line;
  uint32_t delay = 0;
  float gain = 0.0f;

  static void count_size(memory::SizeCounter& counter, uint32_t d) { ChunkDelay::count_size(counter, d); }
  [[nodiscard]] bool init(memory::Arena& arena, uint32_t d);
  void reset() { line.reset(); }
  void set_decay(float t60, uint32_t sample_rate) { gain = decay_gain(sample_rate, delay, t60); }
  void process(float* chunk);
};

// Butterfly mixing of n chunks (n a power of two, at least 2) by rotations
// of angle 2t; with t = pi/8 the normalised Walsh-Hadamard transform.
struct RotationNetwork {
  float base_angle = 0.0f;
  float angle = 0.0f;
  float c = 0.0f;
  float s = 0.0f;

  void set_default();
  void set_angle(float t);
  void apply(float* const* channels, uint32_t n, float t);
};

// A bounded list of named processing stages run in order; the first stage
// that returns non-zero stops the run.
struct StageList {
  struct Entry {
    const char* name;
    void* context;
    int (*run)(const Entry& entry, void* a, void* b);
  };
  uint32_t max_nr_stages = 0;
  Entry* entries = nullptr;
  uint32_t count = 0;

  static void count_size(memory::SizeCounter& counter, uint32_t capacity) {
    counter.add(8, uint64_t(capacity) * sizeof(Entry));
  }
  [[nodiscard]] int init(memory::Arena& arena, uint32_t capacity);
  [[nodiscard]] int add(const Entry& entry);
  int run(void* a, void* b) const {
    for (uint32_t i = 0; i < count; ++i) {
      const int r = entries[i].run(entries[i], a, b);
      if (r != 0) return r;
    }
    return 0;
  }
};

// One entry of a version-2 bank filter table: order n, warping lambda and
// ceil(n / 2) sections of six floats (b0 b1 b2 a0 a1 a2); for an odd order the
// first section is first order.
struct BankFilter;

// A frequency-warped IIR filter: every unit delay is the all-pass
// (z^-1 - lambda) / (1 - lambda z^-1), the delay-free loop solved once.
struct ComponentFilter {
  struct Section {
    float b0, b1, b2, g, h1, h2, h3;
    float s0, s1, s2;
  };
  struct FirstOrder {
    float b0, b1, g, h1, h2;
    float s0, s1;
  };
  uint8_t order = 0;
  float warping = 0.0f;
  uint8_t section_count = 0;
  Section* sections = nullptr;
  FirstOrder first{-1.0f, -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

  static void count_size(memory::SizeCounter& counter, uint8_t order) {
    counter.add(4, uint64_t(order / 2) * sizeof(Section));
  }
  [[nodiscard]] int build(memory::Arena& arena, uint8_t order, float warping, const float* coefficients);
  void reset();
};

// Prepared coefficients of one warped section: order 2 writes g, h1, h2, h3
// after b0, b1, b2; order 1 writes g, h1, h2 after b0, b1.
void prepare_component_section(float* coefficients, float lambda, int order);

// Filters one 32-sample chunk of each ear's component bus through that ear's
// filter into the two output chunks (overwritten). The ear-0 filter's order
// governs both. An order-0 pair passes its buses through.
void filter_component_pair(ComponentFilter& ear0, ComponentFilter& ear1, const float* bus0, const float* bus1,
                           float* out0, float* out1);

// The same recursions for up to four filters at once, one per vector lane
// (for instance two components of both ears); every lane computes exactly
// what filter_component_pair computes for it. All filters have the order of
// the first.
void filter_components(ComponentFilter* const* filters, const float* const* in, float* const* out, uint32_t count);

}  // namespace vimo::headphones
