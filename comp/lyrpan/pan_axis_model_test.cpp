#include <gtest/gtest.h>

#include "comp/lyrpan/pan_axis.h"

namespace comp_lyrpan_pan_axis_model_test {

// One case of the independent model in testdata/pan_axis_model.py.
struct ModelCase {
  uint32_t k;
  float c[4];
  float w[4];
  float p;
  float focus;
  bool normalise;
  float gains[4];
};

constexpr ModelCase kModelCases[] = {
#include "comp/lyrpan/testdata/pan_axis_model_cases.inc"
};

TEST(PanAxisModel, AgreesWithTheIndependentModelOnAGrid) {
  for (const ModelCase& m : kModelCases) {
    float out[4] = {};
    vimo::lyrpan::v1::pan_axis(m.k, m.c, m.w, m.p, m.focus, m.normalise, out);
    for (uint32_t i = 0; i < m.k; ++i) {
      // The lobe is taken in single precision: its 10000th power amplifies
      // rounding near the point.
      EXPECT_NEAR(out[i], m.gains[i], 2e-3) << "k " << m.k << " p " << m.p << " focus " << m.focus << " speaker " << i;
    }
  }
}

}  // namespace comp_lyrpan_pan_axis_model_test
