#include "service/sources/enc_source_maker.h"

#include "service/core/vse_server.h"

void useEncSources(vse_server& server) {
  server.setSourceMaker([](std::int32_t sourceId, std::int64_t userId) -> std::shared_ptr<service_source> {
    return std::make_shared<enc_source>(sourceId, userId);
  });
}

std::shared_ptr<enc_source> asEncSource(const std::shared_ptr<service_source>& source) {
  return std::dynamic_pointer_cast<enc_source>(source);
}
