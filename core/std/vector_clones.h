#pragma once
// Marks a sample loop for a second, wider-vector build that runs where the
// machine has AVX2; the results are the same as the default build's (no
// fused multiply-add is enabled). Thread- and address-sanitizer builds get the
// plain loop: the clone resolver runs at load time, before their runtimes are
// set up, and crashes the program there.

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VIMO_VECTOR_CLONES_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(VIMO_VECTOR_CLONES_SANITIZED)
#define VIMO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VIMO_VECTOR_CLONES
#endif

// The same with a third build for 512-bit vectors. Only for loops without a
// multiply followed by an add: that target fuses them, which changes the
// rounding.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(VIMO_VECTOR_CLONES_SANITIZED)
#define VIMO_WIDE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VIMO_WIDE_VECTOR_CLONES
#endif

// A build for the x86-64-v3 level (AVX2 with the bit-counting instructions
// LZCNT, TZCNT and BMI2) for integer loops: that level also enables fused
// multiply-add, so no floating-point loop may use it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(VIMO_VECTOR_CLONES_SANITIZED)
#define VIMO_INTEGER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VIMO_INTEGER_CLONES
#endif

#if defined(__x86_64__) && defined(__GNUC__)
namespace vimo::cpu {
// Whether the processor has AVX2, for loops written with its intrinsics
// under [[gnu::target("avx2")]]: asked once on first use (not a load-time
// resolver, which would run before sanitizer runtimes are up).
inline bool has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
// The same for SSSE3, for BMI and BMI2 together, and for AVX-512 VBMI with
// the AVX-512 BW it builds on.
inline bool has_ssse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
inline bool has_bmi2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0;
  }();
  return has;
}
inline bool has_avx512vbmi() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }();
  return has;
}
}  // namespace vimo::cpu
#define VIMO_HAS_AVX2_CHECK 1
#endif
