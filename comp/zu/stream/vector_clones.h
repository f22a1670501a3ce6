#pragma once
// Marks a sample loop for a second, wider-vector build that runs where the
// machine has AVX2; the results are the same as the default build's (no
// fused multiply-add is enabled).

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VIMO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VIMO_VECTOR_CLONES
#endif
