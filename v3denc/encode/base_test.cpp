/*
 * Checks the back-end factory, the waiting test back-end, the profiler dump and the sleep helper.
 * The tests that initialize a back-end set its plan themselves first, because the factory does not
 * store the plan it is given.
 */
#include "v3denc/encode/base.h"
#include "v3denc/encode/hp_renderer.h"
#include "v3denc/encode/vc/wrapper.h"
#include "v3denc/encode/zu/wrapper.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/io/naft/writer.h"

namespace vimo::v3denc::v1::encode {
namespace v3denc_encode_base_test {

// Builds a plan of the test kind on a 256-sample grid. The id is 0, so a test that checks the id
// sets another one.
Plan test_plan(test::Settings settings, uint64_t rate = 48000) {
  Plan plan;
  plan.id = 0;
  plan.kind = settings;
  plan.grid = time::BlockGrid(time::BlockGridConfig{256, rate, false, 0});
  return plan;
}

TEST(Factory, MakesTheBackEndOfEveryKind) {
  Plan plan = test_plan({});
  auto backend = create(plan, {});
  ASSERT_NE(backend, nullptr);
  EXPECT_NE(dynamic_cast<test::Timeout*>(backend.get()), nullptr);
  EXPECT_EQ(backend->status, VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(backend->fast_mode, 0);
  // The plan was used only to choose the type, so the back-end has no id to report yet.
  EXPECT_FALSE(backend->encode_id().has_value());
  EXPECT_EQ(backend->zu_config(), nullptr);
  backend->set_fast_mode(1);
  EXPECT_EQ(backend->fast_mode, 1);

  Plan codec;
  codec.kind = Plan::VimoCodec{};
  EXPECT_NE(dynamic_cast<vc::Wrapper*>(create(codec, {}).get()), nullptr);
  Plan whole;
  whole.kind = Plan::ZuWhole{};
  EXPECT_NE(dynamic_cast<zu::Wrapper*>(create(whole, {}).get()), nullptr);
  Plan headphones;
  headphones.kind = Plan::Headphones{};
  EXPECT_NE(dynamic_cast<hp::Renderer*>(create(headphones, {}).get()), nullptr);
}

// Both waits are switched on but the delay is 0 ms, so the delay branches run and return at once.
TEST(TestBackEnd, DeliversEmptyBlobsOfItsOutputRangeWithoutWaiting) {
  auto backend = create(test_plan({true, true, 0, 480}, 24000), {});
  EXPECT_EQ(backend->initialize(std::nullopt), VIMO_RC_ERROR);  // no plan yet
  backend->plan = test_plan({true, true, 0, 480}, 24000);
  backend->plan->id = 3;
  ASSERT_EQ(backend->initialize(std::nullopt), VIMO_RC_OK);
  EXPECT_EQ(backend->encode_id(), 3u);
  EXPECT_EQ(backend->latency(), 0u);
  EXPECT_EQ(backend->lookahead_latency(), backend->latency());

  // Starts from a non-zero range, so the checks below show that the argument is overwritten as
  // well as returned.
  time::Range wanted{5, 9, 1};
  EXPECT_EQ(backend->next_input_range(wanted), (time::Range{0, 0, 0}));
  EXPECT_EQ(wanted, (time::Range{0, 0, 0}));
  uint64_t progress = 0;
  async::JobQueue queue;
  EXPECT_EQ(backend->schedule(queue, progress), VIMO_RC_OK);
  EXPECT_EQ(progress, 0u);

  int fills = 0;
  // The comma expression counts the call before yielding OK, so any use of the filler would show
  // up in fills.
  EXPECT_EQ(backend->take_input([&](data::Pack&) { return ++fills, VIMO_RC_OK; }), VIMO_RC_OK);
  EXPECT_EQ(fills, 0);  // the input is never read
  data::OutputPack out;
  ASSERT_EQ(backend->deliver_output(out), VIMO_RC_OK);
  EXPECT_TRUE(out.has_blob);
  EXPECT_FALSE(out.has_audio);
  EXPECT_EQ(out.blob.range, (time::Range{0, 480, 24000}));
  EXPECT_TRUE(out.blob.raw_bytes.empty());

  std::ostringstream text;
  {
    // The inner scope destroys the writer before the text is compared, so anything it writes while
    // closing is included.
    naft::Writer writer(text, false);
    backend->describe(writer.root);
  }
  EXPECT_EQ(text.str(), "[encode.test.Timeout]\n");
}

// Each plan breaks one condition only. The first has a rate but the wrong kind; the second has the
// right kind but a default grid, so its error must come from the rate check.
TEST(TestBackEnd, RefusesPlansOfAnotherKindOrWithoutRate) {
  test::Timeout backend;
  Plan vc;
  vc.kind = Plan::VimoCodec{};
  vc.grid = time::BlockGrid(time::BlockGridConfig{256, 48000, false, 0});
  backend.plan = vc;
  EXPECT_EQ(backend.initialize(std::nullopt), VIMO_RC_ERROR);
  Plan no_grid;
  no_grid.kind = test::Settings{};
  backend.plan = no_grid;
  EXPECT_EQ(backend.initialize(std::nullopt), VIMO_RC_ERROR);
}

TEST(ProfilerCleanUp, DumpsEveryEntryOnceWhenEnabled) {
  std::vector<std::string> dumped;
  auto make = [&](bool enabled, size_t entries) {
    std::optional<Profiler> p = Profiler{};
    p->enabled = enabled;
    for (size_t i = 0; i < entries; ++i) p->entries.push_back({"e" + std::to_string(i), "d"});
    p->output_dir = "out";
    // Of the captured names the callback uses only dumped, which belongs to the test body, so it
    // stays valid after make returns. Entry 0 with folder "out" is recorded as "e0@out".
    p->dump = [&](const std::string& name, const std::string&, const std::optional<std::string>& dir) {
      dumped.push_back(name + "@" + dir.value_or(""));
    };
    return p;
  };
  auto on = make(true, 2);
  dump_profiler(on);
  EXPECT_FALSE(on.has_value());
  EXPECT_EQ(dumped, (std::vector<std::string>{"e0@out", "e1@out"}));
  auto off = make(false, 2);
  dump_profiler(off);
  auto empty = make(true, 0);
  dump_profiler(empty);
  std::optional<Profiler> none;
  dump_profiler(none);
  // Still the two entries of the first call: the disabled, the empty and the absent profiler added
  // none.
  EXPECT_EQ(dumped.size(), 2u);
}

TEST(Sleeping, ZeroOrNegativeDelaysReturnAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  test::sleep_for_ms(0);
  test::sleep_for_ms(-5);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace v3denc_encode_base_test
}  // namespace vimo::v3denc::v1::encode
