/*
 * Tests the two scalable coding tasks against independent expectations. Serialize is compared bit
 * by bit with hand-built sequences, and its output is ready as soon as append_jobs returns. Plan
 * does its work in a job, and its published steps are compared with those of a planner run
 * directly on the same header and configuration. Since Plan remembers the last configuration it
 * planned, several tests run one task repeatedly with edits in between to show when it must plan
 * again.
 */
#include "v3denc/task/sasc/sasc_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu::sasc {
namespace v3denc_task_sasc_sasc_tasks_test {

using testing::Bits;
using testing::bits_of;
using ::vimo::zu::schema::ManagedConfig;

// A channel-bed header over bed 0 with object group 0 linked.
struct Header {
  // h points into linked and streams, so those vectors must live as long as h is read, and a
  // copied Header would still point into the one it came from.
  std::vector<uint32_t> linked{0};
  std::vector<vimo::Optional<uint64_t>> streams[2];
  vimo_zu_schema_pdu_sasc_Header_t h{};

  explicit Header(uint64_t position) {
    // First and last are equal because the serializer refuses a range of more than one stream.
    h.audio_stream_idx_range = {static_cast<uint32_t>(position), static_cast<uint32_t>(position)};
    h.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
    h.element.channel_bed.linked_object_group_idxs = {linked.size(), linked.data()};
    h.downsample_factor = 2;
    h.process_scg = 1;
  }
  // Levels are added from 0 upwards, as the count becomes l + 1, and l is at most 1. The factor
  // doubles with the level: 2 for level 0, 4 for level 1. The list is moved into streams[l] first
  // so that the pointer stored in h stays valid after the call.
  void level(uint32_t l, std::vector<vimo::Optional<uint64_t>> list) {
    streams[l] = std::move(list);
    h.upsample_info.count = l + 1;
    h.upsample_info.data[l] = {2u << l, {streams[l].size(), streams[l].data()}};
  }
};

struct SerializeFixture {
  ManagedConfig config = testing::bed_and_objects(3, 1);  // streams 0-2 the bed, 3 the object
  PortSet ports{ports_of(96)};
  Serialize task;
  SpecAlternative<96> spec;

  SerializeFixture() { EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config)); }
  // The bits, or the failure code.
  vimo_ReturnCode_t write(const vimo_zu_schema_pdu_sasc_Header_t& h) {
    spec.header.assign(h);
    // A configure failure gets a code of its own, so a test that expects VIMO_RC_ERROR can only be
    // satisfied by append_jobs.
    if (task.configure(spec, ports) != VIMO_RC_OK) return VIMO_RC_NOT_IMPLEMENTED;
    std::vector<async::Job> jobs;
    const auto rc = task.append_jobs(jobs, ports);
    EXPECT_TRUE(jobs.empty());
    return rc;
  }
};

// The fields every test header shares: type 6, a channel bed (kind 1), bed
// index (no bits: one bed), variant 0, no LFE skip, one linked group (count
// in one bit; its index takes none).
Bits common() { return std::move(Bits{}.put(6, 3).put(1, 2).put(0, 2).put(0, 1).put(1, 1)); }

TEST(SascSerialize, HeaderBitsAndLevels) {
  // Four present streams with consecutive indexes: all(4) gives 4, 5, 6 and 7.
  const auto all = [](uint64_t first) {
    std::vector<vimo::Optional<uint64_t>> v;
    for (uint64_t s = first; s < first + 4; ++s) v.push_back({1, s});
    return v;
  };
  {
    // No upsampling: factor 2 as bits 1,0; process_scg; level count 0.
    SerializeFixture f;
    Header h(10);
    ASSERT_EQ(f.write(h.h), VIMO_RC_OK);
    EXPECT_EQ(bits_of(f.task.bits()), common().put(1, 2).put(1, 1).put(0, 1).v);
  }
  {
    // Factor 1 is the single bit 0; two complete levels take one bit each.
    SerializeFixture f;
    // The levels' streams must end right before the PDU's own index: 0-3 and 4-7 lead up to 8.
    Header h(8);
    h.h.downsample_factor = 1;
    h.level(0, all(0));
    h.level(1, all(4));
    ASSERT_EQ(f.write(h.h), VIMO_RC_OK);
    // put() takes the lowest bit first, so a level count of 2 is the bits 1,1, a count of 1 is 1,0
    // and a count of 0 the single bit 0.
    EXPECT_EQ(bits_of(f.task.bits()), common().put(0, 1).put(1, 1).put(3, 2).put(1, 1).put(1, 1).v);
  }
  {
    // A level with an absent stream writes 0 and then one bit per stream.
    SerializeFixture f;
    // The absent entry uses up no stream index, so the four entries hold only streams 0, 1 and 2,
    // and the PDU's own index is 3.
    Header h(3);
    auto list = all(0);
    list[1] = {0, 0};
    list[2] = {1, 1};
    list[3] = {1, 2};
    h.level(0, list);
    ASSERT_EQ(f.write(h.h), VIMO_RC_OK);
    // Bit i of the mask stands for entry i: present, absent, present, present is 1 + 4 + 8 =
    // 0b1101.
    EXPECT_EQ(bits_of(f.task.bits()), common().put(1, 2).put(1, 1).put(1, 2).put(0, 1).put(0b1101, 4).v);
  }
}

TEST(SascSerialize, RefusedHeaders) {
  const auto all = [](uint64_t first) {
    std::vector<vimo::Optional<uint64_t>> v;
    for (uint64_t s = first; s < first + 4; ++s) v.push_back({1, s});
    return v;
  };
  const struct {
    const char* name;
    void (*edit)(Header&, const std::vector<vimo::Optional<uint64_t>>&);
  } cases[] = {
      {"factor 3", [](Header& h, const auto&) { h.h.downsample_factor = 3; }},
      {"a range of two streams", [](Header& h, const auto&) { h.h.audio_stream_idx_range.last += 1; }},
      {"process_scg on an object group",
       [](Header& h, const auto&) {
         h.h.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
         h.h.element.object_group.schema_idx = 0;
       }},
      {"streams that do not end before the PDU's own", [](Header& h, const auto& list) { h.level(0, list); }},
      {"a level of the wrong factor",
       [](Header& h, const auto&) {
         h.level(0, {});
         h.h.upsample_info.data[0].factor = 4;
       }},
      {"a level with too few entries", [](Header& h, const auto&) { h.level(0, {}); }},
  };
  for (const auto& c : cases) {
    SerializeFixture f;
    Header h(9);
    c.edit(h, all(0));  // streams 0-3 end at 4, not 9
    EXPECT_EQ(f.write(h.h), VIMO_RC_ERROR) << c.name;
    // The serializer clears its output on failure, so no partly written PDU is left for a reader.
    EXPECT_EQ(f.task.bits().total_bits(), 0u) << c.name;
  }
  {
    // Without process_scg an object group writes nothing for it.
    SerializeFixture f;
    Header h(9);
    h.h.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
    h.h.element.object_group.schema_idx = 0;
    h.h.process_scg = 0;
    ASSERT_EQ(f.write(h.h), VIMO_RC_OK);
    // Eight bits in all: the type, kind 0, factor 2 and a level count of 0. There is no
    // process_scg bit between the last two, where a channel bed has one.
    EXPECT_EQ(bits_of(f.task.bits()), Bits{}.put(6, 3).put(0, 2).put(1, 2).put(0, 1).v);
  }
}

struct PlanFixture {
  ManagedConfig config = testing::bed_and_objects(6, 1);  // 5.1 and one object
  PortSet ports{ports_of(91)};
  Plan task;
  SpecAlternative<91> spec;
  std::vector<std::string> errors;
  std::shared_ptr<msg::Receiver::Connection> connection =
      msg::make_connection([this](vimo_v3denc_v1_parameter_Message_t m) {
        // Only error messages that carry text are kept, so the size of errors counts the refusals
        // reported so far.
        if (m.type == vimo_v3denc_v1_parameter_MessageType_Error && m.cstring.has_value())
          errors.emplace_back(m.cstring.value);
      });

  PlanFixture() {
    Header h(0);
    h.h.element.channel_bed.skip_lfe = 1;
    // The local Header ends with this constructor while spec.header is read by later runs, so this
    // relies on assign taking a copy of the lists too.
    spec.header.assign(h.h);
    spec.receiver = connection;
  }
  // Does not call configure, so successive runs on one fixture keep the task's memory of the last
  // planned configuration.
  vimo_ReturnCode_t run() {
    std::vector<async::Job> jobs;
    if (const auto rc = task.append_jobs(jobs, ports); rc != VIMO_RC_OK) return rc;
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_STREQ(jobs[0].name, "task.zu.sasc.Plan");
    return testing::run(jobs) ? VIMO_RC_OK : VIMO_RC_ERROR;
  }
};

TEST(SascPlanTask, PublishesThePlannersSteps) {
  PlanFixture f;
  EXPECT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_ERROR);  // no configuration bound
  ASSERT_TRUE(f.ports.find(DataType::ZuConfig)->bind(&f.config));
  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  ASSERT_EQ(f.run(), VIMO_RC_OK);

  ::vimo::zu::sasc::scg::Planner planner;
  // These are the arguments the task itself passes, so both planners must arrive at the same
  // steps.
  ASSERT_EQ(planner.initialize(f.spec.header.get(), f.config.config, memory::Manager::heap(), true, true), VIMO_RC_OK);
  ASSERT_EQ(f.task.plan().size(), planner.steps().size());
  for (uint64_t i = 0; i < planner.steps().size(); ++i) {
    EXPECT_EQ(f.task.plan().data()[i].source_id, planner.steps()[i].source_id);
    EXPECT_EQ(f.task.plan().data()[i].gain, planner.steps()[i].gain);
  }
  bool rendered = false;
  // The six bed channels take streams 0-5, which makes 6 the object's.
  for (uint64_t i = 0; i < f.task.plan().size(); ++i) rendered = rendered || f.task.plan().data()[i].source_id == 6;
  EXPECT_TRUE(rendered);  // the object goes into layer 2
  EXPECT_TRUE(f.errors.empty());
}

TEST(SascPlanTask, AMutedBedReferenceFailsWithAMessage) {
  PlanFixture f;
  // Sets the mute flag on the program's reference to the bed, not on the bed's channels.
  f.config.config.data.programs.data[0].beds.data[0].gain = {1, 0};
  ASSERT_TRUE(f.ports.find(DataType::ZuConfig)->bind(&f.config));
  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  EXPECT_EQ(f.run(), VIMO_RC_ERROR);
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_NE(f.errors[0].find("bed 0"), std::string::npos) << f.errors[0];
}

// The steps of a fresh planner over the fixture's header and configuration;
// none when it refuses them.
std::optional<std::vector<vimo_zu_sasc_scg_Layer_t>> fresh_steps(const PlanFixture& f) {
  ::vimo::zu::sasc::scg::Planner planner;
  if (planner.initialize(f.spec.header.get(), f.config.config, memory::Manager::heap(), true, true) != VIMO_RC_OK)
    return std::nullopt;
  // Copied out because the steps belong to the local planner.
  return std::vector<vimo_zu_sasc_scg_Layer_t>(planner.steps().begin(), planner.steps().end());
}

// Returns a copy, so a plan kept for later comparison does not change when the task publishes the
// next one.
std::vector<vimo_zu_sasc_scg_Layer_t> published(const Plan& task) {
  return {task.plan().data(), task.plan().data() + task.plan().size()};
}

bool same_steps(const std::vector<vimo_zu_sasc_scg_Layer_t>& a, const std::vector<vimo_zu_sasc_scg_Layer_t>& b) {
  // The form of std::equal that takes both ends also compares lengths, so a plan that is a mere
  // prefix of the other does not match. Order counts as well.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.source_id == y.source_id && x.destination_id == y.destination_id && x.gain == y.gain && x.layer == y.layer;
  });
}

TEST(SascPlanTask, ABlockThatChangesAnInputIsPlannedAgain) {
  // Blocks in turn: the configuration as built, then with one input the
  // planning reads changed, then as built again. After every block the task
  // publishes what a fresh planner makes of that block (or fails as it
  // does), and a change that moves the plan moves it.
  const struct {
    const char* name;
    void (*edit)(ManagedConfig&);
    bool moves_the_plan;  // false: the planner refuses the edited block
  } cases[] = {
      {"a bed channel's gain",
       [](ManagedConfig& c) { c.config.data.beds.data[0].config.channels.channels.data[1].gain.value_in_cB = -30; },
       true},
      {"a bed channel muted",
       [](ManagedConfig& c) { c.config.data.beds.data[0].config.channels.channels.data[0].gain.is_mute = 1; }, false},
      {"a bed channel's stream",
       [](ManagedConfig& c) { c.config.data.beds.data[0].config.channels.channels.data[4].audio_stream_idx = 9; },
       true},
      {"a bed channel's downmix gain",
       [](ManagedConfig& c) {
         auto& channel = c.config.data.beds.data[0].config.channels.channels.data[2];
         // Marks the downmix as present first, then fills in its primary gain: present, not muted,
         // -45 cB, which is -4.5 dB.
         channel.downmix = {1, {}};
         channel.downmix.value.primary_gain = {1, {0, -45}};
       },
       true},
      {"the object's position",
       [](ManagedConfig& c) { c.config.data.object_groups.data[0].objects.data[0].positions.data[0].value.x = 0.25F; },
       true},
      {"the object's spread",
       [](ManagedConfig& c) { c.config.data.object_groups.data[0].objects.data[0].spreads.data[0].value.x = 0.5F; },
       true},
      {"the object's stream",
       [](ManagedConfig& c) { c.config.data.object_groups.data[0].objects.data[0].audio_stream_idx = 8; }, true},
      {"the bed's reference gain",
       [](ManagedConfig& c) { c.config.data.programs.data[0].beds.data[0].gain.value_in_cB = -60; }, true},
      {"the bed's reference muted",
       [](ManagedConfig& c) { c.config.data.programs.data[0].beds.data[0].gain.is_mute = 1; }, false},
      {"the object group's reference gain",
       [](ManagedConfig& c) { c.config.data.programs.data[0].object_groups.data[0].gain.value_in_cB = -60; }, true},
      {"the object group's reference muted",
       [](ManagedConfig& c) { c.config.data.programs.data[0].object_groups.data[0].gain.is_mute = 1; }, true},
      {"no object in the group", [](ManagedConfig& c) { c.config.data.object_groups.data[0].objects.count = 0; }, true},
  };
  for (const auto& c : cases) {
    PlanFixture f;
    ASSERT_TRUE(f.ports.find(DataType::ZuConfig)->bind(&f.config));
    ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
    const ManagedConfig built = f.config;
    ASSERT_EQ(f.run(), VIMO_RC_OK) << c.name;
    const auto first = published(f.task);
    ASSERT_FALSE(first.empty());

    // Edited in place because the port is bound to the address of f.config.
    c.edit(f.config);
    const auto edited = fresh_steps(f);
    // Checks the table against the planner itself before the task is judged by it.
    ASSERT_EQ(edited.has_value(), c.moves_the_plan) << c.name;
    if (edited) {
      EXPECT_EQ(f.run(), VIMO_RC_OK) << c.name;
      EXPECT_TRUE(same_steps(published(f.task), *edited)) << c.name;
      // Without this, an edit that changes no step would let a task that kept its old plan pass
      // the comparison above.
      EXPECT_FALSE(same_steps(*edited, first)) << c.name << ": the edit does not move the plan";
      EXPECT_TRUE(f.errors.empty()) << c.name;
    } else {
      EXPECT_EQ(f.run(), VIMO_RC_ERROR) << c.name;
      EXPECT_EQ(f.errors.size(), 1u) << c.name;
      // A refusal does not update the remembered configuration, so the same block is planned and
      // reported a second time instead of being taken for one already done.
      EXPECT_EQ(f.run(), VIMO_RC_ERROR) << c.name << ": a refused block is refused again";
      EXPECT_EQ(f.errors.size(), 2u) << c.name;
    }

    // The way back differs by case. After an accepted edit the task remembers the edited
    // configuration and has to plan again. After a refused one it still remembers the first
    // configuration, whose plan was never replaced, so it succeeds without planning.
    f.config = built;
    EXPECT_EQ(f.run(), VIMO_RC_OK) << c.name;
    EXPECT_TRUE(same_steps(published(f.task), first)) << c.name;
  }
}

TEST(SascPlanTask, ANewHeaderIsPlannedAgainOverTheSameConfiguration) {
  PlanFixture f;
  ASSERT_TRUE(f.ports.find(DataType::ZuConfig)->bind(&f.config));
  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  const auto with_lfe_skipped = published(f.task);

  Header h(0);  // the LFE kept: another layer 3
  f.spec.header.assign(h.h);
  // The bound configuration is unchanged, so comparing configurations would keep the old plan; it
  // is configure dropping the remembered one that forces new planning.
  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  const auto fresh = fresh_steps(f);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(same_steps(published(f.task), *fresh));
  // Shows that the two headers really lead to different plans, so a stale one could not have
  // passed.
  EXPECT_FALSE(same_steps(*fresh, with_lfe_skipped));
}

}  // namespace v3denc_task_sasc_sasc_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::sasc
