#include "core/io/log/naft_logger.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "core/io/log/level.h"

namespace vimo::log2 {
namespace core_io_log_naft_logger_test {

// A sink into a string shared with the test.
class StringSink : public ISink {
 public:
  explicit StringSink(std::shared_ptr<std::ostringstream> out) : out_(std::move(out)) {}
  std::ostream& stream() override { return *out_; }
  bool good() const override { return out_->good(); }
  std::unique_ptr<ISink> next(uint64_t) const override { return std::make_unique<StringSink>(out_); }

 private:
  std::shared_ptr<std::ostringstream> out_;
};

struct Fixture {
  explicit Fixture(uint64_t header = 1) : logger(std::make_unique<StringSink>(out), header) {}

  std::unique_ptr<Record> begin(const std::string& name, std::vector<std::string> path = {}, int32_t level = 0,
                                const Attributes& attributes = {}) {
    auto record = logger.make_record(path, level, nullptr);
    logger.begin(*record, name, attributes);
    return record;
  }
  void end(Record& record) { logger.end(record); }

  std::shared_ptr<std::ostringstream> out = std::make_shared<std::ostringstream>();
  Naft logger;
};

TEST(LogNaft, NestedRecordExample) {
  Fixture f;
  auto ldc = f.begin("ldc");
  auto data = f.begin("data", {}, 0, [](AttributeLogger& a) { a.put("filename", std::string("ldc_data.bin")); });
  f.end(*data);
  auto constraints =
      f.begin("constraints", {}, 0, [](AttributeLogger& a) { a.put("filename", std::string("ldc_c.bin")); });
  f.end(*constraints);
  f.end(*ldc);
  EXPECT_EQ(f.out->str(),
            "[ldc](level:NotSet)(namespace:){\n"
            "  [data](level:NotSet)(namespace:)(filename:ldc_data.bin)\n"
            "  [constraints](level:NotSet)(namespace:)(filename:ldc_c.bin)\n"
            "}\n");
}

TEST(LogNaft, LevelNamesAndNamespace) {
  const std::pair<int32_t, const char*> levels[] = {
      {0, "NotSet"}, {5, "NotSet"},   {35, "NotSet"}, {10, "Noise"},    {20, "Debug"},
      {30, "Info"},  {40, "Warning"}, {50, "Error"},  {60, "Critical"}, {-10, "NotSet"},
  };
  for (const auto& [level, name] : levels) EXPECT_STREQ(level_name(level), name) << level;

  Fixture f;
  auto r = f.begin("r", {"x", "y"}, kWarning);
  f.end(*r);
  auto top = f.begin("top");
  f.end(*top);
  EXPECT_EQ(f.out->str(), "[r](level:Warning)(namespace:x::y)\n[top](level:NotSet)(namespace:)\n");
}

TEST(LogNaft, AttributeTexts) {
  Fixture f(0);
  auto r = f.begin("r", {}, 0, [](AttributeLogger& a) {
    a.put("b", true)
        .put("f", 0.1f)
        .put("d", 0.00001)
        .put("g", 1234567.0)
        .put("i64", int64_t{-3})
        .put("u64", std::numeric_limits<uint64_t>::max())
        .put("ll", -9000000000LL)
        .put("u32", 7u)
        .put("i32", -7)
        .put("c", 'x')
        .put("nul", '\0')
        .put("cs", "a:b")
        .put("null", static_cast<const char*>(nullptr))
        .put("s", std::string("x)y"))
        .put("line", std::string("one\n[forged](level:Error)"))
        .put("only");
  });
  f.end(*r);
  EXPECT_EQ(f.out->str(),
            "[r](b:1)(f:0.1)(d:1e-05)(g:1.23457e+06)(i64:-3)(u64:18446744073709551615)(ll:-9000000000)"
            "(u32:7)(i32:-7)(c:x)(nul:)(cs:a:b)(null:)(s:x^()y)(line:one^n[forged](level:Error))(only:)\n");
}

TEST(LogNaft, BlocksOpenOnceAndOpenRecordsCloseWithTheLogger) {
  Fixture f;
  {
    Naft logger(std::make_unique<StringSink>(f.out), 0);
    auto parent = logger.make_record({}, 0, nullptr);
    logger.begin(*parent, "parent", {});
    for (const char* name : {"a", "b"}) {
      auto child = logger.make_record({}, 0, nullptr);
      logger.begin(*child, name, {});
      logger.end(*child);
    }
    auto open_child = logger.make_record({}, 0, nullptr);
    logger.begin(*open_child, "left_open", {});
    auto grandchild = logger.make_record({}, 0, nullptr);
    logger.begin(*grandchild, "deeper", {});
  }
  EXPECT_EQ(f.out->str(),
            "[parent]{\n"
            "  [a]\n"
            "  [b]\n"
            "  [left_open]{\n"
            "    [deeper]\n"
            "  }\n"
            "}\n");
}

TEST(LogNaft, RecordsKnowWhetherTheyAreActive) {
  Fixture f;
  auto record = f.begin("r");
  EXPECT_TRUE(record->active());
  Record without_logger({}, 0, nullptr, nullptr);
  EXPECT_FALSE(without_logger.active());
  EXPECT_EQ(f.logger.directory(), std::nullopt);
}

}  // namespace core_io_log_naft_logger_test
}  // namespace vimo::log2
