#include "service/tables/enc_param_descr.h"

#include <gtest/gtest.h>

using io::swagger::server::model::Enc_param_descr;

namespace service_tables_enc_param_descr_test {

Enc_param_descr widesToFront() {
  return Enc_param_descr("WideDmixFrontAmount", "Wides to Front", "number", "%", {}, "60", 0, 100, 60, 1, 5, "panner",
                         4, {"*"}, {layout9_1_6}, "Wide", "Front");
}

}  // namespace service_tables_enc_param_descr_test

TEST(EncParamDescr, DefaultIsEmpty) {
  const Enc_param_descr d;
  EXPECT_EQ(d.toJsonString(),
            "{ \"KeyName\" : \"\" , \"UsedByEncoder\" : 0 , \"UItype\" : \"\" , \"ParName\" : \"\" , "
            "\"ValType\" : \"\" , \"ValDefault\" : \"\" , \"ValMin\" : 0 , \"ValMax\" : 0 , "
            "\"ValNumberDefault\" : 0 , \"ParStep\" : 0 , \"ParUnit\" : \"\" , \"ValMinLabel\" : \"\" , "
            "\"ValMaxLabel\" : \"\" , \"ParamGroup\" : 0 , \"UsedByFileTypes\" : [  ]  , "
            "\"UsedByLayouts\" : [  ]  , \"ValItems\" : [  ]  }");
}

TEST(EncParamDescr, FullConstructorStoresEveryArgumentInItsField) {
  const Enc_param_descr d = service_tables_enc_param_descr_test::widesToFront();
  EXPECT_EQ(d.getKeyName(), "WideDmixFrontAmount");
  EXPECT_EQ(d.getParName(), "Wides to Front");
  EXPECT_EQ(d.getValType(), "number");
  EXPECT_EQ(d.getParUnit(), "%");
  EXPECT_TRUE(d.getValItems().empty());
  EXPECT_EQ(d.getValDefault(), "60");
  EXPECT_EQ(d.getValMin(), 0);
  EXPECT_EQ(d.getValMax(), 100);
  EXPECT_EQ(d.getValNumberDefault(), 60);
  EXPECT_EQ(d.getParStep(), 1);
  EXPECT_EQ(d.getUsedByEncoder(), 5);
  EXPECT_EQ(d.getUItype(), "panner");
  EXPECT_EQ(d.getParamGroup(), 4);
  EXPECT_EQ(d.getUsedByFileTypes(), std::vector<std::string>{"*"});
  EXPECT_EQ(d.getUsedByLayouts(), std::vector<LayoutId>{layout9_1_6});
  EXPECT_EQ(d.getValMinLabel(), "Wide");
  EXPECT_EQ(d.getValMaxLabel(), "Front");
}

TEST(EncParamDescr, WritesMembersInOrderWithStreamNumbers) {
  EXPECT_EQ(service_tables_enc_param_descr_test::widesToFront().toJsonString(),
            "{ \"KeyName\" : \"WideDmixFrontAmount\" , \"UsedByEncoder\" : 5 , \"UItype\" : \"panner\" , "
            "\"ParName\" : \"Wides to Front\" , \"ValType\" : \"number\" , \"ValDefault\" : \"60\" , "
            "\"ValMin\" : 0 , \"ValMax\" : 100 , \"ValNumberDefault\" : 60 , \"ParStep\" : 1 , "
            "\"ParUnit\" : \"%\" , \"ValMinLabel\" : \"Wide\" , \"ValMaxLabel\" : \"Front\" , "
            "\"ParamGroup\" : 4 , \"UsedByFileTypes\" : [ \"*\" ]  , \"UsedByLayouts\" : [ 22 ]  , "
            "\"ValItems\" : [  ]  }");

  const Enc_param_descr limiter("AutoGainLimiterMaxval", "AutoGain Limiter Max dB", "number", "dB", {}, "-0.3", -100,
                                100, -0.3, 0.1, 1, "slider", 3, {}, {LayoutId{-1}}, "", "");
  const std::string text = limiter.toJsonString();
  EXPECT_NE(text.find("\"ValMin\" : -100 , \"ValMax\" : 100 , \"ValNumberDefault\" : -0.3 , \"ParStep\" : 0.1 ,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"UsedByLayouts\" : [ -1 ]  ,"), std::string::npos) << text;

  Enc_param_descr tiny;
  tiny.setValMin(0.0000001);
  EXPECT_NE(tiny.toJsonString().find("\"ValMin\" : 1e-07 ,"), std::string::npos);
}

TEST(EncParamDescr, OptionListsKeepOrderAndTextsAreEscaped) {
  Enc_param_descr d("Backs_Mode", "Discard \"Channels\"", "string", "",
                    {"Keep All", "Discard Backs", "Discard Surrounds"}, "Keep All", 0, 2, 0, 1, 5, "dropdown", 4, {"*"},
                    {layoutSurround7_0, layoutSurround7_1, layoutVimo11_1Ext}, "", "");
  const std::string text = d.toJsonString();
  EXPECT_NE(text.find("\"ParName\" : \"Discard \\\"Channels\\\"\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"UsedByLayouts\" : [ 10 , 11 , 17 ]  ,"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\"ValItems\" : [ \"Keep All\" , \"Discard Backs\" , \"Discard Surrounds\" ]  }")) << text;
}

TEST(EncParamDescr, CopiesKeepAllLists) {
  const Enc_param_descr original("K", "P", "string", "", {"a", "b"}, "a", 0, 2, 0, 1, 3, "dropdown", 2, {"*"},
                                 {layoutQuad, layout7_1_6}, "lo", "hi");
  Enc_param_descr assigned;
  assigned = original;
  const Enc_param_descr copied(original);
  for (const Enc_param_descr* d : std::initializer_list<const Enc_param_descr*>{&assigned, &copied}) {
    EXPECT_EQ(d->getValItems(), original.getValItems());
    EXPECT_EQ(d->getUsedByFileTypes(), original.getUsedByFileTypes());
    EXPECT_EQ(d->getUsedByLayouts(), original.getUsedByLayouts());
    EXPECT_EQ(d->toJsonString(), original.toJsonString());
  }
}
