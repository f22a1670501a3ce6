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

// Eight transfers in all: a quarter (two) kept for holders holding none,
// the six others shared equally among the holders there are.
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
      {"one address or user holds its limit", 2, 8,
       std::vector<step>{{"10.9.0.1", 0, false, true},
                         {"10.9.0.1", 0, false, true},
                         {"10.9.0.1", 0, false, false},
                         {"10.9.0.1", 7, true, false},
                         {"10.9.0.2", 7, false, true},
                         {"10.9.0.3", 7, true, true},
                         {"10.9.0.4", 7, true, false}}},
      {"one in all", 100, 1, takes(1, {1, 0}) + takes(2, {0})},
      // Small files do not count in the eight, and have four of their own.
      {"small files beside large ones", 100, 8,
       takes(1, {1, 1, 1, 1, 1, 1}) + takes(2, {1}) + takes(3, {1}) + takes(4, {0}) + takes(4, {1, 1, 1, 1, 0}, true)},
      {"a given back transfer is free again", 100, 8,
       takes(1, {1, 1, 1, 1, 1, 1}) + std::vector<step>{{"10.0.1.0", 1, false, true, true}} + takes(1, {1}) +
           std::vector<step>{
               {"10.0.1.9", 1, false, false}, {"10.0.5.0", 5, true, true}, {"10.0.5.0", 5, true, true, true}} +
           takes(6, {1, 1, 1, 1, 0}, true)},
  };
  for (const sequence& s : sequences) {
    transfer_holds holds(s.limit, s.total);
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const step& t = s.steps[i];
      if (t.give)
        holds.give(t.address, t.user, t.small);
      else
        EXPECT_EQ(holds.take(t.address, t.user, t.small), t.taken) << s.what << ", step " << i;
    }
  }
}

}  // namespace service_api_transfer_holds_test
}  // namespace io::swagger::server::api
