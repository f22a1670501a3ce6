#include "core/io/naft/writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

namespace vimo::naft {
namespace core_io_naft_writer_test {

TEST(NaftWriter, NodeWithLeavesOnOneLine) {
  std::ostringstream out;
  {
    Writer writer(out, true);
    Scope node = writer.root.open_member("SampleRange", true);
    const uint64_t zero = 0;
    node.put_formatted("lookback", zero, false).put_formatted("lookahead", zero, false);
  }
  EXPECT_EQ(out.str(), "[SampleRange](lookback:0)(lookahead:0)\n");
}

TEST(NaftWriter, NestedBlocksOfAnOptional) {
  const char* kOptional = "optional of uint32_t";
  std::ostringstream out;
  {
    Writer writer(out, true);
    Scope top = writer.root.open_member("Encode", true);
    {
      Scope present = top.open_member("bit_rate", true);
      present.write_string_value("type", kOptional, "").write_string_value("kind", "Optional", "");
      present.write_u32_value("valid", 1u, "");
      Scope value = present.open_member("value", true);
      value.write_string_value("type", "uint32_t", "").write_string_value("kind", "Primitive", "");
      value.write_u32_value("value", 256u, "");
    }
    Scope absent = top.open_member("bit_rate", true);
    absent.write_string_value("type", kOptional, "").write_string_value("kind", "Optional", "");
    absent.write_u32_value("valid", 0u, "");
  }
  EXPECT_EQ(out.str(),
            "[Encode]{\n"
            "  [bit_rate](type:optional of uint32_t)(kind:Optional)(valid:1){\n"
            "    [value](type:uint32_t)(kind:Primitive)(value:256)\n"
            "  }\n"
            "  [bit_rate](type:optional of uint32_t)(kind:Optional)(valid:0)\n"
            "}\n");
}

TEST(NaftWriter, TextLineAfterAChildLeavesAnEmptyLine) {
  std::ostringstream out;
  {
    Writer writer(out, true);
    Scope top = writer.root.open_member("Top", true);
    Scope vector = top.open_member("list", true);
    vector.open_member("e", true);  // temporary: closed at once
    EXPECT_TRUE(vector.write_text_line("... only '2' elements printed", true));
    EXPECT_FALSE(vector.write_text_line("", true));
  }
  EXPECT_EQ(out.str(),
            "[Top]{\n"
            "  [list]{\n"
            "    [e]\n"
            "\n"
            "    `... only '2' elements printed`\n"
            "  }\n"
            "}\n");
}

TEST(NaftWriter, TextLineDoesNotOpenABlock) {
  std::ostringstream out;
  {
    Writer writer(out, true);
    Scope node = writer.root.open_member("n", true);
    EXPECT_TRUE(node.write_text_line("a`b", true));
  }
  EXPECT_EQ(out.str(), "[n]\n  ``a`b``\n\n");
}

TEST(NaftWriter, TopLevelNodesAndLeafAfterClosedChild) {
  std::ostringstream out;
  {
    Writer writer(out, true);
    writer.root.open_member("first", true);
    Scope second = writer.root.open_member("a]b", true);
    second.open_member("child", true);
    second.write_key_value("late", "1", false, nullptr);
    second.write_key_value("k", "v", true, nullptr);
  }
  EXPECT_EQ(out.str(),
            "[first]\n"
            "[a^[]b]{\n"
            "  [child]\n"
            "(late:1)\n"
            "  (k:v)}\n");
}

TEST(NaftWriter, ScopesCloseExactlyOnce) {
  std::ostringstream out;
  {
    Writer writer(out, true);
    Scope top = writer.root.open_member("top", true);
    Scope child = top.open_member("child", true);
    Scope taken = std::move(child);  // the moved-from scope writes nothing
    EXPECT_EQ(child.state, Scope::kHandedOver);
    taken.close();
    taken.close();
    top.close();
    writer.root.close();
  }
  EXPECT_EQ(out.str(), "[top]{\n  [child]\n}\n");
}

TEST(NaftWriter, HandedOverScopeWritesNothingEvenWithLineBreaks) {
  std::ostringstream out;
  {
    Scope scope(&out, Scope::kHandedOver, 2, true, 1);
    scope.close();
  }
  Writer writer(out, true);
  writer.root.close();
  EXPECT_EQ(out.str(), "");
}

TEST(NaftWriter, DecorationOnlyWhenNotCompact) {
  for (bool compact : {true, false}) {
    std::ostringstream out;
    {
      Writer writer(out, compact);
      Scope node = writer.root.open_member("n", true);
      const uint64_t cap = 4;
      node.write_capacity_value("capacity", cap, "  ");
    }
    EXPECT_EQ(out.str(), compact ? "[n](capacity:4)\n" : "[n]  (capacity:4)\n");
  }
}

TEST(NaftWriter, TypedLeaves) {
  std::ostringstream out;
  {
    Writer writer(out, true);
    Scope n = writer.root.open_member("n", true);
    const char* text = "x:y";
    const uint64_t big = 18446744073709551615ull;
    n.write_cstring_value("str", text, "")
        .write_u64_value("size", big, "")
        .write_u16_value("u16", uint16_t{7}, "")
        .write_small_int_value("c", int32_t{-1}, "")
        .write_float_value("f", 0.1f, "");
    Writer::put_named(n, "block_size", &big, false);
  }
  EXPECT_EQ(out.str(),
            "[n](str:x:y)(size:18446744073709551615)(u16:7)(c:-1)(f:0.1)"
            "(block_size:18446744073709551615)\n");
}

TEST(NaftWriter, EncoderKeyValueWriters) {
  std::ostringstream out;
  {
    Writer writer(out, true);
    Scope n = writer.root.open_member("Profiling", true);
    const uint64_t v = 42;
    const char* name = "enc";
    n.write_string_value_for_literal_key("name", std::string("Encoder"), 0)
        .write_float_value_for_key("duration", 1.5f, 0)
        .write_cstring_ptr_value_for_literal_key("row", name, 0)
        .write_u64_value_for_literal_key("lookahead", v, 0)
        .write_u64_value_for_key("duration64", v, 0)
        .write_size_value_for_key("bytes", v, 0)
        .write_u32_value_for_key("track_ID", 3u, 0)
        .write_u32_value_for_key("next", 4u, 1);
  }
  EXPECT_EQ(out.str(),
            "[Profiling](name:Encoder)(duration:1.5)(row:enc)(lookahead:42)(duration64:42)"
            "(bytes:42)(track_ID:3)\n  (next:4)\n");
}

TEST(NaftWriter, IndentWritesTwoSpacesPerLevel) {
  std::ostringstream out;
  Writer writer(out, true);
  indent(writer.root, 0);
  EXPECT_EQ(out.str(), "");
  indent(writer.root, 3);
  EXPECT_EQ(out.str(), "      ");
}

// Counts flushes so that "every line break flushes" can be seen.
class CountingBuffer : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

TEST(NaftWriter, EveryLineBreakFlushes) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  {
    Writer writer(out, true);
    Scope top = writer.root.open_member("top", true);
    top.write_key_value("k", "v", false, nullptr);
    EXPECT_EQ(buffer.syncs, 0);
    top.open_member("a", true);
    top.open_member("b", true);
  }
  EXPECT_EQ(buffer.str(), "[top](k:v){\n  [a]\n  [b]\n}\n");
  EXPECT_EQ(buffer.syncs, 4);
}

}  // namespace core_io_naft_writer_test
}  // namespace vimo::naft
