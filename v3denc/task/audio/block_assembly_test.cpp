/*
 * Checks the assembly of a block from pieces, using inputs whose samples equal their own positions
 * and outputs prefilled with a marker value. The tests cover a join between two inputs, an output
 * reaching before position 0 in both modes, and the refusals together with the reason recorded for
 * them.
 */
#include "v3denc/task/audio/block_assembly.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::audio {
namespace v3denc_task_audio_block_assembly_test {

// Since a sample's value is its position, a piece copied from the wrong offset gives a wrong
// number and not just a plausible one. The index is t - start because the sample buffer begins at
// the range start.
Block<float> ramp_block(int64_t start, int64_t stop) {
  Block<float> b;
  EXPECT_TRUE(b.set_range({start, stop, 48000}));
  EXPECT_TRUE(b.set_streams({0}));
  for (int64_t t = start; t < stop; ++t) b.table[0].samples[t - start] = static_cast<float>(t);
  return b;
}

// The tests that read samples back fill with -1, which no ramp used here contains, so a sample
// that was never written stands out.
Block<float> output_block(int64_t start, int64_t stop, float fill) {
  Block<float> b;
  EXPECT_TRUE(b.set_range({start, stop, 48000}));
  EXPECT_TRUE(b.set_streams({0}));
  std::fill(b.table[0].samples.begin(), b.table[0].samples.end(), fill);
  return b;
}

// The output straddles the join at 1024, so it needs 512 samples from the end of a and 512 from
// the beginning of b.
TEST(BlockAssembly, PiecesFromConsecutiveInputs) {
  const Block<float> a = ramp_block(0, 1024);
  const Block<float> b = ramp_block(1024, 2048);
  Block<float> out = output_block(512, 1536, -1.0F);
  ASSERT_EQ(assemble(out, {&a, &b}, 0), VIMO_RC_OK);
  for (int64_t t = 512; t < 1536; ++t) ASSERT_EQ(out.table[0].samples[t - 512], static_cast<float>(t)) << t;
}

// With mode 1 the walk starts at 0 instead of -100: the first 100 samples turn from -1 to zero and
// the other 924 come from the input.
TEST(BlockAssembly, BeforeTheFirstInput) {
  const Block<float> a = ramp_block(0, 1024);
  Block<float> out = output_block(-100, 924, -1.0F);
  ASSERT_EQ(assemble(out, {&a}, 1), VIMO_RC_OK);
  for (int64_t t = -100; t < 0; ++t) ASSERT_EQ(out.table[0].samples[t + 100], 0.0F) << t;
  for (int64_t t = 0; t < 924; ++t) ASSERT_EQ(out.table[0].samples[t + 100], static_cast<float>(t)) << t;

  Block<float> strict = output_block(-100, 924, -1.0F);
  EXPECT_EQ(assemble(strict, {&a}, 0), VIMO_RC_ERROR);  // nothing holds -100

  // The earliest start is 10, so zeroing up to it would blank positions 0 to 9 as if they lay
  // before the stream; mode 1 refuses this.
  const Block<float> late = ramp_block(10, 1024);
  Block<float> gap = output_block(-100, 924, -1.0F);
  EXPECT_EQ(assemble(gap, {&late}, 1), VIMO_RC_ERROR);  // inputs start after 0
}

// Each refusal answers an error, and a build with checks on records which
// one it was, so that a refusal answered by the wrong guard is seen.
TEST(BlockAssembly, Refusals) {
  // The two ranges are half-open, [0, 5) and [6, 10), which leaves exactly sample 5 uncovered.
  const Block<float> a = ramp_block(0, 5);
  const Block<float> c = ramp_block(6, 10);
  const Block<float> late = ramp_block(10, 1024);
  struct Case {
    const char* name;
    std::vector<const Block<float>*> inputs;
    int64_t start;
    int mode;
    const char* reason;
  };
  // Outputs are ten samples long. In the rows with a and c, a fills [0, 5) and the search for
  // sample 5 then fails, either at the end of the list or at the null entry.
  const Case cases[] = {
      {"no inputs", {}, 0, 0, "no input block to assemble from"},
      {"unbound first input", {nullptr}, 0, 0, "no input block to assemble from"},
      {"sample 5 in no input", {&a, &c}, 0, 0, "no input covers a part of the block"},
      {"unbound input between", {&a, nullptr, &c}, 0, 0, "no input covers a part of the block"},
      {"inputs start after 0", {&late}, -100, 1, "the inputs start after the block"},
  };
  for (const Case& k : cases) {
    Block<float> out = output_block(k.start, k.start + 10, 0.0F);
    // The failure record outlives a call, so without this a case could pass on the reason left by
    // the one before.
    vimo::debug::clear_last_failure();
    EXPECT_EQ(assemble(out, k.inputs, k.mode), VIMO_RC_ERROR) << k.name;
    const char* reason = vimo::debug::last_failure().reason;
    // Without checks no reason is recorded; the return code above has been tested by then in
    // either build.
    if (!vimo::debug::kChecksOn) continue;
    ASSERT_NE(reason, nullptr) << k.name;
    EXPECT_STREQ(reason, k.reason) << k.name;
  }
}

}  // namespace v3denc_task_audio_block_assembly_test
}  // namespace vimo::v3denc::v1::audio
