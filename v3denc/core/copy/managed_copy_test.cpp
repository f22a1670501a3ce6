/*
 * Checks the helpers that copy records, texts and lists into memory obtained from a caller's
 * manager. The tests pass a manager backed by the Recorder, which logs the size and alignment of
 * each request and fills its blocks with a non-zero byte, so that the requests, the zeroing and
 * the copied contents can all be checked afterwards. Refusal is tried with a null manager, a
 * manager without an allocation function, and a Recorder told to refuse. Outputs start out stale
 * or filled with garbage to show what a failed copy clears.
 */
#include "v3denc/core/copy/managed_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vimo {
namespace v3denc_core_copy_managed_copy_test {

// A manager that records its requests and serves them from the heap.
struct Recorder {
  struct Request {
    uint32_t size;
    uint32_t alignment;
  };
  std::vector<Request> requests;
  // Owns the served memory, so copies stay readable as long as the recorder lives; deallocate()
  // therefore has nothing to do.
  std::vector<std::vector<uint8_t>> blocks;
  bool refuse = false;

  static void* allocate_aligned(void* user, uint32_t size, uint32_t alignment) {
    auto* self = static_cast<Recorder*>(user);
    // Logged before the refusal, so a refused request is counted too.
    self->requests.push_back({size, alignment});
    if (self->refuse) return nullptr;
    // One byte more than asked keeps the vector non-empty: even a request of 0 bytes would get a
    // real pointer and not look refused.
    self->blocks.emplace_back(size + 1, 0xAB);  // dirty, to see the zeroing
    return self->blocks.back().data();
  }
  static void deallocate(void*, void*) {}

  // The result holds a raw pointer to this recorder, which must stay alive and in place while the
  // manager is used.
  vimo_memory_Manager_ manager() {
    vimo_memory_Manager_ m{};
    m.user = this;
    m.allocate_aligned = &allocate_aligned;
    m.deallocate = &deallocate;
    return m;
  }
};

TEST(ManagedCopy, AllocateZeroedRecords) {
  struct Case {
    void* (*allocate)(const vimo_memory_Manager_*, uint64_t);
    uint32_t size;
  };
  const Case cases[] = {{&memory::Allocator::allocate_zeroed_32, 32},
                        {&memory::Allocator::allocate_zeroed_56, 56},
                        {&memory::Allocator::allocate_zeroed_72, 72},
                        {&memory::Allocator::allocate_zeroed_96, 96}};
  for (const auto& c : cases) {
    // A fresh recorder for each function, so that requests[0] belongs to the call under test.
    Recorder recorder;
    recorder.blocks.reserve(4);
    const auto m = recorder.manager();
    auto* p = static_cast<uint8_t*>(c.allocate(&m, 3));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0].size, 3 * c.size);
    EXPECT_EQ(recorder.requests[0].alignment, 8u);
    for (uint32_t i = 0; i < 3 * c.size; ++i) ASSERT_EQ(p[i], 0) << i;
    // A count whose byte size does not fit one request is refused unasked.
    EXPECT_EQ(c.allocate(&m, (uint64_t{1} << 32) / c.size + 1), nullptr);
    // Still the one request of the 3-record call. For 32-byte records the refused count is
    // 134217728 + 1, which needs 4294967328 bytes, 32 more than 2^32.
    EXPECT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(c.allocate(nullptr, 1), nullptr);
  }
}

TEST(ManagedCopy, ManagerWithoutAllocationRefusesEverything) {
  vimo_memory_Manager_ none{};
  EXPECT_EQ(memory::Allocator::allocate_zeroed_32(&none, 1), nullptr);
  // Starts non-null, so the null found below proves that the failed copy cleared it.
  const char* out = "stale";
  EXPECT_FALSE(v3denc::v1::vpm::copy_c_string(out, "text", &none));
  EXPECT_EQ(out, nullptr);
  // A null text needs no memory, so it succeeds even with this manager.
  EXPECT_TRUE(v3denc::v1::vpm::copy_c_string(out, nullptr, &none));
}

TEST(ManagedCopy, CopyCString) {
  Recorder recorder;
  recorder.blocks.reserve(4);
  const auto m = recorder.manager();
  const char* out = "stale";
  ASSERT_TRUE(v3denc::v1::vpm::copy_c_string(out, nullptr, &m));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(recorder.requests.empty());

  // An empty text is not a null one: it gets a block of its own, one byte for the terminator.
  ASSERT_TRUE(v3denc::v1::vpm::copy_c_string(out, "", &m));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(recorder.requests.back().size, 1u);
  EXPECT_EQ(recorder.requests.back().alignment, 1u);

  const char* source = "Deutsch";
  ASSERT_TRUE(v3denc::v1::vpm::copy_c_string(out, source, &m));
  EXPECT_NE(out, source);
  EXPECT_STREQ(out, "Deutsch");
  // Seven characters and the terminator.
  EXPECT_EQ(recorder.requests.back().size, 8u);

  recorder.refuse = true;
  EXPECT_FALSE(v3denc::v1::vpm::copy_c_string(out, source, &m));
  // The output does not keep pointing at the copy made before.
  EXPECT_EQ(out, nullptr);
}

TEST(ManagedCopy, LocalizedNames) {
  Recorder recorder;
  recorder.blocks.reserve(8);
  const auto m = recorder.manager();
  vimo_vpm_v1_Name_t names[2] = {{{'e', 'n', 'g'}, "Dialogue"}, {{'d', 'e', 'u'}, nullptr}};
  const vimo::Vector<vimo_vpm_v1_Name_t> source{2, names};
  vimo::Vector<vimo_vpm_v1_Name_t> out{};
  ASSERT_TRUE(v3denc::v1::vpm::to_c_localized_names(out, source, &m));
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(std::memcmp(out.data[0].language_code, "eng", 3), 0);
  EXPECT_STREQ(out.data[0].value, "Dialogue");
  EXPECT_NE(out.data[0].value, names[0].value);
  // A name without text keeps its entry in the list, with a null value.
  EXPECT_EQ(out.data[1].value, nullptr);

  const vimo::Vector<vimo_vpm_v1_Name_t> empty{0, nullptr};
  vimo::Vector<vimo_vpm_v1_Name_t> none{};
  EXPECT_TRUE(v3denc::v1::vpm::to_c_localized_names(none, empty, &m));
  EXPECT_EQ(none.count, 0u);
}

TEST(ManagedCopy, ArrayViews) {
  int values[3] = {1, 2, 3};
  std::array<vimo::Vector<int>, 9> source{};
  source[0] = {3, values};
  source[4] = {0, values};  // empty: no pointer in the view
  std::array<vimo::Vector<const int>, 9> views{};
  ASSERT_TRUE(v3denc::v1::vpm::to_array_views_9(views, source));
  EXPECT_EQ(views[0].count, 3u);
  // The view borrows the source's memory, so the source has to outlive it.
  EXPECT_EQ(views[0].data, values);
  EXPECT_EQ(views[4].count, 0u);
  EXPECT_EQ(views[4].data, nullptr);
}

TEST(ManagedCopy, BedUpdateIsCopiedDeepOrLeftCleared) {
  vimo_vpm_v1_ChannelUpdate_t channels[2]{};
  channels[0].id = static_cast<vimo_channel_Id_t>(2);
  channels[0].gain = {1, {}};
  channels[1].id = static_cast<vimo_channel_Id_t>(5);
  channels[1].variant_id = {1, 7};
  vimo_vpm_v1_BedUpdate_t source{};
  source.reference = 3;
  source.variant_id = 1;
  source.channels = {2, channels};

  Recorder recorder;
  recorder.blocks.reserve(8);
  const auto m = recorder.manager();
  vimo_vpm_v1_BedUpdate_t out;
  // Garbage in every byte exposes a field the copy fails to write, such as gain.valid, which is
  // absent in the source.
  std::memset(static_cast<void*>(&out), 0xCD, sizeof(out));
  v3denc::v1::vpm::to_c_record_2(out, source, &m);
  EXPECT_EQ(out.reference, 3u);
  EXPECT_EQ(out.variant_id, 1u);
  EXPECT_EQ(out.gain.valid, 0u);
  ASSERT_EQ(out.channels.count, 2u);
  EXPECT_NE(out.channels.data, channels);
  EXPECT_EQ(out.channels.data[0].id, channels[0].id);
  EXPECT_EQ(out.channels.data[0].gain.valid, 1u);
  EXPECT_EQ(out.channels.data[1].variant_id.valid, 1u);
  EXPECT_EQ(out.channels.data[1].variant_id.value, 7u);
  // Both channels share one block.
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].size, 2 * sizeof(vimo_vpm_v1_ChannelUpdate_t));

  // A refused request leaves a cleared record, whatever was there before.
  Recorder refusing;
  refusing.refuse = true;
  const auto r = refusing.manager();
  std::memset(static_cast<void*>(&out), 0xCD, sizeof(out));
  v3denc::v1::vpm::to_c_record_2(out, source, &r);
  // The failure shows in the record itself: reference 3 and two channels come out as 0 and an
  // empty list.
  EXPECT_EQ(out.reference, 0u);
  EXPECT_EQ(out.channels.count, 0u);
  EXPECT_EQ(out.channels.data, nullptr);
}

}  // namespace v3denc_core_copy_managed_copy_test
}  // namespace vimo
