/*
 * Hands the server two callbacks, one that builds sources and one that probes local files, and
 * casts the sources it returns back to their concrete type.
 */
#include "service/sources/enc_source_maker.h"

#include "service/core/vse_server.h"
#include "service/sources/adm/adm_lib_wrapper.h"
#include "service/sources/media/channel_layout_detection.h"

void useEncSources(vse_server& server) {
  // The path is copied into the callback here, so it must be set before this call; later changes
  // don't reach new sources.
  server.sources.setSourceMaker([mp4box = server.paths.mp4boxPath](
                                    std::int32_t sourceId, std::int64_t userId) -> std::shared_ptr<service_source> {
    auto source = std::make_shared<enc_source>(sourceId, userId);
    source->mp4boxPath = mp4box;
    return source;
  });
  server.choosers.setFileProber(probeLocalFile);
}

local_file_probe probeLocalFile(enc_file& entry, bool readFormat) {
  // An ADM file brings its own channel description: its header is not read here.
  local_file_probe probe;
  probe.adm = admLibWrapper::hasAdmChunks(entry.path);
  // The ADM flag is reported even when readFormat is false.
  if (probe.adm || !readFormat) return probe;
  std::int64_t length = 0;
  detectChannelLayout(entry.path, probe.channels, length, &entry);
  return probe;
}

std::shared_ptr<enc_source> asEncSource(const std::shared_ptr<service_source>& source) {
  // Also null when the source is of another type.
  return std::dynamic_pointer_cast<enc_source>(source);
}
