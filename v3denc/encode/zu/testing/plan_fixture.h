#pragma once
// A plan with its Zu configuration and the configuration steps over both,
// for the steps' tests.

#include "v3denc/encode/zu/concurrent_config.h"
#include "v3denc/encode/zu/testing/config_builder.h"

namespace vimo::v3denc::v1::encode::zu::testing {

struct PlanFixture {
  Plan plan;
  ConfigBuilder zu;
  vimo::zu::schema::ManagedConfig managed;
  ConcurrentConfig config{plan, managed, nullptr, msg::Sender()};

  // The builder's configuration becomes the one the steps read.
  void use_built() { managed.config = zu.config(); }
};

}  // namespace vimo::v3denc::v1::encode::zu::testing
