#pragma once
// Constant coefficient tables of the multirate stages. Half-band sets hold
// the K non-zero off-centre taps from the outermost pair inward; prototypes
// hold the taps of a minimum-phase lowpass in time order. The stage that
// reads a table knows its length.

namespace vimo::zu::multirate::tables {

const float* dec_halfband_k9();
const float* dec_halfband_k2();
const float* int_halfband_k9();
const float* int_halfband_k2();

const float* dec_fir7_div2_a1();
const float* dec_fir7_div2_a2();
const float* dec_fir7_div2_b1();
const float* dec_fir7_div2_b2();
const float* dec_fir7_div2_b3();
const float* dec_fir7_div2_b4();
const float* dec_fir7_div2_b5();

// Prototypes designed offline (scripts/design-multirate-tables); minimum
// phase, so the chains built from them delay far less than linear phase.
const float* dec_fir37_div5_a();
const float* dec_fir119_div4();
const float* dec_fir37_div5_b();
const float* dec_fir89_div4();
const float* int_fir87_mul2();
const float* int_fir23_mul2();
const float* int_fir15_mul2_a();
const float* int_fir33_mul5_a();
const float* int_fir67_mul2();
const float* int_fir27_mul2();
const float* int_fir15_mul2_b();
const float* int_fir33_mul5_b();

const float* int_fir7_mul2_a1();
const float* int_fir7_mul2_b1();
const float* int_fir7_mul2_b2();
const float* int_fir7_mul2_b3();
const float* int_fir7_mul2_b4();

}  // namespace vimo::zu::multirate::tables
