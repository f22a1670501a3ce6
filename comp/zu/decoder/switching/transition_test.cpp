/*
 * Checks the edits around a stream switch on two levels: single transitions built by the factories
 * and fed hand-made buffers, then two switch managers that drive a real OutputBuffer. Channel
 * states hold positions relative to the switch. The switch position s is 0 wherever gains are
 * checked, so those positions are also the absolute sample positions. In the manager tests the
 * buffer's total shows what a call stored; attach comes first, and start precedes the first
 * render.
 */
#include "comp/zu/decoder/switching/transition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/zu/decoder/switching/manager.h"

namespace vimo::zu::decoder::v1::multi_mode {
namespace comp_zu_decoder_switching_transition_test {

using namespace transition;

ChannelState state(int32_t windowed, bool after, int32_t position, int32_t length) {
  // Present has to be true, as SwitchState::channel() returns null otherwise; source layout 0
  // makes the channel its own source.
  return {windowed, after, position, length, 0, true};
}

TEST(SwitchTransitions, ChoiceFromTheTwoStates) {
  HannCurve table{};
  struct Case {
    ChannelState o, n;
    const char* name;
  };
  // The rows differ in where the outgoing audio ends, start(), and where the incoming begins,
  // end(). Without windows a gap of 5 interpolates and a gap of 10 fades; a windowed outgoing
  // block fades at 5 already. For StartAfterHann the outgoing window runs to 0 + 100 = 100 and the
  // incoming audio begins inside it, at 50. For FlushBeforeHann the incoming window begins at 1000
  // - 1024 = -24, ahead of the outgoing end at 600.
  const Case cases[] = {
      {state(0, false, 0, 0), state(0, false, 5, 0), "Interpolate"},
      {state(0, false, 0, 0), state(0, false, 10, 0), "FadeOutIn"},
      {state(1, false, 0, 0), state(0, false, 5, 0), "FadeOutIn"},
      {state(0, false, 3, 0), state(0, false, 3, 0), "Default"},
      {state(1, true, 0, 100), state(0, false, 50, 0), "StartAfterHann"},
      {state(0, false, 600, 0), state(1, false, 1000, 1024), "FlushBeforeHann"},
      {state(1, false, 10, 0), state(1, false, 0, 0), "Default"},
  };
  for (const Case& c : cases) {
    auto t = make_transition(0, &c.o, &c.n, 100, &table);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->name(), c.name);
  }
  EXPECT_EQ(make_transition(0, nullptr, &cases[0].n, 0, &table)->name(), "Default");
  // A window length that is no power of two makes no transition.
  const ChannelState o = state(0, false, 600, 0), n = state(1, false, 1000, 3000);
  EXPECT_EQ(make_transition(0, &o, &n, 0, &table), nullptr);
  // These states gave FlushBeforeHann above; without the Hann curve that kind is refused, while
  // FadeOutIn below is built with a null table.
  EXPECT_EQ(make_transition(0, &cases[5].o, &cases[5].n, 0, nullptr), nullptr) << "no table";
}

TEST(SwitchTransitions, FadeOutInGains) {
  const ChannelState o = state(0, false, 4, 0), n = state(0, false, 20, 0);
  auto t = make_transition(0, &o, &n, 0, nullptr);
  ASSERT_EQ(t->name(), "FadeOutIn");
  std::vector<float> old(6, 1.0f);
  Frames f;
  f.count = old.size();
  f.channels[0] = old.data();
  ASSERT_EQ(t->apply_to_old(0, f), VIMO_RC_OK);
  // The fade runs from the block's start to the fade end at 4, so sample i has gain (4 - i) / 4
  // and the samples from 4 on are zero.
  EXPECT_EQ(old, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f}));
  std::vector<float> fresh(8, 1.0f);
  f.count = fresh.size();
  f.channels[0] = fresh.data();
  ASSERT_EQ(t->apply_to_new(15, f), VIMO_RC_OK);
  // The block starts at 15 and the fade-in at 20: indices 0 to 4 are silent, index 5 has gain 0 /
  // 1024, and index 6 is the first one above zero.
  const std::vector<float> expected = {0, 0, 0, 0, 0, 0, 1.0f / 1024, 2.0f / 1024};
  EXPECT_EQ(fresh, expected);
  f.channels[0] = old.data();
  f.count = old.size();
  EXPECT_EQ(t->apply_to_old(4, f), VIMO_RC_ERROR) << "the fade ends before the span";
}

TEST(SwitchTransitions, DownmixStartRamp) {
  // 5.1 output whose incoming stream is stereo: the surrounds vanish.
  const std::optional<MixPair> mix = transition_mix_for(0x33, 0x3);
  ASSERT_TRUE(mix.has_value());
  SwitchState incoming;
  incoming.channels.resize(31);
  auto t = make_downmix_start(incoming, *mix, 0);
  ASSERT_NE(t, nullptr);
  const auto* start = static_cast<const DownmixStart*>(t.get());
  ASSERT_EQ(start->ramp().size(), 2048u);
  EXPECT_EQ(start->ramp()[1], std::ldexp(1.0f, -11));
  EXPECT_EQ(start->ramp()[2047], 2047.0f / 2048.0f);
  // The ramp starts 8192 samples after the switch: before it the surrounds
  // are silent, after it they fade back in with gains k / 2048.
  const uint64_t n = 8192 + 2048 + 16;
  std::vector<std::vector<float>> ch(6, std::vector<float>(n, 1.0f));
  Frames f;
  f.count = n;
  for (uint32_t c : {0u, 1u, 4u, 5u}) f.channels[c] = ch[c].data();
  ASSERT_EQ(t->apply_to_new(0, f), VIMO_RC_OK);
  EXPECT_EQ(ch[4][0], 0.0f);
  EXPECT_EQ(ch[4][8191], 0.0f);
  // Index 9216 is 1024 steps into the ramp, so its gain is exactly 1024 / 2048. The last index,
  // 10255, lies past the ramp's end at 10240 and keeps full gain.
  EXPECT_EQ(ch[4][8192 + 1024], 0.5f);
  EXPECT_EQ(ch[4][n - 1], 1.0f);
  EXPECT_GT(ch[0][100], 1.0f) << "the surrounds are folded into the front";
}

TEST(SwitchTransitions, TransitionMixMapsBack) {
  const std::optional<layout::Mix> same = build_transition_mix(0x3f, 0x3f);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->count, 6u);
  for (uint64_t k = 0; k < same->count; ++k) EXPECT_EQ(same->entries[k].gain, 1.0f);
  const std::optional<layout::Mix> back = build_transition_mix(0x3f, 0x1bf);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->target_mask, 0x3fu);
  // Bit 31 lies outside the 31 channel ids, 0 to 30, that the downmix arrays hold.
  EXPECT_FALSE(build_transition_mix(0x3, 0x80000000u).has_value());
}

TEST(SwitchManagers, StandardDropsTheOverlap) {
  OutputBuffer buffer;
  ASSERT_EQ(buffer.configure(0, 0x1, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  std::vector<float> pre(20, 9.0f);
  Frames prefill;
  prefill.count = pre.size();
  prefill.channels[0] = pre.data();
  ASSERT_EQ(buffer.write(prefill), VIMO_RC_OK);
  LatencyRecord latency;
  stream_switch::manager::Standard m;
  ASSERT_EQ(m.attach(0, buffer, latency, nullptr), VIMO_RC_OK);
  ASSERT_EQ(m.start(LatencyRecord{{2, 5, 3}, 0}, 10), VIMO_RC_OK) << "takes 5 frames back";
  EXPECT_EQ(buffer.total(), 15);
  EXPECT_EQ(latency.position, 5 - 7);
  EXPECT_EQ(m.latency(), 10u);
  std::vector<float> block(8);
  for (int k = 0; k < 8; ++k) block[k] = static_cast<float>(k);
  Frames f;
  f.count = block.size();
  f.channels[0] = block.data();
  // The position is -2 and the block covers -5 to 2, so 3 frames are dropped and 5 written. The
  // total goes from 15 to 20, the position from -2 to 3, and the block's value 3 lands at index
  // 15.
  ASSERT_EQ(m.render(f, std::nullopt, -5), VIMO_RC_OK);  // starts 3 frames before the position
  EXPECT_EQ(buffer.total(), 20);
  EXPECT_EQ(latency.position, 3);
  int64_t p = 15;
  std::optional<Frames> stored = buffer.peek(p);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->channels[0][0], 3.0f);
  // A block may begin before the position but not after it: starting at 10 would leave 3 to 9
  // unwritten.
  EXPECT_EQ(m.render(f, std::nullopt, 10), VIMO_RC_ERROR) << "a hole";
}

TEST(SwitchManagers, AbrMixesTheOverlapAndBuildsTransitions) {
  OutputBuffer buffer;
  ASSERT_EQ(buffer.configure(0, 0x3, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  LatencyRecord latency;
  stream_switch::manager::ABR m;
  ASSERT_EQ(m.attach(0, buffer, latency, nullptr), VIMO_RC_OK);
  ASSERT_EQ(m.start(LatencyRecord{{0, 0, 0}, 0}, 0), VIMO_RC_OK);
  EXPECT_EQ(m.start(LatencyRecord{}, 0), VIMO_RC_ERROR) << "started once";
  std::vector<float> l(16, 1.0f), r(16, 1.0f);
  Frames f;
  f.count = 16;
  f.channels[0] = l.data();
  f.channels[1] = r.data();
  SwitchState out;
  out.kind = 1;
  out.channels.assign(31, state(0, false, 0, 0));
  ASSERT_EQ(m.render(f, out, 0), VIMO_RC_OK);
  EXPECT_EQ(m.render(f, out, 16), VIMO_RC_ERROR) << "a second outgoing state";
  // The incoming block starts 4 frames back: those are added onto the stored.
  SwitchState in;
  in.kind = 0;
  in.channels.assign(31, state(0, false, 0, 0));
  std::vector<float> l2(16, 2.0f), r2(16, 2.0f);
  Frames g;
  g.count = 16;
  g.channels[0] = l2.data();
  g.channels[1] = r2.data();
  // Frames 12 to 15 are already stored and become 1 + 2 = 3; the other 12 are appended, so the
  // total is 12 + 16 = 28. Both states put their boundary at 0, which leaves no gap and gives
  // Default.
  ASSERT_EQ(m.render(g, in, 12), VIMO_RC_OK);
  ASSERT_EQ(m.transitions().size(), 2u) << "one per channel";
  EXPECT_EQ(m.transitions()[0]->name(), "Default");
  int64_t p = 12;
  std::optional<Frames> stored = buffer.peek(p, 1);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->channels[0][0], 3.0f);
  EXPECT_EQ(buffer.total(), 28);
}

TEST(SwitchManagers, AbrRefusesAnIncomingStateWithoutAnOutgoingOne) {
  OutputBuffer buffer;
  ASSERT_EQ(buffer.configure(0, 0x3, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  LatencyRecord latency;
  stream_switch::manager::ABR m;
  ASSERT_EQ(m.attach(0, buffer, latency, nullptr), VIMO_RC_OK);
  ASSERT_EQ(m.start(LatencyRecord{}, 0), VIMO_RC_OK);
  SwitchState in;
  in.kind = 0;
  // Empty frames suffice because only the order of the states matters here, and every call can
  // stay at position 0.
  Frames none;
  EXPECT_EQ(m.render(none, in, 0), VIMO_RC_ERROR);
  EXPECT_TRUE(m.transitions().empty());
  // The failed switch's state is gone: a later switch can start.
  SwitchState out;
  out.kind = 1;
  ASSERT_EQ(m.render(none, out, 0), VIMO_RC_OK);
  // The same call failed above; the outgoing state rendered just before it makes the difference.
  EXPECT_EQ(m.render(none, in, 0), VIMO_RC_OK);
}

TEST(SwitchManagers, LayoutTransitionsToTheCommonLayout) {
  OutputBuffer buffer;
  ASSERT_EQ(buffer.configure(0, 0x1bf, 48000, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 0), VIMO_RC_OK);
  std::vector<float> silence(64 * 8, 0.0f);
  Frames pre;
  pre.count = 64;
  // k advances for set bits only, so the eight channels take consecutive slices of 64 frames;
  // channel 7, after the skipped id 6, gets slice 6.
  for (uint32_t c = 0, k = 0; c < 9; ++c)
    if ((0x1bfu >> c) & 1) pre.channels[c] = silence.data() + 64 * k++;
  ASSERT_EQ(buffer.write(pre), VIMO_RC_OK);
  LatencyRecord latency;
  stream_switch::manager::ABR m;
  ASSERT_EQ(m.attach(0, buffer, latency, nullptr), VIMO_RC_OK);
  SwitchState o, i;
  o.kind = 1;
  i.kind = 0;
  o.channels.assign(31, state(0, false, 8, 0));
  i.channels.assign(31, state(0, false, 8, 0));
  for (uint32_t c : {7u, 8u}) i.channels[c].present = false;  // the incoming stream is 5.1
  ASSERT_EQ(m.bind(nullptr), VIMO_RC_OK);
  ASSERT_EQ(m.build_layout_transitions(o, i, 0x1bf), VIMO_RC_OK);
  // The layout common to 0x1bf and the incoming channels is 0x3f; 7 matches one downmix flush plus
  // one transition for each of its six channels.
  ASSERT_EQ(m.transitions().size(), 7u);
  EXPECT_EQ(m.transitions()[0]->name(), "DownmixFlush");
  EXPECT_EQ(source_layout(i, 0x1bf), 0x3fu);
}

}  // namespace comp_zu_decoder_switching_transition_test
}  // namespace vimo::zu::decoder::v1::multi_mode
