#include "service/sources/enc_source_maker.h"

#include "service/core/vse_server.h"
#include "service/sources/channel_layout_detection.h"

void useEncSources(vse_server& server) {
  server.setSourceMaker([](std::int32_t sourceId, std::int64_t userId) -> std::shared_ptr<service_source> {
    return std::make_shared<enc_source>(sourceId, userId);
  });
  server.setFileProber(probeLocalFile);
}

local_file_probe probeLocalFile(enc_file& entry, bool readFormat) {
  // ADM broadcast-wave files are not told apart yet: they are probed as any file.
  local_file_probe probe;
  if (!readFormat) return probe;
  std::int64_t length = 0;
  detectChannelLayout(entry.path, probe.channels, length, &entry);
  return probe;
}

std::shared_ptr<enc_source> asEncSource(const std::shared_ptr<service_source>& source) {
  return std::dynamic_pointer_cast<enc_source>(source);
}
