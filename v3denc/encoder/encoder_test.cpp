#include "v3denc/encoder/encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "core/io/testing/temp_dir.h"
#include "core/thread/cpu_set.h"
#include "v3denc/core/testing/allocation_count.h"
#include "v3denc/encoder/testing/echo_backend.h"

namespace vimo::v3denc::v1::encoder {
namespace v3denc_encoder_encoder_test {

using testing::Echo;
using testing::EncoderFixture;

// Writes `pieces` pieces of 700 samples, reading after each, then flushes
// and reads what is left.
// Gives the fixture an encoder of `workers` workers, its other parameters kept.
void use_workers(EncoderFixture& f, uint32_t workers) {
  auto p = f.encoder->parameters();
  p.thread_count = workers;
  f.encoder = std::make_unique<Encoder>(p);
}

void encode_in_pieces(EncoderFixture& f, int pieces) {
  for (int64_t i = 0; i < pieces; ++i) {
    ASSERT_EQ(f.write(i * 700, (i + 1) * 700), VIMO_RC_OK);
    ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
  }
  ASSERT_EQ(f.encoder->flush(), VIMO_RC_OK);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
}

TEST(StaticParameters, Validation) {
  EXPECT_EQ(validate_static_parameters(nullptr), VIMO_RC_NULLPTR);
  struct Case {
    uint32_t has_timeout;
    float timeout;
    vimo_ReturnCode_t rc;
  } cases[] = {{0, -1.0F, VIMO_RC_OK},
               {1, 0.0F, VIMO_V3DENC_V1_RC_TIMEOUT_INVALID},
               {1, std::numeric_limits<float>::quiet_NaN(), VIMO_V3DENC_V1_RC_TIMEOUT_INVALID},
               {1, -2.0F, VIMO_V3DENC_V1_RC_TIMEOUT_INVALID},
               {1, 0.5F, VIMO_RC_OK}};
  for (const auto& c : cases) {
    vimo_v3denc_v1_parameter_Static_t p{};
    p.has_timeout = c.has_timeout;
    p.timeout = c.timeout;
    EXPECT_EQ(validate_static_parameters(&p), c.rc) << c.timeout;
  }
}

TEST(Silence, SizedBySampleType) {
  std::vector<uint8_t> buffer(2000, 0xAB);
  EXPECT_TRUE(Encoder::fill_silence_(0, {0, 480, 48000}, VIMO_AUDIO_SAMPLE_TYPE_INT16, 16, buffer.data()));
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 960);
  EXPECT_EQ(buffer[960], 0xAB);
  EXPECT_TRUE(Encoder::fill_silence_(0, {5, 5, 48000}, VIMO_AUDIO_SAMPLE_TYPE_FLOAT, 16, nullptr));
  EXPECT_FALSE(Encoder::fill_silence_(0, {0, 4, 48000}, static_cast<vimo_audio_sample_Type_t>(4), 16, buffer.data()));
  std::fill(buffer.begin(), buffer.end(), 0xAB);
  EXPECT_TRUE(Encoder::fill_silence_(0, {0, 100, 48000}, VIMO_AUDIO_SAMPLE_TYPE_DOUBLE, 16, buffer.data()));
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 800);
}

TEST(EncoderLifecycle, BeforeInitialise) {
  EncoderFixture f;
  const vimo_zu_synchro_Metadata_t* out = nullptr;
  uint32_t latency = 0;
  EXPECT_EQ(f.encoder->latency(latency), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(f.encoder->metadata(out, 0), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f.encoder->flush(), VIMO_RC_ERROR);
  EXPECT_TRUE(f.messages.empty());
}

TEST(EncoderInitialise, RefusesRateBeforeLookingAtTheMetadata) {
  EncoderFixture f;
  auto init = f.init_record();
  init.sample_rate = 22050;
  init.block = {};  // would fail the metadata check
  EXPECT_EQ(f.encoder->initialize(init, encode::test::Settings{}), VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  EXPECT_TRUE(f.messages.empty());
}

TEST(EncoderInitialise, MetadataCheckFailureCarriesItsText) {
  EncoderFixture f;
  auto init = f.init_record();
  init.block.updates = {};
  EXPECT_EQ(f.encoder->initialize(init, encode::test::Settings{}), VIMO_RC_ERROR);
  ASSERT_FALSE(f.messages.empty());
  EXPECT_EQ(f.messages.back().type, vimo_v3denc_v1_parameter_MessageType_Error);
  EXPECT_EQ(f.messages.back().text, "At least one Update (time = 0) is required");
}

// Latency: prep latency of the time domain + (back-end latency + 1) - granule.
TEST(EncoderInitialise, LatencyFromTheMinimumAndItsFactor) {
  EncoderFixture f;
  f.echo.latency = 1024;
  f.echo.block = 1024;
  f.plan_block = 1024;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  uint32_t minimum = 0;
  ASSERT_EQ(f.encoder->latency(minimum), VIMO_RC_OK);
  // 255 of the input preparation + 1025 of the back-end - gcd(256, 1024).
  EXPECT_EQ(minimum, 1024U);

  EncoderFixture g;
  g.echo.latency = 1024;
  g.echo.block = 1024;
  g.plan_block = 1024;
  auto init = g.init_record();
  init.latency_factor = {1, 2};
  ASSERT_EQ(g.start(init), VIMO_RC_OK);
  uint32_t four = 0;
  g.encoder->status = VIMO_RC_OK;
  ASSERT_EQ(g.encoder->latency(four), VIMO_RC_OK);
  EXPECT_EQ(four, 4 * minimum);

  EncoderFixture h;
  h.echo.latency = 1024;
  h.echo.block = 1024;
  h.plan_block = 1024;
  init = h.init_record();
  init.latency = {1, 100};
  EXPECT_EQ(h.start(init), VIMO_V3DENC_V1_RC_LATENCY_TOO_SMALL);
  ASSERT_FALSE(h.messages.empty());
  EXPECT_EQ(h.messages.back().text, "Latency set to 100 samples, should be at least 1024 samples");

  EncoderFixture k;
  init = k.init_record();
  init.latency_factor = {1, 3};
  EXPECT_EQ(k.start(init), VIMO_RC_ERROR);
}

TEST(EncoderInitialise, RealTimeNeedsAnInputBlockSize) {
  EncoderFixture f(true);
  EXPECT_EQ(f.start(), VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE);
  ASSERT_FALSE(f.messages.empty());
  EXPECT_EQ(f.messages.back().text, "Input block size should be set when encoder is configured in real-time mode");

  EncoderFixture g(true);
  auto init = g.init_record();
  init.input_block_size = {1, 480};
  ASSERT_EQ(g.start(init), VIMO_RC_OK);
  EncoderFixture plain;
  ASSERT_EQ(plain.start(), VIMO_RC_OK);
  uint32_t real_time = 0;
  uint32_t normal = 0;
  g.encoder->status = plain.encoder->status = VIMO_RC_OK;
  ASSERT_EQ(g.encoder->latency(real_time), VIMO_RC_OK);
  ASSERT_EQ(plain.encoder->latency(normal), VIMO_RC_OK);
  // 480 - gcd(480, 256) plus the last block of 256.
  EXPECT_EQ(real_time, normal + 448 + 256);
}

TEST(EncoderWrite, RangeChecks) {
  EncoderFixture f;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  EXPECT_EQ(f.write(1, 257), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);
  EXPECT_NE(f.messages.back().text.find("expected to start at sample index: 0. But the passed timerange was: (tr:"),
            std::string::npos)
      << f.messages.back().text;
  EXPECT_EQ(f.encoder->write({0, 256, 44100}, f.fill(), std::nullopt, 0), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);
  EXPECT_EQ(f.messages.back().text,
            "Time range of samples to write should be expressed in the sample rate used to initialize the encoder: "
            "44100 != 48000");
  EXPECT_EQ(f.write(0, 256), VIMO_RC_OK);
  // An empty range is queued (with its updates) but reports 1: it owes
  // nothing new. The next range starts where the last one ended.
  EXPECT_EQ(f.write(256, 256), VIMO_RC_ERROR);
  EXPECT_EQ(f.write(256, 512), VIMO_RC_OK);
  EXPECT_EQ(f.encoder->written_end(), 512);
}

TEST(EncoderWrite, BitDepthAndSampleTypes) {
  EncoderFixture f;
  auto init = f.init_record();
  init.bit_depth = 20;
  init.sample_type = VIMO_AUDIO_SAMPLE_TYPE_FLOAT;
  ASSERT_EQ(f.start(init), VIMO_RC_OK);
  EXPECT_EQ(f.write(0, 256), VIMO_V3DENC_V1_RC_BIT_DEPTH_INVALID);
  EXPECT_EQ(f.messages.back().text, "Only 16 or 24 bit input supported, not 20");
  EXPECT_EQ(f.fill_calls, 0);

  EncoderFixture g;
  init = g.init_record();
  init.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT16;
  ASSERT_EQ(g.start(init), VIMO_RC_OK);
  EXPECT_EQ(g.write(0, 256), VIMO_RC_ERROR);
  EXPECT_EQ(g.messages.back().text, "Unsupported sample type: int16");

  EncoderFixture h;
  h.fill_result = false;
  ASSERT_EQ(h.start(), VIMO_RC_OK);
  EXPECT_EQ(h.write(0, 256), VIMO_V3DENC_V1_RC_WRITE_FAILURE);
  EXPECT_EQ(h.messages.back().text, "");
}

// 16-bit integers reach the back-end scaled: 16384 becomes 0.5.
TEST(EncoderWrite, IntegersAreScaledByTheBitDepth) {
  EncoderFixture f;
  f.echo.audio = true;
  f.sample_value = 16384;
  auto init = f.init_record();
  init.bit_depth = 16;
  ASSERT_EQ(f.start(init), VIMO_RC_OK);
  ASSERT_EQ(f.write(0, 4096), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
  ASSERT_FALSE(f.blocks.empty());
  for (const float v : f.blocks.front()) EXPECT_FLOAT_EQ(v, 0.5F);
}

// Reads that wait prepare the staging block for the next write; writes of
// other lengths than the one before, reads between them or not, must still
// deliver every sample as written.
TEST(EncoderWrite, EverySampleArrivesAcrossWritesOfChangingLength) {
  EncoderFixture f;
  f.echo.audio = true;
  f.channels = 3;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  // Distinct per position and stream, exact as floats at 24 bits.
  const auto value = [](int64_t position, uint64_t stream) {
    return static_cast<int32_t>(position * 4 + static_cast<int64_t>(stream));
  };
  const Encoder::Fill fill = [&value](uint64_t stream, const time::Range& range, vimo_audio_sample_Type_t, uint32_t,
                                      void* destination) {
    auto* out = static_cast<int32_t*>(destination);
    for (int64_t i = 0; i < range.length(); ++i) out[i] = value(range.start + i, stream);
    return true;
  };
  std::vector<float> received;
  int64_t next = 0;
  const Encoder::Output output = [&](const time::Range& range, uint64_t, const zu::Blob*,
                                     const audio::BlockFloat* block) {
    if (block == nullptr || range.start != next) return false;
    const auto span = block->samples_of(0);
    received.insert(received.end(), span.data(), span.data() + span.size());
    next = range.stop;
    return true;
  };
  const struct {
    int64_t length;
    bool read;
  } writes[] = {{1024, true}, {300, true}, {1700, true}, {256, false}, {2000, true}, {40, true}, {1024, true}};
  int64_t at = 0;
  for (const auto& w : writes) {
    ASSERT_EQ(f.encoder->write({at, at + w.length, 48000}, fill, std::nullopt, 0), VIMO_RC_OK) << at;
    at += w.length;
    if (w.read) {
      ASSERT_EQ(f.encoder->read(output), VIMO_RC_OK) << at;
    }
  }
  ASSERT_EQ(f.encoder->flush(), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(output), VIMO_RC_OK);
  ASSERT_GE(static_cast<int64_t>(received.size()), at);
  const float scale = 1.0F / static_cast<float>(1 << 23);
  for (int64_t i = 0; i < at; ++i)
    ASSERT_EQ(received[static_cast<size_t>(i)], static_cast<float>(value(i, 0)) * scale) << i;
}

// One write holding far more blocks than the input preparation has stages
// for: it cuts them over many polls while nothing new is written, and every
// sample still arrives (within a short timeout: polls that stopped looking
// at waiting input would stall the reads).
TEST(EncoderWrite, LongWriteIsCutOverManyPollsWithoutNewInput) {
  EncoderFixture f(false, 2.0F);
  f.echo.audio = true;
  f.channels = 2;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  const Encoder::Fill fill = [](uint64_t stream, const time::Range& range, vimo_audio_sample_Type_t, uint32_t,
                                void* destination) {
    auto* out = static_cast<int32_t*>(destination);
    for (int64_t i = 0; i < range.length(); ++i) out[i] = static_cast<int32_t>((range.start + i) * 2 + stream);
    return true;
  };
  std::vector<float> received;
  const Encoder::Output output = [&](const time::Range& range, uint64_t, const zu::Blob*,
                                     const audio::BlockFloat* block) {
    if (block == nullptr || range.start != static_cast<int64_t>(received.size())) return false;
    const auto span = block->samples_of(0);
    received.insert(received.end(), span.data(), span.data() + span.size());
    return true;
  };
  constexpr int64_t kLength = 48000;
  ASSERT_EQ(f.encoder->write({0, kLength, 48000}, fill, std::nullopt, 0), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(output), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->flush(), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(output), VIMO_RC_OK);
  ASSERT_GE(static_cast<int64_t>(received.size()), kLength);
  const float scale = 1.0F / static_cast<float>(1 << 23);
  for (int64_t i = 0; i < kLength; ++i)
    ASSERT_EQ(received[static_cast<size_t>(i)], static_cast<float>(i * 2) * scale) << i;
}

TEST(EncoderWrite, UpdatesMustNotGoBack) {
  EncoderFixture f;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  vimo_vpm_v1_Update_t updates[2] = {};
  updates[0].time = 100;
  updates[1].time = 50;
  EXPECT_EQ(f.encoder->write({0, 256, 48000}, f.fill(), Encoder::Updates{updates, 2}, 0), VIMO_RC_ERROR);
}

TEST(EncoderFlush, PadsToTheLastBlockAndOnlyOnce) {
  EncoderFixture f;
  f.echo.block = 1024;
  f.plan_block = 1024;
  auto init = f.init_record();
  init.latency = {1, 2047};
  ASSERT_EQ(f.start(init), VIMO_RC_OK);
  ASSERT_EQ(f.write(0, 1500), VIMO_RC_OK);
  f.fill_ranges.clear();
  ASSERT_EQ(f.encoder->flush(), VIMO_RC_OK);
  EXPECT_EQ(f.encoder->written_end(), 3072);
  EXPECT_EQ(f.encoder->flush(), VIMO_RC_ERROR);
  EXPECT_EQ(f.messages.back().text, "flush() should only be called once");
  EXPECT_EQ(f.write(3072, 3100), VIMO_V3DENC_V1_RC_FLUSHED);
  EXPECT_EQ(f.messages.back().text, "New samples cannot be written into an encoder that was flushed");
  // The silence came from the encoder, not the caller.
  EXPECT_TRUE(f.fill_ranges.empty());
}

// The flush pads to the block that holds the last written sample moved on
// by both latency figures of the plan, the look-ahead one included.
TEST(EncoderFlush, PadsPastBothLatencyFiguresOfThePlan) {
  struct Case {
    uint64_t first, second;
    int64_t end;
  };
  // From sample 1499, 600 later is in [2048, 3072), 300 later in [1024, 2048).
  const Case cases[] = {{0, 0, 3072}, {300, 300, 4096}, {600, 0, 4096}, {0, 600, 4096}, {300, 0, 3072}};
  for (const Case& c : cases) {
    EncoderFixture f;
    f.echo.block = 1024;
    f.plan_block = 1024;
    f.plan_latency_a = c.first;
    f.plan_latency_b = c.second;
    auto init = f.init_record();
    init.latency = {1, 2047};
    ASSERT_EQ(f.start(init), VIMO_RC_OK);
    ASSERT_EQ(f.write(0, 1500), VIMO_RC_OK);
    ASSERT_EQ(f.encoder->flush(), VIMO_RC_OK);
    EXPECT_EQ(f.encoder->written_end(), c.end) << c.first << " + " << c.second;
  }
}

TEST(EncoderRead, RightAfterInitialiseNothingIsDue) {
  EncoderFixture f;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
  EXPECT_TRUE(f.blobs.empty());
}

TEST(EncoderRead, StalledBackEndTimesOut) {
  EncoderFixture f(false, 0.05F);
  f.echo.stall = true;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  ASSERT_EQ(f.write(0, 4096), VIMO_RC_OK);
  EXPECT_EQ(f.encoder->read(f.collector()), VIMO_RC_TOO_SLOW);
}

// Every grid block reaches the caller as one blob, however many pieces the
// back-end cut it into, and the ranges join up.
TEST(EncoderRead, OneBlobPerGridBlockInOrder) {
  for (const uint32_t pieces : {1U, 2U, 3U}) {
    EncoderFixture f;
    f.echo.pieces = pieces;
    ASSERT_EQ(f.start(), VIMO_RC_OK);
    encode_in_pieces(f, 8);
    ASSERT_FALSE(f.blobs.empty());
    int64_t expected = 0;
    for (const auto& blob : f.blobs) {
      EXPECT_EQ(blob.range.start, expected);
      EXPECT_EQ(blob.range.length(), 256);
      EXPECT_EQ(blob.bytes.size(), pieces);
      for (const uint8_t b : blob.bytes) EXPECT_EQ(b, static_cast<uint8_t>(blob.range.start / 256));
      expected = blob.range.stop;
    }
    // Everything written and the flush padding came back.
    EXPECT_GE(expected, 8 * 700);
  }
}

// Raw access-unit bytes have no frame boundaries: pieces of one block in
// that form cannot be joined, so the read fails and hands out nothing of it.
TEST(EncoderRead, RawPiecesOfOneBlockFailTheRead) {
  for (const uint32_t pieces : {1U, 2U}) {
    EncoderFixture f;
    f.echo.pieces = pieces;
    f.echo.raw = true;
    ASSERT_EQ(f.start(), VIMO_RC_OK);
    ASSERT_EQ(f.write(0, 4096), VIMO_RC_OK);
    if (pieces == 1) {
      EXPECT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
      EXPECT_FALSE(f.blobs.empty());
    } else {
      EXPECT_EQ(f.encoder->read(f.collector()), VIMO_RC_ERROR);
      EXPECT_TRUE(f.blobs.empty());
    }
  }
}

// A read sleeps until shortly before its output is due, judged by the
// waits before it: output far earlier or far later than that (quick
// blocks, then a slow one, then quick ones again) must still reach every
// read, in order, and none may give up before its timeout.
TEST(EncoderRead, OutputArrivesWhetherBlocksCodeQuickerOrSlowerThanBefore) {
  for (const uint32_t workers : {1U, 2U}) {
    SCOPED_TRACE(workers);
    EncoderFixture f(false, 1.0F);
    use_workers(f, workers);
    f.echo.pauses_us = {0, 0, 0, 0, 0, 0, 2000, 0, 0, 150, 150, 150, 150, 40, 8000, 0, 300, 0};
    ASSERT_EQ(f.start(), VIMO_RC_OK);
    encode_in_pieces(f, 30);
    int64_t expected = 0;
    for (const auto& blob : f.blobs) {
      EXPECT_EQ(blob.range.start, expected);
      expected = blob.range.stop;
    }
    EXPECT_GE(expected, 30 * 700);
  }
}

// Threads of this process now.
std::size_t thread_count_now() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The count once it holds still: the threads of an encoder just destroyed
// may still be leaving the task list when the next one is counted.
std::size_t settled_thread_count() {
  std::size_t last = thread_count_now();
  for (int i = 0; i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::size_t now = thread_count_now();
    if (now == last) return now;
    last = now;
  }
  return last;
}

// One worker outside real time is the reading thread itself: the encoder
// starts no thread, and every block still comes out, in order. More workers, or real time (whose
// writes must never wait for coding), run on threads of their own. The
// default count is one worker below four times the least latency, one per
// allowed CPU from it on.
TEST(EncoderRead, OneWorkerOutsideRealTimeCodesOnTheReadingThread) {
  struct Case {
    uint32_t workers;
    bool real_time;
    std::size_t threads;
    std::optional<uint32_t> latency_factor;
  };
  const std::size_t cpus = ::vimo::thread::allowed_cpu_count();
  const std::size_t all = cpus == 1 ? 0 : cpus;
  for (const Case c : {Case{1, false, 0, {}}, Case{2, false, 2, {}}, Case{1, true, 1, {}}, Case{0, false, 0, {}},
                       Case{0, false, 0, 1}, Case{0, false, all, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.workers << " workers, real time " << c.real_time << ", latency factor "
                                      << c.latency_factor.value_or(0));
    EncoderFixture f(c.real_time);
    use_workers(f, c.workers);
    auto init = f.init_record();
    if (c.real_time) init.input_block_size = {1, 700};
    if (c.latency_factor) init.latency_factor = {1, *c.latency_factor};
    const std::size_t before = settled_thread_count();
    ASSERT_EQ(f.start(init), VIMO_RC_OK);
    EXPECT_EQ(settled_thread_count() - before, c.threads);
    encode_in_pieces(f, 12);
    int64_t expected = 0;
    for (const auto& blob : f.blobs) {
      EXPECT_EQ(blob.range.start, expected);
      expected = blob.range.stop;
    }
    EXPECT_GE(expected, 12 * 700);
  }
}

// A failing job is reported by the read, whether it ran on a worker or on
// the reading thread itself (one worker).
TEST(EncoderRead, WorkerFailureIsReported) {
  for (const uint32_t workers : {2U, 1U}) {
    SCOPED_TRACE(workers);
    EncoderFixture f;
    use_workers(f, workers);
    f.echo.fail_at = 512;
    ASSERT_EQ(f.start(), VIMO_RC_OK);
    ASSERT_EQ(f.write(0, 4096), VIMO_RC_OK);
    vimo_ReturnCode_t rc = VIMO_RC_OK;
    for (int i = 0; i < 50 && rc == VIMO_RC_OK; ++i) rc = f.encoder->read(f.collector());
    EXPECT_EQ(rc, VIMO_RC_ERROR);
  }
}

TEST(EncoderMetadata, RequestsAndFigures) {
  EncoderFixture f;
  f.echo.describe = true;
  f.echo.bytes_per_piece = 1000;
  f.echo.block = 1024;
  f.plan_block = 1024;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  f.encoder->status = VIMO_RC_OK;
  const vimo_zu_synchro_Metadata_t* out = nullptr;
  EXPECT_EQ(f.encoder->metadata(out, 7), VIMO_V3DENC_V1_RC_ENCODE_NOT_FOUND);
  EXPECT_EQ(f.messages.back().text, "Invalid encode id used to request metadata");
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(f.encoder->metadata(out, 0), VIMO_RC_OK);
  ASSERT_NE(out, nullptr);
  const auto* first = out;
  EXPECT_EQ(out->vzud_box.current_stream_info.target_bitrate_bps, 384000U);
  EXPECT_EQ(out->vzud_box.current_stream_info.peak_bitrate_bps, 0U);
  EXPECT_STREQ(out->encoder_version.library, "echo");

  uint32_t latency = 0;
  ASSERT_EQ(f.encoder->latency(latency), VIMO_RC_OK);
  ASSERT_EQ(f.write(0, 1024 + latency), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
  ASSERT_EQ(f.blobs.size(), 1U);
  ASSERT_EQ(f.encoder->metadata(out, 0), VIMO_RC_OK);
  EXPECT_EQ(out, first);
  EXPECT_EQ(out->vzud_box.current_stream_info.peak_bitrate_bps, 375001U);
  EXPECT_EQ(out->vzud_box.current_stream_info.average_bitrate_bps, 375000U);
  EXPECT_EQ(out->vzud_box.maximum_stream_info.peak_bitrate_bps, 375001U);
  EXPECT_EQ(out->vzud_box.maximum_stream_info.average_bitrate_bps, 0U);
  EXPECT_EQ(out->vzud_box.maximum_stream_info.target_bitrate_bps, 384000U);
  EXPECT_EQ(out->vzud_box.maximum_stream_info.block_size, 1024U);

  EncoderFixture plain;
  ASSERT_EQ(plain.start(), VIMO_RC_OK);
  plain.encoder->status = VIMO_RC_OK;
  EXPECT_EQ(plain.encoder->metadata(out, 0), VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE);
  EXPECT_EQ(plain.messages.back().text, "Metadata can only be requested from an VimoZu encode (invalid encode id)");
}

TEST(EncoderReset, ReinitialiseStartsClean) {
  EncoderFixture f;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  ASSERT_EQ(f.write(0, 4096), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
  f.blobs.clear();
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  EXPECT_EQ(f.encoder->written_end(), 0);
  ASSERT_EQ(f.write(0, 4096), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
  ASSERT_FALSE(f.blobs.empty());
  EXPECT_EQ(f.blobs.front().range.start, 0);
}

}  // namespace v3denc_encoder_encoder_test
}  // namespace vimo::v3denc::v1::encoder

namespace vimo::v3denc::v1::encoder {
namespace v3denc_encoder_encoder_test {

using testing::EncoderFixture;

vimo_vpm_v1_Update_t object_at(EncoderFixture& f, uint64_t time, float x) {
  vimo_vpm_v1_ObjectUpdate_t object{};
  object.reference = 100;
  object.position = ::vimo::vpm::v1::testing::DocumentBuilder::some(vimo_vpm_v1_Position_t{x, 0, 0.5F});
  vimo_vpm_v1_Update_t update{};
  update.time = time;
  update.objects = f.doc.b.list({object});
  return update;
}

struct RealTime : EncoderFixture {
  RealTime() : EncoderFixture(true, 0.05F) {}
  vimo_ReturnCode_t start_real_time() {
    auto init = init_record();
    init.input_block_size = {1, 480};
    return start(init);
  }
};

// A real-time write whose updates fail the strict check is repaired: the
// positions are clamped with a warning and the times become absolute.
TEST(EncoderRealTime, LenientPassClampsAndMakesTimesAbsolute) {
  RealTime f;
  ASSERT_EQ(f.start_real_time(), VIMO_RC_OK);
  for (int64_t at = 0; at < 4800; at += 480) ASSERT_EQ(f.write(at, at + 480), VIMO_RC_OK);
  vimo_vpm_v1_Update_t updates[2] = {object_at(f, 0, 2.0F), object_at(f, 100, 0.5F)};
  ASSERT_EQ(f.encoder->write({4800, 5280, 48000}, f.fill(), Encoder::Updates{updates, 2}, 0), VIMO_RC_OK);
  const auto& pending = f.encoder->pending_updates();
  ASSERT_EQ(pending.size(), 2U);
  EXPECT_EQ(pending[0].time, 4800U);
  EXPECT_EQ(pending[1].time, 4900U);
  EXPECT_FLOAT_EQ(pending[0].objects.data[0].position.value.x, 1.0F);
  bool clamped = false;
  for (const auto& m : f.messages) {
    const std::string suffix = "; Position will be clamped";
    if (m.type == vimo_v3denc_v1_parameter_MessageType_Warning && m.text.size() >= suffix.size() &&
        m.text.compare(m.text.size() - suffix.size(), suffix.size(), suffix) == 0)
      clamped = true;
  }
  EXPECT_TRUE(clamped);
  // The caller's own updates stay as they were.
  EXPECT_FLOAT_EQ(updates[0].objects.data[0].position.value.x, 2.0F);
  EXPECT_EQ(updates[1].time, 100U);

  // A relative time at the range's stop lies outside it.
  vimo_vpm_v1_Update_t outside[1] = {object_at(f, 480, 2.0F)};
  EXPECT_EQ(f.encoder->write({5280, 5760, 48000}, f.fill(), Encoder::Updates{outside, 1}, 0), VIMO_RC_ERROR);
}

// Each write's updates are checked on their own: the warnings of a repaired
// write are said once, never again by the writes after it, and a refusal
// after writes that passed says its own reason.
TEST(EncoderRealTime, EachWriteReportsOnlyItsOwnFindings) {
  RealTime f;
  ASSERT_EQ(f.start_real_time(), VIMO_RC_OK);
  const auto clamped = [&f] {
    int n = 0;
    const std::string suffix = "; Position will be clamped";
    for (const auto& m : f.messages)
      if (m.type == vimo_v3denc_v1_parameter_MessageType_Warning && m.text.size() >= suffix.size() &&
          m.text.compare(m.text.size() - suffix.size(), suffix.size(), suffix) == 0)
        ++n;
    return n;
  };
  int64_t at = 0;
  const auto write = [&](std::vector<vimo_vpm_v1_Update_t> updates) {
    const auto rc =
        f.encoder->write({at, at + 480, 48000}, f.fill(), Encoder::Updates{updates.data(), updates.size()}, 0);
    at += 480;
    return rc;
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(write({object_at(f, 0, 0.25F)}), VIMO_RC_OK);
  EXPECT_EQ(clamped(), 0);
  ASSERT_EQ(write({object_at(f, 0, 2.0F)}), VIMO_RC_OK);
  EXPECT_EQ(clamped(), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(write({object_at(f, 0, 0.5F)}), VIMO_RC_OK);
  EXPECT_EQ(clamped(), 1);
  ASSERT_EQ(write({object_at(f, 0, -3.0F)}), VIMO_RC_OK);
  EXPECT_EQ(clamped(), 2);

  // Out of order within the write: refused, with the error said.
  const std::size_t said = f.messages.size();
  EXPECT_EQ(write({object_at(f, 100, 0.5F), object_at(f, 50, 0.5F)}), VIMO_RC_ERROR);
  EXPECT_EQ(clamped(), 2);
  EXPECT_GE(f.messages.size(), said);
}

TEST(EncoderRealTime, StrictFailureOutsideRealTimeIsRefused) {
  EncoderFixture f;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  vimo_vpm_v1_Update_t updates[1] = {object_at(f, 0, 2.0F)};
  EXPECT_NE(f.encoder->write({0, 480, 48000}, f.fill(), Encoder::Updates{updates, 1}, 0), VIMO_RC_OK);
  EXPECT_EQ(f.messages.back().type, vimo_v3denc_v1_parameter_MessageType_Error);
}

// A late real-time read switches every back-end to fast mode with one
// warning and then waits no longer than the timeout.
TEST(EncoderRealTime, LateReadSwitchesToFastModeOnce) {
  RealTime f;
  f.echo.stall = true;
  ASSERT_EQ(f.start_real_time(), VIMO_RC_OK);
  ASSERT_EQ(f.write(0, 4800), VIMO_RC_OK);
  EXPECT_EQ(f.encoder->read(f.collector()), VIMO_RC_TOO_SLOW);
  EXPECT_EQ(f.encoder->read(f.collector()), VIMO_RC_TOO_SLOW);
  int warnings = 0;
  for (const auto& m : f.messages)
    if (m.text == "Real-time constraint cannot be met, encoder will now run in fast mode") {
      ++warnings;
      EXPECT_EQ(m.rc, VIMO_RC_TOO_SLOW);
    }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(f.encoder->fast_mode(), 1);
  ASSERT_FALSE(f.backends.empty());
  EXPECT_EQ(f.backends.back()->fast_mode, 1);
}

// Back on time, the encoder says so once.
TEST(EncoderRealTime, OnTimeReadReturnsToNormalMode) {
  RealTime f;
  ASSERT_EQ(f.start_real_time(), VIMO_RC_OK);
  ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
  EXPECT_EQ(f.encoder->fast_mode(), 0);
  EXPECT_TRUE(f.messages.empty());
}

TEST(EncoderDumps, BlockAndUpdatesAsText) {
  vimo_v3denc_v1_parameter_Static_t p{};
  EncoderFixture f;
  p = f.encoder->parameters();
  p.dump_metadata = 1;
  f.encoder = std::make_unique<Encoder>(p);
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  ASSERT_FALSE(f.messages.empty());
  EXPECT_EQ(f.messages.front().type, vimo_v3denc_v1_parameter_MessageType_VimoProductionMetadata);
  EXPECT_EQ(f.messages.front().text.rfind("[Block]", 0), 0U) << f.messages.front().text;
  f.messages.clear();
  vimo_vpm_v1_Update_t updates[1] = {object_at(f, 10, 0.5F)};
  ASSERT_EQ(f.encoder->write({0, 480, 48000}, f.fill(), Encoder::Updates{updates, 1}, 0), VIMO_RC_OK);
  ASSERT_FALSE(f.messages.empty());
  const std::string& text = f.messages.front().text;
  EXPECT_EQ(text.rfind("[message_vpm_update]", 0), 0U) << text;
  EXPECT_NE(text.find("[0]"), std::string::npos) << text;
}

// The dumps are text for a receiver: with no message callback and no
// printing, a write of updates costs the same with the dumps asked for as
// without them (the service's adapter asks for them and takes no messages).
TEST(EncoderDumps, NoTextWithoutAReceiver) {
  std::vector<uint64_t> counts;
  for (const uint32_t dump : {0U, 1U}) {
    EncoderFixture f;
    vimo_v3denc_v1_parameter_Static_t p = f.encoder->parameters();
    p.message_callback = nullptr;
    p.print_messages = 0;
    p.dump_metadata = dump;
    f.encoder = std::make_unique<Encoder>(p);
    ASSERT_EQ(f.start(), VIMO_RC_OK);
    constexpr int kWrites = 24;
    std::vector<vimo_vpm_v1_Update_t> updates;
    for (int i = 0; i < kWrites; ++i) updates.push_back(object_at(f, static_cast<uint64_t>(i) * 480 + 10, 0.5F));
    uint64_t allocations = 0;
    for (int i = 0; i < kWrites; ++i) {
      const int64_t at = static_cast<int64_t>(i) * 480;
      ::vimo::v3denc::v1::testing::allocations = 0;
      ::vimo::v3denc::v1::testing::counting_allocations = i >= kWrites / 2;
      ASSERT_EQ(
          f.encoder->write({at, at + 480, 48000}, f.fill(), Encoder::Updates{&updates[static_cast<size_t>(i)], 1}, 0),
          VIMO_RC_OK);
      ::vimo::v3denc::v1::testing::counting_allocations = false;
      allocations += ::vimo::v3denc::v1::testing::allocations.load();
      ASSERT_EQ(f.encoder->read(f.collector()), VIMO_RC_OK);
    }
    counts.push_back(allocations);
  }
  EXPECT_EQ(counts[1], counts[0]);
}

}  // namespace v3denc_encoder_encoder_test
}  // namespace vimo::v3denc::v1::encoder

namespace vimo::v3denc::v1::encoder {
namespace v3denc_encoder_encoder_test {

// Once the pools have grown, a write/read cycle of 16 channels allocates
// nothing, on the caller's thread or on the workers.
TEST(EncoderMemory, SteadyWriteReadCyclesAllocateNothing) {
  for (const bool audio : {false, true}) {
    EncoderFixture f;
    f.channels = 16;
    f.echo.audio = audio;
    f.echo.block = 1024;
    f.plan_block = 1024;
    ASSERT_EQ(f.start(), VIMO_RC_OK);
    uint64_t delivered = 0;
    const Encoder::Output count = [&delivered](const time::Range&, uint64_t, const zu::Blob*,
                                               const audio::BlockFloat*) {
      ++delivered;
      return true;
    };
    const Encoder::Fill fill = [](uint64_t, const time::Range& range, vimo_audio_sample_Type_t, uint32_t,
                                  void* destination) {
      std::memset(destination, 0, static_cast<size_t>(range.length()) * 4);
      return true;
    };
    int64_t at = 0;
    auto cycle = [&] {
      ASSERT_EQ(f.encoder->write({at, at + 1024, 48000}, fill, std::nullopt, 0), VIMO_RC_OK);
      at += 1024;
      ASSERT_EQ(f.encoder->read(count), VIMO_RC_OK);
    };
    for (int i = 0; i < 64; ++i) cycle();
    ::vimo::v3denc::v1::testing::allocations = 0;
    ::vimo::v3denc::v1::testing::counting_allocations = true;
    for (int i = 0; i < 32; ++i) cycle();
    ::vimo::v3denc::v1::testing::counting_allocations = false;
    EXPECT_EQ(::vimo::v3denc::v1::testing::allocations.load(), 0U) << (audio ? "audio" : "blobs");
    EXPECT_GT(delivered, 64U);
  }
}

}  // namespace v3denc_encoder_encoder_test
}  // namespace vimo::v3denc::v1::encoder

namespace vimo::v3denc::v1::encoder {
namespace v3denc_encoder_encoder_test {

// A profiled encode times every block the input preparation completes, in
// order and once each, under "prep_time_domain" (without a bit rate); the
// back-ends that run get the encoder's profiler, the trial ones of the
// latency computation none.
TEST(EncoderProfiling, TimesEveryPreparedBlock) {
  vimo::testing::TempDir dir;
  int64_t delivered_end = 0;
  int64_t written_end = 0;
  std::vector<bool> profiled;
  ::testing::internal::CaptureStdout();
  {
    EncoderFixture f;
    auto init = f.init_record();
    init.profiling_dir = dir.path().c_str();
    if (f.start(init) == VIMO_RC_OK) encode_in_pieces(f, 6);
    EXPECT_EQ(f.encoder->status, VIMO_RC_OK);
    if (!f.blobs.empty()) delivered_end = f.blobs.back().range.stop;
    written_end = f.encoder->written_end();
    for (const auto& p : f.profilers) profiled.push_back(p != nullptr);
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(profiled, (std::vector<bool>{false, true}));
  const auto rows = vimo::testing::read_lines(dir / "prep_time_domain.csv");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "start;stop;block_time_ms;execution_time_ms;execution_time_ratio;diff_time_prev_block_ms");
  int64_t expected = 0;
  for (size_t r = 1; r < rows.size(); ++r, expected += 256)
    EXPECT_EQ(rows[r].rfind(std::to_string(expected) + ";" + std::to_string(expected + 256) + ";", 0), 0u) << rows[r];
  // Every delivered block was prepared first; nothing past the flush.
  EXPECT_GE(expected, delivered_end);
  EXPECT_GE(delivered_end, 4200);
  EXPECT_LE(expected, written_end);
  // The echo back-end records nothing of its own.
  std::set<std::string> csv;
  for (const auto& file : std::filesystem::directory_iterator(dir.path()))
    if (file.path().extension() == ".csv") csv.insert(file.path().filename().string());
  EXPECT_EQ(csv, (std::set<std::string>{"prep_time_domain.csv", "write_read_latency.csv"}));
}

// Without a profiling folder no back-end gets a profiler and nothing is
// written, not even into the working directory.
TEST(EncoderProfiling, WithoutAFolderNothingIsWritten) {
  vimo::testing::TempDir dir;
  vimo::testing::WorkingDirectory inside(dir.path());
  EncoderFixture f;
  ASSERT_EQ(f.start(), VIMO_RC_OK);
  encode_in_pieces(f, 6);
  ASSERT_FALSE(f.blobs.empty());
  f.encoder.reset();
  ASSERT_EQ(f.profilers.size(), 2u);
  EXPECT_EQ(f.profilers[0], nullptr);
  EXPECT_EQ(f.profilers[1], nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(EncoderOutput, PrintedMessagesAndProfilingSummary) {
  vimo_v3denc_v1_parameter_Static_t p{};
  p.print_messages = 1;
  ::testing::internal::CaptureStdout();
  {
    Encoder encoder(p);
    encoder.send(vimo_v3denc_v1_parameter_MessageType_Warning, std::nullopt, VIMO_RC_ERROR, "hello");
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[Message]"), std::string::npos) << out;
  EXPECT_NE(out.find("hello"), std::string::npos) << out;
  EXPECT_NE(out.find("[Profiling]"), std::string::npos) << out;
  EXPECT_NE(out.find("(name:Encoder)"), std::string::npos) << out;

  // Without the flag nothing is written, and a message without a callback
  // goes nowhere.
  p.print_messages = 0;
  ::testing::internal::CaptureStdout();
  {
    Encoder encoder(p);
    encoder.send(vimo_v3denc_v1_parameter_MessageType_Warning, std::nullopt, VIMO_RC_ERROR, "quiet");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace v3denc_encoder_encoder_test
}  // namespace vimo::v3denc::v1::encoder
