#include "service/core/server_start.h"

#include "service/core/app_properties.h"
#include "service/core/initial_account.h"

std::unique_ptr<vse_server> createServer(const service_paths& paths) {
  initial_account account;
  {
    const auto properties = openAppProperties(paths);
    account = resolveInitialAccount(*properties);
  }
  return std::make_unique<vse_server>(paths, user_id_key::loadOrCreate(paths.userIdKeyFile()), account);
}
