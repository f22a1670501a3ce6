// The headphone tables with every allocation failing: each entry gives its
// failure value (no bank, no instance) instead of letting the exception out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "comp/headphones/bank.h"
#include "comp/headphones/v1_api.h"
#include "core/std/testing/replaced_new.h"

std::atomic<uint64_t> g_allocations{0};
void vimo::testing::on_allocation() noexcept { ++g_allocations; }

namespace comp_headphones_out_of_memory_test {

using vimo::testing::without_memory;

TEST(HeadphonesTablesOutOfMemory, BankLookupFindsNothingInsteadOfThrowing) {
  const auto* banks = vimo_headphones_v1_api_PCABank_get();
  const void* bank = banks->find(vimo::headphones::kGeneric1Id, 4);
  ASSERT_NE(bank, nullptr);
  // The name is too long to be held without the heap.
  EXPECT_EQ(without_memory([&] { return banks->find(vimo::headphones::kGeneric1Id, 4); }), nullptr);
  EXPECT_EQ(banks->find(vimo::headphones::kGeneric1Id, 4), bank);
  vimo_headphones_v1_PCABankInfo_t info{};
  EXPECT_EQ(banks->info(0, &info), 1);
}

TEST(HeadphonesTablesOutOfMemory, RendererIsRefusedAndBuiltLater) {
  const auto* layouts = vimo_headphones_v1_api_SpeakerLayout_get();
  const uint32_t mask = vimo::headphones::kLayout91Mask;
  std::vector<unsigned char> layout_memory(layouts->header.instance_size(&mask));
  void* layout = layouts->header.construct(layout_memory.data(), &mask);
  ASSERT_NE(layout, nullptr);
  vimo_headphones_v1_parameter_Static_t s{};
  ASSERT_EQ(layouts->speakers(layout, &s.speakers, &s.speaker_count), 1);
  ASSERT_EQ(layouts->lfe_channels(layout, &s.lfe_channels, &s.lfe_channel_count), 1);
  s.personalization = {vimo::headphones::kGeneric1Id, 4, 9, 6};
  s.late_reverb_enabled = 1;
  s.sample_rate = 48000;
  s.block_size = 512;

  const auto* api = vimo_headphones_v1_api_Renderer_get();
  std::vector<unsigned char> memory(api->header.instance_size(&s));
  EXPECT_EQ(without_memory([&] { return api->header.construct(memory.data(), &s); }), nullptr);
  api->header.destruct(memory.data());  // a refused construct leaves an instance that destructs
  void* renderer = api->header.construct(memory.data(), &s);
  ASSERT_NE(renderer, nullptr);
  api->header.destruct(renderer);
  layouts->header.destruct(layout);
}

}  // namespace comp_headphones_out_of_memory_test
