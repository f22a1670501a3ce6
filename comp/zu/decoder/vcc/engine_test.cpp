/*
 * Runs the Composer and the Extrapolator on a stereo bed carried in a centre channel, first
 * directly, then through the controller and processor. UnitSource encodes two tones into units of
 * a carrier and a payload; Decoding puts the carrier into a stream pool, hands the engine its
 * context and copies the resulting streams out. Execute takes the payload over, so a test that
 * needs it elsewhere uses or copies it first. Results are held against the codec's own restorer or
 * decoder and, by signal-to-noise ratio, against the input tones.
 */
#include "comp/zu/decoder/vcc/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "comp/codec/unit_decoder.h"
#include "comp/codec/unit_encoder.h"
#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/vcc/processor.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/vcc/payload.h"
#include "comp/zu/vcc/testing/stereo_in_centre.h"
#include "core/std/memory_manager.h"

namespace vimo::zu::decoder::vcc {
namespace comp_zu_decoder_vcc_engine_test {

using zu::vcc::testing::kBlock;
using zu::vcc::testing::kCentre;
using zu::vcc::testing::kRate;
using zu::vcc::testing::kStereo;
using zu::vcc::testing::stereo_in_centre;
// The pool stream that carries C. The frames below also put C in channel slot 2, but that is the
// channel id; ChannelPair keeps the two numbers apart, and they merely coincide here.
constexpr uint64_t kCarrierStream = 2;

// After the two stream values come the bed, the original variant, the carrier variant and the
// divisor, as the cases in Refusals show: bed 0, original variant 0, carrier variant 1, divisor 1.
const Parameters kParameters{0, 2, 0, 0, 1, 1};  // the vcc streams are L and R

// The stereo input of unit k: two tones.
std::vector<int32_t> tone(uint32_t id, uint64_t k) {
  std::vector<int32_t> s(kBlock);
  // The phase runs on k * kBlock + i, so the tone continues without a jump from one unit to the
  // next. Id 0 advances 0.03 radians a sample and id 1 0.06, which makes the channels
  // distinguishable. The peak of 2000000 stays below the 24-bit limit of 8388607.
  for (uint64_t i = 0; i < kBlock; ++i)
    s[i] = static_cast<int32_t>(2000000.0 * std::sin(0.03 * (id + 1) * static_cast<double>(k * kBlock + i)));
  return s;
}

// What the VimoCodec unit encoder makes of unit k: the carrier C (data bits
// cleared, in place) and the unit's side information as a vcc payload.
struct EncodedUnit {
  // left and right keep the encoder's input for the comparison after decoding; carrier has to be
  // sized before the encoder is given its pointer.
  std::vector<int32_t> left, right, carrier;
  zu::vcc::payload::Encoder payload;
};

// Holds one encoder and the unit counter across calls, so successive calls yield successive units
// of one signal. A test that feeds two decodings must share the units of one source rather than
// draw from it twice.
class UnitSource {
 public:
  UnitSource() {
    codec::v3::unit::encoder::Parameters p;
    p.statics.sample_rate = kRate;
    p.statics.original_layout = kStereo;
    p.statics.block_size = kBlock;
    encoder_ = std::make_unique<codec::v3::unit::encoder::Encoder>(p);
  }
  bool next(EncodedUnit& out) {
    if (!encoder_->ok()) return false;
    out.left = tone(0, k_);
    out.right = tone(1, k_);
    out.carrier.assign(kBlock, 0);
    vimo_Frames_const_int32_t mix{kBlock, kRate, 24, 2, {}};
    mix.channels[0] = out.left.data();
    mix.channels[1] = out.right.data();
    vimo_Frames_void_t carrier{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    carrier.channels[2] = out.carrier.data();
    auto manager = memory::manager::factory::make_malloc_free();
    zu::vcc::UnitData unit{};
    if (encoder_->encode_with_manager(&unit, &carrier, &mix, manager.get(), false) != VIMO_RC_OK) return false;
    // Advances once the encoder has accepted the unit; a failure before this point leaves the
    // counter where it was.
    ++k_;
    // The unit is a local of this call, so the side information is copied into the caller's
    // payload, which stays usable after the return.
    return zu::vcc::payload::copy(out.payload, unit);
  }

 private:
  std::unique_ptr<codec::v3::unit::encoder::Encoder> encoder_;
  uint64_t k_ = 0;
};

// The context points at this object's own config and pool, so a Decoding must stay where it was
// built: in a copy, the context would still refer to the first object. The store is left to the
// tests that go through a controller.
struct Decoding {
  schema::ManagedConfig config = stereo_in_centre();
  StreamPool pool;
  pdu::UnitContext ctx;

  Decoding() {
    // The bit depth of 24 has to agree with the one given when the carrier is claimed, because the
    // engine accepts carrier streams at the pool's bit depth alone.
    EXPECT_EQ(pool.configure(memory::Manager::heap(), 0, kRate, 24, 4), VIMO_RC_OK);
    ctx.config = &config.config;
    ctx.pool = &pool;
    ctx.manager = memory::Manager::heap();
  }
  // A new unit whose carrier stream holds `samples`, `latency` late.
  AudioStream* carrier(const std::vector<int32_t>& samples, uint32_t latency = 0) {
    pool.reset(kBlock);
    // The stream gets as many samples as the vector has, not kBlock, which lets Refusals present a
    // carrier of half a block. The latency given here is what the engine derives its delay from.
    AudioStream* s = pool.claim(kCarrierStream, samples.size(), {1, 0}, 24, latency, AudioStream::kInt);
    if (s != nullptr) std::copy(samples.begin(), samples.end(), s->ints());
    return s;
  }
  // Returns a copy, so the samples outlast the next pool reset. A stream that is not in use or not
  // in integer format gives an empty vector, which then fails a comparison with a full block.
  std::vector<int32_t> stream(uint64_t index) {
    const AudioStream* s = pool.find_used(index);
    if (s == nullptr || s->format != AudioStream::kInt) return {};
    return {s->ints(), s->ints() + s->sample_count};
  }
};

// Ten times the logarithm of signal power over noise power, taken over the samples both vectors
// have. The 40 dB the tests ask for means noise power below 1/10000 of the signal's. Identical
// input has no noise and gives 1000 instead of a division by zero.
double snr_db(const std::vector<int32_t>& reference, const std::vector<int32_t>& got) {
  double signal = 0.0;
  double noise = 0.0;
  for (uint64_t i = 0; i < reference.size() && i < got.size(); ++i) {
    const double e = static_cast<double>(got[i]) - reference[i];
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += e * e;
  }
  return noise == 0.0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

// The engine lives through the four units while the reference restorer is new for each, so the
// exact equality also shows that a unit's restoration here does not depend on the units before it.
TEST(VccExtrapolator, RestoresTheOriginalChannelsAndWithdrawsTheCarrier) {
  Decoding d;
  UniquePtr<Interface> engine = create(0, d.config.config, kParameters, d.ctx.manager);
  ASSERT_TRUE(engine);
  // The cast relies on kind 0 having produced an Extrapolator; carrier_only, ring_size and
  // node_length are not part of Interface.
  auto* e = static_cast<Extrapolator*>(engine.get());
  EXPECT_EQ(e->carrier_only(), (std::vector<uint64_t>{kCarrierStream}));
  UnitSource source;
  for (uint64_t k = 0; k < 4; ++k) {
    EncodedUnit u;
    ASSERT_TRUE(source.next(u));
    // The restorer of the codec itself, on the same carrier and unit.
    codec::v3::unit::decoder::Restorer reference;
    ASSERT_EQ(reference.init(kCentre, kBlock, false), VIMO_RC_OK);
    zu::vcc::UnitData unit;
    zu::vcc::payload::Instructions instructions;
    // The converted unit holds pointers into u.payload and instructions, so both must stay alive
    // and unchanged until restore_channels has run. That is why the payload is moved into the
    // engine after the reference result is complete.
    ASSERT_TRUE(zu::vcc::payload::to_unit_data(unit, instructions, u.payload, kParameters, d.config.config));
    // A copy, because the frame takes a mutable pointer and u.carrier is still needed untouched
    // for the pool.
    std::vector<int32_t> carrier = u.carrier, left(kBlock), right(kBlock);
    vimo_Frames_void_t in{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    in.channels[2] = carrier.data();
    vimo_Frames_void_t out{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    out.channels[0] = left.data();
    out.channels[1] = right.data();
    ASSERT_EQ(reference.restore_channels(&out, kStereo, in, unit), VIMO_RC_OK);

    ASSERT_NE(d.carrier(u.carrier), nullptr);
    ASSERT_EQ(engine->execute(d.ctx, kParameters, std::move(u.payload)), VIMO_RC_OK) << k;
    EXPECT_EQ(e->ring_size(), 1u) << "carriers without latency: each unit restored in its own block";
    EXPECT_EQ(d.pool.find_used(kCarrierStream), nullptr) << "the carrier-only stream is withdrawn";
    EXPECT_EQ(d.stream(0), left) << k;
    EXPECT_EQ(d.stream(1), right) << k;
    // Within the unit encoder's own error of the input.
    EXPECT_GT(snr_db(u.left, d.stream(0)), 40.0) << k;
    EXPECT_GT(snr_db(u.right, d.stream(1)), 40.0) << k;
  }
}

TEST(VccExtrapolator, ADelayOfTwoAndAHalfUnitsRestoresEachBlockFromTwoUnits) {
  // The carrier arrives 640 samples (2.5 units) late; the restored channels
  // must equal the on-time restoration, delayed the same.
  Decoding on_time;
  Decoding late;
  UniquePtr<Interface> a = create(0, on_time.config.config, kParameters, on_time.ctx.manager);
  UniquePtr<Interface> b = create(0, late.config.config, kParameters, late.ctx.manager);
  ASSERT_TRUE(a && b);
  constexpr uint64_t kDelay = 640;
  UnitSource source;
  std::vector<int32_t> carriers;
  std::vector<int32_t> expected[2], got[2];
  const uint64_t units = 8;
  // All units are encoded up front, since the late carrier of one block contains samples of
  // earlier units.
  std::vector<EncodedUnit> encoded(units);
  for (EncodedUnit& u : encoded) {
    ASSERT_TRUE(source.next(u));
    carriers.insert(carriers.end(), u.carrier.begin(), u.carrier.end());
  }
  for (uint64_t k = 0; k < units; ++k) {
    // Both engines consume a payload for the same unit: the on-time one gets this copy, the late
    // one the original further down.
    zu::vcc::payload::Encoder copy = encoded[k].payload;
    ASSERT_NE(on_time.carrier(encoded[k].carrier), nullptr);
    ASSERT_EQ(a->execute(on_time.ctx, kParameters, std::move(copy)), VIMO_RC_OK);
    for (uint64_t c = 0; c < 2; ++c) {
      const std::vector<int32_t> s = on_time.stream(c);
      expected[c].insert(expected[c].end(), s.begin(), s.end());
    }
    std::vector<int32_t> delayed(kBlock, 0);
    for (uint64_t i = 0; i < kBlock; ++i) {
      const uint64_t t = k * kBlock + i;
      // With 256 samples a unit, block 2 covers t = 512 to 767: its first 128 samples are zero and
      // the rest are carrier samples 0 to 127. Block 3 holds carrier samples 128 to 383, the
      // second half of unit 0 and the first half of unit 1.
      delayed[i] = t >= kDelay ? carriers[t - kDelay] : 0;
    }
    ASSERT_NE(late.carrier(delayed, kDelay), nullptr);
    ASSERT_EQ(b->execute(late.ctx, kParameters, std::move(encoded[k].payload)), VIMO_RC_OK) << k;
    for (uint64_t c = 0; c < 2; ++c) {
      const std::vector<int32_t> s = late.stream(c);
      ASSERT_EQ(s.size(), kBlock);
      // The restored streams must report the carrier's latency, as they come out equally late.
      EXPECT_EQ(late.pool.find_used(c)->latency, kDelay);
      got[c].insert(got[c].end(), s.begin(), s.end());
    }
  }
  auto* e = static_cast<Extrapolator*>(b.get());
  EXPECT_EQ(e->node_length(), kDelay);
  // When unit 3 is stored, block 3 still needs the data of unit 0, so units 0 to 3 have to be held
  // together: four slots.
  EXPECT_EQ(e->ring_size(), 4u);
  for (uint64_t c = 0; c < 2; ++c) {
    // Before the first unit's data arrives the restored streams stay zero.
    for (uint64_t i = 0; i < kDelay; ++i) ASSERT_EQ(got[c][i], 0) << c << " " << i;
    // Nothing is flushed, so the last 640 restored samples do not come out; of 2048 samples, the
    // 1408 from t = 640 on are compared.
    for (uint64_t t = kDelay; t < units * kBlock; ++t) ASSERT_EQ(got[c][t], expected[c][t - kDelay]) << c << " " << t;
  }
}

// The reverse check of the Extrapolator's: the carrier stays in the pool with the unit data
// written into it, and a plain codec decoder, knowing nothing of the payload, must recover the
// stereo layout and both channels from those samples.
TEST(VccComposer, EmbedsTheUnitDataThatTheCodecsDecoderReadsBack) {
  Decoding d;
  UniquePtr<Interface> engine = create(1, d.config.config, kParameters, d.ctx.manager);
  ASSERT_TRUE(engine);
  // One decoder serves the whole run, so the composed blocks must also be readable as a continuous
  // stream.
  codec::v3::unit::decoder::Decoder decoder({kCentre, kBlock, kRate});
  ASSERT_TRUE(decoder.constructed());
  UnitSource source;
  for (uint64_t k = 0; k < 4; ++k) {
    EncodedUnit u;
    ASSERT_TRUE(source.next(u));
    ASSERT_NE(d.carrier(u.carrier), nullptr);
    ASSERT_EQ(engine->execute(d.ctx, kParameters, std::move(u.payload)), VIMO_RC_OK) << k;
    const AudioStream* s = d.pool.find_used(kCarrierStream);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->marker, 1);
    EXPECT_EQ(s->extra, std::optional<uint32_t>(1));
    std::vector<int32_t> composed = d.stream(kCarrierStream);
    vimo_Frames_const_int32_t in{kBlock, kRate, 24, 1, {}};
    in.channels[2] = composed.data();
    std::vector<int32_t> left(kBlock), right(kBlock);
    vimo_Frames_void_t out{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    out.channels[0] = left.data();
    out.channels[1] = right.data();
    uint32_t layout = 0;
    ASSERT_EQ(decoder.decode(&in, &out, &layout), VIMO_RC_OK) << k;
    EXPECT_EQ(layout, kStereo);
    EXPECT_GT(snr_db(u.left, left), 40.0) << k;
    EXPECT_GT(snr_db(u.right, right), 40.0) << k;
  }
  // The end: a ring of one slot holds nothing more.
  d.pool.reset(kBlock);
  EXPECT_EQ(engine->flush(d.ctx, kParameters), VIMO_RC_OK);
}

TEST(VccEngines, Refusals) {
  schema::ManagedConfig config = stereo_in_centre();
  const memory::Manager heap = memory::Manager::heap();
  struct Case {
    const char* name;
    uint32_t kind;
    Parameters parameters;
  } cases[] = {
      {"kind 2", 2, kParameters},
      {"no such bed", 0, {0, 2, 1, 0, 1, 1}},
      {"no such carrier variant", 1, {0, 2, 0, 0, 2, 1}},
      {"no such original variant", 0, {0, 2, 0, 2, 1, 1}},
      {"divisor 0", 0, {0, 2, 0, 0, 1, 0}},
      {"divisor 3 does not divide 256", 1, {0, 2, 0, 0, 1, 3}},
  };
  // Each row after the first changes a single field of kParameters, so the refusal can be put down
  // to that field. For the divisor 3, 256 leaves a remainder of 1.
  for (const Case& c : cases) EXPECT_FALSE(create(c.kind, config.config, c.parameters, heap)) << c.name;
  // A flush before the first unit has nothing to work on.
  Decoding d;
  for (uint32_t kind : {0u, 1u}) {
    UniquePtr<Interface> engine = create(kind, d.config.config, kParameters, heap);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->flush(d.ctx, kParameters), VIMO_RC_ERROR) << kind;
  }
  // A carrier of the wrong length fails the unit.
  UniquePtr<Interface> engine = create(0, d.config.config, kParameters, heap);
  UnitSource source;
  EncodedUnit u;
  ASSERT_TRUE(source.next(u));
  // Leaves 128 samples where the engine demands exactly one block.
  u.carrier.resize(kBlock / 2);
  ASSERT_NE(d.carrier(u.carrier), nullptr);
  EXPECT_EQ(engine->execute(d.ctx, kParameters, std::move(u.payload)), VIMO_RC_ERROR);
}

}  // namespace comp_zu_decoder_vcc_engine_test
}  // namespace vimo::zu::decoder::vcc

namespace vimo::zu::decoder::pdu::transformation::vcc {
namespace comp_zu_decoder_vcc_engine_test {

// The engine test's helpers.
using namespace ::vimo::zu::decoder::vcc::comp_zu_decoder_vcc_engine_test;  // NOLINT(google-build-using-namespace)

TEST(VccController, PublishesTheCarrierAndTheRestoredVariantAndPicksTheEngine) {
  schema::ManagedConfig config = stereo_in_centre();
  AssetStore store;
  ASSERT_TRUE(store.initialize(config.config, 3));
  ASSERT_NE(store.claim_stream(2, 1), nullptr);  // C, coded by its own element
  UnitContext ctx;
  ctx.config = &config.config;
  ctx.store = &store;
  ctx.manager = memory::Manager::heap();
  const VccRecord record{{0, 2}, 0, 0, 1, 1};
  Controller controller(record);
  ASSERT_EQ(controller.claim_streams(store, ctx), VIMO_RC_OK);
  EXPECT_EQ(store.streams()[0].claimed, 1u);
  EXPECT_EQ(store.streams()[1].claimed, 1u);
  const std::vector<Variant>& variants = store.bed_rows()[0].variants;
  ASSERT_EQ(variants.size(), 2u);
  // The order of the variants in the row is not assumed; they are told apart by layout_variant,
  // where the record makes 1 the carrier and 0 the restored one.
  const Variant& carrier = variants[0].layout_variant == 1 ? variants[0] : variants[1];
  const Variant& restored = variants[0].layout_variant == 0 ? variants[0] : variants[1];
  EXPECT_EQ(carrier.vcc_mark, 1u);
  EXPECT_EQ(restored.vcc_mark, 2u);
  ASSERT_TRUE(restored.link.has_value());
  EXPECT_EQ(restored.link->kind, 0);
  EXPECT_EQ(restored.link->second, 5);
  // The link names its source by index into the same bed row.
  EXPECT_EQ(&variants[restored.link->variant], &carrier);
  EXPECT_EQ(restored.derivation, 2u);

  // The engine follows what the plan asks for.
  EXPECT_EQ(query_mode(record, store), std::optional<uint32_t>(0)) << "nothing requested";
  // The references above are const, so the pointer difference recovers the index for writing
  // through the store. The carrier's state stays set when the restored variant's is set next,
  // which shows that a request for the restored variant outweighs one for the carrier.
  store.bed_rows()[0].variants[&carrier - variants.data()].state = 1;
  EXPECT_EQ(query_mode(record, store), std::optional<uint32_t>(1)) << "only the carrier: compose";
  store.bed_rows()[0].variants[&restored - variants.data()].state = 2;
  EXPECT_EQ(query_mode(record, store), std::optional<uint32_t>(0)) << "the restored variant: extrapolate";
  EXPECT_EQ(query_mode(VccRecord{{0, 2}, 5, 0, 1, 1}, store), std::nullopt) << "beyond the bed rows";

  // Comes after the states are set because they decide the mode; the values are those of create, 0
  // for the Extrapolator and 1 for the Composer.
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  auto* p = static_cast<Processor*>(controller.processor());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mode(), 0u);
  EXPECT_EQ(std::vector<uint32_t>(p->carrier_channels().begin(), p->carrier_channels().end()),
            std::vector<uint32_t>{2});
  EXPECT_NE(dynamic_cast<decoder::vcc::Extrapolator*>(p->engine()), nullptr);

  // A bed beyond the rows gets no processor and needs nothing.
  Controller beyond(VccRecord{{0, 0}, 5, 0, 1, 1});
  ASSERT_EQ(beyond.update(ctx), VIMO_RC_OK);
  EXPECT_EQ(beyond.processor(), nullptr);
}

TEST(VccController, RefusesASecondElementOnTheSameCarrierAndBadBeds) {
  schema::ManagedConfig config = stereo_in_centre();
  UnitContext ctx;
  ctx.config = &config.config;
  ctx.manager = memory::Manager::heap();
  {
    AssetStore store;
    ASSERT_TRUE(store.initialize(config.config, 4));
    ASSERT_NE(store.claim_stream(2, 1), nullptr);
    ASSERT_EQ(Controller(VccRecord{{0, 2}, 0, 0, 1, 1}).claim_streams(store, ctx), VIMO_RC_OK);
    EXPECT_EQ(Controller(VccRecord{{3, 4}, 0, 0, 1, 1}).claim_streams(store, ctx), VIMO_RC_ERROR);
  }
  const VccRecord bad[] = {
      {{0, 2}, 1, 0, 1, 1},  // no second bed
      {{0, 2}, 0, 0, 2, 1},  // no third variant
      {{0, 2}, 0, 1, 1, 1},  // carrier and restored the same
      {{0, 2}, 0, 0, 1, 0},  // divisor 0
      {{0, 9}, 0, 0, 1, 1},  // streams beyond the store
  };
  for (const VccRecord& r : bad) {
    AssetStore store;
    ASSERT_TRUE(store.initialize(config.config, 3));
    EXPECT_EQ(Controller(r).claim_streams(store, ctx), VIMO_RC_ERROR) << r.bed << " " << r.carrier_variant;
  }
}

// A unit's payload written for a carrier in stream 2, in `bytes` with the
// reader's slack behind it.
bool write_payload(const EncodedUnit& u, schema::BitWriter& w, std::vector<uint8_t>& bytes) {
  const uint32_t order[] = {2};
  const zu::vcc::payload::Context context{uint64_t{kBlock}, order, 1};
  const uint8_t element_order[] = {0};
  if (!zu::vcc::payload::write(w, u.payload, element_order, context)) return false;
  // The 8 zero bytes behind the payload are slack for the reader and not payload: callers pass
  // w.byte_size() as the length and bytes.size() as the storage.
  bytes.assign(w.byte_size() + 8, 0);
  std::copy(w.data(), w.data() + w.byte_size(), bytes.begin());
  return true;
}

TEST(VccProcessor, ReadsThePayloadOfTheCarrierOrderAndRestoresThroughTheFramework) {
  Decoding d;
  AssetStore store;
  ASSERT_TRUE(store.initialize(d.config.config, 3));
  ASSERT_NE(store.claim_stream(2, 1), nullptr);
  d.ctx.store = &store;
  const VccRecord record{{0, 2}, 0, 0, 1, 1};
  ElementDescription description = record;
  UniquePtr<pdu::Controller> controller = make_controller(&description, nullptr, d.ctx.manager);
  ASSERT_TRUE(controller);
  ASSERT_EQ(controller->claim_streams(store, d.ctx), VIMO_RC_OK);
  // Requests the restored variant along with the carrier, and has to precede update, which chooses
  // the engine.
  for (Variant& v : store.bed_rows()[0].variants) v.state = 1;
  ASSERT_EQ(controller->update(d.ctx), VIMO_RC_OK);
  UnitSource source;
  for (uint64_t k = 0; k < 3; ++k) {
    EncodedUnit u;
    ASSERT_TRUE(source.next(u));
    schema::BitWriter w;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(write_payload(u, w, bytes));
    ASSERT_NE(d.carrier(u.carrier), nullptr);
    const PduLocation at{PduLocation::kBitPosition, 0};
    ASSERT_EQ(controller->bind(at, {bytes.data(), w.byte_size(), bytes.size()}, d.ctx), VIMO_RC_OK) << k;
    EXPECT_GT(snr_db(u.left, d.stream(0)), 40.0) << k;
    EXPECT_GT(snr_db(u.right, d.stream(1)), 40.0) << k;
    // A truncated payload is refused.
    ASSERT_NE(d.carrier(u.carrier), nullptr);
    // The storage is still complete and a new carrier was placed, so the refusal comes from the
    // stated length of one byte. The next round must succeed again, so a refused payload may not
    // disturb the engine's sequence.
    EXPECT_NE(controller->bind(at, {bytes.data(), 1, bytes.size()}, d.ctx), VIMO_RC_OK);
  }

  // The engine takes the held payload's content, so a failed execute leaves
  // none held: it is never run a second time as an emptied payload.
  auto* processor = static_cast<Processor*>(static_cast<Controller*>(controller.get())->processor());
  ASSERT_NE(processor, nullptr);
  EncodedUnit u;
  ASSERT_TRUE(source.next(u));
  schema::BitWriter w;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(write_payload(u, w, bytes));
  bitstream::Reader r;
  ASSERT_TRUE(open_pdu_reader({PduLocation::kBitPosition, 0}, {bytes.data(), w.byte_size(), bytes.size()}, r));
  // Bind does reading and running in one go; here they are called apart to look at the payload
  // held in between.
  ASSERT_EQ(processor->read(r, d.ctx), VIMO_RC_OK);
  ASSERT_TRUE(processor->has_payload());
  EXPECT_EQ(processor->payload()->elements.size(), 1u);
  // A copy with just the pool removed makes the engine fail, while d.ctx stays complete. The
  // second run uses d.ctx, so its error can come from the absent payload alone.
  UnitContext without_pool = d.ctx;
  without_pool.pool = nullptr;
  EXPECT_EQ(processor->run(without_pool), VIMO_RC_ERROR);
  EXPECT_FALSE(processor->has_payload());
  EXPECT_EQ(processor->run(d.ctx), VIMO_RC_ERROR) << "nothing held";
}

TEST(VccProcessor, AReadPayloadReplacesTheHeldOneAndHandsItsStorageBack) {
  pdu::HeldPayload<Payload> held;
  Payload first;
  first.elements.resize(2);
  first.instructions.push_back({1, 2, 3});
  // Taken before the move, to recognise the same allocation when it comes back.
  const auto* storage = first.elements.data();
  move_payload(held, std::move(first));
  ASSERT_TRUE(held.has_value);
  EXPECT_EQ(held.value.elements.size(), 2u);
  EXPECT_EQ(held.value.instructions.size(), 1u);
  Payload second;
  second.elements.resize(1);
  second.bed_index = 4;
  move_payload(held, std::move(second));
  EXPECT_EQ(held.value.elements.size(), 1u);
  EXPECT_EQ(held.value.bed_index, 4u);
  // The instruction of the first payload must not linger when the second brings none.
  EXPECT_TRUE(held.value.instructions.empty());
  // Reading second after the move is intended: the call leaves the replaced payload's vectors in
  // it, so their capacity can serve the next read.
  EXPECT_EQ(second.elements.data(), storage) << "the replaced payload's storage returns to the reading side";
}

}  // namespace comp_zu_decoder_vcc_engine_test
}  // namespace vimo::zu::decoder::pdu::transformation::vcc
