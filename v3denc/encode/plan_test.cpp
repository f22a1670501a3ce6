/*
 * Exercises the plan's entry handling and its small calculations on plans filled by hand, without
 * a back-end. The entry tests follow ids, links and stream lists through appending, inserting and
 * filling, and check that wrong content is refused. Several of them hold references to entries
 * while the lists grow, which works because the lists never move an element. The other tests
 * compare the block size rule, the render request and the block ratio with worked values.
 */
#include "v3denc/encode/plan.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::v3denc::v1::encode {
namespace v3denc_encode_plan_test {

using algo::zu::Content;

// The size must be a multiple of 1024 times the rate's family: 3072 at 32000 is three units, while
// 1024 at 96000 is half of one. The alternating row uses a size that would otherwise pass, so the
// flag alone decides it.
TEST(LossyBlockSizeRule, TableOfRatesAndSizes) {
  struct Case {
    uint64_t rate, block;
    bool alternating, valid;
  } cases[] = {
      {48000, 2048, false, true},  {44100, 1024, false, true},   {32000, 3072, false, true},
      {96000, 2048, false, true},  {192000, 4096, false, true},  {48000, 1000, false, false},
      {96000, 1024, false, false}, {192000, 2048, false, false}, {48000, 1024, true, false},
      {22050, 1024, false, false}, {384000, 4096, false, false}, {48000, 0, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zu::is_valid_block_size(c.rate, c.block, c.alternating), c.valid) << c.rate << " " << c.block;
}

TEST(PlanEntries, IdsAreConsecutiveAcrossBothLists) {
  Plan plan;
  auto& a = plan.append_entry_with_id(plan.entries);
  // The side list draws on the same counter, which lets a lookup by id search both lists without
  // ambiguity.
  auto& b = plan.append_entry_with_id(plan.side_entries);
  auto& c = plan.append_entry_with_id(plan.entries);
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(b.id, 1u);
  EXPECT_EQ(c.id, 2u);
  EXPECT_EQ(plan.find_entry(1), &b);
  EXPECT_EQ(plan.find_entry(3), nullptr);
  // Plain appending takes no id, so the counter stays at 3.
  auto& fresh = plan.append_entry(plan.entries);
  EXPECT_FALSE(fresh.id.has_value());
  EXPECT_FALSE(fresh.content.has_value());
}

TEST(PlanEntries, SourcesEntryListsSourcesAndMapsThemToThemselves) {
  ::vimo::vpm::v1::testing::SampleDocument doc;
  Plan plan;
  ASSERT_EQ(plan.add_sources_entry(doc.config), VIMO_RC_OK);
  ASSERT_EQ(plan.entries.size(), 1u);
  const auto& sources = std::get<algo::zu::Sources>(*plan.entries.front().content);
  EXPECT_EQ(sources.streams, (algo::zu::StreamList{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(sources.unset.has_value());
  EXPECT_EQ(sources.count, 1u);
  EXPECT_EQ(plan.stream_table.size(), 8u);
  EXPECT_EQ(plan.stream_table.at(5), 5u);
  // The largest key is 8, so the next free index is 9.
  EXPECT_EQ(plan.next_stream_index(), 9u);

  // A configuration without sources still gets its (empty) entry.
  Plan empty;
  vimo_vpm_v1_Config_t none{};
  ASSERT_EQ(empty.add_sources_entry(none), VIMO_RC_OK);
  EXPECT_TRUE(std::get<algo::zu::Sources>(*empty.entries.front().content).streams.empty());
  EXPECT_EQ(empty.next_stream_index(), 0u);
}

TEST(PlanEntries, SetSourcesReplacesAnotherAlternative) {
  Plan::Entry entry;
  // Starts from a lossless group with a stream of its own, to show that neither the kind nor
  // stream 9 survives.
  entry.content.emplace().emplace<algo::zu::Lossless>().streams = {9};
  ASSERT_EQ(entry.set_sources({3, 4}), VIMO_RC_OK);
  EXPECT_EQ(entry.content->index(), algo::zu::kSources);
  EXPECT_EQ(std::get<algo::zu::Sources>(*entry.content).streams, (algo::zu::StreamList{3, 4}));
}

TEST(InputStages, IntegerStageInheritsTheGroupsLinkAndIsReadByIt) {
  Plan plan;
  // A counter that starts at 7 keeps the entry ids apart from the stream numbers and the input
  // link used below.
  plan.next_entry_id = 7;
  auto& group_entry = plan.append_entry_with_id(plan.entries);  // id 7
  auto& group = group_entry.content.emplace().emplace<algo::zu::VimoCodecGroup>();
  group.streams = {4, 5};
  // The stage's second list must come out as 4, 5 and not 99: it is copied from the group's first
  // list, not from its second.
  group.second_streams = {99};
  group.rate_divisor = 2;
  group.input = 3;

  ASSERT_EQ(plan.insert_int_input(plan.entries.begin(), true), VIMO_RC_OK);
  ASSERT_EQ(plan.entries.size(), 2u);
  const auto& stage_entry = plan.entries.front();
  EXPECT_EQ(stage_entry.id, 8u);
  const auto& stage = std::get<algo::zu::IntInput>(*stage_entry.content);
  EXPECT_EQ(stage.streams, (algo::zu::StreamList{4, 5}));
  EXPECT_EQ(stage.second_streams, (algo::zu::StreamList{4, 5}));
  EXPECT_EQ(stage.rate_divisor, 2u);
  // Link 3 has moved from the group to the stage, and the group now reads entry 8, so the chain
  // runs 3, 8, 7.
  EXPECT_EQ(stage.input, 3u);
  EXPECT_EQ(group.input, 8u);
  // The group is still the same object at the same address, which is why `group` could be read
  // after the insertion.
  EXPECT_EQ(&plan.entries.back(), &group_entry);
}

TEST(InputStages, FloatStageLeavesTheSecondListEmpty) {
  Plan plan;
  auto& first = plan.append_entry_with_id(plan.entries);
  // An entry ahead of the group shows that the stage goes directly before its group and not to the
  // front of the list.
  first.content.emplace().emplace<algo::zu::Lossless>();
  auto& group_entry = plan.append_entry_with_id(plan.entries);
  auto& group = group_entry.content.emplace().emplace<algo::zu::Lossy>();
  group.streams = {1};

  ASSERT_EQ(plan.insert_float_input(std::next(plan.entries.begin())), VIMO_RC_OK);
  auto it = std::next(plan.entries.begin());
  const auto& stage = std::get<algo::zu::FloatInput>(*it->content);
  EXPECT_TRUE(stage.second_streams.empty());
  // The group had no input link, so the stage inherits none and starts the chain.
  EXPECT_FALSE(stage.input.has_value());
  EXPECT_EQ(group.input, it->id);

  // Nothing to feed: an empty entry or a source list.
  auto& empty = plan.append_entry_with_id(plan.entries);
  // `empty` has no content yet, which is the first of the two refusals; the source list set next
  // has content but is no stream entry, which is the second.
  EXPECT_EQ(plan.insert_float_input(std::prev(plan.entries.end())), VIMO_RC_ERROR);
  ASSERT_EQ(empty.set_sources({}), VIMO_RC_OK);
  EXPECT_EQ(plan.insert_int_input(std::prev(plan.entries.end()), false), VIMO_RC_ERROR);
  // The four are the lossless entry, the stage, the lossy group and `empty`: neither refused call
  // left a stage behind.
  EXPECT_EQ(plan.entries.size(), 4u);
}

TEST(EntryFillers, FillTheirAlternativeAndJoinTheOrderList) {
  Plan plan;
  Content lfe = algo::zu::Lfe{};
  ASSERT_EQ(fill_stream_list(plan, lfe, 4, {3}), VIMO_RC_OK);
  EXPECT_EQ(std::get<algo::zu::Lfe>(lfe).streams, (algo::zu::StreamList{3}));

  Content lossless = algo::zu::Lossless{};
  // The fill's values are, in order, the streams, the input link 9, the rate divisor 2, the slot 3
  // and the flag 1.
  ASSERT_EQ(fill_lossless_group(plan, lossless, 5, {{1, 2}, 9, 2, 3, 1}), VIMO_RC_OK);
  const auto& group = std::get<algo::zu::Lossless>(lossless);
  EXPECT_EQ(group.second_streams, (algo::zu::StreamList{1, 2}));
  EXPECT_EQ(group.input, 9u);
  EXPECT_EQ(group.rate_divisor, 2u);
  EXPECT_EQ(group.slot, 3u);
  EXPECT_EQ(group.flag, 1);
  // Ids stand in the order of the fill calls, whatever kind of entry each belongs to.
  EXPECT_EQ(plan.order, (std::vector<uint64_t>{4, 5}));
  // `lfe` holds another alternative, so the lossless filler returns before it writes anything.
  EXPECT_EQ(fill_lossless_group(plan, lfe, 6, {}), VIMO_RC_ERROR);

  Content carrier = algo::zu::EncodeGroupConfig{};
  bool failed = false;
  int queries = 0;
  // The comma expression counts the call and then answers false, so the count tells a skipped
  // query from one that was refused.
  auto refuse = [&](algo::zu::EncodeGroupConfig&) { return ++queries, false; };
  // The refusal is reported through `failed` and not through the return code, which stays OK.
  ASSERT_EQ(fill_carrier_entry(carrier, 7, failed, {{0, 0}}, refuse), VIMO_RC_OK);
  EXPECT_TRUE(failed);
  ASSERT_EQ(fill_carrier_entry(carrier, 8, failed, {{1, 1}}, refuse), VIMO_RC_OK);
  EXPECT_EQ(queries, 1);  // a raised flag skips the query
  // The second call replaced the pairs of the first although its query was skipped.
  EXPECT_EQ(std::get<algo::zu::EncodeGroupConfig>(carrier).pairs, (algo::zu::PairList{{1, 1}}));
}

TEST(RenderRequest, HeadphoneGroupRendersItsRenderableElementsIntoStreamsZeroAndOne) {
  algo::zu::EncodeGroupConfig group;
  group.channel_mask = 0x67BF;
  group.program_id = 4;
  group.beds_a = {{1, std::nullopt}};
  group.beds_b = {{2, 7}};
  group.object_groups_a = {10, 11};
  // Group 12 sits in the second list and must not turn up in the request, which is expected to
  // hold 10 and 11 only.
  group.object_groups_b = {12};
  group.headphones.user_preset = 3;
  group.headphones.room_size = 0.5F;
  group.enable_limiter = true;
  // The factor is passed by the caller and not read from the group; 2 differs from the default of
  // 1, so a lost argument would show.
  const auto request = render_request_of(group, 2);
  EXPECT_EQ(request.factor, 2u);
  EXPECT_EQ(request.layout, 0x67BFu);
  EXPECT_EQ(request.program_id, 4u);
  EXPECT_EQ(request.beds, group.beds_a);
  EXPECT_EQ(request.stereo_beds, group.beds_b);
  EXPECT_EQ(request.object_groups, (std::vector<uint64_t>{10, 11}));
  EXPECT_EQ(request.headphones, group.headphones);
  EXPECT_EQ(request.targets, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 1}}));
  EXPECT_TRUE(request.limiter);
}

}  // namespace v3denc_encode_plan_test
}  // namespace vimo::v3denc::v1::encode

namespace vimo::v3denc::v1::encode {
namespace v3denc_encode_plan_test {

TEST(BlockSizeRatio, OwnBlocksPerReferenceBlock) {
  Plan plan;
  plan.grid = time::BlockGrid(time::BlockGridConfig{400, 48000, false, 0});
  uint64_t ratio = 0;
  ASSERT_EQ(plan.block_size_ratio(ratio), VIMO_RC_OK);
  // With no reference grid the own grid is divided by itself.
  EXPECT_EQ(ratio, 1U);
  plan.reference_grid = time::BlockGrid(time::BlockGridConfig{1600, 48000, false, 0});
  ASSERT_EQ(plan.block_size_ratio(ratio), VIMO_RC_OK);
  // 1600 over 400: four own blocks fill one reference block.
  EXPECT_EQ(ratio, 4U);
  // Alternating grids count with their nominal sizes: 802 is no multiple of 402.
  plan.grid = time::BlockGrid(time::BlockGridConfig{400, 48000, true, 0});
  // Without alternation these sizes would divide, 800 over 400 being 2.
  plan.reference_grid = time::BlockGrid(time::BlockGridConfig{800, 48000, true, 0});
  EXPECT_EQ(plan.block_size_ratio(ratio), VIMO_RC_ERROR);
  // An invalid grid answers its own code, the output grid's first, and
  // leaves the ratio alone; without a reference grid the own grid is both.
  ratio = 9;
  plan.reference_grid = time::BlockGrid();
  // The two grids now carry different codes, so the code returned tells which grid was asked
  // first.
  plan.grid.set_status(VIMO_RC_NULLPTR);
  EXPECT_EQ(plan.block_size_ratio(ratio), VIMO_RC_NOT_INITIALIZED);
  plan.reference_grid.reset();
  EXPECT_EQ(plan.block_size_ratio(ratio), VIMO_RC_NULLPTR);
  // Still the 9 set above, after two failed calls: the ratio is written only on success.
  EXPECT_EQ(ratio, 9U);
}

}  // namespace v3denc_encode_plan_test
}  // namespace vimo::v3denc::v1::encode
