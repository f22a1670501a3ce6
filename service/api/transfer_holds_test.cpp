#include "service/api/transfer_holds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace io::swagger::server::api {
namespace service_api_transfer_holds_test {

// One take (or give) by a user on an address, and whether a take is let through.
struct step {
  std::string address;
  std::int64_t user;
  bool small;
  bool taken;  // for a give: ignored
  bool give = false;
};

struct sequence {
  const char* what;
  std::size_t limit, total;
  std::vector<step> steps;
};

// Takes of user `user` (each on an address of its own) and what they get.
std::vector<step> takes(std::int64_t user, const std::vector<bool>& taken, bool small = false) {
  std::vector<step> steps;
  for (std::size_t i = 0; i < taken.size(); ++i)
    steps.push_back({"10.0." + std::to_string(user) + "." + std::to_string(i), user, small, taken[i]});
  return steps;
}

std::vector<step> operator+(std::vector<step> a, const std::vector<step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void run(const sequence& s, bool allSmall = false) {
  // Small files have half as many of their own: twice the total gives them
  // the sequence's.
  transfer_holds holds(s.limit, allSmall ? 2 * s.total : s.total);
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const step& t = s.steps[i];
    const bool small = allSmall || t.small;
    if (t.give)
      holds.give(t.address, t.user, small);
    else
      EXPECT_EQ(holds.take(t.address, t.user, small), t.taken)
          << s.what << ", step " << i << (allSmall ? ", small files" : "");
  }
}

// Eight transfers in all: a quarter (two) kept for holders holding none,
// the six others shared equally among the holders there are; the same for
// large transfers and for small files among themselves.
TEST(TransferHolds, TheSharesOfHoldersAndTheQuarterKeptForOthers) {
  const sequence sequences[] = {
      {"one holder takes the shared six, not the two kept", 100, 8, takes(1, {1, 1, 1, 1, 1, 1, 0})},
      {"a holder's first comes from the two kept, a second holder's too; a third's second does not", 100, 8,
       takes(1, {1, 1, 1, 1, 1, 1}) + takes(2, {1, 0}) + takes(3, {1, 0}) + takes(4, {0})},
      // Two holders: each at most half of the six, though room is left.
      {"each holder's equal part", 100, 8, takes(1, {1}) + takes(2, {1}) + takes(1, {1, 1, 0}) + takes(2, {1, 1, 0})},
      {"an equal part among three", 100, 8, takes(1, {1}) + takes(2, {1}) + takes(3, {1, 1, 0})},
      // The first holder took four while alone; two more holders took their
      // first: six are held, and the newcomers' part (two) is not used up,
      // but what holders share is.
      {"what holders share together", 100, 8, takes(1, {1, 1, 1, 1}) + takes(2, {1}) + takes(3, {1}) + takes(2, {0})},
      {"one in all", 100, 1, takes(1, {1, 0}) + takes(2, {0})},
      {"a given back transfer is free again", 100, 8,
       takes(1, {1, 1, 1, 1, 1, 1}) + std::vector<step>{{"10.0.1.0", 1, false, true, true}} + takes(1, {1}) +
           std::vector<step>{{"10.0.1.9", 1, false, false}}},
  };
  for (const sequence& s : sequences) {
    run(s);
    run(s, true);
  }
}

// Small files take none of the large transfers, nor large ones of theirs;
// one address and one user hold their limit of both together.
TEST(TransferHolds, SmallFilesBesideLargeOnes) {
  const sequence sequences[] = {
      {"small files beside large ones", 100, 8,
       takes(1, {1, 1, 1, 1, 1, 1}) + takes(2, {1}) + takes(3, {1}) + takes(4, {0}) + takes(4, {1, 1, 1, 0}, true) +
           takes(5, {1}, true) + takes(6, {0}, true)},
      {"large ones beside small files", 100, 8, takes(1, {1, 1, 1}, true) + takes(2, {1}, true) + takes(1, {1})},
      {"one address or user holds its limit", 2, 8,
       std::vector<step>{{"10.9.0.1", 0, false, true},
                         {"10.9.0.1", 0, false, true},
                         {"10.9.0.1", 0, false, false},
                         {"10.9.0.1", 7, true, false},
                         {"10.9.0.2", 7, false, true},
                         {"10.9.0.3", 7, true, true},
                         {"10.9.0.4", 7, true, false}}},
  };
  for (const sequence& s : sequences) run(s);
}

}  // namespace service_api_transfer_holds_test
}  // namespace io::swagger::server::api
