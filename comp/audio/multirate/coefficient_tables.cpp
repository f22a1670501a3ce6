/*
 * Holds the short filter coefficients of the multirate stages as compile-time arrays and hands
 * each out through a getter that returns a bare pointer. The arrays have static storage, so a
 * pointer stays valid for the whole run, but it carries no length: the caller must pair it with
 * the right count, 9 or 2 for the half-band sets and 7 for the others. The interpolation sets
 * carry twice the gain of the decimation sets.
 */
#include "comp/audio/multirate/coefficient_tables.h"

namespace vimo::zu::multirate::tables {

namespace {

// One value serves two mirrored taps, and the centre tap of 0.5 is not stored but supplied by the
// stage. For this set the gain at 0 Hz is 0.5 + 2 * 0.262487, about 1.025.
constexpr float kDecHalfbandK9[] = {0.017417215F,  -0.011640658F, 0.015768413F, -0.021256072F, 0.028859233F,
                                    -0.040272117F, 0.059875254F,  -0.10380314F, 0.31753853F};
constexpr float kDecHalfbandK2[] = {-0.05529868F, 0.297304F};
// Twice the decimation sets: the gain of 2 of inserting zeros.
constexpr float kIntHalfbandK9[] = {0.03483443F,  -0.023281315F, 0.031536825F, -0.042512145F, 0.057718467F,
                                    -0.08054423F, 0.11975051F,   -0.20760629F, 0.63507706F};
// Has to change together with its decimation partner, entry by entry.
constexpr float kIntHalfbandK2[] = {-0.11059736F, 0.594608F};

// Sums to 1 within rounding, with the largest tap already at index 2. The group delay at 0 Hz is
// near 1.27 samples, against 3 for a symmetric set of seven.
constexpr float kDecFir7A1[] = {0.116959125F, 0.40432534F,   0.4579675F,  0.12480667F,
                                -0.08335386F, -0.029132893F, 0.008427259F};
constexpr float kDecFir7A2[] = {0.11670958F,   0.4040861F,    0.4580917F,  0.12495176F,
                                -0.083188124F, -0.029037913F, 0.008386835F};
constexpr float kDecFir7B1[] = {0.11701278F,  0.40438065F,  0.45793697F, 0.124765486F,
                                -0.08338388F, -0.02914728F, 0.008434142F};
constexpr float kDecFir7B2[] = {0.1168968F,   0.40435395F,   0.45791015F, 0.12461938F,
                                -0.08318301F, -0.028973391F, 0.008376072F};
constexpr float kDecFir7B3[] = {0.11803872F,  0.40606073F,   0.45673215F, 0.12241027F,
                                -0.08304846F, -0.028470995F, 0.008277581F};
constexpr float kDecFir7B4[] = {0.118698895F, 0.4070104F,    0.45605123F, 0.12119994F,
                                -0.08297804F, -0.028210334F, 0.008227919F};
constexpr float kDecFir7B5[] = {0.11873431F, 0.407061F,     0.45601198F, 0.121133655F,
                                -0.0829709F, -0.028194666F, 0.008224603F};

constexpr float kIntFir7A1[] = {0.23346332F,  0.80821455F,   0.9161614F,  0.24987788F,
                                -0.16640554F, -0.058092628F, 0.016780812F};
constexpr float kIntFir7B1[] = {0.23372872F, 0.8085943F,   0.9159038F,  0.24940646F,
                                -0.166398F,  -0.05800092F, 0.016765475F};
constexpr float kIntFir7B2[] = {0.23577744F,  0.8116882F,    0.9137739F,  0.24537368F,
                                -0.16612944F, -0.057061896F, 0.016578097F};
constexpr float kIntFir7B3[] = {0.23711614F,  0.81361645F,  0.91238946F, 0.24291229F,
                                -0.16598155F, -0.05652872F, 0.016475944F};
constexpr float kIntFir7B4[] = {0.23740077F,  0.8140103F,    0.91208696F, 0.24241142F,
                                -0.16594274F, -0.056421768F, 0.016455045F};

}  // namespace

const float* dec_halfband_k9() { return kDecHalfbandK9; }
const float* dec_halfband_k2() { return kDecHalfbandK2; }
const float* int_halfband_k9() { return kIntHalfbandK9; }
const float* int_halfband_k2() { return kIntHalfbandK2; }

const float* dec_fir7_div2_a1() { return kDecFir7A1; }
const float* dec_fir7_div2_a2() { return kDecFir7A2; }
const float* dec_fir7_div2_b1() { return kDecFir7B1; }
const float* dec_fir7_div2_b2() { return kDecFir7B2; }
const float* dec_fir7_div2_b3() { return kDecFir7B3; }
const float* dec_fir7_div2_b4() { return kDecFir7B4; }
const float* dec_fir7_div2_b5() { return kDecFir7B5; }

const float* int_fir7_mul2_a1() { return kIntFir7A1; }
const float* int_fir7_mul2_b1() { return kIntFir7B1; }
const float* int_fir7_mul2_b2() { return kIntFir7B2; }
const float* int_fir7_mul2_b3() { return kIntFir7B3; }
const float* int_fir7_mul2_b4() { return kIntFir7B4; }

}  // namespace vimo::zu::multirate::tables
