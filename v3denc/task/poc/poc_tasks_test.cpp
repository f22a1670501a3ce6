/*
 * Runs the POC tasks on a block of seeded noise, singly and as a chain up to the PDU. The expected
 * carrier and gain indices come from a second encoder fed with the same samples, and the expected
 * PDU is put together bit by bit. Fixture supplies a working setup that each test changes in one
 * place to provoke a refusal.
 */
#include "v3denc/task/poc/poc_tasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "v3denc/task/port_table.h"
#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu::poc {
namespace v3denc_task_poc_poc_tasks_test {

using testing::Bits;
using testing::bits_of;
using ::vimo::zu::schema::ManagedConfig;

constexpr uint64_t kBlock = 1024;

// The same seed gives the same samples, so expected streams are generated again and not stored.
// The fixture uses seed s + 1 for stream s.
std::vector<float> noise(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.25F, 0.25F);
  std::vector<float> v(kBlock);
  for (auto& x : v) x = d(rng);
  return v;
}

// A stereo bed on streams 0 and 1 carrying two objects on streams 2 and 3.
ManagedConfig stereo_and_two_objects() {
  ManagedConfig c = testing::bed_and_objects(2, 2);
  c.config.header.nr_subblocks = 1;
  return c;
}

// The ports hold the addresses of `input` and `zu`, so a test can change either after construction
// and the task sees it. For the same reason a Fixture must stay where it was made.
struct Fixture {
  ManagedConfig zu = stereo_and_two_objects();
  v1::audio::BlockFloat input;
  SpecAlternative<64> spec;
  POC task;
  PortSet ports{ports_of(64)};

  explicit Fixture(bool silence = true) {
    EXPECT_TRUE(input.set_range({0, static_cast<int64_t>(kBlock), 48000}));
    EXPECT_TRUE(input.set_streams({0, 1, 2, 3}));
    input.bit_depth = 24;
    for (uint64_t s = 0; s < 4; ++s) input.table[s].samples = noise(static_cast<uint32_t>(s + 1));
    spec.sample_rate = 48000;
    spec.block_size = kBlock;
    spec.bed_ixs = {0};
    spec.object_group_ixs = {0};
    // Each pair is stream and slot. Slots 2 and 3 give the task four object pointers with the
    // first two null, the layout render_reference builds by hand.
    spec.objects = {{2, 2}, {3, 3}};
    spec.stream_map = {{0, {0, VIMO_CHANNEL_ID_LEFT, true}}, {1, {0, VIMO_CHANNEL_ID_RIGHT, true}}};
    spec.carrier_bed_stream_ixs = {0, 1};
    spec.config = zu;
    spec.silence_objects = silence;
    spec.parameters = {1, 1, 1};
    // An empty state: the first configure creates the encoder in it.
    task.state = std::make_shared<POC::State>();
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&input));
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&zu));
  }
  // Runs one block. False means either that append_jobs refused it or that the job failed, so a
  // test expecting false should make sure configure succeeded.
  bool block() {
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK || jobs.size() != 1) return false;
    EXPECT_STREQ(jobs[0].name, "task.pwc.POC");
    return jobs[0].execute() == VIMO_RC_OK;
  }
};

// The fixture's block through an encoder of its own: the objects rendered
// into the bed channels `l` and `r`, and (with `expected`) their analysis.
void render_reference(std::vector<float>& l, std::vector<float>& r, ::vimo::zu::poc::Result* expected) {
  // Returns void because the ASSERT macros return from the function they stand in. Callers wrap
  // the call in ASSERT_NO_FATAL_FAILURE, without which they would go on after a failure here. `l`
  // and `r` hold the bed before the call and the mix after it.
  const ManagedConfig zu = stereo_and_two_objects();
  ::vimo::zu::poc::Encoder reference;
  const std::vector<uint32_t> groups{0};
  ::vimo::zu::poc::Settings settings{kBlock, 48000, 0, 0, groups, &zu.config};
  ASSERT_TRUE(reference.configure(settings, {1, 1, 1}));
  const std::vector<float> o2 = noise(3), o3 = noise(4);
  ::vimo::zu::WritableChannelBlockView bed{kBlock, 48000, 24, {}};
  bed.channels[VIMO_CHANNEL_ID_LEFT] = l.data();
  bed.channels[VIMO_CHANNEL_ID_RIGHT] = r.data();
  const float* pointers[4] = {nullptr, nullptr, o2.data(), o3.data()};
  const ::vimo::zu::StreamBlockView objects{kBlock, 48000, 24, 4, pointers};
  ASSERT_TRUE(reference.render_objects(bed, objects, zu.config));
  // Without `expected` only the rendered bed is wanted.
  if (expected == nullptr) return;
  ASSERT_TRUE(reference.analyze(*expected, bed, objects, zu.config, memory::Manager::heap()));
}

TEST(PocTask, CarrierHoldsTheRenderedBedAndSilencedOrCopiedObjects) {
  // The same seeds as the fixture's bed streams, so the reference starts from the same bed.
  std::vector<float> l = noise(1), r = noise(2);
  const std::vector<float> o2 = noise(3), o3 = noise(4);
  ::vimo::zu::poc::Result expected;
  ASSERT_NO_FATAL_FAILURE(render_reference(l, r, &expected));

  // The expected bed and gains are the same in both rounds: silencing changes only the object
  // streams of the carrier, while rendering and analysis read the objects from the input.
  for (const bool silence : {true, false}) {
    Fixture f(silence);
    ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
    ASSERT_TRUE(f.block()) << f.task.failure();
    const auto& out = f.task.value();
    EXPECT_EQ(out.carrier.streams, (std::vector<uint64_t>{0, 1, 2, 3}));
    // Exact equality of floats is fair here, as both sides run the same encoder on the same
    // samples.
    EXPECT_EQ(out.carrier.table[0].samples, l);
    EXPECT_EQ(out.carrier.table[1].samples, r);
    EXPECT_NE(l, noise(1));  // the objects are in the bed
    EXPECT_EQ(out.carrier.table[2].samples, silence ? std::vector<float>(kBlock, 0.0F) : o2);
    EXPECT_EQ(out.carrier.table[3].samples, silence ? std::vector<float>(kBlock, 0.0F) : o3);
    // Two objects, 1024 >> 9 = 2 time slots and 24 bands.
    EXPECT_EQ(out.parameters.shape, (::vimo::zu::ldc::Shape3::Dims{2, 2, 24}));
    EXPECT_EQ(std::vector<uint32_t>(out.parameters.gain_indices.begin(), out.parameters.gain_indices.end()),
              std::vector<uint32_t>(expected.gain_indices.begin(), expected.gain_indices.end()));
    EXPECT_EQ(out.settings.quantizer_step_ix, 1u);
    // The input is left as it was.
    EXPECT_EQ(f.input.table[0].samples, noise(1));
  }
}

TEST(PocTask, ABedTheInputLacksStartsAtSilence) {
  // The encode made the carrier bed: the input holds the objects only, and
  // the carrier's bed channels hold nothing but the objects rendered in.
  Fixture f;
  // Streams 0 and 1 are now inactive in the input, though the task's configuration still names
  // them as carrier bed streams.
  ASSERT_TRUE(f.input.set_streams({2, 3}));
  for (uint64_t s = 2; s < 4; ++s) f.input.table[s].samples = noise(static_cast<uint32_t>(s + 1));
  std::vector<float> l(kBlock, 0.0F), r(kBlock, 0.0F);
  ASSERT_NO_FATAL_FAILURE(render_reference(l, r, nullptr));

  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  ASSERT_TRUE(f.block()) << f.task.failure();
  const auto& out = f.task.value();
  EXPECT_EQ(out.carrier.table[0].samples, l);
  EXPECT_EQ(out.carrier.table[1].samples, r);
  // Guards against a pass in which both beds are merely silent.
  EXPECT_NE(l, std::vector<float>(kBlock, 0.0F));
}

TEST(PocTask, SharedEncoderAndRefusals) {
  Fixture f;
  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  // A second stage's copy finds the encoder and does not set it up again.
  POC second;
  second.state = f.task.state;
  auto odd = f.spec;
  // A different block size makes a second setup visible: the frame count below must still be the
  // one for 1024 samples.
  odd.block_size = 1536;
  EXPECT_EQ(second.configure(odd, f.ports), VIMO_RC_OK);
  EXPECT_EQ((*f.task.state)->frames_per_block(), 2u);

  // A block of another length appends no job.
  f.spec.block_size = 512;
  // Configuring again succeeds because the encoder already exists and is not asked. The mismatch
  // between 512 and the input's 1024 samples shows only in append_jobs.
  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR);
  EXPECT_TRUE(jobs.empty());

  const struct {
    const char* name;
    void (*edit)(Fixture&);
  } cases[] = {
      {"no state", [](Fixture& g) { g.task.state.reset(); }},
      {"a bed beyond the configuration", [](Fixture& g) { g.spec.bed_ixs = {1}; }},
      {"a bed channel without a stream", [](Fixture& g) { g.spec.stream_map.erase(1); }},
      {"an invalid stream entry", [](Fixture& g) { g.spec.stream_map[1].valid = false; }},
      {"a step index of 4", [](Fixture& g) { g.spec.parameters.quantizer_step_ix = 4; }},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case keeps one edit from spilling into the next. The step index is
    // refused by the encoder, the other cases by the task's own checks.
    Fixture g;
    c.edit(g);
    EXPECT_EQ(g.task.configure(g.spec, g.ports), VIMO_RC_ERROR) << c.name;
  }
  {
    // An object stream missing from the block fails the job.
    Fixture g;
    // configure does not look at which streams the block holds, so it still succeeds. The missing
    // stream 3 is found when the carrier is filled.
    ASSERT_EQ(g.task.configure(g.spec, g.ports), VIMO_RC_OK);
    ASSERT_TRUE(g.input.set_streams({0, 1, 2}));
    EXPECT_FALSE(g.block());
  }
}

// POC, then its carrier output, the LDC of both objects and the PDU.
TEST(PocTask, ChainToThePdu) {
  Fixture f;
  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  ASSERT_TRUE(f.block());
  // The tasks after this one bind to this value, so `f` must outlive them. The block has to run
  // first, because the carrier is copied as soon as CarrierOutput's append_jobs is called.
  AnyValue* poc_any = static_cast<AnyValue*>(f.task.output());

  CarrierOutput carrier;
  PortSet carrier_ports{ports_of(62)};
  ASSERT_TRUE(carrier_ports.find(DataType::Any)->bind(poc_any));
  ASSERT_EQ(carrier.configure({}, carrier_ports), VIMO_RC_OK);
  std::vector<async::Job> none;
  ASSERT_EQ(carrier.append_jobs(none, carrier_ports), VIMO_RC_OK);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(carrier.carrier().range, f.task.value().carrier.range);
  EXPECT_EQ(carrier.carrier().table[0].samples, f.task.value().carrier.table[0].samples);
  EXPECT_EQ(carrier.carrier().bit_depth, 24);

  LDC ldc;
  PortSet ldc_ports{ports_of(63)};
  ASSERT_TRUE(ldc_ports.find(DataType::Any)->bind(poc_any));
  // Rate, block size and number of elements come first. Both resolutions are high to match the
  // fixture's parameters, which makes 2 slots of 24 bands.
  SpecAlternative<63> ldc_spec{48000, kBlock, 2, true, true};
  EXPECT_EQ(time_slots_of(ldc_spec), 2u);
  EXPECT_EQ(bands_of(ldc_spec), 24u);
  ASSERT_EQ(ldc.configure(ldc_spec, ldc_ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(ldc.append_jobs(jobs, ldc_ports), VIMO_RC_OK);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_STREQ(jobs[0].name, "task.zu.poc.ldc.LDC");
  ASSERT_TRUE(testing::run(jobs));
  // The bits in each writer must agree with the count its coder reports.
  for (uint64_t e = 0; e < 2; ++e) EXPECT_EQ(ldc.value().elements[e].total_bits(), ldc.coding(e).bits);

  // A grouping that does not fit the matrix fails the job.
  LDC coarse;
  // Low resolutions give 1 slot of 13 bands against a matrix of 2 by 24. configure accepts this
  // since it does not see the matrix; the job compares the two.
  ASSERT_EQ(coarse.configure({48000, kBlock, 2, false, false}, ldc_ports), VIMO_RC_OK);
  std::vector<async::Job> coarse_jobs;
  ASSERT_EQ(coarse.append_jobs(coarse_jobs, ldc_ports), VIMO_RC_OK);
  EXPECT_FALSE(testing::run(coarse_jobs));
  // 96000 has no bands, so here configure itself refuses.
  EXPECT_EQ(coarse.configure({96000, kBlock, 2, false, false}, ldc_ports), VIMO_RC_ERROR);

  Serialize pdu;
  PortSet pdu_ports{ports_of(65)};
  ASSERT_TRUE(pdu_ports.find(DataType::ZuConfig)->bind(&f.zu));
  ASSERT_TRUE(pdu_ports.find(DataType::Any)->bind(poc_any));
  // The POC and LDC results share one port and are told apart by type.
  ASSERT_TRUE(pdu_ports.find(DataType::Any)->bind(static_cast<AnyValue*>(ldc.output())));
  // Bed 0, variant 0, object group 0 and the streams from 2 up to but not including 4.
  SpecAlternative<65> pdu_spec{0, 0, {0}, {2, 4}};
  ASSERT_EQ(pdu.configure(pdu_spec, pdu_ports), VIMO_RC_OK);
  ASSERT_EQ(pdu.append_jobs(none, pdu_ports), VIMO_RC_OK);

  Bits payload;
  // High frequency resolution, high time resolution and step index 1 in two bits, followed by the
  // elements in object order.
  payload.put(1, 1).put(1, 1).put(1, 2);
  for (uint64_t e = 0; e < 2; ++e) {
    const auto element = bits_of(ldc.value().elements[e]);
    payload.v.insert(payload.v.end(), element.begin(), element.end());
  }
  const auto width = f.zu.audio_stream_ix_bw();
  ASSERT_TRUE(width);
  Bits expected;
  expected.put(4, 3).put(1, *width).put(0, 2);  // type; two streams; bed index in 0 bits; variant
  // The size precedes the payload and does not count the header.
  expected.size(payload.v.size());
  expected.v.insert(expected.v.end(), payload.v.begin(), payload.v.end());
  EXPECT_EQ(bits_of(pdu.bits()), expected.v);
}

TEST(PocSerialize, PayloadSizeAndRefusals) {
  ManagedConfig zu = stereo_and_two_objects();
  POC::MyOutput parameters;
  // Serialize compares only the first dimension with the number of elements, so the matrix itself
  // can stay empty.
  parameters.parameters.shape = {2, 1, 1};
  LDC::MyOutput elements;
  elements.elements.resize(2);
  // 4 setting bits and two elements of 48 bits: a payload of 100 bits.
  for (auto& e : elements.elements) ASSERT_TRUE(e.write(0xABCDEF, 24) && e.write(0x123456, 24));
  // These values refer to the two objects and do not copy them: the resize at the end of the test
  // reaches Serialize through `b`.
  AnyValue a = AnyValue::of(parameters);
  AnyValue b = AnyValue::of(elements);
  const auto write = [&](SpecAlternative<65> spec, std::vector<int>* bits = nullptr) {
    Serialize task;
    PortSet ports{ports_of(65)};
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&zu));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&a));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&b));
    // A code of its own for a refused configure, so that the VIMO_RC_ERROR expected below can only
    // come from append_jobs.
    if (task.configure(spec, ports) != VIMO_RC_OK) return VIMO_RC_NOT_IMPLEMENTED;
    std::vector<async::Job> jobs;
    const auto rc = task.append_jobs(jobs, ports);
    if (bits != nullptr) *bits = bits_of(task.bits());
    return rc;
  };
  std::vector<int> bits;
  ASSERT_EQ(write({0, 1, {0}, {2, 4}}, &bits), VIMO_RC_OK);
  const auto width = *zu.audio_stream_ix_bw();
  Bits size;
  size.size(100);  // announced as 99
  // The size starts after 3 type bits, the stream count and 2 variant bits. The bed index adds
  // nothing, as a single bed takes 0 bits.
  EXPECT_EQ(std::vector<int>(bits.begin() + 3 + width + 2, bits.begin() + 3 + width + 2 + size.v.size()), size.v);
  EXPECT_EQ(bits.size(), 3 + width + 2 + size.v.size() + 100);

  EXPECT_EQ(write({0, 0, {0}, {2, 2}}), VIMO_RC_ERROR);  // no stream
  EXPECT_EQ(write({0, 0, {0}, {2, 3}}), VIMO_RC_ERROR);  // the group cut in two
  EXPECT_EQ(write({0, 4, {0}, {2, 4}}), VIMO_RC_ERROR);  // variant 4
  EXPECT_EQ(write({1, 0, {0}, {2, 4}}), VIMO_RC_ERROR);  // bed index beyond 0 bits
  // The shape still says two objects, so the third element has no matrix behind it.
  elements.elements.resize(3);
  EXPECT_EQ(write({0, 0, {0}, {2, 4}}), VIMO_RC_ERROR);  // more elements than objects
}

}  // namespace v3denc_task_poc_poc_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::poc
