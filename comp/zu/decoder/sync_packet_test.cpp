/*
 * Tests two things: SyncPacket, with a selection written bit by bit and cut into fragments, and
 * ObjectStates, which fills interpolated gains and positions in place. The selection tests share
 * one bit pattern and one set of expected values, so a whole and a split delivery must decode
 * alike. The object tests build a one-object configuration whose lists point into local vectors,
 * and the results are read back from those vectors.
 */
#include "comp/zu/decoder/sync_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/decoder/object_state.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_sync_packet_test {

// The selection's bits: width 2, program 3, switch choice (1, 2), bed 0 at
// -6.0 dB, object group 1 without gain at codes (127, -127, 0).
void write_selection(schema::BitWriter& w) {
  // Bits are stored lowest first, so 0b011 goes out as two ones and the closing zero. The whole
  // selection takes 59 bits: 3 for the width, 3 for the program, 6 for the switch choice, 17 for
  // the bed and 30 for the object group.
  EXPECT_TRUE(w.write_uint(0b011, 3));  // unary 2
  EXPECT_TRUE(w.write_bit(true) && w.write_uint(3, 2));
  EXPECT_TRUE(w.write_uint(1, 2) && w.write_uint(1, 2) && w.write_uint(2, 2));
  EXPECT_TRUE(w.write_uint(1, 2) && w.write_uint(0, 2) && w.write_bit(true));
  EXPECT_TRUE(w.write_uint(2, 2) && w.write_uint(59, 10));
  EXPECT_TRUE(w.write_uint(1, 2) && w.write_uint(1, 2) && w.write_bit(false) && w.write_bit(true));
  // 0x81 is -127 as a signed 8-bit code: 129 - 256.
  EXPECT_TRUE(w.write_uint(127, 8) && w.write_uint(0x81, 8) && w.write_uint(0, 8));
}

// Fragments of the selection's bits after the two flag bits; the tail zeros.
std::vector<uint8_t> fragment(bool first, bool last, const schema::BitWriter& bits, uint64_t from, uint64_t to) {
  schema::BitWriter w;
  EXPECT_TRUE(w.write_bit(first) && w.write_bit(last));
  for (uint64_t i = from; i < to; ++i) EXPECT_TRUE(w.write_bit((bits.data()[i / 8] >> (i % 8)) & 1));
  // The last byte may hold padding, which parse() collects as if it were selection bits. A
  // fragment that is not the last must therefore fill its bytes, flags included, or padding lands
  // inside the selection.
  std::vector<uint8_t> out(w.data(), w.data() + w.byte_size());
  out.resize(out.size() + 8, 0);
  return out;
}

// The span borrows the vector's bytes; a temporary passed inside a parse() call lives until that
// full expression ends.
bitstream::Span span(const std::vector<uint8_t>& b) { return {b.data(), b.size() - 8, b.size()}; }

// A failed ASSERT leaves only this helper, and the calling test goes on.
void expect_selection(const UserSelection& s) {
  ASSERT_TRUE(s.program.has_value());
  EXPECT_EQ(*s.program, 3u);
  ASSERT_EQ(s.switch_choices.size(), 1u);
  EXPECT_EQ(s.switch_choices[0].switch_group, 1u);
  EXPECT_EQ(s.switch_choices[0].element, 2u);
  ASSERT_EQ(s.beds.size(), 1u);
  ASSERT_TRUE(s.beds[0].gain.has_value());
  EXPECT_FLOAT_EQ(s.beds[0].gain->value_in_db, -6.0f);
  ASSERT_EQ(s.object_groups.size(), 1u);
  EXPECT_EQ(s.object_groups[0].index, 1u);
  EXPECT_FALSE(s.object_groups[0].gain.has_value());
  ASSERT_TRUE(s.object_groups[0].position.has_value());
  EXPECT_FLOAT_EQ(s.object_groups[0].position->x, 1.0f);
  EXPECT_FLOAT_EQ(s.object_groups[0].position->y, -1.0f);
}

TEST(SyncPacket, SelectionsAreReassembledFromFragments) {
  schema::BitWriter bits;
  write_selection(bits);
  const uint64_t n = bits.bit_size();
  SyncPacket sync;
  bool finished = false;
  // Whole, and in two fragments (each fragment is whole bytes: a first
  // fragment of 14 bits fills two bytes with its flags).
  ASSERT_EQ(sync.parse(span(fragment(true, true, bits, 0, n)), finished), VIMO_RC_OK);
  ASSERT_TRUE(finished);
  expect_selection(*sync.payload());
  sync.reset();
  EXPECT_EQ(sync.payload(), nullptr);
  ASSERT_EQ(sync.parse(span(fragment(true, false, bits, 0, 14)), finished), VIMO_RC_OK);
  EXPECT_FALSE(finished);
  // The remaining 45 bits and 2 flags fill 6 bytes but for one padding bit, which is harmless at
  // the end because reading stops after the last object group.
  ASSERT_EQ(sync.parse(span(fragment(false, true, bits, 14, n)), finished), VIMO_RC_OK);
  ASSERT_TRUE(finished);
  expect_selection(*sync.payload());
  // A last fragment without its first is ignored.
  ASSERT_EQ(sync.parse(span(fragment(false, true, bits, 14, n)), finished), VIMO_RC_OK);
  EXPECT_FALSE(finished);
  // A selection cut short keeps the previous one.
  ASSERT_EQ(sync.parse(span(fragment(true, true, bits, 0, n - 9)), finished), VIMO_RC_OK);
  EXPECT_FALSE(finished);
  ASSERT_NE(sync.payload(), nullptr);
  expect_selection(*sync.payload());
  // No zero tail.
  std::vector<uint8_t> raw = fragment(true, true, bits, 0, n);
  EXPECT_EQ(sync.parse({raw.data(), raw.size(), raw.size()}, finished), VIMO_RC_ERROR);
}

TEST(SyncPacket, CountsBeyondTheBitsLeftAreRefused) {
  schema::BitWriter w;
  ASSERT_TRUE(w.write_uint(0xFFFFFFFF, 32) && w.write_uint(0, 1));  // width 32
  ASSERT_TRUE(w.write_bit(false) && w.write_uint(0xFFFFFFF, 32));   // 2^28 switch choices
  std::vector<uint8_t> b(w.data(), w.data() + w.byte_size());
  b.resize(b.size() + 8, 0);
  bitstream::Reader r;
  ASSERT_TRUE(r.open(span(b)));
  // The limit is the 66 bits written, 33 for the width, 1 flag and 32 for the count. Nothing is
  // left for entries, so the count is refused before the vector is resized.
  r.bits_left = static_cast<int32_t>(w.bit_size());
  UserSelection s;
  EXPECT_FALSE(read_user_selection(r, s));
}

// ---- object states ----

struct Lists {
  std::vector<vimo_zu_schema_ExtGain_t> gains;
  std::vector<vimo_zu_schema_ExtPosition_t> positions;
  vimo_zu_schema_Object_t object{};
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_Config_t config{};
  // Call this after the vectors are filled: the configuration keeps raw pointers to them and to
  // this object's members, so growing a vector or copying the struct afterwards leaves them
  // pointing at the old storage.
  void bind() {
    object.gains = {gains.size(), gains.data()};
    object.positions = {positions.size(), positions.data()};
    group.objects = {1, &object};
    config.data.object_groups = {1, &group};
  }
};

vimo_zu_schema_ExtGain_t gain(int32_t cb, bool interpolated = false, bool mute = false) {
  return {{mute ? 1 : 0, cb}, interpolated ? 1 : 0};
}
const auto kI = vimo_zu_schema_ExtGain_t{{0, 0}, 1};

TEST(ObjectStates, InterpolatedEntriesAreFilledBetweenExplicitOnes) {
  struct Case {
    const char* name;
    std::vector<vimo_zu_schema_ExtGain_t> gains;
    std::vector<int32_t> expected;
  };
  // The inner run climbs from -100 to -40 in three steps of 20. In the rounding row the exact
  // values are -0.33 and -0.67, which become 0 and -1.
  const std::vector<Case> cases = {
      {"inner run", {gain(-100), kI, kI, gain(-40)}, {-100, -80, -60, -40}},
      {"head run without a previous value", {kI, gain(-30)}, {-30, -30}},
      {"mute end repeats the start", {gain(-20), kI, gain(0, false, true)}, {-20, -20, 0}},
      {"rounded to 0.1 dB", {gain(0), kI, kI, gain(-1)}, {0, 0, -1, -1}},
  };
  for (const Case& c : cases) {
    Lists l;
    l.gains = c.gains;
    l.bind();
    // Fresh states for each case keep one case's last gain from becoming the start of the next
    // one's head run.
    ObjectStates states;
    ASSERT_EQ(states.update(l.config), VIMO_RC_OK) << c.name;
    for (uint64_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(l.gains[i].value.value_in_cB, c.expected[i]) << c.name;
  }
}

TEST(ObjectStates, HeadRunsStartFromThePreviousConfiguration) {
  ObjectStates states;
  Lists first;
  first.gains = {gain(-50)};
  first.positions = {{{0.0f, 0.0f, 0.0f}, 0}, {{0.0f, 0.5f, 0.0f}, 1}, {{1.0f, 1.0f, 0.0f}, 0}};
  first.bind();
  ASSERT_EQ(states.update(first.config), VIMO_RC_OK);
  // The middle entry's own x of 0 is replaced by the midpoint of its explicit neighbours, 0 and 1.
  EXPECT_FLOAT_EQ(first.positions[1].value.x, 0.5f);
  EXPECT_FLOAT_EQ(first.positions[1].value.y, 0.5f);
  Lists second;
  second.gains = {kI, gain(-30)};
  second.bind();
  ASSERT_EQ(states.update(second.config), VIMO_RC_OK);
  // The head run starts at -50, the last gain of the first configuration, and ends at -30, so its
  // single entry is the midpoint.
  EXPECT_EQ(second.gains[0].value.value_in_cB, -40);
  ASSERT_EQ(states.states().size(), 1u);
  EXPECT_EQ(states.states()[0].gain.value_in_cB, -30);
  // A run to the end of a list has no end value.
  Lists third;
  third.gains = {gain(-30), kI};
  third.bind();
  EXPECT_EQ(states.update(third.config), VIMO_RC_ERROR);
}

}  // namespace comp_zu_decoder_sync_packet_test
}  // namespace vimo::zu::decoder
