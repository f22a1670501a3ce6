#include "v3denc/task/vc/vc_tasks.h"

#include <gtest/gtest.h>

#include <vector>

#include "v3denc/task/zu/test_config.h"

namespace vimo::v3denc::v1::task::vc {
namespace {

using ::vimo::zu::schema::ManagedConfig;
using ::vimo::zu::vcc::payload::Element;
using ::vimo::zu::vcc::payload::Entry;
using zu::testing::Bits;
using zu::testing::bits_of;

// 5.0 in variant 0 over a stereo carrier in variant 1: L and R (streams 0,
// 1) carry it; C, Ls and Rs (streams 2-4) are the original streams.
ManagedConfig five_over_stereo() {
  ManagedConfig c = zu::testing::bed_and_objects(5, 0);
  auto* channels = c.channel_bed(0);
  const vimo_channel_Id_t ids[] = {static_cast<vimo_channel_Id_t>(0), static_cast<vimo_channel_Id_t>(1),
                                   static_cast<vimo_channel_Id_t>(2), static_cast<vimo_channel_Id_t>(4),
                                   static_cast<vimo_channel_Id_t>(5)};
  for (uint32_t i = 0; i < 5; ++i) {
    channels->channels.data[i].id = ids[i];
    channels->channels.data[i].variant_mask = i < 2 ? 3 : 1;
  }
  return c;
}

Element element(uint32_t channel) {
  Element e;
  e.channel = channel;
  e.width_code = 16;
  return e;
}

struct Fixture {
  ManagedConfig config = five_over_stereo();
  Output output;
  AnyValue any = AnyValue::of(output);
  PortSet ports{ports_of(6)};
  Serialize task;
  SpecAlternative<6> spec;

  Fixture() {
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any));
    // Listed out of order: configure sorts them.
    spec.original_channels = {{4, static_cast<vimo_channel_Id_t>(5)},
                              {1, static_cast<vimo_channel_Id_t>(1)},
                              {0, static_cast<vimo_channel_Id_t>(0)},
                              {2, static_cast<vimo_channel_Id_t>(2)},
                              {3, static_cast<vimo_channel_Id_t>(4)}};
    spec.carrier_stream_ixs = {0, 1};
    spec.original_stream_ixs = {2, 3, 4};
    spec.original_variant_ix = 0;
    spec.carrier_variant_ix = 1;
    output.unit.elements = {element(1), element(0)};  // the unit's own order
  }
  bool run() {
    if (task.configure(spec, ports) != VIMO_RC_OK) return false;
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK || jobs.size() != 1) return false;
    EXPECT_STREQ(jobs[0].name, "task.vc.Serialize");
    return jobs[0].execute() == VIMO_RC_OK;
  }
};

TEST(VcSerialize, ElementsInCarrierOrderAndEntries) {
  const struct {
    uint32_t count;
    uint32_t value;
    std::vector<int> count_bits;
  } cases[] = {
      {1, 300, {0, 0, 0}}, {5, 7, {1, 0, 1, 0, 0, 0}},  // 4 = 1·4 + 0: the groups 1 then 0
  };
  for (const auto& c : cases) {
    Fixture f;
    for (uint32_t i = 0; i < c.count; ++i) f.output.unit.entries.push_back(Entry{0, 64, c.value});
    ASSERT_TRUE(f.run()) << c.count;
    Bits payload;
    payload.put(6, 4).put(0, 1).put(0, 2).put(6, 4).put(0, 1).put(0, 2);  // two kind-0 elements of 16 bits
    payload.put(1, 1);
    payload.v.insert(payload.v.end(), c.count_bits.begin(), c.count_bits.end());
    for (uint32_t i = 0; i < c.count; ++i) {
      payload.put(0, 3).put(64, 8);  // channel 0 as a Rice code, opcode
      if (c.value == 300)
        payload.put(1, 8).put(1, 1).put(44, 8).put(0, 1);
      else
        payload.put(c.value, 8).put(0, 1);
    }
    Bits expected;
    expected.put(5, 3).put(0, 2).put(1, 2).put(0, 1);  // type; no bed index bits; variants; one group
    expected.size(payload.v.size());
    expected.v.insert(expected.v.end(), payload.v.begin(), payload.v.end());
    EXPECT_EQ(bits_of(f.task.bits()), expected.v) << c.count;
  }
}

TEST(VcSerialize, Refusals) {
  const struct {
    const char* name;
    void (*edit)(Fixture&);
  } cases[] = {
      {"opcode 5",
       [](Fixture& f) {
         f.output.unit.entries.push_back(Entry{0, 5, 1});
       }},
      {"bit depth 9", [](Fixture& f) { f.output.unit.elements[0].width_code = 9; }},
      {"bit depth 26", [](Fixture& f) { f.output.unit.elements[1].width_code = 26; }},
      {"a carrier channel without its element", [](Fixture& f) { f.output.unit.elements[1].channel = 2; }},
      {"original streams that are not the lacking channels",
       [](Fixture& f) {
         f.spec.original_stream_ixs = {2, 3};
       }},
      {"variant 4", [](Fixture& f) { f.spec.original_variant_ix = 4; }},
      {"nine carrier channels",
       [](Fixture& f) {
         f.spec.original_channels.clear();
         f.spec.carrier_stream_ixs.clear();
         f.output.unit.elements.clear();
         for (uint32_t i = 0; i < 9; ++i) {
           f.spec.original_channels.push_back({i, static_cast<vimo_channel_Id_t>(i)});
           f.spec.carrier_stream_ixs.push_back(i);
         }
       }},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.edit(f);
    EXPECT_FALSE(f.run()) << c.name;
    EXPECT_EQ(f.task.bits().total_bits(), 0u) << c.name;
  }
}

TEST(VcOutputAdapters, CopyTheirParts) {
  Output output;
  ASSERT_TRUE(output.bitstream.write(5, 3));
  ASSERT_TRUE(output.mix.set_streams({7}));
  AnyValue any = AnyValue::of(output);
  {
    PortSet ports{ports_of(4)};
    EncodeBitstreamOutput task;
    EXPECT_EQ(task.configure({}, ports), VIMO_RC_ERROR);
    ASSERT_TRUE(ports.find(DataType::Any)->bind(&any));
    ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(task.bits().total_bits(), 3u);
  }
  {
    PortSet ports{ports_of(5)};
    EncodeMixOutput task;
    ASSERT_TRUE(ports.find(DataType::Any)->bind(&any));
    ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    EXPECT_EQ(task.block().table.size(), output.mix.table.size());
  }
}

}  // namespace
}  // namespace vimo::v3denc::v1::task::vc
