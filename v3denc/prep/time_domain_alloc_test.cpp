// Steady-state blocks of the input preparation allocate nothing: every
// allocation of the test binary passes through the counting operator new
// below, which counts only while a test asks it to.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/std/testing/replaced_new.h"
#include "v3denc/core/testing/allocation_count.h"
#include "v3denc/prep/time_domain.h"

namespace v3denc_prep_time_domain_alloc_test {
// References to the flag and counter the testing library owns, so the hook below and the test work
// on the same two objects.
std::atomic<bool>& g_counting = vimo::v3denc::v1::testing::counting_allocations;
std::atomic<uint64_t>& g_allocations = vimo::v3denc::v1::testing::allocations;
}  // namespace v3denc_prep_time_domain_alloc_test

// Runs inside operator new, so it must neither allocate, which would recurse, nor throw.
void vimo::testing::on_allocation() noexcept {
  if (v3denc_prep_time_domain_alloc_test::g_counting.load(std::memory_order_relaxed))
    v3denc_prep_time_domain_alloc_test::g_allocations.fetch_add(1, std::memory_order_relaxed);
}

namespace vimo::v3denc::v1::prep {
namespace v3denc_prep_time_domain_alloc_test {

TEST(TimeDomainMemory, SteadyStateBlocksAllocateNothing) {
  constexpr uint64_t kStreams = 16;
  encode::Plan full;
  full.grid = time::BlockGrid(time::BlockGridConfig{1024, 48000, false, 0});
  algo::zu::FloatInput entry;
  for (uint64_t s = 0; s < kStreams; ++s) {
    full.requests.channel_pairs.push_back({s, s});
    entry.streams.push_back(s);
  }
  // Copied before the entry is appended, so both plans share the channel pairs and each then gets
  // exactly one entry of its own.
  encode::Plan half = full;
  // 512 samples at 24 kHz last as long as 1024 at 48 kHz, so a history of 1024 input samples
  // covers both encodes.
  half.grid = time::BlockGrid(time::BlockGridConfig{512, 24000, false, 0});
  full.append_entry_with_id(full.entries).content = entry;
  half.append_entry_with_id(half.entries).content = entry;

  TimeDomain domain;
  std::vector<encode::Plan*> encodes{&full, &half};
  TimeDomain::Settings settings;
  settings.sample_rate = 48000;
  settings.history = 1024;
  settings.latency = 4096;
  ASSERT_EQ(domain.initialize(settings, encodes), VIMO_RC_OK);

  audio::BlockPool input;
  data::UpdatePool updates;
  input.reset(0, 48000);
  updates.reset(0, 48000);
  async::JobQueue queue;
  std::vector<uint64_t> channels;
  for (uint64_t s = 0; s < kStreams; ++s) channels.push_back(s);

  data::Pack pack_full, pack_half;
  pack_full.floats[0].wanted = pack_half.floats[0].wanted = true;
  ASSERT_TRUE(pack_full.floats[0].block.set_streams(channels));
  ASSERT_TRUE(pack_half.floats[0].block.set_streams(channels));

  int64_t position = 0;
  auto one_block = [&]() {
    // Exactly one preparation block per call, so no remainder is carried from one call to the
    // next.
    auto& node = input.acquire(256);
    if (!node.payload.set_streams(channels) || !node.payload.set_range(node.range)) return false;
    node.payload.bit_depth = 24;
    for (uint64_t s = 0; s < kStreams; ++s) node.payload.table[s].samples.assign(256, 0.25F);
    uint64_t count = 0;
    if (domain.accept_input(input, updates, &count) != VIMO_RC_OK) return false;
    // Several rounds, because jobs finished in one can make dependent tasks ready for the next.
    for (int round = 0; round < 8; ++round) {
      if (domain.schedule(queue, count) != VIMO_RC_OK) return false;
      async::Job job;
      while (queue.take_newest(job))
        if (job.execute() != VIMO_RC_OK) return false;
    }
    // Read what the look-ahead of the decimator has let complete.
    const int64_t ready = domain.runner().done_window().range.stop;
    // Reads at most one block per call, and only once it is complete: at position 512, `ready`
    // must be at least 768.
    if (ready - 256 >= position) {
      pack_full.range = {position, position + 256, 48000};
      // The same stretch of time in 24 kHz samples: position 512 gives [256, 384). Positions are
      // multiples of 256, so the halving is exact.
      pack_half.range = {position / 2, position / 2 + 128, 24000};
      if (domain.fill_pack(pack_full, full.requests.stream_ids) != VIMO_RC_OK) return false;
      if (domain.fill_pack(pack_half, half.requests.stream_ids) != VIMO_RC_OK) return false;
      position += 256;
      // Only after both packs are filled, since they read the same prepared blocks. Without the
      // release, stages would run out and accept_input would fail.
      if (domain.release_until(position, nullptr) != VIMO_RC_OK) return false;
    }
    return true;
  };

  // Warm-up: pools, packs and queue reach their lasting sizes here, where allocations are still
  // allowed.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(one_block()) << i;
  ASSERT_GT(position, 0);
  // The counter sees allocations at all.
  ::v3denc_prep_time_domain_alloc_test::g_allocations = 0;
  ::v3denc_prep_time_domain_alloc_test::g_counting = true;
  // The volatile pointer keeps the compiler from eliding the new/delete pair, which would leave
  // the count at 0.
  int* volatile probe = new int(1);
  ::v3denc_prep_time_domain_alloc_test::g_counting = false;
  delete probe;
  ASSERT_EQ(::v3denc_prep_time_domain_alloc_test::g_allocations.load(), 1u);

  const int64_t before = position;
  ::v3denc_prep_time_domain_alloc_test::g_allocations = 0;
  ::v3denc_prep_time_domain_alloc_test::g_counting = true;
  // The result is kept in a flag and asserted after counting stops, so that gtest's own
  // allocations cannot enter the count.
  bool ok = true;
  for (int i = 0; i < 64 && ok; ++i) ok = one_block();
  ::v3denc_prep_time_domain_alloc_test::g_counting = false;
  ASSERT_TRUE(ok);
  // Proves that every counted call filled and released a block; otherwise a stalled pipeline could
  // pass with zero allocations.
  EXPECT_EQ(position - before, 64 * 256);
  EXPECT_EQ(::v3denc_prep_time_domain_alloc_test::g_allocations.load(), 0u);
}

}  // namespace v3denc_prep_time_domain_alloc_test
}  // namespace vimo::v3denc::v1::prep
