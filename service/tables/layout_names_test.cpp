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
  for (const auto& [id, name] : layoutDisplayNames) EXPECT_TRUE(layoutShortNames.contains(id)) << id;
  EXPECT_FALSE(layoutDisplayNames.contains(34));
  EXPECT_EQ(textOf(layoutDisplayNames, 14), "Vimo 9.1 (5.1+4H)");
  EXPECT_EQ(textOf(layoutDisplayNames, 36), "Vimo 10.0 (5.0+4H+T)");
  EXPECT_EQ(textOf(layoutShortNames, 38), "Vimo 11_0");
  EXPECT_EQ(textOf(layoutShortNames, 37), "Vimo11_0");
  for (int32_t absent : {26, 27, 28, 29, 31, 32, 33, 40, 46}) {
    EXPECT_FALSE(layoutDisplayNames.contains(absent));
    EXPECT_FALSE(layoutShortNames.contains(absent));
  }
}

TEST(LayoutNames, ChannelOrdersHoldTheSameIds) {
  const std::set<int32_t> reference(chanNamesOrder.begin(), chanNamesOrder.end());
  EXPECT_EQ(reference.size(), 18u);
  for (std::span<const int32_t> order : {std::span<const int32_t>(ituChanOrder), std::span<const int32_t>(smpteChanOrder),
                                        std::span<const int32_t>(dualWavSmpteChanOrder),
                                        std::span<const int32_t>(proToolsChanOrder),
                                        std::span<const int32_t>(dualWavItuChanOrder)}) {
    EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()), reference);
  }
  Labels nhk;
  for (int32_t id : nhk222ChanOrder) nhk.push_back(textOf(channelIdLabels, id));
  EXPECT_EQ(nhk, (Labels{"L", "C", "R", "LC", "RC", "Ls", "Rs", "Lb", "Rb", "Cs", "HL", "HC", "HR", "T", "HLs",
                         "HRs", "HLb", "HRb", "HCs", "BL", "BR", "BC", "LFE", "LFE2"}));
  Labels proTools;
  for (int32_t id : proToolsChanOrder) proTools.push_back(textOf(channelIdLabels, id));
  EXPECT_EQ(proTools, (Labels{"L", "C", "R", "Lw", "Rw", "Ls", "Rs", "Lb", "Rb", "LFE", "HL", "HR", "HC", "T", "TL",
                              "TR", "HLs", "HRs"}));
}

TEST(LayoutNames, AnswerForSurround51) {
  LayoutAnswer answer = buildLayoutAnswer(7);
  EXPECT_EQ(answer.Id, 7);
  EXPECT_EQ(answer.Name, "Surround 5.1");
  EXPECT_EQ(answer.ShortName, "5_1");
  EXPECT_EQ(answer.NrChan, 6);
  const Labels itu{"L", "R", "C", "LFE", "Ls", "Rs"};
  EXPECT_EQ(answer.ChanNames, itu);
  EXPECT_EQ(answer.ITU_Order, itu);
  EXPECT_EQ(answer.SMPTE_Order, itu);
  EXPECT_EQ(answer.ProToolsChanOrder, (Labels{"L", "C", "R", "Ls", "Rs", "LFE"}));
  EXPECT_EQ(answer.DualWav_ITU_Order, itu);
  EXPECT_EQ(answer.DualWav_SMPTE_Order, itu);
  EXPECT_EQ(answer.DualWav_ProToolsChanOrder, itu);
}

TEST(LayoutNames, AnswerForSurround71) {
  LayoutAnswer answer = buildLayoutAnswer(11);
  EXPECT_EQ(answer.ChanNames, (Labels{"L", "R", "C", "LFE", "Ls", "Rs", "Lb", "Rb"}));
  EXPECT_EQ(answer.ITU_Order, (Labels{"L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs"}));
  EXPECT_EQ(answer.ProToolsChanOrder, (Labels{"L", "C", "R", "Ls", "Rs", "Lb", "Rb", "LFE"}));
}

TEST(LayoutNames, AnswerFor222AndLargeLayouts) {
  LayoutAnswer nhk = buildLayoutAnswer(34);
  EXPECT_EQ(nhk.Name, "NHK 22.2");
  EXPECT_EQ(nhk.ShortName, "NHK_22_2");
  EXPECT_EQ(nhk.NrChan, 24);
  ASSERT_EQ(nhk.ChanNames.size(), 24u);
  EXPECT_EQ(nhk.ChanNames[22], "LFE");
  EXPECT_EQ(nhk.ChanNames[23], "LFE2");
  EXPECT_EQ(nhk.ITU_Order, nhk.ChanNames);
  EXPECT_EQ(nhk.SMPTE_Order, nhk.ChanNames);
  EXPECT_TRUE(nhk.ProToolsChanOrder.empty());
  EXPECT_TRUE(nhk.DualWav_ITU_Order.empty());
  EXPECT_TRUE(nhk.DualWav_SMPTE_Order.empty());
  EXPECT_TRUE(nhk.DualWav_ProToolsChanOrder.empty());

  LayoutAnswer max261 = buildLayoutAnswer(33);
  EXPECT_EQ(max261.Name, "VimoMax 26.1");
  EXPECT_EQ(max261.ShortName, max261.Name);
  EXPECT_EQ(max261.NrChan, 27);
  // Only the channels whose ids occur in the orders: L R C LFE Lw Rw Lb(5) Rb(7) HL HR HC.
  EXPECT_EQ(max261.ChanNames, (Labels{"L", "R", "C", "LFE", "Lw", "Rw", "Lb", "Rb", "HL", "HR", "HC"}));
}

TEST(LayoutNames, SmpteOrderOf21To24IsTheProToolsOrder) {
  for (int32_t layoutId : {21, 22, 23, 24}) {
    LayoutAnswer answer = buildLayoutAnswer(layoutId);
    EXPECT_EQ(answer.SMPTE_Order, answer.ProToolsChanOrder) << layoutId;
  }
  EXPECT_NE(buildLayoutAnswer(18).SMPTE_Order, buildLayoutAnswer(18).ProToolsChanOrder);
}

TEST(LayoutNames, SurroundChannelOfLcrsIsInNoOrder) {
  LayoutAnswer lcrs = buildLayoutAnswer(3);
  EXPECT_EQ(lcrs.NrChan, 4);
  EXPECT_EQ(lcrs.ChanNames, (Labels{"L", "R", "C"}));
  EXPECT_EQ(lcrs.ITU_Order, (Labels{"L", "R", "C"}));
  EXPECT_EQ(lcrs.ProToolsChanOrder, (Labels{"L", "C", "R"}));
  EXPECT_EQ(buildLayoutAnswer(9).ChanNames, (Labels{"L", "R", "C", "LFE", "Ls", "Rs"}));
}

TEST(LayoutNames, LayoutsWithoutNamesOrTables) {
  LayoutAnswer twelveOne = buildLayoutAnswer(26);
  EXPECT_EQ(twelveOne.Name, "");
  EXPECT_EQ(twelveOne.ShortName, "");
  EXPECT_EQ(twelveOne.NrChan, 13);
  EXPECT_FALSE(twelveOne.ChanNames.empty());

  LayoutAnswer thirty = buildLayoutAnswer(30);  // names, but no catalogue entry
  EXPECT_EQ(thirty.Name, "Vimo 13.1 (6.1+6H+T)");
  EXPECT_EQ(thirty.ShortName, "Vimo13_1_661");
  EXPECT_EQ(thirty.NrChan, 0);
  EXPECT_TRUE(thirty.ChanNames.empty());
  EXPECT_TRUE(thirty.ProToolsChanOrder.empty());

  LayoutAnswer unknown = buildLayoutAnswer(-1);
  EXPECT_EQ(unknown.Name, "");
  EXPECT_EQ(unknown.NrChan, 0);
  EXPECT_TRUE(unknown.ITU_Order.empty());
  EXPECT_EQ(layoutShortNames.size(), 32u);
}

TEST(LayoutNames, UnlabelledChannelsAreNamedByOrderPosition) {
  // 25 (HLw) and 26 (HRw) have no label: they are named by their position in the order.
  const int32_t order[] = {0, 26, 25, 1, 99};
  EXPECT_EQ(layoutChannelLabels(33, order), (Labels{"L", "Ch_1", "Ch_2", "C"}));
  EXPECT_EQ(layoutChannelLabels(7, order), (Labels{"L", "C"}));
  EXPECT_EQ(textOf(channelIdLabels, 31), "LFE");
  EXPECT_EQ(textOf(channelIdLabels, 25), "");
}

TEST(LayoutNames, SessionChannelOrder) {
  EXPECT_EQ(sessionChannelOrder(24).data(), nhk222ChanOrder.data());
  EXPECT_EQ(sessionChannelOrder(6).data(), chanNamesOrder.data());
  EXPECT_EQ(sessionChannelOrder(0).data(), chanNamesOrder.data());
}

TEST(LayoutNames, SpeakerConfigNames) {
  const std::tuple<int32_t, std::string, std::string> cases[] = {
      {37, "Vimo11_0", "Vimo11_0"}, {38, "Vimo_11_0", "Vimo_11_0"}, {7, "5_1", "5_1"},
      {34, "NHK_22_2", "NHK_22_2"}, {26, "", "layout_26"},          {-1, "", "layout_-1"},
  };
  for (const auto& [id, fileName, folderName] : cases) {
    EXPECT_EQ(speakerConfigName(id), fileName) << id;
    EXPECT_EQ(speakerConfigFolderName(id), folderName) << id;
  }
}
