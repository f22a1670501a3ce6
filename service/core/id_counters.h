#pragma once

// Id numbering shared by the service's registries of configs, groups,
// albums and sources.

#include <cstdint>
#include <memory>

// A new object takes the counter plus one as its id; the counter keeps the last id handed out.
template <typename Object, typename Map>
std::int32_t storeWithNextId(Map& objects, std::int32_t& counter, std::int64_t usrId) {
  const std::int32_t id = ++counter;
  objects[id] = std::make_shared<Object>(id, usrId);
  return id;
}

// Deleting the last object of a kind starts its numbering again at 1.
template <typename Map>
void eraseRestartingCounter(Map& objects, std::int32_t& counter, std::int32_t id) {
  objects.erase(id);
  if (objects.empty()) counter = 0;
}
