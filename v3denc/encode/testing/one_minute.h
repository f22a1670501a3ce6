#pragma once
// Every encode writes the minute it runs in (the encoding date in its
// configuration), so two encodes agree byte for byte only when they ran in
// the same minute. Tests that compare encodes start a watch before the first
// and compare only while no minute has begun since.

#include <chrono>
#include <cstdint>

namespace vimo::v3denc::v1::encode::testing {

class OneMinute {
 public:
  OneMinute() : start_(now()) {}
  // True while the minute the watch started in lasts.
  bool holds() const { return now() == start_; }

 private:
  static int64_t now() {
    using namespace std::chrono;
    return duration_cast<minutes>(system_clock::now().time_since_epoch()).count();
  }
  int64_t start_;
};

}  // namespace vimo::v3denc::v1::encode::testing
