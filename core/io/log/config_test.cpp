/*
 * Checks rule matching, the choice of a logger and the cloning of a routing, without writing any
 * log output. Marker stands in for a real logger: its pointer shows which one was chosen, and its
 * number shows which clone it is. The configurations are local to each test, so the process-wide
 * registry is not involved.
 */
#include "core/io/log/config.h"

#include <gtest/gtest.h>

namespace vimo::log2 {
namespace core_io_log_config_test {

// A logger that only has an identity; clones remember their number.
class Marker : public Logger {
 public:
  explicit Marker(uint64_t index = 0) : index(index) {}
  bool enabled() const override { return true; }
  // Gives a fresh object on each call, so a logger cloned twice would show up as two different
  // pointers.
  std::shared_ptr<Logger> next(uint64_t n) const override { return std::make_shared<Marker>(n); }
  void begin(Record&, const std::string&, const Attributes&) override {}
  void end(Record&) override {}
  std::optional<std::string> directory() const override { return std::nullopt; }
  uint64_t index;
};

TEST(LogConfig, RuleMatching) {
  using P = std::vector<std::string>;
  const struct {
    P prefix;
    bool descendants;
    P path;
    int32_t level;
    bool expected;
  } cases[] = {
      {{"x"}, false, {"x"}, 0, true},     {{"x"}, false, {"x", "y"}, 0, false},
      {{"x"}, true, {"x", "y"}, 0, true}, {{"x"}, true, {"y"}, 0, false},
      {{"x"}, true, {}, 0, false},        {{}, true, {"a", "b"}, 0, true},
      {{}, false, {"a"}, 0, false},       {{}, false, {}, 0, true},
      {{"x"}, true, {"xx"}, 0, false},    {{"x"}, false, {"x"}, 29, false},  // below min_level 30
  };
  for (const auto& c : cases) {
    // Only the level 29 case gets a minimum of 30 and is refused by level; the others compare 0
    // with 0 and are decided by prefix and descendants alone.
    Rule rule{c.prefix, c.level == 29 ? 30 : 0, nullptr, c.descendants};
    EXPECT_EQ(rule.matches(c.path, c.level), c.expected);
  }
}

TEST(LogConfig, FirstMatchingRuleDecidesEvenWithoutLogger) {
  auto detail = std::make_shared<Marker>();
  auto fallback = std::make_shared<Marker>();
  Config config;
  config.rules = {Rule{{"quiet"}, 0, nullptr, true}, Rule{{"x"}, 30, detail, true}};
  config.default_logger = fallback;
  // The match on the quiet rule ends the search, so its null logger is returned and the fallback
  // is not reached.
  EXPECT_EQ(config.find_logger({"quiet", "a"}, 60), nullptr);
  EXPECT_EQ(config.find_logger({"x"}, 30), detail);
  EXPECT_EQ(config.find_logger({"x"}, 20), fallback);  // too low: next rule, then default
  EXPECT_EQ(config.find_logger({"other"}, 60), fallback);
}

TEST(LogConfig, CloneForThreadClonesEachLoggerOnce) {
  auto shared = std::make_shared<Marker>();
  Config config;
  // Two rules and the default share one logger, which must become a single clone; the null logger
  // of the third rule must stay null.
  config.rules = {Rule{{"a"}, 10, shared, false}, Rule{{"b"}, 20, shared, true}, Rule{{"c"}, 0, nullptr, false}};
  config.default_logger = shared;
  config.path = {"p"};
  config.level = 30;
  config.directory = "dir";
  const Config clone = config.clone_for_thread(2);
  ASSERT_EQ(clone.rules.size(), 3u);
  ASSERT_NE(clone.rules[0].logger, nullptr);
  EXPECT_NE(clone.rules[0].logger, shared);
  EXPECT_EQ(static_cast<Marker&>(*clone.rules[0].logger).index, 2u);
  EXPECT_EQ(clone.rules[1].logger, clone.rules[0].logger);
  EXPECT_EQ(clone.default_logger, clone.rules[0].logger);
  EXPECT_EQ(clone.rules[2].logger, nullptr);
  EXPECT_EQ(clone.rules[1].min_level, 20);
  EXPECT_TRUE(clone.rules[1].descendants);
  EXPECT_EQ(clone.path, std::vector<std::string>{"p"});
  EXPECT_EQ(clone.level, 30);
  EXPECT_EQ(clone.directory, "");
}

}  // namespace core_io_log_config_test
}  // namespace vimo::log2
