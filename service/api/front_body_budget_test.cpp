#include "service/api/front_body_budget.h"

#include <gtest/gtest.h>

#include <cstring>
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

// The room of a large body that went is kept for the next one of about its
// length, which takes it with the bytes read before (its head) and is
// counted for all of it at once; it never keeps a body out: one that needs
// its bytes frees it, and it is kept only beside room for others.
TEST(FrontBodySpare, ALargeBodysRoomServesTheNextAndGivesWay) {
  constexpr std::size_t MiB = 1024 * 1024;
  // 16 MiB in all (4 of them kept for addresses holding nothing), 8 per address.
  const auto budget = std::make_shared<front_body_budget>(16 * MiB, 8 * MiB);
  const auto bodyOf = [&](const std::string& address, std::size_t length, request_bytes& bytes, std::size_t& counted) {
    auto hold = budget->open(address);
    counted = budget->prepare(*hold, length, bytes);
    return hold;
  };
  std::size_t counted = 0;
  {
    request_bytes first;
    auto hold = bodyOf("10.0.0.1", 3 * MiB - 100, first, counted);
    EXPECT_EQ(counted, 0u);  // fresh: counted as its bytes come
    EXPECT_EQ(first.capacity(), 3 * MiB);
    first.resize(3 * MiB - 100);
    std::memset(first.data(), 'x', first.size());
    EXPECT_TRUE(hold->grow(first.size(), true));
  }
  EXPECT_EQ(budget->held(), 0u);
  EXPECT_EQ(budget->spare(), 3 * MiB);

  // The next: its head read before moves into the kept room.
  request_bytes second("POST / HTTP/1.1\r\n\r\n");
  auto hold = bodyOf("10.0.0.2", 2 * MiB + 600 * 1024, second, counted);
  EXPECT_EQ(counted, 3 * MiB);
  EXPECT_EQ(budget->held(), 3 * MiB);
  EXPECT_EQ(budget->spare(), 0u);
  EXPECT_EQ(std::string_view(second), "POST / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(hold->grow(0, true));  // whole: held to the end
  second = request_bytes();          // the room is kept again...
  hold.reset();
  EXPECT_EQ(budget->spare(), 3 * MiB);
  EXPECT_EQ(budget->held(), 0u);

  // ...and is not taken by a body needing less than two thirds of it,
  // nor by a small one: it goes then (it held memory nobody needs).
  {
    request_bytes small;
    auto smallHold = bodyOf("10.0.0.3", 64 * 1024, small, counted);
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(budget->spare(), 3 * MiB);
    request_bytes half;
    auto halfHold = bodyOf("10.0.0.3", 2 * MiB - 1, half, counted);
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(budget->spare(), 0u);
    EXPECT_EQ(half.capacity(), 2 * MiB);
  }
  // The room of the one that took none is kept, then freed by the first
  // body that needs its bytes: no body is refused or given up for it.
  EXPECT_EQ(budget->spare(), 2 * MiB);
  auto a = budget->open("10.0.0.4");
  auto b = budget->open("10.0.0.5");
  EXPECT_TRUE(a->grow(7 * MiB, false));
  EXPECT_EQ(budget->spare(), 2 * MiB);
  EXPECT_TRUE(b->grow(8 * MiB, false));  // 17 MiB held with it: the room goes
  EXPECT_EQ(budget->spare(), 0u);
  EXPECT_EQ(budget->held(), 15 * MiB);
  // A room that would not fit beside the bodies held in three quarters is
  // freed as it goes.
  {
    request_bytes late;
    auto lateHold = bodyOf("10.0.0.6", 1 * MiB, late, counted);
  }
  EXPECT_EQ(budget->spare(), 0u);
  a.reset();
  b.reset();
  {
    request_bytes late;
    auto lateHold = bodyOf("10.0.0.6", 1 * MiB, late, counted);
  }
  EXPECT_EQ(budget->spare(), 1 * MiB);
}

// A kept room lent to a body is that body's: given up with it (its count
// leaves the budget) and refused where it would not fit beside the bodies
// held, giving none of them up.
TEST(FrontBodySpare, ALentRoomCountsAsItsBodysBytes) {
  constexpr std::size_t MiB = 1024 * 1024;
  const auto keptRoom = [](front_body_budget& budget) {
    request_bytes first;
    auto hold = budget.open("10.0.0.1");
    budget.prepare(*hold, 4 * MiB, first);
    first.resize(4 * MiB);
    EXPECT_TRUE(hold->grow(first.size(), true));
  };
  {
    const auto budget = std::make_shared<front_body_budget>(16 * MiB, 12 * MiB);
    keptRoom(*budget);
    ASSERT_EQ(budget->spare(), 4 * MiB);
    request_bytes lent;
    auto slow = budget->open("10.0.0.5");
    bool slowGone = false;
    slow->onGivenUp([&] { slowGone = true; });
    EXPECT_EQ(budget->prepare(*slow, 4 * MiB - 10, lent), 4 * MiB);
    auto large = budget->open("10.0.0.6");
    EXPECT_TRUE(large->grow(12 * MiB + 1, true));  // 16 MiB + 1 with the slow one: it goes
    EXPECT_TRUE(slowGone);
    EXPECT_EQ(budget->held(), 12 * MiB + 1);
    EXPECT_FALSE(slow->grow(0, true));
  }
  {
    const auto budget = std::make_shared<front_body_budget>(16 * MiB, 12 * MiB);
    keptRoom(*budget);
    auto slow = budget->open("10.0.0.2");
    auto lone = budget->open("10.0.0.3");
    bool slowGone = false;
    slow->onGivenUp([&] { slowGone = true; });
    ASSERT_TRUE(slow->grow(6 * MiB, false));
    ASSERT_TRUE(lone->grow(5 * MiB, false));  // 15 MiB with the kept room
    ASSERT_EQ(budget->spare(), 4 * MiB);
    // A second body of the slow one's address has three quarters: 11 MiB
    // held and 4 would pass them. Not lent, the room goes, nobody is given up.
    request_bytes refused;
    auto third = budget->open("10.0.0.2");
    EXPECT_EQ(budget->prepare(*third, 4 * MiB, refused), 0u);
    EXPECT_FALSE(slowGone);
    EXPECT_EQ(budget->held(), 11 * MiB);
    EXPECT_EQ(budget->spare(), 0u);
  }
}

}  // namespace service_api_front_body_budget_test
}  // namespace io::swagger::server::api
