/*
 * Checks the group count code, the packing of access units and the constant rate budget against
 * values worked out by hand. The fixtures bind their own members to a task's ports, and the tests
 * then drive configure, append_jobs and the jobs themselves, which lets them pick the order in
 * which jobs run. Since ports and tasks hold pointers to those members, a test can write
 * configuration bits or change a range after binding and the task sees the new value.
 */
#include "v3denc/task/zu/access_unit_tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/zu/bitstream/frame_sync.h"
#include "v3denc/core/zu/frame_reader.h"
#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu {
namespace v3denc_task_zu_access_unit_tasks_test {

using testing::Bits;
using testing::bits_of;
using testing::run;
using ::vimo::zu::schema::ManagedConfig;

// The payload of the blob's one frame, read back (unmasked and checked).
std::vector<uint8_t> payload_of(const v1::zu::Blob& blob) {
  v1::zu::FrameReader reader(blob.framed_bytes);
  std::vector<uint8_t> payload;
  v1::zu::FrameInfo info;
  EXPECT_EQ(reader.next(payload, info), v1::zu::FrameReadStatus::kFrame);
  EXPECT_EQ(info.packet_type, ::vimo::zu::frame::kPacketTypeAccessUnit);
  // The reader must end exactly at the blob's end, which shows that nothing follows the one frame.
  EXPECT_EQ(reader.position(), blob.framed_bytes.size());
  return payload;
}

// Each value becomes one bit, in list order.
binary::BitWriter bits(std::initializer_list<int> values) {
  binary::BitWriter w;
  for (int v : values) EXPECT_TRUE(w.write(static_cast<uint64_t>(v), 1));
  return w;
}

TEST(GroupCount, RiceCodeOfTheCount) {
  // The bits are listed in writing order, lowest bit of each write first. For n = 3 and k = 0, q
  // is 3: three one-bits, the zero-bit and no low bits. The same cases hold group_count_bits to
  // the length actually written.
  struct Case {
    uint64_t n;
    uint32_t k;
    std::vector<int> bits;
  };
  for (const Case& c : std::vector<Case>{
           {5, 2, {1, 0, 1, 0}},  // q = 1: one one-bit, the zero-bit, then 5 & 3 = 1 in two bits
           {0, 2, {0, 0, 0}},
           {0, 0, {0}},
           {3, 0, {1, 1, 1, 0}},
       }) {
    binary::BitWriter w;
    ASSERT_TRUE(write_group_count(w, c.n, c.k));
    EXPECT_EQ(bits_of(w), c.bits) << c.n << " " << c.k;
    EXPECT_EQ(group_count_bits(c.n, c.k), c.bits.size());
  }
  binary::BitWriter w;
  EXPECT_FALSE(write_group_count(w, 64, 0));  // q = 64
  // The longest prefix allowed: 63 one-bits and the zero-bit fill 64 bits. The writer can be used
  // again here because the refused call wrote nothing.
  EXPECT_TRUE(write_group_count(w, 63, 0));
}

// Holds everything the ports point to, so it must not be moved or copied once built. config_bits
// is declared before any, which refers to it.
struct BlockFixture {
  ManagedConfig config = testing::bed_and_objects(2, 0);  // stream index width 1
  zu_config::Serialize::MyOutput config_bits;
  AnyValue any = AnyValue::of(config_bits);
  time::Range block{0, 1024, 48000};
  time::Range valid{0, 1024, 48000};
  std::vector<binary::BitWriter> pdus;
  Block task;
  PortSet ports{ports_of(31)};
  std::vector<async::Job> jobs;

  explicit BlockFixture(std::vector<binary::BitWriter> p) : pdus(std::move(p)) {
    // The block range is bound first and the valid range second, because bind_ranges tells them
    // apart by that order.
    EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&block));
    EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&valid));
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any));
    // Binds the addresses of the vector's elements, so pdus must not grow afterwards.
    for (auto& w : pdus) EXPECT_TRUE(ports.find(DataType::ZuBitstream)->bind(&w));
  }
  vimo_ReturnCode_t append() {
    // Append only adds to the vector, so jobs of an earlier block are dropped here.
    jobs.clear();
    return task.append_jobs(jobs, ports);
  }
};

TEST(ZuBlock, JoinsConfigurationCountAndPdusAndFramesAfterTheLastPart) {
  BlockFixture f({bits({1, 1, 0}), bits({0, 1})});
  // Writers put out the lowest bit first, so 0x2D in seven bits becomes 1, 0, 1, 1, 0, 1, 0. Bytes
  // fill the same way: the unit's first eight bits, 1, 0, 1, 1, 0, 1, 0, 1, make 0xAD, and the
  // other seven make 0x4C with a zero on top.
  ASSERT_TRUE(f.config_bits.write(0x2D, 7));
  ASSERT_EQ(f.task.configure({}, f.ports), VIMO_RC_OK);
  // Changed after configure on purpose: the task reads the range through its pointer at append
  // time.
  f.valid.stop = 300;
  ASSERT_EQ(f.append(), VIMO_RC_OK);
  ASSERT_EQ(f.jobs.size(), 4U);
  EXPECT_STREQ(f.jobs[0].name, "task.zu.Block");
  // 0x2D in 7 bits, then 2 with k = 1: q = 1 (1, 0) and the low bit 0, then
  // the PDUs.
  EXPECT_EQ(bits_of(f.task.access_unit()), (std::vector<int>{1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1}));
  for (auto& j : f.jobs) {
    // Checked before every job, the last included, so framing by an earlier job would show up
    // here.
    EXPECT_EQ(f.task.blob().form, v1::zu::Blob::kRaw);
    ASSERT_EQ(j.execute(), VIMO_RC_OK);
  }
  EXPECT_EQ(f.task.blob().form, v1::zu::Blob::kFramed);
  EXPECT_EQ(f.task.blob().range, f.block);
  ASSERT_TRUE(f.task.blob().output_range.has_value());
  EXPECT_EQ(f.task.blob().output_range->stop, 300);
  // The frame's payload is the access unit's two bytes.
  EXPECT_EQ(payload_of(f.task.blob()), (std::vector<uint8_t>{0xAD, 0x4C}));

  // A fifth copy finds the blob framed.
  EXPECT_NE(f.jobs[0].execute(), VIMO_RC_OK);
  // The next block starts raw again.
  ASSERT_EQ(f.append(), VIMO_RC_OK);
  EXPECT_EQ(f.task.blob().form, v1::zu::Blob::kRaw);
}

TEST(ZuBlock, NineBytesSplitThreeThreeThreeNone) {
  // The payload is 48 + 8 = 56 bits and, with nine bits ahead of it, starts in the middle of a
  // byte, so the copy has to shift it.
  binary::BitWriter pdu;
  ASSERT_TRUE(pdu.write(0x123456789ABCULL, 48));
  ASSERT_TRUE(pdu.write(0x5A, 8));
  BlockFixture f({pdu});
  ASSERT_TRUE(f.config_bits.write(0x3F, 7));
  ASSERT_EQ(f.task.configure({}, f.ports), VIMO_RC_OK);
  // 7 + 2 (count 1 at k = 1: the zero-bit and the low bit) + 56 = 65 bits: 9 bytes.
  ASSERT_EQ(f.append(), VIMO_RC_OK);
  ASSERT_EQ(f.task.access_unit().total_bits(), 65U);
  EXPECT_EQ(f.task.parts()[0].bits, 24U);
  EXPECT_EQ(f.task.parts()[1].bits, 24U);
  // The third part takes what is left, 65 - 48 = 17 bits, and still occupies three bytes.
  EXPECT_EQ(f.task.parts()[2].bits, 17U);
  EXPECT_EQ(f.task.parts()[3].bits, 0U);
  // Run the copies out of order: the fourth (empty) one still counts down,
  // and only the last to finish frames.
  for (size_t i : {3U, 1U, 0U, 2U}) ASSERT_EQ(f.jobs[i].execute(), VIMO_RC_OK) << i;
  EXPECT_EQ(f.task.blob().form, v1::zu::Blob::kFramed);
  std::vector<uint8_t> expected(9);
  // Copies the whole chain in one go, so the comparison shows that the four separate copies landed
  // at the right offsets.
  ASSERT_EQ(f.task.access_unit().copy_to_bytes(expected.data(), expected.size()), VIMO_RC_OK);
  EXPECT_EQ(payload_of(f.task.blob()), expected);
}

TEST(ZuBlock, WithoutPdusHoldsConfigurationAndCount) {
  BlockFixture f({});
  ASSERT_TRUE(f.config_bits.write(1, 1));
  ASSERT_EQ(f.task.configure({}, f.ports), VIMO_RC_OK);
  ASSERT_EQ(f.append(), VIMO_RC_OK);
  // After the single configuration bit comes a count of 0 at k = 1: the zero-bit and one low bit.
  EXPECT_EQ(bits_of(f.task.access_unit()), (std::vector<int>{1, 0, 0}));
}

TEST(ZuBlock, Refusals) {
  {
    Block task;
    PortSet ports(ports_of(31));
    EXPECT_EQ(task.configure({}, ports), VIMO_RC_ERROR);  // no ranges
  }
  {
    BlockFixture f({});
    f.config.fix_audio_stream_ix_bw(7);  // disagrees with the streams: unknown width
    // configure does not look at the stream index width, so the bad configuration is refused only
    // when a block is appended.
    ASSERT_EQ(f.task.configure({}, f.ports), VIMO_RC_OK);
    EXPECT_EQ(f.append(), VIMO_RC_ERROR);
  }
}

TEST(CbrBudget, FortyEightKilohertzAtSixtyFourKilobits) {
  // 64000 * 1024 / 48000 / 8 is 170.67, cut to 170 bytes. The capacity rule takes nothing, as 170
  // + 26 is far below 4 * 1024. The header leaves 159 bytes, or 1272 bits, of which 100 are fixed.
  const bit_rate::Budget b = bit_rate::cbr_budget(64, 1024, 48000, 1, 100);
  EXPECT_EQ(b.block_bytes, 170);
  EXPECT_EQ(b.overhead_bytes, 26);
  EXPECT_EQ(b.header_bytes, 11);
  ASSERT_TRUE(b.bits.has_value());
  EXPECT_EQ(*b.bits, 8U * 159U - 100U);
  // Short blocks carry the small overhead.
  EXPECT_EQ(bit_rate::cbr_budget(64, 512, 48000, 1, 0).overhead_bytes, 16);
  // Capacity: 1000 kbit/s over 10 samples at 48 kHz is 26 bytes; 26 + 16 > 40
  // takes off min(2, 16) = 2.
  EXPECT_EQ(bit_rate::cbr_budget(1000, 10, 48000, 1, 0).block_bytes, 24);
  // The fixed bits exactly filling the room leave a budget of 0; one more fails.
  EXPECT_EQ(bit_rate::cbr_budget(64, 1024, 48000, 1, 8 * 159).bits, 0U);
  EXPECT_FALSE(bit_rate::cbr_budget(64, 1024, 48000, 1, 8 * 159 + 1).bits.has_value());
  // Here block_bytes - 10 is -8, so the length clamp is exercised as well.
  EXPECT_FALSE(bit_rate::cbr_budget(1, 1024, 48000, 1, 0).bits.has_value());  // B = 2 < H
  // A zero rate must return before it is used as a divisor.
  EXPECT_FALSE(bit_rate::cbr_budget(64, 1024, 0, 1, 0).bits.has_value());
}

struct CbrFixture {
  zu_config::Serialize::MyOutput config_bits;
  AnyValue any = AnyValue::of(config_bits);
  time::Range range{0, 1024, 48000};
  binary::BitWriter fixed;
  bit_rate::CBR task;
  PortSet ports{ports_of(43)};
  std::vector<std::string> messages;
  // The handler captures this fixture's address, so the fixture has to stay in place while the
  // connection lives. It also checks the return code of each message, and records a message
  // without text as an empty string.
  std::shared_ptr<msg::Receiver::Connection> receiver = msg::make_connection([this](auto m) {
    messages.push_back(m.cstring.valid ? m.cstring.value : "");
    EXPECT_EQ(m.return_code.value, VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW);
  });

  CbrFixture() {
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any));
    EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
    EXPECT_TRUE(ports.find(DataType::ZuBitstream)->bind(&fixed));
  }
  // Configures anew on each call and returns false when any step fails, be it configure,
  // append_jobs or a job.
  bool block(uint32_t kbps) {
    SpecAlternative<43> c;
    c.bit_rate_total_kbps = kbps;
    c.asg_count = 5;
    c.stream_ix_bw = 2;
    c.receiver = receiver;
    std::vector<async::Job> jobs;
    if (task.configure(c, ports) != VIMO_RC_OK || task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
    for (auto& j : jobs)
      if (j.execute() != VIMO_RC_OK) return false;
    return true;
  }
};

TEST(ZuBitRateCbr, BudgetIsWhatTheFixedBitsLeave) {
  CbrFixture f;
  ASSERT_TRUE(f.config_bits.write(0, 40));
  ASSERT_TRUE(f.fixed.write(0, 60));
  // The fixed bits come to 40 + 4 + 60 = 104, which leaves 1168 of the 1272 bits.
  ASSERT_TRUE(f.block(64));
  // 40 configuration bits, the count 5 at k = 2 in 4 bits, 60 fixed.
  EXPECT_EQ(f.task.value().bits, 8U * 159U - 104U);
  EXPECT_TRUE(f.messages.empty());
}

TEST(ZuBitRateCbr, TooLowSendsTheMessageAndFails) {
  CbrFixture f;
  ASSERT_TRUE(f.config_bits.write(0, 40));
  // At 2 kbit/s the block gets 5 bytes, less than the frame header alone, so the budget is empty
  // whatever the fixed bits are.
  EXPECT_FALSE(f.block(2));
  ASSERT_EQ(f.messages.size(), 1U);
  EXPECT_EQ(f.messages[0], "Requested bit rate too low to even fit the metadata");
  EXPECT_FALSE(f.task.value().bits.has_value());

  bit_rate::CBR unbound;
  PortSet ports(ports_of(43));
  EXPECT_EQ(unbound.configure({}, ports), VIMO_RC_ERROR);
  // The ports of this fixture are all bound, so the width of 33 is what makes configure fail.
  SpecAlternative<43> wide;
  wide.stream_ix_bw = 33;
  EXPECT_EQ(f.task.configure(wide, f.ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_zu_access_unit_tasks_test
}  // namespace vimo::v3denc::v1::task::zu
