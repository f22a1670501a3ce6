/*
 * Reads the initial account and account limits from one opening of the properties, then builds the
 * server and applies the limits before handing it over.
 */
#include "service/core/server_start.h"

#include "service/core/app_properties.h"
#include "service/core/initial_account.h"
#include "service/core/service_limits.h"

std::unique_ptr<vse_server> createServer(const service_paths& paths) {
  // Declared outside the block to outlive the properties handle.
  initial_account account;
  account_limits limits;
  {
    const auto properties = openAppProperties(paths);
    account = resolveInitialAccount(*properties);
    limits = resolveServiceLimits(*properties).accounts;
  }
  auto server = std::make_unique<vse_server>(paths, user_id_key::loadOrCreate(paths.userIdKeyFile()), account);
  server->users.setLimits(limits);
  return server;
}
