/*
 * Drives the encoder only as a C client would, through the function table, with a Caller object as
 * user data that records what the callbacks receive. The fixture class constructs an encoder in a
 * block of 64-bit words and leaves initialisation to each test, so the state before it can be
 * checked too. The tests cover the header and argument checks, the query, the sticking of
 * failures, a whole write, read and flush cycle, conversion of audio blocks, and the timeout on a
 * stalled back-end.
 */
#include "v3denc/encoder/encoder_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "v3denc/api/query.h"
#include "v3denc/api/zu_query.h"
#include "v3denc/encoder/testing/echo_backend.h"

namespace vimo::v3denc::v1::api {
namespace v3denc_api_encoder_api_test {

using encoder::Encoder;
using encoder::testing::EncoderFixture;

const vimo_v3denc_v1_api_Encoder_t& table() { return *vimo_v3denc_v1_api_Encoder_get(); }

// What the C callbacks saw; user_data points here.
struct Caller {
  EncoderFixture fixture;
  // Written to each sample position by fill, so a test can recognise its own signal in the output.
  int32_t sample = 0;
  // The answers that fill and frames give back: 1 accepts, and a test sets 0 to play a client that
  // refuses.
  vimo_bool_t fill_answer = 1;
  vimo_bool_t frames_answer = 1;
  std::vector<vimo_v3denc_v1_parameter_SampleRange_t> blob_ranges;
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<uint32_t> masks;
  std::vector<int32_t> first_samples;
  // Kept for comparing addresses only. It points at the record of the latest write, which may be
  // gone by the time a test looks.
  const vimo_v3denc_v1_parameter_SampleRange_t* fill_range = nullptr;

  static vimo_bool_t fill(void*, void* user, uint32_t, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                          vimo_audio_sample_Type_t, uint32_t, void* destination) {
    auto* self = static_cast<Caller*>(user);
    self->fill_range = range;
    auto* out = static_cast<int32_t*>(destination);
    // The count comes from the caller's own record, so a record whose end lies before its start
    // writes nothing.
    for (int64_t i = 0; i < range->end - range->start; ++i) out[i] = self->sample;
    return self->fill_answer;
  }
  static vimo_bool_t blob(void*, void* user, uint32_t, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                          vimo_binary_Buffer_const_t data) {
    auto* self = static_cast<Caller*>(user);
    self->blob_ranges.push_back(*range);
    // Copies the bytes, so the checks do not depend on how long the encoder keeps its buffer.
    self->blobs.emplace_back(data.data, data.data + data.size);
    return 1;
  }
  static vimo_bool_t frames(void*, void* user, uint32_t, const vimo_v3denc_v1_parameter_SampleRange_t*, uint32_t mask,
                            const vimo_Frames_const_int32_t* frames) {
    auto* self = static_cast<Caller*>(user);
    self->masks.push_back(mask);
    // Only channel 0 is sampled, and only if present, so this list can be shorter than masks.
    if (frames->channels[0] != nullptr) self->first_samples.push_back(frames->channels[0][0]);
    return self->frames_answer;
  }
};

// Gives each test a constructed but uninitialised encoder. Tests call initialise themselves, and
// may do so again to recover from a failure.
class EncoderTable : public ::testing::Test {
 protected:
  void SetUp() override {
    statics.user_data = &caller;
    statics.has_timeout = 1;
    statics.timeout = 10.0F;
    statics.thread_count = 2;
    // Rounds up to whole 64-bit words: a size of 100 bytes gives 13 words, or 104 bytes.
    memory.resize(table().header.instance_size(&statics) / 8 + 1);
    instance = table().header.construct(memory.data(), &statics);
    ASSERT_NE(instance, nullptr);
  }
  // Passes the handle, which can differ from the start of memory. It runs even when SetUp fails,
  // and a null handle is then ignored.
  void TearDown() override { table().header.destruct(instance); }

  // The fixture prepares the encoder before each initialisation, including repeated ones, and the
  // record is kept in a member so that it outlives the call.
  vimo_ReturnCode_t initialise() {
    caller.fixture.prepare(*static_cast<Encoder*>(instance));
    init = caller.fixture.init_record();
    return table().initialize(instance, &init);
  }
  // The range record is a local that ends with this call, so a test that compares its address must
  // call the table directly.
  vimo_ReturnCode_t write(int64_t start, int64_t end) {
    const vimo_v3denc_v1_parameter_SampleRange_t range{start, end, 48000};
    return table().write(instance, &range, &Caller::fill, nullptr, 0, 0);
  }
  vimo_ReturnCode_t read() { return table().read(instance, &Caller::blob, &Caller::frames); }

  Caller caller;
  vimo_v3denc_v1_parameter_Static_t statics{};
  vimo_v3denc_v1_parameter_Initialize_t init{};
  std::vector<uint64_t> memory;
  void* instance = nullptr;
};

TEST(EncoderTableHeader, DescriptorAndArguments) {
  const auto& t = table();
  EXPECT_STREQ(t.header.library, "vimo_v3denc");
  EXPECT_STREQ(t.header.interface, "Encoder");
  EXPECT_EQ(t.header.major, 1);
  EXPECT_EQ(t.header.minor, 0);
  EXPECT_EQ(t.header.patch, 22);
  EXPECT_EQ(t.header.beta, VIMO_API_BETA_RELEASE);
  vimo_v3denc_v1_parameter_Static_t p{};
  EXPECT_EQ(t.header.instance_size(nullptr), 0U);
  // At least, not exactly: the size includes room for moving the encoder to its alignment.
  EXPECT_GE(t.header.instance_size(&p), sizeof(Encoder));
  EXPECT_EQ(t.header.construct(nullptr, &p), nullptr);
  std::vector<uint64_t> memory(t.header.instance_size(&p) / 8 + 1);
  EXPECT_EQ(t.header.construct(memory.data(), nullptr), nullptr);
  t.header.destruct(nullptr);
  // A block of the size asked for, at any 8-byte offset, holds the encoder
  // at its own alignment.
  for (size_t offset = 0; offset < alignof(Encoder); offset += 8) {
    // The extra alignment's worth of bytes leaves room for the shifted start, so the part from
    // start onwards still has the full size asked for.
    std::vector<uint64_t> block((t.header.instance_size(&p) + alignof(Encoder)) / 8 + 1);
    auto* start = reinterpret_cast<unsigned char*>(block.data());
    // Moves to the next aligned address, then adds the offset under test. With an alignment of 64
    // and an address 16 past a boundary, the step is 48; the outer remainder turns a step of 64
    // into 0 when the address is already aligned.
    start += (alignof(Encoder) - reinterpret_cast<uintptr_t>(start) % alignof(Encoder)) % alignof(Encoder) + offset;
    void* placed = t.header.construct(start, &p);
    ASSERT_NE(placed, nullptr) << offset;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(placed) % alignof(Encoder), 0U) << offset;
    EXPECT_GE(static_cast<unsigned char*>(placed), start);
    // The placed object must end inside the requested size, whatever the offset cost at the front.
    EXPECT_LE(static_cast<unsigned char*>(placed) + sizeof(Encoder), start + t.header.instance_size(&p));
    t.header.destruct(placed);
  }

  EXPECT_EQ(t.validate(nullptr), VIMO_RC_NULLPTR);
  // A negative timeout passes while has_timeout is 0, because the value is not in use; with the
  // flag set, even 0 is refused.
  p.timeout = -1.0F;
  EXPECT_EQ(t.validate(&p), VIMO_RC_OK);
  p.has_timeout = 1;
  p.timeout = 0.0F;
  EXPECT_EQ(t.validate(&p), VIMO_V3DENC_V1_RC_TIMEOUT_INVALID);

  // A null handle is refused by each of these calls before anything else is read.
  EXPECT_EQ(t.initialize(nullptr, nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(t.latency(nullptr, nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(t.metadata(nullptr, nullptr, 0), VIMO_RC_ERROR);
  EXPECT_EQ(t.write(nullptr, nullptr, nullptr, nullptr, 0, 0), VIMO_RC_ERROR);
  EXPECT_EQ(t.flush(nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(t.read(nullptr, nullptr, nullptr), VIMO_RC_ERROR);
}

TEST(EncoderTableHeader, QueryChecksBeforePlanning) {
  uint32_t out = 77;
  EXPECT_EQ(table().query(&out, 0x7, 0, 22050, 1024, 2, 0), VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  EXPECT_EQ(table().query(&out, 0x7, 0, 48000, 1024, 0, 0), VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE);
  EXPECT_EQ(table().query(&out, 0x7, 0, 48000, 1024, 3, 0), VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE);
  // None of the three refusals may have written through the pointer.
  EXPECT_EQ(out, 77U);
  // By default the table answers what the Zu configuration gives.
  uint32_t planned = 0;
  // The expected figure comes from the planning called directly, so the test does not repeat a bit
  // rate.
  ASSERT_EQ(vimo::v3denc::v1::encoder::query_single_encode_u32(&planned, 0x3, 0, 48000, 1024, 2, 0), VIMO_RC_OK);
  EXPECT_EQ(table().query(&out, 0x3, 0, 48000, 1024, 2, 0), VIMO_RC_OK);
  EXPECT_EQ(out, planned);
  // An answer that does not fit 32 bits is refused, not truncated.
  const QueryFunction planning = query_function();
  query_function() = [](uint64_t& figure, uint32_t mask, uint32_t objects, uint32_t, uint32_t, uint32_t, int32_t) {
    // With mask 7 and 2 objects this is 4294967305, which cut to 32 bits would pass for a
    // plausible 9.
    figure = (uint64_t{1} << 32) + mask + objects;
    return VIMO_RC_OK;
  };
  out = 77;
  EXPECT_EQ(table().query(&out, 0x7, 2, 48000, 1024, 2, 0), VIMO_RC_ERROR);
  EXPECT_EQ(out, 77U);
  // Emptying the function makes the table report that no planning exists. The coding type here is
  // valid, so the earlier checks do not answer first.
  query_function() = nullptr;
  EXPECT_EQ(table().query(&out, 0x7, 2, 48000, 1024, 1, 0), VIMO_RC_NOT_IMPLEMENTED);
  query_function() = planning;
}

TEST_F(EncoderTable, BeforeInitialise) {
  uint32_t latency = 5;
  EXPECT_EQ(table().latency(instance, &latency), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(latency, 5U);
  // Any non-null address will do: it is never followed, and only shows that the failed call
  // cleared the pointer.
  const vimo_zu_synchro_Metadata_t* out = reinterpret_cast<const vimo_zu_synchro_Metadata_t*>(&latency);
  EXPECT_EQ(table().metadata(instance, &out, 0), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(write(0, 256), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(read(), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(table().flush(instance), VIMO_RC_ERROR);
}

TEST_F(EncoderTable, FailuresStickUntilTheNextInitialise) {
  ASSERT_EQ(initialise(), VIMO_RC_OK);
  // Starts at 1 although a fresh encoder expects 0, which provokes the failure the rest of the
  // test relies on.
  const vimo_v3denc_v1_parameter_SampleRange_t late{1, 257, 48000};
  EXPECT_EQ(table().write(instance, &late, &Caller::fill, nullptr, 0, 0), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);
  EXPECT_EQ(read(), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);
  uint32_t latency = 0;
  EXPECT_EQ(table().latency(instance, &latency), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);
  // This range would be fine on a healthy encoder, as the last write shows; the stored code alone
  // refuses it.
  EXPECT_EQ(write(0, 256), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);
  ASSERT_EQ(initialise(), VIMO_RC_OK);
  EXPECT_EQ(write(0, 256), VIMO_RC_OK);
}

TEST_F(EncoderTable, StopBeforeStartWritesTheEmptyRange) {
  ASSERT_EQ(initialise(), VIMO_RC_OK);
  // The fill callback sees the caller's own range record.
  const vimo_v3denc_v1_parameter_SampleRange_t first{0, 1024, 48000};
  EXPECT_EQ(table().write(instance, &first, &Caller::fill, nullptr, 0, 0), VIMO_RC_OK);
  EXPECT_EQ(caller.fill_range, &first);
  // An empty range (here a stop before the start) is queued but answers 1,
  // which becomes the status until the next initialise.
  EXPECT_EQ(write(1024, 1000), VIMO_RC_ERROR);
  // A proper range again, refused because of the stored status and not because of its own values.
  EXPECT_EQ(write(1024, 2048), VIMO_RC_ERROR);
  EXPECT_EQ(read(), VIMO_RC_ERROR);
  ASSERT_EQ(initialise(), VIMO_RC_OK);
  EXPECT_EQ(write(0, 1024), VIMO_RC_OK);
  // Start equal to end takes the same path as the clamped range, so both give the same code.
  EXPECT_EQ(write(1024, 1024), VIMO_RC_ERROR);
  ASSERT_EQ(initialise(), VIMO_RC_OK);
  // A refusing client has its own code, distinct from the one for an empty range.
  caller.fill_answer = 0;
  EXPECT_EQ(write(0, 256), VIMO_V3DENC_V1_RC_WRITE_FAILURE);
}

// Construct, initialise, ask for the latency, write and read alternately,
// flush, read the rest: every blob arrives once, in order, and the flush
// padding closes the last block.
TEST_F(EncoderTable, WholeCycle) {
  ASSERT_EQ(initialise(), VIMO_RC_OK);
  uint32_t latency = 0;
  ASSERT_EQ(table().latency(instance, &latency), VIMO_RC_OK);
  EXPECT_GT(latency, 0U);
  const int64_t total = 5000;
  // Writes of 480 samples do not line up with the blobs of 256, so blobs span writes. The eleventh
  // and last write is short, from 4800 to 5000.
  for (int64_t at = 0; at < total; at += 480) {
    ASSERT_EQ(write(at, std::min(total, at + 480)), VIMO_RC_OK);
    ASSERT_EQ(read(), VIMO_RC_OK);
  }
  ASSERT_EQ(table().flush(instance), VIMO_RC_OK);
  // The refused second flush must not disturb the encoder, as the reads after it still succeed.
  EXPECT_EQ(table().flush(instance), VIMO_RC_ERROR);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(read(), VIMO_RC_OK);
  ASSERT_FALSE(caller.blob_ranges.empty());
  int64_t expected = 0;
  for (const auto& range : caller.blob_ranges) {
    // Each blob must begin where the one before it ended, which rules out gaps, repeats and
    // disorder in one check.
    EXPECT_EQ(range.start, expected);
    EXPECT_EQ(range.end - range.start, 256);
    EXPECT_EQ(range.sample_rate, 48000U);
    expected = range.end;
  }
  // 5000 is no multiple of 256, so covering it takes at least 20 blobs, ending at 5120 or later.
  EXPECT_GE(expected, total);
  EXPECT_EQ(write(expected, expected + 256), VIMO_V3DENC_V1_RC_FLUSHED);
}

TEST_F(EncoderTable, AudioBlocksBecomeIntegerFrames) {
  caller.fixture.echo.audio = true;
  caller.sample = 1 << 20;  // 0.125 at 24 bits
  ASSERT_EQ(initialise(), VIMO_RC_OK);
  ASSERT_EQ(write(0, 4096), VIMO_RC_OK);
  ASSERT_EQ(read(), VIMO_RC_OK);
  ASSERT_FALSE(caller.masks.empty());
  // Only bit 0 is set, so the first block carried channel 0 alone.
  EXPECT_EQ(caller.masks.front(), 1U);
  // The sample comes back with the value that fill wrote, so the conversion to integers kept its
  // scale.
  EXPECT_EQ(caller.first_samples.front(), 1 << 20);

  // A frames callback that refuses fails the read, and the failure sticks.
  caller.frames_answer = 0;
  ASSERT_EQ(write(4096, 8192), VIMO_RC_OK);
  EXPECT_EQ(read(), VIMO_RC_ERROR);
  // The range follows on correctly from the last write; it is the failed read that blocks it.
  EXPECT_EQ(write(8192, 8448), VIMO_RC_ERROR);
}

}  // namespace v3denc_api_encoder_api_test
}  // namespace vimo::v3denc::v1::api

namespace vimo::v3denc::v1::api {
namespace v3denc_api_encoder_api_test {

// The library's own test back-end, stalled on its output: a read gives up
// after the static timeout with 21, and the code sticks. Also with one
// worker, where the jobs run on the reading thread itself and keep coming:
// the deadline holds between them, on a machine of any size.
TEST(EncoderTableTimeout, StalledTestBackEndGivesTooSlow) {
  // Each pass builds its own encoder, because the timeout code of the previous one would stick.
  for (const uint32_t workers : {0U, 1U, 2U}) {
    SCOPED_TRACE(workers);
    vimo_v3denc_v1_parameter_Static_t statics{};
    statics.has_timeout = 1;
    statics.timeout = 0.05F;
    statics.thread_count = workers;
    std::vector<uint64_t> memory(table().header.instance_size(&statics) / 8 + 1);
    void* instance = table().header.construct(memory.data(), &statics);
    ASSERT_NE(instance, nullptr);
    encode::test::Settings stalled;
    stalled.delay_output = true;
    stalled.delay_ms = 1;
    // The stall is set on the C++ object, as the table has no entry for it, and before initialize
    // is called.
    static_cast<Encoder*>(instance)->set_test_description(stalled);
    EncoderFixture fixture;
    const auto init = fixture.init_record();
    ASSERT_EQ(table().initialize(instance, &init), VIMO_RC_OK);
    const vimo_v3denc_v1_parameter_SampleRange_t range{0, 4096, 48000};
    ASSERT_EQ(table().write(instance, &range, &Caller::fill, nullptr, 0, 0), VIMO_RC_OK);
    EXPECT_EQ(table().read(instance, &Caller::blob, &Caller::frames), VIMO_RC_TOO_SLOW);
    // Continues exactly where the first write stopped, so the timeout code can only come from the
    // stored status.
    const vimo_v3denc_v1_parameter_SampleRange_t next{4096, 4352, 48000};
    EXPECT_EQ(table().write(instance, &next, &Caller::fill, nullptr, 0, 0), VIMO_RC_TOO_SLOW);
    table().header.destruct(instance);
  }
}

}  // namespace v3denc_api_encoder_api_test
}  // namespace vimo::v3denc::v1::api
