/*
 * Checks the name tables, the channel orders and the answers built from them. The first tests fix
 * the contents of the tables and orders; the later ones call fillLayoutModel for ordinary, large,
 * unnamed and unknown layouts and compare names, counts and label lists. Most expected lists
 * follow from one rule: walk an order and drop the channels the layout lacks. The remaining tests
 * cover the fallback label, the session order, the output name component and the exact JSON text.
 */
#include "service/tables/layout_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "service/tables/speaker_layouts.h"

using Labels = std::vector<std::string>;

TEST(LayoutNames, Tables) {
  EXPECT_EQ(layoutDisplayNames.size(), 31u);
  EXPECT_EQ(layoutShortNames.size(), 32u);
  // Holds in this direction only: the 32nd short name belongs to layout 34, which has no display
  // name.
  for (const auto& [id, name] : layoutDisplayNames) EXPECT_TRUE(layoutShortNames.contains(id)) << id;
  EXPECT_FALSE(layoutDisplayNames.contains(34));
  EXPECT_EQ(textOf(layoutDisplayNames, 14), "Vimo 9.1 (5.1+4H)");
  EXPECT_EQ(textOf(layoutDisplayNames, 36), "Vimo 10.0 (5.0+4H+T)");
  // The texts of 38 and 37 differ by a single blank, which must survive because the output names
  // depend on it.
  EXPECT_EQ(textOf(layoutShortNames, 38), "Vimo 11_0");
  EXPECT_EQ(textOf(layoutShortNames, 37), "Vimo11_0");
  // A missing entry is a normal case: 31 to 33 take their name from the large-layout table, and 26
  // gets an empty one.
  for (int32_t absent : {26, 27, 28, 29, 31, 32, 33, 40, 46}) {
    EXPECT_FALSE(layoutDisplayNames.contains(absent));
    EXPECT_FALSE(layoutShortNames.contains(absent));
  }
}

TEST(LayoutNames, ChannelOrdersHoldTheSameIds) {
  const std::set<int32_t> reference(chanNamesOrder.begin(), chanNamesOrder.end());
  // The array has 18 entries, so 18 distinct ids mean no duplicates. The other orders also have 18
  // entries; an equal set therefore makes each a pure reordering, and the lists of a layout differ
  // only in sequence.
  EXPECT_EQ(reference.size(), 18u);
  for (std::span<const int32_t> order :
       {std::span<const int32_t>(ituChanOrder), std::span<const int32_t>(smpteChanOrder),
        std::span<const int32_t>(dualWavSmpteChanOrder), std::span<const int32_t>(proToolsChanOrder),
        std::span<const int32_t>(dualWavItuChanOrder)}) {
    EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()), reference);
  }
  Labels nhk;
  for (int32_t id : nhk222ChanOrder) nhk.push_back(textOf(channelIdLabels, id));
  // Label 23 is "LFE" although its id is 31, because the service's labels do not number the first
  // LFE.
  EXPECT_EQ(nhk, (Labels{"L",  "C", "R",   "LC",  "RC",  "Ls",  "Rs",  "Lb", "Rb", "Cs", "HL",  "HC",
                         "HR", "T", "HLs", "HRs", "HLb", "HRb", "HCs", "BL", "BR", "BC", "LFE", "LFE2"}));
  Labels proTools;
  for (int32_t id : proToolsChanOrder) proTools.push_back(textOf(channelIdLabels, id));
  EXPECT_EQ(proTools, (Labels{"L", "C", "R", "Lw", "Rw", "Ls", "Rs", "Lb", "Rb", "LFE", "HL", "HR", "HC", "T", "TL",
                              "TR", "HLs", "HRs"}));
}

TEST(LayoutNames, AnswerForSurround51) {
  auto answer = fillLayoutModel(layoutSurround5_1);
  EXPECT_EQ(answer.getId(), layoutSurround5_1);
  EXPECT_EQ(answer.getName(), "Surround 5.1");
  EXPECT_EQ(answer.getShortName(), "5_1");
  EXPECT_EQ(answer.getNrChan(), 6);
  // One list serves six of the seven fields: those orders differ in where they put 5, 7 and the
  // height channels, none of which 5.1 has. Only the Pro Tools order moves something here, C
  // before R and LFE to the end.
  const Labels itu{"L", "R", "C", "LFE", "Ls", "Rs"};
  EXPECT_EQ(answer.getChanNames(), itu);
  EXPECT_EQ(answer.getITU_Order(), itu);
  EXPECT_EQ(answer.getSMPTE_Order(), itu);
  EXPECT_EQ(answer.getProToolsChanOrder(), (Labels{"L", "C", "R", "Ls", "Rs", "LFE"}));
  EXPECT_EQ(answer.getDualWav_ITU_Order(), itu);
  EXPECT_EQ(answer.getDualWav_SMPTE_Order(), itu);
  EXPECT_EQ(answer.getDualWav_ProToolsChanOrder(), itu);
}

TEST(LayoutNames, AnswerForSurround71) {
  auto answer = fillLayoutModel(layoutSurround7_1);
  EXPECT_EQ(answer.getChanNames(), (Labels{"L", "R", "C", "LFE", "Ls", "Rs", "Lb", "Rb"}));
  // The rear pair makes the orders visible: ITU lists 5 and 7 before 3 and 4, the channel names
  // list them after.
  EXPECT_EQ(answer.getITU_Order(), (Labels{"L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs"}));
  EXPECT_EQ(answer.getProToolsChanOrder(), (Labels{"L", "C", "R", "Ls", "Rs", "Lb", "Rb", "LFE"}));
}

TEST(LayoutNames, AnswerFor222AndLargeLayouts) {
  auto nhk = fillLayoutModel(layout22_2);
  EXPECT_EQ(nhk.getName(), "NHK 22.2");
  EXPECT_EQ(nhk.getShortName(), "NHK_22_2");
  EXPECT_EQ(nhk.getNrChan(), 24);
  // Asserted first because the entries 22 and 23 are read by index below.
  ASSERT_EQ(nhk.getChanNames().size(), 24u);
  EXPECT_EQ(nhk.getChanNames()[22], "LFE");
  EXPECT_EQ(nhk.getChanNames()[23], "LFE2");
  EXPECT_EQ(nhk.getITU_Order(), nhk.getChanNames());
  EXPECT_EQ(nhk.getSMPTE_Order(), nhk.getChanNames());
  // fillLayoutModel returns early for 22.2, so these four lists are never filled.
  EXPECT_TRUE(nhk.getProToolsChanOrder().empty());
  EXPECT_TRUE(nhk.getDualWav_ITU_Order().empty());
  EXPECT_TRUE(nhk.getDualWav_SMPTE_Order().empty());
  EXPECT_TRUE(nhk.getDualWav_ProToolsChanOrder().empty());

  auto max261 = fillLayoutModel(layoutVimoMax26_1);
  EXPECT_EQ(max261.getName(), "VimoMax 26.1");
  EXPECT_EQ(max261.getShortName(), max261.getName());
  // The count comes from the catalogue and covers all channels, so it can exceed the length of the
  // lists: 27 channels here, but 11 labels.
  EXPECT_EQ(max261.getNrChan(), 27);
  // Only the channels whose ids occur in the orders: L R C LFE Lw Rw Lb(5) Rb(7) HL HR HC.
  EXPECT_EQ(max261.getChanNames(), (Labels{"L", "R", "C", "LFE", "Lw", "Rw", "Lb", "Rb", "HL", "HR", "HC"}));
}

TEST(LayoutNames, SmpteOrderOf21To24IsTheProToolsOrder) {
  for (LayoutId layoutId : {layout7_1_6, layout9_1_6, layout9_1_4, layout9_1_2}) {
    auto answer = fillLayoutModel(layoutId);
    EXPECT_EQ(answer.getSMPTE_Order(), answer.getProToolsChanOrder()) << layoutId;
  }
  // Counter-example outside 21 to 24: the SMPTE order starts 0, 2, 1, 8 and the Pro Tools order 0,
  // 1, 2, so the lists already differ at the second label.
  EXPECT_NE(fillLayoutModel(layoutVimo13_1Ext).getSMPTE_Order(),
            fillLayoutModel(layoutVimo13_1Ext).getProToolsChanOrder());
}

// The surround of LCRS has id 6, which only the 22.2 order contains. The lists therefore show
// three labels for a layout of four channels.
TEST(LayoutNames, SurroundChannelOfLcrsIsInNoOrder) {
  auto lcrs = fillLayoutModel(layoutLcrs);
  EXPECT_EQ(lcrs.getNrChan(), 4);
  EXPECT_EQ(lcrs.getChanNames(), (Labels{"L", "R", "C"}));
  EXPECT_EQ(lcrs.getITU_Order(), (Labels{"L", "R", "C"}));
  EXPECT_EQ(lcrs.getProToolsChanOrder(), (Labels{"L", "C", "R"}));
  EXPECT_EQ(fillLayoutModel(layoutSurround6_1).getChanNames(), (Labels{"L", "R", "C", "LFE", "Ls", "Rs"}));
}

TEST(LayoutNames, LayoutsWithoutNamesOrTables) {
  auto twelveOne = fillLayoutModel(layoutVimo12_1Ext);
  EXPECT_EQ(twelveOne.getName(), "");
  EXPECT_EQ(twelveOne.getShortName(), "");
  EXPECT_EQ(twelveOne.getNrChan(), 13);
  // The lists depend on the channel table, not on the names, so a layout without names still gets
  // its labels.
  EXPECT_FALSE(twelveOne.getChanNames().empty());

  auto thirty = fillLayoutModel(layoutVimo13_1With661);  // names, but no catalogue entry
  EXPECT_EQ(thirty.getName(), "Vimo 13.1 (6.1+6H+T)");
  EXPECT_EQ(thirty.getShortName(), "Vimo13_1_661");
  EXPECT_EQ(thirty.getNrChan(), 0);
  // The map does hold rows for layout 30, but the search treats a layout without a catalogue entry
  // as having none.
  EXPECT_TRUE(thirty.getChanNames().empty());
  EXPECT_TRUE(thirty.getProToolsChanOrder().empty());

  auto unknown = fillLayoutModel(layoutUnset);
  EXPECT_EQ(unknown.getName(), "");
  EXPECT_EQ(unknown.getNrChan(), 0);
  EXPECT_TRUE(unknown.getITU_Order().empty());
  // Asking for absent ids must not have added entries to the table.
  EXPECT_EQ(layoutShortNames.size(), 32u);
}

TEST(LayoutNames, UnlabelledChannelsAreNamedByOrderPosition) {
  // 25 (HLw) and 26 (HRw) have no label: they are named by their position in the order.
  const int32_t order[] = {0, 26, 25, 1, 99};
  EXPECT_EQ(layoutChannelLabels(layoutVimoMax26_1, order), (Labels{"L", "Ch_1", "Ch_2", "C"}));
  EXPECT_EQ(layoutChannelLabels(layoutSurround5_1, order), (Labels{"L", "C"}));
  EXPECT_EQ(textOf(channelIdLabels, 31), "LFE");
  EXPECT_EQ(textOf(channelIdLabels, 25), "");
}

TEST(LayoutNames, SessionChannelOrder) {
  // Comparing the data pointers shows that the span views the constant array itself and not a
  // copy.
  EXPECT_EQ(sessionChannelOrder(24).data(), nhk222ChanOrder.data());
  EXPECT_EQ(sessionChannelOrder(6).data(), chanNamesOrder.data());
  EXPECT_EQ(sessionChannelOrder(0).data(), chanNamesOrder.data());
}

TEST(LayoutNames, SpeakerConfigNames) {
  // Each case gives the layout, the file name component and the folder name component. The last
  // two differ only for layouts without a short name, where the file component stays empty and the
  // folder one is made from the id, even a negative one.
  const std::tuple<LayoutId, std::string, std::string> cases[] = {
      {layoutVimo11_0, "Vimo11_0", "Vimo11_0"}, {layoutVimo11_0Ext, "Vimo_11_0", "Vimo_11_0"},
      {layoutSurround5_1, "5_1", "5_1"},        {layout22_2, "NHK_22_2", "NHK_22_2"},
      {layoutVimo12_1Ext, "", "layout_26"},     {LayoutId{-1}, "", "layout_-1"},
  };
  for (const auto& [id, fileName, folderName] : cases) {
    EXPECT_EQ(speakerConfigName(id), fileName) << id;
    EXPECT_EQ(speakerConfigFolderName(id), folderName) << id;
  }
}

TEST(LayoutNames, AnswerTextOfSurround51) {
  // Compares the whole text, so key sequence and spacing count as well, including the two blanks
  // after each closing bracket. The keys do not follow the order in which fillLayoutModel sets the
  // fields.
  EXPECT_EQ(fillLayoutModel(layoutSurround5_1).toJsonString(),
            R"({ "Id" : 7 , "Name" : "Surround 5.1" , "ShortName" : "5_1" , "NrChan" : 6 , )"
            R"("DualWav_ITU_Order" : [ "L" , "R" , "C" , "LFE" , "Ls" , "Rs" ]  , )"
            R"("DualWav_SMPTE_Order" : [ "L" , "R" , "C" , "LFE" , "Ls" , "Rs" ]  , )"
            R"("DualWav_ProToolsChanOrder" : [ "L" , "R" , "C" , "LFE" , "Ls" , "Rs" ]  , )"
            R"("ITU_Order" : [ "L" , "R" , "C" , "LFE" , "Ls" , "Rs" ]  , )"
            R"("SMPTE_Order" : [ "L" , "R" , "C" , "LFE" , "Ls" , "Rs" ]  , )"
            R"("ProToolsChanOrder" : [ "L" , "C" , "R" , "Ls" , "Rs" , "LFE" ]  , )"
            R"("ChanNames" : [ "L" , "R" , "C" , "LFE" , "Ls" , "Rs" ]  })");
}
