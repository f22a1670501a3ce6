#include "core/io/naft/escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vimo::naft {
namespace core_io_naft_escape_test {

struct PairCase {
  std::string key;
  std::string value;
  std::string expected;
};

TEST(NaftEscape, LeafPairs) {
  const PairCase cases[] = {
      {"a:b", "x(y", "^(a:b^):x(y^)"},  // key with ':' is wrapped, open value balanced
      {"a:b", "x", "^(a:b^):x"},
      {"k", "a:b", "k:a:b"},  // values are never wrapped
      {"k", ")(", "k:^()(^)"},
      {"k", "((", "k:((^)^)"},
      {"k", "^(", "k:^^(^)"},
      {"k", "1^2", "k:1^^2"},
      {"f(a:b)", "v", "f(a:b):v"},  // ':' inside parentheses does not wrap
      {"", "", ":"},
      {"k", "x)", "k:x^()"},
      {"a)b:", "v", "^(a^()b:^):v"},  // inserted "(" balances before the ':' is seen
      {"k", "line\nforged", "k:line^nforged"},
      {"k", "a\r\nb", "k:a^r^nb"},
      {"key\n", "v", "key^n:v"},
      {"k", "tab\t\"q\" \xC3\xA9", "k:tab\t\"q\" \xC3\xA9"},  // nothing else is escaped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(naft::make_pair(c.key, c.value), c.expected) << "key=" << c.key << " value=" << c.value;
  }
}

TEST(NaftEscape, NamesUseBrackets) {
  EXPECT_EQ(escape_name("a]b"), "a^[]b");
  EXPECT_EQ(escape_name("f(x"), "f(x");
  EXPECT_EQ(escape_name("[a"), "[a^]");
  EXPECT_EQ(escape_name("x\ny"), "x^ny");
  EXPECT_EQ(escape_name(""), "");
}

// What a reader does with an escaped text: "^^" is a caret, "^n"/"^r" are line
// breaks, a caret before anything else is an inserted delimiter.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '^') {
      out += text[i];
      continue;
    }
    ++i;
    if (i == text.size()) break;
    if (text[i] == '^') out += '^';
    if (text[i] == 'n') out += '\n';
    if (text[i] == 'r') out += '\r';
  }
  return out;
}

bool balanced(const std::string& text, char opener, char closer) {
  long depth = 0;
  for (char c : text) {
    if (c == opener) ++depth;
    if (c == closer && --depth < 0) return false;
  }
  return depth == 0;
}

TEST(NaftEscape, RandomTextsReadBackUnchangedAndBalanced) {
  std::mt19937 rng(7);
  const std::string alphabet = "ab^()[]:\n\r `";
  std::uniform_int_distribution<std::size_t> length(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
    for (auto [opener, closer] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
      const std::string escaped = escape(text, opener, closer);
      EXPECT_EQ(unescape(escaped), text);
      EXPECT_TRUE(balanced(escaped, opener, closer)) << escaped;
      EXPECT_EQ(escaped.find('\n'), std::string::npos);
      EXPECT_EQ(escaped.find('\r'), std::string::npos);
    }
  }
}

TEST(NaftEscape, Fencing) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"abc", "`abc`"},
      {"a`b", "``a`b``"},
      {"a``b`", "```a``b` ```"},
      {"`a", "`` `a``"},
      {"`", "`` ` ``"},
      {"... only '2' elements printed", "`... only '2' elements printed`"},
  };
  for (const auto& c : cases) EXPECT_EQ(fence_quote(c.first, '`'), c.second) << c.first;
}

}  // namespace core_io_naft_escape_test
}  // namespace vimo::naft
