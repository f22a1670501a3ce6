/*
 * Checks the PDU writer bit by bit against expected sequences put together by hand, then its
 * refusals. SerializeFixture binds a valid block to the ports; a test edits the fixture's members
 * and calls write, which runs configure and append_jobs in that order. The edits reach the task
 * although the ports were bound earlier, so the bound values refer to the members.
 */
#include "v3denc/task/pcc/serialize_task.h"

#include <gtest/gtest.h>

#include <vector>

#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu::pcc {
namespace v3denc_task_pcc_serialize_task_test {

using testing::Bits;
using testing::bits_of;
using ::vimo::zu::schema::ManagedConfig;

// Beds of `beds` channel beds; bed 0 holds L, R in variants 0 and 1 and C,
// Ls, Rs only in variant 0: coding variant 0 over carrier 1 covers three
// streams.
ManagedConfig config_with(uint32_t beds) {
  ManagedConfig c = testing::bed_and_objects(5, 0);
  auto* channels = c.channel_bed(0);
  // Bit v of the mask stands for variant v: 3 puts a channel in variants 0 and 1, 1 in variant 0
  // alone.
  for (uint32_t i = 0; i < 5; ++i) channels->channels.data[i].variant_mask = i < 2 ? 3 : 1;
  for (uint32_t b = 1; b < beds; ++b) EXPECT_NE(c.bed_of_kind(b, VIMO_ZU_SCHEMA_BED_CONFIG_Channels), nullptr);
  return c;
}

struct SerializeFixture {
  ManagedConfig config;
  PCC<0>::MyOutput parameters;
  LDC::MyOutput elements;
  // Built from the members above, which must therefore stay declared before the two AnyValue
  // members.
  AnyValue any_parameters = AnyValue::of(parameters);
  AnyValue any_elements = AnyValue::of(elements);
  PortSet ports{ports_of(61)};
  Serialize task;
  SpecAlternative<61> spec;

  explicit SerializeFixture(uint32_t beds = 1) : config(config_with(beds)) {
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    // Parameters and elements are both bound under DataType::Any, so configure has to tell them
    // apart by the type they hold.
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any_parameters));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any_elements));
    spec.schema_original_variant_ix = 0;
    spec.schema_carrier_variant_ix = 1;
    // Three streams, 7 to 9, to match the three channels that carrier variant 1 lacks.
    spec.range = {7, 10};
    // Three parametric channels of two frames; element k is k + 1 bits of ones.
    auto& r = parameters.result;
    r.gain_shape = {3, 2, 1};
    r.flag_shape = {3, 2};
    r.flags = decltype(r.flags)(memory::Manager::heap());
    for (uint32_t v : {1u, 0u, 0u, 1u, 1u, 1u}) EXPECT_TRUE(r.flags.push_back(v));
    elements.elements.resize(3);
    // The values are 1, 3 and 7 in 1, 2 and 3 bits, six bits in total.
    for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(elements.elements[k].write((1u << (k + 1)) - 1, k + 1));
  }
  vimo_ReturnCode_t write() {
    // A different code from the VIMO_RC_ERROR that Refusals expects, so a failed configure cannot
    // pass for a refusal by append_jobs.
    if (task.configure(spec, ports) != VIMO_RC_OK) return VIMO_RC_NOT_IMPLEMENTED;
    std::vector<async::Job> jobs;
    const auto rc = task.append_jobs(jobs, ports);
    EXPECT_TRUE(jobs.empty());
    return rc;
  }
};

TEST(PccSerialize, HeaderAndPayloadBits) {
  SerializeFixture f;
  f.parameters.parameters.is_time_resolution_high = 1;
  f.parameters.parameters.quantizer_step_ix = 2;
  f.parameters.parameters.setting_1 = {1, 0};
  ASSERT_EQ(f.write(), VIMO_RC_OK);
  Bits payload;
  payload.put(0, 1).put(1, 1).put(2, 2).put(1, 1).put(1, 1).put(0, 1);  // flags; weighting 0 goes as 1
  payload.put(1, 1).put(3, 2).put(7, 3);                                // the elements
  payload.put(0b111001, 6).put(0, 1);                                   // frame flags, no coherence flags
  Bits expected;
  expected.put(3, 3).put(0, 2).put(1, 2);  // type; bed index in 0 bits; variants
  // The size field is derived from the finished payload, so the payload has to be put together
  // first.
  expected.size(payload.v.size());
  expected.v.insert(expected.v.end(), payload.v.begin(), payload.v.end());
  EXPECT_EQ(bits_of(f.task.bits()), expected.v);
}

TEST(PccSerialize, BedIndexWidthFollowsTheBedCount) {
  // The pairs follow bit_width(beds - 1): 1 bed needs 0 bits, 3 need 2 and 5 need 3.
  for (const auto& [beds, width] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {3, 2}, {5, 3}}) {
    SerializeFixture f(beds);
    ASSERT_EQ(f.write(), VIMO_RC_OK) << beds;
    const auto bits = bits_of(f.task.bits());
    // Without a weighting flag the payload is 6 + 6 + 6 + 1 bits.
    EXPECT_EQ(bits.size(), 3 + width + 4 + Bits{}.size(19).v.size() + 19) << beds;
    EXPECT_EQ(index_width(beds), width);
  }
}

TEST(PccSerialize, Refusals) {
  const struct {
    const char* name;
    void (*edit)(SerializeFixture&);
  } cases[] = {
      {"a range longer than the lacking channels", [](SerializeFixture& f) { f.spec.range.last = 11; }},
      {"variant 4", [](SerializeFixture& f) { f.spec.schema_carrier_variant_ix = 4; }},
      {"an ambisonics or missing bed", [](SerializeFixture& f) { f.spec.schema_bed_ix = 1; }},
      {"more elements than channels", [](SerializeFixture& f) { f.elements.elements.resize(4); }},
      {"a step above 3", [](SerializeFixture& f) { f.parameters.parameters.quantizer_step_ix = 4; }},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case, so that each refusal comes from its one edit.
    SerializeFixture f;
    c.edit(f);
    EXPECT_EQ(f.write(), VIMO_RC_ERROR) << c.name;
  }
  {
    // Two coders' parameters at once are ambiguous.
    SerializeFixture f;
    PCC<1>::MyOutput other;
    AnyValue any = AnyValue::of(other);
    ASSERT_TRUE(f.ports.find(DataType::Any)->bind(&any));
    // Calls configure directly, because write would turn its failure into VIMO_RC_NOT_IMPLEMENTED.
    EXPECT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_ERROR);
  }
}

}  // namespace v3denc_task_pcc_serialize_task_test
}  // namespace vimo::v3denc::v1::task::zu::pcc
