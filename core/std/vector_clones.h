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
}  // namespace vimo::cpu
#define VIMO_HAS_AVX2_CHECK 1
#endif
