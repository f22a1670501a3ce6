/*
 * Checks the exact text of extension and enumeration dumps, including tags and values that have no
 * name. The expected strings fix the printed type names and keys, so a change in either shows up
 * here.
 */
#include "comp/naft/zu_user.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vimo::naft {
namespace comp_naft_zu_user_test {

std::string dump(const vimo_zu_user_Extension_t& e, Result& result) {
  std::ostringstream os;
  {
    // The inner block ends the node and then the writer before the stream is read, so anything
    // they write on closing is part of the returned text.
    Writer w(os, false);
    Scope node = w.root.open_member("e", true);
    result = describe_Extension(node, &e, {});
  }
  return os.str();
}

TEST(DescribeZuUser, ExtensionAlternatives) {
  vimo_zu_user_Extension_t e{};
  e.tag = VIMO_ZU_USER_EXTENSION_Unknown;
  e.unknown.vendor = 7;
  Result result = 0;
  std::string text = dump(e, result);
  EXPECT_EQ(result, kPrinted);
  EXPECT_NE(text.find("(type:vimo_zu_user_Extension_t)(kind:Union)(tag:Unknown)"), std::string::npos) << text;
  // Fixes the key exactly as the describer spells it.
  EXPECT_NE(text.find("[unkown](type:vimo_zu_user_ext_Unknown_t)(kind:Struct)"), std::string::npos) << text;
  e.tag = VIMO_ZU_USER_EXTENSION_VimoHeadphones;
  text = dump(e, result);
  EXPECT_NE(text.find("[vimo_headphones](type:vimo_headphones_v2_parameter_meta_Author_t)"), std::string::npos);
  // Beyond the five known tags: the head is printed with an empty tag, no member follows, and the
  // result is kStopped.
  e.tag = 9;
  text = dump(e, result);
  EXPECT_EQ(result, kStopped);
  EXPECT_EQ(text, "[e](type:vimo_zu_user_Extension_t)(kind:Union)(tag:)\n");
}

TEST(DescribeZuUser, EnumerationNames) {
  std::ostringstream os;
  {
    Writer w(os, false);
    const vimo_zu_user_LoudnessNormalization_t n = VIMO_ZU_USER_LOUDNESS_NORMALIZATION_FileBased;
    // An id without a name, to show that the number is kept while the text stays empty.
    const vimo_channel_Id_t id = static_cast<vimo_channel_Id_t>(31);
    Scope a = w.root.open_member("n", true);
    describe_user_LoudnessNormalization(a, &n, {});
    // The first member is closed before its sibling is opened on the same root.
    a.close();
    Scope b = w.root.open_member("c", true);
    describe_channel_Id(b, &id, {});
  }
  EXPECT_NE(os.str().find("(value:1)(str:FileBased)"), std::string::npos) << os.str();
  EXPECT_NE(os.str().find("(type:vimo_channel_Id_t)(kind:Enum)(value:31)(str:)"), std::string::npos) << os.str();
}

}  // namespace comp_naft_zu_user_test
}  // namespace vimo::naft
