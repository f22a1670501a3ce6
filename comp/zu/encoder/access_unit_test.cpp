/*
 * Checks the bit account and the access unit writer against each other, using generated
 * configurations and PDUs whose payload is a plain bit pattern. The access unit tests refresh an
 * account, build groups from PDUs, measure, serialize, and then compare sizes, return codes and
 * single bits. A test PDU can write more or fewer bits than it reports, which shows where a
 * mismatch is noticed. A global allocation counter backs the test that repeated measuring leaves
 * the heap alone. The later tests cover the PDU helpers: header records, coder keys, traces and
 * the lists a sasc PDU keeps.
 */
#include "comp/zu/encoder/access_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <random>
#include <vector>

#include "comp/vpm/testing/counting_manager.h"
#include "comp/zu/encoder/pdu/transformation/sasc.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/testing/bits.h"
#include "comp/zu/schema/testing/config_generator.h"
#include "core/std/testing/replaced_new.h"

// Every heap allocation of the test binary, to show measuring needs none.
std::atomic<uint64_t> g_allocations{0};
// Must not allocate itself, since an allocation made here would call it again.
void vimo::testing::on_allocation() noexcept { ++g_allocations; }

namespace vimo::zu::encoder {
namespace comp_zu_encoder_access_unit_test {

using schema::testing::ConfigShape;
using schema::testing::GeneratedConfig;

// A PDU with a fixed payload: `bits` bits of a running pattern. `skew` makes
// the writer append that many bits more (or fewer) than it reports.
template <pdu::Type kType, typename Header>
class FixedPdu : public pdu::ProtocolDataUnit<uint64_t, kType, Header> {
 public:
  FixedPdu(uint64_t bits, std::vector<uint64_t> streams, int skew = 0)
      : pdu::ProtocolDataUnit<uint64_t, kType, Header>(bits, streams), skew_(skew) {}

  // The reported size leaves skew_ out, so only a build that also writes the payload can notice
  // the difference.
  std::optional<uint64_t> payload_bit_size(view::View&, pdu::StreamIndexMapper) override { return this->payload(); }
  bool write_payload(schema::BitWriter& w, view::View&, pdu::StreamIndexMapper) override {
    // Added as signed numbers so that a negative skew subtracts: 17 with skew -1 gives 16. A skew
    // below minus the bit count would wrap to a huge loop count.
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(this->payload()) + skew_);
    // 7i and i leave the same remainder by 3, so every third bit is set, starting with the first:
    // 1, 0, 0, 1, 0, 0.
    for (uint64_t i = 0; i < n; ++i)
      if (!w.write_bit(((i * 7) % 3) == 0)) return false;
    return true;
  }
  std::optional<Header> make_header(uint64_t base, const memory::Manager&) const override {
    Header h{};
    h.audio_stream_idx_range = this->range_from(base);
    // A plain if would have to compile for each header type, including one without this field.
    if constexpr (kType == pdu::Type::awc) h.resample_factor = 1;
    return h;
  }

 private:
  int skew_;
};
using PwcPdu = FixedPdu<pdu::Type::pwc, vimo_zu_schema_pdu_pwc_Header_t>;
using AwcPdu = FixedPdu<pdu::Type::awc, vimo_zu_schema_pdu_awc_Header_t>;
using LfePdu = FixedPdu<pdu::Type::lfe, vimo_zu_schema_pdu_lfe_Header_t>;

using PduList = std::vector<std::shared_ptr<pdu::Interface>>;

// One bed of two channels and one group of two objects give four streams, few enough for a two-bit
// index.
ConfigShape small_shape() {
  ConfigShape shape;
  shape.beds = 1;
  shape.channels_per_bed = 2;
  shape.groups = 1;
  shape.objects_per_group = 2;
  shape.nr_subblocks = 1;
  shape.names = false;
  return shape;  // streams 0 to 3
}

struct Unit {
  std::vector<uint8_t> bytes;
  vimo_ReturnCode_t rc;
};

Unit serialize(BitAccount& account, uint64_t size) {
  // The filler is nonzero, so a byte the call cleared can be told from one it left alone.
  Unit u{std::vector<uint8_t>(size, 0xEE), VIMO_RC_OK};
  u.rc = serialize_access_unit(account, {u.bytes.size(), u.bytes.data()});
  return u;
}

std::string bits_from(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t count) {
  std::string out;
  // Bits count from the least significant bit of each byte: bit 10 is bit 2 of byte 1.
  for (uint64_t i = from; i < from + count; ++i) out += ((bytes[i / 8] >> (i % 8)) & 1) ? '1' : '0';
  return out;
}

TEST(AccessUnit, ABlockWithoutPdusWritesTheConfigurationAndAZeroCount) {
  ConfigShape shape = small_shape();
  shape.beds = 0;
  shape.groups = 0;
  GeneratedConfig g(shape, 3);
  g.config.header.audio_stream_idx_bw = 3;
  BitAccount account;
  view::View view;
  ASSERT_TRUE(account.refresh(&g.config));
  uint64_t metadata = 0, audio = 0;
  ASSERT_EQ(account.metadata_bit_size(metadata), VIMO_RC_OK);
  ASSERT_TRUE(account.add_units(view, {}, true));
  ASSERT_EQ(account.audio_bit_size(audio), VIMO_RC_OK);
  // The Rice code of 0 with k = 3 has no one-bits, just the closing zero and three remainder bits.
  EXPECT_EQ(audio, 4u);
  const uint64_t length = (metadata + audio + 7) / 8;
  // Two bytes more than needed, so that the clearing behind the unit shows as well.
  const Unit u = serialize(account, length + 2);
  ASSERT_EQ(u.rc, VIMO_RC_OK);
  EXPECT_EQ(bits_from(u.bytes, metadata, 4), "0000");
  // Padding and the rest of the buffer are zero.
  EXPECT_EQ(bits_from(u.bytes, metadata, (length + 2) * 8 - metadata), std::string((length + 2) * 8 - metadata, '0'));
}

TEST(AccessUnit, TheGroupCountIsRiceCodedWithTheIndexWidth) {
  GeneratedConfig g(small_shape(), 5);
  // Pins the width the generator chose for four streams, so that the 4 set below is known to be a
  // real change.
  ASSERT_EQ(g.config.header.audio_stream_idx_bw, 2u);
  // Nine groups need nine streams: the extra ones are carried by PDUs but
  // named by no element of the configuration.
  g.config.header.audio_stream_idx_bw = 4;
  PduList pdus;
  // Each PDU carries one stream and three payload bits, so all nine groups have the same size and
  // the total is a simple product.
  for (uint64_t s = 0; s < 9; ++s) pdus.push_back(std::make_shared<PwcPdu>(3, std::vector<uint64_t>{s}));
  BitAccount account;
  view::View view;
  ASSERT_TRUE(account.refresh(&g.config));
  uint64_t metadata = 0, audio = 0;
  ASSERT_EQ(account.metadata_bit_size(metadata), VIMO_RC_OK);
  ASSERT_TRUE(account.add_units(view, pdus, true));
  ASSERT_EQ(account.audio_bit_size(audio), VIMO_RC_OK);
  const Unit u = serialize(account, (metadata + audio + 7) / 8);
  ASSERT_EQ(u.rc, VIMO_RC_OK);
  // Rice(9, k = 4): no one-bits, a zero, then 9 in four bits.
  EXPECT_EQ(bits_from(u.bytes, metadata, 5), "01001");
  // Each group: type 1, count 0 in 4 bits, size code of 3, 3 bits.
  EXPECT_EQ(audio, 5u + 9 * (3 + 4 + 9 + 3));

  // The remainder 1 comes out as 10 because its low bit is written first. The remainder 9 above
  // reads 1001 from either end, so only this case shows the bit order.
  schema::BitWriter w;
  ASSERT_TRUE(w.write_rice(9, 2));
  EXPECT_EQ(schema::testing::bits_of(w), "11010");  // 9 >> 2 ones, a zero, 9 & 3
}

// Keeps the configuration next to the account that borrows it. The configuration is declared first
// and so destroyed last, which means the account's pointer never outlives it.
struct Block {
  GeneratedConfig g{small_shape(), 11};
  BitAccount account;
  view::View view;
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function in a way a
  // constructor does not allow.
  Block() { EXPECT_TRUE(account.refresh(&g.config)); }

  // The PDU with streams 2 and 3 comes first, so positions differ from stream numbers: stream 2 is
  // at 0 and stream 0 at 2. The skew touches only this first PDU.
  PduList two_pdus(int skew = 0) {
    return {std::make_shared<AwcPdu>(17, std::vector<uint64_t>{2, 3}, skew),
            std::make_shared<PwcPdu>(300, std::vector<uint64_t>{0, 1})};
  }
};

TEST(AccessUnit, RepeatedStreamsAndPayloadsOffTheirSizeFailTheBuild) {
  Block b;
  // Stream 1 is in both PDUs, while the next list repeats stream 3 inside a single one; both must
  // fail even without payloads.
  const PduList shared{std::make_shared<PwcPdu>(8, std::vector<uint64_t>{0, 1}),
                       std::make_shared<PwcPdu>(8, std::vector<uint64_t>{1, 2})};
  EXPECT_FALSE(b.account.add_units(b.view, shared, false));
  const PduList twice{std::make_shared<PwcPdu>(8, std::vector<uint64_t>{3, 3})};
  EXPECT_FALSE(b.account.add_units(b.view, twice, false));
  // The two identifiers differ as 64-bit numbers, but 2^32 + 1 cut to 32 bits is 1 again.
  const PduList low_words_equal{std::make_shared<PwcPdu>(8, std::vector<uint64_t>{1, (uint64_t{1} << 32) | 1})};
  EXPECT_FALSE(b.account.add_units(b.view, low_words_equal, false));

  // The account has just failed three builds; this one succeeds because add_units clears what they
  // left behind.
  EXPECT_TRUE(b.account.add_units(b.view, b.two_pdus(0), true));
  // Measuring alone never writes, so it cannot see the skew.
  EXPECT_TRUE(b.account.add_units(b.view, b.two_pdus(1), false));
  // Skew 1 writes 18 bits where 17 were reported. Both fill 3 bytes, so only the bit count tells
  // them apart; skew -1 writes 16 bits, which fill just 2.
  EXPECT_FALSE(b.account.add_units(b.view, b.two_pdus(1), true));
  EXPECT_FALSE(b.account.add_units(b.view, b.two_pdus(-1), true));
}

TEST(AccessUnit, AShortBufferIsLeftUntouchedAndALongOneZeroedBehindTheUnit) {
  Block b;
  uint64_t metadata = 0, audio = 0, payload = 0;
  ASSERT_EQ(b.account.metadata_bit_size(metadata), VIMO_RC_OK);
  ASSERT_TRUE(b.account.add_units(b.view, b.two_pdus(), true));
  ASSERT_EQ(b.account.audio_bit_size(audio), VIMO_RC_OK);
  ASSERT_EQ(b.account.audio_payload_bit_size(payload), VIMO_RC_OK);
  // The two payloads of 17 and 300 bits, without anything that surrounds them in the unit.
  EXPECT_EQ(payload, 317u);
  const uint64_t length = (metadata + audio + 7) / 8;

  const Unit shorter = serialize(b.account, length - 1);
  EXPECT_EQ(shorter.rc, VIMO_ZU_V1_ENCODER_RC_BUFFER_TOO_SMALL);
  // All filler: the length is tested before the first byte of the buffer is touched.
  EXPECT_EQ(shorter.bytes, std::vector<uint8_t>(length - 1, 0xEE));

  const Unit exact = serialize(b.account, length);
  ASSERT_EQ(exact.rc, VIMO_RC_OK);
  const Unit longer = serialize(b.account, length + 5);
  ASSERT_EQ(longer.rc, VIMO_RC_OK);
  // A larger buffer changes nothing in the unit itself, only how many zero bytes follow it.
  EXPECT_TRUE(std::equal(exact.bytes.begin(), exact.bytes.end(), longer.bytes.begin()));
  EXPECT_EQ(std::vector<uint8_t>(longer.bytes.begin() + length, longer.bytes.end()), std::vector<uint8_t>(5, 0));

  EXPECT_EQ(serialize_access_unit(b.account, {10, nullptr}), VIMO_RC_ERROR);
  // Neither refreshed nor built, so measuring and writing both stop at the missing configuration.
  BitAccount empty;
  EXPECT_EQ(serialize(empty, 100).rc, VIMO_RC_ERROR);
  EXPECT_EQ(empty.metadata_bit_size(metadata), VIMO_RC_ERROR);
  EXPECT_EQ(empty.audio_bit_size(audio), VIMO_RC_ERROR);
  // audio still held the size measured above, so a zero here shows that the failing call reset it.
  EXPECT_EQ(audio, 0u);
}

TEST(AccessUnit, ChannelGainsCountLikeTheyWrite) {
  Block b;
  // The list is reached through a const pointer, hence the cast. The account keeps a pointer to
  // the configuration, not a copy, so each change of the gain counts without another refresh.
  auto* channel = const_cast<vimo_zu_schema_Channel_t*>(&b.g.config.data.beds.data[0].config.channels.channels.data[0]);
  ASSERT_TRUE(b.account.add_units(b.view, b.two_pdus(), true));
  uint64_t reference = 0, metadata = 0;
  channel->gain = {0, 0};
  ASSERT_EQ(b.account.metadata_bit_size(reference), VIMO_RC_OK);
  channel->gain = {0, -2000};
  ASSERT_EQ(b.account.metadata_bit_size(metadata), VIMO_RC_OK);
  EXPECT_EQ(metadata, reference);  // saturated to the 2-bit mute code
  EXPECT_EQ(serialize(b.account, 4096).rc, VIMO_RC_OK);
  channel->gain = {0, 2000};
  // The upper side does not saturate like the lower one: a gain the writer cannot code fails the
  // measurement.
  EXPECT_EQ(b.account.metadata_bit_size(metadata), VIMO_ZU_V1_ENCODER_RC_SIZE_CALCULATION_FAILED);
  EXPECT_EQ(metadata, 0u);
  // The write already stops at its own measurement, and the size error from there is reported as a
  // serialization failure.
  EXPECT_EQ(serialize(b.account, 4096).rc, VIMO_ZU_V1_ENCODER_RC_SERIALIZATION_FAILED);
}

TEST(AccessUnit, AStreamNoGroupCarriesFailsMeasuringAndWriting) {
  Block b;
  // Three of the four streams are carried. That alone is no error for add_units, which does not
  // look at the configuration.
  const PduList partial{std::make_shared<PwcPdu>(8, std::vector<uint64_t>{0, 1, 2})};
  ASSERT_TRUE(b.account.add_units(b.view, partial, true));
  uint64_t audio = 0;
  // The groups themselves measure; the configuration names stream 3.
  EXPECT_EQ(b.account.audio_bit_size(audio), VIMO_RC_OK);
  // The metadata measurement inside still succeeds, since it maps each stream to itself. The miss
  // appears only when the configuration is written and asks the account for stream 3.
  EXPECT_EQ(serialize(b.account, 4096).rc, VIMO_ZU_V1_ENCODER_RC_SERIALIZATION_FAILED);
}

TEST(AccessUnit, AccountEqualsWrittenBitsForRandomBlocks) {
  // A fixed seed, so a failing round can be repeated by its number.
  std::mt19937_64 rng(42);
  for (int round = 0; round < 40; ++round) {
    ConfigShape shape = small_shape();
    shape.beds = 1 + rng() % 2;
    shape.channels_per_bed = 1 + rng() % 6;
    shape.groups = rng() % 3;
    shape.objects_per_group = 1 + rng() % 5;
    GeneratedConfig g(shape, rng());
    // Must equal the number of streams the configuration names, since each of them has to be
    // carried by some PDU for the unit to be written.
    const uint64_t streams = shape.beds * shape.channels_per_bed + shape.groups * shape.objects_per_group;
    std::vector<uint64_t> order(streams);
    std::iota(order.begin(), order.end(), 0);
    // Shuffled so that positions and stream numbers disagree; with sorted streams a mix-up of the
    // two would go unnoticed.
    std::shuffle(order.begin(), order.end(), rng);
    PduList pdus;
    for (size_t at = 0; at < order.size();) {
      // Between 1 and 4 streams, cut to what is left. At least one is taken each time, so the loop
      // ends and each stream lands in exactly one PDU.
      const size_t n = std::min<size_t>(order.size() - at, 1 + rng() % 4);
      std::vector<uint64_t> mine(order.begin() + at, order.begin() + at + n);
      at += n;
      const uint64_t bits = 1 + rng() % 1500;
      switch (rng() % 3) {
        case 0:
          pdus.push_back(std::make_shared<AwcPdu>(bits, mine));
          break;
        case 1:
          pdus.push_back(std::make_shared<PwcPdu>(bits, mine));
          break;
        default:
          pdus.push_back(std::make_shared<LfePdu>(bits, mine));
      }
    }
    BitAccount account;
    view::View view;
    ASSERT_TRUE(account.refresh(&g.config));
    uint64_t metadata = 0, measured = 0, audio = 0;
    // Measured before any group exists, which the identity map allows.
    ASSERT_EQ(account.metadata_bit_size(metadata), VIMO_RC_OK) << round;
    ASSERT_TRUE(account.add_units(view, pdus, false));
    ASSERT_EQ(account.audio_bit_size(measured), VIMO_RC_OK) << round;
    ASSERT_TRUE(account.add_units(view, pdus, true));
    ASSERT_EQ(account.audio_bit_size(audio), VIMO_RC_OK) << round;
    // A build from sizes alone must count the same bits as one that holds the payload bytes.
    EXPECT_EQ(measured, audio);

    // Written bits: the first unit byte length must be ceil(total / 8), and
    // serialize checks the written bits against the account itself.
    const uint64_t length = (metadata + audio + 7) / 8;
    ASSERT_EQ(serialize(account, length).rc, VIMO_RC_OK) << round;
    // One byte less is refused, so the length above is the smallest that works and not just large
    // enough.
    ASSERT_EQ(serialize(account, length - 1).rc, VIMO_ZU_V1_ENCODER_RC_BUFFER_TOO_SMALL) << round;
  }
}

TEST(AccessUnit, MeasuringAgainAllocatesNothing) {
  Block b;
  const PduList pdus = b.two_pdus();
  ASSERT_TRUE(b.account.add_units(b.view, pdus, false));
  uint64_t audio = 0;
  // This first measurement runs before the counter is read, so that any storage it sets up once is
  // not counted.
  ASSERT_EQ(b.account.audio_bit_size(audio), VIMO_RC_OK);
  const uint64_t before = g_allocations.load();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(b.account.audio_bit_size(audio), VIMO_RC_OK);
  EXPECT_EQ(g_allocations.load(), before);
  // A rebuild of the same candidate reuses the group storage and the pool.
  ASSERT_TRUE(b.account.add_units(b.view, pdus, false));
  // Read only after the second build, so growth during that one is left out; the third build and
  // its measurement must then do without the heap.
  const uint64_t rebuilt = g_allocations.load();
  ASSERT_TRUE(b.account.add_units(b.view, pdus, false));
  ASSERT_EQ(b.account.audio_bit_size(audio), VIMO_RC_OK);
  EXPECT_EQ(g_allocations.load(), rebuilt);
}

TEST(PduFramework, HeaderRecordsCarryTheTypeAndTheRange) {
  const memory::Manager heap = memory::Manager::heap();
  // The streams 4, 5 and 6 lend the range only their number. From base 10 it runs from 10 to 13,
  // where last is one past the final position.
  const AwcPdu awc(8, {4, 5, 6});
  auto record = awc.header(10, heap);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->tag, 0u);
  EXPECT_EQ(record->header.awc.audio_stream_idx_range.first, 10u);
  EXPECT_EQ(record->header.awc.audio_stream_idx_range.last, 13u);
  // A PDU without streams still gets a header; its range is empty, with first and last both at the
  // base.
  const PwcPdu empty(8, {});
  record = empty.header(7, heap);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->tag, 1u);
  EXPECT_EQ(record->header.pwc.audio_stream_idx_range.first, 7u);
  EXPECT_EQ(record->header.pwc.audio_stream_idx_range.last, 7u);
  // The group type is the enum's own number, the same value that the sasc header record further
  // down carries as its tag.
  EXPECT_EQ(asg_type(pdu::Type::sasc), 6u);
}

TEST(PduFramework, CoderKeysFoldNameAndComponents) {
  constexpr uint64_t seed = fnv1a("errors") + 0x9e3779b9u;
  // Components are folded from left to right, each into the key so far: first 3, then 1.
  constexpr uint64_t expected = combine_key(combine_key(seed, uint64_t{3}), uint32_t{1});
  static_assert(pdu::coder_key("errors", uint64_t{3}, uint32_t{1}) == expected);
  // A bool counts as the 64-bit number 1, so true and uint64_t{1} give the same key.
  static_assert(pdu::coder_key("errors", true) == combine_key(seed, uint64_t{1}));
  // The same number in another width gives another key, so callers have to keep a component's type
  // fixed.
  EXPECT_NE(pdu::coder_key("errors", uint64_t{3}), pdu::coder_key("errors", uint32_t{3}));
  EXPECT_EQ(pdu::coder_key("scale_factors"), fnv1a("scale_factors") + 0x9e3779b9u);
}

TEST(PduFramework, TraceRecordsOnlyWhenTracing) {
  view::View view;
  // A new view does not trace: the call answers null and leaves no table behind.
  EXPECT_EQ(pdu::append_pdu_trace(view, "waveform_coding_pdu", 9), nullptr);
  EXPECT_EQ(view.traces("waveform_coding_pdu"), nullptr);
  view.tracing = true;
  ASSERT_NE(pdu::append_pdu_trace(view, "waveform_coding_pdu", 9), nullptr);
  // The first PDU record already caused encoder record 0, so this one becomes record 1 and the PDU
  // record that follows refers to it.
  view.append_trace("encoder");
  view::TraceRecord* second = pdu::append_pdu_trace(view, "waveform_coding_pdu", 12);
  ASSERT_NE(second, nullptr);
  const auto* records = view.traces("waveform_coding_pdu");
  ASSERT_EQ(records->size(), 2u);
  // An empty encoder table gets its first record; later ones name the last.
  EXPECT_EQ((*records)[0].values.at("encoder_id"), "0");
  EXPECT_EQ((*records)[0].values.at("asset_id"), "9");
  EXPECT_EQ((*records)[1].values.at("encoder_id"), "1");
  EXPECT_EQ((*records)[1].index, 1u);
}

namespace sasc_pdu = pdu::transformation::sasc;

TEST(SascPdu, KeepsItsOwnListsAndCopiesThemIntoTheHeader) {
  sasc_pdu::Description d;
  d.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  d.element.channel_bed.schema_idx = 2;
  d.element.channel_bed.variant = 1;
  // Held by pointer so that the lists can be freed in the middle of the test, before the header is
  // made.
  auto links = std::make_unique<std::vector<uint32_t>>(std::vector<uint32_t>{0, 3});
  // The middle slot is marked absent but holds 99, which must not turn up in the header.
  auto slots = std::make_unique<std::vector<vimo::Optional<uint64_t>>>(
      std::vector<vimo::Optional<uint64_t>>{{1, 7}, {0, 99}, {1, 8}});
  d.element.channel_bed.linked_object_group_idxs = {links->size(), links->data()};
  d.downsample_factor = 4;
  d.process_scg = 1;
  d.upsample_info.count = 2;
  // Both levels point at the same slot list, yet the header must end up with a separate copy for
  // each.
  d.upsample_info.data[0] = {2, {slots->size(), slots->data()}};
  d.upsample_info.data[1] = {4, {slots->size(), slots->data()}};
  const auto pdu = std::make_shared<sasc_pdu::PDU>(d, std::vector<uint64_t>{7, 8});
  // The creator's storage goes before the header is made.
  std::fill(links->begin(), links->end(), 0xDEAD);
  // The links were overwritten before being freed, so a PDU that had kept the old pointer could
  // not still show the expected 3.
  links.reset();
  slots.reset();

  view::View view;
  schema::BitWriter w;
  // An empty mapper will do, since a payload of zero bits looks up no stream.
  EXPECT_EQ(pdu->payload_bit_size(view, {}), 0u);
  EXPECT_TRUE(pdu->write_payload(w, view, {}));
  EXPECT_EQ(w.bit_size(), 0u);

  vpm::v1::testing::CountingManager counting;
  {
    const memory::Manager manager = memory::Manager::borrow(counting.get());
    const auto record = pdu->header(5, manager);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->tag, 6u);
    const auto& h = record->header.sasc;
    EXPECT_EQ(h.audio_stream_idx_range.first, 5u);
    // First equals last although the PDU was made with streams 7 and 8: the header claims no
    // positions of its own.
    EXPECT_EQ(h.audio_stream_idx_range.last, 5u);
    ASSERT_EQ(h.element.channel_bed.linked_object_group_idxs.count, 2u);
    EXPECT_EQ(h.element.channel_bed.linked_object_group_idxs.data[1], 3u);
    EXPECT_EQ(h.downsample_factor, 4u);
    EXPECT_EQ(h.process_scg, 1u);
    ASSERT_EQ(h.upsample_info.count, 2u);
    EXPECT_EQ(h.upsample_info.data[1].factor, 4u);
    ASSERT_EQ(h.upsample_info.data[1].streams.count, 3u);
    EXPECT_EQ(h.upsample_info.data[1].streams.data[1].valid, 0u);
    EXPECT_EQ(h.upsample_info.data[1].streams.data[1].value, 0u);  // an absent slot carries no index
    EXPECT_EQ(h.upsample_info.data[1].streams.data[2].value, 8u);
    // Three copies: the links and the two levels' slots (the counting
    // manager frees them).
    EXPECT_EQ(counting.outstanding(), 3u + 1);
  }

  // A refused allocation for a non-empty list gives no header; so does a tag
  // above 2.
  vpm::v1::testing::CountingManager refusing;
  {
    const memory::Manager manager = memory::Manager::borrow(refusing.get());
    // Switched on after the manager is made, so that what header asks for is what gets refused.
    refusing.refuse_all();
    EXPECT_FALSE(pdu->header(0, manager).has_value());
  }
  // The creator's lists are gone: the last description names none.
  d.element.channel_bed.linked_object_group_idxs = {0, nullptr};
  // With no lists left to copy, the tag 3 is the only reason for a missing header. The zero count
  // also keeps the old level entries, whose storage is gone, from being read.
  d.upsample_info.count = 0;
  d.element.tag = 3;
  EXPECT_FALSE(sasc_pdu::PDU(d, {}).header(0, memory::Manager::heap()).has_value());
}

}  // namespace comp_zu_encoder_access_unit_test
}  // namespace vimo::zu::encoder
