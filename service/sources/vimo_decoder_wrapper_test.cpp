/*
 * Tests the decoder wrapper on a fake decoder, whose shared globals record the last instance and
 * its calls or make it fail. A test that sets a failure switch must clear it again, or later calls
 * fail too.
 */
#include "service/sources/vimo_decoder_wrapper.h"

#include "service/sources/fake_stream_decoder.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

using namespace fake_stream_decoder;

TEST(VimoDecoderWrapper, LongDecodeDeliversEverySampleIncludingAShortLastChunk) {
  vimoDecoderWrapper w(fakeTable());
  w.setInputLayout(1);  // stereo
  w.setOutputLayout(1);
  // Stereo sets bits 0 and 1, hence 3.
  EXPECT_EQ(w.inputMask, 3U);
  EXPECT_EQ(w.outputMask, 3U);
  ASSERT_EQ(w.createInstance(48000.0F, 3000), 0);
  // The 3000 samples asked for become blocks of 1024; the other test asks for 16 and gets 32.
  EXPECT_EQ(w.blockSize, 1024);
  EXPECT_EQ(fake_stream_decoder::last->parameters.decode_backs, 1U);
  EXPECT_EQ(w.decoderValue, 1600U);

  std::vector<int32_t> left(3000), right(3000);
  for (int32_t k = 0; k < 3000; ++k) left[k] = k, right[k] = -k;
  std::vector<int32_t> outLeft(3000, -1), outRight(3000, -1);
  const int32_t* inputs[31] = {left.data(), right.data()};
  int32_t* outputs[31] = {outLeft.data(), outRight.data()};
  EXPECT_EQ(w.decode(inputs, outputs, 3000), 0);
  // 3000 splits into 1024, 1024 and 952, yet the last call still gets a full block.
  EXPECT_EQ(fake_stream_decoder::last->calls, (std::vector<uint32_t>{1024, 1024, 1024}));
  EXPECT_EQ(outLeft[0], 0);
  // The fake doubles each sample; the -1 fill would expose one never written.
  EXPECT_EQ(outLeft[2999], 2 * 2999);
  EXPECT_EQ(outRight[2048], -2 * 2048);
  EXPECT_EQ(w.getDecodedChannels().size(), 2U);
}

TEST(VimoDecoderWrapper, FailuresAnswerTheirCodeAndWriteNothing) {
  vimoDecoderWrapper none(nullptr);
  EXPECT_EQ(none.createInstance(48000.0F, 512), -1);
  EXPECT_EQ(none.decode(nullptr, nullptr, 512), -1);

  vimoDecoderWrapper w(fakeTable());
  refuse = true;
  EXPECT_EQ(w.createInstance(192000.0F, 512), -1);
  refuse = false;
  EXPECT_EQ(w.decode(nullptr, nullptr, 512), -1);

  ASSERT_EQ(w.createInstance(48000.0F, 16), 0);
  EXPECT_EQ(w.blockSize, 32);
  failDecode = true;
  std::vector<int32_t> in(32, 1);
  const int32_t* inputs[31] = {in.data()};
  // -2 reports a decoder that failed, -1 that there is no instance.
  EXPECT_EQ(w.decode(inputs, nullptr, 32), -2);
  EXPECT_EQ(w.lastOutputMask, 0U);
  failDecode = false;
  EXPECT_TRUE(w.getDecodedChannels().empty());

  vimoDecoderWrapper unregistered;
  EXPECT_EQ(unregistered.createInstance(48000.0F, 512), -1);
}

}  // namespace
