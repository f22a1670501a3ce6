#include "comp/zu/decoder/frame_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "comp/zu/decoder/testing/packets.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_frame_parser_test {

using frame::kSyncBytes;

using testing::make_frame;

struct Packet {
  uint32_t kind;
  std::vector<uint8_t> bytes;
  bool operator==(const Packet&) const = default;
};

// Owns the payload buffers and records what the parser tells it.
struct Owner {
  FrameParser parser;
  std::vector<uint8_t> buffer;
  uint32_t kind = 0;
  std::vector<Packet> packets;
  std::vector<uint32_t> reports;
  std::vector<uint64_t> asked;
  int64_t shorten = 0;  // the next buffer is this much shorter than asked

  Owner() {
    parser.request_buffer = [this](uint32_t k, uint64_t size) {
      asked.push_back(size);
      kind = k;
      buffer.assign(size, 0);
      const uint64_t given = size - static_cast<uint64_t>(std::exchange(shorten, 0));
      return ByteSpan{buffer.data(), buffer.data() + given, true};
    };
    parser.packet_complete = [this](uint32_t, uint32_t, uint32_t) { packets.push_back({kind, buffer}); };
    parser.report = [this](uint32_t code) { reports.push_back(code); };
  }

  int feed(const uint8_t* data, std::size_t n) {
    InputSpan in{data, data + n, true};
    return parser.feed(in);
  }
  void feed_in_slices(const std::vector<uint8_t>& stream, std::size_t slice) {
    for (std::size_t at = 0; at < stream.size(); at += slice)
      ASSERT_EQ(feed(stream.data() + at, std::min(slice, stream.size() - at)), 0);
  }
};

std::vector<uint8_t> random_payload(std::mt19937& rng, std::size_t n) {
  std::vector<uint8_t> p(n);
  for (auto& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

TEST(FrameParser, AnySlicingGivesTheSamePackets) {
  std::mt19937 rng(7);
  std::vector<Packet> sent;
  std::vector<uint8_t> stream;
  for (std::size_t size : {1, 2, 7, 130, 359 * 2 + 1, 5000, 20000}) {
    sent.push_back({static_cast<uint32_t>(1 + size % 3), random_payload(rng, size)});
    const auto f = make_frame(sent.back().kind, sent.back().bytes, static_cast<uint32_t>(size % 33));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (std::size_t slice : {1, 7, 4096, 1 << 20}) {
    Owner owner;
    owner.feed_in_slices(stream, slice);
    EXPECT_EQ(owner.packets, sent) << slice;
    EXPECT_TRUE(owner.reports.empty()) << slice;
    EXPECT_EQ(owner.parser.state(), FrameParser::State::SeekSync);
  }
}

// The checksum is taken as the payload is copied, in whatever pieces the
// feeds bring it: it must be the checksum of the whole unmasked frame for
// every place the payload starts at in the key and in the sums' words (one
// to four header bytes before it), payloads below and above the wide path's
// least length and one whose copy holds more than 65,535 words (where the
// count of words folds into the sums), and pieces cut at odd places; and a
// changed byte anywhere in a long payload must still fail the check.
TEST(FrameParser, ChecksumOfPayloadsTakenInPiecesIsTheWholeFramesOne) {
  std::mt19937 rng(11);
  for (std::size_t padding = 0; padding < 4; ++padding) {
    for (std::size_t size : {127, 128, 129, 131, 161, 4097, 45000, 140000}) {
      const auto payload = random_payload(rng, size);
      // Kind 2 written in 1 + padding bytes (leading zero groups).
      std::vector<uint8_t> kind(padding, 0x80);
      kind.push_back(2);
      uint8_t number[frame::kMaxVarLengthBytes];
      const std::size_t size_bytes = frame::write_var_length(number, static_cast<uint32_t>(size));
      const auto f = testing::make_frame_of_numbers(kind, {number, number + size_bytes}, payload);
      // The frame's checksum as the writer takes it, over the unmasked bytes.
      std::vector<uint8_t> plain(kind);
      plain.insert(plain.end(), number, number + size_bytes);
      plain.insert(plain.end(), payload.begin(), payload.end());
      const uint32_t expected = Fletcher32::update({}, plain.data(), plain.data() + plain.size()).finish();
      const std::size_t start = f.size() - size;  // the payload's first byte
      for (const std::vector<std::size_t>& cuts :
           {std::vector<std::size_t>{}, {start + 1}, {start + 129}, {start + 3, start + 140}, {f.size() - 1}}) {
        Owner owner;
        std::vector<uint32_t> sums;
        owner.parser.packet_complete = [&](uint32_t, uint32_t, uint32_t c) {
          sums.push_back(c);
          owner.packets.push_back({owner.kind, owner.buffer});
        };
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
          if (cut >= f.size()) continue;
          ASSERT_EQ(owner.feed(f.data() + at, cut - at), 0);
          at = cut;
        }
        ASSERT_EQ(owner.feed(f.data() + at, f.size() - at), 0);
        ASSERT_EQ(owner.packets.size(), 1u) << padding << " " << size << " " << cuts.size();
        EXPECT_EQ(owner.packets[0].bytes, payload) << padding << " " << size;
        EXPECT_EQ(sums, std::vector<uint32_t>{expected}) << padding << " " << size << " " << cuts.size();
        EXPECT_TRUE(owner.reports.empty());
      }
      for (std::size_t changed : {start, start + 1, start + size / 2, f.size() - 33, f.size() - 1}) {
        auto damaged = f;
        damaged[changed] ^= 0x01;
        Owner owner;
        ASSERT_EQ(owner.feed(damaged.data(), damaged.size()), 0);
        EXPECT_TRUE(owner.packets.empty()) << padding << " " << size << " " << changed - start;
        EXPECT_EQ(owner.reports, std::vector<uint32_t>{FrameParser::kReportBadCheck});
      }
    }
  }
}

TEST(FrameParser, SyncWordFoundAfterARepeatedFirstByteAndAcrossFeeds) {
  const std::vector<uint8_t> payload = {1, 2, 3};
  auto stream = make_frame(2, payload);
  stream.insert(stream.begin(), 0xA3);  // A3 A3 DC 0D ED: the sync word starts at the second byte
  Owner owner;
  ASSERT_EQ(owner.feed(stream.data(), 3), 0);
  ASSERT_EQ(owner.feed(stream.data() + 3, stream.size() - 3), 0);
  ASSERT_EQ(owner.packets.size(), 1u);
  EXPECT_EQ(owner.packets[0], (Packet{2, payload}));
  // Garbage before the first good packet is never reported.
  EXPECT_TRUE(owner.reports.empty());
}

TEST(FrameParser, LossAfterAGoodPacketIsReportedOnceThenResyncs) {
  std::mt19937 rng(3);
  const auto a = random_payload(rng, 40);
  const auto b = random_payload(rng, 50);
  const auto first = make_frame(1, a);
  const auto second = make_frame(2, b);
  struct Case {
    const char* name;
    std::size_t changed;  // byte of the first copy of `second` to change
    std::vector<uint32_t> reports;
  };
  const Case cases[] = {
      {"sync byte", 1, {FrameParser::kReportLostSync}},
      // A failed check does not end the lost-sync watch: the garbage that
      // follows is reported too.
      {"mask byte", 5, {FrameParser::kReportBadCheck, FrameParser::kReportLostSync}},
      {"payload byte", second.size() - 1, {FrameParser::kReportBadCheck, FrameParser::kReportLostSync}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> stream = first;
    auto damaged = second;
    damaged[c.changed] ^= 0x40;
    stream.insert(stream.end(), damaged.begin(), damaged.end());
    stream.insert(stream.end(), 300, 0x55);  // long garbage after the damage
    stream.insert(stream.end(), second.begin(), second.end());
    for (std::size_t slice : {1, 4096}) {
      Owner owner;
      owner.feed_in_slices(stream, slice);
      EXPECT_EQ(owner.reports, c.reports) << c.name << " " << slice;
      ASSERT_EQ(owner.packets.size(), 2u) << c.name;
      EXPECT_EQ(owner.packets[0].bytes, a);
      EXPECT_EQ(owner.packets[1].bytes, b);
    }
  }
}

TEST(FrameParser, GarbageAfterAGoodPacketGivesExactlyOneReport) {
  auto stream = make_frame(1, {9});
  stream.insert(stream.end(), 1000, 0x00);
  Owner owner;
  owner.feed_in_slices(stream, 13);
  EXPECT_EQ(owner.reports, std::vector<uint32_t>{FrameParser::kReportLostSync});
  EXPECT_FALSE(owner.parser.report_lost_sync());
}

TEST(FrameParser, DroppedFramesResumeTheSearch) {
  const std::vector<uint8_t> good = {4, 5, 6};
  // Five masked size bytes all with bit 7 set: the frame is dropped.
  std::vector<uint8_t> malformed(kSyncBytes.begin(), kSyncBytes.end());
  const uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
  malformed.insert(malformed.end(), key, key + 4);
  for (uint8_t u : {0x01, 0x80, 0x80, 0x80, 0x80, 0x80})
    malformed.push_back(static_cast<uint8_t>(u ^ key[(malformed.size() - 8) & 3]));
  struct Case {
    const char* name;
    std::vector<uint8_t> dropped;
    std::vector<uint64_t> asked;
  };
  const Case cases[] = {
      {"five-byte size", malformed, {3}},
      {"zero size", make_frame(1, {}), {0, 3}},
  };
  for (const auto& c : cases) {
    auto stream = c.dropped;
    const auto f = make_frame(3, good);
    stream.insert(stream.end(), f.begin(), f.end());
    Owner owner;
    owner.feed_in_slices(stream, 1);
    ASSERT_EQ(owner.packets.size(), 1u) << c.name;
    EXPECT_EQ(owner.packets[0], (Packet{3, good})) << c.name;
    EXPECT_EQ(owner.asked, c.asked) << c.name;
  }
}

// A number takes up to five bytes, minimal or not (2 as 80 80 80 80 02);
// a fifth byte that announces a sixth makes the frame malformed, and the
// search resumes after it.
TEST(FrameParser, NumbersTakeFiveBytesAndRefuseASixth) {
  const std::vector<uint8_t> payload = {7, 8, 9};
  const std::vector<uint8_t> five_two = {0x80, 0x80, 0x80, 0x80, 0x02};
  const std::vector<uint8_t> five_three = {0x80, 0x80, 0x80, 0x80, 0x03};
  const std::vector<uint8_t> six_two = {0x80, 0x80, 0x80, 0x80, 0x80, 0x02};
  const std::vector<uint8_t> six_three = {0x80, 0x80, 0x80, 0x80, 0x80, 0x03};
  struct Case {
    const char* name;
    std::vector<uint8_t> kind, size;
    bool taken;
  };
  const Case cases[] = {
      {"five-byte kind", five_two, {0x03}, true},
      {"five-byte size", {0x02}, five_three, true},
      {"five-byte kind and size", five_two, five_three, true},
      {"six-byte kind", six_two, {0x03}, false},
      {"six-byte size", {0x02}, six_three, false},
  };
  const std::vector<uint8_t> good = {4, 5};
  const auto after = make_frame(1, good);
  for (const Case& c : cases) {
    auto stream = testing::make_frame_of_numbers(c.kind, c.size, payload);
    stream.insert(stream.end(), after.begin(), after.end());
    for (std::size_t slice : {1, 4096}) {
      Owner owner;
      owner.feed_in_slices(stream, slice);
      std::vector<Packet> expected;
      if (c.taken) expected.push_back({2, payload});
      expected.push_back({1, good});
      EXPECT_EQ(owner.packets, expected) << c.name << " " << slice;
      const std::vector<uint64_t> asked = c.taken ? std::vector<uint64_t>{3, 2} : std::vector<uint64_t>{2};
      EXPECT_EQ(owner.asked, asked) << c.name << " " << slice;
    }
  }
}

TEST(FrameParser, PayloadAboveTheCapIsDroppedBeforeAnyBufferIsAsked) {
  std::vector<uint8_t> f(kSyncBytes.begin(), kSyncBytes.end());
  f.insert(f.end(), 4, 0);  // zero key: the numbers stand as written
  uint8_t number[5];
  f.insert(f.end(), number, number + frame::write_var_length(number, 1));
  f.insert(f.end(), number, number + frame::write_var_length(number, uint32_t{64 << 20} + 1));
  f.insert(f.end(), 16, 0x77);
  Owner owner;
  owner.feed_in_slices(f, 5);
  EXPECT_TRUE(owner.asked.empty());
  EXPECT_EQ(owner.parser.state(), FrameParser::State::SeekSync);
}

TEST(FrameParser, ShortBufferStopsTheFeedAndIsAskedForAgain) {
  const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
  const auto f = make_frame(2, payload);
  Owner owner;
  owner.shorten = 1;
  InputSpan in{f.data(), f.data() + f.size(), true};
  ASSERT_EQ(owner.parser.feed(in), 1);
  EXPECT_EQ(owner.parser.state(), FrameParser::State::Size);
  EXPECT_EQ(in.begin, f.data() + f.size() - payload.size());
  ASSERT_EQ(owner.parser.feed(in), 0);
  EXPECT_EQ(owner.asked, (std::vector<uint64_t>{5, 5}));
  ASSERT_EQ(owner.packets.size(), 1u);
  EXPECT_EQ(owner.packets[0].bytes, payload);
}

TEST(FrameParser, NoBufferCallbackDropsThePacket) {
  FrameParser parser;
  const auto f = make_frame(1, {1, 2});
  InputSpan in{f.data(), f.data() + f.size(), true};
  EXPECT_EQ(parser.feed(in), 0);
  EXPECT_EQ(parser.state(), FrameParser::State::SeekSync);
}

}  // namespace comp_zu_decoder_frame_parser_test
}  // namespace vimo::zu::decoder
