/*
 * Checks the delay line, the window switching and the attack detectors by feeding short runs of
 * frames and comparing positions in the whole stream. The objects under test keep state between
 * calls, so the order of the calls within each test is part of what is checked.
 */
#include "comp/zu/encoder/model/waveform_coding/lossy/transients.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "comp/zu/encoder/model/stores.h"
#include "comp/zu/keyed_store.h"

namespace vimo::zu::encoder::model::waveform_coding::lossy {
namespace comp_zu_encoder_model_waveform_coding_lossy_transients_test {

TEST(LossyDelayer, DelaysAcrossFramesInBothForms) {
  // With frames of 4 samples these delays cover the early return, a line shorter than a frame, one
  // of equal length and one longer than two frames.
  for (uint64_t delay : {0u, 3u, 4u, 9u}) {
    SCOPED_TRACE(delay);
    Delayer d(delay);
    std::vector<float> all;
    for (int f = 0; f < 4; ++f) {
      std::vector<float> x(4);
      // The four frames hold 1 to 16 in sequence, so with delay 9 the output is nine zeros
      // followed by 1 to 7.
      std::iota(x.begin(), x.end(), static_cast<float>(1 + 4 * f));
      ASSERT_TRUE(d.process(7, x));
      all.insert(all.end(), x.begin(), x.end());
    }
    // D zeros in front, then the stream as it came.
    for (uint64_t n = 0; n < all.size(); ++n)
      EXPECT_EQ(all[n], n < delay ? 0.0F : static_cast<float>(n - delay + 1)) << n;
  }
  // Streams keep their own lines.
  Delayer d(2);
  std::vector<float> a{1, 2, 3}, b{5, 6, 7};
  ASSERT_TRUE(d.process(0, a));
  ASSERT_TRUE(d.process(1, b));
  EXPECT_EQ(a, (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(b, (std::vector<float>{0, 0, 5}));
}

TEST(LossyWindowDecision, FlagsSwitchLongStartShortStopLong) {
  std::array<uint8_t, 1024> none{};
  std::array<uint8_t, 1024> at600{};
  at600[600] = 1;
  WindowDecision d;
  // The flag lies beyond the 576 new flags looked at: long first.
  std::vector<int32_t> got{d.next_window_mode(at600)};
  // The flag enters the history at 1024 + 600 = 1624, which gives the start window, moves to 600,
  // which gives short windows, and then drops out, which gives stop and then long.
  for (int k = 0; k < 4; ++k) got.push_back(d.next_window_mode(none));
  EXPECT_EQ(got, (std::vector<int32_t>{kLongWindow, kStartWindow, kEightShortWindows, kStopWindow, kLongWindow}));

  // 575 switches at once, 576 one frame later.
  std::array<uint8_t, 1024> at575{}, at576{};
  at575[575] = 1;
  at576[576] = 1;
  // The new flags begin at position 2048, so these two fall at 2623 and 2624, on either side of
  // the end of the look-ahead.
  WindowDecision a, b;
  EXPECT_EQ(a.next_window_mode(at575), kStartWindow);
  EXPECT_EQ(b.next_window_mode(at576), kLongWindow);
  EXPECT_EQ(b.next_window_mode(none), kStartWindow);

  // Attacks one after the other keep eight short windows.
  WindowDecision c;
  EXPECT_EQ(c.next_window_mode(at575), kStartWindow);
  EXPECT_EQ(c.next_window_mode(at575), kEightShortWindows);
  // The second attack is now at 1599 and moves to 575 for the next call, so short windows last two
  // more frames before the stop window.
  EXPECT_EQ(c.next_window_mode(none), kEightShortWindows);
  EXPECT_EQ(c.next_window_mode(none), kEightShortWindows);
  EXPECT_EQ(c.next_window_mode(none), kStopWindow);
}

TEST(LossyStreamDetector, LatenciesAndAClickAfterSilence) {
  using Detector = vimo::transient::detector::Detector;
  using Accessor = Detector* (*)(StoreKey);
  struct Case {
    uint64_t rate;
    uint64_t latency;
    Accessor accessor;
  };
  const std::array<Case, 3> cases{{{32000, 290, &pwc::transient_detector_of_32k},
                                   {44100, 404, &pwc::transient_detector_of_44k1},
                                   {48000, 435, &pwc::transient_detector_of_48k}}};
  KeyedStore store;
  std::array<uint8_t, 1024> scratch{};
  for (const auto& [rate, latency, accessor] : cases) {
    SCOPED_TRACE(rate);
    Detector* d = accessor({&store, rate});
    ASSERT_NE(d, nullptr);
    // Looking the detector up by rate must give the very same object, not a second one with its
    // own state.
    EXPECT_EQ(pwc::transient_detector_of({&store, rate}, rate), d);
    EXPECT_EQ(d->settings().sample_rate, rate);
    // Adding half the divisor rounds to the nearest sample: 384 at 48000, 353 at 44100, but 256 at
    // 32000.
    EXPECT_EQ(d->settings().lookahead_full, (rate * 384 + 24000) / 48000);
    EXPECT_EQ(vimo::transient::detector::latency(rate), latency);
    // Silence flags nothing; a click at sample 100 of the third frame is
    // flagged latency samples later, in the same frame or the next.
    std::vector<int64_t> marks;
    for (int f = 0; f < 5; ++f) {
      std::vector<float> x(1024, 0.0F);
      if (f == 2) x[100] = 0.5F;
      // Fresh flags are needed for every frame because detect_attacks() only sets them; old marks
      // would be counted again at later positions.
      std::array<uint8_t, 1024> flags{};
      ASSERT_TRUE(detect_attacks(*d, x, flags, scratch));
      for (int64_t k = 0; k < 1024; ++k)
        if (flags[k] != 0) marks.push_back(1024 * f + k);
    }
    ASSERT_FALSE(marks.empty());
    // At 48000 this is 2148 + 435 = 2583. The checks below let the marks start earlier, but they
    // must reach to within 60 samples of it and span at most 64.
    const int64_t click = 2048 + 100 + static_cast<int64_t>(latency);
    EXPECT_LE(marks.front(), click);
    EXPECT_GE(marks.back(), click - 60);
    EXPECT_LE(marks.back() - marks.front(), 64);
  }
  EXPECT_EQ(pwc::transient_detector_of({&store, 88200}, 88200), nullptr);
  Detector none(vimo::transient::detector::make_config(88200, 1.0));
  std::vector<float> x(1024, 0.0F);
  std::array<uint8_t, 1024> flags{};
  // All sizes are right here, so the refusal comes from the detector; the next call fails on its
  // 1000 samples before the detector is used.
  EXPECT_FALSE(detect_attacks(none, x, flags, scratch));
  EXPECT_FALSE(detect_attacks(none, std::span<const float>(x).first(1000), flags, scratch));
}

}  // namespace comp_zu_encoder_model_waveform_coding_lossy_transients_test
}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
