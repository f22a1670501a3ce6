/*
 * Runs the encoder object both directly and through its function table, with plain callbacks that
 * record into a Sink passed as user data. For each unit, prepare logs the requested size and lends
 * memory, and ready copies the finished bytes out before that memory is reused. A Fixture swaps
 * the process-wide source of core parts for stubs and puts the old one back when it dies, so it
 * has to be alive when an encoder sees its first block. The collected frames can be joined into
 * one stream and parsed again, which checks the framing against the reader's own rules.
 */
#include "v3denc/encode/zu/encoder_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/decoder/frame_parser.h"
#include "comp/zu/encoder/core/testing/stub_parts.h"
#include "v3denc/encode/zu/encoder_api.h"

namespace vimo::zu::encoder::v1 {
namespace v3denc_encode_zu_encoder_object_test {

// What the caller's callbacks saw.
struct Sink {
  std::vector<std::vector<uint8_t>> frames;
  // Sizes as asked for, logged before size_change applies. A call that fails after prepare leaves
  // an entry here with no matching frame.
  std::vector<uint64_t> requests;
  int64_t size_change = 0;  // added to the size the prepare call sees
  // Lent to one unit at a time; the next prepare overwrites it and may move it.
  std::vector<uint8_t> memory;
};

void prepare(vimo_binary_Buffer_t* buffer, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->requests.push_back(buffer->size);
  // The 64 spare bytes keep the copy in ready inside the allocation when size_change enlarges the
  // buffer: a request of 110 with a change of 3 is read as 113 bytes out of 174.
  sink->memory.assign(buffer->size + 64, 0);
  // A negative change hands out a single byte.
  buffer->size = sink->size_change < 0 ? 1 : buffer->size + static_cast<uint64_t>(sink->size_change);
  buffer->data = sink->memory.data();
}

void ready(vimo_binary_Buffer_t* buffer, void* user) {
  static_cast<Sink*>(user)->frames.emplace_back(buffer->data, buffer->data + buffer->size);
}

// The payloads of the frames in a byte stream, as the frame reader finds
// them; the count of damaged or lost bytes in `faults`.
std::vector<std::vector<uint8_t>> read_frames(const std::vector<uint8_t>& stream, int& faults) {
  decoder::FrameParser parser;
  std::vector<std::vector<uint8_t>> payloads;
  // Shared by two callbacks: request_buffer sizes it for the coming payload and packet_complete
  // copies it out. It must not be resized in between, because the parser writes through the span
  // it was given.
  std::vector<uint8_t> pending;
  parser.request_buffer = [&](uint32_t, uint64_t size) {
    pending.assign(size, 0);
    return decoder::ByteSpan{pending.data(), pending.data() + size, true};
  };
  parser.packet_complete = [&](uint32_t, uint32_t, uint32_t) { payloads.push_back(pending); };
  // Each report adds one whatever its argument, and nothing resets the count here, so the caller
  // starts it at zero.
  parser.report = [&](uint32_t) { ++faults; };
  decoder::InputSpan input{stream.data(), stream.data() + stream.size(), true};
  parser.feed(input);
  return payloads;
}

// Not fit for copying: input points into samples, and the installed parts source captures this
// object's address.
struct Fixture {
  vpm::v1::testing::SampleDocument doc;
  vimo_vpm_v1_Block_t block{};
  std::vector<int32_t> samples = std::vector<int32_t>(256, 5);
  vimo_Frames_const_int32_t input{};
  encoder::testing::StubParts parts;
  // Initialised before the constructor body replaces the source, so it holds the previous one.
  std::function<CoreParts()> saved = core_parts_source();

  // The latency is the number of blocks the stub core holds back before its first unit comes out.
  explicit Fixture(uint64_t latency = 0) {
    block.config = doc.config;
    input.frame_size = 256;
    input.sample_rate = 48000;
    input.bit_depth = 16;
    input.channel_count = 2;
    input.channels[0] = input.channels[1] = samples.data();
    parts.latency_blocks = latency;
    core_parts_source() = [this] { return parts.make(); };
  }
  ~Fixture() { core_parts_source() = saved; }
};

TEST(ZuEncoderObject, HeaderLengthsFollowThePayloadSize) {
  // The sizes sit on both sides of 128 and 16384, where the header gains a byte, as a size written
  // with seven bits per byte does: 127 needs one such byte, 128 two and 16384 three.
  for (const auto& [payload, header] : std::vector<std::pair<uint64_t, uint64_t>>{
           {0, 10}, {100, 10}, {127, 10}, {128, 11}, {200, 11}, {16383, 11}, {16384, 12}}) {
    EXPECT_EQ(frame_header_bytes(payload), header) << payload;
  }
}

TEST(ZuEncoderObject, EveryUnitBecomesOneFrameTheReaderAccepts) {
  Fixture f(1);
  auto* table = vimo_zu_encoder_v1_api_Encoder_get();
  const StaticParameters statics{1, {}};
  // Counted in 64-bit words for alignment, with one extra word to cover the division's remainder:
  // 100 bytes give 13 words, or 104 bytes.
  std::vector<uint64_t> memory(table->header.instance_size(&statics) / 8 + 1);
  void* instance = table->header.construct(memory.data(), &statics);
  ASSERT_NE(instance, nullptr);
  Sink sink;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(table->encode(instance, &f.input, &f.block, &prepare, &ready, &sink), VIMO_RC_OK);
  // One block of latency: three encode calls deliver two units, and flush delivers the third.
  EXPECT_EQ(sink.frames.size(), 2u);
  ASSERT_EQ(table->flush(instance, &prepare, &ready, &sink), VIMO_RC_OK);
  ASSERT_EQ(sink.frames.size(), 3u);
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    // Despite its name, bit_size is compared with byte counts. It is read after the last unit, so
    // the check relies on the stub making units of equal size.
    const uint64_t unit = static_cast<Encoder*>(instance)->core()->workspace()->bit_size();
    EXPECT_EQ(sink.requests[i], unit + frame_header_bytes(unit));
    stream.insert(stream.end(), sink.frames[i].begin(), sink.frames[i].end());
  }
  int faults = 0;
  const auto payloads = read_frames(stream, faults);
  EXPECT_EQ(faults, 0);
  ASSERT_EQ(payloads.size(), 3u);
  for (const auto& p : payloads) EXPECT_EQ(p.size(), static_cast<Encoder*>(instance)->core()->workspace()->bit_size());
  // The vector frees raw words without running the encoder's destructor, so this call must come
  // first.
  table->header.destruct(instance);
}

TEST(ZuEncoderObject, ACallbackThatChangesTheSize) {
  {
    // Larger: the payload comes back unframed, and the call says so.
    Fixture f;
    Encoder encoder({1, {}});
    Sink sink;
    sink.size_change = 3;
    EXPECT_EQ(encoder.encode(&f.input, f.block, &prepare, &ready, &sink), VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].size(), sink.requests[0] + 3);
  }
  {
    // Smaller than the payload: no ready call.
    Fixture f;
    Encoder encoder({1, {}});
    Sink sink;
    sink.size_change = -1;
    EXPECT_EQ(encoder.encode(&f.input, f.block, &prepare, &ready, &sink), VIMO_ZU_V1_ENCODER_RC_BUFFER_TOO_SMALL);
    EXPECT_TRUE(sink.frames.empty());
  }
}

TEST(ZuEncoderObject, AMissingEncodeIsRemembered) {
  Fixture f;
  Encoder encoder({7, {}});
  Sink sink;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(encoder.encode(&f.input, f.block, &prepare, &ready, &sink),
              VIMO_ZU_V1_ENCODER_RC_VIMO_PRODUCTION_METADATA_UNIT_BLOCK_ENCODER_NOT_SET);
  // With no core created, flush gives the general error, not the code that encode keeps repeating.
  EXPECT_EQ(encoder.flush(&prepare, &ready, &sink), VIMO_RC_ERROR);
  EXPECT_EQ(encoder.core(), nullptr);
  Encoder fresh({1, {}});
  EXPECT_EQ(fresh.flush(&prepare, &ready, &sink), VIMO_RC_ERROR);  // nothing encoded yet
}

TEST(ZuEncoderObject, TheTableChecksItsArguments) {
  auto* table = vimo_zu_encoder_v1_api_Encoder_get();
  EXPECT_STREQ(table->header.library, "vimo_zu_encoder");
  EXPECT_STREQ(table->header.interface, "Encoder");
  EXPECT_EQ(table->header.beta, 7);
  EXPECT_EQ(table->header.instance_size(nullptr), 0u);
  StaticParameters statics{1, {}};
  EXPECT_EQ(table->header.construct(nullptr, &statics), nullptr);
  Fixture f;
  std::vector<uint64_t> memory(table->header.instance_size(&statics) / 8 + 1);
  void* instance = table->header.construct(memory.data(), &statics);
  Sink sink;
  EXPECT_EQ(table->encode(nullptr, &f.input, &f.block, &prepare, &ready, &sink), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(table->encode(instance, &f.input, &f.block, &prepare, nullptr, &sink), VIMO_RC_NULLPTR);
  // The missing ready callback was rejected before the first-block setup.
  EXPECT_EQ(static_cast<Encoder*>(instance)->core(), nullptr);  // nothing created
  EXPECT_EQ(table->flush(instance, nullptr, &ready, &sink), VIMO_RC_NULLPTR);
  EXPECT_EQ(table->flush(nullptr, &prepare, &ready, &sink), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(table->enable_logging(nullptr, "x"), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(table->enable_logging(instance, nullptr), VIMO_RC_NULLPTR);
  uint32_t samples = 0;
  uint32_t blocks = 0;
  EXPECT_EQ(table->query(nullptr, &blocks, 1024, 48000), VIMO_RC_NULLPTR);
  ASSERT_EQ(table->query(&samples, &blocks, 1024, 48000), VIMO_RC_OK);
  // Two blocks of 1024 samples.
  EXPECT_EQ(samples, 2048u);
  EXPECT_EQ(blocks, 2u);
  samples = blocks = 99;
  EXPECT_EQ(table->query(&samples, &blocks, 0, 48000), VIMO_RC_ERROR);
  EXPECT_EQ(samples, 99u);  // left alone
  table->header.destruct(instance);
  table->header.destruct(nullptr);
}

TEST(ZuEncoderObject, LoggingThatCannotBeSetUpAnswersOne) {
  const std::string file =
      "zu_encoder_object_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  // The temporary stream closes at the end of this statement, so the file exists before the
  // directory is tried.
  std::ofstream(file) << "x";
  // A directory below a regular file cannot be made.
  EXPECT_EQ(enable_logging((file + "/logs").c_str()), VIMO_RC_ERROR);
  EXPECT_EQ(enable_logging(nullptr), VIMO_RC_NULLPTR);
  std::remove(file.c_str());
  // Encoding goes on.
  Fixture f;
  Encoder encoder({1, {}});
  Sink sink;
  EXPECT_EQ(encoder.encode(&f.input, f.block, &prepare, &ready, &sink), VIMO_RC_OK);
}

TEST(ZuEncoderObject, AnUnplannableFirstBlockFailsAndTheFailureIsKept) {
  // The encode wants 1024-sample blocks: the planner refuses 256.
  vpm::v1::testing::SampleDocument doc;
  vimo_vpm_v1_Block_t block{};
  block.config = doc.config;
  std::vector<int32_t> samples(256, 0);
  vimo_Frames_const_int32_t input{256, 48000, 16, 1, {samples.data()}};
  // No Fixture here: the default parts source supplies the planner, which relies on earlier
  // fixtures having restored it.
  Encoder encoder({1, {}});
  Sink sink;
  EXPECT_EQ(encoder.encode(&input, block, &prepare, &ready, &sink),
            VIMO_ZU_V1_ENCODER_RC_PLANNER_INITIALIZATION_FAILED);
  EXPECT_EQ(encoder.flush(&prepare, &ready, &sink), VIMO_ZU_V1_ENCODER_RC_PLANNER_INITIALIZATION_FAILED);
}

}  // namespace v3denc_encode_zu_encoder_object_test
}  // namespace vimo::zu::encoder::v1
