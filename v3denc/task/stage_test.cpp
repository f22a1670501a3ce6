#include "v3denc/task/stage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "v3denc/task/behaviours.h"
#include "v3denc/task/task.h"
#include "v3denc/task/vpm/blocker_task.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_stage_test {

constexpr size_t kTimeRange = 106;
constexpr size_t kZuBlock = 31;
constexpr size_t kUnitBlockMetadataOutput = 7;  // still pending
constexpr size_t kBitstreamOutput = 4;
constexpr size_t kConvertIntFloat = 13;
constexpr size_t kLosslessCollate = 41;
constexpr size_t kTransparentCollate = 42;
constexpr size_t kBlocker = 112;
constexpr size_t kUvbr = 44;

Spec spec_of(size_t index) { return Spec::of_index(index); }

Plan::Entry& add(Plan& plan, size_t index) {
  auto& e = plan.add(plan.size(), ports_of(index).output);
  e.spec = spec_of(index);
  return e;
}

// A one-stage set of tasks, one per listed alternative, ids in list order.
struct Tasks {
  Plan plan;
  Stage stage;
  explicit Tasks(std::initializer_list<size_t> indices) {
    for (size_t i : indices) add(plan, i);
    EXPECT_EQ(stage.create_tasks(plan, nullptr), VIMO_RC_OK);
  }
  Interface& operator[](size_t id) { return *stage.task_at(id); }
};

TEST(Task, EveryTypeHasExactlyOneOutputAndItsName) {
  for (size_t i = 0; i < kTaskTypeCount; ++i) {
    Tasks t{i};
    Interface& task = t[0];
    EXPECT_EQ(task.name(), type_name_of(i));
    EXPECT_EQ(task.id(), 0u);
    EXPECT_EQ(task.pending_jobs, 0u);
    int outputs = 0;
    for (uint32_t d = 0; d <= 15; ++d) {
      void* out = reinterpret_cast<void*>(1);
      const bool has = task.get_output(static_cast<DataType>(d), out);
      EXPECT_EQ(has, out != nullptr) << i << " type " << d;
      if (has) {
        ++outputs;
        EXPECT_EQ(static_cast<DataType>(d), ports_of(i).output) << i;
      }
    }
    EXPECT_EQ(outputs, 1) << "alternative " << i;
  }
}

// A stage entry's task is taken as its class only when it is of that class:
// an entry of another type, or none, gives null.
TEST(Task, ATypedTaskIsFoundAsItsOwnClassOnly) {
  using Range = BehaviourOf<kTimeRange>::type;
  using Block = BehaviourOf<kZuBlock>::type;
  Tasks t{kTimeRange, kZuBlock};
  EXPECT_EQ(static_cast<Interface*>(typed_task<Range>(&t[0])), &t[0]);
  EXPECT_EQ(static_cast<Interface*>(typed_task<Block>(&t[1])), &t[1]);
  EXPECT_EQ(typed_task<Range>(&t[1]), nullptr);
  EXPECT_EQ(typed_task<Block>(&t[0]), nullptr);
  EXPECT_EQ(typed_task<Range>(nullptr), nullptr);
  EXPECT_EQ(typed_task<Range>(t.stage.task_at(2)), nullptr);  // no such entry
}

TEST(Task, PendingTypesRefuseToRun) {
  std::vector<size_t> runnable;
  for (size_t i = 0; i < kTaskTypeCount; ++i) {
    Tasks t{i};
    std::vector<async::Job> jobs;
    const auto configured = t[0].configure(t.plan.entries().front());
    const auto appended = t[0].append_jobs(jobs, Mode::Normal);
    if (configured == VIMO_RC_NOT_IMPLEMENTED) {
      EXPECT_EQ(appended, VIMO_RC_NOT_IMPLEMENTED) << i;
    } else {
      runnable.push_back(i);
    }
    EXPECT_TRUE(jobs.empty());
  }
  // The VimoCodec tasks, the compressor, the six Convert pairs, ExtractStreams, MergeStreams, Scale and
  // Shift of float, int64_t and int, ExtractGPS, the parametric object coding tasks, the pre-processing downmix,
  // DetectSubblocks<float>, DetectSubblocks<int>, gains::Apply<float>, gains::Apply<int>, ComputeCoefficients<float>,
  // ComputeCoefficients<int>, pcc::PCC<0>, pcc::PCC<1>, sasc::Downmix<float>, sasc::Downmix<int>, Mix, the headphone
  // render, Downsample and its block outputs, the factor-2 and factor-4 Upsample types, audio::Decimate, the float,
  // integer, LFE and update input tasks, lfe::Decimate, bit_depth::Reduce, audio::RMS, the metadata blocker and the
  // perceptual coder's tasks; the waveform coder's tasks refuse an unbound configuration with 1 instead.
  EXPECT_THAT(runnable,
              ::testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                     23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
                                     kUvbr, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
                                     64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84,
                                     85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103,
                                     104, 105, kTimeRange, 107, 108, 109, 110, 111, kBlocker));
}

TEST(Connect, UnknownDataTypesAreReported) {
  Tasks t{kZuBlock, kTimeRange};
  for (const auto& [value, text] :
       std::vector<std::pair<uint32_t, std::string>>{{4, "Type-4"}, {0, "None"}, {15, "Type-15"}}) {
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(t[0].connect(t[1], static_cast<DataType>(value)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: don't know how to connect data type " + text + "\n");
  }
  // Refusals for a type the task or the producer lacks say nothing.
  Tasks c{kConvertIntFloat, kZuBlock, kTimeRange};
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(c[0].connect(c[2], DataType::ZuConfig));  // Convert has no ZuConfig port
  EXPECT_FALSE(c[1].connect(c[2], DataType::ZuConfig));  // the producer has no ZuConfig output
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Connect, FixedCapacitiesAndLists) {
  Tasks t{kZuBlock, kTimeRange, kTimeRange, kTimeRange, kBitstreamOutput};
  EXPECT_TRUE(t[0].connect(t[1], DataType::TimeRange));
  EXPECT_TRUE(t[0].connect(t[2], DataType::TimeRange));
  EXPECT_FALSE(t[0].connect(t[3], DataType::TimeRange));  // capacity 2
  const auto bound = t[0].ports().items(DataType::TimeRange);
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[0], output_of<void>(t[1], DataType::TimeRange));
  EXPECT_EQ(bound[1], output_of<void>(t[2], DataType::TimeRange));

  // The bitstream input of a block is a list: it grows 2, 4, 8.
  const InputPort* list = t[0].ports().find(DataType::ZuBitstream);
  ASSERT_NE(list, nullptr);
  std::vector<uint64_t> capacities;
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(t[0].connect(t[4], DataType::ZuBitstream));
    if (i == 2 || i == 4 || i == 8) capacities.push_back(list->capacity());
  }
  EXPECT_THAT(capacities, ::testing::ElementsAre(2, 4, 8));
  EXPECT_EQ(list->size(), 8u);

  // A list that cannot grow refuses the binding.
  InputPort orphan(PortSpec{DataType::ZuBitstream, kListCapacity});
  orphan.set_manager(memory::Manager());
  EXPECT_FALSE(orphan.bind(&t));
  EXPECT_EQ(orphan.size(), 0u);
}

TEST(Connect, AnyCapacitiesOfCollators) {
  for (const auto& [index, capacity] :
       std::vector<std::pair<size_t, int>>{{kTransparentCollate, 5}, {kLosslessCollate, 4}}) {
    Tasks t{index, kBlocker};
    for (int i = 0; i < capacity; ++i) EXPECT_TRUE(t[0].connect(t[1], DataType::Any)) << index;
    EXPECT_FALSE(t[0].connect(t[1], DataType::Any)) << index;
  }
}

TEST(Connect, AnyValuesArePickedByClass) {
  struct Wanted {};
  struct Other {};
  Wanted w1, w2;
  Other o;
  // What producers publish on their Any outputs, in connection order.
  std::array<AnyValue, 4> values{AnyValue::of(o), AnyValue{nullptr, &typeid(Wanted)}, AnyValue::of(w1),
                                 AnyValue::of(w2)};
  PortSet ports(ports_of(kTransparentCollate));
  Wanted* picked = nullptr;
  EXPECT_EQ(pick_any(ports, picked), Pick::Missing);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ports.find(DataType::Any)->bind(&values[static_cast<size_t>(i)]));
  EXPECT_EQ(pick_any(ports, picked), Pick::Found);  // the null value is skipped
  EXPECT_EQ(picked, &w1);
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&values[3]));
  EXPECT_EQ(pick_any(ports, picked), Pick::Ambiguous);
}

TEST(Stage, RingConnectionsFollowOffsets) {
  Plan plan;
  auto& range = add(plan, kTimeRange);
  add(plan, kZuBlock).add_input(range, {-1, 0});
  auto& later = add(plan, kZuBlock);
  later.add_input(range, {1});
  std::array<Stage, 3> stages;
  const Stage* previous = nullptr;
  for (auto& s : stages) {
    ASSERT_EQ(s.create_tasks(plan, previous), VIMO_RC_OK);
    previous = &s;
  }
  ASSERT_EQ(connect_stages(plan, stages), VIMO_RC_OK);
  auto range_in = [&](size_t k) { return output_of<void>(*stages[k].task_at(0), DataType::TimeRange); };
  for (size_t k = 0; k < 3; ++k) {
    const auto window = stages[k].task_at(1)->ports().items(DataType::TimeRange);
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0], range_in((k + 2) % 3)) << k;  // the previous block first
    EXPECT_EQ(window[1], range_in(k)) << k;
    EXPECT_EQ(stages[k].task_at(2)->ports().items(DataType::TimeRange)[0], range_in((k + 1) % 3)) << k;
  }

  // An offset that reaches before the ring fails.
  Plan deep;
  auto& r = add(deep, kTimeRange);
  add(deep, kZuBlock).add_input(r, {-4});
  for (auto& s : stages) ASSERT_EQ(s.create_tasks(deep, nullptr), VIMO_RC_OK);
  EXPECT_EQ(connect_stages(deep, stages), VIMO_RC_ERROR);

  // So does a producer id without a task.
  Plan dangling;
  add(dangling, kZuBlock).inputs.push_back({7, DataType::TimeRange, std::nullopt, Plan::StageOffsets{0}});
  for (auto& s : stages) ASSERT_EQ(s.create_tasks(dangling, nullptr), VIMO_RC_OK);
  EXPECT_EQ(connect_stages(dangling, stages), VIMO_RC_ERROR);
}

TEST(Stage, StatefulTasksShareOneStatePerEntry) {
  Plan plan;
  add(plan, kBlocker);
  add(plan, kTimeRange);
  add(plan, kBlocker);
  std::array<Stage, 3> stages;
  const Stage* previous = nullptr;
  for (auto& s : stages) {
    ASSERT_EQ(s.create_tasks(plan, previous), VIMO_RC_OK);
    previous = &s;
  }
  auto state = [&](size_t k, uint64_t id) { return static_cast<Task<vpm::Blocker>&>(*stages[k].task_at(id)).state; };
  ASSERT_NE(state(0, 0), nullptr);
  EXPECT_EQ(state(1, 0), state(0, 0));
  EXPECT_EQ(state(2, 0), state(0, 0));
  EXPECT_NE(state(0, 2), state(0, 0));
  EXPECT_EQ(state(0, 0).use_count(), 4);  // three stages and this copy

  // Re-creating destroys the old tasks first: a one-stage ring owns fresh states.
  const std::weak_ptr<void> old = state(0, 0);
  for (auto& s : stages) ASSERT_EQ(s.create_tasks(plan, nullptr), VIMO_RC_OK);
  EXPECT_TRUE(old.expired());
  EXPECT_NE(state(1, 0), state(0, 0));

  // A previous stage built from another plan does not match: nothing is created.
  Plan other;
  add(other, kTimeRange);
  add(other, kBlocker);
  Stage mismatched;
  EXPECT_EQ(mismatched.create_tasks(other, &stages[0]), VIMO_RC_ERROR);
}

TEST(Stage, EmptyPlanAndClaims) {
  Plan plan;
  Stage stage;
  EXPECT_EQ(stage.create_tasks(plan, nullptr), VIMO_RC_OK);
  EXPECT_TRUE(stage.tasks.empty());
  EXPECT_EQ(stage.task_at(0), nullptr);

  EXPECT_EQ(stage.end(), VIMO_RC_ERROR);
  EXPECT_EQ(stage.begin({0, 256, 48000}), VIMO_RC_OK);
  EXPECT_EQ(stage.begin({256, 512, 48000}), VIMO_RC_ERROR);
  EXPECT_EQ(stage.range, (time::Range{0, 256, 48000}));
  EXPECT_EQ(stage.end(), VIMO_RC_OK);
  EXPECT_FALSE(stage.active);
}

TEST(Stage, ConfigureChecksCountAndAlternative) {
  Plan plan;
  add(plan, kTimeRange);
  add(plan, kUvbr);
  Stage stage;
  ASSERT_EQ(stage.create_tasks(plan, nullptr), VIMO_RC_OK);
  EXPECT_EQ(stage.configure_tasks(plan), VIMO_RC_OK);

  plan.entries().back().spec = spec_of(kTimeRange);  // another type's spec
  EXPECT_THROW((void)stage.task_at(1)->configure(plan.entries().back()), std::bad_variant_access);
  EXPECT_EQ(stage.configure_tasks(plan), VIMO_RC_ERROR);

  add(plan, kTimeRange);
  EXPECT_EQ(stage.configure_tasks(plan), VIMO_RC_ERROR);  // one task short

  // A task that refuses its configuration (here: no input bound) fails the
  // stage with its own code.
  Plan unbound;
  add(unbound, kUnitBlockMetadataOutput);
  ASSERT_EQ(stage.create_tasks(unbound, nullptr), VIMO_RC_OK);
  EXPECT_EQ(stage.configure_tasks(unbound), VIMO_RC_ERROR);
}

TEST(Stage, RangesArePublishedAtEachTasksRate) {
  Plan plan;
  plan.add(DataType::TimeRange, spec::time::range::Task{48000});
  plan.add(DataType::TimeRange, spec::time::range::Task{24000});
  std::array<Stage, 2> stages;
  ASSERT_EQ(initialize_stages(plan, stages, 256), VIMO_RC_OK);
  ASSERT_EQ(stages[1].begin({-3, 5, 48000}), VIMO_RC_OK);
  ASSERT_EQ(stages[1].publish_range(stages[1].range), VIMO_RC_OK);
  EXPECT_EQ(*output_of<time::Range>(*stages[1].task_at(0), DataType::TimeRange), (time::Range{-3, 5, 48000}));
  EXPECT_EQ(*output_of<time::Range>(*stages[1].task_at(1), DataType::TimeRange), (time::Range{-1, 3, 24000}));
  EXPECT_EQ(stages[1].publish_range({0, 10, 44100}), VIMO_RC_ERROR);

  std::vector<async::Job> jobs;
  EXPECT_EQ(stages[1].append_jobs(jobs, Mode::Fast), VIMO_RC_OK);
  EXPECT_TRUE(jobs.empty());
}

}  // namespace v3denc_task_stage_test
}  // namespace vimo::v3denc::v1::task
