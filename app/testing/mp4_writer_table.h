#pragma once
// Test support: the blobs of an encode stored as an MP4 file through the
// registry's "Writer" table, with the encoder's stream description, as the
// service's sessions store them.

#include <cstdint>
#include <string>
#include <vector>

#include "app/testing/encoder_table.h"
#include "comp/api/registry.h"
#include "comp/zu/mp4/api.h"

namespace vimo::app::testing {

// True when the table was found and every call succeeded.
inline bool write_mp4_through_table(const TableEncoding& encoded, const vimo_zu_synchro_Metadata_t& metadata,
                                    const std::string& path) {
  const vimo_api_Descriptor_t* found = nullptr;
  if (vimo_api_get(&found, "vimo_zu_mp4", "Writer", 1, -1, -1, -1, nullptr) != VIMO_RC_OK) return false;
  const auto* table = reinterpret_cast<const vimo_zu_mp4_v1_api_Writer_t*>(found);
  vimo_zu_mp4_v1_writer_parameter_Static_t parameters{};
  parameters.output_mode = 1;
  parameters.output_path = path.c_str();
  parameters.synchro = metadata;
  if (table->validate(&parameters) != VIMO_RC_OK) return false;
  std::vector<uint64_t> memory(table->header.instance_size(&parameters) / 8 + 1);
  void* writer = table->header.construct(memory.data(), &parameters);
  if (writer == nullptr) return false;
  bool ok = true;
  for (size_t i = 0; i < encoded.blobs.size() && ok; ++i) {
    const auto& b = encoded.blobs[i];
    ok = table->write(writer, {b.size(), b.data()}, encoded.samples[i]) == VIMO_RC_OK;
  }
  ok = ok && table->set_stream_info(writer, &metadata) == VIMO_RC_OK;
  ok = table->finish(writer) == VIMO_RC_OK && ok;
  table->header.destruct(writer);
  return ok;
}

}  // namespace vimo::app::testing
