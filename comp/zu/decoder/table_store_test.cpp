#include "comp/zu/decoder/table_store.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/counting_manager.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_table_store_test {

using vimo::vpm::v1::testing::CountingManager;

TEST(DecoderTableStore, FillsOnlyWhatIsMissing) {
  const memory::Manager heap = memory::Manager::heap();
  v1::TableStore store;
  store.lossy = v1::make_table_block<lossy::synthesizer::Table>(heap);
  ASSERT_EQ(store.lossy->initialize(heap), VIMO_RC_OK);
  const auto* lossy_before = store.lossy.get();
  ASSERT_EQ(store.initialize(heap), VIMO_RC_OK);
  EXPECT_EQ(store.lossy.get(), lossy_before);
  ASSERT_TRUE(store.pxc && store.transition);
  EXPECT_TRUE(store.pxc->forward_dft && store.pxc->trigonometric);
  EXPECT_TRUE(store.transition->curve);
  // Copies of the store share its tables.
  const v1::TableStore copy = store;
  EXPECT_EQ(copy.pxc.get(), store.pxc.get());
  EXPECT_EQ(copy.transition->curve.get(), store.transition->curve.get());
}

TEST(DecoderTableStore, FailedBlockKeepsEarlierTablesAndRetryCompletes) {
  // How many requests the lossy table takes, measured on a manager of its own.
  std::size_t lossy_requests = 0;
  {
    CountingManager counting;
    const memory::Manager manager = memory::Manager::borrow(counting.get());
    auto table = v1::make_table_block<lossy::synthesizer::Table>(manager);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->initialize(manager), VIMO_RC_OK);
    lossy_requests = counting.requests().size();
  }
  CountingManager counting;
  {
    const memory::Manager manager = memory::Manager::borrow(counting.get());
    counting.fail_at(static_cast<int64_t>(lossy_requests));  // the pcc/poc table's block
    v1::TableStore store;
    EXPECT_EQ(store.initialize(manager), VIMO_RC_ERROR);
    ASSERT_TRUE(store.lossy);
    EXPECT_FALSE(store.pxc);
    EXPECT_FALSE(store.transition);
    const auto* lossy_before = store.lossy.get();
    ASSERT_EQ(store.initialize(manager), VIMO_RC_OK);
    EXPECT_EQ(store.lossy.get(), lossy_before);
    EXPECT_TRUE(store.pxc && store.transition);
  }
  // Every block went back to the manager with the last handle.
  EXPECT_EQ(counting.outstanding(), 0U);
}

TEST(DecoderTableStore, NoAllocatorGivesNoStore) {
  CountingManager counting;
  counting.refuse_all();
  const memory::Manager manager = memory::Manager::borrow(counting.get());
  EXPECT_FALSE(v1::make_table_block<pxc::Table>(manager));
  v1::TableStore store;
  EXPECT_EQ(store.initialize(manager), VIMO_RC_ERROR);
  EXPECT_FALSE(store.lossy);
  EXPECT_FALSE(TableStore::obtain({}, manager));
}

TEST(DecoderTableStore, RenderStoreIsMadeOnceAndHandedOn) {
  CountingManager counting;
  {
    const memory::Manager manager = memory::Manager::borrow(counting.get());
    SharedPtr<TableStore> made = TableStore::obtain({}, manager);
    ASSERT_TRUE(made);
    // Made empty: its render context fills it for the first element that
    // reads the tables.
    EXPECT_FALSE(made->lossy || made->pxc);
    ASSERT_EQ(made->initialize(manager), VIMO_RC_OK);
    ASSERT_TRUE(made->lossy && made->pxc);
    EXPECT_TRUE(made->lossy->long_transform && made->pxc->inverse_dft);
    const std::size_t requests = counting.requests().size();
    // A store handed in is used as it is: nothing new is built.
    SharedPtr<TableStore> again = TableStore::obtain(made, manager);
    EXPECT_EQ(again.get(), made.get());
    EXPECT_EQ(counting.requests().size(), requests);
  }
  EXPECT_EQ(counting.outstanding(), 0U);
}

}  // namespace comp_zu_decoder_table_store_test
}  // namespace vimo::zu::decoder
