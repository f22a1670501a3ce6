/*
 * Drives the decoder adapter with a fake stream decoder that doubles its input, so expected
 * samples can be worked out by hand. Covered are splitting and padding of long requests, the
 * failure codes, and the mapping from input ordinals to engine channels over the layout catalogue.
 * The fake's switches `refuse` and `failDecode` are shared by the whole file, so a test that sets
 * one has to clear it again.
 */
#include "service/sources/engines/vimo_decoder_wrapper.h"

#include "service/sources/engines/testing/fake_stream_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

namespace service_sources_engines_vimo_decoder_wrapper_test {

using namespace fake_stream_decoder;

TEST(VimoDecoderWrapper, LongDecodeDeliversEverySampleIncludingAShortLastChunk) {
  vimoDecoderWrapper w(fakeTable());
  w.setInputLayout(layoutStereo);  // stereo
  w.setOutputLayout(layoutStereo);
  EXPECT_EQ(w.inputMask, 3U);
  EXPECT_EQ(w.outputMask, 3U);
  // A length of 3000 is accepted but clamped to 1024, which forces decode() to split the request.
  ASSERT_EQ(w.createInstance(48000.0F, 3000), 0);
  EXPECT_EQ(w.blockSize, 1024);
  EXPECT_EQ(fake_stream_decoder::last->parameters.decode_backs, 1U);
  EXPECT_EQ(w.decoderValue, 1600U);

  std::vector<int32_t> left(3000), right(3000);
  // Each sample carries its own position and the right channel is negated, so a shifted block or
  // swapped channels would show.
  for (int32_t k = 0; k < 3000; ++k) left[k] = k, right[k] = -k;
  std::vector<int32_t> outLeft(3000, -1), outRight(3000, -1);
  const int32_t* inputs[31] = {left.data(), right.data()};
  int32_t* outputs[31] = {outLeft.data(), outRight.data()};
  EXPECT_EQ(w.decode(inputs, outputs, 3000), 0);
  // 3000 is 1024 + 1024 + 952, yet the last call also gets 1024, because the short block is
  // padded.
  EXPECT_EQ(fake_stream_decoder::last->calls, (std::vector<uint32_t>{1024, 1024, 1024}));
  EXPECT_EQ(outLeft[0], 0);
  // The final sample, number 951 of the padded block, must arrive as 5998.
  EXPECT_EQ(outLeft[2999], 2 * 2999);
  // Sample 2048 is the first of the padded block and checks that its copy lands at the right
  // offset.
  EXPECT_EQ(outRight[2048], -2 * 2048);
  EXPECT_EQ(w.getDecodedChannels().size(), 2U);
}

TEST(VimoDecoderWrapper, FailuresAnswerTheirCodeAndWriteNothing) {
  vimoDecoderWrapper none(nullptr);
  EXPECT_EQ(none.createInstance(48000.0F, 512), -1);
  // Null pointers do no harm here, since the missing instance is noticed before they are looked
  // at.
  EXPECT_EQ(none.decode(nullptr, nullptr, 512), -1);

  vimoDecoderWrapper w(fakeTable());
  refuse = true;
  EXPECT_EQ(w.createInstance(192000.0F, 512), -1);
  refuse = false;
  EXPECT_EQ(w.decode(nullptr, nullptr, 512), -1);

  // 16 is below the smallest block and is raised to 32, so the call with 32 samples below is one
  // full block.
  ASSERT_EQ(w.createInstance(48000.0F, 16), 0);
  EXPECT_EQ(w.blockSize, 32);
  failDecode = true;
  std::vector<int32_t> in(32, 1);
  const int32_t* inputs[31] = {in.data()};
  // Null outputs are allowed: the decoder still runs, and its failure is what produces -2.
  EXPECT_EQ(w.decode(inputs, nullptr, 32), -2);
  EXPECT_EQ(w.lastOutputMask, 0U);
  failDecode = false;
  EXPECT_TRUE(w.getDecodedChannels().empty());

  testing::internal::CaptureStdout();
  vimoDecoderWrapper unregistered;
  // The constructor prints with printf, whose text may still sit in the buffer; the flush brings
  // it into the capture.
  std::fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("\n!!! vimoDecoderWrapper could NOT create VIMO_ZU_V1_API_ENCODER  API  error = "),
            std::string::npos)
      << printed;
  EXPECT_EQ(unregistered.createInstance(48000.0F, 512), -1);
}

// The fake decoder doubles each engine channel into itself, so with the same
// input and output layout every output ordinal must hold twice its own input
// ordinal. Layouts whose table rows are not in channel order (7.1 and most
// larger ones, among them the default carrier 11) are the ones that catch an
// input taken by row instead of by channel index.
TEST(VimoDecoderWrapper, EveryInputOrdinalReachesTheDecoderSlotOfItsOwnChannel) {
  std::set<LayoutId> reordered;
  for (int32_t number = 0; number <= 46; ++number) {
    const LayoutId layout{number};
    const auto rows = getLayoutChannelTable(layout);
    if (rows.empty()) continue;
    bool usable = true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Recorded before unusable layouts are skipped, so the closing check sees every layout with
      // reordered rows.
      if (rows[r].index != static_cast<int32_t>(r)) reordered.insert(layout);
      // A row without a channel id has no decoder slot to compare, so such a layout is left out.
      if (rows[r].channelId == -1) usable = false;
    }
    if (!usable) continue;
    SCOPED_TRACE("layout " + std::to_string(number));
    vimoDecoderWrapper w(fakeTable());
    w.setInputLayout(layout);
    w.setOutputLayout(layout);
    ASSERT_EQ(w.createInstance(48000.0F, 32), 0);
    const int32_t n = getLayoutNrChannels(layout);
    std::vector<std::vector<int32_t>> in(31), out(31);
    const int32_t* inputs[31] = {};
    int32_t* outputs[31] = {};
    for (int32_t i = 0; i < n && i < 31; ++i) {
      // Ordinal i is filled with 1000 * (i + 1). After doubling, ordinal 0 must read 2000 and
      // ordinal 7 must read 16000, so a crossed pair cannot pass.
      in[i].assign(32, 1000 * (i + 1));
      out[i].assign(32, -1);
      inputs[i] = in[i].data();
      outputs[i] = out[i].data();
    }
    ASSERT_EQ(w.decode(inputs, outputs, 32), 0);
    // Walks outputMap, so channels without an engine channel are not expected to hold anything.
    for (const auto& [ordinal, engine] : w.outputMap) {
      EXPECT_EQ(out[ordinal][31], 2000 * (ordinal + 1)) << "output ordinal " << ordinal;
    }
  }
  // Confirms that these layouts really have rows out of index order; otherwise the loop above
  // could pass without testing the reordering.
  for (const LayoutId layout : {layoutSurround5_1, layoutSurround7_1, layoutVimo9_1, layoutVimo10_1, layoutVimo11_1,
                                layoutVimo11_1Ext, layoutVimo13_1Ext})
    EXPECT_TRUE(reordered.count(layout)) << layout;
}

}  // namespace service_sources_engines_vimo_decoder_wrapper_test
