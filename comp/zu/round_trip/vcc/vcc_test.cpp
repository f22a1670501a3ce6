/*
 * Checks the bit format of the vcc payload and its conversions: writing and counting its bits,
 * ordering elements by a plan, wrapping it in a PDU, turning it into unit data and back, and
 * composing a unit on managed memory. Format tests go through `written`, which sends one payload
 * through a bit writer and a bit counter and demands that they agree. Tests that need a
 * configuration share the VccBed fixture, whose single bed has a full variant 0 and a variant 1
 * without the last channel. Many refusal cases start from an accepted input and change one thing,
 * so that the failure has a single cause.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "comp/zu/encoder/pdu/transformation/vcc.h"
#include "comp/zu/schema/testing/bits.h"
#include "comp/zu/schema/testing/config_generator.h"
#include "comp/zu/vcc/payload.h"
#include "comp/zu/vcc/plan.h"
#include "comp/zu/vcc/unit_data.h"

namespace vimo::zu::vcc {
namespace comp_zu_vcc_vcc_test {

using schema::BitWriter;
using schema::testing::bits_of;
using schema::testing::field;

// Written and counted; the bits when both succeed (they must agree).
std::optional<std::string> written(const payload::Encoder& p, std::span<const uint8_t> order,
                                   const payload::Context& context) {
  // One call drives both sinks, so a field that is written but not counted, or the reverse, shows
  // up as a size mismatch. The sizes are compared only after success, since a refused payload has
  // no complete size.
  BitWriter w;
  schema::BitCounter c;
  const bool ok = payload::write(w, p, order, context);
  EXPECT_EQ(payload::write(c, p, order, context), ok);
  if (!ok) return std::nullopt;
  EXPECT_EQ(c.bit_size(), w.bit_size());
  return bits_of(w);
}

// Builds an accepted element that sits on the edges of its field ranges: at precision 10 a
// coefficient has 11 signed bits, so -1024 and 1023 are the extremes, and rows of 3 bits hold -4
// to 3. One step further in either range no longer fits, which the refusal rows below use.
// `samples` must equal the block size divided by the context's resample factor, for example 1024 /
// 2 = 512.
payload::Element pair_element(uint32_t channel, uint64_t samples) {
  payload::Element e;
  e.channel = channel;
  e.precision = 10;
  e.kind = 2;
  e.pair.channels = {payload::ChannelCode{channel, 0, 0}, payload::ChannelCode{channel + 1, 1, 7}};
  e.pair.coefficients = {-1024, 1023};
  e.pair.row_bits = 3;
  e.pair.rows = {-4, 3, 0};
  e.pair.rice_k = 2;
  e.pair.samples.assign(samples, 5);
  return e;
}

TEST(VccPayload, EmptyPayloadIsOneBit) {
  // An empty order and a default context are enough here, because there is no element that needs a
  // plan or a block size.
  payload::Encoder p;
  EXPECT_EQ(written(p, {}, {}), "0");
}

TEST(VccPayload, EntryCountsAndValuesInGroups) {
  payload::Encoder p;
  p.instructions = {{0, 14, 255}};
  // Present, count 1 as the group 0 (3 bits), channel 0 Rice k=2, code,
  // value 255 in one 9-bit group.
  EXPECT_EQ(written(p, {}, {}),
            "1"
            "000"
            "000" +
                field(14, 8) + field(255, 8) + "0");
  // Channel 5 with k=2 has quotient 1 and remainder 1: a one, a closing zero, then 01. Value 256
  // needs two groups of eight bits, high group first, each followed by a bit that says whether
  // another group comes.
  p.instructions = {{5, 64, 256}};
  EXPECT_EQ(written(p, {}, {}),
            "1"
            "000"
            "1"
            "0" +
                field(1, 2) + field(64, 8) + field(1, 8) + "1" + field(0, 8) + "0");
  // The count is stored less one, in groups of two bits with a continuation bit: 5 - 1 = 4 gives
  // 01, more, 00, end. Channel 30 and code 144 are still accepted.
  p.instructions.assign(5, {30, 144, 0});
  const auto five = written(p, {}, {});
  ASSERT_TRUE(five.has_value());
  EXPECT_EQ(five->substr(0, 7), "1" + field(1, 2) + "1" + field(0, 2) + "0");
  // Refused entries.
  for (payload::Entry bad : {payload::Entry{31, 0, 0}, payload::Entry{0, 5, 0}, payload::Entry{0, 256, 0}}) {
    // Channel 31 is one past the channel accepted above. Code 5 fits its eight bits but is not a
    // valid code, while 256 would not even fit.
    p.instructions = {bad};
    EXPECT_EQ(written(p, {}, {}), std::nullopt);
  }
  // The valid codes are not one unbroken run: 88 is valid, 89 is not, and 144 is valid again.
  EXPECT_TRUE(is_valid_code(88));
  EXPECT_FALSE(is_valid_code(89));
  EXPECT_TRUE(is_valid_code(144));
  EXPECT_FALSE(is_valid_code(145));
}

TEST(VccPayload, ElementWidthsAndBodies) {
  // With one planned channel the order is just element 0. The context below gives block size 1024
  // and factor 2, which makes 512 the right number of samples.
  const uint32_t plan[] = {4};
  const uint8_t order[] = {0};
  payload::Context context{uint64_t{1024}, plan, 2};
  payload::Encoder p;
  p.elements = {pair_element(4, 512)};
  const auto narrow = written(p, order, context);
  ASSERT_TRUE(narrow.has_value());
  // precision 25: the two coefficients take 26 bits each instead of 11.
  p.elements[0].precision = 25;
  const auto wide = written(p, order, context);
  ASSERT_TRUE(wide.has_value());
  // Each coefficient grows by 26 - 11 = 15 bits, and nothing else in the element changes its width
  // with the precision.
  EXPECT_EQ(wide->size(), narrow->size() + 2 * 15);
  // The precision is stored as its distance from 10 in four bits, so 25 gives 15, the largest that
  // fits. This is why 9 and 26 are refused below.
  EXPECT_EQ(wide->substr(0, 4), "1111");
  // Back to the accepted state, so that each row below carries just its own damage.
  p.elements[0].precision = 10;
  // `damage` is a plain function pointer; the lambdas in the table convert to it because they
  // capture nothing.
  struct Row {
    const char* what;
    void (*damage)(payload::Element&);
  };
  const std::vector<Row> rows = {
      {"precision 9", [](payload::Element& e) { e.precision = 9; }},
      {"precision 26", [](payload::Element& e) { e.precision = 26; }},
      {"a coefficient wider than its field", [](payload::Element& e) { e.pair.coefficients[0] = 1024; }},
      {"has_code 2", [](payload::Element& e) { e.has_code = 2; }},
      {"code 241",
       [](payload::Element& e) {
         // The flag is set along with the code, so that the row tests the code's range and not an
         // element without a code.
         e.has_code = 1;
         e.code = 241;
       }},
      {"kind 4", [](payload::Element& e) { e.kind = 4; }},
      {"channel 31 in a body", [](payload::Element& e) { e.pair.channels[0].channel = 31; }},
      {"a sample too few", [](payload::Element& e) { e.pair.samples.pop_back(); }},
      {"table value beyond its width", [](payload::Element& e) { e.pair.rows[0] = 4; }},
      {"Rice parameter 16", [](payload::Element& e) { e.pair.rice_k = 16; }},
      {"table of 1024", [](payload::Element& e) { e.pair.rows.assign(1024, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh copy for each row keeps one row's damage out of the next.
    payload::Encoder broken = p;
    row.damage(broken.elements[0]);
    EXPECT_EQ(written(broken, order, context), std::nullopt);
  }
  // A resample factor of 0, or no configuration header, fails a body.
  EXPECT_EQ(written(p, order, {uint64_t{1024}, plan, 0}), std::nullopt);
  // The block size comes with the header, so without it the number of samples a body needs is
  // unknown.
  EXPECT_EQ(written(p, order, {std::nullopt, plan, 2}), std::nullopt);
}

TEST(VccPayload, ElementsFollowThePlanOrder) {
  payload::Encoder p;
  p.elements.resize(3);
  // The precision rises with the channel, from 10 to 12, so that the first bits of the output tell
  // which element was written first.
  for (uint32_t i = 0; i < 3; ++i) {
    p.elements[i].channel = 10 + i;
    p.elements[i].precision = static_cast<uint8_t>(10 + i);
    p.elements[i].kind = 1;
    p.elements[i].channel_code = {i, 0, 0};
  }
  // order[i] becomes the index of the element for plan[i]: the plan's first channel, 12, belongs
  // to element 2. The array has room for the maximum number of elements, and just its first three
  // entries are passed on to the write.
  const uint32_t plan[] = {12, 10, 11};
  std::array<uint8_t, payload::kMaxElements> order{};
  ASSERT_TRUE(payload::order_elements(p, plan, order));
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 0);
  EXPECT_EQ(order[2], 1);
  const auto bits = written(p, {order.data(), 3}, {uint64_t{1024}, plan, 1});
  ASSERT_TRUE(bits.has_value());
  // Precision 12 is stored as 12 - 10 = 2.
  EXPECT_EQ(bits->substr(0, 4), field(2, 4)) << "the element of channel 12 first";
  // A channel outside the plan, or a count other than the plan's.
  const uint32_t other[] = {12, 10, 13};
  // No element has channel 13, and the call after this one offers two planned channels for three
  // elements. The match must be one to one.
  EXPECT_FALSE(payload::order_elements(p, other, order));
  EXPECT_FALSE(payload::order_elements(p, {plan, 2}, order));
}

TEST(VccPayload, RandomPayloadsCountWhatTheyWrite) {
  // The fixed seed yields the same payloads in each run, so a failure can be repeated.
  std::mt19937 rng(46);
  for (int trial = 0; trial < 200; ++trial) {
    payload::Encoder p;
    std::vector<uint32_t> plan;
    std::vector<uint8_t> order;
    for (uint32_t i = 0, n = rng() % 4; i < n; ++i) {
      // A block of 1024 at factor 4 needs 256 samples. Every seventh trial, from trial 0 on, gives
      // the pair body 257, so that bodies of the wrong length are tried too.
      payload::Element e = pair_element(2 * i, 256 + (trial % 7 == 0 ? 1 : 0));
      e.kind = rng() % 4;
      // Precisions of 9 to 26 go one step past both ends of the accepted range, so that refusals
      // are covered as well as successes.
      e.precision = static_cast<uint8_t>(9 + rng() % 18);
      e.has_code = rng() % 2;
      e.code = static_cast<uint8_t>(rng() % 250);
      e.channel_code = {static_cast<uint32_t>(rng() % 32), static_cast<uint32_t>(rng() % 2), 1};
      e.triple.samples.assign(256, static_cast<uint32_t>(rng() % 100));
      e.triple.rows = {{1, -1}};
      e.triple.row_bits = static_cast<uint8_t>(rng() % 4);
      for (auto& s : e.pair.samples) s = static_cast<uint32_t>(rng() % 1000);
      p.elements.push_back(e);
      plan.push_back(2 * i);
      // Elements are pushed in plan order, so element i belongs to plan entry i.
      order.push_back(static_cast<uint8_t>(i));
    }
    // Channel 31 and invalid codes can come up here too. The value covers the full 32 bits and so
    // takes one to four groups.
    for (uint32_t i = 0, n = rng() % 4; i < n; ++i)
      p.instructions.push_back(
          {static_cast<uint32_t>(rng() % 32), static_cast<uint32_t>(rng() % 150), static_cast<uint32_t>(rng())});
    written(p, order, {uint64_t{1024}, plan, 4});  // agreement is checked inside
  }
}

// ---- the plan and the PDU over a configuration ----

struct VccBed : ::testing::Test {
  // One bed of four channels (streams 0 to 3), two variants: variant 1
  // lacks the last channel.
  schema::testing::GeneratedConfig g{shape(4), 3};
  // Static, so that it can serve the initializer of `g` and also shape a second configuration
  // inside a test.
  static schema::testing::ConfigShape shape(uint32_t channels) {
    schema::testing::ConfigShape s;
    s.beds = 1;
    s.channels_per_bed = channels;
    s.groups = 0;
    s.nr_subblocks = 1;
    s.names = false;
    return s;
  }
  // The test framework builds a new fixture for each test, so changes made to `g` don't reach the
  // next one.
  VccBed() { two_variants(g); }
  // Describes membership twice and keeps both views consistent: each variant is a bit mask over
  // channel ids, and each channel has a mask of the variants it is in. Needs storage for two
  // variants and ids below 32. With four channels the first three get mask 3 (both variants) and
  // the last gets 1 (variant 0 alone).
  static void two_variants(schema::testing::GeneratedConfig& config) {
    auto& bed = config.config.data.beds.data[0].config.channels;
    bed.variants.count = 2;
    // Cleared first, because the loop only sets bits in these masks.
    bed.variants.data[0] = bed.variants.data[1] = 0;
    for (uint64_t c = 0; c < bed.channels.count; ++c) {
      auto& ch = bed.channels.data[c];
      ch.variant_mask = c + 1 == bed.channels.count ? 1 : 3;
      bed.variants.data[0] |= 1u << ch.id;
      if (ch.variant_mask & 2) bed.variants.data[1] |= 1u << ch.id;
    }
    bed.binauralized_variant.valid = 0;
  }
  // `c` is a position in the bed's channel array, not a channel id, and must be below the channel
  // count.
  const vimo_zu_schema_Channel_t& channel(uint64_t c) const {
    return g.config.data.beds.data[0].config.channels.channels.data[c];
  }
};

TEST_F(VccBed, PlanOrdersTheVariantsChannelsByPosition) {
  Plan plan;
  // Positions in reverse stream order.
  ASSERT_TRUE(plan.build(&g.config, 0, 1, [](uint64_t s) { return static_cast<uint32_t>(10 - s); }));
  // Variant 1 has streams 0 to 2, which map to positions 10, 9 and 8. Ascending position therefore
  // puts stream 2 first and stream 0 last.
  ASSERT_EQ(plan.channels().size(), 3U);
  EXPECT_EQ(plan.channels()[0], static_cast<uint32_t>(channel(2).id));
  EXPECT_EQ(plan.channels()[2], static_cast<uint32_t>(channel(0).id));
  auto identity = [](uint64_t s) { return static_cast<uint32_t>(s); };
  EXPECT_FALSE(plan.build(&g.config, 0, 2, identity)) << "no third variant";
  EXPECT_FALSE(plan.build(&g.config, 1, 0, identity)) << "no second bed";
  // A failed build also drops the channels of the earlier successful one, so no stale plan is left
  // to read.
  EXPECT_TRUE(plan.channels().empty());
  // Nine channels in a variant are too many.
  schema::testing::GeneratedConfig nine{shape(9), 3};
  two_variants(nine);
  // Without the last channel variant 1 has eight channels, which is still accepted; variant 0 has
  // all nine.
  EXPECT_TRUE(plan.build(&nine.config, 0, 1, identity));
  EXPECT_FALSE(plan.build(&nine.config, 0, 0, identity));
}

TEST_F(VccBed, PduWritesItsElementsInPlanOrder) {
  encoder::view::View view;
  view.header = g.config.header;
  view.config = &g.config;
  payload::Encoder p;
  p.carrier_variant = 1;
  p.original_variant = 0;
  p.resample_factor = 1;
  // `c-- > 0` counts 2, 1, 0 without taking the unsigned index below zero. Precision 10 + c makes
  // the stored four-bit field equal c, which identifies the element in the output.
  for (uint64_t c = 3; c-- > 0;) {
    payload::Element e;
    e.channel = channel(c).id;
    e.precision = static_cast<uint8_t>(10 + c);
    p.elements.push_back(e);  // reverse plan order
  }
  const uint64_t streams[] = {3};
  encoder::pdu::transformation::vcc::PDU pdu(p, streams);
  auto identity = [](uint64_t s) { return static_cast<uint32_t>(s); };
  // Size and write must get the same view and mapper, since the order of the elements is worked
  // out from these.
  const auto bits = pdu.payload_bit_size(view, identity);
  ASSERT_TRUE(bits.has_value());
  BitWriter w;
  ASSERT_TRUE(pdu.write_payload(w, view, identity));
  EXPECT_EQ(w.bit_size(), *bits);
  const std::string s = bits_of(w);
  EXPECT_EQ(s.substr(0, 4), field(0, 4));
  // An element without a body takes seven bits, four of them its precision, so the second element
  // starts at bit 7.
  EXPECT_EQ(s.substr(7, 4), field(1, 4));
  // An element of a channel outside the carrier variant fails both.
  p.elements[0].channel = channel(3).id;
  encoder::pdu::transformation::vcc::PDU outside(p, streams);
  EXPECT_EQ(outside.payload_bit_size(view, identity), std::nullopt);
  // The writer still holds the earlier payload; just the return value counts here.
  EXPECT_FALSE(outside.write_payload(w, view, identity));
  // Without a mapper there are no positions and no plan.
  EXPECT_EQ(pdu.payload_bit_size(view, {}), std::nullopt);
  const auto h = pdu.make_header(2, memory::Manager::heap());
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->carrier_variant, 1U);
  EXPECT_EQ(h->resample_factor, 1U);
  EXPECT_EQ(h->audio_stream_idx_range.last, 3U);
}

}  // namespace comp_zu_vcc_vcc_test
}  // namespace vimo::zu::vcc

namespace vimo::zu::vcc {
namespace comp_zu_vcc_vcc_test {

TEST_F(VccBed, UnitDataListsGroupsByChannelIdAndNeedsTheCarriersCount) {
  payload::Encoder p;
  // Pushed from channel 2 down to 0, so that the ascending groups checked below can only come from
  // reordering.
  for (uint64_t c = 3; c-- > 0;) {
    payload::Element e;
    e.channel = channel(c).id;
    e.precision = static_cast<uint8_t>(10 + c);
    e.kind = 1;
    e.channel_code = {static_cast<uint32_t>(c), 0, 0};
    p.elements.push_back(e);  // descending ids
  }
  p.instructions = {{1, 64, 300}};
  decoder::vcc::Parameters parameters;
  parameters.bed_idx = 0;
  parameters.original_variant_ix = 0;
  parameters.carrier_variant_ix = 1;
  parameters.rate_divisor = 1;
  UnitData unit{};
  payload::Instructions instructions;
  ASSERT_TRUE(payload::to_unit_data(unit, instructions, p, parameters, g.config));
  ASSERT_EQ(unit.group_count, 3U);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(unit.groups[i].carrier_channel, channel(i).id);
  // Group 0 was last in the payload. Its precision of 10 shows that the whole element moved, not
  // just the id.
  EXPECT_EQ(unit.groups[0].quantization_bit_depth, 10);
  // The layout is the original variant's mask, so it has the bit of the fourth channel although no
  // group carries that channel.
  EXPECT_EQ(unit.original_layout, g.config.data.beds.data[0].config.channels.variants.data[0]);
  EXPECT_EQ(unit.block_size, g.config.header.block_size);
  ASSERT_EQ(unit.carrier_instruction_count, 1U);
  EXPECT_EQ(unit.carrier_instructions[0].instruction.data, 300U);
  // Back to a payload: the same groups, now by id.
  payload::Encoder back;
  // The copy takes the order of the unit's groups and doesn't return to the descending order of
  // `p`.
  ASSERT_TRUE(payload::copy(back, unit));
  EXPECT_EQ(back.elements[0].channel, static_cast<uint32_t>(channel(0).id));
  EXPECT_EQ(back.instructions[0].operand, 300U);
  // Refusals: a payload of the wrong size, a divisor that does not divide
  // the block size, a missing variant or bed.
  payload::Encoder short_one = p;
  // Two elements are left for the three channels of the carrier variant.
  short_one.elements.pop_back();
  EXPECT_FALSE(payload::to_unit_data(unit, instructions, short_one, parameters, g.config));
  // `bad` is set back to the accepted parameters before each further change, so that each refusal
  // has one cause.
  auto bad = parameters;
  bad.rate_divisor = 0;
  EXPECT_FALSE(payload::to_unit_data(unit, instructions, p, bad, g.config));
  bad = parameters;
  bad.carrier_variant_ix = 2;
  EXPECT_FALSE(payload::to_unit_data(unit, instructions, p, bad, g.config));
  bad = parameters;
  bad.bed_idx = 1;
  EXPECT_FALSE(payload::to_unit_data(unit, instructions, p, bad, g.config));
}

// What a unit says about itself (its encoder's version and build, the room
// type, loudness values) travels as entries and comes back in its fields;
// the carrier instructions stay carrier instructions.
TEST_F(VccBed, TheUnitsOwnFactsTravelAsEntries) {
  payload::Encoder p;
  for (uint64_t c = 0; c < 3; ++c) {
    payload::Element e;
    e.channel = channel(c).id;
    e.precision = 12;
    e.kind = 1;
    e.channel_code = {static_cast<uint32_t>(c), 0, 0};
    p.elements.push_back(e);
  }
  // One real carrier instruction, so that the test can tell it from the entries made out of the
  // unit's facts.
  p.instructions = {{1, 14, 77}};
  decoder::vcc::Parameters parameters;
  parameters.carrier_variant_ix = 1;
  UnitData unit{};
  payload::Instructions instructions;
  ASSERT_TRUE(payload::to_unit_data(unit, instructions, p, parameters, g.config));
  // In these lists the first value marks the field as present and the second is its content.
  unit.room_type = {1, 3};
  unit.encoder_version = {1, {{3, 3, 6}}};
  unit.build_identifier = {1, 0xdeadbeefU};
  unit.instruction_count = 2;
  // The 0 before each level is the minus-infinity flag, so both loudness values are finite.
  unit.instructions[0] = {0, {0, -23.0f}, {}, {}};
  unit.instructions[1] = {3, {0, -1.0f}, {}, {}};
  payload::Encoder carried;
  ASSERT_TRUE(payload::copy(carried, unit));
  // One carrier instruction, then room type, version, build and two loudness values: 1 + 3 + 2 =
  // 6.
  ASSERT_EQ(carried.instructions.size(), 6u);
  EXPECT_EQ(carried.instructions[0].opcode, 14u);
  // The facts follow the carrier instruction and bear the id of the first channel, since an entry
  // must name one.
  for (size_t i = 1; i < carried.instructions.size(); ++i) {
    EXPECT_TRUE(is_valid_code(carried.instructions[i].opcode)) << carried.instructions[i].opcode;
    EXPECT_EQ(carried.instructions[i].channel, static_cast<uint32_t>(channel(0).id));
  }
  // Written and counted alike.
  uint64_t bits = 0;
  ASSERT_TRUE(payload::count_blocks(bits, carried.instructions));

  // A fresh unit, so that nothing left over from `unit` can satisfy the checks.
  UnitData back{};
  payload::Instructions back_instructions;
  ASSERT_TRUE(payload::to_unit_data(back, back_instructions, carried, parameters, g.config));
  // One of the six entries comes back as a carrier instruction; the other five have become fields
  // again.
  ASSERT_EQ(back.carrier_instruction_count, 1u);
  EXPECT_EQ(back.carrier_instructions[0].instruction.data, 77u);
  ASSERT_TRUE(back.room_type.has_value());
  EXPECT_EQ(back.room_type.value, 3);
  ASSERT_TRUE(back.encoder_version.has_value());
  EXPECT_EQ(back.encoder_version.value.bytes[0], 3);
  EXPECT_EQ(back.encoder_version.value.bytes[2], 6);
  ASSERT_TRUE(back.build_identifier.has_value());
  EXPECT_EQ(back.build_identifier.value, 0xdeadbeefU);
  ASSERT_EQ(back.instruction_count, 2u);
  EXPECT_EQ(back.instructions[0].kind, 0);
  // Compared with a tolerance, since the level travels as an integer operand.
  EXPECT_NEAR(back.instructions[0].value.value_in_dB, -23.0f, 0.01f);
  EXPECT_EQ(back.instructions[1].kind, 3);

  // A fact said twice must agree; a version wider than three bytes and a
  // loudness value the codec cannot code are refused.
  const struct {
    const char* name;
    payload::Entry entry;
  } refused[] = {
      {"second room type", {0, 80, 1}}, {"second build", {0, 110, 1}}, {"wide version", {0, 100, 0x1030306}}};
  // The carried entries already give room type 3 and another build, so the first two values
  // conflict. The wide version has the carried 3, 3, 6 in its low three bytes, which leaves the
  // fourth byte as its one fault.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    payload::Encoder bad = carried;
    bad.instructions.push_back(r.entry);
    EXPECT_FALSE(payload::to_unit_data(back, back_instructions, bad, parameters, g.config));
  }
  payload::Encoder again = carried;
  again.instructions.push_back({0, 80, 3});  // the same room type again
  EXPECT_TRUE(payload::to_unit_data(back, back_instructions, again, parameters, g.config));
  // The loudness case is caught on the way into the payload, so here it is the copy that fails.
  unit.instructions[0].value.minus_infinity = 1;
  EXPECT_FALSE(payload::copy(carried, unit));
}

TEST_F(VccBed, ProgramOfABedReferencesItAlone) {
  auto& programs = g.config.data.programs;
  // The configuration gets raw pointers into these local vectors, so they must keep their storage
  // until the saved programs are put back.
  std::vector<vimo_zu_schema_Program_t> storage(3);
  std::vector<vimo_zu_schema_BedReference_t> refs = {{0, {}, 0}, {0, {}, 0}};
  std::vector<vimo_zu_schema_ObjectGroupReference_t> groups = {{0, {}, 0}};
  storage[0].beds = {2, refs.data()};  // two beds
  storage[1].beds = {1, refs.data()};
  storage[1].object_groups = {1, groups.data()};  // with objects
  storage[2].beds = {1, refs.data()};
  const auto saved = programs;
  const auto saved_count = g.config.header.nr_programs;
  programs = {3, storage.data()};
  g.config.header.nr_programs = 3;
  // Programs 0 and 1 also refer to bed 0, but one has a second bed reference and the other an
  // object group, so the search passes them over.
  EXPECT_EQ(find_program_of_bed(g.config, 0), std::optional<uint32_t>(2));
  EXPECT_EQ(find_program_of_bed(g.config, 1), std::nullopt);
  // Put back before the vectors go, as the fixture outlives them. The checks above are EXPECT
  // because a failed ASSERT would return before this line.
  programs = saved;
  g.config.header.nr_programs = saved_count;
}

// The holder renews the record's memory with every compose: the arrays of a
// unit stay valid until the next compose, and a failed one leaves nothing.
TEST(VccComposer, EveryComposeStartsFromAZeroRecordOnFreshMemory) {
  payload::Composer holder;
  // Makes a fill callback. The inner lambda captures by value, because these parameters are gone
  // by the time it runs.
  const auto fill = [](uint32_t block, uint64_t count, bool ok) {
    return [=](UnitData& unit, const memory::Manager& manager) {
      EXPECT_EQ(unit.block_size, 0u) << "the record is zeroed before the fill";
      unit.block_size = block;
      // The array comes from the composer's manager and is not freed here; its lifetime is the
      // composer's concern.
      auto* arr = static_cast<vimo_codec_v3_metadata_CarrierDazaInstruction_t*>(
          manager.allocate(count * sizeof(vimo_codec_v3_metadata_CarrierDazaInstruction_t)));
      if (arr == nullptr) return false;
      for (uint64_t i = 0; i < count; ++i) {
        arr[i] = {};
        arr[i].channel = static_cast<vimo_channel_Id_t>(i);
        arr[i].instruction.data = block;
      }
      unit.carrier_instructions = arr;
      unit.carrier_instruction_count = count;
      // Even the failing fill completes the record first, so the test shows that a full record is
      // discarded and not just an empty one.
      return ok;
    };
  };
  ASSERT_TRUE(holder.compose(fill(1024, 5, true)));
  EXPECT_EQ(holder.unit().block_size, 1024u);
  ASSERT_EQ(holder.unit().carrier_instruction_count, 5u);
  EXPECT_EQ(holder.unit().carrier_instructions[4].instruction.data, 1024u);
  // The block value changes with each round and is copied into the entries, so reading an earlier
  // round's data would be noticed. Entry 39 checks the end of the 40.
  for (uint32_t round = 0; round < 50; ++round) {
    ASSERT_TRUE(holder.compose(fill(512 + round, 40, true)));
    EXPECT_EQ(static_cast<uint32_t>(holder.unit().carrier_instructions[39].channel), 39u);
    EXPECT_EQ(holder.unit().carrier_instructions[0].instruction.data, 512u + round);
  }
  EXPECT_FALSE(holder.compose(fill(256, 3, false)));
  EXPECT_EQ(holder.unit().block_size, 0u);
  EXPECT_EQ(holder.unit().carrier_instruction_count, 0u);
  EXPECT_EQ(holder.unit().carrier_instructions, nullptr);
  // A failed compose doesn't spoil the holder: the next one works, and `reset` then leaves the
  // same zero state as a failure.
  ASSERT_TRUE(holder.compose(fill(1000, 1, true)));
  holder.reset();
  EXPECT_EQ(holder.unit().block_size, 0u);
  EXPECT_EQ(holder.unit().carrier_instructions, nullptr);
}

}  // namespace comp_zu_vcc_vcc_test
}  // namespace vimo::zu::vcc
