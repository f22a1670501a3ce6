#include "service/api/front_body_budget.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace io::swagger::server::api {
namespace service_api_front_body_budget_test {

// 4,000 bytes in all, a quarter of them kept for addresses holding no other
// body, 2,500 for one address. Bodies by name, each remembering whether it
// was given up.
class FrontBodyBudget : public ::testing::Test {
 protected:
  void open(const std::string& name, const std::string& address) {
    bodies[name] = budget->open(address);
    bodies[name]->onGivenUp([this, name] { givenUp[name] = true; });
  }
  bool grow(const std::string& name, std::size_t bytes, bool whole = false) {
    return bodies.at(name)->grow(bytes, whole);
  }
  // The names given up, in name order.
  std::string gone() const {
    std::string names;
    for (const auto& [name, yes] : givenUp)
      if (yes) names += (names.empty() ? "" : " ") + name;
    return names;
  }

  std::shared_ptr<front_body_budget> budget = std::make_shared<front_body_budget>(4000, 2500);
  std::map<std::string, std::shared_ptr<front_body_budget::share>> bodies;
  std::map<std::string, bool> givenUp;
};

// A length announced costs nothing until its bytes come; one address holds
// its bound at most (a body that would pass it is refused, one that comes
// whole is taken all the same), and what it gives back is free again.
TEST_F(FrontBodyBudget, BytesAreCountedAsTheyComeAndHeldToTheAddressBound) {
  for (int i = 0; i < 64; ++i) open("announced" + std::to_string(i), "10.0.0.1");
  EXPECT_EQ(budget->held(), 0u);
  open("a", "10.0.0.1");
  open("b", "10.0.0.1");
  open("c", "10.0.0.1");
  EXPECT_TRUE(grow("a", 1000));
  EXPECT_TRUE(grow("b", 1000));
  EXPECT_FALSE(grow("c", 501));
  EXPECT_TRUE(grow("c", 500));  // exactly the bound
  EXPECT_FALSE(grow("announced0", 1));
  EXPECT_TRUE(grow("announced1", 100, true));
  EXPECT_EQ(budget->held(), 2600u);
  bodies.erase("a");
  EXPECT_EQ(budget->held(), 1600u);
  EXPECT_TRUE(grow("announced0", 900));
  EXPECT_EQ(gone(), "");
}

// An address holding no other body may use the quarter kept; one holding
// others grows past three quarters only by giving up the oldest bodies
// still coming (older than its own).
TEST_F(FrontBodyBudget, TheQuarterIsKeptForAddressesHoldingNoOtherBody) {
  open("a1", "10.0.0.1");
  open("a2", "10.0.0.1");
  open("b1", "10.0.0.2");
  open("b2", "10.0.0.2");
  EXPECT_TRUE(grow("a1", 1500));
  EXPECT_TRUE(grow("a2", 1000));
  EXPECT_TRUE(grow("b1", 600));  // 3,100 held: into the quarter, b holds nothing else
  EXPECT_EQ(gone(), "");
  EXPECT_TRUE(grow("b2", 100));  // 3,200 would pass three quarters: a1 goes
  EXPECT_EQ(gone(), "a1");
  EXPECT_EQ(budget->held(), 1700u);
  EXPECT_FALSE(grow("a1", 1));  // given up is given up
  open("c", "10.0.0.3");
  EXPECT_TRUE(grow("c", 2300));  // all of it: c holds nothing else
  EXPECT_EQ(budget->held(), 4000u);
  EXPECT_EQ(gone(), "a1");
}

// Without room, the oldest bodies still coming go first, only those older
// than the one that grows, and none in vain; bodies that came whole and
// bodies holding nothing are never given up, and a body that comes whole
// is taken even when nothing makes room for it.
TEST_F(FrontBodyBudget, TheOldestSlowBodiesAreGivenUpFirst) {
  open("empty", "10.0.0.9");
  open("whole", "10.0.0.8");
  EXPECT_TRUE(grow("whole", 500, true));
  open("x1", "10.0.0.1");
  open("x2", "10.0.0.2");
  open("x3", "10.0.0.3");
  for (const char* x : {"x1", "x2", "x3"}) EXPECT_TRUE(grow(x, 1000)) << x;
  open("d", "10.0.0.4");
  EXPECT_TRUE(grow("d", 1000));  // 4,500 would be held: x1 goes, no other
  EXPECT_EQ(gone(), "x1");
  EXPECT_EQ(budget->held(), 3500u);
  // x2 finds no room and nothing older to give up: refused, nobody else goes.
  EXPECT_FALSE(grow("x2", 1000));
  EXPECT_EQ(gone(), "x1");
  // A large whole body: x2 and x3 go, as many as make room, d stays; then
  // one larger than anything can free is still taken (d goes for it).
  open("w", "10.0.0.5");
  EXPECT_TRUE(grow("w", 2400, true));
  EXPECT_EQ(gone(), "x1 x2 x3");
  EXPECT_EQ(budget->held(), 3900u);
  open("huge", "10.0.0.6");
  EXPECT_TRUE(grow("huge", 2500, true));
  EXPECT_EQ(budget->held(), 5400u);
  EXPECT_EQ(gone(), "d x1 x2 x3");
  open("late", "10.0.0.7");
  EXPECT_FALSE(grow("late", 1));  // the whole ones are never given up
  EXPECT_EQ(gone(), "d x1 x2 x3");
  // Told at once when given up before it asked.
  bool told = false;
  bodies.at("x1")->onGivenUp([&told] { told = true; });
  EXPECT_TRUE(told);
}

// A body that older ones still coming cannot make room for is refused
// without giving any of them up.
TEST_F(FrontBodyBudget, NoBodyIsGivenUpInVain) {
  open("whole", "10.0.0.1");
  EXPECT_TRUE(grow("whole", 2000, true));
  open("slow", "10.0.0.2");
  EXPECT_TRUE(grow("slow", 1000));
  open("late", "10.0.0.3");
  EXPECT_FALSE(grow("late", 2500));  // 1,000 freed would leave 4,500
  EXPECT_EQ(gone(), "");
  EXPECT_TRUE(grow("late", 1500));  // slow goes for it
  EXPECT_EQ(gone(), "slow");
  EXPECT_EQ(budget->held(), 3500u);
}

// Whether a body would find room now, as growing it would give it: within
// its address's bound, the bodies still coming (of any address) given up
// for it, the quarter kept only for an address holding nothing; asking
// changes nothing.
TEST_F(FrontBodyBudget, ABodyFitsWhereGrowingItWouldFindRoom) {
  EXPECT_TRUE(budget->fits("10.0.0.1", 2500));
  EXPECT_FALSE(budget->fits("10.0.0.1", 2501));
  open("whole3", "10.0.0.3");
  open("whole4", "10.0.0.4");
  open("coming", "10.0.0.1");
  ASSERT_TRUE(grow("whole3", 2000, true));
  ASSERT_TRUE(grow("whole4", 1000, true));
  ASSERT_TRUE(grow("coming", 1000));
  // All 4,000 held, 1,000 of them still coming: they would go for a body
  // of 1,000 from a fresh address, not for one of 1,001.
  EXPECT_TRUE(budget->fits("10.0.0.5", 1000));
  EXPECT_FALSE(budget->fits("10.0.0.5", 1001));
  // An address holding a body does not grow into the quarter kept.
  EXPECT_FALSE(budget->fits("10.0.0.3", 1));
  EXPECT_EQ(budget->held(), 4000u);
  EXPECT_EQ(gone(), "");
  // What a body of those sizes is given when it grows.
  open("fresh", "10.0.0.5");
  EXPECT_FALSE(grow("fresh", 1001));
  EXPECT_TRUE(grow("fresh", 1000));
  EXPECT_EQ(gone(), "coming");
}

}  // namespace service_api_front_body_budget_test
}  // namespace io::swagger::server::api
