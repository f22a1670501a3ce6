#include "service/sources/vimo_decoder_wrapper.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

struct FakeDecoder {
  vimo_codec_decoder_v3_stream_decoder_Parameters_t parameters{};
  std::vector<uint32_t> calls;
};
FakeDecoder* last = nullptr;
bool refuse = false;
bool failDecode = false;

// Doubles every carrier channel into the same engine channel of the output.
const vimoDecoderWrapper::Table* fakeTable() {
  static vimoDecoderWrapper::Table t = [] {
    vimoDecoderWrapper::Table t{};
    t.header = vimo::api::make_header(
        3, 3, 6, VIMO_API_BETA_RELEASE, "vimo_codec_decoder", "StreamDecoder",
        [](const void*) -> uint32_t { return sizeof(FakeDecoder); },
        [](void* memory, const void* p) -> void* {
          if (refuse) return nullptr;
          last = new (memory) FakeDecoder;
          last->parameters = *static_cast<const vimo_codec_decoder_v3_stream_decoder_Parameters_t*>(p);
          return last;
        },
        [](void* i) { static_cast<FakeDecoder*>(i)->~FakeDecoder(); });
    t.latency = [](void*, uint32_t* out) {
      *out = 1600;
      return VIMO_RC_OK;
    };
    t.decode = [](void* i, const vimo_Frames_const_int32_t* in, uint32_t, vimo_Frames_void_t* out, uint32_t* mask) {
      auto* d = static_cast<FakeDecoder*>(i);
      if (failDecode) return VIMO_RC_ERROR;
      if (in->frame_size != d->parameters.block_size) return VIMO_RC_ERROR;  // as the engine refuses
      d->calls.push_back(in->frame_size);
      for (int e = 0; e < VIMO_CHANNEL_ID_COUNT; ++e) {
        if (in->channels[e] == nullptr || out->channels[e] == nullptr) continue;
        auto* o = static_cast<int32_t*>(out->channels[e]);
        for (uint32_t k = 0; k < in->frame_size; ++k) o[k] = 2 * in->channels[e][k];
      }
      *mask = d->parameters.max_output_layout;
      return VIMO_RC_OK;
    };
    return t;
  }();
  return &t;
}

TEST(VimoDecoderWrapper, LongDecodeDeliversEverySampleIncludingAShortLastChunk) {
  vimoDecoderWrapper w(fakeTable());
  w.setInputLayout(1);  // stereo
  w.setOutputLayout(1);
  EXPECT_EQ(w.inputMask, 3U);
  EXPECT_EQ(w.outputMask, 3U);
  ASSERT_EQ(w.createInstance(48000.0F, 3000), 0);
  EXPECT_EQ(w.blockSize, 1024);
  EXPECT_EQ(last->parameters.decode_backs, 1U);
  EXPECT_EQ(w.decoderValue, 1600U);

  std::vector<int32_t> left(3000), right(3000);
  for (int32_t k = 0; k < 3000; ++k) left[k] = k, right[k] = -k;
  std::vector<int32_t> outLeft(3000, -1), outRight(3000, -1);
  const int32_t* inputs[31] = {left.data(), right.data()};
  int32_t* outputs[31] = {outLeft.data(), outRight.data()};
  EXPECT_EQ(w.decode(inputs, outputs, 3000), 0);
  EXPECT_EQ(last->calls, (std::vector<uint32_t>{1024, 1024, 1024}));
  EXPECT_EQ(outLeft[0], 0);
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
  EXPECT_EQ(w.decode(inputs, nullptr, 32), -2);
  EXPECT_EQ(w.lastOutputMask, 0U);
  failDecode = false;
  EXPECT_TRUE(w.getDecodedChannels().empty());

  vimoDecoderWrapper unregistered;
  EXPECT_EQ(unregistered.createInstance(48000.0F, 512), -1);
}

}  // namespace
