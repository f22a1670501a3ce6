/*
 * Pins the Graphviz text of an empty, a small and a partly unconnected plan byte for byte, so a
 * change in spacing, line order or colour fails here.
 */
#include <gtest/gtest.h>

#include "v3denc/task/plan.h"
#include "v3denc/task/testing/test_plans.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_plan_graph_test {

TEST(PlanGraph, EmptyPlan) {
  EXPECT_EQ(Plan().to_graphviz("encode.VimoZu"),
            "digraph task_Plan {\n  labelloc=\"t\";\n  label=\"encode.VimoZu\";\n}");
}

TEST(PlanGraph, SmallPlanByteForByte) {
  // node4 has inputs and no consumer, yet it is red and not green because the hook is tested
  // first. Its two inputs from node0 give two equal edge lines: edges are written per input and
  // duplicates are kept.
  EXPECT_EQ(test::small_plan().to_graphviz("prep.TimeDomain"),
            "digraph task_Plan {\n"
            "  labelloc=\"t\";\n"
            "  label=\"prep.TimeDomain\";\n"
            "  node0 [label=\"time.range.Task\nTimeRange\",color=blue];\n"
            "  node1 [label=\"input.AudioInt\nAudioBlockInt32\",color=black];\n"
            "  node2 [label=\"audio.Convert_int32_t_float\nAudioBlockFloat\",color=black];\n"
            "  node3 [label=\"hp.Render\nAudioBlockFloat\",color=orange];\n"
            "  node4 [label=\"zu.bit_rate.UVBR\nAny\",color=red];\n"
            "  node5 [label=\"task.zu.Block\nDataBlob\",color=green];\n"
            "  node0 -> node1\n"
            "  node1 -> node2\n"
            "  node2 -> node3\n"
            "  node0 -> node4\n"
            "  node0 -> node4\n"
            "  node0 -> node5\n"
            "}");
}

TEST(PlanGraph, UnnamedTypesAndUnconnectedEntries) {
  Plan plan;
  plan.add(static_cast<DataType>(13), spec::input::VpmUpdates{});
  // Producer 9 is not in the plan. Its edge is written all the same, without a node line, and
  // node0 stays black since nothing consumes it and it has no inputs.
  plan.add(DataType::Any, spec::vpm::Blocker{}).inputs.push_back({9, DataType::Any, std::nullopt, std::nullopt});
  EXPECT_EQ(plan.to_graphviz(""),
            "digraph task_Plan {\n  labelloc=\"t\";\n  label=\"\";\n"
            "  node0 [label=\"input.VpmUpdates\nType-13\",color=black];\n"
            "  node1 [label=\"vpm.Blocker\nAny\",color=orange];\n"
            "  node9 -> node1\n}");
}

}  // namespace v3denc_task_plan_graph_test
}  // namespace vimo::v3denc::v1::task
