#pragma once

#include <array>
#include <cstddef>

// Second-order filter sections stored six values each.
inline constexpr std::size_t kValuesPerSection = 6;

// Sixth-order elliptic low-passes for 48 kHz: three sections of b0, b1, b2, a1, a2,
// gain, filtering y[n] = gain*(b0 x[n] + b1 x[n-1] + b2 x[n-2]) - a1 y[n-1] - a2 y[n-2]
// one after the other. Pass band (ripple within 0.05 dB) up to 18, 19 and 20 kHz,
// about 60 dB down at 24 kHz. The values are the shortest decimal forms of the doubles.
inline constexpr std::array<double, 18> lowPassSections18k{
    1.0, 1.8587378327786785, 1.0, 1.048180201297409,   0.5833466358357785,  1.562820818202237,
    1.0, 1.9783607360397988, 1.0, 0.48198315867084424, 0.13516436114597635, 5.433638254012115,
    1.0, 1.7667275562675002, 1.0, 1.3960959255971555,  0.8859910664527252,  0.028280948988280798,
};
inline constexpr std::array<double, 18> lowPassSections19k{
    1.0, 1.9040144403534747, 1.0, 1.236905971768186,  0.6282338398575676,  1.681825997007149,
    1.0, 1.985441098298945,  1.0, 0.6785831100539405, 0.18378259449148746, 6.246457843099859,
    1.0, 1.8402740987988488, 1.0, 1.5550798233153467, 0.9015978412876292,  0.02921492394726525,
};
inline constexpr std::array<double, 18> lowPassSections20k{
    1.0, 1.9396476412906045, 1.0, 1.4185061272147979, 0.682397776047405,  1.8037551517314676,
    1.0, 1.99091620740544,   1.0, 0.8930847611175663, 0.2563910108253819, 7.1995472707242305,
    1.0, 1.8989575173268258, 1.0, 1.6932216659379493, 0.9188345073853872, 0.03006866124289224,
};

// The two stages of the K-weighting filter at 48 kHz (high-shelf pre-filter, then the
// high-pass), each b0, b1, b2, a1, a2, a0 with a0 = 1. Read by nothing.
inline constexpr std::array<double, 12> kWeighting48k{
    1.53512485958697,
    -2.69169618940638,
    1.19839281085285,
    -1.69065929318241,
    0.73248077421585,
    1.0,
    1.0,
    -2.0,
    1.0,
    -1.99004745483398,
    0.99007225036621,
    1.0,
};
